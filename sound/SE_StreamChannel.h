// Stream channels (music, ambience, radio, battle, dialog): a playlist of
// themes played one at a time through a stream buffer, with fades, and a
// Lua command run when a theme ends. The sound thread refills the buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SE_Channels.h"

struct TSoundTheme {
  std::string fileName;
  int32_t fadeIn = 0;  // ms
  int32_t fadeOut = 0;
  std::string callBack;  // a Lua chunk, may be empty
};

class TStreamSoundChannel : public TCustomSoundChannel {
 public:
  enum : uint8_t { Waiting = 0, Playing = 1, Stopping = 2, NotExist = 3 };

  explicit TStreamSoundChannel(const std::string& name);

  int32_t GetCount() override { return 1; }
  int32_t GetBufferBytes() override { return TStreamSoundBuffer::kRingBytes; }
  void ApplyVolume() override;
  void Tick(int32_t ms) override;  // fades and theme changes, main thread

  void AddTheme(const std::string& fileName, int32_t fadeIn, int32_t fadeOut, const std::string& callBack);
  void Play(const std::string& fileName, int32_t fadeIn, int32_t fadeOut, const std::string& callBack);
  void Start();
  void Stop();
  void Clear();
  std::string GetCurrentFile();
  uint8_t GetState();
  bool GetLoop();
  void SetLoop(bool loop);
  void Update();  // the sound thread's refill
  std::string GetStatusLine();
  const std::string& Name() const { return name_; }

  void SetThemeEndCallback(std::function<void(const std::string&)> callback) { themeEnd_ = std::move(callback); }
  // The tick count in ms that fades are timed by; tests put their own.
  void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
  TStreamSoundBuffer& Buffer() { return *buffer_; }
  float FadeFactor() const { return fadeFactor_; }

 private:
  void startCurrentTheme();
  void beginFadeOut();
  void onFadeOutDone();
  bool nextTheme();
  void themeEnded();

  uint8_t state_ = Waiting;
  uint8_t afterFade_ = 0;  // 0 stop, 1 stop after a clear, 2 start the current theme
  std::unique_ptr<TStreamSoundBuffer> buffer_;
  std::vector<TSoundTheme> playlist_;
  int32_t current_ = -1;
  int32_t fadeDuration_ = 0;
  int64_t fadeStart_ = 0;
  int32_t fadeDirection_ = 0;  // 1 in, -1 out, 0 none
  int32_t currentFadeIn_ = 0;
  int32_t currentFadeOut_ = 0;
  std::string currentCallBack_;
  float fadeFactor_ = 0.0f;
  bool loop_ = false;
  std::recursive_mutex lock_;
  std::string name_;
  std::function<void(const std::string&)> themeEnd_;
  std::function<int64_t()> clock_;
};
