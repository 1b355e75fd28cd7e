/*
 * Plays sounds through the DirectSound layer in loopback mode and measures what comes out of the
 * mixer. The tests pull the output themselves, so sound time moves on only by the number of frames
 * rendered and the results do not hang on a clock or a sound card. A typical test fills a buffer
 * with a tone, starts it, renders a stretch and reduces it to one loudness per ear, then compares
 * ratios of such levels. The mixer eases into new gains, so a short stretch is rendered and thrown
 * away between a change and its measurement.
 */
#include "platform/dsound/PL_DSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/Refusals.h"

namespace {

// Root mean square per ear, in units of 16-bit samples.
struct Level {
  double left = 0, right = 0;
};

class LoopbackDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed only while the device is created: it is switched off again right after, and the
    // device goes on rendering in loopback.
    platform::dsound::SetLoopbackMode(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), S_OK);
    platform::dsound::SetLoopbackMode(false);
  }
  void TearDown() override {
    // Buffers and the listener are released before the device that made them.
    for (IDirectSoundBuffer* buffer : buffers) buffer->Release();
    if (listener_) listener_->Release();
    device->Release();
  }

  // A 16-bit buffer of `frames` frames whose samples come from `sample`
  // (frame index, channel).
  IDirectSoundBuffer* makeBuffer(DWORD frames, WORD channels, DWORD flags,
                                 const std::function<int16_t(DWORD, WORD)>& sample) {
    // Sixteen-bit samples make a frame channels * 2 bytes, so mono gives 2 bytes a frame and 88200
    // a second. The same factor turns frames into bytes for the buffer size.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, channels, 44100, 44100u * channels * 2, WORD(channels * 2), 16, 0};
    DSBUFFERDESC description{36, flags, frames * channels * 2, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), S_OK);
    if (!buffer) return nullptr;
    write(buffer, 0, frames, channels, sample);
    // The fixture holds the reference from here on, so tests must not release the buffer
    // themselves.
    buffers.push_back(buffer);
    return buffer;
  }

  // Writes whole frames at a frame position, converting to bytes for Lock. The sample function
  // receives the position in the buffer, so a part rewritten later carries on the same wave.
  void write(IDirectSoundBuffer* buffer, DWORD firstFrame, DWORD frames, WORD channels,
             const std::function<int16_t(DWORD, WORD)>& sample) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    ASSERT_EQ(buffer->Lock(firstFrame * channels * 2, frames * channels * 2, &p1, &b1, &p2, &b2, 0), S_OK);
    std::vector<int16_t> samples(frames * channels);
    for (DWORD f = 0; f < frames; ++f)
      for (WORD c = 0; c < channels; ++c) samples[f * channels + c] = sample(firstFrame + f, c);
    std::memcpy(p1, samples.data(), b1);
    // Lock hands out a second part only when the range runs past the end of the buffer; it
    // continues with the samples after the first b1 bytes.
    if (b2) std::memcpy(p2, reinterpret_cast<uint8_t*>(samples.data()) + b1, b2);
    ASSERT_EQ(buffer->Unlock(p1, b1, p2, b2), S_OK);
  }

  // Moves playback on by this many frames. The output is always stereo, left and right
  // interleaved, hence twice as many values as frames.
  std::vector<int16_t> render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    EXPECT_TRUE(platform::dsound::RenderLoopback(device, out.data(), frames));
    return out;
  }

  // Sums in double because squares of 16-bit samples would overflow an int within a few frames:
  // 12000 squared is 144 million. firstFrame must lie before the end of the output, as the number
  // of frames left is the divisor.
  static Level level(const std::vector<int16_t>& out, size_t firstFrame = 0) {
    Level result;
    size_t frames = out.size() / 2;
    for (size_t f = firstFrame; f < frames; ++f) {
      result.left += double(out[2 * f]) * out[2 * f];
      result.right += double(out[2 * f + 1]) * out[2 * f + 1];
    }
    double n = double(frames - firstFrame);
    result.left = std::sqrt(result.left / n);
    result.right = std::sqrt(result.right / n);
    return result;
  }

  // One cycle takes exactly 100 frames, so a buffer of 44100 frames holds 441 whole cycles and
  // loops without a jump. Its own level is 12000 / sqrt(2), about 8485, well over the 3000 that
  // the tests take as clearly audible.
  static int16_t tone(DWORD frame, WORD) { return int16_t(12000 * std::sin(frame * 2 * M_PI * 441.0 / 44100.0)); }

  // The listener is reached through the primary buffer. The two references are kept apart, the
  // buffer in buffers and the listener in listener_, which has room for one, so this is called
  // once per test.
  IDirectSound3DListener* listener() {
    DSBUFFERDESC description{36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), S_OK);
    void* result = nullptr;
    EXPECT_EQ(primary->QueryInterface(DSInterface::Sound3DListener, &result), S_OK);
    buffers.push_back(primary);
    listener_ = static_cast<IDirectSound3DListener*>(result);
    return listener_;
  }

  IDirectSound8* device = nullptr;
  std::vector<IDirectSoundBuffer*> buffers;
  IDirectSound3DListener* listener_ = nullptr;
};

TEST_F(LoopbackDevice, VolumeIsMillibelsWithMinusTenThousandSilentAndRefusesOutOfRange) {
  IDirectSoundBuffer* buffer = makeBuffer(44100, 1, DSBCAPS_CTRLVOLUME, tone);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  // The loudness at the default volume, against which the ratios below are taken, so the mixer's
  // own gain cancels out.
  double full = level(render(8820)).left;
  EXPECT_GT(full, 3000);
  struct Case {
    LONG millibels;
    // A volume of v hundredths of a decibel scales the signal by 10^(v / 2000): -2000 gives 0.1
    // and -600 about 0.5. The lowest value, -10000, is expected to be silence. The 0 row comes
    // last so that the buffer ends at full volume.
    double ratio;
  } cases[] = {{-2000, 0.1}, {-600, std::pow(10.0, -0.3)}, {-10000, 0.0}, {0, 1.0}};
  for (const Case& c : cases) {
    ASSERT_EQ(buffer->SetVolume(c.millibels), S_OK);
    render(1024);  // let the gain settle
    EXPECT_NEAR(level(render(8820)).left / full, c.ratio, 0.02) << c.millibels;
  }
  {
    vesk_test::ExpectRefusal refused("SetVolume: volume outside");
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(refused.Count(), 2);
  }
  // Starts at a value that cannot be right, so the 0 must come from the call. It also shows that
  // the two refused volumes changed nothing.
  LONG volume = 1;
  EXPECT_EQ(buffer->GetVolume(&volume), S_OK);
  EXPECT_EQ(volume, 0);
}

TEST_F(LoopbackDevice, StopPausesAtTheCursorAndPlayResumesWithoutRestarting) {
  IDirectSoundBuffer* buffer = makeBuffer(44100, 1, DSBCAPS_CTRLVOLUME, tone);
  ASSERT_EQ(buffer->Play(0, 0, 0), S_OK);
  render(4410);
  DWORD play = 0, write = 0, status = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
  // Positions are in bytes: 4410 mono frames are 8820 bytes. The mixer works in blocks, so the
  // cursor may be off by up to 300 frames.
  EXPECT_NEAR(double(play), 4410.0 * 2, 2 * 300.0);
  EXPECT_GE((write + 88200 - play) % 88200, 0u);
  ASSERT_EQ(buffer->Play(0, 0, 0), S_OK);  // already playing: no restart
  DWORD again = 0;
  buffer->GetCurrentPosition(&again, nullptr);
  EXPECT_GE(again, play);

  ASSERT_EQ(buffer->Stop(), S_OK);
  buffer->GetCurrentPosition(&play, nullptr);
  render(512);                               // the mixer's short fade-out on stop
  EXPECT_LT(level(render(4410)).left, 1.0);  // silent while stopped
  DWORD still = 0;
  buffer->GetCurrentPosition(&still, nullptr);
  EXPECT_EQ(still, play);
  buffer->GetStatus(&status);
  EXPECT_EQ(status, 0u);

  ASSERT_EQ(buffer->Play(0, 0, 0), S_OK);
  render(4410);
  buffer->GetCurrentPosition(&again, nullptr);
  // Another 4410 frames end 8820 bytes beyond the place where it stopped; a restart from zero
  // would end at about 8820 instead.
  EXPECT_NEAR(double(again), double(play) + 8820, 2 * 300.0);
}

TEST_F(LoopbackDevice, OneShotEndsByItselfAndStartsAgainFromZeroWhileLoopingGoesOn) {
  IDirectSoundBuffer* once = makeBuffer(4410, 1, DSBCAPS_CTRLVOLUME, tone);
  IDirectSoundBuffer* looped = makeBuffer(4410, 1, DSBCAPS_CTRLVOLUME, tone);
  once->Play(0, 0, 0);
  looped->Play(0, 0, DSBPLAY_LOOPING);
  DWORD status = 0;
  looped->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // Ten times the length of the buffers, so the one-shot is long finished while the looping one
  // has gone round several times.
  render(44100);
  once->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  DWORD play = 1;
  once->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 0u);
  looped->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  {
    vesk_test::ExpectRefusal refused("SetCurrentPosition");
    // The buffer has 4410 frames of 2 bytes, so 8820 is the first position past its end.
    EXPECT_EQ(once->SetCurrentPosition(8820), DSERR_INVALIDPARAM);  // beyond the end
  }
  EXPECT_EQ(once->SetCurrentPosition(4000), S_OK);
  once->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 4000u);
}

// A ring refilled behind the cursor is heard on the next turn; a part not
// refilled plays its old contents again.
TEST_F(LoopbackDevice, RingRewrittenBehindTheCursorIsHeardOnTheNextTurn) {
  const DWORD ring = 8192;  // frames; two halves of 4096
  IDirectSoundBuffer* buffer = makeBuffer(ring, 1, DSBCAPS_CTRLVOLUME, [](DWORD, WORD) { return int16_t(0); });
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  render(5000);  // cursor in the second half
  DWORD play = 0;
  buffer->GetCurrentPosition(&play, nullptr);
  ASSERT_GT(play, 4096u * 2);
  write(buffer, 0, 4096, 1, tone);  // the first half, just left
  // One full turn, starting near frame 5000: 3192 frames of the second half are left, then the
  // first half follows. The cuts below stay 600 frames away from the seam, as the mixer may run
  // slightly ahead or behind. The factor 2 is for stereo output.
  std::vector<int16_t> out = render(ring);
  // The rest of the second half (silence), then the new first half.
  std::vector<int16_t> secondHalfRest(out.begin(), out.begin() + 2 * (ring - 5000) - 2 * 600);
  // Output frames 3792 to 6692, which are ring frames 600 to 3500, well inside the rewritten half.
  std::vector<int16_t> firstHalf(out.begin() + 2 * (ring - 5000) + 2 * 600, out.begin() + 2 * (ring - 5000 + 3500));
  EXPECT_LT(level(secondHalfRest).left, 1.0);
  EXPECT_GT(level(firstHalf).left, 3000);
  // Not refilled: the first half sounds again on the next turn.
  render(ring - 3500 - 600);
  EXPECT_GT(level(render(2000)).left, 3000);
}

TEST_F(LoopbackDevice, SoundAtTheListenersRightIsLouderOnTheRightAndFadesWithDistance) {
  IDirectSound3DListener* ears = listener();
  ASSERT_NE(ears, nullptr);
  ears->SetRolloffFactor(1.0f, DS3D_IMMEDIATE);
  IDirectSoundBuffer* buffer =
      makeBuffer(44100, 1, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE, tone);
  void* result = nullptr;
  ASSERT_EQ(buffer->QueryInterface(DSInterface::Sound3DBuffer, &result), S_OK);
  auto* sound3D = static_cast<IDirectSound3DBuffer*>(result);
  // Up to this distance the sound keeps its full level. The first position below is exactly at it,
  // which makes that measurement the base for the quarter expected later.
  sound3D->SetMinDistance(10.0f, DS3D_IMMEDIATE);
  sound3D->SetMaxDistance(100.0f, DS3D_IMMEDIATE);
  sound3D->SetPosition(10.0f, 0, 0, DS3D_IMMEDIATE);  // listener faces +z, so +x is right
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  render(1024);
  Level right = level(render(8820));
  EXPECT_GT(right.right, 2 * right.left);

  // Deferred: nothing changes until the commit.
  sound3D->SetPosition(-40.0f, 0, 0, DS3D_DEFERRED);
  render(1024);
  Level before = level(render(8820));
  EXPECT_GT(before.right, before.left);
  ears->CommitDeferredSettings();
  render(1024);
  Level far = level(render(8820));
  EXPECT_GT(far.left, 2 * far.right);
  // Inverse distance: 4 times the minimum distance, a quarter of the level.
  EXPECT_NEAR((far.left + far.right) / (right.left + right.right), 0.25, 0.05);

  sound3D->SetPosition(0, 0, 101.0f, DS3D_IMMEDIATE);  // beyond the maximum distance
  render(1024);
  EXPECT_LT(level(render(8820)).left, 1.0);
  // The listener moving near brings it back.
  ears->SetPosition(0, 0, 60.0f, DS3D_IMMEDIATE);
  render(1024);
  EXPECT_GT(level(render(8820)).left, 100);
  // QueryInterface gave out this reference separately from the buffer's, and the fixture does not
  // know of it.
  sound3D->Release();
}

TEST_F(LoopbackDevice, PrimaryVolumeScalesEverythingAndDuplicatesShareTheSound) {
  DSBUFFERDESC description{36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, 0, nullptr, {}};
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(&description, &primary, nullptr), S_OK);
  buffers.push_back(primary);
  IDirectSoundBuffer* buffer = makeBuffer(44100, 1, DSBCAPS_CTRLVOLUME, tone);
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(device->DuplicateSoundBuffer(buffer, &copy), S_OK);
  buffers.push_back(copy);
  // Nothing was ever written to the copy itself, so the tone heard comes from the samples of the
  // buffer it was made from.
  copy->Play(0, 0, DSBPLAY_LOOPING);
  double full = level(render(8820)).left;
  EXPECT_GT(full, 3000);
  primary->SetVolume(-2000);
  render(1024);
  // -2000 on the primary means a tenth, the same scale as on a single buffer, and here it applies
  // to a buffer whose own volume was not touched.
  EXPECT_NEAR(level(render(8820)).left / full, 0.1, 0.02);
  LONG master = 0;
  primary->GetVolume(&master);
  EXPECT_EQ(master, -2000);

  DSCAPS caps{};
  {
    vesk_test::ExpectRefusal refused("GetCaps");
    EXPECT_EQ(device->GetCaps(&caps), DSERR_INVALIDPARAM);  // size not set
  }
  // The caller states the size of the structure, and GetCaps turns the call down until it is
  // right.
  caps.dwSize = sizeof(DSCAPS);
  EXPECT_EQ(device->GetCaps(&caps), S_OK);
  EXPECT_EQ(caps.dwPrimaryBuffers, 1u);
}

TEST_F(LoopbackDevice, RefusesFormatsItCannotPlay) {
  WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  // The frame size says 3 bytes where one 16-bit channel needs 2, and this mismatch alone is
  // wrong.
  WAVEFORMATEX odd{WAVE_FORMAT_PCM, 1, 44100, 88200, 3, 16, 0};
  // The first four rows fail for one reason each: a 3D sound must be mono, the frame size is
  // inconsistent, the format is absent, and 2 bytes cannot hold one 4-byte stereo frame. The last
  // row uses the same stereo format with good values and must succeed, so the format was not the
  // cause.
  struct Case {
    DWORD flags;
    WAVEFORMATEX* format;
    DWORD bytes;
    HRESULT result;
  } cases[] = {{DSBCAPS_CTRL3D, &stereo, 4096, DSERR_INVALIDPARAM},
               {0, &odd, 4096, DSERR_BADFORMAT},
               {0, nullptr, 4096, DSERR_BADFORMAT},
               {0, &stereo, 2, DSERR_INVALIDPARAM},
               {0, &stereo, 4096, S_OK}};
  for (const Case& c : cases) {
    DSBUFFERDESC description{36, c.flags, c.bytes, 0, c.format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    // Created only for rows that should fail, and destroyed at the end of each turn, so the row
    // that succeeds runs with no refusal expected.
    std::optional<vesk_test::ExpectRefusal> refused;
    if (FAILED(c.result)) refused.emplace("CreateSoundBuffer");
    EXPECT_EQ(device->CreateSoundBuffer(&description, &buffer, nullptr), c.result);
    if (buffer) buffer->Release();
  }
}

}  // namespace
