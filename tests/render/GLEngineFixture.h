// The render root on the OpenGL device (under Xvfb) in a small window, with
// frame capture set up, and one frame drawn and saved through the root's own
// screenshot path (CaptureFrame), read back as the BMP file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/ConfigBin.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_Capture.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

class GLEngineTest : public ::testing::Test {
 public:
  static constexpr uint32_t kWidth = 64;  // the back buffer and the captured frame
  static constexpr uint32_t kHeight = 48;

 protected:
  void SetUp() override {
    wasHeadless_ = platform::IsHeadless();
    if (!PrepareGL()) GTEST_SKIP() << "no display";
    previousConfig_ = gConfig;
    previousFolder_ = std::filesystem::current_path();
    SetDefaultConfig(gConfig);
    gConfig.width = kWidth;
    gConfig.height = kHeight;
    gConfig.fullScreen = 0;
    gConfig.depthFormat = D3DFMT_D24S8;
    gConfig.multisample = 0;
    static HWND window = platform::CreateMainWindow("vesk GL engine test", kWidth, kHeight, false);
    ASSERT_NE(window, nullptr);
    folder_ = MakeTempFolder();
    PrepareData();
    if (HasFatalFailure()) return;

    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    gEngine->GetD3DRoutine()->RE_InitDevices(window);
    ASSERT_NE(gD3DDevice, nullptr);
    gEngine->CreateDrawObjects();
    SetEnvironment(true);
    settings_ = {{"capture_fps", "10"},
                 {"capture_num_devices", "1"},
                 {"capture_path_0", folder_ + "/c_"},
                 {"capture_init", "1"}};
    CaptureClass::RootSettings = [this](const std::string& key) { return settings_[key]; };
  }
  void TearDown() override {
    if (gD3DDevice) {
      CaptureClass::RootSettings = CaptureClass::ScriptSetting;
      SetEnvironment(false);
      FreeEngineManagersAndDevice();
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    if (!previousFolder_.empty()) {
      std::filesystem::current_path(previousFolder_);
      gConfig = previousConfig_;
    }
    platform::SetHeadless(wasHeadless_);
  }
  // What a test needs in place before the root is made (its data folder is
  // folder_).
  virtual void PrepareData() {}

  // One frame drawn and saved through the root's CaptureFrame.
  std::string CapturedFrame() {
    const std::string shots = folder_ + "/screenshots";
    std::filesystem::remove_all(shots);
    gEngine->CaptureFrame();
    EXPECT_NE(gEngine->GetCapture(), nullptr);
    if (!gEngine->GetCapture()) return {};
    gEngine->GetCapture()->ScreenshotFolder = shots;
    gEngine->BeginScene();
    gEngine->RenderFrame();
    gEngine->EndScene();
    gEngine->Present();
    std::string bmp;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
      EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bmp));
    return bmp;
  }
  // Pixel (x, y) of a captured frame counted from the top as 0xRRGGBB; the
  // file keeps the bottom row first.
  static uint32_t Pixel(const std::string& bmp, uint32_t x, uint32_t y) {
    const size_t at = 54 + (kHeight - 1 - y) * kWidth * 3 + x * 3;
    return uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint8_t(bmp[at]);
  }

  ErrorCapture errors_;
  std::string folder_;

 private:
  TConfigRecord previousConfig_;
  std::filesystem::path previousFolder_;
  bool wasHeadless_ = false;
  std::map<std::string, std::string> settings_;
};

}  // namespace vesk_test
