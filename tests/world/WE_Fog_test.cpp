// Object fog: what the Lua entry switches, which entries the owner's
// render-state lists hold after each operation, and that the fog goes with
// its owner's render states.
#include "world/WE_Fog.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/LuaMachine.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderStates.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives each test its own Lua machine and a unit outside any tree, with a fog working on that
// unit's render states. The tests read the manager's two lists directly: what is set before
// drawing and what is restored after it.
class FogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua_.Open();
    gLuaMachine = &lua_;
    // The demo's length: entries of any key, 0 for none.
    lua_.RunCommand(
        "function length(t) if t == nil then return 0 end local n = 0 for _ in pairs(t) do n = n + 1 end "
        "return n end");
    owner_ = TBaseRenderUnit::Create(nullptr);
    owner_->SetName("sky");
    owner_->GetRenderStates(states_);
    // No test deletes this fog, as it goes with the owner's render states.
    fog_ = new FogClass(states_, owner_);
  }
  void TearDown() override {
    owner_->Free();
    gDestroyManager->Process();
  }

  // Replaces the whole mesh table, so no key of an earlier entry can leak into the next case.
  void Entry(const std::string& table) { lua_.RunCommand("mesh = {sky = {LocalSkyFog = " + table + "}}"); }
  RenderStateManagerClass* Manager() { return dynamic_cast<RenderStateManagerClass*>(states_); }
  // Entries of the set-before list under the fog's name.
  size_t FogEntries() {
    size_t count = 0;
    if (const std::vector<TRSType>* list = Manager()->SetList())
      for (const TRSType& entry : *list) count += entry.name == fog_->FogName();
    return count;
  }
  // The value set for one state under the fog's name, or a marker no test expects when there is
  // none. The set list must exist, so call this after the fog has been applied.
  DWORD FogState(D3DRENDERSTATETYPE state) {
    for (const TRSType& entry : *Manager()->SetList())
      if (entry.name == fog_->FogName() && entry.state == state) return entry.value;
    return 0xDEADBEEF;
  }
  // Restore entries are filed under the plain name "fog", not under the fog's own name as the set
  // entries are.
  size_t RestoreEntries() {
    size_t count = 0;
    if (const std::vector<TRSType>* list = Manager()->RestoreList())
      for (const TRSType& entry : *list) count += entry.name == "fog" && entry.state == D3DRS_FOGENABLE;
    return count;
  }

  vesk_test::ErrorCapture errors_;
  // Takes the old pointer before SetUp replaces it. Members die in reverse order, so the pointer
  // is put back after lua_ is gone.
  vesk_test::RestoreGlobals<TLuaMachine*> restore_{gLuaMachine};
  TLuaMachine lua_;
  TBaseRenderUnit* owner_ = nullptr;
  IRenderStatesInterface* states_ = nullptr;
  FogClass* fog_ = nullptr;
};

// Direct3D passes float states such as the fog end as the raw bits of a DWORD; a cast would
// convert the number instead.
float bitsToFloat(DWORD bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

TEST_F(FogTest, TheEntrySetsModeColourEndAndDensityAndOneSwitchOffStays) {
  Entry("{fogEnable = '1', fogDist = '2500', fogMode = 'linear', fogDensity = '0.0002', fogColor = '80FF0000'}");
  fog_->FogLoadFromLua("sky", "LocalSkyFog");
  // Loading again must replace the entries: seven remain, not fourteen.
  fog_->FogLoadFromLua("sky", "LocalSkyFog");
  EXPECT_EQ(FogEntries(), 7u);
  EXPECT_EQ(FogState(D3DRS_FOGENABLE), static_cast<DWORD>(-1));
  // 3 is D3DFOG_LINEAR, the mode the entry names.
  EXPECT_EQ(FogState(D3DRS_FOGVERTEXMODE), 3u);
  EXPECT_EQ(FogState(D3DRS_FOGCOLOR), 0x80FF0000u);
  EXPECT_EQ(FogState(D3DRS_FOGTABLEMODE), 0u);
  EXPECT_FLOAT_EQ(bitsToFloat(FogState(D3DRS_FOGEND)), 2500.0f);
  EXPECT_FLOAT_EQ(bitsToFloat(FogState(D3DRS_FOGDENSITY)), 0.0002f);
  EXPECT_EQ(RestoreEntries(), 1u);  // applied twice, switched off once
  fog_->RemoveFog();
  EXPECT_EQ(FogEntries(), 0u);
  EXPECT_EQ(RestoreEntries(), 1u);  // drawing still ends with the fog off
}

TEST_F(FogTest, AMissingTableOrASwitchedOffFogRemovesItAndAThinOneLeavesTheListsAlone) {
  const struct {
    const char* table;
    size_t entriesAfter;
  } cases[] = {
      {"nil", 0},
      {"{}", 0},
      {"{fogEnable = '0', fogMode = 'nonsense'}", 0},  // the other keys are not read
      {"{fogDensity = '0.000005'}", 7},                // too thin: the applied fog stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Every case starts from an applied fog, so a count of 0 proves a removal and 7 proves that
    // nothing was touched.
    fog_->ApplyFog();
    ASSERT_EQ(FogEntries(), 7u);
    Entry(c.table);
    fog_->FogLoadFromLua("sky", "LocalSkyFog");
    EXPECT_EQ(FogEntries(), c.entriesAfter);
  }
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(FogTest, AnUnknownModeIsFatal) {
  Entry("{fogMode = 'dense'}");
  EXPECT_THROW(fog_->FogLoadFromLua("sky", "LocalSkyFog"), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FogClass.FogLoadFromLua: sky, FogType");
}

TEST_F(FogTest, FourModeCyclesComeBackAppliedAndDensityAndEndAdd) {
  const int32_t first = fog_->Mode();
  // From D3DFOG_EXP (1) the cycle runs through EXP2 (2), NONE (0) and LINEAR (3) back to EXP.
  const int32_t expected[] = {2, 0, 3, 1};
  for (int32_t mode : expected) {
    fog_->CycleFogMode();
    EXPECT_EQ(fog_->Mode(), mode);
    EXPECT_EQ(FogState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(mode));
  }
  EXPECT_EQ(fog_->Mode(), first);
  EXPECT_EQ(FogEntries(), 7u);
  // Both calls add to the current values: the density goes from 0.00006 to 0.00016 and the end
  // from 4050 to 4000.
  fog_->AddFogDensity(0.0001f);
  fog_->AddFogEnd(-50.0f);
  EXPECT_FLOAT_EQ(bitsToFloat(FogState(D3DRS_FOGDENSITY)), 0.00016f);
  EXPECT_FLOAT_EQ(bitsToFloat(FogState(D3DRS_FOGEND)), 4000.0f);
  EXPECT_EQ(RestoreEntries(), 1u);
}

TEST_F(FogTest, AUnitMakesItsFogOnceAndTheFogGoesWithTheUnit) {
  TBaseRenderUnit* unit = TBaseRenderUnit::Create(nullptr);
  IFogOperationsInterface* fog = nullptr;
  unit->GetFog(fog);
  ASSERT_NE(fog, nullptr);
  IFogOperationsInterface* again = nullptr;
  unit->GetFog(again);
  EXPECT_EQ(again, fog);
  auto* fogObject = dynamic_cast<TEngineObject*>(fog);
  // The handle is taken while the fog lives; afterwards the pointer may not be touched, but the
  // handle can still be looked up.
  const uint32_t handle = fogObject->Handle();
  unit->Free();
  gDestroyManager->Process();
  EXPECT_EQ(TEngineObject::FromHandle(handle), nullptr);
}

}  // namespace
