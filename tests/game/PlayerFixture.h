// The item world with the player's scripts, the player's game links and a
// profiles folder of its own holding the demo's "default" profile.
#pragma once

#include <filesystem>
#include <string>

#include "core/Paths.h"
#include "core/ge_ini.h"
#include "game/ge_Player.h"
#include "game/ge_Profiles.h"
#include "tests/game/ItemFixture.h"

namespace player_test {

namespace fs = std::filesystem;

class PlayerTest : public item_test::ItemTest {
 protected:
  void SetUp() override {
    item_test::ItemTest::SetUp();
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/player.lua");
    // What the scene side defines: the saved scene's load, here recorded,
    // which makes the saved ship as the loaded subsystem does.
    Run("scenesLoaded = {} function loadSavedScene(s, l) table.insert(scenesLoaded, s) restoreSavedShip() end "
        "selectedUpdates = 0 function updateSelectedShip() selectedUpdates = selectedUpdates + 1 end");
    InstallPlayerGameLinks();
    root_ = vesk_test::MakeTempFolder();
    gProfilesPath = root_ + "/profiles/";
    fs::create_directories(gProfilesPath + "default");
    fs::copy_file(vesk_test::SourceDir() + "/data/profiles/default/settings.lua",
                  gProfilesPath + "default/settings.lua");
    ASSERT_NE(gPlayer, nullptr);
    ASSERT_NE(gPlayerSettings, nullptr);
  }

  // Some report so far holds the text.
  bool Told(const std::string& part) const {
    for (const std::string& message : capture_.Messages())
      if (message.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Profile() { return gGameIniTable->Text("curPlayerProfile"); }
  std::string Errors() { return capture_.ReadLog("errlog.txt"); }
  // The profile "pilot" with the player's fighter "hero".
  TGameObject* Hero() {
    gPlayer->newProfile("pilot", "Ann");
    TGameObject* hero = Ship("hero", "playership1");
    gPlayer->setShip(hero);
    Tick(10.0f);
    return hero;
  }

  std::string root_;
  vesk_test::RestoreGlobals<std::string> restorePaths_{gProfilesPath};
};

}  // namespace player_test
