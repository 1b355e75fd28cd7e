// The ships' effect services as the effects fill them: jets at the nozzles,
// lamp sprites, helper sounds.
#include <gtest/gtest.h>

#include "fx/FX_Jet.h"
#include "fx/FX_Sound.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Lamps.h"
#include "render/RE_Nozzles.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;
using fx_test::TickUnit;

TEST_F(FXTest, AShipGetsItsJetsLampSpritesAndHumFromTheDemoEffects) {
  LoadDemoEffects();
  world_->AddShipMesh("jetship",
                      "nozzles = {{helper_name = 'nozzle01', fx_name = 'fx_fighter_jet', size = '1.2', "
                      "texture = 'fx/flare', color = 'FF80C0FF', percents = '15', frequency = '12'}}, "
                      "helpersound = {'fx_fighter_hum'}");
  ship_test::UnitPtr<ShipClass> ship(world_->Build("jetship"));
  INozzlesController* nozzles = ship->GetNozzlesController();
  ASSERT_NE(nozzles, nullptr);
  ASSERT_EQ(nozzles->GetJets().size(), 1u);
  auto* jet = dynamic_cast<FXJetClass*>(nozzles->GetJets()[0]->jet);
  ASSERT_NE(jet, nullptr);
  EXPECT_TRUE(jet->_Is(FXJET_EMIT));
  TBaseRenderUnit* nozzle = nullptr;
  ASSERT_TRUE(jet->Carrier()->GetTargetBRU(nozzle));
  EXPECT_EQ(nozzle->Name().rfind("nozzle01", 0), 0u);

  // Full thrust halves nothing; half the life factor halves the jet's life.
  ship->GetNozzlesDriver()->Update(1.0f, 0.5f, 1.0f);
  EXPECT_FLOAT_EQ(jet->CurrentLifeTime(), 0.01f * 0.5f);

  // The nozzle's lamp draws an effect particle of "fx_simple_lamp", kept alive by the lamp.
  ASSERT_EQ(nozzles->GetLamps().size(), 1u);
  auto* lamp = dynamic_cast<TLampClass*>(nozzles->GetLamps()[0]);
  ASSERT_NE(lamp, nullptr);
  auto* sprite = dynamic_cast<FXParticleClass*>(lamp->GetSprite());
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetTemplate(), Hex("fx_simple_lamp"));
  lamp->SetIntensity(0.5f);
  EXPECT_EQ(sprite->GetColor(), ScaleColor(0xFF80C0FF, 0.5f));
  TickUnit(sprite, 1e6f);  // the lamp's sprite is not aged
  EXPECT_FALSE(sprite->_Is(BRU_DISCARDED));
  EXPECT_EQ(sprite->GetColor(), ScaleColor(0xFF80C0FF, 0.5f));

  // The engine hum: a looping sound effect on the ship that follows it.
  FXSoundClass* hum = nullptr;
  for (TBaseRenderUnit* child : *ship->ChildsBRU())
    if (auto* sound = dynamic_cast<FXSoundClass*>(child); sound && sound->GetTemplate() == Hex("fx_fighter_hum"))
      hum = sound;
  ASSERT_NE(hum, nullptr);
  EXPECT_EQ(hum->Target(), ship.get());
  EXPECT_EQ(errors_.ReadLog("errlog.txt"), "");
}

}  // namespace
