/*
 * Fires bullets from a template written in Lua and steps them through the updater manager,
 * checking speed, lifetime, per-step conditions, streak shape and hits. The base fixture registers
 * the gun, its burst and its particle but leaves loading to each test, so a test can still change
 * a key or an ini switch first. The derived fixture adds a target ship and answers the collision
 * links on its behalf, so a shot can strike it and leave sparks behind.
 */
#include "fx/FX_Bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "fx/FX_Burst.h"
#include "fx/FX_Config.h"
#include "models/CM_CollDetect.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_DynamicPosition.h"
#include "tests/fx/FXFakes.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FakePosition;
using fx_test::FXTest;

// A configuration whose positions the test moves.
class TestBulletConfig : public FXConfigBase, public IFXInitiator, public IFXTarget {
 public:
  // The effect's parent is the render root, so a shot is not carried along by the unit that fired
  // it.
  TBaseRenderUnit* GetParent() override { return gEngine; }
  IDynamicTargetPosition* GetInitiatorPosition() override { return from; }
  IDynamicTargetPosition* GetTargetPosition() override { return to; }
  FakePosition* from = new FakePosition();
  FakePosition* to = new FakePosition();
};

class FXBulletTest : public FXTest {
 protected:
  // The entries refer to each other by id: the gun names the burst "sparks", which names the
  // particle "spark". Nothing is built from them until a test calls FXLoadTemplates.
  void SetUp() override {
    FXTest::SetUp();
    AddFx("sparks",
          "{type = 'burst', id = 'sparks', particleID = 'spark', numParticles = '1', vmin = '0', "
          "vmax = '0', MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
          "color = 'FFFFFFFF', friction = '0'}");
    AddFx("spark", "{type = 'particle', id = 'spark'}");
    AddFx("gun",
          "{type = 'bullet', id = 'gun', velocity = '900', lifetime = '2', len = '6', "
          "bursts = {{id = 'sparks', size = '1.6'}}}");
    shooter = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(shooter);
  }
  void TearDown() override {
    FXBulletClass::FreeSharedQuads();
    FXTest::TearDown();
  }
  // The shooter must be set before the call, because both positions take it as their unit. The aim
  // is a point, not a direction; from the origin the two coincide.
  FXBulletClass* Fire(const D3DXVECTOR3& shooterVelocity, const D3DXVECTOR3& aim) {
    auto* config = new TestBulletConfig();
    config->from->unit = shooter;
    config->from->velocity = shooterVelocity;
    config->to->unit = shooter;
    config->to->position = aim;
    return dynamic_cast<FXBulletClass*>(Hex("gun")->SpawnEffect2(config));
  }
  TBaseRenderUnit* shooter = nullptr;
};

// The shooter's speed is added as a length, not as a vector. It moves at 100 along y while the aim
// is along x, so the bullet gets 900 + 100 = 1000 along x and nothing along y.
TEST_F(FXBulletTest, AShotFliesAtItsSpeedPlusTheShootersAlongTheAimLine) {
  FXLoadTemplates();
  FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(10, 0, 0));
  ASSERT_NE(bullet, nullptr);
  EXPECT_NEAR(bullet->Kinetic().velocity.x, 1000.0f, 1e-2f);
  EXPECT_NEAR(bullet->Kinetic().velocity.y, 0.0f, 1e-4f);
  EXPECT_TRUE(gUpdaterManager->IsRegistered(bullet));
  EXPECT_TRUE(static_cast<UpdaterManagerClass*>(gUpdaterManager)->Bullets()->IsRegistered(bullet));
  D3DVECTOR asked;
  // The collision code asks for velocities through this link, so it has to report the same 1000 as
  // the bullet's own state.
  ASSERT_TRUE(gCollisionLinks.unitVelocity(bullet, reinterpret_cast<D3DXVECTOR3&>(asked)));
  EXPECT_NEAR(asked.x, 1000.0f, 1e-2f);
}

TEST_F(FXBulletTest, ItIsDiscardedInTheStepItsLifetimeRunsOut) {
  FXLoadTemplates();
  FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10));
  // The lifetime is 2 s, so 1999 ms leaves the bullet alive at 900 * 1.999 = 1799.1. The next
  // millisecond completes the 2000 and discards it, with its colour cleared to 0.
  gUpdaterManager->Update(nullptr, 1999);
  EXPECT_FALSE(bullet->_Is(BRU_DISCARDED));
  EXPECT_NEAR(bullet->Kinetic().position.z, 1799.1f, 0.5f);
  gUpdaterManager->Update(nullptr, 1);
  EXPECT_TRUE(bullet->_Is(BRU_DISCARDED));
  EXPECT_EQ(bullet->Kinetic().colour, 0u);
}

TEST_F(FXBulletTest, EachStepWalksTheBulletsOwnEventConditions) {
  FXLoadTemplates();
  FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10));
  ASSERT_NE(bullet, nullptr);
  // Yields itself once per walk. First() resets the flag, so the next step gets the item again;
  // without the reset the second step would find nothing and the count would stay at 1.
  struct OneItem : IEventConditionItems {
    void First() override { given = false; }
    bool Next(void*& item) override {
      item = this;
      return !std::exchange(given, true);
    }
    bool given = false;
  } items;
  int actions = 0;
  EventCondition condition;
  condition.Items = &items;
  condition.Test = [](void*, int32_t) { return true; };
  condition.Action = [&actions](void*, int32_t) { ++actions; };
  bullet->GetEventConditionManager()->AddCondition(&condition);
  // Repeated calls must return the same manager, or the condition just added would not be the one
  // walked by the steps below.
  EXPECT_EQ(bullet->GetEventConditionManager(), bullet->GetEventConditionManager());
  gUpdaterManager->Update(nullptr, 30);
  gUpdaterManager->Update(nullptr, 30);
  EXPECT_EQ(actions, 2);
  // A copy of the template starts with a list of its own.
  FXBulletClass* second = Fire(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetEventConditionManager()->ConditionCount(), 0u);
}

TEST_F(FXBulletTest, TheLowEffectsModeReadsNoBursts) {
  SetIni("poorfx", "1");
  FXLoadTemplates();
  EXPECT_TRUE(dynamic_cast<FXBulletClass*>(Hex("gun"))->Bursts()->empty());
  SetIni("poorfx", "0");
  // The burst list is filled while the templates load, so the gun is built anew after the switch
  // changes.
  FreeTemplates();
  FXLoadTemplates();
  const std::vector<BurstData>* bursts = dynamic_cast<FXBulletClass*>(Hex("gun"))->Bursts();
  ASSERT_EQ(bursts->size(), 1u);
  EXPECT_EQ((*bursts)[0].name, "sparks");
  EXPECT_FLOAT_EQ((*bursts)[0].size, 1.6f);
}

// Corners 0 and 1 lie on opposite sides of the streak, so half their distance is its half width: 5
// for a width of 10. The view is the identity matrix, which makes z the viewing direction and
// leaves x and y on the screen.
TEST_F(FXBulletTest, StreaksAreAtLeastTenWideAndLieAlongXWhenSeenEndOn) {
  FXLoadTemplates();
  struct Case {
    D3DXVECTOR3 aim;
    float halfWidthX, halfWidthY;
  } const cases[] = {
      {{0, 0, 10}, 5, 0},  // end-on: no direction on screen
      {{10, 0, 0}, 0, 5},  // across the view: widened to 5 either side
  };
  for (const Case& c : cases) {
    FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 0, 0), c.aim);
    D3DXVECTOR3 corners[4];
    bullet->StreakCorners(IdentityMatrix, corners);
    EXPECT_NEAR(std::fabs(corners[0].x - corners[1].x) / 2, c.halfWidthX, 1e-4f);
    EXPECT_NEAR(std::fabs(corners[0].y - corners[1].y) / 2, c.halfWidthY, 1e-4f);
  }
}

TEST_F(FXBulletTest, DividingKeysOfNothingAreReportedAtLoad) {
  // Replaces the fixture's gun before anything is loaded, so the load itself meets the zero
  // lifetime. The reported message names the effect and the key.
  AddFx("gun", "{type = 'bullet', id = 'gun', velocity = '900', lifetime = '0', len = '6'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "Exception zks2f: _str=0: FXBulletClass.CreateFromLua: gun: lifetime");
}

// A still ship of one sphere at x = 100 that the shots fly at.
class FXBulletHitTest : public FXBulletTest {
 protected:
  void SetUp() override {
    FXBulletTest::SetUp();
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
    target->SetName("target");
    target->_Set(BRU_OPAQUE);
    target->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
    // The spheres are made from the box set just above, so the box has to come first.
    target->CreateBSpheresContainer();
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 100, 0, 0);
    target->SetLocalMatrix(place);
    target->SmartTransform(nullptr);
    // Only the target has physics here. For other units the link returns false and leaves the
    // outputs untouched.
    gCollisionLinks.physics = [this](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      if (unit != target) return false;
      velocity = D3DXVECTOR3(0, 0, 0);
      kind = 0;
      return true;
    };
    gCollisionLinks.createdShips = [this](std::vector<TBaseRenderUnit*>& out) { out.push_back(target); };
    // Matches the 20 ms the hit tests pass to each update.
    gCollisionLinks.frameTime = [] { return 20.0f; };
  }
  // Looks only at direct children of the render root, which is where the sparks are expected to
  // be.
  std::vector<FXBurstClass*> Bursts() {
    std::vector<FXBurstClass*> bursts;
    for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
      if (auto* burst = dynamic_cast<FXBurstClass*>(child)) bursts.push_back(burst);
    return bursts;
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXBulletHitTest, AHitPutsItsSparksOnACollHelperThatGoesWithThem) {
  FXLoadTemplates();
  FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0));
  // A step covers 900 * 0.02 = 18 units, so ten steps reach 180, well past the ship at 100. The
  // limit ends the loop if no hit occurs.
  for (int frame = 0; frame < 10 && Bursts().empty(); ++frame) gUpdaterManager->Update(nullptr, 20);
  ASSERT_EQ(Bursts().size(), 1u);
  EXPECT_EQ(bullet->Kinetic().colour, 0u);  // no longer seen
  IBRUCollisionInfo* info = bullet->GetCollisionInfo();
  ASSERT_NE(info, nullptr);
  TBaseRenderUnit* other = nullptr;
  EXPECT_TRUE(info->GetOtherBRU(other));
  EXPECT_EQ(other, target);
  D3DXVECTOR3 contact;
  info->GetCollisionPoint(contact);
  EXPECT_NEAR(bullet->Kinetic().position.x, contact.x, 1e-3f);  // moved to the contact
  FXBurstClass* sparks = Bursts()[0];
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(sparks->Carrier()->GetTargetBRU(helper));
  // A result of 0 from rfind with start 0 means the name begins with "coll"; whatever follows the
  // prefix is left open.
  EXPECT_EQ(helper->Name().rfind("coll", 0), 0u);
  EXPECT_TRUE(target->ContainsUnit(helper));
  EXPECT_NEAR(helper->LocalMatrix()._41, contact.x - 100.0f, 1e-3f);  // in the ship's frame
  sparks->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(helper->_Is(BRU_DISCARDED));  // its killer went with the sparks
}

TEST_F(FXBulletHitTest, AShotNeverHitsTheShipItWasFiredFrom) {
  FXLoadTemplates();
  target->_Set(BRU_PHYSICAL);  // the target is a ship ...
  TBaseRenderUnit* gun = TBaseRenderUnit::Create(target);
  target->AddChild(gun);
  shooter = gun;  // ... and the shot comes from its gun
  FXBulletClass* bullet = Fire(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(200, 0, 0));
  // The initiator is the ship and not the gun that was handed in as shooter.
  EXPECT_EQ(bullet->GetInitiatorBRU(), target);
  // Twenty steps carry the shot 360 units, right through the ship at 100, in 400 ms of its 2000 ms
  // lifetime. A colour that is still set therefore shows that it passed without a hit.
  for (int frame = 0; frame < 20; ++frame) gUpdaterManager->Update(nullptr, 20);
  EXPECT_TRUE(Bursts().empty());
  EXPECT_NE(bullet->Kinetic().colour, 0u);
}

}  // namespace
