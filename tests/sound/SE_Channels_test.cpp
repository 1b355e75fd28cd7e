#include "sound/SE_Channels.h"

#include "tests/sound/SoundEngineFixture.h"

using namespace sound_test;

namespace {

using SoundBuffers = SoundEngineTest;

TEST_F(SoundBuffers, StoredVolumeReachesTheDeviceThroughTheLoudnessCurve) {
  TFastSoundBuffer buffer;
  ASSERT_EQ(buffer.Load(folder + "/" + file("a.wav", toneWave(4410, 1)), false), 0);
  struct Case {
    int32_t stored, device;
  } cases[] = {
      {-10000, -10000}, {0, 0},        {-5000, -833},   {-2000, -222},
      {-1000, -100},    {-1500, -157}, {-12000, -10000}};  // below silence: clamped, not divided by zero or turned loud
  for (const Case& c : cases) {
    buffer.SetVolume(c.stored);
    EXPECT_EQ(buffer.GetStoredVolume(), c.stored);
    EXPECT_EQ(buffer.GetVolume(), c.device) << c.stored;
  }
  // A duplicate starts at stored volume 0: full volume unless one is set.
  std::unique_ptr<TCustomSoundBuffer> copy = buffer.Duplicate();
  EXPECT_EQ(copy->GetStoredVolume(), 0);
  EXPECT_EQ(copy->FileName(), buffer.FileName());
  ASSERT_NE(copy->Buffer8(), nullptr);
  EXPECT_EQ(copy->GetPlayProgress(), 0.0f);
}

// Data that ends inside a frame (a cut or badly written file): the sound is
// its whole frames, and it loads and plays.
TEST_F(SoundBuffers, DataEndingInAPartialFrameLoadsItsWholeFrames) {
  struct Case {
    uint16_t channels, bits;
    size_t extraBytes;
  } cases[] = {{1, 16, 1}, {2, 16, 1}, {2, 16, 3}, {2, 8, 1}};
  for (const Case& c : cases) {
    std::string bytes = c.bits == 16 ? toneBytes(4410, c.channels) : std::string(4410 * c.channels, char(200));
    bytes += std::string(c.extraBytes, char(90));
    const std::string name =
        file("cut.wav", riff(chunk("fmt ", fmtBody(c.channels, 44100, c.bits)) + chunk("data", bytes)));
    const int32_t frameBytes = c.channels * c.bits / 8;
    TFastSoundBuffer buffer;
    EXPECT_EQ(buffer.Load(folder + "/" + name, false), 0) << c.channels << " " << c.extraBytes;
    EXPECT_EQ(buffer.BufferSize(), 4410 * frameBytes) << c.channels << " " << c.extraBytes;
    ASSERT_NE(buffer.Buffer8(), nullptr);
    buffer.SetVolume(0);
    buffer.Play();
    EXPECT_GT(levelOf(play(100), 0, 4000).both(), 1000.0) << c.channels << " " << c.extraBytes;
  }
  TSoundChannel channel;  // the channel sees a sound id, not a failed load
  EXPECT_EQ(channel.Add(folder + "/cut.wav", false), 0);
  EXPECT_EQ(channel.LastLoadResult(), 0);
}

TEST_F(SoundBuffers, MuteFadesToSilenceAndBackToTheSavedVolume) {
  TSoundChannel channel;
  std::vector<std::string> notes;
  channel.SetNotify([&](const std::string& text) { notes.push_back(text); });
  channel.SetMute(false);  // a fresh channel fades up from silence to 1.0
  channel.Tick(2000);
  channel.SetVolume(0.6f);
  channel.SetMute(true);
  channel.Tick(1000);
  EXPECT_FLOAT_EQ(channel.GetVolume(), 0.3f);
  channel.Tick(1000);
  EXPECT_EQ(channel.GetVolume(), 0.0f);
  EXPECT_TRUE(channel.IsMuted());
  channel.SetVolume(0.4f);  // while muted: only the volume to return to
  EXPECT_EQ(channel.GetVolume(), 0.0f);
  channel.SetMute(false);
  channel.Tick(1000);
  EXPECT_FLOAT_EQ(channel.GetVolume(), 0.2f);
  EXPECT_TRUE(channel.IsMuted());
  channel.Tick(1500);
  EXPECT_FLOAT_EQ(channel.GetVolume(), 0.4f);
  EXPECT_FALSE(channel.IsMuted());
  channel.SetVolume(1.5f);
  EXPECT_EQ(notes, std::vector<std::string>{"TCustomSoundChannel.SetVolume fault. Invalid value = 1.50"});
  EXPECT_FLOAT_EQ(channel.GetVolume(), 0.4f);
  channel.SetMuteTime(0);  // a fade of no length ends at once
  channel.SetMute(true);
  channel.Tick(16);
  EXPECT_EQ(channel.GetVolume(), 0.0f);
}

TEST_F(SoundBuffers, MultiInstanceChannelDuplicatesWhilePlayingAndReusesEndedInstances) {
  TMultisoundChannel channel;
  ASSERT_EQ(channel.Add(folder + "/" + file("a.wav", toneWave(4410, 1)), false), 0);
  int32_t first = channel.Play(0), second = channel.Play(0), third = channel.Play(0);
  EXPECT_EQ(std::vector<int32_t>({first, second, third}), std::vector<int32_t>({0, 1, 2}));
  EXPECT_EQ(channel.GetCount(), 3);
  EXPECT_EQ(channel.Play(7), -1);
  play(300);  // all three end
  channel.ResetEnded();
  EXPECT_EQ(channel.Play(0), 0);
  EXPECT_EQ(channel.Play(0), 1);
  EXPECT_EQ(channel.GetCount(), 3);
}

// A stream of exactly one half: the next refill reads nothing, fills the
// other half with silence, and the theme ends once the cursor is there.
TEST_F(SoundBuffers, StreamOfExactlyOneHalfEndsWhenTheCursorEntersTheSilentHalf) {
  file("half.wav", toneWave(32768, 2));  // 131072 bytes
  engine->Play(SC_MUSIC, "half.wav", 0, 0, "");
  engine->Tick(0);
  TStreamSoundBuffer& buffer = engine->StreamChannel(SC_MUSIC)->Buffer();
  std::vector<int16_t> heard = play(650);
  EXPECT_FALSE(buffer.IsFinished());
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 1);
  std::vector<int16_t> rest = play(1400);
  EXPECT_EQ(engine->GetChannelState(SC_MUSIC), 0);
  heard.insert(heard.end(), rest.begin(), rest.end());
  EXPECT_GT(levelOf(heard, 2205, 28000).both(), 3000);
  EXPECT_LT(levelOf(heard, 34000).both(), 1.0);  // silence after it, no replay
}

TEST_F(SoundBuffers, StreamKeepsItsDeviceBufferWhileTheFormatStaysTheSame) {
  file("a.wav", toneWave(44100, 2));
  file("b.wav", toneWave(44100, 2));
  writeFile(folder + "/c.wav", riff(chunk("fmt ", fmtBody(2, 22050, 16)) + chunk("data", toneBytes(22050, 2))));
  TStreamSoundBuffer stream;
  ASSERT_EQ(stream.Load(folder + "/a.wav", true), 0);
  IDirectSoundBuffer8* first = stream.Buffer8();
  ASSERT_EQ(stream.Load(folder + "/b.wav", true), 0);
  EXPECT_EQ(stream.Buffer8(), first);
  ASSERT_EQ(stream.Load(folder + "/c.wav", true), 0);
  EXPECT_EQ(stream.Format().nSamplesPerSec, 22050u);
  WAVEFORMATEX format{};
  stream.Buffer8()->GetFormat(&format, sizeof(format), nullptr);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(stream.GetPlayProgress(), 0.0f);  // the ring always loops
}

TEST(Sound3DBuffer, DistancesAreMendedBeforeTheyAreStored) {
  struct Case {
    int32_t min, max, weight;
    int32_t storedMin, storedMax, storedWeight;
  } cases[] = {{-5, 100, 0, 0, 100, 1}, {500, 200, 3, 500, 1500, 3}, {10, 10, 2, 10, 1010, 2}};
  for (const Case& c : cases) {
    TFast3DSoundBuffer buffer;
    buffer.SetDistances(c.min, c.max, c.weight);
    EXPECT_EQ(buffer.MinDistance(), c.storedMin);
    EXPECT_EQ(buffer.MaxDistance(), c.storedMax);
    EXPECT_EQ(buffer.GetPriorityWeight(), c.storedWeight);
  }
}

}  // namespace
