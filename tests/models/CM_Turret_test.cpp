/*
 * Tests how a turret turns to a target within its limits and goes back to rest, and how turrets,
 * cannons and slots are built from models. TurretTest puts a ship, a turret and a barrel together
 * by hand and passes time in ticks, so the expected angles follow from the turning speed.
 * GunModelTest writes a small gun model to disk, enters it in the Lua tables and loads units from
 * it by name. Ticks change the turret's angles; SmartTransform on the ship then brings the
 * matrices of its parts up to date.
 */
#include "models/CM_Turret.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaQuote.h"
#include "models/CM_Wing.h"
#include "physics/PE_MovePoint.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "tests/models/GameOpsFixtures.h"
#include "tests/models/ShipWorld.h"
#include "tests/models/UnitFixtures.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;

constexpr float kPi = 3.14159265f;

// A turret on a ship at the origin, its barrel "burel" a plain child, and
// targets placed anywhere; the spherical coordinates need no model.
class TurretTest : public gameops_test::GameOpsTest {
 protected:
  // The tree is put together from the ship down, and transformed once at the end so that the parts
  // have their world matrices before a test picks a target.
  TurretTest() : ship_(MakeUnit()) {
    ship_->_Set(BRU_PHYSICAL);
    turret_ = TBaseRenderUnit::Create<TurretClass>(ship_.get());
    ship_->AddChild(turret_);
    TBaseRenderUnit* barrel = TBaseRenderUnit::Create(turret_);
    // The turret looks its barrel up by this exact name; a turret without such a child reports a
    // fatal error from OnAttach.
    barrel->SetName("burel");
    turret_->AddChild(barrel);
    ship_->SmartTransform(nullptr);
  }

  // The pointer stays good while targets_ holds the unit: when the vector grows it moves the smart
  // pointers, not the units. Clearing targets_ frees them, which one test uses to make a target
  // vanish.
  TBaseRenderUnit* Target(float x, float y, float z) {
    targets_.push_back(MakeUnit(Translation(x, y, z)));
    return targets_.back().get();
  }
  // Ticks of 20 ms until the angles stop changing or the count runs out.
  void Run(int ticks) {
    // At the default 50 degrees a second a tick of 20 ms turns 1 degree, so Run(100) is 2 seconds
    // and enough for 100 degrees. The transform after the tick carries the new angles into the
    // world matrices.
    for (int i = 0; i < ticks; ++i) {
      turret_->Tick(20.0f);
      ship_->SmartTransform(nullptr);
    }
  }

  UnitPtr ship_;
  TurretClass* turret_ = nullptr;
  std::vector<UnitPtr> targets_;
};

TEST_F(TurretTest, SetUpAsARotatingShipPartWithItsDefaults) {
  // The expected values are written out as numbers and not taken from the constants, so a changed
  // constant can show up here as well as a missing flag.
  EXPECT_EQ(turret_->Flags() & kTurretFlags, 0x2000080002u);
  EXPECT_EQ(turret_->Flags2() & kGunFlags2, 0x1000010u);
  IGameInterface* game = nullptr;
  turret_->GetGameInterface(game);
  EXPECT_NE(dynamic_cast<GameOpsClass*>(game), nullptr);
  // A new turret counts as returning to rest until it has ticked, and its target point exists even
  // while it has no target.
  EXPECT_TRUE(turret_->IsReturning());
  EXPECT_FALSE(turret_->IsAimed());
  ASSERT_NE(turret_->GetTargetPoint(), nullptr);

  UnitPtr cannon(TBaseRenderUnit::Create<CannonClass>(nullptr));
  EXPECT_EQ(cannon->Flags() & kCannonFlags, 0x20000C0000u);
  EXPECT_EQ(cannon->Flags2() & kGunFlags2, 0x1000010u);
  UnitPtr slot(TBaseRenderUnit::Create<TurretSlotClass>(nullptr));
  EXPECT_EQ(slot->Flags() & kTurretSlotFlags, 0x2000020000u);
  EXPECT_TRUE(slot->_Is2(BRU2_SPHERESFOLLOW));
}

// Yaw about Z from +X toward +Y, pitch the elevation above the XY plane.
TEST_F(TurretTest, TheTurretStandsStillWhileTheGameIsPausedAndAnswersItsShipsPhysics) {
  turret_->SetTarget(Target(0, 100, 0), nullptr);
  CoreSetPaused(true);
  // Unpaused, 500 ms would turn it 25 degrees.
  turret_->Tick(500.0f);
  CoreSetPaused(false);
  EXPECT_FLOAT_EQ(turret_->GetCurrentYaw(), 0);
  turret_->Tick(100.0f);
  // The paused time is not made up afterwards: this tick turns 50 * 0.1 = 5 degrees and no more.
  EXPECT_NEAR(turret_->GetCurrentYaw(), DegToRad(50.0f) * 0.1f, 1e-5f);

  IRenderUnitPhysics* bpu = nullptr;
  // The turret has no physics unit of its own here, so the answer is false until the ship has one,
  // and then it is the ship's.
  EXPECT_FALSE(turret_->GetBPU(bpu));
  collide_test::StatelessPhysics physics;
  ship_->SetBPU(&physics);
  EXPECT_TRUE(turret_->GetBPU(bpu));
  EXPECT_EQ(bpu, &physics);
  // physics is a local while ship_ lives on in the fixture, so the pointer must be cleared before
  // the test returns.
  ship_->SetBPU(nullptr);
}

TEST_F(TurretTest, SphericalCoordinatesOfPointsAroundTheTurret) {
  // Yaw follows atan2(y, x), so it jumps from near pi to near -pi across the negative X axis: one
  // unit aside at a distance of 100 is 0.01 radians short of half a turn on either side.
  const struct {
    D3DXVECTOR3 point;
    float yaw, pitch;
  } cases[] = {
      {{100, 0, 0}, 0, 0},
      {{0, 100, 0}, kPi / 2, 0},
      {{0, -100, 0}, -kPi / 2, 0},
      {{-100, 1, 0}, kPi - 0.01f, 0},
      {{-100, -1, 0}, -(kPi - 0.01f), 0},
      {{-100, 0, 0}, kPi, 0},  // right behind: half a turn, not none
      {{100, 0, 100}, 0, kPi / 4},
      {{0, 0, 100}, 0, kPi / 2},   // straight up: no direction to turn to
      {{0, 0, -100}, 0, -kPi / 2}  // straight down
  };
  for (const auto& c : cases) {
    float distance, yaw, pitch;
    turret_->GetObjSphericalCoord(c.point, distance, yaw, pitch);
    EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.point.x << " " << c.point.y << " " << c.point.z;
    // The turret sits at the origin, so the distance is simply the length of the point's vector.
    EXPECT_NEAR(distance, D3DXVec3Length(&c.point), 1e-2f);
  }
}

TEST_F(TurretTest, ATargetThirtyDegreesUpEndsWithTheBarrelTiltedByMinusThirty) {
  const float elevation = DegToRad(30.0f);
  // At a distance of 100 this is about (86.6, 0, 50).
  TBaseRenderUnit* target = Target(100 * std::cos(elevation), 0, 100 * std::sin(elevation));
  int aimed = 0;
  turret_->SetTarget(target, [&aimed] { ++aimed; });
  // The wanted pitch is known as soon as the target is set, before any tick.
  EXPECT_NEAR(turret_->GetTargetPitch(), elevation, 1e-4f);
  Run(100);
  // The wanted pitch is an elevation, while the current pitch is an angle about Y, where a
  // positive turn takes +X towards -Z. Thirty degrees up is therefore reached at -30.
  EXPECT_NEAR(turret_->GetCurrentPitch(), -elevation, 1e-4f);
  EXPECT_EQ(aimed, 1);
  // The barrel turns about its own Y axis, so its X axis points at the target.
  D3DXVECTOR3 forward;
  MatrixGetAxes(turret_->GetBarrel()->WorldMatrix(), &forward, nullptr, nullptr);
  EXPECT_NEAR(forward.x, std::cos(elevation), 1e-3f);
  EXPECT_NEAR(forward.z, std::sin(elevation), 1e-3f);
}

TEST_F(TurretTest, TheOnAimedCallbackFiresOncePerTarget) {
  TBaseRenderUnit* target = Target(0, 100, 10);
  int aimed = 0;
  turret_->SetTarget(target, [&aimed] { ++aimed; });
  Run(2);
  // Two ticks turn 2 of the 90 degrees.
  EXPECT_EQ(aimed, 0) << "50 degrees a second take more than two ticks to turn 90";
  Run(100);
  EXPECT_EQ(aimed, 1);
  EXPECT_TRUE(turret_->IsAimed());
  // The target moving within the tolerance, or anywhere within the limits, calls nothing more.
  PlaceUnit(target, Translation(0.5f, 100, 10));
  Run(5);
  PlaceUnit(target, Translation(50, 100, 10));
  Run(100);
  EXPECT_EQ(aimed, 1);
  // The callback stays quiet, yet the turret goes on following: the target now lies at about 63.4
  // degrees, down from almost 90.
  EXPECT_NEAR(turret_->GetCurrentYaw(), std::atan2(100.0f, 50.0f), 1e-3f);

  // A new target is a new aim.
  turret_->SetTarget(Target(100, -10, 0), [&aimed] { ++aimed; });
  // The new target is at about -5.7 degrees, so the turn is some 69 degrees, or 1.4 of the 2
  // seconds run here.
  Run(100);
  EXPECT_EQ(aimed, 2);
}

TEST_F(TurretTest, ATargetBehindIsInReachAndTheTurretTurnsTheShortWayRound) {
  turret_->SetTarget(Target(-100, 20, 0), nullptr);  // yaw about 169 degrees
  // Six seconds, where 169 degrees take about 3.4.
  Run(300);
  const float start = turret_->GetCurrentYaw();
  EXPECT_NEAR(start, std::atan2(20.0f, -100.0f), 1e-3f);

  // To -169 degrees is 22 degrees on through pi, not 338 back through zero.
  TBaseRenderUnit* behind = Target(-100, -20, 0);
  turret_->SetTarget(behind, nullptr);
  // One tick is enough to tell the direction, as the yaw grows to about 170 and is still short of
  // the jump at pi; the long way round would make it smaller.
  Run(1);
  EXPECT_GT(turret_->GetCurrentYaw(), start);
  // Thirty ticks cover 30 degrees: enough for the 22 of the short way, far too few for the 338 of
  // the long one.
  Run(30);
  EXPECT_NEAR(turret_->GetCurrentYaw(), std::atan2(-20.0f, -100.0f), 1e-3f);

  // Right behind is half a turn away, and within reach of a turret that turns all the way round.
  TBaseRenderUnit* rightBehind = Target(-100, 0, 0);
  EXPECT_TRUE(IsTurretTurget(turret_, rightBehind));
  bool aimed = false;
  turret_->SetTarget(rightBehind, [&aimed] { aimed = true; });
  Run(30);
  EXPECT_TRUE(aimed);
  // Half a turn may be reached as pi or -pi, which are the same direction, so the sign is left
  // out.
  EXPECT_NEAR(std::fabs(turret_->GetCurrentYaw()), kPi, 1e-3f);
}

TEST_F(TurretTest, ATargetAboveTheUpLimitIsRefused) {
  // The limits are passed as upper and lower yaw, then upper and lower pitch.
  turret_->SetLimits(DegToRad(180), DegToRad(-180), DegToRad(45), DegToRad(0));
  TBaseRenderUnit* high = Target(100, 0, 150);  // 56 degrees up
  EXPECT_FALSE(IsTurretTurget(turret_, high));
  bool called = false;
  // A refused target leaves nothing behind: none is stored, the wanted angles do not move, and the
  // callback is not kept for later.
  turret_->SetTarget(high, [&called] { called = true; });
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  Run(100);
  EXPECT_FALSE(called);
  EXPECT_FLOAT_EQ(turret_->GetTargetPitch(), 0);
  EXPECT_FLOAT_EQ(turret_->GetCurrentPitch(), 0);

  // A followed target that climbs out of the limits sends the turret back to rest.
  TBaseRenderUnit* low = Target(100, 0, 50);
  EXPECT_TRUE(IsTurretTurget(turret_, low));
  turret_->SetTarget(low, [&called] { called = true; });
  Run(100);
  EXPECT_TRUE(called);
  PlaceUnit(low, Translation(100, 0, 150));
  // The limits are tested again while following. The target climbs from about 26.6 to 56.3
  // degrees, over the limit of 45, and one tick is enough to drop it.
  Run(1);
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  EXPECT_TRUE(turret_->IsReturning());
  Run(100);
  // Returning ends once the turret is back at rest; the 26.6 degrees take little more than half a
  // second.
  EXPECT_FALSE(turret_->IsReturning());
  EXPECT_NEAR(turret_->GetCurrentPitch(), 0, 1e-3f);

  EXPECT_EQ(GameOpsTest::FatalOf([] { IsTurretTurget(nullptr, nullptr); }), "IsTurretTurget : _turret = nil");
}

TEST_F(TurretTest, StraightUpAimsWithoutTurning) {
  TBaseRenderUnit* above = Target(0, 0, 100);
  // 90 degrees read as 90 / 57.3 stops just short of straight up.
  EXPECT_FALSE(IsTurretTurget(turret_, above));
  // An upper limit of 100 degrees leaves room for a pitch of exactly 90.
  turret_->SetLimits(DegToRad(180), DegToRad(-180), DegToRad(100), DegToRad(-10));
  int aimed = 0;
  turret_->SetTarget(above, [&aimed] { ++aimed; });
  Run(200);
  EXPECT_EQ(aimed, 1);
  // Straight up has no direction in the XY plane, so the yaw must stay where it was and not become
  // NaN through a division by a zero length.
  EXPECT_FALSE(std::isnan(turret_->GetCurrentYaw()));
  EXPECT_FLOAT_EQ(turret_->GetCurrentYaw(), 0);
  EXPECT_NEAR(turret_->GetCurrentPitch(), -kPi / 2, 1e-3f);
}

TEST_F(TurretTest, ATargetThatGoesAwayResetsTheTurret) {
  TBaseRenderUnit* target = Target(0, 100, 0);
  bool called = false;
  turret_->SetTarget(target, [&called] { called = true; });
  Run(3);
  // No tick follows before the next checks: the turret must let go of the target the moment the
  // unit is freed, or it would read freed memory on its next tick.
  targets_.clear();  // freed
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  EXPECT_TRUE(turret_->IsReturning());
  EXPECT_FLOAT_EQ(turret_->GetTargetYaw(), 0);
  Run(200);
  // The callback goes with the lost target, so coming to rest does not count as aiming.
  EXPECT_FALSE(called);
  EXPECT_NEAR(turret_->GetCurrentYaw(), 0, 1e-3f);
  EXPECT_FALSE(turret_->IsReturning());
}

TEST_F(TurretTest, TheBarrelsWeaponHelpersTakeTheParentsScaleUntilTheFirstMissingName) {
  TBaseRenderUnit* barrel = turret_->GetBarrel();
  ASSERT_NE(barrel, nullptr);
  const char* names[] = {"weapon", "weapon_out", "weapon1", "weapon2", "weapon_out2"};  // no "weapon_out1"
  for (const char* name : names) barrel->AddHelper(name, D3DXVECTOR3(1, 1, 1));
  D3DXMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 3, 4);
  UnitPtr wing(MakeUnit(scaled));
  // The scale comes from the unit passed in, here a wing that is not even the turret's parent.
  turret_->OnAttach(wing.get());
  // The missing "weapon_out1" ends the search before "weapon2" and "weapon_out2" are reached. The
  // three helpers before the gap go from (1, 1, 1) to (2, 3, 4), the two after it stay as they
  // were.
  const struct {
    const char* name;
    D3DXVECTOR3 position;
  } cases[] = {{"weapon", {2, 3, 4}},
               {"weapon_out", {2, 3, 4}},
               {"weapon1", {2, 3, 4}},
               {"weapon2", {1, 1, 1}},
               {"weapon_out2", {1, 1, 1}}};
  for (const auto& c : cases) {
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(barrel->GetHelper(c.name, helper)) << c.name;
    D3DXVECTOR3 position;
    MatrixGetTranslation(helper->LocalMatrix(), position);
    EXPECT_EQ(position, c.position) << c.name;
  }

  // This turret has no children, so attaching it must report the missing barrel.
  auto* bare = TBaseRenderUnit::Create<TurretClass>(ship_.get());
  ship_->AddChild(bare);
  EXPECT_EQ(GameOpsTest::FatalOf([&] { bare->OnAttach(ship_.get()); }),
            "TurretClass.OnAttach: not FindChildBRU(burel)");
}

}  // namespace

namespace {

using ship_test::ShipWorld;
// UnitPtr already means the collide_test type in this file, so the ship world's pointer gets a
// name of its own.
template <typename T>
using ModelUnitPtr = ship_test::UnitPtr<T>;

// The ship world with a turret model "turret_t" (base, barrel object
// "cannon", the weapon helpers and a sphere) in the gun and mesh tables.
class GunModelTest : public ::testing::Test {
 protected:
  GunModelTest() : world_(vesk_test::SourceDir(), errors_.LogsFolder()) {
    platform::SetHeadless(true);
    CMTreeClass gun;
    gun.sceneName = "turret_t";
    GeomObjStruct base = cmtool::MakeObject("base");
    cmtool::AddBox(base, {-1, -1, 0}, {1, 1, 0.5f});
    cmtool::FitBox(base);
    gun.geomObjects.push_back(base);
    GeomObjStruct cannon = cmtool::MakeObject("cannon");
    cmtool::AddBox(cannon, {0, -0.1f, -0.1f}, {2, 0.1f, 0.1f});
    cmtool::FitBox(cannon);
    // The barrel object is raised by 0.8, which a loaded turret must take over as the local
    // position of its barrel unit.
    cannon.matrix = cmtool::Translation({0, 0, 0.8f});
    gun.geomObjects.push_back(cannon);
    gun.helpers.push_back({{"weapon", "", ""}, {2, 0, 0.8f}, cmtool::Translation({2, 0, 0.8f}), {}});
    gun.helpers.push_back({{"weapon_out", "", ""}, {2.5f, 0, 0.8f}, cmtool::Translation({2.5f, 0, 0.8f}), {}});
    BoundingSphereStruct sphere;
    sphere.names = {"gun_sphere", "", ""};
    sphere.localRadius = 1.5f;
    sphere.matrix = IdentityMatrix;
    gun.spheres.push_back(sphere);
    // The folder and name here must match the path and name in the mesh entry below, and the file
    // must be there before a test loads the gun.
    CMSaveTree(gun, world_.Folder() + "/turret_t.cm");
    world_.AddMesh("turret_t",
                   "{path = " + LuaQuote(world_.Folder()) + ", name = 'turret_t', zksubobjects = {'cannon'}}");
    // No pitch speed is given, so a turret of this gun turns at 90 degrees a second in yaw but
    // keeps the default 50 in pitch.
    world_.Lua().RunCommand(
        "gunmodel.turret_t = {mesh = 'turret_t', physic_params = {TurretRotV = 90, UpBurrelAngle = 45}}");
  }

  // Returns an empty string when nothing is thrown, so a call that wrongly succeeds fails the
  // comparison with the expected message.
  static std::string FatalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }
  // A unit of a registered class, as the game's items make them.
  template <typename T>
  static T* Make(const std::string& className, TBaseRenderUnit* parent) {
    // The registry creates the object without a parent, so Init must follow. EXPECT_NE records a
    // wrong class but does not stop the function, hence the check before Init.
    auto* unit = dynamic_cast<T*>(gClassManager->FindClass(className)->create());
    EXPECT_NE(unit, nullptr) << className;
    if (unit) unit->Init(parent);
    return unit;
  }
  // Counts the entries instead of looking for one, so that a state added twice to a shared render
  // object is noticed. No state manager or no list counts as 0.
  static int SpecularSourceStates(TRenderObject* ro) {
    IRenderStatesInterface* states = nullptr;
    ro->GetRenderStates(states);
    auto* manager = dynamic_cast<RenderStateManagerClass*>(states);
    int count = 0;
    if (manager && manager->SetList())
      for (const TRSType& entry : *manager->SetList()) count += entry.state == D3DRS_SPECULARMATERIALSOURCE;
    return count;
  }
  // Gives a name only for exactly one render object; none or several give an empty string and so
  // fail the comparison.
  static std::string ObjectOf(TBaseRenderUnit* unit) {
    return unit->ROList() && unit->ROList()->size() == 1 ? unit->ROList()->front()->geometryObjectName : "";
  }

  // Must be declared before world_, which is built from its logs folder.
  vesk_test::ErrorCapture errors_;
  ShipWorld world_;
};

TEST_F(GunModelTest, ATurretTakesItsBaseBarrelAndLimitsFromItsGunModel) {
  ModelUnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(gEngine));
  ship->_Set(BRU_PHYSICAL);
  auto* turret = Make<TurretClass>("TurretClass", ship.get());
  ship->AddChild(turret);
  turret->LoadFromFile("turret_t");

  EXPECT_EQ(ObjectOf(turret), "base");
  EXPECT_EQ(SpecularSourceStates(turret->ROList()->front()), 1);
  auto* barrel = dynamic_cast<MeshClass*>(turret->GetBarrel());
  ASSERT_NE(barrel, nullptr);
  EXPECT_EQ(barrel->Parent(), turret);
  EXPECT_EQ(barrel->Name(), "burel");
  EXPECT_EQ(barrel->GetStrID(), "burel");
  EXPECT_TRUE(barrel->_Is(kShipPartFlag));
  EXPECT_EQ(ObjectOf(barrel), "cannon");
  D3DXVECTOR3 barrelPosition;
  MatrixGetTranslation(barrel->LocalMatrix(), barrelPosition);
  EXPECT_EQ(barrelPosition, D3DXVECTOR3(0, 0, 0.8f));
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(turret->GetHelper("weapon_out", helper));
  EXPECT_TRUE(barrel->GetHelper("weapon", helper));
  IGameInterface* game = nullptr;
  turret->GetGameInterface(game);
  std::string file;
  game->GetFileName(file);
  EXPECT_NE(file.find("turret_t"), std::string::npos);

  // 45 degrees up at most; 90 degrees a second about the yaw axis, pitch at the default 50.
  ship->SmartTransform(nullptr);
  ModelUnitPtr<TBaseRenderUnit> high(TBaseRenderUnit::Create(nullptr));
  // About 47.7 degrees up, just over the gun's limit of 45.
  collide_test::PlaceUnit(high.get(), collide_test::Translation(100, 0, 110));
  EXPECT_FALSE(IsTurretTurget(turret, high.get()));
  ModelUnitPtr<TBaseRenderUnit> side(TBaseRenderUnit::Create(nullptr));
  collide_test::PlaceUnit(side.get(), collide_test::Translation(0, 100, 20));
  turret->SetTarget(side.get(), nullptr);
  turret->Tick(100.0f);
  EXPECT_NEAR(turret->GetCurrentYaw(), DegToRad(90.0f) * 0.1f, 1e-5f);
  // The target is about 11 degrees up, so after 0.1 seconds the pitch is still on its way, at 5
  // degrees. The two speeds differ, which shows that they are applied separately.
  EXPECT_NEAR(turret->GetCurrentPitch(), -DegToRad(50.0f) * 0.1f, 1e-5f);

  // A second turret of the model shares its render objects, states and all.
  auto* second = Make<TurretClass>("TurretClass", ship.get());
  ship->AddChild(second);
  second->LoadFromFile("turret_t");
  EXPECT_EQ(second->ROList()->front(), turret->ROList()->front());
  // Both turrets point at the same render object, so a state added again by the second load would
  // make this 2.
  EXPECT_EQ(SpecularSourceStates(turret->ROList()->front()), 1);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(GunModelTest, ACannonLoadsByGunOrMeshAndTheBuildersCannonTakesItsSubObjects) {
  const struct {
    const char* gun;
    const char* mesh;
  } loads[] = {{"turret_t", ""}, {"", "turret_t"}, {"laser", ""}};
  for (const auto& load : loads) {
    SCOPED_TRACE(std::string(load.gun) + "|" + load.mesh);
    // A new cannon for each row, so the object and helpers found come from this load alone.
    ModelUnitPtr<CannonClass> cannon(Make<CannonClass>("CannonClass", gEngine));
    cannon->LoadFromFile(load.gun, load.mesh, "mesh:laser01");
    EXPECT_EQ(ObjectOf(cannon.get()), "cannon");
    EXPECT_EQ(SpecularSourceStates(cannon->ROList()->front()), 1);
    TBaseRenderUnit* helper = nullptr;
    EXPECT_TRUE(cannon->GetHelper("weapon", helper));
  }
  ModelUnitPtr<CannonClass> ghost(Make<CannonClass>("CannonClass", gEngine));
  EXPECT_EQ(FatalOf([&] { ghost->LoadFromFile("", "ghost_gun"); }),
            "CannonClass.LoadFromFile: mesh not found: ghost_gun");

  ModelUnitPtr<CannonClass> built(Make<CannonClass>("CannonClass", gEngine));
  built->LoadFromMesh("turret_t");
  // LoadFromMesh leaves the cannon itself with nothing to draw: it takes the spheres and helpers,
  // and the barrel object becomes a visible child. A missing list and an empty one both pass.
  EXPECT_EQ(built->ROList() ? built->ROList()->size() : 0u, 0u);
  ASSERT_NE(built->GetBoundingSpheres(), nullptr);
  EXPECT_EQ(built->GetBoundingSpheres()->size(), 1u);
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(built->GetHelper("weapon", helper));
  TBaseRenderUnit* subObject = built->FindByName("cannon");
  ASSERT_NE(subObject, nullptr);
  EXPECT_EQ(subObject->Parent(), built.get());
  EXPECT_TRUE(subObject->_Is(BRU_VISIBLE));
  // The message names LoadFromFile although LoadFromMesh was called.
  EXPECT_EQ(FatalOf([&] { built->LoadFromMesh("ghost_gun"); }), "CannonClass.LoadFromFile: mesh not found: ghost_gun");
}

TEST_F(GunModelTest, ASlotHangsAtTheModelsObjectOfItsName) {
  ModelUnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(gEngine));
  ship->SetName("hull");
  IGameInterface* game = nullptr;
  ship->GetGameInterface(game);
  ASSERT_NE(game, nullptr);
  const std::string file = world_.Folder() + "/ship.cm";
  // This takes a hold on the cached tree, which the Destroy at the end of the test gives back.
  CMTreeClass* tree = gCMTreeManager->GetCMTree(file);

  TBaseRenderUnit* slot = nullptr;
  ASSERT_TRUE(game->AttachSlot2(tree, "RING_MOUNT", slot));
  ASSERT_NE(dynamic_cast<TurretSlotClass*>(slot), nullptr);
  EXPECT_EQ(slot->Parent(), ship.get());
  EXPECT_TRUE(ship->ContainsUnit(slot));
  // The name carries the slot's own hex tag, so two slots on one mount differ, while the string ID
  // is just the object name as the caller spelled it.
  EXPECT_EQ(slot->Name(), "RING_MOUNTslot_" + ObjToHex(slot));
  EXPECT_EQ(slot->GetStrID(), "RING_MOUNT");
  D3DXMATRIX base;
  slot->GetBaseMatrix(base);
  D3DXVECTOR3 position;
  MatrixGetTranslation(base, position);
  EXPECT_EQ(position, D3DXVECTOR3(-1, 0, 1.5f));
  EXPECT_EQ(slot->Flags() & kTurretSlotFlags, kTurretSlotFlags);

  // From the file, and a turret hung on the slot as the items will.
  TBaseRenderUnit* fromFile = nullptr;
  ASSERT_TRUE(game->AttachSlot(file, "ring_mount", fromFile));
  // Attaching at the same mount again makes another slot and does not hand back the first.
  EXPECT_NE(fromFile, slot);
  EXPECT_EQ(fromFile->GetStrID(), "ring_mount");
  auto* turret = TBaseRenderUnit::Create<TurretClass>(nullptr);
  turret->LoadFromFile("turret_t");
  fromFile->Attach(turret);
  EXPECT_EQ(turret->Parent(), fromFile);
  EXPECT_TRUE(errors_.Messages().empty());

  // Two kinds of fault: the object is not in the model, and the path is empty or names no file.
  // The first also names the class and name of the unit that was to get the slot.
  const struct {
    std::function<bool(TBaseRenderUnit*&)> attach;
    std::string fatal;
  } faults[] = {
      {[&](TBaseRenderUnit*& out) { return game->AttachSlot2(tree, "turret09", out); },
       "GameOpsClass.AttachSlot2: pgeomobj=nil; there is not  slot \"turret09\" in [TBaseRenderUnit]\"hull\""},
      {[&](TBaseRenderUnit*& out) { return game->AttachSlot(file, "turret09", out); },
       "GameOpsClass.AttachSlot: pgeomobj=nil; there is not  slot \"turret09\" in [TBaseRenderUnit]\"hull\""},
      {[&](TBaseRenderUnit*& out) { return game->AttachSlot("", "ring_mount", out); },
       "GameOpsClass.AttachSlot: (_CMPath='')or(not FileExists(_CMPath)): "},
      {[&](TBaseRenderUnit*& out) { return game->AttachSlot(file + ".gone", "ring_mount", out); },
       "GameOpsClass.AttachSlot: (_CMPath='')or(not FileExists(_CMPath)): " + file + ".gone"},
  };
  for (const auto& fault : faults) {
    // Starts as a real pointer, so the null check shows that the output is cleared before the
    // error is raised and no caller is left with an old slot.
    TBaseRenderUnit* out = ship.get();
    EXPECT_EQ(FatalOf([&] { fault.attach(out); }), fault.fatal);
    EXPECT_EQ(out, nullptr);
  }
  tree->Destroy();
}

}  // namespace
