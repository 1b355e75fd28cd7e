/*
 * Checks how entries of the Lua table "fx" become effect templates and how requests turn those
 * templates into live effects. FXLoadTemplates builds an object for each entry of a known type,
 * appends it to gFXTemplates and writes its handle back into the entry's "hex" field. FXSpawn
 * takes a list of texts whose second item is that handle, so entries must be added first, then
 * loaded, and only then spawned. Bad input is expected either as a fatal report with an exact
 * message or as a quiet null, and the tests keep the two apart.
 */
#include "fx/FX_Templates.h"

#include <gtest/gtest.h>

#include "fx/FX_Burst.h"
#include "fx/FX_Jet.h"
#include "fx/FX_Smoke.h"
#include "fx/FX_Sound.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;

TEST_F(FXTest, EveryDemoEntryBecomesATemplateNamedBackByItsHandle) {
  LoadDemoEffects();
  const std::vector<std::string> ids = script_GetGameTable("fx");
  ASSERT_GE(ids.size(), 12u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // After a single load the handle and the name lead to the same object; a second load makes them
  // differ, as the reloading test shows.
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    TBaseRenderUnit* unit = Hex(id);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Name(), id);
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate(id), unit);
  }
  // Equal sizes mean that no demo entry was skipped and none was loaded twice.
  EXPECT_EQ(gFXTemplates.size(), ids.size());
  ASSERT_EQ(gFXJetTemplates.size(), 2u);  // the ribbon and the particle jet
  EXPECT_TRUE(dynamic_cast<FXJetClass*>(gFXJetTemplates[0]));
  // A particle carries its own material type, while a smoke keeps the one meant for the particles
  // it emits.
  EXPECT_EQ(dynamic_cast<FXParticleClass*>(Hex("fx_smoke_puff"))->GetMaterialType(), FX_MATERIAL_ALPHA);
  EXPECT_EQ(dynamic_cast<FXParticleClass*>(Hex("fx_spark"))->GetMaterialType(), FX_MATERIAL_DEFAULT);
  EXPECT_EQ(dynamic_cast<FXSmokeClass*>(Hex("fx_smoke_trail"))->GetParticleMaterial(), FX_MATERIAL_ALPHA);
  EXPECT_EQ(errors_.ReadLog("errlog.txt"), "");
}

TEST_F(FXTest, TypesChooseTheClassAndUnknownTypesLeaveNothing) {
  AddFx("blend",
        "{type = 'smoke_blend', id = 'blend', vmin = '0', vmax = '1', MinSize = '1', MaxSize = '1', "
        "MinLifeTime = '1', MaxLifeTime = '1', particleID = 'p', color = 'FFFFFFFF', friction = '0', "
        "frequency = '10'}");
  // Type names are matched with their case: "Particle" is unknown although "particle" is a valid
  // type.
  AddFx("odd", "{type = 'Particle', id = 'odd'}");
  AddFx("none", "{id = 'none'}");
  FXLoadTemplates();
  auto* smoke = dynamic_cast<FXSmokeClass*>(Hex("blend"));
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->GetParticleMaterial(), FX_MATERIAL_SMOKE_BLEND);
  // No handle was written back, and a field that is not there reads as empty text. Such entries
  // are passed over without a report.
  EXPECT_EQ(FXLuaText("fx", "odd", "hex"), "");
  EXPECT_EQ(FXLuaText("fx", "none", "hex"), "");
  EXPECT_EQ(gFXTemplates.size(), 1u);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(FXTest, AnEntryWhoseIdDiffersIsReported) {
  // Key and id differ by one letter, which is enough to stop the load.
  AddFx("spark", "{type = 'particle', id = 'sparks'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXE int err: fx[\"sparks\"].id <> sparks");
}

TEST_F(FXTest, KeysAreDataNeverCode) {
  // An id that would be code inside an expression is only a key here.
  const std::string id = "x\"].id) os.exit(1) --";
  // The key is passed as plain text, but the second argument is Lua source, so the id inside it
  // has to be quoted.
  AddFx(id, "{type = 'particle', id = " + LuaQuote(id) + "}");
  FXLoadTemplates();
  ASSERT_NE(Hex(id), nullptr);
  EXPECT_EQ(Hex(id)->Name(), id);
}

TEST_F(FXTest, ReloadingAppendsNameLookupsFindTheFirstHexNamesTheNewest) {
  AddFx("spark", "{type = 'particle', id = 'spark'}");
  FXLoadTemplates();
  TBaseRenderUnit* first = Hex("spark");
  // Loads the unchanged table again: the first template stays in the list, and the entry's "hex"
  // now names the second.
  FXLoadTemplates();
  TBaseRenderUnit* second = Hex("spark");
  ASSERT_EQ(gFXTemplates.size(), 2u);
  EXPECT_NE(first, second);
  EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("spark"), first);
  EXPECT_EQ(gFXTemplates[1], second);
}

// The sounds an effect takes: those marked for the player alone when there
// is one, else all listed, up to the first empty entry; none in the
// low-effects mode.
TEST_F(FXTest, SoundListsTakePlayerSoundsFirstAndStopAtAnEmptyEntry) {
  // The sounds field is Lua source for the entry's list, and expected holds the names in list
  // order. In the first case s2p is marked for the player, so s1 and s3 are dropped.
  struct Case {
    const char* name;
    const char* sounds;
    const char* poorfx;
    std::vector<std::string> expected;
  } const cases[] = {
      {"one for the player", "{{id = 's1'}, {id = 's2p'}, {id = 's3'}}", "0", {"s2p"}},
      {"none marked", "{{id = 's1'}, {id = 's3'}, {id = 's4'}}", "0", {"s1", "s3", "s4"}},
      {"empty entry", "{{id = 's1'}, {id = ''}, {id = 's3'}}", "0", {"s1"}},
      {"no list", "nil", "0", {}},
      {"low effects", "{{id = 's1'}, {id = 's2p'}}", "1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetIni("poorfx", c.poorfx);
    // Starts each case with an empty table, so no entry or handle of the case before is left in
    // it.
    Lua().RunCommand("fx = {}");
    // Type 'none' makes no template; these entries are there only for the sound lists to refer to.
    for (const char* sound : {"s1", "s3", "s4"}) AddFx(sound, std::string("{type = 'none', id = '") + sound + "'}");
    AddFx("s2p", "{type = 'none', id = 's2p', player = '1'}");
    AddFx("boom", std::string("{type = 'particle', id = 'boom', sounds = ") + c.sounds + "}");
    // Without this the new "boom" would be appended behind the one from the case before.
    FreeTemplates();
    FXLoadTemplates();
    auto* boom = dynamic_cast<FXBaseClass*>(Hex("boom"));
    ASSERT_NE(boom, nullptr);
    std::vector<std::string> names;
    // The list may be null, which counts here the same as an empty one.
    if (boom->Sounds())
      for (const FXSoundStruct& sound : *boom->Sounds()) names.push_back(sound.name);
    EXPECT_EQ(names, c.expected);
  }
  // The last case leaves the low-effects mode on.
  SetIni("poorfx", "0");
}

// Loads the demo effects before each test and adds a plain unit to the tree for requests to name
// as their target.
class FXSpawnTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    LoadDemoEffects();
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
    target->SetName("target");
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXSpawnTest, TheHexOfAnEntrySpawnsACopyOnTheRoot) {
  // The target is only named in the request; the burst itself hangs from the root.
  TBaseRenderUnit* burst = FXSpawn({"", FXLuaText("fx", "fx_hit_sparks", "hex"), HandleText(target), ""});
  ASSERT_NE(burst, nullptr);
  EXPECT_TRUE(dynamic_cast<FXBurstClass*>(burst));
  EXPECT_EQ(burst->Parent(), gEngine);
  EXPECT_EQ(burst->Name(), ObjToHex(burst));
  EXPECT_EQ(burst->GetTemplate(), Hex("fx_hit_sparks"));
  EXPECT_EQ(burst->ChildCount(), 10);  // the entry's numParticles
  TBaseRenderUnit* smoke = FXSpawn({"", FXLuaText("fx", "fx_smoke_trail", "hex"), HandleText(target), ""});
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->Name(), "smoke_" + ObjToHex(smoke));
  // Three items are enough for a sound, while a burst with three is refused as too short.
  TBaseRenderUnit* sound = FXSpawn({"", FXLuaText("fx", "fx_snd_gun", "hex"), HandleText(target)});
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->Name(), ObjToHex(sound));
}

TEST_F(FXSpawnTest, TemplatesOfAClassThatIsNotSpawnedGiveNilQuietly) {
  // Both handles name loaded templates, a particle and a jet, so this differs from an unknown
  // handle, which is fatal.
  for (const std::string& handle : {FXLuaText("fx", "fx_spark", "hex"), FXLuaText("fx", "fx_fighter_jet", "hex")}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(FXSpawn({"", handle, HandleText(target), ""}), nullptr);
  }
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(FXSpawnTest, MalformedRequestsAreReported) {
  const std::string burst = FXLuaText("fx", "fx_hit_sparks", "hex");
  // Its handle is noted before the unit is freed, giving a well-formed number that no longer names
  // a living unit.
  TBaseRenderUnit* gone = TBaseRenderUnit::Create(nullptr);
  const std::string goneHandle = HandleText(gone);
  gone->Free();
  // The handle of the target is also tried as a template: it names a living unit, but not a
  // template, and is refused like unknown text. Messages are compared whole, so they also show
  // which item failed.
  struct Case {
    std::vector<std::string> items;
    std::string message;
  } const cases[] = {
      {{"burst", burst, HandleText(target), ""}, "FXSpawn: [burst][" + burst + "] script must give hex"},
      {{"", burst, HandleText(target)}, "FXSpawn: [][" + burst + "] too few items: 3"},
      {{""}, "FXSpawn: [][] too few items: 1"},
      {{"", "fx_hit_sparks", HandleText(target), ""},
       "Exception zks2i: _str=fx_hit_sparks: FXSpawn: template: "
       "fx_hit_sparks, fxtype: "},
      // A number that names no template, like text that is no number.
      {{"", "99999999", HandleText(target), ""},
       "Exception zks2i: _str=99999999: FXSpawn: template: 99999999, fxtype: "},
      {{"", HandleText(target), HandleText(target), ""},
       "Exception zks2i: _str=" + HandleText(target) + ": FXSpawn: template: " + HandleText(target) + ", fxtype: "},
      {{"", burst, goneHandle, ""}, "Exception zks2i: _str=" + goneHandle + ": fxdesc.BurstTargetBRU"},
      {{"", burst, "abc", ""}, "Exception zks2i: _str=abc: fxdesc.BurstTargetBRU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THROW(FXSpawn(c.items), vesk_test::ReportedFatal);
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
}

TEST_F(FXSpawnTest, SoundRequestsGiveNilWhileSoundIsOff) {
  world_->SetSound(false);
  // An unchanged count shows that no half-made sound was left under the root.
  const int32_t children = gEngine->ChildCount();
  EXPECT_EQ(FXSpawn({"", FXLuaText("fx", "fx_snd_gun", "hex"), HandleText(target)}), nullptr);
  EXPECT_EQ(gEngine->ChildCount(), children);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(FXSpawnTest, TheDebugSphereSpawnerSpawnsNothingWithoutItsTemplate) {
  EXPECT_EQ(gBSphereEffectSpawner(target, "fx_testsphere", 5, 0xFFFFFF, 1.0f), nullptr);
  EXPECT_TRUE(errors_.Messages().empty());
}

}  // namespace
