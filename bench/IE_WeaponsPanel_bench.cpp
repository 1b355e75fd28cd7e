// The HUD's per-frame panels at play: one weapons panel Update and one
// status engine Tick with the player's fighter carrying full columns (five
// guns, five launchers, a usable item) and the warning lights bound; and
// the dispatch of one engine_Serv call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/Startup.h"
#include "bench/GameTree.h"
#include "core/LuaMachine.h"
#include "core/ge_linker.h"
#include "core/ge_root.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_EngineServ.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_Tools.h"
#include "interface/IE_Variators.h"
#include "interface/IE_ViewportNodes.h"
#include "platform/PL_Files.h"
#include "render/RE_FXTemplates.h"
#include "tests/interface/IE_HudPanelsFixture.h"

namespace {

// Folder and name are joined with nothing between them, so the folder has to end in a separator:
// the names passed in, such as data/Scripts/mesh.lua, begin without one.
std::string sourceFile(const std::string& name) {
  return platform::ProgramFolder() + name;
}

// The world both panels are timed in, built whole by the constructor so that no set-up falls in a
// timed loop. It takes over program-wide pointers (gLuaMachine, gTiTools, gDeskTop) for its
// lifetime, so only one may live at a time.
class PanelWorld {
 public:
  PanelWorld() {
    // The subsystems register their script functions here, so this comes before the machine is
    // opened.
    InstallSubsystems();
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunCommand(
        "function log(v) end function loadSavedScene(s, l) end function play_ex(name) end "
        "function showDistanceToRocket(km) end i_sound = {}");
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
    desk_->mode = IMGAME;
    // The nodes have to hang on the desk before BindNodes and the Init calls below are handed it.
    buildNodes();
    // The id matters: equip() writes its slots under obj.hero.
    gPlayer->setShip(ship("hero", 0.0f));
    // The items' part after the ship; the effects its meshes name stand in as bare units.
    machine_.RunCommand("fx = fx or {}");
    for (const char* name : {"fx_explosion", "fx_smoke_trail", "fx_defect", "fx_defect_hull", "fx_hit_sparks"}) {
      TBaseRenderUnit* stand = TBaseRenderUnit::Create(nullptr);
      stand->SetName(name);
      gFXTemplates.push_back(stand);
      templates_.push_back(stand);
      // The handle goes into fx as text, fx['fx_hit_sparks'].hex for the last name, and must be
      // there before items.lua runs.
      machine_.RunCommand(std::string("fx['") + name + "'] = {hex = '" + HandleText(stand) + "'}");
    }
    machine_.RunFile(sourceFile("data/Scripts/items.lua"));
    // Weapons without shot effects: the panel reads only their values.
    machine_.RunCommand(
        "itemproto.bench_gun = {name = 'Gun', mesh = 'gun_light', class = 1, bulletType = 2, reload = 2, "
        "charge = {1000, 600, -1}} "
        "itemproto.bench_pod = {name = 'Pod', mesh = 'rocket_pod', class = 1, bulletType = 1, reload = 3, "
        "charge = {8, 5, -1}}");
    // By index: w0 to w4 are guns, w5 to w9 pods, and w10 is one more gun, which the
    // functionalType set below turns into the usable item. That is why the benchmark expects five
    // guns and not six.
    const char* loadout[] = {"bench_gun", "bench_gun", "bench_gun", "bench_gun", "bench_gun", "bench_pod",
                             "bench_pod", "bench_pod", "bench_pod", "bench_pod", "bench_gun"};
    for (int i = 0; i < 11; ++i) equip("w" + std::to_string(i), loadout[i]);
    machine_.RunCommand("engine_SetVar('items.w10.functionalType', '1')");
    frame();
    // Binding waits until the ship is equipped and the last frame() has run.
    IE_Hud()->BindNodes(*desk_);
    guns_.Init(*desk_);
    status_.Init(*desk_);
    IE_InstallGunServices();
    // The HUD's own controller is set up as well; the one being timed is guns_, a separate object.
    IE_Hud()->Guns()->Init(*desk_);
  }
  ~PanelWorld() {
    desk_->Free();
    gDestroyManager->Process();
    gFXTemplates.clear();
    gDeskTop = previousDesk_;
    gTiTools = previousTools_;
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gEngine->Free();
    gEngine = nullptr;
    for (TBaseRenderUnit* stand : templates_) {
      stand->DiscardBRU();
      stand->Free();
    }
    gDestroyManager->Process();
    gLuaMachine = nullptr;
  }
  // gLuaMachine and gTiTools point at members of this very object, so a copy would leave them
  // aimed at the wrong one.
  PanelWorld(const PanelWorld&) = delete;
  PanelWorld& operator=(const PanelWorld&) = delete;

  TGunController& Guns() { return guns_; }
  TStatusEngine& Status() { return status_; }

 private:
  // The panels' nodes as the tests lay them out, and the HUD's bound nodes with every light.
  void buildNodes() {
    vesk_test::BuildWeaponsPanelNodes(desk_);
    vesk_test::BuildStatusPanelNodes(desk_);
    vesk_test::AddHudNode<TMap>(desk_, "Map");
    // The lights are children of this node and not of the desk, one for each name in kNames.
    auto* lights = vesk_test::AddHudNode<TIndicator>(desk_, "IndicatorArray");
    for (const char* name : TIndicator::kNames) vesk_test::AddHudNode(lights, name);
    vesk_test::AddHudNode<TVarFOV>(desk_, "FOVVariator");
    vesk_test::AddHudNode<TRadar>(desk_, "Radar");
    vesk_test::AddHudNode<TGameTimer>(desk_, "CountdownTimer");
    vesk_test::AddHudNode<TGameTimer>(desk_, "GameTimer");
  }
  // Makes a child of the engine whose box is a line along x: a radius of 10 gives -10 to 10, with
  // no extent in y or z.
  TBaseRenderUnit* unit(float x, float radius) {
    TBaseRenderUnit* made = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(made);
    made->SetBox(D3DVECTOR{-radius, 0.0f, 0.0f}, D3DVECTOR{radius, 0.0f, 0.0f});
    // Called for its effect alone; all three results are declined.
    made->GetBounds(nullptr, nullptr, nullptr);
    made->SetWorldPosition(D3DVECTOR{x, 0.0f, 0.0f});
    return made;
  }
  // The object is made by script and then fetched by its path, obj.hero for the id hero, to be
  // given a unit of radius 10.
  TGameObject* ship(const std::string& id, float x) {
    machine_.RunCommand("CreateObj({id = '" + id + "', objdesc = 'playership1'})");
    auto* object = dynamic_cast<TGameObject*>(FindObjByPath("obj." + id));
    object->SetBRUHex(unit(x, 10.0f));
    return object;
  }
  // An item of the prototype in a slot of its own on the hero.
  void equip(const std::string& name, const std::string& proto) {
    // For w5 this makes items.w5 and the slot obj.hero.slots.s_w5. The slot's class is gun for
    // pods too, so the slot does not tell the two columns apart.
    machine_.RunCommand("CreateItem('" + name + "', '" + proto + "') engine_SetVar('items." + name + ".shortName', '" +
                        name + "') engine_AddVar('obj.hero.slots', 's_" + name +
                        "', 'TGameSlot') engine_SetVar('obj.hero.slots.s_" + name +
                        ".itemType', '1') engine_SetVar('obj.hero.slots.s_" + name + ".class', 'gun')");
    auto* item = dynamic_cast<TGameItem*>(FindObjByPath("items." + name));
    item->SetBRUHex(unit(0.0f, 1.0f));
    auto* slot = dynamic_cast<TGameSlot*>(FindObjByPath("obj.hero.slots.s_" + name));
    // No model to attach the slot's helper from: one stands in.
    slot->FindChild("helperHex")->stringUpdate(HandleText(unit(0.0f, 0.5f)));
    // Switched off before the frame below, so that the slot's first tick finds this event already
    // inactive.
    dynamic_cast<TGameEvent*>(slot->FindChild("events")->FindChild("onCreated"))->Deactivate();
    frame();
    // The item goes in by name only after the slot has been through one frame; the second frame
    // lets the change take effect.
    machine_.RunCommand("engine_SetVar('obj.hero.slots.s_" + name + ".item', '" + name + "')");
    frame();
  }
  // Steps the four object lists, always in this order. Set-up runs it 23 times: twice for each of
  // eleven items and once at the end. It updates no panel.
  void frame() {
    gCreatedObjects->Tick(10.0f);
    gLinkedObjects->Tick(10.0f);
    gCreatedObjects2->Tick(10.0f);
    gPackedObjects->Tick(10.0f);
  }

  // Declared first and so destroyed last, after the controllers below it.
  TLuaMachine machine_;
  TiTools tools_;
  TiTools* previousTools_ = nullptr;
  TDeskTop* desk_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  TGunController guns_;
  TStatusEngine status_;
  std::vector<TBaseRenderUnit*> templates_;
};

void BM_WeaponsPanelUpdate(benchmark::State& state) {
  PanelWorld world;
  // An untimed first update fills the columns, so that the counts can be checked before timing
  // starts. If the check fails, SkipWithError keeps the loop from running at all.
  world.Guns().Update();
  if (world.Guns().GunCount() != 5 || world.Guns().RocketCount() != 5 || world.Guns().ItemIndex() != 0)
    state.SkipWithError("the columns are not full: the update would time less");
  for (auto _ : state) world.Guns().Update();
}
BENCHMARK(BM_WeaponsPanelUpdate)->Unit(benchmark::kMicrosecond);

void BM_StatusEngineTick(benchmark::State& state) {
  PanelWorld world;
  if (!world.Status().IsBound()) state.SkipWithError("the status engine is not bound");
  for (auto _ : state) world.Status().Tick(16);
}
BENCHMARK(BM_StatusEngineTick)->Unit(benchmark::kMicrosecond);

// The dispatcher's own share of a call: the lower-casing, the look-up of
// the service, the handler and its one result.
void BM_EngineServCall(benchmark::State& state) {
  PanelWorld world;
  // Built once outside the loop, so its allocations are not timed. The words are in lower case
  // already, so the lower-casing changes no letter.
  const std::vector<std::string> call = {"directive", "isexist", "x"};
  for (auto _ : state) benchmark::DoNotOptimize(IE_EngineServCall(call));
}
BENCHMARK(BM_EngineServCall)->Unit(benchmark::kMicrosecond);

}  // namespace
