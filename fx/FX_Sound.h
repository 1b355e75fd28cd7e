// Sound effect: a 3D sound put into the scene as an effect. The template
// loads one sound file into the space channel; each copy plays an instance
// of it and moves it every frame with the position source or unit it
// follows. A one-shot copy goes when its sound has ended (or none started);
// a looping one when what it follows goes or it is released.
#pragma once

#include <string>

#include "fx/FX_Base.h"

class ISoundObjectController;

class FXSoundClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXSoundClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  void Setup(TBaseRenderUnit* parent) override;
  bool DiscardBRU() override;
  void MarkDiscarded() override;  // a looping sound only; a one-shot one goes when its sound ends
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // nil while sound is off
  FXSoundClass* CreateFromLua(const std::string& id) override;

  void UpdateSoundPosition();
  // The sound velocity of a unit moving at that velocity: along it, growing
  // with the speed and never above about 800.
  static D3DXVECTOR3 SoundVelocity(const D3DXVECTOR3& velocity);
  static int64_t LiveSoundCount();

  int32_t MinRange() const { return minRange_; }
  int32_t MaxRange() const { return maxRange_; }
  int32_t SoundId() const { return soundId_; }
  bool Looping() const { return loop_; }
  int32_t Priority() const { return priority_; }
  ISoundObjectController* Controller() const { return controller_; }
  TBaseRenderUnit* Target() const { return target_; }  // the unit it follows, nullptr for none
  const std::string& SoundName() const { return soundName_; }

 protected:
  void SceneTick(float dt) override;

 private:
  void discardSelf() { FXBaseClass::MarkDiscarded(); }
  void dropCarrier();

  int32_t minRange_ = 100, maxRange_ = 1000;
  int32_t soundId_ = -1;
  ISoundObjectController* controller_ = nullptr;
  bool loop_ = false;
  int32_t priority_ = 1;
  TBaseRenderUnit* target_ = nullptr;
  IDynamicTargetPosition* carrier_ = nullptr;
  std::string soundName_;
  bool counted_ = false;
};
