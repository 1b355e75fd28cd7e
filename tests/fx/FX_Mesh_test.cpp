/*
 * Writes a small beacon model to disk, registers a plain and a directed effect that use it, and
 * checks how spawned copies follow a target, turn, expire and report bad input. The fixture
 * prepares the effect entries but leaves loading to the tests, so each calls FXLoadTemplates
 * before it spawns anything. Copies are made either from a text list through FXSpawn or from a
 * filled FXDescrStruct through SpawnEffect. Time passes for them only through explicit ticks in
 * milliseconds, while LifeTime is in seconds.
 */
#include "fx/FX_Mesh.h"

#include <gtest/gtest.h>

#include "core/Core.h"
#include "models/CM_Writer.h"
#include "render/RE_RenderManagers.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Fx.h"

namespace {

using fx_test::FXTest;

class FXMeshTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    CMTreeClass model;
    cmtool::MakeBeacon(model);
    CMSaveTree(model, folder_ + "/beacon.cm");
    world_->AddMesh("beacon", "{path = " + LuaQuote(folder_) + ", name = 'beacon', zksubobjects = {'mast', 'lamp'}}");
    AddFx("beacon", "{type = 'mesh', id = 'beacon', LifeTime = '2', meshname = 'beacon'}");
    AddFx("aim", "{type = 'directed_mesh', id = 'aim', LifeTime = '2', meshname = 'beacon'}");
    carrier = Place(D3DXVECTOR3(10, 0, 0));
    player = Place(D3DXVECTOR3(10, 50, 0));
    // The hook captures this fixture, so TearDown has to clear it before the fixture is destroyed.
    gFXPlayerShipUnit = [this] { return player; };
  }
  void TearDown() override {
    gFXPlayerShipUnit = nullptr;
    FXTest::TearDown();
  }
  TBaseRenderUnit* Place(const D3DXVECTOR3& at) {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(unit);
    Move(unit, at);
    return unit;
  }
  // Replaces the whole local matrix, so any earlier rotation or scale is lost along with the old
  // position.
  static void Move(TBaseRenderUnit* unit, const D3DXVECTOR3& at) {
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, at.x, at.y, at.z);
    unit->SetLocalMatrix(place);
    unit->SmartTransform(nullptr);
  }
  // The direction the model's x axis points in, in the world.
  static D3DXVECTOR3 Facing(TBaseRenderUnit* unit) {
    // With D3DX row vectors, the first matrix row is where the x axis (1, 0, 0) ends up.
    return D3DXVECTOR3(unit->WorldMatrix()._11, unit->WorldMatrix()._12, unit->WorldMatrix()._13);
  }
  TBaseRenderUnit* carrier = nullptr;
  TBaseRenderUnit* player = nullptr;
  vesk_test::RestoreGlobals<RenderPauseClass*> restorePause_{gRenderPause};
};

TEST_F(FXMeshTest, AMeshFollowsItsTargetAndRunsOutUnlessRenderingIsPaused) {
  FXLoadTemplates();
  auto* mesh = dynamic_cast<FXMeshClass*>(FXSpawn({"", HandleText(Hex("beacon")), HandleText(carrier), ""}));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->ChildCount(), 2);  // its sub-objects
  EXPECT_NEAR(mesh->WorldMatrix()._41, 10.0f, 1e-4f);
  Move(carrier, D3DXVECTOR3(0, 0, 30));
  RenderPauseClass pause;
  gRenderPause = &pause;
  CoreSetPaused(true);
  // 5000 ms is well over the 2 s life, so a mesh that aged while paused would be discarded here.
  fx_test::TickUnit(mesh, 5000);
  CoreSetPaused(false);
  gRenderPause = nullptr;
  EXPECT_FALSE(mesh->_Is(BRU_DISCARDED));              // paused: no time passes ...
  EXPECT_NEAR(mesh->WorldMatrix()._43, 30.0f, 1e-4f);  // ... but it still follows
  // 1999 ms leaves it just alive, and the next 2 ms bring the total to 2001, past 2000.
  fx_test::TickUnit(mesh, 1999);
  EXPECT_FALSE(mesh->_Is(BRU_DISCARDED));
  fx_test::TickUnit(mesh, 2);
  EXPECT_TRUE(mesh->_Is(BRU_DISCARDED));
}

TEST_F(FXMeshTest, WithoutATargetACopyStaysAndStillRunsOut) {
  FXLoadTemplates();
  FXDescrStruct desc{};
  auto* mesh = dynamic_cast<FXMeshClass*>(gEngine->SpawnEffect(Hex("beacon"), &desc));
  ASSERT_NE(mesh, nullptr);
  EXPECT_FALSE(mesh->HasTarget());
  fx_test::TickUnit(mesh, 2001);
  EXPECT_TRUE(mesh->_Is(BRU_DISCARDED));
}

TEST_F(FXMeshTest, ADirectedMeshTurnsToThePlayerOnceOrAlwaysOrNotWithoutDestination) {
  FXLoadTemplates();
  // At spawn the player is 50 along +Y from the carrier, giving (0, 1, 0). After the move the
  // offset is (-40, 0, 0) - (10, 0, 0) = (-50, 0, 0), giving (-1, 0, 0).
  struct Case {
    bool destination;
    uint8_t directed;
    D3DXVECTOR3 facingAfterMove;
  } const cases[] = {
      {true, 0, {-1, 0, 0}},  // follows the player round
      {true, 1, {0, 1, 0}},   // keeps the spawn's orientation
      {false, 0, {1, 0, 0}},  // no aim: unturned
  };
  for (const Case& c : cases) {
    // The previous case left the player at (-40, 0, 0). Without this reset the frozen case would
    // spawn facing -X and keep that.
    Move(player, D3DXVECTOR3(10, 50, 0));
    FXDescrStruct desc{};
    desc.MeshTargetBRU = carrier;
    desc.MeshDestBRU = c.destination ? player : nullptr;
    desc.MeshDirected = c.directed;
    Move(carrier, D3DXVECTOR3(10, 0, 0));
    auto* mesh = dynamic_cast<FXDirectedMeshClass*>(gEngine->SpawnEffect(Hex("aim"), &desc));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Frozen(), c.directed == 1);
    Move(player, D3DXVECTOR3(-40, 0, 0));
    fx_test::TickUnit(mesh, 10);
    const D3DXVECTOR3 facing = Facing(mesh);
    EXPECT_NEAR(facing.x, c.facingAfterMove.x, 1e-3f) << c.destination << int(c.directed);
    EXPECT_NEAR(facing.y, c.facingAfterMove.y, 1e-3f) << c.destination << int(c.directed);
  }
}

TEST_F(FXMeshTest, FXSpawnGivesADirectedMeshItsDestinationAndRefusesShortLists) {
  FXLoadTemplates();
  auto* aimed = dynamic_cast<FXDirectedMeshClass*>(
      FXSpawn({"", HandleText(Hex("aim")), HandleText(carrier), "", HandleText(player)}));
  ASSERT_NE(aimed, nullptr);
  EXPECT_EQ(aimed->Parent(), gEngine);
  EXPECT_EQ(aimed->Name(), ObjToHex(aimed));
  EXPECT_TRUE(aimed->HasAim());
  EXPECT_FALSE(aimed->Frozen());  // scripts' copies turn all along
  // Four items are enough for a plain mesh, but a directed one also needs the destination as its
  // fifth.
  EXPECT_THROW(FXSpawn({"", HandleText(Hex("aim")), HandleText(carrier), ""}), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage().rfind("FXSpawn: [][", 0), 0u);
  // A target text that can't be resolved is fatal; it doesn't produce a mesh without a target.
  EXPECT_THROW(FXSpawn({"", HandleText(Hex("beacon")), "12345678", ""}), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "Exception zks2i: _str=12345678: fxdesc.MeshTargetBRU(1)");
}

TEST_F(FXMeshTest, ALostTargetDiscardsTheMeshAndAnEntryWithoutModelIsReported) {
  FXLoadTemplates();
  auto* mesh = dynamic_cast<FXMeshClass*>(FXSpawn({"", HandleText(Hex("beacon")), HandleText(carrier), ""}));
  // No tick runs here: the clean-up itself passes the loss on to the mesh. The mesh is only marked
  // in that pass, so its flag can still be read.
  carrier->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(mesh->_Is(BRU_DISCARDED));

  // Added after a successful load, so the second FXLoadTemplates is what meets the entry and names
  // its empty field.
  AddFx("empty", "{type = 'mesh', id = 'empty', LifeTime = '1'}");
  EXPECT_THROW(FXLoadTemplates(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "fx[\"empty\"].meshname = \"\"");
}

}  // namespace
