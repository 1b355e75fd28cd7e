/*
 * Checks that the adapter drives a camera from the camera nodes of a model placed on a carrier
 * unit. The fixture supplies a camera and a carrier moved to x = 1000, and AddCameras supplies the
 * model with an eye and a target. The tests cover a still camera, an animated one and the reported
 * faults. Each adapter is created with new and given back through Free.
 */
#include "camera/CE_CameraAdapter.h"

#include <gtest/gtest.h>

#include <bit>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "models/CM_Parser.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

D3DXMATRIX At(const D3DXVECTOR3& position) {
  D3DXMATRIX m = IdentityMatrix;
  MatrixSetTranslation(m, position);
  return m;
}

// A model with the camera "Camera01" (field of view 40) and its target.
void AddCameras(CMTreeClass& tree) {
  CMCameraStruct eye;
  eye.names.name = "Camera01";
  eye.matrix = At(D3DXVECTOR3(0, -100, 20));
  // The field of view is stored as the bits of a float in an integer word, so a plain assignment
  // of 40 would give a different value.
  eye.words104[3] = std::bit_cast<uint32_t>(40.0f);
  CMCameraStruct target;
  target.names.name = "Camera01.Target";
  target.matrix = At(D3DXVECTOR3(0, 0, 20));
  tree.CameraList = {eye, target};
}

// restoreConfig is declared first, so it saves the configuration before SetUp overwrites it and
// puts it back last, after the camera and carrier are gone.
class CameraAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfig(gConfig);
    camera.reset(new CameraClass("viewport"));
    carrier.reset(TBaseRenderUnit::Create<TBaseRenderUnit>(nullptr));
    carrier->SetMatrix(At(D3DXVECTOR3(1000, 0, 0)));
  }
  D3DXVECTOR3 Position() {
    D3DXVECTOR3 v;
    camera->GetPosition(v);
    return v;
  }

  vesk_test::RestoreGlobals<TConfigRecord> restoreConfig{gConfig};
  EngineObjectPtr<CameraClass> camera;
  EngineObjectPtr<TBaseRenderUnit> carrier;
};

TEST_F(CameraAdapterTest, PutsTheEyeOnTheModelCameraLookingAtItsTargetAndTakesItsFieldOfView) {
  CMTreeClass tree;
  AddCameras(tree);
  auto* adapter = new CameraAdapterClass();
  adapter->Init(camera.get(), carrier.get());
  adapter->AttachAnimators(&tree, "camera01", "Camera01.Target");  // the name's case is ignored
  EXPECT_EQ(adapter->EyeUnit()->Name(), "cam_for_camadapter_" + ObjToHex(adapter));
  EXPECT_FLOAT_EQ(camera->GetFOV(), 40.0f);
  // The carrier is transformed before the tick, so that the adapter works from its matrix at x =
  // 1000.
  carrier->SmartTransform(nullptr);
  adapter->Tick(20.0f);
  // Carrier (1000, 0, 0) plus eye (0, -100, 20) gives the expected point; the target at (0, 0, 20)
  // is shifted the same way.
  ExpectVectorNear(Position(), D3DXVECTOR3(1000, -100, 20));
  D3DXVECTOR3 target;
  camera->GetTarget(target);
  ExpectVectorNear(target, D3DXVECTOR3(1000, 0, 20));
  EXPECT_TRUE(camera->TestFlags(CAM_STOREDPAIR));
  adapter->Free();
  // Zooming and the idle sway stay off after the adapter is gone.
  EXPECT_FALSE(camera->TestFlags(CAM_ZOOM));
  EXPECT_FALSE(camera->TestFlags(CAM_IDLESWAY));
}

TEST_F(CameraAdapterTest, AnAnimatedCameraKeepsTheFieldOfView) {
  CMTreeClass tree;
  AddCameras(tree);
  CMAnimationTrackStruct track;
  track.names.name = "Camera01";
  track.lastFrame = 1;
  track.AnimationKeys.resize(2);
  track.AnimationKeys[0].matrix = At(D3DXVECTOR3(0, -50, 0));
  track.AnimationKeys[1].matrix = At(D3DXVECTOR3(0, -60, 0));
  // The track goes on the eye alone. That is enough to keep the model's 40 from being taken, so
  // the camera stays at the 75 it had before.
  tree.CameraList[0].track = track;
  auto* adapter = new CameraAdapterClass();
  adapter->Init(camera.get(), carrier.get());
  adapter->AttachAnimators(&tree, "Camera01", "Camera01.Target");
  EXPECT_FLOAT_EQ(camera->GetFOV(), 75.0f);
  EXPECT_NE(adapter->EyeUnit()->GetKeyAnimation(), nullptr);
  adapter->Free();
}

TEST_F(CameraAdapterTest, ANilCarrierOrAModelWithoutCamerasIsReported) {
  ErrorCapture capture;
  auto* adapter = new CameraAdapterClass();
  EXPECT_THROW(adapter->Init(camera.get(), nullptr), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CameraAdapterClass.Init: carrier = nil");
  // The adapter still has to be freed after the failed Init; a second one is then set up properly
  // to reach the check in AttachAnimators.
  adapter->Free();
  adapter = new CameraAdapterClass();
  adapter->Init(camera.get(), carrier.get());
  // A tree with no cameras added, so the fault comes from the empty list and not from a name that
  // does not match.
  CMTreeClass empty;
  EXPECT_THROW(adapter->AttachAnimators(&empty, "Camera01", "Camera01.Target"), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CameraAdapterClass.AttachAnimators: _cmtree.CameraList = nil");
  adapter->Free();
}

}  // namespace
