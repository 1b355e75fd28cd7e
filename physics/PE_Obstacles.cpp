/*
 * Keeps the obstacles a unit should avoid and turns them into steering forces. The manager holds
 * two lists: static units, gathered again once the owner has moved far enough, and dynamic ones,
 * added one by one and found through a small hash index. It subscribes to the units it lists, so
 * Message can drop one that ends, and each dynamic unit also holds a reference in the shared broad
 * phase that must be released once. AvoidanceStep asks the manager for what is near, builds an
 * entry per relevant sphere, and adds one force for each entry.
 */
#include "physics/PE_Obstacles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/Logs.h"
#include "core/TypeCast.h"
#include "physics/PE_BroadPhase.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_OwnerViews.h"
#include "physics/PE_PhysicUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_UnitComponents.h"

IPhUnitSpheres* PhUnitSpheres(TBaseRenderUnit* unit) {
  IPhysicOps* ops = unit ? unit->GetPhysicOps() : nullptr;
  IPhUnitSpheres* spheres = nullptr;
  if (ops) ops->GetUnitSpheres(spheres);
  return spheres;
}

bool PhMainSphere(TBaseRenderUnit* unit, TPhSphere& out) {
  IPhUnitSpheres* spheres = PhUnitSpheres(unit);
  return spheres && spheres->GetMainSphere(out);
}

void PhNeighbourUnits(IOwnerPhObj* owner, std::vector<TBaseRenderUnit*>& out) {
  // Cleared first, so the caller gets an empty list when a link in the chain below is missing. The
  // unit itself may be in the result; callers skip it.
  out.clear();
  TBaseRenderUnit* unit = owner ? owner->GetOwnerBRU() : nullptr;
  IPhysicOps* ops = unit ? unit->GetPhysicOps() : nullptr;
  IOwnerBRU* ownerBRU = nullptr;
  if (ops) ops->GetOwnerBRU(ownerBRU);
  if (ownerBRU) ownerBRU->GetBRUList(&out);
}

namespace {

bool spheresOverlap(const D3DVECTOR& a, float ra, const D3DVECTOR& b, float rb) {
  D3DXVECTOR3 d;
  Vec3Subtract(a, b, d);
  // Strict comparison: spheres of radius 10 and 20 with centres exactly 30 apart do not overlap.
  return Vec3Length(d) < ra + rb;
}

}  // namespace

TPFObjectsManager::TPFObjectsManager(IOwnerPhObj* owner, TShipPhysicParams* params, float refreshFactor)
    : c_Params(params), c_Owner(owner), c_RefreshFactor(refreshFactor) {
  // Worked out once, so a later change of MaxVelocity does not alter it. A factor of 2 and a
  // MaxVelocity of 100 give 200, squared 40000.
  c_RefreshDist = c_RefreshFactor * c_Params->MaxVelocity;
  c_RefreshDistSq = c_RefreshDist * c_RefreshDist;
  // The lambda captures this and reads c_Owner when called, so it is tied to the address of this
  // manager.
  c_Neighbours = [this](std::vector<TBaseRenderUnit*>& out) { PhNeighbourUnits(c_Owner, out); };
}

// The units must still exist, since each one is asked about its subscribers; Message takes an
// ended unit out of the lists beforehand.
void TPFObjectsManager::dropSubscriptions(std::vector<TBaseRenderUnit*>& list) {
  for (TBaseRenderUnit* unit : list)
    if (unit->IsSubscriber(this)) unit->RemoveSubscriber(this);
  list.clear();
}

void TPFObjectsManager::indexDynamic() {
  // The size stays a power of two, as the mask in dynamicSlot needs, and at least twice the unit
  // count, so a probe meets an empty slot. Four units fit in 8 slots, five need 16.
  size_t size = 8;
  while (size < c_DynamicList.size() * 2) size *= 2;
  c_DynamicIndex.assign(size, {nullptr, -1});
  for (int32_t i = 0; i < DynamicCount(); ++i) c_DynamicIndex[dynamicSlot(c_DynamicList[i])] = {c_DynamicList[i], i};
}

// Returns the slot that holds the unit or, if it is not listed, the empty slot where it belongs.
// Collisions step to the next slot and wrap round. The index must not be empty, or the mask would
// be no valid range.
size_t TPFObjectsManager::dynamicSlot(const TBaseRenderUnit* unit) const {
  const size_t mask = c_DynamicIndex.size() - 1;
  size_t at = static_cast<size_t>((reinterpret_cast<uintptr_t>(unit) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (c_DynamicIndex[at].first != unit && c_DynamicIndex[at].first) at = (at + 1) & mask;
  return at;
}

int32_t TPFObjectsManager::findDynamic(TBaseRenderUnit* unit) const {
  if (c_DynamicIndex.empty()) return -1;
  const std::pair<TBaseRenderUnit*, int32_t>& entry = c_DynamicIndex[dynamicSlot(unit)];
  return entry.first ? entry.second : -1;
}

void TPFObjectsManager::Free() {
  dropSubscriptions(c_StaticList);
  // Gives back the reference AddDynamicObj took for each unit; this has to happen before the list
  // is cleared.
  for (TBaseRenderUnit* unit : c_DynamicList) PhBroadPhase().Release(unit);
  dropSubscriptions(c_DynamicList);
  c_DynamicIndex.clear();
  c_Owner = nullptr;
  TEngineObject::Free();
}

void TPFObjectsManager::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    const auto isSender = [sender](TBaseRenderUnit* unit) { return static_cast<IEngineObject*>(unit) == sender; };
    std::erase_if(c_StaticList, isSender);
    const auto gone = std::find_if(c_DynamicList.begin(), c_DynamicList.end(), isSender);
    if (gone != c_DynamicList.end()) {
      PhBroadPhase().Release(*gone);
      c_DynamicList.erase(gone);
      // Erasing shifts the positions of all later units, so the index is rebuilt as a whole.
      indexDynamic();
    }
  }
  TEngineObject::Message(sender, msg, param);
}

void TPFObjectsManager::UpdatePosition(const D3DVECTOR& p) {
  c_CurrentPos = p;
  const D3DXVECTOR3 moved = c_CurrentPos - c_LastRefreshPos;
  // Compares squares to avoid a square root. Until the owner has moved more than c_RefreshDist
  // from the last refresh, the static list stays as it is.
  if (Vec3Dot(moved, moved) > c_RefreshDistSq) RefreshStatic();
}

void TPFObjectsManager::RefreshStatic() {
  c_LastRefreshPos = c_CurrentPos;
  dropSubscriptions(c_StaticList);
  TPhSphere own;
  c_Owner->GetBoundingSphere(own);
  std::vector<TBaseRenderUnit*> candidates;
  c_Neighbours(candidates);
  TBaseRenderUnit* self = c_Owner->GetOwnerBRU();
  for (TBaseRenderUnit* unit : candidates) {
    if (!unit || unit == self) continue;
    IPhObjInfo* physics = PhysicsOf(unit);
    if (!physics || !(physics->GetPhysicKind() & PH_KINDS_STATIC)) continue;
    TShipPhysicParams params;
    physics->GetPhysicParams(params);
    TPhSphere sphere;
    if (!params.UseInFindWay || !PhMainSphere(unit, sphere)) continue;
    // With a refresh distance of 200, an own radius of 10 and an obstacle radius of 50, the unit
    // is listed when the centres are less than 260 apart.
    if (!spheresOverlap(sphere.centre, sphere.radius, c_LastRefreshPos, own.radius + c_RefreshDist)) continue;
    c_StaticList.push_back(unit);
    unit->AddSubscriber(this);
  }
}

void TPFObjectsManager::AddDynamicObj(TBaseRenderUnit* unit) {
  TPhSphere sphere;
  if (!PhMainSphere(unit, sphere)) {
    ReportError("TPFObjectsManager.AddDynamicObj : pSphere = nil", "mhl");
    return;
  }
  // Registering a unit twice has no effect, which keeps one broad-phase reference per listed unit.
  if (findDynamic(unit) >= 0) return;
  c_DynamicList.push_back(unit);
  // A table that has become too small is rebuilt, the first one included; otherwise the new unit
  // just takes its free slot. The fifth unit, for example, makes 8 slots too few for 10.
  if (c_DynamicIndex.size() < c_DynamicList.size() * 2)
    indexDynamic();
  else
    c_DynamicIndex[dynamicSlot(unit)] = {unit, DynamicCount() - 1};
  unit->AddSubscriber(this);
  PhBroadPhase().AddRef(unit);
}

void TPFObjectsManager::DynamicNear(const D3DVECTOR& centre, float radius, std::vector<NearObstacle>& out) const {
  out.clear();
  TPhBroadPhase& broadPhase = PhBroadPhase();
  // Without the broad phase the whole list is returned, with no distance test and no spheres, so
  // the caller has to do both itself.
  if (!broadPhase.Enabled()) {
    for (int32_t i = 0; i < DynamicCount(); ++i) out.push_back({i, c_DynamicList[i], nullptr});
    return;
  }
  static thread_local std::vector<TBaseRenderUnit*> near;
  static thread_local std::vector<const TPhSphere*> spheres;
  broadPhase.Query(centre, radius, near, &spheres);
  // The query can return units this manager does not list; findDynamic filters them out and
  // supplies the list position.
  for (size_t i = 0; i < near.size(); ++i)
    if (const int32_t position = findDynamic(near[i]); position >= 0) out.push_back({position, near[i], spheres[i]});
  // Restores list order, so the forces are summed in the same order with or without the broad
  // phase.
  std::sort(out.begin(), out.end(),
            [](const NearObstacle& a, const NearObstacle& b) { return a.position < b.position; });
}

bool TPFObjectsManager::GetStatic(int32_t i, TBaseRenderUnit*& out) const {
  // An index out of range leaves out untouched.
  if (i < 0 || i >= StaticCount()) return false;
  out = c_StaticList[i];
  return true;
}

bool TPFObjectsManager::GetDynamic(int32_t i, TBaseRenderUnit*& out) const {
  if (i < 0 || i >= DynamicCount()) return false;
  out = c_DynamicList[i];
  return true;
}

bool TPFObjectsManager::GetStaticSphere(int32_t i, TPhSphere& out) const {
  TBaseRenderUnit* unit = nullptr;
  return GetStatic(i, unit) && PhMainSphere(unit, out);
}

bool TPFObjectsManager::GetDynamicSphere(int32_t i, TPhSphere& out) const {
  TBaseRenderUnit* unit = nullptr;
  return GetDynamic(i, unit) && PhMainSphere(unit, out);
}

// --- avoidance forces of the physics unit

namespace {

struct AvoidanceEntry {
  float distance = 0.0f;     // between the two sphere centres
  float range = 0.0f;        // where the entry stops acting
  float minDistance = 0.0f;  // both world radii + 50
  float strength = 0.0f;
  D3DXVECTOR3 away;  // own centre − obstacle centre
};

AvoidanceEntry makeEntry(const TPhSphere& own, const TPhSphere& obstacle, float range, float strength) {
  AvoidanceEntry entry;
  entry.away = own.centre - obstacle.centre;
  entry.distance = Vec3Length(entry.away);
  entry.range = range;
  // Own radius 10 and obstacle radius 20 give 80; at or inside this distance a dynamic entry
  // pushes at full strength.
  entry.minDistance = own.radius + obstacle.radius + 50.0f;
  entry.strength = strength;
  return entry;
}

bool isFollowerOf(IOwnerPhObj* leader, IOwnerPhObj* unit) {
  return leader && unit && leader->IsFollower(unit);
}

}  // namespace

void BasePhysicUnitClass::UpdateObstaclePosition(const D3DVECTOR& p) {
  c_ObstacleManager->UpdatePosition(p);
}

void BasePhysicUnitClass::AvoidanceStep() {
  const TShipPhysicParams& p = *c_Params;
  if (!(p.Kind & PH_KINDS_SMALL_OR_PLAYER) || c_States == 0) return;
  D3DXVECTOR3 velocity;
  c_Velocity->GetValue(velocity);
  const float speed = Speed();
  TPhSphere own;
  c_Owner->GetBoundingSphere(own);
  // Grows with speed and mass, so a unit at rest gets no push from dynamic obstacles. Speed 50,
  // mass 2 and AccelerateTime 3 give 200.
  const float strength = speed * c_Mass * 6.0f / p.AccelerateTime;

  IPhObjInfo* followedInfo = nullptr;
  if (TestState(DOFOLLOWTOOBJECT)) c_PhMovePoint->GetTargetBPU(followedInfo);
  auto* followed = CastByType<IOwnerPhObj>(followedInfo);

  // Kept between steps, as `near` below: no allocation per step.
  static thread_local std::vector<AvoidanceEntry> dynamicEntries, staticEntries;
  static thread_local std::vector<TPhSphere> extras;
  dynamicEntries.clear();
  staticEntries.clear();
  extras.clear();
  TPFObjectsManager& manager = *c_ObstacleManager;
  // Obstacles out of reach are skipped below anyway: the broad phase leaves
  // them out before any of that work (the followed target's reach is shorter).
  static thread_local std::vector<TPFObjectsManager::NearObstacle> near;  // kept between steps: no allocation per step
  // Uses the wider of the two reaches below, so the query leaves out nothing the loop would have
  // kept.
  manager.DynamicNear(own.centre, own.radius + 150.0f, near);
  for (const TPFObjectsManager::NearObstacle& obstacle : near) {
    TBaseRenderUnit* unit = obstacle.unit;
    IOwnerPhObj* physics = PhysicOwnerOf(unit);
    // Own followers do not push their leader, and units that follow the same target do not push
    // each other; otherwise a formation would drive itself apart.
    if (!physics || isFollowerOf(c_Owner, physics)) continue;
    if (followed && isFollowerOf(followed, physics)) continue;
    const bool isTarget = static_cast<IPhObjInfo*>(physics) == followedInfo;
    // The followed unit acts from much closer, so that its follower can take a place near it.
    const float reach = own.radius + (isTarget ? 25.0f : 150.0f);
    TPhSphere sphere;
    if (obstacle.sphere)
      sphere = *obstacle.sphere;  // the unit's own answer this step, read once for the grid
    else if (!PhMainSphere(unit, sphere))
      continue;
    if (!spheresOverlap(own.centre, reach, sphere.centre, sphere.radius)) continue;
    if (physics->GetPhysicKind() & PH_KINDS_SMALL_OR_PLAYER) {
      dynamicEntries.push_back(makeEntry(own, sphere, reach + sphere.radius, strength));
      continue;
    }
    // For other kinds the main sphere serves as a rough test, and the push comes from their extra
    // spheres. A unit without such a list adds no entry.
    IPhUnitSpheres* spheres = PhUnitSpheres(unit);
    if (!spheres || !spheres->GetExtraSpheres(extras)) continue;
    for (const TPhSphere& extra : extras)
      if (reach + extra.radius >= Vec3Length(own.centre - extra.centre))
        dynamicEntries.push_back(makeEntry(own, extra, reach + extra.radius, strength));
  }
  for (int32_t i = 0; i < manager.StaticCount(); ++i) {
    TBaseRenderUnit* unit = nullptr;
    manager.GetStatic(i, unit);
    TPhSphere sphere;
    if (!PhysicOwnerOf(unit) || !PhMainSphere(unit, sphere)) continue;
    const float reach = own.radius + 200.0f;
    if (!spheresOverlap(own.centre, reach, sphere.centre, sphere.radius)) continue;
    IPhUnitSpheres* spheres = PhUnitSpheres(unit);
    const bool hasList = spheres && spheres->GetExtraSpheres(extras);
    // An empty list means the main sphere is the obstacle itself; having no list at all means no
    // push.
    if (hasList && extras.empty()) staticEntries.push_back(makeEntry(own, sphere, reach + sphere.radius, strength));
    if (!hasList) continue;
    for (const TPhSphere& extra : extras)
      if (reach + extra.radius >= Vec3Length(own.centre - extra.centre))
        staticEntries.push_back(makeEntry(own, extra, reach + extra.physicsRadius, strength));
  }

  auto pushDirection = [&velocity](const D3DXVECTOR3& away) {
    D3DXVECTOR3 across, n;
    Vec3Cross(velocity, away, across);
    // For velocity (1,0,0) and away (-3,4,0), across is (0,0,4) and n is (0,-4,0), normalized to
    // (0,-1,0). The callers multiply by a negative factor, which turns this into a push along +y,
    // away from the obstacle.
    Vec3Cross(velocity, across, n);         // the part of `away` across the velocity, reversed
    if (Vec3Length(n) <= 1e-6f) n = -away;  // on the velocity line: straight away from it, never toward it
    Vec3Normalize(n);
    return n;
  };
  for (const AvoidanceEntry& entry : staticEntries) {
    // Runs from 1 for an obstacle dead ahead, where away points against the velocity, through 0.5
    // abeam to 0 for one straight behind. Distance plays no part in a static push.
    const float ahead = (1.0f - Vec3CosAngle(velocity, entry.away)) * 0.5f;
    ForceAdd(pushDirection(entry.away) * -(speed * ahead * 1.5f));
  }
  for (const AvoidanceEntry& entry : dynamicEntries) {
    float factor = 1.0f;
    if (entry.distance > entry.minDistance) {
      const float span = entry.range - entry.minDistance;
      // Fades linearly from 1 at minDistance to 0 at range. With radii 10 and 20 and a reach
      // margin of 150, minDistance is 80 and range 180, so a distance of 130 gives 0.5. The
      // followed target stays at 1, because its shorter reach ends inside minDistance.
      factor = span != 0.0f ? 1.0f - (entry.distance - entry.minDistance) / span : 0.0f;
    }
    ForceAdd(pushDirection(entry.away) * -(entry.strength * factor));
  }
}
