// Shield hit: animated meshes shaped for a unit sphere ("fx1", "fx2", ...)
// turned towards the point where a shot crossed a ship's shield ellipsoid and
// stretched to it, played once or in a loop while their brightness follows a
// table of intensity keys; a glow can follow the hit and that brightness.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fx/FX_Base.h"
#include "fx/FX_Glow.h"

class FXShieldClass : public FXBaseClass, public IColorInterface {
 public:
  // (percent of the animation, brightness factor)
  using IntensityKeys = std::vector<std::pair<float, float>>;

  TBRUClass ClassType() const override { return &NewRenderUnit<FXShieldClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  FXShieldClass* CreateFromLua(const std::string& id) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void ResolveMesh() override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void RenderSelf() override;
  void RestoreRenderStates() override {}

  // The model of the mesh entry: its helpers and an animated child per "fx<i>".
  void Build(const std::string& meshKey, const std::string& name, const std::string& id);
  // Turns and stretches the effect towards the crossing of from → to with
  // the ship's shield.
  void CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DVECTOR& from, const D3DVECTOR& to);

  // IColorInterface: only the intensity is offered; the others are faults.
  D3DCOLORVALUE GetColor() override;
  D3DCOLOR GetColorDWORD() override;
  void SetColor(const D3DCOLORVALUE& colour) override;
  float GetIntensity() override { return intensity_; }
  void SetIntensity(float intensity) override;

  const D3DXVECTOR3& HitPoint() const { return hitPoint_; }
  const IntensityKeys* Keys() const { return keys_.get(); }
  TBaseRenderUnit* GlowTemplate() const { return glowTemplate_; }
  // The brightness at a playback progress (0 ... 1); nil keys or no pair: unchanged.
  static bool KeyIntensity(const IntensityKeys& keys, float progress, float& intensity);

 protected:
  void SceneTick(float dt) override;

 private:
  D3DXVECTOR3 hitPoint_{0, 0, 0};
  std::shared_ptr<IntensityKeys> keys_;  // the template's, shared by its copies
  std::string glowName_;
  TBaseRenderUnit* glowTemplate_ = nullptr;
  float intensity_ = 0;
};
