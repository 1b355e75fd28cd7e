// Sound buffers: one DirectSound secondary buffer with its file, volume and
// play flags. Static buffers hold a whole sound; the stream buffer is a
// 256 KiB ring refilled by halves; 3D buffers are moved through a link by
// the object that makes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/EngineObject.h"
#include "platform/dsound/PL_DSound.h"
#include "sound/SE_Interface.h"
#include "sound/SE_WaveFile.h"

using TSoundNotify = std::function<void(const std::string&)>;

class TCustomSoundBuffer {
 public:
  TCustomSoundBuffer() = default;
  virtual ~TCustomSoundBuffer();  // releases both DirectSound interfaces and the reader
  TCustomSoundBuffer(const TCustomSoundBuffer&) = delete;
  TCustomSoundBuffer& operator=(const TCustomSoundBuffer&) = delete;

  HRESULT Load(const std::string& fileName, bool loop);
  HRESULT CreateBuffer();
  virtual void FillDescription();
  virtual HRESULT QueryBuffer8();
  virtual HRESULT LoadSound() { return 0; }
  void Play();
  virtual HRESULT StartPlayback();  // plays at the stored volume as it is
  virtual HRESULT Stop();
  HRESULT StopAndRewind();
  void Pause();
  bool IsPaused() const { return paused_; }
  bool IsLoop() const { return (playFlags_ & DSBPLAY_LOOPING) != 0; }
  bool GetPlaying();
  // Stores the volume and sets the loudness curve v / (11 + v / 1000) of it
  // on the device.
  void SetVolume(int32_t millibels);
  int32_t GetStoredVolume() const { return volume_; }
  int32_t GetVolume();  // the device's value
  float GetPlayProgress();
  // A new buffer of the same class on the same sound data.
  std::unique_ptr<TCustomSoundBuffer> Duplicate();
  void SetNotify(TSoundNotify notify) { notify_ = std::move(notify); }
  void Notify(const std::string& text);

  const std::string& FileName() const { return fileName_; }
  int32_t BufferSize() const { return bufferSize_; }
  int32_t Index() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }
  IDirectSoundBuffer8* Buffer8() const { return buffer8_; }
  const WAVEFORMATEX& Format() const { return format_; }

 protected:
  virtual std::unique_ptr<TCustomSoundBuffer> newOfSameClass() const = 0;
  void releaseBuffers();

  TSoundNotify notify_;
  int32_t volume_ = -10000;
  bool paused_ = false;
  uint32_t playFlags_ = 0;
  uint32_t creationFlags_ = DSBCAPS_CTRLVOLUME;
  DSBUFFERDESC description_{};
  IDirectSoundBuffer* buffer_ = nullptr;
  IDirectSoundBuffer8* buffer8_ = nullptr;
  std::string fileName_;
  std::unique_ptr<TWaveFile3> reader_;
  WAVEFORMATEX format_{};
  int32_t bufferSize_ = 0;
  int32_t index_ = 0;
};

class TFastSoundBuffer : public TCustomSoundBuffer {
 public:
  HRESULT LoadSound() override;
  HRESULT StartPlayback() override;
  virtual void OnPlayEnded() {}  // the channel saw it stop by itself

  bool started = false;
  bool duplicate = false;
  TFastSoundBuffer* nextInstance = nullptr;  // the instance duplicated from this one

 protected:
  std::unique_ptr<TCustomSoundBuffer> newOfSameClass() const override { return std::make_unique<TFastSoundBuffer>(); }
};

class TStreamSoundBuffer : public TCustomSoundBuffer {
 public:
  static constexpr int32_t kRingBytes = 0x40000;
  static constexpr int32_t kHalfBytes = 0x20000;

  TStreamSoundBuffer() { bufferSize_ = kRingBytes; }
  HRESULT LoadSound() override;
  HRESULT Update();  // refills the half the cursor has left; the sound thread's work
  bool IsFinished() const { return finished_; }

 protected:
  std::unique_ptr<TCustomSoundBuffer> newOfSameClass() const override { return std::make_unique<TStreamSoundBuffer>(); }

 private:
  int32_t currentHalf_ = 0;
  bool finished_ = false;
  bool endOfData_ = false;
};

class TDynamicLink;

class TCustom3DSoundBuffer : public TFastSoundBuffer {
 public:
  ~TCustom3DSoundBuffer() override;  // frees its link at once
  // A negative minimum becomes 0, a maximum not above it minimum + 1000,
  // a weight below 1 becomes 1.
  void SetDistances(int32_t minDistance, int32_t maxDistance, int32_t priorityWeight);
  void SetPosition(const D3DVECTOR& position);
  void SetVelocity(const D3DVECTOR& velocity);
  D3DVECTOR GetPosition() const { return position_; }
  int32_t GetPriorityWeight() const { return priorityWeight_; }
  int32_t MinDistance() const { return minDistance_; }
  int32_t MaxDistance() const { return maxDistance_; }
  void SetPlayStamp(int32_t stamp) { playStamp_ = stamp; }
  void CommitPosition();  // hands a changed position to DirectSound
  // A controller for the owner, or nullptr (no owner, or a link exists).
  ISoundObjectController* GetController(IEngineObject* owner);
  void OnPlayEnded() override;
  virtual void ApplyPosition() {}
  virtual void ApplyDistances() {}
  void ForgetLink(TDynamicLink* link);
  TDynamicLink* Link() const { return link_; }

 protected:
  int32_t priorityWeight_ = 1;
  bool dirty_ = true;
  TDynamicLink* link_ = nullptr;
  int32_t playStamp_ = 0;
  int32_t minDistance_ = 0;
  int32_t maxDistance_ = 0;
  D3DVECTOR position_{0, 0, 0};
  D3DVECTOR velocity_{0, 0, 0};
};

class TFast3DSoundBuffer : public TCustom3DSoundBuffer {
 public:
  TFast3DSoundBuffer() {
    creationFlags_ =
        DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCSOFTWARE | DSBCAPS_STATIC;
  }
  ~TFast3DSoundBuffer() override;
  void FillDescription() override;
  HRESULT QueryBuffer8() override;
  void ApplyPosition() override;
  void ApplyDistances() override;

 protected:
  std::unique_ptr<TCustomSoundBuffer> newOfSameClass() const override { return std::make_unique<TFast3DSoundBuffer>(); }

 private:
  IDirectSound3DBuffer* buffer3D_ = nullptr;
};

// Binds a playing 3D sound to the object that makes it; either side ending
// ends the link.
class TDynamicLink : public TEngineObject, public ISoundObjectController {
 public:
  TDynamicLink(TCustom3DSoundBuffer* buffer, IEngineObject* owner);
  void SetPosAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Release() override;
  void Free() override;
  void ForgetBuffer() { buffer_ = nullptr; }
  TCustom3DSoundBuffer* Buffer() const { return buffer_; }

 private:
  TCustom3DSoundBuffer* buffer_;
};
