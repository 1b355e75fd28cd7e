// The texture renderer on the null Direct3D device with a manual clock:
// frames reach the display texture only through Render, bottom row first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"
#include "tests/velotex/VelotexClips.h"
#include "velotex/ZkTextureRenderer.h"

namespace {

using vesk_test::kMs;

// A frame handed to the renderer by hand.
class FixedSample final : public IMediaSample {
 public:
  explicit FixedSample(std::vector<BYTE> bits) : bits_(std::move(bits)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constant because the tests keep samples on the stack; a Release must not
  // destroy them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = bits_.data();
    return S_OK;
  }
  LONG GetSize() override { return LONG(bits_.size()); }
  LONG GetActualDataLength() override { return LONG(bits_.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    *start = *end = 0;
    return S_OK;
  }

 private:
  std::vector<BYTE> bits_;
};

class RendererOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink holds a pointer to this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    VT_SetMessageSink(
        [this](const std::string& text, const std::string& caption) { boxes.push_back(caption + ": " + text); });
    folder = vesk_test::MakeTempFolder();
    ASSERT_EQ(nullDevice.Result(), S_OK);
    d3d = nullDevice.D3D();
    device = nullDevice.Device();
    renderer = static_cast<ZkTextureRendererClass*>(ZkCreateTexRen());
    ASSERT_EQ(renderer->Init(d3d, device), S_OK);
  }
  // The renderer outlives the test (the library keeps its objects): its new
  // empty graph no longer streams or reads this test's clock.
  void TearDown() override {
    // A failed assertion in SetUp leaves the renderer null, and TearDown still runs then.
    if (renderer) renderer->ResetGraph();
    VT_SetMessageSink(nullptr);
  }

  // Loads the clip and puts the graph on the test's clock.
  void Load(const std::string& path) {
    // Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
    std::u16string name(path.begin(), path.end());
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(renderer->Load(name.c_str()), S_OK);
    void* filter = nullptr;
    ASSERT_EQ(renderer->GetGraphBuilder()->QueryInterface(IID_IMediaFilter, &filter), S_OK);
    // From here the stream time moves only when a test calls clock.Advance, so frames fall due at
    // known moments. A graph made by ResetGraph needs the clock set again, which is why tests load
    // through this helper.
    static_cast<IMediaFilter*>(filter)->SetSyncSource(&clock);
    static_cast<IMediaFilter*>(filter)->Release();
  }
  // Call this after a change of state, time or position and before looking at the result;
  // otherwise the check races with the graph's streaming.
  void Settle() {
    void* streaming = nullptr;
    ASSERT_EQ(renderer->GetGraphBuilder()->QueryInterface(IID_IGraphStreaming, &streaming), S_OK);
    EXPECT_EQ(static_cast<IGraphStreaming*>(streaming)->WaitUntilSettled(5000), S_OK);
    static_cast<IGraphStreaming*>(streaming)->Release();
  }
  OAFilterState State() {
    // The start value is no real state, so a GetState that writes nothing cannot pass for
    // State_Stopped, which is 0.
    OAFilterState state = -1;
    renderer->GetMediaControl()->GetState(1, &state);
    return state;
  }
  // The display texture's pixels, row 0 first.
  std::vector<uint32_t> DisplayPixels(int width, int height) {
    // GetTexture adds a reference for the caller, which the Release below gives back; without it
    // every call would leak one and upset later reference counts.
    IDirect3DTexture9* texture = renderer->GetTexture();
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<uint32_t> pixels;
    // Pitch counts bytes and may exceed the visible row, so it is divided by four to step through
    // 32-bit pixels.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels.push_back(static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]);
    texture->UnlockRect(0);
    texture->Release();
    return pixels;
  }
  // Frame `index` of the test clip as the texture should hold it: the
  // picture's bottom row is texture row 0.
  static std::vector<uint32_t> ExpectedPixels(int index, int width, int height) {
    std::vector<uint32_t> pixels;
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) {
        // With height 4, texture row 0 takes picture row 3. For frame 0 its first pixel has red 5,
        // green 9 and blue 150, giving 0xFF050996.
        vesk_test::Rgb rgb = vesk_test::ClipPixel(index, x, height - 1 - row);
        pixels.push_back(0xFF000000u | uint32_t(rgb.red) << 16 | uint32_t(rgb.green) << 8 | rgb.blue);
      }
    return pixels;
  }

  std::vector<std::string> boxes;
  std::string folder;
  ManualReferenceClock clock;
  vesk_test::NullDevice nullDevice{64, 64, D3DFMT_UNKNOWN};
  // Both device pointers are borrowed from nullDevice and are not released here.
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  ZkTextureRendererClass* renderer = nullptr;
};

TEST_F(RendererOnDevice, FramesReachTheDisplayTextureOnlyThroughRender) {
  // Ten frames per second puts a frame every 100 ms, the step by which the clock is advanced
  // below.
  Load(vesk_test::WriteClip(folder, "clip.avi", vesk_test::VideoClip("avi", "ffv1", 6, 4)));
  EXPECT_TRUE(boxes.empty());
  IDirect3DTexture9* texture = renderer->GetTexture();
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 6u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // AddRef returns the count with its own reference included. The second GetTexture raises it by
  // one, so the first Release must return exactly this number. The three releases match the two
  // GetTexture calls and this AddRef.
  ULONG references = texture->AddRef();
  IDirect3DTexture9* again = renderer->GetTexture();
  EXPECT_EQ(again, texture) << "the same texture on every call";
  EXPECT_EQ(texture->Release(), references) << "one reference added per call";
  again->Release();
  texture->Release();

  // The first contents of the texture are not assumed to be any colour; later checks compare with
  // this snapshot.
  std::vector<uint32_t> untouched = DisplayPixels(6, 4);
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4), untouched) << "no frame before any sample";
  EXPECT_EQ(State(), State_Stopped);

  // Pausing makes the graph decode frame 0 and hold it, without the clock having moved.
  renderer->GetMediaControl()->Pause();
  Settle();
  EXPECT_EQ(State(), State_Paused);
  EXPECT_EQ(DisplayPixels(6, 4), untouched) << "a decoded frame waits for Render";
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4), ExpectedPixels(0, 6, 4));

  // Two frames decoded between two Render calls: only the second is copied.
  renderer->GetMediaControl()->Run();
  EXPECT_EQ(State(), State_Running);
  // Settling after each step lets frame 1 arrive before frame 2 falls due. One jump of 200 ms
  // would not show that the newer frame replaces one still waiting for Render.
  clock.Advance(100 * kMs);
  Settle();
  clock.Advance(100 * kMs);
  Settle();
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4), ExpectedPixels(2, 6, 4));

  // Without a new frame Render leaves the display texture alone.
  IDirect3DTexture9* display = renderer->GetTexture();
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(display->LockRect(0, &locked, nullptr, 0), S_OK);
  // The marker is a colour no clip frame has at this place, so a repeated copy of frame 2 would
  // overwrite it and fail the last check.
  static_cast<uint32_t*>(locked.pBits)[0] = 0x12345678;
  display->UnlockRect(0);
  display->Release();
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4)[0], 0x12345678u);
}

TEST_F(RendererOnDevice, ClipEndsExactlyAtItsStopTimeAndLoopsBySeekingToTheStart) {
  Load(vesk_test::WriteClip(folder, "clip.mkv", vesk_test::VideoClip("matroska", "ffv1", 6, 4)));
  IMediaPosition* position = renderer->GetMediaPosition();
  REFTIME stop = 0, now = -1;
  position->get_StopTime(&stop);
  // Ten frames at ten per second last 1.0 second.
  EXPECT_DOUBLE_EQ(stop, 1.0);
  renderer->GetMediaControl()->Run();
  // The clock goes half a second beyond the end, so the last frame, index 9, has been due since
  // 0.9 seconds.
  clock.Advance(1500 * kMs);
  Settle();
  position->get_CurrentPosition(&now);
  EXPECT_LT(stop - now, 0.0001) << "the game's test for the end of a clip";
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4), ExpectedPixels(9, 6, 4)) << "the last frame stays";

  // The graph is still running during the seek. The position can be compared with exactly 0.0
  // because the clock stands still until the next Advance.
  position->put_CurrentPosition(0);
  Settle();
  position->get_CurrentPosition(&now);
  EXPECT_EQ(now, 0.0);
  renderer->Render();
  EXPECT_EQ(DisplayPixels(6, 4), ExpectedPixels(0, 6, 4));

  renderer->GetMediaControl()->StopWhenReady();
  EXPECT_EQ(State(), State_Stopped);
}

TEST_F(RendererOnDevice, LoadingTheSameNameTwiceBuildsTheGraphOnceAndResetGraphTakesANewClip) {
  std::string first = vesk_test::WriteClip(folder, "first.avi", vesk_test::VideoClip("avi", "ffv1", 6, 4));
  std::string second = vesk_test::WriteClip(folder, "second.avi", vesk_test::VideoClip("avi", "rawvideo", 8, 2));
  Load(first);
  IGraphBuilder* graph = renderer->GetGraphBuilder();
  // The same graph pointer and the empty box list together show that no second source was added; a
  // repeated build would have reported one.
  Load(first);
  EXPECT_EQ(renderer->GetGraphBuilder(), graph);
  EXPECT_TRUE(boxes.empty());

  // A second clip needs a new graph: its source cannot join the first one's.
  Load(second);
  // The failure shows up only as a box: the renderer's Load still returns S_OK, as the helper
  // asserts.
  EXPECT_EQ(boxes, std::vector<std::string>{"pGB->AddSourceFilter: A filter of this name is already in the graph."});

  boxes.clear();
  // After the reset there is a graph builder but no media control until a clip is loaded. The
  // reset also forgets the last name, so the second clip, refused a moment ago, can be loaded
  // again under the same path.
  renderer->ResetGraph();
  EXPECT_NE(renderer->GetGraphBuilder(), nullptr);
  EXPECT_EQ(renderer->GetMediaControl(), nullptr);
  Load(second);
  EXPECT_TRUE(boxes.empty());
  renderer->GetMediaControl()->Pause();
  Settle();
  renderer->Render();
  EXPECT_EQ(DisplayPixels(8, 2), ExpectedPixels(0, 8, 2));
}

TEST_F(RendererOnDevice, LostDeviceDropsFramesUntilResetMakesNewTextures) {
  Load(vesk_test::WriteClip(folder, "clip.avi", vesk_test::VideoClip("avi", "ffv1", 5, 3)));
  // This reference is kept until the end so that the old texture's address cannot be reused, which
  // would make the comparison with the new one meaningless.
  IDirect3DTexture9* before = renderer->GetTexture();
  // A row of five pixels takes 16 bytes, so three rows make 48. Every byte is the same, so padding
  // and row order do not matter to the result.
  std::vector<BYTE> frame(VT_SourcePitch(5) * 3, 0x40);
  FixedSample sample(frame);

  renderer->OnLostDevice();
  // The graph is never started here; samples go straight into the renderer. While the device is
  // lost a sample is refused, yet Render still reports success, so a caller need not treat the
  // loss as an error.
  EXPECT_EQ(renderer->DoRenderSample(&sample), E_UNEXPECTED);
  EXPECT_EQ(renderer->Render(), S_OK);

  renderer->OnResetDevice(device);
  IDirect3DTexture9* after = renderer->GetTexture();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  D3DSURFACE_DESC desc{};
  after->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 5u);
  EXPECT_EQ(desc.Height, 3u);
  EXPECT_EQ(renderer->DoRenderSample(&sample), S_OK);
  renderer->Render();
  // The sample refused before the reset is now accepted: 15 pixels of 5 by 3, each with 0x40 in
  // all three colours.
  EXPECT_EQ(DisplayPixels(5, 3), std::vector<uint32_t>(15, 0xFF404040u));
  before->Release();
  after->Release();
}

TEST_F(RendererOnDevice, SampleShorterThanTheFormatIsDroppedUnread) {
  Load(vesk_test::WriteClip(folder, "clip.avi", vesk_test::VideoClip("avi", "ffv1", 5, 3)));
  FixedSample full(std::vector<BYTE>(VT_SourcePitch(5) * 3, 0x80));
  // Two rows give 32 bytes where the format needs 48. The different fill value would show in the
  // texture if part of this sample were copied.
  FixedSample shorter(std::vector<BYTE>(VT_SourcePitch(5) * 2, 0x10));
  EXPECT_EQ(renderer->DoRenderSample(&full), S_OK);
  EXPECT_EQ(renderer->DoRenderSample(&shorter), E_FAIL);
  EXPECT_EQ(renderer->DoRenderSample(nullptr), E_POINTER);
  // Neither refused sample may disturb the full frame that is still waiting, so Render must
  // deliver its 0x80 grey.
  renderer->Render();
  EXPECT_EQ(DisplayPixels(5, 3), std::vector<uint32_t>(15, 0xFF808080u));
}

}  // namespace
