#include "physics/PE_BroadPhase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Prefetch.h"
#include "core/VectorLib.h"
#include "physics/PE_Obstacles.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"

namespace {

constexpr int64_t kCellBias = int64_t{1} << 20;  // cell indices are kept in 21 bits

struct CellRange {
  int64_t low[3], high[3];
  // Saturates: three axes of 2^21 cells would overflow.
  int64_t Count() const {
    double count = 1.0;
    for (int axis = 0; axis < 3; ++axis) count *= static_cast<double>(high[axis] - low[axis] + 1);
    return count < 9e18 ? static_cast<int64_t>(count) : INT64_MAX;
  }
};

uint64_t renderFrame() {
  return gRenderFrameCounter ? gRenderFrameCounter->GetFrame() : 0;
}

int64_t cellIndex(float v) {
  const float cell = std::floor(v / TPhSphereGrid::kCellSize);
  if (!(cell > static_cast<float>(-kCellBias))) return -kCellBias;  // also NaN
  if (cell > static_cast<float>(kCellBias - 1)) return kCellBias - 1;
  return static_cast<int64_t>(cell);
}

// The cells the box centre ± extent touches, widened by a margin so that
// rounding never leaves out a cell the exact box reaches.
CellRange cellsAround(const D3DVECTOR& centre, float extent) {
  const float c[3] = {centre.x, centre.y, centre.z};
  CellRange range;
  for (int axis = 0; axis < 3; ++axis) {
    const float margin = extent + 1.0f + std::fabs(c[axis]) * 1e-5f;
    range.low[axis] = cellIndex(c[axis] - margin);
    range.high[axis] = cellIndex(c[axis] + margin);
  }
  return range;
}

uint64_t cellKey(int64_t x, int64_t y, int64_t z) {
  return static_cast<uint64_t>(x + kCellBias) << 42 | static_cast<uint64_t>(y + kCellBias) << 21 |
         static_cast<uint64_t>(z + kCellBias);
}

size_t slotOf(uint64_t cell, size_t mask) {
  return static_cast<size_t>((cell * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

}  // namespace

void TPhSphereGrid::Reset(int32_t count) {
  placed_.assign(static_cast<size_t>(count), Placed{D3DXVECTOR3(0, 0, 0), 0.0f, false});
  entries_.clear();
  wide_.clear();
  slots_.clear();
}

void TPhSphereGrid::Place(int32_t member, const D3DVECTOR& centre, float radius) {
  placed_[member] = {centre, radius, true};
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z) || !std::isfinite(radius)) {
    wide_.push_back(member);
    return;
  }
  const CellRange range = cellsAround(centre, radius);
  if (range.Count() > kMaxCellsPerMember) {
    wide_.push_back(member);
    return;
  }
  for (int64_t x = range.low[0]; x <= range.high[0]; ++x)
    for (int64_t y = range.low[1]; y <= range.high[1]; ++y)
      for (int64_t z = range.low[2]; z <= range.high[2]; ++z) entries_.push_back({cellKey(x, y, z), member});
}

void TPhSphereGrid::Index() {
  // The entries are grouped by cell in two passes over the open-addressed
  // slots (count, then place), where a sort by cell took most of a rebuild:
  // a query reads a cell's entries as a run and does not depend on the order
  // of the runs, nor of the members within one (they keep placing order).
  size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  slots_.assign(size, Slot());
  slotOfEntry_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint64_t cell = entries_[i].cell;
    size_t at = slotOf(cell, size - 1);
    while (slots_[at].cell != cell && slots_[at].cell != ~0ull) at = (at + 1) & (size - 1);
    slots_[at].cell = cell;
    ++slots_[at].count;
    slotOfEntry_[i] = static_cast<uint32_t>(at);
  }
  uint32_t first = 0;
  for (Slot& slot : slots_) {
    slot.first = first;
    first += slot.count;
    slot.count = 0;  // counts again as the entries are placed
  }
  grouped_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    Slot& slot = slots_[slotOfEntry_[i]];
    grouped_[slot.first + slot.count++] = entries_[i];
  }
  entries_.swap(grouped_);
  stamps_.assign(placed_.size(), query_);
}

const TPhSphereGrid::Slot* TPhSphereGrid::find(uint64_t cell) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = slotOf(cell, mask);; at = (at + 1) & mask) {
    if (slots_[at].cell == cell) return &slots_[at];
    if (slots_[at].cell == ~0ull) return nullptr;
  }
}

void TPhSphereGrid::take(int32_t member, const D3DVECTOR& centre, float radius, std::vector<int32_t>& out) {
  if (stamps_[member] == query_) return;
  stamps_[member] = query_;
  const Placed& placed = placed_[member];
  // Written so that a sphere or query that is not finite is taken.
  if (!(Vec3Length(placed.centre - centre) >= radius + placed.radius + 1.0f)) out.push_back(member);
}

bool TPhSphereGrid::Query(const D3DVECTOR& centre, float radius, std::vector<int32_t>& out) {
  out.clear();
  const CellRange range = cellsAround(centre, radius);
  // As many cells as the grid has (or a query that is not finite): all of it.
  if (!(range.Count() <= static_cast<int64_t>(slots_.size())) || !std::isfinite(radius) || !std::isfinite(centre.x) ||
      !std::isfinite(centre.y) || !std::isfinite(centre.z))
    return false;
  ++query_;
  for (int32_t member : wide_) take(member, centre, radius, out);
  for (int64_t x = range.low[0]; x <= range.high[0]; ++x)
    for (int64_t y = range.low[1]; y <= range.high[1]; ++y)
      for (int64_t z = range.low[2]; z <= range.high[2]; ++z) {
        const Slot* slot = find(cellKey(x, y, z));
        if (!slot) continue;
        for (uint32_t i = slot->first; i < slot->first + slot->count; ++i)
          take(entries_[i].member, centre, radius, out);
      }
  return true;
}

namespace {

// False only when the sphere (centre, radius) lies surely apart from the
// segment a → b: farther than its radius and a margin for rounding. A sphere
// or segment that is not finite is never apart.
bool segmentMayMeet(const D3DXVECTOR3& a, const D3DXVECTOR3& d, float lengthSq, const D3DVECTOR& centre, float radius) {
  const D3DXVECTOR3 toCentre = D3DXVECTOR3(centre) - a;
  float t = lengthSq > 0.0f ? Vec3Dot(toCentre, d) / lengthSq : 0.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);  // NaN stays NaN: the test below keeps it
  const float reach = std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z) + std::fabs(d.x) + std::fabs(d.y) +
                      std::fabs(d.z) + std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z);
  const float margin = 1.0f + reach * 1e-5f;
  return !(Vec3Length(toCentre - d * t) >= radius + margin);
}

}  // namespace

void TPhSphereGrid::QuerySegment(const D3DVECTOR& a, const D3DVECTOR& b, std::vector<int32_t>& out) {
  const D3DXVECTOR3 start(a);
  const D3DXVECTOR3 d = D3DXVECTOR3(b) - start;
  const float lengthSq = Vec3Dot(d, d);
  // Every point of the segment lies within half its length of its middle.
  if (Query(start + d * 0.5f, Vec3Length(d) * 0.5f, out)) {
    std::erase_if(out, [&](int32_t member) {
      return !segmentMayMeet(start, d, lengthSq, placed_[member].centre, placed_[member].radius);
    });
    std::sort(out.begin(), out.end());
    return;
  }
  out.clear();
  for (int32_t member = 0; member < Count(); ++member) {
    const Placed& placed = placed_[member];
    if (placed.isPlaced && segmentMayMeet(start, d, lengthSq, placed.centre, placed.radius)) out.push_back(member);
  }
}

TPhBroadPhase& PhBroadPhase() {
  static TPhBroadPhase broadPhase;
  return broadPhase;
}

void TPhBroadPhase::AddRef(TBaseRenderUnit* unit) {
  auto [found, added] = index_.try_emplace(unit, static_cast<int32_t>(members_.size()), 0);
  if (added) {
    members_.push_back(unit);
    built_ = false;
  }
  ++found->second.second;
}

void TPhBroadPhase::Release(TBaseRenderUnit* unit) {
  auto found = index_.find(unit);
  if (found == index_.end() || --found->second.second > 0) return;
  const int32_t position = found->second.first;
  index_.erase(found);
  if (position != static_cast<int32_t>(members_.size()) - 1) {
    members_[position] = members_.back();
    index_[members_[position]].first = position;
  }
  members_.pop_back();
  built_ = false;
}

// The members lie scattered in memory, and most take their first bounds of the
// frame here, which read the unit, then its list of render objects, then the
// list's entries: each is fetched a few members ahead of its reader.
void TPhBroadPhase::fetchAhead(size_t member) const {
  const auto at = [this](size_t position) { return position < members_.size() ? members_[position] : nullptr; };
  if (const TBaseRenderUnit* unit = at(member + 8)) FetchLines(unit, sizeof(TBaseRenderUnit));
  if (const TBaseRenderUnit* unit = at(member + 4))
    if (const std::vector<TRenderObject*>* renderObjects = unit->ROList())
      FetchLines(renderObjects, sizeof *renderObjects);
  if (const TBaseRenderUnit* unit = at(member + 2))
    if (const std::vector<TRenderObject*>* renderObjects = unit->ROList()) __builtin_prefetch(renderObjects->data());
}

void TPhBroadPhase::build() {
  const size_t count = members_.size();
  grid_.Reset(static_cast<int32_t>(count));
  spheres_.assign(count, TPhSphere());
  placed_.assign(count, 0);
  for (size_t member = 0; member < count; ++member) {
    fetchAhead(member);
    TPhSphere& sphere = spheres_[member];
    if (!PhMainSphere(members_[member], sphere)) continue;  // the pass skips it too
    placed_[member] = 1;
    grid_.Place(static_cast<int32_t>(member), sphere.centre, sphere.radius);
  }
  grid_.Index();
  built_ = true;
  builtFrame_ = renderFrame();
}

void TPhBroadPhase::Query(const D3DVECTOR& centre, float radius, std::vector<TBaseRenderUnit*>& out,
                          std::vector<const TPhSphere*>* spheres) {
  out.clear();
  if (spheres) spheres->clear();
  if (!built_ || builtFrame_ != renderFrame()) build();
  const auto take = [&](size_t member) {
    out.push_back(members_[member]);
    if (spheres) spheres->push_back(placed_[member] ? &spheres_[member] : nullptr);
  };
  if (!grid_.Query(centre, radius, found_)) {
    for (size_t member = 0; member < members_.size(); ++member) take(member);
    return;
  }
  for (int32_t member : found_) take(static_cast<size_t>(member));
}
