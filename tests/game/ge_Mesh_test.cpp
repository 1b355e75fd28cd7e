/*
 * Checks how mesh descriptions are looked up, filled with defaults and used when a ship is
 * destroyed. The fixture wraps the script function that supplies missing descriptions, so the
 * tests can read from one string which names were asked for and how often. Tests of destruction
 * build a description by hand, hang recording entries in its effect list, then spawn through the
 * static call or the ship's own destroyed event. The recorded objects and the returned time show
 * what the list did.
 */
#include "game/ge_Mesh.h"

#include <gtest/gtest.h>

#include "core/ge_ini.h"
#include "game/ge_Effects.h"
#include "tests/game/SceneFixture.h"

namespace {

using scene_test::FatalOf;
using scene_test::SceneTest;

// A destruction entry that records what it spawns for.
class TestDestroyFx : public TBaseGameObjectList, public IDestroyFxEntry {
 public:
  float GetTime() override { return time; }
  void SpawnDestroyFx(TBaseGameSceneObject* object) override { spawned.push_back(object); }
  // Records into the same vector as destruction spawns, so a collision call would also show up in
  // the tests' counts.
  bool SpawnCollisionFx(TBaseGameSceneObject* trigger) override {
    spawned.push_back(trigger);
    return true;
  }
  float time = 0.0f;
  std::vector<TBaseGameSceneObject*> spawned;
};

class MeshTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The local keeps the scripts' own function, so the replacement can note the id and still let
    // it do the work. The base set-up has to run first, since this needs its script machine.
    Run("asked = '' local update = updateMeshToEngine "
        "function updateMeshToEngine(id) asked = asked .. id .. '|' update(id) end");
  }
  // The fighter's description made as the table's own class, with
  // destruction entries of these times.
  TGameMesh* Fighter(std::initializer_list<float> times) {
    // Naming the class here creates the node directly, without the values the scripts would give
    // it: its defect multiplier stays 1.0, not the 1.5 of the scripted fighter.
    Run("engine_AddVar('mesh', 'fighter', 'TGameMesh')");
    auto* mesh = Node<TGameMesh>("mesh.fighter");
    int n = 0;
    for (float time : times) {
      // The counter gives the entries distinct names, fx0, fx1 and so on.
      auto* entry = CreateChild<TestDestroyFx>("fx" + std::to_string(n++), mesh->DestroyFx());
      entry->time = time;
      entries.push_back(entry);
    }
    return mesh;
  }
  void SetPoorFx(int value) { static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("poorfx"))->setValue(value); }

  std::vector<TestDestroyFx*> entries;
};

TEST_F(MeshTest, AMissingMeshIsAskedForOncePerLookup) {
  ASSERT_NE(gGameMeshTable, nullptr);
  auto* link = CreateChild<TGameMeshLink>("mesh", gGameObjects);
  link->stringUpdate("fighter");
  EXPECT_EQ(Get("asked"), "fighter|");
  EXPECT_NE(link->getValue(), nullptr);
  EXPECT_EQ(FindObjByPath("mesh.fighter.path")->stringValue(), "data/models/ships");
  // The demo's fighter: a description of the table's own class with its values.
  auto* fighter = dynamic_cast<TGameMesh*>(link->getValue());
  ASSERT_NE(fighter, nullptr);
  EXPECT_FLOAT_EQ(fighter->DefectSizeMultiplier()->Value(), 1.5f);
  EXPECT_EQ(FindObjByPath("mesh.fighter.physic_params.ph_MaxVelocity")->stringValue(), "200");
  EXPECT_EQ(FindObjByPath("mesh.fighter.physic_params.ph_Type")->stringValue(), "player");
  EXPECT_EQ(FindObjByPath("mesh.fighter.minmax_ph_param.maxVelocity.min")->stringValue(), "100");
  EXPECT_EQ(gGameMeshTable->FindChild("fighter"), link->getValue());
  // Still a single request: neither reading the link nor finding the finished child asks again.
  EXPECT_EQ(Get("asked"), "fighter|");
  // One the scripts do not know either: asked at each lookup, none made.
  EXPECT_EQ(gGameMeshTable->FindChild("ghost"), nullptr);
  EXPECT_EQ(gGameMeshTable->FindChild("ghost"), nullptr);
  EXPECT_EQ(Get("asked"), "fighter|ghost|ghost|");
}

TEST_F(MeshTest, ADescriptionHasItsDefaults) {
  TGameMesh* mesh = Fighter({});
  EXPECT_FLOAT_EQ(mesh->DefectSizeMultiplier()->Value(), 1.0f);
  EXPECT_EQ(FindObjByPath("mesh.fighter.BSPhereSubdivide")->stringValue(), "2");
  EXPECT_EQ(FindObjByPath("mesh.fighter.physic_params.ph_Type")->stringValue(), "");
  // No class is passed, so the list itself decides what its new child is.
  Run("engine_AddVar('mesh.fighter.flares', 'lamp')");
  EXPECT_EQ(FindObjByPath("mesh.fighter.flares.lamp")->ClassName(), "TGameMeshFlare");
}

TEST_F(MeshTest, DestructionEffectsSpawnAndGiveTheLongestTime) {
  Fighter({1.5f, 4.0f});
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Tick(10.0f);
  // The result is the maximum of 1.5 and 4.0, not their sum of 5.5.
  EXPECT_FLOAT_EQ(TGameMesh::spawnDestroyFx(ship, ship), 4.0f);
  for (TestDestroyFx* entry : entries) EXPECT_EQ(entry->spawned, std::vector<TBaseGameSceneObject*>{ship});

  SetPoorFx(1);
  // With poorfx at 1 the call returns zero and reaches no entry, so the counts below stay at one
  // from the first call.
  EXPECT_FLOAT_EQ(TGameMesh::spawnDestroyFx(ship, ship), 0.0f);
  for (TestDestroyFx* entry : entries) EXPECT_EQ(entry->spawned.size(), 1u);
}

TEST_F(MeshTest, AWrongClassInTheDestructionListIsFatal) {
  TGameMesh* mesh = Fighter({});
  // This class does not implement the destruction entry interface, which is what makes the spawn
  // fail.
  CreateChild<TGameObjectSubParam>("stray", mesh->DestroyFx());
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Tick(10.0f);
  EXPECT_NE(FatalOf([&] { TGameMesh::spawnDestroyFx(ship, ship); }), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt")
                .find("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля ->ship->obj->_G найден обьект "
                      "класса TGameObjectSubParam"),
            std::string::npos);
}

TEST_F(MeshTest, ADestroyedShipIsDeletedWhenItsEffectsHavePlayedOut) {
  Fighter({1.5f, 4.0f});
  TGameObject* ship = Ship("ship", "enemyfighter1");
  Tick(10.0f);
  // The handler deletes the ship by its path, so the node goes away through the script once the
  // event fires.
  ship->EventNamed("onDeleted")->stringUpdate("engine_DelVar(engine_GetPath(tmp[1]))");
  // Taken while the ship exists: the loop asks by handle because the pointer is not valid after
  // deletion.
  uint32_t handle = ship->Handle();
  ship->OnDestroyed()->Event();
  int frames = 0;
  // The limit of 20 frames ends the loop even if the ship is never deleted.
  while (TEngineObject::FromHandle(handle) && frames < 20) {
    Tick(500.0f);
    ++frames;
  }
  // The timer starts and ticks in the next frame: 4 s are 8 frames of 500
  // ms, and the last one's deletion pass frees the ship.
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(Node<TGameObject>("obj.ship"), nullptr);
}

}  // namespace
