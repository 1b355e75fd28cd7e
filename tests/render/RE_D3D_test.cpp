#include "render/RE_D3D.h"

#include <gtest/gtest.h>

#include "core/ConfigBin.h"
#include "platform/PL_System.h"
#include "tests/support/Refusals.h"
#include "tests/support/TestSupport.h"

namespace {

// A windowed device on the null Direct3D object, made from a default
// config record; the globals are let go after each test.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wasHeadless_ = platform::IsHeadless();
    platform::SetHeadless(true);
    SetDefaultConfig(gConfig);
    gConfig.depthFormat = 80;  // D16
  }
  void TearDown() override {
    if (gD3DDevice) gD3DDevice->Release();
    if (gD3D) gD3D->Release();
    gD3DDevice = nullptr;
    gD3D = nullptr;
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    platform::SetHeadless(wasHeadless_);
  }
  void create() {
    routine_.RE_InitDevices(nullptr);
    ASSERT_NE(gD3DDevice, nullptr);
    routine_.GetRenderTargetSurface(surface_);  // the routine's own reference
    D3D9ClearCallLog(gD3DDevice);
  }
  const std::vector<std::string>& calls() { return D3D9CallLog(gD3DDevice); }

  vesk_test::ErrorCapture errors_;
  D3DRoutineClass routine_;
  IDirect3DSurface9* surface_ = nullptr;
  bool wasHeadless_ = false;
};

TEST_F(DeviceTest, WindowedDeviceTakesDesktopFormatAndSecondCallDoesNothing) {
  create();
  EXPECT_NE(surface_, nullptr);
  EXPECT_TRUE(routine_.MultisampleSupported());  // type 0 always passes
  EXPECT_EQ(gPresentParameters.Windowed, TRUE);
  EXPECT_EQ(gPresentParameters.BackBufferFormat, gDesktopDisplayMode.Format);
  EXPECT_EQ(gPresentParameters.SwapEffect, D3DSWAPEFFECT_DISCARD);
  EXPECT_EQ(gPresentParameters.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(gPresentParameters.EnableAutoDepthStencil, TRUE);
  EXPECT_EQ(gPresentParameters.AutoDepthStencilFormat, 80);

  IDirect3DDevice9* device = gD3DDevice;
  EXPECT_EQ(routine_.RE_InitDevices(nullptr), 0);
  EXPECT_EQ(gD3DDevice, device);
  EXPECT_TRUE(calls().empty());
}

// Without a window (a headless run) the back buffer is the screen the
// settings ask for, as the window would have been, so the interface's
// viewports placed on that screen fit the render target.
TEST_F(DeviceTest, WindowlessDeviceIsTheConfiguredScreen) {
  gConfig.width = 1600;
  gConfig.height = 1200;
  create();
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(surface_->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.Width, 1600u);
  EXPECT_EQ(desc.Height, 1200u);
  const D3DVIEWPORT9 corner{1400, 1080, 200, 120, 0.0f, 1.0f};  // beyond 640 x 480
  EXPECT_EQ(gD3DDevice->SetViewport(&corner), S_OK);
}

TEST_F(DeviceTest, CreationResetsTheCacheAndSetsTheThreeRenderStates) {
  routine_.RE_InitDevices(nullptr);
  ASSERT_NE(gD3DDevice, nullptr);
  routine_.GetRenderTargetSurface(surface_);
  const std::vector<std::string>& log = calls();
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SetRenderState(26,1)", "SetRenderState(29,0)", "SetRenderState(143,1)"}));
}

TEST_F(DeviceTest, CachedSettersSkipRepeatsUntilTheCacheIsReset) {
  create();
  RE_SetTextureStageState(0, D3DTSS_COLOROP, 4);
  RE_SetTextureStageState(0, D3DTSS_COLOROP, 4);
  RE_SetTextureStageState(1, D3DTSS_COLOROP, 4);    // another stage has its own entry
  RE_SetTextureStageState(0, D3DTSS_ALPHAARG1, 2);  // not cached
  RE_SetTextureStageState(0, D3DTSS_ALPHAARG1, 2);
  RE_SetSamplerState(0, D3DSAMP_MINFILTER, 2);
  RE_SetSamplerState(0, D3DSAMP_MINFILTER, 2);
  RE_SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);  // not cached
  RE_SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
  RE_SetFVF(0x142);
  RE_SetFVF(0x142);
  RE_SetRenderState(D3DRS_LIGHTING, 0);  // never cached
  RE_SetRenderState(D3DRS_LIGHTING, 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "SetTextureStageState(0,1,4)", "SetTextureStageState(1,1,4)", "SetTextureStageState(0,5,2)",
                         "SetTextureStageState(0,5,2)", "SetSamplerState(0,6,2)", "SetSamplerState(0,8,0)",
                         "SetSamplerState(0,8,0)", "SetFVF(322)", "SetRenderState(137,0)", "SetRenderState(137,0)"}));

  D3D9ClearCallLog(gD3DDevice);
  RE_ResetStateCache();
  RE_SetTextureStageState(0, D3DTSS_COLOROP, 4);
  RE_SetSamplerState(0, D3DSAMP_MINFILTER, 2);
  RE_SetFVF(0x142);  // the reset leaves the FVF entry alone
  EXPECT_EQ(calls(), (std::vector<std::string>{"SetRenderState(26,1)", "SetRenderState(29,0)", "SetRenderState(143,1)",
                                               "SetTextureStageState(0,1,4)", "SetSamplerState(0,6,2)"}));
}

TEST_F(DeviceTest, StreamZeroTexturesAndShaderAreCachedByObject) {
  vesk_test::ExpectRefusal refused("only stream 0");  // the layer draws from stream 0 alone
  create();
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(gD3DDevice->CreateVertexBuffer(96, 0, 0x142, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(gD3DDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3D9ClearCallLog(gD3DDevice);

  RE_SetStreamSource(0, buffer, 24);
  RE_SetStreamSource(0, buffer, 24);
  RE_SetStreamSource(0, buffer, 32);  // a new stride is a change
  RE_SetStreamSource(1, buffer, 24);  // other streams always reach the device
  RE_SetStreamSource(1, buffer, 24);
  RE_SetTexture(0, texture);
  RE_SetTexture(0, texture);
  RE_SetPixelShader(nullptr);  // the cache starts at none
  EXPECT_EQ(calls().size(), 5u);

  // Forgetting the stream entries makes the next object's settings reach the device.
  RE_ForgetStreamCache();
  RE_SetStreamSource(0, buffer, 32);
  // The texture cache is cleared without unbinding, so the texture is set again.
  RE_ClearTextureCache();
  RE_SetTexture(0, texture);
  EXPECT_EQ(calls().size(), 7u);
  RE_SetTexture(0, nullptr);
  RE_SetStreamSource(0, nullptr, 0);
  texture->Release();
  buffer->Release();
}

TEST_F(DeviceTest, RoutineLetsGoOfTheRenderTargetSurfaceWhenItGoes) {
  IDirect3DSurface9* surface = nullptr;
  ULONG heldWithRoutine = 0;
  {
    D3DRoutineClass routine;
    routine.RE_InitDevices(nullptr);
    routine.GetRenderTargetSurface(surface);
    ASSERT_NE(surface, nullptr);
    surface->AddRef();
    heldWithRoutine = surface->Release();
    surface->AddRef();  // the test's own hold, past the routine's end
  }
  EXPECT_EQ(surface->Release(), heldWithRoutine - 1);
}

TEST_F(DeviceTest, ReleaseDevicesWithoutADeviceReturnsAtOnce) {
  const int64_t start = platform::QueryPerformanceCounter();
  D3DRoutineClass::ReleaseDevices();
  EXPECT_LT(platform::QueryPerformanceCounter() - start, platform::kPerformanceFrequency);
}

TEST_F(DeviceTest, ReleaseDevicesClearsBothGlobalsWithoutCallingTheDevice) {
  create();
  gD3DDevice->AddRef();
  IDirect3DDevice9* device = gD3DDevice;
  D3DRoutineClass::ReleaseDevices();
  EXPECT_EQ(gD3D, nullptr);
  EXPECT_EQ(gD3DDevice, nullptr);
  EXPECT_TRUE(D3D9CallLog(device).empty()) << "the render root ends a begun scene itself";
  device->Release();
}

}  // namespace
