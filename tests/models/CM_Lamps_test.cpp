/*
 * Checks lamps, units that show themselves through a sprite and can also light their parent. A
 * recording sprite is registered as the template that lamps take their sprite from, so a test
 * drives a lamp and then reads what reached the sprite: colour, size, texture and number of draws.
 * The fixture adds a world, a camera on the main viewport and an owner unit for the lamps. The
 * tests go from single modes and the drawing conditions, through the link between lamp and sprite
 * and copying, to lamps built from model lights, mesh entries and helpers. Several tests change
 * state shared with the engine, such as the pause or an ini value, and it has to be put back.
 */
#include "models/CM_Lamps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/ge_ini.h"
#include "models/CM_Helpers.h"
#include "models/CM_TreeManager.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/TestSupport.h"

namespace {

using ship_test::UnitPtr;

// The lamp sprite the effects will provide, recording what the lamp asks.
class TestSprite : public TBaseRenderUnit, public ILampSprite {
 public:
  // Names the factory for this very type, so that copying a lamp gives the copy a recording sprite
  // as well and not a plain unit.
  TBRUClass ClassType() const override { return &NewRenderUnit<TestSprite>; }
  void SetLifeTime(float seconds) override { lifeTime = seconds; }
  // Keeps the whole history, not just the last value, because tests count how often a lamp changes
  // the size.
  void SetSize(float value) override { sizes.push_back(value); }
  void SetColor(D3DCOLOR value) override { colour = value; }
  void SetTexture(IZkTexture* value) override { texture = value; }
  // Counts and draws nothing, so what the lamp decided can be read without a picture.
  void RenderInList(int16_t group, int32_t pass) override { ++drawn; }

  float lifeTime = 0.0f;
  std::vector<float> sizes;
  D3DCOLOR colour = 0;
  IZkTexture* texture = nullptr;
  int drawn = 0;
};

// Null when the lamp has let go of its sprite or the sprite is of another type. The unit passed in
// must be a lamp, since the result of the inner cast is used at once.
TestSprite* SpriteOf(TBaseRenderUnit* lamp) {
  return dynamic_cast<TestSprite*>(dynamic_cast<TLampClass*>(lamp)->GetSprite());
}

// Looks at direct children, in child order, which the tests use to match lamps to their records by
// index. A unit without a child list gives an empty result.
std::vector<TLampClass*> LampsUnder(TBaseRenderUnit* unit) {
  std::vector<TLampClass*> lamps;
  if (unit->ChildsBRU())
    for (TBaseRenderUnit* child : *unit->ChildsBRU())
      if (auto* lamp = dynamic_cast<TLampClass*>(child)) lamps.push_back(lamp);
  return lamps;
}

// Returns the text of the fatal that the call raises, or an empty string when it runs to its end.
std::string FatalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const vesk_test::ReportedFatal& fatal) {
    return fatal.what();
  }
  return {};
}

// Lamps in the ships' world, with the sprite template and a camera at the
// origin looking along +X for the main viewport.
class LampTest : public ::testing::Test {
 protected:
  // Order counts here: the world must exist before units are made, and the template must be
  // registered under its name before the first lamp asks for a sprite.
  LampTest() : world_(vesk_test::SourceDir(), vesk_test::MakeTempFolder()) {
    platform::SetHeadless(true);
    spriteTemplate_ = TBaseRenderUnit::Create<TestSprite>(nullptr);
    spriteTemplate_->SetName(kLampSpriteTemplate);
    gFXTemplates.insert(gFXTemplates.begin(), spriteTemplate_);  // found before the world's plain one
    camera_ = new CameraClass("lamps");
    camera_->SetPosition(D3DXVECTOR3(0, 0, 0));
    camera_->SetTarget(D3DXVECTOR3(100, 0, 0));
    camera_->SetUpVector(D3DXVECTOR3(0, 0, 1));
    camera_->SetFOV(60.0f);
    gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), camera_);
    owner_.reset(TBaseRenderUnit::Create(gEngine));
  }
  // The owner, with its lamps and their sprites, goes first and explicitly. Left to the member
  // destructors it would go after this body, when the template and the camera are already freed.
  // The pause is lifted because it would carry over into the next test.
  ~LampTest() override {
    CoreSetPaused(false);
    owner_.reset();
    spriteTemplate_->DiscardBRU();
    spriteTemplate_->Free();
    camera_->Free();
  }

  // The size of 10 is the first entry in the sprite's size history, which several expectations
  // count on.
  TLampClass* AddLamp(const D3DVECTOR& position = D3DXVECTOR3(0, 0, 0)) {
    return owner_->AddLamp("lamp", position, 10.0f);
  }

  // Declared ahead of the world, so it is already capturing while the world is built and still
  // there while it is torn down.
  vesk_test::ErrorCapture errors_;
  ship_test::ShipWorld world_;
  // Raw pointers, released by hand in the destructor.
  TBaseRenderUnit* spriteTemplate_ = nullptr;
  CameraClass* camera_ = nullptr;
  UnitPtr<TBaseRenderUnit> owner_;
};

// Pins the state of a lamp straight from AddLamp, with sine as its starting mode; later tests
// switch modes from there.
TEST_F(LampTest, ALampIsALongLivedSpriteOfItsTemplateUnderTheUnit) {
  const int64_t before = TLampClass::LiveLampCount();
  TLampClass* lamp = AddLamp(D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(TLampClass::LiveLampCount(), before + 1);
  EXPECT_EQ(lamp->Parent(), owner_.get());
  EXPECT_EQ(lamp->Name(), "lamp");
  EXPECT_TRUE(lamp->_Is(BRU_LAMP) && lamp->_Is(BRU_BLEND) && lamp->_Is(LAMP_SINUS) && lamp->_Is(BRU_VISIBLE));
  // In a row-vector matrix _42 is the Y of the translation, the 2 of (1, 2, 3).
  EXPECT_FLOAT_EQ(lamp->LocalMatrix()._42, 2.0f);
  TestSprite* sprite = SpriteOf(lamp);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetTemplate(), spriteTemplate_);
  EXPECT_TRUE(sprite->_Is(LAMP_SPRITE));
  EXPECT_FLOAT_EQ(sprite->lifeTime, kLampSpriteLifeTime);
  // One entry means that the size was sent exactly once during creation.
  EXPECT_EQ(sprite->sizes, std::vector<float>{10.0f});
  // Lamps light the blend pass only.
  EXPECT_TRUE(lamp->IsSkippedInPass(RENDER_PASS_OPAQUE));
}

TEST_F(LampTest, ModesSetTheIntensityOverTheCycleAndTheSpriteShowsTheColourScaledByIt) {
  // Ticks are milliseconds, and at the default frequency a cycle lasts 1000 of them. Blink is dark
  // in the first half and lit in the second: 250 gives 0, 750 gives 1, and 1250 is a quarter into
  // the next cycle, so 0 again. The frame of 2250 passes two whole cycles at once and must land on
  // the same quarter. Sine peaks at 250 and bottoms out at 750.
  const struct {
    const char* name;
    std::function<void(TLampClass*)> mode;
    std::vector<float> ticks;
    float intensity;
  } cases[] = {
      {"blink, first quarter", [](TLampClass* l) { l->SetBlinkMode(); }, {250}, 0.0f},
      {"blink, third quarter", [](TLampClass* l) { l->SetBlinkMode(); }, {250, 500}, 1.0f},
      {"blink, next cycle", [](TLampClass* l) { l->SetBlinkMode(); }, {250, 500, 500}, 0.0f},
      {"blink, a frame of 2.25 cycles", [](TLampClass* l) { l->SetBlinkMode(); }, {2250}, 0.0f},
      {"sine at its top", [](TLampClass* l) { l->SetSinusMode(); }, {250}, 1.0f},
      {"sine at its bottom", [](TLampClass* l) { l->SetSinusMode(); }, {750}, 0.0f},
      {"static keeps its own",
       [](TLampClass* l) {
         l->SetStaticMode();
         l->SetIntensity(0.25f);
       },
       {250, 500},
       0.25f},
      {"no mode leaves it", [](TLampClass* l) { l->ClearModes(); }, {250, 500}, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLampClass* lamp = AddLamp();
    lamp->SetColor(0x00FF8040);
    c.mode(lamp);
    for (float ms : c.ticks) lamp->Tick(ms);
    EXPECT_NEAR(lamp->GetIntensity(), c.intensity, 1e-5f);
    const bool cycling = lamp->_Is(LAMP_SINUS | LAMP_BLINK);
    if (cycling && (c.intensity == 0.0f || c.intensity == 1.0f)) {
      // At full intensity the colour arrives unchanged, at zero it is black. Alpha is FF in both,
      // although the colour set above has 00 there.
      EXPECT_EQ(SpriteOf(lamp)->colour, c.intensity == 1.0f ? 0xFFFF8040u : 0xFF000000u);
    }
    // The phase must stay within one turn, 0 to 2 pi, even after a frame longer than a cycle.
    EXPECT_GE(lamp->GetPhase(), 0.0f);
    EXPECT_LE(lamp->GetPhase(), 6.2831855f);
  }
  // A paused game holds the phase.
  TLampClass* lamp = AddLamp();
  // 250 ms bring the phase to a quarter turn, 1.5708, in the dark half. Had the paused 500 ms
  // counted, the phase would be at three quarters and the lamp lit, so both checks would notice.
  lamp->SetBlinkMode();
  lamp->Tick(250);
  CoreSetPaused(true);
  lamp->Tick(500);
  EXPECT_FLOAT_EQ(lamp->GetIntensity(), 0.0f);
  EXPECT_NEAR(lamp->GetPhase(), 1.5707964f, 1e-5f);
}

TEST_F(LampTest, TheSpritesChannelsSaturateForALampBrighterThanOne) {
  TLampClass* lamp = AddLamp();
  lamp->SetColor(0x00FF8040);
  // Each channel is scaled and then held within 0 to 255. At 1.5, FF would be 382 and stops at FF,
  // 80 becomes C0 and 40 becomes 60. At 4.0 even 40 reaches 256 and stops at FF. At 0.5, FF gives
  // 127.5, which is cut to 7F. A negative intensity gives black.
  const struct {
    float intensity;
    uint32_t colour;
  } cases[] = {{1.5f, 0xFFFFC060u}, {4.0f, 0xFFFFFFFFu}, {0.5f, 0xFF7F4020u}, {-1.0f, 0xFF000000u}};
  for (const auto& c : cases) {
    // No Tick in between: setting the intensity must reach the sprite at once.
    lamp->SetIntensity(c.intensity);
    EXPECT_EQ(SpriteOf(lamp)->colour, c.colour) << c.intensity;
  }
}

TEST_F(LampTest, FlickerChangesTheSpriteSizeOncePerCycleWithinTheAmplitude) {
  TLampClass* lamp = AddLamp();
  lamp->SetSize(10.0f);
  lamp->SetFlickerMode(0.5f);
  TestSprite* sprite = SpriteOf(lamp);
  // Drops the sizes recorded by AddLamp and SetSize, so that what follows is flicker alone.
  sprite->sizes.clear();
  // 0.35 s steps: the phase passes a full cycle in steps 3, 6 and 9, never exactly on it.
  for (int step = 1; step <= 10; ++step) {
    lamp->Tick(350);
    // The running time is 1.05 s at step 3, 2.10 s at step 6 and 3.15 s at step 9, so the
    // whole-number division step / 3 is the count of finished cycles.
    EXPECT_EQ(sprite->sizes.size(), static_cast<size_t>(step / 3)) << step;
  }
  // An amplitude of 0.5 around the set size of 10 allows 5 up to, but not including, 15.
  for (float size : sprite->sizes) {
    EXPECT_GE(size, 5.0f);
    EXPECT_LT(size, 15.0f);
  }
  EXPECT_FLOAT_EQ(lamp->GetSize(), 10.0f);  // the set size stays: each flicker starts from it
}

TEST_F(LampTest, OnlyALampBrighterThanOneThousandthInsideTheCameraViewDrawsItsSprite) {
  gEngine->Render();  // the frame learns that there is an environment
  const D3DXVECTOR3 ahead(50, 0, 0), behind(-50, 0, 0);
  // The threshold is strict: 0.001 itself is not drawn, 0.0011 is. The last two rows hold the
  // intensity at full and fail on one other condition each, the position behind the camera and the
  // opaque pass.
  const struct {
    float intensity;
    D3DXVECTOR3 position;
    int32_t pass;
    bool drawn;
  } cases[] = {
      {1.0f, ahead, RENDER_PASS_BLEND, true},    {0.001f, ahead, RENDER_PASS_BLEND, false},
      {0.0011f, ahead, RENDER_PASS_BLEND, true}, {0.0f, ahead, RENDER_PASS_BLEND, false},
      {1.0f, behind, RENDER_PASS_BLEND, false},  {1.0f, ahead, RENDER_PASS_OPAQUE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.intensity) + " " + std::to_string(c.position.x) + " " + std::to_string(c.pass));
    // A new lamp for each row, so its sprite's draw count starts at zero.
    TLampClass* lamp = AddLamp(c.position);
    // Brings the lamp's world matrix up to date before it is drawn, since the test doesn't run a
    // whole frame for it.
    lamp->SmartTransform(&owner_->WorldMatrix());
    // Static mode keeps the intensity at the value set next, with no cycle to change it.
    lamp->SetStaticMode();
    lamp->SetIntensity(c.intensity);
    lamp->RenderInList(0, c.pass);
    EXPECT_EQ(SpriteOf(lamp)->drawn, c.drawn ? 1 : 0);
  }
  // A lamp that follows a unit is drawn where that unit is.
  UnitPtr<TBaseRenderUnit> followed(TBaseRenderUnit::Create(nullptr));
  followed->SetPosition(D3DXVECTOR3(60, 5, 0));
  followed->SmartTransform(nullptr);
  TLampClass* lamp = AddLamp(ahead);
  lamp->SmartTransform(&owner_->WorldMatrix());
  lamp->FollowUnit(followed.get());
  lamp->RenderInList(0, RENDER_PASS_BLEND);
  D3DXVECTOR3 position;
  lamp->GetPosition(position);
  // The lamp was placed at Y 0 and the followed unit stands at Y 5, so a 5 can come from the
  // followed unit only.
  EXPECT_FLOAT_EQ(position.y, 5.0f);
}

// A lamp keeps its sprite from frame to frame: it lets go of it once the
// sprite is freed, or taken back by its pool (which drops the handle and
// gives a new one when the unit is taken again), and keeps it while other
// objects end.
TEST_F(LampTest, ALampLetsGoOfItsSpriteOnceTheSpriteIsFreedOrPooledAndKeepsItWhileOthersEnd) {
  gEngine->Render();
  // Each row ends something in its own way between two identical rounds of driving the lamp.
  // "kept" says whether the lamp should still have its sprite, "freed" whether the sprite object
  // is gone and must not be read again.
  const struct {
    const char* name;
    std::function<void(TLampClass*, TestSprite*)> end;
    bool kept, freed;
  } cases[] = {
      {"another unit freed", [](TLampClass*, TestSprite*) { TBaseRenderUnit::Create(nullptr)->Free(); }, true, false},
      {"freed",
       [](TLampClass* lamp, TestSprite* sprite) {
         // Marking alone frees nothing: the sprite has to leave the lamp's child list, and then
         // the destroy manager deletes it.
         sprite->MarkDiscarded();
         lamp->CleanAndPackChildLists();
         gDestroyManager->Process();
       },
       false, true},
      {"idle in a pool", [](TLampClass*, TestSprite* sprite) { sprite->DropHandle(); }, false, false},
      {"taken again from a pool",
       [](TLampClass*, TestSprite* sprite) {
         // The object survives at the same address under a new handle. A lamp that went by the
         // pointer would go on driving a sprite that now serves someone else.
         sprite->DropHandle();
         sprite->RenewHandle();
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLampClass* lamp = AddLamp(D3DXVECTOR3(50, 0, 0));
    lamp->SmartTransform(&owner_->WorldMatrix());
    lamp->SetStaticMode();
    lamp->SetColor(0x00FF8040);
    TestSprite* sprite = SpriteOf(lamp);
    lamp->SetIntensity(1.0f);
    lamp->RenderInList(0, RENDER_PASS_BLEND);
    ASSERT_EQ(sprite->drawn, 1);
    c.end(lamp, sprite);
    // Colour, size and drawing are all tried again, so that each path from the lamp to its sprite
    // has to notice the loss.
    lamp->SetIntensity(0.5f);
    lamp->ScaleSize(2.0f);
    lamp->RenderInList(0, RENDER_PASS_BLEND);
    EXPECT_EQ(lamp->GetSprite(), c.kept ? sprite : nullptr);
    // The sprite's memory has been released in this case, so the fields below can't be read.
    if (c.freed) continue;
    // A sprite that was let go keeps what it had from the first round: the full colour, one draw
    // and the one size from creation. A kept one shows the half intensity, a second draw and a
    // second size.
    EXPECT_EQ(sprite->colour, c.kept ? 0xFF7F4020u : 0xFFFF8040u);
    EXPECT_EQ(sprite->drawn, c.kept ? 2 : 1);
    EXPECT_EQ(sprite->sizes.size(), c.kept ? 2u : 1u);
  }
}

// The camera's frustum is kept between the units that ask for it: it must
// follow the camera as it turns, and a second camera must get its own.
TEST_F(LampTest, TheCameraViewFollowsTheCameraAsItTurnsAndIsChanged) {
  gEngine->Render();
  TLampClass* lamp = AddLamp(D3DXVECTOR3(50, 0, 0));
  lamp->SmartTransform(&owner_->WorldMatrix());
  lamp->SetStaticMode();
  // Clears the count before each draw, so the answer is for this draw alone and the steps below
  // can be put in any number.
  const auto drawnNow = [&] {
    SpriteOf(lamp)->drawn = 0;
    lamp->RenderInList(0, RENDER_PASS_BLEND);
    return SpriteOf(lamp)->drawn == 1;
  };
  EXPECT_TRUE(drawnNow());
  // Only the camera changes from here on; the lamp is neither moved nor transformed again. A view
  // kept from the previous draw would give the wrong answer.
  camera_->SetTarget(D3DXVECTOR3(-100, 0, 0));  // turned away
  EXPECT_FALSE(drawnNow());
  camera_->SetTarget(D3DXVECTOR3(100, 0, 0));
  EXPECT_TRUE(drawnNow());

  // Looks along +Y from the same place, which puts the lamp at (50, 0, 0) a right angle away from
  // its axis.
  auto* away = new CameraClass("away");
  away->SetPosition(D3DXVECTOR3(0, 0, 0));
  away->SetTarget(D3DXVECTOR3(0, 100, 0));
  away->SetUpVector(D3DXVECTOR3(0, 0, 1));
  away->SetFOV(60.0f);
  gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), away);
  EXPECT_FALSE(drawnNow());
  // The first camera goes back on the viewport before the second is freed, so the viewport isn't
  // left with a freed camera.
  gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), camera_);
  EXPECT_TRUE(drawnNow());
  away->Free();
}

TEST_F(LampTest, ACopyKeepsColourSizeIntensityAmplitudeAndRangeStartsItsCycleAnewAndDrawsItsOwnSprite) {
  gEngine->Render();
  TLampClass* lamp = AddLamp(D3DXVECTOR3(50, 0, 0));
  // The values differ from those of a new lamp, so a property that the copy failed to take over
  // would show. Phase and frequency are changed too, to prove that these two go back to 0 and 1.
  lamp->SetColor(0x00123456);
  lamp->SetSize(7.0f);
  lamp->SetBaseIntensity(0.5f);
  lamp->SetFlickerMode(0.2f);
  lamp->SetLightRange(4.0f);
  lamp->SetPhase(1.0f);
  lamp->SetFrequency(3.0f);
  auto* copy = dynamic_cast<TLampClass*>(lamp->CreateCopy(lamp->ClassType(), owner_.get()));
  ASSERT_NE(copy, nullptr);
  // Attached by hand after the copy is made, and from then on the owner frees it.
  owner_->AddChild(copy);
  EXPECT_EQ(copy->GetColor(), 0x00123456u);
  EXPECT_FLOAT_EQ(copy->GetSize(), 7.0f);
  EXPECT_FLOAT_EQ(copy->GetBaseIntensity(), 0.5f);
  EXPECT_FLOAT_EQ(copy->GetFlickerAmplitude(), 0.2f);
  EXPECT_FLOAT_EQ(copy->GetLightRange(), 4.0f);
  EXPECT_FLOAT_EQ(copy->GetPhase(), 0.0f);
  EXPECT_FLOAT_EQ(copy->GetFrequency(), 1.0f);
  // The current intensity starts at 1, whereas the base intensity of 0.5 is carried over.
  EXPECT_FLOAT_EQ(copy->GetIntensity(), 1.0f);
  EXPECT_TRUE(copy->_Is(LAMP_FLICKER));
  // Its sprite is the copy of the lamp's sprite among its children.
  TestSprite* sprite = SpriteOf(copy);
  ASSERT_NE(sprite, nullptr);
  // If the copy had merely taken over the link to the sprite, both lamps would drive the same one.
  // It has to find the sprite copied along with its own children.
  EXPECT_NE(sprite, SpriteOf(lamp));
  EXPECT_EQ(sprite->Parent(), copy);
  copy->SmartTransform(&owner_->WorldMatrix());
  copy->RenderInList(0, RENDER_PASS_BLEND);
  EXPECT_EQ(sprite->drawn, 1);
}

// Runs the two sources of lamps over the same model. Both orders, lights and flares, put lamp_l
// first, so index 0 and 1 mean the same point throughout.
TEST_F(LampTest, ModelLightsAndTheMeshEntrysFlaresBecomeLamps) {
  CMTreeClass* tree = gCMTreeManager->GetCMTree(world_.Folder() + "/ship.cm");
  // The two records differ in each numeric field, so a value read from the wrong record or field
  // is noticed. Their max_point_name ties them to the model's lights.
  world_.AddShipMesh("lit",
                     "flares = {{max_point_name = 'lamp_l', animation = 'BLINK', texture = 'metal.bmp', "
                     "texture_interface = '', phase = 1, dynamic = 2, frequency = 3, size = 4}, "
                     "{max_point_name = 'lamp_r', animation = 'SINUS', texture = 'metal.bmp', phase = 0.5, "
                     "dynamic = 0, frequency = 1, size = 6}}");

  // The model's lights: static lamps of their colour, lighting their unit.
  owner_->CreateLampsFromCM(nullptr, tree);
  std::vector<TLampClass*> lamps = LampsUnder(owner_.get());
  ASSERT_EQ(lamps.size(), 2u);
  const struct {
    const char* name;
    D3DCOLOR colour;
    float y;
  } lights[] = {{"lamp_l", 0xFFFF0000, -4.0f}, {"lamp_r", 0xFF00FF00, 4.0f}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(lights[i].name);
    EXPECT_EQ(lamps[i]->Name(), lights[i].name);
    EXPECT_EQ(lamps[i]->GetColor(), lights[i].colour);
    EXPECT_FLOAT_EQ(lamps[i]->LocalMatrix()._42, lights[i].y);
    EXPECT_TRUE(lamps[i]->_Is(LAMP_STATIC));
    EXPECT_FLOAT_EQ(lamps[i]->GetLightRange(), 1.0f);
    // The last size counts, since a lamp may have been given another one when it was created.
    EXPECT_FLOAT_EQ(SpriteOf(lamps[i])->sizes.back(), 0.01f);
  }

  // Given an animation tree, a lamp plays the track of its light's name.
  CMTreeClass animation;
  CMAnimationTrackStruct track;
  track.names.name = "lamp_r";
  track.lastFrame = 10;
  track.AnimationKeys.resize(11);
  animation.tracks.push_back(track);
  UnitPtr<TBaseRenderUnit> animated(TBaseRenderUnit::Create(gEngine));
  animated->CreateLampsFromCM(&animation, tree);
  EXPECT_EQ(LampsUnder(animated.get())[0]->GetKeyAnimation(), nullptr);
  EXPECT_NE(LampsUnder(animated.get())[1]->GetKeyAnimation(), nullptr);

  // The flares: placed and coloured by the light of their name.
  UnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(gEngine));
  ship->CreateLampsFromMesh(tree, "lit");
  lamps = LampsUnder(ship.get());
  ASSERT_EQ(lamps.size(), 2u);
  // The range comes from the record's "dynamic" field, 2 and 0 here, and the mode from its
  // "animation" text. Colour and Y come from the model's light, as the records hold neither.
  const struct {
    D3DCOLOR colour;
    float y, phase, frequency, range, size;
    uint64_t mode;
  } flares[] = {{0xFFFF0000, -4, 1, 3, 2, 4, LAMP_BLINK}, {0xFF00FF00, 4, 0.5f, 1, 0, 6, LAMP_SINUS}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lamps[i]->GetColor(), flares[i].colour);
    EXPECT_FLOAT_EQ(lamps[i]->LocalMatrix()._42, flares[i].y);
    EXPECT_FLOAT_EQ(lamps[i]->GetPhase(), flares[i].phase);
    EXPECT_FLOAT_EQ(lamps[i]->GetFrequency(), flares[i].frequency);
    EXPECT_FLOAT_EQ(lamps[i]->GetLightRange(), flares[i].range);
    EXPECT_FLOAT_EQ(SpriteOf(lamps[i])->sizes.back(), flares[i].size);
    EXPECT_TRUE(lamps[i]->_Is(flares[i].mode));
  }
  // Each record loaded the texture and keeps its handle for the next lamp.
  IZkTexture* metal = SpriteOf(lamps[0])->texture;
  ASSERT_NE(metal, nullptr);
  EXPECT_EQ(SpriteOf(lamps[1])->texture, metal);
  // The handle is kept as decimal text in the record's texture_interface, which was empty in the
  // first record and absent from the second. The records are numbered from 1 in the path, while
  // the lamps count from 0.
  const std::string handle = IntToText(static_cast<int32_t>(metal->GetSelf()->Handle()));
  EXPECT_EQ(FindObjByPath("mesh.lit.flares.1.texture_interface")->stringValue(), handle);
  EXPECT_EQ(FindObjByPath("mesh.lit.flares.2.texture_interface")->stringValue(), handle);

  // A later unit takes the texture the handle names without loading one.
  IZkTexture* other = nullptr;
  gTextureManager->LoadTexture("planet.bmp", 0, other, false);
  // Puts the handle of a different texture into the first record, whose texture name still says
  // metal.bmp. Getting the other texture proves that a stored handle goes before the name; the
  // second record is untouched and still gives metal.
  FindObjByPath("mesh.lit.flares.1.texture_interface")
      ->stringUpdate(IntToText(static_cast<int32_t>(other->GetSelf()->Handle())));
  UnitPtr<TBaseRenderUnit> second(TBaseRenderUnit::Create(gEngine));
  second->CreateLampsFromMesh(tree, "lit");
  EXPECT_EQ(SpriteOf(LampsUnder(second.get())[0])->texture, other);
  EXPECT_EQ(SpriteOf(LampsUnder(second.get())[1])->texture, metal);
  // Without a tree the lamps keep the default colour at the unit's origin.
  UnitPtr<TBaseRenderUnit> bare(TBaseRenderUnit::Create(gEngine));
  // Without a tree there is no light to look up by name, so neither colour nor place can come from
  // the model.
  bare->CreateLampsFromMesh(nullptr, "lit");
  EXPECT_EQ(LampsUnder(bare.get())[0]->GetColor(), 0x00FFFFFFu);
  EXPECT_FLOAT_EQ(LampsUnder(bare.get())[0]->LocalMatrix()._42, 0.0f);
  // Last, because the lamps above are built from this tree.
  tree->Destroy();
}

TEST_F(LampTest, BadFlareRecordsAreReportedAndTheLowEffectsModeDiscardsLamps) {
  // One record fails on its mode name, the other has a handle that belongs to no object.
  world_.AddShipMesh("blub", "flares = {{max_point_name = 'lamp_l', animation = 'BLUB'}}");
  world_.AddShipMesh("gone",
                     "flares = {{max_point_name = 'lamp_l', animation = 'STATIC', texture = 'metal.bmp', "
                     "texture_interface = '999999'}}");
  UnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(gEngine));
  EXPECT_EQ(FatalOf([&] { ship->CreateLampsFromMesh(nullptr, "blub"); }), "Unknown lamp mode: BLUB");
  // Only this part of the message is looked for, so the text around it may vary.
  EXPECT_NE(FatalOf([&] { ship->CreateLampsFromMesh(nullptr, "gone"); }).find("Exception zks2i: _str=999999"),
            std::string::npos);

  TBaseGameObject* poorfx = gGameIniTable->FindChild("poorfx");
  ASSERT_NE(poorfx, nullptr);
  poorfx->stringUpdate("1");
  TLampClass* lamp = AddLamp();
  // Set back before the checks: the table is shared, and the next lamp has to be made in the
  // normal mode. AddLamp still returns a lamp in the low mode, but one already discarded.
  poorfx->stringUpdate("0");
  EXPECT_TRUE(lamp->_Is(BRU_DISCARDED));
  EXPECT_FALSE(AddLamp()->_Is(BRU_DISCARDED));
}

TEST_F(LampTest, ALampWithALightRangeLightsItsParentThroughTheRoot) {
  // Has no light range and so must not take up a light slot, which is why one slot is expected for
  // two lamps.
  TLampClass* dark = AddLamp(D3DXVECTOR3(0, 0, 1));
  TLampClass* lit = AddLamp(D3DXVECTOR3(0, 3, 0));
  lit->SetColor(0x00FF0000);
  lit->SetStaticMode();
  lit->SetIntensity(0.5f);
  lit->SetLightRange(4.0f);
  // The light's position is read in world space, so the transforms are brought up to date first.
  owner_->SmartTransform(nullptr);
  TLightManager* lights = gEngine->GetViewports()->GetLightManager();
  // Empties the slots left by earlier work; otherwise the count below would include them. The same
  // call at the end leaves none behind for others.
  lights->RemoveLights(0xFFFF);
  gEngine->AddUnitLights(owner_.get(), 4);
  ASSERT_EQ(lights->UsedCount(), 1);
  const D3DLIGHT9& light = lights->SlotLight(0);
  EXPECT_FLOAT_EQ(light.Position.y, 3.0f);
  // Full red times the intensity of 0.5. The attenuation below is 0.25, which is 1 divided by the
  // range of 4.
  EXPECT_FLOAT_EQ(light.Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(light.Attenuation0, 0.25f);
  EXPECT_FLOAT_EQ(dark->GetLightRange(), 0.0f);
  lights->RemoveLights(0xFFFF);
}

TEST_F(LampTest, ShowHelpersPutsALampOfTheGivenSizeOnEveryHelper) {
  owner_->ShowHelpers(3.0f);  // no helpers: nothing
  owner_->AddHelper("a", D3DXVECTOR3(1, 0, 0));
  owner_->AddHelper("b", D3DXVECTOR3(0, 1, 0));
  owner_->ShowHelpers(3.0f);
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(owner_->GetHelper(name, helper));
    std::vector<TLampClass*> lamps = LampsUnder(helper);
    ASSERT_EQ(lamps.size(), 1u);
    // The lamps are numbered in the order in which the helpers were added: "hl0" on a, "hl1" on b.
    EXPECT_EQ(lamps[0]->Name(), std::string("hl") + (name[0] == 'a' ? "0" : "1"));
    // The lamp is created at size 10 and then given the requested 3, so both show up in the
    // history.
    EXPECT_EQ(SpriteOf(lamps[0])->sizes, (std::vector<float>{10.0f, 3.0f}));
  }
}

}  // namespace
