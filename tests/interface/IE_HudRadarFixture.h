// The player's world with a desktop of its own on the null device, on which
// the demo's hud_radar.lua built the radar, map, lights, lists and kill
// counter with the demo's textures; the player flies "hero" at the origin.
// Without a camera the ship unit's view is the identity: world x is right,
// y up, z ahead.
#pragma once

#include <unistd.h>

#include <string>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/Paths.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HotKeyNode.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLists.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_Tools.h"
#include "interface/IE_Variators.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_TextureManager.h"
#include "tests/game/PlayerFixture.h"
#include "tests/support/Devices.h"

namespace hud_test {

class HudTest : public player_test::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    previousFolder_ = ::getcwd(nullptr, 0);
    // Faults dump the tree into the working folder.
    if (::chdir(capture_.LogsFolder().c_str()) != 0) ADD_FAILURE() << "no working folder";
    ASSERT_EQ(device_.Result(), S_OK);
    device_.Install();
    RE_ResetStateCache();
    RE_ClearTextureCache();
    gScaleX = gScaleY = 1.0f;
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    gDataPath = vesk_test::SourceDir() + "/data/";
    RE_CreateTextureManager();
    gTiTools = &tools_;
    gDeskTop = desk_;
    IE_RegisterSensNodeClasses();
    IE_RegisterHotKeyNodeClasses();
    IE_RegisterImageNodeClasses();
    IE_RegisterLabelNodeClasses();
    IE_RegisterHudReadoutClasses();
    IE_RegisterHudMarkerClasses();  // the radar's noise, the marker layer
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/hud_radar.lua");
    Run("iHudRadar.Build('desktop')");
    hero = Hero();
  }
  void TearDown() override {
    gDestroyManager->Process();
    desk_->Free();
    gDeskTop = nullptr;
    gDestroyManager->Process();
    if (gTextureManager) {
      RE_ClearTextureCache();
      for (DWORD stage = 0; stage < kCachedStages; ++stage) gD3DDevice->SetTexture(stage, nullptr);
      gTextureManager->Free();
      gTextureManager = nullptr;
      RE_ForgetStreamCache();
      gD3DDevice->SetStreamSource(0, nullptr, 0, 0);
    }
    delete gBuffersManager;
    gBuffersManager = nullptr;
    PlayerTest::TearDown();
    if (previousFolder_) {
      if (::chdir(previousFolder_) != 0) ADD_FAILURE() << "working folder not restored";
      free(previousFolder_);
    }
  }

  template <typename T>
  T* Hud(const std::string& name) {
    uint8_t fault = 0;
    return dynamic_cast<T*>(desk_->ChildByName(fault, name, false));
  }
  // A ship of the demo with a unit of radius 10 at that place.
  TGameObject* ShipAt(const std::string& id, float x, float y, float z) {
    TGameObject* ship = Ship(id, "playership1", 0.0f, false);
    if (ship) ship->SetBRUHex(Unit(x, y, z, 10.0f));
    return ship;
  }
  void Desk(const std::string& command) { Run(command); }
  // The HUD installation's upload binds its nodes, as the desktop's does
  // once the interface scripts ran; the nodes hud.lua makes stand in.
  void UploadHud() {
    IE_RegisterVariatorClasses();
    Desk(
        "engine_Desktop('insert', 'FOVVariator', 'desktop', '', 'TVarFOV') "
        "engine_Desktop('insert', 'CountdownTimer', 'desktop', '', 'TGameTimer') "
        "engine_Desktop('insert', 'GameTimer', 'desktop', '', 'TGameTimer')");
    IE_Hud()->BindNodes(*desk_);
  }
  // The tree's tick as the desktop's frame runs it.
  void TickHud(int32_t ms) { desk_->Update(ms); }
  std::string Text(const std::string& name) { return Hud<TLabelNode>(name)->GetText(); }
  bool Faulted(const std::string& part) const { return Told(part); }

  vesk_test::NullDevice device_{64, 64};
  vesk_test::RestoreGlobals<std::string, float, float> restoreDrawing_{gDataPath, gScaleX, gScaleY};
  TiTools tools_;
  TDeskTop* desk_ = new TDeskTop();
  TGameObject* hero = nullptr;
  vesk_test::RestoreGlobals<TiTools*, TDeskTop*> restoreDesk_{gTiTools, gDeskTop};

 private:
  char* previousFolder_ = nullptr;
};

}  // namespace hud_test
