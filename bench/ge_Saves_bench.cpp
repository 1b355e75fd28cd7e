// Saved games: the player's save and load with his fighter and 100 items,
// the files written and read through the scripts' save routines. The
// counters give the cost per item of one save and of one load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "platform/PL_Files.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

constexpr int kItems = 100;

// The game's data beside the benchmark program.
std::string sourceFile(const std::string& name) {
  return platform::ProgramFolder() + name;
}

// The player's profile "bench" in a folder of its own, his fighter "hero"
// and 100 items: half in his hold, half belonging to no ship.
class SaveWorld {
 public:
  SaveWorld() {
    InstallSubsystems();
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunCommand("function log(v) end function loadSavedScene(s, l) end");
    for (const char* script : {"data/Scripts/savedata.lua", "data/Scripts/mesh.lua", "data/Scripts/objects.lua",
                               "data/Scripts/damage.lua", "data/Scripts/player.lua"})
      machine_.RunFile(sourceFile(script));
    MakeBenchGameTree();
    InstallPlayerGameLinks();
    machine_.RunCommand("InitFractions() InitBalance()");
    folder_ = (std::filesystem::temp_directory_path() / ("vesk_saves_bench_" + std::to_string(::getpid()))).string();
    gProfilesPath = folder_ + "/profiles/";
    std::filesystem::create_directories(gProfilesPath + "default");
    std::filesystem::copy_file(sourceFile("data/profiles/default/settings.lua"),
                               gProfilesPath + "default/settings.lua");
    gPlayer->newProfile("bench", "Ann");
    machine_.RunCommand("CreateObj({id = 'hero', objdesc = 'playership1'})");
    auto* hero = dynamic_cast<TGameObject*>(FindObjByPath("obj.hero"));
    gPlayer->setShip(hero);
    for (int i = 0; i < kItems; ++i) {
      auto* item = dynamic_cast<TGameItem*>(CreateGameObject("TGameItem", "item" + std::to_string(i), ItemsTable()));
      item->Mesh()->setValue("gun_light");
      if (i % 2 == 0) item->SetParentShip(hero);
    }
    Tick();
  }
  ~SaveWorld() {
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gEngine = nullptr;
    gDestroyManager->Process();
    gLuaMachine = nullptr;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  SaveWorld(const SaveWorld&) = delete;
  SaveWorld& operator=(const SaveWorld&) = delete;

  // The tree's clean-up between runs, without the creation passes of what
  // a load made (their models are the world's, not the save's).
  static void Tick() {
    gLinkedObjects->Tick(10.0f);
    gPackedObjects->Tick(10.0f);
    gDeletedObjects->Tick(10.0f);
  }

 private:
  TLuaMachine machine_;
  std::string folder_;
};

void BM_SaveGameWith100Items(benchmark::State& state) {
  SaveWorld world;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gPlayer->saveGame(gPlayer->getNewSaveId()));
    state.PauseTiming();
    SaveWorld::Tick();
    state.ResumeTiming();
  }
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveGameWith100Items)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoadGameWith100Items(benchmark::State& state) {
  SaveWorld world;
  const std::string id = gPlayer->saveGame(gPlayer->getNewSaveId());
  for (auto _ : state) {
    gPlayer->loadGame(id);
    state.PauseTiming();
    SaveWorld::Tick();
    state.ResumeTiming();
  }
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations()) * kItems,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadGameWith100Items)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
