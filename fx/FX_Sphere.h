// Sphere: one lit, translucent sphere model around the unit it is spawned on,
// with a radius, a colour and an opacity, for range and area indications. It
// stays at its parent's origin and has no lifetime of its own.
#pragma once

#include <string>

#include "fx/FX_Base.h"

class FXSphereClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXSphereClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  FXSphereClass* CreateFromLua(const std::string& id) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void SetPosition(const D3DVECTOR&) override {}  // at the parent's origin
  void RenderSelf() override;

  void LoadMesh(const std::string& meshKey);
  // The render object's ambient colour and the scale from the values.
  void UpdateBaseParams();

  float Opacity() const { return opacity_; }
  D3DCOLOR SphereColor() const { return colour_; }
  float Radius() const { return radius_; }

 protected:
  void SceneTick(float) override {}  // no lifetime

 private:
  float opacity_ = 0.5f;
  D3DCOLOR colour_ = 0x00808080;
  float radius_ = 100;
};
