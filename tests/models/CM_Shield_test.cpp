/*
 * Tests a ship's ellipsoid shield from loading to hit testing. Loading takes the matrix of the
 * model's shield object if there is one and otherwise derives it from the box of the ship's first
 * render object; it also looks up an effect template by name in a global list. The tests reach the
 * shield through the ship's game operations, then check the matrix, the effect, copies of both and
 * the points where segments meet the ellipsoid. Tests that use effects replace the global template
 * list under a guard.
 */
#include "models/CM_Shield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "models/CM_Parser.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_RenderObject.h"
#include "tests/models/GameOpsFixtures.h"
#include "tests/support/MathsAsserts.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;
using vesk_test::ExpectVectorNear;

// A unit whose first render object has the box (-1, -2, -3) .. (1, 2, 3).
class Shield : public gameops_test::GameOpsTest {
 protected:
  Shield() {
    box_->boxMin = D3DXVECTOR3(-1.0f, -2.0f, -3.0f);
    box_->boxMax = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  }
  // The ships are locals of the tests, so they are gone before the fixture gives up its own hold
  // on the box.
  ~Shield() override { box_->Free(); }

  IEllipsoidShield* ShieldOf(TBaseRenderUnit* unit) {
    IGameInterface* game = nullptr;
    unit->GetGameInterface(game);
    IEllipsoidShield* shield = nullptr;
    game->GetShield(shield);
    return shield;
  }
  static D3DXMATRIX Scaling(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
  }
  // Besides the three semi-axes this checks that no X translation got in, which matters for a ship
  // placed away from the origin.
  static void ExpectDiagonal(IEllipsoidShield* shield, float x, float y, float z) {
    D3DXMATRIX m;
    shield->GetMatrix(m);
    EXPECT_FLOAT_EQ(m._11, x);
    EXPECT_FLOAT_EQ(m._22, y);
    EXPECT_FLOAT_EQ(m._33, z);
    EXPECT_FLOAT_EQ(m._41, 0.0f);
  }

  TRenderObject* box_ = new TRenderObject();
};

// The ship's box scaled by 3 would give semi-axes 6, 12 and 18, so the object's 10, 20 and 30 show
// which source was used. The object's translation is kept too, and the ship's scale is not applied
// to it.
TEST_F(Shield, TheModelsShieldObjectWinsOverTheShipsBox) {
  UnitPtr ship = MakeUnit(Scaling(3.0f, 3.0f, 3.0f));
  ship->AddRO(box_);
  CMTreeClass tree;
  GeomObjStruct object;
  object.names.name = "SHIELD";
  object.matrix = Scaling(10.0f, 20.0f, 30.0f) * Translation(1.0f, 2.0f, 3.0f);
  tree.geomObjects.push_back(object);
  IEllipsoidShield* shield = ShieldOf(ship.get());
  shield->LoadFromCMTree(&tree, "");
  D3DXMATRIX m;
  shield->GetMatrix(m);
  EXPECT_EQ(D3DXMATRIX(m), D3DXMATRIX(object.matrix));
  // Starts as a non-null pointer, so the null afterwards shows that the call clears it when there
  // is no effect.
  TBaseRenderUnit* effect = ship.get();
  EXPECT_FALSE(shield->GetShieldEffect(effect));
  EXPECT_EQ(effect, nullptr);
}

TEST_F(Shield, WithoutAShieldObjectTheScaledBoxExtentsBecomeTheSemiAxes) {
  UnitPtr ship = MakeUnit(Scaling(2.0f, 3.0f, 0.5f) * Translation(50.0f, 0.0f, 0.0f));
  ship->AddRO(box_);
  CMTreeClass tree;
  IEllipsoidShield* shield = ShieldOf(ship.get());
  shield->LoadFromCMTree(&tree, "");
  // The semi-axes are the full box extents times the scale, not half of them: 2*2=4, 4*3=12,
  // 6*0.5=3. The ship's place at x=50 leaves no trace.
  ExpectDiagonal(shield, 4.0f, 12.0f, 3.0f);
  // Scaling the ship later changes the shield only when it is built again.
  PlaceUnit(ship.get(), Scaling(1.0f, 1.0f, 1.0f));
  ExpectDiagonal(shield, 4.0f, 12.0f, 3.0f);
  shield->LoadFromCMTree(&tree, "");
  ExpectDiagonal(shield, 2.0f, 4.0f, 6.0f);
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();

  // With neither a shield object nor a render object there is nothing to size the shield from, and
  // loading ends in a fatal report.
  UnitPtr bare = MakeUnit();
  EXPECT_EQ(FatalOf([&] { ShieldOf(bare.get())->LoadFromCMTree(&tree, ""); }),
            "ShipClass.GetEllipseMatrix: ROList.Count<1 [BASE]");
}

TEST_F(Shield, TheEffectTemplateIsKeptAndCopiesShareMatrixAndEffect) {
  UnitPtr effect = MakeUnit();
  effect->SetName("fx_shield_blue");
  // Declared after the effect unit, so it is destroyed first and the global list is put back
  // before the effect ends.
  vesk_test::RestoreGlobals<std::vector<TBaseRenderUnit*>> restoreTemplates(gFXTemplates);
  gFXTemplates = {effect.get()};
  UnitPtr ship = MakeUnit();
  ship->AddRO(box_);
  CMTreeClass tree;
  IEllipsoidShield* shield = ShieldOf(ship.get());
  shield->LoadFromCMTree(&tree, "fx_shield_blue");
  TBaseRenderUnit* found = nullptr;
  EXPECT_TRUE(shield->GetShieldEffect(found));
  EXPECT_EQ(found, effect.get());
  // The game operations' copy carries a copy of the shield for its unit.
  UnitPtr other = MakeUnit();
  IGameInterface* game = nullptr;
  ship->GetGameInterface(game);
  auto* copiedOps = dynamic_cast<GameOpsClass*>(game->CreateCopy(other.get()));
  ASSERT_NE(copiedOps, nullptr);
  IEllipsoidShield* copy = nullptr;
  copiedOps->GetShield(copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shield);
  D3DXMATRIX original, copied;
  shield->GetMatrix(original);
  copy->GetMatrix(copied);
  EXPECT_EQ(copied, original);
  found = nullptr;
  EXPECT_TRUE(copy->GetShieldEffect(found));
  EXPECT_EQ(found, effect.get());
  // The same shield is answered on every later query.
  EXPECT_EQ(ShieldOf(ship.get()), shield);
  // The copy was made at the test's request and is freed here, while the unit it was made for
  // still exists.
  copiedOps->Free();
}

TEST_F(Shield, AReloadedEffectTemplateIsNotAnsweredOnceTheOldOneIsGone) {
  TBaseRenderUnit* effect = TBaseRenderUnit::Create(nullptr);
  effect->SetName("fx_shield_red");
  vesk_test::RestoreGlobals<std::vector<TBaseRenderUnit*>> restoreTemplates(gFXTemplates);
  gFXTemplates = {effect};
  UnitPtr ship = MakeUnit();
  ship->AddRO(box_);
  CMTreeClass tree;
  IEllipsoidShield* shield = ShieldOf(ship.get());
  shield->LoadFromCMTree(&tree, "fx_shield_red");
  // Taken while the template is alive, so that both the shield and its copy have a link to lose.
  IEllipsoidShield* copy = shield->CreateCopy(ship.get());
  // The effects discard their templates when they load the table again.
  gFXTemplates.clear();
  // Neither shield is told about this. Once the destroy manager has run the template no longer
  // exists, and both must answer that they have no effect instead of handing out the old pointer.
  effect->DiscardBRU();
  effect->Release();
  gDestroyManager->Process();
  for (IEllipsoidShield* s : {shield, copy}) {
    TBaseRenderUnit* found = ship.get();
    EXPECT_FALSE(s->GetShieldEffect(found));
    EXPECT_EQ(found, nullptr);
  }
}

TEST_F(Shield, SegmentsEnterTheEllipsoidAroundTheShipsCentre) {
  // A ship at (100, 0, 0) turned a quarter about Z: its shield's X axis
  // (semi-axis 10) lies along world Y, its Y axis (semi-axis 20) along -X.
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, std::numbers::pi_v<float> / 2);
  UnitPtr ship = MakeUnit(turn * Translation(100.0f, 0.0f, 0.0f));
  ship->AddRO(box_);
  auto* shield = dynamic_cast<EllipsoidShieldClass*>(ShieldOf(ship.get()));
  shield->SetMatrix(Scaling(10.0f, 20.0f, 5.0f));
  BoundingSphereStruct* sphere = nullptr;
  ship->GetBoundingSphere(sphere);
  // Cases are laid out from the bounding sphere's centre, because the ellipsoid is tested around
  // that point.
  const D3DXVECTOR3 c = sphere->worldCentre;
  // The expected point is where the line first enters, seen from a. The third case stops at Z -30,
  // short of the surface at -5, and still counts as a hit, so the segment's end does not limit the
  // test. The fourth runs at height 6, above the Z semi-axis of 5, and misses. The fifth has equal
  // ends, so it has no direction and is turned down.
  struct Case {
    const char* name;
    D3DXVECTOR3 a, b;
    bool hit;
    D3DXVECTOR3 point;
  } const cases[] = {
      {"along world Y, meets the 10 semi-axis", c + D3DXVECTOR3(0, -50, 0), c, true, c + D3DXVECTOR3(0, -10, 0)},
      {"along world X, meets the 20 semi-axis", c + D3DXVECTOR3(60, 0, 0), c, true, c + D3DXVECTOR3(20, 0, 0)},
      {"ends before the shield on a crossing line", c + D3DXVECTOR3(0, 0, -50), c + D3DXVECTOR3(0, 0, -30), true,
       c + D3DXVECTOR3(0, 0, -5)},
      {"passes beside it", c + D3DXVECTOR3(-50, 0, 6), c + D3DXVECTOR3(50, 0, 6), false, {}},
      {"too short to test", c + D3DXVECTOR3(0, 0, -50), c + D3DXVECTOR3(0, 0, -50), false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    D3DVECTOR hit{};
    EXPECT_EQ(shield->IntersectSegment(k.a, k.b, hit), k.hit);
    // The point is compared only for hits, since a miss promises nothing about it.
    if (k.hit) ExpectVectorNear(hit, k.point, 1e-3f);
  }
  // A flat shield cannot be inverted: no hit, and no point made of infinities.
  shield->SetMatrix(Scaling(10.0f, 20.0f, 0.0f));
  D3DVECTOR hit{};
  EXPECT_FALSE(shield->IntersectSegment(c + D3DXVECTOR3(0, -50, 0), c, hit));
  // The flat shield is answered with a plain false; no error is reported for it.
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

}  // namespace
