// The one Direct3D object and device of the run, created from config.bin's
// display settings, and the device state cache that skips repeated calls.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

extern IDirect3D9* gD3D;
extern IDirect3DDevice9* gD3DDevice;
extern D3DPRESENT_PARAMETERS gPresentParameters;
extern D3DDISPLAYMODE gDesktopDisplayMode;
constexpr bool UseDepthBuffer = true;

// Stages known to the cache.
constexpr int kCachedStages = 8;

class D3DRoutineClass {
 public:
  D3DRoutineClass() = default;
  ~D3DRoutineClass();  // lets go of the kept render-target surface
  D3DRoutineClass(const D3DRoutineClass&) = delete;
  D3DRoutineClass& operator=(const D3DRoutineClass&) = delete;
  // Creates gD3D and gD3DDevice once; returns the multisample check's result
  // (0 on a second call, which does nothing).
  HRESULT RE_InitDevices(HWND window);
  // Before the box of a fatal report: lets both go (the render root ends
  // its scene first, when one has begun).
  static void ReleaseDevices();
  void GetRenderTargetSurface(IDirect3DSurface9*& surface) const { surface = renderTargetSurface_; }
  bool MultisampleSupported() const { return multisampleSupported_; }

 private:
  IDirect3DSurface9* renderTargetSurface_ = nullptr;
  bool multisampleSupported_ = false;
};

void RE_ResetStateCache();
void RE_ClearTextureCache();
// Forgets the cached FVF and stream 0, for code that set them on the device
// directly (vertex declarations, morph streams).
void RE_ForgetStreamCache();
void RE_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
void RE_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
void RE_SetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value);
void RE_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
void RE_SetFVF(DWORD fvf);
void RE_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride);
void RE_SetPixelShader(IDirect3DPixelShader9* shader);
