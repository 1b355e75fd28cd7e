/*
 * Tests the effects that hang on ships and on their items: timers, regenerators, modifiers and
 * magnets. An effect is enabled through its event and then works in the ticks of the list that
 * holds it; effects of an item tick only after the list has been resumed, which Use does. The
 * results are read from the ship's statistics and from Lua counters that the events' scripts
 * raise. Ticks are given in milliseconds while speeds and times count in seconds, so the expected
 * values depend on the exact frames run.
 */
#include "game/ge_Effects.h"

#include <gtest/gtest.h>

#include "game/ge_GameObject.h"
#include "game/ge_Gun.h"
#include "game/ge_Item.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

class EffectTest : public SceneTest {
 protected:
  // A ship's item with its charge, whose use events' script hooks count in Lua.
  TGameItem* Item(TGameObject* ship, float charge) {
    auto* item = CreateChild<TGameItem>("item", ship);
    item->FindChild("mesh")->stringUpdate("shield_generator");  // every item names one
    auto* chargeParam = static_cast<TGameObjectParam*>(item->FindChild("charge"));
    chargeParam->Max()->setValue(100.0f);
    chargeParam->Cur()->setValue(charge);
    item->SetParentShip(ship);
    // Each hook counts in a Lua global named after its event. The global stays nil until the event
    // first fires, which is why tests compare with "nil" to show that it has not.
    for (const char* name : {"onStartUse", "onEndUse"})
      item->Event(name)->stringUpdate(std::string(name) + " = (" + name + " or 0) + 1");
    return item;
  }
  template <typename T>
  T* EffectOf(TBaseGameObject* item, const std::string& name) {
    return CreateChild<T>(name, item->FindChild("effects"));
  }
  // An item in use ticks its effects.
  static void Use(TBaseGameObject* item) {
    static_cast<TGameObjectEffectList*>(item->FindChild("effects"))->ResumeTicks();
  }
  // The first frame lets the ship finish building itself. The speeds are set to zero afterwards,
  // so that a later change of a statistic comes from the effect under test.
  TGameObject* ShipAtRest() {
    TGameObject* ship = Ship("ship", "enemyfighter1");
    Tick(10.0f);
    for (const char* name : {"durability", "armor", "shield", "temperature"})
      ship->Param(name)->Speed()->setValue(0.0f);
    return ship;
  }
};

// Four frames of 500 ms make up the 2 seconds of TimeMax, so three frames must leave the end
// script unrun.
TEST_F(EffectTest, ATimerEndsAfterItsTimeAndFiresTheLinkedEvent) {
  TGameObject* ship = ShipAtRest();
  auto* timer = CreateChild<TGameTimeEffect>("timer", ship->Effects());
  timer->TimeMax()->setValue(2.0f);
  timer->OnEndTime()->stringUpdate("ended = (ended or 0) + 1");
  TGameEvent* onDeleted = ship->EventNamed("onDeleted");
  onDeleted->stringUpdate("deleted = (deleted or 0) + 1");
  // The timer fires the linked event itself; the ship is not deleted, its onDeleted script merely
  // counts.
  timer->FuncLink()->setValue(onDeleted);
  // The timer is gone after it ends, so its pointer must not be used then. The handle can still be
  // looked up and yields null.
  uint32_t handle = timer->Handle();
  for (int frame = 1; frame <= 3; ++frame) Tick(500.0f);
  EXPECT_EQ(Get("tostring(ended)"), "nil");
  Tick(500.0f);  // the fourth frame
  EXPECT_EQ(Get("ended"), "1");
  EXPECT_EQ(Get("deleted"), "1");
  EXPECT_EQ(TEngineObject::FromHandle(handle), nullptr);
  // One more frame shows that the end is told only once.
  Tick(500.0f);
  EXPECT_EQ(Get("ended"), "1");
}

// The ticked list fetches what an effect reads ahead of its tick: each names
// itself as what its stages read, and every stage runs on it (a timer, an
// effect without an item, an item's effects).
TEST_F(EffectTest, TickingEffectsFetchTheirOwnStateAhead) {
  TGameObject* ship = ShipAtRest();
  TGameItem* item = Item(ship, 50.0f);
  auto* timer = CreateChild<TGameTimeEffect>("timer", ship->Effects());
  auto* loose = CreateChild<TGameObjectGunEffect>("loose", ship->Effects());
  TGameObjectEffect* const effects[] = {
      timer,
      loose,
      EffectOf<TGameObjectGunEffect>(item, "gun"),
      EffectOf<TGameObjectLauncherEffect>(item, "launcher"),
      EffectOf<TModificatorEffect>(item, "modifier"),
  };
  for (TGameObjectEffect* effect : effects) {
    TGameEvent* event = effect->OnTick();
    ASSERT_NE(event->FetchAheadFunc(), nullptr) << effect->Name();
    EXPECT_EQ(event->FetchOwner(), effect) << effect->Name();
    // The stages are called directly, without a tick, so they have to cope with an effect that was
    // never enabled.
    for (int stage = 0; stage < 3; ++stage) event->FetchAheadFunc()(effect, stage);
  }
}

// At 100 a second, 5 ms add 0.5 and bring the shield from 79 to 79.5. The next 10 ms would add 1
// and pass the maximum, so the value stops at 80 and the item's use ends.
TEST_F(EffectTest, ARegeneratorStopsItsItemWhenTheShieldIsFull) {
  TGameObject* ship = ShipAtRest();
  ship->SetCur("shield", 79.0f);  // max 80
  TGameItem* item = Item(ship, 50.0f);
  auto* regenerator = EffectOf<TRegeneratorEffect>(item, "regen");
  regenerator->FindChild("SPRegen")->stringUpdate("100");
  // Enabling adds the regenerator's rates to the speeds of the ship's statistics; the statistics
  // then move by themselves in the ticks.
  regenerator->OnEnable()->Event();
  Use(item);
  EXPECT_FLOAT_EQ(ship->Param("shield")->Speed()->Value(), 100.0f);
  EXPECT_FLOAT_EQ(ship->Param("durability")->Speed()->Value(), 0.0f);
  Tick(5.0f);  // 0.5 of shield: not full yet
  EXPECT_EQ(Get("tostring(onEndUse)"), "nil");
  Tick(10.0f);
  EXPECT_FLOAT_EQ(ship->Cur("shield"), 80.0f);
  EXPECT_EQ(Get("onEndUse"), "1");
  regenerator->OnDisable()->Event();
  EXPECT_FLOAT_EQ(ship->Param("shield")->Speed()->Value(), 0.0f);
  regenerator->OnDisable()->Event();  // inactive: nothing is undone twice
  EXPECT_FLOAT_EQ(ship->Param("shield")->Speed()->Value(), 0.0f);
}

TEST_F(EffectTest, ARegeneratorWithoutChargeEndsItsUseAndGivesTheSpeedsBack) {
  TGameObject* ship = ShipAtRest();
  // Far below the maximum, so the use can end only because the charge runs out, not because the
  // durability is full.
  ship->SetCur("durability", 10.0f);
  TGameItem* item = Item(ship, 1.0f);
  auto* regenerator = EffectOf<TRegeneratorEffect>(item, "regen");
  regenerator->FindChild("DPRegen")->stringUpdate("5");
  regenerator->FindChild("temperatureDecrease")->stringUpdate("3");
  // The item's end of use disables the regenerator, as items do.
  item->FindChild("events")
      ->FindChild("onEndUse")
      ->stringUpdate("onEndUse = (onEndUse or 0) + 1 engine_Execute('obj.ship.item.effects.regen.events.onDisable')");
  // DPRegen 5 becomes a durability speed of +5, and temperatureDecrease 3 a temperature speed of
  // -3.
  regenerator->OnEnable()->Event();
  Use(item);
  EXPECT_FLOAT_EQ(ship->Param("durability")->Speed()->Value(), 5.0f);
  EXPECT_FLOAT_EQ(ship->Param("temperature")->Speed()->Value(), -3.0f);
  // With the charge at 0 the next tick fires onEndUse, whose script runs the regenerator's
  // onDisable, and that takes both speeds back to 0.
  static_cast<TGameObjectParam*>(item->FindChild("charge"))->Cur()->setValue(0.0f);
  Tick(10.0f);
  EXPECT_EQ(Get("onEndUse"), "1");
  EXPECT_FALSE(regenerator->IsEffectActive());
  EXPECT_FLOAT_EQ(ship->Param("durability")->Speed()->Value(), 0.0f);
  EXPECT_FLOAT_EQ(ship->Param("temperature")->Speed()->Value(), 0.0f);
}

TEST_F(EffectTest, AModifierMovesTheShipsStatisticsWhileEnabled) {
  TGameObject* ship = ShipAtRest();  // armour 100 of 100
  TGameItem* item = Item(ship, 10.0f);
  auto* modifier = EffectOf<TModificatorEffect>(item, "mod");
  // The modifier has statistics of its own, which are added to the ship's: max 100 + 50 = 150 and
  // cur 100 + 30 = 130. Disabling subtracts the same amounts again.
  Run("engine_SetVar('obj.ship.item.effects.mod.param.armor.max', '50') "
      "engine_SetVar('obj.ship.item.effects.mod.param.armor.cur', '30')");
  modifier->OnEnable()->Event();
  Use(item);
  EXPECT_FLOAT_EQ(ship->Param("armor")->Max()->Value(), 150.0f);
  EXPECT_FLOAT_EQ(ship->Cur("armor"), 130.0f);
  Tick(10.0f);
  EXPECT_EQ(Get("onStartUse"), "1");  // the tick keeps the item in use
  modifier->OnDisable()->Event();
  EXPECT_FLOAT_EQ(ship->Param("armor")->Max()->Value(), 100.0f);
  EXPECT_FLOAT_EQ(ship->Cur("armor"), 100.0f);
}

TEST_F(EffectTest, AModifierWithoutAShipIsFatal) {
  TGameObject* ship = ShipAtRest();
  TGameItem* item = Item(ship, 10.0f);
  // The ship is taken away before the effect is enabled, so the modifier finds nothing to change
  // and the program ends with a report in errlog.txt.
  item->SetParentShip(nullptr);
  auto* modifier = EffectOf<TModificatorEffect>(item, "mod");
  EXPECT_NE(FatalOf([&] { modifier->OnEnable()->Event(); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TModificatorEffect.onEnableFunc error: lpShip=nil "),
            std::string::npos);
}

TEST_F(EffectTest, AMagnetExplodesRocketsAndMinesWithinItsRange) {
  TGameObject* ship = ShipAtRest();  // radius 10 at the origin
  struct Case {
    const char* name;
    int32_t soClass;
    float x;
    bool explodes;
  };
  // Ranges are measured between hulls: the distance less the ship's radius 10 and the object's
  // radius 5. With a reach of 30, the rocket at 40 is 25 away and explodes, while the one at 50 is
  // 35 away and does not. The ship at 30 is near enough but is neither a rocket nor a mine.
  const Case cases[] = {
      {"near rocket", SOCLASS_ROCKET, 40.0f, true},  // range 40 - 15 = 25
      {"near mine", SOCLASS_MINE, 30.0f, true},
      {"far rocket", SOCLASS_ROCKET, 50.0f, false},  // range 35
      {"near ship", SOCLASS_SHIP, 30.0f, false},
  };
  for (const Case& c : cases) {
    auto* object = CreateChild<TBaseGameSceneObject>(c.name, gGameObjects);
    object->SOClass()->setValue(c.soClass);
    object->SetBRUHex(Unit(c.x, 0.0f, 0.0f, 5.0f));
    // An empty native handler takes the place of the usual one, so the object stays in the scene
    // after it explodes and the next tick can find it again.
    object->OnDestroyed()->SetEventFunc([](TEngineObject*, TEngineObject*) {});
    object->OnDestroyed()->stringUpdate("boom = (boom or '') .. '" + std::string(c.name) + ";'");
  }
  auto* magnet = CreateChild<TMagnitEffect>("magnet", ship->Effects());
  magnet->SetSplash(30.0f);
  TGameObjectEffect::FireWith(magnet->OnEnable(), ship);
  Tick(10.0f);
  EXPECT_EQ(Get("boom"), "near rocket;near mine;");
  // Disabled, it keeps ticking until its item pauses it.
  magnet->OnDisable()->Event();
  Tick(10.0f);
  // Both targets are still there, so one more tick adds both names a second time.
  EXPECT_EQ(Get("boom"), "near rocket;near mine;near rocket;near mine;");
  static_cast<TGameObjectEffectList*>(ship->Effects())->PauseTicks();
  Tick(10.0f);
  EXPECT_EQ(Get("boom"), "near rocket;near mine;near rocket;near mine;");
}

}  // namespace
