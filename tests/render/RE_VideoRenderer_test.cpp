/*
 * Drives VideoRendererClass on a null device, checking its play state, end event, quad, texture
 * references and error reports without looking at pixels. Each test gets a freshly written
 * one-second clip and new buffer and texture managers. Make hands out renderers that the fixture
 * owns, and TearDown frees them before the managers they draw from. Draw calls are counted from
 * the device's call log, and reported errors are collected by the fixture's capture.
 */
#include "render/RE_VideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ge_events.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"
#include "platform/video/PL_ClipWriter.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "tests/support/Devices.h"
#include "tests/support/FreePtr.h"
#include "tests/support/TestSupport.h"

namespace {

// An end event that counts its raises.
class CountingEvent : public TEngineObject, public IGameEvent {
 public:
  void Event() override { ++raised; }
  void SetEventData(TEngineObject*) override {}
  TEngineObject* GetEventObj() override { return nullptr; }
  int raised = 0;
};

// A one-second clip of ten 8x8 frames, each one flat colour.
std::string WriteSecondClip(const std::string& folder) {
  platform::ClipSpec spec;
  spec.path = folder + "/clip.avi";
  spec.container = "avi";
  spec.videoCodec = "ffv1";
  spec.width = 8;
  spec.height = 8;
  spec.framesPerSecond = 10;
  platform::ClipWriter writer;
  std::string error;
  // An empty path stands for failure here and at Close, which SetUp turns into a fatal assertion
  // before a test can load a broken clip.
  if (!writer.Open(spec, error)) return "";
  for (int frame = 0; frame < 10; ++frame)
    writer.AddFrame(std::vector<uint8_t>(8 * 8 * 3, static_cast<uint8_t>(frame * 20)));
  return writer.Close() ? spec.path : "";
}

class VideoRendererTest : public vesk_test::NullDeviceTest {
 protected:
  void SetUp() override {
    NullDeviceTest::SetUp();
    platform::SetProgramFolder(vesk_test::GameDir() + "/");
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    RE_CreateTextureManager();
    clip_ = WriteSecondClip(vesk_test::MakeTempFolder());
    ASSERT_FALSE(clip_.empty());
  }
  void TearDown() override {
    // Renderers go first, while the texture manager still exists. The destroy manager then runs
    // before the managers are freed.
    renderers_.clear();
    gDestroyManager->Process();
    RE_ClearTextureCache();
    gD3DDevice->SetTexture(0, nullptr);
    gTextureManager->Free();
    gTextureManager = nullptr;
    RE_ForgetStreamCache();
    gD3DDevice->SetStreamSource(0, nullptr, 0, 0);
    delete gBuffersManager;
    gBuffersManager = nullptr;
    platform::SetProgramFolder("");
  }

  // The returned pointer is borrowed: it stays valid until renderers_ is cleared. Passing false
  // gives a renderer with no clip loaded.
  VideoRendererClass* Make(bool load = true) {
    renderers_.emplace_back(new VideoRendererClass(gD3D, gD3DDevice));
    if (load) renderers_.back()->Load(platform::Utf8ToUtf16(clip_));
    return renderers_.back().get();
  }
  int Draws() const {
    // rfind from position 0 matches only at the start of the text, so this is a prefix test and
    // also counts the longer names that begin with DrawPrimitive.
    return static_cast<int>(std::count_if(Calls().begin(), Calls().end(),
                                          [](const std::string& call) { return call.rfind("DrawPrimitive", 0) == 0; }));
  }

  std::string clip_;
  vesk_test::ErrorCapture errors_;
  std::vector<vesk_test::FreePtr<VideoRendererClass>> renderers_;
};

TEST_F(VideoRendererTest, PlayWantsALoadedClipAndOnlyStoppingAPlayingClipRaisesTheEndEvent) {
  VideoRendererClass* empty = Make(false);
  empty->Play();
  // With no clip loaded, Play leaves the renderer out of the updater and the stop time at zero.
  EXPECT_FALSE(empty->IsUpdating());
  EXPECT_EQ(empty->GetStopTime(), 0.0);

  VideoRendererClass* video = Make();
  vesk_test::FreePtr<CountingEvent> end(new CountingEvent);
  video->SetEndEvent(end.get());
  EXPECT_EQ(video->GetState(), 0);
  // Ten frames at 10 per second last 1.0 second. The tolerance allows for rounding in the
  // container's timing.
  EXPECT_NEAR(video->GetStopTime(), 1.0, 0.01);
  video->Stop();  // stopped already: nothing is raised
  EXPECT_EQ(end->raised, 0);

  video->Play();
  EXPECT_TRUE(video->IsUpdating());
  video->Stop();
  EXPECT_EQ(end->raised, 1);
  EXPECT_FALSE(video->IsUpdating());
  // Stopping also rewinds, so the next Play starts from the beginning.
  EXPECT_EQ(video->GetPosition(), 0.0);
  video->Stop();
  EXPECT_EQ(end->raised, 1);

  // A freed event is dropped, not called.
  video->Play();
  // The renderer still has this event set when it is freed, so the following Stop has to notice
  // that it is gone.
  end.reset();
  video->Stop();
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(VideoRendererTest, AtTheEndALoopingClipRewindsAndAnotherRaisesItsEndEventOnce) {
  VideoRendererClass* video = Make();
  vesk_test::FreePtr<CountingEvent> end(new CountingEvent);
  video->SetEndEvent(end.get());
  video->Play();
  video->SetPosition(video->GetStopTime() + 5.0);  // clamped to the end
  EXPECT_DOUBLE_EQ(video->GetPosition(), video->GetStopTime());

  video->SetLoop(true);
  // The position is at the end, so this single tick must rewind. The check for under 0.5 allows
  // for playback having moved on a little since.
  video->Tick(20);
  EXPECT_EQ(end->raised, 0);
  EXPECT_LT(video->GetPosition(), 0.5);
  EXPECT_TRUE(video->IsUpdating());

  // The updater's steps, as in the game: the first at the end raises the event and leaves the updater.
  video->SetLoop(false);
  video->SetPosition(video->GetStopTime());
  // Three steps rather than one show that the event is not raised again once the renderer has left
  // the updater.
  for (int step = 0; step < 3; ++step) gUpdaterManager->Update(nullptr, 20.0f);
  EXPECT_EQ(end->raised, 1);
  EXPECT_FALSE(video->IsUpdating());
}

TEST_F(VideoRendererTest, TheQuadShowsTheClipUpsideUpInItsRectangleAndOnlyWhileVisible) {
  VideoRendererClass* video = Make();
  video->SetRect(10, 20, 100, 50);
  void* data = nullptr;
  ASSERT_EQ(video->GetQuad()->LockVertices(data, 0, 4, 0), S_OK);
  const auto* vertices = static_cast<const TTLVertex*>(data);
  // Corners run bottom left, top left, bottom right, top right. For the rectangle 10, 20, 100, 50
  // the right edge is 10 + 100 = 110 and the bottom is 20 + 50 = 70. Texture v is 0 along the
  // bottom edge, so the picture's rows are taken as stored bottom row first.
  const struct { float x, y, u, v; } expected[4] = {{10, 70, 0, 0}, {10, 20, 0, 1}, {110, 70, 1, 0}, {110, 20, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vertices[i].x, expected[i].x);
    EXPECT_EQ(vertices[i].y, expected[i].y);
    EXPECT_EQ(vertices[i].u, expected[i].u);
    EXPECT_EQ(vertices[i].v, expected[i].v);
    EXPECT_EQ(vertices[i].z, 0.9f);
    EXPECT_EQ(vertices[i].rhw, 1.0f);
    EXPECT_EQ(vertices[i].diffuse, 0x80FFFFFFu);
  }
  video->GetQuad()->UnlockVertices();

  // The quad's texture is the library's display texture.
  IDirect3DTexture9* shown = nullptr;
  video->GetDisplayTexture()->GetD3DTexture(shown);
  IDirect3DTexture9* library = nullptr;
  video->GetTexture(library);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(shown, library);

  // A head sets its rectangle and draws every frame: after the first frame
  // (which binds the texture to the device) its references stay put.
  gD3DDevice->BeginScene();
  video->SetRect(10, 20, 100, 50);
  video->Render();
  // AddRef returns the new count, so taking one off gives the count before the call. The Release
  // after it restores the balance.
  const ULONG before = library->AddRef() - 1;
  library->Release();
  // Emptying the log leaves only the loop's draws to be counted, one for each of its 100 frames.
  ClearCalls();
  for (int frame = 0; frame < 100; ++frame) {
    video->SetRect(10, 20, 100, 50);
    video->Render();
  }
  EXPECT_EQ(Draws(), 100);
  // A leak of one reference per SetRect or Render would show here as a count about 100 higher.
  EXPECT_EQ(library->AddRef() - 1, before);
  library->Release();

  video->SetVisible(false);
  ClearCalls();
  video->Render();
  EXPECT_EQ(Draws(), 0);
  gD3DDevice->EndScene();
  // Gives back the reference obtained through GetTexture above.
  library->Release();
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(VideoRendererTest, ARendererOutlivingTheTextureManagerLetsGoOfItsTexture) {
  VideoRendererClass* video = Make();
  video->SetRect(0, 0, 8, 8);
  gTextureManager->Free();
  // A new manager is needed because TearDown frees whatever gTextureManager points to.
  RE_CreateTextureManager();
  EXPECT_EQ(video->GetDisplayTexture(), nullptr);
  // Setting the rectangle with the display texture already gone must work without an error.
  video->SetRect(0, 0, 8, 8);
  renderers_.clear();  // frees it: nothing of the old manager is touched
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(VideoRendererTest, AMissingClipOrLibraryIsReportedWithItsName) {
  VideoRendererClass* video = Make(false);
  // The throw is swallowed because the check is on the captured messages further down.
  try {
    video->Load(u"/nowhere/clip.avi");
  } catch (const vesk_test::ReportedFatal&) {
  }
  // A new, empty folder holds no library, so building the next renderer fails at loading it.
  platform::SetProgramFolder(vesk_test::MakeTempFolder() + "/");
  try {
    Make(false);
  } catch (const vesk_test::ReportedFatal&) {
  }
  // Fatal on a mismatch, since the lines below index both messages.
  ASSERT_EQ(errors_.Messages().size(), 2u);
  EXPECT_EQ(errors_.Messages()[0], "VideoRendererClass.Load: not FileExists(/nowhere/clip.avi)");
  EXPECT_EQ(errors_.Messages()[1], "VideoRendererClass.InitTextureRenderer: LoadLibrary(libVelotex.so)");
}

}  // namespace
