// The texture renderer: a video renderer filter in a filter graph that
// converts each delivered RGB24 frame into the decode texture on the
// streaming thread, and copies the newest one into the display texture on
// the game's thread when it can take the frame lock without waiting.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "velotex/IZkTextureRenderer.h"

class ZkTextureRendererClass;

// The renderer filter of the graph; hands the graph's calls to its owner.
class TextureRendererFilter final : public CBaseVideoRenderer {
 public:
  explicit TextureRendererFilter(ZkTextureRendererClass* owner);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mediaType) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mediaType) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

 private:
  ZkTextureRendererClass* owner_;
};

class ZkTextureRendererClass final : public IZkTextureRendererAbstractClass {
 public:
  ZkTextureRendererClass();
  ~ZkTextureRendererClass();  // never reached through the interface: the library keeps its objects
  ZkTextureRendererClass(const ZkTextureRendererClass&) = delete;
  ZkTextureRendererClass& operator=(const ZkTextureRendererClass&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;  // counts down only

  HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) override;
  HRESULT Load(LPCWSTR fileName) override;
  HRESULT ShowMessage(const char* text) override;
  HRESULT Probe(int* value) override;
  IDirect3DTexture9* GetTexture() override;
  IGraphBuilder* GetGraphBuilder() override { return graph_; }
  IBaseFilter* GetFilter() override { return filter_; }
  IMediaControl* GetMediaControl() override { return mediaControl_; }
  IMediaPosition* GetMediaPosition() override { return mediaPosition_; }
  IMediaEvent* GetMediaEvent() override { return mediaEvent_; }
  IMediaSeeking* GetMediaSeeking() override { return mediaSeeking_; }
  HRESULT Render() override;
  HRESULT OnLostDevice() override;
  HRESULT OnResetDevice(IDirect3DDevice9* device) override;
  HRESULT ResetGraph() override;

  // The renderer filter's side.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* mediaType);
  HRESULT SetMediaType(const AM_MEDIA_TYPE* mediaType);
  HRESULT DoRenderSample(IMediaSample* sample);

  D3DFORMAT TextureFormat() const { return textureFormat_; }
  int SourcePitch() const { return sourcePitch_; }

 private:
  void createGraph();
  void releaseMediaInterfaces();
  void releaseTexturesLocked();

  IGraphBuilder* graph_ = nullptr;
  TextureRendererFilter* filter_ = nullptr;
  IMediaControl* mediaControl_ = nullptr;
  IMediaPosition* mediaPosition_ = nullptr;
  IMediaEvent* mediaEvent_ = nullptr;
  IMediaSeeking* mediaSeeking_ = nullptr;
  D3DFORMAT textureFormat_ = D3DFMT_X8R8G8B8;
  int videoWidth_ = 0;
  int videoHeight_ = 0;
  int sourcePitch_ = 0;
  bool dynamicTextures_ = false;  // always false: textures are managed
  // Frame transfer: the lock guards the decode texture's content, the flags
  // and both texture references.
  std::mutex frameLock_;
  bool newFrame_ = false;
  bool texturesPresent_ = false;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* decodeTexture_ = nullptr;
  IDirect3DTexture9* displayTexture_ = nullptr;
  D3DSURFACE_DESC savedDescription_ = {};
  std::u16string fileName_;
  ULONG ownReferences_ = 0;
};

// Frame conversion of one row of RGB24 pixels (bytes blue, green, red).
// X8R8G8B8 works in groups of four pixels: three source words in, four out.
void VT_ConvertRowX8R8G8B8(const BYTE* source, uint32_t* target, int width);
void VT_ConvertRowA1R5G5B5(const BYTE* source, uint16_t* target, int width);
constexpr int VT_SourcePitch(int width) {
  return (width * 3 + 3) & ~3;
}

// The library's message boxes. Tests replace the box with a record.
using VelotexMessageSink = std::function<void(const std::string& text, const std::string& caption)>;
void VT_SetMessageSink(VelotexMessageSink sink);  // empty: real message boxes
void ShowHResultError(HRESULT result, const std::string& caption);
void ShowLastError(const std::string& caption, int code);
void ShowFormatError(const std::string& text, uint32_t value);
