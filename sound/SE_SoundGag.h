// The silent sound engine used when sound is off: every operation does
// nothing or answers a neutral value, so callers never test for sound.
#pragma once

#include "sound/SE_Interface.h"

// Holds no fields, so nothing set here can be read back: after SetVolume(0, 1.0f), GetVolume(0)
// still answers 0.0f.
class TSoundGag : public ISoundEngine {
 public:
  void Start(uint8_t) override {}
  void Stop(uint8_t) override {}
  // The strings are dropped: nothing is queued, opened or called back, so logic that waits for a
  // command at a theme's end gets no call here.
  int32_t Add(uint8_t, const std::string&, int32_t, int32_t, const std::string&, bool) override { return 0; }
  void Clear(uint8_t) override {}
  void SetVolume(uint8_t, float) override {}
  float GetVolume(uint8_t) override { return 0.0f; }
  // 3 is the value TStreamSoundChannel names NotExist, so a caller sees neither Waiting (0) nor
  // Playing (1).
  uint8_t GetChannelState(uint8_t) override { return 3; }
  std::string GetCurrentFile(uint8_t) override { return std::string(); }
  void SetLoop(uint8_t, bool) override {}
  bool GetLoop(uint8_t) override { return false; }
  int32_t Play(uint8_t, const std::string&, int32_t, int32_t, const std::string&) override { return 0; }
  int32_t PlaySound(uint8_t, int32_t) override { return 0; }
  int32_t SetMute(uint8_t, bool) override { return 0; }
  void SetMuteTime(uint8_t, int32_t) override {}
  // The list stays exactly as passed in; entries already in it are not cleared.
  void Enum(uint8_t, std::vector<std::string>&) override {}
  void SetMaxPlayCount(uint8_t, int32_t) override {}
  void SetSmartStopStep(uint8_t, int32_t) override {}
  // Null means there is no controller, so the owner must test the pointer before moving a sound
  // through it.
  ISoundObjectController* Play3DSound(uint8_t, int32_t, int32_t, int32_t, int32_t, IEngineObject*) override {
    return nullptr;
  }
  void SetListenerPosition(const D3DVECTOR&) override {}
  void SetListenerOrientation(const D3DVECTOR&, const D3DVECTOR&) override {}
  void SetListenerVelocity(const D3DVECTOR&) override {}
  void SetCommitPeriod(int32_t) override {}
  void SetRolloffFactor(float) override {}
  void SetDistanceFactor(float) override {}
  void SetDopplerFactor(float) override {}
  void SetTimeFactor(int32_t) override {}
  void Tick(int32_t) override {}
  // Negative, so it cannot be mistaken for a count of zero cycles.
  int32_t GetThreadCycles() override { return -1; }
  int32_t Init(HWND) override { return 0; }
  void Shutdown() override {}
  // Stays false after Init too, which makes this the call that tells whether there is sound.
  bool IsEnabled() override { return false; }
  // Tells the callback once that sound is off; keeps nothing.
  void SetErrorCallback(TSoundErrorCallback callback) override;
  void DoNothing() override {}
  int32_t GetPlayingCount(uint8_t) override { return 0; }
  int32_t GetReservedValue() override { return 0; }
  void SetFileFolder(const std::string&) override {}
  std::string GetFileFolder() override { return std::string(); }
  void GetCapabilities() override {}
  // GetLog and SetErrorCallback give the same wording; change all three together.
  std::string GetStatusText() override { return "Sound is disable"; }
  std::string GetSpaceSoundCount() override { return std::string(); }
  std::string GetLog(int32_t) override { return "Sound is disable"; }
};
