/*
 * Drives the script functions engine_ModifyVEffect and engine_SetTurretParams through a real Lua
 * machine and checks what they do to render units. A test builds units, passes their handles as
 * text inside a Lua statement, and compares the first reported text with the expected one, where
 * "" stands for success. The fixture points gLuaMachine at its own machine for the length of a
 * test and discards the units it recorded afterwards. Effects are named by eight hex digits,
 * turrets by a decimal handle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "models/CM_Turret.h"
#include "models/CM_VEffectRows.h"
#include "render/RE_Engine.h"
#include "tests/models/GameOpsFixtures.h"
#include "tests/support/FontTestSupport.h"

namespace {

// The render root, the Lua state with every script function, and the fatal
// texts a statement reports.
class VEffectScript : public gameops_test::GameOpsTest {
 protected:
  // The old gLuaMachine is handed to restoreLua_ in the initialiser list, before the body
  // overwrites the global.
  VEffectScript() : restoreLua_(gLuaMachine) {
    machine_.Open();
    gLuaMachine = &machine_;
  }
  ~VEffectScript() override {
    // The destructor body runs before the members are destroyed, so the units go while the render
    // root and the Lua machine still exist.
    for (TBaseRenderUnit* unit : units_) {
      unit->DiscardBRU();
      unit->Free();
    }
    gDestroyManager->Process();
  }
  // The first report a Lua statement made, or "".
  std::string Run(const std::string& command) {
    // Earlier reports stay in the capture, so the count taken here is the index of the first new
    // one: with 2 texts before and 2 added, the result is Messages()[2].
    const size_t before = capture_.Messages().size();
    try {
      // A fatal report leaves the statement as an exception. It is swallowed because its text is
      // read from the capture below.
      machine_.RunCommand(command);
    } catch (const vesk_test::ReportedFatal&) {
    }
    return capture_.Messages().size() > before ? capture_.Messages()[before] : "";
  }
  template <typename T = TBaseRenderUnit>
  T* Unit(TBaseRenderUnit* parent) {
    T* unit = TBaseRenderUnit::Create<T>(parent);
    if (parent) parent->AddChild(unit);
    if (!parent || parent == gEngine) units_.push_back(unit);  // children go with their parent
    return unit;
  }

  vesk_test::RenderRoot root_;
  vesk_test::RestoreGlobals<TLuaMachine*> restoreLua_;
  TLuaMachine machine_;
  std::vector<TBaseRenderUnit*> units_;
};

// A row serving units with a given name; it keeps the texts it was given.
class NamedRow : public IVEffectRow {
 public:
  explicit NamedRow(std::string name) : name_(std::move(name)) {}
  bool Serves(TBaseRenderUnit* effect) const override { return effect->Name() == name_; }
  // Keeps the argument list of each call, so a test can count the calls as well as compare the
  // texts.
  void Modify(TBaseRenderUnit*, const std::vector<std::string>& args) override { calls.push_back(args); }
  std::vector<std::vector<std::string>> calls;

 private:
  std::string name_;
};

TEST_F(VEffectScript, AnEffectWithoutARowTakesKillEffectInAnyCaseAndReportsOtherActions) {
  TBaseRenderUnit* burst = Unit(gEngine);
  const std::string id = CM_VEffectId(burst);
  ASSERT_EQ(id, IdToHex8(burst->Handle()));

  // The refused action comes first because the unit must still be undiscarded when it is checked;
  // the kill below ends that.
  EXPECT_EQ(Run("engine_ModifyVEffect('" + id + "', 'close')"),
            "engine_ModifyVEffect: undefined bru.ClassType: TBaseRenderUnit");
  EXPECT_FALSE(burst->_Is(BRU_DISCARDED));
  EXPECT_EQ(Run("engine_ModifyVEffect('" + id + "', 'killeffect')"), "");
  EXPECT_TRUE(burst->_Is(BRU_DISCARDED));
}

TEST_F(VEffectScript, TheRowOfTheEffectsClassRunsWithEveryText) {
  NamedRow laser("laser");
  CM_AddVEffectRow(&laser);
  CM_AddVEffectRow(&laser);
  TBaseRenderUnit* beam = Unit(gEngine);
  // NamedRow matches on the unit's name, so this name is what ties beam to the row; other does not
  // get it and stays unserved.
  beam->SetName("laser");
  TBaseRenderUnit* other = Unit(gEngine);

  EXPECT_EQ(Run("engine_ModifyVEffect('" + CM_VEffectId(beam) + "', 'AddEndPointFX', '12')"), "");
  // Only the row's class: another unit is still refused the action.
  EXPECT_EQ(Run("engine_ModifyVEffect('" + CM_VEffectId(other) + "', 'AddEndPointFX', '12')"),
            "engine_ModifyVEffect: undefined bru.ClassType: TBaseRenderUnit");
  // The row is a local of this test and has to leave the table before it goes out of scope. One
  // removal is enough after two adds, as the lookup below shows.
  CM_RemoveVEffectRow(&laser);
  EXPECT_EQ(CM_FindVEffectRow(beam), nullptr);

  ASSERT_EQ(laser.calls.size(), 1u);  // installed twice, run once
  // The row gets the id text as well, so its own parameters start at index 2.
  EXPECT_EQ(laser.calls[0], (std::vector<std::string>{CM_VEffectId(beam), "AddEndPointFX", "12"}));
  EXPECT_FALSE(beam->_Is(BRU_DISCARDED));
}

// The two ids fail in different ways: "zz" is not a hex number and is reported with a leading $,
// while 7FFFFFF0 reads as a number but belongs to no unit and is reported without it.
TEST_F(VEffectScript, EffectIdsThatNameNoRenderUnitAreReported) {
  const struct {
    std::string id;
    std::string report;
  } cases[] = {
      {"zz", "Exception zks2i: _str=$zz: engine_ModifyVEffect: read first parameter: zz"},
      {"7FFFFFF0", "Exception zks2i: _str=7FFFFFF0: engine_ModifyVEffect: read first parameter: 7FFFFFF0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run("engine_ModifyVEffect('" + c.id + "', 'KillEffect')"), c.report) << c.id;
}

TEST_F(VEffectScript, TurretParametersAreWholeDegreesAndEmptyTextsKeepTheField) {
  TBaseRenderUnit* ship = Unit(gEngine);
  auto* turret = Unit<TurretClass>(ship);
  // Each field starts with a value of its own, so a field kept by an empty text can be told from
  // one that was written.
  turret->SetSpeeds(1.0f, 2.0f);
  turret->SetLimits(0.5f, -0.5f, 0.25f, -0.25f);
  const std::string handle = IntToText(turret->Handle());

  // The texts after the handle are yaw speed, pitch speed, right, left, up and down. 573 gives 573
  // / 57.3 = 10, and the empty second text leaves the pitch speed at 2.
  EXPECT_EQ(Run("engine_SetTurretParams('" + handle + "', '573', '', '90', '', '', '-30')"), "");
  float yawSpeed, pitchSpeed, right, left, up, down;
  turret->GetSpeeds(yawSpeed, pitchSpeed);
  turret->GetLimits(right, left, up, down);
  EXPECT_FLOAT_EQ(yawSpeed, 10.0f);  // degrees / 57.3
  EXPECT_FLOAT_EQ(pitchSpeed, 2.0f);
  EXPECT_FLOAT_EQ(right, 90.0f / 57.3f);
  EXPECT_FLOAT_EQ(left, -0.5f);
  EXPECT_FLOAT_EQ(up, 0.25f);
  EXPECT_FLOAT_EQ(down, -30.0f / 57.3f);

  // A turret without a parent, so the search for its ship finds nothing.
  TBaseRenderUnit* loose = Unit<TurretClass>(nullptr);
  // In order: six texts instead of seven, a number that is not whole, a handle that belongs to a
  // unit but not to a turret, and a turret outside any ship.
  const struct {
    std::string call;
    std::string report;
  } faults[] = {
      {"engine_SetTurretParams('" + handle + "', '1', '2', '3', '4', '5')", "engine_SetTurretParams: NumElements<>7"},
      {"engine_SetTurretParams('" + handle + "', '1.5', '', '', '', '', '')",
       "Exception zks2i: _str=1.5: engine_SetTurretParams"},
      {"engine_SetTurretParams('" + IntToText(ship->Handle()) + "', '1', '', '', '', '', '')",
       "Exception zks2i: _str=" + IntToText(ship->Handle()) + ": engine_SetTurretParams"},
      {"engine_SetTurretParams('" + IntToText(loose->Handle()) + "', '1', '', '', '', '', '')",
       "engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret))"},
  };
  for (const auto& c : faults) EXPECT_EQ(Run(c.call), c.report) << c.call;
  turret->GetSpeeds(yawSpeed, pitchSpeed);
  EXPECT_FLOAT_EQ(yawSpeed, 10.0f);  // no fault changed the turret
}

}  // namespace
