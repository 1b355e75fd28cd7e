// Swept-sphere collision: a unit's straight path for the next moments is
// tested against the bounding-sphere trees of other units, down to the
// nearest child sphere and, for large units, its collision triangles.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"

class DynamicPositionClass;
class IBoundingSphere2;
class IBRUCollisionInfo;
class IMeshGeometry;
class TBaseRenderUnit;

// One collision: the tested segment, the other unit, the contact and a normal.
class CollDataClass : public TEngineObject {
 public:
  // The normal is stored negated and normalised, (0, 0, 1) when it is 1e-5
  // long or shorter. A missing contact is fatal.
  CollDataClass(TEngineObject* other, const D3DVECTOR* contact, const D3DVECTOR& normal, const D3DVECTOR& start,
                const D3DVECTOR& end);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

  // The other unit; false once it is gone. Its last known contact stays.
  bool GetOther(TEngineObject*& out) const;
  // The other unit's world matrix, its last known one once it is gone.
  void GetOtherMatrix(D3DMATRIX& out) const;
  // Wraps the record into a new collision informator attached to the
  // carrier: the other unit, the contact as point, the normal as vector.
  // The other unit may be gone by then: the informator says so.
  IBRUCollisionInfo* GetCollisionInfo(TBaseRenderUnit* carrier);
  // A triangle hit of a kept record: contact and normal as the triangle test gives them.
  void UpdateFromTriangle(const D3DVECTOR& contact, const D3DVECTOR& normal, const D3DVECTOR& motion);

  D3DXVECTOR3 start;
  D3DXVECTOR3 end;
  D3DXVECTOR3 motion;  // start − end for a new record
  D3DXVECTOR3 contact;
  D3DXVECTOR3 localContact;  // in the other unit's frame, filled after CheckCollision
  D3DXVECTOR3 normal;
  float distance = 0;  // |contact − start|

 private:
  DynamicPositionClass* other_ = nullptr;  // follows the other unit; the record holds it
  // The unit other_ follows and the handle of that use, kept so that the
  // motion tests, which ask every kept record each frame, read the unit
  // alone; cleared when other_ tells it is gone or goes itself.
  TEngineObject* otherUnit_ = nullptr;
  uint32_t otherHandle_ = 0;
};

// Another unit as the motion test sees it.
struct CollisionCandidate {
  TEngineObject* unit = nullptr;
  IBoundingSphere2* spheres = nullptr;  // its sphere container; nullptr when it has none
  float radius = 0;                     // its bounding radius
};

// A unit's collision detector, made on first use by its game-side operations.
class IColliseDetect : public virtual IEngineObject {
 public:
  // The owner's motion over the next two frames against the created ships
  // and the hits recorded before; a returned record belongs to the caller.
  virtual bool CheckCollision(CollDataClass*& out) = 0;
  // Records the hits of the segment from the owner along motion × timeFactor
  // on the still units of the list, for CheckCollision to test first. → 0.
  virtual int32_t CheckCollisionWithObjects(int32_t unused, const D3DVECTOR& motion, float timeFactor,
                                            const std::vector<TBaseRenderUnit*>& units) = 0;
  // Drops the recorded hits; the unit must belong to a ship. → 0.
  virtual int32_t CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR& motion, float timeFactor,
                                                 const std::vector<TBaseRenderUnit*>& units) = 0;
  virtual void EnableStaticCheck() = 0;  // standing units become candidates too
  // The units of the list with a physical unit that collides, by mode: 1 the
  // still ones (speed <= 0.0001), 2 the moving ones (all while the static
  // check is on), 3 all; ignored units are left out.
  virtual std::vector<TBaseRenderUnit*> FilterTargets(const std::vector<TBaseRenderUnit*>& units, int32_t mode) = 0;
  // The units of that subtree drawn in the opaque pass are never reported.
  virtual void AddIgnoredUnits(TBaseRenderUnit* unit) = 0;
};

// The ship units the ships registry has created (IShipsOps.GetCreatedShips).
// One link holds the list and what tells whether it changed, so whoever
// installs a list replaces both. A source either fills the caller's list (a
// test's own ships) or lends its own under a stamp that changes whenever the
// list may have changed and that no other list shares (never 0).
class CreatedShipsLink {
 public:
  struct List {
    const std::vector<TBaseRenderUnit*>* ships = nullptr;
    uint64_t stamp = 0;  // 0: nothing known of the list
  };
  using Lend = std::function<List()>;  // ships nullptr: none lent

  CreatedShipsLink() = default;
  CreatedShipsLink(std::nullptr_t) {}
  template <std::invocable<std::vector<TBaseRenderUnit*>&> Fill>
  CreatedShipsLink(Fill fill) : fill_(std::move(fill)) {}
  static CreatedShipsLink Lent(Lend lend);

  explicit operator bool() const { return fill_ || lend_; }
  // Fills `out` as the source does; a lent list replaces it.
  void operator()(std::vector<TBaseRenderUnit*>& out) const;
  // The lent list in place with its stamp, else the source's list filled
  // into the emptied `room` under stamp 0.
  List Read(std::vector<TBaseRenderUnit*>& room) const;
  // The lent list's stamp when `list` is that list in place, else 0.
  uint64_t StampOf(const std::vector<TBaseRenderUnit*>& list) const;

 private:
  std::function<void(std::vector<TBaseRenderUnit*>&)> fill_;
  Lend lend_;
};

// What the detector asks of the physics and game layers, installed by them.
// A link that is not installed answers "none".
struct CollisionLinks {
  // Velocity and physics kind of the unit's physical unit; false without one.
  std::function<bool(TBaseRenderUnit*, D3DXVECTOR3& velocity, uint32_t& kind)> physics;
  // Where `physics` reads the unit's memory: the starts of the objects whose
  // first lines hold what it reads (nullptr: none), for a caller that keeps
  // them to fetch those lines ahead of its next read.
  std::function<void(TBaseRenderUnit*, const void*& physics, const void*& velocity)> physicsPlaces;
  // The velocity a ship gives through IBRUVelocity; false when it does not answer.
  std::function<bool(TBaseRenderUnit*, D3DXVECTOR3& velocity)> unitVelocity;
  // IGameInterface.GetParentShip of the unit.
  std::function<bool(TBaseRenderUnit*, TBaseRenderUnit*& ship)> parentShip;
  // The firing unit of an effect (IFXInitiatorBRU); nullptr when the unit is none.
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> initiator;
  CreatedShipsLink createdShips;
  // The frame time in milliseconds; the core's when not installed.
  std::function<float()> frameTime;
};
extern CollisionLinks gCollisionLinks;

inline constexpr uint32_t kPhysicsKindNoCollision = 128;  // physical units of this kind are never candidates

// The motion tests' broad phase: the created ships' container spheres in a
// grid, built again at the first test after a container moved (the render
// root's transform moves them all once a frame) or the list of created ships
// changed (an unchanged stamp says it did not). A test takes, in the list's order, only the ships
// whose container sphere its segment may meet: the others' trees are missed
// anyway, so the hits and their order are those of the full scan. Off, every
// test scans the whole list (the reference the grid is checked against).
void CollisionBroadPhaseSetEnabled(bool on);
// Into `out`, the created ships, in the list's order, whose container sphere
// the segment S → E may meet: every ship whose sphere tree the segment hits,
// and few others; the whole list while the broad phase is off.
void CreatedShipsNearSegment(const D3DVECTOR& s, const D3DVECTOR& e, std::vector<TBaseRenderUnit*>& out);

class CollDetectorClass : public TEngineObject, public IColliseDetect {
 public:
  // Ignores the owner, its parent ship and, for an effect, its firing unit's parts.
  explicit CollDetectorClass(TBaseRenderUnit* owner = nullptr);

  // The entry point of A → B into the sphere's world placement; the closest
  // point of the line must lie within the segment.
  static bool SegmentIntersectsSphere(const D3DVECTOR& a, const D3DVECTOR& b, IBoundingSphere2* sphere, D3DVECTOR& hit);
  // Descends from root to the child sphere first entered along A → B. A
  // sphere without a collision mesh is never hit; the normal points from the
  // hit sphere's centre to the contact.
  static bool IsRayIntersectObject(IBoundingSphere2* root, const D3DVECTOR& a, const D3DVECTOR& b,
                                   IBoundingSphere2*& hitSphere, D3DVECTOR& normal, D3DVECTOR& contact);
  // The nearest triangle of the sphere's mesh (world arrays) hit by s + t·d.
  static bool IsRayIntersectTriangles(IBoundingSphere2* sphere, const D3DVECTOR& s, const D3DVECTOR& d, float tMin,
                                      float tMax, D3DVECTOR& normal, D3DVECTOR& point);

  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  bool CheckCollision(CollDataClass*& out) override;
  int32_t CheckCollisionWithObjects(int32_t unused, const D3DVECTOR& motion, float timeFactor,
                                    const std::vector<TBaseRenderUnit*>& units) override;
  int32_t CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR& motion, float timeFactor,
                                         const std::vector<TBaseRenderUnit*>& units) override;
  void EnableStaticCheck() override { staticCheck_ = true; }
  void AddIgnoredUnits(TBaseRenderUnit* unit) override;

  std::vector<TBaseRenderUnit*> FilterTargets(const std::vector<TBaseRenderUnit*>& units, int32_t mode) override;

  // The motion S → S + D against the previous hits first, then against the
  // candidates; describe() finds the candidate behind a previous hit's unit
  // (false when it has no sphere container). A returned record belongs to
  // the caller.
  CollDataClass* CheckMotion(const D3DVECTOR& s, const D3DVECTOR& d, const std::vector<CollisionCandidate>& candidates,
                             const std::function<bool(TEngineObject*, CollisionCandidate&)>& describe);
  // Records every hit of S → E on the candidates' sphere trees as the
  // previous hits, dropping the earlier ones.
  void RecordHits(const D3DVECTOR& s, const D3DVECTOR& e, const std::vector<CollisionCandidate>& candidates);
  void ClearPreviousHits();
  const std::vector<CollDataClass*>& PreviousHits() const { return previousHits_; }

 private:
  void ignore(TBaseRenderUnit* unit);
  // Both write into `out`, so the per-frame tests reuse its room.
  void filterTargets(const std::vector<TBaseRenderUnit*>& units, int32_t mode, std::vector<TBaseRenderUnit*>& out);
  static void describeAll(const std::vector<TBaseRenderUnit*>& units, std::vector<CollisionCandidate>& out);

  // Each with the handle of the use that is ignored: a unit that a pool
  // gives out again, or a new one at a freed one's address, is another unit.
  struct IgnoredUnit {
    TBaseRenderUnit* unit;
    uint32_t handle;
  };
  bool isIgnored(TBaseRenderUnit* unit) const;

  std::vector<IgnoredUnit> ignored_;
  TBaseRenderUnit* owner_;
  // Where the owner's velocity was read at the last test, fetched at the
  // next one's start; a place since freed costs only the fetch.
  const void* ownerPhysicsPlace_ = nullptr;
  const void* ownerVelocityPlace_ = nullptr;
  std::vector<CollDataClass*> previousHits_;
  bool staticCheck_ = false;
};

// Bounding radius from which a unit collides on its triangles, not on its spheres alone.
inline constexpr float kTriangleTestRadius = 100.0f;
