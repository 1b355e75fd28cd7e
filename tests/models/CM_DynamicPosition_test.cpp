/*
 * Checks target positions that follow a render unit or one of its named helpers, and what they
 * answer once the unit, the helper or the owner is gone. The tests make a position through Init,
 * CreateCopy or a DynamicTargetBRUClass binding, move or destroy what it follows, and query it
 * again. Some objects go at once and others are only marked as released until
 * gDestroyManager->Process runs, so the order of those calls matters. Handles are saved
 * beforehand, because a pointer can't be used to ask whether its object is still alive.
 */
#include "models/CM_DynamicPosition.h"

#include <gtest/gtest.h>

#include "tests/models/GameOpsFixtures.h"
#include "tests/support/MathsAsserts.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;
using gameops_test::IsAlive;
using gameops_test::PhysicalOwner;
using gameops_test::PhysicalOwnerPtr;
using gameops_test::Recorder;
using gameops_test::RecorderPtr;
using vesk_test::ExpectVectorNear;

using DynamicPositionTest = gameops_test::GameOpsTest;
using BindingPtr = vesk_test::FreePtr<DynamicTargetBRUClass>;

// Checks the returned flag and hands back the point in either case, because a position that has
// lost its unit answers false and still fills in the last place.
D3DXVECTOR3 positionOf(IDynamicTargetPosition* position, bool expectAlive) {
  D3DVECTOR out;
  EXPECT_EQ(position->GetPosition(out), expectAlive);
  return out;
}

// The unit itself or its helper: followed while alive, then the place and
// matrix last answered with false, and one target-gone notice to the
// position's subscribers.
TEST_F(DynamicPositionTest, FollowsTheUnitOrItsHelperAndKeepsTheLastPlaceOnceItIsGone) {
  const struct {
    const char* helper;
    bool removeHelperOnly;
    // The unit is only translated, so the helper's offset simply adds up: a ship at x = 20 puts
    // the helper at (21, 2, 3). "gun" and "GUN" both find the helper named "Gun".
    D3DXVECTOR3 offset;  // of the followed point from the unit
  } cases[] = {{"", false, {0, 0, 0}}, {"gun", false, {1, 2, 3}}, {"GUN", true, {1, 2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.helper) + (c.removeHelperOnly ? " removed" : ""));
    UnitPtr ship = MakeUnit(Translation(10, 0, 0));
    ship->AddHelper("Gun", D3DXVECTOR3(1, 2, 3));
    RecorderPtr owner(new Recorder);
    RecorderPtr watcher(new Recorder);
    DynamicPositionClass* position = DynamicPositionClass::Init(owner.get(), ship.get(), c.helper);
    ASSERT_NE(position, nullptr);
    // The watcher subscribes to the position, not to the ship, so the notice counted below was
    // sent by the position.
    watcher->LinkSubscriber(position);
    ExpectVectorNear(positionOf(position, true), D3DXVECTOR3(10, 0, 0) + c.offset, 1e-5f);

    PlaceUnit(ship.get(), Translation(20, 0, 0));
    ExpectVectorNear(positionOf(position, true), D3DXVECTOR3(20, 0, 0) + c.offset, 1e-5f);
    D3DMATRIX matrix;
    EXPECT_TRUE(position->GetMatrix(matrix));
    TBaseRenderUnit* followed = nullptr;
    EXPECT_TRUE(position->GetTargetBRU(followed));
    // With an empty helper name the followed unit is the ship itself; otherwise it is the helper's
    // own unit.
    EXPECT_EQ(followed == ship.get(), *c.helper == '\0');

    // Two ways to lose the target: the helper alone is removed and destroyed while the ship lives
    // on, or the whole ship goes and takes its helper with it.
    if (c.removeHelperOnly) {
      ship->RemoveHelper(c.helper);
      ship->CleanAndRemoveZeroElementsFromChildsBRUList();
      gDestroyManager->Process();
    } else {
      ship.reset();
    }
    // The surviving ship is moved away to show that a position whose helper is gone does not fall
    // back to following the ship.
    if (ship) PlaceUnit(ship.get(), Translation(99, 0, 0));
    ExpectVectorNear(positionOf(position, false), D3DXVECTOR3(20, 0, 0) + c.offset, 1e-5f);
    EXPECT_FALSE(position->GetMatrix(matrix));
    // The matrix is filled in although the answer was false: 20 for the unit, 21 for a helper.
    EXPECT_FLOAT_EQ(matrix._41, 20 + c.offset.x);
    EXPECT_FALSE(position->GetTargetBRU(followed));
    EXPECT_EQ(followed, nullptr);
    // Exactly one notice, however many queries were made after the loss.
    EXPECT_EQ(watcher->Count(EM_TARGET_IS_GONE), 1);
    watcher.reset();
    position->Free();
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(DynamicPositionTest, ReleasedWithItsOwnerWhileACopyForAnotherOwnerKeepsFollowing) {
  UnitPtr ship = MakeUnit(Translation(5, 0, 0));
  ship->AddHelper("cam_from", D3DXVECTOR3(0, 0, -10));
  // A plain pointer, because the test frees this owner itself halfway through; the second owner is
  // held to the end.
  auto* firstOwner = new Recorder;
  RecorderPtr secondOwner(new Recorder);
  DynamicPositionClass* position = DynamicPositionClass::Init(firstOwner, ship.get(), "cam_from");
  ASSERT_NE(position, nullptr);
  IEngineObject* copyObject = nullptr;
  position->CreateCopy(secondOwner.get(), copyObject);
  // CreateCopy answers through the general object interface, so the cast also proves that the copy
  // has the same class.
  auto* copy = dynamic_cast<DynamicPositionClass*>(copyObject);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetHelperName(), "cam_from");
  // Taken while both objects exist; after the destroy pass only the handles may be used.
  const uint32_t positionHandle = position->Handle();
  const uint32_t copyHandle = copy->Handle();

  firstOwner->Free();
  // Freeing the owner only marks its position as released. The object still exists until the
  // destroy manager runs, which is why it can be asked here.
  EXPECT_TRUE(position->IsReleased());
  gDestroyManager->Process();
  EXPECT_FALSE(IsAlive(positionHandle));

  // The copy has its own link to the ship and follows it to x = 7, with the helper still 10
  // behind.
  PlaceUnit(ship.get(), Translation(7, 0, 0));
  ExpectVectorNear(positionOf(copy, true), D3DXVECTOR3(7, 0, -10), 1e-5f);
  secondOwner.reset();
  gDestroyManager->Process();
  EXPECT_FALSE(IsAlive(copyHandle));
}

TEST_F(DynamicPositionTest, PhysicsQueriesReadTheFollowedUnitsPhysicalUnit) {
  PhysicalOwnerPtr physical(new PhysicalOwner);
  physical->velocity->SetValue(D3DXVECTOR3(3, -4, 12));
  D3DXMATRIX turned;
  // The turn keeps the forward axis away from (0, 0, 1), the direction answered without physics,
  // so the two answers can't be mistaken for each other.
  D3DXMatrixRotationY(&turned, 0.5f);
  physical->SetMatrix(turned);
  const D3DXVECTOR3 forward = physical->Axis(2);
  const struct {
    const char* name;
    bool physics;
    const char* helper;
  } cases[] = {{"no physical unit", false, ""}, {"physical unit", true, ""}, {"helper of a ship", true, "gun"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitPtr ship = MakeUnit();
    ship->AddHelper("gun", D3DXVECTOR3(0, 1, 0));
    if (c.physics) {
      // The physical unit is given to the ship only, so the helper case shows the query going from
      // the helper to the ship that carries it.
      ship->SetBPU(physical.get());
      ship->_Set(BRU_PHYSICAL);
    }
    // A position may be made without an owner; nothing else will release it then, so the loop
    // frees it at its end.
    DynamicPositionClass* position = DynamicPositionClass::Init(nullptr, ship.get(), c.helper);
    ASSERT_NE(position, nullptr);
    D3DVECTOR velocity, direction;
    IPhVector* vector = nullptr;
    EXPECT_EQ(position->GetVelocity(velocity), c.physics);
    EXPECT_EQ(position->GetDirection(direction), c.physics);
    EXPECT_EQ(position->GetPhysicObject(vector), c.physics);
    // The outputs are defined even when the answer is false: zero velocity, direction (0, 0, 1)
    // and a null vector.
    ExpectVectorNear(velocity, c.physics ? D3DXVECTOR3(3, -4, 12) : D3DXVECTOR3(0, 0, 0), 1e-6f);
    ExpectVectorNear(direction, c.physics ? forward : D3DXVECTOR3(0, 0, 1), 1e-6f);
    EXPECT_EQ(vector, c.physics ? physical->velocity.get() : nullptr);

    // The physical unit itself lives on outside the loop, so the changed answers come from losing
    // the ship alone.
    ship.reset();  // the last velocity stays; the physics answers go
    EXPECT_FALSE(position->GetVelocity(velocity));
    ExpectVectorNear(velocity, c.physics ? D3DXVECTOR3(3, -4, 12) : D3DXVECTOR3(0, 0, 0), 1e-6f);
    EXPECT_FALSE(position->GetDirection(direction));
    ExpectVectorNear(direction, D3DXVECTOR3(0, 0, 1), 1e-6f);
    EXPECT_FALSE(position->GetPhysicObject(vector));
    position->Free();
  }
}

// Every fault of a stage is reported with its text, and the position that
// was being made goes at once.
TEST_F(DynamicPositionTest, InitFaultsReportTheirStageAndLeaveNothingBehind) {
  UnitPtr ship = MakeUnit();
  ship->SetName("ship");
  ship->AddHelper("gun", D3DXVECTOR3(0, 0, 0));
  UnitPtr idle = MakeUnit();
  idle->DropHandle();  // as while it waits in its pool
  RecorderPtr owner(new Recorder);
  auto* idleOwner = new Recorder;
  idleOwner->DropHandle();
  RecorderPtr target(new Recorder);
  // Read before the faults are provoked, because one expected message quotes the ship's debug
  // name.
  const std::string shipText = ship->GetDebugName();
  const struct {
    const char* name;
    std::function<void()> call;
    std::string fault;
  } cases[] = {
      {"owner gone", [&] { DynamicPositionClass::Init(idleOwner, ship.get()); }, "DynamicPositionClass.Init: LINK av"},
      {"unit idle", [&] { DynamicPositionClass::Init(owner.get(), idle.get()); },
       "DynamicPositionClass.Init: _bru.GetObjStrInfo: (possible bru does not exit) av"},
      {"helper without unit", [&] { DynamicPositionClass::Init(owner.get(), nullptr, "gun"); },
       "DynamicPositionClass.Init: bru=nil)"},
      {"missing helper", [&] { DynamicPositionClass::Init(owner.get(), ship.get(), "guns"); },
       "DynamicPositionClass.Init: not [" + shipText + "].GetHelper(\"guns\",pHelper)"},
      {"target without unit",
       [&] {
         IDynamicTargetPosition* out = nullptr;
         // The binding is a temporary, so it is freed when the statement ends, even if the call
         // leaves by an exception. Without that the object count below would not match.
         BindingPtr(new DynamicTargetBRUClass(target.get()))->GetTargetPosition(out, target.get(), nullptr, "");
       },
       "DynamicTargetPositionClass.Init: bru=nil)"},
      {"target's missing helper",
       [&] {
         IDynamicTargetPosition* out = nullptr;
         BindingPtr(new DynamicTargetBRUClass(target.get()))->GetTargetPosition(out, target.get(), ship.get(), "guns");
       },
       "DynamicTargetPositionClass.Init: not bru.GetHelper(\"guns\",pHelper)"},
      {"target's unit idle",
       [&] {
         IDynamicTargetPosition* out = nullptr;
         BindingPtr(new DynamicTargetBRUClass(target.get()))->GetTargetPosition(out, target.get(), idle.get(), "");
       },
       "DynamicTargetPositionClass.Init: av"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Live objects and subscriber slots are compared around each fault, with no destroy pass in
    // between. A half-made position that stayed alive, or stayed linked to the ship, the owner or
    // the target, would change one of the two numbers.
    const size_t liveBefore = TEngineObject::LiveObjectCount();
    const size_t subscribersBefore = ship->SubscriberSlots() + owner->SubscriberSlots() + target->SubscriberSlots();
    EXPECT_EQ(FatalOf(c.call), c.fault);
    EXPECT_EQ(TEngineObject::LiveObjectCount(), liveBefore);
    EXPECT_EQ(ship->SubscriberSlots() + owner->SubscriberSlots() + target->SubscriberSlots(), subscribersBefore);
  }
  // The dropped handles are renewed before the two objects are released in the ordinary way.
  idle->RenewHandle();
  idleOwner->RenewHandle();
  idleOwner->Free();
}

TEST_F(DynamicPositionTest, TargetBindingMakesOnePositionAndFreesItWithItselfOrItsTargetObject) {
  UnitPtr ship = MakeUnit(Translation(0, 3, 0));
  ship->AddHelper("nose", D3DXVECTOR3(0, 0, 4));
  UnitPtr other = MakeUnit();
  // Compared again after both rounds, so neither order of release may leave a subscriber on the
  // ship.
  const size_t shipSubscribers = ship->SubscriberSlots();
  for (bool targetObjectGoesFirst : {false, true}) {
    SCOPED_TRACE(targetObjectGoesFirst ? "target object freed" : "binding freed");
    auto* targetObject = new Recorder;
    auto* binding = new DynamicTargetBRUClass(targetObject);
    IDynamicTargetPosition* position = nullptr;
    ASSERT_TRUE(binding->GetTargetPosition(position, targetObject, ship.get(), "NOSE"));
    ExpectVectorNear(positionOf(position, true), D3DXVECTOR3(0, 3, 4), 1e-5f);
    IDynamicTargetPosition* again = nullptr;
    // A binding keeps its first position: the second request names another unit and no helper, and
    // still gets the one that follows the ship's nose.
    ASSERT_TRUE(binding->GetTargetPosition(again, targetObject, other.get(), ""));
    EXPECT_EQ(again, position);
    const uint32_t positionHandle = position->GetSelf()->Handle();
    const uint32_t bindingHandle = binding->Handle();

    if (targetObjectGoesFirst) {
      // Freeing the target object destroys the position immediately, but the binding is only
      // marked as released and needs the destroy pass.
      targetObject->Free();
      EXPECT_FALSE(IsAlive(positionHandle));  // at once
      EXPECT_TRUE(binding->IsReleased());
      gDestroyManager->Process();
    } else {
      // A target object bound again frees its binding at once.
      binding->Free();
      EXPECT_FALSE(IsAlive(positionHandle));
      targetObject->Free();
    }
    EXPECT_FALSE(IsAlive(bindingHandle));
  }
  EXPECT_EQ(ship->SubscriberSlots(), shipSubscribers);
}

}  // namespace
