// The game environment: the current planet system, the world objects made
// from scene objects (a render unit and a physical unit each) and the
// per-tick work on them that the core's tick drives.
#pragma once

#include <cstdint>
#include <string>

class TBaseGameSceneObject;
class TBaseRenderUnit;
class WEPlanetSystemClass;

class TEnv {
 public:
  ~TEnv();  // frees the current planet system

  // Frees the current planet system, then makes and loads a new one from the
  // model file `name`; always true.
  bool CreatePlanetSystem(const std::string& name);
  // The current planet system; false (and nullptr) while none is loaded.
  bool GetPlanetSystem(WEPlanetSystemClass*& planetSystem) const;
  bool GetPlanetSystem(TBaseRenderUnit*& planetSystem) const;
  // Frees the current planet system at once (logged); nothing without one.
  void DestroyPlanetSystem();
  void Clear() { DestroyPlanetSystem(); }

  // The object's render unit from its mesh (made under the render root under
  // the mesh name plus a running number, then named as the object) and its
  // physical unit in "ph"; a container starts drifting.
  void AddObjectAdv(TBaseGameSceneObject* object);
  // Ticks the physical unit of every world object by dt milliseconds.
  void TickPhys(float dt);
  // Mouse steering of the player's ship while the player steers it.
  void UpdatePlayerControl();

  // The running number the next world object's unit name gets.
  static uint32_t NextUnitNumber();

 private:
  WEPlanetSystemClass* planetSystem_ = nullptr;
};

extern TEnv* env;
