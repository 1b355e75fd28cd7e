// The sound facade every other subsystem talks to: channel ids and names,
// ISoundEngine, the controller of a moving 3D sound, and the global engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"
#include "platform/PL_WinTypes.h"

// Channel ids; 0 addresses every channel as each operation states.
constexpr uint8_t SC_ALL = 0;
constexpr uint8_t SC_MUSIC = 1;
constexpr uint8_t SC_AMBIENCE = 2;
constexpr uint8_t SC_RADIO = 3;
constexpr uint8_t SC_BATTLE = 4;
constexpr uint8_t SC_DIALOG = 5;
constexpr uint8_t SC_INTERFACE = 6;
constexpr uint8_t SC_SPACE = 7;
constexpr uint8_t SC_UNKNOWN = 8;

// Script channel name (any case) to id; 8 for any other text.
uint8_t ChannelFromName(const std::string& name);
// Id to the name used in messages; empty above 8.
std::string ChannelName(uint8_t channel);

// One log line of the sound engine; may be called on the sound thread.
using TSoundErrorCallback = std::function<void(const std::string&)>;

// How the object that makes a 3D sound moves it. The link behind it ends when
// either side ends; the owner then hears message 1 from it.
class ISoundObjectController : public virtual IEngineObject {
 public:
  virtual void SetPosAndVelocity(const D3DVECTOR& position, const D3DVECTOR& velocity) = 0;

 protected:
  ~ISoundObjectController() = default;
};

// Refused requests never fault: they write an "ERR " or "MSG " log line and,
// where there is a result, give -1. Volumes of channels are 0..1, times ms.
class ISoundEngine {
 public:
  virtual ~ISoundEngine() = default;

  virtual void Start(uint8_t channel) = 0;
  virtual void Stop(uint8_t channel) = 0;
  virtual int32_t Add(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                      const std::string& callBack, bool loop) = 0;
  virtual void Clear(uint8_t channel) = 0;
  virtual void SetVolume(uint8_t channel, float volume) = 0;
  virtual float GetVolume(uint8_t channel) = 0;
  virtual uint8_t GetChannelState(uint8_t channel) = 0;  // 0 waiting, 1 playing, 2 stopping, 3 none
  virtual std::string GetCurrentFile(uint8_t channel) = 0;
  virtual void SetLoop(uint8_t channel, bool loop) = 0;
  virtual bool GetLoop(uint8_t channel) = 0;
  virtual int32_t Play(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                       const std::string& callBack) = 0;
  virtual int32_t PlaySound(uint8_t channel, int32_t soundId) = 0;
  virtual int32_t SetMute(uint8_t channel, bool mute) = 0;
  virtual void SetMuteTime(uint8_t channel, int32_t ms) = 0;
  virtual void Enum(uint8_t channel, std::vector<std::string>& list) = 0;  // appends
  virtual void SetMaxPlayCount(uint8_t channel, int32_t count) = 0;
  virtual void SetSmartStopStep(uint8_t channel, int32_t millibels) = 0;
  // The controller is nullptr when nothing plays or no owner is given.
  virtual ISoundObjectController* Play3DSound(uint8_t channel, int32_t soundId, int32_t minDistance,
                                              int32_t maxDistance, int32_t priorityWeight, IEngineObject* owner) = 0;
  virtual void SetListenerPosition(const D3DVECTOR& position) = 0;  // deferred to the next commit
  virtual void SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) = 0;
  virtual void SetListenerVelocity(const D3DVECTOR& velocity) = 0;
  virtual void SetCommitPeriod(int32_t ms) = 0;
  virtual void SetRolloffFactor(float factor) = 0;
  virtual void SetDistanceFactor(float factor) = 0;
  virtual void SetDopplerFactor(float factor) = 0;
  virtual void SetTimeFactor(int32_t factor) = 0;
  virtual void Tick(int32_t ms) = 0;
  virtual int32_t GetThreadCycles() = 0;
  virtual int32_t Init(HWND window) = 0;  // 0 when the device came up
  virtual void Shutdown() = 0;            // ends the sound thread and waits for it
  virtual bool IsEnabled() = 0;
  virtual void SetErrorCallback(TSoundErrorCallback callback) = 0;
  virtual void DoNothing() = 0;
  virtual int32_t GetPlayingCount(uint8_t channel) = 0;
  virtual int32_t GetReservedValue() = 0;
  virtual void SetFileFolder(const std::string& folder) = 0;
  virtual std::string GetFileFolder() = 0;
  virtual void GetCapabilities() = 0;  // into the log
  virtual std::string GetStatusText() = 0;
  virtual std::string GetSpaceSoundCount() = 0;
  virtual std::string GetLog(int32_t count) = 0;  // newest first, each line ending "#R"
};

// The engine in use: TSoundEngine with sound on, TSoundGag with it off. It
// lives until the program's statics are destroyed.
extern std::unique_ptr<ISoundEngine> gSoundEngine;
