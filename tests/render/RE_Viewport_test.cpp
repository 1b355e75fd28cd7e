/*
 * Checks TViewportClass and TLightManager by what reaches the cameras and the null device's call
 * log. Recording cameras note each call as text, so a test can compare both the arguments and the
 * order. The fixture puts its own camera in as the game camera and restores the camera and scale
 * globals afterwards.
 */
#include "render/RE_Viewport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Core.h"
#include "render/RE_D3D.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

class RecordingCamera : public TEngineObject, public IViewportCamera {
 public:
  void SetDeviceTransforms(float nearPlane, float farPlane) override {
    // std::to_string writes floats with six decimals, which is why the expected texts read like
    // 3.000000.
    calls.push_back("transforms " + std::to_string(nearPlane) + " " + std::to_string(farPlane));
  }
  void SetViewportSize(float width, float height) override {
    calls.push_back("size " + std::to_string(width) + " " + std::to_string(height));
  }
  std::vector<std::string> calls;
};

class ViewportTest : public vesk_test::NullDeviceTest {
 protected:
  ViewportTest() : NullDeviceTest(64, 48, D3DFMT_UNKNOWN) {}
  void SetUp() override {
    // Set before the base class starts up, so everything created from then on sees this camera.
    gGameCameraCamera = &gameCamera_;
    NullDeviceTest::SetUp();
  }
  RecordingCamera gameCamera_;
  // Declared after gameCamera_ and so destroyed before it: the global stops pointing at the camera
  // while the camera still exists.
  vesk_test::RestoreGlobals<IViewportCamera*, float, float> restore_{gGameCameraCamera, gScaleX, gScaleY};
};

}  // namespace

TEST_F(ViewportTest, ApplySetsTheRectAndTheEntrysCameraOrHandsItTheGameCamera) {
  TViewportClass viewports;
  EXPECT_EQ(viewports.GetCurrentCamera(), &gameCamera_);
  RecordingCamera preview;
  D3DVIEWPORT9 rect{10, 20, 30, 20, 0.0f, 1.0f};
  int withCamera = viewports.AddViewport(&rect, &preview);
  int bare = viewports.AddViewport(nullptr, nullptr);
  D3DVIEWPORT9 defaults{};
  // An entry added without a rectangle starts with zero width and a full depth range.
  viewports.GetViewportRect(bare, defaults);
  EXPECT_EQ(defaults.Width, 0u);
  EXPECT_EQ(defaults.MaxZ, 1.0f);
  viewports.SetViewportRect(bare, rect);

  viewports.Apply(withCamera);
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"transforms 3.000000 150000.000000", "size 30.000000 20.000000"}));
  EXPECT_EQ(viewports.GetCurrentCamera(), &preview);

  viewports.Apply(bare);
  EXPECT_EQ(viewports.GetCamera(bare), &gameCamera_);
  EXPECT_EQ(viewports.GetCurrentCamera(), &preview);  // left as it was
  // An entry with no camera takes the game camera as its own, but applying it makes no call on
  // that camera.
  EXPECT_TRUE(gameCamera_.calls.empty());
  EXPECT_EQ(viewports.CurrentIndex(), bare);
  EXPECT_EQ(D3D9CallLog(gD3DDevice).size(), 2u);  // the two SetViewport calls

  vesk_test::ErrorCapture errors;
  EXPECT_THROW(viewports.Apply(5), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TViewportClass: viewport index 5 out of range, count 2");
}

TEST_F(ViewportTest, RelativeRectScalesFromTheVirtualScreen) {
  gScaleX = 1600.0f / 1024.0f;  // both put back by the fixture
  gScaleY = 1200.0f / 768.0f;
  TViewportClass viewports;
  D3DVIEWPORT9 rect{0, 0, 1, 1, 0.25f, 0.75f};
  int i = viewports.AddViewport(&rect, nullptr);
  // Both scales are 1.5625, so 512 becomes 800 and 384 becomes 600. The depth range given to
  // AddViewport must survive the change.
  viewports.SetViewportRelative(i, 512, 384, 512, 384);
  const D3DVIEWPORT9* result = viewports.GetViewportRectPtr(i);
  EXPECT_EQ(result->X, 800u);
  EXPECT_EQ(result->Y, 600u);
  EXPECT_EQ(result->Width, 800u);
  EXPECT_EQ(result->Height, 600u);
  EXPECT_EQ(result->MinZ, 0.25f);
}

TEST_F(ViewportTest, LightManagerHandsOutEightSlotsAndRemovesByGroup) {
  TLightManager lights;
  D3DVECTOR at{1, 2, 3};
  D3DCOLORVALUE white{1, 1, 1, 1};
  D3DLIGHT9* first = lights.AddPointLight(1, at, white, 0.02f, 0.0f);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Type, D3DLIGHT_POINT);
  EXPECT_EQ(first->Range, 1e9f);
  EXPECT_EQ(first->Attenuation0, 0.02f);
  EXPECT_EQ(first->Specular.g, 0.4f);
  D3DLIGHT9* sun = lights.AddDirectionalLight(kUnitLightsGroup, at, white);
  EXPECT_EQ(sun->Range, 9999.0f);
  EXPECT_EQ(sun->Attenuation1, 0.05f);
  // Slots 0 and 1 are taken, so this fills 2 to 7 and the next request gets null.
  for (int i = 2; i < TLightManager::kSlotCount; ++i)
    EXPECT_NE(lights.AddPointLight(kUnitLightsGroup, at, white, 1, 0), nullptr);
  EXPECT_EQ(lights.AddPointLight(kUnitLightsGroup, at, white, 1, 0), nullptr);  // a ninth
  EXPECT_EQ(lights.UsedCount(), 8);
  EXPECT_EQ(lights.SlotGroup(0), 1);

  // Drops the calls made while adding, so the log holds only the seven disables, one for each
  // light removed.
  D3D9ClearCallLog(gD3DDevice);
  lights.RemoveLights(kResetLightsMask);
  EXPECT_EQ(lights.UsedCount(), 1);
  EXPECT_EQ(lights.SlotGroup(0), 1);  // mask 1 shares no bit with 2
  EXPECT_EQ(D3D9CallLog(gD3DDevice).size(), 7u);
  EXPECT_EQ(D3D9CallLog(gD3DDevice).front(), "LightEnable(1,0)");
  // A freed slot is taken again first.
  EXPECT_EQ(lights.AddPointLight(kUnitLightsGroup, at, white, 1, 0), &lights.SlotLight(1));
}
