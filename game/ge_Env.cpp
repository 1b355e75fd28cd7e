#include "game/ge_Env.h"

namespace {

TEnv gEnvInstance;

}  // namespace

TEnv* env = &gEnvInstance;

bool TEnv::GetPlanetSystem(TBaseRenderUnit*& planetSystem) const {
  planetSystem = planetSystem_;
  return planetSystem_ != nullptr;
}

// No world object carries a physical unit until the game-object tree and
// the physics exist; both loops then run over the global object list.
void TEnv::TickPhys(float) {}
void TEnv::UpdatePlayerControl() {}
