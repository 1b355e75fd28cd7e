/*
 * Plays a playlist through one stream buffer and moves between themes by fading. Play, Stop and
 * Clear do not cut a playing theme themselves: they note in afterFade_ what is to follow and begin
 * a fade-out. Tick advances the fade by the clock, acts on afterFade_ when the fade is done, and
 * moves to the next theme when the buffer runs out. Update refills the buffer from the sound
 * thread. The lock guards the state both threads use, and it is recursive because public methods
 * call one another while holding it.
 */
#include "sound/SE_StreamChannel.h"

#include <chrono>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "sound/SE_SoundCore.h"

namespace {

// The steady clock does not jump when the system time is changed, so a fade cannot leap or run
// backwards.
int64_t tickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TStreamSoundChannel::TStreamSoundChannel(const std::string& name)
    : buffer_(std::make_unique<TStreamSoundBuffer>()), name_(name), clock_(tickCountMs) {
  buffer_->SetNotify([this](const std::string& text) { Notify(text); });
}

void TStreamSoundChannel::ApplyVolume() {
  TChannelLock guard(lock_);
  // Maps the product of volume and fade onto 0 to -10000: volume 0.5 at fade 0.5 gives (1 - 0.25)
  // × -10000 = -7500, full volume gives 0 and silence -10000.
  buffer_->SetVolume(static_cast<int32_t>((1.0f - volume_ * fadeFactor_) * -10000.0f));
}

void TStreamSoundChannel::AddTheme(const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                                   const std::string& callBack) {
  TChannelLock guard(lock_);
  playlist_.push_back({fileName, fadeIn, fadeOut, callBack});
  // The first theme of an empty list becomes the current one but does not start; that takes Start.
  // Later themes leave current_ alone.
  if (playlist_.size() == 1) current_ = 0;
}

void TStreamSoundChannel::Play(const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                               const std::string& callBack) {
  TChannelLock guard(lock_);
  playlist_.clear();
  AddTheme(fileName, fadeIn, fadeOut, callBack);
  current_ = 0;
  // A playing theme fades out first by its own fade-out time, and the new one starts from
  // onFadeOutDone. In any other state, a running fade-out included, the new theme starts at once.
  if (state_ == Playing) {
    afterFade_ = 2;
    beginFadeOut();
  } else {
    startCurrentTheme();
  }
}

void TStreamSoundChannel::Start() {
  TChannelLock guard(lock_);
  // The range test covers an empty or cleared list, where current_ is -1. A channel that is fading
  // out counts as not playing, so Start begins its theme again.
  if (state_ != Playing && current_ >= 0 && current_ < static_cast<int32_t>(playlist_.size())) startCurrentTheme();
}

void TStreamSoundChannel::Stop() {
  TChannelLock guard(lock_);
  if (state_ != Playing) return;
  afterFade_ = 0;
  beginFadeOut();
}

void TStreamSoundChannel::Clear() {
  TChannelLock guard(lock_);
  playlist_.clear();
  current_ = -1;
  // A fade-out that was to start the next theme has none left to start.
  if (state_ == Stopping) afterFade_ = 1;
  if (state_ != Playing) return;
  afterFade_ = 1;
  beginFadeOut();
}

std::string TStreamSoundChannel::GetCurrentFile() {
  TChannelLock guard(lock_);
  return current_ >= 0 && current_ < static_cast<int32_t>(playlist_.size()) ? playlist_[current_].fileName
                                                                            : std::string();
}

uint8_t TStreamSoundChannel::GetState() {
  TChannelLock guard(lock_);
  return state_;
}

bool TStreamSoundChannel::GetLoop() {
  TChannelLock guard(lock_);
  return loop_;
}

void TStreamSoundChannel::SetLoop(bool loop) {
  TChannelLock guard(lock_);
  loop_ = loop;
}

void TStreamSoundChannel::startCurrentTheme() {
  // Needs the lock held and a valid current_. The theme's times and command are copied out because
  // Play and Clear may empty the playlist while this theme still sounds, and its fade-out needs
  // them.
  const TSoundTheme& theme = playlist_[current_];
  currentFadeIn_ = theme.fadeIn;
  currentFadeOut_ = theme.fadeOut;
  currentCallBack_ = theme.callBack;
  fadeDuration_ = currentFadeIn_;
  fadeStart_ = clock_();
  fadeDirection_ = 1;
  // Set before the buffer plays, so the first samples come out at the level of fadeFactor_, which
  // carries over from whatever went before.
  ApplyVolume();
  buffer_->Load(theme.fileName, true);
  buffer_->Play();
  state_ = Playing;
}

void TStreamSoundChannel::beginFadeOut() {
  // A fade still under way is cut short by silencing the buffer now. The fade-out is still timed
  // below, so the change of state arrives through Tick as usual.
  if (fadeDirection_ != 0) buffer_->StopAndRewind();
  fadeDuration_ = currentFadeOut_;
  fadeStart_ = clock_();
  fadeDirection_ = -1;
  ApplyVolume();
  state_ = Stopping;
}

void TStreamSoundChannel::onFadeOutDone() {
  // 0 and 1 both end in Waiting; 2 goes on to the theme Play has put at current_.
  if (afterFade_ == 2) {
    startCurrentTheme();
    return;
  }
  buffer_->StopAndRewind();
  state_ = Waiting;
}

// Tells whether a theme should start now. With three themes and current_ at 2, the step to 3 wraps
// to 0 and the answer is loop_; without looping, current_ rests on 0, so a later Start begins the
// list again.
bool TStreamSoundChannel::nextTheme() {
  if (current_ < 0) return false;
  ++current_;
  if (current_ < static_cast<int32_t>(playlist_.size())) return true;
  current_ = 0;
  return loop_;
}

void TStreamSoundChannel::themeEnded() {
  if (themeEnd_ && !currentCallBack_.empty()) themeEnd_(currentCallBack_);
}

void TStreamSoundChannel::Tick(int32_t ms) {
  TChannelLock guard(lock_);
  TCustomSoundChannel::Tick(ms);
  if (fadeDirection_ != 0) {
    int64_t now = clock_();
    // A fade of 0 ms completes here at once (no 0/0).
    float step = fadeDuration_ > 0 ? static_cast<float>(now - fadeStart_) / static_cast<float>(fadeDuration_) : 1.0f;
    // Adds just the share since the last tick, which is why fadeStart_ moves to now: a fade-in of
    // 1000 ms ticked every 250 ms gains 0.25 a tick.
    fadeFactor_ += step * static_cast<float>(fadeDirection_);
    fadeStart_ = now;
    if (fadeFactor_ > 0.0f) {
      if (fadeFactor_ >= 1.0f) {
        fadeFactor_ = 1.0f;
        fadeDirection_ = 0;
      }
    } else {
      fadeFactor_ = 0.0f;
      // Cleared before onFadeOutDone, which may start a theme and set the direction to 1; the
      // other order would wipe out that fade-in.
      fadeDirection_ = 0;
      onFadeOutDone();
    }
    ApplyVolume();
  }
  if (fadeDirection_ == 0 && state_ == Stopping) onFadeOutDone();
  // A theme whose buffer could not be made never reports finished; it counts
  // as ended, so the playlist goes on instead of waiting for ever.
  bool ended = buffer_->IsFinished() || !buffer_->Buffer8();
  if (state_ == Playing && ended) {
    // The command runs without the lock: a fault it reports may halt, and the
    // halt joins the sound thread, which may be waiting for this lock.
    guard.Unlock();
    themeEnded();
    guard.Lock();
    if (nextTheme()) {
      startCurrentTheme();
    } else {
      state_ = Waiting;
      buffer_->StopAndRewind();
    }
  }
}

void TStreamSoundChannel::Update() {
  std::string fault;
  {
    TChannelLock guard(lock_);
    if (state_ != Playing) return;
    // Runs under the lock, so Tick cannot load another file in the middle of a refill. Every
    // non-zero result counts as a fault, success codes other than 0 included.
    HRESULT result = buffer_->Update();
    if (result != 0)
      fault = "TStreamSoundChannel.Update fault. Name=" + name_ + ", File=" + GetCurrentFile() +
              ", ErrCode=" + std::to_string(result);
  }
  // Reported without the lock held: the main thread shows it and halts.
  if (!fault.empty()) ReportError(fault, "mhl");
}

std::string TStreamSoundChannel::GetStatusLine() {
  TChannelLock guard(lock_);
  // The order must follow the state enum, since the state is the index; anything above 3 shows as
  // NotExist.
  static const char* const kStates[] = {" Waiting", " Playing", " Stopping", " NotExist"};
  return name_ + kStates[state_ < 4 ? state_ : 3] + ", Vol=" + VolumeText7(volume_) + ", File=" + GetCurrentFile() +
         ", FIT=" + std::to_string(currentFadeIn_) + ", FOT=" + std::to_string(currentFadeOut_);
}
