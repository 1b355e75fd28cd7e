/*
 * Checks the physics view of a render unit: one operations object hands out separate interfaces
 * for box, collision, owner and mesh, and what each answers is compared with the state set on the
 * unit itself. The fixture builds a named root unit and takes its operations object once, so the
 * tests change the unit and then query through that same pointer. Teardown compares the count of
 * live engine objects with the one from before the unit existed, which makes a leaked object fail
 * the test.
 */
#include "models/CM_PhysicOps.h"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include "models/CM_MeshGeometry.h"
#include "models/CM_Records.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

class PhysicOps : public ::testing::Test {
 protected:
  void SetUp() override {
    gDestroyManager->Process();  // what earlier tests released
    // Counted after the pending destruction has run and before the unit is created, so that
    // neither leftovers nor the unit itself enter the baseline.
    objectsBefore = TEngineObject::LiveObjectCount();
    RegisterPhysicOpsMaker();
    unit = TBaseRenderUnit::Create(nullptr);
    unit->SetName("hull");
    unit->_Set(BRU_ROOT);
    ops = unit->GetPhysicOps();
  }
  void TearDown() override {
    // The order matters: the unit is discarded and released first, then the destroy manager runs,
    // and only then can the live count be back at its baseline.
    unit->DiscardBRU();
    unit->Release();
    gDestroyManager->Process();
    EXPECT_EQ(TEngineObject::LiveObjectCount(), objectsBefore);
  }
  // Places the unit by its local matrix.
  void place(const D3DXMATRIX& m) {
    unit->SetMatrix(m);
    unit->SmartTransform(nullptr);
  }

  vesk_test::ErrorCapture errors;
  // Built with the fixture, so it takes hold of the makers before SetUp registers another one.
  vesk_test::RestoreGlobals<RenderUnitMakers> makers{gRenderUnitMakers};
  size_t objectsBefore = 0;
  TBaseRenderUnit* unit = nullptr;
  IPhysicOps* ops = nullptr;
};

// The extent is the full local size, maximum minus minimum: 1-(-1)=2, 2-(-2)=4, 4-(-3)=7. It stays
// (2, 4, 7) even under the 2.5 scale, because scale is left out of both results. The box is off
// centre in Z, yet the expected matrix holds the unit's own place and no shift to the box centre.
TEST_F(PhysicOps, BoxMatrixDropsTheScaleAndKeepsTurnAndPlace) {
  D3DXMATRIX turn, scale, move, scaled, m;
  D3DXMatrixRotationZ(&turn, std::numbers::pi_v<float> / 3);
  D3DXMatrixTranslation(&move, 7.0f, 8.0f, 9.0f);
  struct Case {
    const char* name;
    D3DXVECTOR3 scale;
    bool turned;
  } const cases[] = {
      {"uniform scale of a turned unit", {2.5f, 2.5f, 2.5f}, true},
      {"uneven scale", {2.0f, 3.0f, 0.5f}, false},
      {"no scale", {1.0f, 1.0f, 1.0f}, true},
  };
  unit->SetBox(D3DXVECTOR3(-1.0f, -2.0f, -3.0f), D3DXVECTOR3(1.0f, 2.0f, 4.0f));
  IOwnerBBInfo* box = nullptr;
  ops->GetOwnerBBInfo(box);
  ASSERT_NE(box, nullptr);
  // The box interface is fetched once and asked again after each placement, so its answers have to
  // follow the unit's current matrix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXMatrixScaling(&scale, c.scale.x, c.scale.y, c.scale.z);
    // With row vectors the left factor applies first: scale, then turn, then move.
    MatrixMultiply(scale, c.turned ? turn : IdentityMatrix, scaled);
    MatrixMultiply(scaled, move, m);
    place(m);

    D3DXMATRIX matrix;
    D3DXVECTOR3 extent;
    EXPECT_TRUE(box->GetMatrixAndBox(matrix, extent));
    D3DXMATRIX expected;
    MatrixMultiply(c.turned ? turn : IdentityMatrix, move, expected);
    vesk_test::ExpectMatrixNear(matrix, expected);
    vesk_test::ExpectVectorNear(extent, D3DXVECTOR3(2.0f, 4.0f, 7.0f));
  }
}

TEST_F(PhysicOps, ViewsShowTheUnitsSpherePlaceEventAndMesh) {
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 10.0f, 0.0f, 0.0f);
  place(move);
  ASSERT_EQ(unit->GetPhysicOps(), ops);

  ICollisionBRU* collision = nullptr;
  ops->GetCollisionBRU(collision);
  IOwnerBRU* owner = nullptr;
  ops->GetOwnerBRU(owner);
  ASSERT_NE(collision, nullptr);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->GetOwner(), unit);

  BoundingSphereStruct* sphere = nullptr;
  unit->GetBoundingSphere(sphere);
  D3DXVECTOR3 centre;
  float radius = 0;
  EXPECT_TRUE(collision->GetSphere(centre, radius));
  vesk_test::ExpectVectorNear(centre, sphere->worldCentre);
  EXPECT_EQ(radius, sphere->worldRadius);
  D3DXVECTOR3 position;
  collision->GetPosition(position);
  vesk_test::ExpectVectorNear(position, D3DXVECTOR3(10.0f, 0.0f, 0.0f));

  // The address of a local float serves as a distinct non-null pointer; it is taken off the unit
  // again below, before the float goes out of scope.
  auto* event = reinterpret_cast<IGameCollisionEvent*>(&radius);  // compared, never called
  unit->SetCollisionEvent(event);
  IGameCollisionEvent* seen = nullptr;
  collision->GetCollisionEvent(seen);
  EXPECT_EQ(seen, event);
  seen = nullptr;
  owner->GetCollisionEvent(seen);
  EXPECT_EQ(seen, event);
  unit->SetCollisionEvent(nullptr);

  IMeshGeometry* mesh = nullptr;
  ops->GetMeshGeometry(mesh);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(dynamic_cast<MeshGeometryClass*>(mesh)->Name(), unit->GetDebugName());
  D3DXVECTOR3* positions = nullptr;
  uint32_t* indices = nullptr;
  // Starts at -1 so that a zero afterwards proves the call wrote the count.
  int32_t count = -1;
  collision->GetWorldMesh(positions, indices, count);
  EXPECT_EQ(count, 0);
}

TEST_F(PhysicOps, OtherUnitsListAnswersNoneUntilTheShipsServeIt) {
  IOwnerBRU* owner = nullptr;
  ops->GetOwnerBRU(owner);
  // Filled with two entries beforehand, so an empty list shows that the call clears what it was
  // given.
  std::vector<TBaseRenderUnit*> list{unit, unit};
  EXPECT_EQ(owner->GetBRUList(&list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(errors.Messages().empty()) << errors.LastMessage();

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } const cases[] = {
      {"no list", [&] { owner->GetBRUList(nullptr); }, "PhysicOpsClass.GetBRUList: _BRUList"},
      {"flag search", [&] { owner->GetBRUListWithSpecFlag(); }, "PhysicOpsClass.GetBRUListWithSpecFlag: XEP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), vesk_test::ReportedFatal);
    EXPECT_EQ(errors.LastMessage(), c.message);
  }
}

}  // namespace
