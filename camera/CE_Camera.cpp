/*
 * Keeps an eye point, a view direction and an up vector, moves them once a frame as the mode flags
 * tell, and turns them into view and projection matrices for the Direct3D device. Tick runs the
 * first motion that applies, in the order free look, spline, cockpit, cut-scene, and otherwise
 * align, orbit and quake. Its paths end in updateDerived, which rebuilds target, velocity, view
 * plane and frustum from position and direction. Pointer and wheel input leaves deltas and
 * velocities behind, which later orbit steps use up. The device sees a move only at the next
 * SetDeviceTransforms.
 */
#include "camera/CE_Camera.h"

#include <algorithm>
#include <cmath>

#include "camera/CE_Components.h"
#include "camera/CE_CutScene.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/VarList.h"
#include "physics/PE_PhysicTypes.h"
#include "platform/PL_Random.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_D3D.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kSubStepMs = 30.0f;
const D3DXVECTOR3 kWorldUp(0, 0, 1);

// The spherical direction of polar angle p (from +Z) and azimuth a.
D3DXVECTOR3 Spherical(float polar, float azimuth) {
  // Has length 1. A polar angle of 0 gives +Z; a quarter turn with azimuth 0 gives +X.
  return D3DXVECTOR3(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar));
}

float Sensitivity() {
  // A factor of 1 stands in until gIeVars exists.
  return gIeVars ? gIeVars->GetSingle("sensitivity") : 1.0f;
}

float HorizontalScreenScale() {
  // Pointer speeds are tuned for 1024 by 768: a width of 2048 doubles the horizontal turn.
  return static_cast<float>(gConfig.width) / 1024.0f;
}

float VerticalScreenScale() {
  return static_cast<float>(gConfig.height) / 768.0f;
}

void WrapPhase(float& phase) {
  // Takes off one turn at most, so a phase stays bounded only while it grows by less than a turn
  // per call.
  if (phase > kTwoPi) phase -= kTwoPi;
}

D3DXVECTOR3 UnitOf(const D3DVECTOR& v) {
  D3DXVECTOR3 out;
  Vec3Normalize(v, out);
  return out;
}

D3DXVECTOR3 CrossOf(const D3DVECTOR& a, const D3DVECTOR& b) {
  D3DXVECTOR3 out;
  Vec3Cross(a, b, out);
  return out;
}

}  // namespace

std::vector<float> CameraSubSteps(float ms) {
  // Unlike the physics, a frame of 0 ms is one step of 0.
  return SplitSubSteps(ms, kSubStepMs, 0.0f, 0.0f);
}

CameraClass::CameraClass(const std::string& name)
    : name_(name),
      orientation_(IdentityMatrix),
      view_(IdentityMatrix),
      inverseView_(IdentityMatrix),
      projection_(IdentityMatrix),
      viewportWidth_(static_cast<float>(gConfig.width)),
      viewportHeight_(static_cast<float>(gConfig.height)),
      direction_(1, 0, 0),
      up_(kWorldUp) {
  target_ = position_ + direction_;
  // CAM_ZOOM gates pointer rotation and both kinds of zoom, CAM_IDLESWAY the slow drift, so both
  // work from the start.
  SetFlags(CAM_ZOOM | CAM_IDLESWAY);
  cutScene_ = std::make_unique<TCutSceneComponent>(this);
  cockpit_ = std::make_unique<TCockpitComponent>(this);
  spline_ = std::make_unique<TSplineMoveComponent>(this, 100);
  align_ = std::make_unique<TFlyComponent2>(this);
  ResetAlign();
}

CameraClass::~CameraClass() = default;

void CameraClass::SetMotionComponents(std::unique_ptr<ICutSceneComponent> cutScene,
                                      std::unique_ptr<ICockpitComponent> cockpit,
                                      std::unique_ptr<ISplineMoveComponent> spline,
                                      std::unique_ptr<IAlignComponent> align) {
  // The old components are destroyed here but the flags stay: a mode that is on goes on stepping
  // the new component, which gets no Start from here.
  cutScene_ = std::move(cutScene);
  cockpit_ = std::move(cockpit);
  spline_ = std::move(spline);
  align_ = std::move(align);
}

void CameraClass::EnableZoom(bool on) {
  // The flag also gates rotation: without it, and outside free look, orbitRotate and MouseMove
  // just zero their velocities and return.
  if (on)
    SetFlags(CAM_ZOOM);
  else
    ClearFlags(CAM_ZOOM);
}

// --- followed objects, limits

void CameraClass::SetFollowedObject(TBaseRenderUnit* unit) {
  followed_ = {unit};
  // The radius is the unit of the distance limits: radius 20 with a minimum of 300 percent keeps
  // the eye 60 away. The unit must not be null.
  distanceUnit_ = unit->GetRadiusSingle();
}

void CameraClass::RemoveFollowedObject(TBaseRenderUnit* unit) {
  // The align view follows the first followed unit's physics.
  if (!followed_.empty() && followed_.front() == unit && TestFlags(CAM_ALIGN)) ResetAlign();
  // The cockpit view ends with its own unit or with the ship it rides, whose
  // physics it would read after the ship went.
  IRenderUnitPhysics* bpu = nullptr;
  const bool cockpitShip = cockpitShip_ && unit && unit->GetBPU(bpu) && dynamic_cast<IPhObjInfo*>(bpu) == cockpitShip_;
  if ((unit == cockpitUnit_ || cockpitShip) && TestFlags(CAM_COCKPIT)) ResetCockpitMode();
  // Erased last, because the align check above needs the unit still at the front of the list.
  followed_.erase(std::remove(followed_.begin(), followed_.end(), unit), followed_.end());
}

void CameraClass::SetDistanceLimits(float minPercent, float maxPercent) {
  minFactor_ = minPercent / 100.0f;
  maxFactor_ = maxPercent / 100.0f;
}

float CameraClass::GetMinDist() {
  // A maximum below the minimum is raised to it for good, so the range is never negative and
  // std::clamp gets ordered bounds. Limits of 550 and 300 percent both become 5.5.
  maxFactor_ = std::max(maxFactor_, minFactor_);
  return distanceUnit_ * minFactor_;
}

float CameraClass::GetMaxDist() {
  maxFactor_ = std::max(maxFactor_, minFactor_);
  return distanceUnit_ * maxFactor_;
}

void CameraClass::SetLookAtDistancePercent(float percent) {
  // Uses the radius known at the time of the call, so distanceUnit_ has to be set first. The
  // result reaches lookAtDistance_ only through SetObject.
  requestedLookAtDistance_ = distanceUnit_ * percent / 100.0f;
}

void CameraClass::SetPolarLimits(float minimum, float maximum) {
  polarMin_ = minimum;
  polarMax_ = maximum;
}

void CameraClass::ResetPolarLimits() {
  // Both ends stop just short of the poles, where the view would run along kWorldUp and the
  // look-at would have no side vector.
  SetPolarLimits(0.01f, 3.14f);
}

void CameraClass::SetAngles(float azimuth, float polar) {
  azimuth_ = azimuth;
  polar_ = polar;
}

// --- vectors

void CameraClass::SetTarget(const D3DVECTOR& v) {
  target_ = v;
  // Taken from the eye as it stands, so set the position first. A later SetPosition keeps the
  // direction: eye (0,0,0) and target (100,0,0), then eye (0,50,0), makes updateDerived move the
  // target to (100,50,0).
  direction_ = target_ - position_;
}

void CameraClass::SetDirection(const D3DVECTOR& v) {
  direction_ = v;
  // Free look rebuilds direction_ from the angles every Tick, so they must follow the vector or
  // the next frame would undo this call.
  if (TestFlags(CAM_FREELOOK)) {
    azimuth_ = std::atan2(v.y, v.x);
    // Gives 0 to a full turn: (0,-1,0) yields minus a quarter turn, stored as three quarters.
    // clampAngles later folds it back.
    if (azimuth_ < 0.0f) azimuth_ += kTwoPi;
    const float length = Vec3Length(v);
    // The clamp keeps rounding from leaving the domain of acos, which would give NaN. A zero
    // vector keeps the old polar angle.
    if (length > 0.0f) polar_ = std::acos(std::clamp(v.z / length, -1.0f, 1.0f));
  }
  updateDerived();
}

void CameraClass::SetPositionAndTarget(const D3DVECTOR& eye, const D3DVECTOR& target) {
  // While this flag is set, applyStoredPair puts the pair back before matrices are built,
  // overriding whatever the motions did since.
  SetFlags(CAM_STOREDPAIR);
  position_ = eye;
  SetTarget(target);
  storedEye_ = eye;
  storedTarget_ = target;
}

void CameraClass::applyStoredPair() {
  if (!TestFlags(CAM_STOREDPAIR)) return;
  position_ = storedEye_;
  target_ = storedTarget_;
  direction_ = target_ - position_;
}

void CameraClass::updateDerived() {
  // A frame of 0 ms has no velocity (the division would give NaN).
  velocity_ = stepTime_ > 0.0f ? (position_ - prevPosition_) / stepTime_ : D3DXVECTOR3(0, 0, 0);
  // Direction leads and target follows, so a motion that changes only target_ is lost here;
  // SetTarget avoids that by updating direction_ too.
  target_ = position_ + direction_;
  viewPlane_.SetFromPointNormal(position_, direction_);
  frustum_.Build(position_, direction_, fov_, up_);
}

// --- matrices

void CameraClass::SetFOV(float degrees) {
  fov_ = degrees;
  // Takes effect on the device at once. Without a device only fov_ is kept, for the next
  // SetDeviceTransforms.
  SetDeviceTransforms(false, nullptr, nullptr, kCameraNear, kCameraFar);
}

void CameraClass::SetOpticalZoom(float factor) {
  if (factor != 0.0f)
    opticalZoomFov_ = 70.0f / factor;
  else if (std::fabs(fov_ - 70.0f) > 0.0001f)
    opticalZoomFov_ = 70.0f;
}

void CameraClass::SetViewportSize(float width, float height) {
  viewportWidth_ = width;
  viewportHeight_ = height;
}

void CameraClass::SetDeviceTransforms(bool eyeAtOrigin, const D3DVECTOR* eyeOverride,
                                      const D3DVECTOR* directionOverride, float zNear, float zFar) {
  // Without a device the stored matrices keep their old values too, and the stored pair is not
  // applied.
  if (!gD3DDevice) return;
  applyStoredPair();
  const D3DXVECTOR3 up = up_;
  if (eyeOverride) {
    // An override wins over eyeAtOrigin and leaves position_ and direction_ alone, so the motions
    // go on from the real eye.
    const D3DXVECTOR3 eye(*eyeOverride);
    const D3DXVECTOR3 at = eye + (directionOverride ? D3DXVECTOR3(*directionOverride) : direction_);
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    MatrixOrientationFromLookAt(eye, at, up, orientation_);
  } else {
    const D3DXVECTOR3 origin(0, 0, 0);
    // With the eye at the origin the view turns but does not move, so what is drawn with it stays
    // centred on the camera. orientation_ still comes from the real eye and target.
    if (eyeAtOrigin)
      D3DXMatrixLookAtLH(&view_, &origin, &direction_, &up);
    else
      D3DXMatrixLookAtLH(&view_, &position_, &target_, &up);
    MatrixOrientationFromLookAt(position_, target_, up, orientation_);
  }
  D3DXMatrixInverse(&inverseView_, nullptr, &view_);
  gD3DDevice->SetTransform(D3DTS_VIEW, &view_);
  projection_ = projectionMatrix(zNear, zFar);
  gD3DDevice->SetTransform(D3DTS_PROJECTION, &projection_);
}

D3DXMATRIX CameraClass::projectionMatrix(float zNear, float zFar) const {
  // The negative aspect ratio mirrors the image left to right: the
  // left-handed look-at then shows the right-handed, +Z-up world unmirrored.
  D3DXMATRIX projection;
  // The angle is the vertical one, in degrees until here. A viewport of 1024 by 768 gives an
  // aspect of about -1.33; the height must not be 0.
  D3DXMatrixPerspectiveFovLH(&projection, fov_ * D3DX_PI / 180.0f, -(viewportWidth_ / viewportHeight_), zNear, zFar);
  return projection;
}

void CameraClass::CalcViewProjMatrices(D3DMATRIX& viewOut, D3DMATRIX& projectionOut, const D3DVECTOR& direction,
                                       const D3DVECTOR* eye, D3DMATRIX& orientationOut) {
  applyStoredPair();
  // A missing eye is reported and the three outputs are left unwritten.
  if (!eye) {
    ReportError("CameraClass.CalcViewProjMatrices: ", "mhl");
    return;
  }
  const D3DXVECTOR3 from(*eye);
  const D3DXVECTOR3 at = from + direction;
  D3DXMATRIX view;
  // Built on the world's up and not up_, so a rolled camera does not tilt this view. The camera's
  // own matrices and the device are left as they are.
  D3DXMatrixLookAtLH(&view, &from, &at, &kWorldUp);
  MatrixOrientationFromLookAt(from, at, kWorldUp, orientationOut);
  viewOut = view;
  projectionOut = projectionMatrix(kCameraNear, kCameraFar);
}

void CameraClass::calcWorldMatrix() {
  orientation_ = IdentityMatrix;
  ZkMatrixGetBasisForDirVect(direction_, kWorldUp, orientation_);
  // With the eye as its translation, the matrix takes camera space to world space, as quakeStep
  // needs. It replaces orientation_ until SetDeviceTransforms writes it again.
  MatrixSetTranslation(orientation_, position_);
}

// --- the frame

void CameraClass::Tick(float ms) {
  const float seconds = ms / 1000.0f;
  stepTime_ = seconds;
  // Taken before any motion, so that the velocity in updateDerived spans the whole frame: 5 units
  // in 0.02 s is 250 per second.
  prevPosition_ = position_;
  if (TestFlags(CAM_FREELOOK)) {
    freeLookStep(seconds);
    updateDerived();
    return;
  }
  // In a pause spline, cockpit and cut-scene are skipped and control falls through to the orbit
  // part. A rotate drag or object view still moves the camera there, while align and quake hold
  // still.
  const bool isPaused = paused();
  if (TestFlags(CAM_SPLINE) && !isPaused) {
    // Gets the whole frame as one step, unlike the cockpit and cut-scene steps below, for which 50
    // ms becomes 0.03 s and 0.02 s.
    if (spline_) spline_->Advance(seconds);
    updateDerived();
    return;
  }
  if (TestFlags(CAM_COCKPIT) && !isPaused) {
    for (float step : CameraSubSteps(ms))
      if (cockpit_) cockpit_->Step(step / 1000.0f);
    // The quake shakes target_, which must first be rebuilt from where the cockpit step left the
    // eye.
    updateDerived();
    quakeTick(seconds);
    updateDerived();
    return;
  }
  if (TestFlags(CAM_CUTSCENE) && !isPaused) {
    for (float step : CameraSubSteps(ms))
      if (cutScene_) cutScene_->Step(step / 1000.0f);
    updateDerived();
    return;
  }
  // A rotate drag suspends the align view, as both would place the eye.
  const bool orbitDrag = rotateDrag_ && !zoomDrag_;
  if (!orbitDrag && !isPaused && TestFlags(CAM_ALIGN) && align_)
    for (float step : CameraSubSteps(ms)) align_->Step(step / 1000.0f);
  if (orbitDrag || TestFlags(CAM_OBJECTVIEW))
    for (float step : CameraSubSteps(ms)) orbitStep(step);
  // Comes after the orbit, which sets direction_ anew and would wipe out the shake.
  if (!isPaused) quakeTick(seconds);
  updateDerived();
}

bool CameraClass::paused() const {
  return CoreIsPaused();
}

// --- orbit and zoom

void CameraClass::orbitStep(float ms) {
  if (followed_.empty()) return;
  // Read again each step, so the limits follow a change of the unit's radius.
  distanceUnit_ = followed_.front()->GetRadiusSingle();
  // Places the eye with the distance and angles so far; what zoom and sway add below shows in the
  // next step.
  orbitRotate(ms);
  zoomTick(ms);
  idleSway(ms);
}

void CameraClass::orbitRotate(float ms) {
  if (!TestFlags(CAM_ZOOM | CAM_FREELOOK)) {
    rotateVx_ = rotateVy_ = 0.0f;
    return;
  }
  // With several followed objects the orbit keeps its last centre.
  if (followed_.size() == 1) followed_.front()->GetPosition(orbitCentre_);
  const float t = ms / 1000.0f;
  const float k = t * 80.0f * Sensitivity();
  rotateVx_ += pointerDx_ * k * HorizontalScreenScale();
  rotateVy_ += pointerDy_ * k * VerticalScreenScale();
  // At sensitivity 1, a width of 1024 and a 30 ms step, k is 2.4. A pointer move of 100 arrives
  // from MouseMove as -0.05, adds -0.12 to the velocity and turns the azimuth by -0.03 radians.
  azimuth_ += rotateVx_ * 0.25f;
  polar_ -= rotateVy_ * 0.25f;
  if (TestFlags(CAM_OBJECTVIEW)) azimuth_ += 2.5e-4f;
  clampAngles();
  // In free look only the angles are wanted; placing the eye here would pull it back to the orbit.
  if (!TestFlags(CAM_FREELOOK)) {
    calcPosByLAParams(orbitCentre_, lookAtDistance_, azimuth_, polar_);
    updateDerived();
  }
  // Used up, so the next sub-step of the same frame does not apply the same pointer move again.
  pointerDx_ = pointerDy_ = 0.0f;
  // A 30 ms step keeps about 0.798 of the velocity, so the turn runs out softly after the pointer
  // stops.
  const float fade = std::max(0.0f, 0.8f - std::pow(10.0f * t, 5.0f));
  if (fade > 0.0f) {
    rotateVx_ *= fade;
    rotateVy_ *= fade;
  }
  // A call without movement lets the drag zoom glide on and decay while the pointer rests.
  MouseMove(0.0f, 0.0f, 0.0f);
}

void CameraClass::clampAngles() {
  polar_ = std::clamp(polar_, polarMin_, polarMax_);
  // One turn is enough for small steps: 3.5 becomes about -2.78.
  if (azimuth_ > D3DX_PI) azimuth_ -= kTwoPi;
  if (azimuth_ < -D3DX_PI) azimuth_ += kTwoPi;
}

void CameraClass::calcPosByLAParams(const D3DVECTOR& centre, float distance, float azimuth, float polar) {
  const D3DXVECTOR3 middle(centre);
  // The direction gets the orbit distance as its length, so the target lands on the centre. Around
  // the origin at distance 100, polar a quarter turn and azimuth 0, the eye is (100,0,0) and the
  // direction (-100,0,0).
  position_ = middle + Spherical(polar, azimuth) * distance;
  direction_ = middle - position_;
  if (std::isnan(Vec3Length(position_))) ReportError("CameraClass.CalcPosByLAParams: IsNAN(_pvPos^)", "mhl");
  if (std::isnan(Vec3Length(direction_))) ReportError("CameraClass.CalcPosByLAParams: IsNAN(_pvDir^)", "mhl");
}

void CameraClass::MouseMove(float dx, float dy, float stepMs) {
  if (!TestFlags(CAM_ZOOM | CAM_FREELOOK)) {
    dragZoomVelocity_ = 0.0f;
    return;
  }
  const float decay = 0.95f - stepMs / 1000.0f;
  const bool freeLook = TestFlags(CAM_FREELOOK);
  const float sensitivity = Sensitivity();
  const float minDist = GetMinDist();
  if ((zoomDrag_ && rotateDrag_) || freeLook) {
    // Within 1.3 times the minimum distance, drags that would bring the eye closer are dropped:
    // with a minimum of 100 and a distance of 120, a dy of -5 counts as 0.
    if (lookAtDistance_ < 1.3f * minDist && dy < 0.0f) dy = 0.0f;
    dragZoomVelocity_ += (dy / 20000.0f) * sensitivity;
  }
  lookAtDistance_ +=
      DragZoomFactor(lookAtDistance_) * dragZoomVelocity_ * 29000.0f * sensitivity * VerticalScreenScale();
  lookAtDistance_ = std::clamp(lookAtDistance_, minDist, GetMaxDist());
  if ((rotateDrag_ && !zoomDrag_) || freeLook) {
    // Overwrites and does not add up, so of several calls between two orbit steps the last one
    // counts. Free look turns the vertical sense round.
    pointerDx_ = -dx * 5e-4f;
    pointerDy_ = (freeLook ? -dy : dy) * 5e-4f;
  }
  if (decay > 0.0f) dragZoomVelocity_ *= decay;
}

float CameraClass::DragZoomFactor(float distance) {
  const float lo = GetMinDist();
  const float hi = GetMaxDist();
  if (distance > 999999999.0f) {
    WriteLog("Camera critical error");
    std::string text = "LADist=" + FloatToText(distance) + ", GetMinDist=" + FloatToText(lo) +
                       ", EndDist=" + FloatToText(hi) + ", ObjsBRUList.Count=" + IntToText(followed_.size());
    for (TBaseRenderUnit* unit : followed_) {
      D3DXMATRIX local, world;
      unit->GetLocalMatrix(local);
      unit->GetWorldMatrix(world);
      text += ", obj name=" + unit->GetName() + ", mat: " + MatrixToText(local) + ", CurMat: " + MatrixToText(world);
    }
    WriteLog(text);
    ReportError(text, "mhl");
  }
  // An empty range (both limits 550 % after object view) has no middle; the
  // clamp pins the distance anyway, so any finite factor does.
  if (hi - lo <= 0.0f) return 0.0f;
  const float d = std::clamp(distance, lo, hi);
  // A smooth hump that slows the drag towards both limits. For a range of 100 to 500, distance 300
  // gives 0.25, 200 gives about 0.154, and 100 or 500 gives practically 0.
  return 0.25f * std::pow(0.5f + 0.5f * std::cos((d - (lo + hi) * 0.5f) * 6.2832f / (hi - lo)), 0.7f);
}

float CameraClass::ZoomEase(float distance) {
  const float range = GetMaxDist() - GetMinDist();
  if (range <= 0.0f) return 0.1f;  // the value at the ends of a range
  const float u = (distance - GetMinDist()) / range;
  // Full speed in the middle and a tenth at the ends: a quarter of the way in gives about 0.94. It
  // does not reach 0, so the wheel can move the eye off a limit.
  return 1.0f - 0.9f * std::pow(2.0f * u - 1.0f, 4.0f);
}

void CameraClass::SetMouseButtons(bool first, bool second) {
  if (first && second) {
    zoomDrag_ = true;
  } else if (second) {
    // Outside free look MouseMove zooms only with both flags set, and this branch alone sets
    // rotateDrag_. The second button must therefore be seen down by itself before both buttons
    // count as a zoom drag.
    rotateDrag_ = true;
    dragZoomVelocity_ = 0.0f;
  } else if (first) {
    zoomDrag_ = false;
  } else {
    rotateDrag_ = false;
    pointerDx_ = pointerDy_ = 0.0f;
  }
}

void CameraClass::ZoomStep(float amount) {
  // A positive amount moves closer, by percent of the range per second: 10 on a range of 400 adds
  // -40. Repeated steps add up until zoomTick caps them.
  zoomVelocity_ -= (GetMaxDist() - GetMinDist()) * amount / 100.0f;
  SetFlags(CAM_WHEELZOOM);
}

void CameraClass::zoomTick(float ms) {
  if (!TestFlags(CAM_WHEELZOOM) || !TestFlags(CAM_ZOOM)) return;
  if (zoomVelocity_ == 0.0f) {
    ClearFlags(CAM_WHEELZOOM);
    return;
  }
  const float minDist = GetMinDist();
  const float maxDist = GetMaxDist();
  // Exact comparison works because the distance was clamped to these same values. Stopping here
  // ends a push against a limit.
  if ((zoomVelocity_ < 0.0f && lookAtDistance_ == minDist) || (zoomVelocity_ > 0.0f && lookAtDistance_ == maxDist)) {
    zoomVelocity_ = 0.0f;
    return;
  }
  const float range = maxDist - minDist;
  zoomVelocity_ = std::clamp(zoomVelocity_, -1.4f * range, 1.4f * range);
  const float t = ms / 1000.0f;
  lookAtDistance_ = std::clamp(lookAtDistance_ + ZoomEase(lookAtDistance_) * zoomVelocity_ * t, minDist, maxDist);
  const float before = zoomVelocity_;
  // Brakes by three ranges per second squared, so even the top speed of 1.4 ranges ends in under
  // half a second.
  zoomVelocity_ -= (before > 0.0f ? 1.0f : -1.0f) * range * t * 3.0f;
  // A change of sign means the brake went past zero, so the zoom stops and does not run back. With
  // a range of 400 and 30 ms steps the brake is 36: -40 becomes -4, then 32, which is set to 0.
  if ((before > 0.0f) != (zoomVelocity_ > 0.0f)) zoomVelocity_ = 0.0f;
}

void CameraClass::idleSway(float ms) {
  if (!TestFlags(CAM_IDLESWAY)) return;
  // At 0.1 turns per second the azimuth swings once in 10 s and the polar angle, 2.5 times faster,
  // once in 4 s.
  const float increment = swayFrequency_ * ms * kTwoPi / 1000.0f;
  swayPhase1_ += increment;
  swayPhase2_ += 2.5f * increment;
  WrapPhase(swayPhase1_);
  WrapPhase(swayPhase2_);
  azimuth_ += std::sin(swayPhase1_) * swayAmplitude_ * 0.5f;
  polar_ += std::sin(swayPhase2_) * swayAmplitude_ * 0.5f;
}

// --- quake

void CameraClass::resetQuake() {
  quakeFading_ = false;
  quakeStrength_ = quakeInitialStrength_ = 0.0f;
  quakeFrequency_ = 0.0f;
  // Random starting phases keep quakes from all opening with the same shake.
  for (float& phase : quakePhases_) phase = static_cast<float>(Random()) * kTwoPi;
  quakeDuration_ = quakeElapsed_ = 0.0f;
}

void CameraClass::StartQuake(bool fading, float duration, float strength, float frequency) {
  resetQuake();
  // The state is already reset here, so a quake that was running is ended by the next quakeTick
  // that gets past its first check.
  if (duration == 0.0f) {
    ReportError("CameraClass.StartQuake: _fTime = 0", "mhl");
    return;
  }
  SetFlags(CAM_QUAKE);
  quakeStrength_ = quakeInitialStrength_ = strength;
  quakeFrequency_ = frequency;
  quakeDuration_ = duration;
  quakeFading_ = fading;
}

void CameraClass::StopQuake() {
  resetQuake();
  ClearFlags(CAM_QUAKE);
}

void CameraClass::quakeTick(float seconds) {
  // With no followed object, or several, the quake's clock stands still as well.
  if (!TestFlags(CAM_QUAKE) || followed_.size() != 1) return;
  quakeElapsed_ += seconds;
  if (quakeElapsed_ >= quakeDuration_) {
    StopQuake();
    return;
  }
  // Fades in a straight line: strength 4 over 2 s is down to 3 after half a second.
  if (quakeFading_) quakeStrength_ = quakeInitialStrength_ * (1.0f - quakeElapsed_ / quakeDuration_);
  quakeStep(seconds);
}

void CameraClass::quakeStep(float seconds) {
  const float advance = quakeFrequency_ * seconds * kTwoPi;
  quakePhases_[0] += advance;
  quakePhases_[1] += advance * 1.1f;
  quakePhases_[2] += advance;
  for (float& phase : quakePhases_) WrapPhase(phase);
  float amplitude = quakeStrength_;
  if (TestFlags(CAM_COCKPIT)) amplitude *= 0.5f;
  // Must come before the transform below, which needs the current eye and direction in
  // orientation_.
  calcWorldMatrix();
  D3DXVECTOR3 local;
  if (Vec3InverseTransform(target_, orientation_, local)) {
    // Shifts the target on the local Y and Z axes only, so the view turns while the eye stays put.
    // An amplitude of 10 on a target 500 away is about 0.02 radians. If the matrix has no inverse,
    // this step has no shake.
    local += D3DXVECTOR3(0, std::sin(quakePhases_[1]) * amplitude, std::sin(quakePhases_[2]) * amplitude);
    D3DXVECTOR3 shaken;
    D3DXVec3TransformCoord(&shaken, &local, &orientation_);
    SetTarget(shaken);
  }
  updateDerived();
}

// --- free look

void CameraClass::SetFreeLookMode() {
  // Tick does not run the quake in free look, so one left on would freeze and carry on afterwards.
  StopQuake();
  SetFlags(CAM_FREELOOK);
  freeLookVelocity_ = D3DXVECTOR3(0, 0, 0);
}

void CameraClass::freeLookStep(float seconds) {
  orbitRotate(seconds * 1000.0f);
  direction_ = Spherical(polar_, azimuth_) * 10.0f;
  // Looking along +X with +Z up, side is +Y and third is +Z, so the velocity's x, y and z run
  // forward, sideways and up. The direction must not be parallel to up_, or the cross product has
  // no length.
  const D3DXVECTOR3 side = UnitOf(CrossOf(up_, direction_));
  const D3DXVECTOR3 third = UnitOf(CrossOf(direction_, side));
  position_ += UnitOf(direction_) * (freeLookVelocity_.x * seconds) + side * (freeLookVelocity_.y * seconds) +
               third * (freeLookVelocity_.z * seconds);
  target_ = position_ + direction_;
  up_ = kWorldUp;
}

// --- object view

void CameraClass::SetObject(TBaseRenderUnit* unit) {
  D3DXMATRIX world;
  unit->GetWorldMatrix(world);
  const D3DXVECTOR3 axisX(world._11, world._12, world._13);
  azimuth_ = std::acos(std::clamp(Vec3CosAngle(axisX, D3DXVECTOR3(1, 0, 0)), -1.0f, 1.0f));
  polar_ = DegToRad(45.0f);
  unit->GetPosition(orbitCentre_);
  clampAngles();
  target_ = orbitCentre_;
  // Call SetLookAtDistancePercent before this: the requested distance starts at 0, which would put
  // the eye on the centre with no direction.
  lookAtDistance_ = requestedLookAtDistance_;
  calcPosByLAParams(orbitCentre_, lookAtDistance_, azimuth_, polar_);
  followed_ = {unit};
}

void CameraClass::SetObjectViewMode(TBaseRenderUnit* unit, float fovDegrees, float minPercent, float maxPercent) {
  StopQuake();
  // Comes first, because the look-at percentage below is taken of it: radius 20 at 250 percent
  // gives a distance of 50.
  distanceUnit_ = unit->GetRadiusSingle();
  // Equal limits pin the tilt, so a drag can only turn round the object.
  SetPolarLimits(DegToRad(65.0f), DegToRad(65.0f));
  // Saved before SetFOV overwrites it. Each call needs its ResetObjectViewMode before the next, or
  // the object view's own angle would be remembered.
  rememberedFov_ = fov_;
  SetFOV(fovDegrees);
  SetDistanceLimits(minPercent, maxPercent);
  SetLookAtDistancePercent(250.0f);
  SetObject(unit);
  up_ = kWorldUp;
  ResetFreeLookMode();
  ResetAlign();
  SetFlags(CAM_OBJECTVIEW);
  // Replaces the angles SetObject chose and places the eye again, with the polar angle at the
  // pinned 65 degrees.
  SetAzimuth(0.0f);
}

void CameraClass::ResetObjectViewMode() {
  if (!TestFlags(CAM_OBJECTVIEW)) return;
  ResetPolarLimits();
  SetFOV(rememberedFov_);
  // Equal limits leave an empty range, which holds the orbit at 5.5 radii until other limits are
  // set.
  SetDistanceLimits(550.0f, 550.0f);
  SetLookAtDistancePercent(550.0f);
  ClearFlags(CAM_OBJECTVIEW);
}

void CameraClass::SetAzimuth(float degrees) {
  azimuth_ = DegToRad(degrees);
  polar_ = polarMax_;
  calcPosByLAParams(orbitCentre_, lookAtDistance_, azimuth_, polar_);
  updateDerived();
}

// --- components

IPhObjInfo* CameraClass::physicsOf(TBaseRenderUnit* unit, const char* fault) {
  IRenderUnitPhysics* bpu = nullptr;
  // A null unit, a unit without physics and physics without this interface all end in the same
  // report and a null result, which callers must check.
  IPhObjInfo* info = unit && unit->GetBPU(bpu) ? dynamic_cast<IPhObjInfo*>(bpu) : nullptr;
  if (!info) ReportError(fault, "mhl");
  return info;
}

void CameraClass::StartAlignToObjOri(const float* behind, const float* above, const float* lagSpeed) {
  ResetAlign();
  SetFlags(CAM_ALIGN);
  // Without a followed object there is nothing to hang behind: the flag
  // stays and the align steps do nothing, as without a "cam_from" helper.
  if (followed_.empty()) return;
  TBaseRenderUnit* unit = followed_.front();
  IHelpersContainer* helpers = dynamic_cast<IHelpersContainer*>(unit);
  TBaseRenderUnit* helper = nullptr;
  if (!helpers || !helpers->GetHelper("cam_from", helper)) return;
  IPhObjInfo* info = physicsOf(unit, "CameraClass.StartAlignToObjOri : not _obj.GetBPU( bpu)");
  if (info && align_)
    align_->Start(info, helper, lagSpeed ? *lagSpeed : 25.0f, behind ? *behind : 150.0f, above ? *above : 40.0f);
}

void CameraClass::ResetAlign() {
  ClearFlags(CAM_ALIGN);
  if (align_) align_->Stop();
}

void CameraClass::SetCockpitMode(TBaseRenderUnit* cockpitUnit, TBaseRenderUnit* positionHelper,
                                 TBaseRenderUnit* directionHelper, float turnFactor, float speedFactor) {
  StopQuake();
  SetFlags(CAM_COCKPIT);
  cockpitUnit_ = cockpitUnit;
  IPhObjInfo* info = physicsOf(cockpitUnit, "CameraClass.SetCockpitMode : not _obj.GetBPU( bpu)");
  // Kept so that RemoveFollowedObject can tell when the ship goes; null if the unit has no
  // physics, and then the component is not started.
  cockpitShip_ = info;
  if (info && cockpit_) cockpit_->Start(info, positionHelper, directionHelper, turnFactor, speedFactor);
}

void CameraClass::ResetCockpitMode() {
  ClearFlags(CAM_COCKPIT);
  // Cleared so that no later RemoveFollowedObject is matched against a unit that may be gone.
  cockpitUnit_ = nullptr;
  cockpitShip_ = nullptr;
  if (cockpit_) cockpit_->Stop();
}

void CameraClass::CockpitLookUp(float amount) {
  if (cockpit_) cockpit_->LookUp(amount);
}

void CameraClass::CockpitLookDown(float amount) {
  if (cockpit_) cockpit_->LookDown(amount);
}

void CameraClass::CockpitLookLeft(float amount) {
  if (cockpit_) cockpit_->LookLeft(amount);
}

void CameraClass::CockpitLookRight(float amount) {
  if (cockpit_) cockpit_->LookRight(amount);
}

void CameraClass::CockpitLookReset() {
  if (cockpit_) cockpit_->LookReset();
}

void CameraClass::StopSpline() {
  if (!TestFlags(CAM_SPLINE)) return;
  // Reset comes before the flag is cleared. ResetSplineComponent does the same reset but leaves
  // the mode on.
  if (spline_) spline_->Reset();
  ClearFlags(CAM_SPLINE);
}

void CameraClass::ResumeSpline() {
  if (TestFlags(CAM_SPLINE) && spline_) spline_->Resume();
}

void CameraClass::ResetSplineComponent() {
  if (TestFlags(CAM_SPLINE) && spline_) spline_->Reset();
}

void CameraClass::SetSplinePoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent) {
  // Points given before StartSpline are dropped, and doneEvent with them.
  if (TestFlags(CAM_SPLINE) && spline_) spline_->SetWayPoints(points, doneEvent);
}

void CameraClass::StartCutScene(IEngineObject* doneEvent, const std::vector<TBaseRenderUnit*>& units,
                                const TCutSceneRecord& record) {
  // The cut-scene branch of Tick does not run the quake, so it would otherwise resume when the
  // scene ends.
  StopQuake();
  SetFlags(CAM_CUTSCENE);
  if (cutScene_) cutScene_->SetCutSceneParams(doneEvent, units, record);
}
