/*
 * Exercises the game operations that hang on a render unit and are reached through GameOpsOf:
 * finding the ship a unit belongs to, timing hits, aiming ahead of a moving target, and keeping a
 * model and a linked unit. The tests build small trees of units, ask the operations and compare
 * the answers, often presetting an output to a wrong value to prove that it is written. The
 * detector and target operations are made on first request and live as long as their unit. The
 * last test replaces the installed maker to see when the render root asks for its own operations.
 */
#include "models/CM_GameOps.h"

#include <gtest/gtest.h>

#include "core/Conversions.h"
#include "models/CM_Parser.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/models/GameOpsFixtures.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/MathsAsserts.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;
using gameops_test::IsAlive;
using gameops_test::PhysicalOwner;
using gameops_test::PhysicalOwnerPtr;
using vesk_test::ExpectVectorNear;

using GameOpsTest = gameops_test::GameOpsTest;

// The search starts at the parent, so a flagged unit under another flagged one answers with the
// upper one. The unit itself counts only when no ancestor has the flag.
TEST_F(GameOpsTest, ParentShipIsTheNearestFlaggedAncestorElseTheFlaggedUnitItself) {
  // fleet (ship flag) > ship (ship flag) > wing > turret; a loose unit.
  UnitPtr fleet = MakeUnit();
  fleet->_Set(BRU_PHYSICAL);
  auto* ship = TBaseRenderUnit::Create(nullptr);
  fleet->Attach(ship);
  ship->_Set(BRU_PHYSICAL);
  auto* wing = TBaseRenderUnit::Create(nullptr);
  ship->Attach(wing);
  auto* turret = TBaseRenderUnit::Create(nullptr);
  wing->Attach(turret);
  UnitPtr loose = MakeUnit();
  const struct {
    const char* name;
    TBaseRenderUnit* unit;
    TBaseRenderUnit* ship;
  } cases[] = {{"turret on a wing", turret, ship},
               {"wing", wing, ship},
               {"ship under a flagged unit", ship, fleet.get()},
               {"ship at the top", fleet.get(), fleet.get()},
               {"no ship", loose.get(), nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as an unrelated unit, so the case without a ship shows that null is written and not
    // just left there.
    TBaseRenderUnit* found = loose.get();
    EXPECT_EQ(GameOpsOf(c.unit)->GetParentShip(found), c.ship != nullptr);
    EXPECT_EQ(found, c.ship);
    // The collision detector asks through the installed link.
    found = loose.get();
    ASSERT_TRUE(gCollisionLinks.parentShip);
    EXPECT_EQ(gCollisionLinks.parentShip(c.unit, found), c.ship != nullptr);
    EXPECT_EQ(found, c.ship);
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(GameOpsTest, ParentLoopsAreReportedInsteadOfWalkedForEver) {
  for (bool twoUnits : {false, true}) {
    SCOPED_TRACE(twoUnits ? "two units" : "own parent");
    UnitPtr first = MakeUnit();
    UnitPtr second = MakeUnit();
    first->SetName("first");
    auto* child = TBaseRenderUnit::Create(nullptr);
    first->Attach(child);
    TBaseRenderUnit* other = twoUnits ? second.get() : first.get();
    // With one unit, first becomes its own parent. With two, each becomes the other's, and the
    // walk from child would go first, second, first and so on. No unit carries the ship flag, so
    // nothing else would end it.
    first->Attach(other);
    if (twoUnits) other->Attach(first.get());
    TBaseRenderUnit* found = nullptr;
    EXPECT_EQ(FatalOf([&] { GameOpsOf(child)->GetParentShip(found); }),
              "GameOpsClass.GetParentShip AV: " + child->GetDebugName());
    EXPECT_EQ(found, nullptr);
    // Untied again so that the trees can go.
    other->Detach();
    // With a single unit, other is first and has already been detached.
    if (twoUnits) first->Detach();
  }
}

TEST_F(GameOpsTest, IntervalElapsesAfterAQuarterSecondAndTheFirstCallIsTrueAtAnyClockValue) {
  // Starting at zero matters: a clock value of 0 must not be taken for "never called", nor may a
  // very large one hide the first call.
  for (int64_t start : {int64_t{0}, int64_t{1}, kHitIntervalTicks, int64_t{1} << 40}) {
    SCOPED_TRACE(start);
    UnitPtr unit = MakeUnit();
    GameOpsClass* game = GameOpsOf(unit.get());
    const struct {
      int64_t at;
      // The gap must be greater than the interval: exactly kHitIntervalTicks is still too early.
      // Only a true answer restarts the count, so the false calls at 1 and at the limit don't
      // delay the next one. After the hit at interval + 1, the call at 2 * interval + 2 is again
      // one tick past the limit.
      bool elapsed;
    } calls[] = {{0, true},
                 {1, false},
                 {kHitIntervalTicks, false},
                 {kHitIntervalTicks + 1, true},
                 {kHitIntervalTicks + 2, false},
                 {2 * kHitIntervalTicks + 2, true}};
    for (const auto& call : calls) EXPECT_EQ(game->IntervalElapsedAt(start + call.at), call.elapsed) << call.at;
  }
  UnitPtr unit = MakeUnit();
  IGameInterface* game = GameOpsOf(unit.get());
  // The same rule through the interface and the real clock; the second call follows far sooner
  // than a quarter of a second.
  EXPECT_TRUE(game->IntervalElapsed());
  EXPECT_FALSE(game->IntervalElapsed());
}

TEST_F(GameOpsTest, LeadPointAimsAheadByTheTargetsFlightTimeFromTheShooter) {
  const struct {
    const char* name;
    D3DXVECTOR3 target;
    D3DXVECTOR3 velocity;
    bool physics;
    // The lead is velocity times distance / 3000: at 3000 away and speed 100 the aim moves by 100,
    // at 1500 away and speed 200 it moves by half of 200, from 1500 to 1400. A target slower than
    // 1, or without a physical unit, is aimed at directly.
    D3DXVECTOR3 aim;
  } cases[] = {
      {"3000 away at 100", {0, 0, 3000}, {100, 0, 0}, true, {100, 0, 3000}},
      {"1500 away at 200", {0, 1500, 0}, {0, -200, 0}, true, {0, 1400, 0}},
      {"slower than 1", {0, 0, 3000}, {0.5f, 0, 0}, true, {0, 0, 3000}},
      {"no physical unit", {0, 0, 3000}, {100, 0, 0}, false, {0, 0, 3000}},
  };
  UnitPtr shooter = MakeUnit(Translation(5, 0, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicalOwnerPtr physical(new PhysicalOwner);
    physical->velocity->SetValue(c.velocity);
    // The shooter stands at x = 5, so the target and the expected aim are both shifted by 5 and
    // the table can be read as relative to the shooter.
    UnitPtr target = MakeUnit(Translation(c.target.x + 5, c.target.y, c.target.z));
    if (c.physics) target->SetBPU(physical.get());
    ITargetOps* targetOps = nullptr;
    GameOpsOf(target.get())->GetTargetOps(targetOps);
    ASSERT_NE(targetOps, nullptr);
    IRenderUnitTransform* aim = nullptr;
    targetOps->GetAimPoint(shooter.get(), aim);
    TBaseRenderUnit* helper = nullptr;
    // The aim point is a helper of the target, named after the target's own address in
    // hexadecimal, so it can be fetched and compared.
    ASSERT_TRUE(target->GetHelper("targetH_" + ObjToHex(target.get()), helper));
    EXPECT_EQ(aim, static_cast<IRenderUnitTransform*>(helper));
    D3DVECTOR position;
    aim->GetPosition(position);
    ExpectVectorNear(position, c.aim + D3DXVECTOR3(5, 0, 0), 1e-3f);
    IScreenProjection* onScreen = nullptr;
    targetOps->GetAimPointOnScreen(shooter.get(), onScreen);
    // Both kinds of aim point are one and the same helper, seen through different interfaces. For
    // an ordinary shooter the screen request leaves it at the lead point.
    EXPECT_EQ(onScreen, static_cast<IScreenProjection*>(helper));
    helper->GetPosition(position);
    ExpectVectorNear(position, c.aim + D3DXVECTOR3(5, 0, 0), 1e-3f);
    target->SetBPU(nullptr);
  }
}

// Every unit's viewport shows the one camera.
class CameraRootLink : public IRenderRootLink {
 public:
  // Remembers the link in force before putting itself in its place; the destructor puts the old
  // one back. Several of these must therefore go in the reverse order of their making.
  explicit CameraRootLink(IEngineObject* camera) : camera_(camera), previous_(GetRenderRootLink()) {
    SetRenderRootLink(this);
  }
  ~CameraRootLink() { SetRenderRootLink(previous_); }
  bool HasEnvironment() override { return false; }
  void QueueRenderEntry(TBaseRenderUnit*, int16_t) override {}
  IEngineObject* GetViewportCamera(int32_t) override { return camera_; }
  const D3DVIEWPORT9* GetViewportRect(int32_t) override { return nullptr; }
  void AddUnitLights(TBaseRenderUnit*, uint64_t) override {}
  void RemoveLights(uint16_t) override {}
  bool GetSunAmbient(D3DCOLOR&) override { return false; }

 private:
  // Borrowed, not owned: the camera has to outlive the link. The test declares the camera first,
  // so it is destroyed last.
  IEngineObject* camera_;
  IRenderRootLink* previous_;
};

// The player's ship is seen from its camera: its screen aim point moves by
// the eye's offset from the ship; any other shooter's stays at the lead point.
TEST_F(GameOpsTest, ScreenAimPointOfThePlayersShipMovesByItsCamerasOffset) {
  // The eye is at (5, 10, -20) and the shooter at (5, 0, 0), an offset of (0, 10, -20). The lead
  // point (105, 0, 3000) then becomes (105, 10, 2980) for the player's ship.
  vesk_test::FreePtr<vesk_test::TestCamera> camera(
      new vesk_test::TestCamera(D3DXVECTOR3(5, 10, -20), D3DXVECTOR3(0, 0, 1)));
  CameraRootLink link(camera.get());
  PhysicalOwnerPtr physical(new PhysicalOwner);
  physical->velocity->SetValue(D3DXVECTOR3(100, 0, 0));
  UnitPtr target = MakeUnit(Translation(5, 0, 3000));
  target->SetBPU(physical.get());
  ITargetOps* targetOps = nullptr;
  GameOpsOf(target.get())->GetTargetOps(targetOps);
  // The second shooter uses the same target operations, so it also shows that each request places
  // the helper afresh and keeps nothing of the previous offset.
  for (const char* strID : {"playership1", "playership2"}) {
    SCOPED_TRACE(strID);
    UnitPtr shooter = MakeUnit(Translation(5, 0, 0));
    shooter->SetStrID(strID);
    IScreenProjection* aim = nullptr;
    targetOps->GetAimPointOnScreen(shooter.get(), aim);
    ASSERT_NE(aim, nullptr);
    D3DVECTOR position;
    dynamic_cast<TBaseRenderUnit*>(aim)->GetPosition(position);
    const D3DXVECTOR3 eyeOffset = std::string(strID) == "playership1" ? D3DXVECTOR3(0, 10, -20) : D3DXVECTOR3(0, 0, 0);
    ExpectVectorNear(position, D3DXVECTOR3(105, 0, 3000) + eyeOffset, 1e-3f);
  }
  target->SetBPU(nullptr);
}

TEST_F(GameOpsTest, WhatTheOperationsMadeGoesWithThemWhenTheUnitGoes) {
  // Counted before the unit is made, so that the final comparison covers the unit, its operations
  // and everything they created.
  const size_t liveBefore = TEngineObject::LiveObjectCount();
  UnitPtr unit = MakeUnit();
  GameOpsClass* game = GameOpsOf(unit.get());
  // Asking whether there is a detector must not create one; only GetCollDetector does, and later
  // calls return the same object.
  EXPECT_FALSE(game->HasCollDetector());
  IColliseDetect* detector = nullptr;
  ITargetOps* targetOps = nullptr;
  game->GetCollDetector(detector);
  game->GetTargetOps(targetOps);
  EXPECT_TRUE(game->HasCollDetector());
  IColliseDetect* detectorAgain = nullptr;
  ITargetOps* targetOpsAgain = nullptr;
  game->GetCollDetector(detectorAgain);
  game->GetTargetOps(targetOpsAgain);
  EXPECT_EQ(detectorAgain, detector);
  EXPECT_EQ(targetOpsAgain, targetOps);
  const uint32_t handles[] = {game->Handle(), detector->GetSelf()->Handle(), targetOps->GetSelf()->Handle()};

  // Releasing the unit is enough: the test runs no destroy pass before it checks the handles.
  unit.reset();
  for (uint32_t handle : handles) EXPECT_FALSE(IsAlive(handle)) << handle;
  EXPECT_EQ(TEngineObject::LiveObjectCount(), liveBefore);
}

TEST_F(GameOpsTest, ModelFileNameFollowsTheUnitsCopiesAndIsFatalWithoutAModel) {
  auto* model = new CMTreeClass();
  model->fileName = "data/models/ships/fighter.cm";
  UnitPtr unit = MakeUnit();
  GameOpsClass* game = GameOpsOf(unit.get());
  // Asking for the file name before a model has been set is fatal rather than answered with an
  // empty name.
  EXPECT_EQ(FatalOf([&] {
              std::string name;
              game->GetFileName(name);
            }),
            "GameOpsClass.GetFileName: fCMTreeInfo.GetCMTree");
  game->SetModel(model);
  // The copy is made while the original still lives, and it takes the model over into its own
  // operations.
  UnitPtr copy(unit->CreateCopy(unit->ClassType(), nullptr));
  unit.reset();  // the copy's operations hold the model on
  std::string name;
  GameOpsOf(copy.get())->GetFileName(name);
  EXPECT_EQ(name, "data/models/ships/fighter.cm");
}

TEST_F(GameOpsTest, LinkedUnitIsAnsweredWhileItLives) {
  UnitPtr unit = MakeUnit();
  UnitPtr linked = MakeUnit();
  GameOpsClass* game = GameOpsOf(unit.get());
  // Preset to a live unit, so that the null below must have been written by the call.
  TBaseRenderUnit* out = unit.get();
  EXPECT_FALSE(game->GetLinkedUnit(out));
  EXPECT_EQ(out, nullptr);
  game->SetLinkedUnit(linked.get());
  EXPECT_TRUE(game->GetLinkedUnit(out));
  EXPECT_EQ(out, linked.get());
  // The link does not keep the other unit alive; once that one is gone the answer turns false
  // again.
  linked.reset();
  EXPECT_FALSE(game->GetLinkedUnit(out));
}

TEST_F(GameOpsTest, TheRenderRootMakesItsOperationsInItsSetUp) {
  std::vector<TBaseRenderUnit*> asked;
  const auto maker = gRenderUnitMakers.gameInterface;
  // Records which units ask for operations and passes each request on to the maker installed
  // before, so the units still get real ones.
  gRenderUnitMakers.gameInterface = [&](TBaseRenderUnit* unit) {
    asked.push_back(unit);
    return maker(unit);
  };
  RE_CreateCounters();
  TEngineClass* root = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  // Its cursor, made first, has operations of its own.
  TBaseRenderUnit* cursor = nullptr;
  EXPECT_EQ(root->GetCursor(cursor), 0);
  // Exactly two requests in this order: the root's cursor is set up completely before the root
  // asks for its own operations.
  EXPECT_EQ(asked, (std::vector<TBaseRenderUnit*>{cursor, root}));
  root->Free();
}

}  // namespace
