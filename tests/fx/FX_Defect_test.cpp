/*
 * Spawns defect marks on a ship from a described collision and follows them through their life.
 * Mark() fills a configuration with the ship, the collision and a scale, and the template builds
 * the mark from it. The tests cover the colour over time, the mark's place and direction on the
 * moving ship, its hand-over to the sprite renderer, and the error raised when no collision is
 * given.
 */
#include "fx/FX_Defect.h"

#include <gtest/gtest.h>

#include "fx/FX_Config.h"
#include "models/CM_CollisionInfo.h"
#include "render/RE_RenderOps.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;

// A collision the test describes: the other unit, the contact and the vector.
class FixedCollision : public TEngineObject, public IBRUCollisionInfo {
 public:
  void GetCollisionPoint(D3DVECTOR& out) override { out = point; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override {
    out = other;
    return other != nullptr;
  }
  void GetCollisionVector(D3DVECTOR& out) override { out = vector; }
  TBaseRenderUnit* other = nullptr;
  D3DXVECTOR3 point{0, 0, 0};
  D3DXVECTOR3 vector{1, 0, 0};
};

class FXDefectTest : public FXTest {
 protected:
  // The ship stands at (50, 0, 0) and the contact at (53, 1, 0), so the mark's place in the ship's
  // frame is (3, 1, 0). The collision vector keeps its default of +x.
  void SetUp() override {
    FXTest::SetUp();
    ship = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(ship);
    Move(D3DXVECTOR3(50, 0, 0));
    collision = new FixedCollision();
    collision->other = ship;
    collision->point = D3DXVECTOR3(53, 1, 0);  // on the ship's +x side
  }
  void TearDown() override {
    collision->Release();
    FXTest::TearDown();
  }
  // Updates the world matrix along with the local one, since marks are placed relative to it.
  void Move(const D3DXVECTOR3& to) {
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, to.x, to.y, to.z);
    ship->SetLocalMatrix(place);
    ship->SmartTransform(nullptr);
  }
  // The size is a factor on the template's own size, not a length.
  FXDefectClass* Mark(const std::string& id, float size) {
    FXConfigDefectClass* config = gFXConfigurator.GetDefectConfig();
    config->SetData(ship, collision, size);
    return dynamic_cast<FXDefectClass*>(Hex(id)->SpawnEffect2(config));
  }
  TBaseRenderUnit* ship = nullptr;
  FixedCollision* collision = nullptr;
};

// With SpawnTime the mark first fades in, and LifeTime counts from the end of that. For "in_out"
// at 2 s, one second of fading in is over and 1 of 2 seconds of fading out has passed, so each
// channel is half way, 0x80. Without SpawnTime the same half is reached at 1 s.
TEST_F(FXDefectTest, TheMarkFadesInThenOutBetweenItsTwoColours) {
  AddFx("in_out",
        "{type = 'defect', id = 'in_out', texture = 'FX/defect', LifeTime = '2', SpawnTime = '1', "
        "size = '3', color = 'FFFFFFFF', color2 = '00000000'}");
  AddFx("out",
        "{type = 'defect', id = 'out', texture = 'FX/defect', LifeTime = '2', size = '3', "
        "color = 'FFFFFFFF', color2 = '00000000'}");
  AddFx("steady",
        "{type = 'defect', id = 'steady', texture = 'FX/defect', LifeTime = '2', size = '3', "
        "color = '80402010'}");
  FXLoadTemplates();
  struct Case {
    const char* id;
    D3DCOLOR atStart, afterOneSecond, afterTwo;
  } const cases[] = {
      {"in_out", 0x00000000, 0xFFFFFFFF, 0x80808080},  // from color2 to color, then back
      {"out", 0xFFFFFFFF, 0x80808080, 0x00000000},     // no SpawnTime: from color at once
      {"steady", 0x80402010, 0x80402010, 0x80402010},  // no color2: constant
  };
  for (const Case& c : cases) {
    FXDefectClass* mark = Mark(c.id, 1);
    ASSERT_NE(mark, nullptr) << c.id;
    fx_test::TickUnit(mark, 0);
    EXPECT_EQ(mark->GetColor(), c.atStart) << c.id;
    fx_test::TickUnit(mark, 1000);
    // A tick of 0 adds no time; it brings the colour up to the time already passed before it is
    // read.
    fx_test::TickUnit(mark, 0);
    EXPECT_EQ(mark->GetColor(), c.afterOneSecond) << c.id;
    fx_test::TickUnit(mark, 1000);
    fx_test::TickUnit(mark, 0);
    EXPECT_EQ(mark->GetColor(), c.afterTwo) << c.id;
    EXPECT_FALSE(mark->_Is(BRU_DISCARDED)) << c.id;
    // At 2 s none of the marks may be gone yet, even those at the end of their LifeTime. Up to
    // three more seconds are allowed, and the loop stops at the discard so that a discarded mark
    // is not ticked again.
    for (int i = 0; i < 3 && !mark->_Is(BRU_DISCARDED); ++i) fx_test::TickUnit(mark, 1000);
    EXPECT_TRUE(mark->_Is(BRU_DISCARDED)) << c.id;
  }
}

TEST_F(FXDefectTest, AMarkLiesOnTheContactScaledByItsConfigurationAndRidesItsShip) {
  AddFx("scorch",
        "{type = 'defect', id = 'scorch', texture = 'FX/defect', LifeTime = '5', size = '3', "
        "color = 'FFFFFFFF'}");
  FXLoadTemplates();
  FXDefectClass* mark = Mark("scorch", 2);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Parent(), ship);
  // The template's 3 times the configuration's 2. The template itself must keep 3, or later marks
  // would grow with each spawn.
  EXPECT_FLOAT_EQ(mark->GetSize(), 6.0f);  // this mark only
  EXPECT_FLOAT_EQ(dynamic_cast<FXDefectClass*>(Hex("scorch"))->GetSize(), 3.0f);
  D3DXVECTOR3 local(mark->LocalMatrix()._41, mark->LocalMatrix()._42, mark->LocalMatrix()._43);
  EXPECT_NEAR(local.x, 3.0f, 1e-4f);
  EXPECT_NEAR(local.y, 1.0f, 1e-4f);
  // Its z axis is the collision's direction: it lies on the surface.
  EXPECT_NEAR(mark->LocalMatrix()._31, 1.0f, 1e-4f);
  Move(D3DXVECTOR3(0, 200, 0));
  // The ship moves to (0, 200, 0), and the unchanged local offset (3, 1, 0) puts the mark at (3,
  // 201, 0).
  mark->SmartTransform(&ship->WorldMatrix());
  D3DVECTOR world;
  mark->GetPosition(world);
  EXPECT_NEAR(world.x, 3.0f, 1e-4f);
  EXPECT_NEAR(world.y, 201.0f, 1e-4f);
  const D3DXMATRIX& lying = mark->GetBillboardMatrix();
  EXPECT_NEAR(lying._31, 1.0f, 1e-4f);  // the sprite faces along the normal, not the camera
}

TEST_F(FXDefectTest, AMarkIsHandedToTheAlphaSpriteRenderer) {
  AddFx("scorch",
        "{type = 'defect', id = 'scorch', texture = 'FX/defect', LifeTime = '5', size = '3', "
        "color = 'FFFFFFFF'}");
  FXLoadTemplates();
  FXDefectClass* mark = Mark("scorch", 1);
  RE_InstallRenderOps();
  IRendererOps* renderer = gEngine->GetRenderOps()->GetSpritesRenderer(FX_MATERIAL_ALPHA);
  ASSERT_NE(renderer, nullptr);
  // Empties the queue so that the count below covers this mark alone.
  renderer->Clear();
  mark->RenderSelf();
  auto* sprites = dynamic_cast<SpritesRendererDRClass*>(renderer);
  auto* batch = dynamic_cast<SpritesRendererClass*>(renderer);
  // The installed sprite renderer may be either of two classes, each with its own count. If it is
  // neither, -1 makes the check fail.
  const int32_t count = sprites ? sprites->ClientCount() : batch ? batch->ClientCount() : -1;
  EXPECT_EQ(count, 1);
}

TEST_F(FXDefectTest, AConfigurationWithoutCollisionIsReported) {
  AddFx("scorch",
        "{type = 'defect', id = 'scorch', texture = 'FX/defect', LifeTime = '5', size = '3', "
        "color = 'FFFFFFFF'}");
  FXLoadTemplates();
  FXConfigDefectClass* config = gFXConfigurator.GetDefectConfig();
  // SetData accepts the null collision; the error is raised only when the spawn asks for it.
  config->SetData(ship, nullptr, 1);
  EXPECT_THROW(Hex("scorch")->SpawnEffect2(config), vesk_test::ReportedFatal);
  // Stops here if nothing was logged, because front() needs a non-empty list. The first message is
  // the one compared, so later ones do not matter.
  ASSERT_FALSE(errors_.Messages().empty());
  EXPECT_EQ(errors_.Messages().front(),
            "FXDefectClass.SetFromDescStruct: _fConfig.QueryInterface IID_BRUCollisionInfom");
}

}  // namespace
