// A planet system's environment over the sky test world: one "Environment"
// after replacing it, always in the sky group, and planets that survive
// reloading the environment.
#include "world/WE_PlanetSystem.h"

#include <gtest/gtest.h>

#include "core/ge_global.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "tests/world/SkyWorld.h"
#include "world/WE_Planet.h"

namespace sky_test {
namespace {

// Runs the sky world with a real planet system, which owns the environment. gCurrent stays null in
// these tests; the current environment is found through the system.
class PlanetSystemSky : public SkyTest {
 protected:
  void SetUp() override {
    SkyTest::SetUp();
    WE_InstallPlanetSystem([](WEPlanetSystemClass*& system) { return env->GetPlanetSystem(system); });
  }
  void TearDown() override {
    // The planet system has to go first, while the engine, the Lua machine and the hooks it was
    // built on are still there.
    env->Clear();
    CleanUp();
    SkyTest::TearDown();
  }
  WEPlanetSystemClass* System() {
    env->CreatePlanetSystem(Path("system.cm"));
    WEPlanetSystemClass* system = nullptr;
    env->GetPlanetSystem(system);
    return system;
  }
  size_t RootChildrenNamed(const std::string& name) {
    size_t count = 0;
    // Slots of the child list may be null, so each is tested before its name is read.
    for (TBaseRenderUnit* child : *gEngine->ChildsBRU()) count += child && child->Name() == name;
    return count;
  }

  vesk_test::RestoreGlobals<bool (*)(TEnvironmentClass*&)> restore_{WE_GetCurrentEnvironment};
};

TEST_F(PlanetSystemSky, ReplacingTheEnvironmentLeavesOneAndTheOldOneDiesAtTheFramesEnd) {
  WEPlanetSystemClass* system = System();
  system->CreateEnvironment(Path("system.cm"));
  TEnvironmentClass* first = nullptr;
  ASSERT_TRUE(system->GetEnvironment(first));
  system->CreateEnvironment(Path("system.cm"));
  TEnvironmentClass* second = nullptr;
  ASSERT_TRUE(system->GetEnvironment(second));
  // Both are still allocated here, so different addresses do mean different environments.
  EXPECT_NE(first, second);
  EXPECT_EQ(RootChildrenNamed("Environment"), 1u);
  // The old one is renamed as it is replaced, so a search by name finds the new one even before
  // the clean-up.
  EXPECT_EQ(RootChildrenNamed("Environment_DEAD"), 1u);
  EXPECT_TRUE(first->_Is(BRU_DISCARDED));
  TBaseRenderUnit* current = nullptr;
  ASSERT_TRUE(RE_GetEnvironment(current));
  EXPECT_EQ(current, second);
  CleanUp();
  EXPECT_EQ(RootChildrenNamed("Environment_DEAD"), 0u);
  // Puts the environment into the wrong group on purpose: asking the system for it must move it
  // back to group 1.
  second->SetRenderGroup(0);
  system->GetEnvironment(second);
  EXPECT_EQ(second->GetRenderGroup(), 1);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(PlanetSystemSky, PlanetsSurviveReloadingTheEnvironmentUnderTheNewOne) {
  System()->CreateEnvironment(Path("system.cm"));
  Lua().RunCommand(
      "spacemodel = spacemodel or {} spacemodel['test'] = {mesh = 'test_giant', base_geomobject = 'base'}");
  // The planet is described by a game object under "obj": max_name picks the placing object in the
  // system model, and spacemodel picks the Lua entry with the mesh.
  auto* planetObject = CreateChild<TBaseGameObjectList>("giant", gGlobalObjects->FindChild("obj"));
  CreateChild<TGameObjectStringParam>("max_name", planetObject)->setValue("giant_place");
  CreateChild<TGameObjectStringParam>("spacemodel", planetObject)->setValue("test");
  Lua().RunCommand("giant = engine_AddEnvObj('giant')");
  // The script receives the handle as decimal text, which is turned back into the unit here.
  auto* planet = HandleTo<PlanetClass>(static_cast<uint32_t>(std::stoul(script_GetString("giant"))));
  ASSERT_NE(planet, nullptr);
  // The second round shows that a planet already carried over once can be carried over again.
  for (int reload = 0; reload < 2; ++reload) {
    SCOPED_TRACE(reload);
    Lua().RunCommand("engine_ReloadEnvironment()");
    CleanUp();
    TBaseRenderUnit* environment = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(environment));
    ASSERT_EQ(HandleTo<PlanetClass>(planet->Handle()), planet);
    EXPECT_EQ(planet->Parent(), environment);
    // Exactly one planet under the new environment and none under the root: it was moved, neither
    // copied nor left behind.
    EXPECT_EQ(Children<PlanetClass>(environment).size(), 1u);
    EXPECT_TRUE(RootChildren<PlanetClass>().empty());
  }
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(PlanetSystemSky, APlanetsHandleReachesItsObjectsTableWhateverItsName) {
  System()->CreateEnvironment(Path("system.cm"));
  Lua().RunCommand(
      "spacemodel = spacemodel or {} spacemodel['test'] = {mesh = 'test_giant', base_geomobject = 'base'}");
  // The name holds a quote, a bracket and a comment marker. Pasted unquoted between obj[" and "],
  // it would end the index early and run os.exit(3), which stops the whole test program.
  const std::string name = "moon\"]=1 os.exit(3) --";
  auto* planetObject = CreateChild<TBaseGameObjectList>(name, gGlobalObjects->FindChild("obj"));
  CreateChild<TGameObjectStringParam>("max_name", planetObject)->setValue("giant_place");
  CreateChild<TGameObjectStringParam>("spacemodel", planetObject)->setValue("test");
  // The object's table must exist before the planet is added, since the handle is stored in its
  // hex field.
  Lua().RunCommand("obj = obj or {} obj[" + LuaQuote(name) + "] = {}");
  Lua().RunCommand("moon = engine_AddEnvObj(" + LuaQuote(name) + ")");
  EXPECT_NE(script_GetString("moon"), "");
  EXPECT_EQ(script_GetString("obj[" + LuaQuote(name) + "].hex"), script_GetString("moon"));
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

}  // namespace
}  // namespace sky_test
