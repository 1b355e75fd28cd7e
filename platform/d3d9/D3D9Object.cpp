// The Direct3D object: one adapter (the GL renderer, or the null device),
// truthful format and multisample checks, and device creation.
#include <algorithm>
#include <cstring>

#include "platform/PL_System.h"
#include "platform/d3d9/D3D9Internal.h"

namespace d3d9 {

// Display side of the GL adapter (GL backend file).
bool GLDesktopMode(D3DDISPLAYMODE& mode);
std::vector<D3DDISPLAYMODE> GLDisplayModes();
UINT GLMaxSamples();

namespace {

// A display mode has no alpha, so A8R8G8B8 is missing here. The format checks, the mode count and
// the back-buffer test all build on this pair.
bool isDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}
// A back buffer may carry alpha even though the display can't: A8R8G8B8 passes here and fails as a
// display format.
bool isBackBufferFormat(D3DFORMAT format) {
  return isDisplayFormat(format) || format == D3DFMT_A8R8G8B8;
}
bool isDepthFormat(D3DFORMAT format) {
  return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

// The adapter object behind both entry points at the end. The null_ flag, set once at
// construction, picks where modes, caps, the sample limit and the device's backend come from. The
// format checks don't look at it, so a format accepted on the null device is accepted on the GL
// one too.
class Direct3D : public RefCounted<IDirect3D9> {
 public:
  explicit Direct3D(bool null) : null_(null) {}

  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    const AdapterInfo& info = Info();
    // Clearing the whole struct first gives each string its terminating zero, because the strncpy
    // calls stop one character short of the array and may not write one. Fields not set below read
    // as zero.
    std::memset(identifier, 0, sizeof *identifier);
    std::strncpy(identifier->Driver, info.vendor.c_str(), sizeof identifier->Driver - 1);
    std::strncpy(identifier->Description, info.renderer.c_str(), sizeof identifier->Description - 1);
    std::strncpy(identifier->DeviceName, "\\\\.\\DISPLAY1", sizeof identifier->DeviceName - 1);
    return S_OK;
  }

  // An unknown format or adapter counts as zero modes, since the return type leaves no room for an
  // error code.
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter != 0 || !isDisplayFormat(format)) return 0;
    return UINT(Modes(format).size());
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    // The list is built anew on each call, so a mode index holds only as long as the display
    // reports the same modes as when they were counted.
    std::vector<D3DDISPLAYMODE> modes = Modes(format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    return S_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    // The null desktop is fixed and equals the largest entry of the null mode list in Modes.
    if (null_) {
      *mode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
      return S_OK;
    }
    return GLDesktopMode(*mode) ? S_OK : Refuse(D3DERR_NOTAVAILABLE, "GetAdapterDisplayMode: no display");
  }

  // The unnamed BOOL, which asks about windowed mode, is ignored: windowed and full-screen get the
  // same answer.
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                          BOOL) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!isDisplayFormat(displayFormat) || !isBackBufferFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
    return S_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL || !isDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Usage is settled in order: depth first, then render target, and only plain textures and
    // surfaces reach the conversion test below.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return isDepthFormat(checkFormat) ? S_OK : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
      return resourceType == D3DRTYPE_TEXTURE && isBackBufferFormat(checkFormat) ? S_OK : D3DERR_NOTAVAILABLE;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
    // Support is found by trial: a 4x4 image of zeros is converted, and the format counts as
    // supported if that works. 4x4 pixels is one whole block of a compressed format, and 64 bytes
    // hold 16 pixels of 4 bytes on the output side. The bit count is tested first, so a format
    // without one is never converted.
    std::vector<uint8_t> zero(64, 0), out(64);
    return FormatBitsPerPixel(checkFormat) && ConvertToBGRA8(checkFormat, 4, 4, zero.data(), out.data())
               ? S_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL,
                                     D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // Zeroed before the checks that can refuse the format or type, so those refusals leave a level
    // count of 0.
    if (qualityLevels) *qualityLevels = 0;
    if (deviceType != D3DDEVTYPE_HAL || !isBackBufferFormat(surfaceFormat)) return D3DERR_NOTAVAILABLE;
    const UINT maxSamples = MaxSamples();
    if (type == D3DMULTISAMPLE_NONE) {
      if (qualityLevels) *qualityLevels = 1;
      return S_OK;
    }
    // NONMASKABLE has the enum value 1, so it must be handled before the numeric comparison below,
    // which would accept it even with a limit of one sample. It needs at least two samples and
    // offers one quality level.
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
      if (qualityLevels) *qualityLevels = maxSamples >= 2 ? 1 : 0;
      return maxSamples >= 2 ? S_OK : D3DERR_NOTAVAILABLE;
    }
    // From 2 to 16 the enum value is the sample count itself. With the null device's limit of 4,
    // types 2, 3 and 4 pass and 8 is refused.
    if (type > 16 || type > maxSamples) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = 1;
    return S_OK;
  }

  // There are no forbidden pairs: each supported depth format goes with each back-buffer format,
  // so testing the parts one by one is enough.
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT renderTarget,
                                 D3DFORMAT depthStencil) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    return deviceType == D3DDEVTYPE_HAL && isDisplayFormat(adapterFormat) && isBackBufferFormat(renderTarget) &&
                   isDepthFormat(depthStencil)
               ? S_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *caps = Info().caps;
    return S_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
    // After this check a failing call leaves a null device pointer and the caller's parameters as
    // they were, because params is written only once the backend exists.
    if (!device || !params) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL)
      return Refuse(D3DERR_NOTAVAILABLE, "CreateDevice: one adapter with a HAL device");
    // Masking drops unrelated flags, and the equality tests then demand exactly one bit. SOFTWARE
    // and HARDWARE together equal none of the three values, and neither does zero, so both are
    // refused.
    const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
      return Refuse(D3DERR_INVALIDCALL, "CreateDevice: exactly one vertex-processing mode must be asked for");
    // Defaults are filled into a copy, so a refusal halfway never shows the caller half-resolved
    // values.
    D3DPRESENT_PARAMETERS resolved = *params;
    if (!resolved.hDeviceWindow) resolved.hDeviceWindow = focusWindow;
    // An unknown format means "take the default" in a window only. In full screen it stays unknown
    // and the next check refuses it.
    if (resolved.BackBufferFormat == D3DFMT_UNKNOWN && resolved.Windowed) resolved.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!isBackBufferFormat(resolved.BackBufferFormat))
      return Refuse(D3DERR_NOTAVAILABLE, "CreateDevice: back-buffer format " +
                                             std::to_string(resolved.BackBufferFormat) + " is not supported");
    // The depth format matters only when an automatic depth buffer is asked for; otherwise the
    // field may hold anything.
    if (resolved.EnableAutoDepthStencil && !isDepthFormat(resolved.AutoDepthStencilFormat))
      return Refuse(D3DERR_NOTAVAILABLE, "CreateDevice: depth format " +
                                             std::to_string(resolved.AutoDepthStencilFormat) + " is not supported");
    if (resolved.MultiSampleType > 16 || resolved.BackBufferCount > 1)
      return Refuse(D3DERR_INVALIDCALL, "CreateDevice: multisample type or back-buffer count out of range");
    // Zero is accepted and means one back buffer, and the caller reads the 1 back from params.
    if (resolved.BackBufferCount == 0) resolved.BackBufferCount = 1;
    UINT width = resolved.BackBufferWidth, height = resolved.BackBufferHeight;
    // Both devices take the window's size alike, so they accept the same
    // viewports; only the null device may go without a window.
    if ((width == 0 || height == 0) && resolved.hDeviceWindow) WindowClientSize(resolved.hDeviceWindow, width, height);
    std::unique_ptr<Backend> backend;
    if (null_) {
      // Each side falls back on its own: without a window, a request for 800 by 0 becomes 800 by
      // 480.
      if (width == 0) width = 640;
      if (height == 0) height = 480;
      backend = MakeNullBackend();
    } else {
      if (!resolved.hDeviceWindow) return Refuse(D3DERR_INVALIDCALL, "CreateDevice: no window");
      // The size goes in separately because resolved still holds the caller's numbers, which may
      // be zero; it gets the final ones below.
      backend = MakeGLBackend(resolved.hDeviceWindow, resolved, width, height);
      if (!backend) return D3DERR_NOTAVAILABLE;
    }
    // Stored before params is written back, so the caller learns the size really used.
    resolved.BackBufferWidth = width;
    resolved.BackBufferHeight = height;
    *params = resolved;
    *device = new Device(this, std::move(backend), resolved, width, height, Info());
    return S_OK;
  }

 private:
  const AdapterInfo& Info() const { return null_ ? NullAdapterInfo() : GLAdapterInfo(); }
  UINT MaxSamples() const { return null_ ? 4 : GLMaxSamples(); }
  std::vector<D3DDISPLAYMODE> Modes(D3DFORMAT format) const {
    std::vector<D3DDISPLAYMODE> modes;
    if (null_) {
      modes = {{640, 480, 60, 0}, {800, 600, 60, 0}, {1024, 768, 60, 0}};
    } else {
      modes = GLDisplayModes();
    }
    // Each entry is stamped with the requested format. The null list above leaves that field at 0
    // and relies on this.
    for (auto& mode : modes) mode.Format = format;
    return modes;
  }

  bool null_;
};

}  // namespace

// Built by the lambda on the first call and kept until the program ends, so the reference can be
// held. The language makes this first call thread-safe.
const AdapterInfo& NullAdapterInfo() {
  static const AdapterInfo info = [] {
    AdapterInfo made;
    D3DCAPS9& caps = made.caps;
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxTextureAspectRatio = 4096;
    caps.MaxAnisotropy = 16;
    // The low part of FVFCaps is a number, the count of texture coordinate sets, here 8; the flag
    // adds per-vertex point size.
    caps.FVFCaps = D3DFVFCAPS_PSIZE | 8;
    caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = kD3DMaxTextureStages;
    caps.MaxActiveLights = kD3DMaxActiveLights;
    caps.MaxUserClipPlanes = kD3DMaxClipPlanes;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.PixelShader1xMaxValue = 8.0f;
    caps.NumSimultaneousRTs = 1;
    // These are the minimums of pixel shader 2.0: 64 arithmetic plus 32 texture instructions make
    // 96 slots, with 12 temporary registers.
    caps.PS20Caps.NumInstructionSlots = 96;
    caps.PS20Caps.NumTemps = 12;
    return made;
  }();
  return info;
}

}  // namespace d3d9

// The debug bit is masked off, so programs built against the debug runtime pass too. With any
// other version the caller gets null and must test for it. Headless mode is read once here, and
// the object keeps that choice.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if ((sdkVersion & ~D3D_SDK_DEBUG_BIT) != D3D_SDK_VERSION) return nullptr;
  return new d3d9::Direct3D(platform::IsHeadless());
}

// Gives the null device even where a display exists, and checks no SDK version.
IDirect3D9* Direct3DCreate9Null() {
  return new d3d9::Direct3D(true);
}
