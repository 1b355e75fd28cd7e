/*
 * Tests ships as scene objects: factions and balance constants, creation, damage and destruction,
 * overheating, the afterburner, collisions, the final blast, damage effects, and the look-up of
 * statistics and events by name. The scene fixture loads the demo scripts, so expected numbers
 * rest on their balance values unless a test sets its own. Hooks in gGameLinks and the fixture's
 * records of counters and quakes show what a ship asks of the rest of the game. Much of a ship's
 * work waits for the next frame, so a Tick usually stands between a change and its check.
 */
#include "game/ge_GameObject.h"

#include <gtest/gtest.h>

#include "core/ScriptFunctions.h"
#include "game/ge_Damage.h"
#include "game/ge_Mesh.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

TEST_F(SceneTest, TheDemoScriptsSetFactionsAndBalance) {
  const std::pair<const char*, const char*> values[] = {
      {"fractions.player.attitudes.enemy", "20"},
      {"fractions.enemy.attitudes.player", "20"},
      {"fractions.neutral.attitudes.player", "60"},
      {"fractions.player.attitudes.neutral", "60"},
      {"fractions.neutral.attitudes.enemy", "60"},
      {"fractions.enemy.attitudes.neutral", "60"},
      {"bal.maxOverheatValue", "100"},
      {"bal.collisionDamageCoefficient", "0.5"},
      {"bal.collisionQuakeAmplitude", "1.5"},
      {"bal.lastBoomRangeKoeff", "4"},
      {"bal.forsageMaxSpeedCoefficient", "1.5"},
      {"bal.playerShipDamagedProcent", "50"},
  };
  // Values come back from Lua as text, so they are compared as strings.
  for (const auto& [path, value] : values) EXPECT_EQ(Get(std::string("engine_GetVar('") + path + "')"), value) << path;
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "");
}

// A new faction gets an attitude of 50 toward the ones already there, and they get one toward it,
// without touching what was set between them.
TEST_F(SceneTest, ALaterFactionStartsNeutralBothWays) {
  Run("engine_AddVar('fractions', 'pirates', 'TFraction')");
  for (const char* other : {"player", "enemy", "neutral"}) {
    EXPECT_EQ(Get(std::string("engine_GetVar('fractions.pirates.attitudes.") + other + "')"), "50") << other;
    EXPECT_EQ(Get(std::string("engine_GetVar('fractions.") + other + ".attitudes.pirates')"), "50") << other;
  }
  // Attitudes set before stay.
  EXPECT_EQ(Get("engine_GetVar('fractions.player.attitudes.enemy')"), "20");
}

TEST_F(SceneTest, AttitudeTowardAShipRoundsHalvesToEvenAndDefaultsToNeutral) {
  TGameObject* own = Ship("own", "playership1");
  TGameObject* other = Ship("other", "enemyfighter1");
  struct Case {
    const char* value;  // the player's attitude toward "enemy"; nullptr removes it
    const char* otherFraction;
    int32_t expected;
  };
  // Halves go to the even neighbour: 60.5 becomes 60 and 61.5 becomes 62. The row that deletes the
  // attitude comes last, since no later row adds it again.
  const Case cases[] = {
      {"20", "enemy", 20},    {"60.5", "enemy", 60}, {"61.5", "enemy", 62}, {"20", "", 50},  // the other has no faction
      {nullptr, "enemy", 50},
  };
  for (const Case& c : cases) {
    if (c.value)
      Run(std::string("engine_SetVar('fractions.player.attitudes.enemy', '") + c.value + "')");
    else
      Run("engine_DelVar('fractions.player.attitudes.enemy')");
    other->FractionLink()->stringUpdate(c.otherFraction);
    EXPECT_EQ(PlayerAttitudeToward(own, other), c.expected) << (c.value ? c.value : "none");
  }
  // Without a ship of one's own the answer is neutral as well.
  EXPECT_EQ(PlayerAttitudeToward(nullptr, other), 50);
}

TEST_F(SceneTest, AShipBuildsItsUnitAndJoinsTheRegisterTheFrameAfterCreation) {
  std::vector<TGameObject*> placed;
  // Stands in for the placing of the ship and gives it the unit that the checks below ask for its
  // collision event.
  gGameLinks.engine_AddObj = [&](TGameObject* object) {
    placed.push_back(object);
    object->SetBRUHex(Unit(0.0f, 0.0f, 0.0f, 10.0f));
  };
  TGameObject* ship = Ship("ship", "enemyfighter1", 0.0f, false);
  ASSERT_NE(ship, nullptr);
  // The counter goes up at creation, while placing waits for the first tick.
  EXPECT_EQ(counters, std::vector<std::string>{"gameSpaceObjCounter+"});
  EXPECT_TRUE(placed.empty());
  Tick(10.0f);
  ASSERT_EQ(placed, std::vector<TGameObject*>{ship});
  EXPECT_NE(ship->Mesh()->getValue(), nullptr);  // the fighter's description, built on the look-up
  IGameCollisionEvent* held = nullptr;
  ship->GetBRU()->GetCollisionEvent(held);
  // Compared as the interface type, because the address of the interface part may differ from that
  // of the event object itself.
  EXPECT_EQ(held, static_cast<IGameCollisionEvent*>(ship->OnCollision()));
  bool registered = false;
  // The callback answers false at the match, which ends the walk there, so that a later object
  // cannot overwrite the flag.
  gGameTargetedObjects->ForEachObject([&](TBaseGameObject* object) { return !(registered = object == ship); });
  EXPECT_TRUE(registered);
  Tick(10.0f);
  // A second frame must not place the ship again.
  EXPECT_EQ(placed.size(), 1u);
  ship->Delete();
  EXPECT_EQ(counters.back(), "gameSpaceObjCounter-");
}

class DamageOnShip : public SceneTest {
 protected:
  // A base-kind hit from `initiator` enabled on the ship and told the next frame.
  void Hit(TGameObject* ship, float damage, TGameObject* initiator = nullptr, float shield = 0.0f, float armor = 0.0f) {
    TDamageEffect* effect = NewDamageEffect(DamageKind::kBase, "hit", ship->Effects());
    effect->SetDamage(damage);
    effect->SetShieldDamage(shield);
    effect->SetArmorDamage(armor);
    effect->InitiatorLink()->setValue(initiator);
    // The event is fired with the ship as its data, as the effect needs to know whom it hits.
    TGameObjectEffect::FireWith(effect->OnEnable(), ship);
    Tick(10.0f);
  }
  // No shield or armour left, none coming back.
  void Strip(TGameObject* ship, float durability) {
    for (const char* layer : {"shield", "armor"}) ship->Param(layer)->Speed()->setValue(0.0f);
    ship->SetCur("shield", 0.0f);
    ship->SetCur("armor", 0.0f);
    ship->SetCur("durability", durability);
  }
};

TEST_F(DamageOnShip, AShipIsDestroyedOnceAndTheKillIsCountedOnce) {
  player = Ship("player", "playership1");
  TGameObject* enemy = Ship("enemy", "enemyfighter1", 100.0f);
  Tick(10.0f);
  // Drops what the creation of the ships counted, so that only the hit is compared.
  counters.clear();
  Strip(enemy, 10.0f);
  // 20 damage against 10 durability with no shield or armour destroys the ship, and the player as
  // initiator makes it a counted kill.
  Hit(enemy, 20.0f, player);
  EXPECT_EQ(enemy->IsDestroyed()->Value(), 1);
  EXPECT_FALSE(enemy->IsTargeted()->IsActive());
  EXPECT_NE(enemy->Effects()->FindChild("deffect"), nullptr);
  EXPECT_EQ(counters, (std::vector<std::string>{"damageEnemyCounter+", "destroyedEnemyCounter+",
                                                "destroyedEnemyes:enemyfighter"}));
  counters.clear();
  // A hit on the ship already destroyed still counts as damage dealt, but not as another kill.
  Hit(enemy, 20.0f, player);
  EXPECT_EQ(counters, std::vector<std::string>{"damageEnemyCounter+"});
}

TEST_F(DamageOnShip, IndestructibleShipsAndFriendlyFire) {
  struct Case {
    const char* name;
    const char* fraction;  // of the hit ship
    bool byPlayer;
    bool destroyed;
    bool missionFailed;
  };
  // An indestructible ship that would be destroyed gets its statistics back in full, durability
  // 200 and armour 100. The exception is a ship the player should not shoot: it is destroyed and
  // the mission fails.
  const Case cases[] = {
      {"npc hits an indestructible ship", "enemy", false, false, false},
      {"the player hits an indestructible enemy", "enemy", true, false, false},
      {"the player hits an indestructible friend", "neutral", true, true, true},
  };
  // MissionFailed adds its argument, so "1" shows both that it was called once and that it was
  // given 1.
  Run("failed = 0 ingame = {MissionFailed = function(n) failed = failed + n end}");
  player = Ship("player", "playership1");
  int ship = 0;
  for (const Case& c : cases) {
    Run("failed = 0");
    TGameObject* target = Ship("target" + std::to_string(ship++), "enemyfighter1", 100.0f);
    target->FractionLink()->stringUpdate(c.fraction);
    target->Indestructable()->setValue(1.0f);
    Tick(10.0f);
    // Leaves 10 durability against a hit of 50, so that surviving can only come from being
    // indestructible.
    Strip(target, 10.0f);
    Hit(target, 50.0f, c.byPlayer ? player : nullptr);
    EXPECT_EQ(target->IsDestroyed()->Value(), c.destroyed ? 1 : 0) << c.name;
    EXPECT_FLOAT_EQ(target->Cur("durability"), c.destroyed ? 0.0f : 200.0f) << c.name;
    EXPECT_FLOAT_EQ(target->Cur("armor"), c.destroyed ? 0.0f : 100.0f) << c.name;
    EXPECT_EQ(Get("failed"), c.missionFailed ? "1" : "0") << c.name;
  }
}

TEST_F(DamageOnShip, ThePlayersShipQuakesByTheDamageItTakes) {
  // The full share, so that the damage given below reaches the player's ship undivided.
  Run("engine_SetVar('bal.playerShipDamagedProcent', '100')");
  player = Ship("player", "playership1");
  Tick(10.0f);
  // Damage and the quake time expected from it: 10 gives 1, 80 gives 2 and 200 gives 3. Amplitude
  // and frequency do not depend on the damage.
  const std::pair<float, float> cases[] = {{80.0f, 2.0f}, {10.0f, 1.0f}, {200.0f, 3.0f}};
  for (const auto& [damage, time] : cases) {
    quakes.clear();
    Hit(player, damage);
    ASSERT_EQ(quakes.size(), 1u) << damage;
    EXPECT_TRUE(quakes[0].fading);
    EXPECT_FLOAT_EQ(quakes[0].time, time) << damage;
    EXPECT_FLOAT_EQ(quakes[0].amplitude, 1.0f);
    EXPECT_FLOAT_EQ(quakes[0].frequency, 60.0f);
  }
}

TEST_F(DamageOnShip, ThePlayersShipTakesItsShareOfTheDamage) {
  player = Ship("player", "playership1");
  Tick(10.0f);
  // With shield and armour gone, the whole share falls on the durability: 100 less half of 40
  // leaves 80.
  Strip(player, 100.0f);
  Hit(player, 40.0f);  // bal.playerShipDamagedProcent 50
  EXPECT_FLOAT_EQ(player->Cur("durability"), 80.0f);
}

TEST_F(SceneTest, OverheatStopsShootingUntilTheTemperatureFalls) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Tick(10.0f);
  ship->EventNamed("onShipEndShot")->stringUpdate("endShot = (endShot or 0) + 1");
  // The limit is the balance constant 100, not the maximum of the statistic, which is 120 for the
  // ship of the next test.
  ship->SetCur("temperature", 100.0f);  // bal.maxOverheatValue
  Tick(10.0f);
  EXPECT_EQ(ship->Overheat()->Value(), 1);
  EXPECT_EQ(Get("endShot"), "1");
  // Staying hot must not tell the end of shooting again; only the change to overheated does.
  Tick(10.0f);
  EXPECT_EQ(Get("endShot"), "1");
  ship->SetCur("temperature", 50.0f);
  Tick(10.0f);
  EXPECT_EQ(ship->Overheat()->Value(), 0);
}

TEST_F(SceneTest, TheAfterburnerHeatsAndEndsWhenTheTemperatureIsFull) {
  std::vector<float> speeds;
  int ended = 0;
  // Fixed answers take the place of the engine's figures, so the expected heat and speed can be
  // worked out by hand.
  gGameLinks.PlayerShipForsageOverheat = [] { return 7.0f; };
  gGameLinks.GetMaxSpeed = [](TGameObject*) { return 200.0f; };
  gGameLinks.StartAfterburner = [&](TGameObject*, float speed, float acceleration, float deceleration) {
    speeds.insert(speeds.end(), {speed, acceleration, deceleration});
    return true;
  };
  gGameLinks.EndAfterburner = [&](TGameObject*) { ++ended; };
  TGameObject* ship = Ship("ship", "playership1");
  Tick(10.0f);
  // Remembered so that the end of the afterburner can be shown to take back exactly the 7 it
  // added.
  float speed = ship->Param("temperature")->Speed()->Value();
  ship->EventNamed("startForsage")->Event();
  EXPECT_EQ(ship->IsForsage()->Value(), 1);
  EXPECT_FLOAT_EQ(ship->Param("temperature")->Speed()->Value(), speed + 7.0f);
  // p_engine max 100 % of 200 at forsageMaxSpeedCoefficient 1.5; the scripts' times.
  EXPECT_EQ(speeds, (std::vector<float>{300.0f, 2.0f, 3.0f}));
  ASSERT_EQ(quakes.size(), 1u);
  EXPECT_FLOAT_EQ(quakes[0].time, 1.0f);
  EXPECT_FLOAT_EQ(quakes[0].amplitude, 0.5f);
  EXPECT_FLOAT_EQ(quakes[0].frequency, 30.0f);
  ship->EventNamed("startForsage")->Event();  // on already: nothing more
  // One start records three numbers; a second start would have made it six.
  EXPECT_EQ(speeds.size(), 3u);

  // The afterburner runs on past the overheat limit of 100 and ends only at the statistic's
  // maximum.
  ship->SetCur("temperature", 120.0f);  // its max
  Tick(10.0f);
  EXPECT_EQ(ship->IsForsage()->Value(), 0);
  EXPECT_EQ(ended, 1);
  EXPECT_FLOAT_EQ(ship->Param("temperature")->Speed()->Value(), speed);
  // Overheated, the afterburner does not start.
  ship->EventNamed("startForsage")->Event();
  EXPECT_EQ(ship->IsForsage()->Value(), 0);
}

TEST_F(SceneTest, ACollisionDamagesBothShipsAndQuakesThePlayer) {
  // Raised from the scripts' 0.5 so that the loss of shield stands out clearly.
  Run("engine_SetVar('bal.collisionDamageCoefficient', '30')");
  player = Ship("player", "playership1");
  TGameObject* enemy = Ship("enemy", "enemyfighter1", 15.0f);
  Tick(10.0f);
  quakes.clear();
  IGameCollisionEvent* held = nullptr;
  enemy->GetBRU()->GetCollisionEvent(held);
  // The event data names the other party of the collision, so it has to be set before the event is
  // fired.
  held->SetEventData(player);
  held->Event();  // the enemy's own handler does nothing
  EXPECT_TRUE(quakes.empty());
  // The player's own event does the work for both sides: it damages the two ships and shakes the
  // view.
  player->GetBRU()->GetCollisionEvent(held);
  held->SetEventData(enemy);
  held->Event();
  ASSERT_EQ(quakes.size(), 1u);
  EXPECT_FLOAT_EQ(quakes[0].time, 0.5f);
  EXPECT_FLOAT_EQ(quakes[0].amplitude, 1.5f);
  EXPECT_FLOAT_EQ(quakes[0].frequency, 120.0f);
  Tick(10.0f);
  // p_engine 100 % × 30: the player's share of it is bal.playerShipDamagedProcent.
  EXPECT_NEAR(player->Cur("shield"), 150.0f - 15.0f, 0.05f);
  // The shields' own speeds are not stopped here, so the tolerance leaves room for what they
  // change in one frame.
  EXPECT_NEAR(enemy->Cur("shield"), 80.0f - 30.0f, 0.05f);
}

TEST_F(SceneTest, AMissingQuakeAmplitudeIsFatal) {
  player = Ship("player", "playership1");
  TGameObject* enemy = Ship("enemy", "enemyfighter1", 15.0f);
  Tick(10.0f);
  // The constant is deleted only after the ships are built, so it is the collision that misses it.
  Run("engine_DelVar('bal.collisionQuakeAmplitude')");
  Tick(10.0f);
  EXPECT_NE(FatalOf([&] {
              player->OnCollision()->SetEventData(enemy);
              player->OnCollision()->Event();
            }),
            "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TBaseGameObject.GetObj error"), std::string::npos);
}

TEST_F(SceneTest, TheFinalBlastShakesThePlayerNearIt) {
  struct Case {
    const char* name;
    int selfControl;
    float playerX;  // the enemy stands at 0; both radius 10
    bool quakes;
    float time, amplitude;
  };
  // Durability max 200: power 20; range radius 10 × lastBoomRangeKoeff 4.
  const Case cases[] = {
      {"near", 1, 22.0f, true, 1.0f, 0.25f},  // hex range 2: share 5
      {"far", 1, 26.0f, true, 3.0f, 0.75f},   // hex range 6: share 15, time capped
      {"touching", 1, 20.0f, false, 0, 0},    // share 0
      {"out of range", 1, 70.0f, false, 0, 0}, {"not steering", 0, 22.0f, false, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Holds a reference to this round's case, which is good only until the next round replaces the
    // hook.
    gGameLinks.PlayerSelfShipControl = [&c] { return c.selfControl; };
    player = Ship("player" + std::to_string(n), "playership1", c.playerX);
    TGameObject* enemy = Ship("enemy" + std::to_string(n++), "enemyfighter1", 0.0f);
    // Cleared after both ships exist, so that only the blast is counted.
    quakes.clear();
    enemy->FinalBoom()->Event();
    ASSERT_EQ(quakes.size(), c.quakes ? 1u : 0u) << c.name;
    if (!c.quakes) continue;
    EXPECT_FLOAT_EQ(quakes[0].time, c.time) << c.name;
    EXPECT_FLOAT_EQ(quakes[0].amplitude, c.amplitude) << c.name;
    EXPECT_FLOAT_EQ(quakes[0].frequency, 60.0f) << c.name;
  }
}

// A damage effect entry that records its runs.
class TestDamageFx : public TBaseGameObjectList, public IDamageFxEntry {
 public:
  // The entry watches this statistic and runs while it is at or below the percentage that
  // GetProcent names.
  const std::string& GetParam() override { return param; }
  float GetProcent() override { return 50.0f; }
  bool IsRunning() override { return running; }
  // Starts only when it is given a ship, so a start without one shows up as not running.
  void Start(TGameObject* ship) override { running = ship != nullptr; }
  void Stop(TGameObject*) override { running = false; }
  bool running = false;
  std::string param = "durability";
};

TEST_F(SceneTest, DamageEffectsRunWhileTheStatisticIsLowAndStopForSaving) {
  TGameObject* ship = Ship("ship", "enemyfighter1");  // durability 200 of 200
  Tick(10.0f);
  ship->Param("durability")->Speed()->setValue(0.0f);
  auto* entry = CreateChild<TestDamageFx>("smoke", ship->DamageFx());
  // The limit is 50 percent of 200. At 150 the entry is off, at exactly 100 it starts, at 60 it
  // goes on, and at 120 it stops.
  const std::pair<float, bool> steps[] = {{150.0f, false}, {100.0f, true}, {60.0f, true}, {120.0f, false}};
  for (const auto& [durability, running] : steps) {
    ship->SetCur("durability", durability);
    Tick(10.0f);
    EXPECT_EQ(entry->running, running) << durability;
    EXPECT_EQ(ship->RunningDamageFx(), running ? 1 : 0) << durability;
  }
  ship->SetCur("durability", 10.0f);
  Tick(10.0f);
  ASSERT_TRUE(entry->running);
  // Saving stops the running effects and sets their count back to 0, even though the durability is
  // still low.
  ship->UpdateToScript("saved");
  EXPECT_FALSE(entry->running);
  EXPECT_EQ(ship->RunningDamageFx(), 0);

  // This child is not a damage effect entry, and the next tick ends the program with a report
  // naming the ship and the class it found.
  CreateChild<TGameObjectSubParam>("stray", ship->DamageFx());
  EXPECT_NE(FatalOf([&] { Tick(10.0f); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt")
                .find("TGameObject.onTickFunc error: в таблице \"damageFx\" корабля ->ship->obj->_G найден обьект типа "
                      "TGameObjectSubParam"),
            std::string::npos);
}

// A ship keeps the statistics and events it found by name; after every kind
// of change to "param" or "events" it answers what a search of the list
// finds, more names than it keeps taking turns.
TEST_F(SceneTest, KeptStatisticsAndEventsAreTheOnesASearchFinds) {
  TGameObject* ship = Ship("ship", "enemyfighter1", 0.0f, false);
  // A list outside the ship, for moving an entry away and back without deleting it.
  auto* elsewhere = CreateChild<TBaseGameObjectList>("elsewhere", gGlobalObjects->FindChild("items"));
  // kept asks the ship's own look-up by name. cast turns what a plain search found into the class
  // the look-up returns, or null when an entry of another class was found.
  struct Table {
    TBaseGameObject* list;
    std::string path;
    std::string childClass;
    std::vector<std::string> names;  // renamed, doubled, moved, shadowed by another class, added by a script
    std::function<TBaseGameObject*(const std::string&)> kept;
    std::function<TBaseGameObject*(TBaseGameObject*)> cast;
  };
  const Table tables[] = {
      {ship->Params(),
       "obj.ship.param",
       "TGameObjectParam",
       {"armor", "durability", "shield", "power", "temperature", "p_engine"},
       [&](const std::string& name) -> TBaseGameObject* { return ship->Param(name); },
       [](TBaseGameObject* node) -> TBaseGameObject* { return dynamic_cast<TGameObjectParam*>(node); }},
      {ship->Events(),
       "obj.ship.events",
       "TGameEvent",
       {"onDamaged", "onDamage", "endForsage", "onTemperatureBurst", "onTick", "startForsage"},
       [&](const std::string& name) -> TBaseGameObject* { return ship->EventNamed(name); },
       [](TBaseGameObject* node) -> TBaseGameObject* { return dynamic_cast<TGameEvent*>(node); }},
  };
  for (const Table& table : tables) {
    TBaseGameObject* list = table.list;
    const std::vector<std::string>& names = table.names;
    TBaseGameObject* second = nullptr;
    struct Step {
      const char* name;
      std::function<void()> change;
    };
    // The steps build on one another: "renamed in" needs the name that "renamed away" gave, the
    // deletion needs the entry added two steps earlier, and "moved back" looks in the other list.
    // Their order must stay.
    const Step steps[] = {
        {"made", [] {}},
        {"renamed away", [&] { list->FindChild(names[0])->SetName("away"); }},
        {"a later one of the name", [&] { second = CreateGameObject(table.childClass, names[1], list); }},
        {"renamed in", [&] { list->FindChild("away")->SetName(names[0]); }},
        {"the later one deleted", [&] { second->Delete(); }},
        {"moved out", [&] { list->FindChild(names[2])->SetParent(elsewhere); }},
        {"moved back", [&] { elsewhere->FindChild(names[2])->SetParent(list); }},
        {"one of another class", [&] { CreateChild<TGameObjectStringParam>(names[3], list); }},
        {"packed", [&] { list->Pack(); }},
        {"from a script",
         [&] { Run("engine_AddVar('" + table.path + "', '" + names[4] + "', '" + table.childClass + "')"); }},
    };
    for (const Step& step : steps) {
      step.change();
      // The second round asks again with nothing changed in between, so an answer kept wrongly in
      // the first round would show. The six names also push one another out of what the ship
      // keeps.
      for (int round = 0; round < 2; ++round)
        for (const std::string& name : names) {
          TBaseGameObject* plain = list->FindChild(name);
          // A missing statistic is fatal, whereas a missing event is answered with null, so only
          // the former needs this branch.
          if (!plain && list == ship->Params()) {
            EXPECT_NE(FatalOf([&] { ship->Param(name); }), "") << step.name << " " << name;
            continue;
          }
          EXPECT_EQ(table.kept(name), table.cast(plain)) << table.path << ": " << step.name << " " << name;
        }
    }
  }

  // The constants are kept the same way: a later one of the name wins, a
  // deleted one gives the earlier back, a missing one is fatal.
  EXPECT_EQ(BalanceValue("maxOverheatValue"), 100.0f);
  // Adds a second constant of the same name, which hides the first until it is deleted.
  Run("engine_AddVar('bal', 'maxOverheatValue', 'TGameObjectSubParam') engine_SetVar('bal.maxOverheatValue', 7)");
  EXPECT_EQ(BalanceValue("maxOverheatValue"), 7.0f);
  Run("engine_DelVar('bal.maxOverheatValue')");
  EXPECT_EQ(BalanceValue("maxOverheatValue"), 100.0f);
  // Renaming leaves no constant of that name, so a value kept from the earlier calls must not be
  // returned. The name is put back after the check.
  gGameConstants->FindChild("maxOverheatValue")->SetName("renamed");
  EXPECT_NE(FatalOf([] { BalanceValue("maxOverheatValue"); }), "");
  gGameConstants->FindChild("renamed")->SetName("maxOverheatValue");
}

}  // namespace
