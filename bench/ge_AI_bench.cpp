// One AI frame of a fleet of fighters in two hostile factions at one anchor:
// every fighter's model scans (the player check, the proposals and the enemy
// list's walk of the targetable register, the patrol search's walk of "obj")
// and replaces its task queue with a sequence, then the tree ticks 30 ms
// (the task ticks). With "log.txt" on, every AI event writes its path there.
// The scans walk every ship for every ship: the cost grows with the square.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_AIModel.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Trigger.h"
#include "platform/PL_Files.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

// The game folder: the bench program's own, where "data" is.
std::string gameFolder() {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

class AiFleet {
 public:
  explicit AiFleet(int ships) {
    InstallSubsystems();
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunCommand("function log(v) end function setHook(k, c) end function emptyHook() end");
    MakeBenchGameTree();
    InstallAiGameLinks();
    machine_.RunFile(gameFolder() + "/data/Scripts/ai.lua");
    machine_.RunCommand("InitAi()");
    for (const char* side : {"red", "blue"}) CreateChild<TFraction>(side, gFractions);
    for (const char* path : {"fractions.red.attitudes.blue", "fractions.blue.attitudes.red"})
      GetObjByPath(path)->stringUpdate("20");
    auto* anchor = CreateChild<TGameDinamicTrigger>("anchor1", gGameObjects);
    anchor->SOClass()->setValue(13);
    anchor->SetBRUHex(unit(0.0f, 0.0f));
    for (int i = 0; i < ships; ++i) {
      auto* ship = CreateChild<TGameObject>("ship" + std::to_string(i), gGameObjects);
      ship->SOClass()->setValue(SOCLASS_SHIP);
      ship->FractionLink()->stringUpdate(i % 2 ? "red" : "blue");
      ship->SetBRUHex(unit(60.0f * static_cast<float>(i % 20), 60.0f * static_cast<float>(i / 20)));
      ship->FindChild("ai_model")->stringUpdate("fighter");
      auto* model = dynamic_cast<TGameObjectEmptyShipAIModel*>(AiModelOf(ship));
      model->Link("curAnchor")->setValue(anchor);
      model->SetSingle("maxAnchorRange", 100000.0f);
      models_.push_back(model);
    }
    Tick(30.0f);  // the ships' creation frame: they enter the targetable register
  }
  ~AiFleet() {
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gEngine = nullptr;
    gDestroyManager->Process();
    gLuaMachine = nullptr;
  }
  AiFleet(const AiFleet&) = delete;
  AiFleet& operator=(const AiFleet&) = delete;

  void Frame() {
    for (TGameObjectEmptyShipAIModel* model : models_) model->FireAiEvent("onScan");
    Tick(30.0f);
  }

 private:
  static void Tick(float dt) {
    gCreatedObjects->Tick(dt);
    gLinkedObjects->Tick(dt);
    gCreatedObjects2->Tick(dt);
    gTickedObjects->Tick(dt);
    gPackedObjects->Tick(dt);
    gDeletedObjects->Tick(dt);
  }
  static TBaseRenderUnit* unit(float x, float z) {
    TBaseRenderUnit* made = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(made);
    made->SetBox(D3DVECTOR{-10.0f, 0.0f, 0.0f}, D3DVECTOR{10.0f, 0.0f, 0.0f});
    made->GetBounds(nullptr, nullptr, nullptr);
    made->SetWorldPosition(D3DVECTOR{x, 0.0f, z});
    return made;
  }

  TLuaMachine machine_;
  std::vector<TGameObjectEmptyShipAIModel*> models_;
};

// Arguments: the fighters, and "log.txt" on (1) or off (0).
void BM_AiFrame(benchmark::State& state) {
  const std::string previousFolder = LogsFolder();
  char folderName[] = "/tmp/vesk_ai_bench_XXXXXX";
  const std::string folder = ::mkdtemp(folderName);
  SetLogsFolder(folder);
  SetLogSwitches(state.range(1) != 0, false);
  {
    AiFleet fleet(static_cast<int>(state.range(0)));
    for (auto _ : state) fleet.Frame();
  }
  SetLogSwitches(true, true);
  SetLogsFolder(previousFolder);
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AiFrame)->ArgsProduct({{25, 50, 100, 200}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
