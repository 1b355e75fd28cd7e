// Jets, sounds, bursts and smoke trails at work on the null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/FX_Burst.h"
#include "fx/FX_Jet.h"
#include "fx/FX_Smoke.h"
#include "fx/FX_Sound.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "tests/fx/FXFakes.h"
#include "tests/fx/FXWorld.h"
#include "tests/support/FreePtr.h"

namespace {

using fx_test::FakePosition;
using fx_test::FakeSound;
using fx_test::FXTest;
using fx_test::TickUnit;

// --- jets

class FXJetTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    AddFx("spark", "{type = 'particle', id = 'spark'}");
    AddFx("ribbon", "{type = 'nozzlejet', id = 'ribbon', lifetime = '0.5', thickness = '2', color = 'FF8080FF'}");
    AddFx("sparks", "{type = 'nozzlejet', id = 'sparks', lifetime = '1', thickness = '10', particles = {'spark'}}");
    FXLoadTemplates();
    nozzle = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(nozzle);
    SetIni("nozzlesEnable", "1");
  }
  FXJetClass* Jet(const std::string& id) {
    FXDescrStruct desc{};
    desc.JetBRU = nozzle;
    auto* jet = dynamic_cast<FXJetClass*>(gEngine->SpawnEffect(Hex(id), &desc));
    EXPECT_NE(jet, nullptr);
    position = new FakePosition();
    position->unit = nozzle;
    jet->SetCarrier(position);
    return jet;
  }
  TBaseRenderUnit* nozzle = nullptr;
  FakePosition* position = nullptr;
};

TEST_F(FXJetTest, NozzlesOffLeaveJetsStill) {
  SetIni("nozzlesEnable", "0");
  FXJetClass* jet = Jet("ribbon");
  position->velocity = D3DXVECTOR3(100, 0, 0);
  for (int i = 0; i < 5; ++i) TickUnit(jet, 20);
  EXPECT_TRUE(jet->Points().empty());
}

TEST_F(FXJetTest, AJetAtRestDrawsNoTrail) {
  FXJetClass* jet = Jet("ribbon");
  for (int i = 0; i < 10; ++i) {
    TickUnit(jet, 20);
    EXPECT_LE(jet->Points().size(), 1u);
  }
}

TEST_F(FXJetTest, ARibbonIsAsLongAsTheScaledLifetime) {
  FXJetClass* jet = Jet("ribbon");
  jet->ScaleLifeTime(0.5f);
  position->velocity = D3DXVECTOR3(100, 0, 0);
  for (int i = 0; i < 50; ++i) {
    position->position.x += 2;  // 100 units a second in 20 ms steps
    TickUnit(jet, 20);
  }
  ASSERT_GE(jet->Points().size(), 2u);
  const float length = position->position.x - jet->Points().front().position.x;
  EXPECT_NEAR(length, 25.0f, 2.5f);  // about 0.25 s of flight
  EXPECT_EQ(jet->Points().front().colour >> 24, 0xFFu);
}

// A trail sampled every 2 units draws from the nozzle to its end in
// segments of at least 10, where dropping each point closer than 10 to the
// next one left nothing to draw.
TEST_F(FXJetTest, ADenselySampledRibbonDrawsFromTheNozzleToItsEnd) {
  FXJetClass* jet = Jet("ribbon");
  position->velocity = D3DXVECTOR3(100, 0, 0);
  for (int i = 0; i < 50; ++i) {
    position->position.x += 2;
    TickUnit(jet, 20);
  }
  const std::vector<FXJetClass::Corner>& corners = jet->BuildRibbon(IdentityMatrix);
  ASSERT_GE(corners.size(), 8u);
  float newest = -1e9f, oldest = 1e9f;
  for (const FXJetClass::Corner& corner : corners) {
    newest = std::max(newest, corner.position.x);
    oldest = std::min(oldest, corner.position.x);
    EXPECT_NEAR(std::fabs(corner.position.y), 2.0f, 0.01f);  // the thickness to each side
  }
  EXPECT_FLOAT_EQ(newest, position->position.x);
  EXPECT_GE(newest - oldest, 30.0f);  // of the 0.5 s (50 units) trail
  for (size_t quad = 0; quad < corners.size(); quad += 4)
    EXPECT_GE(std::fabs(corners[quad].position.x - corners[quad + 1].position.x), 10.0f);
}

// Whatever the frame time, even one longer than the jet's life, the ribbon
// runs from the nozzle to lifetime x speed behind it and fades to black
// there: no longer (a long frame's whole way as one piece) and not nothing.
TEST_F(FXJetTest, ARibbonRunsItsLifetimeBehindTheNozzleAtAnyFrameTime) {
  constexpr float kSpeed = 200, kLength = 0.5f * 0.2f * kSpeed;  // the scaled 0.1 s
  for (const float frameMs : {5.0f, 16.0f, 40.0f, 150.0f, 2000.0f}) {
    SCOPED_TRACE(frameMs);
    FXJetClass* jet = Jet("ribbon");
    jet->ScaleLifeTime(0.2f);
    position->velocity = D3DXVECTOR3(kSpeed, 0, 0);
    for (float ms = 0; ms < 4000; ms += frameMs) {
      position->position.x += kSpeed * frameMs * 0.001f;
      TickUnit(jet, frameMs);
    }
    const std::vector<FXJetClass::Corner>& corners = jet->BuildRibbon(IdentityMatrix);
    ASSERT_GE(corners.size(), 4u);
    float newest = -1e9f, oldest = 1e9f;
    for (const FXJetClass::Corner& corner : corners) {
      newest = std::max(newest, corner.position.x);
      oldest = std::min(oldest, corner.position.x);
    }
    EXPECT_FLOAT_EQ(newest, position->position.x);
    EXPECT_NEAR(newest - oldest, kLength, 0.01f * kLength);
    EXPECT_NE(corners.front().colour & 0x00FFFFFF, 0u);
    EXPECT_EQ(corners[corners.size() - 2].colour & 0x00FFFFFF, 0u);  // the end's corners are black
  }
}

TEST_F(FXJetTest, ParticleJetsLayParticlesEvenlyAndNoneOverAJump) {
  FXJetClass* jet = Jet("sparks");
  jet->_Set(FXJET_EMIT);
  position->velocity = D3DXVECTOR3(1000, 0, 0);
  position->position.x = 16;  // 3.2 half thicknesses
  TickUnit(jet, 20);
  ASSERT_EQ(jet->ChildCount(), 3);
  for (int i = 0; i < 3; ++i) {
    auto* particle = dynamic_cast<FXParticleClass*>((*jet->ChildsBRU())[i]);
    ASSERT_NE(particle, nullptr);
    EXPECT_FLOAT_EQ(particle->Position().x, 5.0f * (i + 1));
    EXPECT_FLOAT_EQ(particle->GetSize(), 5.0f);
  }
  position->position.x += 100;  // a jump
  TickUnit(jet, 20);
  EXPECT_EQ(jet->ChildCount(), 3);
  position->position.x += 6;
  TickUnit(jet, 20);
  EXPECT_EQ(jet->ChildCount(), 4);  // emission goes on from the jump's end
}

// A nozzle given out again by its pool ends the jet's carrier while the jet
// asks where it is: the trail runs out, where the jet went on to ask the
// carrier it had just let go of for its velocity.
TEST_F(FXJetTest, AJetWhoseNozzleItsPoolGaveOutAgainRunsOut) {
  FXDescrStruct desc{};
  desc.JetBRU = nozzle;
  auto* jet = dynamic_cast<FXJetClass*>(gEngine->SpawnEffect(Hex("ribbon"), &desc));
  ASSERT_NE(jet, nullptr);
  TickUnit(jet, 20);
  ASSERT_NE(jet->Carrier(), nullptr);
  nozzle->DropHandle();  // as its pool does
  nozzle->RenewHandle();
  TickUnit(jet, 20);
  EXPECT_EQ(jet->Carrier(), nullptr);
  EXPECT_TRUE(jet->_Is(FXJET_FINISH));
}

TEST_F(FXJetTest, AFinishingJetGoesBackToItsPool) {
  FXJetClass* jet = Jet("ribbon");
  ObjManagerClass* pool = gBRUMan->Jets()->Pool();
  const int32_t inUse = pool->GetCount();
  position->velocity = D3DXVECTOR3(100, 0, 0);
  for (int i = 0; i < 5; ++i) {
    position->position.x += 2;
    TickUnit(jet, 20);
  }
  jet->_Set(FXJET_FINISH);
  for (int i = 0; i < 40 && !jet->_Is(BRU_DISCARDED); ++i) TickUnit(jet, 20);
  EXPECT_TRUE(jet->_Is(BRU_DISCARDED));
  EXPECT_EQ(jet->Carrier(), nullptr);
  CleanUp();
  EXPECT_EQ(pool->GetCount(), inUse - 1);
}

// Jets fill and draw their ribbons one after the other through one render
// object, made by the first jet that draws and freed with the last of them:
// a jet draws on while another that drew is freed, and after the last went
// a new jet draws again (the sanitizer build sees any freed object used).
TEST_F(FXJetTest, JetsDrawThroughOneRenderObjectFreedWithTheLastOfThem) {
  const auto draw = [](FXJetClass* jet) {
    gD3DDevice->BeginScene();
    jet->RenderSelf();
    gD3DDevice->EndScene();
  };
  const auto draws = [] {
    const std::vector<std::string>& log = D3D9CallLog(gD3DDevice);
    return std::count_if(log.begin(), log.end(),
                         [](const std::string& line) { return line.starts_with("DrawIndexedPrimitive("); });
  };
  std::vector<FakePosition*> carriers;
  const auto ownJet = [&] {  // not pooled: freed on its own
    auto* jet = dynamic_cast<FXJetClass*>(TBaseRenderUnit::CreateOfClass(&NewRenderUnit<FXJetClass>, nullptr));
    carriers.push_back(new FakePosition());
    carriers.back()->unit = nozzle;
    jet->SetCarrier(carriers.back());
    return jet;
  };
  const auto fly = [&](std::initializer_list<FXJetClass*> jets) {
    for (FakePosition* carrier : carriers) carrier->velocity = D3DXVECTOR3(100, 0, 0);
    for (int i = 0; i < 20; ++i) {
      for (FakePosition* carrier : carriers) carrier->position.x += 2;
      for (FXJetClass* jet : jets) TickUnit(jet, 20);
    }
  };
  FXJetClass* pooled = Jet("ribbon");
  carriers.push_back(position);
  FXJetClass* own = ownJet();
  fly({pooled, own});
  D3D9ClearCallLog(gD3DDevice);
  draw(own);
  draw(pooled);
  EXPECT_EQ(draws(), 2);
  own->Free();
  carriers.erase(carriers.begin() + 1);
  draw(pooled);
  EXPECT_EQ(draws(), 3);
  pooled->MarkDiscarded();  // back to its pool, still holding the object
  CleanUp();
  FreeTemplates();
  FX_FreeBRUMan();  // freed with its pool, the last that drew
  carriers.clear();
  FXJetClass* later = ownJet();
  fly({later});
  draw(later);
  EXPECT_EQ(draws(), 4);
  later->Free();
}

TEST_F(FXJetTest, TheNozzlesGetJetsFromTheirTemplates) {
  TBaseRenderUnit* jetUnit = RE_GetNozzleJetService()->SpawnJet("ribbon", gEngine, nozzle);
  auto* jet = dynamic_cast<FXJetClass*>(jetUnit);
  ASSERT_NE(jet, nullptr);
  EXPECT_TRUE(jet->_Is(FXJET_NOZZLEJET));
  EXPECT_FLOAT_EQ(jet->GetThickness(), 2.0f);
  EXPECT_EQ(jet->Name(), "ribbon");
  EXPECT_THROW(RE_GetNozzleJetService()->SpawnJet("spark", gEngine, nozzle), vesk_test::ReportedFatal);
}

TEST_F(FXJetTest, TwoParticleTemplatesAreReported) {
  AddFx("two", "{type = 'nozzlejet', id = 'two', particles = {'spark', 'spark'}}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "FXJetClass.CreateFromLua: two: particle can be one only");
}

TEST_F(FXJetTest, DividingKeysOfNothingAreReportedAtLoad) {
  AddFx("thin", "{type = 'nozzlejet', id = 'thin', thickness = '0'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "Exception zks2f: _str=0: FXJetClass.CreateFromLua: Thickness");
}

// --- sounds

class FXSoundTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    auto fake = std::make_unique<FakeSound>();
    sound = fake.get();
    gSoundEngine = std::move(fake);
    AddFx("shot", "{type = 'sound', id = 'shot', name = 'sounds/gun.wav'}");
    AddFx("hum",
          "{type = 'sound', id = 'hum', name = 'sounds/engine.wav', loop = '1', minrange = '100', "
          "maxrange = '50', priority = '3'}");
    FXLoadTemplates();
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
    target->SetName("ship");
  }
  void TearDown() override {
    if (gSoundEngine.get() == sound)  // still the fake: its instances go
      for (const FakeSound::Play& play : sound->plays)
        if (TEngineObject::FromHandle(play.handle) == play.controller) play.controller->Free();
    FXTest::TearDown();
  }
  FXSoundClass* Spawn(const std::string& id) {
    FXDescrStruct desc{};
    desc.SoundTargetBRU = target;
    return dynamic_cast<FXSoundClass*>(target->SpawnEffect(Hex(id), &desc));
  }
  FakeSound* sound = nullptr;
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXSoundTest, TemplatesLoadTheirFileAndPlayWithTheirRanges) {
  ASSERT_EQ(sound->files.size(), 2u);
  EXPECT_EQ(sound->files[0], gDataPath + "sounds/engine.wav");  // "hum" sorts first
  FXSoundClass* shot = Spawn("shot");
  FXSoundClass* hum = Spawn("hum");
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(hum, nullptr);
  ASSERT_EQ(sound->plays.size(), 2u);
  EXPECT_EQ(sound->plays[0].minDistance, 100);
  EXPECT_EQ(sound->plays[0].maxDistance, 1000);
  EXPECT_EQ(sound->plays[0].priority, 1);
  EXPECT_EQ(sound->plays[1].minDistance, 100);  // the sound engine widens 50 to 1100
  EXPECT_EQ(sound->plays[1].maxDistance, 50);
  EXPECT_EQ(hum->Name(), "ship.hum_" + ObjToHex(hum));
}

TEST_F(FXSoundTest, AOneShotSoundGoesWhenItsInstanceEnds) {
  FXSoundClass* shot = Spawn("shot");
  shot->MarkDiscarded();  // a one-shot sound is not stopped by a release
  EXPECT_FALSE(shot->_Is(BRU_DISCARDED));
  sound->plays[0].controller->Free();
  EXPECT_TRUE(shot->_Is(BRU_DISCARDED));
}

TEST_F(FXSoundTest, ALoopingSoundGoesWithItsTarget) {
  FXDescrStruct desc{};
  desc.SoundTargetBRU = target;
  auto* hum = dynamic_cast<FXSoundClass*>(gEngine->SpawnEffect(Hex("hum"), &desc));
  ASSERT_NE(hum, nullptr);
  target->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(hum->_Is(BRU_DISCARDED));
}

TEST_F(FXSoundTest, AOneShotSoundThatStartedNothingGoesAtOnceALoopingOneStays) {
  world_->SetSound(true);  // sound on, but no 3D instance ever starts
  FXSoundClass* shot = Spawn("shot");
  FXSoundClass* hum = Spawn("hum");
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(hum, nullptr);
  EXPECT_TRUE(shot->_Is(BRU_DISCARDED));
  EXPECT_FALSE(hum->_Is(BRU_DISCARDED));
}

TEST_F(FXSoundTest, SoundVelocityGrowsWithSpeedAndStaysBelow800) {
  EXPECT_NEAR(FXSoundClass::SoundVelocity(D3DXVECTOR3(300, 0, 0)).x, 400.0f, 1.0f);
  EXPECT_LT(FXSoundClass::SoundVelocity(D3DXVECTOR3(0, 1e7f, 0)).y, 801.0f);
  EXPECT_EQ(FXSoundClass::SoundVelocity(D3DXVECTOR3(0, 0, 0)).x, 0.0f);
}

TEST_F(FXSoundTest, NothingIsCopiedWhileSoundIsOff) {
  world_->SetSound(false);
  EXPECT_EQ(Spawn("shot"), nullptr);
}

// --- bursts

class FXBurstTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    AddFx("spark", "{type = 'particle', id = 'spark'}");
    const std::string keys =
        "particleID = 'spark', numParticles = '5', vmin = '0', vmax = '0', MinSize = '1', "
        "MaxSize = '1', MinLifeTime = '0.1', MaxLifeTime = '0.1', color = 'FFFF0000', "
        "friction = '0'";
    AddFx("stuck", "{type = 'burst', id = 'stuck', " + keys + "}");
    AddFx("loose", "{type = 'burst', id = 'loose', notattached = '1', color2 = '00000000', " + keys + "}");
    FXLoadTemplates();
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
    target->SetWorldPosition(D3DXVECTOR3(10, 0, 0));
  }
  FXBurstClass* Spawn(const std::string& id) {
    return dynamic_cast<FXBurstClass*>(FXSpawn({"", FXLuaText("fx", id, "hex"), HandleText(target), ""}));
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXBurstTest, AttachedBurstsMoveWithTheirUnitNotAttachedOnesStay) {
  FXBurstClass* stuck = Spawn("stuck");
  FXBurstClass* loose = Spawn("loose");
  ASSERT_NE(stuck, nullptr);
  ASSERT_NE(loose, nullptr);
  TBaseRenderUnit* helper = loose->OwnHelper();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->Name().rfind("!attached", 0), 0u);
  target->SetWorldPosition(D3DXVECTOR3(50, 0, 0));
  TickUnit(stuck, 20);
  TickUnit(loose, 20);
  EXPECT_FLOAT_EQ(stuck->WorldMatrix()._41, 50.0f);
  EXPECT_FLOAT_EQ(loose->WorldMatrix()._41, 10.0f);
}

TEST_F(FXBurstTest, ParticlesWithoutASecondColourKeepTheFirst) {
  FXBurstClass* stuck = Spawn("stuck");
  ASSERT_EQ(stuck->ChildCount(), 5);
  auto* particle = dynamic_cast<FXParticleClass*>((*stuck->ChildsBRU())[0]);
  EXPECT_EQ(particle->StartColor(), 0xFFFF0000u);
  EXPECT_EQ(particle->EndColor(), 0xFFFF0000u);
  EXPECT_EQ(dynamic_cast<FXParticleClass*>((*Spawn("loose")->ChildsBRU())[0])->EndColor(), 0u);
}

TEST_F(FXBurstTest, ABurstEndsTheTickAfterItsLastParticleWithItsHelper) {
  FXBurstClass* loose = Spawn("loose");
  TBaseRenderUnit* helper = loose->OwnHelper();
  for (TBaseRenderUnit* particle : *loose->ChildsBRU()) TickUnit(particle, 100);  // their life is over
  TickUnit(loose, 20);
  EXPECT_FALSE(loose->_Is(BRU_DISCARDED));  // the particles are cleaned up at the frame's end
  CleanUp();
  TickUnit(loose, 20);
  EXPECT_TRUE(loose->_Is(BRU_DISCARDED));
  EXPECT_TRUE(helper->_Is(BRU_DISCARDED));
}

TEST_F(FXBurstTest, TheLowEffectsModeEmitsNothingAndTheBurstGoesNextTick) {
  SetIni("poorfx", "1");
  FXBurstClass* stuck = Spawn("stuck");
  ASSERT_NE(stuck, nullptr);
  EXPECT_EQ(stuck->ChildCount(), 0);
  TickUnit(stuck, 20);
  EXPECT_TRUE(stuck->_Is(BRU_DISCARDED));
  SetIni("poorfx", "0");
}

// Five million particles once froze the game while the first explosion made
// them one by one.
TEST_F(FXBurstTest, ABurstMakesAtMostItsCapAndReportsACountAboveIt) {
  for (const char* count : {"5000000", "2000000000"}) {
    AddFx("huge", std::string("{type = 'burst', id = 'huge', particleID = 'spark', numParticles = '") + count +
                      "', vmin = '0', vmax = '0', MinSize = '1', MaxSize = '1', MinLifeTime = '1', "
                      "MaxLifeTime = '1', color = 'FFFF0000', friction = '0'}");
    vesk_test::FreePtr<FXBurstClass> burst(
        static_cast<FXBurstClass*>(TBaseRenderUnit::CreateOfClass(&NewRenderUnit<FXBurstClass>, nullptr)));
    burst->CreateFromLua("huge");
    EXPECT_EQ(burst->ParticleCount(), FXBurstClass::kMaxParticles);
    EXPECT_NE(errors_.ReadLog("errlog.txt")
                  .find(std::string("FXBurstClass.CreateFromLua: huge: numParticles: ") + count +
                        " particles are more than a burst makes (10000); it makes 10000"),
              std::string::npos);
  }
}

// --- smoke

class FXSmokeTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    AddFx("puff", "{type = 'particle', id = 'puff'}");
    AddFx("trail",
          "{type = 'smoke_alpha', id = 'trail', particleID = 'puff', frequency = '10', vmin = '0', "
          "vmax = '0', MinSize = '1', MaxSize = '1', MinLifeTime = '5', MaxLifeTime = '5', "
          "color = 'FFFFFFFF', friction = '0'}");
    FXLoadTemplates();
    target = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(target);
  }
  FXSmokeClass* Spawn() {
    return dynamic_cast<FXSmokeClass*>(FXSpawn({"", FXLuaText("fx", "trail", "hex"), HandleText(target), ""}));
  }
  // A frame as the game runs it: the frame number moves on, then the steps.
  static void NextFrame(float ms) {
    if (!gRenderFrameCounter) RE_CreateCounters();
    gRenderFrameCounter->NextFrame();
    gUpdaterManager->Update(nullptr, ms);
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXSmokeTest, TenAsecondInFixedStepsWhateverTheFrameTime) {
  FXSmokeClass* smoke = Spawn();
  ASSERT_NE(smoke, nullptr);
  for (int frame = 0; frame < 4; ++frame) NextFrame(250);
  NextFrame(20);  // the last frame's particles are laid out in the next one
  EXPECT_NEAR(smoke->ChildCount(), 10, 1);
  for (TBaseRenderUnit* particle : *smoke->ChildsBRU())
    EXPECT_EQ(dynamic_cast<FXParticleClass*>(particle)->GetMaterialType(), FX_MATERIAL_ALPHA);
  smoke->MarkDiscarded();
  EXPECT_FALSE(smoke->_Is(BRU_DISCARDED));  // stopped, it waits for its particles
}

// A slow frame's steps all see the carrier at one place: their particles
// are laid along its way to the next frame's place, not heaped at one spot
// a frame's travel from the next heap.
TEST_F(FXSmokeTest, ParticlesLieAlongTheCarriersWayAndStayThere) {
  target->SetWorldPosition(D3DXVECTOR3(7, 0, 0));
  FXSmokeClass* smoke = Spawn();
  NextFrame(200);  // two particles due while the carrier stands at 7
  target->SetWorldPosition(D3DXVECTOR3(107, 0, 0));
  NextFrame(20);
  ASSERT_EQ(smoke->ChildCount(), 2);
  EXPECT_FLOAT_EQ(dynamic_cast<FXParticleClass*>((*smoke->ChildsBRU())[0])->Position().x, 7.0f);
  EXPECT_FLOAT_EQ(dynamic_cast<FXParticleClass*>((*smoke->ChildsBRU())[1])->Position().x, 57.0f);
  target->SetWorldPosition(D3DXVECTOR3(300, 0, 0));
  NextFrame(20);
  ASSERT_EQ(smoke->ChildCount(), 3);
  EXPECT_FLOAT_EQ(dynamic_cast<FXParticleClass*>((*smoke->ChildsBRU())[1])->Position().x, 57.0f);
  EXPECT_FLOAT_EQ(dynamic_cast<FXParticleClass*>((*smoke->ChildsBRU())[2])->Position().x, 107.0f);
}

TEST_F(FXSmokeTest, ASmokeWithoutCarrierEmitsNothingButStays) {
  FXSmokeClass* smoke = Spawn();
  target->MarkDiscarded();
  CleanUp();
  gUpdaterManager->Update(nullptr, 500);
  EXPECT_EQ(smoke->ChildCount(), 0);
  EXPECT_FALSE(smoke->_Is(BRU_DISCARDED));
  smoke->MarkDiscarded();  // stopped before it emitted: it goes at its next step
  gUpdaterManager->Update(nullptr, 20);
  EXPECT_TRUE(smoke->_Is(BRU_DISCARDED));
}

}  // namespace
