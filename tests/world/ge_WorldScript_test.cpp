// The world's script functions over a small planet system: the texts of
// their faults, the helper lists, ranges and lookups, locations placed on
// helpers with their fogs, and encounter helpers.
#include "game/ge_WorldScript.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "core/LuaQuote.h"
#include "core/MatrixClasses.h"
#include "core/SaveData.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "models/CM_CollDetect.h"
#include "models/CM_Turret.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/world/PlanetSystemWorld.h"

namespace {

using world_test::PlanetSystemTest;

// Drives the script functions through Lua text and judges them by the messages they report or the
// text they return.
class WorldScriptTest : public PlanetSystemTest {
 protected:
  // The first fault the Lua text reports, "" when none.
  std::string FaultOf(const std::string& lua) {
    // The count taken before the run is also the index of the first new message, so earlier faults
    // and any that follow the first are left out. The exception can be dropped because the message
    // is what gets compared.
    const size_t before = errors_.Messages().size();
    try {
      Lua().RunCommand(lua);
    } catch (const vesk_test::ReportedFatal&) {
    }
    return errors_.Messages().size() > before ? errors_.Messages()[before] : "";
  }
  // The value travels through the Lua global "result" and is read back as text, so numbers and
  // handles are compared as strings. The next call overwrites it.
  std::string Result(const std::string& call) {
    Lua().RunCommand("result = " + call);
    return script_GetString("result");
  }
  std::string Quoted(const std::string& file) { return LuaQuote(Path(file)); }
};

TEST_F(WorldScriptTest, WithoutAPlanetSystemEachFunctionSaysSo) {
  // System() is not called here, so every function that looks for a planet system fails. The texts
  // are compared to the letter, including their uneven spelling, such as "BSPhere" in a message
  // for a function spelled "BSphere".
  const struct {
    const char* call;
    const char* fault;
  } cases[] = {
      {"engine_LoadLocation('x')", "engine_LoadLocation: not Env.GetPlanetSystem(psys)"},
      {"engine_GetUniversalHelperHex('x')", "engine_GetUniversalHelperHex: Env.GetPlanetSystem(psys)=false"},
      {"engine_AddEncounterHelper('1', 'x', '5')", "engine_AddEncounterHelper: Env.GetPlanetSystem(psys)=false"},
      {"engine_DelGlobalHelper('1')", "engine_DelGlobalHelper: Env.GetPlanetSystem(psys)=false"},
      {"engine_GetHelperRange('1', '2')", "engine_GetHelperRange: Env.GetPlanetSystem(psys)=false"},
      {"engine_AssignLocationToUHelper('1', 'x')", "engine_AssignLocationToUHelper: Env.GetPlanetSystem(psys)=false"},
      {"engine_GetLocationsBSphereList()", "engine_GetLocationsBSPhereList: Env.GetPlanetSystem(psys)=false"},
      {"engine_GetPlanetSystemHelpersList()", "engine_GetPlanetSystemHelpersList: Env.GetPlanetSystem(psys)=false"},
      {"engine_GetLocationHelpersList('1')", "engine_GetLocationHelpersList: Env.GetPlanetSystem(psys)=false"},
      {"engine_ReloadEnvironment()", "engine_ReloadEnvironment: not env.GetPlanetSystem(psys)"},
      {"engine_IsHelper('x')", "engine_IsHelper: not env.GetPlanetSystem(psys), psys: 0"},
      {"engine_AddEnvObj('moon')", "engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: 0"},
      {"engine_DelObj()", "engine_DelObj ne rabotaet"},
      {"engine_AssignLocationToUHelper()", "engine_AssignLocationToUHelper: NumElements<1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultOf(c.call), c.fault) << c.call;
  // The exception among them: this one reports nothing when there is no system.
  EXPECT_EQ(FaultOf("engine_DeleteEnvObj('a', 'b')"), "");
}

TEST_F(WorldScriptTest, ANewPlanetSystemEmptiesObjEvenWhenItsFileIsMissing) {
  TGameObject* ship = Object("early");
  EXPECT_NE(FaultOf("engine_CreatePlanetSystem(" + Quoted("missing.cm") + ")"), "");
  // The object is gone although loading reported a fault, so emptying does not depend on the file
  // being readable.
  EXPECT_TRUE(ship->IsDeleted());
}

TEST_F(WorldScriptTest, HelperListsLeaveOutFogHelpersAndSpheresGiveRoundedRadii) {
  System();
  // Every name is followed by "#", the last one too, so a reader that splits the text gets an
  // empty piece at the end.
  EXPECT_EQ(Result("engine_GetPlanetSystemHelpersList()"), "loc_a#spawn#zone#");
  // Spheres come as pairs of name and whole-number radius, with the same closing "#".
  EXPECT_EQ(Result("engine_GetLocationsBSphereList()"), "zone#40#");
  Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") + ")");
  // A location's own list does hold its fog entries, with the prefix in whatever letter case it
  // was written.
  EXPECT_EQ(Result("engine_GetLocationHelpersList(nebula)"), "dock#fog:fx_fog01#FoG:fx_fog02#");
  // With a handle the search covers that location, without one the planet system: "dock" is found
  // only through nebula. "SPAWN" finds "spawn", so letter case does not matter.
  EXPECT_EQ(Result("engine_IsHelper('dock', nebula)"), "1");
  EXPECT_EQ(Result("engine_IsHelper('dock')"), "0");
  EXPECT_EQ(Result("engine_IsHelper('SPAWN')"), "1");
}

TEST_F(WorldScriptTest, RangesAndHelperHandlesFollowThePlacedLocation) {
  System();
  // The location is assigned before the ranges are asked for, because the distance to "dock"
  // depends on where nebula has been put.
  Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") +
                   ") "
                   "engine_AssignLocationToUHelper(nebula, 'loc_a') "
                   "dock = engine_GetUniversalHelperHex('dock', nebula) "
                   "spawn = engine_GetUniversalHelperHex('spawn')");
  // Ranges are rounded to the nearest whole number, not cut off: the one below is the root of 110²
  // + 50² = 14600, about 120.83, and reads 121.
  EXPECT_EQ(Result("engine_GetHelperRange(dock, dock)"), "0");
  // loc_a (100, 0, 0) + dock (10, 0, 0) against spawn (0, 50, 0): 120.8.
  EXPECT_EQ(Result("engine_GetHelperRange(dock, spawn)"), "121");
  // A location that is no child of the planet system gives 0, not a fault.
  auto* stray = TBaseRenderUnit::Create<WELocationClass>(nullptr);
  EXPECT_EQ(Result("engine_GetUniversalHelperHex('dock', " + std::to_string(stray->Handle()) + ")"), "0");
  // The stray was never added to a parent, so the test frees it itself.
  stray->Free();
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(WorldScriptTest, AssigningALocationTwiceMakesTwoSetsOfFogs) {
  WEPlanetSystemClass* system = System();
  Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") +
                   ") "
                   "engine_AssignLocationToUHelper(nebula, 'loc_a') "
                   "engine_AssignLocationToUHelper(nebula, 'spawn')");
  // The loop keeps the last location it meets, which is enough because only one was loaded.
  WELocationClass* nebula = nullptr;
  for (TBaseRenderUnit* child : *system->ChildsBRU())
    if (auto* location = dynamic_cast<WELocationClass*>(child)) nebula = location;
  ASSERT_NE(nebula, nullptr);
  // Nebula has two fog helpers, and each assignment adds a fog for both without removing the
  // earlier ones: 2 x 2 = 4.
  ASSERT_EQ(nebula->Fogs().size(), 4u);
  // Fogs 0 and 1 come from the first assignment and stay at loc_a, x = 100, after the location has
  // moved on.
  EXPECT_FLOAT_EQ(nebula->Fogs()[0]->LocalMatrix()._41, 100.0f);
  // Index 2 opens the second set: spawn's y of 50 plus 5 for the fog helper's own place in the
  // location.
  EXPECT_FLOAT_EQ(nebula->Fogs()[2]->LocalMatrix()._42, 55.0f);
  // The location itself has a single place, that of the latest assignment.
  EXPECT_FLOAT_EQ(nebula->LocalMatrix()._42, 50.0f);
}

TEST_F(WorldScriptTest, LocationChecksTakeDirectChildrenOfThePlanetSystemOnly) {
  System();
  Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") + ")");
  // A live location outside the planet system: its handle reads well, so only the check for direct
  // children can refuse it.
  auto* stray = TBaseRenderUnit::Create<WELocationClass>(nullptr);
  const std::string strayHandle = std::to_string(stray->Handle());
  // The handle of an object that is alive but is no render unit, for the last case.
  const std::string objHandle = std::to_string(gGameObjects->Handle());
  WEPlanetSystemClass* system = nullptr;
  env->GetPlanetSystem(system);
  const std::string systemHandle = std::to_string(system->Handle());
  // Each case has one thing wrong. The first two name a good helper with a bad location, and the
  // one with "nowhere" names a good location, so it gets past the child check to the helper
  // lookup.
  const struct {
    std::string call;
    std::string fault;
  } cases[] = {
      {"engine_AssignLocationToUHelper(" + strayHandle + ", 'loc_a')",
       "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)"},
      {"engine_AssignLocationToUHelper(" + systemHandle + ", 'loc_a')",  // the system is not its own child
       "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)"},
      {"engine_GetLocationHelpersList(" + strayHandle + ")",
       "engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)"},
      {"engine_AssignLocationToUHelper(nebula, 'nowhere')",
       "engine_AssignLocationToUHelper: not psys.GetUHelper(nowhere,uhelper)"},
      {"engine_GetUniversalHelperHex('nowhere')",
       "engine_GetUniversalHelperHex: not psys.GetUHelper(\"nowhere\",uhelper)"},
      {"engine_GetHelperRange('', '')", "engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), , "},
      // A handle of a live object of another class reads like a bad one.
      {"engine_GetObjRadius(" + objHandle + ")",
       "Exception zks2i: _str=" + objHandle + ": engine_GetObjRadius: str[0]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FaultOf(c.call), c.fault) << c.call;
  stray->Free();
}

// "0" names no object: a function that needs one reports it as it reports
// unreadable handle text, instead of ending with nothing.
TEST_F(WorldScriptTest, AHandleZeroIsReportedLikeUnreadableText) {
  System();
  // Nebula and spawn are valid, so in calls with two arguments the "0" is the only thing to
  // complain about.
  Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") +
                   ") spawn = engine_GetUniversalHelperHex('spawn')");
  const struct {
    const char* call;
    const char* context;
  } cases[] = {
      {"engine_GetObjRadius('0')", "engine_GetObjRadius: str[0]"},
      {"engine_GetUniversalHelperHex('dock', '0')", "engine_GetUniversalHelperHex: loc:=WELocationClass(zks2i)"},
      {"engine_IsHelper('dock', '0')", "engine_IsHelper: loc=0"},
      {"engine_AddEncounterHelper('0', 'meet', '5')", "engine_AddEncounterHelper: bru"},
      {"engine_DelGlobalHelper('0')", "engine_DelGlobalHelper: uh"},
      {"engine_GetHelperRange(spawn, '0')", "engine_GetHelperRange: str[1]"},
      {"engine_AssignLocationToUHelper('0', 'loc_a')", "engine_AssignLocationToUHelper: loc"},
      {"engine_AssignLocationToBru(nebula, '0')", "engine_AssignLocationToBru: bru"},
      {"engine_GetLocationHelpersList('0')", "engine_GetLocationHelpersList: loc"},
  };
  // The start of the message is common to all; the context after it tells which function and which
  // argument failed.
  for (const auto& c : cases)
    EXPECT_EQ(FaultOf(c.call), std::string("Exception zks2i: _str=0: ") + c.context) << c.call;
}

TEST_F(WorldScriptTest, AnEncounterHelperLiesAheadOfTheShipAndASecondOfTheNameIsFatal) {
  System();
  world_->AddShipMesh("testship");
  ShipClass* ship = world_->Build("testship");
  gEngine->AddChild(ship);
  D3DXMATRIX placed = IdentityMatrix;
  MatrixSetTranslation(placed, D3DXVECTOR3(0, 0, 30));
  ship->SetLocalMatrix(placed);
  // Follows the new local matrix, so the ship's place at z = 30 is worked out before the helper is
  // placed from it.
  ship->SmartTransform(nullptr);
  const std::string call = "engine_AddEncounterHelper(" + std::to_string(ship->Handle()) + ", 'meet', '200')";
  Lua().RunCommand("meet = " + call);
  WEPlanetSystemClass* system = nullptr;
  env->GetPlanetSystem(system);
  TBaseRenderUnit* meet = nullptr;
  ASSERT_TRUE(system->GetUHelper("meet", meet));
  // The function returns the new helper's handle as decimal text, the form the other script
  // functions take.
  EXPECT_EQ(script_GetString("meet"), std::to_string(meet->Handle()));
  D3DVECTOR at;
  meet->GetPosition(at);
  // An unturned ship faces along x, so 200 ahead of (0, 0, 30) is (200, 0, 30).
  EXPECT_FLOAT_EQ(at.x, 200.0f);
  EXPECT_FLOAT_EQ(at.z, 30.0f);
  // The same call again: the name is taken now, and the first helper is not replaced.
  EXPECT_EQ(FaultOf(call), "engine_AddEncounterHelper: psys.GetUWHelper(\"meet\"): Helper already exists");
  EXPECT_EQ(FaultOf("engine_AddEncounterHelper('', 'x', '1')"),
            "engine_AddEncounterHelper: wrong parameter: \"\"; index: 0");
  // The largest float is about 3.4e38, so 1e39 is refused as a distance although it is a
  // well-formed number.
  EXPECT_EQ(FaultOf("engine_AddEncounterHelper(" + std::to_string(ship->Handle()) + ", 'far', '1e39')"),
            "Exception zks2f: _str=1e39: engine_AddEncounterHelper: distance");
  // The distance is read before anything is added, so the failed call leaves no helper behind.
  EXPECT_FALSE(system->GetUHelper("far", meet));
}

TEST_F(WorldScriptTest, ASphereRadiusNoWholeNumberHoldsIsAFault) {
  WEPlanetSystemClass* system = System();
  // NaN has no whole-number value at all, while 1e38 is a valid float far beyond what a 64-bit
  // integer holds. Both must end in a fault instead of an arbitrary radius.
  for (float radius : {std::numeric_limits<float>::quiet_NaN(), 1e38f}) {
    // Overwrites the radius in the live tree, so each round asks the same system again with a
    // different value.
    system->GetTree()->spheres.at(0).localRadius = radius;
    EXPECT_EQ(FaultOf("engine_GetLocationsBSphereList()"), "engine_GetLocationsBSPhereList: fault") << radius;
  }
}

}  // namespace

namespace {

// The world position of a unit.
D3DXVECTOR3 positionOf(TBaseRenderUnit* unit) {
  // A null unit gives the origin, which looks like a real place, so callers check the unit first.
  D3DVECTOR at{};
  if (unit) unit->GetPosition(at);
  return at;
}

// Sets a scene with known numbers: nebula placed on loc_a at (100, 0, 0) and a ship named "mother"
// at (500, 0, 0). The expected positions in the tests below are sums on these two.
class PlacementTest : public WorldScriptTest {
 protected:
  // The order matters: the base fixture first, then the planet system, then the location that
  // needs it, and last the ship.
  void SetUp() override {
    WorldScriptTest::SetUp();
    System();
    Lua().RunCommand("nebula = engine_LoadLocation(" + Quoted("nebula.cm") +
                     ") "
                     "engine_AssignLocationToUHelper(nebula, 'loc_a')");
    mother_ = Object("mother");
    env->AddObjectAdv(mother_);
    D3DXMATRIX placed = IdentityMatrix;
    MatrixSetTranslation(placed, D3DXVECTOR3(500, 0, 0));
    BaseAIUnitClass* physics = PhysicsOfGameObject(mother_);
    // The ship is moved through its physical unit; ApplyMatrix hands the place on to the render
    // unit, whose transform is then brought up to date. Helpers on the ship are measured from
    // there.
    physics->SetMatrix(placed);
    physics->ApplyMatrix();
    mother_->GetBRU()->SmartTransform(nullptr);
  }
  // A ship placed by engine_AddObj with the five placement texts.
  TGameObject* Placed(const std::string& name, const std::array<std::string, 5>& texts) {
    TGameObject* ship = Object(name);
    // The order of the keys is the order of the five texts in every case table below. The children
    // must already exist on the object, since FindChild's result is used unchecked.
    const char* keys[] = {"max_name", "location_hex", "parent_ship_name", "helper_name", "position"};
    for (size_t i = 0; i < 5; ++i) ship->FindChild(keys[i])->stringUpdate(texts[i]);
    // Called directly and not through Lua, so a reported fatal error reaches the calling test as
    // an exception.
    engine_AddObj(ship);
    return ship;
  }

  // The saved-data text of a matrix that moves to (x, y, z).
  static std::string matrixText(float x, float y, float z) {
    D3DXMATRIX matrix = IdentityMatrix;
    MatrixSetTranslation(matrix, D3DXVECTOR3(x, y, z));
    // Writing the text with the engine's own class keeps it in the form that engine_AddObj reads
    // from "position".
    MatrixClass placed(matrix);
    TStringStream stream;
    placed.SaveToString(stream);
    return stream.text;
  }

  // Null until SetUp has run; from then on it has both a render unit and a physical unit.
  TGameObject* mother_ = nullptr;
};

TEST_F(PlacementTest, EachTemplateOfTextsPutsTheShipOnItsHelper) {
  const std::string nebula = script_GetString("nebula");
  // Which texts are filled decides how the place is found. "dock" gives 100 + 10 = 110 in x, and
  // "cam_from" lies 15 behind and 4 aside of the mother ship's centre, hence (485, 0, 4).
  const struct {
    std::array<std::string, 5> texts;
    D3DXVECTOR3 at;
  } cases[] = {
      {{"spawn", "", "", "", ""}, {0, 50, 0}},                   // the planet system's helper
      {{"dock", nebula, "", "", ""}, {110, 0, 0}},               // the placed location's helper
      {{"", "", "mother", "cam_from", ""}, {485, 0, 4}},         // a helper of another ship
      {{"", "", "mother", "", ""}, {500, 0, 0}},                 // another ship's centre
      {{"", "", "", "", matrixText(300, 20, 5)}, {300, 20, 5}},  // anywhere: a matrix's saved text
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts[0] + "|" + c.texts[2] + "|" + c.texts[3]);
    // The running index gives each ship a name of its own, as all of them stay in the world until
    // the test ends.
    TGameObject* ship = Placed("ship" + std::to_string(index++), c.texts);
    ASSERT_NE(ship->GetBRU(), nullptr);
    EXPECT_EQ(PhysicsOfGameObject(ship)->GetOwnerBRU(), ship->GetBRU());
    const D3DXVECTOR3 at = positionOf(ship->GetBRU());
    // One unit of play still tells the cases apart: the closest two, the mother's centre and her
    // "cam_from", are over 15 apart.
    EXPECT_NEAR(at.x, c.at.x, 1.0f);
    EXPECT_NEAR(at.y, c.at.y, 1.0f);
    EXPECT_NEAR(at.z, c.at.z, 1.0f);
  }
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(PlacementTest, OtherTemplatesAndMissingHelpersAreFatal) {
  // The cases fail at different stages: a mix of texts that matches no template, a helper name not
  // found, a position text that breaks off, an unknown parent ship and a zero location handle.
  const struct {
    std::array<std::string, 5> texts;
    const char* fault;
  } cases[] = {
      {{"spawn", "", "mother", "", ""}, "engine_AddObj: Wrong parameters template: spawn, , mother, , "},
      {{"nowhere", "", "", "", ""}, "engine_AddObj: not psys.GetUHelper(\"nowhere\",uhelper)"},
      {{"", "", "", "", "1 2 3"}, "TSaveDataClass.LoadFromString: the hex text ends too early"},
      {{"", "", "nobody", "", ""}, "engine_AddObj: bru=nil (43)"},
      {{"spawn", "0", "", "", ""}, "Exception zks2i: _str=0: location hex"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const size_t before = errors_.Messages().size();
    try {
      Placed("bad" + std::to_string(index++), c.texts);
    } catch (const vesk_test::ReportedFatal&) {
    }
    // Must stop the test if nothing was reported, because the next line would read past the end of
    // the messages.
    ASSERT_GT(errors_.Messages().size(), before);
    EXPECT_EQ(errors_.Messages()[before], c.fault);
  }
}

TEST_F(PlacementTest, ARocketLeavesItsCannonsOutHelperAtTheShipsVelocityPlusItsTopSpeed) {
  auto* cannon = TBaseRenderUnit::Create<CannonClass>(mother_->GetBRU());
  mother_->GetBRU()->AddChild(cannon);
  // The two helpers differ by 1 in x so that the result shows which was used: "weapon" would put
  // the rocket at 502, "weapon_out" puts it at 503.
  cannon->AddHelper("weapon", D3DVECTOR{2, 0, 0});
  cannon->AddHelper("weapon_out", D3DVECTOR{3, 0, 0});
  mother_->GetBRU()->SmartTransform(nullptr);
  // The ship moves along y and the rocket is fired along x, so the inherited speed and the
  // rocket's own can be checked apart.
  PhysicsOfGameObject(mother_)->SetVelocity(D3DVECTOR{0, 10, 0});
  TGameObject* rocket = Object("rocket");
  // The launcher and the helper's name are read from these two children, so they are set before
  // the rocket is added. The text is "weapon"; the "_out" helper is found from it.
  CreateChild<TGameObjectFreeLink>("gunId", rocket)->setValue(cannon);
  CreateChild<TGameObjectStringParam>("helperId", rocket)->stringUpdate("weapon");
  engine_AddRocketAdv(rocket);
  ASSERT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
  BaseAIUnitClass* physics = PhysicsOfGameObject(rocket);
  ASSERT_NE(physics, nullptr);
  TBaseRenderUnit* unit = rocket->GetBRU();
  ASSERT_EQ(physics->GetOwnerBRU(), unit);
  EXPECT_TRUE(unit->_Is(0x100));
  const D3DXVECTOR3 at = positionOf(unit);
  EXPECT_NEAR(at.x, 503.0f, 0.01f);
  EXPECT_NEAR(at.y, 0.0f, 0.01f);
  D3DVECTOR velocity{};
  physics->GetVelocity(&velocity, nullptr, nullptr);
  // The rocket starts at its top speed along x at once, with the ship's 10 in y added on top.
  EXPECT_NEAR(velocity.x, physics->GetMaxSpeed(), 0.01f);
  EXPECT_NEAR(velocity.y, 10.0f, 0.01f);
  // Without this, a top speed of 0 would let the x check above pass for a rocket that does not
  // move.
  EXPECT_GT(physics->GetMaxSpeed(), 0.0f);

  // Its detector takes standing ships as targets too, never itself or the ship that fired it.
  TGameObject* standing = Object("standing");
  env->AddObjectAdv(standing);
  vesk_test::RestoreGlobals<CollisionLinks> restoreLinks{gCollisionLinks};
  // Answers for every unit with zero velocity, so standing still cannot be what sets the three
  // candidates apart.
  gCollisionLinks.physics = [](TBaseRenderUnit*, D3DXVECTOR3& velocity, uint32_t& kind) {
    velocity = D3DXVECTOR3(0, 0, 0);  // all stand still
    kind = 0;
    return true;
  };
  IGameInterface* game = nullptr;
  unit->GetGameInterface(game);
  IColliseDetect* detector = nullptr;
  if (game) game->GetCollDetector(detector);
  // A dynamic_cast of null gives null, so the one assertion below covers a missing interface, a
  // missing detector and one of another class.
  auto* rocketDetector = dynamic_cast<CollDetectorClass*>(detector);
  ASSERT_NE(rocketDetector, nullptr);
  // Three candidates go in and one comes out: the ship that fired and the rocket itself are
  // dropped, the standing bystander stays.
  EXPECT_EQ(rocketDetector->FilterTargets({standing->GetBRU(), mother_->GetBRU(), unit}, 2),
            std::vector<TBaseRenderUnit*>{standing->GetBRU()});

  // A launcher of another class is no launcher.
  TGameObject* stray = Object("stray");
  // The link leads to the ship's own unit instead of a cannon; the helper text is the same as
  // before, so only the launcher's class is wrong.
  CreateChild<TGameObjectFreeLink>("gunId", stray)->setValue(mother_->GetBRU());
  CreateChild<TGameObjectStringParam>("helperId", stray)->stringUpdate("weapon");
  EXPECT_THROW(engine_AddRocketAdv(stray), vesk_test::ReportedFatal);
  // The messages were empty up to here, so the front one belongs to this call.
  EXPECT_EQ(errors_.Messages().front(), "engine_AddRocketAdv: unknown obj type");
}

}  // namespace
