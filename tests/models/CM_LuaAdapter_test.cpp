#include "models/CM_LuaAdapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LuaQuote.h"
#include "core/ge_ini.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

// The game's mesh script over a fresh tree, with every call of
// updateMeshToEngine recorded in `asked` as "id|".
class MeshTable : public GameTree {
 protected:
  void SetUp() override {
    GameTree::SetUp();
    Run("function length(items) if items == nil then return nil end return table.getn(items) end");
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/mesh.lua");
    Run("asked = '' local update = updateMeshToEngine "
        "function updateMeshToEngine(id) asked = asked .. id .. '|' update(id) end");
  }
  std::string Asked() { return Get("asked"); }
  std::vector<std::string> SubObjects(LuaAdapterClass& adapter) {
    std::vector<std::string> names;
    int32_t index = 0;
    std::string name;
    adapter.FirstSubObject(index);
    while (adapter.NextSubObject(index, name)) names.push_back(name);
    return names;
  }
};

TEST_F(MeshTable, AMissingIdIsAskedForOncePerLookupAndTheEntryReadFromTheTree) {
  ASSERT_NE(gLuaAdapter, nullptr);
  LuaAdapterClass adapter;
  adapter.SetMesh("fighter");
  EXPECT_EQ(Asked(), "fighter|");
  EXPECT_EQ(adapter.GetMeshPath(), "data/models/ships");
  EXPECT_EQ(adapter.GetMeshName(), "fighter");
  EXPECT_EQ(FindObjByPath("mesh.fighter.path")->stringValue(), "data/models/ships");
  EXPECT_NE(FindObjByPath("mesh.fighter.zksubobjects"), nullptr);
  EXPECT_EQ(SubObjects(adapter), std::vector<std::string>{"canopy"});

  // The same id is not looked up again; an entry the tree holds is not asked for.
  adapter.SetMesh("fighter");
  LuaAdapterClass second;
  second.SetMesh("fighter");
  EXPECT_EQ(second.GetMesh(), adapter.GetMesh());
  EXPECT_EQ(Asked(), "fighter|");

  // An id the scripts do not know either: asked once, no entry, empty texts.
  adapter.SetMesh("ghost");
  adapter.SetMesh("ghost");
  EXPECT_EQ(Asked(), "fighter|ghost|");
  EXPECT_EQ(adapter.GetMesh(), nullptr);
  EXPECT_EQ(adapter.GetMeshName(), "");
  EXPECT_TRUE(SubObjects(adapter).empty());

  // A deleted entry is not read through the handle kept.
  second.GetMesh()->Delete();
  EXPECT_EQ(second.GetMesh(), nullptr);
  EXPECT_EQ(second.GetMeshPath(), "");
}

TEST_F(MeshTable, SubObjectsAreTheEntrysListInOrder) {
  Run("mesh.turret = {path = 'p', name = 'turret', zksubobjects = {'barrel', 'base', 'ring'}} "
      "mesh.bare = {path = 'p', name = 'bare'}");
  const struct {
    const char* id;
    std::vector<std::string> names;
  } cases[] = {{"turret", {"barrel", "base", "ring"}}, {"bare", {}}, {"fighter", {"canopy"}}};
  for (const auto& c : cases) {
    LuaAdapterClass adapter;
    adapter.SetMesh(c.id);
    EXPECT_EQ(SubObjects(adapter), c.names) << c.id;
  }
  // The engine's copy keeps the list's order too.
  EXPECT_EQ(FindObjByPath("mesh.turret.zksubobjects.3")->stringValue(), "ring");
}

TEST_F(MeshTable, AnIdReachesLuaAsATextNeverAsCode) {
  const std::string id = "x\") hacked = 1 --]] hacked = 2 --";
  Run("mesh[" + LuaQuote(id) + "] = {path = 'p', name = 'odd', zksubobjects = {'part'}}");
  LuaAdapterClass adapter;
  adapter.SetMesh(id);
  EXPECT_EQ(Asked(), id + "|");
  EXPECT_EQ(SubObjects(adapter), std::vector<std::string>{"part"});
  EXPECT_EQ(Get("tostring(hacked)"), "nil");
}

TEST_F(MeshTable, BoundingSpheresShowWhenTheSettingIsOne) {
  for (const char* value : {"1", "0", ""}) {
    gGameIniTable->GetObj("showBSpheres")->stringUpdate(value);
    EXPECT_EQ(LuaAdapterClass().GetShowBSpheres(), std::string(value) == "1") << value;
  }
}

}  // namespace
