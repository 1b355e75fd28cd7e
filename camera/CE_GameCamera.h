// The game camera: the one camera ("generic") that the game, the interface
// and the scripts talk to; it ticks the camera, moves the sound listener to
// it and builds cut-scene shots from camera task points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/CE_Camera.h"

class TBaseGameObject;

class TGameCamera {
 public:
  TGameCamera() = default;
  ~TGameCamera();
  TGameCamera(const TGameCamera&) = delete;
  TGameCamera& operator=(const TGameCamera&) = delete;

  // Makes "generic" with the field of view of "cam.fov"; it becomes the
  // camera the main viewport shows.
  void CreateCamera();
  CameraClass* Camera() const { return camera_; }
  void ApplyFlags(uint64_t mask);  // bit 1 allows zooming; never clears it
  void Tick(float ms);

  void MouseMove(float dx, float dy) { camera_->MouseMove(dx, dy, 20.0f); }
  void MouseWheel(float amount) { camera_->ZoomStep(amount); }
  void SetMouseButtons(bool first, bool second) { camera_->SetMouseButtons(first, second); }
  void SetFOV(float degrees) { camera_->SetFOV(degrees); }
  float GetFOV() { return camera_->GetFOV(); }
  void FollowObject(TBaseRenderUnit* unit);
  void SetObjectViewMode(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent) {
    camera_->SetObjectViewMode(unit, fov, minPercent, maxPercent);
  }
  void ResetObjectViewMode() { camera_->ResetObjectViewMode(); }
  void SetCockpitMode(TBaseRenderUnit* cockpitUnit, TBaseRenderUnit* positionHelper, TBaseRenderUnit* directionHelper,
                      float turnFactor, float speedFactor) {
    camera_->SetCockpitMode(cockpitUnit, positionHelper, directionHelper, turnFactor, speedFactor);
  }
  void ResetCockpitMode() { camera_->ResetCockpitMode(); }
  void CockpitRotateUp(float amount) { camera_->CockpitLookUp(amount); }
  void CockpitRotateDown(float amount) { camera_->CockpitLookDown(amount); }
  void CockpitRotateLeft(float amount) { camera_->CockpitLookLeft(amount); }
  void CockpitRotateRight(float amount) { camera_->CockpitLookRight(amount); }
  void CockpitRotateReset() { camera_->CockpitLookReset(); }
  void SetOpticalZoom(float factor) { camera_->SetOpticalZoom(factor); }
  // Each non-empty text is a number with "."; the values are not used.
  void SetCameraAlign(const std::vector<std::string>& texts);
  void SetFreeLookMode() { camera_->SetFreeLookMode(); }
  void ResetFreeLookMode() { camera_->ResetFreeLookMode(); }
  void SetFreeLookModeVelocity(const D3DVECTOR& v) { camera_->SetFreeLookModeVelocity(v); }
  void SetFreeLookModeRotVelocity(float radiansPerSecond) { camera_->SetFreeLookModeRotVelocity(radiansPerSecond); }
  void SetPosition(const D3DVECTOR& v) { camera_->SetPosition(v); }
  void GetPosition(D3DVECTOR& out) { camera_->GetPosition(out); }
  void SetDirection(const D3DVECTOR& v) { camera_->SetDirection(v); }
  void GetDirection(D3DVECTOR& out) { camera_->GetDirection(out); }
  void SetUp(const D3DVECTOR& v) { camera_->SetUpVector(v); }
  void GetUp(D3DVECTOR& out) { camera_->GetUpVector(out); }
  void StartSpline() { camera_->StartSpline(); }
  void StopSpline() { camera_->StopSpline(); }
  void ResumeSpline() { camera_->ResumeSpline(); }
  void ResetSplineComponent() { camera_->ResetSplineComponent(); }
  void SetSplinePoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent) {
    camera_->SetSplinePoints(points, doneEvent);
  }
  void StartQuake(bool fading, float duration, float strength, float frequency) {
    camera_->StartQuake(fading, duration, strength, frequency);
  }
  // Reads the shot's keys from the task point's children.
  void StartCutScene(TBaseGameObject* point, IEngineObject* doneEvent);
  void StopCutScene() { camera_->StopCutScene(); }
  void SetCameraLUAOperateMode();
  void SetCameraCommand();
  void SetCameraParams();

 private:
  CameraClass* camera_ = nullptr;
};

extern TGameCamera* gGameCamera;

// The render unit of the game object of that name under "obj" (its "hex"
// link); nil when it has none. A missing name is reported by the tree.
TBaseRenderUnit* CE_SceneObjectUnit(const std::string& name);

// Start-up: the game camera object, then its camera with zooming allowed.
void CE_CreateGameCamera();
void CE_CreateGameCameraCamera();
// Seams the camera serves: a discarded unit is no longer followed.
void CE_InstallCamera();
