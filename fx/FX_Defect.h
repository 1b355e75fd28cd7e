// Hit defect: a textured square lying on a hit unit's surface at the contact,
// fading in from its second colour to its colour during a spawn time and
// back to the second colour over its lifetime. Drawn in batches by the root's
// sprite renderers, like particles.
#pragma once

#include <string>

#include "fx/FX_Base.h"
#include "fx/FX_Particle.h"
#include "render/RE_Sprites.h"

class FXDefectClass : public FXBaseClass, public ISpriteRender, public IMaterialType {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXDefectClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  FXDefectClass* CreateFromLua(const std::string& id) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetFromDescStruct(IFXConfigBase* config) override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  void RenderSelf() override;
  const D3DXMATRIX& GetBillboardMatrix() override;

  // ISpriteRender
  std::string GetName() override { return Name(); }
  float GetSize() override { return size_; }
  void GetTexture(IZkTexture*& out) override { FXBaseClass::GetTexture(out); }
  void GetPosition(D3DVECTOR& out) override;  // world
  D3DCOLOR GetColor() override;
  void SetCameraDistance(float distance) override { cameraDistance_ = distance; }
  float GetCameraDistance() override { return cameraDistance_; }
  int32_t GetMaterialType() override { return materialType_; }
  // IMaterialType
  void SetMaterialType(int32_t type) override { materialType_ = type; }

  const D3DXCOLOR& CurrentColor() const { return current_; }
  float TimeLeft() const { return timeLeft_; }

 protected:
  void SceneTick(float dt) override;

 private:
  D3DXCOLOR colour1_{0, 0, 0, 0};
  D3DXCOLOR current_{0, 0, 0, 0};
  D3DXCOLOR colour2_{0, 0, 0, 0};
  float size_ = 1;
  float lifeTime_ = 0, timeLeft_ = 0;
  float spawnTimer_ = 0, spawnTime_ = 0;
  int32_t materialType_ = FX_MATERIAL_ALPHA;
  std::string textureName_;
  D3DXMATRIX billboard_ = IdentityMatrix;
  float cameraDistance_ = 0;
};
