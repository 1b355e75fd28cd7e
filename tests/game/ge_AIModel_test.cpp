// AI models through the Lua host: the demo's ai.lua picks the model classes,
// the checks fire their answers (traced in "log.txt"), anchors and patrols
// are chosen, messages reach at most two allies, names never become code.
#include "game/ge_AIModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/ge_ini.h"
#include "game/ge_AIAnchors.h"
#include "game/ge_AIVariants.h"
#include "game/ge_Damage.h"
#include "game/ge_Gun.h"
#include "game/ge_Item.h"
#include "game/ge_Tasks.h"
#include "game/ge_Trigger.h"
#include "models/CM_Turret.h"
#include "platform/PL_Random.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;

// Drives the AI models the way the demo's scripts do: ships come from CreateObj, a model is chosen
// by writing a ship's "ai_model" variable, and checks are started by executing event variables
// under "obj.<id>.ai". Each executed event and the answers it sets off leave lines in "log.txt",
// which Fired() turns into short names, so a test mostly compares event sequences. Because Fired()
// returns what came since its last call, tests call it once before the step they measure to drop
// the set-up's events. Positions are set straight on the render units, and time passes only
// through Tick(), which newly made ships need before the targetable register lists them.
class AiModelTest : public scene_test::SceneTest {
 protected:
  // The base set-up has to run first: it opens the Lua machine that loads "ai.lua" and builds the
  // object tree. It also assigns an empty GameLinks, so AI links installed before it would be
  // wiped.
  void SetUp() override {
    SceneTest::SetUp();
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/ai.lua");
    Run("InitAi()");
    InstallAiGameLinks();
  }

  // A fighter of the demo's raiders at x with the model `model`.
  TGameObject* Fighter(const std::string& id, float x, const std::string& model = "fighter",
                       const std::string& desc = "enemyfighter1") {
    // The ship must exist before its "ai_model" is written, as the variable is reached through the
    // ship's path. Writing it replaces the empty model every ship starts with.
    TGameObject* ship = Ship(id, desc, x);
    Run("engine_SetVar('obj." + id + ".ai_model', '" + model + "')");
    return ship;
  }
  // An anchor of the location ("SOClass" 13) at x.
  TBaseGameObject* Anchor(const std::string& name, float x) {
    // The anchor gets a unit of radius 10 like the ships do, so a range measured to it is the
    // centre distance less 20.
    auto* anchor = CreateChild<TGameDinamicTrigger>(name, gGameObjects);
    anchor->SOClass()->setValue(13);
    anchor->SetBRUHex(Unit(x, 0.0f, 0.0f, 10.0f));
    return anchor;
  }
  // Moves the unit at once, without flight or a tick, and puts y and z back to 0. The object must
  // already have a unit.
  void MoveTo(TBaseGameSceneObject* object, float x) { object->GetBRU()->SetWorldPosition(D3DVECTOR{x, 0.0f, 0.0f}); }
  void Link(const std::string& path, const std::string& target) {
    // A link variable takes its target as the hex engine_GetHex gives for a path; writing '0'
    // instead clears the link.
    Run("engine_SetVar('" + path + "', engine_GetHex('" + target + "'))");
  }
  // The event and the answers it leads to are logged before this returns, so a test can call
  // Fired() right after it without a tick.
  void Fire(const std::string& path) { Run("engine_Execute('" + path + "')"); }
  // Null when the ship's model is not of this class, as for the core and regen models if they do
  // not derive from it; those tests use AiModelOf directly.
  TGameObjectShipAIModel* Model(TGameObject* ship) { return dynamic_cast<TGameObjectShipAIModel*>(AiModelOf(ship)); }
  // The AI events fired since the last call, by their last name.
  std::vector<std::string> Fired() {
    std::vector<std::string> fired;
    // Only the part of the log past the mark is read, then the mark moves to the log's present
    // end, so each event is returned once.
    std::istringstream lines(capture_.ReadLog("log.txt").substr(seen_));
    seen_ = capture_.ReadLog("log.txt").size();
    for (std::string line; std::getline(lines, line);) {
      // With the carriage return of a Windows line end left on, no event name would compare equal.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(".ai.");
      // Drops the four characters of ".ai." and joins the rest with a colon: "obj.a.ai.onScan"
      // becomes "obj.a:onScan". Lines without ".ai." are other log output and are skipped.
      if (at != std::string::npos) fired.push_back(line.substr(0, at) + ":" + line.substr(at + 4));
    }
    return fired;
  }

  // Length in bytes of the log already handed out by Fired().
  size_t seen_ = 0;
};

using Events = std::vector<std::string>;

// The answer depends on the state left by the step before, not on the range alone. 1500 is normal
// after 3000, but after 900 has made the ship leave, 1500 and 2400 still answer small; only 2600,
// beyond the maximum of 2500, ends the leaving, and 1500 is normal again. The order of the steps
// is therefore part of the test.
TEST_F(AiModelTest, AttackDistanceKeepsLeavingUntilBeyondTheLargeRange) {
  TGameObject* a = Fighter("a", 0.0f);
  TGameObject* b = Ship("b", "playership1", 3020.0f);
  Link("obj.a.ai.curAttackTarget", "obj.b");
  Run("engine_SetVar('obj.a.ai.maxAttackRange', '2500') engine_SetVar('obj.a.ai.minAttackRange', '1000')");
  // Hex ranges: the distance less both radii (10 each).
  const struct {
    float range;
    const char* answer;
  } steps[] = {{3000, "onLargeAttackDistance"}, {1500, "onNormalAttackDistance"}, {900, "onSmallAttackDistance"},
               {1500, "onSmallAttackDistance"}, {2400, "onSmallAttackDistance"},  {2600, "onLargeAttackDistance"},
               {1500, "onNormalAttackDistance"}};
  Fired();
  for (const auto& step : steps) {
    // Adds back the two radii the check takes off: for a range of 900 the target is put at x =
    // 920.
    MoveTo(b, step.range + 20.0f);
    Fire("obj.a.ai.werifyAttackDistance");
    EXPECT_EQ(Fired(), (Events{"obj.a:werifyAttackDistance", std::string("obj.a:") + step.answer})) << step.range;
  }
  // No target: the target is lost and the ship scans again.
  Run("engine_SetVar('obj.a.ai.curAttackTarget', '0')");
  Fire("obj.a.ai.werifyAttackDistance");
  const Events lost = Fired();
  // The scan may set off further events, so only the first three are fixed; the assertion guards
  // the indexing below.
  ASSERT_GE(lost.size(), 3u);
  EXPECT_EQ(lost[1], "obj.a:onLostTarget");
  EXPECT_EQ(lost[2], "obj.a:onScan");
  EXPECT_NE(a, nullptr);
}

// The ranges are the heavy model's own from the scripts, not set here. The steps only come closer,
// so the leaving state a small distance starts cannot affect a later answer.
TEST_F(AiModelTest, AHeavyShipAnswersTheAttackDistancesWithItsOwnSequencesAndHoldsItsCourseWhenHit) {
  TGameObject* heavy = Fighter("h", 0.0f, "heavy");
  Ship("b", "playership1", 3020.0f);
  Link("obj.h.ai.curAttackTarget", "obj.b");
  const struct {
    float range;
    const char* answer;
    const char* prefix;
  } steps[] = {{3000, "onLargeAttackDistance", "newAttackManeur_"},
               {1000, "onNormalAttackDistance", "continueAttackManeur_"},
               {400, "onSmallAttackDistance", "leaveFromObj_"}};
  Fired();
  for (const auto& step : steps) {
    MoveTo(dynamic_cast<TBaseGameSceneObject*>(FindObjByPath("obj.b")), step.range + 20.0f);
    Fire("obj.h.ai.werifyAttackDistance");
    EXPECT_EQ(Fired(), (Events{"obj.h:werifyAttackDistance", std::string("obj.h:") + step.answer})) << step.range;
    // The queue holds the sequence's use, then the copies of its tasks,
    // ending in the next check.
    auto* use = dynamic_cast<TTaskuseSequence*>(TasksOf(heavy)->Head());
    // Finding this step's sequence at the head also shows that the tasks of the step before no
    // longer stand in front of it.
    ASSERT_NE(use, nullptr) << step.answer;
    EXPECT_EQ(use->SequenceId()->Value(), std::string(step.prefix) + "heavy");
    EXPECT_EQ(use->Name().rfind(step.prefix, 0), 0u) << use->Name();
    auto* last = dynamic_cast<TTaskaiEvent*>(TasksOf(heavy)->Tail());
    ASSERT_NE(last, nullptr) << step.answer;
    // Ending in the distance check closes the loop: once the manoeuvre is flown, the ship measures
    // again and picks the next sequence.
    EXPECT_EQ(last->EventId()->Value(), "werifyAttackDistance");
  }
  // A hit swerves a fighter, not a heavy ship.
  Fighter("f", 5000.0f);
  // The hook's script text is compared, not its effect: it is empty for the heavy model and calls
  // aiSwerve for the fighter.
  EXPECT_EQ(Get("engine_GetVar('obj.h.ai.onDamaged')"), "");
  EXPECT_NE(Get("engine_GetVar('obj.f.ai.onDamaged')").find("aiSwerve"), std::string::npos);
}

// Too near, a heavy ship runs out past its enemy and comes round, never
// back to its anchor: there it hovered beside a player who fought by the
// anchor and ran far off from one who fought elsewhere.
TEST_F(AiModelTest, AHeavyShipTooNearRunsOutPastItsEnemyNotToItsAnchor) {
  TGameObject* heavy = Fighter("h", 0.0f, "heavy");
  // 420 between centres is a range of 400, which the heavy model answers as too small.
  Ship("b", "playership1", 420.0f);
  // The anchor lies on the far side of the ship from the enemy and is linked as the current one,
  // so a sequence that headed back to it would have a real target and show up in the relinks.
  Anchor("patrol1", -1500.0f);
  Link("obj.h.ai.curAnchor", "obj.patrol1");
  Link("obj.h.ai.curAttackTarget", "obj.b");
  Fired();
  Fire("obj.h.ai.werifyAttackDistance");
  ASSERT_EQ(Fired(), (Events{"obj.h:werifyAttackDistance", "obj.h:onSmallAttackDistance"}));
  std::vector<std::string> relinks, events;
  // Walks the queued tasks without running them. The relinks must come in exactly this order,
  // enemy, manoeuvre point, enemy again, while the event that makes the new point need only be
  // somewhere in the queue.
  for (TGameObjTask* task = TasksOf(heavy)->Head(); task; task = task->Next()) {
    if (auto* relink = dynamic_cast<TTaskrelinkDefaultAiObject*>(task))
      relinks.push_back(relink->AiObjString()->Value());
    if (auto* event = dynamic_cast<TTaskaiEvent*>(task)) events.push_back(event->EventId()->Value());
  }
  EXPECT_EQ(relinks, (std::vector<std::string>{"curEnemy", "curManeurPoint", "curEnemy"}));
  EXPECT_NE(std::find(events.begin(), events.end(), "newRndPoint"), events.end());
}

// Two limits keep a ship near the edge from flipping between in and out. Not flagged inside, it is
// still out at 700 and enters at 500; once flagged, it stays in at 700 and leaves only beyond
// 1000.
TEST_F(AiModelTest, AnchorZoneIsLeftBeyondItsEdgeAndEnteredOnceWellInside) {
  TGameObject* a = Fighter("a", 720.0f);
  Anchor("patrol1", 0.0f);
  Link("obj.a.ai.curAnchor", "obj.patrol1");
  Run("engine_SetVar('obj.a.ai.maxAnchorRange', '1000')");
  Fired();
  Fire("obj.a.ai.werifyAnchorDistance");  // 700 of 1000, not flagged inside
  EXPECT_EQ(Fired(), (Events{"obj.a:werifyAnchorDistance", "obj.a:onOutFromCurAnchor"}));
  MoveTo(a, 520.0f);
  Fire("obj.a.ai.werifyAnchorDistance");
  EXPECT_EQ(Fired(), (Events{"obj.a:werifyAnchorDistance", "obj.a:onInToCurAnchor"}));
  EXPECT_EQ(Value("obj.a.ai.inAnchorRange"), 1.0f);
  // Neither this check nor the one after the move changes the flag, so each logs only itself; both
  // are compared together below.
  Fire("obj.a.ai.werifyAnchorDistance");
  MoveTo(a, 720.0f);  // flagged inside: the band up to the edge keeps it in
  Fire("obj.a.ai.werifyAnchorDistance");
  EXPECT_EQ(Fired(), (Events{"obj.a:werifyAnchorDistance", "obj.a:werifyAnchorDistance"}));
  // 1100 less the two radii is 1080, past the edge of 1000.
  MoveTo(a, 1100.0f);
  Fire("obj.a.ai.werifyAnchorDistance");
  EXPECT_EQ(Fired(), (Events{"obj.a:werifyAnchorDistance", "obj.a:onOutFromCurAnchor"}));
}

// The ship is 4980 from the anchor with a limit of 1000. A distance not taken from the ship's
// place could come out as nothing and never give the out event.
TEST_F(AiModelTest, EmptyModelMeasuresFromItsShipInsteadOfStayingInsideForEver) {
  TGameObject* a = Fighter("a", 5000.0f, "dummy");
  Anchor("patrol1", 0.0f);
  Link("obj.a.ai.curAnchor", "obj.patrol1");
  Run("engine_SetVar('obj.a.ai.maxAnchorRange', '1000')");
  Fired();
  Fire("obj.a.ai.werifyAnchorDistance");
  EXPECT_EQ(Fired(), (Events{"obj.a:werifyAnchorDistance", "obj.a:onOutFromCurAnchor"}));
  EXPECT_NE(a, nullptr);
}

TEST_F(AiModelTest, HelpReachesOnlyTheFirstTwoAlliesWithAModelInRange) {
  // Creation order matters here, since the first two fitting allies are told. The unfit ships are
  // made before the w ships, so the result also shows that a ship passed over, for its missing
  // model, its distance or its side, does not use up one of the two places.
  TGameObject* sender = Fighter("sender", 0.0f, "fighter", "playership1");
  TGameObject* enemy = Ship("enemy", "enemyfighter1", 1500.0f);
  Ship("noModel", "playership1", 100.0f);  // without "ai_model": never told
  Fighter("far", 5000.0f, "fighter", "playership1");
  Fighter("hostile", 200.0f, "fighter", "enemyfighter1");
  for (const char* id : {"w1", "w2", "w3", "w4", "w5"}) Fighter(id, 300.0f, "fighter", "playership1");
  Fired();
  gGameLinks.SendAiMessage(sender, enemy, "help");
  EXPECT_EQ(Fired(), (Events{"obj.w1:help", "obj.w2:help"}));
  for (const char* id : {"w1", "w2"})
    EXPECT_EQ(Model(Node<TGameObject>(std::string("obj.") + id))->Link("helpEnemy")->Target(), enemy) << id;
  // The third ally was in range too; its link stays empty because the limit was already reached.
  EXPECT_EQ(Model(Node<TGameObject>("obj.w3"))->Link("helpEnemy")->Target(), nullptr);
  // A message no receiver's model answers stops the game.
  EXPECT_NE(FatalOf([&] { gGameLinks.SendAiMessage(sender, enemy, "noSuchEvent"); }).find("noSuchEvent"),
            std::string::npos);
}

TEST_F(AiModelTest, ManeurPointLiesBeyondTheTargetAtTwentyToFiftyNineDegrees) {
  // A fixed seed makes the 200 draws the same on every run, so the bounds on the smallest and
  // largest angle cannot fail by chance.
  SetRandomSeed(11);
  TGameObject* a = Fighter("a", 0.0f);
  TGameObject* b = Ship("b", "playership1", 1000.0f);
  Link("obj.a.ai.defCurObj", "obj.b");
  float least = 180.0f;
  float most = 0.0f;
  TBaseGameSceneObject* previous = nullptr;
  for (int i = 0; i < 200; ++i) {
    Fire("obj.a.ai.newRndPoint");
    auto* point = dynamic_cast<TBaseGameSceneObject*>(Model(a)->Link("curManeurPoint")->Target());
    ASSERT_NE(point, nullptr);
    ASSERT_NE(point, previous);
    // The old point is only marked deleted, and no tick runs in this loop, so it can still be
    // asked. The first round has no old point and passes.
    EXPECT_EQ(previous ? previous->IsDeleted() : true, true) << "the old point stays";
    previous = point;
    D3DVECTOR at{};
    point->GetBRU()->GetPosition(at);
    // Ship and target both lie on the x axis, so the angle is the one between +x and the line from
    // target to point: an offset of (100, 0, 100) gives 45 degrees, and one of 0 would lie
    // straight behind the target.
    const float angle = std::acos((at.x - 1000.0f) / std::hypot(at.x - 1000.0f, at.y, at.z)) * 180.0f / 3.14159265f;
    least = std::min(least, angle);
    most = std::max(most, angle);
  }
  // The outer bounds leave a hundredth of a degree for float rounding; the inner ones, 22 and 57,
  // show that the draws fill the range instead of crowding in its middle.
  EXPECT_GE(least, 19.99f);
  EXPECT_LE(least, 22.0f);
  EXPECT_LT(most, 59.01f);
  EXPECT_GE(most, 57.0f);
  // The model goes with its point: no trigger stays behind.
  Run("engine_SetVar('obj.a.ai_model', 'dummy')");
  EXPECT_TRUE(previous->IsDeleted());
  EXPECT_NE(b, nullptr);
}

TEST_F(AiModelTest, PatrolRunsThroughTheNumberedAnchorsInRangeAndStartsOver) {
  Fighter("a", 0.0f);
  // Made out of order, so visiting them as 1, 2, 3 shows that the number in the name decides and
  // not the order of creation.
  Anchor("patrol3", 300.0f);
  Anchor("patrol1", 100.0f);
  Anchor("patrol2", 200.0f);
  Anchor("patrol9", 90000.0f);  // out of range
  Link("obj.a.ai.curAnchor", "obj.patrol1");
  Run("engine_SetVar('obj.a.ai.maxAnchorRange', '1000')");
  auto* model = Model(Node<TGameObject>("obj.a"));
  // Hands the patrol list its centre and radius directly; both match the anchor link and range set
  // above.
  model->Patrols()->setMainAnchor(FindObjByPath("obj.patrol1"), 1000.0f);
  std::vector<std::string> visited;
  for (int i = 0; i < 5; ++i) {
    Fire("obj.a.ai.searshNewPatrolPoint");
    auto* point = dynamic_cast<TBaseGameObject*>(model->Link("curPatrolPoint")->Target());
    // After the last anchor one search finds nothing and leaves the link empty, noted as "-"; the
    // next search begins again at the first.
    visited.push_back(point ? point->Name() : "-");
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"patrol1", "patrol2", "patrol3", "-", "patrol1"}));
}

TEST_F(AiModelTest, PatrolSearchStopsTheGameAtAnAnchorNameWithoutNumber) {
  // Letters where the number belongs, a name shorter than the prefix, the prefix with nothing
  // after it, and a number followed by a letter.
  for (const char* odd : {"patrolX", "patr", "patrol", "patrol1b"}) {
    SCOPED_TRACE(odd);
    Fighter("a", 0.0f);
    Anchor("patrol1", 100.0f);
    TBaseGameObject* bad = Anchor(odd, 150.0f);
    auto* model = Model(Node<TGameObject>("obj.a"));
    model->Patrols()->setMainAnchor(FindObjByPath("obj.patrol1"), 1000.0f);
    EXPECT_NE(FatalOf([&] { model->Patrols()->getNextAnchor(nullptr); }).find("TGameAiPatrols.getNextAnchor error"),
              std::string::npos);
    // The next round makes objects with the same names, so these are deleted and a tick clears
    // them out first.
    bad->Delete();
    FindObjByPath("obj.patrol1")->Delete();
    FindObjByPath("obj.a")->Delete();
    Tick(10.0f);
  }
}

TEST_F(AiModelTest, BestEnemyIsTheLeastAttackedHostileShipNearTheAnchor) {
  struct Case {
    const char* attitude;
    // The cut falls between 49.4 and 49.5, as if the attitude were rounded to a whole number
    // before being compared with 50: 49.4 counts as 49 and is hostile, 49.5 counts as 50 and is
    // not.
    bool hostile;
  } cases[] = {{"20", true}, {"49.4", true}, {"49.5", false}, {"50", false}, {"50.5", false}, {"80", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attitude);
    // Written before the ships are made, and again after the loop, whose last case leaves the
    // attitude at a friendly 80.
    Run(std::string("engine_SetVar('fractions.enemy.attitudes.player', '") + c.attitude + "')");
    TGameObject* a = Fighter("a", 0.0f);
    Anchor("patrol1", 0.0f);
    Ship("p", "playership1", 500.0f);
    Tick(10.0f);  // the targetable register takes the ships
    auto* model = Model(a);
    model->Enemies()->setMainAnchor(FindObjByPath("obj.patrol1"), 1000.0f);
    TGameObject* best = model->Enemies()->getBestEnemy();
    EXPECT_EQ(best != nullptr, c.hostile);
    for (const char* id : {"a", "patrol1", "p"}) FindObjByPath(std::string("obj.") + id)->Delete();
    Tick(10.0f);
  }
  // Ties go to the earlier in the register; the one attacked by more loses.
  Run("engine_SetVar('fractions.enemy.attitudes.player', '20')");
  TGameObject* a = Fighter("a", 0.0f);
  Anchor("patrol1", 0.0f);
  TGameObject* p1 = Ship("p1", "playership1", 500.0f);
  TGameObject* p2 = Ship("p2", "playership1", 600.0f);
  Ship("p3", "playership1", 5000.0f);  // beyond the anchor's range
  Tick(10.0f);
  auto* model = Model(a);
  model->Enemies()->setMainAnchor(FindObjByPath("obj.patrol1"), 1000.0f);
  EXPECT_EQ(model->Enemies()->getBestEnemy(), p1);
  TGameObject* other = Fighter("other", 100.0f);
  // Another model's "curEnemy" link is what counts as an attack: p1 now has one attacker and p2
  // none, so p2 wins although p1 comes first in the register.
  Model(other)->Link("curEnemy")->setValue(p1);  // now p1 is attacked
  EXPECT_EQ(model->Enemies()->getBestEnemy(), p2);
  // A model has one enemy at a time, so moving the link takes the count off p1 and puts it on p2.
  Model(other)->Link("curEnemy")->setValue(p2);  // the old enemy forgets it
  EXPECT_EQ(model->Enemies()->getBestEnemy(), p1);
}

TEST_F(AiModelTest, ThePlayerIsLeftAloneOnceAsManyAsAllowedAttackIt) {
  // The PlayerShip link returns this field, which is what makes the hero the player's ship and
  // brings it under the attacker limit.
  player = Ship("hero", "playership1", 500.0f);
  Anchor("patrol1", 0.0f);
  TGameObject* first = Fighter("first", 0.0f);
  TGameObject* second = Fighter("second", 100.0f);
  for (const char* id : {"first", "second"}) {
    Link(std::string("obj.") + id + ".ai.curAnchor", "obj.patrol1");
    Run(std::string("engine_SetVar('obj.") + id + ".ai.maxAnchorRange', '1000')");
  }
  Tick(10.0f);
  Fire("obj.first.ai.searshBestEnemy");
  EXPECT_EQ(Model(first)->Link("curEnemy")->Target(), player);
  Fire("obj.second.ai.searshBestEnemy");
  EXPECT_EQ(Model(second)->Link("curEnemy")->Target(), nullptr);  // "playerShipMaxAttackers" is 1
  // A proposal wins over the register.
  Link("obj.second.ai.helpEnemy", "obj.first");
  // The proposed ship is of the same description as the searcher, yet it is taken. The proposal is
  // used up: its link is empty afterwards, so the next search goes by the register again.
  Fire("obj.second.ai.searshBestEnemy");
  EXPECT_EQ(Model(second)->Link("curEnemy")->Target(), first);
  EXPECT_EQ(Model(second)->Link("helpEnemy")->Target(), nullptr);
}

TEST_F(AiModelTest, ReplacingTheModelShutsTheOldOneDownAndKeepsTheCensus) {
  TGameObject* a = Ship("a", "enemyfighter1", 0.0f);
  // typeid checks the exact class; a cast would also accept a derived one.
  EXPECT_EQ(typeid(*AiModelOf(a)), typeid(TGameObjectEmptyShipAIModel));
  Run("engine_SetVar('obj.a.ai_model', 'fighter')");
  TGameObjectBaseAIModel* fighter = AiModelOf(a);
  EXPECT_EQ(typeid(*fighter), typeid(TGameObjectShipAIModel));
  EXPECT_EQ(Get("engine_GetVar('obj.a.ai_model')"), "fighter");
  // setAi hung the hooks: a hit makes the ship swerve.
  EXPECT_NE(Get("engine_GetVar('obj.a.ai.onDamaged')").find("aiSwerve"), std::string::npos);
  Fired();
  Run("engine_SetVar('obj.a.ai_model', '')");
  // The old model's shutdown is logged before the new one's start, and nothing else comes between.
  EXPECT_EQ(Fired(), (Events{"obj.a:onShutdown", "obj.a:onInit"}));
  EXPECT_TRUE(fighter->IsDeleted());
  EXPECT_EQ(typeid(*AiModelOf(a)), typeid(TGameObjectEmptyShipAIModel));
  int ups = 0, downs = 0;
  for (const std::string& counter : counters) {
    ups += counter == "gameAiCounter+";
    downs += counter == "gameAiCounter-";
  }
  // One up and one down over the whole test: the empty models at the start and the end do not
  // count in the census, only the fighter does.
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(downs, 1);
}

TEST_F(AiModelTest, ModelNamesThatNameNoModelAreReportedAndNeverRun) {
  // One entry for each way a name can fail: a value that is no table, a class that is no AI model,
  // a class nobody knows, a model for turrets instead of ships, and a table without a type.
  // "nosuch" has no entry at all.
  Run("ai.odd = 5 ai.notModel = {engineType = 'TGameObject'} ai.unknown = {engineType = 'TNoSuchClass'} "
      "ai.turret = {engineType = 'TGameObjectTurretAIModel'} ai.untyped = {} injected = 0");
  TGameObject* a = Fighter("a", 0.0f);
  TGameObjectBaseAIModel* kept = AiModelOf(a);
  // The last name would close the quoted index and set "injected" if it were pasted into Lua
  // source; the check after the loop finds it still 0.
  for (const std::string name :
       {"nosuch", "odd", "notModel", "unknown", "turret", "untyped", "x\"].engineType; injected = 1 --"}) {
    SCOPED_TRACE(name);
    auto* link = Node<TGameObjectAiModelLink>("obj.a.ai_model");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(FatalOf([&] { link->stringUpdate(name); }),
              "TGameObjectAiModelLink.setValue error ai[\"" + name + "\"]== nil\"");
    // A refused name must leave both the running model and the variable's text as they were.
    EXPECT_EQ(AiModelOf(a), kept);
    EXPECT_EQ(Get("engine_GetVar('obj.a.ai_model')"), "fighter");
  }
  EXPECT_EQ(Get("injected"), "0");
}

TEST_F(AiModelTest, ACoreModelStrengthensItsAlliesOnceAndWeakensOnlyThemWhenItGoes) {
  Run("ai.core = {engineType = 'TGameObjectCoreAIModel'}");
  TGameObject* core = Fighter("core", 0.0f, "core");
  TGameObject* ally = Ship("ally", "enemyfighter1", 500.0f);
  auto factor = [](TGameObject* ship) {
    return std::make_pair(ship->Param("damagefactor")->Max()->Value(), ship->Param("defencefactor")->Cur()->Value());
  };
  // At 50 the kind of change shows: a factor of 1.2 gives 60, where adding 20 would give 70.
  Run("engine_SetVar('obj.ally.param.defencefactor.cur', '50')");
  Fire("obj.core.ai.healingSession");
  Fire("obj.core.ai.healingSession");  // only the first session strengthens
  // A second strengthening would have made this 144.
  EXPECT_FLOAT_EQ(factor(ally).first, 120.0f);
  EXPECT_FLOAT_EQ(factor(ally).second, 60.0f);
  TGameObject* late = Ship("late", "enemyfighter1", 600.0f);  // came after the strengthening
  Run("engine_SetVar('obj.core.ai_model', 'dummy')");
  EXPECT_FLOAT_EQ(factor(ally).first, 100.0f);
  EXPECT_FLOAT_EQ(factor(ally).second, 50.0f);
  // The model has to remember whom it strengthened: weakening every ally in range would take this
  // ship from 100 to about 83.
  EXPECT_FLOAT_EQ(factor(late).first, 100.0f);
  // One that never healed weakens nobody.
  Run("engine_SetVar('obj.core.ai_model', 'core')");
  Run("engine_SetVar('obj.core.ai_model', 'dummy')");
  EXPECT_FLOAT_EQ(factor(ally).first, 100.0f);
  EXPECT_NE(core, nullptr);
}

// Layers that stay where the test puts them (no regeneration).
void SetLayers(TGameObject* ship, float shield, float armor, float durability) {
  for (const char* name : {"durability", "armor", "shield"}) ship->Param(name)->Speed()->setValue(0.0f);
  ship->SetCur("shield", shield);
  ship->SetCur("armor", armor);
  ship->SetCur("durability", durability);
}

// Counts exact matches, so a statistic's name needs its sign: "destroyedEnemyCounter+" counts only
// the increases.
int CountOf(const std::vector<std::string>& counters, const std::string& name) {
  return int(std::count(counters.begin(), counters.end(), name));
}

TEST_F(AiModelTest, ASupportWrecksBlastKillsForItsDestroyerButNeverAFriendOfHis) {
  Run("ai.core = {engineType = 'TGameObjectCoreAIModel'}");
  player = Ship("player", "playership1", 3000.0f);
  TGameObject* support = Fighter("support", 0.0f, "core");
  TGameObject* ace = Ship("ace", "enemyfighter1", 500.0f);
  TGameObject* wingman = Ship("wingman", "playership1", 700.0f);
  Tick(10.0f);  // the targetable register takes the ships
  // One point of durability and no other layer, so anything the blast reaches is destroyed and a
  // survivor would mean it was not hit.
  SetLayers(ace, 0.0f, 0.0f, 1.0f);
  SetLayers(wingman, 0.0f, 0.0f, 1.0f);
  // Hit, it would swerve: no physics here.
  Node<TGameEvent>("obj.support.ai.enableFluctuationMove")->SetEventFunc([](TEngineObject*, TEngineObject*) {});
  // The player's shot destroys the support ship; its wreck's model goes.
  TDamageEffect* shot = NewDamageEffect(DamageKind::kBase, "shot", support->Effects());
  // Each layer has its own damage value, so all three are set high enough to go through shield,
  // armour and hull in one hit.
  shot->SetDamage(10000.0f);
  shot->SetShieldDamage(10000.0f);
  shot->SetArmorDamage(10000.0f);
  // The initiator is who the kill is credited to; the wreck's later blast has to take its own
  // credit from here.
  shot->InitiatorLink()->setValue(player);
  TGameObjectEffect::FireWith(shot->OnEnable(), support);
  Tick(10.0f);
  ASSERT_EQ(support->IsDestroyed()->Value(), 1);
  EXPECT_EQ(CountOf(counters, "destroyedEnemyCounter+"), 1);
  // Replacing the model shuts the core model down, and that sets off the blast.
  Run("engine_SetVar('obj.support.ai_model', 'dummy')");
  Tick(10.0f);
  EXPECT_EQ(ace->IsDestroyed()->Value(), 1);
  EXPECT_EQ(wingman->IsDestroyed()->Value(), 1);
  EXPECT_EQ(CountOf(counters, "destroyedEnemyCounter+"), 2) << "the ace the blast took is the player's kill";
  EXPECT_EQ(CountOf(counters, "damageFriendCounter+"), 0) << "the blast is no shot of his";
  EXPECT_EQ(Get("engine_IsVar('ingame')"), "0");
  // A model replaced on a living ship blasts for nobody.
  counters.clear();
  TGameObject* other = Fighter("other", 5000.0f, "core");
  TGameObject* near = Ship("near", "enemyfighter1", 5500.0f);
  Tick(10.0f);
  SetLayers(near, 0.0f, 0.0f, 1.0f);
  Run("engine_SetVar('obj.other.ai_model', 'dummy')");
  Tick(10.0f);
  EXPECT_EQ(near->IsDestroyed()->Value(), 1);
  EXPECT_EQ(CountOf(counters, "destroyedEnemyCounter+"), 0);
  EXPECT_NE(other, nullptr);
}

TEST_F(AiModelTest, ASupportShipsRepairsReachOnlyTheLivingShipsOfItsSide) {
  Run("ai.core = {engineType = 'TGameObjectCoreAIModel'}");
  Fighter("support", 0.0f, "core");
  TGameObject* ally = Ship("ally", "enemyfighter1", 400.0f);
  TGameObject* wreck = Ship("wreck", "enemyfighter1", 800.0f);
  player = Ship("player", "playership1", 425.0f);  // beside the ally, in its repair's splash
  Tick(10.0f);                                     // the targetable register takes the ships
  SetLayers(ally, 10.0f, 40.0f, 70.0f);
  SetLayers(player, 10.0f, 40.0f, 70.0f);
  SetLayers(wreck, 0.0f, 0.0f, 0.0f);
  // Zero layers alone are set by hand and pass through no hit, so the destroyed flag is set as
  // well.
  wreck->IsDestroyed()->setValue(1);
  Fire("obj.support.ai.healingSession");
  Tick(10.0f);
  EXPECT_GT(ally->Cur("shield"), 10.0f) << "the ally is mended";
  EXPECT_FLOAT_EQ(ally->Param("damagefactor")->Max()->Value(), 120.0f) << "and strengthened";
  // The player is 25 from the ally, within the repair's splash, so being left at 10 shows that
  // sides are checked and not only distance.
  EXPECT_FLOAT_EQ(player->Cur("shield"), 10.0f) << "an enemy beside it is not";
  EXPECT_FLOAT_EQ(player->Param("damagefactor")->Max()->Value(), 100.0f);
  EXPECT_FLOAT_EQ(wreck->Param("damagefactor")->Max()->Value(), 100.0f) << "nor a wreck";
  EXPECT_FLOAT_EQ(wreck->Cur("durability"), 0.0f);
}

// A repair reaches the ship as a negative hit: the ally mended holds its
// course, as a hit still swerves it.
TEST_F(AiModelTest, ASupportShipsRepairDoesNotSwerveTheAllyItMends) {
  Run("ai.core = {engineType = 'TGameObjectCoreAIModel'}");
  Fighter("support", 0.0f, "core");
  TGameObject* ally = Fighter("ally", 400.0f, "fighter", "enemyfighter1");
  SetLayers(ally, 10.0f, 40.0f, 70.0f);
  // The fixture's ships fly no autopilot: the swerve is only counted.
  Node<TGameEvent>("obj.ally.ai.enableFluctuationMove")->SetEventFunc([](TEngineObject*, TEngineObject*) {});
  Fired();
  Fire("obj.support.ai.healingSession");
  Tick(10.0f);
  ASSERT_GT(ally->Cur("shield"), 10.0f) << "the ally is mended";
  Events fired = Fired();
  // The damage event fires for a repair as well as for a hit; what tells them apart is whether the
  // swerve event follows it.
  EXPECT_EQ(CountOf(fired, "obj.ally:onDamaged"), 1);
  EXPECT_EQ(CountOf(fired, "obj.ally:enableFluctuationMove"), 0);
  TDamageEffect* hit = NewDamageEffect(DamageKind::kBase, "hit_", ally->Effects());
  ASSERT_NE(hit, nullptr);
  hit->AppendHexToName();
  hit->SetDamage(5.0f);
  TGameObjectEffect::FireWith(hit->OnEnable(), ally);
  Tick(10.0f);
  fired = Fired();
  EXPECT_EQ(CountOf(fired, "obj.ally:onDamaged"), 1);
  EXPECT_EQ(CountOf(fired, "obj.ally:enableFluctuationMove"), 1) << "a hit swerves it";
}

TEST_F(AiModelTest, ASupportShipLeftAloneGivesUpAndKeepsGivingUp) {
  // The sequence the ship gives up with is added here as an empty task manager, so that it can be
  // found by name.
  Run("ai.regen = {engineType = 'TGameObjectRegenAIModel'} "
      "engine_AddVar('sequences', 'supportSuicide', 'TGameObjTaskManager')");
  TGameObject* regen = Fighter("regen", 0.0f, "regen");
  Anchor("patrol1", 0.0f);
  Link("obj.regen.ai.curAnchor", "obj.patrol1");
  Run("engine_SetVar('obj.regen.ai.maxAnchorRange', '1000')");
  auto* model = dynamic_cast<TGameObjectRegenAIModel*>(AiModelOf(regen));
  ASSERT_NE(model, nullptr);
  Ship("friend", "enemyfighter1", 20000.0f);  // too far to keep it company
  Fire("obj.regen.ai.onScan");
  EXPECT_TRUE(model->Suicide());
  Fired();
  Fire("obj.regen.ai.onScan");
  EXPECT_EQ(Fired(), (Events{"obj.regen:onScan"}));  // straight to the suicide, no search
  // With company near, a fresh one stays.
  Run("engine_SetVar('obj.regen.ai_model', 'regen')");
  Fighter("company", 3000.0f, "fighter");
  Fire("obj.regen.ai.onScan");
  EXPECT_FALSE(dynamic_cast<TGameObjectRegenAIModel*>(AiModelOf(regen))->Suicide());
}

TEST_F(AiModelTest, ATurretKeepsItsTargetButChoosesNoneWhileTurretsAreOff) {
  TGameObject* own = Ship("own", "playership1", 0.0f);
  TGameObject* near = Ship("near", "enemyfighter1", 500.0f);
  TGameObject* nearer = Ship("nearer", "enemyfighter1", 300.0f);
  Ship("far", "enemyfighter1", 5000.0f);
  Tick(10.0f);  // the targetable register takes the ships
  auto* turret = TBaseRenderUnit::Create<TurretClass>(gEngine);
  gEngine->AddChild(turret);
  TBaseRenderUnit* barrel = TBaseRenderUnit::Create(turret);
  barrel->SetName("burel");
  turret->AddChild(barrel);
  turret->SetLimits(3.1f, -3.1f, 1.5f, -1.5f);  // right, left, up, down
  auto* item = CreateChild<TGameItem>("turretItem", ItemsTable());
  // The item ties the turret's unit to its ship, and the effect below brings its own "ai" child;
  // the model then names the ship, not the item, as itself.
  item->SetBRUHex(turret);
  item->SetParentShip(own);
  item->Status()->setValue(1);
  auto* effect = CreateChild<TGameObjectTurretEffect>("turret", item->Effects());
  effect->GetObj("maxRange")->stringUpdate("1500");
  auto* model = dynamic_cast<TGameObjectTurretAIModel*>(effect->FindChild("ai"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->getSelfObj(), own);
  auto turretsEnabled = [](const char* value) { gGameIniTable->GetObj("turretsEnabled")->stringUpdate(value); };

  turretsEnabled("0");
  // The target is put in by hand, since with turrets off the model would not choose one.
  model->BestEnemy()->setValue(near);
  model->OnTick()->Event();
  EXPECT_EQ(model->BestEnemy()->Target(), near);  // kept, though a nearer one came
  EXPECT_EQ(model->PrevBestEnemy()->Target(), near);
  model->BestEnemy()->setValue(nullptr);
  model->OnTick()->Event();
  EXPECT_EQ(model->BestEnemy()->Target(), nullptr);  // none chosen

  turretsEnabled("1");
  model->OnTick()->Event();
  EXPECT_EQ(model->BestEnemy()->Target(), nearer);
  // The chosen ship is 300 away, so a reach of 100 leaves out every enemy and the link must end up
  // empty.
  effect->GetObj("maxRange")->stringUpdate("100");  // now out of reach: dropped
  model->OnTick()->Event();
  EXPECT_EQ(model->BestEnemy()->Target(), nullptr);
}

}  // namespace
