/*
 * Checks what a ship's armour loss and destruction bring about: damage effects, delayed explosions
 * and drifting wrecks. A test builds a ship, runs a frame, fires its OnDestroyed event and finds
 * what that made among the children of gGameObjects by name prefix; frames of a chosen length then
 * stand in for time. SetUp swaps the hooks of gWreckPlacement for recorders, so a wreck gets no
 * unit until a test hands it one through SetBRUHex. Objects leave the tree some frames after they
 * are marked deleted, so tests keep an object's path and look it up again to see that it went.
 */
#include "game/ge_DestroyFx.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/ge_Effects.h"
#include "game/ge_Mesh.h"
#include "render/RE_Components.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;
using scene_test::FatalOf;

class DestroyFxTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    // The hook only notes the object and gives it no unit. A test that needs a drifting wreck
    // supplies the unit itself.
    gWreckPlacement.addObject = [](TBaseGameSceneObject* object) { placed.push_back(object); };
    gWreckPlacement.placeAt = [](TBaseGameSceneObject*, const D3DMATRIX& world) { placedAt = world; };
    placed.clear();
  }
  void TearDown() override {
    gWreckPlacement = WreckPlacement{};
    ItemTest::TearDown();
  }
  // The objects of "obj" whose names start so.
  std::vector<TBaseGameObject*> Objects(const std::string& start) {
    std::vector<TBaseGameObject*> found;
    // A deleted object can still be listed here until a later frame removes it, so the flag is
    // tested as well as the name.
    for (TBaseGameObject* child : gGameObjects->Children())
      if (child && !child->IsDeleted() && child->Name().rfind(start, 0) == 0) found.push_back(child);
    return found;
  }
  void Frames(int count, float ms) {
    for (int frame = 0; frame < count; ++frame) Tick(ms);
  }
  // The wreck the ship's destruction makes ("time" 0.5, "lifetime" 20 in the
  // demo's fighter mesh).
  TAbandonedDestroyFx* WreckOf(TGameObject* ship) {
    // The event makes its objects while it runs, so they are looked up with no frame between. With
    // several wrecks the last one listed is returned, with none nullptr.
    TGameObjectEffect::FireWith(ship->OnDestroyed(), nullptr);
    TAbandonedDestroyFx* wreck = nullptr;
    for (TBaseGameObject* object : Objects("dFx_"))
      if (auto* found = dynamic_cast<TAbandonedDestroyFx*>(object)) wreck = found;
    return wreck;
  }

  // Static because the hooks capture nothing and can reach only static data. It outlives each
  // test, which is why SetUp empties it.
  static inline std::vector<TBaseGameSceneObject*> placed;
  static inline D3DMATRIX placedAt{};
  vesk_test::RestoreGlobals<WreckPlacement> restorePlacement_{gWreckPlacement};
};

TEST_F(DestroyFxTest, ADamageEffectRunsWhileArmourIsAtOrBelowItsShare) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Run("EquipShip('ship', 'none')");  // no loadout: nothing made
  Run("engine_AddVar('obj.ship.damageFx', 'smoke', 'TGameObjectDamageFxLink') "
      "engine_SetVar('obj.ship.damageFx.smoke.fx', 'fx_explosion') "
      "engine_SetVar('obj.ship.damageFx.smoke.procent', '30')");
  auto* entry = Node<TGameObjectDamageFxLink>("obj.ship.damageFx.smoke");
  // Armour must not move by itself during the frame, or a value set to exactly 30 could slip past
  // the limit before it is checked.
  ship->Param("armor")->Speed()->setValue(0.0f);
  struct Step {
    float armor;  // of 100
    // With 100 armour and "procent" 30 the limit is 30 and belongs to the running side: 31 is off,
    // 30 is on. The last step climbs back to 31 to show that the effect also stops.
    bool running;
  } const steps[] = {{31.0f, false}, {30.0f, true}, {29.0f, true}, {10.0f, true}, {31.0f, false}};
  for (const Step& step : steps) {
    ship->SetCur("armor", step.armor);
    Tick(10.0f);
    EXPECT_EQ(entry->IsRunning(), step.running) << step.armor;
    EXPECT_EQ(ship->RunningDamageFx(), step.running ? 1 : 0) << step.armor;
  }
  // Starting a running entry replaces its effect object.
  entry->startFx();
  // The entry stands idle after the last step, so the first start makes an effect and the second
  // replaces it. No frame runs in between, so the replaced object can still be asked whether it is
  // deleted.
  TBaseGameObject* first = dynamic_cast<TBaseGameObject*>(entry->FxLink()->Target());
  entry->startFx();
  EXPECT_TRUE(first->IsDeleted());
  EXPECT_NE(entry->FxLink()->Target(), first);
}

TEST_F(DestroyFxTest, ADestructionEntryShowsItsEffectAtTheShipAfterItsTime) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  // The entry goes on the mesh the ship uses, not on the ship, and has to be there before the
  // destruction event reads it.
  Run("engine_AddVar('mesh.fighter.destroyFx', 'late', 'TDestroyFxLink') "
      "engine_SetVar('mesh.fighter.destroyFx.late.fx', 'fx_explosion') "
      "engine_SetVar('mesh.fighter.destroyFx.late.time', '2')");
  Tick(10.0f);
  TGameObjectEffect::FireWith(ship->OnDestroyed(), nullptr);
  TGameObjectDestroyFx* late = nullptr;
  // The fighter's mesh brings destruction objects of its own, so this one is told apart by its
  // time of 2 s.
  for (TBaseGameObject* object : Objects("dFx_"))
    if (auto* fx = dynamic_cast<TGameObjectDestroyFx*>(object); fx && fx->Time()->Value() == 2.0f) late = fx;
  ASSERT_NE(late, nullptr);
  // 19 frames make 1.9 s, short of the 2 s. Two more make 2.1 s, which is 2.0 s even when the
  // first frame is not counted.
  Frames(19, 100.0f);  // the timer counts from the frame after it is made
  EXPECT_EQ(late->HexId()->Target(), nullptr);
  Frames(2, 100.0f);
  EXPECT_EQ(late->HexId()->Target(), ship->GetBRU());
}

TEST_F(DestroyFxTest, ADestructionEffectWhoseShipIsGoneByItsTimeGoesWithALogLine) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Run("engine_AddVar('mesh.fighter.destroyFx', 'late', 'TDestroyFxLink') "
      "engine_SetVar('mesh.fighter.destroyFx.late.fx', 'fx_explosion') "
      "engine_SetVar('mesh.fighter.destroyFx.late.time', '2')");
  Tick(10.0f);
  TDynamicObjManager* pool = goman->GetManager("TGameObjectDestroyFx");
  // Counted before the destruction, so the same count at the end shows that each effect taken from
  // the pool went back.
  const int32_t taken = pool->Pool()->GetCount();
  TGameObjectEffect::FireWith(ship->OnDestroyed(), nullptr);
  std::string latePath;
  for (TBaseGameObject* object : Objects("dFx_"))
    if (auto* fx = dynamic_cast<TGameObjectDestroyFx*>(object); fx && fx->Time()->Value() == 2.0f)
      latePath = "obj." + fx->Name();
  ASSERT_FALSE(latePath.empty());
  ship->Delete();  // the world cleared before the effect's time
  // 3 s, well past the effect's 2 s, so its timer has run out with the ship already gone.
  Frames(30, 100.0f);
  EXPECT_EQ(Node<TGameObjectDestroyFx>(latePath), nullptr);
  EXPECT_NE(capture_.ReadLog("log.txt").find("has no unit to show its effect at"), std::string::npos);
  EXPECT_EQ(Objects("dFx_").size(), 0u) << "a destruction effect of the ship stayed";
  EXPECT_EQ(pool->Pool()->GetCount(), taken);
}

TEST_F(DestroyFxTest, AWreckTakesTheShipsPlaceDriftsItsLifetimeAndGoes) {
  TGameObject* ship = Ship("ship", "enemyfighter1", 250.0f);
  Tick(10.0f);
  TAbandonedDestroyFx* wreck = WreckOf(ship);
  ASSERT_NE(wreck, nullptr) << "the fighter's destroyFx names a wreck";
  const std::string wreckPath = "obj." + wreck->Name();
  EXPECT_FLOAT_EQ(wreck->Time()->Value(), 0.5f);
  EXPECT_FLOAT_EQ(wreck->Lifetime()->Value(), 20.0f);
  // 0.4 s is before the wreck's 0.5 s and nothing may be placed yet; three more frames reach 0.7
  // s.
  Frames(4, 100.0f);
  EXPECT_TRUE(placed.empty());
  Frames(3, 100.0f);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0], wreck);
  EXPECT_FLOAT_EQ(placedAt._41, 250.0f);
  ASSERT_NE(Node<TAbandonedDestroyFx>(wreckPath), nullptr);
  // Twenty seconds of drifting, then its end (the demo's wreck has no
  // destruction effects of its own: it has faded); gone a frame after it.
  wreck->SetBRUHex(Unit(250.0f, 0.0f, 0.0f, 5.0f));
  // 20 s at 100 ms is 200 frames, less the one or two that passed between the placing and this
  // loop, hence the range of 195 to 202. The cap of 300 ends the loop if the wreck never goes.
  int frames = 0;
  while (frames < 300 && wreck->IsDeletedFlag()->Value() == 0) {
    Tick(100.0f);
    ++frames;
  }
  EXPECT_GE(frames, 195);
  EXPECT_LE(frames, 202);
  Frames(3, 100.0f);
  EXPECT_EQ(Node<TAbandonedDestroyFx>(wreckPath), nullptr);
}

TEST_F(DestroyFxTest, AWreckWhoseUnitGoesEarlyExplodesThenAndGoes) {
  TGameObject* ship = Ship("ship", "enemyfighter1", 250.0f);
  Tick(10.0f);
  TAbandonedDestroyFx* wreck = WreckOf(ship);
  ASSERT_NE(wreck, nullptr);
  const std::string wreckPath = "obj." + wreck->Name();
  Frames(7, 100.0f);
  ASSERT_EQ(placed.size(), 1u);
  TBaseRenderUnit* unit = Unit(250.0f, 0.0f, 0.0f, 5.0f);
  wreck->SetBRUHex(unit);
  Frames(10, 100.0f);
  EXPECT_EQ(wreck->IsDeletedFlag()->Value(), 0);  // drifting
  // Freeing the unit marks the wreck deleted within the call, with no frame needed. The object
  // itself stays until its own explosions have had their time.
  unit->Free();
  EXPECT_EQ(wreck->IsDeletedFlag()->Value(), 1);
  Frames(30, 100.0f);  // after the longest of its own destruction effects
  EXPECT_EQ(Node<TAbandonedDestroyFx>(wreckPath), nullptr);
}

// Of two events switched on next in the same frame, the second fires first:
// the ticked list is left with two free places whose firing order is the
// reverse of their order in the list, as reuse leaves it in a long game.
void ReverseTheNextTwoTicks(TBaseGameObject* parent) {
  auto* first = CreateChild<TonTick>("first", parent);
  auto* second = CreateChild<TonTick>("second", parent);
  // The handlers are empty because the tick below really fires whichever event is still on.
  for (TGameEvent* event : {static_cast<TGameEvent*>(first), static_cast<TGameEvent*>(second)})
    event->SetEventFunc([](TEngineObject*, TEngineObject*) {});
  first->Activate();
  second->Activate();
  first->Deactivate();
  // Zero milliseconds, so no timer moves on. Say first held place A and second B: the order now
  // holds only B, and switching first on again makes it B, A.
  gTickedObjects->Tick(0.0f);  // the order forgets the first place
  first->Activate();           // the first place again, now after the second in the order
  // Both go off without another tick, so the order B, A survives. The next event switched on takes
  // A, the one after it B, and B fires first.
  first->Deactivate();
  second->Deactivate();
}

TEST_F(DestroyFxTest, AWreckShowsItsClosingExplosionWhicheverOfTheirTimersTicksFirst) {
  // One entry with time 0 makes the longest time 0 as well, so the explosion and the wreck's
  // deletion fall due in the same frame.
  Run("mesh.fighter_wreck.destroyFx = { { class = 'TDestroyFxLink', fx = 'fx_explosion', helperId = '', time = '0' } "
      "}");
  TGameObject* ship = Ship("ship", "enemyfighter1", 250.0f);
  Tick(10.0f);
  TAbandonedDestroyFx* wreck = WreckOf(ship);
  ASSERT_NE(wreck, nullptr);
  Frames(7, 100.0f);
  TBaseRenderUnit* unit = Unit(250.0f, 0.0f, 0.0f, 5.0f);
  wreck->SetBRUHex(unit);
  Tick(100.0f);
  const std::string wreckPath = "obj." + wreck->Name();
  // Its explosion ("time" 0) and its deletion (after the longest, 0 s) are timed alike.
  ReverseTheNextTwoTicks(ship);
  // This must follow the reversal directly: any other event switched on in between would take one
  // of the two prepared places.
  TGameObjectEffect::FireWith(wreck->OnDestroyed(), nullptr);
  TGameObjectDestroyFx* explosion = nullptr;
  // The ship's own destruction effects share the prefix, so the explosion is known by the object
  // it belongs to.
  for (TBaseGameObject* object : Objects("dFx_"))
    if (auto* fx = dynamic_cast<TGameObjectDestroyFx*>(object); fx && fx->ObjId()->getValue() == wreck) explosion = fx;
  ASSERT_NE(explosion, nullptr);
  Frames(3, 100.0f);
  EXPECT_EQ(capture_.ReadLog("log.txt").find("has no unit to show its effect at"), std::string::npos);
  EXPECT_EQ(explosion->HexId()->Target(), unit);
  EXPECT_EQ(Node<TAbandonedDestroyFx>(wreckPath), nullptr);
}

TEST_F(DestroyFxTest, APlacedWreckTumblesAndTrailsItsEntrysSmoke) {
  const vesk_test::RestoreGlobals<RenderUnitMakers> restoreMakers(gRenderUnitMakers);
  RE_InstallComponentMakers();  // as the materials' start-up does
  // Static so that the hook, which captures nothing, can hand it out.
  static TBaseRenderUnit* wreckUnit = nullptr;
  wreckUnit = Unit(250.0f, 0.0f, 0.0f, 5.0f);
  // Replaces the recorder from SetUp: the wreck has its unit as soon as it is added, and the smoke
  // can attach to that same unit.
  gWreckPlacement.addObject = [](TBaseGameSceneObject* object) { object->SetBRUHex(wreckUnit); };
  TGameObject* ship = Ship("ship", "enemyfighter1", 250.0f);
  Tick(10.0f);
  TAbandonedDestroyFx* wreck = WreckOf(ship);
  ASSERT_NE(wreck, nullptr);
  Frames(7, 100.0f);
  TGameObjectFx* smoke = nullptr;
  for (TBaseGameObject* object : Objects("smoke_"))
    if (auto* fx = dynamic_cast<TGameObjectFx*>(object); fx && fx->ObjId()->getValue() == wreck) smoke = fx;
  ASSERT_NE(smoke, nullptr) << "the wreck trails no smoke";
  EXPECT_EQ(smoke->FxId()->Value(), "fx_smoke_trail");
  EXPECT_EQ(smoke->HexId()->Target(), wreckUnit);
  // Its unit turns on its own, whatever the physics place it at.
  wreckUnit->Tick(2000.0f);
  wreckUnit->SmartTransform(nullptr);
  D3DXMATRIX world;
  wreckUnit->GetWorldMatrix(world);
  // An unturned, unscaled unit has ones on the diagonal and the sum is 0. A turn by an angle a
  // about whatever axis gives 2(1 - cos a), so 0.05 asks for about 13 degrees.
  EXPECT_GT(std::abs(world._11 - 1.0f) + std::abs(world._22 - 1.0f) + std::abs(world._33 - 1.0f), 0.05f)
      << "the wreck does not tumble";
  wreck->Delete();
  EXPECT_TRUE(smoke->IsDeleted()) << "the smoke outlived its wreck";
}

TEST_F(DestroyFxTest, AWreckWhoseShipIsGoneIsDroppedWithALogLine) {
  TGameObject* ship = Ship("ship", "enemyfighter1");
  // Made by hand with time 0, so it is due at once and no ship's destruction is involved.
  Run("engine_AddVar('obj', 'wreck', 'TAbandonedDestroyFx') engine_SetVar('obj.wreck.time', '0')");
  Node<TAbandonedDestroyFx>("obj.wreck")->ObjId()->setValue(ship);
  ship->Delete();
  Frames(3, 10.0f);
  EXPECT_EQ(Node<TAbandonedDestroyFx>("obj.wreck"), nullptr);
  // The wreck was dropped before it reached the placement hook.
  EXPECT_TRUE(placed.empty());
  EXPECT_NE(capture_.ReadLog("log.txt").find("has no ship to take the place of"), std::string::npos);
}

TEST_F(DestroyFxTest, MisusedEntriesAndMissingTemplatesAreReported) {
  Run("engine_AddVar('obj', 'fx', 'TGameObjectFx') engine_SetVar('obj.fx.fxId', 'fx_none') "
      "engine_AddVar('obj', 'entry', 'TDestroyFxAbandonedLink')");
  auto* effect = Node<TGameObjectFx>("obj.fx");
  FatalOf([effect] { effect->CreateBru(); });
  EXPECT_TRUE(Reported("TGameObjectFx.CreateBru error:" + effect->GetDebugPath() +
                       " визуального эффекта \"fx_none\"] не существует"));
  auto* entry = Node<TDestroyFxAbandonedLink>("obj.entry");
  FatalOf([entry] { entry->startFx(); });
  EXPECT_TRUE(Reported("TDestroyFxAbandonedLink.startFx error: not use"));
  effect->Delete();
}

}  // namespace
