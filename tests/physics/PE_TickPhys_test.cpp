#include <gtest/gtest.h>

#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"
#include "game/ge_SceneObjects.h"
#include "physics/PE_Script.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

// The game's tree with its standard managers and the scene objects' classes;
// nothing may be reported on the way.
class TickPhys : public ::testing::Test {
 protected:
  void SetUp() override {
    goman = new TObjManagersManager();
    CreateGlobalObjects();
    CreateGameVars();
    goman->createStandartManagers();
    ge_InstallSceneObjects();
  }
  void TearDown() override {
    EXPECT_TRUE(capture_.Messages().empty());
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
  }

  vesk_test::ErrorCapture capture_;
};

// The game's physics step: every object of "obj" with a physical unit in its
// "ph" link ticks and writes its matrix; others are passed over.
TEST_F(TickPhys, TicksEveryObjectsPhysicalUnitAndPlacesItsRenderUnit) {
  vesk_test::TestWorld world;
  TShipPhysicParams p = vesk_test::ShipParams(PH_KIND_SMALL);
  TBaseRenderUnit* unit = world.Add(p, {0, 0, 0}, 10.0f, {}, "mover");
  vesk_test::TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(100, 0, 0));
  auto* mover = CreateChild<TBaseGameObjectList>("mover", gGameObjects);
  CreateChild<TGameObjectFreeLink>("ph", mover)->setValue(vesk_test::TestWorld::Physics(unit));
  auto* empty = CreateChild<TBaseGameObjectList>("empty", gGameObjects);
  CreateChild<TGameObjectFreeLink>("ph", empty);
  CreateChild<TBaseGameObjectList>("nolink", gGameObjects);
  env->TickPhys(30.0f);
  D3DXMATRIX local;
  unit->GetLocalMatrix(local);
  EXPECT_NEAR(local._41, 3.0f, 1e-4f);
  EXPECT_TRUE(vesk_test::TestWorld::Physics(unit)->Ticked());
}

// A scene object keeps the physical unit of its own "ph": the kept answer is
// the link's through every change of the link, its target and the object.
TEST_F(TickPhys, AnObjectsKeptFlightUnitIsItsLinksWhateverChanges) {
  vesk_test::TestWorld world;
  TShipPhysicParams p = vesk_test::ShipParams(PH_KIND_SMALL);
  TBaseRenderUnit* a = world.Add(p, {0, 0, 0}, 10.0f, {}, "a");
  TBaseRenderUnit* b = world.Add(p, {100, 0, 0}, 10.0f, {}, "b");
  TBaseRenderUnit* c = world.Add(p, {200, 0, 0}, 10.0f, {}, "c");
  BaseAIUnitClass* physicsA = vesk_test::TestWorld::Physics(a);
  BaseAIUnitClass* physicsC = vesk_test::TestWorld::Physics(c);
  TDynamicObjManager* pool = goman->FindOrCreateManager("TBaseGameSceneObject", 1);
  auto take = [&] {
    auto* object = dynamic_cast<TBaseGameSceneObject*>(pool->getObject());
    object->InitCached("pooled", gGameObjects);
    return object;
  };
  auto* plain = CreateChild<TBaseGameSceneObject>("plain", gGameObjects);
  TBaseGameSceneObject* pooled = take();
  TGameObjectFreeLink* extra = nullptr;
  struct Step {
    const char* name;
    std::function<void()> change;
    BaseAIUnitClass* plainExpected;  // guards against both ways going wrong together
  };
  const Step steps[] = {
      {"set by code",
       [&] {
         plain->Ph()->setValue(physicsA);
         pooled->Ph()->setValue(vesk_test::TestWorld::Physics(b));
       },
       physicsA},
      {"a target that is no physical unit", [&] { plain->Ph()->setValue(a); }, nullptr},
      {"set by handle text", [&] { plain->Ph()->stringUpdate(HandleText(physicsC)); }, physicsC},
      {"a script's own ph after the object's",
       [&] {
         extra = CreateChild<TGameObjectFreeLink>("ph", plain);
         extra->setValue(physicsA);
       },
       physicsA},
      {"the object's ph changed behind the script's", [&] { plain->Ph()->setValue(nullptr); }, physicsA},
      {"the script's ph deleted", [&] { extra->Delete(); }, nullptr},
      {"a script's node of another name",
       [&] {
         extra = CreateChild<TGameObjectFreeLink>("other", plain);
         extra->setValue(physicsA);
       },
       nullptr},
      {"the script's node renamed ph", [&] { extra->SetName("ph"); }, physicsA},
      {"and renamed back", [&] { extra->SetName("other"); }, nullptr},
      {"set again", [&] { plain->Ph()->setValue(physicsC); }, physicsC},
      {"the flight unit ends", [&] { world.Remove(c); }, nullptr},
      {"the pooled object deleted",
       [&] {
         pooled->Delete();
         for (int i = 0; i < 2; ++i) gDeletedObjects->Tick(10.0f);
       },
       nullptr},
      {"the pooled object back",
       [&] {
         ASSERT_EQ(take(), pooled);
         pooled->Ph()->setValue(physicsA);
         plain->Ph()->setValue(physicsA);
       },
       physicsA},
      {"the plain object deleted", [&] { plain->Delete(); }, nullptr},
  };
  for (const Step& step : steps) {
    step.change();
    for (TBaseGameSceneObject* object : {plain, pooled})
      EXPECT_EQ(object->FlightUnit(), PhysicsOfLink(object->FindChild("ph"))) << step.name << ", " << object->Name();
    EXPECT_EQ(PhysicsOfLink(plain->FindChild("ph")), step.plainExpected) << step.name;
  }
  EXPECT_EQ(pooled->FlightUnit(), physicsA);
}

// The step ticks the unit the object's "ph" child names, also when a script
// put its own "ph" after the object's.
TEST_F(TickPhys, TicksTheUnitOfTheLastChildNamedPh) {
  vesk_test::TestWorld world;
  TShipPhysicParams p = vesk_test::ShipParams(PH_KIND_SMALL);
  BaseAIUnitClass* own = vesk_test::TestWorld::Physics(world.Add(p, {0, 0, 0}, 10.0f, {}, "own"));
  BaseAIUnitClass* scripts = vesk_test::TestWorld::Physics(world.Add(p, {100, 0, 0}, 10.0f, {}, "scripts"));
  auto* object = CreateChild<TBaseGameSceneObject>("object", gGameObjects);
  object->Ph()->setValue(own);
  CreateChild<TGameObjectFreeLink>("ph", object)->setValue(scripts);
  env->TickPhys(30.0f);
  EXPECT_FALSE(own->Ticked());
  EXPECT_TRUE(scripts->Ticked());
}

}  // namespace
