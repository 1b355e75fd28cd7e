// Inside of the Direct3D 9 layer: the device that keeps every state and
// resource, its resources (CPU copies that the backend mirrors), and the
// backend interface the OpenGL and null backends implement.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3d9 {

class Device;

// Where the component reference counting of every object lives.
template <class Interface>
class RefCounted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Layout of one FVF vertex: byte offsets of each component, -1 when absent.
struct VertexLayout {
  DWORD fvf = 0;
  UINT stride = 0;
  bool pretransformed = false;
  int position = -1, blendWeights = -1, normal = -1, pointSize = -1, diffuse = -1, specular = -1;
  UINT textureSets = 0;
  std::array<int, 8> texture{};
  std::array<int, 8> textureFloats{};
};
bool DescribeFVF(DWORD fvf, VertexLayout& layout);  // false for what the layer cannot draw

// Converts one level of pixels in `format` to 8-bit BGRA rows (top row
// first); DXT blocks are decoded. False for formats the layer cannot convert.
bool ConvertToBGRA8(D3DFORMAT format, UINT width, UINT height, const uint8_t* source, uint8_t* bgra);
// Narrows 8-bit BGRA pixels to R5G6B5, X1R5G5B5 or A1R5G5B5, each channel
// rounded. False for any other format.
bool ConvertFromBGRA8(D3DFORMAT format, UINT width, UINT height, const uint8_t* bgra, uint8_t* out);

// Reports an unsupported or invalid call: one line in "errlog.txt", and the
// result handed back unchanged so callers can return it.
HRESULT Refuse(HRESULT result, const std::string& what);

// The GPU side of a resource; owned by the backend that made it.
struct GpuObject {
  virtual ~GpuObject() = default;
};

class Texture;

// The link from a resource to its device, cut when the device goes first.
struct DeviceLink {
  std::mutex mutex;
  Device* device = nullptr;
};
HRESULT LinkedDevice(DeviceLink& link, IDirect3DDevice9** device);  // adds a reference
// Hands a resource's GPU side to the backend to free, or drops it when the
// device (and with it the GL context) is gone.
void ForgetGpu(DeviceLink& link, std::unique_ptr<GpuObject> gpu);

class Surface : public RefCounted<IDirect3DSurface9> {
 public:
  // Level `level` of `texture`, or (texture nullptr) a surface of its own.
  Surface(std::shared_ptr<DeviceLink> link, Texture* texture, UINT level, const D3DSURFACE_DESC& desc);
  ~Surface() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  HRESULT GetContainer(REFIID riid, void** container) override;

  const D3DSURFACE_DESC& Desc() const { return desc_; }
  Texture* Owner() const { return texture_; }
  UINT Level() const { return level_; }
  std::vector<uint8_t>& Bits() { return bits_; }  // own surfaces only
  bool IsBackBuffer() const { return backBuffer_; }
  void MarkBackBuffer() { backBuffer_ = true; }
  bool IsDepthStencil() const { return (desc_.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
  std::unique_ptr<GpuObject> gpu;  // render-target surfaces of their own (back buffer)

 private:
  std::shared_ptr<DeviceLink> link_;
  Texture* texture_;  // holds a reference
  UINT level_;
  D3DSURFACE_DESC desc_;
  std::vector<uint8_t> bits_;
  bool locked_ = false;
  bool backBuffer_ = false;
};

class Texture : public RefCounted<IDirect3DTexture9> {
 public:
  Texture(std::shared_ptr<DeviceLink> link, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
          D3DPOOL pool);
  ~Texture() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  bool IsRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
  bool IsLockable() const { return pool_ != D3DPOOL_DEFAULT || (usage_ & D3DUSAGE_DYNAMIC) != 0; }
  D3DFORMAT Format() const { return format_; }
  D3DPOOL Pool() const { return pool_; }
  UINT Width(UINT level = 0) const;
  UINT Height(UINT level = 0) const;
  // CPU copy of each level; guarded by Mutex() because loader threads lock
  // managed and system-memory textures while the main thread uploads.
  std::vector<uint8_t>& LevelBits(UINT level) { return levels_[level]; }
  std::mutex& Mutex() { return mutex_; }
  // Set at unlock; the backend uploads on the main thread and clears it.
  std::atomic<bool> dirty{true};
  std::unique_ptr<GpuObject> gpu;

 private:
  std::shared_ptr<DeviceLink> link_;
  UINT width_, height_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  std::vector<std::vector<uint8_t>> levels_;
  std::vector<int> lockedLevels_;
  std::mutex mutex_;
};

// Vertex and index buffers: a CPU copy and the dirty byte range not yet
// uploaded to the GPU copy.
class BufferData {
 public:
  BufferData(UINT length, DWORD usage, D3DPOOL pool) : bytes(length), usage(usage), pool(pool) {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, const char* what);
  HRESULT Unlock(const char* what);
  std::vector<uint8_t> bytes;
  DWORD usage;
  D3DPOOL pool;
  UINT dirtyBegin = 0, dirtyEnd = 0;  // bytes [begin, end) changed since the last upload
  UINT lockCount = 0;                 // locks not yet unlocked
  UINT lockBegin = 0, lockEnd = 0;    // bytes the writing locks of the current count cover
  std::unique_ptr<GpuObject> gpu;
};

class VertexBuffer : public RefCounted<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  BufferData data;
  DWORD fvf;

 private:
  std::shared_ptr<DeviceLink> link_;
};

class IndexBuffer : public RefCounted<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  // The largest of `count` indices from `startIndex`, which the caller has
  // checked lie in the buffer. Kept per range until the next writing lock,
  // so a mesh drawn every frame reads its indices once.
  UINT LargestIndex(UINT startIndex, UINT count);
  BufferData data;
  D3DFORMAT format;

 private:
  // The kept largest indices: open addressing over a power-of-two table keyed
  // by start and count (never 0, as no range drawn is empty), where a node map
  // divided and chased a pointer on every indexed draw.
  struct KeptLargest {
    uint64_t range = 0;
    UINT largest = 0;
  };
  void keepLargest(uint64_t range, UINT largest);
  std::shared_ptr<DeviceLink> link_;
  std::vector<KeptLargest> largest_;
  size_t largestCount_ = 0;
};

class PixelShader : public RefCounted<IDirect3DPixelShader9> {
 public:
  PixelShader(std::shared_ptr<DeviceLink> link, DWORD version, std::string glsl);
  ~PixelShader() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  const DWORD version;
  const std::string glsl;
  const uint32_t id;  // unique over the process: keys the backend's program cache

 private:
  std::shared_ptr<DeviceLink> link_;
};

// Every state a draw depends on, as Direct3D keeps it.
struct DeviceState {
  std::array<DWORD, kD3DRenderStateCount> renderStates{};
  std::array<std::array<DWORD, kD3DStageStateCount>, kD3DMaxTextureStages> stageStates{};
  std::array<std::array<DWORD, kD3DSamplerStateCount>, kD3DMaxTextureStages> samplerStates{};
  std::array<Texture*, kD3DMaxTextureStages> textures{};
  D3DMATRIX world{}, view{}, projection{};
  D3DVIEWPORT9 viewport{};
  D3DMATERIAL9 material{};
  std::map<DWORD, D3DLIGHT9> lights;  // every light ever set, by index
  std::vector<DWORD> enabledLights;   // at most kD3DMaxActiveLights, in enabling order
  std::array<std::array<float, 4>, kD3DMaxClipPlanes> clipPlanes{};
  DWORD fvf = 0;
  VertexBuffer* stream0 = nullptr;
  UINT stream0Offset = 0, stream0Stride = 0;
  IndexBuffer* indices = nullptr;
  PixelShader* pixelShader = nullptr;
  Surface* renderTarget = nullptr;
  Surface* depthStencil = nullptr;

  // What changed since the backend last looked; the backend clears them.
  std::bitset<kD3DRenderStateCount> dirtyRenderStates;
  uint32_t dirtyStages = 0;  // bit per stage: stage or sampler state or texture
  bool dirtyTransforms = true;
  bool dirtyLights = true;  // lights, material, clip planes
  bool dirtyViewport = true;
  bool dirtyTarget = true;
};

struct DrawCall {
  D3DPRIMITIVETYPE type = 0;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;    // vertices drawn (non-indexed) or referenced (indexed)
  UINT startVertex = 0;    // non-indexed
  int32_t baseVertex = 0;  // indexed
  UINT startIndex = 0;
  const VertexLayout* layout = nullptr;
  // The vertices: a buffer at an offset, or user memory (the UP draws).
  VertexBuffer* vertexBuffer = nullptr;
  UINT vertexOffset = 0;
  const uint8_t* userVertices = nullptr;
  UINT userVertexBytes = 0;
  UINT stride = 0;
  IndexBuffer* indexBuffer = nullptr;
  const uint8_t* userIndices = nullptr;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
  bool indexed = false;
};

struct AdapterInfo {
  std::string renderer = "Vesk null device";
  std::string vendor = "Vesk";
  D3DCAPS9 caps{};
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool IsNull() const = 0;
  virtual HRESULT Clear(DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                        float z) = 0;
  virtual HRESULT Draw(DeviceState& state, const DrawCall& call) = 0;
  virtual HRESULT Present() = 0;
  // Reads a render target into `bgra` (rows top first, width * 4 bytes each).
  virtual HRESULT ReadRenderTarget(DeviceState& state, Surface& target, uint8_t* bgra) = 0;
  virtual HRESULT PrepareRenderTarget(Texture& texture) = 0;    // makes its GPU storage at creation
  virtual HRESULT PreparePixelShader(PixelShader& shader) = 0;  // compiles it; an error when refused
  // Called when a resource goes: the backend may free GPU objects here or,
  // off the main thread, later.
  virtual void Forget(std::unique_ptr<GpuObject> gpu) = 0;
};

std::unique_ptr<Backend> MakeNullBackend();
// Makes the GL context on the window; nullptr (with a report) when it cannot.
std::unique_ptr<Backend> MakeGLBackend(HWND window, const D3DPRESENT_PARAMETERS& params, UINT width, UINT height);
// The window's client area in pixels: a windowed back buffer of size 0.
void WindowClientSize(HWND window, UINT& width, UINT& height);
// What the adapter is (GL renderer, limits); opens a hidden context once.
const AdapterInfo& GLAdapterInfo();
const AdapterInfo& NullAdapterInfo();

class Device : public RefCounted<IDirect3DDevice9> {
 public:
  Device(IDirect3D9* owner, std::unique_ptr<Backend> backend, const D3DPRESENT_PARAMETERS& params, UINT width,
         UINT height, const AdapterInfo& adapter);
  ~Device() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                            HANDLE* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT vertexStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indexData, D3DFORMAT indexFormat, const void* vertexData,
                                 UINT vertexStride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* data, UINT count) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexBuffer) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexBuffer) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;

  Backend& GetBackend() { return *backend_; }
  const DeviceState& State() const { return state_; }
  std::vector<std::string>& CallLog() { return callLog_; }
  void SetRecording(bool on) { recording_ = on && backend_->IsNull(); }

 private:
  template <class... Args>
  void Record(const char* method, Args... args);
  void ResetStates();
  HRESULT SubmitDraw(DrawCall& call, const char* method);
  void SetDefaultViewport(const D3DSURFACE_DESC& target);
  bool TooManyPrimitives(UINT primitiveCount, const char* method);  // refuses past the caps' limit
  void ForgetStreams(bool indices);

  IDirect3D9* owner_;
  std::unique_ptr<Backend> backend_;
  D3DPRESENT_PARAMETERS params_;
  AdapterInfo adapter_;
  DeviceState state_;
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  bool inScene_ = false;
  bool recording_;
  std::vector<std::string> callLog_;
  std::shared_ptr<DeviceLink> link_;
  VertexLayout layout_;  // of state_.fvf
  bool layoutValid_ = false;
};

}  // namespace d3d9
