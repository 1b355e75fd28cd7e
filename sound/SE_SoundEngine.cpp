/*
 * Routes each request to one of seven channels by its number: five streams, the interface channel
 * and the space channel. Init brings up the device, creates the channels and then starts the sound
 * thread, which updates the streams, while Tick advances all channels and commits the deferred 3D
 * settings. Before Init the channel pointers are null, and requests are ignored, logged or
 * answered with a fallback value. Messages pass through one locked log, which also feeds the error
 * callback. CreateSoundEngine chooses between this engine and the silent one.
 */
#include "sound/SE_SoundEngine.h"

#include <ctime>

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "platform/PL_Files.h"
#include "sound/SE_SoundGag.h"
#include "sound/SE_WaveFile.h"

namespace {

std::string flagText(bool flag) {
  return flag ? "True" : "False";
}

std::string timeOfDay() {
  // localtime_r fills a local structure, so the sound thread and other threads can stamp log lines
  // at the same time.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof(text), "%H:%M:%S", &local);
  return text;
}

// Indexed by the same slot as streams_, channel - SC_MUSIC, so the names must stay in the order of
// the channel numbers.
const char* const kStreamNames[] = {"Music", "Ambience", "Radio", "Battle", "Dialog"};

}  // namespace

TSoundEngine::TSoundEngine() = default;

TSoundEngine::~TSoundEngine() {
  // The thread must be joined before the members go. They are destroyed in reverse order of
  // declaration, streams_ before thread_, so without this ThreadCycle could still be updating
  // destroyed streams.
  Shutdown();
}

// Null both for a number outside the stream range and for a stream that Init has not created, so
// callers have to test the result.
TStreamSoundChannel* TSoundEngine::StreamChannel(uint8_t channel) {
  return channel >= SC_MUSIC && channel <= SC_DIALOG ? streams_[channel - SC_MUSIC].get() : nullptr;
}

TCustomSoundChannel* TSoundEngine::channelOf(uint8_t channel) {
  if (channel == SC_INTERFACE) return interface_.get();
  if (channel == SC_SPACE) return space_.get();
  return StreamChannel(channel);
}

std::string TSoundEngine::faultLine(const char* head, uint8_t channel) {
  return std::string(head) + ChannelName(channel);
}

// SC_ALL, the interface and the space channel have nothing to start and are passed over silently;
// only a number beyond SC_SPACE is logged.
void TSoundEngine::Start(uint8_t channel) {
  if (TStreamSoundChannel* stream = StreamChannel(channel))
    stream->Start();
  else if (channel > SC_SPACE)
    Log(faultLine("ERR SoundEngine.Start fault. Channel=", channel));
}

void TSoundEngine::Stop(uint8_t channel) {
  if (channel == SC_ALL) {
    // SC_ALL ends at the interface channel here, so space sounds play on unless SC_SPACE is
    // stopped by its own number. Clear, by contrast, includes it.
    for (uint8_t id = SC_MUSIC; id <= SC_INTERFACE; ++id) Stop(id);
  } else if (TStreamSoundChannel* stream = StreamChannel(channel)) {
    stream->Stop();
  } else if (channel == SC_INTERFACE && interface_) {
    interface_->StopAll();
  } else if (channel == SC_SPACE && space_) {
    space_->StopAll();
  }
}

// Returns -1 on failure. For a stream, 0 only says that the theme was handed over; the interface
// and space channels return their own result, the id to play. Fades and callback reach only the
// streams, and the loop flag only the space channel.
int32_t TSoundEngine::Add(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                          const std::string& callBack, bool loop) {
  std::string fullName = fileFolder_ + fileName;
  int32_t result = -1;
  if (!SoundFileExists(fullName)) {
    LogOnce("ERR SoundEngine.Add fault - file not found: " + fullName);
  } else if (TStreamSoundChannel* stream = StreamChannel(channel)) {
    stream->AddTheme(fullName, fadeIn, fadeOut, callBack);
    result = 0;
  } else if (channel == SC_INTERFACE && interface_) {
    result = interface_->Add(fullName, false);
  } else if (channel == SC_SPACE && space_) {
    result = space_->Add(fullName, loop);
  }
  // A missing file arrives here too, so it leaves two log lines: the one with the full path and
  // this one with all the parameters.
  if (result == -1)
    LogOnce(faultLine("ERR SoundEngine.Add fault. Channel=", channel) + ", FileName=" + fullName +
            ", FadeIn=" + std::to_string(fadeIn) + ", FadeOut=" + std::to_string(fadeOut) + ", CallBack=\"" + callBack +
            "\", Loop=" + flagText(loop) + ", " + DXErrorName(space_ ? space_->LastLoadResult() : 0));
  return result;
}

// Covers all seven channels for SC_ALL. An interface or space channel not yet created is ignored
// without a log line.
void TSoundEngine::Clear(uint8_t channel) {
  if (channel == SC_ALL) {
    for (uint8_t id : {SC_MUSIC, SC_AMBIENCE, SC_RADIO, SC_DIALOG, SC_BATTLE, SC_INTERFACE, SC_SPACE}) Clear(id);
  } else if (TStreamSoundChannel* stream = StreamChannel(channel)) {
    stream->Clear();
  } else if (channel == SC_INTERFACE && interface_) {
    interface_->Clear();
  } else if (channel == SC_SPACE && space_) {
    space_->Clear();
  } else if (channel > SC_SPACE) {
    Log(faultLine("MSG SoundEngine.Clear fault. Channel=", channel));
  }
}

void TSoundEngine::SetVolume(uint8_t channel, float volume) {
  if (channel == SC_ALL) {
    for (uint8_t id = SC_MUSIC; id <= SC_SPACE; ++id) SetVolume(id, volume);
  } else if (TCustomSoundChannel* target = channelOf(channel)) {
    target->SetVolume(volume);
  }
}

// -1 marks a channel that does not exist, and SC_ALL as well, since it has no single volume.
float TSoundEngine::GetVolume(uint8_t channel) {
  TCustomSoundChannel* target = channelOf(channel);
  return target ? target->GetVolume() : -1.0f;
}

uint8_t TSoundEngine::GetChannelState(uint8_t channel) {
  TStreamSoundChannel* stream = StreamChannel(channel);
  return stream ? stream->GetState() : uint8_t(TStreamSoundChannel::NotExist);
}

std::string TSoundEngine::GetCurrentFile(uint8_t channel) {
  TStreamSoundChannel* stream = StreamChannel(channel);
  return stream ? stream->GetCurrentFile() : std::string("--");
}

void TSoundEngine::SetLoop(uint8_t channel, bool loop) {
  // Only streams loop this way. SC_ALL is not spread over them but logged as a fault, so callers
  // must name one stream.
  if (TStreamSoundChannel* stream = StreamChannel(channel))
    stream->SetLoop(loop);
  else
    Log(faultLine("ERR SoundEngine.SetLoop fault. Channel=", channel) + ", loop=" + flagText(loop));
}

bool TSoundEngine::GetLoop(uint8_t channel) {
  TStreamSoundChannel* stream = StreamChannel(channel);
  return stream && stream->GetLoop();
}

// A missing file is logged yet answers 0, just as a started theme does; -1 means that the channel
// is not a stream. The log, not the result, tells whether the file was there.
int32_t TSoundEngine::Play(uint8_t channel, const std::string& fileName, int32_t fadeIn, int32_t fadeOut,
                           const std::string& callBack) {
  std::string fullName = fileFolder_ + fileName;
  if (!SoundFileExists(fullName)) {
    Log(faultLine("ERR SoundEngine.Play fault. File not found. Channel=", channel) + ", Filename=" + fullName);
    return 0;
  }
  if (TStreamSoundChannel* stream = StreamChannel(channel)) {
    stream->Play(fullName, fadeIn, fadeOut, callBack);
    return 0;
  }
  Log(faultLine("ERR SoundEngine.Play fault. Channel=", channel) + ", Filename=" + fullName);
  return -1;
}

int32_t TSoundEngine::PlaySound(uint8_t channel, int32_t soundId) {
  int32_t result = -1;
  // Plays by id on the interface channel only; sounds of the space channel go through Play3DSound,
  // which needs distances and an owner.
  if (channel == SC_INTERFACE && interface_) result = interface_->Play(soundId);
  if (result == -1)
    LogOnce(faultLine("ERR SoundEngine.PlaySound fault. Channel=", channel) + ", ID=" + std::to_string(soundId));
  return result;
}

int32_t TSoundEngine::SetMute(uint8_t channel, bool mute) {
  // Refuses numbers beyond SC_SPACE with -1. Within the range the answer is 0, even when the
  // channel has not been created.
  if (channel > SC_SPACE) return -1;
  if (channel == SC_ALL) {
    for (uint8_t id = SC_MUSIC; id <= SC_SPACE; ++id) SetMute(id, mute);
  } else if (TCustomSoundChannel* target = channelOf(channel)) {
    target->SetMute(mute);
  }
  return 0;
}

void TSoundEngine::SetMuteTime(uint8_t channel, int32_t ms) {
  if (channel == SC_ALL) {
    // Like Stop, SC_ALL leaves out the space channel; its mute time has to be set by its own
    // number.
    for (uint8_t id = SC_MUSIC; id <= SC_INTERFACE; ++id) SetMuteTime(id, ms);
  } else if (TCustomSoundChannel* target = channelOf(channel)) {
    target->SetMuteTime(ms);
  }
}

void TSoundEngine::Enum(uint8_t channel, std::vector<std::string>& list) {
  if (channel == SC_INTERFACE && interface_)
    interface_->Enum(list);
  else if (channel == SC_SPACE && space_)
    space_->EnumSorted(list);
  else
    Log(faultLine("MSG SoundEngine.Enum fault. Channel= ", channel));
}

void TSoundEngine::SetMaxPlayCount(uint8_t channel, int32_t count) {
  if (channel == SC_SPACE && space_)
    space_->SetMaxPlayCount(count);
  else
    Log(faultLine("ERR SoundEngine.SetMaxPlayCount fault. Channel=", channel) + ", MaxCount=" + std::to_string(count) +
        ")");
}

// The channel argument is ignored: the step belongs to the space channel whichever channel the
// script named.
void TSoundEngine::SetSmartStopStep(uint8_t, int32_t millibels) {
  if (space_) space_->SetSmartStopStep(millibels);
}

ISoundObjectController* TSoundEngine::Play3DSound(uint8_t channel, int32_t soundId, int32_t minDistance,
                                                  int32_t maxDistance, int32_t priorityWeight, IEngineObject* owner) {
  ISoundObjectController* controller = nullptr;
  std::string distances = ", MinDist=" + std::to_string(minDistance) + ", MaxDist=" + std::to_string(maxDistance);
  if (channel == SC_SPACE && space_) {
    // A negative result falls through to the second log call, so a refusal by the space channel
    // leaves two lines and a wrong channel one. The controller starts as nullptr, which is what a
    // wrong channel gets.
    if (space_->Play3DSound(soundId, minDistance, maxDistance, priorityWeight, owner, controller) >= 0)
      return controller;
    LogOnce(faultLine("ERR SoundEngine.Play3DSound fault. Channel=", channel) + ", SoundID=" + std::to_string(soundId) +
            distances);
  }
  LogOnce(faultLine("ERR SoundEngine.Play3DSound fault. Channel=", channel) + ", ID=" + std::to_string(soundId) +
          distances);
  return controller;
}

void TSoundEngine::SetListenerPosition(const D3DVECTOR& position) {
  // Deferred in the core: the new position is heard only after the next Commit, which Tick issues.
  if (gSoundCore) gSoundCore->SetListenerPosition(position);
}

void TSoundEngine::SetListenerOrientation(const D3DVECTOR& front, const D3DVECTOR& top) {
  if (gSoundCore) gSoundCore->SetListenerOrientation(front, top);
}

void TSoundEngine::SetListenerVelocity(const D3DVECTOR& velocity) {
  if (gSoundCore) gSoundCore->SetListenerVelocity(velocity);
}

void TSoundEngine::SetRolloffFactor(float factor) {
  // Unlike the listener's position, this reaches the device at once and does not wait for Tick.
  if (gSoundCore) gSoundCore->SetRolloffFactor(factor);
}

void TSoundEngine::SetDistanceFactor(float factor) {
  if (gSoundCore) gSoundCore->SetDistanceFactor(factor);
}

void TSoundEngine::SetDopplerFactor(float factor) {
  if (gSoundCore) gSoundCore->SetDopplerFactor(factor);
}

void TSoundEngine::SetTimeFactor(int32_t factor) {
  if (space_) space_->SetTimeFactor(factor);
}

void TSoundEngine::Tick(int32_t ms) {
  for (uint8_t id = SC_MUSIC; id <= SC_SPACE; ++id)
    if (TCustomSoundChannel* target = channelOf(id)) target->Tick(ms);
  commitAccumulator_ += ms;
  // Commits once more than the period has gathered, then starts again from 0 without carrying the
  // rest. With the default 100 and ticks of 40 ms, the sums 40 and 80 wait and 120 commits;
  // exactly 100 still waits.
  if (commitAccumulator_ > commitPeriod_) {
    commitAccumulator_ = 0;
    if (gSoundCore) gSoundCore->Commit();
  }
}

int32_t TSoundEngine::Init(HWND window) {
  // The core may already exist with a master volume set earlier, so it is kept rather than
  // replaced.
  if (!gSoundCore) gSoundCore = std::make_unique<TSoundCore>();
  int32_t result = gSoundCore->Init(window);
  if (result != 0) {
    // No buffer can be made without a device: told once, and nothing made,
    // so start-up puts the silent engine in this one's place.
    Log("ERR SoundEngine.Init fault - no sound device: " + DXErrorName(result) + ". Sound is off");
    return result;
  }
  // Captures this, so the engine must outlive its channels and its thread; it owns both.
  TSoundNotify notify = [this](const std::string& text) { Log(text); };
  for (size_t i = 0; i < streams_.size(); ++i) {
    streams_[i] = std::make_unique<TStreamSoundChannel>(kStreamNames[i]);
    streams_[i]->SetNotify(notify);
    streams_[i]->SetThemeEndCallback([this](const std::string& text) { RunThemeEndCommand(text); });
  }
  interface_ = std::make_unique<TSoundChannel>();
  interface_->SetNotify(notify);
  space_ = std::make_unique<TSpaceChannel>();
  space_->SetNotify(notify);
  // Started only after the streams are in place, because ThreadCycle walks streams_ without a
  // lock.
  thread_ = std::make_unique<TSoundThread>(50, [this] { ThreadCycle(); });
  thread_->Start();
  GetCapabilities();
  // SC_ALL here reaches the streams and the interface channel; the space channel keeps its own
  // mute time.
  SetMuteTime(SC_ALL, 1000);
  // The space channel begins at zero volume and muted, so it stays silent until a caller both sets
  // a volume and lifts the mute, as the VOLUME service does.
  SetVolume(SC_SPACE, 0.0f);
  SetMute(SC_SPACE, true);
  // 5000 is above the default commit period of 100, so this one call also commits the deferred
  // settings.
  Tick(5000);
  SetFileFolder(platform::ProgramFolder());
  return result;
}

void TSoundEngine::Shutdown() {
  // Stops only the thread; channels and device stay. It may be called again, as the destructor
  // does after an explicit Shutdown, and does nothing if Init never made a thread.
  if (thread_) thread_->TerminateAndWait();
}

void TSoundEngine::SetErrorCallback(TSoundErrorCallback callback) {
  // log copies the callback under the same lock, possibly on the sound thread, so it must not be
  // replaced in the middle of that copy.
  std::lock_guard<std::mutex> guard(logLock_);
  errorCallback_ = std::move(callback);
}

int32_t TSoundEngine::GetPlayingCount(uint8_t channel) {
  return channel == SC_SPACE && space_ ? space_->GetPlayingCount() : -1;
}

void TSoundEngine::SetFileFolder(const std::string& folder) {
  if (!platform::DirectoryExists(folder))
    Log("ERR TSoundEngine.SetFileFolder fault: Directory not exists - \"" + folder + "\"");
  // Stored even when the directory is missing. Add and Play join folder and file name with no
  // separator between them, so the folder has to end with one.
  fileFolder_ = folder;
}

void TSoundEngine::GetCapabilities() {
  DSCAPS caps{};
  // GetCaps clears the structure first, so without a device the lines below show zeros.
  if (gSoundCore) gSoundCore->GetCaps(caps);
  Log("MSG SoundEngine.GetCapabilities ");
  Log("MSG =========================== ");
  Log("MSG Flags - XXXXXXXX ");
  const std::pair<const char*, DWORD> fields[] = {
      {"MSG dwMinSecondarySampleRate ", caps.dwMinSecondarySampleRate},
      {"MSG dwMaxSecondarySampleRate ", caps.dwMaxSecondarySampleRate},
      {"MSG dwMaxHwMixingAllBuffers ", caps.dwMaxHwMixingAllBuffers},
      {"MSG dwMaxHwMixingStaticBuffers ", caps.dwMaxHwMixingStaticBuffers},
      {"MSG dwMaxHwMixingStreamingBuffers ", caps.dwMaxHwMixingStreamingBuffers},
      {"MSG dwFreeHwMixingAllBuffers ", caps.dwFreeHwMixingAllBuffers},
      {"MSG dwFreeHwMixingStaticBuffers ", caps.dwFreeHwMixingStaticBuffers},
      {"MSG dwFreeHwMixingStreamingBuffers ", caps.dwFreeHwMixingStreamingBuffers},
      {"MSG dwMaxHw3DAllBuffers ", caps.dwMaxHw3DAllBuffers},
      {"MSG dwMaxHw3DStaticBuffers ", caps.dwMaxHw3DStaticBuffers},
      {"MSG dwMaxHw3DStreamingBuffers ", caps.dwMaxHw3DStreamingBuffers},
      {"MSG dwFreeHw3DAllBuffers ", caps.dwFreeHw3DAllBuffers},
      {"MSG dwFreeHw3DStaticBuffers ", caps.dwFreeHw3DStaticBuffers},
      {"MSG dwFreeHw3DStreamingBuffers ", caps.dwFreeHw3DStreamingBuffers},
      {"MSG dwTotalHwMemBytes ", caps.dwTotalHwMemBytes},
      {"MSG dwFreeHwMemBytes ", caps.dwFreeHwMemBytes},
      {"MSG dwMaxContigFreeHwMemBytes ", caps.dwMaxContigFreeHwMemBytes},
      {"MSG dwUnlockTransferRateHwBuffers ", caps.dwUnlockTransferRateHwBuffers},
      {"MSG dwPlayCpuOverheadSwBuffers ", caps.dwPlayCpuOverheadSwBuffers},
  };
  for (const auto& [label, value] : fields) Log(label + std::to_string(value));
  Log("MSG =========================== ");
}

std::string TSoundEngine::GetStatusText() {
  std::string text = "Sound Engine Status: #R";
  // A stream not yet created is left out rather than shown as an empty line; "#R" closes each
  // entry.
  for (uint8_t id : {SC_AMBIENCE, SC_BATTLE, SC_DIALOG, SC_MUSIC, SC_RADIO})
    if (TStreamSoundChannel* stream = StreamChannel(id)) text += stream->GetStatusLine() + "#R";
  if (space_) text += space_->GetStatusLine() + "#R";
  return text;
}

std::string TSoundEngine::GetSpaceSoundCount() {
  return std::to_string(space_ ? space_->LastSortedCount() : 0);
}

std::string TSoundEngine::GetLog(int32_t count) {
  std::lock_guard<std::mutex> guard(logLock_);
  std::string text;
  // The index is compared as a signed number, so a negative count gives empty text instead of
  // turning into a huge unsigned limit. Since the log is newest first, a count of 5 gives the five
  // latest lines.
  for (size_t i = 0; i < log_.size() && static_cast<int64_t>(i) < count; ++i) text += log_[i] + "#R";
  return text;
}

void TSoundEngine::Log(const std::string& text) {
  log(text, false);
}

void TSoundEngine::LogOnce(const std::string& text) {
  log(text, true);
}

void TSoundEngine::log(const std::string& text, bool once) {
  TSoundErrorCallback callback;
  {
    std::lock_guard<std::mutex> guard(logLock_);
    // The once filter silences only the callback. The text is compared without its time stamp, so
    // a repeat is recognised at any hour, while the log line below is still added.
    if (!once || toldOnce_.insert(text).second) callback = errorCallback_;
    log_.push_front(timeOfDay() + " " + text);
    // The 101st line pushes out the oldest one, at the back.
    if (log_.size() > kLogLines) log_.pop_back();
  }
  // The mutex is not recursive: a callback that logged to the engine again from inside the lock
  // would deadlock. Hence the copy taken above.
  if (callback) callback(text);  // outside the lock: it may report
}

// Runs on the sound thread. Only the streams need this regular update; the interface and space
// channels advance through Tick.
void TSoundEngine::ThreadCycle() {
  ++threadCycles_;
  for (auto& stream : streams_)
    if (stream) stream->Update();
}

void TSoundEngine::RunThemeEndCommand(const std::string& text) {
  // The callback text given with a theme is run as a Lua command; without a Lua machine it is
  // dropped.
  if (gLuaMachine) gLuaMachine->RunCommand(text);
}

std::unique_ptr<ISoundEngine> CreateSoundEngine(bool soundOn, HWND window, TSoundErrorCallback callback) {
  if (soundOn) {
    auto engine = std::make_unique<TSoundEngine>();
    // Set before Init so that the callback hears why the device failed to come up.
    engine->SetErrorCallback(callback);
    // On failure the engine is destroyed at the end of this block, before the silent one is made;
    // its thread was never created, so there is nothing to join.
    if (engine->Init(window) == 0) return engine;
  }
  auto silent = std::make_unique<TSoundGag>();
  // With sound on the failed engine has told why; the silent one says no more.
  if (!soundOn) silent->SetErrorCallback(std::move(callback));
  return silent;
}
