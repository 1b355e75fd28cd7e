// The player's world (items, slots, the player and its fighter "hero") with
// a desktop of its own holding the HUD nodes the weapons panel, the status
// engine and the HUD installation bind, made by hand where the HUD script
// would lay them out. The desktop is in the game mode.
#pragma once

#include <unistd.h>

#include <string>

#include "interface/IE_DeskTop.h"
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
#include "tests/game/PlayerFixture.h"
#include "tests/interface/IE_HudPanelsFixture.h"

namespace weapons_test {

class WeaponsTest : public player_test::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    previousFolder_ = ::getcwd(nullptr, 0);
    // Level-2 faults dump the desktop's tree into the working folder.
    if (::chdir(capture_.LogsFolder().c_str()) != 0) ADD_FAILURE() << "no working folder";
    gTiTools = &tools_;
    desk_ = new TDeskTop();
    gDeskTop = desk_;
    desk_->mode = IMGAME;
    gViewPortList = nullptr;  // the target view's scene is not drawn here
    Run("sounds = {} function play_ex(name) table.insert(sounds, tostring(name)) end "
        "i_sound = {event_weapon_select = 'select', event_missile_select = 'missile', event_packet_use = 'packet', "
        "event_collision = 'bump', event_incoming_missile = 'incoming', event_mine_field = 'mines', "
        "event_on_aim = 'aim', event_critical_damage = 'critical'}");
  }
  void TearDown() override {
    gDestroyManager->Process();
    desk_->Free();
    gDestroyManager->Process();
    if (previousFolder_) {
      if (::chdir(previousFolder_) != 0) ADD_FAILURE() << "working folder not restored";
      free(previousFolder_);
    }
    PlayerTest::TearDown();
  }

  template <typename T = TMegaButton>
  T* AddNode(TSimpleNode* parent, const std::string& name) {
    return vesk_test::AddHudNode<T>(parent, name);
  }
  template <typename T = TMegaButton>
  T* Desk(const std::string& name) {
    uint8_t fault = 0;
    return dynamic_cast<T*>(desk_->ChildByName(fault, name, false));
  }

  void BuildPanelNodes() { vesk_test::BuildWeaponsPanelNodes(desk_); }

  // The status engine's nodes and the HUD's bound nodes with every light.
  void BuildStatusNodes() {
    vesk_test::BuildStatusPanelNodes(desk_);
    AddNode<TMap>(desk_, "Map");
    auto* lights = AddNode<TIndicator>(desk_, "IndicatorArray");
    for (const char* name : TIndicator::kNames) AddNode(lights, name);
    AddNode<TVarFOV>(desk_, "FOVVariator");
    AddNode<TRadar>(desk_, "Radar");
    AddNode<TGameTimer>(desk_, "CountdownTimer");
    AddNode<TGameTimer>(desk_, "GameTimer");
    IE_Hud()->BindNodes(*desk_);
  }

  bool Light(const std::string& name) {
    auto* light = Desk(name);
    return light && light->GetVisible();
  }
  std::string Sounds() { return Get("table.concat(sounds, ' ')"); }

  TiTools tools_;
  TDeskTop* desk_ = nullptr;
  vesk_test::RestoreGlobals<TiTools*, TDeskTop*, TViewPortList*> restoreDesk_{gTiTools, gDeskTop, gViewPortList};

 private:
  char* previousFolder_ = nullptr;
};

}  // namespace weapons_test
