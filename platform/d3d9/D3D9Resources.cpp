// Resources of the Direct3D 9 layer: textures, surfaces, vertex and index
// buffers and pixel shaders, each a CPU copy that the backend mirrors.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3D9Internal.h"

namespace d3d9 {

// Shared by the GetDevice methods of all resources. The mutex is held from the read of the pointer
// until AddRef, so nobody who takes the same mutex can change the link in between. On success the
// caller owns a reference and must release it; on refusal the result is null.
HRESULT LinkedDevice(DeviceLink& link, IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> guard(link.mutex);
  *device = link.device;
  if (!link.device) return Refuse(D3DERR_INVALIDCALL, "GetDevice: the device is already released");
  link.device->AddRef();
  return S_OK;
}

// Resources call this as they die, which may be after the device. While the device lives, its
// backend takes the GPU object over; otherwise the unique_ptr destroys it when the call ends.
void ForgetGpu(DeviceLink& link, std::unique_ptr<GpuObject> gpu) {
  if (!gpu) return;
  std::lock_guard<std::mutex> guard(link.mutex);
  if (link.device) link.device->GetBackend().Forget(std::move(gpu));
}

// ---------------------------------------------------------------------------
Surface::Surface(std::shared_ptr<DeviceLink> link, Texture* texture, UINT level, const D3DSURFACE_DESC& desc)
    : link_(std::move(link)), texture_(texture), level_(level), desc_(desc) {
  // Three kinds of surface start here. A view of a texture level keeps no bytes but holds a
  // reference, so the texture outlives it. A standalone render target or depth surface has no
  // bytes either, and LockRect knows it by its empty bits_. The rest own their pixels.
  if (texture_) {
    texture_->AddRef();
  } else if (!(desc_.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) {
    bits_.resize(FormatLevelBytes(desc_.Format, desc_.Width, desc_.Height));
  }
}

// The surface shares ownership of the link, so the link is valid here even when the device is
// gone. The texture reference taken in the constructor is given back last.
Surface::~Surface() {
  ForgetGpu(*link_, std::move(gpu));
  if (texture_) texture_->Release();
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
  return LinkedDevice(*link_, device);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return S_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // A view keeps no lock state of its own. Two surfaces made from one level share the texture's,
  // so a lock through one blocks the other.
  if (texture_) return texture_->LockRect(level_, locked, rect, flags);
  if (!locked) return D3DERR_INVALIDCALL;
  if (bits_.empty()) return Refuse(D3DERR_INVALIDCALL, "LockRect: render-target and depth surfaces are not lockable");
  if (locked_) return Refuse(D3DERR_INVALIDCALL, "LockRect: surface already locked");
  UINT x = 0, y = 0;
  if (rect) {
    // Right and bottom are exclusive, so they may equal the surface size, while an empty or
    // reversed rectangle is refused. The sizes are cast to LONG to keep the comparison signed.
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(desc_.Width) || rect->bottom > LONG(desc_.Height) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return Refuse(D3DERR_INVALIDCALL, "LockRect: rectangle outside the surface");
    x = UINT(rect->left);
    y = UINT(rect->top);
  }
  // The pitch is that of the full surface even for a partial lock, so the caller steps over the
  // pixels beside the rectangle.
  const UINT pitch = FormatRowPitch(desc_.Format, desc_.Width);
  locked->Pitch = int32_t(pitch);
  // With 32-bit pixels and a pitch of 256, a rectangle at x 10, y 2 starts at byte 2 * 256 + 10 *
  // 4 = 552.
  locked->pBits = bits_.data() + size_t(y) * pitch + x * FormatBitsPerPixel(desc_.Format) / 8;
  locked_ = true;
  return S_OK;
}

HRESULT Surface::UnlockRect() {
  if (texture_) return texture_->UnlockRect(level_);
  if (!locked_) return Refuse(D3DERR_INVALIDCALL, "UnlockRect: surface not locked");
  locked_ = false;
  return S_OK;
}

// On success the caller gets a new reference to the texture and must release it. A standalone
// surface has no container and leaves a null pointer.
HRESULT Surface::GetContainer(REFIID, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  *container = nullptr;
  if (!texture_) return E_NOINTERFACE;
  texture_->AddRef();
  *container = static_cast<IDirect3DTexture9*>(texture_);
  return S_OK;
}

// ---------------------------------------------------------------------------
Texture::Texture(std::shared_ptr<DeviceLink> link, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool)
    : link_(std::move(link)), width_(width), height_(height), usage_(usage), format_(format), pool_(pool) {
  levels_.resize(levels);
  // One state per level: 0 is unlocked, 1 locked for reading, 2 locked for writing. LockRect sets
  // it and UnlockRect clears it.
  lockedLevels_.assign(levels, 0);
  if (IsRenderTarget()) return;  // the GPU holds it; read back with GetRenderTargetData
  for (UINT level = 0; level < levels; ++level)
    levels_[level].assign(FormatLevelBytes(format, Width(level), Height(level)), 0);
}

Texture::~Texture() {
  ForgetGpu(*link_, std::move(gpu));
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
  return LinkedDevice(*link_, device);
}

// Each level halves the size, but never below 1: for a 256x16 texture, level 5 is 8 wide, and 16
// >> 5 gives 0, which becomes 1. Callers check the level first.
UINT Texture::Width(UINT level) const {
  return std::max(1u, width_ >> level);
}
UINT Texture::Height(UINT level) const {
  return std::max(1u, height_ >> level);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return Refuse(D3DERR_INVALIDCALL, "GetLevelDesc: no such level");
  *desc =
      D3DSURFACE_DESC{format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, Width(level), Height(level)};
  return S_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_.size()) return Refuse(D3DERR_INVALIDCALL, "GetSurfaceLevel: no such level");
  D3DSURFACE_DESC desc;
  GetLevelDesc(level, &desc);
  *surface = new Surface(link_, this, level, desc);
  return S_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= levels_.size()) return Refuse(D3DERR_INVALIDCALL, "LockRect: no such level");
  if (!IsLockable() || IsRenderTarget())
    return Refuse(D3DERR_INVALIDCALL, "LockRect: a default-pool texture without DYNAMIC usage is not lockable");
  // The mutex guards the lock states, not the pixels: it is let go on return, while the caller
  // goes on using the pointer until UnlockRect.
  std::lock_guard<std::mutex> guard(mutex_);
  if (lockedLevels_[level]) return Refuse(D3DERR_INVALIDCALL, "LockRect: level already locked");
  const UINT width = Width(level), height = Height(level);
  UINT x = 0, y = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > LONG(width) || rect->bottom > LONG(height) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return Refuse(D3DERR_INVALIDCALL, "LockRect: rectangle outside the level");
    x = UINT(rect->left);
    y = UINT(rect->top);
    // Compressed formats store 4x4 blocks, so the offset is counted in blocks and rows of blocks,
    // and the left and top edges must be multiples of 4. In DXT1 with 8-byte blocks, x 8, y 4
    // becomes byte 16 of block row 1; the other formats use 16 bytes a block.
    if (IsCompressedFormat(format_)) {
      if (x % 4 || y % 4) return Refuse(D3DERR_INVALIDCALL, "LockRect: compressed rectangle not on a block edge");
      x /= 4;
      y /= 4;
      x *= (format_ == D3DFMT_DXT1 ? 8 : 16);
    } else {
      x *= FormatBitsPerPixel(format_) / 8;
    }
  }
  const UINT pitch = FormatRowPitch(format_, width);
  locked->Pitch = int32_t(pitch);
  locked->pBits = levels_[level].data() + size_t(y) * pitch + x;
  // The kind of lock is remembered because UnlockRect gets no flags and must know whether the
  // pixels may have changed.
  lockedLevels_[level] = (flags & D3DLOCK_READONLY) ? 1 : 2;
  return S_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return Refuse(D3DERR_INVALIDCALL, "UnlockRect: no such level");
  std::lock_guard<std::mutex> guard(mutex_);
  if (!lockedLevels_[level]) return Refuse(D3DERR_INVALIDCALL, "UnlockRect: level not locked");
  // Set at unlock, when the writing is over, and only for a writing lock. The flag covers the
  // whole texture, not just this level.
  if (lockedLevels_[level] == 2) dirty = true;
  lockedLevels_[level] = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Direct3D 9 lets a buffer be locked again while locked (chunks of one
// buffer do): each lock counts, and the buffer is unlocked by as many
// unlocks. The writing locks' ranges reach the dirty range together at the
// last unlock, so a draw never uploads half of them.
HRESULT BufferData::Lock(UINT offset, UINT size, void** data, DWORD flags, const char* what) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Zero for both means the whole buffer. A zero size at another offset stays an empty lock: it
  // counts and needs its unlock, but adds nothing to the written range.
  if (offset == 0 && size == 0) size = UINT(bytes.size());
  // Written as a subtraction because offset + size can wrap: offset 16 with size 0xFFFFFFF8 adds
  // up to 8 in 32 bits and would pass. The first test keeps the subtraction from going below zero.
  if (offset > bytes.size() || size > bytes.size() - offset)
    return Refuse(D3DERR_INVALIDCALL, std::string(what) + ".Lock: range outside the buffer");
  // Counted only after the checks, so a refused lock must not be matched by an unlock.
  ++lockCount;
  if (!(flags & D3DLOCK_READONLY) && size > 0) {
    // Equal ends mean no range yet. The first writing lock must then set both, since a minimum
    // with the idle 0 would stretch the range to the start of the buffer. Later locks widen it:
    // bytes 0 to 16 and 64 to 96 become 0 to 96, gap included.
    if (lockEnd == lockBegin) {
      lockBegin = offset;
      lockEnd = offset + size;
    } else {
      lockBegin = std::min(lockBegin, offset);
      lockEnd = std::max(lockEnd, offset + size);
    }
  }
  *data = bytes.data() + offset;
  return S_OK;
}

HRESULT BufferData::Unlock(const char* what) {
  if (lockCount == 0) return Refuse(D3DERR_INVALIDCALL, std::string(what) + ".Unlock: not locked");
  // Stops here while other locks are open, and also at the last unlock if all of them were
  // read-only or empty.
  if (--lockCount > 0 || lockEnd == lockBegin) return S_OK;
  // An earlier dirty range may still be waiting, so the new one is merged into it instead of
  // replacing it. Equal ends again mean empty.
  if (dirtyEnd == dirtyBegin) {
    dirtyBegin = lockBegin;
    dirtyEnd = lockEnd;
  } else {
    dirtyBegin = std::min(dirtyBegin, lockBegin);
    dirtyEnd = std::max(dirtyEnd, lockEnd);
  }
  // The next round of locks must start from an empty range, or it would mark these bytes again.
  lockBegin = lockEnd = 0;
  return S_OK;
}

VertexBuffer::VertexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : data(length, usage, pool), fvf(fvf), link_(std::move(link)) {}
VertexBuffer::~VertexBuffer() {
  ForgetGpu(*link_, std::move(data.gpu));
}
HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) {
  return LinkedDevice(*link_, device);
}
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** bits, DWORD flags) {
  return data.Lock(offset, size, bits, flags, "IDirect3DVertexBuffer9");
}
HRESULT VertexBuffer::Unlock() {
  return data.Unlock("IDirect3DVertexBuffer9");
}
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER,   data.usage,
                               data.pool,         UINT(data.bytes.size()), fvf};
  return S_OK;
}

IndexBuffer::IndexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : data(length, usage, pool), format(format), link_(std::move(link)) {}
IndexBuffer::~IndexBuffer() {
  ForgetGpu(*link_, std::move(data.gpu));
}
HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) {
  return LinkedDevice(*link_, device);
}
HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** bits, DWORD flags) {
  // A writing lock may change the indices, so what is remembered in largest_ is dropped, even if
  // the lock is then refused. A read-only lock keeps it.
  if (!(flags & D3DLOCK_READONLY)) {
    largest_.clear();
    largestCount_ = 0;
  }
  return data.Lock(offset, size, bits, flags, "IDirect3DIndexBuffer9");
}
HRESULT IndexBuffer::Unlock() {
  return data.Unlock("IDirect3DIndexBuffer9");
}
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, data.usage, data.pool, UINT(data.bytes.size())};
  return S_OK;
}

namespace {
// Starts at 1, so 0 isn't given to a shader unless the counter wraps. It is atomic, so shaders
// made on different threads get different ids.
std::atomic<uint32_t> gNextShaderId{1};
}

// The id is taken from the counter and not returned when the shader dies, so a new shader can be
// told from an old one even at the same address.
PixelShader::PixelShader(std::shared_ptr<DeviceLink> link, DWORD version, std::string glsl)
    : version(version), glsl(std::move(glsl)), id(gNextShaderId++), link_(std::move(link)) {}
PixelShader::~PixelShader() = default;
HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) {
  return LinkedDevice(*link_, device);
}

}  // namespace d3d9
