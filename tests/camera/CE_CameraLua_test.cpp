/*
 * Loads the demo's camera.lua into the test's script machine and checks what its intro and
 * cut-scene functions do to a real TGameCamera. Script calls go in through Run, time passes
 * through TGameCamera::Tick in chosen milliseconds, and results come back from the camera's flags
 * and vectors and from script variables read with Get. SetUp publishes the camera in gGameCamera
 * before the script file is run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "core/ConfigBin.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Viewport.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// The fixed radius of 10 makes shot distances predictable: with offsets of 4 and 3 radii, the eye
// halfway through a shot is about 26 units from the object, above the 20 the cut-scene test asks
// for.
class SizedUnit : public TBaseRenderUnit {
 public:
  double GetRadius() override { return 10.0; }
  float GetRadiusSingle() override { return 10.0f; }
};

// The demo's camera.lua over the tree, the game camera and one scene object.
class CameraScripts : public GameTree {
 protected:
  void SetUp() override {
    GameTree::SetUp();
    SetDefaultConfig(gConfig);
    gameCamera = std::make_unique<TGameCamera>();
    gameCamera->CreateCamera();
    gGameCamera = gameCamera.get();
    // Defined before camera.lua runs, so that a log call from the script finds a function that
    // does nothing.
    Run("function engine_PrintLog(t) end");
    machine_.RunFile(SourceDir() + "/data/Scripts/camera.lua");
    fighter = TBaseRenderUnit::Create<SizedUnit>(nullptr);
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, D3DXVECTOR3(300, 200, 50));
    fighter->SetMatrix(m);
    fighter->SmartTransform(nullptr);
    auto* object = CreateChild<TBaseGameObjectList>("fighter", GetObjByPath("obj"));
    CreateChild<TGameObjectFreeLink>("hex", object)->setValue(fighter);
  }
  // The tree goes before the unit is freed, because the "hex" link in the tree still points at it;
  // the global is cleared before the camera it points to is destroyed.
  void TearDown() override {
    gGameCamera = nullptr;
    gameCamera.reset();
    GameTree::TearDown();
    fighter->Free();
  }
  CameraClass* Camera() { return gameCamera->Camera(); }
  void PlayIntro() {
    // The scripts name data files from the program folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(SourceDir());
    Run("camera.PlayIntro()");
    std::filesystem::current_path(previous);
  }

  vesk_test::RestoreGlobals<TConfigRecord, IViewportCamera*> restore{gConfig, gGameCameraCamera};
  std::unique_ptr<TGameCamera> gameCamera;
  SizedUnit* fighter = nullptr;
};

TEST_F(CameraScripts, PlayIntroLoadsTheTwoTracksAndFliesTheirPoints) {
  PlayIntro();
  ASSERT_NE(gCameraPlayer, nullptr);
  EXPECT_EQ(gCameraPlayer->CollectedPoints().size(), 7u);
  EXPECT_TRUE(Camera()->TestFlags(CAM_SPLINE));
  D3DXVECTOR3 eye;
  Camera()->GetPosition(eye);
  ExpectVectorNear(eye, D3DXVECTOR3(0, -400, 120));
  // Twenty ticks of 1 s pass the 12 s track with time to spare, so the spline ends and hands the
  // camera to free look.
  for (int i = 0; i < 20; ++i) gameCamera->Tick(1000.0f);  // six segments of two seconds
  EXPECT_FALSE(gCameraPlayer->Playing());
  EXPECT_TRUE(Camera()->TestFlags(CAM_FREELOOK));
}

TEST_F(CameraScripts, CutSceneCentresTheObjectAndCallsBackAtItsEnd) {
  Run("camera.CutScene('fighter', 1, function() doneRan = true end)");
  EXPECT_TRUE(Camera()->TestFlags(CAM_CUTSCENE));
  gameCamera->Tick(500.0f);
  D3DXVECTOR3 target, eye;
  Camera()->GetTarget(target);
  Camera()->GetPosition(eye);
  ExpectVectorNear(target, D3DXVECTOR3(300, 200, 50), 1e-2f);
  EXPECT_GT(Vec3Length(eye - D3DXVECTOR3(300, 200, 50)), 20.0f);
  EXPECT_EQ(Get("tostring(camera.shotsDone)"), "nil");
  // 500 + 600 = 1100 ms is past the shot's 1 s, so both the script's counter and the passed
  // function have run by now.
  gameCamera->Tick(600.0f);
  EXPECT_EQ(Get("tostring(camera.shotsDone)"), "1");
  EXPECT_EQ(Get("tostring(doneRan)"), "true");
  EXPECT_FALSE(Camera()->TestFlags(CAM_CUTSCENE)) << "the callback ended the shot";
  Run("camera.CutScene('fighter', 1)");  // the keys are set again, not made twice
  EXPECT_TRUE(Camera()->TestFlags(CAM_CUTSCENE));
}

TEST_F(CameraScripts, TheIntroPlaysAgainAfterACutScene) {
  PlayIntro();
  for (int i = 0; i < 20; ++i) gameCamera->Tick(1000.0f);
  gameCamera->ResetFreeLookMode();  // free look, where the intro leaves the camera, holds a shot still
  Run("camera.CutScene('fighter', 1)");
  gameCamera->Tick(1100.0f);
  ASSERT_EQ(Get("tostring(camera.shotsDone)"), "1");
  PlayIntro();  // as a second world.Start() does
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
  EXPECT_EQ(gCameraPlayer->CollectedPoints().size(), 7u);
  EXPECT_TRUE(Camera()->TestFlags(CAM_SPLINE));
  D3DXVECTOR3 eye;
  Camera()->GetPosition(eye);
  ExpectVectorNear(eye, D3DXVECTOR3(0, -400, 120));
}

}  // namespace
