/*
 * Wraps the DirectSound device and supplies the threading and error reporting that the sound
 * engine builds on. TSoundCore must pass Init before listener calls reach the device; until then
 * they store what they can and answer DSERR_UNINITIALIZED, and the master volume is kept for Init
 * to apply. TSoundThread repeats a callback on its own thread until told to stop. TChannelLock and
 * SoundReportError share two per-thread variables, the count of locks held and the reports waiting
 * for that count to reach zero.
 */
#include "sound/SE_SoundCore.h"

#include <cmath>

#include "core/Logs.h"

std::unique_ptr<TSoundCore> gSoundCore;

namespace {

struct HeldReport {
  std::string message;
  std::string flags;
};

// Counts locks over all channels, not per mutex, so a report waits until this thread holds none of
// them.
thread_local int tChannelLocks = 0;
thread_local std::vector<HeldReport> tHeldReports;

}  // namespace

TSoundCore::~TSoundCore() {
  if (listener_) listener_->Release();
  if (primary_) primary_->Release();
  if (device_) device_->Release();
}

HRESULT TSoundCore::Init(HWND window) {
  HRESULT result = DirectSoundCreate8(nullptr, &device_, nullptr);
  if (FAILED(result)) return result;
  // Priority level has to come before SetFormat below, since DirectSound refuses to change the
  // primary buffer's format at the normal level.
  result = device_->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(result)) return result;
  DSBUFFERDESC description{
      36, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE, 0, 0, nullptr, {}};
  result = device_->CreateSoundBuffer(&description, &primary_, nullptr);
  if (FAILED(result)) return result;
  // 16-bit stereo at 44100 Hz: 2 channels of 2 bytes make 4 bytes a frame, and 44100 * 4 = 176400
  // bytes a second. The fields must agree with each other.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  result = primary_->SetFormat(&format);
  if (FAILED(result)) return result;
  void* listener = nullptr;
  result = primary_->QueryInterface(DSInterface::Sound3DListener, &listener);
  if (FAILED(result)) return result;
  listener_ = static_cast<IDirectSound3DListener*>(listener);
  // These three are deferred and take effect with the CommitDeferredSettings that ends Init.
  listener_->SetRolloffFactor(3.0f, DS3D_DEFERRED);
  listener_->SetDistanceFactor(1.0f, DS3D_DEFERRED);
  listener_->SetDopplerFactor(1.0f, DS3D_DEFERRED);
  listenerParameters_.dwSize = sizeof(DS3DLISTENER);
  listener_->GetAllParameters(&listenerParameters_);
  // The master volume set before the device existed.
  primary_->SetVolume(storedVolume_);
  return listener_->CommitDeferredSettings();
}

HRESULT TSoundCore::SetListenerPosition(const D3DVECTOR& position) {
  // Stored even without a listener, so GetListenerPosition answers the last position asked for.
  listenerPosition_ = position;
  return listener_ ? listener_->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED) : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) {
  listenerFront_ = front;
  listenerTop_ = top;
  return listener_ ? listener_->SetOrientation(front.x, front.y, front.z, top.x, top.y, top.z, DS3D_DEFERRED)
                   : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::SetListenerVelocity(const D3DVECTOR& velocity) {
  listenerVelocity_ = velocity;
  return listener_ ? listener_->SetVelocity(velocity.x, velocity.y, velocity.z, DS3D_DEFERRED) : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::SetDistanceFactor(float factor) {
  distanceFactor_ = factor;
  return listener_ ? listener_->SetDistanceFactor(factor, DS3D_IMMEDIATE) : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::SetDopplerFactor(float factor) {
  return listener_ ? listener_->SetDopplerFactor(factor, DS3D_IMMEDIATE) : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::SetRolloffFactor(float factor) {
  return listener_ ? listener_->SetRolloffFactor(factor, DS3D_IMMEDIATE) : DSERR_UNINITIALIZED;
}

HRESULT TSoundCore::Commit() {
  return listener_ ? listener_->CommitDeferredSettings() : DSERR_UNINITIALIZED;
}

int32_t TSoundCore::GetGeneralVolume() {
  LONG millibels = storedVolume_;
  if (primary_) primary_->GetVolume(&millibels);
  // The inverse of the curve in SetGeneralVolume: -10000 gives 0, -1591 gives 50 and 0 gives 100.
  return static_cast<int32_t>(std::lround(std::pow(millibels / 10000.0 + 1.0, 4.0) * 100.0));
}

void TSoundCore::SetGeneralVolume(int32_t percent) {
  // A negative percentage has no fourth root; it means silence.
  double share = std::max(percent, 0) / 100.0;
  // A fourth-root curve: 100 percent gives 0, 50 gives about -1591 and 0 gives -10000, the
  // device's minimum. Above 100 the result is positive; without a device the range check below
  // then keeps the old stored volume.
  LONG millibels = static_cast<LONG>(std::lround((std::pow(share, 0.25) - 1.0) * 10000.0));
  if (primary_) {
    primary_->SetVolume(millibels);  // a value above 0 is refused, as the device does
  } else if (millibels >= DSBVOLUME_MIN && millibels <= DSBVOLUME_MAX) {
    storedVolume_ = millibels;
  }
}

bool TSoundCore::GetCaps(DSCAPS& caps) {
  caps = DSCAPS{};
  caps.dwSize = sizeof(DSCAPS);
  return device_ && SUCCEEDED(device_->GetCaps(&caps));
}

TSoundThread::TSoundThread(int32_t periodMs, std::function<void()> cycle)
    : periodMs_(periodMs), cycle_(std::move(cycle)) {}

TSoundThread::~TSoundThread() {
  TerminateAndWait();
}

void TSoundThread::Start() {
  // A second Start while the thread exists does nothing. terminated_ is not cleared here, so the
  // object serves for one run.
  if (!thread_.joinable()) thread_ = std::thread([this] { execute(); });
}

void TSoundThread::TerminateAndWait() {
  {
    // Setting the flag under the lock keeps the worker from missing the wake between testing the
    // flag and falling asleep. The cycle itself must not call this, as a thread cannot join
    // itself.
    std::lock_guard<std::mutex> guard(lock_);
    terminated_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TSoundThread::execute() {
  std::unique_lock<std::mutex> guard(lock_);
  while (!terminated_) {
    // The cycle runs unlocked so that TerminateAndWait can set the flag meanwhile. The period
    // counts from the end of a cycle, so a 10 ms cycle with a 50 ms period repeats about every 60
    // ms.
    guard.unlock();
    cycle_();
    guard.lock();
    wake_.wait_for(guard, std::chrono::milliseconds(periodMs_), [this] { return terminated_; });
  }
}

TChannelLock::TChannelLock(std::recursive_mutex& mutex) : mutex_(mutex) {
  Lock();
}

TChannelLock::~TChannelLock() noexcept(false) {
  // The scope may end between Unlock and Lock, when there is nothing left to release.
  if (locked_) Unlock();
}

void TChannelLock::Lock() {
  mutex_.lock();
  ++tChannelLocks;
  locked_ = true;
}

void TChannelLock::Unlock() {
  locked_ = false;
  --tChannelLocks;
  mutex_.unlock();
  // The mutex is already free here, but an outer lock on this thread, even of another channel,
  // still holds the reports back.
  if (tChannelLocks > 0) return;
  std::vector<HeldReport> reports;
  // The list is emptied before reporting, so reports held during this loop start a new list, and
  // an exception from ReportError leaves no old ones to be raised again.
  reports.swap(tHeldReports);
  for (const HeldReport& report : reports) ReportError(report.message, report.flags);
}

void SoundReportError(const std::string& message, const std::string& flags) {
  if (tChannelLocks > 0)
    tHeldReports.push_back({message, flags});
  else
    ReportError(message, flags);
}

void ShowDXError(HRESULT result, const std::string& text) {
  if (result == 0) return;
  SoundReportError(text + "\r" + DXErrorName(result) + "\n(" + DXErrorDescription(result) + ")", "m");
}
