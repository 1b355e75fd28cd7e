/*
 * Hands out vertex and index storage as chunks of larger Direct3D buffers, so that several meshes
 * can share one buffer. A request goes through the existing chunk managers, each owning one
 * buffer, takes the first free chunk that is large enough and splits off the rest; if none fits, a
 * new manager and buffer are made. A chunk reaches the buffer through its manager and adds its own
 * start to every lock. Each manager's list stays in order of start, which merging released vertex
 * chunks depends on. The device must exist before buffers are requested, and the global manager
 * before chunks are copied.
 */
#include "render/RE_BuffersManager.h"

#include <algorithm>
#include <cstring>

#include "core/Logs.h"
#include "render/RE_D3D.h"

// Null until RE_CreateBuffersManager has run. Both CreateCopy methods use it without a test.
BuffersManagerClass* gBuffersManager = nullptr;
// Passed to the vertex managers' base class, which adds stride times count once a buffer is
// created and takes the same amount off in its destructor. The index counter below works alike.
uint64_t gVertexBufferBytes = 0;
uint64_t gIndexBufferBytes = 0;

namespace {

constexpr size_t kNotInList = static_cast<size_t>(-1);

// Where a chunk stands in its manager's list; kNotInList when it is not there.
template <typename Chunk>
size_t positionOf(const std::vector<Chunk*>& chunks, const Chunk* chunk) {
  const auto found = std::find(chunks.begin(), chunks.end(), chunk);
  return found == chunks.end() ? kNotInList : static_cast<size_t>(found - chunks.begin());
}

std::string text(uint64_t value) {
  return std::to_string(value);
}

// Both kinds of chunk lock the same way: the range must lie inside the chunk
// (a lock past it would hand out a neighbour's data) and inside the buffer.
template <typename Buffer, typename Desc>
HRESULT lockRange(Buffer* buffer, const char* className, const char* rangeNames, uint32_t stride, uint32_t start,
                  uint32_t chunkCount, uint32_t first, uint32_t count, DWORD flags, void*& data) {
  // Cleared before anything can fail, so callers such as copyContents and UpdateIndexRange can
  // recognise a lock without data by the null pointer.
  data = nullptr;
  // Added in 64 bits: in 32 bits a first of 0xFFFFFFF0 and a count of 0x20 would wrap to 0x10 and
  // pass the check.
  if (static_cast<uint64_t>(first) + count > chunkCount)
    ReportError(std::string(className) + ".Lock: range " + text(first) + "+" + text(count) + " outside the chunk of " +
                    text(chunkCount),
                "mhl");
  Desc desc{};
  buffer->GetDesc(&desc);
  const uint64_t needed = static_cast<uint64_t>(stride) * (static_cast<uint64_t>(start) + first + count);
  if (desc.Size < needed)
    ReportError(std::string(className) + ".Lock crash: desc.Size(" + text(desc.Size) + ")<=(size * (StartIndex+" +
                    rangeNames + "))(" + text(needed) + ")",
                "mhl");
  // Direct3D wants bytes from the start of the buffer, while first counts from the start of the
  // chunk. With stride 32, start 100, first 10 and count 20, the offset is 3520 and the size 640,
  // so the buffer needs at least 4160 bytes.
  return buffer->Lock(stride * (start + first), stride * count, &data, flags);
}

// The copy usually shares the source's Direct3D buffer, which counts its
// locks: both chunks are locked at once.
template <typename Chunk>
void copyContents(Chunk& source, Chunk& target, uint32_t count, uint32_t stride) {
  void* from = nullptr;
  void* to = nullptr;
  source.Lock(from, 0, count, D3DLOCK_READONLY);
  target.Lock(to, 0, count, 0);
  if (from && to) std::memcpy(to, from, static_cast<size_t>(count) * stride);
  target.Unlock();
  source.Unlock();
}

}  // namespace

// ---------------------------------------------------------------------------
// Vertex chunks

VertexBufferClass::VertexBufferClass(BufferChunkManagerClass* manager, uint32_t startVertex, uint32_t vertexCount)
    : start_(startVertex), count_(vertexCount), manager_(manager) {}

void VertexBufferClass::GetD3DBuffer(IDirect3DVertexBuffer9*& buffer) {
  buffer = manager_->D3DBuffer();
}

uint32_t VertexBufferClass::GetFVF() {
  return manager_->GetFVF();
}

uint32_t VertexBufferClass::GetStride() {
  return manager_->GetStride();
}

HRESULT VertexBufferClass::Lock(void*& data, uint32_t firstVertex, uint32_t vertexCount, DWORD flags) {
  return lockRange<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>(manager_->D3DBuffer(), "VertexBufferClass",
                                                                 "_vertFrom+_vertCount", GetStride(), start_, count_,
                                                                 firstVertex, vertexCount, flags, data);
}

void VertexBufferClass::Unlock() {
  CheckResult(manager_->D3DBuffer()->Unlock(), "VertexBufferClass.Unlock", "mhl");
}

void VertexBufferClass::ReleaseChunk() {
  // Must be set before Defragment, which may widen this chunk over its free neighbours. The object
  // itself stays in the manager's list for later requests, so the holder has to drop its pointer.
  free_ = true;
  manager_->Defragment(this);
}

void VertexBufferClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  IVertexBuffer* target = nullptr;
  // Asking with the source's format, usage and pool lets the copy land in the same buffer. It
  // cannot be given the source chunk itself, as that one is still in use.
  gBuffersManager->GetVB(count_, manager_->GetFVF(), target, nullptr, manager_->GetUsage(), manager_->GetPool());
  copyContents<IVertexBuffer>(*this, *target, count_, GetStride());
  copy = target;
}

// ---------------------------------------------------------------------------
// Index chunks

IndexBufferClass::IndexBufferClass(IndexBufferChunkManagerClass* manager, uint32_t startIndex, uint32_t indexCount)
    : start_(startIndex), count_(indexCount), manager_(manager) {}

void IndexBufferClass::GetD3DBuffer(IDirect3DIndexBuffer9*& buffer) {
  buffer = manager_->D3DBuffer();
}

uint32_t IndexBufferClass::GetStride() {
  return manager_->GetStride();
}

HRESULT IndexBufferClass::Lock(void*& data, uint32_t firstIndex, uint32_t indexCount, DWORD flags) {
  return lockRange<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>(manager_->D3DBuffer(), "IndexBufferClass",
                                                               "_From+_Count", GetStride(), start_, count_, firstIndex,
                                                               indexCount, flags, data);
}

void IndexBufferClass::Unlock() {
  CheckResult(manager_->D3DBuffer()->Unlock(), "IndexBufferClass.Unlock", "mhl");
}

void IndexBufferClass::ReleaseChunk() {
  free_ = true;
}

void IndexBufferClass::UpdateIndexRange() {
  void* data = nullptr;
  Lock(data, 0, count_, D3DLOCK_READONLY);
  // Starting values for the search. A chunk without indices, or a lock without data, keeps them,
  // and lowest_ above highest_ then shows an empty range. Indices 4, 7, 5 give lowest 4 and
  // highest 7.
  highest_ = 0;
  lowest_ = 0x0FFFFFFF;
  if (data) {
    for (uint32_t i = 0; i < count_; ++i) {
      const uint32_t index = GetIndex(data, i);
      highest_ = std::max(highest_, index);
      lowest_ = std::min(lowest_, index);
    }
  }
  Unlock();
}

// The pointer is the one Lock returned, so i counts from the start of the locked range, not of the
// buffer.
uint32_t IndexBufferClass::GetIndex(const void* data, uint32_t i) {
  if (GetStride() == 2) return static_cast<const uint16_t*>(data)[i];
  return static_cast<const uint32_t*>(data)[i];
}

void IndexBufferClass::SetIndex(void* data, uint32_t i, uint32_t value) {
  if (GetStride() == 4) {
    static_cast<uint32_t*>(data)[i] = value;
    return;
  }
  // In a 16-bit buffer only the low half is stored, and it is stored before the report: 0x10005 is
  // written as 5.
  static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(value);
  if (value > 0xFFFF) ReportError("IndexBufferClass.SetIndex: _value > $FFFF (GetFORMAT = D3DFMT_INDEX16)", "mhl");
}

void IndexBufferClass::CreateCopy(IEngineObject*, IEngineObject*& copy) {
  IIndexBuffer* target = nullptr;
  // The source's format is passed on explicitly; a 0 would let GetIB choose one by count, and
  // copying bytes between different strides would spoil the indices.
  gBuffersManager->GetIB(count_, manager_->GetFormat(), target, manager_->GetPool());
  copyContents<IIndexBuffer>(*this, *target, count_, GetStride());
  auto* targetChunk = static_cast<IndexBufferClass*>(target);
  // The contents are identical, so the range can be carried over without locking the copy and
  // scanning it again.
  targetChunk->lowest_ = lowest_;
  targetChunk->highest_ = highest_;
  copy = target;
}

// ---------------------------------------------------------------------------
// Chunk managers

template <typename Manager, typename Chunk, typename Buffer>
ChunkManagerClass<Manager, Chunk, Buffer>::~ChunkManagerClass() {
  // Chunks reach the buffer through their manager, so no holder may use one after this. The byte
  // counter is reduced only where a buffer exists, matching adopt, which adds to it only on
  // success.
  for (Chunk* chunk : chunks_) chunk->Free();
  if (buffer_) {
    buffer_->Release();
    bytes_ -= static_cast<uint64_t>(GetStride()) * count_;
  }
}

// Must be asked before the buffer is created, since the size passed there is a 32-bit product.
// With a stride of 32, 134217727 elements still fit; one more makes 4294967296 bytes, which would
// wrap to 0.
template <typename Manager, typename Chunk, typename Buffer>
bool ChunkManagerClass<Manager, Chunk, Buffer>::fitsOneBuffer(const char* call, uint32_t count) {
  // The device takes a buffer's size in 32 bits.
  if (static_cast<uint64_t>(GetStride()) * count <= UINT32_MAX) return true;
  ReportError(std::string(name_) + ".Init: " + call + ": " + text(count) + " of " + text(GetStride()) +
                  " bytes are more than a buffer holds",
              "mhl");
  return false;
}

template <typename Manager, typename Chunk, typename Buffer>
void ChunkManagerClass<Manager, Chunk, Buffer>::adopt(HRESULT result, const char* call, uint32_t count) {
  // On failure the manager is left without a chunk, so AllocChunk finds nothing in it and reports
  // false.
  if (result != 0) {
    buffer_ = nullptr;
    CheckResult(result, std::string(name_) + ".Init: " + call, "mhl");
    return;
  }
  count_ = count;
  bytes_ += static_cast<uint64_t>(GetStride()) * count;
  // The whole buffer begins as one free chunk, from which later requests are split.
  chunks_.push_back(new Chunk(static_cast<Manager*>(this), 0, count));
}

template <typename Manager, typename Chunk, typename Buffer>
bool ChunkManagerClass<Manager, Chunk, Buffer>::AllocChunk(Chunk*& chunk, uint32_t count) {
  chunk = nullptr;
  for (Chunk* candidate : chunks_) {
    if (!candidate->free_ || candidate->count_ < count) continue;
    // Split while the candidate is still marked free, because SplitChunk checks for that. The
    // split inserts into the list being looped over, which can invalidate the loop's iterators, so
    // the method has to return without another step.
    SplitChunk(candidate, count);
    candidate->free_ = false;
    chunk = candidate;
    return true;
  }
  return false;
}

template <typename Manager, typename Chunk, typename Buffer>
void ChunkManagerClass<Manager, Chunk, Buffer>::SplitChunk(Chunk* chunk, uint32_t count) {
  const std::string name = name_;
  const size_t position = positionOf(chunks_, chunk);
  if (position == kNotInList) ReportError(name + ".SplitChunk: no such chunk in list", "mhl");
  if (!chunk->free_) ReportError(name + ".SplitChunk: not chunk.IsFree", "mhl");
  if (chunk->count_ < count) ReportError(name + ".SplitChunk: not enought vertCount", "mhl");
  // The rest is built from the old count, so that count may be reduced only afterwards. Taking 300
  // from a chunk of 2000 at start 0 leaves a rest of 1700 at start 300. An exact fit leaves a rest
  // of length 0.
  auto* rest = new Chunk(static_cast<Manager*>(this), chunk->start_ + count, chunk->count_ - count);
  // Placed directly behind its chunk, which keeps the list in order of start; Defragment treats
  // list neighbours as neighbours in the buffer.
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(position) + 1, rest);
  chunk->count_ = count;
}

// The released chunk survives and absorbs its neighbours. With a free chunk of 300 at 0, a
// released one of 100 at 300 and a free rest of 1600 at 400, it first becomes 400 at 0 and then
// 2000 at 0. One step each way is enough for vertex chunks, as every release merges and free ones
// therefore do not pile up side by side.
template <typename Manager, typename Chunk, typename Buffer>
void ChunkManagerClass<Manager, Chunk, Buffer>::Defragment(Chunk* chunk) {
  size_t position = positionOf(chunks_, chunk);
  if (position == kNotInList)
    ReportError(std::string(name_) + ".Defragment: no such chunk: engine VB crash call kelm_d", "mhl");
  if (position > 0 && chunks_[position - 1]->free_) {
    Chunk* before = chunks_[position - 1];
    chunk->start_ = before->start_;
    chunk->count_ += before->count_;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(position) - 1);
    before->Free();
    // The erased entry stood before this chunk, so its index moved down by one; the look at the
    // next neighbour needs the new index.
    --position;
  }
  if (position + 1 < chunks_.size() && chunks_[position + 1]->free_) {
    Chunk* after = chunks_[position + 1];
    chunk->count_ += after->count_;
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(position) + 1);
    after->Free();
  }
}

// The template's members are defined in this source file, so both kinds are instantiated here for
// the rest of the program to link against. A further kind of manager needs its own line.
template class ChunkManagerClass<BufferChunkManagerClass, VertexBufferClass, IDirect3DVertexBuffer9>;
template class ChunkManagerClass<IndexBufferChunkManagerClass, IndexBufferClass, IDirect3DIndexBuffer9>;

BufferChunkManagerClass::BufferChunkManagerClass() : ChunkManagerClass("BufferChunkManagerClass", gVertexBufferBytes) {}

void BufferChunkManagerClass::Init(uint32_t fvf, BuffersManagerClass* owner, uint32_t usage, uint32_t pool,
                                   uint32_t vertexCount) {
  // Stored before the size is worked out, and compared later by GetVB, which shares a buffer only
  // when format, pool and usage are all equal.
  SetFVF(fvf);
  SetPool(pool);
  SetUsage(usage);
  if (!gD3DDevice) ReportError("BufferChunkManagerClass.Init: d3dd = nil", "mhl");
  if (!fitsOneBuffer("d3dd.CreateVertexBuffer()", vertexCount)) return;
  const HRESULT result = gD3DDevice->CreateVertexBuffer(GetStride() * vertexCount, usage, fvf, pool, &buffer_, nullptr);
  // GetVB adds a manager to its list after Init, so the dump shows the buffers that already fill
  // the memory and not the one that failed.
  if (result == D3DERR_OUTOFVIDEOMEMORY) owner->Dump();
  adopt(result, "d3dd.CreateVertexBuffer()", vertexCount);
}

std::string BufferChunkManagerClass::DumpText() const {
  std::string dump = "[BCM begin dump] pool: " + PoolToString(GetPool());
  for (size_t i = 0; i < chunks_.size(); ++i) {
    VertexBufferClass* chunk = chunks_[i];
    dump += "\rchunk: index: " + text(i) + ", fvf: " + FVFToString(GetFVF()) + (chunk->IsFree() ? ", free" : "used") +
            ", start: " + text(chunk->GetStartVertex()) + ", count: " + text(chunk->GetVertexCount());
  }
  return dump + "\r[BCM end dump]";
}

IndexBufferChunkManagerClass::IndexBufferChunkManagerClass()
    : ChunkManagerClass("IndexBufferChunkManagerClass", gIndexBufferBytes) {}

void IndexBufferChunkManagerClass::Init(uint32_t format, BuffersManagerClass* /*owner*/, uint32_t pool,
                                        uint32_t indexCount) {
  SetPool(pool);
  SetFormat(format);
  if (!gD3DDevice) ReportError("IndexBufferChunkManagerClass.Init: d3dd = nil", "mhl");
  if (!fitsOneBuffer("d3dd.CreateIndexBuffer()", indexCount)) return;
  const HRESULT result = gD3DDevice->CreateIndexBuffer(GetStride() * indexCount, 0, format, pool, &buffer_, nullptr);
  adopt(result, "d3dd.CreateIndexBuffer()", indexCount);
}

std::string IndexBufferChunkManagerClass::DumpText() const {
  std::string dump = std::string("[BCM IB begin dump]") + (GetFormat() == D3DFMT_INDEX16 ? ", fmt16" : ", fmt32");
  for (size_t i = 0; i < chunks_.size(); ++i) {
    IndexBufferClass* chunk = chunks_[i];
    dump += "\rchunk: index: " + text(i) + ", start: " + text(chunk->GetStartIndex()) +
            ", count: " + text(chunk->GetIndexCount()) + (chunk->IsFree() ? ", status: free" : ", status: used");
  }
  return dump + "\r[BCM IB end dump]";
}

// ---------------------------------------------------------------------------
// The manager

BuffersManagerClass::BuffersManagerClass(uint32_t defaultVertexCount, uint32_t defaultIndexCount)
    : defaultVertexCount_(defaultVertexCount), defaultIndexCount_(defaultIndexCount) {}

BuffersManagerClass::~BuffersManagerClass() = default;

void BuffersManagerClass::GetVB(uint32_t vertexCount, uint32_t fvf, IVertexBuffer*& out, const BMParamClass* params,
                                uint32_t usage, uint32_t pool) {
  out = nullptr;
  if (params) {
    // Each flag lets one value from params replace the matching argument; without the flag the
    // argument stands.
    if (params->_Is(BM_USEPOOL, 0)) pool = params->GetPool();
    if (params->_Is(BM_USEFVF, 0)) fvf = params->GetFVF();
    if (params->_Is(BM_USEUSAGE, 0)) usage = params->GetUsage();
  }
  // A dynamic buffer is rewritten whole by its holder: it is never shared.
  const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
  VertexBufferClass* chunk = nullptr;
  for (const auto& manager : vertexManagers_) {
    if (manager->GetFVF() != fvf || manager->GetPool() != pool || manager->GetUsage() != usage) continue;
    // A dynamic buffer in use has two chunks, the taken one and its rest of length 0. Once
    // released they merge into one, and then the buffer can serve a new request that fits.
    if (dynamic && manager->Chunks().size() != 1) continue;
    if (manager->AllocChunk(chunk, vertexCount)) {
      out = chunk;
      return;
    }
  }
  auto manager = std::make_unique<BufferChunkManagerClass>();
  // Static requests get at least the default size, leaving room to share: 300 vertices with a
  // default of 2000 leave 1700 free. A dynamic buffer is made exactly as large as asked.
  manager->Init(fvf, this, usage, pool, dynamic ? vertexCount : std::max(vertexCount, defaultVertexCount_));
  vertexManagers_.push_back(std::move(manager));
  // The new manager starts with one free chunk of at least this size, so failure here means that
  // its buffer was not created.
  if (!vertexManagers_.back()->AllocChunk(chunk, vertexCount))
    ReportError("BuffersManagerClass.GetVB: vbchunkman.AllocChunk", "mhl");
  out = chunk;
}

void BuffersManagerClass::GetIB(uint32_t indexCount, uint32_t format, IIndexBuffer*& out, uint32_t pool) {
  out = nullptr;
  // Chosen by the number of indices, not by their values: 65534 indices get 16 bits, 65535 get 32.
  // A caller with larger values in a short list has to name the format itself.
  if (format == 0) format = indexCount > 65534 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
  IndexBufferClass* chunk = nullptr;
  const bool systemMemory = pool == D3DPOOL_SYSTEMMEM;
  if (!systemMemory) {
    for (const auto& manager : indexManagers_) {
      if (manager->GetFormat() != format) continue;
      if (manager->AllocChunk(chunk, indexCount)) {
        out = chunk;
        return;
      }
    }
  }
  auto manager = std::make_unique<IndexBufferChunkManagerClass>();
  // A system memory request skips the search above and gets a buffer of exactly its own size;
  // others get at least the default, so later requests can share it.
  manager->Init(format, this, pool, systemMemory ? indexCount : std::max(indexCount, defaultIndexCount_));
  indexManagers_.push_back(std::move(manager));
  if (!indexManagers_.back()->AllocChunk(chunk, indexCount))
    ReportError("BuffersManagerClass.GetIB: ibchunkman.AllocChunk", "mhl");
  out = chunk;
}

void BuffersManagerClass::SetIndices(IIndexBuffer* chunk) {
  // The chunk is compared, not its buffer, so two chunks of one buffer still cause a device call.
  // This holds only while index buffers are bound through this method. Null unbinds; the binding
  // carries no offset, so a draw call has to add the chunk's start.
  if (chunk == currentIndices_) return;
  IDirect3DIndexBuffer9* buffer = nullptr;
  if (chunk) chunk->GetD3DBuffer(buffer);
  gD3DDevice->SetIndices(buffer);
  currentIndices_ = chunk;
}

void BuffersManagerClass::Dump() {
  WriteLog("[BMC VB DUMP BEGIN]");
  for (const auto& manager : vertexManagers_) WriteLog(manager->DumpText());
  WriteLog("[BMC VB DUMP END]");
  WriteLog("[BMC IB DUMP BEGIN]");
  for (const auto& manager : indexManagers_) WriteLog(manager->DumpText());
  WriteLog("[BMC IB DUMP END]");
}

void RE_CreateBuffersManager() {
  // Further calls keep the existing manager, and with it the chunks already handed out. The
  // numbers are the smallest shared buffer sizes, in vertices and in indices.
  if (!gBuffersManager) gBuffersManager = new BuffersManagerClass(2000, 1000);
}
