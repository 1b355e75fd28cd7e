/*
 * Builds planets from a small Lua space model table plus a game object, then checks their layers,
 * build faults, spin, visibility, halo shape and cover of the sun's flare. The fixture writes the
 * Lua table and the object first, loads the environment, asks it for the planet and runs one
 * transform pass before a test looks at the result. The object tree, the Lua state, the engine and
 * the pause switch are shared, so a test that builds a second planet drops the environment first.
 */
#include "world/WE_Planet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/ge_global.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_VertexFormats.h"
#include "tests/world/SkyWorld.h"
#include "world/WE_Lensflare.h"

namespace sky_test {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A planet's description lies in two places: the object under "obj" gives its place and the name
// of its model, and the Lua table spacemodel holds the model under that name. The helpers must
// fill both consistently.
class Planets : public SkyTest {
 protected:
  // A game object "obj.<name>" placed at "giant_place" wearing the space model.
  void AddPlanetObject(const std::string& name, const std::string& spaceModel) {
    // The "obj" list is made only once, so a second planet object joins the first under the same
    // parent.
    TBaseGameObject* objects = gGlobalObjects->FindChild("obj");
    if (!objects) objects = CreateChild<TBaseGameObjectList>("obj", gGlobalObjects);
    auto* object = CreateChild<TBaseGameObjectList>(name, objects);
    CreateChild<TGameObjectStringParam>("max_name", object)->setValue("giant_place");
    CreateChild<TGameObjectStringParam>("spacemodel", object)->setValue(spaceModel);
  }
  // Needs an earlier AddPlanetObject with the same name, as the lookups are followed without a
  // null check. It rewrites only the place, so it must run before the planet is built.
  void MovePlanetObject(const std::string& name, const std::string& placing) {
    static_cast<TGameObjectStringParam*>(gGlobalObjects->FindChild("obj")->FindChild(name)->FindChild("max_name"))
        ->setValue(placing);
  }
  // Takes the model as Lua source text and stores it as spacemodel['test'], keeping other entries
  // of the table. A failed build is recorded with EXPECT, since gtest's ASSERT cannot be used in a
  // function that returns a value; the caller may then get nullptr.
  PlanetClass* Planet(const std::string& spaceModelTable) {
    Lua().RunCommand("spacemodel = spacemodel or {} spacemodel['test'] = " + spaceModelTable);
    AddPlanetObject("giant", "test");
    TEnvironmentClass* environment = LoadEnvironment();
    PlanetClass* planet = nullptr;
    EXPECT_TRUE(environment->AddPlanet("giant", planet));
    gEngine->SmartTransform(nullptr);
    return planet;
  }
};

TEST_F(Planets, LayersFollowTheSpaceModel) {
  struct Case {
    const char* atmosphere;
    std::vector<int32_t> kinds;  // of the children, in order
  };
  // With 'nil' the atmosphere key is simply absent from the Lua table, which must give a planet
  // without children.
  const Case cases[] = {
      {"nil", {}},
      {"{{geomobject = 'atmosphere'}}", {AtmosphereClass::kLayer}},
      // An empty geometry object skips its layer, not the later ones.
      {"{{geomobject = ''}, {geomobject = 'RING_main'}, {geomobject = 'halo', oreol = '1'}}",
       {AtmosphereClass::kLayer, AtmosphereClass::kHalo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atmosphere);
    PlanetClass* planet =
        Planet(std::string("{mesh = 'test_giant', base_geomobject = 'base', atmosphere = ") + c.atmosphere + "}");
    ASSERT_NE(planet, nullptr);
    EXPECT_EQ(planet->MaxName(), "giant_place");
    EXPECT_EQ(planet->GetRenderGroup(), 1);
    EXPECT_TRUE(planet->_Is(BRU_PLANET) && planet->_Is(BRU_OPAQUE));
    ASSERT_NE(planet->GetAtmosphere(), nullptr);
    EXPECT_EQ(planet->GetAtmosphere()->kind, AtmosphereClass::kBody);
    std::vector<int32_t> kinds;
    for (PlanetClass* layer : Children<PlanetClass>(planet)) {
      kinds.push_back(layer->GetAtmosphere()->kind);
      EXPECT_TRUE(layer->_Is(BRU_BLEND));
      // The comparison works both ways: a halo must carry the flag and a plain layer must not.
      EXPECT_EQ(layer->_Is(BRU_HALO), layer->GetAtmosphere()->kind == AtmosphereClass::kHalo);
    }
    EXPECT_EQ(kinds, c.kinds);
    DropEnvironment();
  }
  // Skipping a layer is not an error, so no case may leave a message.
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

// Both objects use a model without base_geomobject, but only "giant" has a place that exists.
// "lost" must report its place, which shows that the place is looked up before the base object is
// missed.
TEST_F(Planets, BuildFaultsAreFatal) {
  Lua().RunCommand("spacemodel = {nobase = {mesh = 'test_giant'}}");
  AddPlanetObject("giant", "nobase");
  AddPlanetObject("lost", "nobase");
  MovePlanetObject("lost", "nowhere");
  TEnvironmentClass* environment = LoadEnvironment();
  PlanetClass* planet = nullptr;
  // The build's own report comes first; the environment reports the failed build.
  const struct {
    const char* planet;
    const char* report;
  } cases[] = {{"giant", "PlanetClass.Build: no base object for: test_giant"},
               {"lost", "PlanetClass.Build: not _cmtree.GetGeomobject(_objName,pgeomobj), nowhere"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.planet);
    EXPECT_EQ(FatalText([&] { environment->AddPlanet(c.planet, planet); }),
              "TEnvironmentClass.AddPlanet: except: planet.Build(EnvCm,_LUAName)");
    // Guards the index below: with fewer than two messages the unsigned size minus 2 would wrap
    // round.
    ASSERT_GE(errors_.Messages().size(), 2u);
    EXPECT_EQ(errors_.Messages()[errors_.Messages().size() - 2], c.report);
  }
}

TEST_F(Planets, TurnStaysWithinOneTurnAndStopsInPause) {
  PlanetClass* planet = Planet("{mesh = 'test_giant', base_geomobject = 'base', phase = '1', rps = '-0.25'}");
  AtmosphereClass* turn = planet->GetAtmosphere();
  ASSERT_NE(turn, nullptr);
  EXPECT_FLOAT_EQ(turn->phase, 1.0f);
  planet->Tick(1000.0f);  // a quarter turn back
  // Tick takes milliseconds and rps is turns per second: 1000 ms at -0.25 takes about 1.571 from
  // 1.0, giving -0.571, and one full turn added brings it to about 5.712.
  EXPECT_NEAR(turn->phase, 1.0f - kTwoPi / 4 + kTwoPi, 1e-5f);
  // The second step, 1.0e7 ms, is 2500 turns back in one call, so adding a single turn would not
  // bring the phase into range.
  for (float dt : {3000.0f, 1.0e7f, 123456.7f}) {
    planet->Tick(dt);
    EXPECT_GE(turn->phase, 0.0f);
    EXPECT_LE(turn->phase, kTwoPi);
  }
  const float before = turn->phase;
  CoreSetPaused(true);
  planet->Tick(1000.0f);
  // The pause is global, so it ends before the check and does not reach the ticks that follow.
  CoreSetPaused(false);
  EXPECT_EQ(turn->phase, before);
  // An empty phase or rps is nothing.
  DropEnvironment();
  PlanetClass* still = Planet("{mesh = 'test_giant', base_geomobject = 'base', phase = '', rps = ''}");
  still->Tick(1000.0f);
  EXPECT_EQ(still->GetAtmosphere()->phase, 0.0f);
}

TEST_F(Planets, AnEyeInsideAlwaysSeesThePlanet) {
  PlanetClass* planet = Planet("{mesh = 'test_giant', base_geomobject = 'base'}");
  // Looking away from a planet far off: not in view.
  Look({0, 0, 0}, {0, -1000, 0});
  EXPECT_FALSE(planet->IsInView());
  // Looking away from inside twice its radius: always in view.
  Look({kPlanetPosition.x + kPlanetRadius, kPlanetPosition.y, kPlanetPosition.z}, {0, -1000000, 0});
  EXPECT_TRUE(planet->IsInView());
  // With the eye one radius from the centre the scale is this fixed value.
  EXPECT_EQ(planet->GetScreenScale(), 9999.0f);
  Look({0, 0, 0}, kPlanetPosition);
  EXPECT_TRUE(planet->IsInView());
  D3DVECTOR screen;
  planet->GetScreenPosition(screen);
  // The view's centre, half of 1024 by 768, as the camera looks straight at the planet.
  EXPECT_NEAR(screen.x, 512.0f, 1.0f);
  EXPECT_NEAR(screen.y, 384.0f, 1.0f);
}

TEST_F(Planets, AHaloBendsTowardsTheEyeWithoutNaN) {
  PlanetClass* planet =
      Planet("{mesh = 'test_giant', base_geomobject = 'base', atmosphere = {{geomobject = 'halo', oreol = '1'}}}");
  std::vector<PlanetClass*> layers = Children<PlanetClass>(planet);
  ASSERT_EQ(layers.size(), 1u);
  AtmosphereClass* halo = layers[0]->GetAtmosphere();
  // Copies the positions out, so a later bend of the same buffer cannot change them. Each position
  // is read from the start of its vertex, and a failed lock gives an empty list.
  const auto positions = [](TRenderObject* ro) {
    std::vector<D3DXVECTOR3> out;
    IVertexBuffer* chunk = nullptr;
    ro->GetVertexBuffer(chunk);
    void* data = nullptr;
    const uint32_t stride = FVFVertexSize(chunk->GetFVF());
    if (SUCCEEDED(ro->LockVertices(data, 0, ro->vertexCount, 0)) && data) {
      for (uint32_t i = 0; i < ro->vertexCount; ++i)
        out.push_back(*reinterpret_cast<D3DXVECTOR3*>(static_cast<uint8_t*>(data) + i * stride));
      ro->UnlockVertices();
    }
    return out;
  };
  const D3DVECTOR centre{kPlanetPosition.x / 1000, kPlanetPosition.y / 1000, kPlanetPosition.z / 1000};
  // At distance 0 nothing bends and no position goes NaN.
  TRenderObject* ro = halo->SelectRO(0, centre, centre);
  ASSERT_NE(ro, nullptr);
  const std::vector<D3DXVECTOR3> loaded = positions(ro);
  ASSERT_FALSE(loaded.empty());
  // Far off, every vertex off the bending axis turns towards -Z (the eye) by
  // arccos(scale / distance); none goes NaN.
  const D3DVECTOR far{centre.x + 1.0e6f, centre.y, centre.z};
  // The returned object is not taken: the bend is expected in the buffer of the object already
  // held in ro.
  halo->SelectRO(0, far, centre);
  const std::vector<D3DXVECTOR3> bent = positions(ro);
  ASSERT_EQ(bent.size(), loaded.size());
  for (size_t i = 0; i < bent.size(); ++i) {
    ASSERT_TRUE(std::isfinite(bent[i].x) && std::isfinite(bent[i].y) && std::isfinite(bent[i].z)) << i;
    EXPECT_LT(bent[i].z, loaded[i].z - 0.5f) << i;  // the halo's band lies across Z, off the axis
    // The bend is a rotation, so each vertex keeps its distance from the centre.
    EXPECT_NEAR(D3DXVec3Length(&bent[i]), D3DXVec3Length(&loaded[i]), 1e-3f) << i;
  }
  halo->SelectRO(0, centre, centre);
  const std::vector<D3DXVECTOR3> back = positions(ro);
  // Exact equality shows that bending starts from the loaded positions each time; bends that built
  // on one another would leave a remainder.
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], loaded[i]) << i;
}

TEST_F(Planets, TheBodyHidesTheFlareAndALayerDoesNot) {
  PlanetClass* planet =
      Planet("{mesh = 'test_giant', base_geomobject = 'base', atmosphere = {{geomobject = 'RING_main'}}}");
  ASSERT_EQ(Children<PlanetClass>(planet).size(), 1u);
  std::vector<LensflareClass*> flares = RootChildren<LensflareClass>();
  ASSERT_EQ(flares.size(), 1u);
  // The planet stands between the origin and the sun, also after its
  // spheres followed its matrix (its own sphere is kept in the world's frame).
  Look({0, 0, 0}, kSunPosition);
  EXPECT_TRUE(flares[0]->IsOccluded());
  planet->TransformBoundingSpheres(planet->WorldMatrix());
  EXPECT_TRUE(flares[0]->IsOccluded());
  // Beside the planet's line the layer (ring) alone is no cover.
  planet->_Clear(BRU_PLANET);
  EXPECT_FALSE(flares[0]->IsOccluded());
  // The flag is put back so that the last check depends on the eye's place alone, four radii to
  // the side.
  planet->_Set(BRU_PLANET);
  Look({4.0f * kPlanetRadius, 0, 0}, kSunPosition);
  EXPECT_FALSE(flares[0]->IsOccluded());
}

}  // namespace
}  // namespace sky_test
