#include "models/CM_TreeManager.h"

#include <cmath>
#include <functional>

#include "core/VarList.h"
#include "platform/PL_D3DXMath.h"
#include "tests/models/CMTestFiles.h"
#include "tools/cmtool/CMT_Models.h"

namespace {

using namespace cm_test;

class CMTreeManagerTest : public CMTest {
 protected:
  ~CMTreeManagerTest() override {
    // Every holder lets go, so the next test starts with an empty cache.
    for (CMTreeClassManageStruct record : std::vector(gCMTreeManager->Records()))
      for (int holders = record.cmtree->holders; holders > 0; --holders) record.cmtree->Destroy();
  }

  // A model file of one object `objectName` with `vertexCount` vertices.
  std::string WriteModel(const std::string& name, const std::string& objectName, int vertexCount = 3) {
    CMTreeClass tree;
    GeomObjStruct object = cmtool::MakeObject(objectName);
    for (int i = 0; i < vertexCount; ++i) object.vertices.push_back({{static_cast<float>(i), 0, 0}, {0, 0, 1}, 0, 0});
    tree.geomObjects.push_back(object);
    EXPECT_TRUE(CMSaveTree(tree, Path(name)));
    return Path(name);
  }

  static size_t CachedCount() { return gCMTreeManager->Records().size(); }
};

TEST_F(CMTreeManagerTest, OneTreePerFileNameIgnoringCaseButNotTheExtension) {
  std::string path = WriteModel("Ship.cm", "hull");
  CMTreeClass* first = gCMTreeManager->GetCMTree(path);
  EXPECT_EQ(first, gCMTreeManager->GetCMTree(Path("SHIP.CM")));
  EXPECT_EQ(first, gCMTreeManager->GetCMTree(Path("ship.cm")));
  EXPECT_EQ(3, first->holders);
  EXPECT_EQ(1u, CachedCount());
  EXPECT_EQ(path, gCMTreeManager->Records()[0].fileName);

  CMTreeClass* withoutExtension = gCMTreeManager->GetCMTree(Path("Ship"));
  EXPECT_NE(first, withoutExtension);
  EXPECT_EQ(path, withoutExtension->GetFileName());
  EXPECT_EQ(2u, CachedCount());
}

// Two holders of one tree (a unit and its copy): the first to let go must
// leave the tree whole for the other; the last frees it and the file is
// read afresh on the next request.
TEST_F(CMTreeManagerTest, TreeLivesUntilItsLastHolderLetsGo) {
  std::string path = WriteModel("head.cm", "base");
  CMTreeClass* base = gCMTreeManager->GetCMTree(path);
  CMTreeClass* base2 = gCMTreeManager->GetCMTree(path);
  ASSERT_EQ(base, base2);
  base->Destroy();
  GeomObjStruct* object = nullptr;
  EXPECT_TRUE(base2->GetGeomobject("BASE", object));  // still alive: the sanitizer would see a freed tree
  EXPECT_EQ(1u, CachedCount());

  base2->Hold();  // a copy that shares the tree
  base2->Destroy();
  EXPECT_EQ(1u, CachedCount());
  base2->Destroy();
  EXPECT_EQ(0u, CachedCount());

  WriteModel("head.cm", "renamed");
  CMTreeClass* reloaded = gCMTreeManager->GetCMTree(path);
  EXPECT_TRUE(reloaded->GetGeomobject("renamed", object));
}

TEST_F(CMTreeManagerTest, ReleaseDropsTheCacheEntryButNotTheOtherHolders) {
  std::string path = WriteModel("env.cm", "planet");
  CMTreeClass* unitTree = gCMTreeManager->GetCMTree(path);
  gCMTreeManager->GetCMTree(path);  // the environment's hold
  gCMTreeManager->ReleaseCMTree(Path("ENV.cm"));
  EXPECT_EQ(0u, CachedCount());
  EXPECT_EQ(1, unitTree->holders);
  GeomObjStruct* object = nullptr;
  EXPECT_TRUE(unitTree->GetGeomobject("planet", object));

  CMTreeClass* fresh = gCMTreeManager->GetCMTree(path);
  EXPECT_NE(unitTree, fresh);
  unitTree->Destroy();  // outside the cache now: freed without touching the new entry
  EXPECT_EQ(1u, CachedCount());

  EXPECT_THROW(gCMTreeManager->ReleaseCMTree("nothing.cm"), vesk_test::ReportedFatal);
  EXPECT_EQ("CMTreeManagerClass.ReleaseCMTree: cm not found: nothing.cm", capture_.LastMessage());
}

TEST_F(CMTreeManagerTest, FailedLoadCachesNothing) {
  EXPECT_THROW(gCMTreeManager->GetCMTree(Path("missing")), vesk_test::ReportedFatal);
  EXPECT_EQ(0u, CachedCount());
}

TEST_F(CMTreeManagerTest, CubeModeFollowsTheVariable) {
  for (int value : {1, 2, 0}) {
    gSpVars->Put("vis.cubemode", value);
    CMTreeClass tree;
    EXPECT_EQ(value == 1, tree.cubeMode) << value;
  }
}

TEST_F(CMTreeManagerTest, NamedLookupsAndTheirFatalForms) {
  CMTreeClass tree;
  cmtool::MakeFighter(tree);
  tree.BuildUniversalHelpers();

  D3DVECTOR position{};
  tree.GetLightPosition("lamp_r", position);
  EXPECT_EQ(4.0f, position.y);
  D3DCOLORVALUE colour{};
  tree.GetLightColor("lamp_l", colour);
  EXPECT_EQ(1.0f, colour.r);
  D3DMATRIX matrix{};
  tree.GetGeomobjectMatrix("base", matrix);
  EXPECT_EQ(1.0f, matrix._11);
  float radius = -1;
  tree.GetUniversalHelper("NOZZLE01", position, radius);
  EXPECT_EQ(-4.0f, position.x);
  EXPECT_EQ(0.0f, radius);

  colour = {1, 1, 1, 1};
  const struct {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { tree.GetLightPosition("LAMP_R", position); }, "Light not found: LAMP_R"},
      {[&] { tree.GetLightColor("none", colour); }, "Light not found: none"},
      {[&] { tree.GetGeomobjectMatrix("Base", matrix); }, "Object not found: Base"},
      {[&] { tree.GetUniversalHelper("none", position, radius); },
       "CMTreeClass.GetUniversalHelper(): unknown helper [none]!!!"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(c.call(), vesk_test::ReportedFatal) << c.message;
    EXPECT_EQ(c.message, capture_.LastMessage());
  }
  EXPECT_EQ(0.0f, colour.r);  // cleared before the fault
}

D3DXMATRIX objectMatrix(D3DVECTOR scaling, float angle, D3DVECTOR pivot) {
  D3DXMATRIX scale, rotation, translation, m;
  D3DXMatrixScaling(&scale, scaling.x, scaling.y, scaling.z);
  D3DXMatrixRotationZ(&rotation, angle);
  D3DXMatrixTranslation(&translation, pivot.x, pivot.y, pivot.z);
  D3DXMatrixMultiply(&m, &scale, &rotation);
  D3DXMatrixMultiply(&m, &m, &translation);
  return m;
}

// A vertex placed by the object matrix (scale, rotation, pivot) from a
// model-space point comes back through the inverse parts each flag undoes.
// The scale divided out is the length of each matrix column, which undoes a
// scale of the object only when it is uniform or the object is not turned.
TEST_F(CMTreeManagerTest, TransformVerticesUndoesThePartsTheFlagsName) {
  const D3DVECTOR local{1, 1, 1}, scale{2, 3, 4}, uniform{2, 2, 2}, pivot{10, 20, 30}, none{0, 0, 0};
  const struct {
    uint64_t flags;
    D3DVECTOR scale;
    float angle;
    D3DVECTOR pivot;
    D3DVECTOR expected;  // x NAN: the placed vertex, minus the pivot with CMRO_UNPIVOT
  } cases[] = {
      {CMRO_INVERSE, scale, 0.5f, pivot, local},
      {CMRO_INVERSE | CMRO_UNPIVOT | CMRO_UNSCALE | CMRO_UNROTATE, scale, 0.5f, pivot, local},
      {CMRO_UNROTATE, scale, 0.5f, none, scale},
      {CMRO_UNROTATE | CMRO_UNSCALE, uniform, 0.5f, none, local},
      {CMRO_UNSCALE, scale, 0, none, local},
      {CMRO_UNPIVOT, scale, 0.5f, pivot, {NAN, 0, 0}},
      {0, scale, 0.5f, pivot, {NAN, 0, 0}},
  };
  for (const auto& c : cases) {
    const D3DXMATRIX m = objectMatrix(c.scale, c.angle, c.pivot);
    D3DXVECTOR3 placed;
    D3DXVec3TransformCoord(&placed, &local, &m);
    D3DVECTOR expected = c.expected;
    if (std::isnan(expected.x)) {
      expected = placed;
      if (c.flags & CMRO_UNPIVOT) expected = {placed.x - c.pivot.x, placed.y - c.pivot.y, placed.z - c.pivot.z};
    }
    GeomObjStruct object;
    object.vertices.push_back({placed, {1, 0, 0}, 0, 0});
    CMTreeClass::TransformVertices(m, object, c.flags);
    const D3DVECTOR& p = object.vertices[0].position;
    EXPECT_NEAR(expected.x, p.x, 1e-4) << c.flags;
    EXPECT_NEAR(expected.y, p.y, 1e-4) << c.flags;
    EXPECT_NEAR(expected.z, p.z, 1e-4) << c.flags;
    // Normals turn only with the rotation flag, by the rotation alone.
    float expectedNormalX = (c.flags & CMRO_UNROTATE) && !(c.flags & CMRO_INVERSE) ? std::cos(c.angle) : 1.0f;
    EXPECT_NEAR(expectedNormalX, object.vertices[0].normal.x, 1e-5) << c.flags;
  }
}

}  // namespace
