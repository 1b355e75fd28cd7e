// The sound engine behind ISoundEngine: five stream channels, the interface
// channel, the space channel, the sound thread and a short log of refused
// requests.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "sound/SE_Interface.h"
#include "sound/SE_SoundCore.h"
#include "sound/SE_SpaceChannel.h"
#include "sound/SE_StreamChannel.h"

class TSoundEngine : public ISoundEngine {
 public:
  static constexpr size_t kLogLines = 100;

  TSoundEngine();
  ~TSoundEngine() override;

  void Start(uint8_t channel) override;
  void Stop(uint8_t channel) override;
  int32_t Add(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
              const std::string& callBack, bool loop) override;
  void Clear(uint8_t channel) override;
  void SetVolume(uint8_t channel, float volume) override;
  float GetVolume(uint8_t channel) override;
  uint8_t GetChannelState(uint8_t channel) override;
  std::string GetCurrentFile(uint8_t channel) override;
  void SetLoop(uint8_t channel, bool loop) override;
  bool GetLoop(uint8_t channel) override;
  int32_t Play(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
               const std::string& callBack) override;
  int32_t PlaySound(uint8_t channel, int32_t soundId) override;
  int32_t SetMute(uint8_t channel, bool mute) override;
  void SetMuteTime(uint8_t channel, int32_t ms) override;
  void Enum(uint8_t channel, std::vector<std::string>& list) override;
  void SetMaxPlayCount(uint8_t channel, int32_t count) override;
  void SetSmartStopStep(uint8_t channel, int32_t millibels) override;
  ISoundObjectController* Play3DSound(uint8_t channel, int32_t soundId, int32_t minDistance, int32_t maxDistance,
                                      int32_t priorityWeight, IEngineObject* owner) override;
  void SetListenerPosition(const D3DVECTOR& position) override;
  void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) override;
  void SetListenerVelocity(const D3DVECTOR& velocity) override;
  void SetCommitPeriod(int32_t ms) override { commitPeriod_ = ms; }
  void SetRolloffFactor(float factor) override;
  void SetDistanceFactor(float factor) override;
  void SetDopplerFactor(float factor) override;
  void SetTimeFactor(int32_t factor) override;
  void Tick(int32_t ms) override;
  int32_t GetThreadCycles() override { return threadCycles_; }
  int32_t Init(HWND window) override;
  void Shutdown() override;
  bool IsEnabled() override { return true; }
  void SetErrorCallback(TSoundErrorCallback callback) override;
  void DoNothing() override {}
  int32_t GetPlayingCount(uint8_t channel) override;
  int32_t GetReservedValue() override { return reserved_; }
  void SetFileFolder(const std::string& folder) override;
  std::string GetFileFolder() override { return fileFolder_; }
  void GetCapabilities() override;
  std::string GetStatusText() override;
  std::string GetSpaceSoundCount() override;
  std::string GetLog(int32_t count) override;

  void Log(const std::string& text);
  // A fault that comes back with every play of a sound that did not load:
  // the log keeps each, the error callback hears each text once.
  void LogOnce(const std::string& text);
  void ThreadCycle();  // the sound thread's work every 50 ms
  void RunThemeEndCommand(const std::string& text);

  TStreamSoundChannel* StreamChannel(uint8_t channel);  // 1..5, else nullptr
  TSoundChannel* InterfaceChannel() { return interface_.get(); }
  TSpaceChannel* SpaceChannel() { return space_.get(); }

 private:
  TCustomSoundChannel* channelOf(uint8_t channel);  // 1..7, else nullptr
  std::string faultLine(const char* head, uint8_t channel);
  void log(const std::string& text, bool once);

  std::mutex logLock_;           // a callback may log from the sound thread
  std::deque<std::string> log_;  // newest first
  std::set<std::string> toldOnce_;
  int32_t commitAccumulator_ = 0;
  int32_t commitPeriod_ = 100;
  TSoundErrorCallback errorCallback_;
  int32_t reserved_ = 0;
  std::string fileFolder_;
  std::unique_ptr<TSoundThread> thread_;
  std::atomic<int32_t> threadCycles_{0};
  std::array<std::unique_ptr<TStreamSoundChannel>, 5> streams_;
  std::unique_ptr<TSoundChannel> interface_;
  std::unique_ptr<TSpaceChannel> space_;
};

// Start-up's sound engine: this one when sound is on and its device comes
// up, else the silent one. The callback hears either the engine's log or,
// once, why sound is off.
std::unique_ptr<ISoundEngine> CreateSoundEngine(bool soundOn, HWND window, TSoundErrorCallback callback);
