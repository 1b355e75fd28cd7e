/*
 * Deals damage of each kind to ships with frozen statistics and reads what is left of their
 * layers. A damage works in two steps: OnEnable, fired with the ship, stores that ship and scales
 * the amounts by its defence, and the next tick deals them, to ships within the splash range too.
 * Hit does both steps; tests that look at the scaled amounts or at a missing target do only one.
 * Nano and gravity damage go on acting for their time, so those tests run further ticks.
 */
#include "game/ge_Damage.h"

#include <gtest/gtest.h>

#include "core/ge_objManager.h"
#include "game/ge_GameObject.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

class DamageTest : public SceneTest {
 protected:
  // A ship in the register whose layers stay where the test puts them.
  TGameObject* Target(const std::string& id, float x, float shield, float armor, float durability) {
    TGameObject* ship = Ship(id, "enemyfighter1", x);
    Tick(10.0f);
    // A layer with a speed of its own would drift during the ticks; at zero, the values set below
    // change only through damage.
    for (const char* name : {"durability", "armor", "shield", "temperature"})
      ship->Param(name)->Speed()->setValue(0.0f);
    ship->SetCur("shield", shield);
    ship->SetCur("armor", armor);
    ship->SetCur("durability", durability);
    ship->SetCur("temperature", 0.0f);
    return ship;
  }
  TDamageEffect* Damage(DamageKind kind, TGameObject* ship, float damage, float shield, float armor,
                        float temperature = 0.0f) {
    // The amounts go in before OnEnable is fired, since that event scales whatever the effect
    // holds then.
    TDamageEffect* effect = NewDamageEffect(kind, "hit", ship->Effects());
    effect->SetDamage(damage);
    effect->SetShieldDamage(shield);
    effect->SetArmorDamage(armor);
    effect->SetTemperatureEnemy(temperature);
    return effect;
  }
  void Hit(TDamageEffect* effect, TGameObject* ship) {
    TGameObjectEffect::FireWith(effect->OnEnable(), ship);
    Tick(10.0f);
  }
};

TEST_F(DamageTest, EachKindTakesItsLayers) {
  struct Case {
    const char* name;
    DamageKind kind;
    float shield, armor, durability;  // before
    float damage, shieldDamage, armorDamage;
    float shieldAfter, armorAfter, durabilityAfter, temperatureAfter;
  };
  // Energy skips the armour: 30 on a shield of 10 leaves 20 over, which joins the 5 of plain
  // damage, so the hull falls from 100 to 75. Kinetic skips the shield: 20 on an armour of 15
  // leaves 5 over, so the hull loses 5 + 5 and ends at 90. The base kind touches the hull only
  // when both layers are down, and then takes the full 40.
  const Case cases[] = {
      {"base: armour still up", DamageKind::kBase, 10, 50, 100, 40, 30, 20, 0, 30, 100, 6},
      {"base: both down", DamageKind::kBase, 0, 0, 100, 40, 30, 20, 0, 0, 60, 6},
      {"base: shield holds", DamageKind::kBase, 50, 50, 100, 40, 30, 20, 20, 50, 100, 6},
      {"rocket as base", DamageKind::kRocket, 10, 50, 100, 40, 30, 20, 0, 30, 100, 6},
      {"dark as base", DamageKind::kDark, 0, 0, 100, 40, 30, 20, 0, 0, 60, 6},
      {"energy: shield overflow to hull", DamageKind::kEnergy, 10, 50, 100, 5, 30, 20, 0, 50, 75, 6},
      {"energy: shield holds, no heat", DamageKind::kEnergy, 50, 50, 100, 5, 30, 20, 20, 50, 95, 0},
      {"kinetic: armour", DamageKind::kKinetic, 10, 50, 100, 5, 30, 20, 10, 30, 95, 6},
      {"kinetic: armour overflow", DamageKind::kKinetic, 10, 15, 100, 5, 30, 20, 10, 0, 90, 6},
      {"emp: shield only", DamageKind::kEMP, 10, 50, 100, 40, 30, 20, 0, 50, 100, 0},
      {"nano: hull at once", DamageKind::kNano, 10, 50, 100, 5, 30, 20, 10, 50, 95, 0},
      {"gravity: nothing at once", DamageKind::kGravity, 10, 50, 100, 40, 30, 20, 10, 50, 100, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new ship for each case, because the losses of the last one stay on it.
    TGameObject* ship = Target("ship" + std::to_string(n++), 0.0f, c.shield, c.armor, c.durability);
    // Each case brings 6 of heat to a ship at 0, so a temperature of 0 afterwards means that the
    // kind, or a shield that held, kept the heat out.
    Hit(Damage(c.kind, ship, c.damage, c.shieldDamage, c.armorDamage, 6.0f), ship);
    EXPECT_FLOAT_EQ(ship->Cur("shield"), c.shieldAfter) << c.name;
    EXPECT_FLOAT_EQ(ship->Cur("armor"), c.armorAfter) << c.name;
    EXPECT_FLOAT_EQ(ship->Cur("durability"), c.durabilityAfter) << c.name;
    EXPECT_FLOAT_EQ(ship->Cur("temperature"), c.temperatureAfter) << c.name;
  }
}

TEST_F(DamageTest, DefenceScalesTheThreeAmountsOnly) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  ship->SetCur("defencefactor", 50.0f);
  TDamageEffect* effect = Damage(DamageKind::kBase, ship, 40, 30, 20, 6);
  effect->SetSpeedDamage(10.0f);
  // Fired without Hit's tick, so the scaled amounts can be read before they are dealt. A factor of
  // 50 halves 40, 30 and 20; heat and speed damage stay whole.
  TGameObjectEffect::FireWith(effect->OnEnable(), ship);
  EXPECT_FLOAT_EQ(effect->GetDamage(), 20.0f);
  EXPECT_FLOAT_EQ(effect->GetShieldDamage(), 15.0f);
  EXPECT_FLOAT_EQ(effect->GetArmorDamage(), 10.0f);
  EXPECT_FLOAT_EQ(effect->GetTemperatureEnemy(), 6.0f);
  EXPECT_FLOAT_EQ(effect->GetSpeedDamage(), 10.0f);
  EXPECT_EQ(effect->GetDamagingObject(), ship);
  Tick(10.0f);
  // With shield and armour at 0 the halved 20 goes to the hull.
  EXPECT_FLOAT_EQ(ship->Cur("durability"), 80.0f);
}

TEST_F(DamageTest, SplashHitsEachShipWithTheHeldAmountsByItsRange) {
  TGameObject* hit = Target("hit", 0.0f, 0, 0, 100);
  TGameObject* touching = Target("touching", 20.0f, 0, 0, 100);  // hex range 0
  TGameObject* mid = Target("mid", 70.0f, 0, 0, 100);            // hex range 50
  TGameObject* far = Target("far", 121.0f, 0, 0, 100);           // hex range 101
  TGameObject* sturdy = Target("sturdy", 30.0f, 0, 0, 100);
  // Its hex range is 10, well inside the splash, so only this flag can spare it.
  sturdy->Indestructable()->setValue(1.0f);
  // Would lessen the loss if it counted. The ship still loses the full 30 for its range, because
  // the amounts were fixed by the defence of the ship that was hit.
  mid->SetCur("defencefactor", 100.0f);
  TDamageEffect* effect = Damage(DamageKind::kBase, hit, 40, 0, 0);
  effect->SetSplash(100.0f);
  Hit(effect, hit);
  EXPECT_FLOAT_EQ(hit->Cur("durability"), 60.0f);
  EXPECT_FLOAT_EQ(touching->Cur("durability"), 60.0f);
  EXPECT_FLOAT_EQ(mid->Cur("durability"), 70.0f);  // 40 × (1 − 50² / 100²)
  // Its range of 101 lies just past the splash of 100.
  EXPECT_FLOAT_EQ(far->Cur("durability"), 100.0f);
  EXPECT_FLOAT_EQ(sturdy->Cur("durability"), 100.0f);
}

TEST_F(DamageTest, ShootersAreToldOfTheirHits) {
  TGameObject* shooter = Target("shooter", 500.0f, 0, 0, 100);
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  // Both handlers keep their argument tmp[2], the damage's handle, in a Lua global that Get reads
  // later.
  shooter->EventNamed("onDamage")->stringUpdate("dealt = tmp[2]");
  ship->EventNamed("onDamaged")->stringUpdate("taken = tmp[2]");
  TDamageEffect* effect = Damage(DamageKind::kBase, ship, 10, 0, 0);
  // Names the shooter to be told; the ship hit is known from OnEnable.
  effect->InitiatorLink()->setValue(shooter);
  // Taken before the hit, as the effect is deleted once it has been dealt.
  std::string handle = HandleText(effect);
  Hit(effect, ship);
  EXPECT_EQ(Get("dealt"), handle);
  EXPECT_EQ(Get("taken"), handle);
  EXPECT_TRUE(effect->IsDeleted());
}

TEST_F(DamageTest, GravitySlowsTheShipForItsTime) {
  TGameObject* ship = Target("ship", 0.0f, 10, 50, 100);
  TDamageEffect* effect = Damage(DamageKind::kGravity, ship, 0, 0, 0);
  effect->SetSpeedDamage(20.0f);
  effect->SetTime(5.0f);
  Hit(effect, ship);
  EXPECT_FLOAT_EQ(ship->Cur("p_engine"), 80.0f);
  // The maximum drops along with the current value, from 100 to 80.
  EXPECT_FLOAT_EQ(ship->Param("p_engine")->Max()->Value(), 80.0f);
  // With the 10 ms of Hit this makes 4.01 s, still within the 5 s; the next tick reaches 5.01 s
  // and gives both values back.
  for (int second = 0; second < 4; ++second) Tick(1000.0f);
  EXPECT_FLOAT_EQ(ship->Cur("p_engine"), 80.0f);
  Tick(1000.0f);
  EXPECT_FLOAT_EQ(ship->Param("p_engine")->Max()->Value(), 100.0f);
  EXPECT_FLOAT_EQ(ship->Cur("p_engine"), 100.0f);
}

TEST_F(DamageTest, NanoDamageGoesOnPerSecond) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  TDamageEffect* effect = Damage(DamageKind::kNano, ship, 5, 0, 0);
  effect->SetTime(4.0f);
  Hit(effect, ship);
  // The first 5 fall at once; four seconds at 5 each then take 20 more, from 95 to 75.
  EXPECT_FLOAT_EQ(ship->Cur("durability"), 95.0f);
  // Eight seconds are twice the damage's time, so one that failed to stop would end well below 75.
  for (int frame = 0; frame < 8; ++frame) Tick(1000.0f);
  // Four seconds of 5 per second (the first 10 ms frame counts too), each
  // told the frame after it is dealt.
  EXPECT_NEAR(ship->Cur("durability"), 75.0f, 0.1f);
}

TEST_F(DamageTest, ALastingDamageOfAnUnknownKindIsReported) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  auto* lasting = CreateChild<TTimingDamage>("timingDmg", ship->Effects());
  // The count of kinds is one past the last valid kind. Enabling accepts it, and the error comes
  // on the tick.
  lasting->DmgType()->setValue(kDamageKindCount);
  lasting->Time()->setValue(2.0f);
  lasting->OnEnable()->Event();
  EXPECT_NE(FatalOf([&] { Tick(10.0f); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TTimingDamage.onTickFunc error: "), std::string::npos);
}

TEST_F(DamageTest, ADamageTickingWithoutTargetIsFatal) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  TDamageEffect* effect = Damage(DamageKind::kBase, ship, 10, 0, 0);
  // Ticking is switched on by hand and OnEnable left out, so the effect never learns which ship to
  // damage.
  effect->OnTick()->Activate();
  EXPECT_NE(FatalOf([&] { Tick(10.0f); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("w4575yfgtyfr"), std::string::npos);
}

TEST_F(DamageTest, ACopyTakesTheNineValuesOnly) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  // The eight amounts run from 1 to 8, so two values swapped in the copy would show in the loop
  // below.
  TDamageEffect* source = Damage(DamageKind::kBase, ship, 1, 2, 3, 4);
  source->SetSplash(5.0f);
  source->SetTime(6.0f);
  source->SetSpeedDamage(7.0f);
  source->SetTemperatureSelf(8.0f);
  source->SetDamagingObject(ship);
  // Set on the source alone; the copy's initiator must stay empty, as it is not among the values
  // copied.
  source->Initiator()->setValue("gun");
  TDamageEffect* copy = Damage(DamageKind::kEnergy, ship, 0, 0, 0);
  source->CopyTo(copy);
  EXPECT_EQ(copy->GetDamagingObject(), ship);
  const float values[] = {copy->GetDamage(),           copy->GetShieldDamage(),   copy->GetArmorDamage(),
                          copy->GetTemperatureEnemy(), copy->GetSplash(),         copy->GetTime(),
                          copy->GetSpeedDamage(),      copy->GetTemperatureSelf()};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(values[i], static_cast<float>(i + 1)) << i;
  EXPECT_EQ(copy->Initiator()->Value(), "");
}

TEST_F(DamageTest, APooledDamageComesBackEmpty) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  ASSERT_GE(goman->IndexOfClass("TDamageEffect"), 0);
  TDamageEffect* first = Damage(DamageKind::kBase, ship, 10, 20, 30);
  ASSERT_NE(first->PoolSlot(), nullptr);
  Hit(first, ship);
  EXPECT_TRUE(first->IsDeleted());
  EXPECT_NE(first->FindChild("damage"), nullptr);  // recycled with its children
  Tick(10.0f);
  TDamageEffect* again = nullptr;
  // The pool need not hand out the object returned last, so damages are drawn until the first one
  // turns up, 200 at most.
  for (int i = 0; i < 200 && again != first; ++i) again = NewDamageEffect(DamageKind::kBase, "next", ship->Effects());
  ASSERT_EQ(again, first);
  EXPECT_FLOAT_EQ(again->GetDamage(), 0.0f);
  EXPECT_EQ(again->GetDamagingObject(), nullptr);
  EXPECT_FALSE(again->OnTick()->IsActive());
  Hit(Damage(DamageKind::kBase, ship, 10, 0, 0), ship);
  // Two hits of 10 on a bare hull. The damages drawn in the loop were never enabled and take
  // nothing.
  EXPECT_FLOAT_EQ(ship->Cur("durability"), 80.0f);
}

TEST_F(DamageTest, TheDemoDamagesAreMadeByKind) {
  TGameObject* ship = Target("ship", 0.0f, 0, 0, 100);
  const std::pair<const char*, const char*> kinds[] = {
      {"kinetic_gun", "TDamageEffect"},  // the shield takes it first
      {"kinetic_raider", "TDamageEffect"},
      {"energy_laser", "TDamageEnergy"},
      {"rocket", "TDamageRocket"},
      {"mine", "TDamageDark"},
      {"emp", "TDamageEMP"},
      {"nano", "TDamageNano"},
      {"gravity", "TDamageGravity"},
  };
  for (const auto& [name, className] : kinds) {
    // AddDamage returns the path of the damage it made, which is then looked up to check its
    // class.
    EXPECT_EQ(Get(std::string("AddDamage('obj.ship.effects', '") + name + "')"),
              std::string("obj.ship.effects.") + name);
    TBaseGameObject* node = FindObjByPath(std::string("obj.ship.effects.") + name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->ClassName(), className);
    // Compared with the script's own table, so a change of the amounts there does not break the
    // test.
    EXPECT_EQ(node->FindChild("damage")->stringValue(), Get(std::string("tostring(damage.") + name + ".damage)"));
  }
  EXPECT_EQ(Get("engine_GetVar('obj.ship.effects.rocket.splash')"), "150");
  // An unknown name gives nil instead of a path.
  EXPECT_EQ(Get("tostring(AddDamage('obj.ship.effects', 'nothing'))"), "nil");
  (void)ship;
}

}  // namespace
