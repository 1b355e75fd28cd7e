// Broad phases over a uniform grid of spheres: the avoidance pass's, whose
// members are the units some autopilot avoids, built once per physics step,
// so that a unit looks only at the obstacles near it instead of its whole
// list; the collision detectors' (models/CM_CollDetect.cpp) takes the grid
// alone. The spheres follow their units once a frame, so they stand still
// within a step.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "physics/PE_PhysicTypes.h"
#include "platform/PL_D3DXMath.h"

class TBaseRenderUnit;

// Spheres numbered 0..count−1 in cells of a uniform grid, and the numbers of
// those that may reach a sphere asked for.
class TPhSphereGrid {
 public:
  static constexpr float kCellSize = 400.0f;
  // A sphere covering more cells than this is a candidate of every query.
  static constexpr int32_t kMaxCellsPerMember = 64;

  // A new grid of `count` members, none placed yet.
  void Reset(int32_t count);
  // A member's sphere; one not placed is never a candidate. A sphere that is
  // not finite is a candidate of every query.
  void Place(int32_t member, const D3DVECTOR& centre, float radius);
  // Once every member is placed: the cells are indexed.
  void Index();
  int32_t Count() const { return static_cast<int32_t>(placed_.size()); }

  // The placed members whose sphere may overlap the sphere (centre, radius):
  // every member with |centre − its centre| < radius + its radius is among
  // them (and few others: the test has a margin of one unit), each once, in
  // no particular order. False when the query spans as many cells as the
  // grid holds: the caller takes every member then (`out` is empty).
  bool Query(const D3DVECTOR& centre, float radius, std::vector<int32_t>& out);
  // The placed members whose sphere may meet the segment a → b: every member
  // within its radius of a point of the segment is among them (the test has
  // a margin of one unit), each once, by number. A long segment (a shot's
  // whole flight) is tested against every placed sphere in turn.
  void QuerySegment(const D3DVECTOR& a, const D3DVECTOR& b, std::vector<int32_t>& out);

 private:
  struct Entry {
    uint64_t cell;
    int32_t member;
  };
  struct Slot {  // the entries of one cell; key ~0 marks a free slot
    uint64_t cell = ~0ull;
    uint32_t first = 0, count = 0;
  };
  struct Placed {  // a member's sphere as the grid was built
    D3DXVECTOR3 centre;
    float radius;
    bool isPlaced;
  };
  const Slot* find(uint64_t cell) const;
  void take(int32_t member, const D3DVECTOR& centre, float radius, std::vector<int32_t>& out);

  std::vector<Placed> placed_;
  std::vector<Entry> entries_;  // grouped by cell once indexed
  std::vector<Entry> grouped_;  // the room Index groups them in
  std::vector<uint32_t> slotOfEntry_;
  std::vector<Slot> slots_;       // open addressing over the cells of entries_
  std::vector<int32_t> wide_;     // members in every query
  std::vector<uint32_t> stamps_;  // per member: the query that last returned it
  uint32_t query_ = 0;
};

class TPhBroadPhase {
 public:
  static constexpr float kCellSize = TPhSphereGrid::kCellSize;

  // Obstacle lists hold their members counted: a unit stays a member while
  // one list holds it (the lists hear of its end and let it go).
  void AddRef(TBaseRenderUnit* unit);
  void Release(TBaseRenderUnit* unit);
  int32_t MemberCount() const { return static_cast<int32_t>(members_.size()); }

  // A new physics step: the spheres may have moved since the grid was built
  // (a new render frame is one too).
  void BeginStep() { built_ = false; }
  // Off: the avoidance pass scans its full lists (the reference the grid is
  // checked against).
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }

  // The members whose main sphere may overlap the sphere (centre, radius),
  // as TPhSphereGrid::Query finds them; every member when the query spans
  // the whole grid. With `spheres`, each one's main sphere as the grid was
  // built from it this step (nil for a member without one), side by side
  // with `out`: the spheres stand still within a step, so the caller need
  // not ask the units again. The pointers live until the next build.
  void Query(const D3DVECTOR& centre, float radius, std::vector<TBaseRenderUnit*>& out,
             std::vector<const TPhSphere*>* spheres = nullptr);

 private:
  void build();
  void fetchAhead(size_t member) const;  // members a few places after this one

  std::vector<TBaseRenderUnit*> members_;
  std::vector<TPhSphere> spheres_;                                           // per member, as the grid was built
  std::vector<uint8_t> placed_;                                              // per member: it had a main sphere then
  std::unordered_map<TBaseRenderUnit*, std::pair<int32_t, int32_t>> index_;  // member → (position, lists holding it)
  TPhSphereGrid grid_;
  std::vector<int32_t> found_;
  uint64_t builtFrame_ = 0;
  bool built_ = false;
  bool enabled_ = true;
};

// The broad phase of the program's physics steps.
TPhBroadPhase& PhBroadPhase();
