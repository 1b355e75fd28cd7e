/*
 * Drives the physics script functions end to end: each test places ships in a test world, runs Lua
 * text against them and then reads the autopilot, the physics parameters or the returned number.
 * Commands name a ship by its id under "obj", while the range and gun functions take mostly handle
 * text. Fatal faults come back as text from Run, and softer complaints about missing arguments
 * land in console_. Both the Lua host and the console hook are globals, so the fixture installs
 * its own and puts the old ones back afterwards.
 */
#include "physics/PE_Script.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "physics/PE_MovePoint.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// "obj" nodes with "ph" and "hex" links over physical units, and a Lua host
// with every script function.
class PhysicsScript : public ::testing::Test {
 protected:
  // The old globals are captured in the initializer list, before the body below overwrites them.
  PhysicsScript() : restore_(gLuaMachine, gPhysicsLinks) {
    CreateGlobalObjects();
    // The "obj" list hangs under gGlobalObjects, so the global tree has to be created first.
    objects_ = CreateChild<TBaseGameObjectList>("obj", gGlobalObjects);
    machine_.Open();
    gLuaMachine = &machine_;
    gPhysicsLinks.consoleLine = [this](const std::string& line) { console_.push_back(line); };
  }
  ~PhysicsScript() override {
    // The list belongs to the global tree and goes with it, so the pointer is dropped first. This
    // body runs before any member is destroyed, so the units that the "ph" and "hex" links refer
    // to are still there while the tree is freed.
    objects_ = nullptr;
    FreeGlobalObjects();
  }

  TBaseRenderUnit* Ship(const std::string& id, const D3DXVECTOR3& at, float radius = 10.0f) {
    TShipPhysicParams p = ShipParams(PH_KIND_SMALL);
    p.CollDist = 1.0f;
    TBaseRenderUnit* unit = world_.Add(p, at, radius, {}, id);
    auto* node = CreateChild<TBaseGameObjectList>(id, objects_);
    CreateChild<TGameObjectFreeLink>("ph", node)->setValue(TestWorld::Physics(unit));
    CreateChild<TGameObjectFreeLink>("hex", node)->setValue(unit);
    return unit;
  }
  // Runs a Lua statement; the first report when it ended the program.
  std::string Run(const std::string& command) {
    // Remembering the count keeps reports from earlier runs out of the answer, so one test can
    // provoke several faults in a row.
    const size_t before = capture_.Messages().size();
    try {
      machine_.RunCommand(command);
    } catch (const ReportedFatal&) {
      // "halt" marks a program that ended without a new report; an empty string means the
      // statement ran through.
      return capture_.Messages().size() > before ? capture_.Messages()[before] : "halt";
    }
    return "";
  }
  // Passes the value through the Lua global "result". Run's report is dropped here, so the
  // expression must succeed: after a fault "result" would still hold the value of an earlier call,
  // or text that std::stod rejects with an exception.
  double Number(const std::string& expression) {
    Run("result = " + expression);
    return std::stod(script_GetString("result"));
  }

  ErrorCapture capture_;
  TestWorld world_;
  TLuaMachine machine_;
  TBaseGameObjectList* objects_ = nullptr;
  std::vector<std::string> console_;
  // Declared last so that it is destroyed first: the globals stop referring to machine_ and
  // console_ before those two go away.
  RestoreGlobals<TLuaMachine*, PhysicsLinks> restore_;
};

TEST_F(PhysicsScript, CommandsDriveTheAutopilot) {
  Ship("leader", {0, 0, 0}, 20.0f);
  TBaseRenderUnit* ship = Ship("ship1", {-500, 0, 0}, 10.0f);
  TNPCPhysicComponent* npc = TestWorld::Autopilot(ship);
  // The leader was added first, so it is unit 0.
  TNPCPhysicComponent* lead = TestWorld::Autopilot(world_.units[0]);

  EXPECT_EQ(Run("engine_PhCommand('ship1', 'goToPoint', '', '10.5', '-2', '3')"), "");
  EXPECT_TRUE(npc->TestState(DOMOVETOPOINT));
  D3DXVECTOR3 point;
  npc->GetMovePoint()->GetPosition(point);
  ExpectVectorNear(point, D3DXVECTOR3(10.5f, -2, 3));

  EXPECT_EQ(Run("engine_PhCommand('ship1', 'followToObj', '', 'leader', '200', 'any', '1')"), "");
  EXPECT_TRUE(npc->TestState(DOFOLLOWTOOBJECT | FOLLOWUSERUNDOWN));
  // 200 asked for + 10 radius of ship1 = 210; the leader's radius of 20 does not count.
  EXPECT_FLOAT_EQ(npc->FollowDistance(), 210.0f);  // plus its own radius
  EXPECT_EQ(lead->Formation().size(), 1u);

  // This order replaces the earlier one entirely: the distance goes from 210 to 300, the flag is
  // cleared, and the ship moves from the leader's formation to its followers.
  EXPECT_EQ(Run("engine_PhCommand('ship1', 'maneur', '', 'follow', 'leader')"), "");
  EXPECT_FLOAT_EQ(npc->FollowDistance(), 300.0f);
  EXPECT_FALSE(npc->TestState(FOLLOWUSERUNDOWN));
  EXPECT_TRUE(lead->Formation().empty());
  EXPECT_EQ(lead->Followers().size(), 1u);

  const uint64_t before = npc->States();
  EXPECT_EQ(Run("engine_PhCommand('ship1', 'jump', '', '1')"), "");
  EXPECT_EQ(npc->States(), before) << "an unknown word does nothing";

  EXPECT_EQ(Run("engine_PhCommand('ship1', 'startFluctuation', '')"), "");
  EXPECT_TRUE(npc->TestState(USEFLUCTUATIONMOVE));

  // The ship is given speed first so that there is something to stop. The check reads the speed
  // limit, not the velocity, after 40 ticks.
  TestWorld::Physics(ship)->SetVelocity(D3DXVECTOR3(50, 0, 0));
  EXPECT_EQ(Run("engine_PhCommand('ship1', 'stop', '')"), "");
  for (int i = 0; i < 40; ++i) world_.Tick(30.0f);
  EXPECT_LT(TestWorld::Physics(ship)->GetMaxSpeed(), 0.01f) << "the limit falls to 0";
}

TEST_F(PhysicsScript, StartFluctuationSetsAStandingWreckDriftingOffItsHeading) {
  TBaseRenderUnit* wreck = Ship("wreck", {0, 0, 0});
  EXPECT_EQ(Run("engine_PhCommand('wreck', 'startFluctuation', '')"), "");
  for (int i = 0; i < 100; ++i) world_.Tick(30.0f);
  D3DVECTOR at{};
  TestWorld::Physics(wreck)->GetPosition(at);
  const D3DXVECTOR3 moved(at);
  // Fatal on purpose, since the angle below divides by this length.
  ASSERT_GT(Vec3Length(moved), 10.0f) << "the wreck stands still";
  // Ahead along its heading (x), tilted off it by the wandering's 30 to 40 degrees.
  const float offHeading = std::acos(moved.x / Vec3Length(moved)) * 57.3f;
  EXPECT_GT(moved.x, 0.0f);
  EXPECT_GT(offHeading, 5.0f);
  EXPECT_LT(offHeading, 60.0f);
}

TEST_F(PhysicsScript, FaultsOfCommandsNameTheirCause) {
  Ship("ship1", {0, 0, 0});
  // Each report is matched as a substring, letter for letter, including the missing space in
  // "teleportship1". Numbers need a decimal point: "1,5" is refused.
  const struct {
    const char* command;
    const char* report;
  } cases[] = {
      {"engine_PhCommand('', 'stop')", "engine_PhCommand: id=\"\""},
      {"engine_PhCommand('ghost', 'stop')", "PhCommand: bpu=nil, id=ghost"},
      {"engine_PhCommand('ship1', 'followToObj', '', 'leader', '')", "phCommand: \"followToObj\" sa[1]=\"\""},
      {"engine_PhCommand('ship1', 'stop', '', '1,5')", "Exception zks2f: _str=1,5: engine_PhCommand stop, id=ship1"},
      {"engine_PhCommand('ship1', 'goToHelperHex', '', '77777')", "puhelper - goToHelperHex for ship1"},
      {"engine_PhCommand('ship1', 'teleport', '', 'x')", "Exception zks2i: _str=x: puhelper - teleportship1"},
  };
  for (const auto& c : cases) {
    const std::string report = Run(c.command);
    EXPECT_NE(report.find(c.report), std::string::npos) << c.command << " gave " << report;
  }
}

TEST_F(PhysicsScript, ACommandWithoutLuaDoesWhatTheScriptFunctionDoesWhileItIsTheEngines) {
  Ship("leader", {0, 0, 0}, 20.0f);
  TNPCPhysicComponent* npc = TestWorld::Autopilot(Ship("ship1", {-500, 0, 0}, 10.0f));
  // The words are the same, in the same order, as the arguments of the script function.
  ASSERT_TRUE(PhCommandDirect({"ship1", "goToPoint", "", "10.5", "-2", "3"}));
  EXPECT_TRUE(npc->TestState(DOMOVETOPOINT));
  D3DXVECTOR3 point;
  npc->GetMovePoint()->GetPosition(point);
  ExpectVectorNear(point, D3DXVECTOR3(10.5f, -2, 3));
  ASSERT_TRUE(PhCommandDirect({"ship1", "followToObj", "", "leader", "200", "any", "1"}));
  EXPECT_FLOAT_EQ(npc->FollowDistance(), 210.0f);
  // A fault reaches the caller with the function's own report.
  try {
    PhCommandDirect({"ghost", "stop", ""});
    ADD_FAILURE() << "no fault";
  } catch (const ReportedFatal&) {
    ASSERT_FALSE(capture_.Messages().empty());
    EXPECT_NE(capture_.Messages().back().find("PhCommand: bpu=nil, id=ghost"), std::string::npos);
  }
  // Once a script put another function in its place, nothing is done without Lua.
  for (const char* replacement :
       {"function engine_PhCommand(...) replaced = true end", "engine_PhCommand = engine_PhRange"}) {
    Run(replacement);
    const uint64_t before = npc->States();
    EXPECT_FALSE(PhCommandDirect({"ship1", "goToPoint", "", "1", "2", "3"})) << replacement;
    EXPECT_EQ(npc->States(), before) << replacement;
  }
}

TEST_F(PhysicsScript, SetObjParamTakesNamesAndAliasesInAnyCase) {
  TBaseRenderUnit* ship = Ship("ship1", {0, 0, 0});
  // A reference, so each later check sees what the script has just written.
  TShipPhysicParams& p = TestWorld::Physics(ship)->Params();
  Run("engine_PhSetObjParam('ship1', 'P5', 90)");
  // Angles are given in degrees and stored in radians: 90 / 57.3 is about 1.571.
  EXPECT_FLOAT_EQ(p.MaxRotateVelocity, 90.0f / 57.3f);
  Run("engine_PhSetObjParam('ship1', 'ph_maxvelocity', '250')");
  EXPECT_FLOAT_EQ(p.MaxVelocity, 250.0f);
  // Setting the maximum also moves the current limit, and the number may arrive as a string.
  EXPECT_FLOAT_EQ(p.CurMaxVelocity, 250.0f);
  Run("engine_PhSetObjParam('ship1', 'p2', 0)");  // a divisor stays above 0
  EXPECT_GT(p.AccelerateTime, 0.0f);
  // Too few arguments only print a console line, whereas the unknown id below ends the program
  // with a report.
  Run("engine_PhSetObjParam('ship1', 'p1')");
  EXPECT_EQ(console_.back(), "Achtung!!! Мало параметров для engine_PhSetObjParam()");
  EXPECT_EQ(Run("engine_PhSetObjParam('ghost', 'p1', 3)"), "engine_PhSetObjParam: ZkAIU=nil, id=ghost");
}

TEST_F(PhysicsScript, RangesMeasureBetweenSurfacesAndCentres) {
  TBaseRenderUnit* a = Ship("a", {0, 0, 0}, 10.0f);
  TBaseRenderUnit* b = Ship("b", {100, 0, 0}, 20.0f);
  const std::string ha = HandleText(a), hb = HandleText(b);
  // Centres are 100 apart; less the radii 10 and 20 that leaves 70 between the surfaces. The Dot
  // variant keeps the full 100.
  EXPECT_DOUBLE_EQ(Number("engine_PhRange('" + ha + "', '" + hb + "')"), 70.0);
  EXPECT_DOUBLE_EQ(Number("engine_PhDotRangeHex('" + ha + "', '" + hb + "')"), 100.0);
  // -1 is the answer when an argument is missing, which no real distance between centres can be.
  EXPECT_DOUBLE_EQ(Number("engine_PhRange('" + ha + "')"), -1.0);
  EXPECT_EQ(console_.back(), "Achtung!!! Мало параметров для engine_PhRange()");
  // A handle of something that is no render unit is refused like malformed text.
  TBaseGameObject* node = FindObjByPath("obj.a");
  EXPECT_NE(Run("engine_PhRange('" + ha + "', '" + HandleText(node) + "')").find("Exception zks2i"), std::string::npos);
  // Without a planet system there is no named point.
  EXPECT_DOUBLE_EQ(Number("engine_PhDotRange('beacon', 'a')"), -1.0);
}

TEST_F(PhysicsScript, GunGettingSeesATargetOnTheGunsAxis) {
  TBaseRenderUnit* gun = Ship("gun", {0, 0, 0});
  TBaseRenderUnit* target = Ship("target", {300, 0, 0});
  // The two muzzle points define the gun's axis, here from x = 0 to x = 10, so it points along +x.
  gun->AddHelper("muzzle0", D3DXVECTOR3(0, 0, 0));
  gun->AddHelper("muzzle1", D3DXVECTOR3(10, 0, 0));
  world_.Tick(30.0f);
  const std::string call = "engine_PhGunGetting('" + HandleText(gun) + "', 'muzzle0', 'muzzle1', ";
  EXPECT_DOUBLE_EQ(Number(call + "1, '" + HandleText(target) + "', '')"), 1.0);
  // From the muzzle, (300, 300, 0) lies 45 degrees off the axis: outside an allowance of 30,
  // inside one of 50.
  TestWorld::Physics(target)->SetPositionD(Vec3dMake(300, 300, 0));
  world_.Tick(30.0f);
  EXPECT_DOUBLE_EQ(Number(call + "30, '" + HandleText(target) + "', '')"), 0.0);
  EXPECT_DOUBLE_EQ(Number(call + "50, '" + HandleText(target) + "', '')"), 1.0);
  // Too few arguments give -1, distinct from 0 for a target off the axis.
  EXPECT_DOUBLE_EQ(Number("engine_PhGunGetting('1', '2')"), -1.0);
}

}  // namespace
