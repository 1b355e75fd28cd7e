// The filter graph over FFmpeg, driven by a manual clock: which frames reach
// a renderer, when, and where the graph's position stands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dsound/PL_DSound.h"
#include "platform/video/PL_DShow.h"
#include "platform/video/PL_VideoDecoder.h"
#include "tests/support/TestSupport.h"
#include "tests/velotex/VelotexClips.h"

namespace {

using vesk_test::ClipRequest;
using vesk_test::kMs;
using vesk_test::SoundClip;
using vesk_test::VideoClip;

// Keeps every delivered frame.
class RecordingRenderer final : public CBaseVideoRenderer {
 public:
  RecordingRenderer() : CBaseVideoRenderer(IID_IUnknown, "recorder") {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
    // Other subtypes are refused, so the tests can read the delivered bytes as three per pixel.
    return type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB24 ? S_OK : E_FAIL;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
    VIDEOINFOHEADER format;
    // The format block is copied out of the media type, so nothing here depends on its lifetime.
    // The size stays 0 until a video connection is made, which the sound-only test uses.
    std::memcpy(&format, type->pbFormat, sizeof(format));
    width = format.bmiHeader.biWidth;
    height = format.bmiHeader.biHeight;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::lock_guard<std::mutex> lock(mutex);
    // Copies the bytes, because the sample belongs to the graph. The lock is needed since frames
    // may arrive on the streaming thread while a test reads the list.
    frames.emplace_back(data, data + sample->GetActualDataLength());
    return S_OK;
  }
  // Works out each frame's number from its pixels, so the result shows which pictures arrived and
  // in what order, not just how many.
  std::vector<int> FrameIndices() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> indices;
    for (const auto& frame : frames) indices.push_back(vesk_test::FrameIndexOfSample(frame, width, height));
    return indices;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> frames;
  int width = 0;
  int height = 0;
};

// The returned pointer carries its own reference, which the caller must release.
template <class T>
T* query(IUnknown* object, REFIID iid) {
  void* result = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &result), S_OK);
  return static_cast<T*>(result);
}

// Builds a new graph with a recording renderer and a clock that the tests move by hand. The usual
// order in a test is Open, a control call, an Advance of the clock, Settle, and then the checks.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vesk_test::MakeTempFolder();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    renderer_ = new RecordingRenderer();
    // The fixture's own reference, given back in TearDown, keeps the recorded frames readable
    // whatever the graph does with its own.
    renderer_->AddRef();
    ASSERT_EQ(graph_->AddFilter(renderer_, u"renderer"), S_OK);
    control_ = query<IMediaControl>(graph_, IID_IMediaControl);
    position_ = query<IMediaPosition>(graph_, IID_IMediaPosition);
    streaming_ = query<IGraphStreaming>(graph_, IID_IGraphStreaming);
    auto* filter = query<IMediaFilter>(graph_, IID_IMediaFilter);
    // With this clock, graph time moves only through Advance, so the expected frames don't depend
    // on the machine's speed.
    filter->SetSyncSource(&clock_);
    filter->Release();
  }
  void TearDown() override {
    // The null checks matter when an ASSERT ends SetUp early and leaves some of the pointers
    // unset.
    for (IUnknown* object : std::initializer_list<IUnknown*>{control_, position_, streaming_, graph_, renderer_})
      if (object) object->Release();
  }

  HRESULT Open(const std::string& path) {
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string name(path.begin(), path.end());
    IBaseFilter* source = nullptr;
    HRESULT hr = graph_->AddSourceFilter(name.c_str(), u"SOURCE", &source);
    // A refused file returns the source's own error here, before there is a pin to look for.
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    EXPECT_EQ(source->FindPin(u"Output", &pin), S_OK);
    hr = graph_->Render(pin);
    pin->Release();
    source->Release();
    return hr;
  }
  // Waits up to five seconds for the graph to finish what it can do at the present clock time.
  // Without it after an Advance or a seek, a check could read the frame list before the streaming
  // thread has caught up.
  void Settle() { ASSERT_EQ(streaming_->WaitUntilSettled(5000), S_OK); }
  double Position() {
    // Starts at -1, so a call that leaves the value untouched can't pass for position 0.
    REFTIME time = -1;
    position_->get_CurrentPosition(&time);
    return time;
  }
  OAFilterState State() {
    OAFilterState state = -1;
    control_->GetState(1, &state);
    return state;
  }
  // The next event's code, 0 when none comes within a second.
  LONG NextEvent() {
    auto* events = query<IMediaEvent>(graph_, IID_IMediaEvent);
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // On a timeout the code is set back to 0, which no expected event equals.
    if (events->GetEvent(&code, &param1, &param2, 1000) != S_OK) code = 0;
    events->Release();
    return code;
  }

  std::string folder_;
  ManualReferenceClock clock_;
  IGraphBuilder* graph_ = nullptr;
  RecordingRenderer* renderer_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaPosition* position_ = nullptr;
  IGraphStreaming* streaming_ = nullptr;
};

TEST_F(GraphTest, PausedGraphShowsTheFirstFrameAndRunningDeliversFramesAsTheClockReachesThem) {
  ASSERT_EQ(Open(WriteClip(folder_, "clip.avi", VideoClip("avi", "ffv1"))), S_OK);
  EXPECT_EQ(renderer_->width, 6);
  EXPECT_EQ(renderer_->height, 4);  // positive: bottom-up rows
  Settle();
  EXPECT_TRUE(renderer_->FrameIndices().empty()) << "a stopped graph delivers nothing";
  EXPECT_EQ(State(), State_Stopped);

  control_->Pause();
  Settle();
  EXPECT_EQ(State(), State_Paused);
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{0});

  control_->Run();
  EXPECT_EQ(State(), State_Running);
  clock_.Advance(100 * kMs);
  Settle();
  // Frames are 100 ms apart, so frame 1 is due exactly at the clock's 100 ms.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 1}));
  // Frames 2 and 3 are late by the time the clock is read: dropped.
  clock_.Advance(350 * kMs);
  Settle();
  // The clock now stands at 100 + 350 = 450 ms, and frame 4, due at 400 ms, is the newest one due.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 1, 4}));
  EXPECT_DOUBLE_EQ(Position(), 0.45);

  control_->Pause();
  clock_.Advance(1000 * kMs);
  // A whole second passes on the clock while paused; neither the position nor the frame count may
  // follow it.
  Settle();
  EXPECT_DOUBLE_EQ(Position(), 0.45) << "Pause freezes the clock";
  EXPECT_EQ(renderer_->FrameIndices().size(), 3u);
}

// The fuzzer's graph runs its passes on the caller's thread, with the same
// frames and positions as the streaming thread's.
TEST_F(GraphTest, ASynchronousGraphDeliversAsTheStreamingThreadDoes) {
  // The mode has to be chosen before a file is opened; the second call below expects a refusal
  // once the stream exists.
  EXPECT_EQ(streaming_->SetSynchronous(TRUE), S_OK);
  ASSERT_EQ(Open(WriteClip(folder_, "clip.avi", VideoClip("avi", "ffv1"))), S_OK);
  EXPECT_EQ(streaming_->SetSynchronous(FALSE), E_FAIL) << "once streaming";
  Settle();
  EXPECT_TRUE(renderer_->FrameIndices().empty());
  control_->Pause();
  Settle();
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{0});
  control_->Run();
  clock_.Advance(100 * kMs);
  Settle();
  clock_.Advance(350 * kMs);
  Settle();
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 1, 4}));
  EXPECT_DOUBLE_EQ(Position(), 0.45);
  // Seeks while running. 0.65 s lies in frame 6, which covers 600 to 700 ms, so the cue that
  // follows must deliver 6 and skip 5.
  position_->put_CurrentPosition(0.65);
  EXPECT_EQ(control_->StopWhenReady(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 1, 4, 6}));
}

TEST_F(GraphTest, StopWhenReadyCuesTheFrameAtThePositionAndKeepsItWhenStopped) {
  ASSERT_EQ(Open(WriteClip(folder_, "clip.avi", VideoClip("avi", "ffv1"))), S_OK);
  EXPECT_EQ(control_->StopWhenReady(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{0}) << "cued before the call returns";
  clock_.Advance(300 * kMs);
  Settle();
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{0}) << "then stopped";
  EXPECT_DOUBLE_EQ(Position(), 0.0);

  // Seeking while stopped shows nothing until the next cue.
  position_->put_CurrentPosition(0.45);
  Settle();
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{0});
  EXPECT_EQ(control_->StopWhenReady(), S_OK);
  // 0.45 s falls within frame 4, from 400 to 500 ms. The cue delivers the frame that covers the
  // position, not the next one to start.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 4}));

  // From running: stops where it stands, the frame shown stays.
  control_->Run();
  clock_.Advance(200 * kMs);
  Settle();
  // Running resumes at 0.45 s and reaches 0.65 s. Frame 5, due at 500 ms, is already late, so only
  // frame 6 is added.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 4, 6}));
  EXPECT_EQ(control_->StopWhenReady(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  clock_.Advance(200 * kMs);
  Settle();
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 4, 6}));
  // The position stays at 0.45 + 0.2 s; the 200 ms advanced after the stop don't count.
  EXPECT_DOUBLE_EQ(Position(), 0.65);
}

TEST_F(GraphTest, SampleRowsAreBottomUpRgb24WithPaddedRows) {
  ASSERT_EQ(Open(WriteClip(folder_, "clip.avi", VideoClip("avi", "ffv1", 5, 3))), S_OK);
  control_->Pause();
  Settle();
  // The list is read without the lock here, which relies on the paused graph having settled.
  ASSERT_EQ(renderer_->frames.size(), 1u);
  const std::vector<uint8_t>& bits = renderer_->frames[0];
  const int pitch = 16;  // 5 pixels of 3 bytes, rounded up to 4
  ASSERT_EQ(bits.size(), size_t(pitch * 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      vesk_test::Rgb expected = vesk_test::ClipPixel(0, x, y);
      // Picture row 0 is the last row in the buffer: for y = 0 the offset is 2 * 16 = 32. The
      // bytes of a pixel run blue, green, red.
      const uint8_t* pixel = &bits[(2 - y) * pitch + x * 3];
      EXPECT_EQ(pixel[0], expected.blue);
      EXPECT_EQ(pixel[1], expected.green);
      EXPECT_EQ(pixel[2], expected.red);
    }
}

TEST_F(GraphTest, PositionReachesTheDurationExactlyAtTheEndAndSeekingBackReplays) {
  ASSERT_EQ(Open(WriteClip(folder_, "clip.mkv", VideoClip("matroska", "ffv1"))), S_OK);
  REFTIME duration = 0;
  position_->get_StopTime(&duration);
  EXPECT_DOUBLE_EQ(duration, 1.0);
  control_->Run();
  clock_.Advance(5000 * kMs);
  Settle();
  // Compared exactly on purpose: the clock is five seconds on, and the position must stop at the
  // one-second duration instead of running past it or ending slightly short.
  EXPECT_EQ(Position(), duration);
  EXPECT_EQ(renderer_->FrameIndices(), std::vector<int>{9}) << "the last frame is shown even when late";
  auto* events = query<IMediaEvent>(graph_, IID_IMediaEvent);
  LONG code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 1000), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // A timeout of 0 asks without waiting, so E_ABORT means that the queue is empty.
  EXPECT_EQ(events->GetEvent(&code, &param1, &param2, 0), E_ABORT) << "the end is told once";
  events->Release();
  EXPECT_EQ(State(), State_Running);

  // Looping as the game does it: back to 0 while running.
  size_t before = renderer_->frames.size();
  position_->put_CurrentPosition(0);
  Settle();
  EXPECT_EQ(Position(), 0.0);
  // The seek alone delivers one frame, the one at 0, before the clock moves again.
  EXPECT_EQ(renderer_->frames.size(), before + 1);
  clock_.Advance(250 * kMs);
  Settle();
  // At 250 ms after the seek, frame 2 is the newest due and frame 1 is dropped as late.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{9, 0, 2}));
}

TEST_F(GraphTest, SeekingWhilePausedDecodesUpToTheTargetAndStopKeepsThePosition) {
  // 20 frames at 5 per second last 4 s, the end that the later seek to 99 s is clamped to.
  ASSERT_EQ(Open(WriteClip(folder_, "clip.avi", VideoClip("avi", "ffv1", 6, 4, 20, 5))), S_OK);
  control_->Pause();
  Settle();
  position_->put_CurrentPosition(2.7);  // frame 13 of 200 ms frames, past the key frame at 1 s
  Settle();
  // 2.7 s divided by 0.2 s is 13.5, so frame 13 covers the target. The frames decoded on the way
  // to it must not reach the renderer.
  EXPECT_EQ(renderer_->FrameIndices(), (std::vector<int>{0, 13}));
  position_->put_CurrentPosition(99.0);
  EXPECT_DOUBLE_EQ(Position(), 4.0) << "clamped to the end";
  Settle();  // a paused graph may show the last frame for this seek
  // Taken after settling, so the check after Stop holds whether or not the seek to the end showed
  // another frame.
  size_t shown = renderer_->FrameIndices().size();
  control_->Stop();
  EXPECT_EQ(State(), State_Stopped);
  position_->put_CurrentPosition(0.5);
  Settle();
  EXPECT_EQ(renderer_->FrameIndices().size(), shown) << "a stopped graph shows nothing after a seek";
  EXPECT_DOUBLE_EQ(Position(), 0.5);
}

TEST_F(GraphTest, EveryContainerAndCodecOfTheTestClipsPlays) {
  struct Case {
    const char* name;
    ClipRequest request;
    bool exact;  // lossless: pixels compared exactly
  };
  const Case cases[] = {
      {"ffv1.avi", VideoClip("avi", "ffv1"), true},
      {"raw.avi", VideoClip("avi", "rawvideo"), true},
      {"ffv1.mkv", VideoClip("matroska", "ffv1"), true},
      {"theora.ogg", VideoClip("ogg", "libtheora", 32, 16), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each clip gets a new graph and renderer by running the fixture's steps by hand. The clock is
    // a member and keeps its time from the previous clip, so positions must count from the moment
    // of Run, not from the clock's zero.
    TearDown();
    SetUp();
    std::string path = WriteClip(folder_, c.name, c.request);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(Open(path), S_OK);
    control_->Run();
    clock_.Advance(550 * kMs);
    Settle();
    // Stops the test here, since back() on an empty list below would be undefined.
    ASSERT_FALSE(renderer_->frames.empty());
    std::vector<int> indices = renderer_->FrameIndices();
    // 550 ms lies within frame 5, which covers 500 to 600 ms.
    if (c.exact)
      EXPECT_EQ(indices.back(), 5);
    else
      EXPECT_NEAR(indices.back(), 5, 1);  // lossy: the red channel is close
  }
}

// Clips made by other encoders (tests/velotex/clips/README.md): 15 frames of
// 40 ms, frame N with red N x 12 + 10 at its top-left pixel.
std::string FixtureClip(const std::string& name) {
  return vesk_test::SourceDir() + "/tests/velotex/clips/" + name;
}

// Reads the red byte of the top-left pixel, which sits in the buffer's last row because rows are
// bottom-up.
int FixtureFrameIndex(const std::vector<uint8_t>& bits, int width, int height) {
  int pitch = (width * 3 + 3) & ~3;
  int red = bits[static_cast<size_t>(height - 1) * pitch + 2];
  // Adding 6, half the step of 12, rounds to the nearest frame and absorbs compression loss. Frame
  // 3 has red 46, and any value from 40 to 51 still gives 3.
  return (red - 10 + 6) / 12;
}

struct FixtureCase {
  const char* name;
  bool hasSound;
};
const FixtureCase kFixtureClips[] = {
    {"mpeg1-mp2.mpg", true},     {"mpeg2.mpg", false},        {"h264-bframes.avi", false}, {"mpeg4-mp3.avi", true},
    {"msmpeg4-adpcm.avi", true}, {"mjpeg-pcm.avi", true},     {"cinepak.avi", false},      {"wmv2-wma.wmv", true},
    {"wmv1-wma1.wmv", true},     {"theora-vorbis.ogg", true},
};

// Drives the decoder directly, without a graph or clock, so an error in the order or the time
// stamps shows up here apart from any playback timing.
TEST(MediaDecoderTest, ClipsOfOtherEncodersStartAtZeroAndGiveEveryFrameInOrder) {
  for (const FixtureCase& c : kFixtureClips) {
    SCOPED_TRACE(c.name);
    platform::MediaDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.Open(FixtureClip(c.name), error)) << error;
    const platform::MediaStreamInfo& info = decoder.Info();
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 16);
    EXPECT_EQ(info.hasAudio, c.hasSound);
    // 15 frames of 40 ms make 600 ms; the upper bound leaves room for sound that runs a little
    // longer.
    EXPECT_GE(info.duration, 600 * kMs);
    EXPECT_LE(info.duration, 700 * kMs) << "the length, not the end time stamp";
    std::vector<int64_t> frameTimes;
    int soundBlocks = 0;
    for (platform::MediaItem item = decoder.Next(); item.kind != platform::MediaItem::kEnd; item = decoder.Next()) {
      // Counts only blocks that hold samples, so empty ones can't make a silent clip look as if it
      // had sound.
      if (item.kind == platform::MediaItem::kAudio) soundBlocks += !item.samples.empty();
      if (item.kind != platform::MediaItem::kVideo) continue;
      std::vector<uint8_t> bits(static_cast<size_t>(96 * 16));
      // The call names no frame: it converts the one Next has just returned, so it must come
      // before the following Next. Rows of 32 pixels take 96 bytes, already a multiple of 4.
      ASSERT_TRUE(decoder.ConvertFrame(32, 16, bits.data(), 96));
      // The expected number is the count of pictures so far, so a lost, repeated or misplaced
      // frame fails at once.
      EXPECT_EQ(FixtureFrameIndex(bits, 32, 16), static_cast<int>(frameTimes.size()));
      frameTimes.push_back(item.time);
    }
    ASSERT_EQ(frameTimes.size(), 15u);
    // Within a frame of their slot: a stream may start a little after the
    // clip, and an empty AVI chunk (a repeated frame) may take a slot.
    for (size_t index = 0; index < frameTimes.size(); ++index) {
      EXPECT_NEAR(frameTimes[index], static_cast<int64_t>(index) * 40 * kMs, 40 * kMs)
          << "frame " << index << " on the clip's time line, in presentation order";
      // The tolerance above would let two neighbours share a time or swap; this demands that times
      // strictly rise.
      if (index > 0) {
        EXPECT_GT(frameTimes[index], frameTimes[index - 1]);
      }
    }
    EXPECT_EQ(soundBlocks > 0, c.hasSound);
  }
}

TEST_F(GraphTest, ClipsOfOtherEncodersCueTheirFirstFrameAndPlayToTheirLast) {
  for (const FixtureCase& c : kFixtureClips) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(Open(FixtureClip(c.name)), S_OK);
    // These clips carry their frame number in a different pattern from the generated ones, so the
    // renderer's FrameIndices can't read them.
    auto frameIndices = [&] {
      std::lock_guard<std::mutex> lock(renderer_->mutex);
      std::vector<int> indices;
      for (const auto& frame : renderer_->frames) indices.push_back(FixtureFrameIndex(frame, 32, 16));
      return indices;
    };
    control_->StopWhenReady();
    // Checked without Settle, because StopWhenReady must have delivered the cue before it returns.
    EXPECT_EQ(frameIndices(), std::vector<int>{0});

    control_->Run();
    clock_.Advance(300 * kMs);
    Settle();
    ASSERT_FALSE(frameIndices().empty());
    // 300 ms over 40 ms is 7.5, so frame 7 is due; one frame either way allows for streams that
    // start slightly off zero.
    EXPECT_NEAR(frameIndices().back(), 7, 1) << "the frame of 0.3 s";

    clock_.Advance(2000 * kMs);
    Settle();
    REFTIME duration = 0;
    position_->get_Duration(&duration);
    EXPECT_EQ(Position(), duration);
    EXPECT_EQ(frameIndices().back(), 14) << "the last frame is shown";
    EXPECT_EQ(NextEvent(), EC_COMPLETE);

    position_->put_CurrentPosition(0.2);
    Settle();
    // The clip has ended but the graph still runs, so the seek must start delivery again: 200 ms
    // over 40 ms is frame 5.
    EXPECT_NEAR(frameIndices().back(), 5, 1) << "the frame of 0.2 s after a seek";
  }
}

TEST_F(GraphTest, StopWhenReadyCuesAPictureThatStartsLongAfterTheSound) {
  ASSERT_EQ(Open(FixtureClip("late-picture.mkv")), S_OK);
  EXPECT_EQ(control_->StopWhenReady(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  // Exactly one frame: the cue has to read past the early sound to the first picture instead of
  // stopping with nothing shown.
  ASSERT_EQ(renderer_->frames.size(), 1u);
  EXPECT_EQ(FixtureFrameIndex(renderer_->frames[0], 32, 16), 0);
}

TEST_F(GraphTest, ClipWhoseHeaderFallsShortOfItsFramesEndsOnItsLastFrame) {
  // The H.264 clip with B-frames, its stream header saying 10 frames of 15.
  std::ifstream in(FixtureClip("h264-bframes.avi"), std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t header = bytes.find("strh");
  ASSERT_NE(header, std::string::npos);
  const uint32_t frames = 10;
  // The 8 bytes skipped are the chunk's tag and size; the field lies 32 bytes into the chunk's
  // data. The value is written in the machine's byte order, which has to be little-endian as AVI
  // needs.
  std::memcpy(&bytes[header + 8 + 32], &frames, sizeof(frames));  // its length field
  std::string path = folder_ + "/short.avi";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Open reads it.
  std::ofstream(path, std::ios::binary) << bytes;

  ASSERT_EQ(Open(path), S_OK);
  REFTIME duration = 0;
  position_->get_Duration(&duration);
  // The duration follows the altered header: 10 frames of 40 ms.
  EXPECT_DOUBLE_EQ(duration, 0.4);
  control_->Run();
  clock_.Advance(2000 * kMs);
  Settle();
  EXPECT_EQ(Position(), duration);
  ASSERT_FALSE(renderer_->frames.empty());
  // The last of all 15 frames must still be shown, although the header's length ends before it.
  EXPECT_EQ(FixtureFrameIndex(renderer_->frames.back(), 32, 16), 14);
  EXPECT_EQ(NextEvent(), EC_COMPLETE);
}

TEST_F(GraphTest, FilesOfContainersOrCodecsClipsDoNotUseAreRefused) {
  // probe-crash.bin: taken for a still image whose decoder crashed on it.
  for (const char* name : {"probe-crash.bin", "png.mkv"}) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    std::string path = FixtureClip(name);
    std::u16string wide(path.begin(), path.end());
    IBaseFilter* source = nullptr;
    // Calls the graph directly instead of through Open, to check both the error code and that no
    // filter is handed back.
    EXPECT_EQ(graph_->AddSourceFilter(wide.c_str(), u"SOURCE", &source), VFW_E_UNKNOWN_FILE_TYPE);
    EXPECT_EQ(source, nullptr);
    if (source) source->Release();
  }
}

TEST_F(GraphTest, SoundOnlyClipHasNoVideoConnectionAndPlaysToItsEnd) {
  ClipRequest request = SoundClip("ogg", "libvorbis", 0.5);
  std::string path = WriteClip(folder_, "sound.ogg", request);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(Open(path), S_OK);
  // No video format was ever set on the renderer, so its width keeps the initial 0.
  EXPECT_EQ(renderer_->width, 0);
  EXPECT_EQ(control_->StopWhenReady(), S_OK) << "nothing to cue: stops at once";
  EXPECT_EQ(State(), State_Stopped);
  REFTIME duration = 0;
  position_->get_Duration(&duration);
  // A tolerance is needed because the encoded sound need not last exactly the half second asked
  // for.
  EXPECT_NEAR(duration, 0.5, 0.05);
  control_->Run();
  clock_.Advance(2000 * kMs);
  Settle();
  EXPECT_EQ(Position(), duration);
  EXPECT_TRUE(renderer_->frames.empty());
}

TEST_F(GraphTest, MissingAndBrokenFilesAreRefusedByTheSource) {
  IBaseFilter* source = nullptr;
  // A missing file and an unreadable one have different codes: this one says not found, the broken
  // file below an unknown type.
  EXPECT_EQ(graph_->AddSourceFilter(u"/nonexistent/clip.avi", u"SOURCE", &source), VFW_E_NOT_FOUND);
  EXPECT_EQ(source, nullptr);
  std::string broken = folder_ + "/broken.avi";
  std::ofstream(broken) << "RIFF....AVI LIST this is not a clip";
  std::u16string name(broken.begin(), broken.end());
  EXPECT_EQ(graph_->AddSourceFilter(name.c_str(), u"SOURCE", &source), VFW_E_UNKNOWN_FILE_TYPE);
  EXPECT_EQ(source, nullptr);
}

// A sound device that mixes only when the test asks: the clip's sound is
// heard on it, and the graph's own clock is the sound played.
class SoundClockGraphTest : public GraphTest {
 protected:
  void SetUp() override {
    // Loopback is switched on before the device is created, and the device before the graph, so
    // the clip's sound goes to a device that the test mixes itself.
    platform::dsound::SetLoopbackMode(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &sound_, nullptr), S_OK);
    GraphTest::SetUp();
    auto* filter = query<IMediaFilter>(graph_, IID_IMediaFilter);
    // Replaces the manual clock that the base SetUp installed; clock_.Advance has no part in these
    // tests.
    filter->SetSyncSource(nullptr);  // the graph's own
    filter->Release();
  }
  void TearDown() override {
    // The graph goes before the sound device that it plays on. Loopback mode is global, so it is
    // switched off last for the tests that follow.
    GraphTest::TearDown();
    if (sound_) sound_->Release();
    platform::dsound::SetLoopbackMode(false);
  }
  // Mixes `seconds` of sound in 50 ms steps, letting the graph refill its
  // queue between steps; returns the loudest sample heard.
  int Mix(double seconds) {
    constexpr uint32_t kStep = platform::dsound::kLoopbackRate / 20;
    // Two values per frame, for the left and right channels.
    std::vector<int16_t> out(2 * kStep);
    int peak = 0;
    // Adding 0.5 rounds to the nearest step, so a product that falls just below a whole number
    // doesn't lose one: 0.7 s gives 14 steps and 0.05 s gives 1.
    for (int step = 0; step < static_cast<int>(seconds * 20 + 0.5); ++step) {
      EXPECT_TRUE(platform::dsound::RenderLoopback(sound_, out.data(), kStep));
      for (int16_t sample : out) peak = std::max(peak, std::abs(static_cast<int>(sample)));
      Settle();
    }
    return peak;
  }
  IDirectSound8* sound_ = nullptr;
};

TEST_F(SoundClockGraphTest, ClipSoundIsHeardAndThePictureKeepsPaceWithIt) {
  ClipRequest request = VideoClip("avi", "ffv1", 6, 4, 10, 10);
  request.audioCodec = "pcm_s16le";
  request.soundSeconds = 1.0;
  ASSERT_EQ(Open(WriteClip(folder_, "both.avi", request)), S_OK);
  // Cued first, so the sound is queued and starts the moment the clip runs.
  control_->Pause();
  Settle();
  control_->Run();
  // Real time passes here but no sound is mixed, which shows that the graph follows the sound and
  // not the system's clock.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Settle();
  EXPECT_LT(Position(), 0.1) << "no sound mixed, so no time passed";

  EXPECT_GT(Mix(0.5), 4000) << "the tone is heard";
  // Ten steps of 50 ms were mixed. The tolerance of 0.1 s is two steps, and frame 5 below allows
  // one frame for the same reason.
  EXPECT_NEAR(Position(), 0.5, 0.1);
  std::vector<int> indices = renderer_->FrameIndices();
  ASSERT_FALSE(indices.empty());
  EXPECT_NEAR(indices.back(), 5, 1);

  control_->Pause();
  // Read after the pause; mixing another 250 ms must leave it exactly the same.
  double paused = Position();
  Mix(0.05);  // the mixer fades the sound out over its next block
  EXPECT_LT(Mix(0.2), 200) << "a paused clip is silent";
  EXPECT_DOUBLE_EQ(Position(), paused);

  // Past the end of the sound the clock goes on by itself and the clip ends.
  control_->Run();
  Mix(0.7);
  // The remaining time passes on a real clock, so this polls for up to 100 waits of 20 ms, about
  // two seconds, before the check below fails.
  for (int wait = 0; wait < 100 && Position() < 1.0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Settle();
  }
  EXPECT_DOUBLE_EQ(Position(), 1.0);
}

TEST(MediaDecoderTest, FramesAreScaledToTheRequestedSizeWhateverTheirOwn) {
  std::string folder = vesk_test::MakeTempFolder();
  std::string path = WriteClip(folder, "clip.avi", VideoClip("avi", "ffv1", 8, 8));
  platform::MediaDecoder decoder;
  std::string error;
  ASSERT_TRUE(decoder.Open(path, error)) << error;
  ASSERT_EQ(decoder.Next().kind, platform::MediaItem::kVideo);
  // Three pixels take 9 bytes, padded to rows of 12, so two rows fill 24 bytes. The 8 bytes after
  // them hold a marker value, and the check at index 24 looks at the first of these.
  std::vector<uint8_t> small(12 * 2 + 8, 0xEE);
  ASSERT_TRUE(decoder.ConvertFrame(3, 2, small.data(), 12));
  EXPECT_EQ(small[24], 0xEE) << "nothing written past the rows asked for";
}

TEST(Utf16ToUtf8Test, ConvertsEveryPlaneAndReplacesLoneSurrogates) {
  EXPECT_EQ(platform::Utf16ToUtf8(u"clip.avi"), "clip.avi");
  EXPECT_EQ(platform::Utf16ToUtf8(u"\u0432\u0438\u0434\u0435\u043e"), "\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB5\xD0\xBE");
  // A character beyond the 16-bit range: its two surrogates must be joined into one four-byte
  // sequence, not converted separately.
  EXPECT_EQ(platform::Utf16ToUtf8(u"\U0001F3AC"), "\xF0\x9F\x8E\xAC");
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
