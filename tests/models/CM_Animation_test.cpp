/*
 * Checks how keyed tracks move render units, first with a single animation ticked by hand, then
 * with whole animated objects loaded from model files. The first fixture gives a parentless
 * carrier unit an animation, ticks it in milliseconds and reads the key back from the carrier's
 * local matrix. The second writes small radar models into a temporary folder, registers them as
 * meshes and plays them under the engine. Both depend on the global pause flag, which stops time
 * without losing the place reached. Tracks are bound by address, so a track must stay where it is
 * for as long as an animation ticks on it.
 */
#include "models/CM_Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaQuote.h"
#include "models/CM_Lamps.h"
#include "models/CM_Writer.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Updater.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/TestSupport.h"
#include "tools/cmtool/CMT_Models.h"

namespace {

using ship_test::UnitPtr;

// A track of `keys` keys from frame `first` to `last`; key i stands at (i, 0, 0).
CMAnimationTrackStruct MakeTrack(const std::string& name, float first, float last, int keys) {
  CMAnimationTrackStruct track;
  track.names.name = name;
  track.firstFrame = first;
  track.lastFrame = last;
  for (int i = 0; i < keys; ++i) {
    CMAnimationKEY key;
    key.matrix = cmtool::Translation({static_cast<float>(i), 0.0f, 0.0f});
    key.colour = {0.5f, 0.5f, 0.5f, 1.0f};
    track.AnimationKeys.push_back(key);
  }
  return track;
}

// The pause flag is the game's: each test leaves it off.
struct PauseGuard {
  // Done in a destructor so that the flag is cleared even when a failed ASSERT leaves the test
  // body early.
  ~PauseGuard() { CoreSetPaused(false); }
};

// Holds one unit without a parent and gives it a fresh animation on request. The error capture is
// declared first, so it is destroyed last and still stands while the carrier and its animation go.
class KeyAnimationTest : public ::testing::Test {
 protected:
  KeyAnimationTest() : carrier_(TBaseRenderUnit::Create(nullptr)) {}

  // Each call starts a new animation at time zero and puts it in place of the carrier's former
  // one, so cases in a loop do not inherit time from each other. The carrier takes the animation
  // over; the returned pointer is only good until the next replacement.
  SimpleKeyAnimationClass* Animate(CMAnimationTrackStruct* track, uint32_t flags = 0) {
    SimpleKeyAnimationClass* animation = SimpleKeyAnimationClass::Create(carrier_.get(), "track");
    EXPECT_TRUE(animation->SetTrack(track));
    animation->SetFlags(flags);
    carrier_->SetKeyAnimation(animation);
    return animation;
  }
  // In a D3DX matrix the translation is in the fourth row, so _41 is x. With tracks from MakeTrack
  // that x equals the index of the key last applied.
  float CarrierX() const { return carrier_->LocalMatrix()._41; }

  vesk_test::ErrorCapture errors_;
  PauseGuard pause_;
  UnitPtr<TBaseRenderUnit> carrier_;  // its animation goes with it
};

TEST_F(KeyAnimationTest, SixtyOneKeysLastTwoSecondsAndTheKeyOfTheMomentMovesTheCarrier) {
  CMAnimationTrackStruct track = MakeTrack("t", 0, 60, 61);
  const struct {
    // Keys run at 30 a second: 500 ms is 0.5 * 30 = key 15, and 1999 ms is 59.97, cut down to key
    // 59. At 2000 ms the length is reached and key 0 returns.
    float ms;
    int key;
  } cases[] = {{0, 0}, {500, 15}, {1500, 45}, {1999, 59}, {2000, 0}, {2500, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    SimpleKeyAnimationClass* animation = Animate(&track);
    // The count is the span of frames, 60 - 0, and not the 61 stored keys; 60 keys at 30 a second
    // give the two seconds below.
    EXPECT_EQ(animation->GetKeyCount(), 60);
    EXPECT_FLOAT_EQ(animation->GetLength(), 2.0f);
    // No key stands at x = -1, so even the cases that expect key 0 prove that the tick wrote the
    // matrix.
    carrier_->SetLocalMatrix(cmtool::Translation({-1, -1, -1}));
    animation->Tick(c.ms);
    EXPECT_EQ(animation->GetCurrentKey(), c.key);
    EXPECT_FLOAT_EQ(CarrierX(), static_cast<float>(c.key));
  }
  // At the end the time starts again (it does not carry the excess).
  SimpleKeyAnimationClass* animation = Animate(&track);
  // The tick overshoots the two seconds by 500 ms; that rest is dropped, so the time is 0 and not
  // 0.5.
  animation->Tick(2500);
  EXPECT_FLOAT_EQ(animation->GetTime(), 0.0f);
}

TEST_F(KeyAnimationTest, WhileTheGameIsPausedTimeAndCarrierStay) {
  CMAnimationTrackStruct track = MakeTrack("t", 0, 60, 61);
  SimpleKeyAnimationClass* animation = Animate(&track);
  animation->Tick(500);
  ASSERT_EQ(animation->GetCurrentKey(), 15);
  // Moved far from key 15's place, so a paused tick that still applied the key would show as x =
  // 15.
  carrier_->SetLocalMatrix(cmtool::Translation({100, 0, 0}));
  CoreSetPaused(true);
  animation->Tick(500);
  EXPECT_FLOAT_EQ(animation->GetTime(), 0.5f);
  EXPECT_FLOAT_EQ(CarrierX(), 100.0f);
  CoreSetPaused(false);
  // The paused 500 ms are not made up for: 0.5 s before the pause plus 0.5 s now is 1.0 s, which
  // is key 30.
  animation->Tick(500);
  EXPECT_EQ(animation->GetCurrentKey(), 30);
}

TEST_F(KeyAnimationTest, InverseTakesTheInverseRotationAtTheCarriersOwnPlaceAndFlagFourLeavesTheCarrier) {
  CMAnimationTrackStruct track = MakeTrack("t", 0, 1, 1);
  track.AnimationKeys[0].matrix = cmtool::RotationZ(1.5707964f);
  // The key gets a translation of its own so that the inverse case can show it is ignored: the
  // expected matrix has the opposite turn but the carrier's (1, 2, 3).
  MatrixSetTranslation(track.AnimationKeys[0].matrix, D3DXVECTOR3(10, 0, 0));
  D3DXMATRIX inverseTurn = cmtool::RotationZ(-1.5707964f);
  MatrixSetTranslation(inverseTurn, D3DXVECTOR3(1, 2, 3));
  const D3DXMATRIX own = cmtool::Translation({1, 2, 3});
  const struct {
    uint32_t flags;
    D3DXMATRIX expected;
  } cases[] = {{0, track.AnimationKeys[0].matrix}, {KEYANIM_INVERSE, inverseTurn}, {KEYANIM_NOMATRIX, own}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // Put back for each case, since the inverse and untouched results both depend on where the
    // carrier stood before the tick.
    carrier_->SetLocalMatrix(own);
    Animate(&track, c.flags)->Tick(10);
    // Walks the sixteen floats of the matrix from _11 on; the tolerance covers the rounding of the
    // sines and cosines.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&carrier_->LocalMatrix()._11)[i], (&c.expected._11)[i], 1e-5f) << i;
  }
}

TEST_F(KeyAnimationTest, ATrackShorterThanOneFrameHoldsKeyZero) {
  CMAnimationTrackStruct track = MakeTrack("t", 0, 0.5f, 1);
  track.AnimationKeys[0].matrix = cmtool::Translation({7, 0, 0});
  SimpleKeyAnimationClass* animation = Animate(&track);
  // Half a frame is cut down to a count of 0, so the animation has no length. Progress must then
  // stay 0 instead of coming from a division by zero, and key 0 is still applied.
  EXPECT_EQ(animation->GetKeyCount(), 0);
  for (float ms : {0.0f, 16.0f, 1000.0f}) {
    animation->Tick(ms);
    EXPECT_EQ(animation->GetCurrentKey(), 0);
    EXPECT_FLOAT_EQ(animation->GetProgress(), 0.0f);
    EXPECT_FLOAT_EQ(CarrierX(), 7.0f);
  }
}

TEST_F(KeyAnimationTest, UnitsBindTracksByNameRunLastInTheUpdaterAndCopyThem) {
  CMTreeClass tree;
  // The tree offers the three kinds of name the lookup meets: an object with its own track, a
  // helper without one and a track at the top level.
  GeomObjStruct object = cmtool::MakeObject("dish");
  object.track = MakeTrack("dish", 0, 30, 31);
  tree.geomObjects.push_back(object);
  tree.helpers.push_back({{"still", "", ""}, {0, 0, 0}, cmtool::Identity(), {}});
  tree.tracks.push_back(MakeTrack("top", 0, 60, 61));

  EXPECT_FALSE(carrier_->LoadAnimation(nullptr, "dish"));
  ASSERT_TRUE(carrier_->LoadAnimation(&tree, "dish"));
  auto* bound = dynamic_cast<SimpleKeyAnimationClass*>(carrier_->GetKeyAnimation());
  ASSERT_NE(bound, nullptr);
  // Compared by address: the animation plays the tree's own track and not a copy, so the tree has
  // to outlive it.
  EXPECT_EQ(bound->GetTrack(), &*tree.geomObjects[0].track);
  auto* updaters = dynamic_cast<UpdaterManagerClass*>(gUpdaterManager);
  ASSERT_NE(updaters, nullptr);
  EXPECT_TRUE(updaters->KeyAnimations()->IsRegistered(bound));

  // A helper without a track keeps the bound animation; a top-level track replaces it.
  EXPECT_FALSE(carrier_->LoadAnimation(&tree, "STILL"));
  // "STILL" did find the helper "still", as names are matched without regard to case; a name that
  // is not found would have unbound the animation, as the end of this test shows.
  EXPECT_EQ(carrier_->GetKeyAnimation(), bound);
  ASSERT_TRUE(carrier_->LoadAnimation(&tree, "top"));
  auto* top = dynamic_cast<SimpleKeyAnimationClass*>(carrier_->GetKeyAnimation());
  EXPECT_EQ(top->GetTrack(), &tree.tracks[0]);
  // The replaced animation no longer drives the unit.
  EXPECT_FALSE(updaters->KeyAnimations()->IsRegistered(bound));

  // A copy of the unit plays the same track with the same flags on itself.
  top->SetFlags(KEYANIM_INVERSE);
  UnitPtr<TBaseRenderUnit> copy(carrier_->CreateCopy(carrier_->ClassType(), nullptr));
  auto* copied = dynamic_cast<SimpleKeyAnimationClass*>(copy->GetKeyAnimation());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, top);
  EXPECT_EQ(copied->GetTrack(), top->GetTrack());
  EXPECT_EQ(copied->GetFlags(), KEYANIM_INVERSE);
  // The copy's animation must drive the copy; if it kept the old carrier, two animations would
  // move the first unit and none the second.
  EXPECT_EQ(copied->GetCarrier(), static_cast<IEngineObject*>(copy.get()));

  // Helpers loaded from the tree play the tracks of their names.
  tree.helpers.push_back({{"moving", "", ""}, {0, 0, 0}, cmtool::Identity(), MakeTrack("moving", 0, 10, 11)});
  // Adding the helper may have moved the helpers' storage, but the bound animation points into the
  // tree's tracks, which did not change.
  carrier_->LoadHelpers(&tree);
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(carrier_->GetHelper("moving", helper));
  auto* helperAnimation = dynamic_cast<SimpleKeyAnimationClass*>(helper->GetKeyAnimation());
  ASSERT_NE(helperAnimation, nullptr);
  EXPECT_EQ(helperAnimation->GetTrack(), &*tree.helpers.back().track);
  ASSERT_TRUE(carrier_->GetHelper("still", helper));
  EXPECT_EQ(helper->GetKeyAnimation(), nullptr);

  // A name the tree does not know unbinds it.
  EXPECT_FALSE(carrier_->LoadAnimation(&tree, "nothing"));
  EXPECT_EQ(carrier_->GetKeyAnimation(), nullptr);
  EXPECT_FALSE(updaters->KeyAnimations()->IsRegistered(top));
}

// Animated objects built from the radar models in a folder of their own.
class AnimatedObjTest : public ::testing::Test {
 protected:
  // Writes three setups: "radar" with its tracks in a separate ".cma", "radarone" with the same
  // tracks inside the model, and "still" with none. The folder is quoted for Lua, so that special
  // characters in the path cannot break the mesh's description.
  AnimatedObjTest() : world_(vesk_test::SourceDir(), vesk_test::MakeTempFolder()) {
    platform::SetHeadless(true);
    const std::string& folder = world_.Folder();
    CMTreeClass radar, animation, both;
    cmtool::MakeRadar(radar);
    cmtool::MakeRadarAnimation(animation);
    cmtool::MakeRadar(both);
    both.animationRoot = animation.animationRoot;
    both.tracks = animation.tracks;
    CMSaveTree(radar, folder + "/radar.cm");
    CMSaveTree(animation, folder + "/radar.cma");
    CMSaveTree(both, folder + "/radarone.cm");
    CMSaveTree(radar, folder + "/still.cm");
    for (const char* id : {"radar", "radarone", "still"}) world_.AddMesh(id, "{path = " + LuaQuote(folder) + "}");
  }

  // The unit joins the engine's children before it loads its "dish" part, so it is removed by
  // marking it discarded and cleaning the child lists, not by deleting it.
  AnimatedObjClass* Load(const std::string& meshId) {
    auto* unit = TBaseRenderUnit::Create<AnimatedObjClass>(gEngine);
    gEngine->AddChild(unit);
    unit->Load(meshId, "dish", 0);
    return unit;
  }

  vesk_test::ErrorCapture errors_;
  PauseGuard pause_;
  ship_test::ShipWorld world_;
};

TEST_F(AnimatedObjTest, TracksComeFromTheCmaOrElseTheModelAndPlaybackLoopsOrEndsOrDiscards) {
  // The radar's track lasts one second, so 500 ms is progress 0.5 and frame 15. Two ticks of 600
  // ms pass the end: looping restarts at 0 and not at 0.2, while without a loop time stays at 1.0
  // on frame 30. A model without tracks counts as playing until its first tick, which ends it with
  // progress 1.
  const struct {
    const char* mesh;
    uint64_t flags;
    std::vector<float> ticks;
    bool playing;
    float time, progress;
    int frame;
    bool discarded;
  } cases[] = {
      {"radar", 0, {500}, true, 0.5f, 0.5f, 15, false},
      {"radarone", 0, {500}, true, 0.5f, 0.5f, 15, false},  // no ".cma": the model's own tracks
      {"radar", ANIM_LOOP, {600, 600}, true, 0.0f, 0.0f, 0, false},
      {"radar", 0, {600, 600}, false, 1.0f, 1.0f, 30, false},
      {"radar", ANIM_DISCARD, {600, 600}, false, 1.0f, 1.0f, 30, true},
      {"still", 0, {}, true, 0.0f, 0.0f, 0, false},  // no tracks: no length
      {"still", 0, {10}, false, 0.0f, 1.0f, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " " + std::to_string(c.flags) + " " + std::to_string(c.ticks.size()));
    AnimatedObjClass* unit = Load(c.mesh);
    EXPECT_TRUE(unit->_Is(BRU_ANIMATEDOBJ));
    EXPECT_EQ(unit->GetCMTree()->GetFileName().find(".cma") != std::string::npos, std::string(c.mesh) == "radar");
    unit->SetAnimFlags(c.flags);
    unit->Play(0);
    for (float ms : c.ticks) unit->Tick(ms);
    EXPECT_EQ(unit->HasAnimFlags(ANIM_PLAYING), c.playing);
    EXPECT_FLOAT_EQ(unit->GetTime(), c.time);
    EXPECT_FLOAT_EQ(unit->GetProgress(), c.progress);
    EXPECT_EQ(unit->GetFrameIndex(), c.frame);
    EXPECT_EQ(unit->_Is(BRU_DISCARDED), c.discarded);
    // Takes the unit out before the next case; the pointer must not be used after the lists are
    // cleaned.
    unit->MarkDiscarded();
    gEngine->CleanChildLists();
  }
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(AnimatedObjTest, APausedGameHoldsPlaybackAndTheWorkingMaterialFadesFromWhite) {
  AnimatedObjClass* unit = Load("radar");
  unit->Play(0);
  CoreSetPaused(true);
  unit->Tick(500);
  EXPECT_TRUE(unit->HasAnimFlags(ANIM_PAUSED));
  EXPECT_FLOAT_EQ(unit->GetTime(), 0.0f);
  CoreSetPaused(false);
  // The first tick after the pause clears the paused flag and counts its own 250 ms, but none of
  // the 500 ms ticked while paused.
  unit->Tick(250);
  EXPECT_FALSE(unit->HasAnimFlags(ANIM_PAUSED));
  EXPECT_FLOAT_EQ(unit->GetTime(), 0.25f);

  // Only the working material is scaled, 1.0 * 0.5; the saved one stays white, so later
  // intensities start from full strength and do not pile up.
  unit->SetIntensity(0.5f);
  EXPECT_FLOAT_EQ(unit->SavedMaterial().Emissive.r, 1.0f);
  EXPECT_FLOAT_EQ(unit->WorkingMaterial().Diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(unit->WorkingMaterial().Emissive.a, 0.5f);
  EXPECT_EQ(unit->GetFirstRO()->geometryObjectName, "dish");
}

TEST_F(AnimatedObjTest, ItIsLitByTheEnvironmentsSunAndByItsLampsAsPointLights) {
  RE_GetEnvironmentSet = [](const TEnvironmentSet*& set) {
    static const TEnvironmentSet sun = [] {
      TEnvironmentSet made;
      made.DirLightDirection = {0, 0, -1};
      made.DirLightColor = {1.0f, 0.5f, 0.25f, 1.0f};
      return made;
    }();
    // The caller receives a pointer to the set, which is why it is static and outlives the call.
    set = &sun;
    return true;
  };
  AnimatedObjClass* unit = Load("radar");
  TLampClass* lamp = unit->AddLamp("light", D3DXVECTOR3(0, 2, 0), 10.0f);
  // The bytes are red 255, green 128 and blue 0; at intensity 0.5 the light should have red 0.5
  // and green 0.5 * 128 / 255, about 0.251.
  lamp->SetColor(0x00FF8000);
  lamp->SetStaticMode();
  lamp->SetIntensity(0.5f);
  unit->SmartTransform(nullptr);
  TLightManager* lights = gEngine->GetViewports()->GetLightManager();
  // Lights set earlier would be counted below, so the slots are emptied first.
  lights->RemoveLights(0xFFFF);
  unit->SetupLights(2 | 4);
  int suns = 0, lamps = 0;
  // Scans each slot and tells the lights apart by group, so the test does not depend on which
  // slots they were given.
  for (int i = 0; i < TLightManager::kSlotCount; ++i) {
    const D3DLIGHT9& light = lights->SlotLight(i);
    if (lights->SlotGroup(i) == 18) {
      ++suns;
      EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
      EXPECT_FLOAT_EQ(light.Direction.z, -1.0f);
      EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f);
    } else if (lights->SlotGroup(i) == kUnitLightsGroup) {
      ++lamps;
      EXPECT_EQ(light.Type, D3DLIGHT_POINT);
      EXPECT_FLOAT_EQ(light.Position.y, 2.0f);
      EXPECT_NEAR(light.Diffuse.r, 0.5f, 1e-3f);
      EXPECT_NEAR(light.Diffuse.g, 0.5f * 128.0f / 255.0f, 1e-3f);
    }
  }
  EXPECT_EQ(suns, 1);
  EXPECT_EQ(lamps, 1);
  lights->RemoveLights(0xFFFF);
}

}  // namespace
