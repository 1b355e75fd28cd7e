// Planet systems and locations: what a location takes from its file, where
// its fogs go, which units count as its children, and what goes with a
// destroyed planet system.
#include "world/WE_Location.h"

#include <gtest/gtest.h>

#include "fx/FX_Particle.h"
#include "tests/world/PlanetSystemWorld.h"
#include "world/WE_PlanetSystem.h"

namespace {

using world_test::FatalOf;
using world_test::PlanetSystemTest;

// The template is what remains after cutting the four-character marker and the last two
// characters: "fog:fx_fog01" gives "fx_fog". The letters in between keep their case, and "fog:01"
// leaves nothing.
TEST(FogHelperNames, TheMarkerInAnyCaseAndTheTwoCharacterSuffixFrameTheTemplate) {
  const struct {
    const char* helper;
    const char* fxTemplate;
  } cases[] = {
      {"fog:fx_fog01", "fx_fog"},
      {"FoG:Fx_Fog02", "Fx_Fog"},
      {"FOG:x_99", "x_"},
      {"fog_hidden", ""},
      {"dock", ""},
      {"fog:01", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FogTemplateOfHelper(c.helper), c.fxTemplate) << c.helper;
}

TEST_F(PlanetSystemTest, ALocationCarriesItsFilesPlacesButDrawsNothing) {
  WEPlanetSystemClass* system = System();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->GetLocationFlags(), LOCATION_FLAG_LOCATION | LOCATION_FLAG_PLANETSYSTEM);
  WELocationClass* location = Location(system, "nebula.cm");
  EXPECT_EQ(location->Name(), Path("nebula.cm"));
  EXPECT_EQ(location->GetLocationFlags(), LOCATION_FLAG_LOCATION);
  EXPECT_EQ(location->Flags(), 0u);  // not visible, in no pass
  EXPECT_EQ(location->ROList(), nullptr);
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(location->GetHelper("dock", helper));
  EXPECT_TRUE(location->GetUHelper("FoG:fx_fog02", helper));
  ASSERT_NE(system->GetBoundingSpheres(), nullptr);
  EXPECT_EQ(system->GetBoundingSpheres()->size(), 1u);
  // Loading the file finds the fog helpers but spawns no fog; that waits for CreateFog.
  EXPECT_TRUE(location->Fogs().empty());
}

TEST_F(PlanetSystemTest, FindInChildsTakesTheSystemAndItsDirectChildrenOnly) {
  WEPlanetSystemClass* system = System();
  WELocationClass* location = Location(system, "plain.cm");
  TBaseRenderUnit* pad = nullptr;
  ASSERT_TRUE(location->GetUHelper("pad", pad));
  // The pointer is both question and answer: it goes in as the unit to look for, stays as it is
  // when found and comes back null when not. Passing null is fatal, so it must be set again after
  // a miss.
  TBaseRenderUnit* probe = system;
  EXPECT_TRUE(WELocationClass::FindInChilds(system, probe));
  probe = location;
  EXPECT_TRUE(WELocationClass::FindInChilds(system, probe));
  EXPECT_EQ(probe, location);
  probe = pad;  // a grandchild
  EXPECT_FALSE(WELocationClass::FindInChilds(system, probe));
  EXPECT_EQ(probe, nullptr);
  probe = nullptr;
  EXPECT_EQ(FatalOf([&] { WELocationClass::FindInChilds(system, probe); }),
            "WELocationClass.FindInChilds: _OutLocation=nil");
}

TEST_F(PlanetSystemTest, FogsSpawnUnderTheRootAtTheirHelpersSizedByRadiusEachPlacementAddingASet) {
  WEPlanetSystemClass* system = System();
  WELocationClass* nebula = Location(system, "nebula.cm");
  WELocationClass* plain = Location(system, "plain.cm");
  D3DXMATRIX placed = IdentityMatrix;
  MatrixSetTranslation(placed, D3DXVECTOR3(1000, 0, 0));
  // Moved before the fogs are made, because they take the helpers' places from the location's
  // placement at that moment: x becomes 1000 while the heights stay 5 and -5.
  nebula->SetLocalMatrix(placed);
  nebula->CreateFog();
  plain->CreateFog();
  EXPECT_TRUE(plain->Fogs().empty());
  ASSERT_EQ(nebula->Fogs().size(), 2u);
  const float radii[] = {30.0f, 20.0f};
  const float heights[] = {5.0f, -5.0f};
  for (size_t i = 0; i < 2; ++i) {
    TBaseRenderUnit* fog = nebula->Fogs()[i];
    // The fogs are the root's children, so the location must keep its own list to find them again.
    EXPECT_EQ(fog->Parent(), gEngine);
    EXPECT_EQ(fog->GetTemplate(), Hex("fx_fog"));
    EXPECT_FLOAT_EQ(dynamic_cast<ISize*>(fog)->GetSize(), radii[i]);
    EXPECT_FLOAT_EQ(fog->LocalMatrix()._41, 1000.0f);
    EXPECT_FLOAT_EQ(fog->LocalMatrix()._42, heights[i]);
    // Helper order among themselves, just before units of order 1.0.
    EXPECT_FLOAT_EQ(fog->GetSortOrder(), 0.98f + static_cast<float>(i + 1) / 100000.0f);
  }
  // A second call does not clear the first set: two fogs become four.
  nebula->CreateFog();
  EXPECT_EQ(nebula->Fogs().size(), 4u);
}

TEST_F(PlanetSystemTest, AFogThatGoesFirstLeavesTheListAndFreeingTheSystemDiscardsTheRest) {
  WEPlanetSystemClass* system = System();
  WELocationClass* nebula = Location(system, "nebula.cm");
  nebula->CreateFog();
  ASSERT_EQ(nebula->Fogs().size(), 2u);
  TBaseRenderUnit* first = nebula->Fogs()[0];
  TBaseRenderUnit* second = nebula->Fogs()[1];
  first->MarkDiscarded();
  CleanUp();
  ASSERT_EQ(nebula->Fogs().size(), 1u);
  EXPECT_EQ(nebula->Fogs()[0], second);
  // Taken now, since the location's memory is gone by the time it is checked.
  const uint32_t locationHandle = nebula->Handle();
  env->DestroyPlanetSystem();
  // Must come before the clean-up: the fog is marked at once but freed later, so here its flags
  // can still be read.
  EXPECT_TRUE(second->_Is(BRU_DISCARDED));
  CleanUp();
  // The location went with its planet system.
  EXPECT_EQ(TEngineObject::FromHandle(locationHandle), nullptr);
}

}  // namespace
