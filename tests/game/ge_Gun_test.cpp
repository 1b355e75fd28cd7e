/*
 * Fires guns and a launcher through the slots of a ship and checks what each shot leaves behind:
 * bullets, start delays, spent charge, reload state and the damage it carries. A test builds its
 * ships and item, changes the values of the item or of its effect and shot nodes, and then starts
 * the shooting through TSlots. The fixture keeps the slots of the last shooter built, so a gun
 * must be built before Shoot is called. Results are read from the active ticks, the bullet counter
 * or the item's own parameters.
 */
#include "game/ge_Gun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ge_linker.h"
#include "game/ge_Bullet.h"
#include "game/ge_Damage.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;
using scene_test::FatalOf;

// Each call of Gun points shooter, target and slots at the new pair, so a test with several guns
// has to finish with one before it builds the next.
class GunTest : public ItemTest {
 protected:
  // A light gun in a slot of a new shooter "shooter<n>", aimed at a new
  // "target<n>"; the item is "gun<n>".
  TGameItem* Gun(const std::string& n = "") {
    shooter = Ship("shooter" + n, "playership1");
    target = Ship("target" + n, "enemyfighter1", 500.0f);
    slots = nullptr;
    TGameSlot* slot = Slot("obj.shooter" + n, "gun01", "gun", 1);
    slots = Node<TSlots>("obj.shooter" + n + ".slots");
    TGameItem* item = Item("gun" + n, "gun_light");
    // Once in the slot the gun is enabled, so the caller can shoot at once.
    Put(slot, "gun" + n);
    return item;
  }
  // The bullets waiting for their start or flying: those whose tick is on.
  std::vector<TGameObjectBullet*> Bullets() {
    // Bullets are reached through their tick events, not through a list of their own: the children
    // of gTickedObjects are events, and GetEventObj leads to the owner. The result keeps the order
    // of those children, which the twin barrel test relies on.
    std::vector<TGameObjectBullet*> found;
    for (TBaseGameObject* child : gTickedObjects->Children()) {
      auto* tick = dynamic_cast<TGameEvent*>(child);
      auto* bullet = tick ? dynamic_cast<TGameObjectBullet*>(tick->GetEventObj()) : nullptr;
      if (bullet && tick->IsActive() && !bullet->IsDeleted()) found.push_back(bullet);
    }
    return found;
  }
  void Shoot(TEngineObject* at) { slots->StartShoot(1, at); }

  TSlots* slots = nullptr;
  TGameObject* shooter = nullptr;
  TGameObject* target = nullptr;
};

// With a reload of 0.5 s the first shot falls at 0 ms and the second at 500 ms; 19 frames end at
// 950 ms, just before a third at 1000 ms. With no reload the charge is the limit: 3 charges at -1
// a shot give 3 shots, though 20 frames run.
TEST_F(GunTest, ReloadTimeAndChargeLimitTheShots) {
  struct Case {
    const char* name;
    float reload;
    float charge, chargeSpeed;
    int frames;  // of 50 ms after the first shot
    int shots;
  } const cases[] = {
      {"reload 0.5 s: twice within a second", 0.5f, 100, -1, 19, 2},
      {"three charges, no reload", 0.0f, 3, -1, 20, 3},
      {"charge 0.4 rounds to nothing", 0.0f, 0.4f, -1, 5, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    TGameItem* gun = Gun(std::to_string(n++));
    gun->Reloading()->Max()->setValue(c.reload);
    // The reload counts up from 0 to Max, so setting Cur to Max makes the gun ready for its first
    // shot immediately.
    gun->Reloading()->Cur()->setValue(c.reload);
    gun->Charge()->Cur()->setValue(c.charge);
    gun->Charge()->Speed()->setValue(c.chargeSpeed);
    // Cleared after the gun is built, so that the count covers this case's shots alone.
    counters.clear();
    Shoot(target);
    for (int frame = 0; frame < c.frames; ++frame) Tick(50.0f);
    EXPECT_EQ(Count("gameBulletCounter"), c.shots) << c.name;
    // The next Gun call replaces slots, and a gun left shooting would add its bullets to the next
    // case's count; the first one still has plenty of charge.
    slots->StopShoot(1, nullptr);
  }
}

TEST_F(GunTest, TwinBarrelsFireTwiceWithTheirOwnDelays) {
  TGameItem* gun = Gun();
  auto* effect = Node<TGameObjectGunEffect>("items.gun.effects.gun");
  effect->OneBarrelDelay()->setValue(0.01f);
  effect->TwoBarrelDelay()->setValue(0.05f);
  // Leaves no random part from the shot, so SpawnDelay shows the delay of the barrel by itself.
  Node<TGameObjectShotEffect>("items.gun.effects.gun.shots.shot")->ShotMaxDelay()->setValue(0.0f);
  TBaseRenderUnit* second = Unit(0.0f, 1.0f, 0.0f, 1.0f);
  // The second unit linked as hex2 gives the gun its second barrel; each bullet must then name the
  // unit it leaves from.
  CreateChild<TGameObjectFreeLink>("hex2", gun)->setValue(second);
  Shoot(target);
  std::vector<TGameObjectBullet*> bullets = Bullets();
  ASSERT_EQ(bullets.size(), 2u);
  EXPECT_FLOAT_EQ(bullets[0]->SpawnDelay()->Value(), 0.01f);
  EXPECT_EQ(bullets[0]->GetGun(), gun->GetBRU());
  EXPECT_FLOAT_EQ(bullets[1]->SpawnDelay()->Value(), 0.05f);
  EXPECT_EQ(bullets[1]->GetGun(), second);
}

TEST_F(GunTest, StartDelaysLieInTheShotsRangeInStepsOfAHundredThousandth) {
  TGameItem* gun = Gun();
  auto* shot = Node<TGameObjectShotEffect>("items.gun.effects.gun.shots.shot");
  shot->ShotMinDelay()->setValue(0.1f);
  shot->ShotMaxDelay()->setValue(0.3f);
  // Without a reload each 1 ms frame can fire. The 60 frames together stay below the shortest
  // delay of 100 ms, so the bullets are still waiting when they are collected.
  gun->Reloading()->Max()->setValue(0.0f);
  Shoot(target);
  for (int frame = 0; frame < 60; ++frame) Tick(1.0f);
  std::vector<TGameObjectBullet*> bullets = Bullets();
  ASSERT_GE(bullets.size(), 50u);
  float lowest = 1.0f;
  float highest = 0.0f;
  for (TGameObjectBullet* bullet : bullets) {
    const float delay = bullet->SpawnDelay()->Value();
    EXPECT_GE(delay, 0.1f);
    EXPECT_LT(delay, 0.3f);
    // The range of 0.2 s holds 20000 steps. Neighbouring floats near 0.3 lie about 3e-8 apart,
    // 0.003 of a step, so the tolerance of 0.05 absorbs rounding but not a delay between two
    // steps.
    const double steps = (static_cast<double>(delay) - 0.1f) * 100000.0;
    EXPECT_NEAR(steps, std::round(steps), 0.05);
    lowest = std::min(lowest, delay);
    highest = std::max(highest, delay);
  }
  // A fixed delay would pass the range checks above; a spread of over half the range shows that
  // the delays vary from shot to shot.
  EXPECT_GT(highest - lowest, 0.1f);
}

TEST_F(GunTest, AShotCarriesItsDamageKindScaledByTheShootersDamageFactor) {
  Gun();
  // Max goes up first so that 150 lies within the parameter's range. The factor means percent:
  // damage 20 becomes 30 and 15 becomes 22.5, while temperatureSelf stays at 1.
  shooter->Param("damagefactor")->Max()->setValue(150.0f);
  shooter->SetCur("damagefactor", 150.0f);
  // Stops the temperature from drifting by itself, so the whole difference comes from the shot.
  shooter->Param("temperature")->Speed()->setValue(0.0f);
  const float heat = shooter->Cur("temperature");
  Shoot(target);
  std::vector<TGameObjectBullet*> bullets = Bullets();
  ASSERT_EQ(bullets.size(), 1u);
  auto* copy = dynamic_cast<TDamageEffect*>(bullets[0]->Effects()->Children().at(0));
  ASSERT_NE(copy, nullptr);
  // damage.kinetic_gun: damage 20, shieldDamage 15, armorDamage 15, temperatureSelf 1.
  EXPECT_FLOAT_EQ(copy->GetDamage(), 30.0f);
  EXPECT_FLOAT_EQ(copy->GetShieldDamage(), 22.5f);
  EXPECT_FLOAT_EQ(copy->GetArmorDamage(), 22.5f);
  EXPECT_FLOAT_EQ(copy->GetTemperatureSelf(), 1.0f);
  EXPECT_FLOAT_EQ(shooter->Cur("temperature"), heat + 1.0f);
  EXPECT_EQ(copy->InitiatorLink()->Target(), shooter);
  EXPECT_EQ(bullets[0]->Spawner()->Target(), shooter);
  // The kind of the description goes with the copy: the light gun's hit
  // meets the shield first and leaves the armour behind it alone.
  EXPECT_EQ(copy->ClassName(), "TDamageEffect");
  for (const char* name : {"shield", "armor", "durability"}) target->Param(name)->Speed()->setValue(0.0f);
  const float shield = target->Cur("shield");
  const float armor = target->Cur("armor");
  // The shield has to be able to take the whole hit, or the unchanged armour expected below would
  // not follow.
  ASSERT_GT(shield, 22.5f);
  // The hit is made by hand, without a flight: the copy moves from the bullet to the target's
  // effects, and its enable event is fired at the target.
  copy->SetParent(target->Effects());
  TGameObjectEffect::FireWith(copy->OnEnable(), target);
  Tick(10.0f);
  EXPECT_FLOAT_EQ(target->Cur("shield"), shield - 22.5f);
  EXPECT_FLOAT_EQ(target->Cur("armor"), armor);
}

TEST_F(GunTest, ATargetWithoutAUnitGetsNoProjectileButTheShotIsSpent) {
  TGameItem* gun = Gun();
  // The last argument leaves the ship without a unit. The shot still costs one charge and empties
  // the reload, although no bullet appears.
  TGameObject* ghost = Ship("ghost", "enemyfighter1", 0.0f, false);
  const float charge = gun->Charge()->Cur()->Value();
  Shoot(ghost);
  EXPECT_TRUE(Bullets().empty());
  EXPECT_EQ(Count("gameBulletCounter"), 0);
  EXPECT_FLOAT_EQ(gun->Charge()->Cur()->Value(), charge - 1.0f);
  EXPECT_FLOAT_EQ(gun->Reloading()->Cur()->Value(), 0.0f);
}

TEST_F(GunTest, ALauncherLaunchesOnlyWhileItsItemIsInUse) {
  Ship("shooter", "playership1");
  TGameSlot* slot = Slot("obj.shooter", "mine01", "gun", 1);
  TGameItem* layer = Item("layer", "mine_layer");
  Put(slot, "layer");
  auto* launcher = Node<TGameObjectLauncherEffect>("items.layer.effects.launcher");
  // Counts the game objects whose names begin with "bullet_"; rfind from position 0 matches at the
  // start only.
  auto launched = [] {
    int n = 0;
    for (TBaseGameObject* child : gGameObjects->Children())
      n += child && child->Name().rfind("bullet_", 0) == 0 ? 1 : 0;
    return n;
  };
  for (int frame = 0; frame < 5; ++frame) {
    // The launcher's tick is fired directly as well as through the frames, so an idle launcher has
    // every chance to launch and must still keep its 4 charges.
    launcher->OnTick()->Event();
    Tick(50.0f);
  }
  EXPECT_EQ(launched(), 0);
  EXPECT_FLOAT_EQ(layer->Charge()->Cur()->Value(), 4.0f);
  // The launch happens inside StartShoot, with no frame between, and needs no target.
  dynamic_cast<TSlots*>(Node<TBaseGameObject>("obj.shooter.slots"))->StartShoot(1, nullptr);
  EXPECT_EQ(launched(), 1);
  EXPECT_EQ(layer->Used()->Value(), 0);  // one launch per use
  EXPECT_FLOAT_EQ(layer->Charge()->Cur()->Value(), 3.0f);
}

TEST_F(GunTest, ShotDescriptionFaultsAreReported) {
  TGameItem* gun = Gun();
  auto* shot = Node<TGameObjectShotEffect>("items.gun.effects.gun.shots.shot");
  // The class exists but is no bullet, so the report must come from the type check and not from a
  // failed lookup.
  shot->BulletType()->setValue("TGameObject");
  FatalOf([shot] { shot->createBullet(); });
  EXPECT_TRUE(Reported("TGameObjectShotEffect.createBullet error: " + shot->GetDebugPath() +
                       " элемент класса TGameObject не может использоваться, как пуля"));
  // Puts a valid type back so that the missing visual effect is the only fault left for the second
  // report.
  shot->BulletType()->setValue("TGameObjectBullet");
  Run("fx['fx_gun'] = nil");
  FatalOf([shot] { shot->OnCreated()->Event(); });
  EXPECT_TRUE(Reported("zks2i: _str=\"\": TGameObjectShotEffect.onCreatedFunc error: ("));
  EXPECT_TRUE(Reported("zks2i: _str=\"\": TGameObjectShotEffect.onCreatedFunc error: (" + shot->GetDebugPath() +
                       ") визуального эффекта fx_gun не существует"));
  (void)gun;
}

}  // namespace
