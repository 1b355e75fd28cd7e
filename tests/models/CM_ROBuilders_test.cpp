/*
 * Builds render objects from collision meshes on a null device and reads back what the builder put
 * into them: vertex and index buffers, primitive count and material. Each case goes from a
 * generated row of vertices through the factory to a render object, which the fixture keeps until
 * teardown. The colour test depends on the global random generator, so its seed has to be set
 * directly before the build.
 */
#include "models/CM_ROBuilders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "models/CM_MeshGeometry.h"
#include "platform/PL_Random.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "tests/models/CollisionFixtures.h"
#include "tests/render/RenderNullDevice.h"

namespace {

using MeshPtr = collide_test::FreePtr<MeshGeometryClass>;

// Mirrors the vertex layout behind format 0x12, position (0x002) plus normal (0x010), so locked
// buffer memory can be read through it.
struct NormalVertex {
  D3DVECTOR position, normal;
};

// The collision-mesh display builder on the null device.
class MeshDisplayBuilderTest : public vesk_test::RenderNullDevice {
 protected:
  // A plain render object filled from `mesh` by a builder with that white flag.
  TRenderObject* Build(IMeshGeometry* mesh, uint32_t white) {
    auto* renderObject = new TRenderObject();
    // Recorded before the build, so teardown frees it even when a later assertion leaves the test
    // early.
    objects_.push_back(renderObject);
    auto* factory = new ROMeshGeometyFactory();
    factory->SetWhite(white);
    factory->Build(renderObject, mesh);
    // The factory is gone before the caller looks at the result, so the render object must stand
    // without it.
    factory->Free();
    return renderObject;
  }
  void TearDown() override {
    // The render objects go first, while the null device that their buffers belong to is still up.
    for (TRenderObject* renderObject : objects_) renderObject->Free();
    RenderNullDevice::TearDown();
  }

  std::vector<TRenderObject*> objects_;
};

// `count` vertices along x, normals +Z.
std::vector<D3DXVECTOR3> Row(uint32_t count) {
  std::vector<D3DXVECTOR3> positions(count);
  for (uint32_t i = 0; i < count; ++i) positions[i] = D3DXVECTOR3(static_cast<float>(i), 1, 2);
  return positions;
}

TEST_F(MeshDisplayBuilderTest, TriangleListOfTheLocalVerticesAndIndicesInTheirFormat) {
  // 101 indices make 33 triangles with 2 left over; the index buffer still keeps all 101, and only
  // the primitive count is rounded down.
  std::vector<uint32_t> ragged(101);  // not a whole number of triangles
  for (uint32_t i = 0; i < ragged.size(); ++i) ragged[i] = i % 3;
  const struct {
    uint32_t vertices;
    std::vector<uint32_t> indices;
    uint32_t primitives;  // whole triangles only
    uint32_t stride;      // 16-bit until an index needs more
  } cases[] = {{3, ragged, 33, 2}, {65536, {0, 1, 65535}, 1, 2}, {65537, {0, 1, 65536}, 1, 4}};
  // The last two cases sit on either side of the 16-bit limit: index 65535 still fits in 2 bytes,
  // while 65536 needs 4.
  for (const auto& c : cases) {
    MeshPtr mesh(collide_test::MakeMesh(Row(c.vertices), c.indices));
    TRenderObject* renderObject = Build(mesh.get(), 0);
    EXPECT_EQ(D3DPT_TRIANGLELIST, renderObject->primitiveType);
    EXPECT_EQ(c.vertices, renderObject->vertexCount);
    IVertexBuffer* chunk = nullptr;
    renderObject->GetVertexBuffer(chunk);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(0x12u, chunk->GetFVF());
    void* data = nullptr;
    ASSERT_EQ(S_OK, renderObject->LockVertices(data, 0, c.vertices, 0));
    const auto* vertices = static_cast<const NormalVertex*>(data);
    EXPECT_EQ(c.vertices - 1.0f, vertices[c.vertices - 1].position.x);
    EXPECT_EQ(1.0f, vertices[c.vertices - 1].normal.z);
    renderObject->UnlockVertices();

    ASSERT_EQ(1u, renderObject->GetMaterialCount());
    ROMaterialClass* subset = renderObject->GetMaterial(0);
    EXPECT_EQ(10, subset->GetTexturingTechnique());
    EXPECT_EQ(c.primitives, subset->GetPrimitiveCount()) << c.vertices;
    ASSERT_NE(nullptr, subset->GetIB());
    EXPECT_EQ(c.stride, subset->GetIB()->GetStride()) << c.vertices;
    EXPECT_EQ(c.indices.size(), subset->GetIB()->GetIndexCount());
  }
}

TEST_F(MeshDisplayBuilderTest, WhiteOrARandomColourWithRedFull) {
  MeshPtr mesh(collide_test::MakeMesh(Row(3), {0, 1, 2}));
  D3DMATERIAL9 material;
  // The flag 0xFF00 has a zero low byte, so it would read as off if it were cut to eight bits.
  Build(mesh.get(), 0xFF00)->GetMaterial(0)->GetD3DMaterial(material);
  for (const D3DCOLORVALUE& colour : {material.Diffuse, material.Specular, material.Ambient}) {
    EXPECT_EQ(1.0f, colour.r);
    EXPECT_EQ(1.0f, colour.g);
    EXPECT_EQ(1.0f, colour.b);
  }
  EXPECT_EQ(0.0f, material.Power);

  // Seeding twice with the same value lets the test draw the number that the builder will draw
  // next. Its high byte becomes green and its low byte blue: a draw of 0x1234 would give 18/255
  // and 52/255. Another draw between the seed and the build would break the match.
  SetRandomSeed(11);
  const uint32_t drawn = static_cast<uint32_t>(Random(65535));
  SetRandomSeed(11);
  Build(mesh.get(), 0)->GetMaterial(0)->GetD3DMaterial(material);
  EXPECT_EQ(1.0f, material.Diffuse.r);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn >> 8) / 255.0f, material.Diffuse.g);
  EXPECT_FLOAT_EQ(static_cast<float>(drawn & 0xFF) / 255.0f, material.Diffuse.b);
  // These channels are fixed at 128/255 and do not follow the draw.
  EXPECT_FLOAT_EQ(128.0f / 255.0f, material.Specular.g);
  EXPECT_FLOAT_EQ(128.0f / 255.0f, material.Ambient.b);
}

}  // namespace
