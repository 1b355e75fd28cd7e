// Smoke trail: follows a carrier and emits one particle at a fixed frequency
// where the carrier is, in world coordinates, so the particles stay behind
// as it moves on. Stopping a trail (MarkDiscarded) ends the emission; the
// smoke goes once its last particle is gone.
#pragma once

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
  void emit(const D3DXVECTOR3& direction);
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
};
