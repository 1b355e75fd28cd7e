/*
 * Exercises the sharing of Direct3D vertex and index buffers through the global gBuffersManager. A
 * request goes to GetVB or GetIB, which hands out a chunk, a run of vertices or indices inside a
 * larger buffer owned by a manager object. The tests then lock, fill, release or copy chunks and
 * compare the managers' layout with the expected one. Failures surface as a ReportedFatal
 * exception, with the text left in errors_. Tests that need a failing or absent device swap the
 * global gD3DDevice and put it back through a scope guard.
 */
#include "render/RE_BuffersManager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/render/RefusingDevice.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using vesk_test::ReportedFatal;

// Supplies short allocation helpers over the global manager, so each test states only the
// arguments it cares about. The defaults matter to the expected numbers: format 0x242 has a stride
// of 32 bytes, and usage 0 in the managed pool lets small requests share a buffer.
class BuffersManagerTest : public vesk_test::RenderNullDevice {
 protected:
  VertexBufferClass* vertices(uint32_t count, uint32_t usage = 0, uint32_t pool = D3DPOOL_MANAGED,
                              uint32_t fvf = 0x242) {
    IVertexBuffer* chunk = nullptr;
    gBuffersManager->GetVB(count, fvf, chunk, nullptr, usage, pool);
    EXPECT_NE(chunk, nullptr);
    // The cast exposes members the interface lacks, such as Manager(). A null chunk has only
    // failed an EXPECT by now, so the helper still returns null and a test that dereferences it
    // would crash.
    return dynamic_cast<VertexBufferClass*>(chunk);
  }
  // Format 0 leaves the choice of 16 or 32 bit indices to the manager, which decides by the count.
  IndexBufferClass* indices(uint32_t count, uint32_t format = 0, uint32_t pool = D3DPOOL_MANAGED) {
    IIndexBuffer* chunk = nullptr;
    gBuffersManager->GetIB(count, format, chunk, pool);
    EXPECT_NE(chunk, nullptr);
    return dynamic_cast<IndexBufferClass*>(chunk);
  }
  // (start, count, free) of every chunk of a vertex chunk manager.
  static std::vector<std::tuple<uint32_t, uint32_t, bool>> layout(const BufferChunkManagerClass& manager) {
    std::vector<std::tuple<uint32_t, uint32_t, bool>> chunks;
    // Entries keep the order of Chunks(), so the expected lists in the tests also check that
    // chunks stay sorted by start vertex.
    for (VertexBufferClass* chunk : manager.Chunks())
      chunks.emplace_back(chunk->GetStartVertex(), chunk->GetVertexCount(), chunk->IsFree());
    return chunks;
  }
  using Layout = std::vector<std::tuple<uint32_t, uint32_t, bool>>;
};

TEST_F(BuffersManagerTest, SmallRequestsShareOneDefaultBufferAndMergeBackWhenReleased) {
  VertexBufferClass* first = vertices(100);
  VertexBufferClass* second = vertices(100);
  ASSERT_EQ(gBuffersManager->VertexManagers().size(), 1u);
  const BufferChunkManagerClass& shared = *gBuffersManager->VertexManagers()[0];
  EXPECT_EQ(shared.VertexCount(), 2000u);
  EXPECT_EQ(first->GetStride(), 32u);
  EXPECT_EQ(first->GetFVF(), 0x242u);
  // Chunks are cut from the front of the free space: two requests of 100 take 0 to 199 and leave
  // 2000 - 200 = 1800 free vertices starting at 200.
  EXPECT_EQ(layout(shared), (Layout{{0, 100, false}, {100, 100, false}, {200, 1800, true}}));
  // The counter covers the whole buffer, 64000 bytes, and not just the 200 vertices handed out.
  EXPECT_EQ(gVertexBufferBytes, 2000u * 32);

  first->ReleaseChunk();  // its neighbour is in use: nothing merges
  EXPECT_EQ(layout(shared), (Layout{{0, 100, true}, {100, 100, false}, {200, 1800, true}}));
  second->ReleaseChunk();
  // The second release has free space on both sides, so 100 + 100 + 1800 collapse into one chunk
  // of 2000.
  EXPECT_EQ(layout(shared), (Layout{{0, 2000, true}}));

  // A larger request than the default gets a buffer of exactly its size.
  vertices(3000);
  // The first buffer is entirely free again, but its 2000 vertices cannot hold 3000, so a second
  // manager appears.
  ASSERT_EQ(gBuffersManager->VertexManagers().size(), 2u);
  EXPECT_EQ(gBuffersManager->VertexManagers()[1]->VertexCount(), 3000u);
  // Other formats, pools or usages never share a buffer.
  vertices(10, 0, D3DPOOL_SYSTEMMEM);
  vertices(10, 0, D3DPOOL_MANAGED, 0x142);
  // The four are the default buffer, the one of 3000, the system memory one and the one with
  // format 0x142. Both requests for 10 vertices would have fitted in the free default buffer had
  // the pool and format been ignored.
  EXPECT_EQ(gBuffersManager->VertexManagers().size(), 4u);
}

TEST_F(BuffersManagerTest, DynamicBuffersAreNeverSharedButReusedOnceWhole) {
  VertexBufferClass* first = vertices(50, 0x208);
  VertexBufferClass* second = vertices(50, 0x208);
  ASSERT_EQ(gBuffersManager->VertexManagers().size(), 2u);
  // With this usage the buffer has exactly the 50 vertices asked for, not the default 2000, so no
  // free tail is left for the second request.
  EXPECT_EQ(first->Manager()->VertexCount(), 50u);
  EXPECT_NE(first->Manager(), second->Manager());
  first->ReleaseChunk();
  // A smaller request may take over a released buffer: 40 fits in the free 50, and the manager
  // count stays at two.
  VertexBufferClass* third = vertices(40, 0x208);
  EXPECT_EQ(third->Manager(), first->Manager());
  EXPECT_EQ(gBuffersManager->VertexManagers().size(), 2u);
}

TEST_F(BuffersManagerTest, ParametersOverrideOnlyWhatTheirFlagsSay) {
  BMParamClass params;
  params.SetFVF(0x1C4);
  params.SetPool(D3DPOOL_SYSTEMMEM);
  IVertexBuffer* chunk = nullptr;
  // Format and pool are set in params and so win over the arguments 0x242 and D3DPOOL_MANAGED.
  // Usage was never set there, so the argument D3DUSAGE_WRITEONLY must survive.
  gBuffersManager->GetVB(10, 0x242, chunk, &params, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
  const BufferChunkManagerClass& manager = *gBuffersManager->VertexManagers()[0];
  EXPECT_EQ(manager.GetFVF(), 0x1C4u);
  EXPECT_EQ(manager.GetPool(), static_cast<uint32_t>(D3DPOOL_SYSTEMMEM));
  EXPECT_EQ(manager.GetUsage(), D3DUSAGE_WRITEONLY);
}

TEST_F(BuffersManagerTest, IndexFormatFollowsTheCountAndReleasedIndexChunksNeverMerge) {
  struct Case {
    uint32_t count;
    uint32_t stride;
  };
  // The switch to 4-byte indices comes at a count of 65535, one above the last count that still
  // gets 2 bytes.
  for (const Case& c : {Case{65534, 2}, Case{65535, 4}}) EXPECT_EQ(indices(c.count)->GetStride(), c.stride) << c.count;

  IndexBufferClass* a = indices(6);
  IndexBufferClass* b = indices(6);
  ASSERT_EQ(a->Manager(), b->Manager());
  const IndexBufferChunkManagerClass* shared = a->Manager();
  EXPECT_EQ(shared->IndexCount(), 1000u);
  a->ReleaseChunk();
  b->ReleaseChunk();
  IndexBufferClass* twelve = indices(12);
  EXPECT_EQ(twelve->Manager(), shared);
  // Since the free chunks at 0 and 6 stay separate, neither can hold 12 indices, and the request
  // is cut from the remaining space after them.
  EXPECT_EQ(twelve->GetStartIndex(), 12u);  // past the two free chunks of 6
  // An exact fit does reuse a released chunk, and the first one found is at 0.
  EXPECT_EQ(indices(6)->GetStartIndex(), 0u);

  // System memory always gets a buffer of its own, of exactly the count.
  IndexBufferClass* own = indices(6, 0, D3DPOOL_SYSTEMMEM);
  EXPECT_NE(own->Manager(), shared);
  EXPECT_EQ(own->Manager()->IndexCount(), 6u);
}

TEST_F(BuffersManagerTest, LocksStayInsideTheChunk) {
  VertexBufferClass* first = vertices(4, 0, D3DPOOL_MANAGED, 0x142);
  VertexBufferClass* second = vertices(4, 0, D3DPOOL_MANAGED, 0x142);
  void* data = nullptr;
  // Lock positions are relative to the chunk. The second chunk starts at vertex 4, so an offset of
  // 1 means vertex 5 of the buffer.
  ASSERT_EQ(second->Lock(data, 1, 3, 0), S_OK);
  std::memset(data, 0xAB, 3 * 24);
  second->Unlock();
  // The bytes landed at vertices 5 to 7 of the shared buffer.
  IDirect3DVertexBuffer9* shared = nullptr;
  second->GetD3DBuffer(shared);
  void* whole = nullptr;
  ASSERT_EQ(shared->Lock(0, 0, &whole, D3DLOCK_READONLY), S_OK);
  const auto* bytes = static_cast<const uint8_t*>(whole);
  // Vertices 5 to 7 of 24 bytes cover bytes 120 to 191. The bytes on either side, 119 and 192,
  // must still be zero, which shows that nothing spilled over.
  EXPECT_EQ(bytes[5 * 24 - 1], 0);
  EXPECT_EQ(bytes[5 * 24], 0xAB);
  EXPECT_EQ(bytes[8 * 24 - 1], 0xAB);
  EXPECT_EQ(bytes[8 * 24], 0);
  shared->Unlock();

  struct Case {
    uint32_t first, count;
  };
  // The chunk holds 4 vertices, and each range leaves it: too long, starting at the end, or
  // running one past it. In the last case 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a bounds check
  // on the plain sum would let it through.
  for (const Case& c : {Case{0, 5}, Case{4, 1}, Case{3, 2}, Case{0xFFFFFFFF, 2}}) {
    // Reset each round, so that the check below proves a refused lock hands out no pointer.
    data = nullptr;
    EXPECT_THROW(first->Lock(data, c.first, c.count, 0), ReportedFatal) << c.first << "+" << c.count;
    EXPECT_EQ(data, nullptr);
  }
  EXPECT_NE(errors_.LastMessage().find("VertexBufferClass.Lock"), std::string::npos);

  IndexBufferClass* index = indices(6);
  // Indices 2 to 6 would be needed, but the last one in the chunk is 5.
  EXPECT_THROW(index->Lock(data, 2, 5, 0), ReportedFatal);
  EXPECT_NE(errors_.LastMessage().find("IndexBufferClass.Lock"), std::string::npos);
}

TEST_F(BuffersManagerTest, IndexValuesAndTheirRange) {
  IndexBufferClass* chunk = indices(4);
  void* data = nullptr;
  ASSERT_EQ(chunk->Lock(data, 0, 4, 0), S_OK);
  const uint32_t values[] = {7, 3, 9, 3};
  for (uint32_t i = 0; i < 4; ++i) chunk->SetIndex(data, i, values[i]);
  EXPECT_EQ(chunk->GetIndex(data, 2), 9u);
  // 0x10000 is the first value that does not fit in 16 bits, and it must be refused rather than
  // cut down to 0.
  EXPECT_THROW(chunk->SetIndex(data, 0, 0x10000), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "IndexBufferClass.SetIndex: _value > $FFFF (GetFORMAT = D3DFMT_INDEX16)");
  // Slot 0 gets its 7 back whatever the refused call did, so the range below is taken over 7, 3,
  // 9, 3.
  chunk->SetIndex(data, 0, 7);
  chunk->Unlock();
  chunk->UpdateIndexRange();
  EXPECT_EQ(chunk->GetMinIndex(), 3u);
  EXPECT_EQ(chunk->GetMaxIndex(), 9u);

  // The format is given explicitly, because a count of 2 would otherwise select 16-bit indices,
  // which cannot hold 0x12345.
  IndexBufferClass* wide = indices(2, D3DFMT_INDEX32);
  ASSERT_EQ(wide->Lock(data, 0, 2, 0), S_OK);
  wide->SetIndex(data, 1, 0x12345);
  EXPECT_EQ(wide->GetIndex(data, 1), 0x12345u);
  wide->Unlock();

  IndexBufferClass* empty = indices(0);
  empty->UpdateIndexRange();
  // With no indices the minimum ends up above the maximum, which sets an empty range apart from
  // any real one.
  EXPECT_EQ(empty->GetMinIndex(), 0x0FFFFFFFu);
  EXPECT_EQ(empty->GetMaxIndex(), 0u);
}

TEST_F(BuffersManagerTest, SetIndicesSkipsTheCurrentChunk) {
  IndexBufferClass* a = indices(6);
  IndexBufferClass* b = indices(6);  // same Direct3D buffer, another chunk
  ClearCalls();
  gBuffersManager->SetIndices(a);
  gBuffersManager->SetIndices(a);
  gBuffersManager->SetIndices(b);
  gBuffersManager->SetIndices(nullptr);
  gBuffersManager->SetIndices(nullptr);
  // Three calls reach the device: a, b and the first null. Chunk b counts although it shares the
  // buffer with a, because the comparison is by chunk.
  EXPECT_EQ(CallsStartingWith({"SetIndices"}).size(), 3u);
  EXPECT_EQ(Calls().back(), "SetIndices(null)");
}

TEST_F(BuffersManagerTest, CopiesHaveTheirOwnChunkWithTheSameContents) {
  VertexBufferClass* source = vertices(3, 0, D3DPOOL_MANAGED, 0x142);
  void* data = nullptr;
  ASSERT_EQ(source->Lock(data, 0, 3, 0), S_OK);
  for (int i = 0; i < 3 * 24; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(i);
  source->Unlock();
  IEngineObject* copied = nullptr;
  source->CreateCopy(nullptr, copied);
  auto* copy = dynamic_cast<VertexBufferClass*>(copied);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->GetVertexCount(), 3u);
  EXPECT_EQ(copy->GetFVF(), 0x142u);
  ASSERT_EQ(copy->Lock(data, 0, 3, D3DLOCK_READONLY), S_OK);
  // Three vertices of 24 bytes make 72 bytes, each holding its own offset, so the last is 71.
  EXPECT_EQ(static_cast<uint8_t*>(data)[71], 71);
  copy->Unlock();

  IndexBufferClass* sourceIndices = indices(2, D3DFMT_INDEX32);
  ASSERT_EQ(sourceIndices->Lock(data, 0, 2, 0), S_OK);
  sourceIndices->SetIndex(data, 0, 70000);
  sourceIndices->SetIndex(data, 1, 5);
  sourceIndices->Unlock();
  // The range must be computed before copying: the checks on the copy read its minimum and maximum
  // without calling UpdateIndexRange on it.
  sourceIndices->UpdateIndexRange();
  sourceIndices->CreateCopy(nullptr, copied);
  auto* indexCopy = dynamic_cast<IndexBufferClass*>(copied);
  ASSERT_NE(indexCopy, nullptr);
  EXPECT_NE(indexCopy, sourceIndices);
  EXPECT_EQ(indexCopy->GetStride(), 4u);
  EXPECT_EQ(indexCopy->GetMinIndex(), 5u);
  EXPECT_EQ(indexCopy->GetMaxIndex(), 70000u);
  ASSERT_EQ(indexCopy->Lock(data, 0, 2, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(indexCopy->GetIndex(data, 0), 70000u);
  indexCopy->Unlock();
}

TEST_F(BuffersManagerTest, DumpWritesEveryBufferAndChunk) {
  vertices(100);
  indices(6)->ReleaseChunk();
  gBuffersManager->Dump();
  const std::string log = errors_.ReadLog("log.txt");
  EXPECT_NE(log.find("[BMC VB DUMP BEGIN]"), std::string::npos);
  // Entries are separated by a bare \r, so searching across it also checks which line follows
  // which.
  EXPECT_NE(log.find("[BCM begin dump] pool: D3DPOOL_MANAGED\rchunk: index: 0, fvf: "), std::string::npos);
  EXPECT_NE(log.find("used, start: 0, count: 100\rchunk: index: 1"), std::string::npos);
  EXPECT_NE(log.find(", free, start: 100, count: 1900\r[BCM end dump]"), std::string::npos);
  EXPECT_NE(log.find("[BCM IB begin dump], fmt16\rchunk: index: 0, start: 0, count: 6, status: free\r"),
            std::string::npos);
  EXPECT_NE(log.find("[BMC IB DUMP END]"), std::string::npos);
}

TEST_F(BuffersManagerTest, OutOfVideoMemoryDumpsTheBuffersBeforeTheReport) {
  // Allocated while the normal device is still in place, so the dump has a chunk to list. The
  // later request for 3000 does not fit in the 1900 vertices left and has to ask the refusing
  // device for a new buffer.
  vertices(100);
  vesk_test::RefusingDevice full(D3DERR_OUTOFVIDEOMEMORY);
  {
    vesk_test::RestoreGlobals restore(gD3DDevice);
    gD3DDevice = &full;
    IVertexBuffer* chunk = nullptr;
    EXPECT_THROW(gBuffersManager->GetVB(3000, 0x242, chunk, nullptr, 0, D3DPOOL_MANAGED), ReportedFatal);
  }
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the rest
  // of the message open.
  EXPECT_EQ(errors_.LastMessage().rfind("BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer()", 0), 0u);
  const std::string log = errors_.ReadLog("log.txt");
  EXPECT_NE(log.find("used, start: 0, count: 100"), std::string::npos);
  EXPECT_NE(log.find("[BMC IB DUMP END]"), std::string::npos);
  // The manager whose buffer could not be created must not stay in the list.
  EXPECT_EQ(gBuffersManager->VertexManagers().size(), 1u);

  vesk_test::RefusingDevice refusing(D3DERR_INVALIDCALL);
  {
    vesk_test::RestoreGlobals restore(gD3DDevice);
    gD3DDevice = &refusing;
    IIndexBuffer* indices = nullptr;
    EXPECT_THROW(gBuffersManager->GetIB(10, 0, indices, D3DPOOL_MANAGED), ReportedFatal);
  }
  EXPECT_EQ(errors_.LastMessage().rfind("IndexBufferChunkManagerClass.Init: d3dd.CreateIndexBuffer()", 0), 0u);
}

// A buffer's byte size once wrapped at 32 bits: a few bytes were made for
// millions of vertices. The device is never asked for such a buffer.
TEST_F(BuffersManagerTest, BuffersPastFourGigabytesAreFatalBeforeTheDevice) {
  ClearCalls();
  IVertexBuffer* chunk = nullptr;
  // 134217729 * 32 is 2^32 + 32, which would wrap to 32 bytes. The index case below is 2^32 + 4
  // and would wrap to 4.
  EXPECT_THROW(gBuffersManager->GetVB(134217729, 0x242, chunk, nullptr, 0, D3DPOOL_MANAGED), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(),
            "BufferChunkManagerClass.Init: d3dd.CreateVertexBuffer(): 134217729 of 32 bytes are more than a buffer "
            "holds");
  IIndexBuffer* indices = nullptr;
  EXPECT_THROW(gBuffersManager->GetIB(1073741825, D3DFMT_INDEX32, indices, D3DPOOL_MANAGED), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(),
            "IndexBufferChunkManagerClass.Init: d3dd.CreateIndexBuffer(): 1073741825 of 4 bytes are more than a buffer "
            "holds");
  // Calls were cleared at the start, so an empty list means both requests were refused before
  // reaching the device.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(BuffersManagerTest, NoDeviceIsFatal) {
  // The guard must exist before the pointer is cleared, so that the device is back when the
  // fixture is torn down.
  vesk_test::RestoreGlobals restore(gD3DDevice);
  gD3DDevice = nullptr;
  IVertexBuffer* chunk = nullptr;
  EXPECT_THROW(gBuffersManager->GetVB(10, 0x242, chunk, nullptr, 0, D3DPOOL_MANAGED), ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "BufferChunkManagerClass.Init: d3dd = nil");
}

}  // namespace
