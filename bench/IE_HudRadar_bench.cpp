// The HUD at play, as the demo's scripts build it: the player's fighter at
// the origin and 100 or 200 ships around it, each tracked through
// engine_Serv("HELPER", "ADD", "ENEMY", ...) with a marker (frames, edge
// pointers, bars and readouts) and a radar blip. One radar tick; one tick
// and one paint of the whole HUD; a target selection over the markers. The
// two sizes give the cost per object and show it stays linear.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "bench/RenderManagers.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GdiFonts.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_TextureManager.h"
#include "tests/support/Devices.h"

namespace {

std::string sourceFile(const std::string& name) {
  return platform::ProgramFolder() + name;
}

// The player's fighter "hero" at the origin and `count` ships around it, a
// third of them ahead within the view, the rest in a ring at every height;
// the HUD of hud.lua, hud_radar.lua and hud_controls.lua on a 1024 x 768 null device, bound
// as the desktop's Upload binds it, each ship tracked as an enemy.
class HudWorld {
 public:
  explicit HudWorld(int count) : device_(1024, 768) {
    SetLogsFolder("/tmp/vesk_bench_logs");
    if (device_.Result() != S_OK) return;
    device_.Install();
    RE_ResetStateCache();
    RE_ForgetStreamCache();
    gBuffersManager = new BuffersManagerClass(60000, 1000);
    previousDataPath_ = gDataPath;
    gDataPath = platform::ProgramFolder() + "data/";
    fontPath_ = platform::ProgramFolder() + "verdana.ttf";
    if (!platform::FileExists(gDataPath + "Textures/interface/hud_frame.dds") || !platform::AddFontResource(fontPath_))
      return;
    fontAdded_ = true;
    RE_CreateTextureManager();
    InstallSubsystems();
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunCommand("function log(v) end function loadSavedScene(s, l) end SCRIPTS = 'none/'");
    for (const char* script : {"data/Scripts/savedata.lua", "data/Scripts/mesh.lua", "data/Scripts/objects.lua",
                               "data/Scripts/damage.lua", "data/Scripts/player.lua", "data/Scripts/hud.lua",
                               "data/Scripts/hud_radar.lua", "data/Scripts/hud_controls.lua"})
      machine_.RunFile(sourceFile(script));
    MakeBenchGameTree();
    InstallPlayerGameLinks();
    machine_.RunCommand("InitFractions() InitBalance()");
    previousTools_ = gTiTools;
    previousLayer_ = gTextLayer;
    gTiTools = &tools_;
    gTextLayer = new TTextLayer(kTextLayerGDI);
    IE_InitInterfaceEngine();
    desk_ = new TDeskTop();
    desk_->scriptsReady = true;
    desk_->starting = false;
    previousDesk_ = gDeskTop;
    gDeskTop = desk_;
    machine_.RunCommand("iHud.Build() iHud.BuildControls() iHud.Show()");
    IE_Hud()->InitEngines(*desk_);
    IE_Hud()->BindNodes(*desk_);
    if (!IE_Hud()->Layer() || !IE_Hud()->Radar()) return;
    gPlayer->setShip(ship("hero", 0.0f, 0.0f, 0.0f));
    for (int i = 0; i < count; ++i) {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
      const float height = static_cast<float>(i % 7) * 400.0f - 1200.0f;
      TGameObject* target = i % 3 == 0 ? ship(tag(i), 400.0f * std::cos(angle), 0.3f * height, 3000.0f)
                                       : ship(tag(i), 3000.0f * std::cos(angle), height, 3000.0f * std::sin(angle));
      machine_.RunCommand("engine_Serv('HELPER', 'ADD', 'ENEMY', '" + HandleText(target) + "')");
    }
    gPlayer->setFlyTarget(FindObjByPath("obj.ship0"));
    // The creation and link passes of the frame after: the player's ship link resolves.
    gCreatedObjects->Tick(10.0f);
    gLinkedObjects->Tick(10.0f);
    gCreatedObjects2->Tick(10.0f);
    gPackedObjects->Tick(10.0f);
    ready_ = IE_Hud()->Layer()->EnemyLayer()->GetChildCount() == count && IE_Hud()->Radar()->GetChildCount() >= count;
  }
  ~HudWorld() {
    if (desk_) {
      desk_->Free();
      gDestroyManager->Process();
      gDeskTop = previousDesk_;
      delete gTextLayer;
      gTextLayer = previousLayer_;
      gTiTools = previousTools_;
    }
    IE_FreeFonts();
    if (goman) {
      FreeGlobalObjects();
      delete goman;
      goman = nullptr;
    }
    if (gEngine) {
      gEngine->Free();
      gEngine = nullptr;
      gDestroyManager->Process();
    }
    gLuaMachine = nullptr;
    bench_support::FreeRenderManagers();
    if (fontAdded_) platform::RemoveFontResource(fontPath_);
    gDataPath = previousDataPath_;
  }
  HudWorld(const HudWorld&) = delete;
  HudWorld& operator=(const HudWorld&) = delete;

  bool Ready() const { return ready_; }
  TDeskTop* Desk() const { return desk_; }
  TRadar* Radar() const { return IE_Hud()->Radar(); }
  TAHLayer* Layer() const { return IE_Hud()->Layer(); }

 private:
  static std::string tag(int i) { return "ship" + std::to_string(i); }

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

  vesk_test::NullDevice device_;
  TLuaMachine machine_;
  TiTools tools_;
  std::string previousDataPath_;
  std::string fontPath_;
  bool fontAdded_ = false;
  TiTools* previousTools_ = nullptr;
  TTextLayer* previousLayer_ = nullptr;
  TDeskTop* desk_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  bool ready_ = false;
};

#define HUD_WORLD(world, count)                                                             \
  HudWorld world(count);                                                                    \
  if (!(world).Ready()) {                                                                   \
    state.SkipWithError("no null device, demo data, font or bound HUD beside the program"); \
    return;                                                                                 \
  }

benchmark::Counter perHundred(int count) {
  return benchmark::Counter(static_cast<double>(count) / 100.0,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RadarTickPerBlips(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  HUD_WORLD(world, count);
  world.Radar()->TickTree(10);
  int32_t shown = 0;
  for (int32_t i = 0; i < world.Radar()->GetChildCount(); ++i)
    if (auto* blip = dynamic_cast<TRadarNode*>(world.Radar()->GetChild(i))) shown += blip->GetVisible() ? 1 : 0;
  if (shown != count) state.SkipWithError("not every blip is shown: the ticks would time nothing");
  for (auto _ : state) world.Radar()->TickTree(10);
  state.counters["blips"] = count;
  state.counters["per_blip"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RadarTickPerBlips)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The desktop's tick of the HUD: every marker places itself, sizes its
// frame, points off screen and fills its readouts; every blip places itself.
void BM_HudTickPerTrackedObjects(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  HUD_WORLD(world, count);
  world.Desk()->Update(16);
  int32_t framed = 0;
  TMegaButton* enemies = world.Layer()->EnemyLayer();
  for (int32_t i = 0; i < enemies->GetChildCount(); ++i)
    if (auto* marker = dynamic_cast<TAHSelector*>(enemies->GetChild(i))) framed += marker->GetState() == 0 ? 1 : 0;
  if (framed < count / 4) state.SkipWithError("few markers frame their ship: the ticks would time too little");
  for (auto _ : state) world.Desk()->Update(16);
  state.counters["objects"] = count;
  state.counters["framed"] = framed;
  state.counters["per_100"] = perHundred(count);
}
BENCHMARK(BM_HudTickPerTrackedObjects)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// The paint of the ticked HUD: frames, pointers, readouts' texts and blips.
void BM_HudPaintPerTrackedObjects(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  HUD_WORLD(world, count);
  world.Desk()->Update(16);
  world.Desk()->UpdateVisibleNodes();
  gD3DDevice->BeginScene();
  world.Desk()->Draw();  // the first pass loads the textures and makes the glyphs
  gD3DDevice->EndScene();
  for (auto _ : state) {
    gD3DDevice->BeginScene();
    world.Desk()->Draw();
    gD3DDevice->EndScene();
  }
  state.counters["objects"] = count;
  state.counters["per_100"] = perHundred(count);
}
BENCHMARK(BM_HudPaintPerTrackedObjects)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// engine_Serv("TARGET", ...) over 100 enemy markers: the next enemy of the
// cycle (sorted by distance), the nearest in view, the one nearest the
// centre.
void BM_TargetSelectionOver100Markers(benchmark::State& state) {
  HUD_WORLD(world, 100);
  world.Desk()->Update(16);
  TAHLayer* layer = world.Layer();
  const int64_t command = state.range(0);
  for (auto _ : state) {
    if (command == 0)
      layer->NextEnemy(true);
    else if (command == 1)
      layer->NearEnemy();
    else
      layer->CentralObject();
  }
  if (!gPlayer->Selected()->getValue()) state.SkipWithError("nothing was selected");
  state.SetLabel(command == 0 ? "NEXTENEMY" : command == 1 ? "NEARENEMY" : "CENTRALOBJECT");
}
BENCHMARK(BM_TargetSelectionOver100Markers)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
