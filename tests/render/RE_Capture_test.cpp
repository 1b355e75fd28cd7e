#include "render/RE_Capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/PL_Files.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

uint32_t read32(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
  return v;
}

// A null device with a system-memory texture of a given format whose pixels
// the test writes; the working folder is a fresh temporary one.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vesk_test::MakeTempFolder();
    previous_ = fs::current_path();
    fs::current_path(folder_);
    ASSERT_EQ(device_.Result(), S_OK);
    settings_ = {{"capture_fps", "100"},      {"capture_num_devices", "1"}, {"capture_path_0", "cap0_"},
                 {"capture_path_1", "cap1_"}, {"capture_path_2", ""},       {"capture_init", "1"}};
  }
  void TearDown() override {
    if (texture_) texture_->Release();
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  void makeTexture(D3DFORMAT format, UINT width, UINT height) {
    ASSERT_EQ(device_.Device()->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_SYSTEMMEM, &texture_,
                                              nullptr),
              S_OK);
  }
  // Fills pixel (x, y) with writer(x, y) (bytes of one pixel).
  template <typename Writer>
  void fill(UINT width, UINT height, UINT bytesPerPixel, Writer writer) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), S_OK);
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x)
        writer(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * bytesPerPixel, x, y);
    texture_->UnlockRect(0);
  }
  CaptureClass::SettingReader reader() {
    return [this](const std::string& key) { return settings_[key]; };
  }
  std::vector<fs::path> filesIn(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::string readFile(const fs::path& path) {
    std::string data;
    platform::ReadWholeFile(path.string(), data);
    return data;
  }

  std::string folder_;
  fs::path previous_;
  vesk_test::NullDevice device_{8, 8, D3DFMT_UNKNOWN};
  IDirect3DTexture9* texture_ = nullptr;
  std::map<std::string, std::string> settings_;
};

}  // namespace

// 5 pixels a row: 15 bytes padded to 16, rows bottom first, blue green red,
// whatever the bit depth of the back buffer.
TEST_F(CaptureTest, ScreenshotIsABottomUp24BitBmpFromA16Or32BitSurface) {
  struct Case {
    D3DFORMAT format;
    UINT bytes;
    void (*write)(uint8_t*, UINT, UINT);
  };
  // Pixel (x, y): red 33 in the last column (4 of 5 bits widened), green full
  // there, blue full on the top row.
  const Case cases[] = {
      {D3DFMT_X8R8G8B8, 4,
       [](uint8_t* p, UINT x, UINT y) {
         p[0] = y == 0 ? 255 : 0;
         p[1] = x == 4 ? 255 : 0;
         p[2] = x == 4 ? 33 : 0;
         p[3] = 0;
       }},
      {D3DFMT_R5G6B5, 2,
       [](uint8_t* p, UINT x, UINT y) {
         uint16_t v = static_cast<uint16_t>((x << 11) | ((x == 4 ? 63 : 0) << 5) | (y == 0 ? 31 : 0));
         p[0] = static_cast<uint8_t>(v);
         p[1] = static_cast<uint8_t>(v >> 8);
       }},
  };
  for (const Case& c : cases) {
    makeTexture(c.format, 5, 3);
    fill(5, 3, c.bytes, c.write);
    {
      CaptureClass capture(texture_, reader());
      capture.BeginScreenshot();
    }
    std::vector<fs::path> shots = filesIn("screenshots");
    ASSERT_EQ(shots.size(), 1u) << c.format;
    EXPECT_EQ(shots[0].filename().string().substr(0, 5), "vesk_");
    EXPECT_EQ(shots[0].filename().string().substr(shots[0].filename().string().size() - 11), "_000000.bmp");
    std::string bmp = readFile(shots[0]);
    ASSERT_EQ(bmp.size(), 54u + 3 * 16);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(read32(bmp, 10), 54u);
    EXPECT_EQ(read32(bmp, 14), 40u);
    EXPECT_EQ(read32(bmp, 18), 5u);
    EXPECT_EQ(read32(bmp, 22), 3u);
    EXPECT_EQ(read32(bmp, 26), 1u | (24u << 16));
    auto pixel = [&](UINT x, UINT fileRow) {
      size_t at = 54 + fileRow * 16 + x * 3;
      return std::vector<int>{static_cast<uint8_t>(bmp[at]), static_cast<uint8_t>(bmp[at + 1]),
                              static_cast<uint8_t>(bmp[at + 2])};
    };
    EXPECT_EQ(pixel(0, 2), (std::vector<int>{255, 0, 0})) << c.format;  // top row, written last
    EXPECT_EQ(pixel(4, 0), (std::vector<int>{0, 255, 33})) << c.format;
    EXPECT_EQ(bmp[54 + 15], 0);  // padding
    fs::remove_all("screenshots");
    texture_->Release();
    texture_ = nullptr;
  }
}

TEST(CaptureText, FrameNumbersAndScreenshotTime) {
  EXPECT_EQ(BmpRowBytes(1366), 4100u);
  std::tm when{};
  when.tm_mday = 5;
  when.tm_mon = 2;
  when.tm_year = 107;
  when.tm_hour = 14;
  when.tm_min = 22;
  when.tm_sec = 9;
  when.tm_isdst = -1;
  EXPECT_EQ(ScreenshotTimeText(std::mktime(&when)), "5-03-07_14-22-09");
}

TEST_F(CaptureTest, SettingsOutOfRangeAreFatal) {
  vesk_test::ErrorCapture errors;
  makeTexture(D3DFMT_X8R8G8B8, 4, 4);
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"capture_fps", "0", "CaptureClass.Init: ini.capture_fps=0: must be above 0"},
      {"capture_path_0", "", "CaptureClass.Init: CapturePaths[i]=\"\": ini[\"capture_path_X\"]"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> saved = settings_;
    settings_[c.key] = c.value;
    EXPECT_THROW(CaptureClass capture(texture_, reader()), vesk_test::ReportedFatal) << c.key;
    EXPECT_EQ(errors.LastMessage(), c.message);
    settings_ = saved;
  }
  // Device count 2: the third folder need not be set.
  settings_["capture_num_devices"] = "2";
  CaptureClass capture(texture_, reader());
  EXPECT_THROW(CaptureClass second(texture_, reader()), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "Only one copy of CaptureClass may exists at time");
}

TEST_F(CaptureTest, CaptureRunWritesNumberedFramesIntoItsOwnFolder) {
  vesk_test::ErrorCapture errors;
  makeTexture(D3DFMT_X8R8G8B8, 4, 2);
  fill(4, 2, 4, [](uint8_t* p, UINT, UINT) {
    p[0] = 10;
    p[1] = 20;
    p[2] = 30;
  });
  CaptureClass capture(texture_, reader());
  capture.BeginCapture();
  ASSERT_TRUE(capture.IsCapturing());
  std::string runFolder = capture.RunFolder(0);
  EXPECT_EQ(runFolder.substr(0, 5), "cap0_");
  EXPECT_EQ(runFolder.back(), '/');
  // The worker saves at its rate of the wall clock: frames until it has begun
  // three files, however busy the machine (a fixed count of frames saw one).
  for (int frame = 0; filesIn(runFolder).size() < 3 && frame < 3000; ++frame) {
    capture.TakeFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  capture.EndCapture();
  EXPECT_FALSE(capture.IsCapturing());
  capture.FinishWrites();  // as shutdown does: every file written is whole
  std::vector<fs::path> frames = filesIn(runFolder);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].filename(), "000000.bmp");
  for (const fs::path& frame : frames) EXPECT_EQ(fs::file_size(frame), 54u + 2 * 12) << frame;
  std::string bmp = readFile(frames.back());
  ASSERT_EQ(bmp.size(), 54u + 2 * 12);
  EXPECT_EQ(bmp.substr(54, 3), std::string("\x0a\x14\x1e", 3));
  std::string log = errors.ReadLog("log.txt");
  EXPECT_NE(log.find("CAPTURE: TIMER(BEGIN): "), std::string::npos);
  EXPECT_NE(log.find("TotalFrames: "), std::string::npos);

  // A second run gets new folders; file numbers go on.
  capture.BeginCapture();
  EXPECT_NE(capture.RunFolder(0), runFolder);
  capture.EndCapture();
}

TEST_F(CaptureTest, EndingAtOnceLogsARateOfZeroAndCaptureInitZeroDoesNothing) {
  vesk_test::ErrorCapture errors;
  makeTexture(D3DFMT_X8R8G8B8, 2, 2);
  CaptureClass capture(texture_, reader());
  capture.BeginCapture();
  capture.EndCapture();  // no worker cycle measured: no time has passed
  EXPECT_NE(errors.ReadLog("log.txt").find("TotalFrames: 0, SkippedFramesNum: 0, average fps: 0"), std::string::npos);

  settings_["capture_init"] = "0";
  size_t folders = filesIn(".").size();
  capture.BeginCapture();
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(filesIn(".").size(), folders);
}

// Frame capture uses one to three devices; with any other count a capture run
// writes nothing, while screenshots, which make the capture object too, still
// work.
TEST_F(CaptureTest, ADeviceCountOutsideOneToThreeCapturesNothingButScreenshotsWork) {
  vesk_test::ErrorCapture errors;
  makeTexture(D3DFMT_X8R8G8B8, 2, 2);
  for (const char* count : {"0", "4", "-1"}) {
    SCOPED_TRACE(count);
    settings_["capture_num_devices"] = count;
    settings_["capture_path_0"] = "";  // not used by any device
    const size_t entries = filesIn(".").size();
    {
      CaptureClass capture(texture_, reader());
      capture.BeginCapture();
      EXPECT_TRUE(capture.IsCapturing());
      for (int frame = 0; frame < 20; ++frame) {
        capture.TakeFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      capture.EndCapture();
      capture.FinishWrites();
      EXPECT_EQ(filesIn(".").size(), entries);  // no run folder
      capture.BeginScreenshot();
    }
    ASSERT_EQ(filesIn("screenshots").size(), 1u);
    fs::remove_all("screenshots");
  }
  EXPECT_TRUE(errors.Messages().empty());
}
