// Glow: a lamp sprite "glowlamp" that follows a unit and, optionally, takes
// its brightness from another effect's intensity (a shield hit hands itself
// over). The glow draws nothing itself; its lamp does.
#pragma once

#include <string>

#include "fx/FX_Base.h"

class TLampClass;

// The colour and brightness an effect offers to those that follow it.
class IColorInterface : public virtual IEngineObject {
 public:
  virtual D3DCOLORVALUE GetColor() = 0;
  virtual D3DCOLOR GetColorDWORD() = 0;
  virtual void SetColor(const D3DCOLORVALUE& colour) = 0;
  virtual float GetIntensity() = 0;
  virtual void SetIntensity(float intensity) = 0;
};

class FXGlowClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXGlowClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;
  void RenderSelf() override;
  void Setup(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetRenderStates() override;
  void RenderInList(int16_t group, int32_t pass) override;
  RenderWalk GetRenderWalk() const override { return RenderWalk::Own; }
  void RestoreRenderStates() override {}
  FXGlowClass* CreateFromLua(const std::string& id) override;

  TLampClass* Lamp() const { return lamp_; }
  D3DCOLOR Color() const { return colour_; }
  bool HasCarrier() const { return carrier_ != nullptr; }
  IColorInterface* ColorSource() const { return colourSource_; }
  static int32_t LiveCount();  // glows set up and not yet freed

 protected:
  void SceneTick(float) override {}  // no life time of its own

 private:
  void dropLinks();
  void follow();  // to the carrier's position, at the source's intensity
  void makeLamp();

  TLampClass* lamp_ = nullptr;
  D3DCOLOR colour_ = 0xFFFFFFFF;
  float lampSize_ = 10;
  std::string lampTexture_;
  IDynamicTargetPosition* carrier_ = nullptr;
  IColorInterface* colourSource_ = nullptr;
};
