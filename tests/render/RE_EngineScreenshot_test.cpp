// A frame of the render root on the OpenGL device (under Xvfb), saved by the
// engine's own screenshot call and read back from the BMP file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/ConfigBin.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr D3DCOLOR kUnitColour = 0xFF20C040;

// Draws one screen-space square, pixels 16 to 32 across and down.
class SquareUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<SquareUnit>; }
  void RenderSelf() override {
    struct Vertex {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    const Vertex square[4] = {{16, 16, 0.5f, 1, kUnitColour},
                              {32, 16, 0.5f, 1, kUnitColour},
                              {16, 32, 0.5f, 1, kUnitColour},
                              {32, 32, 0.5f, 1, kUnitColour}};
    RE_SetRenderState(D3DRS_LIGHTING, FALSE);
    RE_SetTexture(0, nullptr);
    RE_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    gD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(Vertex));
    RE_ForgetStreamCache();
  }
};

}  // namespace

// SDL's video start keeps a D-Bus connection for the process's life; the
// leak checker would count it at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

TEST(EngineScreenshot, GLFrameIsSavedWithTheClearColourAndTheUnitsColour) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  // One llvmpipe thread: its workers would outlive the test and trip the leak checker.
  setenv("LP_NUM_THREADS", "0", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  vesk_test::ErrorCapture errors;
  bool wasHeadless = platform::IsHeadless();
  platform::SetHeadless(false);
  SetDefaultConfig(gConfig);
  gConfig.width = kWidth;
  gConfig.height = kHeight;
  gConfig.fullScreen = 0;
  gConfig.depthFormat = D3DFMT_D24S8;
  gConfig.multisample = 0;
  HWND window = platform::CreateMainWindow("vesk screenshot test", kWidth, kHeight, false);
  ASSERT_NE(window, nullptr);

  RE_CreateCounters();
  gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  gEngine->GetD3DRoutine()->RE_InitDevices(window);
  ASSERT_NE(gD3DDevice, nullptr);
  gEngine->CreateDrawObjects();
  vesk_test::SetEnvironment(true);
  auto* square = TBaseRenderUnit::Create<SquareUnit>(gEngine);
  square->_Set(BRU_OPAQUE);
  gEngine->AddChild(square);

  std::string folder = vesk_test::MakeTempFolder();
  std::map<std::string, std::string> settings = {
      {"capture_fps", "10"}, {"capture_num_devices", "1"}, {"capture_path_0", folder + "/c_"}, {"capture_init", "1"}};
  CaptureClass::RootSettings = [&](const std::string& key) { return settings[key]; };
  gEngine->CaptureFrame();
  ASSERT_NE(gEngine->GetCapture(), nullptr);
  gEngine->GetCapture()->ScreenshotFolder = folder + "/screenshots";
  gEngine->BeginScene();
  gEngine->RenderFrame();
  gEngine->EndScene();
  gEngine->Present();

  std::string bmp;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/screenshots"))
    ASSERT_TRUE(platform::ReadWholeFile(entry.path().string(), bmp));
  ASSERT_EQ(bmp.size(), 54u + kHeight * kWidth * 3);
  auto field = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bmp[at + i]);
    return v;
  };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(field(28, 2), 24u);
  EXPECT_EQ(field(18, 4), kWidth);
  EXPECT_EQ(field(22, 4), kHeight);
  // Pixel (x, y) counted from the top; the file keeps the bottom row first.
  auto pixel = [&](uint32_t x, uint32_t y) {
    size_t at = 54 + (kHeight - 1 - y) * kWidth * 3 + x * 3;
    return field(at, 3);  // 0xRRGGBB
  };
  EXPECT_EQ(pixel(2, 2), kSceneClearColour & 0xFFFFFF);
  EXPECT_EQ(pixel(60, 44), kSceneClearColour & 0xFFFFFF);
  EXPECT_EQ(pixel(24, 24), kUnitColour & 0xFFFFFF);
  EXPECT_TRUE(errors.Messages().empty());

  CaptureClass::RootSettings = CaptureClass::ScriptSetting;
  vesk_test::SetEnvironment(false);
  IDirect3DSurface9* renderTarget = nullptr;
  gEngine->GetD3DRoutine()->GetRenderTargetSurface(renderTarget);
  renderTarget->Release();
  vesk_test::FreeEngineAndDevice();
  RE_ClearTextureCache();
  RE_ForgetStreamCache();
  std::filesystem::remove_all(folder);
  platform::SetHeadless(wasHeadless);
}
