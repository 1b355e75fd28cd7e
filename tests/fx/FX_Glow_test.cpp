/*
 * Spawns glows from a template on a target unit and checks their lamp, their place and their end.
 * The fixture puts the target at y = 40 and leaves loading the templates to each test, so a test
 * can change the settings first. A spawned glow is a copy of the template with its own lamp.
 */
#include "fx/FX_Glow.h"

#include <gtest/gtest.h>

#include "models/CM_Lamps.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;

class FXGlowTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    AddFx("fx_simple_lamp", "{type = 'particle', id = 'fx_simple_lamp'}");  // the lamp's sprite
    AddFx("glow", "{type = 'glow', id = 'glow', size = '4', color = 'FF80C0FF', texture = 'FX/glow.bmp'}");
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 0, 40, 0);
    target->SetLocalMatrix(place);
    target->SmartTransform(nullptr);
  }
  FXGlowClass* Spawn() {
    FXDescrStruct desc{};
    desc.GlowTargetBRU = target;
    return dynamic_cast<FXGlowClass*>(gEngine->SpawnEffect(Hex("glow"), &desc));
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXGlowTest, AGlowCarriesAStaticLampOfItsColourAndFollowsItsTarget) {
  FXLoadTemplates();
  FXGlowClass* glow = Spawn();
  ASSERT_NE(glow, nullptr);
  ASSERT_NE(glow->Lamp(), nullptr);
  EXPECT_NE(glow->Lamp()->Name().find("glowlamp"), std::string::npos);
  // The template stays loaded beside its copies, so a shared lamp would show here as the same
  // pointer.
  EXPECT_NE(glow->Lamp(), dynamic_cast<FXGlowClass*>(Hex("glow"))->Lamp());  // the copy's own lamp
  EXPECT_EQ(glow->Lamp()->Parent(), glow);
  EXPECT_EQ(glow->Lamp()->GetColor(), 0xFF80C0FFu);
  EXPECT_TRUE(glow->Lamp()->_Is(LAMP_STATIC));
  glow->SetRenderStates();
  EXPECT_FLOAT_EQ(glow->LocalMatrix()._42, 40.0f);
}

TEST_F(FXGlowTest, InTheLowEffectsModeAGlowStaysWhereItWasSpawned) {
  SetIni("poorfx", "1");
  FXLoadTemplates();
  FXGlowClass* glow = Spawn();
  ASSERT_NE(glow, nullptr);
  EXPECT_FALSE(glow->HasCarrier());
  glow->SetRenderStates();
  EXPECT_FLOAT_EQ(glow->LocalMatrix()._42, 0.0f);
  SetIni("poorfx", "0");
}

TEST_F(FXGlowTest, AGlowWhoseTargetGoesIsDiscarded) {
  FXLoadTemplates();
  FXGlowClass* glow = Spawn();
  // Counted with the glow already alive, so its end must lower the count by exactly one.
  const int32_t live = FXGlowClass::LiveCount();
  target->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(glow->_Is(BRU_DISCARDED));
  // The first clean-up takes the target and leaves the glow discarded; the count is compared after
  // a second one has run.
  CleanUp();
  EXPECT_EQ(FXGlowClass::LiveCount(), live - 1);
}

}  // namespace
