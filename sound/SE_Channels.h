// Sound channels: a group of sounds with one volume and a mute fade; the
// interface channel of static sounds by index, and the multi-instance
// channel under the space channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/SE_Buffers.h"

// The first 7 characters of a volume written as a decimal number, as status
// lines show it.
std::string VolumeText7(float volume);

class TCustomSoundChannel {
 public:
  TCustomSoundChannel() = default;
  virtual ~TCustomSoundChannel() = default;
  TCustomSoundChannel(const TCustomSoundChannel&) = delete;
  TCustomSoundChannel& operator=(const TCustomSoundChannel&) = delete;

  virtual int32_t GetCount() { return 0; }
  virtual int32_t GetBufferBytes() { return 0; }
  virtual void ApplyVolume() {}
  virtual int32_t GetPlayingCount() { return 0; }
  virtual void Tick(int32_t ms);  // the mute fade

  void SetNotify(TSoundNotify notify) { notify_ = std::move(notify); }
  void Notify(const std::string& text);
  void SetVolume(float volume);  // 0..1; while muted only the volume to return to
  float GetVolume() const { return volume_; }
  void SetMuteTime(int32_t ms) { muteTime_ = ms; }
  int32_t GetMuteTime() const { return muteTime_; }
  void SetMute(bool mute);
  bool IsMuted() const { return muted_; }
  int32_t LastLoadResult() const { return lastLoadResult_; }
  int32_t BufferVolume() const;  // (1 - volume) × -10000 mB

 protected:
  TSoundNotify notify_;
  float volume_ = 0.0f;
  int32_t fadeRemaining_ = 0;
  int32_t muteTime_ = 2000;
  uint8_t fadeDirection_ = 0;  // 0 towards silence, 1 back to the saved volume
  float savedVolume_ = 1.0f;
  bool muted_ = false;
  int32_t lastLoadResult_ = 0;
};

class TSoundChannel : public TCustomSoundChannel {
 public:
  TSoundChannel() { buffers_.reserve(50); }
  ~TSoundChannel() override;

  int32_t GetCount() override { return static_cast<int32_t>(buffers_.size()); }
  int32_t GetBufferBytes() override;
  void ApplyVolume() override;
  int32_t GetPlayingCount() override;
  virtual int32_t PlayBuffer(int32_t index);
  virtual void StopAll();

  // The id of the sound with exactly this file name, loading it when new;
  // -1 when the load fails (its result kept as the last load result).
  int32_t Add(const std::string& fileName, bool loop);
  int32_t AddBuffer(std::unique_ptr<TCustomSoundBuffer> buffer);
  int32_t Play(int32_t soundId);
  void Clear();
  void Enum(std::vector<std::string>& list);
  bool GetBuffer(int32_t index, TCustomSoundBuffer*& buffer);
  int32_t IndexOf(const std::string& fileName);
  void ResetEnded();  // started instances that stopped by themselves become reusable

 protected:
  virtual std::unique_ptr<TCustomSoundBuffer> newBuffer() { return std::make_unique<TFastSoundBuffer>(); }

  std::vector<std::unique_ptr<TCustomSoundBuffer>> buffers_;
};

// One loaded sound plays as several overlapping instances.
class TMultisoundChannel : public TSoundChannel {
 public:
  int32_t PlayBuffer(int32_t index) override;  // the index of the instance that plays
};
