/*
 * Checks how the configurations from gFXConfigurator place an effect. Burst configurations take
 * either a collision or a named helper, and the spawned burst then follows the ship or stays put
 * depending on its template. Calls that a configuration does not support must be reported as fatal
 * errors. Bullet configurations are checked for the unit they choose as the shot's starting point.
 */
#include "fx/FX_Config.h"

#include <gtest/gtest.h>

#include "fx/FX_Burst.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_Turret.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;
using fx_test::TickUnit;

class FakeCollisionInfo : public TEngineObject, public IBRUCollisionInfo {
 public:
  void GetCollisionPoint(D3DVECTOR& out) override { out = point; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override {
    out = other;
    return other != nullptr;
  }
  void GetCollisionVector(D3DVECTOR& out) override { out = D3DXVECTOR3(0, 0, 1); }
  D3DXVECTOR3 point{0, 0, 0};
  TBaseRenderUnit* other = nullptr;
};

class FXConfigTest : public FXTest {
 protected:
  // The two templates differ only in id and notattached, so a difference in behaviour comes from
  // that key. The contact at (101, 2, 0) lies (1, 2, 0) from the ship at (100, 0, 0).
  void SetUp() override {
    FXTest::SetUp();
    AddFx("spark", "{type = 'particle', id = 'spark'}");
    const std::string keys =
        "particleID = 'spark', numParticles = '2', vmin = '0', vmax = '0', MinSize = '1', "
        "MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', color = 'FFFFFFFF', friction = '0'";
    AddFx("stuck", "{type = 'burst', id = 'stuck', " + keys + "}");
    AddFx("loose", "{type = 'burst', id = 'loose', notattached = '1', " + keys + "}");
    FXLoadTemplates();
    ship = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(ship);
    ship->SetName("ship");
    ship->SetWorldPosition(D3DXVECTOR3(100, 0, 0));
    info = new FakeCollisionInfo();
    info->point = D3DXVECTOR3(101, 2, 0);
    info->other = ship;
  }
  void TearDown() override {
    // The tests share this object through the fixture, which made it and frees it.
    info->Free();
    FXTest::TearDown();
  }
  FXBurstClass* HitBurst(const std::string& id) {
    FXConfigBurstClass* config = gFXConfigurator.GetBurstConfig();
    return dynamic_cast<FXBurstClass*>(Hex(id)->SpawnEffect2(config->SetDataCollise(ship, info)));
  }
  // Setting the matrix is not enough: the transform with an identity parent brings the ship's
  // world matrix up to date, and the bursts are ticked after that.
  void MoveShip(const D3DXVECTOR3& to) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, to.x, to.y, to.z);
    ship->SetMatrix(world);
    ship->SmartTransform(&IdentityMatrix);
  }
  TBaseRenderUnit* ship = nullptr;
  FakeCollisionInfo* info = nullptr;
};

TEST_F(FXConfigTest, AnAttachedHitBurstRidesTheShipANotAttachedOneStays) {
  MoveShip(D3DXVECTOR3(100, 0, 0));
  FXBurstClass* stuck = HitBurst("stuck");
  FXBurstClass* loose = HitBurst("loose");
  ASSERT_NE(stuck, nullptr);
  ASSERT_NE(loose, nullptr);
  // An attached burst is still a child of the render root, not of the ship; it follows through its
  // helper.
  EXPECT_EQ(stuck->Parent(), gEngine);
  ASSERT_NE(stuck->OwnHelper(), nullptr);
  EXPECT_EQ(stuck->OwnHelper()->Name().rfind("attached", 0), 0u);
  EXPECT_EQ(loose->OwnHelper()->Name().rfind("!attached", 0), 0u);
  MoveShip(D3DXVECTOR3(200, 0, 0));
  TickUnit(stuck, 20);
  TickUnit(loose, 20);
  // The offset of 1 from the ship is kept: 200 + 1 = 201. The loose burst stays at the original
  // 101.
  EXPECT_NEAR(stuck->WorldMatrix()._41, 201.0f, 1e-3f);  // the contact, carried with the ship
  EXPECT_NEAR(stuck->WorldMatrix()._42, 2.0f, 1e-3f);
  EXPECT_NEAR(loose->WorldMatrix()._41, 101.0f, 1e-3f);  // the contact where it was
  // One child for each of the template's two particles.
  EXPECT_EQ(stuck->ChildCount(), 2);
}

TEST_F(FXConfigTest, ABurstAtAHelperFollowsIt) {
  ship->AddHelper("gun", D3DXVECTOR3(0, 5, 0));
  MoveShip(D3DXVECTOR3(100, 0, 0));
  FXConfigBurstDynamicPosClass* config = gFXConfigurator.GetBurstDynamicPosConfig();
  auto* burst = dynamic_cast<FXBurstClass*>(Hex("stuck")->SpawnEffect2(config->SetDataDynamicPos(ship, "gun")));
  ASSERT_NE(burst, nullptr);
  MoveShip(D3DXVECTOR3(0, 0, 50));
  TickUnit(burst, 20);
  // The helper's offset (0, 5, 0) plus the ship's new place (0, 0, 50) gives (0, 5, 50).
  EXPECT_NEAR(burst->WorldMatrix()._42, 5.0f, 1e-3f);
  EXPECT_NEAR(burst->WorldMatrix()._43, 50.0f, 1e-3f);
}

TEST_F(FXConfigTest, TheOtherKindsSetUpAndAMissingOwnerAreReported) {
  FXConfigBurstClass* collise = gFXConfigurator.GetBurstConfig();
  EXPECT_THROW(collise->SetDataDynamicPos(ship, ""), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXConfigBurstClass.SetDataDynamicPos: not supported");
  FXConfigBurstDynamicPosClass* dynamicPos = gFXConfigurator.GetBurstDynamicPosConfig();
  EXPECT_THROW(dynamicPos->SetDataCollise(ship, info), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXConfigBurstDynamicPosClass.SetDataCollise: not supported");
  collise->SetDataCollise(ship, info);
  // Collision data alone sets no owner, and the initiator's position cannot be given without one.
  EXPECT_THROW(collise->GetInitiatorPosition(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXConfigBase.GetOwner: Owner = nil: use set owner");
  // Neither configuration was handed to a spawn, so the test frees both itself.
  collise->Free();
  dynamicPos->Free();
}

TEST_F(FXConfigTest, TurretShotsStartAtTheBarrel) {
  auto* turret = TBaseRenderUnit::Create<TurretClass>(gEngine);
  gEngine->AddChild(turret);
  FXConfigBulletClass* config = gFXConfigurator.GetBulletConfig();
  config->SetData(turret, "", ship);
  EXPECT_EQ(config->InitiatorUnit(), turret);  // no barrel: the turret itself
  TBaseRenderUnit* barrel = TBaseRenderUnit::Create(turret);
  turret->AddChild(barrel);
  barrel->SetName("burel");
  // The barrel is looked up when SetData runs, by the child name "burel", so the data must be set
  // again after the child is added.
  config->SetData(turret, "", ship);
  EXPECT_EQ(config->InitiatorUnit(), barrel);
  config->SetData(ship, "", turret);  // not a turret: kept as it is
  EXPECT_EQ(config->InitiatorUnit(), ship);
  EXPECT_EQ(config->GetParent(), gEngine);
  config->Free();
}

}  // namespace
