// The video texture library's interface, as the library implements it and the
// game's video renderer calls it: one exported factory and the texture
// renderer object it makes. The library is "libVelotex.so" in the program's
// folder.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/video/PL_DShow.h"

// {ACC910BC-B395-4318-9F2C-2BA7AAFE29AF}
constexpr IID IID_IZkTextureRendererAbstractClass = {
    0xACC910BC, 0xB395, 0x4318, {0x9F, 0x2C, 0x2B, 0xA7, 0xAA, 0xFE, 0x29, 0xAF}};

// The three IUnknown operations, then these fifteen in this order. The
// reference count is a plain counter: the object is never freed.
class IZkTextureRendererAbstractClass : public IUnknown {
 public:
  // Stores the device and builds the filter graph with the renderer filter.
  // S_OK whatever happened: problems are shown in message boxes.
  virtual HRESULT Init(IDirect3D9* d3d, IDirect3DDevice9* device) = 0;
  // Builds the graph for the file; the name loaded last again does nothing.
  virtual HRESULT Load(LPCWSTR fileName) = 0;
  virtual HRESULT ShowMessage(const char* text) = 0;  // a box with an empty caption
  virtual HRESULT Probe(int* value) = 0;              // writes 1234
  // The display texture with one reference added; nullptr before a video
  // format is set.
  virtual IDirect3DTexture9* GetTexture() = 0;
  // The graph and its interfaces; no reference added.
  virtual IGraphBuilder* GetGraphBuilder() = 0;
  virtual IBaseFilter* GetFilter() = 0;
  virtual IMediaControl* GetMediaControl() = 0;
  virtual IMediaPosition* GetMediaPosition() = 0;
  virtual IMediaEvent* GetMediaEvent() = 0;
  virtual IMediaSeeking* GetMediaSeeking() = 0;
  // Copies a newly decoded frame into the display texture; never waits for
  // the decoder. Call once a frame on the thread that owns the device.
  virtual HRESULT Render() = 0;
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice(IDirect3DDevice9* device) = 0;  // new textures: take GetTexture again
  // A new empty graph with the renderer filter; a new Load may follow.
  virtual HRESULT ResetGraph() = 0;

 protected:
  ~IZkTextureRendererAbstractClass() = default;
};

// The library's one export: a new texture renderer with one reference added,
// or nullptr when it cannot be made.
extern "C" IZkTextureRendererAbstractClass* ZkCreateTexRen();
using ZkCreateTexRenProc = IZkTextureRendererAbstractClass* (*)();
constexpr const char* kVelotexExportName = "ZkCreateTexRen";
constexpr const char* kVelotexLibraryName = "libVelotex.so";
