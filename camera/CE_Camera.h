// The engine camera: eye, target, direction and up vector, its view,
// projection and orientation matrices set on the device, and the motions of
// its modes (orbit with zoom, idle sway, quake, free look, object view,
// alignment, cockpit, spline moves and cut-scenes). +Z is up; the projection
// is mirrored left to right (negative aspect ratio).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/CE_CameraComponents.h"
#include "core/EngineObject.h"
#include "core/MatrixClasses.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_Viewport.h"

// Mode flags.
constexpr uint64_t CAM_ZOOM = 1;
constexpr uint64_t CAM_CUTSCENE = 2;
constexpr uint64_t CAM_WHEELZOOM = 4;
constexpr uint64_t CAM_IDLESWAY = 8;
constexpr uint64_t CAM_STOREDPAIR = 32;
constexpr uint64_t CAM_QUAKE = 64;
constexpr uint64_t CAM_ALIGN = 128;
constexpr uint64_t CAM_OBJECTVIEW = 256;
constexpr uint64_t CAM_FREELOOK = 512;
constexpr uint64_t CAM_COCKPIT = 1024;
constexpr uint64_t CAM_SPLINE = 2048;

constexpr float kCameraNear = 3.0f;
constexpr float kCameraFar = 150000.0f;

// Steps of 30 ms and a last one with the remainder, adding up to the frame
// time: 50 gives 30, 20; 60 gives 30, 30; 0 gives one step of 0.
std::vector<float> CameraSubSteps(float ms);

class CameraClass : public TEngineObject, public ICameraPosition, public ICameraMatrices, public IViewportCamera {
 public:
  explicit CameraClass(const std::string& name);  // Create

  const std::string& Name() const { return name_; }
  bool TestFlags(uint64_t mask) const { return (flags_ & mask) != 0; }
  void SetFlags(uint64_t mask) { flags_ |= mask; }
  void ClearFlags(uint64_t mask) { flags_ &= ~mask; }
  uint64_t Flags() const { return flags_; }
  void EnableZoom(bool on);
  // The motion components; the camera owns them. Any may be nil: its mode
  // then holds the camera still.
  void SetMotionComponents(std::unique_ptr<ICutSceneComponent> cutScene, std::unique_ptr<ICockpitComponent> cockpit,
                           std::unique_ptr<ISplineMoveComponent> spline, std::unique_ptr<IAlignComponent> align);

  void SetFollowedObject(TBaseRenderUnit* unit);
  // Also ends the align view of a followed unit and the cockpit view of a
  // cockpit unit, as their components hold the unit's physics, which goes.
  void RemoveFollowedObject(TBaseRenderUnit* unit);
  const std::vector<TBaseRenderUnit*>& FollowedObjects() const { return followed_; }
  void SetDistanceLimits(float minPercent, float maxPercent);
  float GetMinDist();
  float GetMaxDist();
  void SetLookAtDistancePercent(float percent);
  void SetPolarLimits(float minimum, float maximum);
  void ResetPolarLimits();
  float Azimuth() const { return azimuth_; }
  float Polar() const { return polar_; }
  void SetAngles(float azimuth, float polar);  // the orbit angles, radians

  // ICameraPosition
  void GetPosition(D3DVECTOR& out) override { out = position_; }
  void GetDirection(D3DVECTOR& out) override { out = direction_; }
  void GetUpVector(D3DVECTOR& out) override { out = up_; }
  void GetTarget(D3DVECTOR& out) override { out = target_; }
  void GetVelocity(D3DVECTOR& out) override { out = velocity_; }
  void SetPosition(const D3DVECTOR& v) override { position_ = v; }
  void SetDirection(const D3DVECTOR& v) override;
  void SetTarget(const D3DVECTOR& v) override;
  void SetUpVector(const D3DVECTOR& v) override { up_ = v; }
  float GetLookAtDistance() override { return lookAtDistance_; }
  float GetFOV() override { return fov_; }
  void GetEyePosition(D3DVECTOR& out) { out = position_; }
  void SetLookAtDistance(float distance) { lookAtDistance_ = distance; }

  void SetPositionAndTarget(const D3DVECTOR& eye, const D3DVECTOR& target);
  void SetFOV(float degrees);
  // Recorded for the script command that sets it; nothing reads it back into
  // the projection.
  void SetOpticalZoom(float factor);
  float OpticalZoomFOV() const { return opticalZoomFov_; }
  void SetViewportSize(float width, float height) override;
  // The viewport entry's call: eye and target as they stand.
  void SetDeviceTransforms(float zNear, float zFar) override {
    SetDeviceTransforms(false, nullptr, nullptr, zNear, zFar);
  }
  void SetDeviceTransforms(bool eyeAtOrigin, const D3DVECTOR* eyeOverride, const D3DVECTOR* directionOverride,
                           float zNear, float zFar);
  void CalcViewProjMatrices(D3DMATRIX& viewOut, D3DMATRIX& projectionOut, const D3DVECTOR& direction,
                            const D3DVECTOR* eye, D3DMATRIX& orientationOut);

  // ICameraMatrices
  void GetViewMatrix(D3DMATRIX& out) override { out = view_; }
  void GetProjectionMatrix(D3DMATRIX& out) override { out = projection_; }
  void GetOrientationMatrix(D3DMATRIX& out) override { out = orientation_; }
  void GetInverseViewMatrix(D3DMATRIX& out) override { out = inverseView_; }
  const FrustumClass& GetFrustum() const { return frustum_; }
  const PlaneClass& GetViewPlane() const { return viewPlane_; }

  void MouseMove(float dx, float dy, float stepMs);
  void SetMouseButtons(bool first, bool second);
  void ZoomStep(float amount);
  float ZoomVelocity() const { return zoomVelocity_; }
  float DragZoomFactor(float distance);
  float ZoomEase(float distance);

  void StartQuake(bool fading, float duration, float strength, float frequency);
  void StopQuake();
  float QuakeStrength() const { return quakeStrength_; }
  float QuakeElapsed() const { return quakeElapsed_; }

  void SetFreeLookMode();
  void ResetFreeLookMode() { ClearFlags(CAM_FREELOOK); }
  void SetFreeLookModeVelocity(const D3DVECTOR& v) { freeLookVelocity_ = v; }
  void SetFreeLookModeRotVelocity(float radiansPerSecond) {
    freeLookRotVelocity_ = radiansPerSecond;
  }  // kept, no effect

  void SetObjectViewMode(TBaseRenderUnit* unit, float fovDegrees, float minPercent, float maxPercent);
  void ResetObjectViewMode();
  void SetObject(TBaseRenderUnit* unit);
  void SetAzimuth(float degrees);

  // Hangs the view behind the followed ship: the distance behind, the height
  // above and the lag on turns, each 150, 40 and 25 when not given; small
  // ships take a nearer view.
  void StartAlignToObjOri(const float* behind = nullptr, const float* above = nullptr, const float* lagSpeed = nullptr);
  void ResetAlign();

  void SetCockpitMode(TBaseRenderUnit* cockpitUnit, TBaseRenderUnit* positionHelper, TBaseRenderUnit* directionHelper,
                      float turnFactor, float speedFactor);
  void ResetCockpitMode();
  void CockpitLookUp(float amount);
  void CockpitLookDown(float amount);
  void CockpitLookLeft(float amount);
  void CockpitLookRight(float amount);
  void CockpitLookReset();

  void StartSpline() { SetFlags(CAM_SPLINE); }
  void StopSpline();
  void ResumeSpline();
  void ResetSplineComponent();
  void SetSplinePoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent);

  void StartCutScene(IEngineObject* doneEvent, const std::vector<TBaseRenderUnit*>& units,
                     const TCutSceneRecord& record);
  void StopCutScene() { ClearFlags(CAM_CUTSCENE); }

  void Tick(float ms);

 protected:
  ~CameraClass() override;

 private:
  void updateDerived();
  void orbitStep(float ms);
  void orbitRotate(float ms);
  void zoomTick(float ms);
  void idleSway(float ms);
  void clampAngles();
  void calcPosByLAParams(const D3DVECTOR& centre, float distance, float azimuth, float polar);
  void quakeTick(float seconds);
  void quakeStep(float seconds);
  void calcWorldMatrix();
  D3DXMATRIX projectionMatrix(float zNear, float zFar) const;
  void freeLookStep(float seconds);
  void resetQuake();
  void applyStoredPair();
  bool paused() const;
  IPhObjInfo* physicsOf(TBaseRenderUnit* unit, const char* fault);

  std::string name_;
  uint64_t flags_ = 0;
  float pointerDx_ = 0.0f, pointerDy_ = 0.0f;
  bool zoomDrag_ = false, rotateDrag_ = false;
  D3DXMATRIX orientation_, view_, inverseView_, projection_;
  float minFactor_ = 1.0f, maxFactor_ = 10.0f;
  float distanceUnit_ = 10.0f;
  float azimuth_ = 1.5707964f, polar_ = 1.5707964f;
  float lookAtDistance_ = 650.0f;
  D3DXVECTOR3 orbitCentre_;
  float requestedLookAtDistance_ = 0.0f;
  float zoomVelocity_ = 0.0f;
  float swayPhase1_ = 0.0f, swayPhase2_ = 0.0f;
  float swayFrequency_ = 0.1f, swayAmplitude_ = 0.0001f;
  std::vector<TBaseRenderUnit*> followed_;
  D3DXVECTOR3 storedEye_, storedTarget_;
  float fov_ = 75.0f;
  float viewportWidth_ = 0.0f, viewportHeight_ = 0.0f;
  PlaneClass viewPlane_;
  FrustumClass frustum_;
  float polarMax_ = 3.14f, polarMin_ = 0.01f;
  float quakeStrength_ = 0.0f, quakeInitialStrength_ = 0.0f, quakeFrequency_ = 6.0f;
  float quakePhases_[3] = {0, 0, 0};
  float quakeDuration_ = 0.0f, quakeElapsed_ = 0.0f;
  bool quakeFading_ = false;
  D3DXVECTOR3 position_, prevPosition_, target_, direction_, up_, velocity_;
  std::unique_ptr<ICutSceneComponent> cutScene_;
  std::unique_ptr<ICockpitComponent> cockpit_;
  std::unique_ptr<ISplineMoveComponent> spline_;
  std::unique_ptr<IAlignComponent> align_;
  TBaseRenderUnit* cockpitUnit_ = nullptr;  // the unit of the running cockpit view; not owned
  IPhObjInfo* cockpitShip_ = nullptr;       // the physics the cockpit view rides; not owned
  float rememberedFov_ = 70.0f;
  float opticalZoomFov_ = 70.0f;
  D3DXVECTOR3 freeLookVelocity_;
  float freeLookRotVelocity_ = 0.0f;
  float stepTime_ = 0.0f;  // seconds
  // The orbit's rotation velocities and the drag-zoom velocity; kept per
  // camera (the game camera is the only one that orbits).
  float rotateVx_ = 0.0f, rotateVy_ = 0.0f;
  float dragZoomVelocity_ = 0.0f;
};
