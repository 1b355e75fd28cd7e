// The sky sphere and star field of the environment: the sky model's base,
// caps and star objects drawn around the camera, and two generated fields of
// point stars and textured star quads placed by a grey density map.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class CMTreeClass;
class IEnvironment;
class TRenderObject;

class TStarsClass : public TBaseRenderUnit {
 public:
  // The density of a direction (0 ... 1).
  using DensityFunction = std::function<float(const D3DVECTOR& direction)>;

  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<TStarsClass>; }
  void Free() override;
  void RenderSelf() override;

  // Builds from the planet system's tree; `seed` 0 takes one from the clock.
  bool Build(CMTreeClass* tree, IEnvironment* environment, uint32_t seed = 0);
  // Fills both star fields; the density map is <base name> with "_alpha"
  // before its extension (any image file of that name), uniform without one.
  void GenerateStars(uint32_t seed, const std::string& baseName);
  // The map's density of a direction; 1 without a map.
  static DensityFunction LoadDensityMap(const std::string& baseName);

  TRenderObject* ROStars() const { return roStars_; }
  TRenderObject* ROBigStars() const { return roBigStars_; }
  TRenderObject* ROBase() const { return roBase_; }
  TRenderObject* ROSkytops() const { return roSkytops_; }
  TRenderObject* ROStar() const { return roStar_; }
  int32_t MaxStars() const { return maxStars_; }
  int32_t MaxBigStars() const { return maxBigStars_; }
  int32_t PlacedStars() const { return placedStars_; }
  int32_t PlacedBigStars() const { return placedBigStars_; }

 private:
  TRenderObject* roStars_ = nullptr;
  TRenderObject* roBigStars_ = nullptr;
  TRenderObject* roBase_ = nullptr;
  TRenderObject* roSkytops_ = nullptr;
  TRenderObject* roStar_ = nullptr;
  int32_t maxStars_ = 1;
  int32_t maxBigStars_ = 1;
  int32_t placedStars_ = 0;
  int32_t placedBigStars_ = 0;
};

// A star is drawn again at most this many times when the density map turns
// its places down; the stars placed so far are kept.
constexpr int32_t kMaxStarDraws = 1000;
