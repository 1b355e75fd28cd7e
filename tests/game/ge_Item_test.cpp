/*
 * Checks how an item behaves as it enters and leaves slots, lies in cargo, and is started and
 * stopped through its ship. Putting an item in a slot runs its slot and enable events, which
 * attach its unit and charge the ship; a start then reaches its effects only if it is enabled and
 * has charge. The order of events is read from a log kept in Lua, and mismatched items are read
 * from the error reports. Events are fired by hand where a test needs a state that slots alone do
 * not give.
 */
#include "game/ge_Item.h"

#include <gtest/gtest.h>

#include "game/ge_Gun.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;
using scene_test::FatalOf;

TEST_F(ItemTest, MovingAnItemBetweenSlotsDisablesAndTakesItOutBeforePuttingItIn) {
  TGameObject* ship = Ship("ship", "playership1");
  TGameSlot* first = Slot("obj.ship", "gun01", "gun", 1);
  TGameSlot* second = Slot("obj.ship", "gun02", "gun", 1);
  TGameItem* gun = Item("gun", "gun_light");
  LogEvents(gun, {"onInSlot", "onEnable", "onDisable", "onOutSlot"});
  // Power must not refill during the test, or the cost of the two entries could not be read from
  // the difference.
  ship->Param("power")->Speed()->setValue(0.0f);
  const float power = ship->Cur("power");
  const float capacity = ship->Cur("capacity");

  Put(first, "gun");
  EXPECT_EQ(Logged(), "gun:onInSlot gun:onEnable");
  EXPECT_EQ(gun->Status()->Value(), 1);
  EXPECT_EQ(gun->ParentShip(), ship);
  EXPECT_EQ(gun->GetBRU()->Parent(), first->HelperUnit());

  // Empties the log so that the next check sees the move alone.
  Run("logged = {}");
  // Nothing takes the gun out of the first slot beforehand; putting it in the second has to do
  // that itself, and the first link must end up empty.
  Put(second, "gun");
  EXPECT_EQ(Logged(), "gun:onDisable gun:onOutSlot gun:onInSlot gun:onEnable");
  EXPECT_EQ(first->ItemLink()->Item(), nullptr);
  EXPECT_EQ(second->ItemLink()->Item(), gun);
  EXPECT_EQ(gun->GetBRU()->Parent(), second->HelperUnit());
  // Each entry charges the ship; leaving gives nothing back.
  EXPECT_FLOAT_EQ(ship->Cur("power"), power - 2 * 5.0f);
  // Capacity counts upwards, 2 for each entry, while power falls by 5 each time.
  EXPECT_FLOAT_EQ(ship->Cur("capacity"), capacity + 2 * 2.0f);
}

TEST_F(ItemTest, CargoHoldsAnItemWithoutSlotEvents) {
  Ship("ship", "playership1");
  TGameItem* gun = Item("gun", "gun_light");
  LogEvents(gun, {"onInSlot", "onEnable"});
  Run("engine_AddVar('obj.ship.cargo', 'box', 'TGameItemLink') engine_SetVar('obj.ship.cargo.box', 'gun')");
  // A frame runs first, so events that came late would show in the log too.
  Tick(10.0f);
  EXPECT_EQ(gun->Holder(), Node<TGameItemLink>("obj.ship.cargo.box"));
  EXPECT_EQ(Logged(), "");
  EXPECT_EQ(gun->Status()->Value(), 0);
}

TEST_F(ItemTest, ShootingStartsOnlyEnabledItemsAndTheirSubSlotsButStoppingReachesAll) {
  Ship("ship", "playership1");
  TGameSlot* turretSlot = Slot("obj.ship", "turret01", "gun", 1);
  TGameItem* turret = Item("turret", "gun_light");
  Put(turretSlot, "turret");
  // The slot belongs to the turret item and not to the ship. It has the same number 1, so one
  // StartShoot on the ship's slots can reach the turret and, through it, the barrel.
  TGameSlot* subSlot = Slot("items.turret", "barrel", "gun", 1);
  TGameItem* barrel = Item("barrel", "gun_light");
  Put(subSlot, "barrel");
  auto* slots = Node<TSlots>("obj.ship.slots");
  ASSERT_NE(slots, nullptr);

  struct Case {
    const char* name;
    bool turretEnabled;
    int used;  // of the turret and its barrel after StartShoot(1)
  } const cases[] = {{"enabled", true, 1}, {"disabled owner", false, 0}};
  for (const Case& c : cases) {
    // Only the turret gets the event. When it is disabled, the barrel behind it must stay unused
    // as well.
    turret->Event(c.turretEnabled ? "onEnable" : "onDisable")->Event();
    slots->StartShoot(1, nullptr);
    EXPECT_EQ(turret->Used()->Value(), c.used) << c.name;
    EXPECT_EQ(barrel->Used()->Value(), c.used) << c.name;
    // Both are marked as used by hand, because after the disabled case they are 0 already and the
    // stop would prove nothing.
    turret->Used()->setValue(1);
    barrel->Used()->setValue(1);
    slots->StopShoot(1, nullptr);
    EXPECT_EQ(turret->Used()->Value(), 0) << c.name;
    EXPECT_EQ(barrel->Used()->Value(), 0) << c.name;
  }
  // A group start takes only the items of that group.
  turret->Event("onEnable")->Event();
  // The gun is of the kinetic group, so the energy start must pass it over; it is enabled again
  // beforehand because the last case left it disabled.
  slots->StartShootGroup("energy", nullptr);
  EXPECT_EQ(turret->Used()->Value(), 0);
  slots->StartShootGroup("kinetic", nullptr);
  EXPECT_EQ(turret->Used()->Value(), 1);
}

TEST_F(ItemTest, AnItemWithoutChargeNeverStartsItsEffects) {
  Ship("ship", "playership1");
  TGameSlot* slot = Slot("obj.ship", "gun01", "gun", 1);
  TGameItem* gun = Item("gun", "gun_light");
  Put(slot, "gun");
  gun->Charge()->Cur()->setValue(0.0f);
  auto* effect = Node<TGameObjectGunEffect>("items.gun.effects.gun");
  gun->Event("onStartUse")->Event();
  EXPECT_EQ(gun->Used()->Value(), 0);
  EXPECT_FALSE(effect->IsEffectActive());
  // The same event with one charge now starts the gun and its effect, which shows that the empty
  // charge alone held it back.
  gun->Charge()->Cur()->setValue(1.0f);
  gun->Event("onStartUse")->Event();
  EXPECT_EQ(gun->Used()->Value(), 1);
  EXPECT_TRUE(effect->IsEffectActive());
}

TEST_F(ItemTest, ADoubleGunSlotTakesAnyGunModelType) {
  Ship("ship", "playership1");
  TGameSlot* slot = Slot("obj.ship", "twin", "doubleGun", 1);
  TGameItem* laser = Item("laser", "laser_light");  // a "ray" model
  // A slot of another class would refuse a model type that differs from its own, as the "gun model
  // type" case below shows.
  Put(slot, "laser");
  EXPECT_EQ(laser->Status()->Value(), 1);
  EXPECT_EQ(laser->GetBRU()->Parent(), slot->HelperUnit());
}

TEST_F(ItemTest, MismatchesAndMissingModelsAreReported) {
  Ship("ship", "playership1");
  // Each case spoils one value of an otherwise matching pair, so the expected report can have no
  // other cause.
  struct Case {
    const char* name;
    std::function<void(TGameItem*, TGameSlot*)> arrange;
    std::string expected;  // the start of the report
  } const cases[] = {
      {"item type", [](TGameItem*, TGameSlot* slot) { slot->ItemType()->setValue(2); },
       "TGameItem.onInSlotFunc error :_slot.itemType.value(2)in ->"},
      {"weapon type", [](TGameItem*, TGameSlot* slot) { slot->WeaponType()->setValue(1); },
       "TGameItem.onInSlotFunc error :_slot.weaponType.value(1)in ->"},
      {"gun model type", [](TGameItem*, TGameSlot* slot) { slot->Class()->setValue("turret"); },
       "TGameItem.onInSlotFunc error: ->"},
      {"no mesh", [](TGameItem* item, TGameSlot*) { item->Mesh()->setValue(""); },
       "TGameItem.werifyMesh error: у предмета ->"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A slot and an item of their own for each case keep the spoiled values out of the next one.
    const std::string index = std::to_string(n++);
    TGameSlot* slot = Slot("obj.ship", "s" + index, "gun", 1);
    TGameItem* gun = Item("g" + index, "gun_light");
    Tick(10.0f);
    c.arrange(gun, slot);
    // The start of the expected text chooses the trigger: the mesh check is called directly, and
    // the other faults come up when the item is linked into the slot.
    if (c.expected.rfind("TGameItem.werifyMesh", 0) == 0)
      FatalOf([gun] { gun->werifyMesh(); });
    else
      FatalOf([slot, gun] { slot->ItemLink()->setValue(gun); });
    EXPECT_TRUE(Reported(c.expected)) << c.name;
  }
  // A model type no unit class builds.
  TGameItem* odd = Item("odd", "gun_light");
  // The model description is changed after the item was made, so the load event has to be fired
  // again to meet the unknown type.
  Run("gunmodel['gun_light'].type = 'cloud'");
  FatalOf([odd] { odd->Event("onLoadItem")->Event(); });
  EXPECT_TRUE(Reported("TGameItem.onLoadItemFunc error: unsupported mesh type \"cloud\" " + odd->GetDebugPath()));
}

}  // namespace
