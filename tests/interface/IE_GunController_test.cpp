// The weapons panel on the null device: the columns it builds from the
// player ship's slots, its paint, the commands' events and sounds, the
// overflow reports and the engine_Serv weapons services.
#include "interface/IE_GunController.h"

#include <gtest/gtest.h>

#include "game/ge_Item.h"
#include "interface/IE_EngineServ.h"
#include "tests/interface/IE_WeaponsFixture.h"

namespace {

using scene_test::FatalOf;

class GunPanel : public weapons_test::WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    BuildPanelNodes();
    hero_ = Hero();
    Run("logged = {}");
    panel_.Init(*desk_);
    ASSERT_TRUE(panel_.IsBound());
  }
  // An item of the prototype in a new slot of the hero (or of `owner`).
  TGameItem* Equip(const std::string& name, const std::string& proto, const std::string& owner = "obj.hero") {
    TGameItem* item = Item(name, proto);
    Run("engine_SetVar('items." + name + ".shortName', '" + name + "')");
    Put(Slot(owner, "slot_" + name, "gun", 1), name);
    return item;
  }
  TMegaButton* Gun(int i) { return Desk("Gun_" + std::to_string(i)); }
  TMegaButton* GunBar(int i) { return Desk("Gun_Bar_" + std::to_string(i)); }

  TGunController panel_;
  TGameObject* hero_ = nullptr;
};

TEST_F(GunPanel, UsedWeaponsTakeTheLastPlacesOfTheirColumnInSlotOrder) {
  TGameItem* g1 = Equip("g1", "gun_light");
  TGameItem* g2 = Equip("g2", "gun_light");
  TGameItem* r1 = Equip("r1", "rocket_pod");
  EXPECT_EQ(g2->Status()->Value(), 1);  // enabled by its slot
  panel_.Update();
  EXPECT_EQ(panel_.GunCount(), 2);
  EXPECT_EQ(panel_.RocketCount(), 1);
  // The new ship is armed: gun 0 alone enabled, launcher 0 selected.
  EXPECT_EQ(g1->Status()->Value(), 1);
  EXPECT_EQ(g2->Status()->Value(), 0);
  EXPECT_EQ(r1->Status()->Value(), 0);
  EXPECT_TRUE(panel_.RocketSelected(0));
  EXPECT_EQ(Gun(0)->GetTop(), panel_.GunPosition(3));
  EXPECT_EQ(Gun(1)->GetTop(), panel_.GunPosition(4));
  EXPECT_TRUE(Gun(0)->GetVisible() && Gun(1)->GetVisible());
  for (int i = 2; i < 5; ++i) EXPECT_FALSE(Gun(i)->GetVisible()) << i;
  EXPECT_EQ(Desk("Rocket_0")->GetTop(), 300 + 30 * 4);
  EXPECT_EQ(panel_.GunItem(0)->Name(), "g1");
  EXPECT_EQ(panel_.GunItem(1)->Name(), "g2");
  // A weapon inside a container item is found through the container's slots.
  Item("box", "gun_light");
  Run("engine_SetVar('items.box.class', '0')");  // no weapon: a container
  Put(Slot("obj.hero", "slot_box", "gun", 0), "box");
  Equip("g3", "gun_light", "items.box");
  panel_.Update();
  EXPECT_EQ(panel_.GunCount(), 3);
  EXPECT_EQ(panel_.GunItem(2)->Name(), "g3");
  EXPECT_EQ(Gun(0)->GetTop(), panel_.GunPosition(2));
}

TEST_F(GunPanel, PaintsCountsReloadAndOnOffColours) {
  TGameItem* gun = Equip("g1", "gun_light");
  struct Case {
    float chargeSpeed, charge, reloadMax, reloadCur, reloadSpeed;
    int status;
    std::string text;
    bool flash;
    uint32_t color;
    int barWidth, barAlpha;
  };
  const Case cases[] = {
      // A charge without speed shows the name alone; with one, the rounds before it.
      {0, 5, 1, 1, 1, 1, "g1", false, vesk_test::kOnColor, 0, 0},
      {-1, 12, 1, 1, 1, 1, "[12] g1", false, vesk_test::kOnColor, 0, 0},
      // Out of rounds: it flashes (its colours are the flash's) and keeps its bar.
      {-1, 0, 1, 1, 1, 1, "[0] g1", true, vesk_test::kOnColor, 0, 0},
      // Reloading: transparent up to 0.95, the "on" colour above; the bar
      // shrinks from the full IMAGELEFT, seen only for reloads over a second.
      // (The alphas, 94 and 95 %, read back from the colour's byte as 94.)
      {0, 5, 2, 1.9f, 1, 1, "g1", false, 0, 3, 94},
      {0, 5, 2, 1.92f, 1, 1, "g1", false, vesk_test::kOnColor, 2, 94},
      {0, 5, 2, 0, 1, 1, "g1", false, 0, vesk_test::kBarLength, 0},
      {0, 5, 1, 0.5f, 1, 1, "g1", false, 0, 30, 0},
      // Switched off: the "off" palette, no flash, no bar.
      {-1, 0, 2, 1, 1, 0, "[0] g1", false, vesk_test::kOffColor, 30, 0},
  };
  for (const Case& c : cases) {
    gun->Charge()->Speed()->setValue(c.chargeSpeed);
    gun->Charge()->Cur()->setValue(c.charge);
    gun->Reloading()->Max()->setValue(c.reloadMax);
    gun->Reloading()->Cur()->setValue(c.reloadCur);
    gun->Reloading()->Speed()->setValue(c.reloadSpeed);
    gun->Status()->setValue(c.status);
    panel_.Update();
    const std::string label = c.text + " reload " + std::to_string(c.reloadCur);
    EXPECT_EQ(Gun(0)->GetText(), c.text) << label;
    EXPECT_EQ(Gun(0)->GetFlash(), c.flash) << label;
    EXPECT_EQ(GunBar(0)->GetWidth(), c.barWidth) << label;
    EXPECT_EQ(TPolygonNode::AlphaPercent(GunBar(0)->GetColor()), c.barAlpha) << label;
    if (c.flash) continue;
    EXPECT_EQ(Gun(0)->GetColor(), c.color) << label;
    EXPECT_EQ(Gun(0)->GetTextColor(), c.status ? vesk_test::kOnText : vesk_test::kOffText) << label;
  }
}

TEST_F(GunPanel, SelectingSwitchesTheGunsByTheirItemEventsAndPlaysOnlyOnAChange) {
  TGameItem* g1 = Equip("g1", "gun_light");
  TGameItem* g2 = Equip("g2", "gun_light");
  panel_.Update();
  LogEvents(g1, {"onEnable", "onDisable"});
  LogEvents(g2, {"onEnable", "onDisable"});
  // The first update armed the ship: gun 0 alone was on.
  EXPECT_EQ(panel_.SelectedGun(), 0);
  EXPECT_EQ(panel_.SelectedRocket(), -1);  // no launcher to select
  Run("sounds = {}");
  panel_.SelectGun(1);
  EXPECT_EQ(Logged(), "g1:onDisable g2:onEnable");
  EXPECT_EQ(Sounds(), "select");
  EXPECT_EQ(panel_.SelectedGun(), 1);
  Run("logged = {} sounds = {}");
  panel_.SelectGun(1);  // already selected: no sound, no event
  panel_.SelectGun(3);  // no gun there
  EXPECT_EQ(Logged(), "");
  EXPECT_EQ(Sounds(), "");
  panel_.RevolveGun();  // past the last gun: the first
  EXPECT_EQ(Logged(), "g1:onEnable g2:onDisable");
  EXPECT_EQ(Sounds(), "select");
  EXPECT_TRUE(panel_.GunOn(0));
  EXPECT_FALSE(panel_.GunOn(1));
  // Switching toggles by the item's own state.
  Run("logged = {}");
  panel_.SwitchGun(0);
  EXPECT_EQ(Logged(), "g1:onDisable");
  EXPECT_EQ(g1->Status()->Value(), 0);
  // A group preset switches on exactly the guns of that group.
  Run("engine_AddVar('items.g2', 'presetGroup', 'TGameObjectIntParam') engine_SetVar('items.g2.presetGroup', '2')");
  panel_.Update();
  Run("logged = {}");
  panel_.Preset(2);
  EXPECT_EQ(Logged(), "g2:onEnable");
  EXPECT_FALSE(panel_.GunOn(0));
  EXPECT_TRUE(panel_.GunOn(1));
  // Bad indices are told and change nothing.
  panel_.SelectGun(5);
  panel_.SwitchRocket(-1);
  EXPECT_TRUE(Told("TGunController.SelectGun fault: wrong Gun Index - 5"));
  EXPECT_TRUE(Told("TGunController.SwitchRocket fault: wrong Rocket Index - -1"));
  EXPECT_EQ(panel_.SelectedGun(), 0);
}

TEST_F(GunPanel, LaunchFiresTheSelectedLauncherOnceWithTheGunsHeldOffAndRestoresFire) {
  TGameItem* gun = Equip("g1", "gun_light");
  panel_.Update();  // armed with its gun alone: no launcher selected
  TGameItem* pod = Equip("r1", "rocket_pod");
  panel_.Update();
  EXPECT_EQ(panel_.SelectedRocket(), -1);
  LogEvents(gun, {"onEnable", "onDisable"});
  LogEvents(pod, {"onEnable", "onDisable"});
  gPlayer->OnStartShooting()->stringUpdate("log('start')");
  gPlayer->OnEndShooting()->stringUpdate("log('end')");
  // No launcher selected: fire only stops and comes back.
  panel_.Launch();
  EXPECT_EQ(Logged(), "end g1:onDisable g1:onEnable end");
  Run("logged = {}");
  panel_.SelectRocket(0);
  EXPECT_EQ(Sounds(), "select missile");
  panel_.ShootOn();
  panel_.Launch();
  EXPECT_EQ(Logged(), "start end g1:onDisable r1:onEnable start r1:onDisable g1:onEnable start");
  EXPECT_TRUE(panel_.IsShooting());
  // Out of play (paused, or in the menu) there is no fire and no launch.
  Run("logged = {}");
  panel_.ShootOff();
  desk_->mode = IMSHELL;
  panel_.ShootOn();
  panel_.Launch();
  EXPECT_EQ(Logged(), "end");
  EXPECT_FALSE(panel_.IsShooting());
}

TEST_F(GunPanel, OverflowIsToldOnceWhenItStartsAndAgainOnlyAfterItEnded) {
  for (int i = 0; i < 6; ++i) Equip("g" + std::to_string(i), "gun_light");
  Equip("repair", "gun_light");
  Equip("cooler", "gun_light");
  Run("engine_SetVar('items.repair.functionalType', '1') engine_SetVar('items.cooler.functionalType', '2')");
  auto told = [this](const std::string& text) {
    int n = 0;
    for (const std::string& message : capture_.Messages()) n += message == text ? 1 : 0;
    return n;
  };
  const std::string guns = "TGunController.Update fault: Gun slots overflow!";
  const std::string items = "TGunController.Update fault: Item slots overflow!";
  for (int frame = 0; frame < 3; ++frame) panel_.Update();
  EXPECT_EQ(told(guns), 1);
  EXPECT_EQ(told(items), 1);
  EXPECT_EQ(panel_.GunCount(), 5);
  EXPECT_EQ(panel_.ItemIndex(), 0);  // the first item shown; the second left out
  EXPECT_TRUE(Desk("LItems_1")->GetVisible());
  EXPECT_FALSE(Desk("LItems_2")->GetVisible());
  // The sixth gun leaves the column (as a plain item) for a frame, then comes back.
  Run("engine_SetVar('items.g5.class', '0')");
  panel_.Update();
  Run("engine_SetVar('items.g5.class', '1')");
  panel_.Update();
  panel_.Update();
  EXPECT_EQ(told(guns), 2);
}

TEST_F(GunPanel, TheItemShowsItsCountAndUseStartsAndEndsIt) {
  TGameItem* kit = Equip("kit", "gun_light");
  Run("engine_SetVar('items.kit.functionalType', '3')");
  LogEvents(kit, {"onStartUse", "onEndUse"});
  panel_.Update();
  EXPECT_EQ(panel_.ItemIndex(), 2);
  EXPECT_EQ(Desk("LItems_3_count")->GetText(), "[1000]");
  EXPECT_FALSE(Desk("LItems_3")->GetFlash());
  panel_.UseItem(0);
  EXPECT_EQ(Logged(), "kit:onStartUse");
  EXPECT_EQ(Sounds(), "packet");
  kit->Used()->setValue(1);
  panel_.Update();
  EXPECT_TRUE(Desk("LItems_3")->GetFlash());
  EXPECT_TRUE(Desk("LItems_3")->GetTicked());
  panel_.UseItem(0);
  EXPECT_EQ(Logged(), "kit:onStartUse kit:onEndUse");
  EXPECT_EQ(FatalOf([this] { panel_.UseItem(1); }), "TGunController.UseItem fault: second slot not supported");
}

TEST_F(GunPanel, InitWithAMissingNodeIsUploadsFaultAndThePanelStaysIdle) {
  desk_->GetChild(0)->Release();
  gDestroyManager->Process();
  TGunController unbound;
  EXPECT_EQ(FatalOf([&] { unbound.Init(*desk_); }), "TDeskTop.Upload fault: dataWeaponOn interface control not found");
  EXPECT_FALSE(unbound.IsBound());
}

// engine_Serv's weapons services reach the HUD's panel.
class GunServices : public GunPanel {
 protected:
  void SetUp() override {
    GunPanel::SetUp();
    IE_InstallGunServices();
    IE_Hud()->Guns()->Init(*desk_);
  }
  std::string FaultOf(const std::vector<std::string>& call) {
    const size_t before = capture_.Messages().size();
    FatalOf([&] { IE_EngineServCall(call); });
    return capture_.Messages().size() > before ? capture_.LastMessage() : std::string();
  }
};

TEST_F(GunServices, CallsReachThePanelAndBadOnesFaultWithTheirTexts) {
  TGameItem* pod = Equip("r1", "rocket_pod");
  Equip("g1", "gun_light");
  Equip("g2", "gun_light");
  TGunController& guns = *IE_Hud()->Guns();
  LogEvents(pod, {"onEnable"});
  IE_EngineServCall({"gunengine", "update"});
  EXPECT_EQ(guns.GunCount(), 2);
  IE_EngineServCall({"guns", "select", "1"});
  EXPECT_EQ(guns.SelectedGun(), 1);
  IE_EngineServCall({"GUNENGINE", "RESET"});  // back to gun 0 and launcher 0
  EXPECT_EQ(guns.SelectedGun(), 0);
  EXPECT_EQ(guns.SelectedRocket(), 0);
  IE_EngineServCall({"Rockets", "Launch"});
  EXPECT_EQ(Logged(), "r1:onEnable");
  struct Case {
    std::vector<std::string> call;
    std::string fault;
  };
  const Case cases[] = {
      {{"GUNS", "FIRE"}, "engine_Serv fault - incorrect command (FIRE); Service: GUNS, Command: FIRE, ParamCount= 2"},
      {{"GUNS", "SELECT", "one"},
       "engine_Serv fault - critical error; Service: GUNS, Command: SELECT, ParamCount= 3; Params: \"one\";"},
      {{"ROCKETS", "x"}, "engine_Serv fault - incorrect command (X); Service: ROCKETS, Command: X, ParamCount= 2"},
      {{"GUNENGINE", "STOP"},
       "engine_Serv fault - incorrect command (STOP); Service: GUNENGINE, Command: STOP, ParamCount= 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultOf(c.call), c.fault);
  // USESLOT uses the shown item whatever the command.
  Run("engine_SetVar('items.g2.functionalType', '4')");
  IE_EngineServCall({"GUNENGINE", "UPDATE"});
  Run("sounds = {}");
  IE_EngineServCall({"useslot", "anything"});
  EXPECT_EQ(Sounds(), "packet");
  // An unbound panel is the call's critical error.
  TGunController* hudGuns = IE_Hud()->Guns();
  desk_->GetChild(0)->Release();
  gDestroyManager->Process();
  FatalOf([&] { hudGuns->Init(*desk_); });
  EXPECT_EQ(FaultOf({"GUNS", "SHOOTON"}),
            "engine_Serv fault - critical error; Service: GUNS, Command: SHOOTON, ParamCount= 2");
}

}  // namespace
