// Smoke trail: follows a carrier and emits one particle at a fixed frequency
// where the carrier is, in world coordinates, so the particles stay behind
// as it moves on. The particles due in one frame's steps are laid along the
// carrier's way to where the next frame finds it: the steps of a frame all
// see the carrier at one place, and a fast ship at a low frame rate left its
// smoke as beads a frame's travel apart. Stopping a trail (MarkDiscarded)
// ends the emission; the smoke goes once its last particle is gone.
#pragma once

#include <cstdint>
#include <string>

#include "fx/FX_Base.h"

class FXSmokeClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXSmokeClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;
  void RenderSelf() override;
  void Setup(TBaseRenderUnit* parent) override;
  void MarkDiscarded() override { stopping_ = true; }
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  FXSmokeClass* CreateFromLua(const std::string& id) override;
  void RestoreRenderStates() override {}

  void SetParticleMaterial(int32_t type) { material_ = type; }
  int32_t GetParticleMaterial() const { return material_; }
  bool Stopping() const { return stopping_; }
  float Interval() const { return interval_; }
  IDynamicTargetPosition* Carrier() const { return carrier_; }

 protected:
  void SceneTick(float) override {}
  void _Tick(float dt) override;

 private:
  void emit(const D3DXVECTOR3& direction, const D3DXVECTOR3& where);
  void layDue();
  void follow();
  void dropCarrier(bool release);

  IDynamicTargetPosition* carrier_ = nullptr;
  bool ownCarrier_ = false;  // made here, so released here
  int32_t material_ = 3;
  bool stopping_ = false;
  bool hadParticles_ = false;
  float vmin_ = 0, vmax_ = 0;
  float maxLifeTime_ = 0, minLifeTime_ = 0;
  float maxSize_ = 0, minSize_ = 0;
  float friction_ = 0;
  std::string particleId_;
  TBaseRenderUnit* particleTemplate_ = nullptr;
  D3DCOLOR colour_ = 0, colour2_ = 0;
  float timer_ = 0, interval_ = 0;
  int32_t due_ = 0;            // particles due in this frame's steps, laid out in the next frame
  uint64_t frame_ = 0;         // the render frame of the last step
  D3DXVECTOR3 from_{0, 0, 0};  // where the carrier was in that frame
};
