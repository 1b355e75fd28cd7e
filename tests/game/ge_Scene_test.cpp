/*
 * Runs the scene, location and chapter code against Lua stubs that note each call instead of
 * carrying it out. The fixture swaps the script functions for recorders that append lines to the
 * table said; a test then prepares a location, runs a load or unload step and compares the lines
 * that Said returns. Other tests steer the code through script variables and stubbed answers, and
 * read back results, log entries or the captured messages. Location events fire in later frames,
 * so those tests tick before they look.
 */
#include "game/ge_Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <lua.hpp>
#include <string>
#include <vector>

#include "core/ScriptFunctions.h"
#include "game/ge_Player.h"
#include "game/ge_ShellScript.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;

// The scene's Lua statements land in `said` instead of the demo scripts; the
// engine's location loader answers a fixed handle.
class SceneLoadTest : public scene_test::SceneTest {
 protected:
  // The base SetUp has to come first, since Run needs its Lua machine. The recorder joins its
  // arguments with spaces and counts them with select('#'), so a nil appears as the word nil
  // instead of cutting the line short. The metatable on loc answers any function name with a
  // recorder, which lets location scripts be called without being defined.
  void SetUp() override {
    SceneTest::SetUp();
    Run("said = {} "
        "local function say(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring(select(i, ...)) end "
        "  table.insert(said, table.concat(t, ' ')) end "
        "engine_LoadLocation = function(m) say('LoadLocation', m) return '77' end "
        "loadLocationFiles = function(l) say('files', l) end "
        "engine_AssignLocationToUHelper = function(h, n) say('assign', h, n) end "
        "updateLocalHelpers = function(s, l, h) say('local', s, l, h) end "
        "sceneCreateObj = function(d) say('CreateObj', d.id, d.class, d.max_name, d.location, d.spacemodel) end "
        "addTrigger = function(d) say('addTrigger', d.SOClass, d.id, d.max_name, d.location) end "
        "loc = setmetatable({}, {__index = function(t, k) return function() say('loc', k) end end})");
    // These two do nothing, so calls to them leave no line in said.
    Run("updatePlayerShip = function() end updateSelectedShip = function() end");
  }
  // Reads entries up to the first that comes back empty, then resets the table, so each call
  // returns only what was recorded since the last one. A recorded empty line would end the reading
  // early.
  std::vector<std::string> Said() {
    std::vector<std::string> lines;
    for (int i = 1; !Get("said[" + std::to_string(i) + "]").empty(); ++i)
      lines.push_back(Get("said[" + std::to_string(i) + "]"));
    Run("said = {}");
    return lines;
  }
  // Creates the location from C++ below the subsystem sys, so a name with quotes or brackets in it
  // needs no escaping here. The subsystem gets a mesh of its own, which differs from the one a
  // test may give the location.
  TGameLocation* Location(const std::string& name) {
    Run("engine_AddVar('scene', 'sys') engine_SetVar('scene.sys.mesh', 'system.cm')");
    auto* subsystem = Node<TGameSubsystem>("scene.sys");
    return dynamic_cast<TGameLocation*>(CreateGameObject("TGameLocation", name, subsystem->Locations()));
  }
  // Adds a helper in one of two shapes. Without members the entry is a single leaf, so dock under
  // trigger is later addressed as trigger:dock. With members it is a group, and rock with members
  // 1 and 2 gives mesh:rock1 and mesh:rock2. The list must already exist among the location's
  // helpers.
  void AddHelper(TGameLocation* location, const std::string& list, const std::string& entry,
                 const std::vector<std::string>& members = {}) {
    TBaseGameObject* entries = location->Helpers()->GetObj(list);
    if (members.empty()) {
      CreateChild<TGameObjectStringParam>(entry, entries);
      return;
    }
    auto* group = CreateChild<TBaseGameObjectList>(entry, entries);
    for (const std::string& member : members) CreateChild<TGameObjectStringParam>(member, group);
  }
};

TEST_F(SceneLoadTest, StartUpMakesTheSceneAndTheChapterListOfTheirClasses) {
  EXPECT_NE(Node<TGameScene>("scene"), nullptr);
  EXPECT_EQ(gGameScene, Node<TGameScene>("scene"));
  EXPECT_NE(Node<TGamePartsList>("parts"), nullptr);
  // No class is named in these calls: the list that receives the new child decides what it
  // becomes.
  Run("engine_AddVar('scene', 'sys') engine_AddVar('scene.sys.locations', 'arena') engine_AddVar('parts', 'demo')");
  EXPECT_NE(Node<TGameSubsystem>("scene.sys"), nullptr) << "a scene's children are subsystems";
  EXPECT_NE(Node<TGameLocation>("scene.sys.locations.arena"), nullptr) << "a subsystem's locations are locations";
  EXPECT_NE(Node<TGamePart>("parts.demo"), nullptr);
  // The scale is there without any script having set it.
  EXPECT_EQ(Get("engine_GetVar('scene.sys.minimap.scale')"), "1000");
}

// A name is Lua data everywhere it goes: a quote in it stays in the name.
TEST_F(SceneLoadTest, LocationLoadRunsItsStepsInOrderWithEveryNameQuoted) {
  const std::string name = "ar\"ena";
  TGameLocation* location = Location(name);
  location->GetObj("mesh")->stringUpdate("arena.cm");
  AddHelper(location, "mesh", "rock", {"1", "2"});
  AddHelper(location, "gen", "raider", {"1", "2"});
  AddHelper(location, "trigger", "dock");
  AddHelper(location, "anchor", "patrol", {"1"});
  // CreateObj is pointed at the recorder for this test, because its helpers lead to objects being
  // created. The subsystem's onLoad writes its own line, so its place in the order can be checked.
  Run("CreateObj = sceneCreateObj "
      "engine_SetVar('scene.sys.onLoad', 'table.insert(said, \\'subsystem onLoad\\')')");
  location->LoadFunc();
  // The location's own mesh is loaded, not the subsystem's system.cm, and the handle 77 from that
  // first step is passed on to the assign and local steps. Mesh helpers become scenic objects with
  // the group name as their space model; gen helpers take the group name as their class and have
  // no space model, hence nil.
  const std::vector<std::string> expected = {
      "LoadLocation arena.cm",
      "files " + name,
      "assign 77 location:" + name,
      "local sys " + name + " 77",
      "CreateObj rock1 scenic mesh:rock1 " + name + " rock",
      "CreateObj rock2 scenic mesh:rock2 " + name + " rock",
      "CreateObj raider1 raider gen:raider1 " + name + " nil",
      "CreateObj raider2 raider gen:raider2 " + name + " nil",
      "addTrigger 12 dock trigger:dock " + name,
      "addTrigger 13 patrol1 anchor:patrol1 " + name,
  };
  EXPECT_EQ(Said(), expected);
  EXPECT_EQ(location->Loaded()->Value(), 1);
  EXPECT_EQ(location->Hex()->Value(), "77");
  // The C++ literal yields ar\"ena inside a single-quoted Lua string, which Lua reads as ar"ena,
  // the name the location was given.
  EXPECT_EQ(Get("engine_GetVar('player.loadedLocations." + std::string("ar\\\"ena") + "')"), name);
  // The onLoad event fires in the next frame: the location's own scripts, by name.
  Tick(0.0f);
  Tick(0.0f);
  const std::vector<std::string> onLoad = Said();
  // Keeps at most the last three lines. The min stops the iterator from going before the beginning
  // when fewer were recorded, so a shortfall fails the comparison instead of reading out of
  // bounds.
  const std::vector<std::string> last(onLoad.end() - std::min<size_t>(onLoad.size(), 3), onLoad.end());
  EXPECT_EQ(last,
            (std::vector<std::string>{"loc " + name + "_npc", "loc " + name + "_startscript", "subsystem onLoad"}))
      << "the subsystem's onLoad follows the location's";
}

TEST_F(SceneLoadTest, RepeatedLoadAndUnloadOfAnUnloadedLocationAreOnlyLogged) {
  TGameLocation* location = Location("arena");
  location->LoadFunc();
  location->LoadFunc();
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TGameLocation.LoadFunc error: попытка повторной загрузки локации"),
            std::string::npos);
  EXPECT_EQ(location->Loaded()->Value(), 1) << "the repeated load still runs";
  location->UnloadFunc();
  location->UnloadFunc();
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TGameLocation.UnloadFunc error: попытка выгрузки незагруженной"),
            std::string::npos);
  // Neither repeat raises a captured message; the errors are found in the log file alone.
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(SceneLoadTest, UnloadDeletesTheLocationsObjectsButThePlayersShip) {
  TGameLocation* location = Location("arena");
  location->LoadFunc();
  // The player's ship is known both to the global and to gPlayer, so both are set to the same
  // object.
  player = Ship("mine", "enemyfighter1", 0.0f, false);
  gPlayer->setShip(player);
  Ship("theirs", "enemyfighter2", 0.0f, false);
  Ship("elsewhere", "enemyfighter2", 0.0f, false);
  // Puts the player's ship in the arena as well, so it survives for being the player's and not for
  // being somewhere else. The third ship gets no location and must be left alone.
  Run("engine_SetVar('obj.mine.location', 'arena') engine_SetVar('obj.theirs.location', 'arena')");
  location->UnloadFunc();
  EXPECT_EQ(Get("engine_IsVar('obj.mine')"), "1");
  EXPECT_EQ(Get("engine_IsVar('obj.theirs')"), "0");
  EXPECT_EQ(Get("engine_IsVar('obj.elsewhere')"), "1");
  EXPECT_EQ(Get("engine_IsVar('player.loadedLocations.arena')"), "0");
}

// The name a]]b would close a Lua long-bracket string early, so it shows whether the name is
// quoted properly on both routes.
TEST_F(SceneLoadTest, BeginLoadChoosesByTheLocationsKind) {
  struct Case {
    const char* setting;
    std::vector<std::string> said;
  };
  Run("toBlack = function(s) table.insert(said, 'toBlack ' .. s) end "
      "realLoadLocation = function(l) table.insert(said, 'real ' .. l) end");
  // A cut scene hands toBlack the load statement as text, with the name quoted inside it, while a
  // normal location calls realLoadLocation directly.
  const Case cases[] = {
      {"isCutScene", {"toBlack realLoadLocation(\"a]]b\")"}},
      {"isNormalLocation", {"real a]]b"}},
  };
  for (const Case& c : cases) {
    TGameLocation* location = Location("a]]b");
    location->GetObj(c.setting)->stringUpdate("1");
    location->BeginLoadFunc();
    EXPECT_EQ(Said(), c.said) << c.setting;
    // The next case creates a location of the same name, so this one is deleted and given a tick
    // first.
    location->Delete();
    Tick(0.0f);
  }
  TGameLocation* background = Location("menu");
  // The backdrop flag sits on the subsystem, not on the location.
  Run("engine_SetVar('scene.sys.isBackgroundRoot', '1')");
  background->BeginLoadFunc();
  EXPECT_TRUE(Said().empty()) << "a backdrop's locations load through their own scripts";
}

TEST_F(SceneLoadTest, NextChapterGoesByNumberFromTheCurrentOne) {
  Run("for i, c in ipairs({{'one', 1}, {'twoA', 2}, {'twoB', 2}, {'extra', 9999999}}) do "
      "  engine_AddVar('parts', c[1]) engine_SetVar('parts.' .. c[1] .. '.partNumber', tostring(c[2])) end");
  struct Case {
    const char* current;
    const char* next;
  };
  // With no current chapter, or an unknown one, the lowest number wins. From number 1 the next is
  // 2, which twoA and twoB share, and the answer is twoA.
  const Case cases[] = {{"", "one"}, {"missing", "one"}, {"one", "twoA"}};
  for (const Case& c : cases) {
    Run(std::string("engine_SetVar('player.curPartId', '") + c.current + "')");
    EXPECT_EQ(Get("engine_Execute('parts', 'getNextPartId')"), c.next) << c.current;
  }
  // Both chapters numbered 2 count as the last: the other one with that number is not a successor,
  // and neither is extra with 9999999.
  for (const char* last : {"twoA", "twoB"}) {
    Run(std::string("engine_SetVar('player.curPartId', '") + last + "')");
    EXPECT_EQ(FatalOf([&] { Node<TGamePartsList>("parts")->getNextPart(); }),
              std::string("TGamePartsList.getNextPart error: часть ") + last + " -ПОСЛЕДНЯЯ!!!");
  }
}

TEST_F(SceneLoadTest, LoadPartLoadsItsSceneAndBecomesCurrent) {
  Run("loadScene = function(s, x) table.insert(said, 'loadScene ' .. s .. '|' .. x) end "
      "engine_AddVar('parts', 'demo') engine_SetVar('parts.demo.sceneId', 'de\"mo')");
  Node<TGamePartsList>("parts")->GetObj("demo");
  lua_State* state = machine_.State();
  // Execute is called directly, so the stack is laid out as a script call would leave it: path,
  // action, argument.
  lua_settop(state, 0);
  lua_pushstring(state, "parts");
  lua_pushstring(state, "loadPart");
  lua_pushstring(state, "demo");
  Node<TGamePartsList>("parts")->Execute(state);
  EXPECT_EQ(Said(), std::vector<std::string>{"loadScene de\"mo|"});
  EXPECT_EQ(Get("engine_GetVar('player.curPartId')"), "demo");
  lua_settop(state, 2);
  EXPECT_EQ(FatalOf([&] {
              // Keeps the path at position 1 and puts the unknown action at position 2.
              lua_settop(state, 1);
              lua_pushstring(state, "jump");
              Node<TGamePartsList>("parts")->Execute(state);
            }),
            "TGamePartsList.Execute error: action- \"jump\" не используется");
}

// The AI's attack score from the scripts' answers: unwilling attackers and
// unseen targets score 0; "seen" is cut toward zero and capped at 100.
TEST_F(SceneLoadTest, AttackScoreFollowsLoyaltyReputationAndSight) {
  lua_register(machine_.State(), "attackScore", ProtectedHandler<engine_AttackActuality>);
  // Apart from the score, the fields are what the stubs answer or, for the range, what is passed
  // in. The texts stay texts, as the scripts would return them.
  struct Case {
    int loyalty;
    int reputation;
    const char* sensibility;
    const char* invisibility;
    const char* range;
    double score;
  };
  // Seen is the sensibility less the invisibility, less 2 at range 1000: 3 - 0.4 - 2 = 0.6, cut to
  // 0, so the score is 0 despite the willingness of 140. A visible target scores willingness plus
  // seen, less 1 at that range: 140 + 8 - 1 = 147. In the last row -50 and the reputation of -10
  // make -60, which counts as 60.
  const Case cases[] = {
      {60, 50, "100", "0", "0", 0.0},                 // d + rep = 0: no wish to attack
      {10, 0, "10", "0", "1000", 140.0 + 8.0 - 1.0},  // seen 10 - 2 = 8
      {10, 0, "3", "0.4", "1000", 0.0},               // seen 0.6 cut to 0: unseen
      {10, 0, "4", "0.5", "0", 140.0 + 3.0},          // seen 3.5 cut to 3
      {10, 0, "500", "0", "0", 140.0 + 100.0},        // capped at 100
      {60, -10, "20", "0", "0", 60.0 + 20.0},         // d = -50
  };
  // The stubs are redefined for each row. The last one answers the sensibility for that key and
  // the invisibility for every other key.
  for (const Case& c : cases) {
    Run("getAlParam = function(a, k) if k == 'loyalty' then return '" + std::to_string(c.loyalty) +
        "' end return '' end "
        "getShipFraction = function(t) return 'f' end "
        "getShipFractRep = function(a, f) return '" +
        std::to_string(c.reputation) +
        "' end "
        "getRoundShipParamVar = function(o, k, v) if k == 'sensibility' then return '" +
        c.sensibility + "' end return '" + c.invisibility + "' end");
    EXPECT_DOUBLE_EQ(std::stod(Get(std::string("attackScore('a\"x', 't', '") + c.range + "')")), c.score)
        << c.loyalty << " " << c.sensibility << " " << c.range;
  }
  // The names reach Lua as data.
  Run("seenNames = {} getRoundShipParamVar = function(o, k, v) table.insert(seenNames, o) return '1' end");
  // Only the side effect matters here: the stub notes whose parameter is asked for, first the
  // attacker's and then the target's.
  Get("attackScore('a\"x', 't]]', '0')");
  EXPECT_EQ(Get("seenNames[1]"), "a\"x");
  EXPECT_EQ(Get("seenNames[2]"), "t]]");
}

TEST_F(SceneLoadTest, ObjectSpeedIsZeroWithoutUnitsAndRefusesHandlesOfOtherThings) {
  lua_register(machine_.State(), "speedOf", ProtectedHandler<engine_GetObjSpeed>);
  Ship("still", "enemyfighter1", 0.0f, false);
  EXPECT_EQ(Get("speedOf(engine_GetHex('obj.still'))"), "0");
  // The handle itself is genuine, so the refusal depends on what kind of object it leads to.
  EXPECT_NE(FatalOf([&] { Run("speedOf(engine_GetHex('obj'))"); }), "") << "a list is no scene object";
}

// Selection and cursor by handle: a live scene object, or "0" for none;
// anything else is refused like text that is no handle.
TEST_F(SceneLoadTest, SelectionAndCursorTakeLiveSceneObjectsOrNone) {
  // In this Lua state the name now hides the standard select, which the fixture's recorder uses,
  // so nothing should be recorded after this line.
  lua_register(machine_.State(), "select", ProtectedHandler<engine_UpdateSelectedShip>);
  lua_register(machine_.State(), "point", ProtectedHandler<engine_SetCursorObj>);
  TGameObject* target = Ship("target", "enemyfighter2", 0.0f, false);
  // One function is given the handle as text and the other as a number, so both forms are covered;
  // clearing with '0' and 0 below does the same.
  Run("select(engine_GetHex('obj.target')) point(tonumber(engine_GetHex('obj.target')))");
  EXPECT_EQ(gPlayer->SelectedObject(), target);
  EXPECT_EQ(gPlayer->CursorObject(), target);
  Run("select('0') point(0)");
  EXPECT_EQ(gPlayer->SelectedObject(), nullptr);
  EXPECT_EQ(gPlayer->CursorObject(), nullptr);
  for (const char* call : {"select(engine_GetHex('obj'))", "point(tonumber(engine_GetHex('obj')))"}) {
    const size_t before = capture_.Messages().size();
    FatalOf([&] { Run(call); });
    ASSERT_GT(capture_.Messages().size(), before) << call;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(capture_.Messages()[before].rfind("Exception zks2i", 0), 0u) << call;
  }
}

}  // namespace
