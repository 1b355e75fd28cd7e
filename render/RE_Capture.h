// Screenshots and frame capture: what the game shows, written as 24-bit BMP
// files, single screenshots into "screenshots" and captured frames at a fixed
// rate into up to three folders per capture run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/D3D9.h"

struct lua_State;

// Script functions: start and stop frame capture through the render root.
int engine_Zk1(lua_State* state);
int engine_Zk2(lua_State* state);
void RE_RegisterCaptureScriptFunctions();

constexpr int kCaptureDevices = 3;
constexpr uint32_t kBmpHeaderSize = 54;

// The 54-byte header of a bottom-up 24-bit BMP of the given size.
std::vector<uint8_t> MakeBmpHeader(uint32_t width, uint32_t height);
uint32_t BmpRowBytes(uint32_t width);  // 3 bytes a pixel, padded to a multiple of 4
// Converts a locked surface of a 16- or 32-bit RGB format into BMP rows behind
// the header of `buffer` (bottom row first, blue, green, red). False for a
// format it cannot read.
bool ConvertSurfaceToBmp(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& buffer);
// "d-mm-yy_hh-mm-ss" of the local time: 5-03-07_14-22-09.
std::string ScreenshotTimeText(std::time_t when);

class CaptureClass {
 public:
  // The text value of a key of the scripts' settings table "ini".
  using SettingReader = std::function<std::string(const std::string& key)>;
  static std::string ScriptSetting(const std::string& key);
  // What the render root's capture object reads its settings with.
  static SettingReader RootSettings;

  // Fatal when one exists already, when the texture cannot be read, when the
  // rate is not above 0 or a used folder is empty. Frame capture uses one to
  // three devices; with any other count it writes nothing.
  CaptureClass(IDirect3DTexture9* texture, SettingReader settings = ScriptSetting);
  ~CaptureClass();  // stops the worker and waits for every thread
  CaptureClass(const CaptureClass&) = delete;
  CaptureClass& operator=(const CaptureClass&) = delete;
  static CaptureClass* Instance() { return instance_; }

  void BeginCapture();
  void EndCapture();  // returns at once; the last files may still be written
  // Waits until the worker and every save thread have ended, so that no file
  // is cut short when the process ends. Shutdown calls it after EndCapture.
  void FinishWrites();
  // Main thread, after the frame was copied into the capture texture: while
  // capturing, the texture is read into memory of our own, which is all the
  // capture threads touch.
  void TakeFrame();
  // Main thread, after Present: writes one screenshot.
  void BeginScreenshot();
  std::string GetFrameNumberText();  // six digits at least; takes the next number

  bool CaptureSwitchedOff() const;  // the setting "capture_init" is "0"
  bool IsCapturing() const { return capturing_; }
  uint32_t Skipped() const { return skipped_; }
  int32_t DeviceCount() const { return deviceCount_; }
  float Interval() const { return interval_; }
  const std::string& RunFolder(int device) const { return runFolders_[device]; }
  std::string ScreenshotFolder = "screenshots";

 private:
  int32_t usedDevices() const;  // the device count, or 0 when it is not 1 to 3
  void workerLoop();
  void captureTick(float elapsedUs);
  void saveFrame(int device, std::string folder);
  // Reads the locked texture into buffer `device`; false when it cannot.
  bool lockAndConvert(int device);
  bool writeFile(int device, const std::string& path);

  static CaptureClass* instance_;

  SettingReader settings_;
  IDirect3DTexture9* texture_;
  D3DSURFACE_DESC surfaceDesc_{};
  int32_t deviceCount_ = 3;
  int32_t fps_ = 10;
  float interval_ = 100000.0f;
  std::array<std::string, kCaptureDevices> configuredFolders_;
  std::array<std::string, kCaptureDevices> runFolders_;
  std::array<std::vector<uint8_t>, kCaptureDevices> buffers_;
  std::array<std::atomic<bool>, kCaptureDevices> busy_{};

  std::atomic<bool> capturing_{false};
  std::atomic<bool> stop_{true};
  std::atomic<int64_t> lastCounter_{0};
  int64_t beginCounter_ = 0;
  std::atomic<uint32_t> skipped_{0};
  std::atomic<uint32_t> frameCounter_{0};
  uint32_t framesAtRunStart_ = 0;
  float frameTimer_ = 0.0f;  // microseconds until the next frame is due; the worker's own

  // The capture-texture lock: the frame copy in memory and its writers and
  // readers never overlap.
  std::mutex frameLock_;
  std::vector<uint8_t> frame_;
  int32_t framePitch_ = 0;
  bool frameReady_ = false;

  std::thread worker_;
  std::array<std::thread, kCaptureDevices> saveThreads_;  // started and joined by the worker only
};
