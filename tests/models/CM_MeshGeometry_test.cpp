/*
 * Checks how a mesh takes its vertices and indices from a model tree, places them in the world,
 * drops marked triangles and copies itself. Small trees and meshes are built by hand, loaded, and
 * read back through the pointers that GetLocalArrays and GetWorldArrays hand out. World positions
 * depend on the owner unit and on the frame counter, so a test that wants a fresh placement steps
 * the frame itself. Invalid data is reported as a fatal error, which arrives here as an exception
 * and is compared by its message.
 */
#include "models/CM_MeshGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "models/CM_Parser.h"
#include "render/RE_Counters.h"
#include "tests/models/CollisionFixtures.h"
#include "tests/models/UnitFixtures.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::ExpectVectorNear;
// The quarter turn below uses a rounded pi, so positions are compared within a thousandth and not
// exactly.
constexpr float kTolerance = 1e-3f;

using collide_test::MakeMesh;
using collide_test::MakeObject;
using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;

using MeshPtr = collide_test::FreePtr<MeshGeometryClass>;

// The corners of every triangle, in index order.
std::vector<D3DXVECTOR3> TriangleCorners(IMeshGeometry* mesh) {
  // The pointers refer to the mesh's own arrays. Copying the corners out by value keeps the result
  // usable after the mesh changes.
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  mesh->GetLocalArrays(positions, normals, indices, count);
  std::vector<D3DXVECTOR3> corners;
  for (int32_t i = 0; i < count; ++i) corners.push_back(positions[indices[i]]);
  return corners;
}

class MeshGeometryTest : public ::testing::Test {
 protected:
  // The counters have to exist before a test steps gRenderFrameCounter or asks for world arrays.
  void SetUp() override { RE_CreateCounters(); }
};

TEST_F(MeshGeometryTest, LoadsAnObjectWithItsMaterialIndicesInOrder) {
  CMTreeClass tree;
  std::vector<D3DXVECTOR3> positions;
  for (int i = 0; i < 12; ++i) positions.push_back(D3DXVECTOR3(static_cast<float>(i), 0, 0));
  GeomObjStruct object = MakeObject("Hull", positions, {0, 1, 2});
  // With materials present the mesh takes their lists, one after the other, and not the object's
  // own {0, 1, 2}: 30 + 12 = 42 indices.
  object.materials.emplace(2);
  for (int i = 0; i < 30; ++i) (*object.materials)[0].indices.push_back(static_cast<uint32_t>(i % 12));
  // The second list runs backwards, so the seam shows: index 29 is 29 % 12 = 5, index 30 is 11 and
  // the last one is 0.
  for (int i = 0; i < 12; ++i) (*object.materials)[1].indices.push_back(static_cast<uint32_t>(11 - i));
  tree.geomObjects.push_back(object);
  tree.geomObjects.push_back(MakeObject("plain", {{0, 0, 0}, {3, 4, 0}, {0, 0, -2}}, {2, 1, 0}));
  tree.geomObjects.push_back(MakeObject("empty", {}, {}));

  MeshPtr mesh(new MeshGeometryClass(nullptr, "m"));
  // A return of 1 means nothing was loaded, 0 means success. The name is matched without regard to
  // case, so "HULL" finds "Hull".
  EXPECT_EQ(mesh->LoadFromCMTree("missing", &tree), 1);
  EXPECT_FALSE(mesh->IsLoaded());
  ASSERT_EQ(mesh->LoadFromCMTree("HULL", &tree), 0);
  EXPECT_TRUE(mesh->IsLoaded());
  EXPECT_EQ(mesh->GetVertexCount(), 12);
  ASSERT_EQ(mesh->GetIndexCount(), 42);
  D3DXVECTOR3 *local, *normals;
  uint32_t* indices;
  int32_t count;
  mesh->GetLocalArrays(local, normals, indices, count);
  EXPECT_EQ(indices[29], 29u % 12);
  EXPECT_EQ(indices[30], 11u);
  EXPECT_EQ(indices[41], 0u);

  // Loading again replaces the former contents: 42 indices become 3. The radius is the distance of
  // the farthest vertex from the origin, here (3, 4, 0) at 5.
  ASSERT_EQ(mesh->LoadFromCMTree("plain", &tree), 0);
  EXPECT_EQ(mesh->GetIndexCount(), 3);
  EXPECT_FLOAT_EQ(mesh->GetRadius(), 5.0f);
  // An object without vertices leaves an empty mesh.
  EXPECT_EQ(mesh->LoadFromCMTree("empty", &tree), 1);
  EXPECT_EQ(mesh->GetVertexCount(), 0);
  EXPECT_EQ(mesh->GetIndexCount(), 0);
  EXPECT_FLOAT_EQ(mesh->GetRadius(), 0.0f);
}

TEST_F(MeshGeometryTest, WorldArraysFollowTheOwnerOncePerFrame) {
  D3DXMATRIX world;
  D3DXMatrixRotationZ(&world, 3.14159265f / 2);  // x → y
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  // Vectors are rows, so the left factor acts first. (0, 1, 0) is scaled to (0, 2, 0), turned to
  // (-2, 0, 0) and then moved by 10 to (8, 0, 0).
  world = scale * world;
  MatrixSetTranslation(world, D3DXVECTOR3(10, 0, 0));
  auto owner = MakeUnit(world);

  CMTreeClass tree;
  tree.geomObjects.push_back(MakeObject("o", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}));
  // The normal must come out with length one although the matrix doubles lengths.
  tree.geomObjects[0].vertices[0].normal = {1, 0, 0};
  MeshPtr mesh(new MeshGeometryClass(owner.get(), "o"));
  ASSERT_EQ(mesh->LoadFromCMTree("o", &tree), 0);
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  mesh->GetWorldArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[0], D3DXVECTOR3(10, 2, 0), kTolerance);
  ExpectVectorNear(positions[1], D3DXVECTOR3(8, 0, 0), kTolerance);
  ExpectVectorNear(positions[2], D3DXVECTOR3(10, 0, 2), kTolerance);
  ExpectVectorNear(normals[0], D3DXVECTOR3(0, 1, 0), kTolerance);  // rotated, scale and translation gone

  // Moved within the same frame: the first placement holds.
  MatrixSetTranslation(world, D3DXVECTOR3(50, 0, 0));
  PlaceUnit(owner.get(), world);
  mesh->GetWorldArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[0], D3DXVECTOR3(10, 2, 0), kTolerance);
  // Only a new frame makes the mesh transform again, and the owner's move to x = 50 becomes
  // visible.
  gRenderFrameCounter->NextFrame();
  mesh->GetWorldArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[0], D3DXVECTOR3(50, 2, 0), kTolerance);
  // The local arrays never change.
  mesh->GetLocalArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[0], D3DXVECTOR3(1, 0, 0), kTolerance);
}

TEST_F(MeshGeometryTest, GivenVertexDataStaysAsGivenAndIsChecked) {
  vesk_test::ErrorCapture capture;
  auto owner = MakeUnit(Translation(100, 0, 0));
  MeshPtr mesh(new MeshGeometryClass(owner.get(), "given"));
  const std::vector<D3DXVECTOR3> world = {{7, 7, 7}}, local = {{1, 1, 1}}, normal = {{0, 0, 1}};
  // The given world position has to survive a new frame. Placing the local corner by the owner
  // would give (101, 1, 1) in place of (7, 7, 7).
  mesh->SetVertexData(world, local, normal, normal, 1);
  gRenderFrameCounter->NextFrame();
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  mesh->GetWorldArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[0], D3DXVECTOR3(7, 7, 7), kTolerance);

  // The count says one vertex but the local list is empty, which is refused with the mesh's name
  // in the message.
  EXPECT_THROW(mesh->SetVertexData(world, {}, normal, normal, 1), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "MeshGeometryClass.SetVertexData: invalid data, given");

  CMTreeClass tree;
  // Index 5 points past the three vertices. Loading lets it through; CheckForValid and Collapse
  // each refuse it.
  tree.geomObjects.push_back(MakeObject("bad", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 5}));
  MeshPtr bad(new MeshGeometryClass(nullptr, "bad"));
  bad->LoadFromCMTree("bad", &tree);
  EXPECT_THROW(bad->CheckForValid("ship.cm"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, ship.cm");
  EXPECT_THROW(bad->Collapse(), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "MeshGeometryClass.Collapse: pindices[i] > verticesCount: 5");
}

TEST_F(MeshGeometryTest, CollapseDropsMarkedTrianglesAndUnusedVertices) {
  // A strip of four triangles over six vertices, plus one vertex no
  // triangle uses.
  const std::vector<D3DXVECTOR3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                              {0, 2, 0}, {1, 2, 0}, {9, 9, 9}};
  const std::vector<uint32_t> strip = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  // This index value marks a corner of a triangle that Collapse is to remove.
  constexpr uint32_t X = 0xFFFFFFFF;
  struct Case {
    const char* what;
    std::vector<uint32_t> indices;
    int32_t vertices;
  };
  // The last number is how many vertices the remaining triangles still use. Without the first
  // triangle vertex 0 is unused as well, which leaves 1 to 5.
  const Case cases[] = {
      {"nothing marked: the unused vertex goes", strip, 6},
      {"first triangle marked", {X, X, X, 1, 3, 2, 2, 3, 4, 3, 5, 4}, 5},
      {"last two marked", {0, 1, 2, 1, 3, 2, X, X, X, X, X, X}, 4},
      {"everything marked", {X, X, X, X, X, X, X, X, X, X, X, X}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshPtr mesh(MakeMesh(positions, c.indices));
    // Collapse renumbers the indices, so the surviving corners are compared by position and order,
    // not by index.
    std::vector<D3DXVECTOR3> expected;
    for (uint32_t index : c.indices)
      if (index != X) expected.push_back(positions[index]);
    mesh->Collapse();
    EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
    const std::vector<D3DXVECTOR3> corners = TriangleCorners(mesh.get());
    ASSERT_EQ(corners.size(), expected.size());
    for (size_t i = 0; i < corners.size(); ++i) ExpectVectorNear(corners[i], expected[i], kTolerance);
    // The renumbered indices must all lie below the reduced vertex count, or this call would
    // throw.
    mesh->CheckForValid("after collapse");
  }
}

TEST_F(MeshGeometryTest, CopyIsDeepAndOwnedByTheNewOwner) {
  auto owner = MakeUnit(Translation(0, 0, 5));
  MeshPtr mesh(MakeMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}, "hull"));
  IEngineObject* copyObject = nullptr;
  mesh->CreateCopy(owner.get(), copyObject);
  // The copy comes back as an interface pointer; GetSelf leads to the object that can be cast.
  // MeshPtr then frees it.
  MeshPtr copy(dynamic_cast<MeshGeometryClass*>(copyObject->GetSelf()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Name(), "_copy_hull");
  EXPECT_EQ(copy->GetIndexCount(), 3);
  mesh->Collapse();  // the source changes; the copy does not
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  // A new frame makes the copy place itself by its own owner: (0, 0, 1) moved by 5 along z gives
  // (0, 0, 6).
  gRenderFrameCounter->NextFrame();
  copy->GetWorldArrays(positions, normals, indices, count);
  ExpectVectorNear(positions[2], D3DXVECTOR3(0, 0, 6), kTolerance);
  copy->GetLocalArrays(positions, normals, indices, count);
  // Writing through the copy's pointer would show in the source if the two shared an array.
  positions[0].x = 42;
  mesh->GetLocalArrays(positions, normals, indices, count);
  EXPECT_FLOAT_EQ(positions[0].x, 1.0f);
}

}  // namespace
