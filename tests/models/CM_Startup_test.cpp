/*
 * Checks what CM_InitModels puts in place: the spheres-only drawing switch, the makers render
 * units use for their sphere container and physics component, and the link through which collision
 * code reads a unit's velocity and kind. The fixture empties the maker and link globals before a
 * test runs, so a unit made before the call can be compared with one made after it.
 */
#include "models/CM_Startup.h"

#include <gtest/gtest.h>

#include "core/ConfigBin.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_PhysicOps.h"
#include "render/RE_Counters.h"
#include "tests/models/UnitFixtures.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using collide_test::MakeUnit;
using collide_test::UnitPtr;

class ModelsStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RE_CreateCounters();
    gRenderUnitMakers = RenderUnitMakers();
    gCollisionLinks = CollisionLinks();
  }
  // The switch is not among the globals that restore_ puts back, so it is reset by hand.
  void TearDown() override { gDrawBSpheresOnly = false; }

  vesk_test::RestoreGlobals<TConfigRecord, RenderUnitMakers, CollisionLinks> restore_{gConfig, gRenderUnitMakers,
                                                                                      gCollisionLinks};
};

TEST_F(ModelsStartupTest, DebugViewByteOfTheSettingsBecomesTheSpheresOnlySwitch) {
  // The value 2 shows that any non-zero byte turns the switch on, not just 1.
  for (uint8_t debugView : {0, 1, 2}) {
    gConfig.debugView = debugView;
    CM_InitModels();
    EXPECT_EQ(gDrawBSpheresOnly, debugView != 0) << int(debugView);
  }
}

TEST_F(ModelsStartupTest, RenderUnitsMakeTheirSphereContainerOnceInstalled) {
  UnitPtr before = MakeUnit();
  before->CreateBSpheresContainer();
  EXPECT_EQ(before->GetBSpheresContainer(), nullptr);

  CM_InitModels();
  UnitPtr unit = MakeUnit();
  unit->CreateBSpheresContainer();
  auto* container = dynamic_cast<BSpheresContainerClass*>(unit->GetBSpheresContainer());
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->Parent(), unit.get());
}

TEST_F(ModelsStartupTest, RenderUnitsMakeTheirPhysicsComponentOnceInstalled) {
  EXPECT_EQ(MakeUnit()->GetPhysicOps(), nullptr);
  CM_InitModels();
  UnitPtr unit = MakeUnit();
  auto* ops = dynamic_cast<PhysicOpsClass*>(unit->GetPhysicOps());
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops->GetOwner(), unit.get());
  // Asking twice gives the same object, so the component is kept and not made anew per call.
  EXPECT_EQ(unit->GetPhysicOps(), ops);
}

TEST_F(ModelsStartupTest, DetectorReadsVelocityAndKindFromTheUnitsPhysicsUnit) {
  CM_InitModels();
  ASSERT_TRUE(gCollisionLinks.physics);
  vesk_test::EngineObjectPtr<vesk_test::PhysicalOwner> owner(new vesk_test::PhysicalOwner);
  owner->params.Kind = PH_KIND_FIELD_NSC;
  owner->velocity->SetValue(D3DXVECTOR3(3, -4, 12));
  UnitPtr moving = MakeUnit();
  moving->SetBPU(owner.get());
  // Both outputs start with values other than the expected ones, so a link that writes nothing
  // fails.
  D3DXVECTOR3 velocity(9, 9, 9);
  uint32_t kind = 0;
  ASSERT_TRUE(gCollisionLinks.physics(moving.get(), velocity, kind));
  EXPECT_EQ(velocity, D3DXVECTOR3(3, -4, 12));
  EXPECT_EQ(kind, kPhysicsKindNoCollision);
  moving->SetBPU(nullptr);

  UnitPtr still = MakeUnit();
  EXPECT_FALSE(gCollisionLinks.physics(still.get(), velocity, kind));
  collide_test::StatelessPhysics stateless;
  still->SetBPU(&stateless);
  EXPECT_FALSE(gCollisionLinks.physics(still.get(), velocity, kind));
  // stateless is destroyed before still, so the unit must drop its pointer first.
  still->SetBPU(nullptr);
}

}  // namespace
