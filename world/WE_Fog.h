// Object fog: the Direct3D fog of one render unit or render object, read from
// its Lua mesh entry and kept as named entries of the owner's render-state
// lists (set before the owner is drawn, switched off after it).
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"
#include "render/RE_Fog.h"

class FogClass : public TEngineObject, public IFogOperationsInterface {
 public:
  // Fatal without a render-state manager; subscribes both ways to it and to the owner.
  FogClass(IRenderStatesInterface* renderStates, IEngineObject* owner);

  void ApplyFog() override;
  void RemoveFog() override;
  void CycleFogMode() override;
  void AddFogDensity(float delta) override;
  void AddFogEnd(float delta) override;
  void FogLoadFromLua(const std::string& meshName, const std::string& key) override;
  void LogFog() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  // The fog's entry name in the owner's lists: "fog" + its id in hexadecimal.
  std::string FogName() const;
  int32_t Mode() const { return mode_; }
  D3DCOLOR Colour() const { return colour_; }
  float End() const { return end_; }
  float Density() const { return density_; }

 private:
  int32_t mode_ = 1;  // Direct3D fog mode: 0 none, 1 exp, 2 exp2, 3 linear
  D3DCOLOR colour_ = 0;
  float start_ = 0.0f;  // no Lua key sets it
  float end_ = 4050.0f;
  float density_ = 0.00006f;
  IRenderStatesInterface* renderStates_ = nullptr;
  IEngineObject* owner_ = nullptr;
};

// Installs the fog factories of render units and render objects, and the
// render root's unit-fog loader.
void WE_InstallFog();
