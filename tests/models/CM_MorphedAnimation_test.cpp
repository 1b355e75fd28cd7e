/*
 * Checks animated heads, clips and turning items as they are added to a viewport root. The fixture
 * writes model and animation files into a temporary folder and enters them in the mesh table,
 * after which AddHead, AddItemModel or Load finds them by id. Time moves only when a test ticks an
 * object or runs the updater, in milliseconds, so frames and angles can be worked out exactly.
 * Most tests end by checking that no error was reported.
 */
#include "models/CM_MorphedAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/CE_Camera.h"
#include "camera/CE_CameraAdapter.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"
#include "platform/video/PL_ClipWriter.h"
#include "render/RE_Engine.h"
#include "render/RE_VideoRenderer.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/FreePtr.h"
#include "tools/cmtool/CMT_Heads.h"

namespace {

using ship_test::UnitPtr;

// A viewport root under the render root with its own camera, and the test
// head "commander" (its ".cma" with `cameras` cameras) in the world's folder.
class MorphedTest : public ::testing::Test {
 protected:
  MorphedTest()
      : camera_(new CameraClass("viewport")),
        world_(vesk_test::SourceDir(), vesk_test::MakeTempFolder()),
        restore_(gDataPath) {
    platform::SetHeadless(true);
    platform::SetProgramFolder(vesk_test::GameDir() + "/");
    const D3DVIEWPORT9 rect{8, 8, 32, 32, 0.0f, 1.0f};
    viewport_ = gEngine->GetViewports()->AddViewport(&rect, camera_.get());
    root_.reset(TBaseRenderUnit::Create<MultiroleBRUClass>(gEngine));
    // The root is passed as its own owner and has no index to take over from another unit, so it
    // is set by hand afterwards.
    RE_InitViewportUnit(root_.get(), root_.get(), 0, 0);
    root_->SetViewportIndex(viewport_);
  }
  ~MorphedTest() override { platform::SetProgramFolder(""); }

  // Writes the model and its animation under the same id and then enters the id in the mesh table.
  // With `second` the model has two faces, the other one named "base2".
  void WriteHead(int cameras, bool second = false, const std::string& id = "commander") {
    CMTreeClass head;
    cmtool::MakeHead(head, 2);
    if (second) {
      // Copying an element of the same vector is allowed in push_back, even when the vector has to
      // grow.
      head.geomObjects.push_back(head.geomObjects[0]);
      head.geomObjects.back().names.name = "base2";
    }
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(CMSaveTree(head, world_.Folder() + "/" + id + ".cm"));
    CMTreeClass animation;
    cmtool::MakeHeadAnimation(animation, cameras);
    ASSERT_TRUE(CMSaveTree(animation, world_.Folder() + "/" + id + ".cma"));
    world_.AddMesh(id, "{path = " + LuaQuote(world_.Folder()) + ", name = " + LuaQuote(id) + "}");
  }
  // A clip of four frames into the folder's "cinematics/".
  std::string WriteClip(const std::string& file, const std::string& container, bool video) {
    std::filesystem::create_directories(gDataPath + "cinematics");
    platform::ClipSpec spec;
    spec.path = gDataPath + "cinematics/" + file;
    spec.container = container;
    // A clip has either pictures or sound. An empty codec name stands for the stream it does not
    // have.
    spec.videoCodec = video ? "ffv1" : "";
    spec.audioCodec = video ? "" : "libvorbis";
    spec.width = spec.height = 8;
    spec.framesPerSecond = 10;
    platform::ClipWriter writer;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
    EXPECT_TRUE(writer.Open(spec, error)) << error;
    if (video)
      for (int frame = 0; frame < 4; ++frame) writer.AddFrame(std::vector<uint8_t>(8 * 8 * 3, 60));
    else
      writer.AddSound(std::vector<float>(22050 / 2, 0.1f));
    // The file is closed before its path is handed back, so a reader finds it finished.
    EXPECT_TRUE(writer.Close());
    return spec.path;
  }
  // The heads directly under the unit, in child order. A unit without a child list gives an empty
  // result.
  static std::vector<TMorphedAnimatedObjClass*> Heads(TBaseRenderUnit* unit) {
    std::vector<TMorphedAnimatedObjClass*> heads;
    if (unit->ChildsBRU())
      for (TBaseRenderUnit* child : *unit->ChildsBRU())
        if (auto* head = dynamic_cast<TMorphedAnimatedObjClass*>(child)) heads.push_back(head);
    return heads;
  }
  // The file name of the clip an object plays, or an empty text without one: the cast of a null
  // pointer gives null.
  static std::string ClipName(TMorphedAnimatedObjClass* object) {
    IZkVideoRenderer* video = nullptr;
    object->GetVideoRenderer(video);
    auto* renderer = dynamic_cast<VideoRendererClass*>(video);
    return renderer ? std::filesystem::path(renderer->GetName()).filename().string() : "";
  }

  // Members go in reverse order: the root first, then the restored gDataPath, the world and last
  // the camera that the viewport was given.
  vesk_test::ErrorCapture errors_;
  vesk_test::FreePtr<CameraClass> camera_;
  ship_test::ShipWorld world_;
  vesk_test::RestoreGlobals<std::string> restore_;
  UnitPtr<MultiroleBRUClass> root_;
  int viewport_ = 0;
};

TEST_F(MorphedTest, AHeadMorphsItsFaceOverTheTrackWithItsPartsAndTheAnimationsCameras) {
  WriteHead(2);
  TMorphedAnimatedObjClass* head = root_->AddHead("vpSelf_Head", "commander", viewport_);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(Heads(root_.get()), std::vector<TMorphedAnimatedObjClass*>{head});
  EXPECT_EQ(head->Name(), "vpSelf_Head");
  EXPECT_TRUE(head->AnimFlags() & MORPH_PLAYING);
  EXPECT_FLOAT_EQ(head->GetLength(), 1.0f);
  EXPECT_EQ(ClipName(head), "");
  // Eyes, hair, neck and headset under the head (then the camera adapter's
  // two units); the background and the light's lamp beside it.
  std::vector<std::string> parts;
  for (TBaseRenderUnit* child : *head->ChildsBRU()) parts.push_back(child->Name());
  // Cuts off the camera adapter's units. With fewer than five children it would add empty names,
  // and the comparison would fail.
  parts.resize(5);
  EXPECT_EQ(parts, (std::vector<std::string>{"eye1", "eye2", "HEADSET_hair", "HEADSET_neck", "HEADSET_mic"}));
  EXPECT_NE(root_->FindByName("background"), nullptr);
  EXPECT_NE(root_->FindByName("key_light"), nullptr);
  EXPECT_EQ(root_->GetAmbientColor(), 0x00605868u);  // the head's soft fill

  // The adapter puts the viewport's camera on the animation's eye, with its field of view.
  ASSERT_NE(head->GetCameraAdapter(), nullptr);
  EXPECT_FLOAT_EQ(camera_->GetFOV(), 40.0f);
  // The tree is placed before the adapter ticks, so that the eye and target are read from current
  // matrices.
  root_->SmartTransform(nullptr);
  head->GetCameraAdapter()->Tick(20.0f);
  D3DXVECTOR3 eye, target;
  camera_->GetPosition(eye);
  camera_->GetTarget(target);
  const D3DXVECTOR3 eyeOff = eye - D3DXVECTOR3(0, -6, 0);
  EXPECT_NEAR(D3DXVec3Length(&eyeOff), 0.0f, 1e-4f);
  EXPECT_NEAR(D3DXVec3Length(&target), 0.0f, 1e-4f);

  // Half a second into a one-second track of 31 keys: frame 15; paused, time stands.
  head->SetVisible(false);
  static_cast<TBaseRenderUnit*>(head)->Tick(500.0f);
  EXPECT_FLOAT_EQ(head->GetProgress(), 0.5f);
  // 31 keys make 30 steps, and 0.5 * 30 = 15. The head is hidden at this point, so time runs for
  // hidden heads too.
  EXPECT_EQ(head->GetFrameIndex(), 15);
  head->SetPaused(true);
  static_cast<TBaseRenderUnit*>(head)->Tick(100.0f);
  EXPECT_EQ(head->GetFrameIndex(), 15);
  // Past the end without loop: playing stops and the last frame stays.
  head->SetPaused(false);
  // 500 ms have passed, the paused 100 do not count, and 700 more make 1200, beyond the track's
  // 1000.
  static_cast<TBaseRenderUnit*>(head)->Tick(700.0f);
  EXPECT_FALSE(head->AnimFlags() & MORPH_PLAYING);
  EXPECT_EQ(head->GetFrameIndex(), 30);

  // The updater drives the head's tree.
  head->Play(0.0f);
  // Play started the track at 0, so the time read below has to come from the updater's step.
  int32_t steps = 0;
  gUpdaterManager->Update(&steps, 100.0f);
  EXPECT_GT(head->GetTime(), 0.0f);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(MorphedTest, OnlyTwoCamerasMakeACameraTrack) {
  // One count below two and one above it. Each has its own id, so the second round does not meet
  // the first round's files or table entry.
  for (int cameras : {1, 3}) {
    SCOPED_TRACE(cameras);
    const std::string id = "head" + std::to_string(cameras);
    WriteHead(cameras, false, id);
    TMorphedAnimatedObjClass* head = root_->AddHead("vpSelf_" + id, id, viewport_);
    EXPECT_EQ(head->GetCameraAdapter(), nullptr);
  }
}

TEST_F(MorphedTest, TheFirstFaceFollowsTheSecondsPauseAndLoopButNotTheOtherWayRound) {
  WriteHead(2, true);
  TMorphedAnimatedObjClass* second = root_->AddHead("vpSelf_Head", "commander", viewport_);
  std::vector<TMorphedAnimatedObjClass*> heads = Heads(root_.get());
  ASSERT_EQ(heads.size(), 2u);
  TMorphedAnimatedObjClass* first = heads[0];
  EXPECT_EQ(heads[1], second);
  // The link leads from the second face to the first, which is why changes travel in that
  // direction only.
  EXPECT_EQ(second->GetLinkedObject(), first);
  EXPECT_TRUE(second->AnimFlags() & MORPH_LOOP);
  EXPECT_TRUE(first->AnimFlags() & MORPH_LOOP);  // the second's loop reaches the first

  first->SetPaused(true);
  EXPECT_FALSE(second->AnimFlags() & MORPH_PAUSED);
  second->SetPaused(true);
  // Resuming the first face leaves the second paused, just as pausing it did not stop the second.
  first->SetPaused(false);
  EXPECT_TRUE(second->AnimFlags() & MORPH_PAUSED);
  second->SetPaused(false);
  EXPECT_FALSE(first->AnimFlags() & MORPH_PAUSED);
  // The first face was already running when the second resumed, so it is this pause that shows the
  // second's state reaching it.
  second->SetPaused(true);
  EXPECT_TRUE(first->AnimFlags() & MORPH_PAUSED);

  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(MorphedTest, AClipOfTheMeshIdPlaysInPlaceOfTheModelAviBeforeWmvAndOggAlone) {
  // Paths are joined by plain concatenation, so the folder needs its closing slash. The fixture
  // puts the old value back.
  gDataPath = vesk_test::MakeTempFolder() + "/";
  WriteClip("both.avi", "avi", true);
  // Both files hold the same kind of container; only the extension differs, and the choice is made
  // by it.
  WriteClip("both.wmv", "avi", true);
  WriteClip("tune.ogg", "ogg", false);
  const struct {
    const char* meshId;
    const char* clip;
  } cases[] = {{"both", "both.avi"}, {"tune", "tune.ogg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meshId);
    // The table entry points to a model that does not exist. Trying to load it would show as a
    // reported error or a tree.
    world_.AddMesh(c.meshId, "{path = 'nowhere', name = 'nothing'}");
    auto* clip = TBaseRenderUnit::Create<TMorphedAnimatedObjClass>(root_.get());
    clip->Load(c.meshId, c.meshId, 0, true, "base", "");
    EXPECT_EQ(ClipName(clip), c.clip);
    EXPECT_EQ(clip->GetCMTree(), nullptr);  // a clip object loads nothing else
    // Without a track the progress stays 0.
    static_cast<TBaseRenderUnit*>(clip)->Tick(100.0f);
    EXPECT_EQ(clip->GetProgress(), 0.0f);
  }
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(MorphedTest, AnItemTurnsAboutZInTheItemScene) {
  WriteHead(2);
  CMTreeClass scene;
  // A head animation serves as the scene, saved as a model under the id the item looks for. The
  // item's tree is then this scene's and not the commander's.
  cmtool::MakeHeadAnimation(scene, 2);
  ASSERT_TRUE(CMSaveTree(scene, world_.Folder() + "/items_scene.cm"));
  world_.AddMesh("items_scene", "{path = " + LuaQuote(world_.Folder()) + ", name = 'items_scene'}");
  TMorphedAnimatedObjClass* item = root_->AddItemModel("vpSelf_Item", "commander", viewport_);
  EXPECT_EQ(Heads(root_.get()), std::vector<TMorphedAnimatedObjClass*>{item});
  EXPECT_TRUE(item->AnimFlags() & MORPH_LOOP);
  EXPECT_TRUE(item->_Is2(BRU2_OWNLIGHTING));
  EXPECT_EQ(item->GetCMTree()->GetFileName().find("items_scene") != std::string::npos, true);
  EXPECT_EQ(item->FindByName("eye1"), nullptr);  // no parts for an item
  // It turns about Z as the viewport ticks it: a fifth of a turn a second.
  item->SmartTransform(nullptr);
  // Copied by value, since the unit's own matrix changes with the next transform.
  const D3DXMATRIX before = item->WorldMatrix();
  static_cast<TBaseRenderUnit*>(item)->Tick(1250.0f);
  item->SmartTransform(nullptr);
  const D3DXMATRIX after = item->WorldMatrix();
  // The first matrix row is where the x axis points, so its angle is the turn about z. 1250 ms at
  // a fifth of a turn a second make a quarter turn. The remainder below folds a jump across half a
  // turn back, and either direction is accepted.
  const float turned = std::atan2(after._12, after._11) - std::atan2(before._12, before._11);
  EXPECT_NEAR(std::fabs(std::remainder(turned, 6.2831853f)), 6.2831853f * 0.25f, 0.01f);
  EXPECT_NEAR(after._33, before._33, 1e-5f);
  EXPECT_TRUE(errors_.Messages().empty());
}

}  // namespace
