/*
 * Checks a move point that is either fixed or follows a unit. The tests place a render unit, set
 * it as target, and then move, replace or free it, reading the point's position, subscription and
 * lost callback in between. Both orders of freeing are covered, target first and point first,
 * because the two refer to each other.
 */
#include "physics/PE_MovePoint.h"

#include <gtest/gtest.h>

#include "render/RE_BaseRenderUnit.h"
#include "tests/support/FreePtr.h"
#include "tests/support/TestSupport.h"

namespace {

using MovePointPtr = vesk_test::FreePtr<TPhMovePoint>;

// SmartTransform follows the local matrix so that the world position is ready to be read by the
// point.
TBaseRenderUnit* PlacedUnit(float x, float y, float z) {
  TBaseRenderUnit* unit = TBaseRenderUnit::Create(nullptr);
  D3DXMATRIX world = IdentityMatrix;
  MatrixSetTranslation(world, D3DXVECTOR3(x, y, z));
  unit->SetLocalMatrix(world);
  unit->SmartTransform(nullptr);
  return unit;
}

// Process() runs at the end so that the unit's destruction is carried out before the caller goes
// on to its checks.
void FreeUnit(TBaseRenderUnit* unit) {
  unit->DiscardBRU();
  unit->Free();
  gDestroyManager->Process();
}

TEST(MovePoint, AFixedPointAndDirectionUntilATargetIsFollowed) {
  vesk_test::ErrorCapture capture;
  MovePointPtr point(new TPhMovePoint());
  // Starts away from zero, so the origin read below must have been written by the call.
  D3DXVECTOR3 position(9, 9, 9), direction;
  point->GetPosition(position);
  point->GetDirection(direction);
  EXPECT_EQ(position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(direction, D3DXVECTOR3(1, 0, 0));
  EXPECT_FALSE(point->HasTarget());

  point->SetPosition(D3DXVECTOR3(1, 2, 3));
  const D3DXVECTOR3 up(0, 0, 1);
  point->SetDirection(&up);
  point->SetDirection(nullptr);  // keeps the direction
  point->GetCurrentPosition(position);
  point->GetDirection(direction);
  EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(direction, up);

  // A followed unit's world position is read at each request.
  TBaseRenderUnit* target = PlacedUnit(10, 20, 30);
  point->SetTarget(target);
  IEngineObject* held = nullptr;
  EXPECT_TRUE(point->GetTarget(held));
  EXPECT_EQ(held, target);
  point->GetPosition(position);
  EXPECT_EQ(position, D3DXVECTOR3(10, 20, 30));
  D3DXMATRIX moved = IdentityMatrix;
  MatrixSetTranslation(moved, D3DXVECTOR3(-5, 0, 5));
  target->SetLocalMatrix(moved);
  target->SmartTransform(nullptr);
  point->GetPosition(position);
  EXPECT_EQ(position, D3DXVECTOR3(-5, 0, 5));

  // A fixed point drops the target, which no longer hears of the point.
  point->SetPosition(D3DXVECTOR3(7, 7, 7));
  EXPECT_FALSE(point->HasTarget());
  EXPECT_FALSE(target->IsSubscriber(point.get()));
  FreeUnit(target);
}

TEST(MovePoint, AFreedTargetIsDroppedAndTheLostCallbackRunsOnce) {
  vesk_test::ErrorCapture capture;
  int lost = 0;
  // The callback captures lost by reference, which works because the counter is declared first and
  // outlives the point.
  MovePointPtr point(new TPhMovePoint(nullptr, [&lost] { ++lost; }));
  TBaseRenderUnit* target = PlacedUnit(4, 5, 6);
  point->SetTarget(target);
  D3DXVECTOR3 position;
  point->GetPosition(position);
  // No position is read between this and the checks, so the loss is told by the freeing itself and
  // not noticed at the next request.
  FreeUnit(target);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(point->HasTarget());
  point->GetPosition(position);  // the last point read stays
  EXPECT_EQ(position, D3DXVECTOR3(4, 5, 6));

  // A target replaced or cleared before it is freed calls nothing.
  TBaseRenderUnit* first = PlacedUnit(0, 0, 0);
  TBaseRenderUnit* second = PlacedUnit(0, 0, 0);
  point->SetTarget(first);
  point->SetTarget(second);
  FreeUnit(first);
  point->ClearTarget();
  FreeUnit(second);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(capture.Messages().empty());
}

// The point goes first: its target no longer reaches it.
TEST(MovePoint, APointFreedBeforeItsTargetLeavesNoSubscription) {
  vesk_test::ErrorCapture capture;
  TBaseRenderUnit* target = PlacedUnit(0, 0, 0);
  auto* point = new TPhMovePoint(nullptr, [] { ADD_FAILURE() << "no target was lost"; });
  point->SetTarget(target);
  // The address is taken before Free() and afterwards only compared, since the point itself may no
  // longer be used.
  IEngineObject* subscriber = point;
  point->Free();
  EXPECT_FALSE(target->IsSubscriber(subscriber));
  FreeUnit(target);  // would tell the freed point
}

}  // namespace
