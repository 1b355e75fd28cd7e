// Media playback in the shape of DirectShow: a filter graph with a file
// source, a video renderer filter of the caller's, and the control, position,
// event and seeking interfaces. Decoding runs on the graph's own streaming
// thread, paced by a reference clock that Run starts and Pause freezes.
// Identifiers are our own; only the states and results the engine computes
// with keep the values it expects.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/PL_Com.h"
#include "platform/PL_Text.h"

using WCHAR = char16_t;  // file names arrive as UTF-16 text
using LPCWSTR = const WCHAR*;
using REFERENCE_TIME = int64_t;  // 100 ns units
using REFTIME = double;          // seconds
using OAFilterState = LONG;
using LONG_PTR = intptr_t;

// Filter-graph states, as GetState reports them.
constexpr OAFilterState State_Stopped = 0;
constexpr OAFilterState State_Paused = 1;
constexpr OAFilterState State_Running = 2;

constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
// Our own failure codes of the graph.
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);          // no such file
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240);  // not a clip we can decode
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218);      // no renderer took the stream
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004020C);

constexpr LONG EC_COMPLETE = 1;  // event: every stream has played to its end

// Seeking capabilities.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
// Position flags of SetPositions.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;

extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID TIME_FORMAT_NONE;  // the null identity
extern const GUID TIME_FORMAT_MEDIA_TIME;
extern const GUID TIME_FORMAT_FRAME;
extern const GUID TIME_FORMAT_BYTE;
extern const GUID TIME_FORMAT_FIELD;
extern const CLSID CLSID_FilterGraph;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaPosition;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaFilter;
extern const IID IID_IGraphStreaming;
extern const IID IID_IReferenceClock;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
};

struct VIDEOINFOHEADER {
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  GUID formattype;
  ULONG cbFormat;
  BYTE* pbFormat;
};

class IReferenceClock : public IUnknown {
 public:
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
};

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
};

class IPin : public IUnknown {
 public:
  virtual HRESULT QueryId(std::u16string* id) = 0;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

class IGraphBuilder : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Opens the file and adds its source filter, whose one pin is "Output".
  virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;
  // Connects the source pin's video to a renderer filter of the graph that
  // accepts it, and its sound to the sound output.
  virtual HRESULT Render(IPin* pin) = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT StopWhenReady() = 0;
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
};

class IMediaPosition : public IUnknown {
 public:
  virtual HRESULT get_Duration(REFTIME* length) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
  virtual HRESULT get_StopTime(REFTIME* time) = 0;
  virtual HRESULT put_StopTime(REFTIME time) = 0;
};

class IMediaEvent : public IUnknown {
 public:
  // E_ABORT when no event arrives within the timeout.
  virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
  virtual HRESULT GetStopPosition(int64_t* stop) = 0;
  virtual HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) = 0;
};

class IMediaFilter : public IUnknown {
 public:
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;  // nullptr: the graph's own clock
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

// Our addition for tests with a manual clock: waits until the streaming
// thread has delivered everything due at the clock's present time and waits
// for the clock, for a state change or at the end of the stream.
class IGraphStreaming : public IUnknown {
 public:
  virtual HRESULT WaitUntilSettled(DWORD msTimeout) = 0;  // S_FALSE on timeout
  // Before Render: no streaming thread; WaitUntilSettled and StopWhenReady
  // run its passes on the caller's thread (a fuzzer's thousands of clips
  // each waited on the thread). E_FAIL once streaming.
  virtual HRESULT SetSynchronous(BOOL on) = 0;
};

// Base of video renderer filters: the graph offers the source's format
// (CheckMediaType, then SetMediaType on the caller's thread during Render)
// and delivers each frame due on the streaming thread (DoRenderSample).
// Reference counted as a filter; the graph holds one reference.
class CBaseVideoRenderer : public IBaseFilter {
 public:
  CBaseVideoRenderer(const CLSID& clsid, const char* name);
  virtual ~CBaseVideoRenderer() = default;
  CBaseVideoRenderer(const CBaseVideoRenderer&) = delete;
  CBaseVideoRenderer& operator=(const CBaseVideoRenderer&) = delete;

  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mediaType) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mediaType) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;                          // frees the filter at zero
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;  // "In"
  HRESULT GetClassID(CLSID* clsid) override;
  const std::string& FilterName() const { return name_; }

 private:
  CLSID clsid_;
  std::string name_;
  ULONG filterReferences_ = 0;
};

// A clock the test drives by hand; starts at 0.
class ManualReferenceClock : public IReferenceClock {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }  // owned by whoever made it
  ULONG Release() override { return 1; }
  HRESULT GetTime(REFERENCE_TIME* time) override;
  void Set(REFERENCE_TIME time);
  void Advance(REFERENCE_TIME delta);

 private:
  std::atomic<int64_t> now_{0};
};

// CoInitialize and CoCreateInstance stand-ins: the one creatable class is
// CLSID_FilterGraph, asked for any interface the graph has.
HRESULT CoInitialize(void* reserved);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

namespace platform {
// The system's text for one of the results above, "" when it has none.
std::string MediaErrorText(HRESULT result);
}  // namespace platform
