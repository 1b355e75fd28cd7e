// The sound track of a clip: 16-bit blocks queued to an OpenAL source of the
// context the sound engine made current. Without such a context (sound off)
// there is no output and the clip plays silently.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class ClipSoundOutput {
 public:
  // nullptr when no OpenAL context is current or the source cannot be made.
  static std::unique_ptr<ClipSoundOutput> Create(int sampleRate, int channels);
  ~ClipSoundOutput();
  ClipSoundOutput(const ClipSoundOutput&) = delete;
  ClipSoundOutput& operator=(const ClipSoundOutput&) = delete;

  void Queue(const std::vector<int16_t>& samples);  // interleaved frames
  void Play();                                      // (re)starts the source when it has sound queued
  void Pause();
  void Flush();  // stops and drops everything queued

  // For the clip's clock: 100 ns of sound the device has played since the
  // output was made (never goes back, not even over a flush), and whether the
  // source is playing now, so that this time advances.
  int64_t PlayedTime();
  bool Advancing();

 private:
  ClipSoundOutput(unsigned source, int sampleRate, int channels);
  void reclaimPlayed();
  int64_t sampleOffset();
  // The graph's thread queues while the clock may be read elsewhere.
  std::mutex mutex_;
  unsigned source_;
  int sampleRate_;
  int channels_;
  bool playing_ = false;
  int64_t playedFrames_ = 0;  // frames of buffers played through and of flushed partial buffers
  std::vector<unsigned> freeBuffers_;
  std::vector<std::pair<unsigned, int64_t>> queued_;  // buffer, frames
};

}  // namespace platform
