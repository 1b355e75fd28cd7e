#include <gtest/gtest.h>

#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

// The game's physics step: every object of "obj" with a physical unit in its
// "ph" link ticks and writes its matrix; others are passed over.
TEST(TickPhys, TicksEveryObjectsPhysicalUnitAndPlacesItsRenderUnit) {
  vesk_test::ErrorCapture capture;
  goman = new TObjManagersManager();
  CreateGlobalObjects();
  CreateGameVars();
  goman->createStandartManagers();
  {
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
  EXPECT_TRUE(capture.Messages().empty());
  FreeGlobalObjects();
  delete goman;
  goman = nullptr;
}

}  // namespace
