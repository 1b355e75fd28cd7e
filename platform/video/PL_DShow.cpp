/*
 * Holds the identifiers and small shared pieces of the DirectShow-shaped layer, which work
 * independently of each other. The renderer base handles interface lookup and lifetime, while
 * derived classes supply the format checks and the drawing. The manual clock keeps its time in one
 * atomic value, so it can be set on one thread and read on another. MediaErrorText turns results
 * into words.
 */
#include "platform/video/PL_DShow.h"

namespace {
// Our own identifiers: a common stem, the last byte tells them apart.
constexpr GUID makeId(uint8_t tag) {
  // The tag goes in twice: makeId(0x40) starts with 0x6b2f0c40 and ends in 0x40. Each identifier
  // needs its own tag, or two would compare equal.
  return {0x6b2f0c00u + tag, 0x5a31, 0x4c7e, {0x9d, 0x10, 0x7e, 0x51, 0, 0, 0, tag}};
}
}  // namespace

// makeId is constexpr, so these are ready before static constructors elsewhere run.
const GUID MEDIATYPE_Video = makeId(0x40);
const GUID MEDIATYPE_Audio = makeId(0x41);
const GUID MEDIASUBTYPE_RGB24 = makeId(0x42);
const GUID MEDIASUBTYPE_RGB32 = makeId(0x43);
const GUID FORMAT_VideoInfo = makeId(0x44);
const GUID FORMAT_WaveFormatEx = makeId(0x45);
const GUID TIME_FORMAT_NONE = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID TIME_FORMAT_MEDIA_TIME = makeId(0x50);
const GUID TIME_FORMAT_FRAME = makeId(0x51);
const GUID TIME_FORMAT_BYTE = makeId(0x52);
const GUID TIME_FORMAT_FIELD = makeId(0x53);
const CLSID CLSID_FilterGraph = makeId(0x60);
const IID IID_IBaseFilter = makeId(0x70);
const IID IID_IPin = makeId(0x71);
const IID IID_IGraphBuilder = makeId(0x72);
const IID IID_IMediaControl = makeId(0x73);
const IID IID_IMediaPosition = makeId(0x74);
const IID IID_IMediaEvent = makeId(0x75);
const IID IID_IMediaSeeking = makeId(0x76);
const IID IID_IMediaFilter = makeId(0x77);
const IID IID_IGraphStreaming = makeId(0x78);
const IID IID_IReferenceClock = makeId(0x79);

// The count starts at 0, so the first AddRef takes ownership; a null name becomes an empty one.
CBaseVideoRenderer::CBaseVideoRenderer(const CLSID& clsid, const char* name) : clsid_(clsid), name_(name ? name : "") {}

HRESULT CBaseVideoRenderer::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
    *object = static_cast<IBaseFilter*>(this);
    // This reference belongs to the caller, who must Release it.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CBaseVideoRenderer::AddRef() {
  return ++filterReferences_;
}

ULONG CBaseVideoRenderer::Release() {
  // Kept in a local because the member is gone after delete this, which also means filters must be
  // made with new.
  ULONG left = --filterReferences_;
  if (left == 0) delete this;
  return left;
}

// The renderer's input pin: only its name is ever asked for.
HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin || !id) return E_POINTER;
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseVideoRenderer::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT ManualReferenceClock::QueryInterface(REFIID iid, void** object) {
  // No reference is added: the clock is not counted, so its maker has to keep it alive while in
  // use.
  if (!object) return E_POINTER;
  *object = iid == IID_IUnknown || iid == IID_IReferenceClock ? static_cast<IReferenceClock*>(this) : nullptr;
  return *object ? S_OK : E_NOINTERFACE;
}

HRESULT ManualReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = now_.load();
  return S_OK;
}

void ManualReferenceClock::Set(REFERENCE_TIME time) {
  now_.store(time);
}
void ManualReferenceClock::Advance(REFERENCE_TIME delta) {
  // One atomic step, so parallel calls lose nothing; 400000 units move it 40 ms.
  now_.fetch_add(delta);
}

namespace platform {

std::string MediaErrorText(HRESULT result) {
  switch (result) {
    case E_POINTER:
      return "Invalid pointer.";
    case E_FAIL:
      return "Unspecified error.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case E_NOINTERFACE:
      return "No such interface supported.";
    case E_UNEXPECTED:
      return "Catastrophic failure.";
    case E_OUTOFMEMORY:
      return "Out of memory.";
    case VFW_E_NOT_FOUND:
      return "The file was not found.";
    case VFW_E_UNKNOWN_FILE_TYPE:
      return "The media type of this file is not recognized.";
    case VFW_E_CANNOT_RENDER:
      return "No combination of filters could be found to render the stream.";
    case VFW_E_TYPE_NOT_ACCEPTED:
      return "This media type is not accepted.";
    case VFW_E_DUPLICATE_NAME:
      return "A filter of this name is already in the graph.";
    case VFW_E_NOT_CONNECTED:
      return "The operation cannot be performed because the pins are not connected.";
    // Success codes and E_ABORT land here too, so callers must be ready for an empty text.
    default:
      return "";
  }
}

}  // namespace platform
