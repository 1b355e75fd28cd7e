// Space dust: fixed points in a grid of cubic cells around the camera, drawn
// as short streaks along the camera's motion that fade with distance. The
// eight cells around the camera reuse eight fixed point patterns, so the dust
// never ends and no point is made after the build.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class TRenderObject;
class TEnvironmentClass;

// Reads the dust's settings from the sky's mesh entry.
class IDust {
 public:
  virtual int32_t DustLoadFromLua(const std::string& meshName) = 0;

 protected:
  ~IDust() = default;
};

class DustClass : public TBaseRenderUnit, public IDust {
 public:
  struct CellSlot {
    int32_t x = 0xFFFF, y = 0xFFFF, z = 0xFFFF;  // no needed cell has these
    bool used = false;
  };

  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<DustClass>; }
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;
  void Tick(float dt) override;

  void Build(int32_t total, float outerRadius, float innerRadius);
  int32_t DustLoadFromLua(const std::string& meshName) override;
  void SetEnvironment(TEnvironmentClass* environment);
  void TrackCamera();
  void Rebuild();

  const std::array<CellSlot, 8>& Slots() const { return slots_; }
  float StreakFactor() const { return streakFactor_; }
  D3DCOLOR BaseColor() const { return baseColor_; }
  float DustLength() const { return dustLength_; }
  float DecayConstant() const { return decayConstant_; }
  float LengthDecayConstant() const { return lengthDecayConstant_; }
  float InnerRadius() const { return innerRadius_; }
  float OuterRadius() const { return outerRadius_; }
  float FadeBand() const { return fadeBand_; }
  float CellSize() const { return cellSize_; }
  int32_t DrawnVertexCount() const { return drawnVertices_; }
  TRenderObject* GetRenderObject() const { return renderObject_; }
  // The brightness of a point at distance d from the camera whose streak is
  // `streakLength` long: the tent over the shell times the base alpha times
  // the length fade.
  float Brightness(float distance, float streakLength) const;

 private:
  int32_t pointsPerCell_ = 0;
  int32_t totalPoints_ = 0;
  float outerRadius_ = 0;
  float innerRadius_ = 0;
  float fadeBand_ = 0;
  float cellSize_ = 0;
  std::array<CellSlot, 8> slots_{};
  std::array<std::vector<D3DXVECTOR3>, 8> patterns_;
  int32_t cameraCell_[3] = {};
  D3DXVECTOR3 cameraPosition_{0, 0, 0};
  D3DXVECTOR3 prevCameraPosition_{0, 0, 0};
  D3DXVECTOR3 cameraTarget_{0, 0, 0};
  D3DXVECTOR3 prevCameraTarget_{0, 0, 0};
  D3DXMATRIX cameraMatrix_;
  D3DXMATRIX prevCameraMatrix_;
  D3DCOLOR baseColor_ = 0xFF302020;
  D3DCOLOR currentColor_ = 0xFF302020;
  float streakFactor_ = 0;
  float decayConstant_ = 4000.0f;
  float lengthDecayConstant_ = 1500.0f;
  float dustLength_ = 15.0f;
  int32_t drawnVertices_ = 0;
  TEnvironmentClass* environment_ = nullptr;
  TRenderObject* renderObject_ = nullptr;
};
