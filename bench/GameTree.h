// The game tree as the gameplay benchmarks build it: the object pools, the
// global objects and variables, the render counters, the engine's root unit
// and game links with nothing installed.
#pragma once

#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

inline void MakeBenchGameTree() {
  goman = new TObjManagersManager();
  CreateGlobalObjects();
  CreateGameVars();
  goman->createStandartManagers();
  RE_CreateCounters();
  gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  gGameLinks = GameLinks{};
}
