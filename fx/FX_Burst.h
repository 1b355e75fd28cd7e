// Burst: an explosion or impact that emits all its particles at once in
// random directions, then follows its anchor until the last particle is
// gone. An attached burst follows a unit or one of its helpers; a not
// attached one stays at a helper "!attached" placed once under the root.
#pragma once

#include <string>

#include "fx/FX_Base.h"

class FXBurstClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXBurstClass>; }
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;
  void Setup(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void SetFromDescStruct(IFXConfigBase* config) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  FXBurstClass* CreateFromLua(const std::string& id) override;

  bool NotAttached() const { return notAttached_; }
  // The most particles one burst makes: what a frame of the game makes and
  // draws in about a tenth of a second (bench/FX_Particles_bench.cpp).
  static constexpr int32_t kMaxParticles = 10000;
  int32_t ParticleCount() const { return particleCount_; }
  IDynamicTargetPosition* Carrier() const { return carrier_; }
  // The "!attached" or "attached" helper this burst's own set-up made; nil otherwise.
  TBaseRenderUnit* OwnHelper() const;
  void SetOwnHelper(TBaseRenderUnit* helper);  // the configuration's helper, discarded with the burst

 protected:
  void SceneTick(float dt) override;

 private:
  void follow();
  void emit();
  void start(FXDescrStruct& desc);
  void dropCarrier();

  IDynamicTargetPosition* carrier_ = nullptr;
  bool ownCarrier_ = false;  // made for this burst, so released with it
  int32_t particleCount_ = 0;
  float vmin_ = 0, vmax_ = 0;
  float maxLifeTime_ = 0, minLifeTime_ = 0;
  float maxSize_ = 0, minSize_ = 0;
  float friction_ = 0;
  std::string particleId_;
  TBaseRenderUnit* particleTemplate_ = nullptr;
  D3DCOLOR colour_ = 0, colour2_ = 0;
  bool notAttached_ = false;
  bool emitted_ = false;  // the set-up ran: from then on no children means the end
  TBaseRenderUnit* ownHelper_ = nullptr;
  uint32_t ownHelperHandle_ = 0;
};
