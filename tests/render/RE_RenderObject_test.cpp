/*
 * Checks render objects from creation to release on a null device that logs its calls. make()
 * builds an object from layout bits, which decide its vertex chunk, first subset and statistics;
 * Render() then sends states, stream and subsets to the device, and the tests compare the logged
 * calls. Chunks come from shared buffers and the last format and stream are cached, so what was
 * created or drawn earlier changes the expected offsets and calls. The morph and vertex-shader
 * paths and the fatal reports have cases of their own.
 */
#include "render/RE_RenderObject.h"

#include <gtest/gtest.h>

#include "render/RE_Materials.h"
#include "render/RE_Morpher.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/Refusals.h"

namespace {

using vesk_test::ReportedFatal;

class RenderObjectTest : public vesk_test::RenderNullDevice {
 protected:
  // Render objects draw inside the frame's scene, as the engine's frame does.
  void SetUp() override {
    RenderNullDevice::SetUp();
    ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
    // Set only once BeginScene has succeeded: TearDown runs even when SetUp fails, and must not
    // end a scene that was never begun.
    inScene_ = true;
  }
  void TearDown() override {
    if (inScene_) {
      EXPECT_EQ(gD3DDevice->EndScene(), S_OK);
    }
    // Objects go first, then the destroy manager handles what their release left waiting, and only
    // then the device fixture is torn down. The global stream count is reset so that a value set
    // by one test does not change the draws of the next.
    for (TRenderObject* object : objects_) object->Free();
    gDestroyManager->Process();
    gRenderObjectStreamsInUse = 0;
    RenderNullDevice::TearDown();
  }
  TRenderObject* make(uint32_t count, uint32_t low, uint32_t high, uint64_t set = 0, uint64_t restore = 0,
                      uint32_t usage = 0, uint32_t pool = D3DPOOL_MANAGED) {
    // The object is recorded for TearDown only if creation returns; when it throws, the list stays
    // as it was.
    objects_.push_back(TRenderObject::CreateWithLayout(pool, usage, count, low, high, set, restore));
    return objects_.back();
  }
  static IVertexBuffer* chunkOf(const TRenderObject& object) {
    // Starts at null, so an object without a chunk yields null.
    IVertexBuffer* chunk = nullptr;
    object.GetVertexBuffer(chunk);
    return chunk;
  }
  std::vector<std::string> drawCalls() {
    // The names are prefixes: "Draw" takes in both DrawPrimitive and DrawIndexedPrimitive.
    return CallsStartingWith(
        {"SetRenderState", "SetVertexShader", "SetFVF", "SetStreamSource", "SetMaterial", "SetIndices", "Draw"});
  }

  std::vector<TRenderObject*> objects_;
  bool inScene_ = false;
};

TEST_F(RenderObjectTest, EveryLayoutBuildsItsChunkSubsetAndStatistics) {
  struct Case {
    const char* name;
    uint32_t low, high;
    D3DPRIMITIVETYPE primitive;
    // For ten plain quads: 10 * 6 = 60 vertices, 20 triangles and 60 * 32 = 1920 bytes. Indexed
    // quads share corners, so they need 10 * 4 = 40 vertices, at 24 bytes each 960. The subset's
    // primitive count is held apart from the triangle count, because point and line layouts have
    // primitives but no triangles.
    uint32_t vertices, fvf, subsetPrimitives, triangles, vertexBytes, elements;
  };
  const uint32_t n = 10;
  const Case cases[] = {
      {"quads", RO_QUADLIST, 0, D3DPT_TRIANGLELIST, 60, 0x242, 20, 20, 1920, n},
      {"one quad", RO_ONEQUAD, 0, D3DPT_TRIANGLELIST, 6, 0x242, 2, 2, 192, 1},
      {"screen quads", RO_SCREENQUADLIST, 0, D3DPT_TRIANGLELIST, 60, 0x1C4, 0, 20, 1920, n},
      {"screen quad", RO_SCREENQUAD, 0, D3DPT_TRIANGLESTRIP, 4, 0x1C4, 2, 2, 128, 1},
      {"points", RO_POINTLIST, 0, D3DPT_POINTLIST, 10, 0x242, 10, 0, 320, n},
      {"screen points", 0, RO_SCREENPOINTLIST, D3DPT_POINTLIST, 10, 0x144, 10, 0, 320, n},
      {"lines", RO_LINELIST, 0, D3DPT_LINELIST, 20, 0x242, 10, 0, 640, n},
      {"screen lines", RO_SCREENLINELIST, 0, D3DPT_LINELIST, 20, 0x1C4, 10, 0, 640, n},
      {"screen strip", RO_SCREENTRISTRIP, 0, D3DPT_TRIANGLESTRIP, 10, 0x1C4, 10, 10, 320, n},
      {"screen fan", RO_SCREENTRIFAN, 0, D3DPT_TRIANGLEFAN, 10, 0x1C4, 10, 10, 320, n},
      {"screen line strip", 0, RO_SCREENLINESTRIP, D3DPT_LINESTRIP, 20, 0x1C4, 10, 0, 640, n},
      {"line strip", 0, RO_LINESTRIP, D3DPT_LINESTRIP, 20, 0x242, 10, 0, 640, n},
      {"indexed quads", 0, RO_INDEXEDQUADS, D3DPT_TRIANGLELIST, 40, 0x142, 20, 20, 960, n},
      {"point sprites", 0, RO_POINTSPRITES, D3DPT_POINTLIST, 10, 0x62, 10, 0, 320, n},
      // The first bit of the table wins.
      {"quads over lines", RO_QUADLIST | RO_LINELIST, 0, D3DPT_TRIANGLELIST, 60, 0x242, 20, 20, 1920, n},
  };
  for (const Case& c : cases) {
    // The single quad is asked for with 7 elements to show that the layout ignores the count and
    // still makes one quad of 6 vertices. The screen quad does the same with 10.
    TRenderObject* object = make(c.name == std::string("one quad") ? 7 : n, c.low, c.high);
    EXPECT_EQ(object->primitiveType, c.primitive) << c.name;
    EXPECT_EQ(object->vertexCount, c.vertices) << c.name;
    EXPECT_EQ(object->triangleCount, c.triangles) << c.name;
    EXPECT_EQ(object->vertexBytes, c.vertexBytes) << c.name;
    EXPECT_EQ(object->elementCount, c.elements) << c.name;
    IVertexBuffer* chunk = chunkOf(*object);
    ASSERT_NE(chunk, nullptr) << c.name;
    EXPECT_EQ(chunk->GetVertexCount(), c.vertices) << c.name;
    EXPECT_EQ(chunk->GetFVF(), c.fvf) << c.name;
    ASSERT_EQ(object->GetMaterialCount(), 1u) << c.name;
    EXPECT_EQ(object->GetMaterial(0)->GetPrimitiveCount(), c.subsetPrimitives) << c.name;
    // Indexed quads are the one layout in the table that gets an index buffer.
    EXPECT_EQ(object->GetMaterial(0)->GetIB() != nullptr, c.high == RO_INDEXEDQUADS) << c.name;
  }
}

TEST_F(RenderObjectTest, IndexedQuadsAndPointSpritesGetTheirExtras) {
  TRenderObject* quads = make(3, 0, RO_INDEXEDQUADS);
  IIndexBuffer* indices = quads->GetMaterial(0)->GetIB();
  // Three quads of two triangles need 3 * 6 = 18 indices, each a 16-bit value.
  EXPECT_EQ(indices->GetIndexCount(), 18u);
  EXPECT_EQ(indices->GetStride(), 2u);

  TRenderObject* sprites = make(5, 0, RO_POINTSPRITES, 0, 0, D3DUSAGE_WRITEONLY);
  // The points usage is added to what the caller asked for. Usage belongs to a whole device
  // buffer, so it is read from the newest buffer manager.
  EXPECT_EQ(gBuffersManager->VertexManagers().back()->GetUsage(), D3DUSAGE_WRITEONLY | D3DUSAGE_POINTS);
  IRenderStatesInterface* states = nullptr;
  sprites->GetRenderStates(states);
  auto* manager = dynamic_cast<RenderStateManagerClass*>(states);
  ASSERT_NE(manager, nullptr);
  ASSERT_EQ(manager->SetList()->size(), 5u);
  EXPECT_EQ((*manager->SetList())[0].state, D3DRS_POINTSPRITEENABLE);
  // Render states are passed as 32-bit integers, so a float travels as its bit pattern; 0x3F800000
  // is 1.0f.
  EXPECT_EQ((*manager->SetList())[4].value, 0x3F800000u);  // POINTSCALE_C 1.0
  ASSERT_EQ(manager->RestoreList()->size(), 2u);
  EXPECT_EQ((*manager->RestoreList())[1].state, D3DRS_POINTSCALEENABLE);
}

TEST_F(RenderObjectTest, ManyScreenPointsGetOneDynamicSystemMemoryChunkOfExactSize) {
  TRenderObject* points = make(500000, 0, RO_SCREENPOINTLIST, 0x2002A, 0, 0x248, D3DPOOL_SYSTEMMEM);
  IVertexBuffer* chunk = chunkOf(*points);
  EXPECT_EQ(chunk->GetVertexCount(), 500000u);
  // The buffer behind the chunk holds as many vertices as the chunk itself, so this object shares
  // it with no other.
  EXPECT_EQ(dynamic_cast<VertexBufferClass*>(chunk)->Manager()->VertexCount(), 500000u);
  EXPECT_EQ(points->GetMaterial(0)->GetPrimitiveCount(), 500000u);
}

TEST_F(RenderObjectTest, WithoutLayoutBitsTheObjectStaysEmptyOrGetsOneEmptySubset) {
  TRenderObject* empty = make(10, 0, 0, 0x10015);
  EXPECT_EQ(empty->GetMaterialCount(), 0u);
  EXPECT_EQ(chunkOf(*empty), nullptr);
  // A non-null start value shows that the failed lookup writes null; the pointer is never
  // followed.
  ROMaterialClass* subset = reinterpret_cast<ROMaterialClass*>(1);
  EXPECT_FALSE(empty->TryGetMaterial(0, subset));
  EXPECT_EQ(subset, nullptr);

  // A morph object gets a subset but no chunk, since its vertices come from the morpher's result
  // stream. The subset has no primitives until the caller sets a count.
  TRenderObject* morph = make(10, RO_MORPH, 0);
  EXPECT_EQ(morph->GetMaterialCount(), 1u);
  EXPECT_EQ(chunkOf(*morph), nullptr);
  EXPECT_EQ(morph->GetMaterial(0)->GetPrimitiveCount(), 0u);
}

// Vertex and index counts of a layout once wrapped at 32 bits: a quad list
// of 715,827,883 quads got a buffer of two vertices.
TEST_F(RenderObjectTest, ElementCountsPastWhatABufferHoldsAreFatal) {
  struct Case {
    uint32_t low, high, count;
    const char* message;
  };
  const Case cases[] = {
      {RO_QUADLIST, 0, 715827883,
       "TRenderObject.CreateRO: 715827883 elements need 4294967298 vertices or indices, more than a buffer holds"},
      {RO_LINELIST, 0, 0x80000000u,
       "TRenderObject.CreateRO: 2147483648 elements need 4294967296 vertices or indices, more than a buffer holds"},
      {0, RO_INDEXEDQUADS, 0x30000000u,
       "TRenderObject.CreateRO: 805306368 elements need 4831838208 vertices or indices, more than a buffer holds"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(make(c.count, c.low, c.high), ReportedFatal) << c.count;
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
}

TEST_F(RenderObjectTest, DrawSetsStatesStreamAndSubsetsInOrderAndRestores) {
  // This layout makes one quad whatever the count, so it occupies vertices 0 to 5 and the object
  // under test starts at vertex 6.
  make(4, RO_ONEQUAD, 0);  // takes the first vertices of the shared buffer
  TRenderObject* object = make(1, RO_ONEQUAD, 0, 0x50029, 0x80000);
  object->GetMaterial(0)->SetPrimitiveCount(2);
  ROMaterialClass* skipped = object->AddMaterial();  // no primitives: not drawn
  EXPECT_EQ(skipped->GetPrimitiveCount(), 0u);
  IVertexBuffer* chunk = chunkOf(*object);
  IDirect3DVertexBuffer9* buffer = nullptr;
  chunk->GetD3DBuffer(buffer);
  ClearCalls();
  object->Render();
  // The object's five set states come first, then shader, format and stream, then the subset's
  // material and cull mode. DrawPrimitive(4,6,2) draws two triangles from vertex 6, and the last
  // call is the restore state. The single SetMaterial shows that the subset without primitives is
  // passed over entirely. Format 578 is 0x242, and 32 is its vertex size.
  const std::vector<std::string> expected = {
      "SetRenderState(7,1)",  "SetRenderState(137,0)",
      "SetRenderState(14,0)", "SetRenderState(136,4294967295)",
      "SetRenderState(22,1)", "SetVertexShader(null)",
      "SetFVF(578)",          "SetStreamSource(0," + D3D9CallLogPointer(buffer) + ",0,32)",
      "SetMaterial()",        "SetRenderState(22,2)",
      "DrawPrimitive(4,6,2)", "SetRenderState(22,2)"};
  EXPECT_EQ(drawCalls(), expected);

  // The stream and format are cached: a second draw sets neither again.
  ClearCalls();
  object->Render();
  EXPECT_TRUE(CallsStartingWith({"SetFVF", "SetStreamSource"}).empty());

  // Hidden: nothing at all, not even the states.
  object->_Set(0, RO_HIDDEN);
  ClearCalls();
  object->Render();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(RenderObjectTest, IndexedSubsetsDrawTheirIndexRangeFromTheChunkStart) {
  // Takes 8 vertices and 12 indices of the shared buffers, so that the second object has non-zero
  // starts in both.
  make(2, 0, RO_INDEXEDQUADS);
  TRenderObject* quads = make(2, 0, RO_INDEXEDQUADS);
  ROMaterialClass* subset = quads->GetMaterial(0);
  IIndexBuffer* indices = subset->GetIB();
  void* data = nullptr;
  subset->LockIB(data, 12);
  const uint32_t pattern[] = {0, 1, 2, 2, 1, 3};
  // Indices count from the chunk's own start, not from the start of the shared buffer. The second
  // quad adds 4: for i = 7 the index is pattern[1] + 4 = 5.
  for (uint32_t i = 0; i < 12; ++i) indices->SetIndex(data, i, pattern[i % 6] + 4 * (i / 6));
  subset->UnlockIB();
  // Must follow the writes: the draw call passes on the range of vertices in use, here 0 to 7.
  indices->UpdateIndexRange();
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  indices->GetD3DBuffer(indexBuffer);
  ClearCalls();
  quads->Render();
  const std::vector<std::string> draws = CallsStartingWith({"SetIndices", "DrawIndexedPrimitive"});
  // Triangle list, base vertex 8, lowest index 0, 8 vertices, first index 12, 4 triangles. The
  // base vertex is what moves the chunk-relative indices to the right place.
  EXPECT_EQ(draws, (std::vector<std::string>{"SetIndices(" + D3D9CallLogPointer(indexBuffer) + ")",
                                             "DrawIndexedPrimitive(4,8,0,8,12,4)"}));
}

TEST_F(RenderObjectTest, MorphPathDrawsTheResultStreamAndLeavesTheCacheHonest) {
  TRenderObject* plain = make(1, RO_ONEQUAD, 0);
  TRenderObject* morph = make(0, RO_MORPH, 0);
  // Type and count are set by hand, as a morph object made with no elements has nothing to derive
  // them from.
  morph->primitiveType = D3DPT_TRIANGLELIST;
  morph->GetMaterial(0)->SetPrimitiveCount(1);
  IDirect3DVertexBuffer9* result = nullptr;
  ASSERT_EQ(gD3DDevice->CreateVertexBuffer(3 * 36, 0, 0x116, D3DPOOL_MANAGED, &result, nullptr), S_OK);
  morph->GetMorpher()->AddStream(-1, 3, "Result", nullptr, result, 36);
  // Puts the plain object's format and stream in the cache, so that the later draw shows whether
  // the morph draw made that cache invalid.
  plain->Render();
  ClearCalls();
  morph->Render();
  EXPECT_EQ(CallsStartingWith({"SetFVF", "SetStreamSource", "Draw"}),
            (std::vector<std::string>{"SetFVF(278)", "SetStreamSource(0," + D3D9CallLogPointer(result) + ",0,36)",
                                      "DrawPrimitive(4,0,1)"}));
  // The plain object's format and stream reach the device again.
  ClearCalls();
  plain->Render();
  EXPECT_EQ(CallsStartingWith({"SetFVF", "SetStreamSource"}).size(), 2u);

  // Streams a vertex-shader draw left behind are cleared by the next fixed-function draw.
  gRenderObjectStreamsInUse = 3;
  ClearCalls();
  plain->Render();
  EXPECT_EQ(CallsStartingWith({"SetStreamSource(1", "SetStreamSource(2"}),
            (std::vector<std::string>{"SetStreamSource(1,null,0,0)", "SetStreamSource(2,null,0,0)"}));
}

TEST_F(RenderObjectTest, MorphAndVertexShaderFaultsAreFatal) {
  vesk_test::ExpectRefusal refused("CreateVertexDeclaration");  // this device has none
  struct Case {
    const char* what;
    uint32_t low;
    int32_t resultStream;  // -2: no stream at all
    const char* message;
  };
  const Case cases[] = {
      {"no result stream", RO_MORPH, -2, "not morpher.GetVertexData(0,pVertexStreamDataBuffer)"},
      {"result on stream 0", RO_MORPH, 0, "RO: pVertexStreamDataBuffer.Stream<>-1"},
      // This device has no vertex declarations: the path ends in the creation report.
      {"declaration refused", RO_VERTEXSHADER, -2,
       "d3dd.CreateVertexDeclaration(PVertexDeclarationData,VertexDeclaration9);"},
  };
  for (const Case& c : cases) {
    TRenderObject* object = make(0, c.low, 0);
    if (c.resultStream != -2) {
      IDirect3DVertexBuffer9* buffer = nullptr;
      gD3DDevice->CreateVertexBuffer(36, 0, 0x116, D3DPOOL_MANAGED, &buffer, nullptr);
      object->GetMorpher()->AddStream(c.resultStream, 1, "Result", nullptr, buffer, 36);
    }
    if (c.low == RO_VERTEXSHADER) {
      // The element after the end marker must not be kept. The list is stored before the device is
      // asked, so its size can be checked even though the call throws.
      const D3DVERTEXELEMENT9 elements[] = {{0, 0, 2, 0, 0, 0}, D3DDECL_END(), {1, 2, 3, 4, 5, 6}};
      EXPECT_THROW(object->SetVertexDeclaration(elements), ReportedFatal);
      EXPECT_EQ(object->VertexDeclarationElements().size(), 2u);  // up to and with the end marker
    } else {
      EXPECT_THROW(object->Render(), ReportedFatal) << c.what;
    }
    // Only the start of the message is compared, so a report may go on with further detail.
    EXPECT_EQ(errors_.LastMessage().rfind(c.message, 0), 0u) << c.what << ": " << errors_.LastMessage();
  }
  // An empty declaration is its end marker alone: nothing past it is read.
  const D3DVERTEXELEMENT9 endOnly[] = {D3DDECL_END()};
  EXPECT_THROW(objects_.back()->SetVertexDeclaration(endOnly), ReportedFatal);
  EXPECT_EQ(objects_.back()->VertexDeclarationElements().size(), 1u);
  // A vertex shader is looked for under the data folder's "shaders/"; an empty name finds nothing.
  EXPECT_THROW(objects_.back()->LoadVertexShader(""), ReportedFatal);
  EXPECT_NE(errors_.LastMessage().find("shaders/ not found"), std::string::npos);
}

TEST_F(RenderObjectTest, CopyIsEmptyAndFreeingGivesTheChunksBack) {
  TRenderObject* quads = make(2, 0, RO_INDEXEDQUADS);
  quads->SetName("quads");
  quads->primitiveType = D3DPT_TRIANGLELIST;
  IEngineObject* copied = nullptr;
  quads->CreateCopy(nullptr, copied);
  auto* copy = dynamic_cast<TRenderObject*>(copied);
  ASSERT_NE(copy, nullptr);
  // The copy joins the list so that TearDown frees it too.
  objects_.push_back(copy);
  EXPECT_EQ(copy->primitiveType, D3DPT_POINTLIST);
  EXPECT_EQ(copy->GetMaterialCount(), 0u);
  EXPECT_EQ(copy->GetName(), "");
  EXPECT_EQ(quads->GetName(), "quads");

  // Both are fetched while the object can still be asked. The chunks outlive it: freeing the
  // object marks them free for reuse, which the two IsFree() checks read afterwards.
  auto* vertices = dynamic_cast<VertexBufferClass*>(chunkOf(*quads));
  auto* indices = dynamic_cast<IndexBufferClass*>(quads->GetMaterial(0)->GetIB());
  // quads was made first, so it is the front entry. It leaves the list before Free(), or TearDown
  // would free it a second time.
  objects_.erase(objects_.begin());
  quads->Free();
  EXPECT_TRUE(vertices->IsFree());
  EXPECT_TRUE(indices->IsFree());
  gDestroyManager->Process();  // the render-state manager released itself
}

}  // namespace
