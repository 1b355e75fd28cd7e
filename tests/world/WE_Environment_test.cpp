/*
 * Loads planet-system models into an environment and checks the record, the suns, the flares and
 * the dust that come out of it. The fixture keeps the loaded environment in gCurrent, which the
 * root's hooks read, so the hooks report nothing until a load has run. Units marked as discarded
 * are freed by a later clean-up, and some tests need two, because freeing one unit can mark
 * another.
 */
#include "world/WE_Environment.h"

#include <gtest/gtest.h>

#include "tests/world/SkyWorld.h"
#include "world/WE_Dust.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Stars.h"
#include "world/WE_Suns.h"

namespace sky_test {
namespace {

using EnvironmentLoad = SkyTest;

TEST_F(EnvironmentLoad, FillsTheRecordFromTheModel) {
  TEnvironmentClass* environment = LoadEnvironment();
  const TEnvironmentSet& set = environment->Set();
  EXPECT_EQ(set.EnvFileName, Path("system.cm"));
  EXPECT_EQ(set.SkyBmp, folder_ + "/environment/sky.bmp");
  EXPECT_EQ(set.Cap2Bmp, folder_ + "/environment/cap2.bmp");
  EXPECT_EQ(set.SkyGeomobjName, "sky:test_sky");
  EXPECT_EQ(set.SkyLuaName, "test_sky");
  EXPECT_EQ(environment->GetSkyLuaMeshName(), "test_sky");
  EXPECT_EQ(set.SceneColorARGB, 0xFF204060u);
  EXPECT_FLOAT_EQ(set.SceneColor.b, 0x60 / 255.0f);
  // Compared byte by byte: both scene colours must hold the same four floats, not merely close
  // ones.
  EXPECT_EQ(0, std::memcmp(&set.SceneColor, &set.SceneColor2, sizeof(D3DCOLORVALUE)));
  for (float channel : {set.DirLightColor.r, set.ModelEmissive.g, set.DirLightDirection.z}) EXPECT_EQ(channel, 0.0f);
  CMTreeClass* tree = nullptr;
  EXPECT_TRUE(environment->GetCM(tree));
  EXPECT_EQ(environment->GetRenderGroup(), 1);
  for (TBaseRenderUnit* child : *environment->ChildsBRU()) EXPECT_EQ(child->GetRenderGroup(), 1) << child->Name();
  EXPECT_EQ(Children<TStarsClass>(environment).size(), 1u);
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(EnvironmentLoad, MakesASunPerSunLightAndAFlareOnlyWithSphereAndId) {
  TEnvironmentClass* environment = LoadEnvironment();
  const std::vector<TBaseRenderUnit*>& suns = environment->Set().Suns;
  ASSERT_EQ(suns.size(), 2u);  // "lamp" is no sun; "sunlight_02" is one
  auto* first = dynamic_cast<TSunsClass*>(suns[0]);
  // Suns keep the order of the model's lights with the lamp left out, so the third light is sun 1.
  auto* second = dynamic_cast<TSunsClass*>(suns[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Name(), "SUNLIGHT_01");
  EXPECT_EQ(second->Name(), "sunlight_02");
  EXPECT_TRUE(first->_Is(BRU_BILLBOARD));
  EXPECT_FALSE(second->_Is(BRU_BILLBOARD));
  EXPECT_FLOAT_EQ(first->LocalMatrix()._11, 2000.0f);  // scaled by the sphere
  // No sphere carries this sun's name, so its matrix keeps scale 1 and takes just the light's
  // position.
  EXPECT_FLOAT_EQ(second->LocalMatrix()._11, 1.0f);
  EXPECT_FLOAT_EQ(second->LocalMatrix()._41, -50000.0f);
  EXPECT_FLOAT_EQ(second->LightColor().b, 0.4f);

  // Only the first has both the "_mesh" sphere and fx[...].id.
  std::vector<LensflareClass*> flares = RootChildren<LensflareClass>();
  // The flare is looked for under the root, since it is not a child of its sun.
  ASSERT_EQ(flares.size(), 1u);
  EXPECT_EQ(flares[0]->GetSun(), first);
  EXPECT_EQ(flares[0]->GetSortOrder(), 1000010.0f);
  EXPECT_EQ(flares[0]->ChildCount(), 7);  // one per element of the demo sun's lens list

  gEngine->SmartTransform(nullptr);
  TSunLight light{};
  ASSERT_TRUE(RE_GetEnvironmentSun(1, light));
  EXPECT_FLOAT_EQ(light.position.x, -50000.0f);
  EXPECT_FLOAT_EQ(light.lightColour.b, 0.4f);
  // Indices start at 0, so with two suns index 2 is the first one out of range.
  EXPECT_FALSE(RE_GetEnvironmentSun(2, light));

  // A freed sun leaves the list, and its flare goes with it.
  first->MarkDiscarded();
  CleanUp();
  // The first sun's memory is gone by now, so the list is compared with the second pointer alone.
  EXPECT_EQ(environment->Set().Suns, std::vector<TBaseRenderUnit*>{second});
  // The sun's end marks its flare as discarded during the first clean-up; this one lets the flare
  // itself go.
  CleanUp();
  EXPECT_TRUE(RootChildren<LensflareClass>().empty());
}

TEST_F(EnvironmentLoad, WithoutASkyObjectIsFatal) {
  // The model is complete except for the prefix of the sky object's name, so the name alone causes
  // the fatal.
  WriteSystem("nosky.cm", "heaven:test_sky");
  EXPECT_EQ(FatalText([&] { LoadEnvironment("nosky.cm"); }),
            "TEnvironmentClass.LoadEnvironment: (" + Path("nosky.cm") +
                ") pgeomobj=nil - sky sphere must have name \"sky:*\"");
}

TEST_F(EnvironmentLoad, AnEmptySkyNameIsFatalWhenAskedFor) {
  // Made by hand and not loaded, so the record is still empty and there is no model tree. gCurrent
  // does not know this unit, which is why the test marks it as discarded itself.
  auto* environment = TBaseRenderUnit::Create<TEnvironmentClass>(gEngine);
  gEngine->AddChild(environment);
  EXPECT_EQ(FatalText([&] { environment->GetSkyLuaMeshName(); }),
            "TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call");
  PlanetClass* planet = nullptr;
  EXPECT_EQ(FatalText([&] { environment->AddPlanet("giant", planet); }), "TEnvironmentClass.AddPlanet: EnvCM=nil");
  environment->MarkDiscarded();
}

TEST_F(EnvironmentLoad, RootHooksFollowTheCurrentEnvironment) {
  const TEnvironmentSet* set = nullptr;
  TBaseRenderUnit* unit = nullptr;
  EXPECT_FALSE(RE_GetEnvironmentSet(set));
  EXPECT_EQ(set, nullptr);
  EXPECT_FALSE(RE_GetEnvironment(unit));
  RE_SetDustVisible(false);  // nothing to hide: nothing happens
  EXPECT_FALSE(RE_IsDustVisible());

  TEnvironmentClass* environment = LoadEnvironment();
  ASSERT_TRUE(RE_GetEnvironment(unit));
  EXPECT_EQ(unit, environment);
  ASSERT_TRUE(RE_GetEnvironmentSet(set));
  EXPECT_EQ(set, &environment->Set());  // the live record, not a copy
  EXPECT_EQ(set->SkyLuaName, "test_sky");
  EXPECT_EQ(RE_GetSkyLuaMeshName(environment), "test_sky");
  EXPECT_TRUE(RE_IsDustVisible());
  // Hides through the world's switch and shows again through the root's hook: both must act on the
  // same dust unit.
  WE_DustSwitch()->SetDustVisible(false);
  EXPECT_FALSE(environment->GetDust()->_Is(BRU_VISIBLE));
  RE_SetDustVisible(true);
  EXPECT_TRUE(RE_IsDustVisible());
}

TEST_F(EnvironmentLoad, DustUnderTheRootGoesWithTheEnvironment) {
  LoadEnvironment();
  std::vector<DustClass*> dust = RootChildren<DustClass>();
  ASSERT_EQ(dust.size(), 1u);
  EXPECT_EQ(dust[0]->GetSortOrder(), 0.9901f);
  EXPECT_EQ(dust[0]->BaseColor(), 0x80FF0000u);
  DropEnvironment();
  // DropEnvironment has cleaned up once already; the second pass is for units that were marked
  // during the first.
  CleanUp();
  EXPECT_TRUE(RootChildren<DustClass>().empty());
}

}  // namespace
}  // namespace sky_test
