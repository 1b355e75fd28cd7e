/*
 * Groups sounds under one volume, fades that volume for muting, and plays overlapping copies of a
 * sound. Each volume change or fade step ends in ApplyVolume, which passes the converted volume to
 * the buffers. Sounds are addressed by their position in buffers_, so ids hold until Clear. An
 * instance is taken by its started flag and given back by ResetEnded, which has to run regularly
 * for instances to be reused.
 */
#include "sound/SE_Channels.h"

#include "core/Conversions.h"

std::string VolumeText7(float volume) {
  return FloatToTextDot(volume).substr(0, 7);
}

// ---- TCustomSoundChannel ----

void TCustomSoundChannel::Notify(const std::string& text) {
  if (notify_) notify_(text);
}

// A volume of 0.75 gives -2500, which the buffer's curve turns into -294 on the device.
int32_t TCustomSoundChannel::BufferVolume() const {
  return static_cast<int32_t>((1.0f - volume_) * -10000.0f);
}

void TCustomSoundChannel::SetVolume(float volume) {
  // Written as a negated range test so that NaN is refused too.
  if (!(volume >= 0.0f && volume <= 1.0f)) {
    Notify("TCustomSoundChannel.SetVolume fault. Invalid value = " + FloatToFixed2(volume));
    return;
  }
  // muted_ stays true until the fade back is complete, so a volume set during either fade becomes
  // the level to return to.
  if (muted_)
    savedVolume_ = volume;
  else
    volume_ = volume;
  ApplyVolume();
}

void TCustomSoundChannel::SetMute(bool mute) {
  if (mute) {
    if (muted_ && fadeDirection_ == 0) return;
    fadeDirection_ = 0;
    fadeRemaining_ = muteTime_;
    // Muting again during the fade back must not save the half-faded volume as the level to return
    // to.
    if (!muted_) savedVolume_ = volume_;
    muted_ = true;
  } else {
    if (fadeDirection_ == 1) return;
    fadeDirection_ = 1;
    fadeRemaining_ = muteTime_;
  }
  // A fade of no length would never run (Tick skips a fade with nothing
  // left), leaving a muted channel audible: it ends at once.
  if (muteTime_ <= 0) {
    fadeRemaining_ = 1;
    TCustomSoundChannel::Tick(1);  // only the mute fade, whatever the channel
  }
}

// With a saved volume of 0.8, a mute time of 2000 and 500 ms left, the share left is 0.25: fading
// out gives 0.2, fading back 0.6.
void TCustomSoundChannel::Tick(int32_t ms) {
  if (fadeRemaining_ == 0) return;
  fadeRemaining_ -= ms;
  // A step longer than the rest is cut to 0, which keeps the volume within its range.
  if (fadeRemaining_ <= 0) {
    fadeRemaining_ = 0;
    if (fadeDirection_ == 1) muted_ = false;
  }
  // A mute time of 0 ends the fade at once.
  float left = muteTime_ > 0 ? static_cast<float>(fadeRemaining_) / static_cast<float>(muteTime_) : 0.0f;
  volume_ = fadeDirection_ == 0 ? savedVolume_ * left : savedVolume_ * (1.0f - left);
  ApplyVolume();
}

// ---- TSoundChannel ----

TSoundChannel::~TSoundChannel() {
  StopAll();
  Clear();
}

// Duplicates count with their full size, although they share sample memory with their source.
int32_t TSoundChannel::GetBufferBytes() {
  int32_t total = 0;
  for (auto& buffer : buffers_) total += buffer->BufferSize();
  return total;
}

void TSoundChannel::ApplyVolume() {
  int32_t volume = BufferVolume();
  for (auto& buffer : buffers_) buffer->SetVolume(volume);
}

int32_t TSoundChannel::GetPlayingCount() {
  int32_t count = 0;
  for (auto& buffer : buffers_)
    if (buffer->GetPlaying()) ++count;
  return count;
}

// For a file already present, the loop argument is ignored and nothing is reloaded. A buffer that
// fails to load is dropped, so ids stay without gaps.
int32_t TSoundChannel::Add(const std::string& fileName, bool loop) {
  int32_t existing = IndexOf(fileName);
  if (existing >= 0) return existing;
  std::unique_ptr<TCustomSoundBuffer> buffer = newBuffer();
  buffer->SetNotify([this](const std::string& text) { Notify(text); });
  lastLoadResult_ = buffer->Load(fileName, loop);
  if (lastLoadResult_ != 0) return -1;
  buffers_.push_back(std::move(buffer));
  int32_t index = static_cast<int32_t>(buffers_.size()) - 1;
  buffers_.back()->SetIndex(index);
  return index;
}

// Does not set the buffer's own index; the caller does that with the returned value.
int32_t TSoundChannel::AddBuffer(std::unique_ptr<TCustomSoundBuffer> buffer) {
  buffer->SetVolume(BufferVolume());
  buffers_.push_back(std::move(buffer));
  return static_cast<int32_t>(buffers_.size()) - 1;
}

int32_t TSoundChannel::Play(int32_t soundId) {
  if (soundId < 0 || soundId >= GetCount()) return -1;
  return PlayBuffer(soundId);
}

int32_t TSoundChannel::PlayBuffer(int32_t index) {
  if (index < 0 || index >= GetCount()) return -1;
  TCustomSoundBuffer* buffer = buffers_[index].get();
  buffer->SetVolume(BufferVolume());
  buffer->Play();
  return 0;
}

void TSoundChannel::StopAll() {
  for (auto& buffer : buffers_) buffer->StopAndRewind();
}

// Invalidates every id. The nextInstance pointers refer to buffers in this same list, so they
// disappear together with their targets.
void TSoundChannel::Clear() {
  StopAll();
  buffers_.clear();
}

void TSoundChannel::Enum(std::vector<std::string>& list) {
  for (auto& buffer : buffers_) list.push_back(buffer->FileName());
}

bool TSoundChannel::GetBuffer(int32_t index, TCustomSoundBuffer*& buffer) {
  buffer = index >= 0 && index < GetCount() ? buffers_[index].get() : nullptr;
  return buffer != nullptr;
}

// Duplicates carry the same file name but are appended later, so the first match is the loaded
// original.
int32_t TSoundChannel::IndexOf(const std::string& fileName) {
  for (size_t i = 0; i < buffers_.size(); ++i)
    if (buffers_[i]->FileName() == fileName) return static_cast<int32_t>(i);
  return -1;
}

void TSoundChannel::ResetEnded() {
  for (auto& item : buffers_) {
    auto* buffer = dynamic_cast<TFastSoundBuffer*>(item.get());
    // A paused buffer is also silent but keeps its place. OnPlayEnded runs before started is
    // cleared, so a 3D link is detached before the instance can be reused.
    if (buffer && buffer->started && !buffer->GetPlaying() && !buffer->IsPaused()) {
      buffer->OnPlayEnded();
      buffer->started = false;
    }
  }
}

// ---- TMultisoundChannel ----

int32_t TMultisoundChannel::PlayBuffer(int32_t index) {
  if (index < 0 || index >= GetCount()) return -1;
  auto* instance = dynamic_cast<TFastSoundBuffer*>(buffers_[index].get());
  if (!instance) return -1;
  // Walks the chain of instances for a free one. If sound 0 is busy and the list holds 3 entries,
  // a duplicate is added as index 3 and linked from 0; with both busy, the next becomes 4, linked
  // from 3.
  for (;;) {
    if (!instance->started) {
      instance->Play();
      return instance->Index();
    }
    if (!instance->nextInstance) break;
    instance = instance->nextInstance;
  }
  std::unique_ptr<TCustomSoundBuffer> copy = instance->Duplicate();
  // Duplicate creates the same class as its source, so the static cast holds. The raw pointer
  // stays valid after the owning pointer moves into the list.
  auto* duplicate = static_cast<TFastSoundBuffer*>(copy.get());
  duplicate->duplicate = true;
  duplicate->SetNotify([this](const std::string& text) { Notify(text); });
  duplicate->Play();
  int32_t copyIndex = AddBuffer(std::move(copy));
  duplicate->SetIndex(copyIndex);
  instance->nextInstance = duplicate;
  return copyIndex;
}
