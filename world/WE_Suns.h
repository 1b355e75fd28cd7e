// A sun of the planet system: the position and colour of a light that lights
// planets, ships and models, and the anchor of its lens flare. It draws
// nothing itself.
#pragma once

#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class CMTreeClass;

class TSunsClass : public TBaseRenderUnit {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<TSunsClass>; }
  void Free() override;  // leaves the environment's sun list

  // Takes colour and place from the tree's light of that name; a sphere named
  // <light> + "_mesh" makes the sun a billboard of its size there. Always true.
  bool Build(CMTreeClass* tree, const std::string& lightName);
  D3DCOLORVALUE GetColor() const;  // the specular colour
  const D3DCOLORVALUE& LightColor() const { return lightColor_; }

 private:
  D3DCOLOR specularARGB_ = 0;
  D3DCOLORVALUE lightColor_{};
};

// Scales the three axes of the unit's local matrix by `factor`, makes that
// the base matrix and moves the unit to `centre` (suns and flares on their
// sphere).
void WE_PlaceOnSphere(TBaseRenderUnit* unit, float factor, const D3DVECTOR& centre);
