// Planets: huge distant bodies drawn in the environment before the scene, in
// a space scaled down by 1000 so their distances keep depth precision; each
// body may carry turning atmosphere layers, rings and halos that follow its
// outline as seen from the camera.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/CM_Records.h"
#include "render/RE_BaseRenderUnit.h"

class CMTreeClass;
class IEnvironment;
class PlanetClass;
class TBRULOD;
class TRenderObject;

constexpr uint64_t BRU_PLANET = 0x0000040000000000;
constexpr uint64_t BRU_HALO = 0x0000001000000000;
constexpr uint64_t BRU2_LAYER = 0x200000;

// The level-of-detail list and slow turn of one body or layer.
class AtmosphereClass {
 public:
  enum Kind : int32_t { kBody = 1, kLayer = 2, kHalo = 3 };

  AtmosphereClass(PlanetClass* planet, const std::string& luaPrefix, const D3DMATRIX& matrix,
                  const D3DCOLORVALUE& emissive, int32_t kind, const std::string& objectName, CMTreeClass* tree);
  ~AtmosphereClass();
  AtmosphereClass(const AtmosphereClass&) = delete;
  AtmosphereClass& operator=(const AtmosphereClass&) = delete;

  // Phase += rps * dt * 2pi / 1000, kept within [0, 2pi] for any step.
  void Rotate(float dt);
  // The level for a projected size; a halo takes the level for 100 and bends
  // its vertices towards the eye.
  TRenderObject* SelectRO(float distance, const D3DVECTOR& eye, const D3DVECTOR& centre);

  int32_t kind = kBody;
  float phase = 0;
  float rps = 0;
  D3DXMATRIX rotation;
  D3DXMATRIX orientation;
  PlanetClass* planet = nullptr;
  TBRULOD* lod = nullptr;

 private:
  struct HaloVertices {
    TRenderObject* ro = nullptr;
    std::vector<D3DXVECTOR3> source;  // as loaded
  };
  void bendHalo(TRenderObject* ro, float scale, float distance);
  std::vector<HaloVertices> halos_;
};

class PlanetClass : public TBaseRenderUnit {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<PlanetClass>; }
  void Free() override;
  void Tick(float dt) override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  void GetBounds(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) override;
  void GetBoundingSphere(BoundingSphereStruct*& sphere) override;
  // The planet's own sphere is kept in the world's frame: following the
  // matrix would move it a second time.
  void TransformBoundingSphere(BoundingSphereStruct& sphere, const D3DMATRIX& matrix) override;
  void SetupLights(uint64_t mask) override;
  bool IsInView() override;
  void GetScreenPosition(D3DVECTOR& out) override { out = screenPoint_; }
  float GetScreenScale() override { return screenScale_; }

  // Builds the body of the game object `luaName` from the environment's tree
  // and its space model, with its layers as children. Always true.
  bool Build(CMTreeClass* envCM, const std::string& luaName, IEnvironment* environment);
  // Layer i of the space model, or nil when its geometry object is empty.
  PlanetClass* MakeLayer(const std::string& sm, int32_t i, const D3DMATRIX& placing);

  const std::string& MaxName() const { return maxName_; }
  const std::string& LuaName() const { return luaName_; }
  AtmosphereClass* GetAtmosphere() const { return atmosphere_.get(); }
  float ScaleDivisor() const { return scaleDivisor_; }
  CMTreeClass* PlanetCM() const { return planetCM_; }

 private:
  D3DXVECTOR3 scaledEye();
  void faceTheEye();  // a halo's drawing matrix

  std::string maxName_;
  std::string luaName_;
  CMTreeClass* planetCM_ = nullptr;
  float scaleDivisor_ = 1000.0f;
  std::unique_ptr<AtmosphereClass> atmosphere_;
  std::unique_ptr<BoundingSphereStruct> sphere_;
  D3DVECTOR screenPoint_{};
  float screenScale_ = 1.0f;
  D3DXMATRIX haloFacing_ = IdentityMatrix;
};
