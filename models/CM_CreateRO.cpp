// The render objects of a model tree: shared ones per object name, level-of-
// detail lists and morphing render objects.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "models/CM_ROBuilders.h"
#include "models/CM_TreeManager.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

namespace {

constexpr uint64_t kDrawStates = RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_ON | RS_CLIPPING_ON;
constexpr uint32_t kMorphVertexBytes = 0xABCDEF00;  // marks morphing objects in the statistics

// Vertex-declaration codes of the vertex-shader path.
constexpr BYTE kDeclFloat1 = 0, kDeclFloat2 = 1, kDeclFloat3 = 2;
constexpr BYTE kUsagePosition = 0, kUsageBlendWeight = 1, kUsageNormal = 3, kUsageTexCoord = 5;

GeomObjStruct& findObject(CMTreeClass& tree, const std::string& objectName) {
  GeomObjStruct* object = nullptr;
  if (!tree.GetGeomobject(objectName, object)) CMFatal("CM.CreateRO: Object not found: " + objectName);
  return *object;
}

// The translation row of the object's matrix. Subtracting it from a vertex position leaves the
// offset from the object's own origin.
D3DVECTOR pivotOf(const GeomObjStruct& object) {
  return {object.matrix._41, object.matrix._42, object.matrix._43};
}

// Packed as 12 + 4 + 12 = 28 bytes. The vertex declaration in CreateMorphRO uses the same offsets,
// 0, 12 and 16, so a change here must be made there too.
struct MorphTargetVertex {  // FVF 0x16: position, one blend weight, normal
  D3DVECTOR position;
  float weight;
  D3DVECTOR normal;
};

// A managed vertex buffer of the device made for one morph stream and filled
// by `fill` (bytes of vertex i, i); handed to the morpher.
template <typename Fill>
void addMorphStream(MorpherClass* morpher, int32_t stream, const std::string& name, uint32_t count, uint32_t stride,
                    uint32_t fvf, const std::string& objectName, Fill fill) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  CheckResult(gD3DDevice->CreateVertexBuffer(count * stride, 0, fvf, D3DPOOL_MANAGED, &buffer, nullptr),
              "CMParser: d3dd.CreateVertexBuffer(): " + objectName, "mhl");
  if (!buffer) CMFatal("CMParser: d3dd.CreateVertexBuffer(): " + objectName);
  void* data = nullptr;
  HRESULT locked = buffer->Lock(0, count * stride, &data, 0);
  // An empty stream may lock without an address, since fill is then not run; with vertices to
  // write, a null address counts as a failure.
  if (FAILED(locked) || (count && !data)) {
    // Released before the reports, which may not return and would leave the buffer behind.
    buffer->Release();
    CheckResult(FAILED(locked) ? locked : E_FAIL, "CMParser.LockVB MSS " + name, "mhl");
    CMFatal("CMParser.LockVB MSS " + name);
  }
  for (uint32_t i = 0; i < count; ++i) fill(static_cast<uint8_t*>(data) + size_t{i} * stride, i);
  buffer->Unlock();
  morpher->AddStream(stream, count, name, nullptr, buffer, stride);
}

void addTargetStream(MorpherClass* morpher, int32_t stream, const GeomObjStruct& object,
                     const std::string& objectName) {
  // Each object is measured from its own pivot, so targets modelled at different places in the
  // scene still lie over one another. A vertex at x = 105 with a pivot at x = 100 is stored as 5.
  const D3DVECTOR pivot = pivotOf(object);
  addMorphStream(morpher, stream, object.names.name, static_cast<uint32_t>(object.vertices.size()),
                 sizeof(MorphTargetVertex), D3DFVF_XYZB1 | D3DFVF_NORMAL, objectName, [&](uint8_t* out, uint32_t i) {
                   const CMVertex& in = object.vertices[i];
                   MorphTargetVertex vertex{{}, 1.0f, in.normal};
                   Vec3Subtract(in.position, pivot, vertex.position);
                   std::memcpy(out, &vertex, sizeof(vertex));
                 });
}

// A builder is used for one render object and released after it.
struct ReleaseBuilder {
  void operator()(IROBuilder* builder) const { builder->Release(); }
};
using BuilderPtr = std::unique_ptr<IROBuilder, ReleaseBuilder>;

// The cube-mode builder in cube mode, else the light-map builder for an
// object with a second texture set, else the generic one.
BuilderPtr makeBuilder(bool cubeMode, const GeomObjStruct& object) {
  if (cubeMode) return BuilderPtr(new ROCubeModeFactory);
  if (!object.uv2.empty()) return BuilderPtr(new ROLightMapFactory);
  return BuilderPtr(new ROGenericFactory);
}

}  // namespace

TRenderObject* CMTreeClass::CreateRO(const std::string& objectName, uint8_t option, uint64_t flags) {
  GeomObjStruct& object = findObject(*this, objectName);
  TRenderObject* renderObject = nullptr;
  // A name already in the cache returns the shared object as it was first made: option and flags
  // of this call have no effect on it, and the vertices are not transformed again.
  if (roCache.FindRO(objectName, renderObject)) return renderObject;

  uint64_t setStates = kDrawStates, restoreStates = 0;
  // The ON bit is cleared before the OFF bit is set, so the mask does not ask for both states at
  // once.
  if (flags & CMRO_LIGHTINGOFF) setStates = (setStates & ~RS_LIGHTING_ON) | RS_LIGHTING_OFF;
  if (flags & CMRO_ZWRITEOFF) setStates = (setStates & ~RS_ZWRITE_ON) | RS_ZWRITE_OFF;
  if (flags & CMRO_SPECULAR) {
    setStates |= RS_SPECULAR_ON;
    restoreStates |= RS_SPECULAR_OFF;
  }
  // With both pool flags set the default pool wins; with neither the buffer is managed.
  const uint32_t pool = (flags & CMRO_DEFAULTPOOL) ? D3DPOOL_DEFAULT
                        : (flags & CMRO_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
                                                   : D3DPOOL_MANAGED;
  const uint32_t usage =
      ((flags & CMRO_DYNAMIC) ? D3DUSAGE_DYNAMIC : 0) | ((flags & CMRO_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0);

  renderObject = TRenderObject::CreateWithLayout(pool, usage, 0, 0, 0, setStates, restoreStates);
  roCache.AddRO(objectName, renderObject);
  if (gCMTreeManager) gCMTreeManager->KeepRenderObject(renderObject);

  const BuilderPtr builder = makeBuilder(cubeMode, object);

  renderObject->sourceModelName = fileName;
  renderObject->geometryObjectName = objectName;
  renderObject->SetName("max_name");
  renderObject->primitiveType = D3DPT_TRIANGLELIST;
  renderObject->boxMin = object.BoxMin();
  renderObject->boxMax = object.BoxMax();
  renderObject->localMatrix = object.matrix;

  TransformVertices(object.matrix, object, flags);
  builder->BuildVertices(renderObject, object, pool, usage);
  builder->SetMaterialProperties(renderObject, object, option, this);

  IVertexBuffer* chunk = nullptr;
  renderObject->GetVertexBuffer(chunk);
  renderObject->triangleCount = 0;
  renderObject->vertexCount = cubeMode ? 36 : static_cast<uint32_t>(object.vertices.size());
  renderObject->vertexBytes = renderObject->vertexCount * (chunk ? chunk->GetStride() : 0);
  return renderObject;
}

// Collects the render objects whose names belong to baseName, in the order of geomObjects and not
// sorted by their number. For the base tank, an object tank is listed with 100 and tank_lod_250
// with 250.
std::vector<LodStruct> CMTreeClass::CreateLODList(const std::string& baseName, uint64_t flags) {
  static const std::string lodMark = "_lod_";
  std::vector<LodStruct> list;
  for (size_t i = 0; i < geomObjects.size(); ++i) {
    // CreateRO may not move the list, but names are copied before it runs.
    const std::string name = geomObjects[i].names.name;
    if (!name.empty() && SameTextIgnoreCase(name, baseName)) {
      list.push_back({name, 100.0f, CreateRO(name, 0, flags)});
      continue;
    }
    const size_t mark = name.find(lodMark);
    if (mark == std::string::npos || (name + lodMark).find(baseName) == std::string::npos) continue;
    // In tank_lod_250 the mark starts at 4 and is 5 long, so the digits run from 9 up to 12, which
    // gives three characters. Text after the digits is ignored.
    size_t digitsEnd = mark + lodMark.size();
    while (digitsEnd < name.size() && std::isdigit(static_cast<unsigned char>(name[digitsEnd]))) ++digitsEnd;
    const std::string digits = name.substr(mark + lodMark.size(), digitsEnd - mark - lodMark.size());
    if (digits.empty()) CMFatal("count=0 in lod name: " + name);
    // strtof, not stof: a run of digits too long for a float must not throw.
    list.push_back({name, std::strtof(digits.c_str(), nullptr), CreateRO(name, 0, flags)});
  }
  return list;
}

// Makes a new render object on each call, without the cache of CreateRO. CMRO_MORPH adds a result
// stream that has the full vertex format; without it a vertex declaration describes the separate
// streams. Both ways then get the same target streams and one texture stream.
TRenderObject* CMTreeClass::CreateMorphRO(const std::string& objectName, uint8_t option, uint64_t flags) {
  GeomObjStruct& object = findObject(*this, objectName);
  TRenderObject* renderObject = TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, 0, 0, 0, 0, kDrawStates, 0);
  if (gCMTreeManager) gCMTreeManager->KeepRenderObject(renderObject);
  const bool secondSet = !object.uv2.empty();
  const BuilderPtr builder = makeBuilder(false, object);

  const uint32_t count = static_cast<uint32_t>(object.vertices.size());
  renderObject->primitiveType = D3DPT_TRIANGLELIST;
  renderObject->sourceModelName = fileName;
  renderObject->geometryObjectName = objectName;
  renderObject->SetName(objectName);
  renderObject->localMatrix = object.matrix;
  MatrixNormalizeColumns(renderObject->localMatrix);
  renderObject->boxMin = object.BoxMin();
  renderObject->boxMax = object.BoxMax();

  MorpherClass* morpher = renderObject->GetMorpher();
  const D3DVECTOR pivot = pivotOf(object);
  if (flags & CMRO_MORPH) {
    renderObject->_Set(RO_MORPH, 0);
    // The 28 bytes of MorphTargetVertex plus 8 for each texture pair: 36 with one set, 44 with
    // two.
    const uint32_t stride = secondSet ? 44 : 36;
    const uint32_t fvf = D3DFVF_XYZB1 | D3DFVF_NORMAL | (secondSet ? D3DFVF_TEX2 : D3DFVF_TEX1);
    addMorphStream(morpher, -1, "Result", count, stride, fvf, objectName, [&](uint8_t* out, uint32_t i) {
      const CMVertex& in = object.vertices[i];
      // Room for 44 bytes. With one texture set the last two floats stay unset, and the copy of
      // stride bytes stops before them.
      float vertex[11];
      MorphTargetVertex target{{}, 1.0f, in.normal};
      Vec3Subtract(in.position, pivot, target.position);
      std::memcpy(vertex, &target, sizeof(target));
      vertex[7] = in.u;
      // The texture stream below negates v in the same way; change both together.
      vertex[8] = -in.v;
      if (secondSet) {
        // A second set needs an entry for every vertex, as it is read with the vertex index.
        vertex[9] = object.uv2[i].u;
        vertex[10] = -object.uv2[i].v;
      }
      std::memcpy(out, vertex, stride);
    });
  } else {
    renderObject->_Set(RO_VERTEXSHADER, 0);
    std::vector<D3DVERTEXELEMENT9> elements;
    // The seven streams share the MorphTargetVertex layout, and the usage index tells them apart:
    // position 0 is read from stream 0, position 6 from stream 6.
    for (WORD stream = 0; stream <= 6; ++stream) {
      const BYTE index = static_cast<BYTE>(stream);
      elements.push_back({stream, 0, kDeclFloat3, 0, kUsagePosition, index});
      elements.push_back({stream, 12, kDeclFloat1, 0, kUsageBlendWeight, index});
      elements.push_back({stream, 16, kDeclFloat3, 0, kUsageNormal, index});
    }
    elements.push_back({7, 0, kDeclFloat2, 0, kUsageTexCoord, 7});
    // SetVertexDeclaration gets a bare pointer, so this end marker is what bounds the list.
    elements.push_back(D3DDECL_END());
    renderObject->SetVertexDeclaration(elements.data());
  }

  int32_t stream = 0;
  // The object itself goes first as stream 0. Another object becomes a target when its name
  // differs and its vertex count is equal, since the streams are matched vertex by vertex. With
  // 120 vertices here, one of 120 gets stream 1 and one of 96 is skipped without using up a
  // number.
  addTargetStream(morpher, stream++, object, objectName);
  for (const GeomObjStruct& other : geomObjects)
    if (&other != &object && !SameTextIgnoreCase(other.names.name, object.names.name) && other.vertices.size() == count)
      addTargetStream(morpher, stream++, other, objectName);
  const uint32_t textureStride = secondSet ? 16 : 8;
  addMorphStream(morpher, stream, object.names.name, count, textureStride, secondSet ? D3DFVF_TEX2 : D3DFVF_TEX1,
                 objectName, [&](uint8_t* out, uint32_t i) {
                   // The tests keep an empty uv2 from being indexed. The zeros are placeholders,
                   // since with one set just the first 8 bytes are copied.
                   const float pairs[4] = {object.vertices[i].u, -object.vertices[i].v, secondSet ? object.uv2[i].u : 0,
                                           secondSet ? -object.uv2[i].v : 0};
                   std::memcpy(out, pairs, textureStride);
                 });

  builder->SetMaterialProperties(renderObject, object, option, this);
  morpher->SetSource(fileName, this);
  renderObject->triangleCount = 0;
  renderObject->vertexCount = count;
  renderObject->vertexBytes = kMorphVertexBytes;
  return renderObject;
}
