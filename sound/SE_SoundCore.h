// The sound device: DirectSound, its primary buffer and 3D listener, the
// master volume in percent, and the sound engine's one worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/PL_DSound.h"

class TSoundCore {
 public:
  TSoundCore() = default;
  ~TSoundCore();
  TSoundCore(const TSoundCore&) = delete;
  TSoundCore& operator=(const TSoundCore&) = delete;

  // 0, or the first failing DirectSound result (the later steps skipped).
  HRESULT Init(HWND window);
  HRESULT SetListenerPosition(const D3DVECTOR& position);  // deferred to the next Commit
  HRESULT SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top);
  HRESULT SetListenerVelocity(const D3DVECTOR& velocity);
  D3DVECTOR GetListenerPosition() const { return listenerPosition_; }
  HRESULT SetDistanceFactor(float factor);  // these three at once
  HRESULT SetDopplerFactor(float factor);
  HRESULT SetRolloffFactor(float factor);
  HRESULT Commit();            // the listener's and every 3D buffer's deferred settings
  int32_t GetGeneralVolume();  // master volume, percent
  void SetGeneralVolume(int32_t percent);
  bool GetCaps(DSCAPS& caps);

  IDirectSound8* Device() const { return device_; }
  const DS3DLISTENER& ListenerParameters() const { return listenerParameters_; }

 private:
  D3DVECTOR listenerPosition_{0, 0, 0};
  D3DVECTOR listenerVelocity_{0, 0, 0};
  D3DVECTOR listenerTop_{0, 1, 0};
  D3DVECTOR listenerFront_{0, 0, 1};
  float distanceFactor_ = 1.0f;
  IDirectSound3DListener* listener_ = nullptr;
  IDirectSound8* device_ = nullptr;
  IDirectSoundBuffer* primary_ = nullptr;
  DS3DLISTENER listenerParameters_{};
  LONG storedVolume_ = 0;  // the master volume while there is no device
};

// Created empty early in start-up; Init runs through the sound engine.
extern std::unique_ptr<TSoundCore> gSoundCore;

// Calls its cycle callback, then sleeps the period, until terminated; a
// cycle in progress always completes.
class TSoundThread {
 public:
  TSoundThread(int32_t periodMs, std::function<void()> cycle);
  ~TSoundThread();  // terminates and waits
  void Start();
  void TerminateAndWait();

 private:
  void execute();

  int32_t periodMs_;
  std::function<void()> cycle_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool terminated_ = false;
};

// A stream channel's re-entrant lock, held for a scope. A report raised on
// this thread while it holds one (through SoundReportError) is raised once
// its last such lock is let go: the halt of a fatal report joins the sound
// thread, which may be waiting for that very lock.
class TChannelLock {
 public:
  explicit TChannelLock(std::recursive_mutex& mutex);
  ~TChannelLock() noexcept(false);  // a held report may end in the tests' halt exception
  TChannelLock(const TChannelLock&) = delete;
  TChannelLock& operator=(const TChannelLock&) = delete;

  void Unlock();  // for a while, raising the reports held so far; Lock takes it again
  void Lock();

 private:
  std::recursive_mutex& mutex_;
  bool locked_ = false;
};

// ReportError, held back while this thread holds a channel lock.
void SoundReportError(const std::string& message, const std::string& flags);

// Shows a failed DirectSound result with its error name and description.
// Through the error reporter (no halt), so a failure on the sound thread
// lands in "errlog.txt" and its box is shown by the main thread.
void ShowDXError(HRESULT result, const std::string& text);
