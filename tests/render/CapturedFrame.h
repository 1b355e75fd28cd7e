// One frame drawn by the render root and saved through its own screenshot
// path (CaptureFrame), read back as the BMP file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/PL_Files.h"
#include "render/RE_Capture.h"
#include "render/RE_Engine.h"

namespace vesk_test {

inline std::string CapturedFrame(const std::string& shotsFolder) {
  std::filesystem::remove_all(shotsFolder);
  gEngine->CaptureFrame();
  EXPECT_NE(gEngine->GetCapture(), nullptr);
  if (!gEngine->GetCapture()) return {};
  gEngine->GetCapture()->ScreenshotFolder = shotsFolder;
  gEngine->BeginScene();
  gEngine->RenderFrame();
  gEngine->EndScene();
  gEngine->Present();
  std::string bmp;
  for (const auto& entry : std::filesystem::directory_iterator(shotsFolder))
    EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bmp));
  return bmp;
}

}  // namespace vesk_test
