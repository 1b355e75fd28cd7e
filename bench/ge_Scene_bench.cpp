// A location of the scene loading and unloading with 50 "gen" helpers: the
// loader's statements and the scripts' CreateObj for each helper's ship,
// then the unload that deletes them; per object. The engine's location
// model is left out (the scripts answer a handle), so the figure is the
// tree's and the scripts' share.
#include <benchmark/benchmark.h>

#include <string>

#include "app/Startup.h"
#include "core/LuaMachine.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Scene.h"
#include "platform/PL_Files.h"

namespace {

constexpr int kHelpers = 50;

std::string scriptsFolder() {
  return platform::ProgramFolder() + "data/Scripts/";
}

void BM_LocationLoadWith50GenHelpers(benchmark::State& state) {
  InstallSubsystems();
  TLuaMachine machine;
  machine.Open();
  gLuaMachine = &machine;
  goman = new TObjManagersManager();
  CreateGlobalObjects();
  CreateGameVars();
  goman->createStandartManagers();
  gGameLinks = GameLinks{};
  machine.RunCommand("function log(v) end function setHook(k, c) end function emptyHook() end");
  for (const char* script : {"savedata.lua", "mesh.lua", "objects.lua", "damage.lua"})
    machine.RunFile(scriptsFolder() + script);
  machine.RunCommand(
      "InitFractions() InitBalance() objdesc.raider = objdesc.enemyfighter2 "
      "engine_LoadLocation = function(m) return '0' end "
      "engine_AssignLocationToUHelper = function() end loadLocationFiles = function() end "
      "updateLocalHelpers = function() end addTrigger = function() end "
      "engine_AddVar('scene', 'sys') engine_AddVar('scene.sys.locations', 'arena') "
      "engine_AddVar('scene.sys.locations.arena.helpers.gen', 'raider', 'TBaseGameObjectList') "
      "for i = 1, " +
      std::to_string(kHelpers) +
      " do engine_AddVar('scene.sys.locations.arena.helpers.gen.raider', tostring(i), 'TGameObjectStringParam') end");
  auto* location = dynamic_cast<TGameLocation*>(FindObjByPath("scene.sys.locations.arena"));
  for (auto _ : state) {
    location->LoadFunc();
    location->OnLoad()->Deactivate();
    location->UnloadFunc();
    gDeletedObjects->Tick(0.0f);
  }
  state.SetItemsProcessed(state.iterations() * kHelpers);
  FreeGlobalObjects();
  delete goman;
  goman = nullptr;
  gLuaMachine = nullptr;
}
BENCHMARK(BM_LocationLoadWith50GenHelpers);

}  // namespace
