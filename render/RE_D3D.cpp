/*
 * Creates the Direct3D 9 object and device from the configuration, and filters state changes on
 * their way to that device. The setters compare each request with a remembered value and skip the
 * call when nothing changes, so code that sets the same states directly on the device makes the
 * memory disagree with it. The cache is one unlocked global shared by all setters. RE_InitDevices
 * has to run before any setter, and ReleaseDevices returns the cache to its starting state.
 */
#include "render/RE_D3D.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "platform/PL_System.h"

IDirect3D9* gD3D = nullptr;
IDirect3DDevice9* gD3DDevice = nullptr;
D3DPRESENT_PARAMETERS gPresentParameters{};
D3DDISPLAYMODE gDesktopDisplayMode{};

namespace {

// Marks a cached value as not known; it matches no ordinary state, so the next request goes
// through to the device.
constexpr DWORD kUnknown = 0xFFFFFFFF;
constexpr D3DTEXTURESTAGESTATETYPE kCachedStageTypes[] = {D3DTSS_COLOROP,       D3DTSS_COLORARG1,
                                                          D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,
                                                          D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
constexpr D3DSAMPLERSTATETYPE kCachedSamplerTypes[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER};

// The pointers are plain copies without a reference of their own. They start null, which matches a
// new device with nothing bound.
struct StateCache {
  DWORD stageStates[kCachedStages][std::size(kCachedStageTypes)];
  DWORD samplerStates[kCachedStages][std::size(kCachedSamplerTypes)];
  IDirect3DBaseTexture9* textures[kCachedStages] = {};
  DWORD fvf = kUnknown;
  IDirect3DVertexBuffer9* stream0 = nullptr;
  DWORD stream0Stride = kUnknown;
  IDirect3DPixelShader9* pixelShader = nullptr;
  StateCache() {
    // Filling every byte with 0xFF makes each DWORD equal to kUnknown.
    std::memset(stageStates, 0xFF, sizeof stageStates);
    std::memset(samplerStates, 0xFF, sizeof samplerStates);
  }
};
StateCache gCache;

// Position of a state in a cached list, or -1 for a state that is not cached and must go straight
// to the device.
template <typename T, size_t N>
int slotOf(const T (&types)[N], T type) {
  for (size_t i = 0; i < N; ++i)
    if (types[i] == type) return static_cast<int>(i);
  return -1;
}

std::string upperCase(std::string text) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

D3DRoutineClass::~D3DRoutineClass() {
  if (renderTargetSurface_) renderTargetSurface_->Release();
}

// Does nothing and returns 0 while a Direct3D object exists. Otherwise the result is that of the
// multisample check, not of device creation; a device that cannot be created ends in the setup
// path instead.
HRESULT D3DRoutineClass::RE_InitDevices(HWND window) {
  if (gD3D) return 0;
  gD3D = Direct3DCreate9(D3D_SDK_VERSION | D3D_SDK_DEBUG_BIT);
  if (!gD3D) ReportError("Failed RE_InitDevices.Direct3DCreate (D3D_SDK_VERSION)", "mhl");
  const TConfigRecord& config = gConfig;
  const auto multisample = static_cast<D3DMULTISAMPLE_TYPE>(config.multisample);
  const HRESULT multisampleResult =
      gD3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, FALSE, multisample, nullptr);
  // When the check fails the flag stays as it is, and the present parameters fall back to no
  // multisampling.
  if (multisampleResult == 0) multisampleSupported_ = true;

  UINT chosen = 0;
  int perfHud = -1;
  D3DADAPTER_IDENTIFIER9 identifier{};
  for (UINT n = 0; n < gD3D->GetAdapterCount(); ++n) {
    std::memset(&identifier, 0, sizeof identifier);
    gD3D->GetAdapterIdentifier(n, 0, &identifier);
    identifier.Description[sizeof identifier.Description - 1] = 0;
    const std::string description = identifier.Description;
    // An adapter setting of -1 skips the match and leaves adapter 0. If several adapters share the
    // configured description, the last one seen is taken.
    if (config.adapter != -1 && description == config.adapterDescription) chosen = n;
    // An adapter with this text in its name overrides the configured one and ends the search.
    if (upperCase(description).find("NVIDIA NVPERF") != std::string::npos) {
      perfHud = static_cast<int>(n);
      break;
    }
  }

  const auto deviceType = static_cast<D3DDEVTYPE>(config.deviceType);
  const D3DMULTISAMPLE_TYPE presentMultisample = multisampleSupported_ ? multisample : D3DMULTISAMPLE_NONE;
  std::memset(&gPresentParameters, 0, sizeof gPresentParameters);
  // Any full-screen byte but 1 is taken as windowed: the safer of the two.
  if (config.fullScreen == 1) {
    const auto format = static_cast<D3DFORMAT>(config.backBufferFormat);
    // Full screen uses the same format for display and back buffer, so the pair is tested before
    // the device is created.
    if (gD3D->CheckDeviceType(0, deviceType, format, format, FALSE) != 0) {
      platform::MessageBox("d3d.CheckDeviceType failed", "error", platform::MessageIcon::Error);
      gCore->RunSetupAndHalt(true);
    }
    gPresentParameters.BackBufferWidth = config.width;
    gPresentParameters.BackBufferHeight = config.height;
    gPresentParameters.BackBufferFormat = format;
    gPresentParameters.BackBufferCount = 1;
    gPresentParameters.Windowed = FALSE;
  } else {
    CheckResult(gD3D->GetAdapterDisplayMode(0, &gDesktopDisplayMode),
                "Failed RE_InitDevices.GetDisplayAdapter(wm): ", "mhl");
    // With a window the size fields stay 0, which tells Direct3D to use the client area;
    // CreateDevice writes the resulting size back into this structure.
    gPresentParameters.Windowed = TRUE;
    gPresentParameters.BackBufferFormat = gDesktopDisplayMode.Format;
    // The size comes from the window; a headless run has none, and its back
    // buffer is the screen the window would have been, which the interface
    // lays its viewports out on.
    if (!window) {
      gPresentParameters.BackBufferWidth = config.width;
      gPresentParameters.BackBufferHeight = config.height;
    }
  }
  gPresentParameters.MultiSampleType = presentMultisample;
  // Direct3D 9 accepts multisampling only with the discard swap effect, so this must not change
  // while MultiSampleType can be set. After Present the back buffer's contents are undefined.
  gPresentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  gPresentParameters.hDeviceWindow = window;
  gPresentParameters.EnableAutoDepthStencil = UseDepthBuffer;
  gPresentParameters.AutoDepthStencilFormat = static_cast<D3DFORMAT>(config.depthFormat);
  // Present does not wait for the vertical retrace, so the frame rate is not held to the
  // display's.
  gPresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

  const UINT adapter = perfHud >= 0 ? static_cast<UINT>(perfHud) : chosen;
  // Tried in order, from vertex processing on the graphics hardware to all of it on the processor;
  // the first that succeeds is kept. The multithreaded flag makes Direct3D serialize calls from
  // several threads.
  const DWORD behaviours[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                              D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED};
  for (DWORD behaviour : behaviours) {
    if (gD3D->CreateDevice(adapter, deviceType, window, behaviour, &gPresentParameters, &gD3DDevice) == 0) break;
    // Keeps the pointer null after a failed try, which is what the check after the loop depends
    // on.
    gD3DDevice = nullptr;
  }
  if (!gD3DDevice) {
    platform::MessageBox("d3d.CreateDevice failed(" + std::string(identifier.Description) + ")", "error",
                         platform::MessageIcon::Error);
    gCore->RunSetupAndHalt(true);
  }
  // GetRenderTarget adds a reference to the surface; the destructor gives it back.
  CheckResult(gD3DDevice->GetRenderTarget(0, &renderTargetSurface_),
              "d3dd.GetRenderTarget(0,DeviceRenderTargetSurface)", "mhl");
  // Needs the device, because it also sends three render states to it.
  RE_ResetStateCache();
  if (config.multisample != 0)
    CheckResult(gD3DDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1),
                "d3dd.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,$1)", "mhl");
  return multisampleResult;
}

void D3DRoutineClass::ReleaseDevices() {
  // A second call, or one before a device exists, leaves at once.
  if (!gD3D || !gD3DDevice) return;
  gD3D->Release();
  gD3D = nullptr;
  gD3DDevice->Release();
  gD3DDevice = nullptr;
  // The device is gone: nothing the cache remembers is bound any more.
  gCache = StateCache();
  platform::Sleep(2000);
}

// Forgets the stage and sampler states, so the next request for each reaches the device even with
// an unchanged value. Textures, vertex format, stream and pixel shader keep their remembered
// values.
void RE_ResetStateCache() {
  std::memset(gCache.stageStates, 0xFF, sizeof gCache.stageStates);
  std::memset(gCache.samplerStates, 0xFF, sizeof gCache.samplerStates);
  RE_SetRenderState(D3DRS_DITHERENABLE, TRUE);
  RE_SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  RE_SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
}

// Touches only the memory, not the device's bindings, and so can run before a device exists. Any
// non-null texture set afterwards is sent again.
void RE_ClearTextureCache() {
  for (auto& texture : gCache.textures) texture = nullptr;
}

void RE_ForgetStreamCache() {
  gCache.fvf = kUnknown;
  gCache.stream0 = nullptr;
  // The unknown stride alone makes the next comparison for stream 0 fail, even when the buffer
  // asked for is null.
  gCache.stream0Stride = kUnknown;
}

// Render states are not cached: each call reaches the device.
void RE_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  gD3DDevice->SetRenderState(state, value);
}

void RE_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  const int slot = slotOf(kCachedStageTypes, type);
  // Only listed states on the first kCachedStages stages are filtered. Setting D3DTSS_COLOROP on
  // stage 0 twice to one value calls the device once; an unlisted state calls it twice.
  if (slot >= 0 && stage < kCachedStages) {
    if (gCache.stageStates[stage][slot] == value) return;
    // Remembered before the device call, whose result is not examined.
    gCache.stageStates[stage][slot] = value;
  }
  gD3DDevice->SetTextureStageState(stage, type, value);
}

void RE_SetSamplerState(DWORD stage, D3DSAMPLERSTATETYPE type, DWORD value) {
  const int slot = slotOf(kCachedSamplerTypes, type);
  if (slot >= 0 && stage < kCachedStages) {
    if (gCache.samplerStates[stage][slot] == value) return;
    gCache.samplerStates[stage][slot] = value;
  }
  gD3DDevice->SetSamplerState(stage, type, value);
}

void RE_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  const uint16_t index = static_cast<uint16_t>(stage);
  if (index < kCachedStages) {
    if (gCache.textures[index] == texture) return;
    gCache.textures[index] = texture;
  }
  gD3DDevice->SetTexture(index, texture);
}

void RE_SetFVF(DWORD fvf) {
  if (gCache.fvf == fvf) return;
  gCache.fvf = fvf;
  gD3DDevice->SetFVF(fvf);
}

void RE_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT stride) {
  // Only stream 0 is remembered; the others pass straight through. The offset is 0 in both paths,
  // so buffer and stride are enough to recognise a repeat.
  if (stream != 0) {
    gD3DDevice->SetStreamSource(stream, buffer, 0, stride);
    return;
  }
  if (gCache.stream0 == buffer && gCache.stream0Stride == stride) return;
  gCache.stream0 = buffer;
  gCache.stream0Stride = stride;
  gD3DDevice->SetStreamSource(0, buffer, 0, stride);
}

void RE_SetPixelShader(IDirect3DPixelShader9* shader) {
  // Null takes part like any shader: the first null after a shader is sent and returns the device
  // to fixed-function pixel processing, and a repeated null is skipped.
  if (gCache.pixelShader == shader) return;
  gCache.pixelShader = shader;
  gD3DDevice->SetPixelShader(shader);
}
