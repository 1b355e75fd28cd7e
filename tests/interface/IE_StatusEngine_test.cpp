// The status engine on the null device: the own ship's lights, icons and
// labels frame by frame, the alarm's edges, the warnings' sounds and texts,
// the target panel, and the nodes it binds.
#include "interface/IE_StatusEngine.h"

#include <gtest/gtest.h>

#include "core/ge_root.h"
#include "interface/IE_ShipController.h"
#include "tests/interface/IE_WeaponsFixture.h"

namespace {

using scene_test::FatalOf;

class StatusEngine : public weapons_test::WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    BuildStatusNodes();
    hero_ = Hero();
    status_.Init(*desk_);
    ASSERT_TRUE(status_.IsBound());
    for (const char* name : {"shield", "armor", "durability", "temperature"}) Set(name, 100.0f, 100.0f);
  }
  void Set(const char* param, float max, float cur) {
    hero_->Param(param)->Max()->setValue(max);
    hero_->Param(param)->Cur()->setValue(cur);
  }
  void Frame(float shield, float armor = 100.0f, float durability = 100.0f) {
    hero_->Param("shield")->Cur()->setValue(shield);
    hero_->Param("armor")->Cur()->setValue(armor);
    hero_->Param("durability")->Cur()->setValue(durability);
    status_.Tick(16);
  }
  void LightsOff() {
    for (const char* name : TIndicator::kNames) Desk(name)->SetVisible(false);
  }
  int32_t Alpha(const std::string& name) { return Desk(name)->GetImageAlpha(); }

  TStatusEngine status_;
  TGameObject* hero_ = nullptr;
};

TEST_F(StatusEngine, ShieldAndArmourLightsFollowTheirEdges) {
  struct Step {
    float shield, armor;
    bool shieldOff, shieldPermanent, armorOff, armorPermanent;
  };
  // Each step starts with every light off, so a light seen is switched on then.
  const Step steps[] = {
      {15, 100, false, false, false, false}, {8, 100, true, true, false, false},  // below 10 %: both on
      {8, 100, false, true, false, false},                                        // staying low does not trigger again
      {12, 100, false, false, false, false}, {12, 0, false, false, true, true},   // armour gone
      {12, 0, false, false, false, true},    {12, 5, false, false, false, false},
  };
  int index = 0;
  for (const Step& step : steps) {
    LightsOff();
    Frame(step.shield, step.armor);
    EXPECT_EQ(Light("itShieldOff"), step.shieldOff) << "step " << index;
    EXPECT_EQ(Light("itShieldOffPermanent"), step.shieldPermanent) << "step " << index;
    EXPECT_EQ(Light("itArmorOff"), step.armorOff) << "step " << index;
    EXPECT_EQ(Light("itArmorOffPermanent"), step.armorPermanent) << "step " << index;
    ++index;
  }
  // A ship without a shield generator, or without armour, shows them dismounted.
  Set("shield", 0.5f, 0.5f);
  Set("armor", 0.0f, 0.0f);
  LightsOff();
  status_.Tick(16);
  EXPECT_TRUE(Light("itShieldDismount"));
  EXPECT_TRUE(Light("itArmorDismount"));
  EXPECT_FALSE(Light("itShieldOffPermanent"));
  EXPECT_FALSE(Light("itArmorOffPermanent"));
}

TEST_F(StatusEngine, IconsLabelsAndIntegrityReadTheShipAndAHitFlashesForFiftyMs) {
  Frame(100, 100, 100);
  EXPECT_EQ(Alpha("sp_icon"), 80);
  EXPECT_EQ(Alpha("dp_icon"), 100);
  EXPECT_EQ(Alpha("p_back_icon"), 70);
  EXPECT_EQ(Desk("itCriticalDamageValue")->GetText(), "100%");
  Frame(50, 100, 60);
  EXPECT_EQ(Alpha("sp_icon"), 100);  // hit
  EXPECT_EQ(Alpha("dp_icon"), 100);
  EXPECT_EQ(Alpha("ap_icon"), 100);  // armour at full
  EXPECT_EQ(Alpha("p_back_icon"), 100);
  EXPECT_EQ(Desk("sp_label")->GetText(), "50");
  EXPECT_EQ(Desk("dp_label")->GetText(), "60");
  EXPECT_EQ(Desk("itCriticalDamageValue")->GetText(), "70%");
  EXPECT_FLOAT_EQ(Desk<TActiveHelperBar>("sp_bar")->GetBarValue(), 0.5f);
  Frame(50, 100, 60);               // no new hit: the icons show their values again
  EXPECT_EQ(Alpha("sp_icon"), 41);  // 42 and 62 %, read back from the alpha byte
  EXPECT_EQ(Alpha("dp_icon"), 61);
  EXPECT_EQ(Alpha("p_back_icon"), 100);
  status_.Tick(33);
  EXPECT_EQ(Alpha("p_back_icon"), 100);
  status_.Tick(1);
  EXPECT_EQ(Alpha("p_back_icon"), 70);  // 50 ms after the hit
  // Every maximum 0: the fractions are 0 (icons at 5), integrity whole.
  for (const char* name : {"shield", "armor", "durability"}) Set(name, 0.0f, 0.0f);
  status_.Tick(16);  // a hit: all fell to 0
  status_.Tick(16);
  EXPECT_EQ(Desk("itCriticalDamageValue")->GetText(), "100%");
  EXPECT_EQ(Alpha("ap_icon"), 5);
  EXPECT_EQ(Alpha("dp_icon"), 5);
  EXPECT_FLOAT_EQ(Desk<TActiveHelperBar>("dp_bar")->GetBarValue(), 0.0f);
}

TEST_F(StatusEngine, TheCriticalAlarmStartsAndStopsOnItsEdges) {
  // Count the reads of the alarm's sound: once per edge.
  Run("alarmReads = 0 setmetatable(i_sound, {__index = function(t, k) "
      "if k == 'event_critical_damage' then alarmReads = alarmReads + 1 end return 'x' end}) "
      "i_sound.event_critical_damage = nil");
  Set("durability", 40.0f, 40.0f);  // 29.9 of 40 is no critical damage light
  const struct {
    float durability;
    bool alarm;
    int reads;
  } steps[] = {{35, false, 0}, {29.9f, true, 1}, {29.9f, true, 1}, {20, true, 1}, {30, false, 2}, {31, false, 2}};
  for (const auto& step : steps) {
    Frame(100, 100, step.durability);
    EXPECT_EQ(status_.CriticalAlarm(), step.alarm) << step.durability;
    EXPECT_EQ(Get("alarmReads"), std::to_string(step.reads)) << step.durability;
  }
}

TEST_F(StatusEngine, WarningsLightAndSoundWhileTheirConditionsHold) {
  Run("shown = {} function showDistanceToRocket(text) table.insert(shown, text) end");
  // Two rockets, 1200 and 800 from the hull: the nearest in km, two decimals.
  TGameObject* far = Ship("far", "playership1", 1200.0f + 20.0f);
  TGameObject* near = Ship("near", "playership1", 800.0f + 20.0f);
  auto* rockets = dynamic_cast<TSmartList*>(hero_->FindChild("targetedRocketList"));
  ASSERT_NE(rockets, nullptr);
  rockets->AddObject(far);
  rockets->AddObject(near);
  Run("engine_SetVar('obj.hero.targetedRocket', '2') engine_SetVar('obj.hero.targetedMines', '1') "
      "engine_SetVar('obj.hero.repairedCount', '1')");
  gPlayer->TargetedBullets()->setValue(3);
  hero_->EventNamed("onCollision")->Event();
  Frame(40);  // the shield below half: critical damage
  EXPECT_EQ(Get("table.concat(shown, ' ')"), "0.80");
  EXPECT_EQ(Sounds(), "bump incoming mines critical");
  for (const char* light :
       {"itImpact", "itMissileApproach", "itMineField", "itRepair", "itOnGunning", "itCriticalDamage"})
    EXPECT_TRUE(Light(light)) << light;
  EXPECT_FALSE(Light("itFreez"));
  EXPECT_EQ(gPlayer->TargetedBullets()->Value(), 0);
  // The next frame: the collision is old news; the rockets still come.
  Run("sounds = {}");
  Frame(100);
  EXPECT_EQ(Sounds(), "incoming mines");
  Run("engine_SetVar('obj.hero.targetedRocket', '0') engine_SetVar('obj.hero.targetedMines', '0')");
  Frame(100);
  EXPECT_FALSE(Light("itMissileApproach"));
  EXPECT_FALSE(Light("itMineField"));
  EXPECT_FALSE(Light("itCriticalDamage"));
  // Rockets counted without one that has a unit: no distance to show.
  Run("engine_SetVar('obj.hero.targetedRocket', '1') shown = {}");
  rockets->RemoveObject(far);
  rockets->RemoveObject(near);
  Frame(100);
  EXPECT_EQ(Get("table.concat(shown, ' ')"), "");
}

TEST_F(StatusEngine, TheRegimeShowsAsItsModeLights) {
  const struct {
    const char* regime;
    bool attack, defend;
  } cases[] = {{"TPlayerShipAttackRegime", true, false},
               {"TPlayerShipDefenceRegime", false, true},
               {"TPlayerShipBaseRegime", false, false}};
  for (const auto& c : cases) {
    gPlayer->setPShipRegime(c.regime);
    Frame(100);
    EXPECT_EQ(Light("itAttackMode"), c.attack) << c.regime;
    EXPECT_EQ(Light("itDefendMode"), c.defend) << c.regime;
  }
}

TEST_F(StatusEngine, WithoutATargetShipThePanelHidesAndTheKillMessageStopsMatching) {
  Frame(100);
  EXPECT_FALSE(Desk("EnemyShipInfo")->GetVisible());
  EXPECT_TRUE(Desk("TargetAnimationPanel")->GetVisible());
  EXPECT_FALSE(Desk("Deflection")->GetVisible());
  // A selection that is no ship shows no target panel either.
  TGameObject* other = Ship("other", "playership1", 300.0f);
  other->SOClass()->setValue(3);
  gPlayer->setFlyTarget(other);
  Frame(100);
  EXPECT_FALSE(Desk("EnemyShipInfo")->GetVisible());
  TShipController controller;
  TShipController* saved = gShipController;
  gShipController = &controller;
  controller.matchIcon = [this](TShipController::TMatchIcon state) {
    if (state == TShipController::TMatchIcon::Hidden) status_.HideMatchSpeedIcon();
  };
  Desk("MachSpeedIcon")->SetVisible(true);
  status_.ShowKillMessage();
  gShipController = saved;
  EXPECT_TRUE(Desk("KillMessage")->GetVisible());
  EXPECT_FALSE(Desk("MachSpeedIcon")->GetVisible());
}

TEST_F(StatusEngine, ATargetShipFillsThePanel) {
  TGameObject* enemy = Ship("enemy", "playership1", 2000.0f);
  Run("engine_SetVar('obj.enemy.name', 'Raider')");
  enemy->Param("durability")->Max()->setValue(200.0f);
  enemy->Param("durability")->Cur()->setValue(50.0f);
  gPlayer->setFlyTarget(enemy);
  Desk("KillMessage")->SetVisible(true);
  // The target's unit has no flight here: that is the panel's fatal fault.
  EXPECT_EQ(FatalOf([this] { Frame(100); }), "Какая-то лажа при вызове TStatusEngine.UpdateEnemyShipInfo");
  EXPECT_TRUE(Desk("EnemyShipInfo")->GetVisible());
  EXPECT_FALSE(Desk("TargetAnimationPanel")->GetVisible());
  EXPECT_FALSE(Desk("KillMessage")->GetVisible());  // a new target
  EXPECT_EQ(Desk("ShipName")->GetText(), "Raider");
  EXPECT_FLOAT_EQ(Desk<TAHObjParamBar>("TargetDurabilityBar")->GetBarValue(), 0.25f);
  EXPECT_TRUE(Desk<TViewportNode>("TargetViewport")->GetVisible());
  EXPECT_EQ(Desk<TViewportNode>("TargetViewport")->GetContent(), enemy->Spacemodel()->Value());
}

TEST(StatusEngineLeadMark, ShowsForAMovingHostileTargetNearerThan5000AheadAndOnScreen) {
  const struct {
    int32_t range, speed, x, y;
    bool ahead;
    int32_t attitude;
    bool shows;
  } cases[] = {
      {4999, 100, 500, 300, true, 0, true},  {5000, 100, 500, 300, true, 0, false},
      {100, 0, 500, 300, true, 0, false},    {100, -3, 500, 300, true, 49, true},
      {100, 100, 0, 300, true, 0, false},    {100, 100, 1023, 300, true, 0, false},
      {100, 100, 1022, 766, true, 0, true},  {100, 100, 500, 767, true, 0, false},
      {100, 100, 500, 300, false, 0, false}, {100, 100, 500, 300, true, 50, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TStatusEngine::ShowsDeflection(c.range, c.speed, c.x, c.y, c.ahead, c.attitude), c.shows)
        << c.range << " " << c.speed << " " << c.x << "," << c.y << " " << c.ahead << " " << c.attitude;
}

TEST_F(StatusEngine, InitWithAMissingOrWrongClassNodeIsUploadsFault) {
  TStatusEngine other;
  Desk("sp_bar")->SetName("sp_bar_old");
  AddNode(desk_, "sp_bar");  // a plain button where a bar belongs
  EXPECT_EQ(FatalOf([&] { other.Init(*desk_); }), "TDeskTop.Upload fault: sp_bar interface control not found");
  EXPECT_FALSE(other.IsBound());
}

}  // namespace
