/*
 * Drives the player object both by direct calls on gPlayer and by engine_Execute statements run in
 * Lua, then checks the Lua globals, links, counters and messages that result. The PlayerTest
 * fixture supplies the world; a test adds the player's ship with Hero() where it needs one and
 * calls Tick where an effect needs game time to pass. Statements expected to end in a fatal error
 * run inside FatalOf, so the test goes on and can look for the message. Target selection, the
 * rocket lock, commands, statistics, objectives, the cockpit, fixed triggers and a failed mission
 * are covered.
 */
#include "game/ge_Player.h"

#include <gtest/gtest.h>

#include "game/ge_Cockpit.h"
#include "game/ge_Statistics.h"
#include "game/ge_Trigger.h"
#include "tests/game/PlayerFixture.h"

namespace {

using scene_test::FatalOf;

using player_test::PlayerTest;

TEST_F(PlayerTest, SelectionRunsItsStatementsOnceFollowsTheRocketTargetAndDropsADeadObject) {
  TGameObject* hero = Hero();
  TGameObject* enemy = Ship("enemy", "playership1", 50.0f);
  enemy->SetName("it's \"x\"");
  gPlayer->setFlyTarget(enemy);
  // Choosing the target that is already chosen must not run the selection's statements again, so
  // the counter stays at 1.
  gPlayer->setFlyTarget(enemy);
  EXPECT_EQ(Get("selectedUpdates"), "1");
  EXPECT_EQ(Get("player.selected"), "it's \"x\"");  // quotes in the name stay text
  EXPECT_EQ(gGameLinks.SelectedObject(), enemy);
  // The rocket's target is a link kept on the ship, not on the player; it has to follow the
  // selection both to an enemy and back to null.
  auto* rocketTarget = dynamic_cast<TGameObjectFreeLink*>(hero->FindChild("rocketTarget"));
  EXPECT_EQ(rocketTarget->Target(), enemy);
  gPlayer->setFlyTarget(nullptr);
  EXPECT_EQ(Get("tostring(player.selected)"), "nil");
  EXPECT_EQ(rocketTarget->Target(), nullptr);
  // Clearing counts as a change of its own: one run for the enemy and one for nil make 2.
  EXPECT_EQ(Get("selectedUpdates"), "2");
  // The HUD's target keys set the "selected" link alone; the game's rules
  // (the kill message) read that link.
  gPlayer->Selected()->setValue(enemy);
  EXPECT_EQ(gGameLinks.SelectedObject(), enemy);
  gPlayer->Selected()->setValue(nullptr);
  EXPECT_EQ(gGameLinks.SelectedObject(), nullptr);

  // Two separate links hold the enemy when it is deleted. After the tick neither may still give
  // out the pointer.
  gPlayer->setFlyTarget(enemy);
  gPlayer->setCursorTarget(enemy);
  enemy->Delete();
  Tick(10.0f);
  EXPECT_EQ(gPlayer->SelectedObject(), nullptr);
  EXPECT_EQ(gPlayer->CursorObject(), nullptr);
}

TEST_F(PlayerTest, TheRocketLockCompletesOnceTheTimerIsFullAndTicking) {
  TGameObject* hero = Hero();
  TGameObject* enemy = Ship("enemy", "playership1", 50.0f);
  // The candidate goes into the temporary link; it becomes the ship's rocket target only when the
  // timer, started by hand on the next line, is full.
  gPlayer->TmpRocketTarget()->setValue(enemy);
  gPlayer->RocketTimer()->OnTick()->Activate();
  auto* rocketTarget = dynamic_cast<TGameObjectFreeLink*>(hero->FindChild("rocketTarget"));
  // 29 steps of 100 ms make 2.9 s, still too short for a lock. Three more make 3.2 s, by which
  // time it must be there, so the lock may fall on any of the last three steps.
  for (int step = 0; step < 29; ++step) Tick(100.0f);
  EXPECT_EQ(rocketTarget->Target(), nullptr);
  for (int step = 0; step < 3; ++step) Tick(100.0f);
  EXPECT_EQ(rocketTarget->Target(), enemy);
  // A completed lock switches off its own tick event; otherwise the timer would go on running with
  // nothing left to lock.
  EXPECT_FALSE(gPlayer->RocketTimer()->OnTick()->IsActive());
  // Tick takes milliseconds while the player's time is in seconds: 32 steps of 100 ms are 3.2 s.
  // The tolerance is half a step, so a step lost or counted twice fails.
  EXPECT_NEAR(gPlayer->Time()->Value(), 3.2f + 0.01f, 0.05f);
}

TEST_F(PlayerTest, CommandsAndLoadedLocations) {
  TGameObject* hero = Hero();
  std::vector<std::string> sent;
  // Takes the place of the link that carries messages to the AI and records each as
  // "ship>object:message", with "nil" for a null object.
  gGameLinks.SendAiMessage = [&](TGameObject* ship, TBaseGameObject* object, const std::string& message) {
    sent.push_back(ship->Name() + ">" + (object ? object->Name() : "nil") + ":" + message);
  };
  gPlayer->sendCommand("help");    // nobody attacks the player
  gPlayer->sendCommand("assist");  // nothing selected
  EXPECT_TRUE(sent.empty());
  TGameObject* enemy = Ship("enemy", "playership1", 50.0f);
  // The two commands find their object in different places: "help" names an attacker from the
  // ship's "targeted" list, "assist" names the selected object. Here both are the same enemy.
  dynamic_cast<TSmartList*>(hero->FindChild("targeted"))->AddObject(enemy);
  gPlayer->setFlyTarget(enemy);
  Run("engine_Execute('player.sayHelp') engine_Execute('player.sayAssist')");
  EXPECT_EQ(sent, (std::vector<std::string>{"hero>enemy:help", "hero>enemy:assist"}));
  EXPECT_NE(FatalOf([] { gPlayer->sendCommand("retreat"); }).find("\"retreat\" не поддерживается"), std::string::npos);

  gPlayer->addLoadedLocation("arena");
  // A location is listed once however often it is added, so a single removal empties the list.
  gPlayer->addLoadedLocation("arena");
  EXPECT_EQ(gPlayer->LoadedLocations()->GetChildCount(), 1);
  gPlayer->removeLoadedLocation("arena");
  EXPECT_EQ(gPlayer->LoadedLocations()->GetChildCount(), 0);
  // Removing a location that is not in the list is a fatal error, not a silent no-op.
  EXPECT_NE(FatalOf([] { gPlayer->removeLoadedLocation("arena"); }).find("незагруженной локации arena"),
            std::string::npos);
}

TEST_F(PlayerTest, CountersReachThePlayersStatisticsAndTheCensus) {
  Hero();
  // The census is kept in the global statistics, apart from the player's own, and the hero is
  // already in the world, so the test compares with the count taken before the new ship.
  TStatisticCounter* ships = gStatistics->Counter("gameSpaceObjCounter");
  const int shipsBefore = ships->Value();
  Ship("other", "playership1");
  EXPECT_EQ(ships->Value(), shipsBefore + 1);
  gGameLinks.CountStatistic("shotCounter", 1);
  gGameLinks.CountStatistic("targetedBullets", 1);
  // Three calls with two different names give two entries: the repeated name raises the counter of
  // its entry instead of adding another.
  gGameLinks.CountByName("destroyedEnemyes", "raider");
  gGameLinks.CountByName("destroyedEnemyes", "raider");
  gGameLinks.CountByName("destroyedEnemyes", "gunship");
  EXPECT_EQ(gPlayer->Statistics()->Counter("shotCounter")->Value(), 1);
  EXPECT_EQ(gPlayer->TargetedBullets()->Value(), 1);
  TBaseGameObjectList* kinds = gPlayer->Statistics()->DestroyedEnemyes();
  ASSERT_EQ(kinds->GetChildCount(), 2);
  auto* raider = dynamic_cast<TGameStastisticEnemyCounter*>(kinds->Children()[0]);
  EXPECT_EQ(raider->Counter()->Value(), 2);
  // The entry is named after its own handle, not after the kind of enemy, so it cannot be found by
  // looking for a child called "raider".
  EXPECT_EQ(raider->Name(), "c_" + HandleText(raider));
  // An unknown counter is only written to the error log; the game goes on, which is why no FatalOf
  // is needed.
  gGameLinks.CountStatistic("noSuchCounter", 1);
  EXPECT_NE(Errors().find("CountStatistic error: no counter noSuchCounter"), std::string::npos);

  auto* counter = CreateChild<TStatisticCounter>("c", nullptr);
  counter->SetWeights(0.0f, 1.0f);
  // The value runs 1, 2, 3 and then 2 after Dec. That makes four changes, a sum of 1 + 2 + 3 + 2 =
  // 8, a maximum of 3 and an average of 8 / 4 = 2.
  for (int i = 0; i < 3; ++i) counter->Inc();
  counter->Dec();
  counter->Evaluate();
  EXPECT_EQ(counter->Value(), 2);
  EXPECT_EQ(counter->Changes(), 4);
  EXPECT_FLOAT_EQ(counter->Sum(), 8.0f);
  EXPECT_EQ(counter->Maximum(), 3);
  EXPECT_EQ(counter->Average(), 2);
  EXPECT_FLOAT_EQ(counter->Load(), 2.0f);
  counter->Destroy();
}

TEST_F(PlayerTest, ObjectivesAreAnnouncedToTheScripts) {
  Run("engine_Execute('player.objectives', 'add', 'kill', 'Destroy the raiders')");
  // The same id again replaces the text and keeps its one place in the order, so with "dock" there
  // are two entries, not three.
  Run("engine_Execute('player.objectives', 'add', 'kill', 'Destroy \"all\" raiders')");
  Run("engine_Execute('player.objectives', 'add', 'dock', 'Dock')");
  EXPECT_EQ(Get("objectives.text.kill"), "Destroy \"all\" raiders");
  EXPECT_EQ(Get("table.getn(objectives.order)"), "2");
  Run("engine_Execute('player.objectives', 'done', 'kill')");
  EXPECT_EQ(Get("tostring(objectives.text.kill)"), "nil");
  // The first "done" removed the objective, so the second finds no such element. The message gives
  // the path from the list up to the root.
  FatalOf([this] { Run("engine_Execute('player.objectives', 'done', 'kill')"); });
  EXPECT_TRUE(Told("в элементе ->objectives->player->_G не найден элемент kill"));
  Run("engine_Execute('player.objectives', 'clear')");
  EXPECT_EQ(Get("table.getn(objectives.order)"), "0");
  EXPECT_EQ(gPlayer->Objectives()->GetChildCount(), 0);
}

TEST_F(PlayerTest, CockpitLookStaysWithinItsRangeAndCentres) {
  TGameCockpitComponent* cockpit = gPlayer->Cockpit();
  cockpit->MouseLook(0.7f, -0.2f);
  // Movements add up: 0.7 + 0.7 = 1.4 is cut to 1, while -0.2 - 0.2 = -0.4 lies within the range
  // and is kept.
  cockpit->MouseLook(0.7f, -0.2f);
  EXPECT_FLOAT_EQ(cockpit->Horizontal(), 1.0f);
  cockpit->MouseLook(-0.5f, 0.0f);
  EXPECT_FLOAT_EQ(cockpit->Horizontal(), 0.5f);  // back from 1, not from 1.4
  EXPECT_FLOAT_EQ(cockpit->Vertical(), -0.4f);
  Run("engine_Execute('player.cockpit', 'center')");
  EXPECT_FLOAT_EQ(cockpit->Horizontal(), 0.0f);
  EXPECT_FLOAT_EQ(cockpit->Vertical(), 0.0f);
  FatalOf([this] { Run("engine_Execute('player.cockpit', 'spin', '1')"); });
  EXPECT_TRUE(Told("TGameCockpitComponent.Execute error: action- \"spin\" не используется"));
}

TEST_F(PlayerTest, ACockpitItemSwapsTheShipsModelForItsOwnWhileUsed) {
  TGameObject* hero = Hero();
  TGameSlot* slot = Slot("obj.hero", "cockpit", "cockpit", 99);
  Run("gunmodel['pit_model'] = {type = 'cockpit'} "
      "engine_AddVar('items', 'pit', 'TGameItemCockpit') engine_SetVar('items.pit.class', '99') "
      "engine_SetVar('items.pit.mesh', 'pit_model') "
      "engine_SetVar('items.pit.charge.max', '1') engine_SetVar('items.pit.charge.cur', '1')");
  auto* pit = Node<TGameItemCockpit>("items.pit");
  TBaseRenderUnit* unit = Unit(0.0f, 0.0f, 0.0f, 1.0f);
  pit->SetBRUHex(unit);
  // The camera needs two helpers, cam_pos and cam_dir. Only the first is added for now, so
  // cockpitOn must fail and name the missing one.
  unit->AddHelper("cam_pos", D3DVECTOR{0.0f, 1.0f, 0.0f});
  Put(slot, "pit");
  // Putting the item into its slot hides its model; it is seen only while the cockpit is in use.
  EXPECT_FALSE(unit->_Is(BRU_VISIBLE));
  FatalOf([this] { Run("engine_Execute('player', 'cockpitOn')"); });
  EXPECT_TRUE(Told("не приписан один из хелперов камеры (cam_dir)"));
  unit->AddHelper("cam_dir", D3DVECTOR{0.0f, 1.0f, 1.0f});
  Run("engine_Execute('player', 'cockpitOn')");
  EXPECT_EQ(pit->Used()->Value(), 1);
  EXPECT_TRUE(unit->_Is(BRU_VISIBLE));
  EXPECT_FALSE(hero->GetBRU()->_Is(BRU_VISIBLE));
  EXPECT_EQ(gPlayer->IsCockpitMode()->Value(), 1);
  // Leaving the cockpit reverses the swap: the item's model is hidden again and the ship's own
  // comes back.
  Run("engine_Execute('player', 'cockpitOff')");
  EXPECT_EQ(pit->Used()->Value(), 0);
  EXPECT_FALSE(unit->_Is(BRU_VISIBLE));
  EXPECT_TRUE(hero->GetBRU()->_Is(BRU_VISIBLE));
}

}  // namespace

namespace {

using player_test::PlayerTest;
using scene_test::FatalOf;

TEST_F(PlayerTest, AFixedTriggerTakesItsLocationsHelperOrStopsTheGame) {
  TBaseRenderUnit* helper = Unit(5.0f, 0.0f, 0.0f, 1.0f);
  // The scripts' lookup joins name and location, so "dock" in "arena" is found under "dock@arena".
  // No other key exists, and the "gate" trigger below therefore gets nil.
  Run("helperHexes = {['dock@arena'] = '" + HandleText(helper) +
      "'} function getHelperHex(name, location) return helperHexes[name .. '@' .. location] end");
  Run("engine_AddVar('obj', 'dock', 'TGameTrigger') engine_SetVar('obj.dock.max_name', 'dock') "
      "engine_SetVar('obj.dock.location', 'arena')");
  Tick(10.0f);
  auto* trigger = Node<TGameTrigger>("obj.dock");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->GetBRU(), helper);
  trigger->Delete();
  // The helper belongs to the location, so a deleted trigger lets go of it at once, without
  // waiting for a tick.
  EXPECT_EQ(trigger->GetBRU(), nullptr);

  Run("engine_AddVar('obj', 'gate', 'TGameTrigger') engine_SetVar('obj.gate.max_name', 'gate') "
      "engine_SetVar('obj.gate.location', 'arena')");
  // Creating the trigger raises nothing yet; the helper is looked up during the tick, so that is
  // where the fatal error comes.
  FatalOf([this] { Tick(10.0f); });
  EXPECT_TRUE(Told("TGameTrigger.onCreatedFunc error: ->gate->obj->_G"));
}

TEST_F(PlayerTest, AFailedMissionTellsThePlayerAndReturnsToTheMenu) {
  // The console and the root menu are replaced by tables that write into one list, so the check
  // sees the order as well: first the message, then the menu.
  Run("shown = {} iConsole = {AddLine = function(t) table.insert(shown, t) end} "
      "iRootMenu = {Open = function() table.insert(shown, 'menu') end}");
  Run("ingame.MissionFailed(1)");
  EXPECT_EQ(Get("table.concat(shown, '|')"), "Mission failed: you destroyed a friendly ship.|menu");
}

}  // namespace
