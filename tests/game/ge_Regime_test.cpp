/*
 * Tests the regimes of the player's ship by hanging a regime node under the ship's effects and
 * reading back the numbers it changes. The fixture first pins the ship's speeds, so that the
 * expected values follow by plain arithmetic. Two tests hand a prepared damage effect straight to
 * the regime's hooks; the last fires a mounted gun and reads the damage its bullet carries.
 */
#include "game/ge_Regime.h"

#include <gtest/gtest.h>

#include "game/ge_Damage.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;

class RegimeTest : public ItemTest {
 protected:
  // The player's ship with steady statistics and the regime of that class.
  template <typename Regime>
  Regime* Player(const char* className) {
    player = Ship("player", "playership1");
    Tick(10.0f);
    // Without regeneration a value set by SetCur stays put between ticks. Shield and temperature
    // then get non-zero speeds, since a percentage of zero would show no change.
    for (const char* name : {"shield", "armor", "durability"}) player->Param(name)->Speed()->setValue(0.0f);
    player->Param("shield")->Speed()->setValue(2.0f);
    player->Param("temperature")->Speed()->setValue(-5.0f);
    player->SetCur("temperature", 0.0f);
    Run(std::string("engine_AddVar('obj.player.effects', 'pshipRegime', '") + className + "')");
    auto* regime = Node<Regime>("obj.player.effects.pshipRegime");
    // The node is looked up by path on each call, so no pointer to a deleted regime is kept here.
    gGameLinks.PlayerShipRegime = [this]() -> IPlayerShipRegime* {
      return Node<TPlayerShipBaseRegime>("obj.player.effects.pshipRegime");
    };
    return regime;
  }
  TDamageEffect* Damage(float damage, float shield, float armor, float heat) {
    TDamageEffect* effect = NewDamageEffect(DamageKind::kBase, "d", player->Effects());
    effect->SetDamage(damage);
    effect->SetShieldDamage(shield);
    effect->SetArmorDamage(armor);
    effect->SetTemperatureSelf(heat);
    // A fixed value that the defence test expects to find unchanged.
    effect->SetSpeedDamage(7.0f);
    return effect;
  }
};

TEST_F(RegimeTest, TheDefenceRegimeTradesHeatForShieldAndWeakerHits) {
  // bal: defenceRegimeRegenKoeff, OverheatCoeff, StartOverheat, WeaponOverheatCoeff, DamageCoeff.
  Run("engine_SetVar('bal.defenceRegimeRegenKoeff', '150') engine_SetVar('bal.defenceRegimeOverheatCoeff', '40') "
      "engine_SetVar('bal.defenceRegimeStartOverheat', '10') engine_SetVar('bal.defenceRegimeWeaponOverheatCoeff', "
      "'150') engine_SetVar('bal.defenceRegimeDamageCoeff', '50')");
  auto* regime = Player<TPlayerShipDefenceRegime>("TPlayerShipDefenceRegime");
  Tick(10.0f);  // created: enables itself
  EXPECT_TRUE(regime->IsEffectActive());
  EXPECT_FLOAT_EQ(player->Param("shield")->Speed()->Value(), 3.0f);        // 2 × 150 %
  EXPECT_FLOAT_EQ(player->Param("temperature")->Speed()->Value(), -3.0f);  // −5 + |−5| × 40 %
  // The 0.1 is defenceRegimeStartOverheat, 10 % of the maximum; Player left the heat at 0.
  const float startHeat = player->Param("temperature")->Max()->Value() * 0.1f;
  EXPECT_NEAR(player->Cur("temperature"), startHeat, 0.1f);
  player->SetCur("temperature", 0.0f);
  TDamageEffect* shot = Damage(10, 20, 30, 4);
  regime->OnShot(shot);
  EXPECT_FLOAT_EQ(player->Cur("temperature"), 2.0f);  // 4 × (150 − 100) %
  // The same effect went through OnShot first, so exact halves here also show that OnShot left its
  // damage alone.
  regime->OnDamaged(shot);
  EXPECT_FLOAT_EQ(shot->GetDamage(), 5.0f);
  EXPECT_FLOAT_EQ(shot->GetShieldDamage(), 10.0f);
  EXPECT_FLOAT_EQ(shot->GetArmorDamage(), 15.0f);
  EXPECT_FLOAT_EQ(shot->GetSpeedDamage(), 7.0f);
  regime->Delete();
  EXPECT_FLOAT_EQ(player->Param("shield")->Speed()->Value(), 2.0f);
  EXPECT_FLOAT_EQ(player->Param("temperature")->Speed()->Value(), -5.0f);
}

TEST_F(RegimeTest, TheAttackRegimeStrengthensShotsFromTheShieldUntilItIsEmpty) {
  auto* regime = Player<TPlayerShipAttackRegime>("TPlayerShipAttackRegime");
  Tick(10.0f);
  // Each shot below costs 10, twice its damage bonus of 5, so 25 pays for two: 25, 15, 5. The
  // third finds too little and ends the regime. The shield and armor bonuses cost nothing: the
  // first shot has them and pays the same as the second.
  player->SetCur("shield", 25.0f);
  TDamageEffect* shot = Damage(10, 20, 30, 0);
  regime->OnShot(shot);
  EXPECT_FLOAT_EQ(shot->GetDamage(), 15.0f);
  EXPECT_FLOAT_EQ(shot->GetShieldDamage(), 30.0f);
  EXPECT_FLOAT_EQ(shot->GetArmorDamage(), 45.0f);
  EXPECT_FLOAT_EQ(player->Cur("shield"), 15.0f);  // −2 × the damage bonus
  EXPECT_FALSE(regime->IsDeleted());
  regime->OnShot(Damage(10, 0, 0, 0));
  EXPECT_FLOAT_EQ(player->Cur("shield"), 5.0f);
  regime->OnShot(Damage(10, 0, 0, 0));
  EXPECT_TRUE(regime->IsDeleted());
}

TEST_F(RegimeTest, ThePlayersPrimaryShotsPassThroughTheRegime) {
  Player<TPlayerShipAttackRegime>("TPlayerShipAttackRegime");
  Tick(10.0f);
  TGameObject* target = Ship("target", "enemyfighter1", 500.0f);
  TGameSlot* slot = Slot("obj.player", "gun01", "gun", 1);
  Item("gun", "gun_light");
  Put(slot, "gun");
  Node<TSlots>("obj.player.slots")->StartShoot(1, target);
  TDamageEffect* copy = nullptr;
  // The bullet is reached through its tick event, whose event object it is. Bullets already
  // deleted are passed over, and the last match wins.
  for (TBaseGameObject* child : gTickedObjects->Children()) {
    auto* tick = dynamic_cast<TGameEvent*>(child);
    auto* bullet = tick ? dynamic_cast<TBaseGameSceneObject*>(tick->GetEventObj()) : nullptr;
    if (bullet && bullet->Name().rfind("bullet_", 0) == 0 && !bullet->IsDeleted())
      copy = dynamic_cast<TDamageEffect*>(bullet->Effects()->Children().at(0));
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(copy->GetArmorDamage(), 22.5f);  // damage.kinetic_gun's 15, strengthened by half
}

}  // namespace
