#include "models/CM_CollDetect.h"

#include <algorithm>

#include "core/Core.h"
#include "core/HandleDrops.h"
#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/TypeCast.h"
#include "core/VectorLib.h"
#include "models/CM_BSphere.h"
#include "models/CM_BoundingSphere.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_TriangleTests.h"
#include "physics/PE_BroadPhase.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_ROManager.h"

CollisionLinks gCollisionLinks;

CreatedShipsLink CreatedShipsLink::Lent(Lend lend) {
  CreatedShipsLink link;
  link.lend_ = std::move(lend);
  return link;
}

void CreatedShipsLink::operator()(std::vector<TBaseRenderUnit*>& out) const {
  if (fill_) {
    fill_(out);
  } else if (const List lent = lend_ ? lend_() : List{}; lent.ships) {
    out = *lent.ships;
  } else {
    out.clear();
  }
}

uint64_t CreatedShipsLink::StampOf(const std::vector<TBaseRenderUnit*>& list) const {
  if (!lend_) return 0;
  const List lent = lend_();
  return lent.ships == &list ? lent.stamp : 0;
}

CreatedShipsLink::List CreatedShipsLink::Read(std::vector<TBaseRenderUnit*>& room) const {
  if (lend_)
    if (const List lent = lend_(); lent.ships) return lent;
  room.clear();
  if (fill_) fill_(room);
  return List{&room, 0};
}

CollDataClass::CollDataClass(TEngineObject* other, const D3DVECTOR* contactPoint, const D3DVECTOR& hitNormal,
                             const D3DVECTOR& segmentStart, const D3DVECTOR& segmentEnd)
    : start(segmentStart), end(segmentEnd), motion(D3DXVECTOR3(segmentStart) - segmentEnd) {
  if (!contactPoint) {
    ReportError("CollDataClass.Init: _pvColl = nil", "mhl");
    return;
  }
  contact = *contactPoint;
  normal = -D3DXVECTOR3(hitNormal);
  if (D3DXVec3Length(&normal) <= 1e-5f)
    normal = D3DXVECTOR3(0, 0, 1);
  else
    Vec3Normalize(normal);
  const D3DXVECTOR3 toContact = contact - start;
  distance = D3DXVec3Length(&toContact);
  if (other) other_ = DynamicPositionClass::Init(this, other);
  if (other_) otherUnit_ = other_->GetTracked();
  if (otherUnit_) otherHandle_ = otherUnit_->Handle();
}

void CollDataClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (other_ && sender && sender->GetSelf() == other_) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) other_ = nullptr;
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_TARGET_IS_GONE) otherUnit_ = nullptr;
  }
  TEngineObject::Message(sender, msg, param);
}

void CollDataClass::Free() {
  DynamicPositionClass* position = other_;
  other_ = nullptr;
  otherUnit_ = nullptr;
  if (position && !position->IsReleased()) position->Release();
  TEngineObject::Free();
}

bool CollDataClass::GetOther(TEngineObject*& out) const {
  // The same use of the unit: the position would answer it too.
  if (otherUnit_ && otherUnit_->Handle() == otherHandle_) {
    out = otherUnit_;
    return true;
  }
  // Gone, or handed out again by its pool: the position lets go of it
  // (telling this record) and answers none.
  out = other_ ? other_->GetTracked() : nullptr;
  return out != nullptr;
}

void CollDataClass::GetOtherMatrix(D3DMATRIX& out) const {
  out = IdentityMatrix;
  if (other_) other_->GetMatrix(out);
}

IBRUCollisionInfo* CollDataClass::GetCollisionInfo(TBaseRenderUnit* carrier) {
  auto* info = new CollisionInformatorClass(carrier, other_);
  info->SetCollisionPoint(contact);
  info->SetCollisionVector(normal);
  return info;
}

void CollDataClass::UpdateFromTriangle(const D3DVECTOR& triangleContact, const D3DVECTOR& triangleNormal,
                                       const D3DVECTOR& newMotion) {
  contact = triangleContact;
  normal = triangleNormal;
  motion = newMotion;
}

bool CollDetectorClass::SegmentIntersectsSphere(const D3DVECTOR& a, const D3DVECTOR& b, IBoundingSphere2* sphere,
                                                D3DVECTOR& hit) {
  D3DVECTOR centre;
  sphere->GetPosition(centre);
  return SegmentSphereEntry(a, b, centre, sphere->GetWorldRadius(), true, hit);
}

namespace {

D3DXVECTOR3 OutwardNormal(IBoundingSphere2* sphere, const D3DVECTOR& contact) {
  D3DVECTOR centre;
  sphere->GetPosition(centre);
  D3DXVECTOR3 normal = D3DXVECTOR3(contact) - centre;
  Vec3Normalize(normal);
  return normal;
}

}  // namespace

bool CollDetectorClass::IsRayIntersectObject(IBoundingSphere2* root, const D3DVECTOR& a, const D3DVECTOR& b,
                                             IBoundingSphere2*& hitSphere, D3DVECTOR& normal, D3DVECTOR& contact) {
  IMeshGeometry* mesh = nullptr;
  D3DVECTOR hit;
  if (!root->GetMeshGeometry(mesh) || !SegmentIntersectsSphere(a, b, root, hit)) return false;
  hitSphere = root;
  contact = hit;
  normal = OutwardNormal(root, hit);

  float best = 1e10f;
  IBoundingSphere2* winner = nullptr;
  D3DVECTOR winnerHit{};
  int32_t iterator;
  root->FirstChild(iterator);
  IBoundingSphere2* child = nullptr;
  while (root->NextChild(iterator, child)) {
    D3DVECTOR childHit;
    if (!SegmentIntersectsSphere(a, b, child, childHit)) continue;
    const D3DXVECTOR3 fromStart = D3DXVECTOR3(childHit) - a;
    const float distance = D3DXVec3Length(&fromStart);
    if (distance < best) {
      best = distance;
      winner = child;
      winnerHit = childHit;
    }
  }
  if (winner) {
    hitSphere = winner;
    contact = winnerHit;
    normal = OutwardNormal(winner, winnerHit);
    IBoundingSphere2* deeperSphere = nullptr;
    D3DVECTOR deeperNormal, deeperContact;
    if (IsRayIntersectObject(winner, a, b, deeperSphere, deeperNormal, deeperContact)) {
      hitSphere = deeperSphere;
      normal = deeperNormal;
      contact = deeperContact;
    }
  }
  return true;
}

bool CollDetectorClass::IsRayIntersectTriangles(IBoundingSphere2* sphere, const D3DVECTOR& s, const D3DVECTOR& d,
                                                float tMin, float tMax, D3DVECTOR& normal, D3DVECTOR& point) {
  IMeshGeometry* mesh = nullptr;
  if (!sphere->GetMeshGeometry(mesh)) return false;
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t indexCount;
  mesh->GetWorldArrays(positions, normals, indices, indexCount);
  const ColliseDetectorTriangles triangles(positions, normals, indices, indexCount, tMin, tMax);
  return triangles.Intersect(s, d, normal, point);
}

CollDetectorClass::CollDetectorClass(TBaseRenderUnit* owner) : owner_(owner) {
  if (!owner_) return;
  owner_->AddSubscriber(this);
  ignore(owner_);
  TBaseRenderUnit* ship = nullptr;
  if (gCollisionLinks.parentShip && gCollisionLinks.parentShip(owner_, ship) && ship) ignore(ship);
  if (gCollisionLinks.initiator)
    if (TBaseRenderUnit* firing = gCollisionLinks.initiator(owner_)) AddIgnoredUnits(firing);
}

void CollDetectorClass::Free() {
  ClearPreviousHits();
  if (owner_) owner_->RemoveSubscriber(this);
  owner_ = nullptr;
  TEngineObject::Free();
}

void CollDetectorClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) RE_ClearIfSameObject(sender, owner_);
  TEngineObject::Message(sender, msg, param);
}

bool CollDetectorClass::isIgnored(TBaseRenderUnit* unit) const {
  return std::any_of(ignored_.begin(), ignored_.end(),
                     [unit](const IgnoredUnit& entry) { return entry.unit == unit && entry.handle == unit->Handle(); });
}

void CollDetectorClass::ignore(TBaseRenderUnit* unit) {
  // Entries of ended uses go first, so a reused unit is not found by them.
  std::erase_if(ignored_,
                [](const IgnoredUnit& entry) { return TEngineObject::FromHandle(entry.handle) != entry.unit; });
  if (!isIgnored(unit)) ignored_.push_back({unit, unit->Handle()});
}

void CollDetectorClass::AddIgnoredUnits(TBaseRenderUnit* unit) {
  if (!unit) return;
  for (TBaseRenderUnit* part : unit->GetBRUListWithFlag(BRU_OPAQUE))
    if (!part->_Is(BRU_DISCARDED)) ignore(part);
}

std::vector<TBaseRenderUnit*> CollDetectorClass::FilterTargets(const std::vector<TBaseRenderUnit*>& units,
                                                               int32_t mode) {
  std::vector<TBaseRenderUnit*> kept;
  filterTargets(units, mode, kept);
  return kept;
}

void CollDetectorClass::filterTargets(const std::vector<TBaseRenderUnit*>& units, int32_t mode,
                                      std::vector<TBaseRenderUnit*>& kept) {
  kept.clear();
  for (TBaseRenderUnit* unit : units) {
    D3DXVECTOR3 velocity;
    uint32_t kind = 0;
    if (!unit || !gCollisionLinks.physics || !gCollisionLinks.physics(unit, velocity, kind)) continue;
    if (kind == kPhysicsKindNoCollision) continue;
    const float speed = D3DXVec3Length(&velocity);
    if ((mode == 1 && speed <= 0.0001f) || (mode == 2 && (speed >= 0.0001f || staticCheck_)) || mode == 3)
      kept.push_back(unit);
  }
  std::erase_if(kept, [this](TBaseRenderUnit* unit) { return isIgnored(unit); });
}

namespace {

bool describeRenderUnit(TBaseRenderUnit* unit, CollisionCandidate& out) {
  out.unit = unit;
  out.spheres = unit->GetBoundingSpheres2();
  out.radius = unit->GetRadiusSingle();
  return out.spheres != nullptr;
}

bool DescribeUnit(TEngineObject* object, CollisionCandidate& out) {
  auto* unit = CastByType<TBaseRenderUnit>(object);
  return unit && describeRenderUnit(unit, out);
}

// The room the per-frame motion tests reuse; a test runs to its end before
// the next begins.
struct MotionScratch {
  std::vector<TBaseRenderUnit*> created;  // the created ships where they are not lent
  std::vector<TBaseRenderUnit*> ships;
  std::vector<TBaseRenderUnit*> targets;
  std::vector<CollisionCandidate> candidates;
};

MotionScratch& motionScratch() {
  static MotionScratch scratch;
  return scratch;
}

}  // namespace

void CollDetectorClass::describeAll(const std::vector<TBaseRenderUnit*>& units, std::vector<CollisionCandidate>& out) {
  out.clear();
  for (TBaseRenderUnit* unit : units) {
    CollisionCandidate candidate;
    describeRenderUnit(unit, candidate);
    out.push_back(candidate);
  }
}

namespace {

class CollisionBroadPhase {
 public:
  bool enabled = true;

  // Into `out`, the ships of the list, in its order, whose container sphere
  // the segment S → E may meet (a test misses the others' trees at their
  // container); all of them while the broad phase is off. A list under a
  // stamp (0: none) is the one last seen under that stamp.
  void Near(const std::vector<TBaseRenderUnit*>& ships, uint64_t stamp, const D3DVECTOR& s, const D3DVECTOR& e,
            std::vector<TBaseRenderUnit*>& out) {
    if (!enabled) {
      out = ships;
      return;
    }
    Prepare(ships, stamp);
    grid_.QuerySegment(s, e, found_);
    out.clear();
    for (int32_t member : found_) out.push_back(ships_[member]);
  }

  // The grid of the list's ships as they are now, ahead of a Near on it.
  void Prepare(const std::vector<TBaseRenderUnit*>& ships, uint64_t stamp) {
    if (enabled && (!built_ || BSpheresContainerMoves() != moves_ || !sameShips(ships, stamp))) build(ships, stamp);
  }

 private:
  // The same units in the same uses: a unit made again at a freed one's
  // address is another unit. A use ends with its handle dropped, so while no
  // handle was dropped since the last look, the listed units are the same.
  bool sameShips(const std::vector<TBaseRenderUnit*>& ships, uint64_t stamp) {
    if (stamp == 0 || stamp != stamp_) {
      if (ships != ships_) return false;
      if (stamp != 0) stamp_ = stamp;  // an unstamped equal list leaves ships_ the stamped one
    }
    if (EngineHandleDropCount() == drops_ && !unhandled_) return true;
    for (size_t i = 0; i < ships.size(); ++i) {
      // The few hundred units lie scattered in memory: several are on their way at once.
      if (i + kShipsAhead < ships.size() && ships[i + kShipsAhead])
        FetchLines(static_cast<const TEngineObject*>(ships[i + kShipsAhead]), sizeof(TEngineObject));
      if (ships[i] && ships[i]->Handle() != handles_[i]) return false;
    }
    drops_ = EngineHandleDropCount();
    return true;
  }

  void build(const std::vector<TBaseRenderUnit*>& ships, uint64_t stamp) {
    ships_ = ships;
    stamp_ = stamp;
    handles_.clear();
    unhandled_ = false;
    // The ships, their containers and the containers' class tables (the cast
    // reads them) lie scattered in memory and are read in passes, each fetching
    // a few places ahead what the next reads, where each ship waited for its
    // container field, then its container, in turn. The spheres' places and
    // radii are read into the grid in a last pass.
    containers_.clear();
    for (size_t i = 0; i < ships_.size(); ++i) {
      TBaseRenderUnit* ship = ships_[i];
      if (i + kShipsAhead < ships_.size() && ships_[i + kShipsAhead])
        FetchLines(static_cast<const TEngineObject*>(ships_[i + kShipsAhead]), sizeof(TEngineObject));
      handles_.push_back(ship ? ship->Handle() : 0);
      unhandled_ = unhandled_ || (ship && ship->Handle() == 0);  // its end would drop no handle
      containers_.push_back(ship ? ship->GetBSpheresContainer() : nullptr);
    }
    spheres_.clear();
    for (size_t i = 0; i < ships_.size(); ++i) {
      if (i + kShipsAhead < ships_.size())
        if (const TBaseRenderUnit* container = containers_[i + kShipsAhead]) {
          FetchLines(container, 64);  // its class table
          __builtin_prefetch(&container->WorldMatrix()._41);
        }
      IBoundingSphere2* spheres = ships_[i] ? ships_[i]->GetBoundingSpheres2() : nullptr;
      if (spheres) FetchLines(spheres, 64);  // the view's table and the radius after it
      spheres_.push_back(spheres);
    }
    drops_ = EngineHandleDropCount();
    grid_.Reset(static_cast<int32_t>(ships_.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(ships_.size()); ++i) {
      IBoundingSphere2* spheres = spheres_[i];
      if (!spheres) continue;  // never a candidate: a test skips a unit without spheres
      D3DVECTOR centre;
      spheres->GetPosition(centre);
      grid_.Place(i, centre, spheres->GetWorldRadius());
    }
    grid_.Index();
    moves_ = BSpheresContainerMoves();
    built_ = true;
  }

  static constexpr size_t kShipsAhead = 8;
  std::vector<TBaseRenderUnit*> ships_;
  std::vector<uint32_t> handles_;
  std::vector<TBaseRenderUnit*> containers_;  // the sphere containers of ships_ at the last build: a scratch
  std::vector<IBoundingSphere2*> spheres_;    // and their spheres
  TPhSphereGrid grid_;
  std::vector<int32_t> found_;
  uint64_t stamp_ = 0;  // of the lent list whose units ships_ holds; 0 when unknown
  uint64_t moves_ = 0;
  uint64_t drops_ = 0;      // the handle drops when the ships were last found the same
  bool unhandled_ = false;  // a listed unit has no handle
  bool built_ = false;
};

CollisionBroadPhase& collisionBroadPhase() {
  static CollisionBroadPhase broadPhase;
  return broadPhase;
}

}  // namespace

void CollisionBroadPhaseSetEnabled(bool on) {
  collisionBroadPhase().enabled = on;
}

void CreatedShipsNearSegment(const D3DVECTOR& s, const D3DVECTOR& e, std::vector<TBaseRenderUnit*>& out) {
  const CreatedShipsLink::List created = gCollisionLinks.createdShips.Read(motionScratch().created);
  collisionBroadPhase().Near(*created.ships, created.stamp, s, e, out);
}

bool CollDetectorClass::CheckCollision(CollDataClass*& out) {
  out = nullptr;
  if (!owner_) return false;
  // The owner's physical unit and then its velocity vector lie cold, one
  // reached through the other: both are sent for where the last test found
  // them. The units this detector ignores are compared with every candidate
  // after the look-up, which takes long enough to bring them in.
  if (ownerPhysicsPlace_) FetchLines(ownerPhysicsPlace_, 256);
  if (ownerVelocityPlace_) FetchLines(ownerVelocityPlace_, 128);
  if (!ignored_.empty()) FetchLines(ignored_.data(), ignored_.size() * sizeof(IgnoredUnit));
  D3DXVECTOR3 start;
  owner_->GetPosition(start);
  D3DXVECTOR3 velocity(0, 0, 0);
  uint32_t kind = 0;
  if (gCollisionLinks.physics && gCollisionLinks.physics(owner_, velocity, kind)) {
    if (gCollisionLinks.physicsPlaces) gCollisionLinks.physicsPlaces(owner_, ownerPhysicsPlace_, ownerVelocityPlace_);
  } else {
    ownerPhysicsPlace_ = ownerVelocityPlace_ = nullptr;
    if (!(gCollisionLinks.unitVelocity && gCollisionLinks.unitVelocity(owner_, velocity)))
      velocity = D3DXVECTOR3(0, 0, 0);
  }
  const float frameMs = gCollisionLinks.frameTime ? gCollisionLinks.frameTime() : gCore ? gCore->GetFrameTime() : 0.0f;
  const D3DXVECTOR3 motion = velocity * (frameMs * 0.001f) * 2.0f;  // the motion of two frames
  // A unit at a stand (most of a fight's mines) meets nothing, so it looks
  // for no candidates: so short a segment misses every sphere.
  if (previousHits_.empty()) {
    const D3DXVECTOR3 segment = (start + motion) - start;
    if (D3DXVec3Length(&segment) <= kSegmentMissLength) return false;
  }
  MotionScratch& scratch = motionScratch();
  const CreatedShipsLink::List created = gCollisionLinks.createdShips.Read(scratch.created);
  collisionBroadPhase().Near(*created.ships, created.stamp, start, start + motion, scratch.ships);
  filterTargets(scratch.ships, staticCheck_ ? 3 : 2, scratch.targets);
  describeAll(scratch.targets, scratch.candidates);
  out = CheckMotion(start, motion, scratch.candidates, DescribeUnit);
  if (!out) return false;
  D3DXMATRIX frame;
  out->GetOtherMatrix(frame);
  MatrixNormalizeColumns(frame);
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &frame)) D3DXVec3TransformCoord(&out->localContact, &out->contact, &inverse);
  return true;
}

int32_t CollDetectorClass::CheckCollisionWithObjects(int32_t, const D3DVECTOR& motion, float timeFactor,
                                                     const std::vector<TBaseRenderUnit*>& units) {
  ClearPreviousHits();
  if (!owner_) return 0;
  D3DXVECTOR3 start;
  owner_->GetPosition(start);
  const D3DXVECTOR3 end = start + D3DXVECTOR3(motion) * timeFactor;
  MotionScratch& scratch = motionScratch();
  // The created ships lent in place (a shot's list) are known by their stamp:
  // the broad phase need not compare them in full with the list it holds.
  collisionBroadPhase().Near(units, gCollisionLinks.createdShips.StampOf(units), start, end, scratch.ships);
  filterTargets(scratch.ships, 1, scratch.targets);
  describeAll(scratch.targets, scratch.candidates);
  RecordHits(start, end, scratch.candidates);
  return 0;
}

int32_t CollDetectorClass::CheckCollisionWithStaticObject(TBaseRenderUnit* unit, const D3DVECTOR&, float,
                                                          const std::vector<TBaseRenderUnit*>&) {
  TBaseRenderUnit* ship = nullptr;
  if (!gCollisionLinks.parentShip || !gCollisionLinks.parentShip(unit, ship)) {
    ReportError("CheckCollisionWithStaticObject: not fgo.GetParentShip(ship)", "mhl");
    return 0;
  }
  ClearPreviousHits();
  return 0;
}

void CollDetectorClass::ClearPreviousHits() {
  for (CollDataClass* record : previousHits_) record->Free();
  previousHits_.clear();
}

void CollDetectorClass::RecordHits(const D3DVECTOR& s, const D3DVECTOR& e,
                                   const std::vector<CollisionCandidate>& candidates) {
  ClearPreviousHits();
  for (const CollisionCandidate& candidate : candidates) {
    if (!candidate.spheres) continue;
    IBoundingSphere2* sphere;
    D3DVECTOR normal, contact;
    if (IsRayIntersectObject(candidate.spheres, s, e, sphere, normal, contact))
      previousHits_.push_back(new CollDataClass(candidate.unit, &contact, normal, s, e));
  }
}

namespace {

// How the segment S → E (= S + D) meets a target's sphere tree.
enum class TargetHit {
  Missed,           // no sphere of the tree
  Sphere,           // the hit sphere decides: a small target, or a sphere without a collision mesh
  Triangle,         // a triangle of the hit sphere's mesh, from S along D (tMin <= t <= 1)
  TrianglesMissed,  // the hit sphere, but none of its triangles
};

// Contact and normal are the sphere's or the triangle's, as the result says.
TargetHit HitTarget(const CollisionCandidate& target, const D3DVECTOR& s, const D3DVECTOR& d, const D3DVECTOR& e,
                    float tMin, D3DVECTOR& contact, D3DVECTOR& normal) {
  IBoundingSphere2* sphere;
  if (!CollDetectorClass::IsRayIntersectObject(target.spheres, s, e, sphere, normal, contact)) return TargetHit::Missed;
  IMeshGeometry* mesh = nullptr;
  if (!sphere->GetMeshGeometry(mesh) || target.radius < kTriangleTestRadius) return TargetHit::Sphere;
  return CollDetectorClass::IsRayIntersectTriangles(sphere, s, d, tMin, 1.0f, normal, contact)
             ? TargetHit::Triangle
             : TargetHit::TrianglesMissed;
}

}  // namespace

CollDataClass* CollDetectorClass::CheckMotion(
    const D3DVECTOR& s, const D3DVECTOR& d, const std::vector<CollisionCandidate>& candidates,
    const std::function<bool(TEngineObject*, CollisionCandidate&)>& describe) {
  const D3DXVECTOR3 e = D3DXVECTOR3(s) + d;
  CollDataClass* result = nullptr;
  bool fromPrevious = false;

  for (CollDataClass* record : previousHits_) {
    TEngineObject* other = nullptr;
    if (!record->GetOther(other)) continue;
    CollisionCandidate target;
    if (!describe(other, target) || !target.spheres) return nullptr;  // the whole test ends
    D3DVECTOR contact, normal;
    const TargetHit hit = HitTarget(target, s, d, e, 0.0f, contact, normal);
    if (hit == TargetHit::Sphere) {
      result = new CollDataClass(other, &contact, normal, s, e);
      break;
    }
    if (hit == TargetHit::Triangle) {
      record->UpdateFromTriangle(contact, normal, d);
      result = record;
      fromPrevious = true;
      break;
    }
  }

  if (!result) {
    for (const CollisionCandidate& candidate : candidates) {
      if (!candidate.spheres) continue;
      D3DVECTOR contact, normal;
      const TargetHit hit = HitTarget(candidate, s, d, e, -1.0f, contact, normal);
      if (hit == TargetHit::Sphere || hit == TargetHit::Triangle) {
        result = new CollDataClass(candidate.unit, &contact, normal, s, e);
        break;
      }
      if (hit == TargetHit::TrianglesMissed && !staticCheck_) return nullptr;
    }
  }

  if (result) {
    if (fromPrevious) previousHits_.erase(std::find(previousHits_.begin(), previousHits_.end(), result));
    ClearPreviousHits();
  }
  return result;
}
