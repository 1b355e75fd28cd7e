/*
 * Builds small model trees in memory, plus one loaded from the game folder, asks them for render
 * objects and reads back what reached the null device: locked vertices, index buffers, material
 * subsets, level-of-detail lists and morph streams. The fixture must set the data folder, the
 * texture manager and the Lua "materials" table before a tree is asked for anything, because
 * material creation looks in them. Object makes the input geometry, Tree wraps it and Vertices
 * copies the result out, so a test can compare plain numbers on both sides.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "models/CM_ROBuilders.h"
#include "models/CM_TreeManager.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Capture.h"
#include "render/RE_Materials.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "tests/models/CMTestFiles.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"
#include "tools/cmtool/CMT_Models.h"

namespace {

// Render objects of model trees on the null device, with a small "materials"
// table ("checker" and "hull") and the checker texture in a data folder of
// the test's own.
class CreateROTest : public vesk_test::RenderNullDevice {
 protected:
  // The base device comes first, because errors_ supplies the folder that gDataPath is built from.
  // The path is replaced before the texture manager is made, and gLuaMachine is set before a
  // script runs or a material is read.
  void SetUp() override {
    RenderNullDevice::SetUp();
    platform::SetHeadless(true);
    gDataPath = errors_.LogsFolder() + "/data/";
    std::filesystem::create_directories(gDataPath + "Textures/general");
    // The resize appends four rows of zero bytes to the header, which makes a complete 4 by 4
    // picture for the checker entry's diffuse map.
    std::vector<uint8_t> bmp = MakeBmpHeader(4, 4);
    bmp.resize(bmp.size() + 4 * BmpRowBytes(4));
    std::ofstream(gDataPath + "Textures/general/checker.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    RE_CreateTextureManager();
    machine_.Open();
    gLuaMachine = &machine_;
    // The scripts' own length function, which the material reader calls.
    machine_.RunCommand(vesk_test::kScriptLengthFunction);
    // The hull entry leaves out texture_technique and diffuse_map on purpose, so that tests can
    // see values missing there being taken from checker.
    machine_.RunCommand(
        "materials = {"
        " checker = {id = 'checker', texture_technique = '10', diffuse_color = 'FF808080',"
        "  specular_color = 'FF000000', ambient_color = 'FF404040', emissive_color = '0', power = '1',"
        "  diffuse_map = {name = 'general/checker', mipbias = '0', minfilter = '2', magfilter = '2',"
        "   mipfilter = '2'}},"
        " hull = {id = 'hull', diffuse_color = 'FF0000FF'} }");
  }
  // The global pointer is cleared while machine_ still exists, and the textures are freed before
  // the base class takes the device down.
  void TearDown() override {
    gLuaMachine = nullptr;
    if (gTextureManager) gTextureManager->Free();
    RenderNullDevice::TearDown();
  }

  // A tree of its own (not cached) holding `objects`.
  static std::unique_ptr<CMTreeClass> Tree(std::vector<GeomObjStruct> objects) {
    auto tree = std::make_unique<CMTreeClass>();
    // This name reaches the render object as sourceModelName, which the first test reads back.
    tree->fileName = "test.cm";
    tree->geomObjects = std::move(objects);
    return tree;
  }

  // Object `name`: `count` vertices at (i, 0, 0) with texture (i, i + 0.5),
  // one triangle per three vertices, in material `material` ("" for none).
  static GeomObjStruct Object(const std::string& name, uint32_t count, const std::string& material = "hull",
                              bool diffuseMap = true) {
    GeomObjStruct object = cmtool::MakeObject(name);
    for (uint32_t i = 0; i < count; ++i) {
      const float f = static_cast<float>(i);
      object.vertices.push_back({{f, 0, 0}, {0, 0, 1}, f, f + 0.5f});
    }
    // Written as i + 2 < count because count is unsigned: count - 2 would wrap round for an empty
    // object. With 6 vertices the triangles are (0, 1, 2) and (3, 4, 5); vertices left over at the
    // end belong to no triangle.
    for (uint32_t i = 0; i + 2 < count; i += 3) object.indices.insert(object.indices.end(), {i, i + 1, i + 2});
    // An empty material name leaves the optional list unset, which is different from a list with
    // no entries. Otherwise the one material takes all the object's indices.
    if (!material.empty()) {
      object.materials.emplace();
      object.materials->push_back(cmtool::MakeMaterial(material, diffuseMap ? "t.dds" : "", object.indices));
      // Resetting the optional makes the map absent, rather than present with an empty name.
      if (!diffuseMap) object.materials->back().diffuseMap.reset();
    }
    return object;
  }

  // Copies the whole vertex buffer out under a lock. T must have exactly the layout and size of
  // one stored vertex, since vertexCount * sizeof(T) bytes are read; a larger T would run past the
  // locked range.
  template <typename T>
  static std::vector<T> Vertices(TRenderObject* renderObject) {
    std::vector<T> out(renderObject->vertexCount);
    void* data = nullptr;
    EXPECT_EQ(S_OK, renderObject->LockVertices(data, 0, renderObject->vertexCount, 0));
    std::memcpy(out.data(), data, out.size() * sizeof(T));
    renderObject->UnlockVertices();
    return out;
  }

  TLuaMachine machine_;
  // Members are built before SetUp runs, so this is handed gDataPath before the fixture overwrites
  // it.
  vesk_test::RestoreGlobals<std::string> restore_{gDataPath};
};

// The layout with two texture sets: 12 bytes of position, 12 of normal and 16 of texture
// coordinates, 40 in all.
struct NormalTex2 {
  D3DVECTOR position, normal;
  float u, v, u2, v2;
};

// Render objects are shared by object name without regard to case, and the flags of the first call
// decide how the geometry is processed. The second call here passes other flags and still gets the
// first object.
TEST_F(CreateROTest, OneSharedRenderObjectPerObjectNameWhateverTheFlags) {
  GeomObjStruct moved = Object("hull", 3);
  moved.matrix._41 = 5;  // a pivot for the first call's flags to subtract
  auto tree = Tree({moved});
  TRenderObject* first = tree->CreateRO("hull", 0, CMRO_UNPIVOT | CMRO_SPECULAR);
  EXPECT_EQ(first, tree->CreateRO("HULL", 0, CMRO_UNPIVOT | CMRO_INVERSE));
  // Vertex 0 starts at x = 0, so subtracting the pivot once gives -5; handling the flags again in
  // the second call would have given -10.
  EXPECT_EQ(-5.0f, tree->geomObjects[0].vertices[0].position.x);  // changed once, for every later user

  EXPECT_EQ("test.cm", first->sourceModelName);
  EXPECT_EQ("hull", first->geometryObjectName);
  EXPECT_EQ("max_name", first->GetName());
  EXPECT_EQ(D3DPT_TRIANGLELIST, first->primitiveType);
  EXPECT_EQ(3u, first->vertexCount);
  // 32 bytes a vertex: 12 of position, 12 of normal, 8 of texture coordinates.
  EXPECT_EQ(3u * 32u, first->vertexBytes);

  // An object without vertices or materials is still a valid request: it gets a render object with
  // no vertex buffer and no subsets. An unknown name, below, is fatal instead.
  tree->geomObjects.push_back(Object("empty", 0, ""));
  TRenderObject* empty = tree->CreateRO("empty", 0, 0);
  IVertexBuffer* chunk = nullptr;
  empty->GetVertexBuffer(chunk);
  EXPECT_EQ(nullptr, chunk);
  EXPECT_EQ(0u, empty->GetMaterialCount());

  EXPECT_THROW(tree->CreateRO("none", 0, 0), vesk_test::ReportedFatal);
  EXPECT_EQ("CM.CreateRO: Object not found: none", errors_.LastMessage());
}

TEST_F(CreateROTest, GenericVerticesNegateVAndMaterialsPickTheirLuaEntry) {
  GeomObjStruct object = Object("hull", 6, "hull");
  // "plain" has no entry in the Lua table and no diffuse map, so this subset falls back to
  // checker. Its three indices make one triangle, while the first material keeps all six indices
  // and draws two.
  object.materials->push_back(cmtool::MakeMaterial("plain", "", {3, 4, 5}));
  object.materials->back().diffuseMap.reset();
  auto tree = Tree({object});
  TRenderObject* renderObject = tree->CreateRO("hull", 0, 0);
  IVertexBuffer* chunk = nullptr;
  renderObject->GetVertexBuffer(chunk);
  ASSERT_NE(nullptr, chunk);
  EXPECT_EQ(0x112u, chunk->GetFVF());
  struct NormalTex {
    D3DVECTOR position, normal;
    float u, v;
  };
  std::vector<NormalTex> vertices = Vertices<NormalTex>(renderObject);
  EXPECT_EQ(2.0f, vertices[2].u);
  // Vertex 2 was given the texture coordinates (2, 2.5); u is stored as it is and v with its sign
  // changed.
  EXPECT_EQ(-2.5f, vertices[2].v);

  ASSERT_EQ(2u, renderObject->GetMaterialCount());
  const struct {
    uint32_t subset;
    D3DCOLOR diffuse;  // hull's own colour, or checker's for the material without a diffuse map
    uint32_t primitives;
  } cases[] = {{0, 0xFF0000FF, 2}, {1, 0xFF808080, 1}};
  for (const auto& c : cases) {
    ROMaterialClass* subset = renderObject->GetMaterial(c.subset);
    D3DMATERIAL9 material;
    subset->GetD3DMaterial(material);
    // Blue is the lowest byte of a D3DCOLOR and green the next one. 0xFF0000FF gives blue 1 and
    // green 0; 0xFF808080 gives 128 / 255 for both.
    EXPECT_FLOAT_EQ(static_cast<float>(c.diffuse & 0xFF) / 255.0f, material.Diffuse.b) << c.subset;
    EXPECT_FLOAT_EQ(static_cast<float>((c.diffuse >> 8) & 0xFF) / 255.0f, material.Diffuse.g) << c.subset;
    EXPECT_EQ(10, subset->GetTexturingTechnique()) << c.subset;  // hull lacks one: checker's
    EXPECT_EQ(c.primitives, subset->GetPrimitiveCount()) << c.subset;
  }
}

TEST_F(CreateROTest, IndexFormatFollowsTheLargestIndex) {
  const struct {
    uint32_t vertices;
    // With 65536 vertices the largest index is 65535, which still fits in 16 bits; one more vertex
    // makes it 65536 and needs 32.
    uint32_t stride;
  } cases[] = {{65536, 2}, {65537, 4}};
  for (const auto& c : cases) {
    GeomObjStruct object = Object("big", c.vertices, "");
    object.materials.emplace();
    // A single triangle that reaches the last vertex is enough: the width depends on the index
    // values, not on how many there are.
    object.materials->push_back(cmtool::MakeMaterial("hull", "t.dds", {0, 1, c.vertices - 1}));
    auto tree = Tree({object});
    TRenderObject* renderObject = tree->CreateRO("big", 0, 0);
    IIndexBuffer* indices = renderObject->GetMaterial(0)->GetIB();
    ASSERT_NE(nullptr, indices);
    EXPECT_EQ(c.stride, indices->GetStride()) << c.vertices;
    EXPECT_EQ(c.vertices - 1, indices->GetMaxIndex());
    EXPECT_EQ(0u, indices->GetMinIndex());
  }
}

TEST_F(CreateROTest, SecondTextureSetChoosesTheLightMapLayout) {
  GeomObjStruct object = Object("lit", 3);
  // The second set needs one entry per vertex. Its v changes sign just as the first one's does, so
  // 0.75 is read back as -0.75.
  for (int i = 0; i < 3; ++i) object.uv2.push_back({0.25f, 0.75f});
  auto tree = Tree({object});
  TRenderObject* renderObject = tree->CreateRO("lit", 0, 0);
  std::vector<NormalTex2> vertices = Vertices<NormalTex2>(renderObject);
  EXPECT_EQ(1.0f, vertices[1].u);
  EXPECT_EQ(-1.5f, vertices[1].v);
  EXPECT_EQ(0.25f, vertices[1].u2);
  EXPECT_EQ(-0.75f, vertices[1].v2);
  EXPECT_EQ(40u * 3u, renderObject->vertexBytes);
}

TEST_F(CreateROTest, CubeModeDrawsTheBoxAndLeavesTheTreeAlone) {
  // The variable is on only while the tree is constructed; the tree remembers it in cubeMode, so
  // CreateRO still draws the box after the variable is off. Switching it back before the assertion
  // keeps a failure from leaving it on.
  gSpVars->Put("vis.cubemode", 1);
  GeomObjStruct object = Object("box", 3);
  object.vectors[1] = {-1, -2, -3};
  object.vectors[2] = {1, 2, 3};
  auto tree = Tree({object});
  gSpVars->Put("vis.cubemode", 0);
  ASSERT_TRUE(tree->cubeMode);
  TRenderObject* renderObject = tree->CreateRO("box", 0, 0);
  // Six faces of two triangles with three vertices each, none shared: 36 vertices and 12
  // triangles. The source object keeps its own 3.
  EXPECT_EQ(36u, renderObject->vertexCount);
  EXPECT_EQ(3u, tree->geomObjects[0].vertices.size());
  ASSERT_EQ(1u, renderObject->GetMaterialCount());
  ROMaterialClass* subset = renderObject->GetMaterial(0);
  EXPECT_EQ(12u, subset->GetPrimitiveCount());
  EXPECT_EQ(10, subset->GetTexturingTechnique());
  struct NormalTex {
    D3DVECTOR position, normal;
    float u, v;
  };
  for (const NormalTex& vertex : Vertices<NormalTex>(renderObject)) {
    EXPECT_EQ(1.0f, std::abs(vertex.position.x));
    EXPECT_NEAR(
        1.0f, vertex.normal.x * vertex.normal.x + vertex.normal.y * vertex.normal.y + vertex.normal.z * vertex.normal.z,
        1e-5);
  }
}

// Level-of-detail lists: the base object at 100, every "_lod_<n>" of it at n.
TEST_F(CreateROTest, LodListsOfTheDemoFighterAndOfNamesAroundTheBase) {
  CMTreeClass* fighter = gCMTreeManager->GetCMTree(vesk_test::GameDir() + "/data/models/ships/fighter.cm");
  std::vector<LodStruct> lods = fighter->CreateLODList("base", CMRO_UNPIVOT);
  ASSERT_EQ(2u, lods.size());
  EXPECT_EQ("base", lods[0].name);
  EXPECT_EQ(100.0f, lods[0].distance);
  EXPECT_EQ("base_lod_30", lods[1].name);
  EXPECT_EQ(30.0f, lods[1].distance);
  // The list holds the same shared render objects that CreateRO hands out by name.
  EXPECT_EQ(fighter->CreateRO("base_lod_30", 0, 0), lods[1].renderObject);
  EXPECT_TRUE(fighter->CreateLODList("nothing", 0).empty());
  fighter->Destroy();

  // The base name with "_lod_" may stand anywhere in an object's name, and text after the digits
  // is ignored: "longB_lod_250" counts as 250 and "B_lod_12x" as 12. A name with no digits there
  // is fatal for the whole list.
  auto tree = Tree({Object("B", 3), Object("longB_lod_250", 3), Object("B_lod_12x", 3),
                    Object("B_lod_" + std::string(60, '9'), 3), Object("B_lod_x", 3)});
  EXPECT_THROW(tree->CreateLODList("B", 0), vesk_test::ReportedFatal);
  EXPECT_EQ("count=0 in lod name: B_lod_x", errors_.LastMessage());
  // Drops "B_lod_x", the last object, so the rest can be listed. The entries keep the tree's order
  // and are not sorted by distance: 250 comes before 12.
  tree->geomObjects.pop_back();
  lods = tree->CreateLODList("B", 0);
  ASSERT_EQ(4u, lods.size());
  EXPECT_EQ(250.0f, lods[1].distance);
  EXPECT_EQ(12.0f, lods[2].distance);
  EXPECT_TRUE(std::isinf(lods[3].distance));  // too many digits for a float: as far as it gets
}

// The processor path: a result stream, then the object and every object of
// its vertex count as targets, then the texture stream. (The vertex-shader
// path needs vertex declarations, which the Direct3D layer does not offer.)
TEST_F(CreateROTest, MorphObjectBlendsFromObjectsOfTheSameVertexCount) {
  GeomObjStruct face = Object("face", 3);
  face.matrix._43 = 2;  // its pivot comes off every stream position
  // "other" has 6 vertices against the face's 3, so it gets no stream; "smile" matches and becomes
  // a target.
  auto tree = Tree({face, Object("other", 6), Object("smile", 3)});
  TRenderObject* renderObject = tree->CreateMorphRO("face", 0, CMRO_MORPH);
  EXPECT_TRUE(renderObject->_Is(RO_MORPH, 0));
  EXPECT_EQ(0xABCDEF00u, renderObject->vertexBytes);
  EXPECT_EQ(1u, renderObject->GetMaterialCount());
  EXPECT_NE(renderObject, tree->CreateMorphRO("face", 0, CMRO_MORPH));  // never cached

  MorpherClass* morpher = renderObject->GetMorpher();
  uint32_t count = 0;
  morpher->GetStreamCount(count);
  const struct {
    int32_t stream;
    const char* name;
    uint32_t stride;
  } streams[] = {{-1, "Result", 36}, {0, "face", 28}, {1, "smile", 28}, {2, "face", 8}};
  // This has to stop the test on a mismatch, because the loop below indexes streams by count. A
  // result vertex of 36 bytes is a 28 byte target vertex plus the 8 bytes of texture coordinates.
  ASSERT_EQ(std::size(streams), count);
  for (uint32_t i = 0; i < count; ++i) {
    VertexStreamDataClass* stream = nullptr;
    ASSERT_TRUE(morpher->GetVertexData(i, stream));
    EXPECT_EQ(streams[i].stream, stream->Stream()) << i;
    EXPECT_EQ(streams[i].name, stream->Name()) << i;
    EXPECT_EQ(streams[i].stride, stream->Stride()) << i;
  }
  VertexStreamDataClass* result = nullptr;
  morpher->GetVertexData(0, result);
  void* data = nullptr;
  ASSERT_EQ(S_OK, result->Buffer()->Lock(0, 0, &data, 0));
  float vertex[9];
  std::memcpy(vertex, data, sizeof(vertex));
  result->Buffer()->Unlock();
  // Vertex 0 lies at the origin with v = 0.5, so the pivot's z of 2 leaves -2 and v becomes -0.5.
  // The result stream is already filled when the object has just been made.
  const float expected[9] = {0, 0, -2, 1, 0, 0, 1, 0, -0.5f};  // position - pivot, weight, normal, u, -v
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], vertex[i]) << i;
}

}  // namespace
