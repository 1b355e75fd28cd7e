/*
 * Checks how profiles and saved games are written to disk, listed, loaded, refused and deleted. A
 * save is a folder "save_N" inside the profile's "save" folder, holding info.lua, player.lua and
 * items.lua, and pship.lua when there is a ship; loading reads them back into the player, the ship
 * and the items. ProfilesTest covers the ordinary round trip and bad names, while SavesTest adds
 * Lua hooks that record when a load ends the running game or starts a chapter. Loads are mostly
 * followed by a Tick before the new world is examined, and refused ones are judged by what they
 * left unchanged.
 */
#include "game/ge_Profiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "game/ge_Damage.h"
#include "game/ge_Statistics.h"
#include "tests/game/PlayerFixture.h"

namespace {

using player_test::PlayerTest;
using scene_test::FatalOf;
namespace fs = std::filesystem;

// Every path below the folder, so a test sees that nothing was written.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> paths;
  // Folders are entries as well as files, and only paths are kept, so equal sets say that nothing
  // was created or removed.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path().string());
  return paths;
}

class ProfilesTest : public PlayerTest {
 protected:
  // Gives the folder without a closing slash, and always inside the profile "pilot".
  std::string SaveFolder(const std::string& id) { return gProfilesPath + "pilot/save/" + id; }
};

TEST_F(ProfilesTest, ANewProfileSavesItsFirstGameAsSave0AndCountsOn) {
  gPlayer->newProfile("pilot", "Ann");
  EXPECT_EQ(Profile(), "pilot");
  EXPECT_EQ(gPlayerSettings->PlayerName()->Value(), "Ann");
  EXPECT_EQ(gPlayerSettings->CurSave()->Value(), "save_0");
  // save_0 is written, so the count stands at 1, and the next id asked for is save_1.
  EXPECT_EQ(gPlayerSettings->NumberSaves()->Value(), 1);
  EXPECT_EQ(Get("engine_Execute('player', 'getNewSaveId')"), "save_1");
  EXPECT_TRUE(fs::exists(gProfilesPath + "pilot/settings.lua"));
  // These three files are written even when the player has no ship; only pship.lua depends on one.
  for (const char* file : {"info.lua", "player.lua", "items.lua"})
    EXPECT_TRUE(fs::exists(SaveFolder("save_0") + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(SaveFolder("save_0") + "/pship.lua"));  // no ship yet

  // The profile and its save list come back; an unknown profile is "default".
  gPlayer->loadProfile("nobody");
  EXPECT_EQ(Profile(), "default");
  // This "pilot" is the player name held by the default profile, not the folder of the same name.
  // It differs from "Ann", so the check shows that other settings were really read.
  EXPECT_EQ(gPlayerSettings->PlayerName()->Value(), "pilot");
  // loadCurProfile takes the profile's name from ini.playerProfile, so the variable has to be set
  // before the call.
  Run("engine_SetVar('ini.playerProfile', 'pilot') engine_Execute('player', 'loadCurProfile') "
      "engine_Execute('playerSettings', 'updateSaveNames')");
  EXPECT_EQ(gPlayerSettings->PlayerName()->Value(), "Ann");
  auto* entry = dynamic_cast<TSavedGame*>(gPlayerSettings->Saves()->FindChild("save_0"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->NameText()->Value(), "main");
  FatalOf([this] { Run("engine_Execute('playerSettings', 'sort')"); });
  EXPECT_TRUE(Told("TPlayerSettings.Execute error: action- \"sort\" не используется"));
}

TEST_F(ProfilesTest, ListsHoldFoldersOnlyWithoutDotsSortedIgnoringCase) {
  // "x.y" and ".hidden" must drop out because of their dots, and the file "notes" written next
  // because it is not a folder.
  for (const char* folder : {"Bob", "alice", "x.y", ".hidden"}) fs::create_directories(gProfilesPath + folder);
  std::ofstream(gProfilesPath + "notes") << "a file";
  Run("engine_Execute('playerSettings', 'updateProfileNames')");
  std::vector<std::string> names;
  for (TBaseGameObject* child : gPlayerSettings->Profiles()->Children())
    if (child) names.push_back(child->stringValue());
  // A plain byte order would put "Bob" first, since capitals sort before small letters. The
  // "default" folder was there before the test added its own.
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob", "default"}));
}

TEST_F(ProfilesTest, BadNamesAndTheDefaultProfileWriteNothing) {
  gPlayer->newProfile("pilot", "Ann");
  // Taken after the profile is made, so there is a real profile and save that a wrongly accepted
  // name could touch.
  const std::set<std::string> before = Tree(root_);
  // Covers a missing name, the parent folder, both kinds of slash, a drive's colon and a plain
  // dot: each would lead out of the profiles folder or break the rule for folder names.
  const char* const badNames[] = {"", "..", "../escape", "a/b", "a\\b", "c:", "x.y"};
  // Each name goes through all five calls that turn a name into a path. They refuse it with a line
  // in the error log, not a fatal error, so the loop needs no FatalOf.
  for (const char* name : badNames) {
    gPlayer->saveProfile(name);
    gPlayer->delProfile(name);
    gPlayer->newProfile(name, "Eve");
    EXPECT_EQ(gPlayer->saveGame(name), "") << name;
    gPlayer->loadGame(name);
  }
  // "default" is a well-formed name, so it passes the name check and must be refused by a rule of
  // its own.
  gPlayer->delProfile("default");
  EXPECT_EQ(Tree(root_), before);
  EXPECT_EQ(Profile(), "pilot");
  EXPECT_NE(Errors().find("TPlayer.saveProfile error: profile \"../escape\" names no folder"), std::string::npos);
  EXPECT_NE(Errors().find("the profile \"default\" is never deleted"), std::string::npos);

  // Writing into "default" stops the game before any file is written.
  const char* const refused[] = {
      "engine_Execute('player', 'newProfile', 'default', 'Eve')",
      "engine_SetVar('ini.curPlayerProfile', 'default') engine_Execute('player', 'saveCurProfile')",
      "engine_SetVar('ini.curPlayerProfile', 'default') engine_Execute('player', 'save', 'save_9')"};
  for (const char* statement : refused) {
    // Remembering how many messages there were lets the check below look at the first one this
    // statement caused, not at one left by the statement before.
    const size_t told = capture_.Messages().size();
    FatalOf([this, statement] { Run(statement); });
    ASSERT_GT(capture_.Messages().size(), told) << statement;
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the text. All three statements must end in the same refusal by saveProfile.
    EXPECT_EQ(capture_.Messages()[told].rfind("TPlayer.saveProfile error: сохранять дефолтный профиль", 0), 0u)
        << statement;
  }
  EXPECT_EQ(Tree(root_), before);
}

TEST_F(ProfilesTest, DeletingAProfileRemovesALinkButNotWhatItPointsTo) {
  gPlayer->newProfile("pilot", "Ann");
  const std::string outside = root_ + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/keep.txt") << "keep";
  // The link lies inside the profile and points outside it. Deletion has to remove the link
  // itself; following it would destroy keep.txt.
  fs::create_directory_symlink(outside, gProfilesPath + "pilot/save/link");
  // A hidden file has to go too, or the profile's folder would not be empty and could not be
  // removed.
  std::ofstream(gProfilesPath + "pilot/.hidden") << "x";
  Run("engine_Execute('player', 'delProfile', 'pilot')");
  EXPECT_FALSE(fs::exists(gProfilesPath + "pilot"));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  EXPECT_TRUE(fs::exists(gProfilesPath + "default/settings.lua"));
}

TEST_F(ProfilesTest, SaveAndLoadKeepThePlayerHisShipAndOnlyHisItems) {
  TGameObject* hero = Hero();
  Ship("other", "playership1", 100.0f);
  // The three items have three kinds of owner: the hero, nobody and another ship. The first two
  // come back with the save; "theirs" must not.
  Item("mine", "gun_light")->SetParentShip(hero);
  Item("loose", "gun_light");
  Item("theirs", "gun_light")->SetParentShip(Node<TGameObject>("obj.other"));
  // The scene's location gives the save its mission texts.
  Run("engine_AddVar('scene', 'demo', 'TBaseGameObjectList') engine_AddVar('scene.demo', 'locations', "
      "'TBaseGameObjectList') engine_AddVar('scene.demo.locations', 'arena', 'TBaseGameObjectList') "
      "engine_AddVar('scene.demo.locations.arena', 'name', 'TGameObjectStringParam') "
      "engine_AddVar('scene.demo.locations.arena', 'description', 'TGameObjectStringParam') "
      "engine_SetVar('scene.demo.locations.arena.name', 'Arena')");
  // The subsystem and the loaded location together lead to scene.demo.locations.arena, where the
  // save finds its mission's name "Arena" and id "arena".
  gPlayer->Subsystem()->setValue("demo");
  gPlayer->addLoadedLocation("arena");
  gPlayer->Statistics()->countDestroyedEnemy("raider");
  Run("engine_Execute('player.objectives', 'add', 'kill', 'Destroy the raiders') service.objcount = 41");
  // An effect deep inside the ship's own tree, with a value of its own, shows that the ship is
  // saved with its children and not just as a name.
  Run("lasting = engine_AddVar('obj.hero.effects', 'timingDmg', 'TTimingDamage') "
      "engine_SetVar('obj.hero.effects.timingDmg.dmgType', '4')");

  EXPECT_EQ(Get("saveGameAdv(nil, nil, nil)"), "save_1");
  const std::string folder = SaveFolder("save_1");
  EXPECT_TRUE(fs::exists(folder + "/pship.lua"));
  EXPECT_EQ(gPlayer->GObjsNum()->Value(), 41);
  auto* entry = dynamic_cast<TSavedGame*>(gPlayerSettings->Saves()->FindChild("save_1"));
  ASSERT_NE(entry, nullptr);
  // No name was passed to the save, so a text is made up from its id.
  EXPECT_EQ(entry->NameText()->Value(), "непоименованный сейв с идентификатором save_1");
  EXPECT_EQ(entry->MissionName()->Value(), "Arena");
  EXPECT_EQ(entry->MissionId()->Value(), "arena");
  EXPECT_EQ(ItemsTable()->GetChildCount(), 3);  // the items went back after the save

  // Another game goes on, then the save comes back.
  gPlayer->Subsystem()->setValue("elsewhere");
  // These changes are made after the save, so the load has to undo them: the other subsystem, the
  // gunship, the cleared objectives and the object count of 0.
  gPlayer->Statistics()->countDestroyedEnemy("gunship");
  Run("engine_Execute('player.objectives', 'clear') service.objcount = 0");
  // The old ship is deleted and given a tick to disappear, so the ship found under obj.hero later
  // can only come from the save.
  hero->Delete();
  Tick(10.0f);
  Run("engine_Execute('player', 'load', 'save_1')");
  Tick(10.0f);
  EXPECT_EQ(gPlayer->Subsystem()->Value(), "demo");
  EXPECT_EQ(Get("scenesLoaded[1]"), "demo");
  EXPECT_EQ(Get("service.objcount"), "41");
  EXPECT_EQ(Get("objectives.text.kill"), "Destroy the raiders");
  EXPECT_EQ(gPlayer->LoadedLocations()->GetChildCount(), 1);
  // The statistics are back to the moment of the save: the first entry is the raider with its one
  // kill, not the gunship counted since.
  auto* raider = dynamic_cast<TGameStastisticEnemyCounter*>(gPlayer->Statistics()->DestroyedEnemyes()->Children()[0]);
  EXPECT_EQ(raider->NameText()->Value(), "raider");
  EXPECT_EQ(raider->Counter()->Value(), 1);
  auto* ship = Node<TGameObject>("obj.hero");
  ASSERT_NE(ship, nullptr);
  EXPECT_NE(ship, hero);
  // The player's link must point to the restored ship; the old pointer is of no use after the
  // deletion.
  EXPECT_EQ(gPlayer->GetShip(), ship);
  auto* lasting = dynamic_cast<TTimingDamage*>(ship->Effects()->FindChild("timingDmg"));
  ASSERT_NE(lasting, nullptr);
  EXPECT_EQ(lasting->DmgType()->Value(), 4);
  std::set<std::string> items;
  for (TBaseGameObject* item : ItemsTable()->Children())
    if (item) items.insert(item->Name());
  EXPECT_EQ(items, (std::set<std::string>{"mine", "loose"}));
}

TEST_F(ProfilesTest, ALoadWithoutThePlayersFileChangesNothing) {
  Hero();
  gPlayer->Subsystem()->setValue("demo");
  // The save's folder exists but is empty, so the load gets past finding the save and is refused
  // for the missing player.lua.
  fs::create_directories(SaveFolder("save_5"));
  Run("engine_Execute('player', 'load', 'save_5')");
  EXPECT_EQ(gPlayer->Subsystem()->Value(), "demo");
  EXPECT_NE(gPlayer->GetShip(), nullptr);
  EXPECT_EQ(Get("tostring(scenesLoaded[1])"), "nil");
  EXPECT_NE(Errors().find("the save save_5 is damaged: player.lua: the file is missing"), std::string::npos);
}

// What a load that is refused must leave as it was: the running game's
// ship, place, objectives and the hooks that end a game and load a scene.
struct GameSnapshot {
  // Compared as a pointer, so a ship deleted and rebuilt with equal values still counts as a
  // change.
  TGameObject* ship;
  std::string subsystem;
  std::string objective;
  // Three counts joined by "|": games ended, scenes loaded, chapters started. One hook call more,
  // and the text differs.
  std::string hooks;
  bool operator==(const GameSnapshot&) const = default;
};

class SavesTest : public ProfilesTest {
 protected:
  void SetUp() override {
    // The base class has to set up first, because the Run below needs its Lua state.
    ProfilesTest::SetUp();
    // beforeLoadGame only counts. startSavedChapter records the chapter it is given and then calls
    // restoreSavedShip, so a load that goes this way still gets its ship.
    Run("gameEnds = 0 function beforeLoadGame() gameEnds = gameEnds + 1 end "
        "chaptersStarted = {} function startSavedChapter(p) table.insert(chaptersStarted, p) restoreSavedShip() end");
  }
  GameSnapshot Snapshot() {
    // The values stand in the order of the struct's fields; three of them are strings, so a swap
    // would compile unnoticed.
    return {gPlayer->GetShip(), gPlayer->Subsystem()->Value(), Get("tostring(objectives.text.kill)"),
            Get("gameEnds .. '|' .. #scenesLoaded .. '|' .. #chaptersStarted")};
  }
  // The running game: the hero in "demo", an objective, a kill counted.
  TGameObject* RunningGame() {
    TGameObject* hero = Hero();
    gPlayer->Subsystem()->setValue("demo");
    Run("engine_Execute('player.objectives', 'add', 'kill', 'Destroy the raiders')");
    return hero;
  }
};

TEST_F(SavesTest, ADamagedSaveIsToldAndTheGameStaysAsItWas) {
  RunningGame();
  ASSERT_EQ(Get("saveGameAdv('before the raid', nil, nil)"), "save_1");
  const std::string marker = root_ + "/ran_a_command";
  auto cut = [](const std::string& file) { fs::resize_file(file, fs::file_size(file) / 2); };
  auto replace = [](const std::string& text) {
    return [text](const std::string& file) { std::ofstream(file, std::ios::binary) << text; };
  };
  auto prepend = [](const std::string& text) {
    return [text](const std::string& file) {
      std::ifstream in(file, std::ios::binary);
      const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The whole text is in memory and the file closed before it is opened for writing, since
      // opening it that way empties it.
      in.close();
      std::ofstream(file, std::ios::binary) << text << "\n" << saved;
    };
  };
  // Puts a compiled Lua chunk in the file's place; the load has to refuse it for being compiled,
  // without running it.
  auto stall = [](const std::string& file) {
    fs::copy_file(vesk_test::SourceDir() + "/tests/core/fixtures/pship_one_byte_stall.luac", file,
                  fs::copy_options::overwrite_existing);
  };
  // One kind of damage: the file it is done to, the function that does it, and how the reason in
  // the error log must begin.
  struct Case {
    const char* file;
    std::function<void(const std::string&)> damage;
    const char* why;
  };
  // Cut files no longer parse. The prepended command would create the marker file if it ran, and
  // the endless loop would hang the game. "exec_table = 5" is valid Lua, but holds no table, so it
  // must be caught by its content.
  const Case cases[] = {
      {"player.lua", cut, "player.lua: "},
      {"items.lua", cut, "items.lua: "},
      {"pship.lua", cut, "pship.lua: "},
      {"info.lua", cut, "info.lua: "},
      {"player.lua", prepend("io.popen('touch " + marker + "'):close()"), "player.lua: "},
      {"info.lua", replace("while true do end"), "info.lua: "},
      {"pship.lua", stall, "pship.lua: refused: compiled Lua"},
      {"items.lua", replace("exec_table = 5"), "items.lua: it holds no saved table"},
      {"player.lua", [](const std::string& file) { fs::remove(file); }, "player.lua: the file is missing"},
  };
  // Taken once, before the first case, so a small change left by one refused load shows in every
  // later comparison too.
  const GameSnapshot before = Snapshot();
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the good save_1, so the damage of one case never adds
    // to that of the next.
    fs::remove_all(SaveFolder("save_9"));
    fs::copy(SaveFolder("save_1"), SaveFolder("save_9"));
    c.damage(SaveFolder("save_9") + "/" + c.file);
    Run("engine_Execute('player', 'load', 'save_9')");
    // Gives anything the load may have put off a chance to happen before the snapshots are
    // compared.
    Tick(10.0f);
    EXPECT_NE(Errors().rfind("the save save_9 is damaged: " + std::string(c.why)), std::string::npos) << c.why;
    EXPECT_TRUE(Snapshot() == before) << c.file << " " << Snapshot().hooks;
  }
  EXPECT_FALSE(fs::exists(marker));
  // The undamaged save loads.
  Run("engine_Execute('player', 'load', 'save_1')");
  // Each hook has run exactly once, for this load, so none of the refused loads reached them.
  EXPECT_EQ(Get("gameEnds .. '|' .. #chaptersStarted"), "1|1");
}

TEST_F(SavesTest, ASaveWithoutALocationStartsTheChapter) {
  // New Game's first save, taken before its chapter loads; and one of a
  // second New Game, whose player still names the first game's system.
  gPlayer->newProfile("pilot", "Ann");
  Run("engine_Execute('player', 'load', 'save_0')");
  EXPECT_EQ(Get("chaptersStarted[1]"), "");
  gPlayer->Subsystem()->setValue("demo");
  gPlayer->CurPartId()->setValue("demo");
  ASSERT_EQ(Get("saveGameAdv('main', nil, nil)"), "save_1");
  Run("engine_Execute('player', 'load', 'save_1')");
  EXPECT_EQ(Get("chaptersStarted[2]"), "demo");
  // Neither save lists a loaded location, so both loads go through startSavedChapter and no scene
  // is loaded directly.
  EXPECT_EQ(Get("#scenesLoaded"), "0");
}

TEST_F(SavesTest, NoSaveOfALostShipAndTheCockpitFlagGoesWithTheView) {
  TGameObject* hero = RunningGame();
  hero->IsDestroyed()->setValue(1);
  EXPECT_EQ(Get("saveGameAdv('dead', nil, nil)"), "");
  EXPECT_NE(Errors().find("the player's ship is destroyed"), std::string::npos);
  // A refused save leaves the current save as it was and uses up no id: the successful one further
  // down still becomes save_1.
  EXPECT_EQ(gPlayerSettings->CurSave()->Value(), "save_0");
  EXPECT_FALSE(fs::exists(SaveFolder("save_1")));

  hero->IsDestroyed()->setValue(0);
  gPlayer->CockpitOn();
  ASSERT_EQ(gPlayer->IsCockpitMode()->Value(), 1);
  ASSERT_EQ(Get("saveGameAdv(nil, nil, nil)"), "save_1");
  EXPECT_EQ(gPlayer->IsCockpitMode()->Value(), 0) << "the save ended the cockpit's use";
  // Set by hand, with no cockpit view behind it, to show that the load itself clears the flag.
  gPlayer->IsCockpitMode()->setValue(1);
  Run("engine_Execute('player', 'load', 'save_1')");
  EXPECT_EQ(gPlayer->IsCockpitMode()->Value(), 0);
}

TEST_F(SavesTest, ANewGameKeepsTheEarlierGamesSavesInTheList) {
  RunningGame();
  ASSERT_EQ(Get("saveGameAdv('first game', nil, nil)"), "save_1");
  // A new game under an existing profile name keeps the folder and its saves, and its first save
  // takes the next free id instead of save_0.
  gPlayer->newProfile("pilot", "Ann");  // New Game again
  EXPECT_EQ(gPlayerSettings->CurSave()->Value(), "save_2");
  Run("engine_SetVar('ini.playerProfile', 'pilot') engine_Execute('playerSettings', 'updateSaveNames')");
  std::vector<std::string> names;
  for (TBaseGameObject* save : gPlayerSettings->Saves()->Children()) {
    names.push_back(save->GetObj("name")->stringValue());
    EXPECT_EQ(save->GetObj("savedAt")->stringValue().size(), 16u) << save->Name();
  }
  // The order is save_0, save_1, save_2. Both new games call their first save "main", so the names
  // repeat while the ids do not.
  EXPECT_EQ(names, (std::vector<std::string>{"main", "first game", "main"}));
}

TEST_F(SavesTest, ADamagedProfileIsToldSetAsideAndItsSavesStay) {
  RunningGame();
  ASSERT_EQ(Get("saveGameAdv(nil, nil, nil)"), "save_1");
  const std::string settings = gProfilesPath + "pilot/settings.lua";
  // A settings file that never finishes when run: it has to be reported as damaged, not hang the
  // game.
  std::ofstream(settings, std::ios::binary) << "while true do end";
  gPlayer->loadProfile("pilot");
  EXPECT_NE(Errors().find(settings + " is damaged: "), std::string::npos);
  EXPECT_TRUE(fs::exists(settings + ".damaged"));
  // The file is moved, not copied, so its place is free for new settings while the damaged text is
  // kept beside it.
  EXPECT_FALSE(fs::exists(settings));
  EXPECT_EQ(Profile(), "pilot");
  // save_0 and save_1 are still on disk. Counting from the start again because the settings are
  // unreadable would overwrite them.
  EXPECT_EQ(Get("engine_Execute('player', 'getNewSaveId')"), "save_2") << "no save is written over";
}

// The save the build before this format wrote (compiled, by its own save
// path: New Game, raider1 down, Save) loads; one older than the mission's
// state is refused.
TEST_F(SavesTest, TheBuildBeforesSaveLoadsAndAnOlderOneIsRefused) {
  // Makes the profile's folder with its save_0; the copied saves take the ids 7 and 1, which are
  // still free.
  gPlayer->newProfile("pilot", "Ann");
  gPlayer->Subsystem()->setValue("elsewhere");
  fs::copy(vesk_test::SourceDir() + "/tests/game/fixtures/old_save", SaveFolder("save_7"));
  Run("engine_Execute('player', 'load', 'save_7')");
  EXPECT_NE(Errors().find("the save save_7 is damaged: it is too old for this build of the game"), std::string::npos);
  EXPECT_EQ(gPlayer->Subsystem()->Value(), "elsewhere");

  fs::copy(vesk_test::SourceDir() + "/tests/game/fixtures/previous_build_save", SaveFolder("save_1"));
  Ship("wingman", "playership1");  // the world has the fighter's description
  Run("engine_Execute('player', 'load', 'save_1')");
  Tick(10.0f);
  EXPECT_EQ(Get("scenesLoaded[1]"), "demo");
  EXPECT_EQ(gPlayer->CurPartId()->Value(), "demo");
  EXPECT_EQ(gPlayer->LoadedLocations()->GetChildCount(), 1);
  // The mission's state comes back as children of the player, so the node must exist although
  // nothing in this test created it.
  EXPECT_NE(gPlayer->FindChild("missionTime"), nullptr);
  auto* ship = Node<TGameObject>("obj.pship");
  ASSERT_NE(ship, nullptr);
  EXPECT_EQ(gPlayer->GetShip(), ship);
  EXPECT_GT(ItemsTable()->GetChildCount(), 3);
  // engine_IsVar gives 1 for a variable that exists, so a sum of 2 means that both objectives were
  // restored.
  EXPECT_EQ(Get("engine_IsVar('player.objectives.kill') + engine_IsVar('player.objectives.dock')"), "2");
}

}  // namespace
