/*
 * Encodes a small green clip, plays it through VideoRendererClass on an OpenGL device and checks
 * the pixels that land on the render target. The fixture builds the buffer and texture managers
 * the renderer draws with and takes them down again in reverse dependency order. The test renders
 * repeatedly so that decoded frames have time to arrive, then clears, draws once more and samples
 * one point inside the rectangle and four around it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/PL_Files.h"
#include "platform/PL_Text.h"
#include "platform/video/PL_ClipWriter.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VideoRenderer.h"
#include "tests/support/Devices.h"
#include "tests/support/FreePtr.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr UINT kSize = 64;

struct Rgb {
  int r, g, b;
};

// The clip's picture drawn by the renderer's own quad into a rectangle of
// the screen, read back from the OpenGL device.
class VideoRendererOnGL : public vesk_test::GLDeviceTest {
 protected:
  VideoRendererOnGL() : GLDeviceTest(kSize, kSize, D3DFMT_UNKNOWN) {}
  void SetUp() override {
    GLDeviceTest::SetUp();
    // TearDown still runs after a skip, so stopping here leaves gBuffersManager null and its
    // cleanup block is passed over.
    if (IsSkipped()) return;
    platform::SetProgramFolder(vesk_test::GameDir() + "/");
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    RE_CreateTextureManager();
  }
  void TearDown() override {
    if (gBuffersManager) {
      gDestroyManager->Process();
      RE_ClearTextureCache();
      // Unbinding every stage drops the device's own texture references before the texture manager
      // is freed.
      for (DWORD stage = 0; stage < 8; ++stage) gD3DDevice->SetTexture(stage, nullptr);
      gTextureManager->Free();
      gTextureManager = nullptr;
      RE_ForgetStreamCache();
      gD3DDevice->SetStreamSource(0, nullptr, 0, 0);
      delete gBuffersManager;
      gBuffersManager = nullptr;
    }
    platform::SetProgramFolder("");
    GLDeviceTest::TearDown();
  }

  // Four flat green frames.
  std::string WriteClip() {
    platform::ClipSpec spec;
    spec.path = vesk_test::MakeTempFolder() + "/flat.avi";
    spec.container = "avi";
    spec.videoCodec = "ffv1";
    spec.width = spec.height = 8;
    spec.framesPerSecond = 10;
    platform::ClipWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Open(spec, error)) << error;
    for (int frame = 0; frame < 4; ++frame) {
      std::vector<uint8_t> rgb;
      // One RGB triple for each of the 8 * 8 = 64 pixels. All frames look alike, so the test does
      // not depend on which one is showing.
      for (int i = 0; i < 64; ++i) rgb.insert(rgb.end(), {20, 220, 20});
      writer.AddFrame(rgb);
    }
    EXPECT_TRUE(writer.Close());
    return spec.path;
  }

  Rgb Pixel(UINT x, UINT y) {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(gD3DDevice->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(gD3DDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    EXPECT_EQ(gD3DDevice->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // Pitch is in bytes and may exceed the row's width, so it is divided by 4 to step in 32-bit
    // pixels.
    const uint32_t pixel = static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
    copy->UnlockRect();
    copy->Release();
    target->Release();
    return {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
  }

  vesk_test::ErrorCapture errors_;
};

TEST_F(VideoRendererOnGL, ThePlayingClipFillsItsRectangleAndNothingElse) {
  vesk_test::FreePtr<VideoRendererClass> video(new VideoRendererClass(gD3D, gD3DDevice));
  video->Load(platform::Utf8ToUtf16(WriteClip()));
  video->Play();
  // The decoder delivers on its own thread while the clip runs: copy a while.
  for (int i = 0; i < 20; ++i) {
    gD3DDevice->BeginScene();
    video->Render();
    gD3DDevice->EndScene();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  video->SetRect(16, 8, 32, 40);
  // Wipes what the warm-up loop drew, so any green left outside the rectangle must come from the
  // final draw.
  gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
  gD3DDevice->BeginScene();
  video->Render();
  gD3DDevice->EndScene();

  // The rectangle spans x 16 to 48 and y 8 to 48, so this is its centre. The bounds leave room
  // around the source's 220 and 20 for colour conversion.
  const Rgb inside = Pixel(32, 28);
  EXPECT_GT(inside.g, 180) << inside.r << " " << inside.g << " " << inside.b;
  EXPECT_LT(inside.r, 60) << inside.r << " " << inside.g << " " << inside.b;
  // One point on each side: left of 16, right of 48, above 8 and below 48. Each must still hold
  // the clear colour.
  for (const auto& [x, y] : {std::pair<UINT, UINT>{8, 28}, {56, 28}, {32, 4}, {32, 52}}) {
    const Rgb outside = Pixel(x, y);
    EXPECT_EQ(outside.r, 0) << x << ", " << y;
    EXPECT_EQ(outside.b, 0x40) << x << ", " << y;
  }
  EXPECT_TRUE(errors_.Messages().empty());
}

}  // namespace
