// Planet system: the root of the visible world of one star system. It has no
// parent and is not in the render root's tree (the core's tick transforms it);
// its locations are its children and its environment unit "Environment" is a
// child of the render root.
#pragma once

#include <string>

#include "world/WE_Location.h"

class TEnvironmentClass;

class WEPlanetSystemClass : public WELocationClass {
 public:
  void Init(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<WEPlanetSystemClass>; }
  // Discards the environment, the fogs and the child locations.
  void Free() override;
  void Tick(float dt) override {}
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  // Every texture is read again on next use; then the location's load.
  void Load(const std::string& name) override;
  // A new environment from the model file (an old one is discarded and
  // renamed "Environment_DEAD"), a child of the render root.
  void CreateEnvironment(const std::string& name);
  // The environment, put in the sky group 1 on every call; false and nil without one.
  bool GetEnvironment(TEnvironmentClass*& environment);

 protected:
  ~WEPlanetSystemClass() override = default;

 private:
  void discardEnvironment();

  TEnvironmentClass* environment_ = nullptr;
};

// Installs the environment getter over the game's current planet system,
// which `currentPlanetSystem` answers.
void WE_InstallPlanetSystem(bool (*currentPlanetSystem)(WEPlanetSystemClass*& planetSystem));
