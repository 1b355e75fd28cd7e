/*
 * Plays video into a Direct3D texture: a filter in a DirectShow graph receives decoded RGB24
 * frames, and the object owning that filter converts them for the game. Init builds the graph and
 * Load connects a file to it; connecting goes through CheckMediaType and SetMediaType, which
 * creates two textures. DoRenderSample fills the decode texture and raises newFrame_, and Render
 * later copies the picture into the display texture that GetTexture gives out. frameLock_ guards
 * the textures and that flag between the two sides. Init and Load report failures in message boxes
 * and still return S_OK.
 */
#include "velotex/ZkTextureRenderer.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PL_System.h"

namespace {

// {71771540-2017-11CF-AE26-0020AFD79767}
constexpr CLSID CLSID_TextureRenderer = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
constexpr const char* kFilterName = "Texture Renderer";
constexpr const char16_t* kGraphFilterName = u"TEXTURERENDERER";
constexpr const char16_t* kSourceFilterName = u"SOURCE";
// Load looks up the source's pin by this exact name; if the source has no such pin, loading stops
// there with a message box.
constexpr const char16_t* kSourcePinName = u"Output";

VelotexMessageSink& messageSink() {
  static VelotexMessageSink sink;
  return sink;
}

// An installed sink replaces the platform's message box entirely, so every message of this library
// can be caught in one place.
void showBox(const std::string& text, const std::string& caption) {
  if (messageSink())
    messageSink()(text, caption);
  else
    platform::MessageBox(text, caption, platform::MessageIcon::Information);
}

// Clearing the pointer makes a second release harmless and lets later null tests tell that the
// object is gone.
template <class T>
void releaseInterface(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// An empty sink brings the platform's message boxes back.
void VT_SetMessageSink(VelotexMessageSink sink) {
  messageSink() = std::move(sink);
}

// Only S_OK is silent. Success codes other than 0, such as S_FALSE, show a box too, so callers can
// pass any result without testing it first.
void ShowHResultError(HRESULT result, const std::string& caption) {
  if (result == 0) return;
  std::string text = platform::MediaErrorText(result);
  showBox(text.empty() ? "Velotex.dll" : text, caption);
}

// The thread's last error is errno here.
void ShowLastError(const std::string& caption, int code) {
  // A code given by the caller wins over errno. When both are 0 no box appears, so a call with
  // code 0 may show nothing.
  int error = code != 0 ? code : errno;
  if (error == 0) return;
  const char* text = std::strerror(error);
  if (text && *text) showBox(text, caption);
}

// Only the first "%x" is replaced, and the text is never used as a format string, so other percent
// signs in it are harmless. Callers write the "0x" themselves: "hr=0x%x" with 0x80004005 reads
// "hr=0x80004005".
void ShowFormatError(const std::string& text, uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%x", value);
  std::string message = text;
  size_t at = message.find("%x");
  if (at != std::string::npos) message.replace(at, 2, hex);
  showBox(message, "Qv dll");
}

// Turns blue, green, red bytes into opaque 32-bit pixels. Four pixels take 12 bytes, which is
// exactly three words, so the main loop handles groups of four and never reads beyond the row's
// own pixels.
void VT_ConvertRowX8R8G8B8(const BYTE* source, uint32_t* target, int width) {
  static_assert(std::endian::native == std::endian::little, "the word-wise conversion reads little-endian words");
  int groups = width / 4;
  for (int group = 0; group < groups; ++group) {
    uint32_t words[3];
    std::memcpy(words, source, sizeof(words));
    target[0] = 0xFF000000u | (words[0] & 0x00FFFFFFu);
    // The second pixel straddles two words: its blue is the top byte of word 0, its green and red
    // are the low two bytes of word 1. The third likewise takes blue and green from word 1 and red
    // from word 2.
    target[1] = 0xFF000000u | (words[0] >> 24) | ((words[1] & 0x0000FFFFu) << 8);
    target[2] = 0xFF000000u | (words[1] >> 16) | ((words[2] & 0x000000FFu) << 16);
    target[3] = 0xFF000000u | (words[2] >> 8);
    source += 12;
    target += 4;
  }
  // The one to three pixels left over are read byte by byte, since a whole word could reach past
  // the end of the row. A width of 10 makes two groups and two single pixels.
  for (int rest = width % 4; rest > 0; --rest) {
    *target++ = 0xFF000000u | (uint32_t(source[2]) << 16) | (uint32_t(source[1]) << 8) | source[0];
    source += 3;
  }
}

// Keeps the top five bits of each colour and sets the alpha bit. Red 255, green 128 and blue 16
// become 31, 16 and 2, which pack to 0xFE02.
void VT_ConvertRowA1R5G5B5(const BYTE* source, uint16_t* target, int width) {
  for (int x = 0; x < width; ++x, source += 3)
    target[x] = static_cast<uint16_t>(0x8000 | ((source[2] >> 3) << 10) | ((source[1] >> 3) << 5) | (source[0] >> 3));
}

// The filter holds no video state and passes the base class's callbacks on to its owner. The owner
// pointer is not counted, so the owner has to outlive the filter's use in a graph.
TextureRendererFilter::TextureRendererFilter(ZkTextureRendererClass* owner)
    : CBaseVideoRenderer(CLSID_TextureRenderer, kFilterName), owner_(owner) {}
HRESULT TextureRendererFilter::CheckMediaType(const AM_MEDIA_TYPE* mediaType) {
  return owner_->CheckMediaType(mediaType);
}
HRESULT TextureRendererFilter::SetMediaType(const AM_MEDIA_TYPE* mediaType) {
  return owner_->SetMediaType(mediaType);
}
HRESULT TextureRendererFilter::DoRenderSample(IMediaSample* sample) {
  return owner_->DoRenderSample(sample);
}

ZkTextureRendererClass::ZkTextureRendererClass() {
  // The object's own field holds the filter for the life of the process.
  filter_ = new TextureRendererFilter(this);
  filter_->AddRef();
}

// The filter leaves the graph before the textures go, so that the graph no longer feeds it.
// frameLock_ is taken only after that, because DoRenderSample needs the same lock to finish.
ZkTextureRendererClass::~ZkTextureRendererClass() {
  releaseMediaInterfaces();
  if (graph_) {
    graph_->RemoveFilter(filter_);
    graph_->Release();
  }
  std::lock_guard<std::mutex> lock(frameLock_);
  releaseTexturesLocked();
  filter_->Release();
}

// The renderer's own interface is handed out without adding a reference, so a caller who wants one
// counted calls AddRef itself. Any other interface is answered by the filter, under the filter's
// own count.
HRESULT ZkTextureRendererClass::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IZkTextureRendererAbstractClass) {
    *object = static_cast<IZkTextureRendererAbstractClass*>(this);
    return S_OK;
  }
  return filter_->QueryInterface(iid, object);
}

ULONG ZkTextureRendererClass::AddRef() {
  return ++ownReferences_;
}
// Reaching 0 deletes nothing; the count is only reported.
ULONG ZkTextureRendererClass::Release() {
  return --ownReferences_;
}

// Expects graph_ to be null, as the pointer is overwritten. On failure it stays null, which Load
// tests for before using the graph.
void ZkTextureRendererClass::createGraph() {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_));
  if (FAILED(hr) || !graph_) {
    ShowHResultError(FAILED(hr) ? hr : E_FAIL, "dll: pGB.CoCreateInstance");
    graph_ = nullptr;
    return;
  }
  ShowHResultError(graph_->AddFilter(filter_, kGraphFilterName), "pGB->AddFilter");
}

HRESULT ZkTextureRendererClass::Init(IDirect3D9*, IDirect3DDevice9* device) {
  device_ = device;
  if (!device) ShowLastError("(d3dd == NULL)", 0);
  CoInitialize(nullptr);
  // A second Init changes only the device and keeps the graph with whatever is loaded in it.
  if (!graph_) createGraph();
  return S_OK;
}

void ZkTextureRendererClass::releaseMediaInterfaces() {
  releaseInterface(mediaControl_);
  releaseInterface(mediaPosition_);
  releaseInterface(mediaEvent_);
  releaseInterface(mediaSeeking_);
}

HRESULT ZkTextureRendererClass::Load(LPCWSTR fileName) {
  std::u16string name = fileName ? fileName : u"";
  if (name == fileName_) return S_OK;
  // The name is stored before any step can fail, so asking for the same file again does nothing
  // until ResetGraph clears it. A null name counts as an empty one.
  fileName_ = name;
  // A step that fails leaves nothing for the next one to work on, so loading
  // ends at the first box.
  if (!graph_) {
    ShowHResultError(E_UNEXPECTED, "pGB->AddSourceFilter");
    return S_OK;
  }
  IBaseFilter* source = nullptr;
  HRESULT hr = graph_->AddSourceFilter(name.c_str(), kSourceFilterName, &source);
  if (FAILED(hr) || !source) {
    ShowHResultError(FAILED(hr) ? hr : E_FAIL, "pGB->AddSourceFilter");
    return S_OK;
  }
  IPin* pin = nullptr;
  hr = source->FindPin(kSourcePinName, &pin);
  source->Release();  // the graph keeps it
  if (FAILED(hr) || !pin) {
    ShowHResultError(FAILED(hr) ? hr : E_FAIL, "pFSrc->FindPin");
    return S_OK;
  }
  // Rendering the pin makes the graph add the decoders it needs and connect them to the filter, so
  // SetMediaType has normally created the textures by the time this returns. A failure here shows
  // a box, but the interfaces below are still fetched.
  hr = graph_->Render(pin);
  pin->Release();
  ShowHResultError(hr, "Could not render source output pin!");
  // Each query below overwrites its pointer, so references from an earlier Load have to be dropped
  // first.
  releaseMediaInterfaces();
  ShowHResultError(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl_)),
                   "pGB.QueryInterface(&pMC)");
  ShowHResultError(graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition_)),
                   "pGB.QueryInterface(&pMP)");
  ShowHResultError(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent_)),
                   "pGB.QueryInterface(&pME)");
  ShowHResultError(graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking_)),
                   "pGB.QueryInterface(&pMS)");
  return S_OK;
}

HRESULT ZkTextureRendererClass::ShowMessage(const char* text) {
  showBox(text ? text : "", "");
  return S_OK;
}

HRESULT ZkTextureRendererClass::Probe(int* value) {
  if (!value) return E_POINTER;
  *value = 1234;
  return S_OK;
}

IDirect3DTexture9* ZkTextureRendererClass::GetTexture() {
  // The lock keeps the texture from being released between the test and AddRef. The caller owns
  // the added reference and must release it.
  std::lock_guard<std::mutex> lock(frameLock_);
  if (displayTexture_) displayTexture_->AddRef();
  return displayTexture_;
}

// The filter outlives the old graph through the reference taken in the constructor and joins the
// new one. The textures stay until the next SetMediaType, so the last picture remains available
// meanwhile.
HRESULT ZkTextureRendererClass::ResetGraph() {
  releaseMediaInterfaces();
  fileName_.clear();
  if (graph_) {
    graph_->RemoveFilter(filter_);  // stops its streaming into this renderer
    graph_->Release();
    graph_ = nullptr;
  }
  createGraph();
  return S_OK;
}

HRESULT ZkTextureRendererClass::CheckMediaType(const AM_MEDIA_TYPE* mediaType) {
  if (!mediaType) return E_POINTER;
  // The format type is tested first because SetMediaType reads the format block as a
  // VIDEOINFOHEADER, which only this type promises.
  if (!(mediaType->formattype == FORMAT_VideoInfo)) return E_INVALIDARG;
  if (mediaType->majortype == MEDIATYPE_Video && mediaType->subtype == MEDIASUBTYPE_RGB24) return S_OK;
  return E_FAIL;
}

// The caller must already hold frameLock_; it is a plain mutex, so locking it again here would
// hang. Both flags fall with the textures, which makes DoRenderSample refuse samples and Render do
// nothing.
void ZkTextureRendererClass::releaseTexturesLocked() {
  releaseInterface(decodeTexture_);
  releaseInterface(displayTexture_);
  texturesPresent_ = false;
  newFrame_ = false;
}

HRESULT ZkTextureRendererClass::SetMediaType(const AM_MEDIA_TYPE* mediaType) {
  if (!mediaType || !mediaType->pbFormat || mediaType->cbFormat < sizeof(VIDEOINFOHEADER)) return E_POINTER;
  VIDEOINFOHEADER format;
  // Copying the header out avoids relying on the alignment of the format block.
  std::memcpy(&format, mediaType->pbFormat, sizeof(format));
  LONG width = format.bmiHeader.biWidth;
  // A negative height marks top-down rows. Only the size is kept, and DoRenderSample copies rows
  // in the order they arrive.
  LONG height = std::labs(format.bmiHeader.biHeight);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    ShowFormatError("Texture is format we can't handle! Format = 0x%x", static_cast<uint32_t>(width));
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  std::lock_guard<std::mutex> lock(frameLock_);
  // A new connection (after ResetGraph) replaces the textures of the old one.
  releaseTexturesLocked();
  videoWidth_ = width;
  videoHeight_ = height;
  sourcePitch_ = VT_SourcePitch(width);
  if (!device_) {
    ShowFormatError("Could not create the D3DX texture!  hr=0x%x", static_cast<uint32_t>(E_POINTER));
    return E_POINTER;
  }
  // If the second texture fails, the first is released as well, so the pair exists either whole or
  // not at all.
  for (IDirect3DTexture9** texture : {&decodeTexture_, &displayTexture_}) {
    HRESULT hr = device_->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture, nullptr);
    if (FAILED(hr)) {
      ShowFormatError("Could not create the D3DX texture!  hr=0x%x", static_cast<uint32_t>(hr));
      releaseTexturesLocked();
      return hr;
    }
  }
  D3DSURFACE_DESC description = {};
  HRESULT hr = decodeTexture_->GetLevelDesc(0, &description);
  if (FAILED(hr)) {
    ShowFormatError("Could not get level Description of D3DX texture! hr = 0x%x", static_cast<uint32_t>(hr));
    releaseTexturesLocked();
    return hr;
  }
  // The format the texture reports, not the one asked for, decides which row conversion
  // DoRenderSample uses.
  textureFormat_ = description.Format;
  if (textureFormat_ != D3DFMT_X8R8G8B8 && textureFormat_ != D3DFMT_A1R5G5B5) {
    ShowFormatError("Texture is format we can't handle! Format = 0x%x", static_cast<uint32_t>(textureFormat_));
    releaseTexturesLocked();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  texturesPresent_ = true;
  return S_OK;
}

// Holds frameLock_ for the whole conversion, so the textures cannot be replaced or released under
// it.
HRESULT ZkTextureRendererClass::DoRenderSample(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  std::lock_guard<std::mutex> lock(frameLock_);
  if (!texturesPresent_) return E_UNEXPECTED;
  BYTE* data = nullptr;
  // Never read past the sample: a frame shorter than the connected format is dropped.
  if (FAILED(sample->GetPointer(&data)) || !data ||
      sample->GetActualDataLength() < static_cast<LONG>(sourcePitch_) * videoHeight_)
    return E_FAIL;
  D3DLOCKED_RECT locked = {};
  if (FAILED(decodeTexture_->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  int bytesPerPixel = textureFormat_ == D3DFMT_X8R8G8B8 ? 4 : 2;
  // A row of converted pixels must fit in a texture row, or the conversion would write past it.
  // The texture is unlocked on this way out too.
  if (locked.Pitch < videoWidth_ * bytesPerPixel) {
    decodeTexture_->UnlockRect(0);
    return E_FAIL;
  }
  auto* bits = static_cast<BYTE*>(locked.pBits);
  for (int row = 0; row < videoHeight_; ++row) {
    const BYTE* source = data + static_cast<ptrdiff_t>(row) * sourcePitch_;
    BYTE* target = bits + static_cast<ptrdiff_t>(row) * locked.Pitch;
    if (textureFormat_ == D3DFMT_X8R8G8B8)
      VT_ConvertRowX8R8G8B8(source, reinterpret_cast<uint32_t*>(target), videoWidth_);
    else
      VT_ConvertRowA1R5G5B5(source, reinterpret_cast<uint16_t*>(target), videoWidth_);
  }
  if (FAILED(decodeTexture_->UnlockRect(0))) return E_FAIL;
  // Raised only after the unlock succeeds, so Render sees finished pictures. If several frames
  // arrive between two Render calls, the later ones overwrite the earlier and only the newest is
  // shown.
  newFrame_ = true;
  return S_OK;
}

HRESULT ZkTextureRendererClass::Render() {
  std::unique_lock<std::mutex> lock(frameLock_, std::try_to_lock);
  if (!lock.owns_lock()) return S_OK;  // a conversion is running: next frame
  if (!texturesPresent_ || !newFrame_) return S_OK;
  // Cleared before the textures are locked, so a frame whose lock fails is not tried again; the
  // display texture keeps its old picture until the next sample.
  newFrame_ = false;
  D3DSURFACE_DESC description = {};
  decodeTexture_->GetLevelDesc(0, &description);
  D3DLOCKED_RECT source = {};
  D3DLOCKED_RECT target = {};
  if (FAILED(decodeTexture_->LockRect(0, &source, nullptr, D3DLOCK_READONLY))) return S_OK;
  if (FAILED(displayTexture_->LockRect(0, &target, nullptr, 0))) {
    decodeTexture_->UnlockRect(0);
    return S_OK;
  }
  if (textureFormat_ != D3DFMT_X8R8G8B8 && textureFormat_ != D3DFMT_A1R5G5B5)
    ShowLastError("Velotexdll -> Render: unknown TextureFormat", 0);
  // Both textures share one description, so one pitch: a block copy. Should
  // the pitches ever differ, rows are copied one by one.
  if (source.Pitch == target.Pitch) {
    std::memcpy(target.pBits, source.pBits, static_cast<size_t>(source.Pitch) * description.Height);
  } else {
    // The shorter pitch limits each row, so neither the read nor the write leaves its own row.
    size_t rowBytes = static_cast<size_t>(std::min(source.Pitch, target.Pitch));
    for (UINT row = 0; row < description.Height; ++row)
      std::memcpy(static_cast<BYTE*>(target.pBits) + static_cast<ptrdiff_t>(row) * target.Pitch,
                  static_cast<const BYTE*>(source.pBits) + static_cast<ptrdiff_t>(row) * source.Pitch, rowBytes);
  }
  ShowHResultError(displayTexture_->UnlockRect(0), "Velotexdll -> Render: pTexture2->UnlockRect");
  ShowHResultError(decodeTexture_->UnlockRect(0), "Velotexdll -> Render: pTexture->UnlockRect");
  return S_OK;
}

HRESULT ZkTextureRendererClass::OnLostDevice() {
  std::lock_guard<std::mutex> lock(frameLock_);
  // Without a decode texture the saved description stays as it was, so a second call before the
  // reset does not wipe the size that OnResetDevice needs.
  if (decodeTexture_) decodeTexture_->GetLevelDesc(0, &savedDescription_);
  releaseTexturesLocked();
  return S_OK;
}

// Expects OnLostDevice to have run first, since the texture pointers are overwritten without a
// release. Size, source pitch and format are still those of the connection, so the running graph
// can go on delivering frames.
HRESULT ZkTextureRendererClass::OnResetDevice(IDirect3DDevice9* device) {
  std::lock_guard<std::mutex> lock(frameLock_);
  device_ = device;
  if (!device || savedDescription_.Width == 0) return S_OK;  // nothing was connected before the loss
  const D3DSURFACE_DESC& saved = savedDescription_;
  HRESULT hr =
      device->CreateTexture(saved.Width, saved.Height, 1, 0, saved.Format, saved.Pool, &decodeTexture_, nullptr);
  if (FAILED(hr)) {
    ShowHResultError(hr, "dll_0sf");
    decodeTexture_ = nullptr;
  }
  hr = device->CreateTexture(saved.Width, saved.Height, 1, 0, saved.Format, saved.Pool, &displayTexture_, nullptr);
  if (FAILED(hr)) {
    ShowHResultError(hr, "dll_sgs");
    displayTexture_ = nullptr;
  }
  // Frames are accepted again only if both textures were made. The new ones hold no picture yet,
  // so newFrame_ stays false until the next sample.
  texturesPresent_ = decodeTexture_ && displayTexture_;
  newFrame_ = false;
  return S_OK;
}
