/*
 * Takes a pooled bullet from launch to its end. Fire sets it up, a tick past its delay spawns its
 * effect under gEngine, and then a collision or the expiry of that effect deletes it. A hit moves
 * the damage from the bullet to the ship struck, where the next tick applies it; an expiry sends
 * it back to its pool unapplied. Tests that need the effect therefore tick once after Fire, and
 * once more before they read the armour.
 */
#include "game/ge_Bullet.h"

#include <gtest/gtest.h>

#include "core/ge_objManager.h"
#include "game/ge_Damage.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;
using scene_test::FatalOf;

class BulletTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    shooter = Ship("shooter", "playership1");
    gun = Unit(0.0f, 0.0f, 0.0f, 1.0f);
  }
  // A pooled bullet as a gun makes it: its templates, barrel, target and a
  // kinetic damage copy (armour 12, damage 4), started.
  TGameObjectBullet* Fire(TEngineObject* at, float delay = 0.0f) {
    auto* bullet = dynamic_cast<TGameObjectBullet*>(goman->GetObject("TGameObjectBullet"));
    bullet->InitCached("bullet_", nullptr);
    bullet->AppendHexToName();
    bullet->MainFxLink()->setValue(Handle("fx_gun"));
    bullet->SetDefectFxLink(Handle("fx_hit_sparks"));
    bullet->Spawner()->setValue(shooter);
    bullet->SetGun(gun);
    bullet->SetTarget(at);
    bullet->SpawnDelay()->setValue(delay);
    // Made under the bullet's own effects, so it travels with the bullet until a hit hands it on.
    TDamageEffect* damage = NewDamageEffect(DamageKind::kKinetic, "dmg_", bullet->Effects());
    damage->SetDamage(4.0f);
    damage->SetArmorDamage(12.0f);
    // Raised last, because it starts the bullet and the links, delay and damage must be in place
    // by then.
    bullet->OnCreated()->Event();
    return bullet;
  }
  int32_t Handle(const std::string& fx) { return std::stoi(Get("fx['" + fx + "'].hex")); }
  // A target whose statistics stay where the test puts them.
  TGameObject* Target(const std::string& id, float radius, float shield) {
    TGameObject* ship = Ship(id, "enemyfighter1", 500.0f, false);
    ship->SetBRUHex(Unit(500.0f, 0.0f, 0.0f, radius));
    // With no speed the layers do not change between ticks, so the tests can compare exact
    // amounts.
    for (const char* name : {"shield", "armor", "durability"}) ship->Param(name)->Speed()->setValue(0.0f);
    // A maximum of 100 lets the shield value be read as a percentage.
    ship->Param("shield")->Max()->setValue(100.0f);
    ship->SetCur("shield", shield);
    return ship;
  }
  // Copies of the stand-in template under a unit (defects go under the unit hit).
  int Copies(TBaseRenderUnit* under) {
    // Counts direct children only; an index that yields no unit, or a unit of another type, adds
    // nothing.
    int n = 0;
    TBaseRenderUnit* child = nullptr;
    for (int32_t i = 0; i < under->ChildCount(); ++i)
      n += under->GetChild(i, child) && dynamic_cast<item_test::StandInEffect*>(child) ? 1 : 0;
    return n;
  }

  TGameObject* shooter = nullptr;
  TBaseRenderUnit* gun = nullptr;
};

TEST_F(BulletTest, ItSpawnsItsEffectOnceItsDelayHasPassed) {
  TGameObject* target = Target("target", 10.0f, 50.0f);
  struct Case {
    float delay;
    int framesWaiting;  // of 40 ms before the effect appears
  } const cases[] = {{0.0f, 0}, {0.1f, 2}};
  // The delay is in seconds, the ticks in milliseconds: for 0.1, two ticks reach 80 ms and the
  // bullet still waits, the third reaches 120 ms and it spawns.
  for (const Case& c : cases) {
    TGameObjectBullet* bullet = Fire(target, c.delay);
    for (int frame = 0; frame < c.framesWaiting; ++frame) {
      Tick(40.0f);
      EXPECT_EQ(bullet->GetBRU(), nullptr) << c.delay;
    }
    Tick(40.0f);
    ASSERT_NE(bullet->GetBRU(), nullptr) << c.delay;
    EXPECT_EQ(bullet->GetBRU()->Parent(), gEngine);
    // Once the effect is out the bullet has nothing left to wait for and stops ticking.
    EXPECT_FALSE(bullet->OnTick()->IsActive());
  }
}

TEST_F(BulletTest, AHitHandsTheDamageOverAndShowsADefectOnlyThroughADownedShield) {
  struct Case {
    const char* name;
    float radius, shield;
    // A defect needs both a large target and a shield that is down: 5 of 100 already counts as
    // down, 6 does not, and radius 50 is too small even at 0.
    int defects;
  } const cases[] = {
      {"shield up", 150.0f, 6.0f, 0},
      {"shield at 5 %", 150.0f, 5.0f, 1},
      {"small target, shield down", 50.0f, 0.0f, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    TGameObject* target = Target("target" + std::to_string(n++), c.radius, c.shield);
    const float armor = target->Cur("armor");
    TGameObjectBullet* bullet = Fire(target);
    Tick(10.0f);
    TGameObjectEffect::FireWith(bullet->OnCollision(), target);
    EXPECT_TRUE(bullet->IsDeleted()) << c.name;
    EXPECT_EQ(Copies(target->GetBRU()), c.defects) << c.name;
    // The damage now belongs to the ship and needs this tick to take its 12 from the armour; the
    // shield stays as it was, since the damage is kinetic.
    Tick(10.0f);
    EXPECT_FLOAT_EQ(target->Cur("armor"), armor - 12.0f) << c.name;
    EXPECT_FLOAT_EQ(target->Cur("shield"), c.shield) << c.name;
  }
}

TEST_F(BulletTest, ItIgnoresItsShooterAndDealsNothingToObjectsThatAreNoShips) {
  TGameObjectBullet* bullet = Fire(Target("target", 10.0f, 50.0f));
  Tick(10.0f);
  TGameObjectEffect::FireWith(bullet->OnCollision(), shooter);
  // Still alive after touching its shooter, so the same bullet can go on to strike the rock.
  EXPECT_FALSE(bullet->IsDeleted());
  Run("engine_AddVar('obj', 'rock', 'TBaseGameSceneObject')");
  auto* rock = Node<TBaseGameSceneObject>("obj.rock");
  rock->SetBRUHex(Unit(0.0f, 0.0f, 0.0f, 200.0f));
  TGameObjectEffect::FireWith(bullet->OnCollision(), rock);
  EXPECT_TRUE(bullet->IsDeleted());
  EXPECT_EQ(rock->Effects()->GetChildCount(), 0);
  // Not a ship: both flags stay set, so a large object shows the defect.
  EXPECT_EQ(Copies(rock->GetBRU()), 1);
}

TEST_F(BulletTest, AnExpiredEffectReturnsTheBulletAndItsUnappliedDamageToThePools) {
  TGameObject* target = Target("target", 10.0f, 50.0f);
  const float armor = target->Cur("armor");
  TGameObjectBullet* bullet = Fire(target);
  Tick(10.0f);
  // Fetched while the bullet still holds it, to follow the damage after the bullet is gone.
  auto* damage = dynamic_cast<TDamageEffect*>(bullet->Effects()->Children().at(0));
  counters.clear();
  // The effect is marked as expired, swept from gEngine's children and the destroy manager run, in
  // that order; the deletions are checked after all three.
  bullet->GetBRU()->MarkDiscarded();
  gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  gDestroyManager->Process();
  EXPECT_TRUE(bullet->IsDeleted());
  EXPECT_TRUE(damage->IsDeleted());
  EXPECT_EQ(counters, std::vector<std::string>{"gameBulletCounter-"});
  // One more tick would show any damage that had been handed over by mistake.
  Tick(10.0f);
  EXPECT_FLOAT_EQ(target->Cur("armor"), armor);
}

TEST_F(BulletTest, AHitAndAnExpiryInOneFrameDeleteItOnceAndTheDamageStaysMoved) {
  TGameObject* target = Target("target", 10.0f, 50.0f);
  const float armor = target->Cur("armor");
  TGameObjectBullet* bullet = Fire(target);
  Tick(10.0f);
  // Kept before the hit, because the bullet is already deleted when its effect is marked.
  TBaseRenderUnit* effect = bullet->GetBRU();
  counters.clear();
  TGameObjectEffect::FireWith(bullet->OnCollision(), target);
  effect->MarkDiscarded();
  gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  gDestroyManager->Process();
  // A single entry means the second ending did not count the bullet down again.
  EXPECT_EQ(counters, std::vector<std::string>{"gameBulletCounter-"});
  Tick(10.0f);
  EXPECT_FLOAT_EQ(target->Cur("armor"), armor - 12.0f);
}

TEST_F(BulletTest, ABulletWithoutItsEffectTemplateIsReported) {
  // No tick has run, so nothing is spawned yet when the link is emptied and SpawnBullet called
  // directly.
  TGameObjectBullet* bullet = Fire(Target("target", 10.0f, 50.0f), 1.0f);
  bullet->MainFxLink()->setValue(0);
  FatalOf([bullet] { bullet->SpawnBullet(); });
  EXPECT_TRUE(Reported("TGameObjectBullet.SpawnBullet error: mainFxLink=0 " + bullet->GetDebugPath()));
}

}  // namespace
