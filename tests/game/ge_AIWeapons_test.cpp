// The AI models' weapon choice ("activateBestWeapon") over the demo's
// weapons in a ship's slots: guns, a laser, a rocket pod and a mine layer
// made by the item scripts, against an enemy at a range, with its shield up
// or down, small or big.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ge_AIModel.h"
#include "tests/game/ItemFixture.h"

namespace {

class AiWeaponsTest : public item_test::ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/ai.lua");
    Run("InitAi()");
    InstallAiGameLinks();
    Ship("a", "enemyfighter1", 0.0f);
    enemy = Ship("b", "playership1", 1000.0f);
    const struct {
      const char* slot;
      const char* proto;
    } loadout[] = {
        {"gun01", "gun_light"}, {"laser01", "laser_light"}, {"rocket01", "rocket_pod"}, {"mine01", "mine_layer"}};
    for (const auto& entry : loadout) {
      TGameSlot* slot = Slot("obj.a", entry.slot, "doubleGun", 1);  // takes any gun model
      Item(entry.proto, entry.proto);
      Put(slot, entry.proto);
    }
  }
  // The enemy's place (hex ranges: the distance less both radii of 10).
  void EnemyAt(float range) { enemy->GetBRU()->SetWorldPosition(D3DVECTOR{range + 20.0f, 0.0f, 0.0f}); }
  // The items enabled after the model chose, in slot order.
  std::vector<std::string> Enabled() {
    std::vector<std::string> on;
    for (const char* proto : {"gun_light", "laser_light", "rocket_pod", "mine_layer"})
      if (Node<TGameItem>(std::string("items.") + proto)->Status()->Value() == 1) on.push_back(proto);
    return on;
  }

  TGameObject* enemy = nullptr;
};

using Items = std::vector<std::string>;

TEST_F(AiWeaponsTest, TheFighterTakesGunsForABareHullTheLaserForAShieldAndLaunchersWithinTheirRanges) {
  Run("engine_SetVar('obj.a.ai_model', 'fighter')");
  Run("engine_SetVar('obj.a.ai.curEnemy', engine_GetHex('obj.b'))");
  const struct {
    float range;
    float shield;
    Items enabled;
  } cases[] = {
      // Shield up: the laser, not the gun; rockets beyond 800, mines within 1500.
      {1000.0f, 80.0f, {"laser_light", "rocket_pod", "mine_layer"}},
      {500.0f, 80.0f, {"laser_light", "mine_layer"}},
      {2000.0f, 80.0f, {"laser_light", "rocket_pod"}},
      {3500.0f, 80.0f, {"laser_light"}},
      // Shield down: the gun, not the laser.
      {1000.0f, 0.0f, {"gun_light", "rocket_pod", "mine_layer"}},
  };
  for (const auto& c : cases) {
    EnemyAt(c.range);
    Run("engine_SetVar('obj.b.param.shield.cur', '" + std::to_string(c.shield) + "')");
    Run("engine_Execute('obj.a.ai.activateBestWeapon')");
    EXPECT_EQ(Enabled(), c.enabled) << c.range << " shield " << c.shield;
  }
  // Without an enemy nothing changes.
  Run("engine_SetVar('obj.a.ai.curEnemy', '0')");
  EnemyAt(5000.0f);
  Run("engine_Execute('obj.a.ai.activateBestWeapon')");
  EXPECT_EQ(Enabled(), (Items{"gun_light", "rocket_pod", "mine_layer"}));
}

TEST_F(AiWeaponsTest, TheAdvancedFighterFiresOnlyLaunchersInRangeAtABigShipAndOnlyGunsAtOthers) {
  Run("engine_SetVar('obj.a.ai_model', 'advanced')");
  Run("engine_SetVar('obj.a.ai.curEnemy', engine_GetHex('obj.b'))");
  const struct {
    int size;
    float range;
    Items enabled;
  } cases[] = {
      {2, 1000.0f, {"rocket_pod", "mine_layer"}},
      {2, 500.0f, {"mine_layer"}},
      {2, 2000.0f, {"rocket_pod"}},
      {2, 3500.0f, {}},
      {1, 1000.0f, {"gun_light", "laser_light"}},
      {0, 3500.0f, {"gun_light", "laser_light"}},
  };
  for (const auto& c : cases) {
    EnemyAt(c.range);
    Run("engine_SetVar('obj.b.size', '" + std::to_string(c.size) + "')");
    Run("engine_Execute('obj.a.ai.activateBestWeapon')");
    EXPECT_EQ(Enabled(), c.enabled) << "size " << c.size << " at " << c.range;
  }
}

}  // namespace
