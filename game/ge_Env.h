// The game environment: the current planet system and the per-tick work on
// world objects that the core's tick drives.
#pragma once

class TBaseRenderUnit;

class TEnv {
 public:
  // The current planet system; false (and nullptr) while none is loaded.
  bool GetPlanetSystem(TBaseRenderUnit*& planetSystem) const;
  // Ticks the physical unit of every world object by dt milliseconds.
  void TickPhys(float dt);
  void UpdatePlayerControl();  // mouse steering of the player's ship

 private:
  TBaseRenderUnit* planetSystem_ = nullptr;
};

extern TEnv* env;
