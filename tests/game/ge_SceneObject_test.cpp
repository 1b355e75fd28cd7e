/*
 * Checks scene objects in a running scene: most cases make render units and script-visible objects
 * through the SceneTest fixture, join them with SetBRUHex, and read the outcome from C++ or by
 * evaluating a Lua expression with Get. Work that the game does per frame is reached through Tick,
 * so the ticks before an expectation are part of the test. Errors show up in two places: FatalOf
 * returns the text of a fatal error, empty when there was none, and other errors are searched for
 * in errlog.txt. The last two tests need no fixture and look at the class registry and the camera
 * link.
 */
#include "game/ge_SceneObject.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "camera/CE_Camera.h"
#include "core/ClassManager.h"
#include "core/ScriptFunctions.h"
#include "game/ge_Effects.h"
#include "game/ge_SceneObjects.h"
#include "game/ge_Trigger.h"
#include "models/CM_Rays.h"
#include "render/RE_Viewport.h"
#include "tests/game/SceneFixture.h"
#include "tests/support/FreePtr.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

TEST_F(SceneTest, HexRangeIsTheDistanceLessBothRadiiTruncated) {
  // Both expected values are whole numbers. The range can be negative, while the distance is
  // measured between centres and ignores the radii.
  struct Case {
    float bx, ra, rb;
    int32_t range, distance;
  };
  // The last row fixes the order of the arithmetic: 49.5 - 30 - 20 = -0.5 becomes 0, whereas
  // cutting the distance to 49 first would give -1. It also tells truncation from rounding down,
  // which would give -1 as well.
  const Case cases[] = {
      {100.0f, 30.0f, 20.0f, 50, 100},  // apart
      {40.0f, 30.0f, 20.0f, -10, 40},   // overlapping spheres
      {50.0f, 30.0f, 20.0f, 0, 50},     // just touching
      {52.7f, 30.0f, 20.0f, 2, 52},     // truncated toward zero
      {49.5f, 30.0f, 20.0f, 0, 49},     // -0.5 truncates to 0
  };
  for (const Case& c : cases) {
    TBaseRenderUnit* a = Unit(0.0f, 0.0f, 0.0f, c.ra);
    TBaseRenderUnit* b = Unit(c.bx, 0.0f, 0.0f, c.rb);
    EXPECT_EQ(GetHexRange(a, b), c.range) << c.bx;
    EXPECT_EQ(GetBRUDistance(a, b), c.distance) << c.bx;
  }
}

TEST_F(SceneTest, HexRangeToAGoneUnitIsLoggedAndFarAway) {
  TBaseRenderUnit* a = Unit(0.0f, 0.0f, 0.0f, 1.0f);
  // The inner expectation checks the returned sentinel, the outer one that nothing fatal was
  // raised. The log entry is then the one trace of the error that this test looks for.
  EXPECT_EQ(FatalOf([&] { EXPECT_EQ(GetHexRange(a, nullptr), kHexRangeUnknown); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("GetHexRange error: AV"), std::string::npos);
}

TEST_F(SceneTest, BindingAUnitTakesItsRadiusAndUnbindingKeepsIt) {
  auto* object = CreateChild<TBaseGameSceneObject>("beacon", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 25.0f);
  object->SetBRUHex(unit);
  EXPECT_EQ(object->GetBRU(), unit);
  EXPECT_FLOAT_EQ(object->Radius()->Value(), 25.0f);
  EXPECT_TRUE(object->IsSubscriber(unit));

  // Binding null is how a unit is released. The radius is the object's own value by now, so it
  // stays at 25 with no unit behind it.
  object->SetBRUHex(nullptr);
  EXPECT_EQ(object->GetBRU(), nullptr);
  EXPECT_FLOAT_EQ(object->Radius()->Value(), 25.0f);
}

TEST_F(SceneTest, DeletingAnObjectDiscardsItsUnit) {
  auto* object = CreateChild<TBaseGameSceneObject>("beacon", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 5.0f);
  object->SetBRUHex(unit);
  object->Delete();
  // Both pointers are still read after Delete: the unit carries a discard flag and the object a
  // deleted state.
  EXPECT_TRUE(unit->_Is(BRU_DISCARDED));
  EXPECT_TRUE(object->IsDeleted());
}

TEST_F(SceneTest, ARecycledPooledObjectFiresOnCreatedAgain) {
  TDynamicObjManager* pool = goman->FindOrCreateManager("TBaseGameSceneObject", 1);
  Run("created = 0");
  // Takes an object from the pool and readies it for a new life. The counting script is assigned
  // on every take, so the later count proves that the event fires again, not that its text
  // survives recycling.
  auto take = [&] {
    auto* object = dynamic_cast<TBaseGameSceneObject*>(pool->getObject());
    object->InitCached("bullet", gGameObjects);
    object->OnCreated()->stringUpdate("created = created + 1");
    return object;
  };
  TBaseGameSceneObject* first = take();
  Tick(10.0f);
  // The second tick would reveal an event that fires every frame: the count must still be 1.
  Tick(10.0f);
  EXPECT_EQ(Get("created"), "1");

  // Gives the object a unit, a radius of 3, a class and an extra child, so that each check after
  // Delete has something to find cleared. Unlike unbinding, recycling does reset the radius to 0.
  first->SetBRUHex(Unit(0.0f, 0.0f, 0.0f, 3.0f));
  first->SOClass()->setValue(SOCLASS_ROCKET);
  CreateChild<TBaseGameObjectList>("part", first->Svitch());
  first->Delete();
  // Recycled: its own children stay, what it held is cleared.
  EXPECT_TRUE(first->IsDeleted());
  EXPECT_EQ(first->GetBRU(), nullptr);
  EXPECT_EQ(first->SOClass()->Value(), 0);
  EXPECT_FLOAT_EQ(first->Radius()->Value(), 0.0f);
  EXPECT_EQ(first->Svitch()->GetChildCount(), 0);
  EXPECT_NE(first->FindChild("events"), nullptr);
  first->Delete();  // once deleted, a second deletion changes nothing
  Tick(10.0f);

  TBaseGameSceneObject* second = take();
  // The pool hands back the very same object, so whatever the first life left behind would show in
  // the second.
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->OnCreated()->GetEventObj(), second);
  Tick(10.0f);
  Tick(10.0f);
  // The Lua counter is never reset, so 2 means one firing for each of the two lives.
  EXPECT_EQ(Get("created"), "2");
  second->Delete();
  Tick(10.0f);
}

// An object reaches its own children and its ship events through pointers
// of its own: scripts may delete or move the object, not those parts of it.
TEST_F(SceneTest, ScriptsNeitherDeleteNorMoveTheFixedPartsOfAnObject) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Tick(10.0f);
  // Paths are relative to obj.ship, and the dotted ones reach the single events below the events
  // node.
  const char* const parts[] = {"events",
                               "hex",
                               "effects",
                               "events.onCreated",
                               "events.endForsage",
                               "events.onTemperatureBurst",
                               "events.onTemperatureNormal",
                               "events.onShipEndShot",
                               "param",
                               "mesh"};
  for (const std::string part : parts) {
    TBaseGameObject* node = GetObjByPath("obj.ship." + part);
    for (const std::string& call :
         {"engine_DelVar('obj.ship." + part + "')", "engine_SetParent('obj.ship." + part + "', 'items')"}) {
      // Captured messages pile up over the loop, so the old count is the index of the first
      // message this call adds. The assertion below keeps that index valid.
      const size_t before = capture_.Messages().size();
      EXPECT_NE(FatalOf([&] { Run(call); }), "") << call;
      ASSERT_GT(capture_.Messages().size(), before) << call;
      EXPECT_NE(capture_.Messages()[before].find(" is held by the engine and cannot be "), std::string::npos)
          << capture_.Messages()[before];
    }
    // Comparing with the pointer taken before the calls shows that the same node is still in
    // place, not a new one under the old name.
    EXPECT_EQ(FindObjByPath("obj.ship." + part), node) << part;
  }
  // The ship still heats, cools and goes.
  ship->SetCur("temperature", 100.0f);
  Tick(10.0f);
  ship->SetCur("temperature", 0.0f);
  Tick(10.0f);
  EXPECT_EQ(ship->Overheat()->Value(), 0);
  // The same script call that was refused for the parts works on the whole ship.
  Run("engine_DelVar('obj.ship')");
  Tick(10.0f);
  Tick(10.0f);
  EXPECT_EQ(FindObjByPath("obj.ship"), nullptr);
}

TEST_F(SceneTest, AnUnknownActionIsFatalAndNamesIt) {
  auto* object = CreateChild<TBaseGameSceneObject>("beacon", gGameObjects);
  lua_State* state = machine_.State();
  // Builds the argument stack by hand in the order engine_Execute uses: object path, action name,
  // then the action's argument. Clearing it first puts the path at position 1.
  lua_settop(state, 0);
  for (const char* argument : {"obj.beacon", "explode", "1"}) lua_pushstring(state, argument);
  EXPECT_NE(FatalOf([&] { object->Execute(state); }), "");
  lua_settop(state, 0);
  EXPECT_NE(capture_.ReadLog("errlog.txt")
                .find("TBaseGameSceneObject.Execute error:(->beacon->obj->_G) action- "
                      "\"explode\" не используется"),
            std::string::npos);
}

TEST_F(SceneTest, TheCollisionEventIsSetOnTheUnitAndClearedFromIt) {
  auto* object = CreateChild<TBaseGameSceneObject>("beacon", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 5.0f);
  object->SetBRUHex(unit);
  IGameCollisionEvent* held = nullptr;
  object->OnCollision()->Activate();
  unit->GetCollisionEvent(held);
  // The cast turns the event into its collision interface, the type the unit holds, so that like
  // pointers are compared.
  EXPECT_EQ(held, static_cast<IGameCollisionEvent*>(object->OnCollision()));

  // Another event's deactivation leaves the unit's handler alone.
  auto* other = CreateChild<TBaseGameSceneObject>("other", gGameObjects);
  // Two objects now share one unit, but only the first has activated its event. Deactivate may
  // therefore clear the unit's handler only when it is its own.
  other->SetBRUHex(unit);
  other->OnCollision()->Deactivate();
  unit->GetCollisionEvent(held);
  EXPECT_EQ(held, static_cast<IGameCollisionEvent*>(object->OnCollision()));

  // Deleting the owner must also take its handler off the unit, or the unit would go on pointing
  // at the event of a deleted object. Since held was not null before, the null below was really
  // written by the call.
  object->Delete();
  unit->GetCollisionEvent(held);
  EXPECT_EQ(held, nullptr);
}

TEST_F(SceneTest, TheUnitFiresTheCollisionWithTheOtherObject) {
  auto* object = CreateChild<TBaseGameSceneObject>("beacon", gGameObjects);
  auto* other = CreateChild<TBaseGameSceneObject>("rock", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 5.0f);
  object->SetBRUHex(unit);
  object->OnCollision()->stringUpdate("hit = tmp[2]");
  object->OnCollision()->Activate();
  IGameCollisionEvent* held = nullptr;
  unit->GetCollisionEvent(held);
  ASSERT_NE(held, nullptr);
  // The other object has to be set before Event runs, because the script receives it as tmp[2], in
  // the form of its handle text.
  held->SetEventData(other);
  held->Event();
  EXPECT_EQ(Get("hit"), HandleText(other));
}

}  // namespace

namespace {

TEST_F(SceneTest, ADynamicTriggerStandsWhereItsShipIs) {
  auto* ship = CreateChild<TBaseGameSceneObject>("ship", gGameObjects);
  ship->SetBRUHex(Unit(30.0f, 40.0f, 50.0f, 5.0f));
  auto* lone = CreateChild<TGameDinamicTrigger>("lone", gGameObjects);
  auto* trigger = CreateChild<TGameDinamicTrigger>("point", gGameObjects);
  trigger->ParentShip()->setValue(ship);
  Tick(10.0f);
  // Without a parent ship the trigger gets no unit, even after a tick.
  EXPECT_EQ(lone->GetBRU(), nullptr);
  TBaseRenderUnit* helper = trigger->GetBRU();
  ASSERT_NE(helper, nullptr);
  TBaseRenderUnit* found = nullptr;
  // The trigger's unit is also registered with the engine as a helper under the trigger's own
  // name.
  EXPECT_TRUE(gEngine->GetHelper("point", found));
  EXPECT_EQ(found, helper);
  D3DVECTOR position{};
  helper->GetPosition(position);
  EXPECT_FLOAT_EQ(position.x, 30.0f);
  EXPECT_FLOAT_EQ(position.y, 40.0f);
  EXPECT_FLOAT_EQ(position.z, 50.0f);
}

}  // namespace

namespace {

TEST_F(SceneTest, ScriptsSwitchTheUnitsRayGroups) {
  auto* object = CreateChild<TBaseGameSceneObject>("ship", gGameObjects);
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 5.0f);
  object->SetBRUHex(unit);
  Run("engine_Execute('obj.ship', 'onRayGroup', 'beams')");  // no groups yet: reported, play goes on
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("no ray groups to switch \"beams\""), std::string::npos);

  // The ray is a child unit of the ship's unit. It must also be entered in a named group, since
  // the script actions address groups and not single rays.
  TBaseRenderUnit* ray = TBaseRenderUnit::Create(unit);
  unit->AddChild(ray);
  IGameInterface* game = nullptr;
  unit->GetGameInterface(game);
  IGameRaysInit* init = nullptr;
  game->GetRaysInit(init);
  init->AddGroup("beams");
  init->AddRay("beams", ray);
  // Switching off comes first, so that the later switch-on has a change to show.
  Run("engine_Execute('obj.ship', 'offRayGroup', 'beams')");
  EXPECT_FALSE(ray->_Is(BRU_VISIBLE));
  Run("engine_Execute('obj.ship', 'onRayGroup', 'beams')");
  EXPECT_TRUE(ray->_Is(BRU_VISIBLE));
}

}  // namespace

namespace {

TEST(SceneObjectClasses, ScriptsFindTheirClassesByNameAndNotTheHelpers) {
  for (const char* name : {"TBaseGameSceneObject",
                           "TGameObject",
                           "TGameObjects",
                           "TFraction",
                           "TGameTargetedObjects",
                           "TGameMeshTable",
                           "TGameMesh",
                           "TGameMeshCilinder",
                           "TGameMeshNozzle",
                           "TGameMeshFlare",
                           "TGameTimeEffect",
                           "TRegeneratorEffect",
                           "TModificatorEffect",
                           "TMagnitEffect",
                           "TDamageEffect",
                           "TDamageEnergy",
                           "TDamageKinetic",
                           "TDamageRocket",
                           "TDamageNano",
                           "TDamageDark",
                           "TDamageEMP",
                           "TDamageGravity",
                           "TGameUniversalRangeEffect",
                           "TGameObjectRangedLink",
                           "TGameSpaceObjectPattern",
                           "TTimingDamage",
                           "TTimingGravDamage"})
    EXPECT_TRUE(gClassManager->IsRegistered(name)) << name;
  // These cannot be looked up by name, yet C++ can still make them: TGameDinamicTrigger is created
  // above through CreateChild, which takes the class as a template argument.
  for (const char* name : {"TGameDinamicTrigger", "TGameObjectLink", "TFractionLink", "TGameMeshLink",
                           "TGamePhysicParams", "TGameObjsLinksList"})
    EXPECT_FALSE(gClassManager->IsRegistered(name)) << name;
}

}  // namespace

namespace {

TEST(SceneObjectLinks, TheQuakeShakesTheGameCamera) {
  ge_InstallSceneObjects();
  vesk_test::RestoreGlobals<GameLinks, IViewportCamera*> restore(gGameLinks, gGameCameraCamera);
  ASSERT_TRUE(gGameLinks.StartQuake);  // installed at start-up
  vesk_test::FreePtr<CameraClass> camera(new CameraClass("game"));
  gGameCameraCamera = camera.get();
  gGameLinks.StartQuake(true, 0.5f, 1.5f, 120.0f);
  EXPECT_FLOAT_EQ(camera->QuakeStrength(), 1.5f);
  // Leaves no pointer to the test's camera in the global and sets up the case without a camera.
  gGameCameraCamera = nullptr;
  gGameLinks.StartQuake(true, 0.5f, 1.5f, 120.0f);  // no camera: a log line only
}

}  // namespace
