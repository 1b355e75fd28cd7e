// The radar at play: one tick of a radar tracking 100 and 200 ships around
// the player's fighter (range, selection and placement of each blip). The
// two sizes give the cost per blip and show it stays linear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "core/LuaMachine.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

std::string sourceFile(const std::string& name) {
  return platform::ProgramFolder() + name;
}

// The player's fighter "hero" at the origin and `count` ships in a ring
// around it at every height, each with a blip on a 160 x 160 radar.
class RadarWorld {
 public:
  explicit RadarWorld(int count) {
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
    previousTools_ = gTiTools;
    gTiTools = &tools_;
    IE_InitInterfaceEngine();
    desk_ = new TDeskTop();
    previousDesk_ = gDeskTop;
    gDeskTop = desk_;
    gPlayer->setShip(ship("hero", 0.0f, 0.0f, 0.0f));
    radar_ = dynamic_cast<TRadar*>(desk_->CreateChild("TRadar", "", false));
    radar_->SetWidth(160);
    radar_->SetHeight(160);
    auto* pattern = dynamic_cast<TRadarNode*>(desk_->CreateChild("TRadarNode", "", false));
    pattern->SetName("RadarLabel_enemy");
    pattern->SetVisible(false);
    for (int i = 0; i < count; ++i) {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
      TGameObject* target = ship("ship" + std::to_string(i), 3000.0f * std::cos(angle),
                                 static_cast<float>(i % 7) * 400.0f - 1200.0f, 3000.0f * std::sin(angle));
      radar_->AddObjectMarker("RadarLabel_enemy", target, "TRadarNode");
    }
    gPlayer->setFlyTarget(FindObjByPath("obj.ship0"));
    // The creation and link passes of the frame after: the player's ship link resolves.
    gCreatedObjects->Tick(10.0f);
    gLinkedObjects->Tick(10.0f);
    gCreatedObjects2->Tick(10.0f);
    gPackedObjects->Tick(10.0f);
  }
  ~RadarWorld() {
    desk_->Free();
    gDestroyManager->Process();
    gDeskTop = previousDesk_;
    gTiTools = previousTools_;
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gEngine = nullptr;
    gDestroyManager->Process();
    gLuaMachine = nullptr;
  }
  RadarWorld(const RadarWorld&) = delete;
  RadarWorld& operator=(const RadarWorld&) = delete;

  TRadar* Radar() const { return radar_; }

 private:
  TGameObject* ship(const std::string& id, float x, float y, float z) {
    machine_.RunCommand("CreateObj({id = '" + id + "', objdesc = 'playership1'})");
    auto* object = dynamic_cast<TGameObject*>(FindObjByPath("obj." + id));
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(unit);
    unit->SetBox(D3DVECTOR{-10.0f, 0.0f, 0.0f}, D3DVECTOR{10.0f, 0.0f, 0.0f});
    unit->GetBounds(nullptr, nullptr, nullptr);
    unit->SetWorldPosition(D3DVECTOR{x, y, z});
    object->SetBRUHex(unit);
    return object;
  }

  TLuaMachine machine_;
  TiTools tools_;
  TiTools* previousTools_ = nullptr;
  TDeskTop* desk_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  TRadar* radar_ = nullptr;
};

void BM_RadarTickPerBlips(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  RadarWorld world(count);
  world.Radar()->TickTree(10);
  int32_t shown = 0;
  for (int32_t i = 0; i < world.Radar()->GetChildCount(); ++i)
    shown += dynamic_cast<TRadarNode*>(world.Radar()->GetChild(i))->GetVisible() ? 1 : 0;
  if (shown != count) state.SkipWithError("not every blip is shown: the ticks would time nothing");
  for (auto _ : state) world.Radar()->TickTree(10);
  state.counters["blips"] = count;
  state.counters["per_blip"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RadarTickPerBlips)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
