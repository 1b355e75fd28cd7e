#include <gtest/gtest.h>

#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"
#include "tests/support/GlobalsGuard.h"

namespace {

class CountingCamera : public TEngineObject, public IViewportCamera {
 public:
  void SetDeviceTransforms(float, float) override { ++applied; }
  void SetViewportSize(float, float) override {}
  int applied = 0;
};

class MainViewportCamera : public vesk_test::NullDeviceTest {
 protected:
  vesk_test::RestoreGlobals<IViewportCamera*> restore_{gGameCameraCamera};
};

// Scripts and the game camera may put another camera in place after the
// render root made its draw objects: the main viewport draws from whichever
// camera is the game camera's now.
TEST_F(MainViewportCamera, TheMainViewportDrawsFromTheGameCameraOfTheMoment) {
  CountingCamera first, later, own;
  gGameCameraCamera = &first;
  vesk_test::RenderRoot root;
  gEngine->CreateDrawObjects();
  TViewportClass* viewports = gEngine->GetViewports();
  const int main = gEngine->GetMainViewportIndex();

  gGameCameraCamera = &later;
  gEngine->ApplyRootViewport();
  EXPECT_EQ(later.applied, 1);
  EXPECT_EQ(first.applied, 0);
  EXPECT_EQ(viewports->GetCurrentCamera(), &later);
  EXPECT_EQ(viewports->GetCamera(main), &later);

  // A camera set for the viewport itself stays.
  viewports->SetViewportCamera(main, &own);
  gEngine->ApplyRootViewport();
  EXPECT_EQ(own.applied, 1);
  EXPECT_EQ(later.applied, 1);
}

}  // namespace
