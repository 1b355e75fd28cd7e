// Vertex and index chunks: ranges of a few large shared Direct3D buffers,
// handed out first-fit by the one buffer manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Interfaces.h"
#include "render/RE_VertexFormats.h"

// A range of vertices inside a shared vertex buffer.
class IVertexBuffer : public virtual IEngineObject {
 public:
  virtual void GetD3DBuffer(IDirect3DVertexBuffer9*& buffer) = 0;  // the shared buffer
  virtual uint32_t GetFVF() = 0;
  virtual uint32_t GetStride() = 0;
  virtual uint32_t GetStartVertex() = 0;  // first vertex of the chunk in the shared buffer
  virtual uint32_t GetVertexCount() = 0;
  // Locks vertices [firstVertex, firstVertex + vertexCount) of the chunk;
  // a range beyond the chunk is fatal.
  virtual HRESULT Lock(void*& data, uint32_t firstVertex, uint32_t vertexCount, DWORD flags) = 0;
  virtual void Unlock() = 0;
  virtual void ReleaseChunk() = 0;  // the chunk goes back to its buffer; the holder drops it
};

// A range of indices inside a shared index buffer.
class IIndexBuffer : public virtual IEngineObject {
 public:
  virtual void GetD3DBuffer(IDirect3DIndexBuffer9*& buffer) = 0;
  virtual uint32_t GetStride() = 0;  // 2 or 4
  // Locks indices [firstIndex, firstIndex + indexCount) of the chunk; a range
  // beyond the chunk is fatal.
  virtual HRESULT Lock(void*& data, uint32_t firstIndex, uint32_t indexCount, DWORD flags) = 0;
  virtual void Unlock() = 0;
  virtual void ReleaseChunk() = 0;
  virtual void UpdateIndexRange() = 0;  // lowest and highest vertex index from the chunk's contents
  virtual uint32_t GetMinIndex() = 0;
  virtual uint32_t GetMaxIndex() = 0;
  virtual uint32_t GetStartIndex() = 0;
  // Entry i of locked data, by the chunk's index format.
  virtual uint32_t GetIndex(const void* data, uint32_t i) = 0;
  virtual void SetIndex(void* data, uint32_t i, uint32_t value) = 0;  // above 0xFFFF in INDEX16 is fatal
  virtual uint32_t GetIndexCount() = 0;
};

class BuffersManagerClass;
class BufferChunkManagerClass;
class IndexBufferChunkManagerClass;
template <typename Manager, typename Chunk, typename Buffer>
class ChunkManagerClass;

class VertexBufferClass : public TEngineObject, public IVertexBuffer, public ICopyInterface {
 public:
  VertexBufferClass(BufferChunkManagerClass* manager, uint32_t startVertex, uint32_t vertexCount);

  void GetD3DBuffer(IDirect3DVertexBuffer9*& buffer) override;
  uint32_t GetFVF() override;
  uint32_t GetStride() override;
  uint32_t GetStartVertex() override { return start_; }
  uint32_t GetVertexCount() override { return count_; }
  HRESULT Lock(void*& data, uint32_t firstVertex, uint32_t vertexCount, DWORD flags) override;
  void Unlock() override;
  void ReleaseChunk() override;
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  bool IsFree() const { return free_; }
  BufferChunkManagerClass* Manager() const { return manager_; }

 private:
  friend class ChunkManagerClass<BufferChunkManagerClass, VertexBufferClass, IDirect3DVertexBuffer9>;
  bool free_ = true;
  uint32_t start_;  // first vertex in the shared buffer
  uint32_t count_;
  BufferChunkManagerClass* manager_;
};

class IndexBufferClass : public TEngineObject, public IIndexBuffer, public ICopyInterface {
 public:
  IndexBufferClass(IndexBufferChunkManagerClass* manager, uint32_t startIndex, uint32_t indexCount);

  void GetD3DBuffer(IDirect3DIndexBuffer9*& buffer) override;
  uint32_t GetStride() override;
  HRESULT Lock(void*& data, uint32_t firstIndex, uint32_t indexCount, DWORD flags) override;
  void Unlock() override;
  void ReleaseChunk() override;
  void UpdateIndexRange() override;
  uint32_t GetMinIndex() override { return lowest_; }
  uint32_t GetMaxIndex() override { return highest_; }
  uint32_t GetStartIndex() override { return start_; }
  uint32_t GetIndex(const void* data, uint32_t i) override;
  void SetIndex(void* data, uint32_t i, uint32_t value) override;
  uint32_t GetIndexCount() override { return count_; }
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  bool IsFree() const { return free_; }
  IndexBufferChunkManagerClass* Manager() const { return manager_; }

 private:
  friend class ChunkManagerClass<IndexBufferChunkManagerClass, IndexBufferClass, IDirect3DIndexBuffer9>;
  bool free_ = true;
  uint32_t start_;  // first index in the shared buffer
  uint32_t count_;
  uint32_t highest_ = 0;
  uint32_t lowest_ = 0;
  IndexBufferChunkManagerClass* manager_;
};

// One shared Direct3D buffer of either kind, split into chunks that cover it
// without gaps, in start order, and handed out first fit.
template <typename Manager, typename Chunk, typename Buffer>
class ChunkManagerClass : public BMParamClass {
 public:
  ~ChunkManagerClass() override;  // frees the chunks and the buffer
  ChunkManagerClass(const ChunkManagerClass&) = delete;
  ChunkManagerClass& operator=(const ChunkManagerClass&) = delete;

  bool AllocChunk(Chunk*& chunk, uint32_t count);  // first fit
  void SplitChunk(Chunk* chunk, uint32_t count);
  void Defragment(Chunk* chunk);  // merges a released chunk with free neighbours

  Buffer* D3DBuffer() const { return buffer_; }
  const std::vector<Chunk*>& Chunks() const { return chunks_; }

 protected:
  // `name` begins the fault texts; `bytes` counts the bytes of every buffer
  // of the kind.
  ChunkManagerClass(const char* name, uint64_t& bytes) : name_(name), bytes_(bytes) {}
  // Takes a created buffer of `count` entries as one free chunk; on a
  // failed creation reports `result` with `call` and keeps no buffer.
  void adopt(HRESULT result, const char* call, uint32_t count);
  // False, with a fatal report, when `count` entries pass the 32-bit size
  // the device takes a buffer's bytes in.
  bool fitsOneBuffer(const char* call, uint32_t count);

  Buffer* buffer_ = nullptr;
  uint32_t count_ = 0;
  std::vector<Chunk*> chunks_;

 private:
  const char* name_;
  uint64_t& bytes_;
};

// Vertices of one FVF, pool and usage.
class BufferChunkManagerClass
    : public ChunkManagerClass<BufferChunkManagerClass, VertexBufferClass, IDirect3DVertexBuffer9> {
 public:
  BufferChunkManagerClass();
  void Init(uint32_t fvf, BuffersManagerClass* owner, uint32_t usage, uint32_t pool, uint32_t vertexCount);
  uint32_t VertexCount() const { return count_; }
  std::string DumpText() const;
};

// Indices of one format (usage 0, 16 or 32-bit indices); released chunks
// are not merged.
class IndexBufferChunkManagerClass
    : public ChunkManagerClass<IndexBufferChunkManagerClass, IndexBufferClass, IDirect3DIndexBuffer9> {
 public:
  IndexBufferChunkManagerClass();
  void Init(uint32_t format, BuffersManagerClass* owner, uint32_t pool, uint32_t indexCount);
  uint32_t IndexCount() const { return count_; }
  std::string DumpText() const;
};

class BuffersManagerClass {
 public:
  BuffersManagerClass(uint32_t defaultVertexCount, uint32_t defaultIndexCount);
  ~BuffersManagerClass();

  // The parameters, when given, override pool, FVF and usage for each of
  // them whose flag is set.
  void GetVB(uint32_t vertexCount, uint32_t fvf, IVertexBuffer*& out, const BMParamClass* params, uint32_t usage,
             uint32_t pool);
  // Format 0: INDEX32 above 65534 indices, else INDEX16.
  void GetIB(uint32_t indexCount, uint32_t format, IIndexBuffer*& out, uint32_t pool);
  // Binds the chunk's buffer (none for nil) unless it is the current chunk.
  void SetIndices(IIndexBuffer* chunk);
  void Dump();  // every buffer and chunk to "log.txt"

  const std::vector<std::unique_ptr<BufferChunkManagerClass>>& VertexManagers() const { return vertexManagers_; }
  const std::vector<std::unique_ptr<IndexBufferChunkManagerClass>>& IndexManagers() const { return indexManagers_; }

 private:
  uint32_t defaultVertexCount_;
  uint32_t defaultIndexCount_;
  std::vector<std::unique_ptr<BufferChunkManagerClass>> vertexManagers_;
  std::vector<std::unique_ptr<IndexBufferChunkManagerClass>> indexManagers_;
  IIndexBuffer* currentIndices_ = nullptr;
};

// Bytes held by all shared vertex and index buffers.
extern uint64_t gVertexBufferBytes;
extern uint64_t gIndexBufferBytes;

// Made at program start by RE_CreateBuffersManager (2000 vertices, 1000 indices).
extern BuffersManagerClass* gBuffersManager;
void RE_CreateBuffersManager();
