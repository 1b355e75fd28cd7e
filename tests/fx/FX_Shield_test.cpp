/*
 * Spawns shield flashes through the script call FXSpawn and checks where they land on the ship's
 * ellipsoid, how long they live and how bright they are. The fixture puts the target ship at the
 * origin and a shooter at x = 100, so the side of the shield that lights up tells which source the
 * flash was computed from: a beam, the cannon that fired one, or a bullet. Further tests cover the
 * glow tied to a flash, the limit on rapid hits, the brightness keys and the reported errors.
 * Templates have to be added before FXLoadTemplates, and a spawner has to exist before its hit.
 */
#include "fx/FX_Shield.h"

#include <gtest/gtest.h>

#include "fx/FX_Bullet.h"
#include "fx/FX_Config.h"
#include "fx/FX_Glow.h"
#include "fx/FX_Laser.h"
#include "models/CM_Animation.h"
#include "models/CM_Helpers.h"
#include "models/CM_Lamps.h"
#include "models/CM_Shield.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "models/CM_Writer.h"
#include "tests/fx/FXFakes.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Fx.h"

namespace {

using fx_test::FXTest;

class FXShieldTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    CMTreeClass model, animation;
    cmtool::MakeShieldHit(model);
    cmtool::MakeShieldHitAnimation(animation);
    CMSaveTree(model, folder_ + "/shield_hit.cm");
    CMSaveTree(animation, folder_ + "/shield_hit.cma");
    world_->AddMesh("shield_hit", "{path = " + LuaQuote(folder_) + ", name = 'shield_hit'}");
    AddFx("fx_simple_lamp", "{type = 'particle', id = 'fx_simple_lamp'}");  // the glow's lamp sprite
    AddFx("glow", "{type = 'glow', id = 'glow', size = '4', color = 'FF80C0FF', texture = 'FX/glow.bmp'}");
    // The keys pair a position in percent with a brightness: full at the start, 0.8 at 30 %, dark
    // at the end. Several tests below work out their expected values from these three.
    AddFx("hit",
          "{type = 'shield', id = 'hit', mesh = 'shield_hit', gloweffect = 'glow', "
          "intensity_keys = {{percents = '0', intensity = '1'}, {percents = '30', intensity = '0.8'}, "
          "{percents = '100', intensity = '0'}}}");
    world_->AddShipMesh("ship");
    ship = world_->Build("ship");
    gEngine->AddChild(ship);
    // Brings the world matrix up to date before a hit is computed from it; the shooter needs the
    // same after its move.
    ship->SmartTransform(nullptr);
    shooter = world_->Build("ship");
    gEngine->AddChild(shooter);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 100, 0, 0);
    shooter->SetLocalMatrix(place);
    shooter->SmartTransform(nullptr);
  }
  void TearDown() override {
    // The quad is shared by the lasers and not owned by one of them, so it is released here,
    // before the base fixture takes its world down.
    FXLaserClass::FreeSharedQuad();
    FXTest::TearDown();
  }
  // A beam from the shooter at x = 100 to the ship at the origin.
  FXLaserClass* Beam() {
    // Relies on a "beam" template, which SetUp does not add: each test that calls this registers
    // it before loading the templates.
    FXDescrStruct desc{};
    desc.LaserObjFromBRU = shooter;
    desc.LaserObjToBRU = ship;
    return dynamic_cast<FXLaserClass*>(gEngine->SpawnEffect(Hex("beam"), &desc));
  }
  // Passes its arguments as text, the way a script does: the template, the ship that was hit, then
  // what hit it. Gives null if no shield effect comes back.
  FXShieldClass* Hit(TBaseRenderUnit* spawner) {
    return dynamic_cast<FXShieldClass*>(FXSpawn({"", HandleText(Hex("hit")), HandleText(ship), HandleText(spawner)}));
  }
  std::vector<FXGlowClass*> Glows() {
    std::vector<FXGlowClass*> glows;
    // Glows are looked for among the engine's direct children, not under the hit. Discarded ones
    // can still be in that list until the next clean-up, so they are skipped.
    for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
      if (auto* glow = dynamic_cast<FXGlowClass*>(child); glow && !glow->_Is(BRU_DISCARDED)) glows.push_back(glow);
    return glows;
  }
  ShipClass* ship = nullptr;
  ShipClass* shooter = nullptr;
};

TEST_F(FXShieldTest, TheTemplateHasAnAnimatedPartPerFxObjectAndItsKeys) {
  FXLoadTemplates();
  auto* hit = dynamic_cast<FXShieldClass*>(Hex("hit"));
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Name(), "hit");
  ASSERT_EQ(hit->Keys()->size(), 3u);
  // Positions stay in percent as written in the template; they are not scaled to 0..1.
  EXPECT_FLOAT_EQ((*hit->Keys())[1].first, 30.0f);
  EXPECT_FLOAT_EQ((*hit->Keys())[1].second, 0.8f);
  int parts = 0;
  // The model brings other children as well, so only the animated parts are counted.
  for (TBaseRenderUnit* child : *hit->ChildsBRU())
    if (auto* part = dynamic_cast<AnimatedObjClass*>(child)) {
      ++parts;
      EXPECT_TRUE(part->HasAnimFlags(ANIM_DISCARD));  // plays once
      EXPECT_NEAR(part->GetLength(), 0.5f, 1e-4f);
    }
  EXPECT_EQ(parts, 2);
}

TEST_F(FXShieldTest, AHitFacesTheShooterOnTheShieldAndLivesWhileItsPartsPlay) {
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  FXLaserClass* beam = Beam();
  FXShieldClass* hit = Hit(beam);
  ASSERT_NE(hit, nullptr);
  // Being a child of the ship, the flash moves with it, and its local matrix is relative to the
  // ship.
  EXPECT_EQ(hit->Parent(), ship);
  // A spawned flash is named by its own handle, so it can be told apart from the template, whose
  // name is "hit".
  EXPECT_EQ(hit->Name(), ObjToHex(hit));
  // The shield is crossed on the shooter's side (+x); the parts point along +x at it.
  EXPECT_GT(hit->HitPoint().x, 0.5f);
  EXPECT_NEAR(hit->HitPoint().y, 0.0f, 1e-3f);
  // With row vectors, the first row of the matrix is the direction of the local x axis.
  D3DXVECTOR3 axis(hit->LocalMatrix()._11, hit->LocalMatrix()._12, hit->LocalMatrix()._13);
  EXPECT_GT(axis.x, 0.0f);
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(hit->GetHelper("glow_helper", helper));

  // Starts above any brightness the keys can give, so the first comparison passes.
  float previous = 2;
  for (int frame = 0; frame < 10; ++frame) {  // 0.4 s of the 0.5 s: the brightness falls by the keys
    hit->TickTree(40);
    EXPECT_FALSE(hit->_Is(BRU_DISCARDED));
    EXPECT_LE(hit->GetIntensity(), previous);
    previous = hit->GetIntensity();
  }
  // At 0.4 s the progress is 80 %, which lies 50/70 of the way from the 30 % key to the last: 0.8
  // * (1 - 50/70) is about 0.23.
  EXPECT_LT(previous, 0.5f);
  // Another 0.2 s makes 0.6 s in all, past the 0.5 s that the parts play.
  for (int frame = 0; frame < 5; ++frame) hit->TickTree(40);
  EXPECT_TRUE(hit->_Is(BRU_DISCARDED));  // no part plays any more
}

TEST_F(FXShieldTest, ACannonsHitCrossesTheShieldAlongTheBeamItFired) {
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  auto* cannon = TBaseRenderUnit::Create<CannonClass>(gEngine);
  gEngine->AddChild(cannon);
  D3DXMATRIX above;
  // Straight above the ship, while the fixture's shooter stands on the x axis: a hit with y > 0
  // and x near 0 can only have used this cannon's beam.
  D3DXMatrixTranslation(&above, 0, 100, 0);
  cannon->SetLocalMatrix(above);
  cannon->SmartTransform(nullptr);
  FXDescrStruct desc{};
  desc.LaserObjFromBRU = cannon;
  desc.LaserObjToBRU = ship;
  // The spawner handed to the hit is the cannon, not the laser, so the beam has to be in flight
  // already for the hit to find it by its source.
  ASSERT_NE(gEngine->SpawnEffect(Hex("beam"), &desc), nullptr);
  FXShieldClass* hit = Hit(cannon);
  ASSERT_NE(hit, nullptr);
  EXPECT_GT(hit->HitPoint().y, 0.5f);  // on the side facing the cannon, above the ship
  EXPECT_NEAR(hit->HitPoint().x, 0.0f, 1e-3f);
}

// A shot's configuration whose positions the test places.
class ShotConfig : public FXConfigBase, public IFXInitiator, public IFXTarget {
 public:
  TBaseRenderUnit* GetParent() override { return gEngine; }
  IDynamicTargetPosition* GetInitiatorPosition() override { return from; }
  IDynamicTargetPosition* GetTargetPosition() override { return to; }
  fx_test::FakePosition* from = new fx_test::FakePosition();
  fx_test::FakePosition* to = new fx_test::FakePosition();
};

TEST_F(FXShieldTest, ABulletsHitCrossesTheShieldAlongItsLastStep) {
  AddFx("shot", "{type = 'bullet', id = 'shot', velocity = '900', lifetime = '2', len = '6'}");
  FXLoadTemplates();
  auto* config = new ShotConfig();
  // Both ends name the shooter at x = 100, but the positions below lie on the y axis. The check on
  // x therefore shows that the flash follows the shot's path and not the unit that fired it.
  config->from->unit = config->to->unit = shooter;
  config->from->position = D3DXVECTOR3(0, 100, 0);
  config->to->position = D3DXVECTOR3(0, 0, 0);
  auto* bullet = dynamic_cast<FXBulletClass*>(Hex("shot")->SpawnEffect2(config));
  ASSERT_NE(bullet, nullptr);
  // At 900 units a second, 20 ms moves the shot 18 units, from y = 100 to y = 82.
  gUpdaterManager->Update(nullptr, 20);  // one step down towards the ship
  FXShieldClass* hit = Hit(bullet);
  ASSERT_NE(hit, nullptr);
  EXPECT_GT(hit->HitPoint().y, 0.5f);  // entered from above, where the shot came from
  EXPECT_NEAR(hit->HitPoint().x, 0.0f, 1e-3f);
  // TearDown releases only the laser's quad, so tests that fire bullets release theirs themselves.
  FXBulletClass::FreeSharedQuads();
}

// A shot that struck outside the shield (a wing) never crossed it: the flash
// lies on the shield where it faces the shot's end, not towards the origin.
TEST_F(FXShieldTest, AShotThatNeverCrossedTheShieldFlashesWhereItFacesTheShotsEnd) {
  AddFx("shot", "{type = 'bullet', id = 'shot', velocity = '900', lifetime = '2', len = '6'}");
  FXLoadTemplates();
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, 0, 0, 50);  // away from the origin, which a missed crossing faced
  ship->SetLocalMatrix(place);
  ship->SmartTransform(nullptr);
  auto* config = new ShotConfig();
  config->from->unit = config->to->unit = shooter;
  config->from->position = D3DXVECTOR3(0, 100, 50);
  config->to->position = D3DXVECTOR3(0, 0, 50);
  auto* bullet = dynamic_cast<FXBulletClass*>(Hex("shot")->SpawnEffect2(config));
  ASSERT_NE(bullet, nullptr);
  gUpdaterManager->Update(nullptr, 20);  // 18 down: far short of the shield
  FXShieldClass* hit = Hit(bullet);
  ASSERT_NE(hit, nullptr);
  IGameInterface* game = nullptr;
  ship->GetGameInterface(game);
  IEllipsoidShield* shield = nullptr;
  game->GetShield(shield);
  D3DXMATRIX shape, toShip;
  shield->GetMatrix(shape);
  // The hit point is in world space, while the shield's matrix is taken about the ship's centre.
  // The ship is only shifted, not turned, so subtracting its position is enough.
  D3DXVECTOR3 onSphere = hit->HitPoint() - D3DXVECTOR3(0, 0, 50);
  // The shape matrix stretches a unit sphere into the ellipsoid. Its inverse takes a point on the
  // shield back to that sphere, where being on the surface simply means a length of 1.
  D3DXMatrixInverse(&toShip, nullptr, &shape);
  D3DXVec3TransformCoord(&onSphere, &onSphere, &toShip);
  EXPECT_NEAR(D3DXVec3Length(&onSphere), 1.0f, 1e-4f);  // on the shield
  EXPECT_GT(onSphere.y, 0.999f);                        // above the ship, towards the shot
  EXPECT_GT(hit->LocalMatrix()._12, 0.0f);              // the parts point up at it
  FXBulletClass::FreeSharedQuads();
}

// No time passes between the three spawns, so the later ones fall within the limit. A refused hit
// may come back as null or already discarded; both count as not shown.
TEST_F(FXShieldTest, HitsOnOneShipWithinAQuarterSecondShowOnce) {
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  FXLaserClass* beam = Beam();
  int shown = 0;
  for (int hit = 0; hit < 3; ++hit)
    if (FXShieldClass* shield = Hit(beam); shield && !shield->_Is(BRU_DISCARDED)) ++shown;
  EXPECT_EQ(shown, 1);
}

TEST_F(FXShieldTest, TheGlowFollowsTheHitAndItsBrightness) {
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  FXShieldClass* hit = Hit(Beam());
  // The hit template names a glow effect, so spawning the hit has brought this one along.
  ASSERT_EQ(Glows().size(), 1u);
  FXGlowClass* glow = Glows()[0];
  EXPECT_EQ(glow->ColorSource(), static_cast<IColorInterface*>(hit));
  // Five ticks make 0.2 s, or 40 % of the animation: the brightness has left its starting value
  // and stands at 0.8 * 60/70, about 0.69.
  for (int frame = 0; frame < 5; ++frame) hit->TickTree(40);
  // The helper hangs below the ship, so the ship's tree is transformed before the glow's place is
  // compared with the helper's world matrix.
  ship->SmartTransform(nullptr);
  glow->SetRenderStates();
  ASSERT_NE(glow->Lamp(), nullptr);
  EXPECT_FLOAT_EQ(glow->Lamp()->GetIntensity(), hit->GetIntensity());
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(hit->GetHelper("glow_helper", helper));
  // The glow is a child of the engine, so its local position is comparable with the helper's world
  // position.
  EXPECT_NEAR(glow->LocalMatrix()._41, helper->WorldMatrix()._41, 1e-3f);
  EXPECT_GT(glow->LocalMatrix()._41, 0.5f);  // on the shooter's side
  // Its source gone, the glow keeps the last brightness it was given.
  const float last = glow->Lamp()->GetIntensity();
  // Marking alone leaves the object in place; the clean-up removes it. The hit must not be touched
  // after that, which is why its last brightness was read beforehand.
  hit->MarkDiscarded();
  CleanUp();
  EXPECT_EQ(glow->ColorSource(), nullptr);
  glow->SetRenderStates();
  EXPECT_FLOAT_EQ(glow->Lamp()->GetIntensity(), last);
}

TEST_F(FXShieldTest, KeysGiveTheBrightnessBetweenTheirPair) {
  using Keys = FXShieldClass::IntensityKeys;
  // Key positions are percentages, but progress runs from 0 to 1. For 0.65 between the keys at 30
  // and 100: (65 - 30) / 70 = 0.5, halfway from 0.8 to 0, so 0.4. For 0.15 it is halfway from 1 to
  // 0.8, so 0.9. Two keys at the same position span no distance, so interpolating between them
  // would divide by zero.
  struct Case {
    Keys keys;
    float progress;
    bool found;
    float intensity;
  } const cases[] = {
      {{{0, 1}, {30, 0.8f}, {100, 0}}, 0.65f, true, 0.4f},
      {{{0, 1}, {30, 0.8f}, {100, 0}}, 0.15f, true, 0.9f},
      {{{50, 0.7f}}, 0.5f, false, 0},                // one key makes no pair
      {{{40, 0.6f}, {40, 0.2f}}, 0.4f, true, 0.6f},  // one position: the first one's
  };
  for (const Case& c : cases) {
    float intensity = 0;
    EXPECT_EQ(FXShieldClass::KeyIntensity(c.keys, c.progress, intensity), c.found);
    EXPECT_NEAR(intensity, c.intensity, 1e-5f);
  }
}

TEST_F(FXShieldTest, ALoopingHitLivesOnAndAModelWithoutPartsGoesAtOnce) {
  CMTreeClass empty;
  // The model holds a plain box and no animation, so a flash made from it has no part whose
  // playing could keep it alive.
  empty.sceneName = "bare";
  GeomObjStruct base = cmtool::MakeObject("base");
  cmtool::AddBox(base, {-1, -1, -1}, {1, 1, 1});
  cmtool::FitBox(base);
  empty.geomObjects.push_back(base);
  CMSaveTree(empty, folder_ + "/bare.cm");
  world_->AddMesh("bare", "{path = " + LuaQuote(folder_) + ", name = 'bare'}");
  AddFx("looping", "{type = 'shield', id = 'looping', mesh = 'shield_hit', loopanimation = '1'}");
  AddFx("bare", "{type = 'shield', id = 'bare', mesh = 'bare'}");
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  FXLaserClass* beam = Beam();
  auto* looping =
      dynamic_cast<FXShieldClass*>(FXSpawn({"", HandleText(Hex("looping")), HandleText(ship), HandleText(beam)}));
  ASSERT_NE(looping, nullptr);
  // That is 4 s, eight times the 0.5 s length of the animation.
  for (int frame = 0; frame < 100; ++frame) looping->TickTree(40);
  EXPECT_FALSE(looping->_Is(BRU_DISCARDED));

  // A second ship, because hits in quick succession on the same one are limited and the bare flash
  // might not be shown.
  world_->AddShipMesh("other");
  ShipClass* other = world_->Build("other");
  gEngine->AddChild(other);
  auto* bare =
      dynamic_cast<FXShieldClass*>(FXSpawn({"", HandleText(Hex("bare")), HandleText(other), HandleText(beam)}));
  ASSERT_NE(bare, nullptr);
  // A single short tick is enough: with nothing playing, the flash is discarded the first time it
  // checks.
  bare->TickTree(16);
  EXPECT_TRUE(bare->_Is(BRU_DISCARDED));
}

TEST_F(FXShieldTest, WrongShipsSpawnersAndColourOperationsAreReported) {
  AddFx("beam", "{type = 'laser', id = 'beam', lifetime = '1'}");
  FXLoadTemplates();
  TBaseRenderUnit* plain = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(plain);
  plain->SetName("plain");
  // This cannon never fires, so no laser can be found for it. That is what separates it from the
  // plain unit, which is the wrong type of spawner altogether.
  auto* cannon = TBaseRenderUnit::Create<CannonClass>(gEngine);
  gEngine->AddChild(cannon);
  cannon->SetName("gun");
  FXLaserClass* beam = Beam();
  // Each row has one wrong argument, and the expected message ends with the name of the unit at
  // fault: the target in the first row, the spawner in the other two.
  struct Case {
    TBaseRenderUnit* ship;
    TBaseRenderUnit* spawner;
    const char* message;
  } const cases[] = {
      {plain, beam, "FXShieldClass.SetFromDescStruct: not pdesc.ShieldBRU.IsClassType(TShipClass): plain"},
      {ship, plain, "FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: plain"},
      {ship, cannon, "FXShieldClass.SetFromDescStruct: not TEngine.GetLaserByFromBRU(pdesc.ShieldBRUSpawner,laser)gun"},
  };
  for (const Case& c : cases) {
    // Each on a fresh ship, so the quarter-second limit never hides the case.
    world_->AddShipMesh("fresh");
    ShipClass* fresh = world_->Build("fresh");
    gEngine->AddChild(fresh);
    // In the rows, the fixture's ship only means "a valid target" and is swapped for the fresh
    // one; the plain unit is kept, since it is the error being tested.
    TBaseRenderUnit* target = c.ship == ship ? fresh : c.ship;
    EXPECT_THROW(FXSpawn({"", HandleText(Hex("hit")), HandleText(target), HandleText(c.spawner)}),
                 vesk_test::ReportedFatal);
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
  auto* hit = dynamic_cast<FXShieldClass*>(Hex("hit"));
  // The brightness of a flash comes from its keys and progress, so setting it from outside is
  // reported as fatal.
  EXPECT_THROW(hit->SetIntensity(1), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXShieldClass.SetIntensity");
}

}  // namespace
