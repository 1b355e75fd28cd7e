/*
 * Starts the whole renderer without a window, checks that the device and the global managers
 * exist, and runs one frame through its five steps from BeginScene() to NextFrame(). The device's
 * call log shows exactly what reached Direct3D, and the frame counter must rise by one. The
 * globals are then taken down by hand.
 */
#include "render/RE_CoreRender.h"

#include <gtest/gtest.h>

#include "core/ConfigBin.h"
#include "platform/PL_System.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_Materials.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(CoreRender, StartUpMakesTheDeviceAndEveryFrameIsClearedAndPresented) {
  vesk_test::ErrorCapture errors;
  const bool wasHeadless = platform::IsHeadless();
  platform::SetHeadless(true);
  SetDefaultConfig(gConfig);
  gConfig.depthFormat = 75;  // as the set-up program writes it

  CoreRenderClass render;
  render.Initialize(nullptr);
  ASSERT_NE(gD3DDevice, nullptr);
  EXPECT_NE(gTextureManager, nullptr);
  EXPECT_NE(gShadersManager, nullptr);
  EXPECT_NE(gMaterialMan, nullptr);
  EXPECT_NE(gBuffersManager, nullptr);
  ASSERT_NE(gPostEffectController, nullptr);
  ASSERT_NE(gRenderFrameCounter, nullptr);
  EXPECT_EQ(gPresentParameters.AutoDepthStencilFormat, 75);

  const uint64_t frame = gRenderFrameCounter->GetFrame();
  // Drops the calls made during start-up, since the log is compared as a whole.
  D3D9ClearCallLog(gD3DDevice);
  render.BeginScene();
  render.RenderFrame();
  render.EndScene();
  render.Present();
  render.NextFrame();
  // The clear covers colour and depth (flags 3) with opaque black, 4278190080 being 0xFF000000,
  // and depth 1.
  EXPECT_EQ(D3D9CallLog(gD3DDevice),
            (std::vector<std::string>{"BeginScene()", "Clear(0,3,4278190080,1,0)", "EndScene()", "Present()"}));
  EXPECT_EQ(gRenderFrameCounter->GetFrame(), frame + 1);
  EXPECT_TRUE(errors.Messages().empty());

  // Managers go before the device they were set up with, and the device before the Direct3D
  // object.
  gPostEffectController->Free();
  gPostEffectController = nullptr;
  delete gShadersManager;
  gShadersManager = nullptr;
  delete gMaterialMan;
  gMaterialMan = nullptr;
  delete gBuffersManager;
  gBuffersManager = nullptr;
  gTextureManager->Free();
  IDirect3DSurface9* surface = nullptr;
  render.Routine().GetRenderTargetSurface(surface);
  if (surface) surface->Release();
  gD3DDevice->Release();
  gD3D->Release();
  gD3DDevice = nullptr;
  gD3D = nullptr;
  platform::SetHeadless(wasHeadless);
}

}  // namespace
