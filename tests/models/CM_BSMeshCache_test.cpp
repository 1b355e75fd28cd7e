#include "models/CM_BSMeshCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "models/CM_Parser.h"
#include "platform/PL_Files.h"
#include "render/RE_Counters.h"
#include "tests/models/CMTestFiles.h"
#include "tests/models/CollisionFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using collide_test::MakeMesh;
using collide_test::MakeSphere;
using collide_test::SpherePtr;
using collide_test::TestSphere;

using MeshPtr = collide_test::FreePtr<MeshGeometryClass>;

// 2025-06-15 12:00:00 and a day later, as packed file dates.
constexpr int32_t kModelDate = (45 << 25) | (6 << 21) | (15 << 16) | (12 << 11);
constexpr int32_t kTouchedDate = (45 << 25) | (6 << 21) | (16 << 16) | (12 << 11);

// A small triangle around `at` in the plane z = at.z.
void AddTriangle(std::vector<D3DXVECTOR3>& positions, std::vector<uint32_t>& indices, const D3DXVECTOR3& at) {
  const auto first = static_cast<uint32_t>(positions.size());
  positions.push_back(at + D3DXVECTOR3(-1, -1, 0));
  positions.push_back(at + D3DXVECTOR3(1, -1, 0));
  positions.push_back(at + D3DXVECTOR3(0, 1, 0));
  indices.insert(indices.end(), {first, first + 1, first + 2});
}

// A ship's collision mesh: two triangles at the front sphere, one at the
// back sphere, one far from every sphere. `shift` moves the whole mesh along
// y to tell two sources apart.
MeshGeometryClass* MakeSource(float shift = 0) {
  std::vector<D3DXVECTOR3> positions;
  std::vector<uint32_t> indices;
  AddTriangle(positions, indices, D3DXVECTOR3(48, shift, 0));
  AddTriangle(positions, indices, D3DXVECTOR3(-500, 0, 0));
  AddTriangle(positions, indices, D3DXVECTOR3(-50, shift, 2));
  AddTriangle(positions, indices, D3DXVECTOR3(52, shift, 0));
  return MakeMesh(positions, indices, "lowpoly");
}

// The container with spheres "front" at +50, "back" at -50 and "mast" above,
// each with its own empty mesh as after set-up.
SpherePtr MakeTree(const std::string& frontName = "front") {
  SpherePtr container = MakeSphere(D3DXVECTOR3(0, 0, 0), 80);
  container->name = "main_sphere";
  container->SetMeshGeometry(new MeshGeometryClass(nullptr, "container"));
  const struct {
    std::string name;
    D3DXVECTOR3 centre;
  } spheres[] = {{frontName, {50, 0, 0}}, {"back", {-50, 0, 0}}, {"mast", {0, 0, 60}}};
  for (const auto& sphere : spheres)
    container->AddChild(sphere.centre, 10, sphere.name)->SetMeshGeometry(new MeshGeometryClass(nullptr, sphere.name));
  return container;
}

// The local positions of a sphere's mesh; empty without a mesh.
std::vector<D3DXVECTOR3> LocalPositions(TestSphere* sphere) {
  IMeshGeometry* mesh = nullptr;
  if (!sphere->GetMeshGeometry(mesh)) return {};
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  mesh->GetLocalArrays(positions, normals, indices, count);
  return std::vector<D3DXVECTOR3>(positions, positions + mesh->GetVertexCount());
}

class BSMeshCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RE_CreateCounters();
    folder_ = vesk_test::MakeTempFolder();
    model_ = folder_ + "/ship.cm";
    cache_ = model_ + "2";
  }

  // One build as the sphere container's set-up runs it.
  void Build(TestSphere* container, IMeshGeometry* source, int32_t date = kModelDate) {
    collide_test::FreePtr<BSMeshBuilderClass> builder(new BSMeshBuilderClass());
    builder->SetModelDate(date);
    builder->SetCacheFileName(cache_);
    builder->Build(container, source);
  }

  vesk_test::ErrorCapture capture_;  // any fatal report fails the test
  std::string folder_, model_, cache_;
};

TEST_F(BSMeshCacheTest, CutsTheMeshPerSphereAndWritesTheCacheDatedLikeTheModel) {
  SpherePtr tree = MakeTree();
  MeshPtr source(MakeSource());
  Build(tree.get(), source.get());
  const std::vector<TestSphere*> children = collide_test::ChildSpheresOf<TestSphere>(tree.get());

  // The front keeps its two triangles, relative to its centre.
  IMeshGeometry* front = nullptr;
  ASSERT_TRUE(children[0]->GetMeshGeometry(front));
  EXPECT_EQ(front->GetVertexCount(), 6);
  EXPECT_EQ(front->GetIndexCount(), 6);
  const std::vector<D3DXVECTOR3> frontPositions = LocalPositions(children[0]);
  EXPECT_FLOAT_EQ(frontPositions[0].x, -3.0f);  // 48 − 1 − 50
  EXPECT_EQ(LocalPositions(children[1]).size(), 3u);
  // Nothing lies near the mast: it holds no mesh at all.
  IMeshGeometry* mast = nullptr;
  EXPECT_FALSE(children[2]->GetMeshGeometry(mast));

  ASSERT_TRUE(platform::FileExists(cache_));
  EXPECT_FALSE(platform::FileExists(cache_ + ".part"));
  EXPECT_EQ(platform::FileAge(cache_), kModelDate);
  CMTreeClass written;
  written.LoadFromFile(cache_);
  ASSERT_EQ(written.geomObjects.size(), 3u);
  EXPECT_EQ(written.geomObjects[0].names.name, "front");
  EXPECT_EQ(written.geomObjects[0].vertices.size(), 6u);
  EXPECT_EQ(written.geomObjects[2].names.name, "mast");
  EXPECT_TRUE(written.geomObjects[2].vertices.empty());
  EXPECT_TRUE(written.geomObjects[2].indices.empty());
}

TEST_F(BSMeshCacheTest, ReusedWhileCurrentAndRebuiltAfterTheModelChangesOrBreaks) {
  {
    SpherePtr tree = MakeTree();
    MeshPtr source(MakeSource());
    Build(tree.get(), source.get());
  }
  const std::string firstImage = cm_test::ReadFile(cache_);

  // Current: a different source is not cut; the meshes come from the file.
  MeshPtr shifted(MakeSource(0.5f));
  {
    SpherePtr tree = MakeTree();
    Build(tree.get(), shifted.get());
    EXPECT_FLOAT_EQ(LocalPositions(collide_test::ChildSpheresOf<TestSphere>(tree.get())[0])[0].y, -1.0f);
    EXPECT_TRUE(
        LocalPositions(collide_test::ChildSpheresOf<TestSphere>(tree.get())[2]).empty());  // its own empty mesh stays
    EXPECT_EQ(cm_test::ReadFile(cache_), firstImage);
  }

  struct Case {
    const char* what;
    std::function<void()> change;
    std::string frontName;
    int32_t date;
  };
  const Case cases[] = {
      {"the model was touched", [] {}, "front", kTouchedDate},
      {"the cache is broken",
       [this, &firstImage] {
         cm_test::WriteFile(cache_, firstImage.substr(0, firstImage.size() / 2));
         platform::SetFileAge(cache_, kModelDate);
       },
       "front", kModelDate},
      {"the cache is garbage", [this] { cm_test::WriteFile(cache_, "not a model"); }, "front", kModelDate},
      {"a sphere was renamed", [] {}, "bow", kModelDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {  // a current cache of the unshifted source to start from
      SpherePtr tree = MakeTree();
      MeshPtr source(MakeSource());
      platform::DeleteFile(cache_);
      Build(tree.get(), source.get());
    }
    c.change();
    SpherePtr tree = MakeTree(c.frontName);
    Build(tree.get(), shifted.get(), c.date);
    EXPECT_FLOAT_EQ(LocalPositions(collide_test::ChildSpheresOf<TestSphere>(tree.get())[0])[0].y,
                    -0.5f);  // cut from the new source
    EXPECT_EQ(platform::FileAge(cache_), c.date);
    CMTreeClass written;
    written.LoadFromFile(cache_);
    GeomObjStruct* object = nullptr;
    EXPECT_TRUE(written.GetGeomobject(c.frontName, object));
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(BSMeshCacheTest, AModelWithoutADateKeepsItsCacheAcrossStarts) {
  constexpr int32_t kNoDate = -1;  // a model file dated before 1980, or one read from memory
  {
    SpherePtr tree = MakeTree();
    MeshPtr source(MakeSource());
    Build(tree.get(), source.get(), kNoDate);
  }
  EXPECT_EQ(platform::FileAge(cache_), kNoDate);
  const std::string firstImage = cm_test::ReadFile(cache_);
  SpherePtr tree = MakeTree();
  MeshPtr shifted(MakeSource(0.5f));
  Build(tree.get(), shifted.get(), kNoDate);
  // Read from the cache, not cut from the shifted source, and not written again.
  EXPECT_FLOAT_EQ(LocalPositions(collide_test::ChildSpheresOf<TestSphere>(tree.get())[0])[0].y, -1.0f);
  EXPECT_TRUE(cm_test::ReadFile(cache_) == firstImage);
}

TEST_F(BSMeshCacheTest, AContainerWithoutSpheresIsCutAndCachedAlone) {
  SpherePtr container = MakeSphere(D3DXVECTOR3(0, 0, 0), 60);
  container->name = "main_sphere";
  container->SetMeshGeometry(new MeshGeometryClass(nullptr, "container"));
  MeshPtr source(MakeSource());
  Build(container.get(), source.get());
  EXPECT_EQ(LocalPositions(container.get()).size(), 9u);  // all but the far triangle

  SpherePtr again = MakeSphere(D3DXVECTOR3(0, 0, 0), 60);
  again->name = "main_sphere";
  again->SetMeshGeometry(new MeshGeometryClass(nullptr, "container"));
  MeshPtr empty(new MeshGeometryClass(nullptr, "empty"));
  Build(again.get(), empty.get());
  EXPECT_EQ(LocalPositions(again.get()).size(), 9u);  // loaded from the cache
}

}  // namespace
