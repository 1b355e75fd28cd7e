// Render unit: its transforms, bounds and collision spheres.
#include "render/RE_BaseRenderUnit_Bounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Geometry.h"
#include "models/CM_TreeManager.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_RenderObject.h"

uint64_t gUnitPlacementStamp = 0;
bool gStillContainerShortcut = true;
uint64_t gStillContainerSkips = 0;
bool gSpheresKeptShortcut = true;
uint64_t gSpheresKeptSkips = 0;

namespace {

uint64_t currentRenderFrame() {
  return gRenderFrameCounter ? gRenderFrameCounter->GetFrame() : 0;
}

float largestColumnLength(const D3DMATRIX& m) {
  D3DVECTOR lengths;
  MatrixGetColumnLengths(m, lengths);
  return std::max({lengths.x, lengths.y, lengths.z});
}

}  // namespace

// --- transforms and bounds

void TBaseRenderUnit::SmartTransform(const D3DMATRIX* parentMatrix) {
  ++gUnitPlacementStamp;
  placed_ = false;
  if (parentMatrix)
    D3DXMatrixMultiply(&world_, &local_, parentMatrix);  // inline: it runs for every unit every frame
  else
    world_ = local_;
  if (rotator_) rotator_->Apply(world_);
  if (_Is(BRU_BILLBOARD)) GetBillboardMatrix();
  if (childs_.empty()) return;
  const D3DMATRIX& passed = _Is2(BRU2_CHILDRENUNTRANSFORMED) ? static_cast<const D3DMATRIX&>(IdentityMatrix) : world_;
  ForEachChildFetched([&passed](TBaseRenderUnit* child) { child->SmartTransform(&passed); });
}

bool TBaseRenderUnit::TransformHoldsStill(const D3DMATRIX* parentMatrix, TPassedMatrix& passed,
                                          bool (*follows)(const TBaseRenderUnit* child)) {
  const bool samePassed =
      parentMatrix ? !passed.none && std::memcmp(parentMatrix, &passed.matrix, sizeof passed.matrix) == 0 : passed.none;
  bool still = gStillContainerShortcut && passed.kept && samePassed && !placed_ && !rotator_ && !_Is(BRU_BILLBOARD);
  for (size_t i = 0; still && i < childs_.size(); ++i) {
    const TBaseRenderUnit* child = childs_[i];
    still = child && !child->placed_ && !child->rotator_ && !(child->flags_ & BRU_BILLBOARD) &&
            child->childs_.empty() && follows(child);
  }
  if (still) {
    ++gStillContainerSkips;
    return true;
  }
  passed.kept = true;
  passed.none = !parentMatrix;
  if (parentMatrix) passed.matrix = *parentMatrix;
  return false;
}

namespace {

// The inverse of a world's turn, its scale and translation left out: the
// sprites of one emitter share their parent's turn and come one after
// another, so the last is kept with the matrix it was made from. A matrix
// that does not invert leaves the zero matrix, as before.
const D3DXMATRIX& inverseTurn(const D3DXMATRIX& world) {
  static D3DXMATRIX madeFrom;
  static D3DXMATRIX inverse;
  static bool made = false;
  D3DXMATRIX unscaled = world;
  MatrixClearTranslation(unscaled);
  if (made && std::memcmp(&unscaled, &madeFrom, sizeof unscaled) == 0) return inverse;
  madeFrom = unscaled;
  MatrixNormalizeColumns(unscaled);
  inverse = D3DXMATRIX();
  D3DXMatrixInverse(&inverse, nullptr, &unscaled);
  made = true;
  return inverse;
}

}  // namespace

const D3DXMATRIX& TBaseRenderUnit::GetBillboardMatrix() {
  D3DXMATRIX keptScale;
  MatrixMultiply(inverseTurn(world_), world_, keptScale);
  D3DXMATRIX orientation;
  GetOrientationMatrix(orientation);
  MatrixMultiply(orientation, keptScale, render_);
  return render_;
}

void TBaseRenderUnit::GetBoundsCenter(D3DVECTOR& out) {
  GetBounds(nullptr, &out, nullptr);
}

void TBaseRenderUnit::SetWorldPosition(const D3DVECTOR& v) {
  ++gUnitPlacementStamp;
  placed_ = true;
  MatrixSetTranslation(world_, v);
}

void TBaseRenderUnit::SetPosition(const D3DVECTOR& v) {
  MatrixSetTranslation(local_, v);
  placed_ = true;
  D3DVECTOR centre;
  GetBoundsCenter(centre);
}

void TBaseRenderUnit::GetPosition(D3DVECTOR& out) {
  MatrixGetTranslation(world_, out);
}

struct TBaseRenderUnit::ExtraSphereList {
  std::vector<BoundingSphereStruct> spheres;
  D3DXMATRIX waitingMatrix;  // the one the spheres follow when asked
  bool waiting = false;
  // Every sphere has its physics radius, so that following depends on the
  // matrix alone: it may wait. Until then the unit's physics in that frame
  // decides the radius, and the spheres follow at once.
  bool settled = false;
};

void TBaseRenderUnit::GetBounds(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) {
  const uint64_t frame = currentRenderFrame();
  const bool newFrame = (boundsFrame_ & ~kBoundsSpheresKept) != frame;
  if (newFrame) {
    // A unit drawn from render objects is as large as the first one's box.
    if (roList_ && !roList_->empty() && roList_->front()) {
      boxMin_ = roList_->front()->boxMin;
      boxMax_ = roList_->front()->boxMax;
    }
    localCentre_ = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    MatrixGetTranslation(prevFrame_, worldCentre_);
    D3DXVECTOR3 halfDiagonal = boxMax_;
    halfDiagonal -= boxMin_;
    const float scaleX = std::sqrt(local_._11 * local_._11 + local_._21 * local_._21 + local_._31 * local_._31);
    const float radius = Vec3Length(halfDiagonal) * 0.5f * scaleX;
    if (!(radius == radius_)) ++gUnitPlacementStamp;
    radius_ = radius;
  }
  if (localCentre) *localCentre = localCentre_;
  if (worldCentre) *worldCentre = worldCentre_;
  if (radius) *radius = radius_;
  if (!newFrame) return;
  if (!_Is2(BRU2_SPHERESFOLLOW)) {
    boundsFrame_ = frame;
    return;
  }
  // Spheres that follow the drawn matrix as it still is stay put, unless
  // this follow would give one of them its physics radius, or a copy
  // sharing the list may have moved it.
  bool stay = gSpheresKeptShortcut && (boundsFrame_ & kBoundsSpheresKept);
  if (stay && extraSpheres_) stay = extraSpheres_.use_count() == 1 && (!bpu_ || extraSpheres_->settled);
  if (stay && bpu_) {
    BoundingSphereStruct* main = nullptr;
    GetBoundingSphere(main);
    stay = main->physicsRadius != 0.0f;
  }
  if (stay)
    ++gSpheresKeptSkips;
  else
    followSpheres(prevFrame_);
  boundsFrame_ = frame | kBoundsSpheresKept;
}

void TBaseRenderUnit::followSpheres(const D3DMATRIX& matrix) {
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  TransformBoundingSphere(*main, matrix);
  // A list shared with copies follows whichever unit moved last: at once.
  if (extraSpheres_ && extraSpheres_->settled && extraSpheres_.use_count() == 1) {
    extraSpheres_->waitingMatrix = matrix;
    extraSpheres_->waiting = true;
    return;
  }
  transformExtraSpheres(matrix);
}

void TBaseRenderUnit::transformExtraSpheres(const D3DMATRIX& matrix) {
  if (!extraSpheres_) return;
  ExtraSphereList& list = *extraSpheres_;
  list.waiting = false;
  bool settled = true;
  for (BoundingSphereStruct& sphere : list.spheres) {
    TransformBoundingSphere(sphere, matrix);
    settled = settled && sphere.physicsRadius != 0.0f;
  }
  list.settled = settled;
}

void TBaseRenderUnit::catchUpExtraSpheres() {
  if (!extraSpheres_ || !extraSpheres_->waiting) return;
  const D3DXMATRIX matrix = extraSpheres_->waitingMatrix;
  transformExtraSpheres(matrix);
}

std::vector<BoundingSphereStruct>* TBaseRenderUnit::GetBoundingSpheres() {
  GetBounds(nullptr, nullptr, nullptr);
  catchUpExtraSpheres();
  return extraSpheres_ ? &extraSpheres_->spheres : nullptr;
}

void TBaseRenderUnit::AddBoundingSphere(const D3DVECTOR& centre, float radius, float physicsRadius) {
  boundsFrame_ &= ~kBoundsSpheresKept;  // the new sphere has no world place yet
  if (!extraSpheres_) extraSpheres_ = std::make_shared<ExtraSphereList>();
  catchUpExtraSpheres();
  BoundingSphereStruct sphere;
  sphere.localCentre = centre;
  sphere.localRadius = radius;
  sphere.physicsRadius = physicsRadius;
  extraSpheres_->spheres.push_back(sphere);
  extraSpheres_->settled = false;
}

void TBaseRenderUnit::AddBoundingSpheres(const std::vector<BoundingSphereStruct>& cmSpheres) {
  for (const BoundingSphereStruct& sphere : cmSpheres) AddBoundingSphere(sphere.localCentre, sphere.localRadius, 0.0f);
}

void TBaseRenderUnit::GetBoundingSphere(BoundingSphereStruct*& sphere) {
  if (!mainSphere_) {
    mainSphere_ = std::make_unique<BoundingSphereStruct>();
    mainSphere_->names.name = name_;
    mainSphere_->names.secondName = name_;
    Vec3Lerp(boxMin_, boxMax_, mainSphere_->localCentre, 0.5f);
    GetBounds(nullptr, nullptr, nullptr);
    D3DVECTOR half;
    Vec3Subtract(boxMax_, mainSphere_->localCentre, half);
    mainSphere_->localRadius = Vec3Length(half);
    TransformBoundingSphere(*mainSphere_, prevFrame_);
  }
  sphere = mainSphere_.get();
}

void TBaseRenderUnit::TransformBoundingSphere(BoundingSphereStruct& sphere, const D3DMATRIX& matrix) {
  D3DXVECTOR3 worldCentre;
  D3DXVec3TransformCoord(&worldCentre, &sphere.localCentre, &matrix);
  sphere.worldCentre = worldCentre;
  sphere.worldRadius = sphere.localRadius * largestColumnLength(matrix);
  if (bpu_ && sphere.physicsRadius == 0.0f) sphere.physicsRadius = sphere.worldRadius * bpu_->GetCollDist();
}

void TBaseRenderUnit::TransformBoundingSpheres(const D3DMATRIX& matrix) {
  boundsFrame_ &= ~kBoundsSpheresKept;
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  TransformBoundingSphere(*main, matrix);
  transformExtraSpheres(matrix);
}

bool TBaseRenderUnit::IntersectsSegment(const D3DVECTOR& p0, const D3DVECTOR& p1) {
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  if (!SegmentHitsSphere(p0, p1, main->worldCentre, main->worldRadius)) return false;
  if (!extraSpheres_) return true;
  catchUpExtraSpheres();
  for (const BoundingSphereStruct& sphere : extraSpheres_->spheres)
    if (SegmentHitsSphere(p0, p1, sphere.worldCentre, sphere.worldRadius)) return true;
  return false;
}
