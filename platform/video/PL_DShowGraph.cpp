// The filter graph: one file source, the caller's video renderer, the sound
// output, and the streaming thread that decodes ahead and delivers each frame
// when the graph clock reaches it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/video/PL_DShow.h"
#include "platform/video/PL_VideoDecoder.h"
#include "platform/video/PL_VideoSound.h"

namespace {

using platform::MediaDecoder;
using platform::MediaItem;

constexpr REFERENCE_TIME kReadAhead = platform::kVideoTimeUnitsPerSecond / 2;
constexpr size_t kMaxQueuedFrames = 8;
constexpr size_t kMaxQueuedBytes = 64u << 20;  // large frames queue fewer
constexpr auto kClockPoll = std::chrono::milliseconds(2);
// The scaler's vector code writes whole blocks past the end of a row; the
// first row it writes is the last in memory, so a frame's buffer is
// allocated this much longer than its rows.
constexpr size_t kScalerSlack = 256;
// How long StopWhenReady waits for the frame it cues before it leaves the
// stop to the streaming thread.
constexpr auto kCueWait = std::chrono::milliseconds(2000);

// The graph's own clock: the performance counter, whose 10 MHz are 100 ns units.
class SystemReferenceClock : public IReferenceClock {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time =
        platform::QueryPerformanceCounter() * (platform::kVideoTimeUnitsPerSecond / platform::kPerformanceFrequency);
    return S_OK;
  }
};

SystemReferenceClock gSystemClock;

// While a clip's sound plays, its time is the sound the device has played, so
// the picture keeps pace with what is heard; while the sound is silent
// (paused, not started, run out or starved) it follows the performance counter.
class SoundReferenceClock final : public IReferenceClock {
 public:
  explicit SoundReferenceClock(platform::ClipSoundOutput& sound) : sound_(sound) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }  // owned by its graph
  ULONG Release() override { return 1; }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    REFERENCE_TIME system = 0;
    gSystemClock.GetTime(&system);
    int64_t played = sound_.PlayedTime();
    bool advancing = sound_.Advancing();
    if (!started_) {
      started_ = true;
      now_ = system;
    } else if (advancing && wasAdvancing_) {
      now_ += std::max<int64_t>(0, played - lastPlayed_);
    } else {
      now_ += std::max<int64_t>(0, system - lastSystem_);
    }
    lastSystem_ = system;
    lastPlayed_ = played;
    wasAdvancing_ = advancing;
    *time = now_;
    return S_OK;
  }

 private:
  platform::ClipSoundOutput& sound_;
  std::mutex mutex_;
  bool started_ = false;
  bool wasAdvancing_ = false;
  REFERENCE_TIME now_ = 0;
  REFERENCE_TIME lastSystem_ = 0;
  int64_t lastPlayed_ = 0;
};

class MediaSample : public IMediaSample {
 public:
  MediaSample(std::vector<BYTE> data, REFERENCE_TIME start, REFERENCE_TIME end)
      : data_(std::move(data)), start_(start), end_(end) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }  // lives on the streaming thread's stack
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = data_.data();
    return S_OK;
  }
  LONG GetSize() override { return static_cast<LONG>(data_.size()); }
  LONG GetActualDataLength() override { return static_cast<LONG>(data_.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!start || !end) return E_POINTER;
    *start = start_;
    *end = end_;
    return S_OK;
  }

 private:
  std::vector<BYTE> data_;
  REFERENCE_TIME start_;
  REFERENCE_TIME end_;
};

class SourceFilter;

class OutputPin : public IPin {
 public:
  explicit OutputPin(SourceFilter* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryId(std::u16string* id) override {
    if (!id) return E_POINTER;
    *id = u"Output";
    return S_OK;
  }
  SourceFilter* Owner() const { return owner_; }

 private:
  SourceFilter* owner_;
};

const CLSID CLSID_FileSource = {0x6b2f0c21, 0x5a31, 0x4c7e, {0x9d, 0x10, 0x7e, 0x51, 0x00, 0x00, 0x00, 0x21}};

// A file opened for decoding; its one pin "Output" carries every stream.
class SourceFilter final : public IBaseFilter {
 public:
  explicit SourceFilter(std::unique_ptr<MediaDecoder> decoder) : decoder_(std::move(decoder)), pin_(this) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
      *object = static_cast<IBaseFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT FindPin(LPCWSTR id, IPin** pin) override {
    if (!pin || !id) return E_POINTER;
    *pin = nullptr;
    if (std::u16string(id) != u"Output") return VFW_E_NOT_FOUND;
    *pin = &pin_;
    AddRef();
    return S_OK;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FileSource;
    return S_OK;
  }
  // The graph takes the decoder when it connects the pin.
  std::unique_ptr<MediaDecoder> TakeDecoder() { return std::move(decoder_); }
  bool Connected() const { return !decoder_; }

 private:
  std::unique_ptr<MediaDecoder> decoder_;
  OutputPin pin_;
  ULONG references_ = 0;
};

HRESULT OutputPin::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG OutputPin::AddRef() {
  return owner_->AddRef();
}
ULONG OutputPin::Release() {
  return owner_->Release();
}

struct ReadyFrame {
  REFERENCE_TIME time = 0;
  REFERENCE_TIME duration = 0;
  std::vector<BYTE> bits;
};

struct GraphEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class FilterGraph;

// Every graph whose streaming thread runs, so that the thread is stopped
// before the process's static data goes away even when the graph's owner
// keeps it for the life of the process.
class GraphRegistry {
 public:
  static GraphRegistry& Instance() {
    static GraphRegistry registry;
    return registry;
  }
  void Add(FilterGraph* graph) {
    std::lock_guard<std::mutex> lock(mutex_);
    graphs_.push_back(graph);
  }
  void Remove(FilterGraph* graph) {
    std::lock_guard<std::mutex> lock(mutex_);
    graphs_.erase(std::remove(graphs_.begin(), graphs_.end(), graph), graphs_.end());
  }
  ~GraphRegistry();

 private:
  std::mutex mutex_;
  std::vector<FilterGraph*> graphs_;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaPosition,
                          public IMediaEvent,
                          public IMediaSeeking,
                          public IMediaFilter,
                          public IGraphStreaming {
 public:
  FilterGraph() = default;
  ~FilterGraph() {
    StopStreaming();
    for (auto& entry : filters_) entry.filter->Release();
  }

  // --- IUnknown
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder)
      *object = static_cast<IGraphBuilder*>(this);
    else if (iid == IID_IMediaControl)
      *object = static_cast<IMediaControl*>(this);
    else if (iid == IID_IMediaPosition)
      *object = static_cast<IMediaPosition*>(this);
    else if (iid == IID_IMediaEvent)
      *object = static_cast<IMediaEvent*>(this);
    else if (iid == IID_IMediaSeeking)
      *object = static_cast<IMediaSeeking*>(this);
    else if (iid == IID_IMediaFilter)
      *object = static_cast<IMediaFilter*>(this);
    else if (iid == IID_IGraphStreaming)
      *object = static_cast<IGraphStreaming*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // --- IGraphBuilder
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (!filter) return E_POINTER;
    std::u16string filterName = name ? name : u"";
    for (const auto& entry : filters_)
      if (entry.filter == filter || (!filterName.empty() && entry.name == filterName)) return VFW_E_DUPLICATE_NAME;
    filter->AddRef();
    filters_.push_back({filter, filterName});
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    for (auto it = filters_.begin(); it != filters_.end(); ++it)
      if (it->filter == filter) {
        if (static_cast<IBaseFilter*>(renderer_) == filter) {
          StopStreaming();
          renderer_ = nullptr;
        }
        filters_.erase(it);
        filter->Release();
        return S_OK;
      }
    return VFW_E_NOT_FOUND;
  }
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    for (const auto& entry : filters_)
      if (entry.name == name) {
        *filter = entry.filter;
        entry.filter->AddRef();
        return S_OK;
      }
    return VFW_E_NOT_FOUND;
  }
  HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override {
    if (!fileName || !filter) return E_POINTER;
    *filter = nullptr;
    std::string path = platform::Utf16ToUtf8(fileName);
    if (!platform::FileExists(path)) return VFW_E_NOT_FOUND;
    auto decoder = std::make_unique<MediaDecoder>();
    std::string error;
    if (!decoder->Open(path, error)) return VFW_E_UNKNOWN_FILE_TYPE;
    auto* source = new SourceFilter(std::move(decoder));
    source->AddRef();  // the caller's reference
    HRESULT hr = AddFilter(source, filterName);
    if (FAILED(hr)) {
      source->Release();
      return hr;
    }
    *filter = source;
    return S_OK;
  }
  HRESULT Render(IPin* pin) override {
    auto* output = dynamic_cast<OutputPin*>(pin);
    if (!output) return E_POINTER;
    if (decoder_ || output->Owner()->Connected()) return VFW_E_CANNOT_RENDER;  // one clip per graph
    // Only a decoder that stays with its source until connected is taken.
    MediaDecoder* candidate = nullptr;
    std::unique_ptr<MediaDecoder> decoder = output->Owner()->TakeDecoder();
    candidate = decoder.get();
    const platform::MediaStreamInfo& info = candidate->Info();
    CBaseVideoRenderer* videoRenderer = nullptr;
    if (info.hasVideo) {
      HRESULT hr = ConnectVideo(info, videoRenderer);
      if (FAILED(hr)) return hr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    decoder_ = std::move(decoder);
    renderer_ = videoRenderer;
    if (info.hasAudio) sound_ = platform::ClipSoundOutput::Create(info.sampleRate, info.channels);
    if (sound_) {
      soundClock_ = std::make_unique<SoundReferenceClock>(*sound_);
      // A graph with sound runs by it, unless the caller chose a clock.
      if (clock_ == &gSystemClock) clock_ = soundClock_.get();
    }
    duration_ = info.duration;
    StartStreamingLocked();
    return S_OK;
  }

  // --- IMediaControl
  HRESULT Run() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopWhenCued_ = false;
    if (state_ == State_Running) return S_OK;
    position_ = PositionLocked();
    clockStart_ = ClockNow();
    state_ = State_Running;
    if (sound_) sound_->Play();
    wake_.notify_all();
    return S_OK;
  }
  HRESULT Pause() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopWhenCued_ = false;
    PauseLocked();
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    stopWhenCued_ = false;
    StopLocked();
    return S_OK;
  }
  // Pauses, so that the renderer receives the frame at the position (the
  // picture a stopped clip shows), then stops once it has. S_FALSE when the
  // frame takes longer than kCueWait: the graph then stops when it arrives.
  HRESULT StopWhenReady() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!StreamsLocked()) {
      StopLocked();
      return S_OK;
    }
    PauseLocked();
    stopWhenCued_ = true;
    if (passesOnCaller_) {
      SettleOnCaller(lock);
      return stopWhenCued_ ? S_FALSE : S_OK;
    }
    bool stopped = settledChanged_.wait_for(lock, kCueWait, [this] { return !stopWhenCued_; });
    return stopped ? S_OK : S_FALSE;
  }
  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *state = state_;
    return S_OK;
  }

  // --- IMediaPosition
  HRESULT get_Duration(REFTIME* length) override {
    if (!length) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *length = ToSeconds(duration_);
    return S_OK;
  }
  HRESULT put_CurrentPosition(REFTIME time) override {
    std::lock_guard<std::mutex> lock(mutex_);
    SeekLocked(static_cast<REFERENCE_TIME>(time * platform::kVideoTimeUnitsPerSecond + 0.5));
    return S_OK;
  }
  HRESULT get_CurrentPosition(REFTIME* time) override {
    if (!time) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *time = ToSeconds(PositionLocked());
    return S_OK;
  }
  HRESULT get_StopTime(REFTIME* time) override { return get_Duration(time); }
  HRESULT put_StopTime(REFTIME) override { return E_NOTIMPL; }  // clips always play to their end

  // --- IMediaEvent
  HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
    if (!eventCode || !param1 || !param2) return E_POINTER;
    std::unique_lock<std::mutex> lock(mutex_);
    if (msTimeout > 0)
      events_changed_.wait_for(lock, std::chrono::milliseconds(msTimeout), [this] { return !events_.empty(); });
    if (events_.empty()) return E_ABORT;
    *eventCode = events_.front().code;
    *param1 = events_.front().param1;
    *param2 = events_.front().param2;
    events_.pop_front();
    return S_OK;
  }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // --- IMediaSeeking (time in 100 ns units)
  HRESULT GetCapabilities(DWORD* capabilities) override {
    if (!capabilities) return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  HRESULT IsFormatSupported(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  // Media time is the only format; the null identity selects the default.
  HRESULT SetTimeFormat(const GUID* format) override {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
  }
  HRESULT GetTimeFormat(GUID* format) override {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetDuration(int64_t* duration) override {
    if (!duration) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *duration = duration_;
    return S_OK;
  }
  HRESULT GetCurrentPosition(int64_t* current) override {
    if (!current) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *current = PositionLocked();
    return S_OK;
  }
  HRESULT GetStopPosition(int64_t* stop) override { return GetDuration(stop); }
  HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t*, DWORD) override {
    if ((currentFlags & AM_SEEKING_AbsolutePositioning) == 0) return S_OK;
    if (!current) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    SeekLocked(*current);
    return S_OK;
  }

  // --- IMediaFilter
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::mutex> lock(mutex_);
    REFERENCE_TIME position = PositionLocked();
    clock_ = clock ? clock : DefaultClockLocked();
    position_ = position;
    clockStart_ = ClockNow();
    return S_OK;
  }
  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (!clock) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *clock = clock_;
    return S_OK;
  }

  // --- IGraphStreaming
  HRESULT WaitUntilSettled(DWORD msTimeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!StreamsLocked()) return S_OK;
    if (passesOnCaller_) {
      SettleOnCaller(lock);
      return S_OK;
    }
    uint64_t seen = idlePasses_;
    wake_.notify_all();
    bool settled =
        settledChanged_.wait_for(lock, std::chrono::milliseconds(msTimeout), [&] { return idlePasses_ > seen; });
    return settled ? S_OK : S_FALSE;
  }

  HRESULT SetSynchronous(BOOL on) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (StreamsLocked()) return E_FAIL;
    synchronous_ = on != FALSE;
    return S_OK;
  }

  void StopStreaming() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      wake_.notify_all();
    }
    if (streaming_.joinable()) streaming_.join();
    GraphRegistry::Instance().Remove(this);
  }

 private:
  struct FilterEntry {
    IBaseFilter* filter;
    std::u16string name;
  };

  static REFTIME ToSeconds(REFERENCE_TIME time) {
    return static_cast<REFTIME>(time) / platform::kVideoTimeUnitsPerSecond;
  }

  IReferenceClock* DefaultClockLocked() const {
    return soundClock_ ? static_cast<IReferenceClock*>(soundClock_.get()) : &gSystemClock;
  }

  REFERENCE_TIME ClockNow() const {
    REFERENCE_TIME now = 0;
    clock_->GetTime(&now);
    return now;
  }

  // Runs on: the clock's time since Run, added to where the graph stood, up
  // to the end of the clip, which it then reads exactly.
  REFERENCE_TIME PositionLocked() const {
    if (state_ != State_Running) return position_;
    return std::clamp<REFERENCE_TIME>(position_ + ClockNow() - clockStart_, 0, duration_);
  }

  void PauseLocked() {
    position_ = PositionLocked();
    if (state_ == State_Stopped) cued_ = false;  // a paused graph shows the frame at its position
    state_ = State_Paused;
    if (sound_) sound_->Pause();
    wake_.notify_all();
  }

  void StopLocked() {
    position_ = PositionLocked();
    state_ = State_Stopped;
    if (sound_) sound_->Pause();
    wake_.notify_all();
  }

  void SeekLocked(REFERENCE_TIME target) {
    position_ = std::clamp<REFERENCE_TIME>(target, 0, duration_);
    clockStart_ = ClockNow();
    seekTarget_ = position_;
    seekPending_ = true;
    cued_ = false;
    completeSent_ = false;
    wake_.notify_all();
  }

  HRESULT ConnectVideo(const platform::MediaStreamInfo& info, CBaseVideoRenderer*& connected) {
    VIDEOINFOHEADER format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = info.width;
    format.bmiHeader.biHeight = info.height;  // positive: bottom-up rows
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 24;
    format.bmiHeader.biSizeImage = static_cast<DWORD>(SourcePitch(info.width) * info.height);
    AM_MEDIA_TYPE type = {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, sizeof(format),
                          reinterpret_cast<BYTE*>(&format)};
    HRESULT result = VFW_E_CANNOT_RENDER;
    for (const auto& entry : filters_) {
      auto* renderer = dynamic_cast<CBaseVideoRenderer*>(entry.filter);
      if (!renderer || renderer->CheckMediaType(&type) != S_OK) continue;
      result = renderer->SetMediaType(&type);
      if (SUCCEEDED(result)) {
        connected = renderer;
        width_ = info.width;
        height_ = info.height;
        return S_OK;
      }
    }
    return result;
  }

  static int SourcePitch(int width) { return (width * 3 + 3) & ~3; }

  void StartStreamingLocked() {
    quit_ = false;
    if (synchronous_)
      passesOnCaller_ = true;
    else
      streaming_ = std::thread([this] { Stream(); });
    GraphRegistry::Instance().Add(this);
  }
  bool StreamsLocked() const { return streaming_.joinable() || passesOnCaller_; }
  // The synchronous graph's passes, until one finds nothing to do.
  void SettleOnCaller(std::unique_lock<std::mutex>& lock) {
    while (!quit_ && StreamPass(lock)) {
    }
    ++idlePasses_;
  }

  // Drops the first frame when a later one is due already: it came too late.
  void DropLateFramesLocked(REFERENCE_TIME position) {
    while (frames_.size() > 1 && frames_[1].time <= position) frames_.pop_front();
  }

  bool NeedInputLocked(REFERENCE_TIME position) const {
    if (inputEnded_ || frames_.size() >= kMaxQueuedFrames) return false;
    if (position >= duration_) return true;  // read on to the last frame
    // A cue reads on to the first frame, however far past the sound it starts.
    if (state_ == State_Paused && !cued_ && frames_.empty() && renderer_) return true;
    // A frame whose time has passed waits for the next one to decide whether it is dropped.
    if (!frames_.empty() && frames_.front().time + frames_.front().duration <= position) return true;
    if (!frames_.empty() && frames_.size() * frames_.front().bits.size() >= kMaxQueuedBytes) return false;
    return lastReadTime_ <= position + kReadAhead;
  }

  void Deliver(std::unique_lock<std::mutex>& lock, ReadyFrame frame) {
    CBaseVideoRenderer* renderer = renderer_;
    lock.unlock();
    MediaSample sample(std::move(frame.bits), frame.time, frame.time + frame.duration);
    renderer->DoRenderSample(&sample);
    lock.lock();
  }

  void ReadOne(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    MediaItem item = decoder_->Next();
    ReadyFrame frame;
    if (item.kind == MediaItem::kVideo && renderer_) {
      int pitch = SourcePitch(width_);
      const size_t rows = static_cast<size_t>(pitch) * height_;
      frame.bits.resize(rows + kScalerSlack);
      if (decoder_->ConvertFrame(width_, height_, frame.bits.data(), pitch))
        frame.bits.resize(rows);  // keeps its allocation, slack included
      else
        frame.bits.clear();
      frame.time = item.time;
      frame.duration = item.duration;
    }
    lock.lock();
    if (seekPending_) return;  // a seek came while decoding: this item belongs to the old position
    switch (item.kind) {
      case MediaItem::kEnd:
        inputEnded_ = true;
        break;
      case MediaItem::kVideo:
        lastReadTime_ = std::max(lastReadTime_, item.time);
        if (!frame.bits.empty()) frames_.push_back(std::move(frame));
        break;
      case MediaItem::kAudio:
        lastReadTime_ = std::max(lastReadTime_, item.time);
        // Sound decoded from the key frame before a seek target is not heard.
        if (sound_ && item.time + item.duration > PositionLocked()) sound_->Queue(item.samples);
        break;
    }
  }

  void Stream() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (StreamPass(lock)) continue;
      ++idlePasses_;
      settledChanged_.notify_all();
      wake_.wait_for(lock, kClockPoll);
    }
  }

  // One step of the stream: a seek, a frame delivered or an item read (true:
  // step again at once), else nothing due now (false).
  bool StreamPass(std::unique_lock<std::mutex>& lock) {
    if (seekPending_) {
      seekPending_ = false;
      REFERENCE_TIME target = seekTarget_;
      frames_.clear();
      inputEnded_ = false;
      lastReadTime_ = 0;
      if (sound_) sound_->Flush();
      lock.unlock();
      decoder_->Seek(target);
      lock.lock();
      if (sound_ && state_ == State_Running) sound_->Play();
      return true;
    }
    if (stopWhenCued_ && state_ == State_Paused && (cued_ || !renderer_)) {
      stopWhenCued_ = false;
      StopLocked();
      settledChanged_.notify_all();
    }
    REFERENCE_TIME position = PositionLocked();
    if (state_ != State_Stopped) {
      // At the end of the clip only its last frame is still to be shown,
      // whatever its time stamp says (frames held back for reordering, an
      // estimated length that falls short).
      bool atEnd = position >= duration_;
      if (atEnd)
        while (frames_.size() > 1) frames_.pop_front();
      else
        DropLateFramesLocked(position);
      bool due = !frames_.empty() && ((atEnd && inputEnded_) ||
                                      (frames_.front().time <= position &&
                                       (frames_.front().time + frames_.front().duration > position || inputEnded_)));
      bool cueing = state_ == State_Paused && !cued_;
      // A cue shows the first frame after the position when none starts
      // at or before it (a clip whose picture starts after its sound).
      if (cueing && !frames_.empty() && frames_.front().time > position) due = true;
      if (due && (state_ == State_Running || cueing)) {
        ReadyFrame frame = std::move(frames_.front());
        frames_.pop_front();
        cued_ = true;
        Deliver(lock, std::move(frame));
        return true;
      }
      if (NeedInputLocked(position)) {
        ReadOne(lock);
        return true;
      }
      if (state_ == State_Running && inputEnded_ && frames_.empty() && position >= duration_ && !completeSent_) {
        completeSent_ = true;
        events_.push_back({EC_COMPLETE, 0, 0});
        events_changed_.notify_all();
      }
      if (cueing && inputEnded_ && frames_.empty()) cued_ = true;  // nothing left to show
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable settledChanged_;
  std::condition_variable events_changed_;
  std::thread streaming_;
  ULONG references_ = 0;
  std::vector<FilterEntry> filters_;
  std::unique_ptr<MediaDecoder> decoder_;
  std::unique_ptr<platform::ClipSoundOutput> sound_;
  std::unique_ptr<SoundReferenceClock> soundClock_;  // reads sound_: made after it, gone before it
  CBaseVideoRenderer* renderer_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  IReferenceClock* clock_ = &gSystemClock;
  OAFilterState state_ = State_Stopped;
  REFERENCE_TIME position_ = 0;    // where the graph stands when not running, else where Run started
  REFERENCE_TIME clockStart_ = 0;  // clock time of that start
  REFERENCE_TIME duration_ = 0;
  REFERENCE_TIME seekTarget_ = 0;
  REFERENCE_TIME lastReadTime_ = 0;
  bool seekPending_ = false;
  bool inputEnded_ = false;
  bool cued_ = false;
  bool completeSent_ = false;
  bool stopWhenCued_ = false;  // StopWhenReady: stop once the cue is delivered
  bool quit_ = false;
  bool synchronous_ = false;
  bool passesOnCaller_ = false;  // synchronous and streaming
  uint64_t idlePasses_ = 0;
  std::deque<ReadyFrame> frames_;
  std::deque<GraphEvent> events_;
};

GraphRegistry::~GraphRegistry() {
  std::vector<FilterGraph*> graphs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    graphs.swap(graphs_);
  }
  for (FilterGraph* graph : graphs) graph->StopStreaming();
}

}  // namespace

HRESULT CoInitialize(void*) {
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer || !(clsid == CLSID_FilterGraph)) return E_NOINTERFACE;
  auto* graph = new FilterGraph();
  graph->AddRef();
  HRESULT hr = graph->QueryInterface(iid, object);
  graph->Release();
  return hr;
}
