#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "game/ge_Rocket.h"
#include "game/ge_SceneObject.h"
#include "game/ge_SceneObjects.h"
#include "models/CM_Nozzles.h"
#include "physics/PE_BroadPhase.h"
#include "physics/PE_NPC.h"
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

// A mine laid at speed and told to stop, and one stopped and then sent back
// to a post 300 away, as a mine goes back after a chase: both come to stand
// where their braking left them, to the bit, where they crept on at the
// least speed the brake left for good.
TEST_F(TickPhys, AStoppedMineStandsStillEvenWhenSentBackToAFarPost) {
  vesk_test::TestWorld world;
  world.Add(vesk_test::MineParams(), {0, 0, 0}, 5.0f, {}, "waiting");
  TBaseRenderUnit* sentBack = world.Add(vesk_test::MineParams(), {0, 500, 0}, 5.0f, {}, "sentBack");
  for (TBaseRenderUnit* unit : world.units) {
    vesk_test::TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(300, 0, 0));
    vesk_test::TestWorld::Autopilot(unit)->SetVelocity(nullptr, 0.0f);  // "stop"
  }
  for (int tick = 0; tick < 60; ++tick) world.Tick(1000.0f / 60.0f);
  vesk_test::TestWorld::Autopilot(sentBack)->SetVelocity(nullptr, 0.0f);
  vesk_test::TestWorld::Autopilot(sentBack)->StepToPoint(D3DXVECTOR3(-300, 500, 0), nullptr);
  for (int tick = 0; tick < 5; ++tick) world.Tick(1000.0f / 60.0f);
  for (TBaseRenderUnit* unit : world.units) {
    BaseAIUnitClass* physics = vesk_test::TestWorld::Physics(unit);
    TVector3d before, after;
    physics->GetPositionD(before);
    for (int tick = 0; tick < 600; ++tick) world.Tick(1000.0f / 60.0f);
    physics->GetPositionD(after);
    EXPECT_EQ(physics->GetSpeed(), 0.0f) << unit->GetName();
    EXPECT_TRUE(after.x == before.x && after.y == before.y && after.z == before.z)
        << unit->GetName() << " moved by " << after.x - before.x << ", " << after.y - before.y;
  }
}

// A field of mines laid at speed and stopped, ships flying through it, a
// mine that chases one and goes back, one knocked, one turned from outside,
// and a longer step for a while: every unit after every physics step, played
// with the mines' rest on and off. As the game lays them, each mine has
// nozzles that drive nothing, and some keep the approach they were launched
// with: to a ship, or to the place where their target was lost (a point),
// which one of them is later given anew.
struct FieldPlay {
  std::vector<std::vector<unsigned char>> steps;
  uint64_t passed = 0;  // mines' flight steps passed over
};

FieldPlay PlayField(bool rest) {
  const bool saved = gMineRest;
  gMineRest = rest;
  FieldPlay play;
  const uint64_t passedBefore = gMineRestSteps;
  {
    vesk_test::TestWorld world;
    std::vector<TBaseRenderUnit*> mines, ships;
    for (int i = 0; i < 10; ++i) {
      const D3DXVECTOR3 at(400.0f * (i % 3), 400.0f * (i / 3), 20.0f * i);
      TBaseRenderUnit* unit = world.Add(vesk_test::MineParams(), at, 5.0f, {}, "mine" + std::to_string(i));
      auto* mine = CreateChild<TGameObjectMine>(unit->GetName(), gGameObjects);
      mine->Ph()->setValue(vesk_test::TestWorld::Physics(unit));
      // The last flies straight along its axis, at a point dead ahead: it never turns.
      vesk_test::TestWorld::Physics(unit)->SetVelocity(
          i == 9 ? D3DXVECTOR3(250.0f, 0.0f, 0.0f) : D3DXVECTOR3(100.0f + 30.0f * i, 40.0f * (i % 2), -10.0f));
      mines.push_back(unit);
    }
    std::map<TBaseRenderUnit*, NozzlesController*> nozzles;
    for (TBaseRenderUnit* mine : mines) nozzles[mine] = new NozzlesController(mine);  // freed with its unit
    gPhNozzlesDriverOf = [&nozzles](TBaseRenderUnit* unit) -> INozzlesDriver* {
      auto found = nozzles.find(unit);
      return found == nozzles.end() ? nullptr : found->second;
    };
    TShipPhysicParams shipParams = vesk_test::ShipParams(PH_KIND_SMALL);
    shipParams.CollDist = 1.0f;
    shipParams.RollForceMultiply = 20.0f;
    shipParams.RollFading = 4.0f;
    shipParams.MaxRollAngle = 40.0f / 57.3f;
    for (int i = 0; i < 3; ++i) {
      TBaseRenderUnit* unit = world.Add(shipParams, D3DXVECTOR3(-1500.0f, 150.0f + 400.0f * i, 0.0f), 10.0f, {},
                                        "ship" + std::to_string(i));
      auto* ship = CreateChild<TBaseGameSceneObject>(unit->GetName(), gGameObjects);
      ship->Ph()->setValue(vesk_test::TestWorld::Physics(unit));
      ships.push_back(unit);
    }
    for (TBaseRenderUnit* unit : world.units)
      for (TBaseRenderUnit* other : ships)
        if (other != unit) vesk_test::TestWorld::Autopilot(other)->AddObstacle(unit);
    for (TBaseRenderUnit* mine : mines)
      for (TBaseRenderUnit* ship : ships) vesk_test::TestWorld::Autopilot(mine)->AddObstacle(ship);
    auto npc = [](TBaseRenderUnit* unit) { return vesk_test::TestWorld::Autopilot(unit); };
    npc(mines[0])->StepToObject(ships[0], nullptr);
    npc(mines[3])->StepToObject(ships[2], nullptr);
    for (int i : {1, 5, 7}) npc(mines[i])->StepToPoint(D3DXVECTOR3(-900.0f * i, 700.0f, 90.0f * i), nullptr);
    npc(mines[9])->StepToPoint(D3DXVECTOR3(5000.0f, 1200.0f, 180.0f), nullptr);
    float dt = 1000.0f / 60.0f;
    auto run = [&](int steps) {
      for (int i = 0; i < steps; ++i) {
        env->TickPhys(dt);
        for (TBaseRenderUnit* unit : world.units) unit->SmartTransform(nullptr);
        play.steps.emplace_back();
        for (TBaseRenderUnit* unit : world.units) vesk_test::TestWorld::AppendFlightState(unit, play.steps.back());
      }
    };
    run(20);
    for (TBaseRenderUnit* mine : mines) npc(mine)->SetVelocity(nullptr, 0.0f);  // armed: "stop"
    run(400);
    for (int i = 0; i < 3; ++i) npc(ships[i])->StepToPoint(D3DXVECTOR3(2500.0f, 150.0f + 400.0f * i, 30.0f), nullptr);
    run(200);
    const D3DXVECTOR3 post = vesk_test::TestWorld::Position(mines[4]);
    npc(mines[4])->StepToObject(ships[1], nullptr);  // a chase
    run(100);
    npc(mines[4])->SetVelocity(nullptr, 0.0f);  // and back
    npc(mines[4])->StepToPoint(post, nullptr);
    vesk_test::TestWorld::Physics(mines[2])->SetVelocity(D3DXVECTOR3(0.0005f, -0.0007f, 0.0002f));  // knocked
    npc(mines[5])->StepToPoint(D3DXVECTOR3(300.0f, -2000.0f, -400.0f), nullptr);
    run(100);
    D3DXMATRIX turned;
    MatrixRotationZ(turned, 0.7f);
    MatrixSetTranslation(turned, vesk_test::TestWorld::Position(mines[6]));
    npc(mines[6])->Teleport(turned);
    dt = 1000.0f / 30.0f;
    run(60);
    dt = 1000.0f / 60.0f;
    run(300);
  }
  play.passed = gMineRestSteps - passedBefore;
  gMineRest = saved;
  return play;
}

TEST_F(TickPhys, MinesAtRestFlyToTheBitAsWithEveryFlightStepTaken) {
  const FieldPlay full = PlayField(false);
  const FieldPlay resting = PlayField(true);
  EXPECT_EQ(full.passed, 0u);
  // Of their 1,180 steps, the four mines without a task and the one aimed
  // dead ahead stand most (those turning to a point once they settle).
  EXPECT_GT(resting.passed, 4800u);
  ASSERT_EQ(full.steps.size(), resting.steps.size());
  for (size_t step = 0; step < full.steps.size(); ++step)
    ASSERT_TRUE(full.steps[step] == resting.steps[step]) << "first difference after step " << step;
}

}  // namespace
