/*
 * Turns parsed geometry, a bounding box or a collision mesh into the vertex chunk and indexed
 * subsets of a render object. The vertex builders share one template that takes the chunk, locks
 * it and lets a small function fill each vertex; the subset builders all end in
 * CMSetSubsetIndices, which picks the index width. Indices refer to positions in the object's one
 * vertex chunk, so the vertices must be written in the order the source lists them. A chunk that
 * can't be locked is fatal.
 */
#include "models/CM_ROBuilders.h"

#include <algorithm>
#include <cmath>

#include "core/Geometry.h"
#include "core/VectorLib.h"
#include "models/CM_MeshGeometry.h"
#include "platform/PL_Random.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_VertexFormats.h"

namespace {

// The field order and size must match the vertex format, because the locked chunk is written
// through this type. 0x112 is position (0x002), normal (0x010) and one texture pair (0x100), so 12
// + 12 + 8 = 32 bytes. The two structs below follow the same rule with 24 and 40 bytes.
struct NormalTexVertex {  // FVF 0x112
  D3DVECTOR position, normal;
  float u, v;
};
struct NormalVertex {  // FVF 0x12
  D3DVECTOR position, normal;
};
struct NormalTex2Vertex {  // FVF 0x212
  D3DVECTOR position, normal;
  float u, v, u2, v2;
};

// A vertex chunk of `count` vertices of `Vertex` set on the render object,
// each written by `fill` (vertex, index).
template <typename Vertex, typename Fill>
void writeVertices(TRenderObject* renderObject, uint32_t count, uint32_t fvf, uint32_t pool, uint32_t usage,
                   DWORD lockFlags, Fill fill) {
  // The count is set even when it is 0, so the object doesn't keep an older one.
  renderObject->vertexCount = count;
  if (count == 0) return;  // an object without vertices gets no chunk and draws nothing
  IVertexBuffer* chunk = nullptr;
  gBuffersManager->GetVB(count, fvf, chunk, nullptr, usage, pool);
  renderObject->SetVertexBuffer(chunk);
  void* data = nullptr;
  if (FAILED(chunk->Lock(data, 0, count, lockFlags)) || !data)
    CMFatal("IROBuilder.BuildVertices: vertex chunk lock of " + std::to_string(count) + " vertices");
  auto* vertices = static_cast<Vertex*>(data);
  for (uint32_t i = 0; i < count; ++i) fill(vertices[i], i);
  chunk->Unlock();
}

// Adds one subset that draws the given triangles in the Lua material of that key. The primitive
// count is in triangles, so 36 indices give 12.
ROMaterialClass* addLuaSubset(TRenderObject* renderObject, const std::string& key,
                              const std::vector<uint32_t>& indices) {
  ROMaterialClass* subset = renderObject->AddMaterial();
  subset->SetMaterialFromLua(key, "checker");
  CMSetSubsetIndices(subset, indices);
  // The reader keeps index lists of whole triangles only.
  subset->SetPrimitiveCount(static_cast<uint32_t>(std::lround(static_cast<double>(indices.size()) / 3.0)));
  return subset;
}

}  // namespace

void CMSetSubsetIndices(ROMaterialClass* subset, const std::vector<uint32_t>& indices) {
  uint32_t largest = 0;
  for (uint32_t index : indices) largest = std::max(largest, index);
  const uint32_t count = static_cast<uint32_t>(indices.size());
  IIndexBuffer* chunk = nullptr;
  // 16 bits hold indices up to 65535: a largest index of 65535 still takes the narrow format,
  // 65536 takes the wide one. The choice depends on the largest index, not on how many there are,
  // and an empty list stays at 16 bits.
  gBuffersManager->GetIB(count, largest > 0xFFFF ? D3DFMT_INDEX32 : D3DFMT_INDEX16, chunk, D3DPOOL_MANAGED);
  subset->SetIB(chunk);
  void* data = nullptr;
  // A null pointer is accepted for an empty list, since the loop then writes nothing.
  if (FAILED(chunk->Lock(data, 0, count, 0)) || (count && !data))
    CMFatal("CMSetSubsetIndices: index chunk lock of " + std::to_string(count) + " indices");
  for (uint32_t i = 0; i < count; ++i) chunk->SetIndex(data, i, indices[i]);
  chunk->Unlock();
  // Has to follow the writing loop, as the range is that of the indices now in the chunk.
  chunk->UpdateIndexRange();
}

void ROGenericFactory::BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool,
                                     uint32_t usage) {
  writeVertices<NormalTexVertex>(renderObject, static_cast<uint32_t>(object.vertices.size()), gEngineFVF.FVF_NORMALTEX,
                                 pool, usage, D3DLOCK_NOOVERWRITE, [&](NormalTexVertex& out, uint32_t i) {
                                   const CMVertex& in = object.vertices[i];
                                   // Negating v turns the texture upside down: with wrapped
                                   // addressing a v of 0.25 becomes -0.25, which samples the same
                                   // row as 0.75. Both texture pairs of the light map builder need
                                   // the same treatment.
                                   out = {in.position, in.normal, in.u, -in.v};
                                 });
}

void ROGenericFactory::SetMaterialProperties(TRenderObject* renderObject, const GeomObjStruct& object, uint8_t,
                                             CMTreeClass*) {
  if (!object.materials || object.materials->empty()) {
    // No material kept any triangles: the object's own index list is drawn
    // in the fallback material, so the object still shows.
    if (!object.indices.empty()) addLuaSubset(renderObject, "checker", object.indices);
    return;
  }
  // Each material gets its own subset in list order. One without a diffuse map keeps its own
  // indices and only changes the key to "checker".
  for (const CMMaterialStruct& material : *object.materials)
    addLuaSubset(renderObject, material.diffuseMap ? material.name : "checker", material.indices);
}

// Only the vertices differ from the generic builder; the subsets come from its inherited
// SetMaterialProperties.
void ROLightMapFactory::BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool,
                                      uint32_t usage) {
  // The reader checks that the second set has one pair per vertex.
  writeVertices<NormalTex2Vertex>(renderObject, static_cast<uint32_t>(object.vertices.size()),
                                  gEngineFVF.FVF_NORMALTEX2, pool, usage, D3DLOCK_NOOVERWRITE,
                                  [&](NormalTex2Vertex& out, uint32_t i) {
                                    const CMVertex& in = object.vertices[i];
                                    const CMUVPair& second = object.uv2[i];
                                    out = {in.position, in.normal, in.u, -in.v, second.u, -second.v};
                                  });
}

// Takes the box and centre from the render object, not from the geometry object, so they must be
// set beforehand. The 36 corners are 6 faces of 2 triangles with 3 corners each, and the pool and
// usage passed in are ignored.
void ROCubeModeFactory::BuildVertices(TRenderObject* renderObject, const GeomObjStruct&, uint32_t, uint32_t) {
  D3DVECTOR corners[36];
  BuildBoxTriangles(renderObject->boxMin, renderObject->boxMax, corners);
  const D3DVECTOR centre = renderObject->centre;
  writeVertices<NormalTexVertex>(renderObject, 36, gEngineFVF.FVF_NORMALTEX, D3DPOOL_DEFAULT, 0, 0,
                                 [&](NormalTexVertex& out, uint32_t i) {
                                   D3DVECTOR normal;
                                   // The normal points from the centre through the corner, not
                                   // straight out of the face. For a cube from -1 to 1 around the
                                   // origin, corner (1, 1, 1) gets about (0.577, 0.577, 0.577).
                                   Vec3Subtract(corners[i], centre, normal);
                                   Vec3Normalize(normal);
                                   out = {corners[i], normal, 0, 0};
                                 });
}

void ROCubeModeFactory::SetMaterialProperties(TRenderObject* renderObject, const GeomObjStruct&, uint8_t,
                                              CMTreeClass*) {
  renderObject->AddMaterial();
  ROMaterialClass* subset = nullptr;
  // The new subset is fetched back as number 0, so this expects a render object that had no
  // subsets before.
  if (!renderObject->TryGetMaterial(0, subset)) CMFatal("CMParser.CreateRO: not ro.GetMaterial(i,romat) 1");
  std::vector<uint32_t> indices(36);
  // The corners are already laid out triangle by triangle, so the indices simply count from 0 to
  // 35.
  for (uint32_t i = 0; i < 36; ++i) indices[i] = i;
  CMSetSubsetIndices(subset, indices);
  subset->SetPrimitiveCount(12);
  if (!renderObject->TryGetMaterial(0, subset))
    CMFatal("ROCubeModeFactory.SetMaterialProperties: not ro.GetMaterial(0,romat)");
  subset->SetMaterialColors(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0);
  subset->SetTexturingTechnique(10);
}

void ROMeshGeometyFactory::Build(TRenderObject* renderObject, IMeshGeometry* mesh) {
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t indexCount;
  mesh->GetLocalArrays(positions, normals, indices, indexCount);
  // A negative count is raised to 0 first, because cast to unsigned, -1 would ask for 4294967295
  // vertices.
  const uint32_t vertexCount = static_cast<uint32_t>(std::max(mesh->GetVertexCount(), 0));
  renderObject->primitiveType = D3DPT_TRIANGLELIST;
  writeVertices<NormalVertex>(renderObject, vertexCount, gEngineFVF.FVF_NORMAL, D3DPOOL_DEFAULT, D3DUSAGE_WRITEONLY, 0,
                              [&](NormalVertex& out, uint32_t i) {
                                out = {positions[i], normals[i]};
                              });

  ROMaterialClass* subset = renderObject->AddMaterial();
  subset->SetTexturingTechnique(10);
  // In the coloured case the random number fills the low 16 bits and the OR sets red: 0x1234
  // becomes 0xFF1234, with green 0x12 and blue 0x34. Neighbouring meshes can thus be told apart.
  if (white_)
    subset->SetMaterialColors(0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0);
  else  // red full, green and blue random
    subset->SetMaterialColors(static_cast<D3DCOLOR>(Random(65535)) | 0xFF0000, 0x808080, 0x808080, 0, 0);
  subset->SetTexture(0, nullptr);
  if (indexCount <= 0) return;  // nothing to index: the subset draws nothing
  CMSetSubsetIndices(subset, std::vector<uint32_t>(indices, indices + indexCount));
  // Integer division leaves out an incomplete last triangle: 38 indices draw 12.
  subset->SetPrimitiveCount(static_cast<uint32_t>(indexCount) / 3);
}
