// Portal: a jump gate built from a CM model and its animation that opens,
// stays open looping between its two trigger times until it is told to
// close, then closes, takes in the units waiting to pass and goes. While it
// is drawn, a clip plane through its opening cuts away what lies behind it.
// Its parts play their tracks at the gate's own time.
#pragma once

#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

// Portal states.
constexpr uint64_t PORTAL_OPENING = 1;
constexpr uint64_t PORTAL_OPEN = 2;
constexpr uint64_t PORTAL_CLOSING = 4;
constexpr uint64_t PORTAL_CLOSED = 8;
constexpr uint64_t PORTAL_CLOSEREQUESTED = 16;
constexpr uint64_t PORTAL_CLIPPLANE = 32;

class FXPortalClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXPortalClass>; }
  void RenderSelf() override;
  void Setup(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void RestoreRenderStates() override;
  void Tick(float dt) override;  // milliseconds

  // Builds the gate from the mesh entry's model and animation.
  void SetUp(const std::string& meshKey, const std::string& name);
  void RequestClose() { state_ |= PORTAL_CLOSEREQUESTED; }
  // Trigger times in seconds.
  void SetTriggerTimes(float t1, float t2) { t1_ = t1, t2_ = t2; }

  uint64_t State() const { return state_; }
  float Time() const { return time_; }
  float TotalTime() const { return totalTime_; }
  float T1() const { return t1_; }
  float T2() const { return t2_; }
  float Fraction() const { return fraction_; }
  int32_t Frame() const { return frame_; }
  const D3DXVECTOR3& PlaneNormal() const { return planeNormal_; }
  const D3DXVECTOR3& EntryPoint() const { return entryPoint_; }
  const float* ClipPlane() const { return clipPlane_; }

 private:
  void takeInWaitingUnits();
  // Each part at its track's key for the gate's time, turned and placed as
  // the gate: before the frame places the units, or they draw at the
  // world's origin, and in step with the gate's looping open phase.
  void placeParts();

  float fraction_ = 0;
  int32_t frame_ = 0;
  uint64_t state_ = PORTAL_OPENING | PORTAL_CLIPPLANE;
  D3DXVECTOR3 entryPoint_{0, 0, 0};
  D3DXVECTOR3 planeNormal_{0, 1, 0};
  float clipPlane_[4] = {0, 0, 0, 0};
  float t1_ = 0, t2_ = 0;
  float time_ = 0;
  float totalTime_ = 0;
  int32_t keyCount_ = 0;                  // of the animation's first track
  CMTreeClass* animationTree_ = nullptr;  // the model cache's
};

// Installs the portal's row of engine_ModifyVEffect.
void FX_InstallPortalRow();
