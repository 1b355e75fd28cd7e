#include "fx/FX_Particle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "fx/FX_Pools.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderOps.h"
#include "tests/fx/FXWorld.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/FreePtr.h"
#include "tools/texgen/TG_Textures.h"

namespace {

using fx_test::FXTest;
using fx_test::TickUnit;

class FXParticleTest : public FXTest {
 protected:
  FXParticleClass* Spawn(const std::string& id) {
    auto* particle = dynamic_cast<FXParticleClass*>(gEngine->SpawnEffect(Hex(id), nullptr));
    EXPECT_NE(particle, nullptr);
    return particle;
  }
  // The root's view, from an eye along a direction, while the test runs.
  void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction) {
    camera_->eye = eye;
    camera_->direction = direction;
    gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), camera_.get());
  }
  void TearDown() override {
    if (gEngine) gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), nullptr);
    FXTest::TearDown();
  }

 private:
  vesk_test::FreePtr<vesk_test::TestCamera> camera_{
      new vesk_test::TestCamera(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1))};
};

TEST_F(FXParticleTest, ColourAndAlphaFollowTheLife) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  struct Case {
    D3DCOLOR start, end;
    float elapsed;  // of a 1 s life
    D3DCOLOR expected;
  } const cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, 0.5f, 0xFF7F7F7F},          // one opaque colour: the RGB fades, alpha stays
      {0x80FFFFFF, 0x80FFFFFF, 0.0f, 0xFF808080},          // half transparent: half bright at birth (after a 0 ms tick)
      {0xFF000000, 0x00FFFFFF, 1.0f - 1e-4f, 0x00FFFFFF},  // two colours: the end colour at the end
      {0xFF000000, 0x00FFFFFF, 0.5f, 0x80808080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    FXParticleClass* particle = Spawn("p");
    particle->SetColors(c.start, c.end);
    particle->SetLifeTime(1);
    TickUnit(particle, c.elapsed * 1000);
    EXPECT_EQ(particle->GetColor(), c.expected);
  }
}

// The tick's fades are LerpColor's colours, channels crossing
// up and down, at the ends of the range and between.
TEST_F(FXParticleTest, TheTicksFadesAreLerpColorsToTheBit) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  FXParticleClass* particle = Spawn("p");
  std::mt19937 draws(61);
  std::uniform_real_distribution<float> share(0, 1);
  const auto colour = [&] { return static_cast<D3DCOLOR>(draws()); };
  for (int i = 0; i < 2000; ++i) {
    const D3DCOLOR start = i == 0 ? 0xFFFFFFFF : colour(), end = i == 0 ? 0 : colour();
    const float lifetime = 0.1f + share(draws) * 3, elapsed = share(draws) * lifetime * 0.99f;
    particle->SetColors(start, end);
    particle->SetLifeTime(lifetime);
    TickUnit(particle, elapsed * 1000);
    const float f = FXBaseClass::GetLifeFraction(particle->LifeTime(), particle->TimeLeft());
    ASSERT_EQ(particle->GetColor(), LerpColor(start, end, 1 - f)) << std::hex << start << " " << end << " " << f;
    const float t = share(draws) * 1.2f - 0.1f;  // a fade outside 0..1 clamps
    particle->SetFade(t);
    ASSERT_EQ(particle->GetColor(), LerpColor(0, start, t)) << std::hex << start << " " << t;
  }
}

TEST(FXLifeFraction, IsTheShareOfLifeLeftAndNothingWithoutALife) {
  EXPECT_FLOAT_EQ(FXBaseClass::GetLifeFraction(2, 2), 1.0f);
  EXPECT_FLOAT_EQ(FXBaseClass::GetLifeFraction(2, 0.5f), 0.25f);
  EXPECT_FLOAT_EQ(FXBaseClass::GetLifeFraction(0, 1), 0.0f);  // no division by a lifetime of nothing
  EXPECT_FLOAT_EQ(FXBaseClass::GetLifeFraction(-1, 1), 0.0f);
}

TEST_F(FXParticleTest, SizeGrowsToTheEndSizeTimesItsScale) {
  AddFx("p", "{type = 'particle', id = 'p', StartSize = '1', EndSize = '3'}");
  FXLoadTemplates();
  FXParticleClass* particle = Spawn("p");
  particle->SetLifeTime(1);
  particle->SetSize(2);
  TickUnit(particle, 500);
  EXPECT_FLOAT_EQ(particle->GetSize(), 4.0f);
}

TEST_F(FXParticleTest, FrictionTakesItsPercentPerSecond) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  FXParticleClass* particle = Spawn("p");
  particle->SetVelocity(D3DXVECTOR3(100, 0, 0));
  particle->SetFriction(50);
  TickUnit(particle, 100);
  EXPECT_FLOAT_EQ(particle->Velocity().x, 95.0f);
  EXPECT_FLOAT_EQ(particle->Position().x, 9.5f);
}

TEST_F(FXParticleTest, ATimeLeftOfNothingDiscardsItInThatTick) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  FXParticleClass* particle = Spawn("p");
  particle->SetLifeTime(0.1f);
  TickUnit(particle, 100);
  EXPECT_TRUE(particle->_Is(BRU_DISCARDED));
  EXPECT_EQ(particle->GetColor(), 0u);
}

// Texture sequences count from "0000" to the first missing file.
class FXSequenceTest : public FXParticleTest {
 protected:
  void SetUp() override {
    FXParticleTest::SetUp();
    data_ = vesk_test::MakeTempFolder() + "/";
    std::filesystem::create_directories(data_ + "Textures/fx");
    std::vector<uint32_t> pixels(4, 0xFFFFFFFF);
    for (int frame = 0; frame < 12; ++frame) {
      char name[64];
      std::snprintf(name, sizeof(name), "Textures/fx/boom%04d.bmp", frame);
      std::ofstream out(data_ + name, std::ios::binary);
      const std::vector<uint8_t> bytes = texgen::EncodeBmp24(2, 2, pixels);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    gDataPath = data_;
  }
  std::string data_;
};

TEST_F(FXSequenceTest, TwelveFramesRunFromTheFirstAtBirthToTheLastAtTheEnd) {
  AddFx("seq", "{type = 'particle', id = 'seq', textures = 'fx/boom0000.bmp'}");
  AddFx("one", "{type = 'particle', id = 'one', textures = 'fx/boom0003.bmp'}");  // no counter: one frame
  FXLoadTemplates();
  EXPECT_EQ(dynamic_cast<FXParticleClass*>(Hex("seq"))->FrameCount(), 12u);
  EXPECT_EQ(dynamic_cast<FXParticleClass*>(Hex("one"))->FrameCount(), 1u);
  struct Case {
    float elapsed;
    int32_t frame;
  } const cases[] = {{0, 0}, {500, 6}, {999, 11}};  // round((12 - 1) x 0.5) = 5.5 -> 6 (ties to even)
  for (const Case& c : cases) {
    FXParticleClass* particle = Spawn("seq");
    particle->SetLifeTime(1);
    TickUnit(particle, c.elapsed);
    EXPECT_EQ(particle->CurrentFrame(), c.frame) << c.elapsed;
  }
}

TEST_F(FXSequenceTest, APatternWithoutAThreeLetterExtensionIsReported) {
  AddFx("seq", "{type = 'particle', id = 'seq', textures = 'fx/boom0000'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "length(str)-3]<>\".\": fx/boom0000");
}

TEST_F(FXParticleTest, ColourControllersAreCheckedAtLoad) {
  struct Case {
    const char* entry;
    const char* message;
  } const cases[] = {
      {"{type = 'particle', id = 'p', ColorController = 'Near'}",
       "FXParticleClass.CreateFromLua: unknown fx[\"p\"].ColorController: Near"},
      {"{type = 'particle', id = 'p', ColorController = 'CameraDist'}",
       "FXParticleClass.CreateFromLua: fx[\"p\"].CameraDistFactor must be declared"},
  };
  for (const Case& c : cases) {
    AddFx("p", c.entry);
    EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
}

// A particle as the camera-distance fade sees it.
class FadeCarrier : public TEngineObject, public IFXFade, public ISize, public ICameraDistance {
 public:
  float GetFadeAlpha() override { return 1; }
  void SetFade(float t) override { fade = t; }
  void SetSize(float) override {}
  float GetSize() override { return size; }
  float GetDistanceToCamera() override { return distance; }
  float fade = -1;
  float size = 10;
  float distance = 0;
};

TEST(FXCameraDistColorController, FadesBetweenFactorAndFactorPlusOneSizes) {
  struct Case {
    float distance, size, fade;  // fade -1: left alone
  } const cases[] = {{20, 10, 0}, {10, 10, 0}, {25, 10, 0.5f}, {30, 10, 1}, {40, 10, 1}, {0, 10, -1}, {25, 0, -1}};
  for (const Case& c : cases) {
    auto* carrier = new FadeCarrier();
    carrier->distance = c.distance;
    carrier->size = c.size;
    auto* controller = new FXCameraDistColorController(carrier, 2);
    controller->UpdateColor();
    EXPECT_FLOAT_EQ(carrier->fade, c.fade) << c.distance << " " << c.size;
    carrier->Free();  // the controller goes with its carrier
    gDestroyManager->Process();
  }
}

TEST_F(FXParticleTest, CopiesGetTheirOwnColourController) {
  AddFx("p", "{type = 'particle', id = 'p', ColorController = 'CameraDist', CameraDistFactor = '2'}");
  FXLoadTemplates();
  auto* fxTemplate = dynamic_cast<FXParticleClass*>(Hex("p"));
  FXParticleClass* particle = Spawn("p");
  ASSERT_NE(particle->GetColorController(), nullptr);
  EXPECT_NE(particle->GetColorController(), fxTemplate->GetColorController());
  EXPECT_EQ(dynamic_cast<ClamClass*>(particle->GetColorController())->GetCarrier(),
            static_cast<IEngineObject*>(particle));
}

// The controller keeps its carrier's interfaces; a unit the pool hands out
// again carries its new template's controller and fades by that alone.
TEST_F(FXParticleTest, AUnitTakenAgainFadesByItsNewTemplatesController) {
  AddFx("near", "{type = 'particle', id = 'near', ColorController = 'CameraDist', CameraDistFactor = '2'}");
  AddFx("far", "{type = 'particle', id = 'far', ColorController = 'CameraDist', CameraDistFactor = '4'}");
  AddFx("plain", "{type = 'particle', id = 'plain'}");
  FXLoadTemplates();
  struct Case {
    const char* id;
    D3DCOLOR expected;  // at 25 from the eye (no camera: the origin), size 10, after a tick of nothing
  } const cases[] = {
      {"near", 0x80808080},  // half way between 2 and 3 sizes
      {"far", 0x00000000},   // nearer than 4 sizes
      {"near", 0x80808080},
      {"plain", 0xFFFFFFFF},  // no controller: the colour follows the life, all of it left
  };
  FXParticleClass* previous = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    FXParticleClass* particle = Spawn(c.id);
    if (previous) {
      ASSERT_EQ(particle, previous);  // the same unit again
    }
    particle->SetColors(0xFFFFFFFF, 0xFF000000);
    particle->SetLifeTime(1);
    particle->SetSize(10);
    particle->SetWorldPosition(D3DXVECTOR3(0, 25, 0));
    TickUnit(particle, 0);
    EXPECT_EQ(particle->GetColor(), c.expected);
    particle->MarkDiscarded();
    CleanUp();
    previous = particle;
  }
}

// The tick fades a particle by its own controller's factor without going to
// the controller: to the bit the colour the controller gives.
TEST_F(FXParticleTest, TheTicksCameraFadeIsItsControllersToTheBit) {
  AddFx("p", "{type = 'particle', id = 'p', ColorController = 'CameraDist', CameraDistFactor = '2.3'}");
  FXLoadTemplates();
  struct Case {
    float distance, size;  // from the eye (no camera: the origin)
  } const cases[] = {{25, 10}, {23.7f, 10}, {31, 10}, {10, 10}, {0, 10}, {25, 0}, {7.77f, 3.1f}, {3.3f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    FXParticleClass* particle = Spawn("p");
    particle->SetColors(0xFFFFFFFF, 0xFF000000);
    particle->SetLifeTime(1);
    particle->SetSize(c.size);
    particle->SetWorldPosition(D3DXVECTOR3(0, c.distance, 0));
    TickUnit(particle, 0);
    const D3DCOLOR ticked = particle->GetColor();
    particle->SetColors(0xFFFFFFFF, 0xFF000000);
    particle->GetColorController()->UpdateColor();
    EXPECT_EQ(ticked, particle->GetColor());
    particle->MarkDiscarded();
    CleanUp();
  }
}

// A particle is placed in its parent's frame without the parent's scale;
// particles of two parents queued in turn, and a parent turned between
// frames, each take their own parent's frame as it stands.
TEST_F(FXParticleTest, EachParticleTakesItsOwnParentsFrameWithoutItsScale) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  Look(D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 1));  // every particle in view
  TBaseRenderUnit* parents[2] = {TBaseRenderUnit::Create(gEngine), TBaseRenderUnit::Create(gEngine)};
  for (TBaseRenderUnit* parent : parents) gEngine->AddChild(parent);
  auto place = [](TBaseRenderUnit* parent, float yaw, float scale, float x) {
    D3DXMATRIX turned, scaled;
    D3DXMatrixRotationYawPitchRoll(&turned, yaw, 0.3f, 0);
    D3DXMatrixScaling(&scaled, scale, scale, scale);
    D3DXMATRIX world = scaled * turned;
    world._41 = x;
    parent->SetLocalMatrix(world);
    parent->SmartTransform(nullptr);
  };
  std::vector<std::pair<FXParticleClass*, TBaseRenderUnit*>> particles;
  for (int i = 0; i < 4; ++i) {
    TBaseRenderUnit* parent = parents[i % 2];
    auto* particle = dynamic_cast<FXParticleClass*>(parent->SpawnEffect(Hex("p"), nullptr));
    ASSERT_NE(particle, nullptr);
    particle->SetPosition(D3DXVECTOR3(1, 2, 3));
    particles.emplace_back(particle, parent);
  }
  for (float yaw : {0.5f, 1.5f}) {
    SCOPED_TRACE(yaw);
    place(parents[0], yaw, 2, 10);
    place(parents[1], -yaw, 3, -10);
    for (auto& [particle, parent] : particles) particle->RenderInList(particle->GetRenderGroup(), RENDER_PASS_BLEND);
    for (auto& [particle, parent] : particles) {
      const float scale = parent == parents[0] ? 2.0f : 3.0f;
      const D3DXMATRIX& frame = parent->WorldMatrix();
      const D3DXMATRIX& world = particle->WorldMatrix();
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
          EXPECT_NEAR(world.m[row][column], frame.m[row][column] / scale, 1e-5f);
      D3DXVECTOR3 expected;
      D3DXVECTOR3 offset(1, 2, 3);
      D3DXMATRIX unscaled = frame;
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) unscaled.m[row][column] /= scale;
      D3DXVec3TransformCoord(&expected, &offset, &unscaled);
      EXPECT_NEAR(world._41, expected.x, 1e-4f);
      EXPECT_NEAR(world._42, expected.y, 1e-4f);
      EXPECT_NEAR(world._43, expected.z, 1e-4f);
    }
  }
}

// Out of view a particle takes the place it would have in view, to the bit,
// and is not drawn; in view it is drawn, with its parent's whole frame.
TEST_F(FXParticleTest, OutOfViewAParticleTakesItsPlaceAloneAndIsNotDrawn) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  RE_InstallRenderOps();
  IRendererOps* renderer = gEngine->GetRenderOps()->GetSpritesRenderer(FX_MATERIAL_DEFAULT);
  ASSERT_NE(renderer, nullptr);
  const auto drawn = [renderer] {
    auto* sprites = dynamic_cast<SpritesRendererDRClass*>(renderer);
    auto* batch = dynamic_cast<SpritesRendererClass*>(renderer);
    const int32_t count = sprites ? sprites->ClientCount() : batch ? batch->ClientCount() : -1;
    renderer->Clear();
    return count;
  };
  TBaseRenderUnit* parent = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(parent);
  D3DXMATRIX turned, scaled;
  D3DXMatrixRotationYawPitchRoll(&turned, 0.7f, 0.3f, 0.1f);
  D3DXMatrixScaling(&scaled, 2, 2, 2);
  D3DXMATRIX frame = scaled * turned;
  frame._41 = 3.3f, frame._42 = -1.7f, frame._43 = 40;
  parent->SetLocalMatrix(frame);
  parent->SmartTransform(nullptr);
  auto* particle = dynamic_cast<FXParticleClass*>(parent->SpawnEffect(Hex("p"), nullptr));
  ASSERT_NE(particle, nullptr);
  particle->SetPosition(D3DXVECTOR3(1.1f, 2.3f, -0.7f));
  const auto place = [&] {
    const D3DXMATRIX& world = particle->WorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
  };
  drawn();
  Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -1));  // looking away
  particle->RenderInList(particle->GetRenderGroup(), RENDER_PASS_BLEND);
  const D3DXVECTOR3 unseen = place();
  EXPECT_EQ(drawn(), 0);
  Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  particle->RenderInList(particle->GetRenderGroup(), RENDER_PASS_BLEND);
  EXPECT_EQ(drawn(), 1);
  const D3DXVECTOR3 seen = place();
  EXPECT_EQ(std::memcmp(&unseen, &seen, sizeof seen), 0);
  EXPECT_NEAR(particle->WorldMatrix()._11, turned._11, 1e-5f);
  EXPECT_NEAR(particle->WorldMatrix()._23, turned._23, 1e-5f);
  // Moved out of view again, it follows without drawing.
  const D3DXVECTOR3 moved(0, 0, -80);
  particle->SetPosition(moved);
  particle->RenderInList(particle->GetRenderGroup(), RENDER_PASS_BLEND);
  EXPECT_EQ(drawn(), 0);
  D3DXMATRIX unscaled = turned;
  unscaled._41 = frame._41, unscaled._42 = frame._42, unscaled._43 = frame._43;
  D3DXVECTOR3 expected;
  D3DXVec3TransformCoord(&expected, &moved, &unscaled);
  EXPECT_NEAR(place().x, expected.x, 1e-4f);
  EXPECT_NEAR(place().y, expected.y, 1e-4f);
  EXPECT_NEAR(place().z, expected.z, 1e-4f);
}

// The root's walk asks a particle for its group's blend list alone: asked
// for any other list, it is neither placed nor drawn.
TEST_F(FXParticleTest, OnlyItsGroupsBlendListPlacesAParticle) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  FXParticleClass* particle = Spawn("p");
  particle->SetPosition(D3DXVECTOR3(1, 2, 3));
  const int16_t group = particle->GetRenderGroup();
  const int16_t other = group == 0 ? 1 : 0;
  const std::pair<int16_t, int32_t> otherLists[] = {
      {group, RENDER_PASS_OPAQUE}, {other, RENDER_PASS_OPAQUE}, {other, RENDER_PASS_BLEND}};
  for (const auto& [listGroup, pass] : otherLists) {
    particle->RenderInList(listGroup, pass);
    EXPECT_EQ(particle->WorldMatrix(), IdentityMatrix) << listGroup << " " << pass;
  }
  particle->RenderInList(group, RENDER_PASS_BLEND);
  EXPECT_FLOAT_EQ(particle->WorldMatrix()._41, 1.0f);
  EXPECT_FLOAT_EQ(particle->WorldMatrix()._43, 3.0f);
}

TEST_F(FXParticleTest, ThePoolGrowsBy500AndAUnitTakenAgainHasANewHandle) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  ObjManagerClass* pool = gBRUMan->Particles()->Pool();
  const int32_t inUse = pool->GetCount();
  std::vector<FXParticleClass*> particles;
  for (int32_t i = inUse; i < 2001; ++i) particles.push_back(Spawn("p"));
  EXPECT_EQ(pool->GetCapacity(), 2500);
  FXParticleClass* first = particles.front();
  const uint32_t oldHandle = first->Handle();
  first->MarkDiscarded();
  CleanUp();
  EXPECT_EQ(TEngineObject::FromHandle(oldHandle), nullptr);  // waiting in the pool
  EXPECT_EQ(pool->GetCount(), 2000);
  FXParticleClass* again = Spawn("p");
  EXPECT_NE(again->Handle(), oldHandle);
  EXPECT_EQ(again->GetColor(), 0x80FFFFFFu);  // the template's colour, not the last life's
}

// A particle given back to its pool keeps its place in the index by name
// while it waits, and taken again under the same texts, keeps it still;
// taken under others, or set up and not renamed, the index answers its
// new texts alone.
TEST_F(FXParticleTest, TheNameIndexAnswersRightThroughThePoolsReuse) {
  AddFx("p", "{type = 'particle', id = 'p'}");
  FXLoadTemplates();
  auto indexed = [](TBaseRenderUnit* unit, const std::string& text) {
    const std::vector<TBaseRenderUnit*>* named = TBaseRenderUnit::UnitsNamed(text);
    return named ? std::count(named->begin(), named->end(), unit) : 0;
  };
  auto giveBack = [&](TBaseRenderUnit* unit) {
    unit->MarkDiscarded();
    CleanUp();
  };
  FXParticleClass* particle = Spawn("p");
  const std::string name = particle->GetName();
  ASSERT_EQ(indexed(particle, name), 1);
  const std::vector<TBaseRenderUnit*>* place = TBaseRenderUnit::UnitsNamed(name);
  giveBack(particle);
  EXPECT_EQ(TBaseRenderUnit::UnitsNamed(name), place);

  ASSERT_EQ(Spawn("p"), particle);  // the same unit, under its new handle's name
  const std::string renamed = particle->GetName();
  ASSERT_NE(renamed, name);
  EXPECT_EQ(indexed(particle, renamed), 1);
  EXPECT_EQ(indexed(particle, name), 0);

  // Taken and set up without a copy: no name, the discard's strID.
  giveBack(particle);
  const TBRUClass particleClass = gBRUMan->Particles()->UnitClass();
  TBaseRenderUnit* taken = gBRUMan->CreateBRU(particleClass, gEngine);
  ASSERT_EQ(taken, particle);
  gEngine->AddChild(taken);
  EXPECT_EQ(taken->GetName(), "");
  EXPECT_EQ(indexed(taken, taken->GetStrID()), 1);
  EXPECT_EQ(indexed(taken, renamed), 0);

  // Given back and taken again under the texts it had: its place is kept.
  taken->SetName(renamed);
  taken->SetStrID(renamed);
  place = TBaseRenderUnit::UnitsNamed(renamed);
  giveBack(taken);
  ASSERT_EQ(gBRUMan->CreateBRU(particleClass, gEngine), taken);
  gEngine->AddChild(taken);
  taken->SetName(renamed);
  taken->SetStrID(renamed);
  EXPECT_EQ(TBaseRenderUnit::UnitsNamed(renamed), place);
  EXPECT_EQ(indexed(taken, renamed), 1);
  giveBack(taken);
}
}  // namespace
