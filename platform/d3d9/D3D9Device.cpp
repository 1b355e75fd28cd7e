// The Direct3D 9 device: keeps every state, transform and resource exactly
// as Direct3D does, checks each call, and hands clears, draws and read-backs
// to its backend (OpenGL or null). The null device also records its calls.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/PL_D3DXMath.h"
#include "platform/d3d9/D3D9Internal.h"

namespace d3d9 {
namespace {

// Float-valued render states travel as DWORDs, so the bit pattern is copied, not the number
// converted: 1.0f becomes 0x3F800000, not 1. memcpy does this without breaking aliasing rules.
DWORD floatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

D3DMATRIX identityMatrix() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// The argText overloads turn one call argument into log text. Record picks one by argument type,
// so a new parameter type in a recorded method needs an overload or an implicit conversion to one
// of these.
std::string argText(uint32_t value) {
  return std::to_string(value);
}
std::string argText(int32_t value) {
  return std::to_string(value);
}
// %g keeps six significant digits and drops trailing zeros, so 1.0f is logged as "1" and 0.5f as
// "0.5". A log line therefore cannot tell apart floats that differ only beyond that.
std::string argText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}
// Pointers print as "@" and the address in lower-case hex, or "null". D3D9CallLogPointer returns
// the same text, so a caller can build the line it expects to find in the log.
std::string argText(const void* pointer) {
  if (!pointer) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "@%" PRIxPTR, reinterpret_cast<uintptr_t>(pointer));
  return text;
}

// Render states the backends apply; any other state may only be set to its
// Direct3D default.
bool isSupportedRenderState(DWORD state) {
  switch (state) {
    case D3DRS_ZENABLE:
    case D3DRS_FILLMODE:
    case D3DRS_SHADEMODE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_CULLMODE:
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAREF:
    case D3DRS_ALPHAFUNC:
    case D3DRS_DITHERENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_AMBIENT:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_CLIPPLANEENABLE:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSPRITEENABLE:
    case D3DRS_POINTSCALEENABLE:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_BLENDOP:
      return true;
    default:
      return false;
  }
}

// False when the value is outside what the state means.
bool isValidRenderStateValue(DWORD state, DWORD value) {
  switch (state) {
    case D3DRS_ZENABLE:
      // D3DZB_TRUE is 1, so the w-buffer setting, 2, is refused.
      return value <= D3DZB_TRUE;
    case D3DRS_FILLMODE:
      return value >= D3DFILL_POINT && value <= D3DFILL_SOLID;
    case D3DRS_SHADEMODE:
      return value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
      // The range ends at D3DBLEND_SRCALPHASAT, which shuts out the BOTH... modes and the constant
      // blend factor that follow it in the enum.
      return value >= D3DBLEND_ZERO && value <= D3DBLEND_SRCALPHASAT;
    case D3DRS_CULLMODE:
      return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
      return value >= D3DCMP_NEVER && value <= D3DCMP_ALWAYS;
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
      return value <= D3DFOG_LINEAR;
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
      return value <= D3DMCS_COLOR2;
    case D3DRS_BLENDOP:
      return value >= D3DBLENDOP_ADD && value <= D3DBLENDOP_MAX;
    case D3DRS_CLIPPLANEENABLE:
      // One bit per plane: with planes 0 to 5 the largest mask is 63, and 64 would name a plane
      // that does not exist.
      return value < (1u << kD3DMaxClipPlanes);
    case D3DRS_ALPHAREF:
      // The reference is compared with an 8-bit alpha, so only 0 to 255 has a meaning.
      return value <= 0xFF;
    default:
      return true;
  }
}

// Texture-stage operations accepted for colour. SetTextureStageState uses the same list for alpha
// but takes D3DTOP_DOTPRODUCT3 out there.
bool isSupportedOp(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
    case D3DTOP_DOTPRODUCT3:
      return true;
    default:
      return false;
  }
}

bool isSupportedArg(DWORD arg) {
  // Bits outside the source field and the two modifiers refuse the argument at once. D3DTA_TEXTURE
  // | D3DTA_COMPLEMENT is 0x12: no foreign bit, source 2, so it passes; the specular, temporary
  // and constant sources fail the test below.
  if (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) return false;
  DWORD source = arg & D3DTA_SELECTMASK;
  return source == D3DTA_DIFFUSE || source == D3DTA_CURRENT || source == D3DTA_TEXTURE || source == D3DTA_TFACTOR;
}

// Number of vertices, or of indices in an indexed draw, that a primitive count consumes: 4
// triangles take 12 as a list but 6 as a strip or fan. The arithmetic is 32-bit, so the draw
// methods cap the count with TooManyPrimitives first.
UINT verticesOf(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitives;
    case D3DPT_LINELIST:
      return primitives * 2;
    case D3DPT_LINESTRIP:
      // Strips and fans give a non-zero result even for 0 primitives, so callers must test the
      // primitive count itself, not this result, to see that nothing is drawn.
      return primitives + 1;
    case D3DPT_TRIANGLELIST:
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitives + 2;
    default:
      // An unknown type counts as 0 vertices here; SubmitDraw is where it gets refused.
      return 0;
  }
}

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

namespace {
// Read once, when a Device is constructed; storing a new value leaves existing devices as they
// are. It is atomic because the setter may run on another thread than the one creating a device.
std::atomic<bool> recordByDefault{true};
}  // namespace

// ---------------------------------------------------------------------------
Device::Device(IDirect3D9* owner, std::unique_ptr<Backend> backend, const D3DPRESENT_PARAMETERS& params, UINT width,
               UINT height, const AdapterInfo& adapter)
    : owner_(owner),
      backend_(std::move(backend)),
      params_(params),
      adapter_(adapter),
      recording_(backend_->IsNull() && recordByDefault.load()),
      link_(std::make_shared<DeviceLink>()) {
  // The link is handed to each resource created here and shared with it, so a resource can outlive
  // the device and still learn, through link_->device, whether the device exists. Note that
  // recording_ is initialised from backend_, so backend_ has to stay declared before it in the
  // class.
  link_->device = this;
  // The device keeps its IDirect3D9 alive, as GetDisplayMode asks it; the destructor gives the
  // reference back last.
  owner_->AddRef();
  // The size passed in replaces the one in the caller's parameters, so params_ holds the size the
  // back buffer really has.
  params_.BackBufferWidth = width;
  params_.BackBufferHeight = height;
  D3DSURFACE_DESC colour{params_.BackBufferFormat,
                         D3DRTYPE_SURFACE,
                         D3DUSAGE_RENDERTARGET,
                         D3DPOOL_DEFAULT,
                         params_.MultiSampleType,
                         0,
                         width,
                         height};
  // The reference from new belongs to backBuffer_ itself. ResetStates takes a second one for the
  // current render-target slot, and the destructor releases both.
  backBuffer_ = new Surface(link_, nullptr, 0, colour);
  backBuffer_->MarkBackBuffer();
  if (params_.EnableAutoDepthStencil) {
    // The depth buffer copies size and multisampling from the back buffer, so the two always
    // match; only format and usage differ.
    D3DSURFACE_DESC depth = colour;
    depth.Format = params_.AutoDepthStencilFormat;
    depth.Usage = D3DUSAGE_DEPTHSTENCIL;
    autoDepth_ = new Surface(link_, nullptr, 0, depth);
  }
  // Must come after both surfaces exist, as it binds them and sizes the viewport from the back
  // buffer.
  ResetStates();
}

Device::~Device() {
  // Each pointer in state_ owns one reference, taken by the matching Set method or by ResetStates.
  // They are dropped first, while the link still names this device and the backend still exists.
  for (Texture*& texture : state_.textures)
    if (texture) texture->Release();
  if (state_.stream0) state_.stream0->Release();
  if (state_.indices) state_.indices->Release();
  if (state_.pixelShader) state_.pixelShader->Release();
  if (state_.renderTarget) state_.renderTarget->Release();
  if (state_.depthStencil) state_.depthStencil->Release();
  backBuffer_->Release();
  if (autoDepth_) autoDepth_->Release();
  {
    // From here on a surviving resource finds a null device. The mutex keeps this from happening
    // while another thread holds it to use link_->device.
    std::lock_guard<std::mutex> guard(link_->mutex);
    link_->device = nullptr;
  }
  // The backend goes only after the link is cleared, so nothing that looks through the link can
  // reach a device whose backend is gone.
  backend_.reset();
  owner_->Release();
}

// Appends one line such as "SetRenderState(7,1)" to the call log. Methods call it before their
// checks, so refused calls are logged too. With recording off, it returns before any text is
// built.
template <class... Args>
void Device::Record(const char* method, Args... args) {
  if (!recording_) return;
  std::string line = method;
  line += '(';
  bool first = true;
  ((line += (first ? "" : ","), line += argText(args), first = false), ...);
  line += ')';
  // A headless game records every frame: keep the newest calls only, so a
  // long run does not grow without end. Tests look at far fewer lines.
  if (callLog_.size() >= kMaxCallLogLines) callLog_.erase(callLog_.begin(), callLog_.begin() + kMaxCallLogLines / 2);
  callLog_.push_back(std::move(line));
}

// Puts the Direct3D defaults into state_. It overwrites the render-target and depth slots without
// releasing them and leaves bound textures and buffers alone, so it fits only a new device whose
// slots are still empty, as in the constructor.
void Device::ResetStates() {
  DeviceState& s = state_;
  auto& rs = s.renderStates;
  // States not named below default to 0. These values also act as the only accepted ones for
  // states that isSupportedRenderState leaves out.
  rs.fill(0);
  // Depth testing starts on only if the device was created with its own depth buffer, as Direct3D
  // specifies.
  rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = floatBits(0.0f);
  rs[D3DRS_FOGEND] = floatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = floatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  // This state is not in the supported list, so SetRenderState accepts 0xFFFFFFFF for it and
  // nothing else.
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
  // One bit each for red, green, blue and alpha: all four channels are written.
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
    auto& ts = s.stageStates[stage];
    ts.fill(0);
    // Only stage 0 is active: it multiplies the texture by the current colour, and the disabled
    // stage 1 ends the chain.
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the texture-coordinate set of its own number.
    ts[D3DTSS_TEXCOORDINDEX] = stage;
    ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    auto& ss = s.samplerStates[stage];
    ss.fill(0);
    ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // The three matrices start as identity, not as the zeros an empty struct would give, which would
  // collapse each vertex to nothing.
  s.world = s.view = s.projection = identityMatrix();
  s.renderTarget = backBuffer_;
  // The state slot holds its own reference, apart from the one in backBuffer_, so SetRenderTarget
  // can release the slot without destroying the back buffer.
  backBuffer_->AddRef();
  s.depthStencil = autoDepth_;
  if (autoDepth_) autoDepth_->AddRef();
  SetDefaultViewport(backBuffer_->Desc());
  // Nothing has been sent to the backend yet, so each render state and, below, each of the eight
  // stages is marked as changed.
  s.dirtyRenderStates.set();
  s.dirtyStages = 0xFF;
}

// Covers the whole target with depth 0 to 1. Direct3D does this whenever the render target
// changes, so SetRenderTarget uses it too.
void Device::SetDefaultViewport(const D3DSURFACE_DESC& target) {
  state_.viewport = D3DVIEWPORT9{0, 0, target.Width, target.Height, 0.0f, 1.0f};
  state_.dirtyViewport = true;
}

// ---------------------------------------------------------------------------
HRESULT Device::TestCooperativeLevel() {
  return S_OK;
}

// A fixed 536,870,912 bytes, whatever has been created; a caller that measures texture sizes by
// the drop in this figure sees none.
UINT Device::GetAvailableTextureMem() {
  return 512u << 20;
}

// Nothing is evicted: the call is logged and reported as done.
HRESULT Device::EvictManagedResources() {
  Record("EvictManagedResources");
  return S_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = adapter_.caps;
  return S_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  return owner_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, mode);
}

// The parameters are ignored and the device keeps its state and resources, so a caller must treat
// the failure as "unchanged", not as a lost device.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS*) {
  Record("Reset");
  return Refuse(D3DERR_NOTAVAILABLE, "Reset is not supported (the device is never lost)");
}

// The call is refused if it asks for part of the buffer or another window, as the backend's
// Present takes no such arguments. Whether a scene is open is not checked.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) {
  Record("Present");
  if (sourceRect || destRect || destWindow || dirtyRegion)
    return Refuse(D3DERR_INVALIDCALL, "Present: only the whole back buffer to the device window is supported");
  return backend_->Present();
}

// The out pointer is nulled before the checks, so it never keeps a stale value on refusal. On
// success the caller owns one reference and must release it; the other Get methods that return an
// object work the same way.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
    return Refuse(D3DERR_INVALIDCALL, "GetBackBuffer: one swap chain with one back buffer");
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return S_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  Record("CreateTexture", width, height, levels, usage, format, pool);
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Prefix for the refusals below, so each message names the size and format that failed.
  const std::string what = "CreateTexture(" + std::to_string(width) + "x" + std::to_string(height) + ", format " +
                           std::to_string(format) + ")";
  if (sharedHandle) return Refuse(D3DERR_INVALIDCALL, what + ": shared handles are not supported");
  // Zero sizes are stopped here, so the mip count below always starts from a side of at least 1.
  if (width == 0 || height == 0 || width > adapter_.caps.MaxTextureWidth || height > adapter_.caps.MaxTextureHeight)
    return Refuse(D3DERR_INVALIDCALL, what + ": size outside the device's limits");
  if (pool > D3DPOOL_SCRATCH) return Refuse(D3DERR_INVALIDCALL, what + ": unknown pool");
  // Other usages, such as depth-stencil textures or automatic mipmaps, are refused, not ignored,
  // so the caller can fall back.
  if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY))
    return Refuse(D3DERR_NOTAVAILABLE, what + ": usage " + hex(usage) + " is not supported");
  const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
  if (renderTarget && pool != D3DPOOL_DEFAULT)
    return Refuse(D3DERR_INVALIDCALL, what + ": render targets live in the default pool");
  if (renderTarget && format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5)
    return Refuse(D3DERR_NOTAVAILABLE, what + ": render-target format not supported");
  // Tries the format out on one 4 x 4 image of zeros: ConvertToBGRA8 reports whether it can decode
  // it. The output needs 4 x 4 pixels of 4 bytes, 64 in all; 4 x 4 is also one block of the
  // compressed DXT formats.
  std::vector<uint8_t> probe(4 * 16);
  std::vector<uint8_t> zero(FormatLevelBytes(format, 4, 4) + 16, 0);
  if (FormatBitsPerPixel(format) == 0 || !ConvertToBGRA8(format, 4, 4, zero.data(), probe.data()))
    return Refuse(D3DERR_NOTAVAILABLE, what + ": format not supported");
  UINT fullChain = 1;
  // Counts the levels down to 1 x 1, following the longer side. For 256 x 64 the side halves 8
  // times, giving 9 levels; an odd side rounds down, so 100 gives 50, 25, 12, 6, 3, 1 and 7
  // levels.
  for (UINT side = std::max(width, height); side > 1; side >>= 1) ++fullChain;
  // 0 asks for the full chain, as in Direct3D; a number beyond the chain is cut to it instead of
  // being refused.
  if (levels == 0 || levels > fullChain) levels = fullChain;
  // A render target gets one level whatever was asked for, so a caller that wants the real count
  // has to query the texture.
  if (renderTarget) levels = 1;
  auto* made = new Texture(link_, width, height, levels, usage, format, pool);
  if (renderTarget) {
    // The backend may be unable to draw to this texture. That is found out here, at creation, and
    // the new texture is released; the caller's pointer is still null then.
    HRESULT result = backend_->PrepareRenderTarget(*made);
    if (FAILED(result)) {
      made->Release();
      return result;
    }
  }
  *texture = made;
  return S_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* sharedHandle) {
  Record("CreateVertexBuffer", length, usage, fvf, pool);
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Usage and vertex format are stored as given; a draw goes by the format from SetFVF, not by the
  // buffer's own.
  if (length == 0 || pool > D3DPOOL_SCRATCH || sharedHandle)
    return Refuse(D3DERR_INVALIDCALL, "CreateVertexBuffer: empty buffer, unknown pool or shared handle");
  *buffer = new VertexBuffer(link_, length, usage, fvf, pool);
  return S_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
  Record("CreateIndexBuffer", length, usage, format, pool);
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SCRATCH || sharedHandle)
    return Refuse(D3DERR_INVALIDCALL, "CreateIndexBuffer: empty buffer, unknown pool or shared handle");
  // The rest of the code takes "not INDEX16" to mean 4 bytes per index, so no third format may get
  // in.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
    return Refuse(D3DERR_INVALIDCALL, "CreateIndexBuffer: format " + std::to_string(format) + " is no index format");
  *buffer = new IndexBuffer(link_, length, usage, format, pool);
  return S_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  Record("CreateOffscreenPlainSurface", width, height, format, pool);
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Only memory the CPU reads is offered, which is what GetRenderTargetData needs as its
  // destination.
  if (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)
    return Refuse(D3DERR_NOTAVAILABLE, "CreateOffscreenPlainSurface: only system-memory surfaces are supported");
  if (width == 0 || height == 0 || FormatBitsPerPixel(format) == 0 || sharedHandle)
    return Refuse(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface: empty size or unknown format");
  *surface = new Surface(link_, nullptr, 0, D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, 0, pool, 0, 0, width, height});
  return S_OK;
}

// Copies a render target into system memory through the backend. The destination is either a plain
// surface with its own bytes or a level of a texture, and the two need different handling at the
// end.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
  Record("GetRenderTargetData", static_cast<const void*>(renderTarget), static_cast<const void*>(destSurface));
  auto* source = static_cast<Surface*>(renderTarget);
  auto* dest = static_cast<Surface*>(destSurface);
  if (!source || !dest) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& from = source->Desc();
  const D3DSURFACE_DESC& to = dest->Desc();
  if (!(from.Usage & D3DUSAGE_RENDERTARGET))
    return Refuse(D3DERR_INVALIDCALL, "GetRenderTargetData: the source is no render target");
  // There is no scaling and no partial copy: the sizes must be equal, which also makes the
  // destination large enough for what is written.
  if (to.Pool != D3DPOOL_SYSTEMMEM || to.Width != from.Width || to.Height != from.Height)
    return Refuse(D3DERR_INVALIDCALL, "GetRenderTargetData: the destination must be system memory of the same size");
  // The backends read 8-bit BGRA; a 16-bit destination (the back buffer of a
  // 16-bit display mode) takes it narrowed.
  const bool wide = to.Format == D3DFMT_X8R8G8B8 || to.Format == D3DFMT_A8R8G8B8;
  const bool narrow = to.Format == D3DFMT_R5G6B5 || to.Format == D3DFMT_X1R5G5B5 || to.Format == D3DFMT_A1R5G5B5;
  if (!wide && !narrow)
    return Refuse(D3DERR_NOTAVAILABLE, "GetRenderTargetData: destination format must be a 32-bit or 16-bit RGB format");
  // Reads straight into a 32-bit destination. A 16-bit one cannot hold the backend's output, so
  // that goes through a temporary buffer: 640 x 480 needs 1,228,800 bytes there and ends as
  // 614,400. If the read fails, the destination is not converted into.
  auto read = [&](uint8_t* bits) {
    if (wide) return backend_->ReadRenderTarget(state_, *source, bits);
    // The width is widened before multiplying, so the byte count does not wrap at 32 bits.
    std::vector<uint8_t> bgra(size_t(to.Width) * to.Height * 4);
    const HRESULT result = backend_->ReadRenderTarget(state_, *source, bgra.data());
    if (SUCCEEDED(result)) ConvertFromBGRA8(to.Format, to.Width, to.Height, bgra.data(), bits);
    return result;
  };
  if (Texture* owner = dest->Owner()) {
    // The texture's lock is held during the whole read, since its level bytes are written in
    // place.
    std::lock_guard<std::mutex> guard(owner->Mutex());
    HRESULT result = read(owner->LevelBits(dest->Level()).data());
    // The pixels changed without a Lock call, so the texture must be marked by hand, or a copy
    // made from the old bytes would stay in use.
    owner->dirty = true;
    return result;
  }
  return read(dest->Bits().data());
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  Record("SetRenderTarget", index, static_cast<const void*>(surface));
  auto* target = static_cast<Surface*>(surface);
  if (index != 0) return Refuse(D3DERR_INVALIDCALL, "SetRenderTarget: one render target only");
  if (!target || !(target->Desc().Usage & D3DUSAGE_RENDERTARGET))
    return Refuse(D3DERR_INVALIDCALL, "SetRenderTarget: not a render-target surface");
  // Add before release: if the same surface is set again and the slot holds its last reference,
  // the other order would destroy it. The setters below keep this order for the same reason.
  target->AddRef();
  // No null test is needed: ResetStates fills this slot and a null target is refused above, so a
  // render target is always set.
  state_.renderTarget->Release();
  state_.renderTarget = target;
  state_.dirtyTarget = true;
  // Changing the target discards the caller's viewport, so a custom one has to be set after this
  // call, not before.
  SetDefaultViewport(target->Desc());
  return S_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (index != 0) return Refuse(D3DERR_NOTFOUND, "GetRenderTarget: one render target only");
  state_.renderTarget->AddRef();
  *surface = state_.renderTarget;
  return S_OK;
}

// Accepts null, which detaches the depth buffer, or the automatic one, which attaches it again.
// Without an automatic depth buffer any surface is refused.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Record("SetDepthStencilSurface", static_cast<const void*>(surface));
  if (surface && surface != autoDepth_)
    return Refuse(D3DERR_NOTAVAILABLE, "SetDepthStencilSurface: only the automatic depth buffer is supported");
  if (surface) surface->AddRef();
  if (state_.depthStencil) state_.depthStencil->Release();
  state_.depthStencil = static_cast<Surface*>(surface);
  state_.dirtyTarget = true;
  return S_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = state_.depthStencil;
  // With no depth buffer attached, the caller gets a null pointer and D3DERR_NOTFOUND, not S_OK.
  if (!state_.depthStencil) return D3DERR_NOTFOUND;
  state_.depthStencil->AddRef();
  return S_OK;
}

// Scenes do not nest. The flag matters to SubmitDraw, which refuses draws while it is false; state
// changes and clears are allowed outside a scene.
HRESULT Device::BeginScene() {
  Record("BeginScene");
  if (inScene_) return Refuse(D3DERR_INVALIDCALL, "BeginScene: the scene has already begun");
  inScene_ = true;
  return S_OK;
}

HRESULT Device::EndScene() {
  Record("EndScene");
  if (!inScene_) return Refuse(D3DERR_INVALIDCALL, "EndScene: no scene has begun");
  inScene_ = false;
  return S_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  Record("Clear", count, flags, color, z, stencil);
  // Count and rectangles must come together: none of either clears the whole viewport, and one
  // without the other is refused.
  if ((count > 0) != (rects != nullptr)) return Refuse(D3DERR_INVALIDCALL, "Clear: rectangle count without rectangles");
  if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
    return Refuse(D3DERR_INVALIDCALL, "Clear: unknown flags " + hex(flags));
  // This test must come before the stencil test below, which reads the depth surface's format
  // without checking for null.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depthStencil)
    return Refuse(D3DERR_INVALIDCALL, "Clear: no depth buffer to clear");
  if ((flags & D3DCLEAR_STENCIL) && state_.depthStencil->Desc().Format != D3DFMT_D24S8)
    return Refuse(D3DERR_INVALIDCALL, "Clear: the depth buffer has no stencil");
  // Checked even if the flags ask for no depth clear.
  if (z < 0.0f || z > 1.0f) return Refuse(D3DERR_INVALIDCALL, "Clear: depth outside 0 to 1");
  return backend_->Clear(state_, count, rects, flags, color, z);
}

// Stores the world, view or projection matrix. Texture-stage and further world matrices have no
// slot and are refused.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  Record("SetTransform", state);
  if (!matrix) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = nullptr;
  if (state == D3DTS_WORLD) slot = &state_.world;
  if (state == D3DTS_VIEW) slot = &state_.view;
  if (state == D3DTS_PROJECTION) slot = &state_.projection;
  if (!slot) return Refuse(D3DERR_NOTAVAILABLE, "SetTransform: transform " + std::to_string(state) + " not supported");
  *slot = *matrix;
  state_.dirtyTransforms = true;
  // Lights and clip planes are given in world space, so where they lie as seen from the camera
  // changes with the view matrix, although their own values stay the same.
  if (state == D3DTS_VIEW) state_.dirtyLights = true;
  return S_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  if (state == D3DTS_WORLD)
    *matrix = state_.world;
  else if (state == D3DTS_VIEW)
    *matrix = state_.view;
  else if (state == D3DTS_PROJECTION)
    *matrix = state_.projection;
  else
    return Refuse(D3DERR_NOTAVAILABLE, "GetTransform: transform " + std::to_string(state) + " not supported");
  return S_OK;
}

// Combines the matrix with the current one and stores it through SetTransform, so the call log
// shows "SetTransform" and no line of its own, and the dirty flags are set there.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3DMATRIX current;
  if (!matrix) return D3DERR_INVALIDCALL;
  HRESULT result = GetTransform(state, &current);
  if (FAILED(result)) return result;
  D3DXMATRIX product;
  // The new matrix is on the left, so with Direct3D's row vectors it acts first. With a current
  // translation by 10 and a scale by 2, x = 1 becomes 2 and then 12; the other order would give
  // 22.
  D3DXMatrixMultiply(&product, matrix, &current);
  return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  // Comes before Record, unlike in most setters, because the log line reads the viewport's fields.
  if (!viewport) return D3DERR_INVALIDCALL;
  Record("SetViewport", viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinZ, viewport->MaxZ);
  const D3DSURFACE_DESC& target = state_.renderTarget->Desc();
  // The sums are made in 64 bits: X = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass.
  // The limits are those of the current render target, so the target has to be set first.
  if (viewport->Width == 0 || viewport->Height == 0 || uint64_t(viewport->X) + viewport->Width > target.Width ||
      uint64_t(viewport->Y) + viewport->Height > target.Height || viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f ||
      viewport->MinZ > viewport->MaxZ)
    return Refuse(D3DERR_INVALIDCALL, "SetViewport: rectangle outside the render target or depth outside 0 to 1: " +
                                          std::to_string(viewport->X) + "," + std::to_string(viewport->Y) + " " +
                                          std::to_string(viewport->Width) + "x" + std::to_string(viewport->Height) +
                                          " in " + std::to_string(target.Width) + "x" + std::to_string(target.Height));
  state_.viewport = *viewport;
  state_.dirtyViewport = true;
  return S_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return S_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  Record("SetMaterial");
  if (!material) return D3DERR_INVALIDCALL;
  state_.material = *material;
  // Material changes share the flag of the lights; there is no separate one.
  state_.dirtyLights = true;
  return S_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return S_OK;
}

// Lights are kept by index in a map, so any number may be used and gaps cost nothing. Setting a
// light does not turn it on, and setting one that is on changes it in place.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  Record("SetLight", index);
  if (!light) return D3DERR_INVALIDCALL;
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return Refuse(D3DERR_INVALIDCALL, "SetLight: unknown light type " + std::to_string(light->Type));
  state_.lights[index] = *light;
  state_.dirtyLights = true;
  return S_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto found = state_.lights.find(index);
  if (found == state_.lights.end()) return D3DERR_INVALIDCALL;
  *light = found->second;
  return S_OK;
}

// enabledLights lists the active indices in the order they were turned on. Turning on an active
// light, or off an inactive one, leaves the list alone and still succeeds.
HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  Record("LightEnable", index, enable);
  auto& enabled = state_.enabledLights;
  auto at = std::find(enabled.begin(), enabled.end(), index);
  if (!enable) {
    if (at != enabled.end()) enabled.erase(at);
  } else if (at == enabled.end()) {
    // Checked before the default light is made, so a refused call does not leave a new entry in
    // the map.
    if (enabled.size() >= kD3DMaxActiveLights)
      return Refuse(D3DERR_INVALIDCALL, "LightEnable: more than 8 lights at once");
    // Enabling an index that was never set creates its light, so each enabled index has an entry
    // in lights. Disabling an unknown index creates none, and GetLightEnable goes on refusing it.
    if (!state_.lights.count(index)) {
      // Direct3D's default light: white, directional, along +z.
      D3DLIGHT9 light{};
      light.Type = D3DLIGHT_DIRECTIONAL;
      light.Diffuse = {1, 1, 1, 0};
      light.Direction = {0, 0, 1};
      state_.lights[index] = light;
    }
    enabled.push_back(index);
  }
  state_.dirtyLights = true;
  return S_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || !state_.lights.count(index)) return D3DERR_INVALIDCALL;
  const auto& enabled = state_.enabledLights;
  *enable = std::find(enabled.begin(), enabled.end(), index) != enabled.end() ? TRUE : FALSE;
  return S_OK;
}

// Stores the four plane coefficients as given. The plane takes effect through its bit in
// D3DRS_CLIPPLANEENABLE, not through this call.
HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  Record("SetClipPlane", index);
  if (!plane || index >= kD3DMaxClipPlanes) return Refuse(D3DERR_INVALIDCALL, "SetClipPlane: planes 0 to 5");
  std::copy(plane, plane + 4, state_.clipPlanes[index].begin());
  // Clip planes share the lights' flag, as both depend on the view matrix.
  state_.dirtyLights = true;
  return S_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= kD3DMaxClipPlanes) return D3DERR_INVALIDCALL;
  std::copy(state_.clipPlanes[index].begin(), state_.clipPlanes[index].end(), plane);
  return S_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Record("SetRenderState", state, value);
  // Has to come first: the state indexes the array below.
  if (state >= kD3DRenderStateCount)
    return Refuse(D3DERR_INVALIDCALL, "SetRenderState: unknown state " + std::to_string(state));
  if (!isSupportedRenderState(state)) {
    // An unsupported state never changes from its value in ResetStates, so this accepts exactly
    // the default. Games that set each state to its default at start-up pass, while a stencil test
    // switched on is refused.
    if (value == state_.renderStates[state]) return S_OK;
    return Refuse(D3DERR_NOTAVAILABLE, "SetRenderState: state " + std::to_string(state) + " is not supported");
  }
  if (!isValidRenderStateValue(state, value))
    return Refuse(D3DERR_INVALIDCALL,
                  "SetRenderState: value " + hex(value) + " is invalid for state " + std::to_string(state));
  // Setting a value again leaves the dirty bit alone, so repeated calls give the backend nothing
  // to apply.
  if (state_.renderStates[state] != value) {
    state_.renderStates[state] = value;
    state_.dirtyRenderStates.set(state);
  }
  return S_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state >= kD3DRenderStateCount) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return S_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= kD3DMaxTextureStages) return D3DERR_INVALIDCALL;
  *texture = state_.textures[stage];
  if (*texture) (*texture)->AddRef();
  return S_OK;
}

// Binds a texture to a stage, or unbinds with null. The slot owns a reference, so the caller may
// release the texture while it is bound.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* baseTexture) {
  Record("SetTexture", stage, static_cast<const void*>(baseTexture));
  if (stage >= kD3DMaxTextureStages)
    return Refuse(D3DERR_INVALIDCALL, "SetTexture: stage " + std::to_string(stage) + " is not one of 0 to 7");
  // The type must be known before the casts below, which would treat a cube or volume texture as a
  // Texture without any check.
  if (baseTexture && baseTexture->GetType() != D3DRTYPE_TEXTURE)
    return Refuse(D3DERR_NOTAVAILABLE, "SetTexture: only 2D textures are supported");
  auto* texture = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(baseTexture));
  // In Direct3D these two pools hold textures for the CPU alone, as sources for copies.
  if (texture && (texture->Pool() == D3DPOOL_SYSTEMMEM || texture->Pool() == D3DPOOL_SCRATCH))
    return Refuse(D3DERR_INVALIDCALL, "SetTexture: a system-memory texture cannot be drawn with");
  // Binding the same texture again changes no reference count and marks nothing dirty.
  if (texture == state_.textures[stage]) return S_OK;
  if (texture) texture->AddRef();
  if (state_.textures[stage]) state_.textures[stage]->Release();
  state_.textures[stage] = texture;
  state_.dirtyStages |= 1u << stage;
  return S_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kD3DMaxTextureStages || type >= kD3DStageStateCount) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return S_OK;
}

// Checks a stage state by its kind, then stores it. Each kind has its own error code, as Direct3D
// callers test for them to choose another combiner setup.
HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Record("SetTextureStageState", stage, type, value);
  // The state numbers begin at 1, so 0 is refused although the array has a slot for it.
  if (stage >= kD3DMaxTextureStages || type == 0 || type >= kD3DStageStateCount)
    return Refuse(D3DERR_INVALIDCALL, "SetTextureStageState: stage or state out of range");
  // Written only for a refusal: states are set many times a frame.
  const auto what = [&] {
    return "SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " + hex(value) + ")";
  };
  switch (type) {
    case D3DTSS_COLOROP:
      if (!isSupportedOp(value)) return Refuse(D3DERR_UNSUPPORTEDCOLOROPERATION, what());
      break;
    case D3DTSS_ALPHAOP:
      // A dot product yields a colour, so it is no alpha operation even though isSupportedOp lists
      // it.
      if (!isSupportedOp(value) || value == D3DTOP_DOTPRODUCT3) return Refuse(D3DERR_UNSUPPORTEDALPHAOPERATION, what());
      break;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_COLORARG0:
      if (!isSupportedArg(value)) return Refuse(D3DERR_UNSUPPORTEDCOLORARG, what());
      break;
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_ALPHAARG0:
      // Copying alpha into the colour channels means nothing for an alpha argument, so that
      // modifier is refused here and accepted for colour.
      if (!isSupportedArg(value) || (value & D3DTA_ALPHAREPLICATE)) return Refuse(D3DERR_UNSUPPORTEDALPHAARG, what());
      break;
    case D3DTSS_TEXCOORDINDEX:
      // The upper bits of this value ask for generated coordinates, such as camera-space
      // positions. Any of them makes the value larger than 7, so this one test refuses them too.
      if (value >= kD3DMaxTextureStages) return Refuse(D3DERR_NOTAVAILABLE, what() + ": only pass-through coordinates");
      break;
    default:
      // As with render states, a state without support may be set only to the value it already
      // has.
      if (value != state_.stageStates[stage][type]) return Refuse(D3DERR_NOTAVAILABLE, what() + ": not supported");
  }
  if (state_.stageStates[stage][type] != value) {
    state_.stageStates[stage][type] = value;
    state_.dirtyStages |= 1u << stage;
  }
  return S_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kD3DMaxTextureStages || type >= kD3DSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return S_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  Record("SetSamplerState", sampler, type, value);
  if (sampler >= kD3DMaxTextureStages || type == 0 || type >= kD3DSamplerStateCount)
    return Refuse(D3DERR_INVALIDCALL, "SetSamplerState: sampler or state out of range");
  const auto what = [&] {
    return "SetSamplerState(" + std::to_string(sampler) + ", " + std::to_string(type) + ", " + hex(value) + ")";
  };
  switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
      // Wrap, mirror, clamp and border are 1 to 4; mirror-once, 5, is refused.
      if (value < D3DTADDRESS_WRAP || value > D3DTADDRESS_BORDER) return Refuse(D3DERR_NOTAVAILABLE, what());
      break;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
      if (value > D3DTEXF_ANISOTROPIC) return Refuse(D3DERR_NOTAVAILABLE, what());
      break;
    case D3DSAMP_MIPFILTER:
      // Mip filters stop at linear: anisotropic is a choice for the other two filters only.
      if (value > D3DTEXF_LINEAR) return Refuse(D3DERR_NOTAVAILABLE, what());
      break;
    // Any value goes: a colour, a float's bits, a level number and a count are stored unchecked.
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MIPMAPLODBIAS:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_MAXANISOTROPY:
      break;
    default:
      if (value != state_.samplerStates[sampler][type]) return Refuse(D3DERR_NOTAVAILABLE, what() + ": not supported");
  }
  if (state_.samplerStates[sampler][type] != value) {
    state_.samplerStates[sampler][type] = value;
    // Sampler changes use the same bit as the texture stage of that number, so a backend has to
    // refresh both for it.
    state_.dirtyStages |= 1u << sampler;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
HRESULT Device::SubmitDraw(DrawCall& call, const char* method) {
  // A lambda, so the string is built only when a draw is refused.
  const auto what = [method] { return std::string(method); };
  if (!inScene_) return Refuse(D3DERR_INVALIDCALL, what() + ": drawing outside BeginScene/EndScene");
  // Nothing to draw counts as success, but only inside a scene; type, format and stride are not
  // looked at.
  if (call.primitiveCount == 0) return S_OK;
  if (call.type < D3DPT_POINTLIST || call.type > D3DPT_TRIANGLEFAN)
    return Refuse(D3DERR_INVALIDCALL, what() + ": unknown primitive type " + std::to_string(call.type));
  if (!layoutValid_ || state_.fvf == 0)
    return Refuse(D3DERR_INVALIDCALL, what() + ": no drawable vertex format set (FVF " + hex(state_.fvf) + ")");
  // A larger stride is fine, as the extra bytes are skipped. A smaller one would make vertices
  // overlap and the last one run past the range the caller checked: position plus diffuse colour
  // needs at least 16 bytes.
  if (call.stride < layout_.stride)
    return Refuse(D3DERR_INVALIDCALL, what() + ": stride " + std::to_string(call.stride) +
                                          " smaller than the vertex format's " + std::to_string(layout_.stride));
  // The call borrows this pointer; the next SetFVF overwrites what it points to, so a backend must
  // not keep it after Draw.
  call.layout = &layout_;
  return backend_->Draw(state_, call);
}

namespace {
// The largest index among `count` indices; the caller has checked the range.
UINT largestIndex(const uint8_t* indices, D3DFORMAT format, UINT count) {
  UINT largest = 0;
  if (format == D3DFMT_INDEX16) {
    for (UINT i = 0; i < count; ++i) {
      uint16_t value;
      // memcpy, as user index data need not be aligned for its type.
      std::memcpy(&value, indices + 2 * i, 2);
      largest = std::max<UINT>(largest, value);
    }
  } else {
    for (UINT i = 0; i < count; ++i) {
      uint32_t value;
      std::memcpy(&value, indices + 4 * i, 4);
      largest = std::max<UINT>(largest, value);
    }
  }
  return largest;
}
// A range's first slot in a table of mask + 1 slots: the high bits of a
// Fibonacci hash, as ranges differ mostly in their start.
size_t slotOfRange(uint64_t range, size_t mask) {
  // The mask works only if the table size is a power of two; with 16 slots it is 15 and each slot
  // can be reached.
  return static_cast<size_t>((range * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

// Finds the largest index of a range and keeps the answer, so a mesh drawn each frame is scanned
// once. Answers hold only while the bytes stay unchanged: code that writes them has to empty
// largest_. That alone is enough, as keepLargest starts a new count for an empty table.
UINT IndexBuffer::LargestIndex(UINT startIndex, UINT count) {
  const UINT indexBytes = format == D3DFMT_INDEX16 ? 2 : 4;
  // No range check here: the caller must have compared the range with the buffer's size, as
  // DrawIndexedPrimitive does.
  const uint8_t* first = data.bytes.data() + size_t(startIndex) * indexBytes;
  // While a lock is open the indices may still change.
  if (data.lockCount > 0) return largestIndex(first, format, count);
  // Start and count packed into one key: start 6 and count 3 give 0x0000000600000003. Key 0 marks
  // a free slot, and a count above 0 can never produce it.
  const uint64_t range = (uint64_t(startIndex) << 32) | count;
  if (!largest_.empty()) {
    const size_t mask = largest_.size() - 1;
    // Linear probing, wrapping at the end of the table. Entries are never removed singly, so the
    // first free slot proves that the range is not there; the table is never full, so the loop
    // ends.
    for (size_t slot = slotOfRange(range, mask);; slot = (slot + 1) & mask) {
      if (largest_[slot].range == range) return largest_[slot].largest;
      if (largest_[slot].range == 0) break;
    }
  }
  const UINT largest = largestIndex(first, format, count);
  keepLargest(range, largest);
  return largest;
}

// Keeps the table at most half full, so a look-up ends at a free slot soon.
void IndexBuffer::keepLargest(uint64_t range, UINT largest) {
  // Tests the count after the insertion: 16 slots take 8 entries, and the ninth (18 > 16) doubles
  // the table to 32. An empty table starts at 16, so the size stays a power of two as slotOfRange
  // needs.
  if (2 * (largestCount_ + 1) > largest_.size()) {
    std::vector<KeptLargest> kept = std::move(largest_);
    largest_.assign(std::max<size_t>(16, 2 * kept.size()), KeptLargest{});
    largestCount_ = 0;
    // The mask has changed, so the old entries must be placed anew. The recursion goes one level
    // deep, since they fill at most a quarter of the doubled table.
    for (const KeptLargest& entry : kept)
      if (entry.range != 0) keepLargest(entry.range, entry.largest);
  }
  const size_t mask = largest_.size() - 1;
  size_t slot = slotOfRange(range, mask);
  while (largest_[slot].range != 0) slot = (slot + 1) & mask;
  largest_[slot] = {range, largest};
  ++largestCount_;
}

// More primitives than the device's caps allow are refused as Direct3D
// does; below that limit no vertex count or byte size passes 32 bits.
bool Device::TooManyPrimitives(UINT primitiveCount, const char* method) {
  if (primitiveCount <= adapter_.caps.MaxPrimitiveCount) return false;
  // The refusal is issued here under the caller's name; the caller then returns the error code
  // itself.
  Refuse(D3DERR_INVALIDCALL, std::string(method) + ": " + std::to_string(primitiveCount) +
                                 " primitives, more than the device's " +
                                 std::to_string(adapter_.caps.MaxPrimitiveCount));
  return true;
}

// Draws consecutive vertices from stream 0. The buffer pointer goes into the call without a new
// reference, as state_ holds one for the length of the draw.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Record("DrawPrimitive", type, startVertex, primitiveCount);
  if (TooManyPrimitives(primitiveCount, "DrawPrimitive")) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.vertexCount = verticesOf(type, primitiveCount);
  call.startVertex = startVertex;
  call.vertexBuffer = state_.stream0;
  call.vertexOffset = state_.stream0Offset;
  call.stride = state_.stream0Stride;
  if (!call.vertexBuffer) return Refuse(D3DERR_INVALIDCALL, "DrawPrimitive: no vertex buffer on stream 0");
  // First byte after the last vertex, in 64 bits so that it cannot wrap. Two listed triangles from
  // vertex 4 with stride 24 and no offset end at (4 + 6) x 24 = 240, so the buffer needs 240
  // bytes.
  const uint64_t end = uint64_t(call.vertexOffset) + (uint64_t(startVertex) + call.vertexCount) * call.stride;
  // Without the count test, a strip of 0 primitives would claim 2 vertices and could be refused
  // instead of doing nothing.
  if (primitiveCount && end > call.vertexBuffer->data.bytes.size())
    return Refuse(D3DERR_INVALIDCALL, "DrawPrimitive: vertices past the end of the vertex buffer");
  return SubmitDraw(call, "DrawPrimitive");
}

// Draws through the index buffer. minVertexIndex and numVertices are only logged: the bounds come
// from the indices themselves, so a wrong hint from the caller has no effect.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
  Record("DrawIndexedPrimitive", type, baseVertexIndex, minVertexIndex, numVertices, startIndex, primitiveCount);
  if (TooManyPrimitives(primitiveCount, "DrawIndexedPrimitive")) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.indexed = true;
  call.primitiveCount = primitiveCount;
  // For an indexed draw this is the number of indices to read, not of distinct vertices.
  call.vertexCount = verticesOf(type, primitiveCount);
  call.baseVertex = baseVertexIndex;
  call.startIndex = startIndex;
  call.vertexBuffer = state_.stream0;
  call.vertexOffset = state_.stream0Offset;
  call.stride = state_.stream0Stride;
  call.indexBuffer = state_.indices;
  if (!call.vertexBuffer || !call.indexBuffer)
    return Refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: no vertex buffer on stream 0 or no index buffer");
  call.indexFormat = call.indexBuffer->format;
  const UINT indexBytes = call.indexFormat == D3DFMT_INDEX16 ? 2 : 4;
  const auto& indices = call.indexBuffer->data.bytes;
  // Must precede the LargestIndex call, which reads the range unchecked. Four listed triangles
  // from index 6 in 16-bit format need (6 + 12) x 2 = 36 bytes.
  if (uint64_t(startIndex + uint64_t(call.vertexCount)) * indexBytes > indices.size())
    return Refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: indices past the end of the index buffer");
  // Every referenced vertex must lie inside the vertex buffer: GL would
  // otherwise read past its end.
  if (primitiveCount) {
    // Signed 64-bit, so a negative base vertex subtracts instead of wrapping. With largest index
    // 99, base 20, stride 32 and no offset, the last vertex is 119 and the buffer needs 120 x 32 =
    // 3840 bytes.
    int64_t last = int64_t(call.indexBuffer->LargestIndex(startIndex, call.vertexCount)) + baseVertexIndex;
    if (last < 0 ||
        uint64_t(call.vertexOffset) + uint64_t(last + 1) * call.stride > call.vertexBuffer->data.bytes.size())
      return Refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitive: an index refers past the end of the vertex buffer");
  }
  return SubmitDraw(call, "DrawIndexedPrimitive");
}

// Draws from the caller's own memory. Its length is not passed, so the caller must supply as many
// vertices as the type and count need.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
  Record("DrawPrimitiveUP", type, primitiveCount, vertexStride);
  if (!vertexData) return D3DERR_INVALIDCALL;
  if (TooManyPrimitives(primitiveCount, "DrawPrimitiveUP")) return D3DERR_INVALIDCALL;
  // Makes the 32-bit product stored in userVertexBytes below exact.
  if (uint64_t(verticesOf(type, primitiveCount)) * vertexStride > UINT32_MAX)
    return Refuse(D3DERR_INVALIDCALL, "DrawPrimitiveUP: more vertex bytes than 32 bits count");
  DrawCall call;
  call.type = type;
  call.primitiveCount = primitiveCount;
  call.vertexCount = verticesOf(type, primitiveCount);
  call.userVertices = static_cast<const uint8_t*>(vertexData);
  call.userVertexBytes = call.vertexCount * vertexStride;
  call.stride = vertexStride;
  HRESULT result = SubmitDraw(call, "DrawPrimitiveUP");
  // This runs even if SubmitDraw refused the draw, while the refusals above return earlier and
  // leave stream 0 bound.
  ForgetStreams(false);  // Direct3D forgets stream 0 after a UP draw
  return result;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT vertexStride) {
  Record("DrawIndexedPrimitiveUP", type, minVertexIndex, numVertices, primitiveCount, indexFormat, vertexStride);
  if (!indexData || !vertexData || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (TooManyPrimitives(primitiveCount, "DrawIndexedPrimitiveUP")) return D3DERR_INVALIDCALL;
  if ((uint64_t(minVertexIndex) + numVertices) * vertexStride > UINT32_MAX)
    return Refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitiveUP: more vertex bytes than 32 bits count");
  DrawCall call;
  call.type = type;
  call.indexed = true;
  call.primitiveCount = primitiveCount;
  call.vertexCount = verticesOf(type, primitiveCount);
  call.userIndices = static_cast<const uint8_t*>(indexData);
  call.indexFormat = indexFormat;
  call.userVertices = static_cast<const uint8_t*>(vertexData);
  call.stride = vertexStride;
  // Indices count from the start of vertexData, not from minVertexIndex. With minimum 10 and 20
  // vertices, 29 is the last valid index and 30 is refused.
  if (primitiveCount && largestIndex(call.userIndices, indexFormat, call.vertexCount) >= minVertexIndex + numVertices)
    return Refuse(D3DERR_INVALIDCALL, "DrawIndexedPrimitiveUP: an index lies outside the given vertices");
  // The size runs from vertex 0, so it includes the unused ones before minVertexIndex: 30 vertices
  // of 16 bytes make 480.
  call.userVertexBytes = (minVertexIndex + numVertices) * vertexStride;
  HRESULT result = SubmitDraw(call, "DrawIndexedPrimitiveUP");
  ForgetStreams(true);  // and the index buffer after an indexed one
  return result;
}

// Drops the bindings that Direct3D leaves undefined after a draw from user memory. A later
// DrawPrimitive is then refused for want of a buffer until SetStreamSource is called again.
void Device::ForgetStreams(bool indices) {
  if (state_.stream0) state_.stream0->Release();
  state_.stream0 = nullptr;
  state_.stream0Offset = state_.stream0Stride = 0;
  if (indices && state_.indices) {
    state_.indices->Release();
    state_.indices = nullptr;
  }
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** decl) {
  Record("CreateVertexDeclaration");
  if (decl) *decl = nullptr;
  return Refuse(D3DERR_NOTAVAILABLE, "CreateVertexDeclaration: vertex declarations are not supported (use an FVF)");
}

// Null is accepted because clearing a declaration that can never be set changes nothing; the
// vertex format from SetFVF stays in force.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
  Record("SetVertexDeclaration", static_cast<const void*>(decl));
  return decl ? Refuse(D3DERR_NOTAVAILABLE, "SetVertexDeclaration: vertex declarations are not supported") : S_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
  if (!decl) return D3DERR_INVALIDCALL;
  *decl = nullptr;
  return S_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  Record("SetFVF", fvf);
  // Parsed into a local first: if the format is refused, the old format and its layout stay
  // together and usable. state_.fvf and layout_ must always describe the same format.
  VertexLayout layout;
  if (!DescribeFVF(fvf, layout)) return Refuse(D3DERR_INVALIDCALL, "SetFVF: vertex format " + hex(fvf) + " is invalid");
  state_.fvf = fvf;
  layout_ = layout;
  layoutValid_ = true;
  return S_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return S_OK;
}

HRESULT Device::CreateVertexShader(const DWORD*, IDirect3DVertexShader9** shader) {
  Record("CreateVertexShader");
  if (shader) *shader = nullptr;
  return Refuse(D3DERR_NOTAVAILABLE, "CreateVertexShader: vertex shaders are not supported");
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  Record("SetVertexShader", static_cast<const void*>(shader));
  // Null selects the fixed-function pipeline, which is in use anyway, so it succeeds.
  return shader ? Refuse(D3DERR_NOTAVAILABLE, "SetVertexShader: vertex shaders are not supported") : S_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  return S_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT, const float*, UINT) {
  Record("SetVertexShaderConstantF");
  return Refuse(D3DERR_NOTAVAILABLE, "SetVertexShaderConstantF: vertex shaders are not supported");
}
HRESULT Device::SetVertexShaderConstantI(UINT, const int*, UINT) {
  Record("SetVertexShaderConstantI");
  return Refuse(D3DERR_NOTAVAILABLE, "SetVertexShaderConstantI: vertex shaders are not supported");
}
HRESULT Device::SetVertexShaderConstantB(UINT, const BOOL*, UINT) {
  Record("SetVertexShaderConstantB");
  return Refuse(D3DERR_NOTAVAILABLE, "SetVertexShaderConstantB: vertex shaders are not supported");
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) {
  Record("SetStreamSource", stream, static_cast<const void*>(buffer), offsetInBytes, stride);
  // Clearing another stream succeeds, since none of them can hold a buffer.
  if (stream != 0)
    return buffer ? Refuse(D3DERR_NOTAVAILABLE, "SetStreamSource: only stream 0 is supported (FVF drawing)") : S_OK;
  auto* vertices = static_cast<VertexBuffer*>(buffer);
  if (vertices) vertices->AddRef();
  if (state_.stream0) state_.stream0->Release();
  state_.stream0 = vertices;
  // Offset and stride are not checked here but at each draw, against the buffer and vertex format
  // then in force. No dirty flag is needed, as each draw copies them into its DrawCall.
  state_.stream0Offset = offsetInBytes;
  state_.stream0Stride = stride;
  return S_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) {
  if (!buffer || !offsetInBytes || !stride) return D3DERR_INVALIDCALL;
  *buffer = stream == 0 ? state_.stream0 : nullptr;
  if (*buffer) (*buffer)->AddRef();
  *offsetInBytes = stream == 0 ? state_.stream0Offset : 0;
  *stride = stream == 0 ? state_.stream0Stride : 0;
  return S_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexBuffer) {
  Record("SetIndices", static_cast<const void*>(indexBuffer));
  auto* indices = static_cast<IndexBuffer*>(indexBuffer);
  if (indices) indices->AddRef();
  if (state_.indices) state_.indices->Release();
  state_.indices = indices;
  return S_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexBuffer) {
  if (!indexBuffer) return D3DERR_INVALIDCALL;
  *indexBuffer = state_.indices;
  if (*indexBuffer) (*indexBuffer)->AddRef();
  return S_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  Record("CreatePixelShader");
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  DWORD version = 0;
  std::string glsl;
  // The program must carry GLSL text beside its version; plain Direct3D shader bytecode is
  // refused.
  if (!UnpackPixelShaderProgram(function, version, glsl))
    return Refuse(D3DERR_INVALIDCALL, "CreatePixelShader: not a program from the D3DX shader assembler");
  // D3DPS_VERSION puts the major number above the minor, so plain comparison orders versions: 1.1
  // is 0xFFFF0101 and 2.0 is 0xFFFF0200. A vertex-shader version starts with 0xFFFE and falls
  // below the range.
  if (version < D3DPS_VERSION(1, 1) || version > D3DPS_VERSION(2, 0))
    return Refuse(D3DERR_NOTAVAILABLE, "CreatePixelShader: version " + hex(version) + " is not ps 1.1 to 2.0");
  auto* made = new PixelShader(link_, version, std::move(glsl));
  // The backend prepares the shader now, so a failure reaches the caller here and not at the first
  // draw; the unfinished object is released.
  HRESULT result = backend_->PreparePixelShader(*made);
  if (FAILED(result)) {
    made->Release();
    return result;
  }
  *shader = made;
  return S_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  Record("SetPixelShader", static_cast<const void*>(shader));
  auto* pixelShader = static_cast<PixelShader*>(shader);
  if (pixelShader) pixelShader->AddRef();
  if (state_.pixelShader) state_.pixelShader->Release();
  state_.pixelShader = pixelShader;
  state_.dirtyStages = 0xFF;  // a shader ignores the stage combiners; their units change
  return S_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = state_.pixelShader;
  if (*shader) (*shader)->AddRef();
  return S_OK;
}

}  // namespace d3d9

// Returns the live log, not a copy: later calls on the device add to it and may drop its oldest
// half, so iterators and line numbers do not stay valid. The cast is unchecked, so the device must
// be one of this library's.
const std::vector<std::string>& D3D9CallLog(IDirect3DDevice9* device) {
  return static_cast<d3d9::Device*>(device)->CallLog();
}

// Empties the log without switching recording on or off, so a test can look at just the calls that
// follow.
void D3D9ClearCallLog(IDirect3DDevice9* device) {
  static_cast<d3d9::Device*>(device)->CallLog().clear();
}

// Affects devices created afterwards, and among them only those with a null backend.
void D3D9SetCallRecordingDefault(bool on) {
  d3d9::recordByDefault.store(on);
}

// Switches one existing device, whatever the default was when it was created.
void D3D9SetCallRecording(IDirect3DDevice9* device, bool on) {
  static_cast<d3d9::Device*>(device)->SetRecording(on);
}

std::string D3D9CallLogPointer(const void* pointer) {
  return d3d9::argText(pointer);
}
