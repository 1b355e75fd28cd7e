/*
 * Streams 16-bit sound blocks through one OpenAL source and counts the frames it has played, which
 * gives the clip a clock. Queue fills a recycled or new buffer and appends it, and played buffers
 * return to the free list on a later Queue, Flush or PlayedTime. A mutex guards the queue, the
 * counters and the source between threads.
 */
#include "platform/video/PL_VideoSound.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/video/PL_VideoDecoder.h"

namespace platform {

std::unique_ptr<ClipSoundOutput> ClipSoundOutput::Create(int sampleRate, int channels) {
  if (!alcGetCurrentContext() || sampleRate <= 0 || channels < 1 || channels > 2) return nullptr;
  // Clears any earlier error, so that the check below reports on alGenSources alone.
  alGetError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return nullptr;
  // A clip's sound is heard as it was mixed, not placed in the scene.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  return std::unique_ptr<ClipSoundOutput>(new ClipSoundOutput(source, sampleRate, channels));
}

ClipSoundOutput::ClipSoundOutput(unsigned source, int sampleRate, int channels)
    : source_(source), sampleRate_(sampleRate), channels_(channels) {}

// Flush locks the non-recursive mutex itself, so the lock here comes after it. It also moves every
// queued buffer to freeBuffers_, and the source goes first because OpenAL won't delete attached
// buffers.
ClipSoundOutput::~ClipSoundOutput() {
  Flush();
  std::lock_guard<std::mutex> lock(mutex_);
  alDeleteSources(1, &source_);
  if (!freeBuffers_.empty()) alDeleteBuffers(static_cast<ALsizei>(freeBuffers_.size()), freeBuffers_.data());
}

// The caller holds mutex_. OpenAL unqueues oldest first, so the front of queued_ is the buffer
// returned.
void ClipSoundOutput::reclaimPlayed() {
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0 && !queued_.empty()) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(source_, 1, &buffer);
    freeBuffers_.push_back(buffer);
    playedFrames_ += queued_.front().second;
    queued_.erase(queued_.begin());
  }
}

int64_t ClipSoundOutput::sampleOffset() {
  ALint offset = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
  return offset;
}

void ClipSoundOutput::Queue(const std::vector<int16_t>& samples) {
  if (samples.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  reclaimPlayed();
  ALuint buffer = 0;
  if (!freeBuffers_.empty()) {
    buffer = freeBuffers_.back();
    freeBuffers_.pop_back();
  } else {
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) return;
  }
  alBufferData(buffer, channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
               static_cast<ALsizei>(samples.size() * sizeof(int16_t)), sampleRate_);
  alSourceQueueBuffers(source_, 1, &buffer);
  // Counted in frames: 2048 stereo samples make 1024.
  queued_.emplace_back(buffer, static_cast<int64_t>(samples.size() / channels_));
  // An underrun stops the source: restart it while playback is on.
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (playing_ && state != AL_PLAYING) alSourcePlay(source_);
}

void ClipSoundOutput::Play() {
  std::lock_guard<std::mutex> lock(mutex_);
  playing_ = true;
  if (!queued_.empty()) alSourcePlay(source_);
}

void ClipSoundOutput::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  playing_ = false;
  alSourcePause(source_);
}

// playing_ stays as it is, so after a flush during playback the next Queue starts the source
// again.
void ClipSoundOutput::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  // What was heard of the buffer playing now still counts for the clock.
  reclaimPlayed();
  // Read before the stop, since a stopped source reports offset 0.
  if (!queued_.empty()) playedFrames_ += sampleOffset();
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  for (const auto& entry : queued_) freeBuffers_.push_back(entry.first);
  queued_.clear();
}

int64_t ClipSoundOutput::PlayedTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  reclaimPlayed();
  // At 48000 Hz, 48000 finished frames plus an offset of 24000 give 15,000,000 units, or 1.5 s.
  int64_t frames = playedFrames_ + (queued_.empty() ? 0 : sampleOffset());
  return frames * kVideoTimeUnitsPerSecond / sampleRate_;
}

bool ClipSoundOutput::Advancing() {
  std::lock_guard<std::mutex> lock(mutex_);
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

}  // namespace platform
