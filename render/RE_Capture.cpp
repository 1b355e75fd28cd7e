/*
 * Copies a texture's pixels and writes them out as numbered 24-bit BMP files, either as a timed
 * recording or as a single screenshot. During a recording, TakeFrame stores the latest picture,
 * while a worker thread decides when a save is due and gives it to a free slot, whose own thread
 * converts and writes it. A slot's busy flag guards its buffer from conversion to the end of the
 * write, and frameLock_ guards the stored picture. BeginCapture starts the worker, EndCapture only
 * signals it to stop, and FinishWrites or the destructor waits for the threads. Screenshots skip
 * the worker and run in the caller's thread through slot 0.
 */
#include "render/RE_Capture.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_System.h"

CaptureClass* CaptureClass::instance_ = nullptr;
CaptureClass::SettingReader CaptureClass::RootSettings = CaptureClass::ScriptSetting;

namespace {

// The worker starts at most one save each time it wakes, so this sleep caps a recording at about
// 33 files a second, whatever rate is set.
constexpr unsigned kWorkerSleepMs = 30;

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// 5- and 6-bit channels widened so that full scale stays full scale.
uint8_t widen5(uint32_t v) {
  // Repeats the top bits in the low ones: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132, where
  // a plain shift would stop at 248.
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t widen6(uint32_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

bool readableFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5;
}

}  // namespace

// BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets (15 + 3) & ~3 =
// 16.
uint32_t BmpRowBytes(uint32_t width) {
  return (width * 3 + 3) & ~3u;
}

std::vector<uint8_t> MakeBmpHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> header(kBmpHeaderSize, 0);
  header[0] = 'B';
  header[1] = 'M';
  put32(header, 10, kBmpHeaderSize);
  put32(header, 14, 40);
  put32(header, 18, width);
  // A positive height means the rows are stored bottom up, which is why ConvertSurfaceToBmp flips
  // the picture.
  put32(header, 22, height);
  put16(header, 26, 1);
  put16(header, 28, 24);
  return header;
}

// Fills only the pixel part of the buffer. The header must already be in its first kBmpHeaderSize
// bytes, as the constructor leaves it; the resize keeps those bytes. An unreadable format returns
// false with the buffer untouched.
bool ConvertSurfaceToBmp(D3DFORMAT format, const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height,
                         std::vector<uint8_t>& buffer) {
  if (!readableFormat(format)) return false;
  uint32_t rowBytes = BmpRowBytes(width);
  buffer.resize(kBmpHeaderSize + static_cast<size_t>(rowBytes) * height);
  for (uint32_t r = 0; r < height; ++r) {
    // The last surface row goes out first: with height 3, r = 0 reads row 2. Surface rows lie
    // pitch bytes apart, which can be more than the pixels need.
    const uint8_t* source = bits + static_cast<ptrdiff_t>(height - 1 - r) * pitch;
    uint8_t* out = buffer.data() + kBmpHeaderSize + static_cast<size_t>(r) * rowBytes;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) {
        // In memory these pixels already lie as blue, green, red, the order BMP wants; the fourth
        // byte is dropped.
        out[0] = source[x * 4];
        out[1] = source[x * 4 + 1];
        out[2] = source[x * 4 + 2];
        continue;
      }
      // Joins the two bytes low byte first. For example, 0xF800 in R5G6B5 has red 31 and the rest
      // 0, so it is written as 0, 0, 255.
      uint32_t v = source[x * 2] | (source[x * 2 + 1] << 8);
      if (format == D3DFMT_R5G6B5) {
        out[0] = widen5(v & 31);
        out[1] = widen6((v >> 5) & 63);
        out[2] = widen5((v >> 11) & 31);
      } else {
        out[0] = widen5(v & 31);
        out[1] = widen5((v >> 5) & 31);
        out[2] = widen5((v >> 10) & 31);
      }
    }
    for (uint32_t pad = width * 3; pad < rowBytes; ++pad, ++out) *out = 0;
  }
  return true;
}

// The month is counted from 0 and the year from 1900, hence the + 1 and % 100: 5 March 2024,
// 07:08:09 gives "5-03-24_07-08-09".
std::string ScreenshotTimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof(text), "%d-%02d-%02d_%02d-%02d-%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string CaptureClass::ScriptSetting(const std::string& key) {
  return script_GetString("ini." + key);
}

CaptureClass::CaptureClass(IDirect3DTexture9* texture, SettingReader settings)
    : settings_(std::move(settings)), texture_(texture) {
  if (instance_) {
    ReportError("Only one copy of CaptureClass may exists at time", "mhl");
    return;
  }
  for (auto& flag : busy_) flag = false;

  IDirect3DSurface9* surface = nullptr;
  CheckResult(texture_ ? texture_->GetSurfaceLevel(0, &surface) : D3DERR_INVALIDCALL, "_tex.GetSurfaceLevel(0,surf)",
              "mhl");
  if (surface) {
    CheckResult(surface->GetDesc(&surfaceDesc_), "surf.GetDesc(SurfDesc)", "mhl");
    surface->Release();
  }
  // The back buffer may be 16-bit: the conversion reads what it is given.
  if (!readableFormat(surfaceDesc_.Format))
    ReportError("CaptureClass.Init: surface format " + IntToText(surfaceDesc_.Format) + " cannot be captured", "mhl");
  // All slots get a header and full size, even those no recording uses, because a screenshot needs
  // buffer 0 when no capture device is set.
  for (int i = 0; i < kCaptureDevices; ++i) {
    buffers_[i] = MakeBmpHeader(surfaceDesc_.Width, surfaceDesc_.Height);
    buffers_[i].resize(kBmpHeaderSize + static_cast<size_t>(BmpRowBytes(surfaceDesc_.Width)) * surfaceDesc_.Height);
  }

  fps_ = zks2i(settings_("capture_fps"), "ini.capture_fps");
  deviceCount_ = zks2i(settings_("capture_num_devices"), "ini.capture_num_devices");
  // A rate of 0 or below would divide by zero.
  if (fps_ <= 0) ReportError("CaptureClass.Init: ini.capture_fps=" + IntToText(fps_) + ": must be above 0", "mhl");
  // Microseconds between saves: 25 fps gives 40000.
  interval_ = fps_ > 0 ? 1000000.0f / static_cast<float>(fps_) : 1000000.0f;
  for (int i = 0; i < kCaptureDevices; ++i) configuredFolders_[i] = settings_("capture_path_" + IntToText(i));
  for (int i = 0; i < usedDevices(); ++i) {
    if (configuredFolders_[i].empty())
      ReportError("CaptureClass.Init: CapturePaths[i]=\"\": ini[\"capture_path_X\"]", "mhl");
    runFolders_[i] = configuredFolders_[i];
  }
  instance_ = this;
}

// The worker is joined before the save threads because it is the one that starts them; in the
// other order a new one could appear after its slot was passed.
CaptureClass::~CaptureClass() {
  stop_ = true;
  capturing_ = false;
  if (worker_.joinable()) worker_.join();
  for (std::thread& thread : saveThreads_)
    if (thread.joinable()) thread.join();
  if (instance_ == this) instance_ = nullptr;
}

// A count outside 1 to kCaptureDevices is treated as no devices at all, not clamped.
int32_t CaptureClass::usedDevices() const {
  return deviceCount_ >= 1 && deviceCount_ <= kCaptureDevices ? deviceCount_ : 0;
}

// Read anew at each call. Only the exact text "0" switches capture off.
bool CaptureClass::CaptureSwitchedOff() const {
  return settings_("capture_init") == "0";
}

// The atomic step gives parallel saves and screenshots different numbers. The counter is not reset
// between runs, so numbering carries on.
std::string CaptureClass::GetFrameNumberText() {
  uint32_t number = frameCounter_.fetch_add(1);
  char text[16];
  std::snprintf(text, sizeof(text), "%06u", number);
  return text;
}

void CaptureClass::BeginCapture() {
  if (capturing_ || CaptureSwitchedOff()) return;
  // The worker of the previous run may still be in its last sleep.
  if (worker_.joinable()) worker_.join();
  int64_t now = 0;
  GetPerformanceCounter(now);
  std::string stamp = Int64ToText(now);
  lastCounter_ = now;
  for (int i = 0; i < usedDevices(); ++i) {
    // The stamp is appended directly, so a configured path "cap/" with stamp 123 becomes
    // "cap/123".
    std::string folder = configuredFolders_[i] + stamp;
    std::error_code error;
    // create_directory also returns false for a folder that already exists, so that case is
    // accepted by the second test. A real failure returns before any recording state is set.
    if (!std::filesystem::create_directory(folder, error) && !std::filesystem::is_directory(folder)) {
      ReportError("CaptureClass.BeginCapture: cannot create the folder \"" + folder + "\"", "");
      return;
    }
    runFolders_[i] = folder + "/";
  }
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    // Keeps the last picture of an earlier run from being saved as the first of this one.
    frameReady_ = false;
  }
  frameTimer_ = 0.0f;
  capturing_ = true;
  // Must be cleared before the thread starts, or workerLoop would end at once.
  stop_ = false;
  worker_ = std::thread([this] { workerLoop(); });
  skipped_ = 0;
  beginCounter_ = now;
  WriteLog("CAPTURE: TIMER(BEGIN): " + stamp);
}

// Does not wait: the worker may finish its current cycle and saves may still be writing. The
// measured time ends at the start of the worker's latest cycle, not at this call.
void CaptureClass::EndCapture() {
  if (!capturing_ || CaptureSwitchedOff()) return;
  capturing_ = false;
  stop_ = true;
  int64_t last = lastCounter_;
  double seconds = static_cast<double>(last - beginCounter_) / platform::kPerformanceFrequency;
  uint32_t total = frameCounter_;
  // The counter runs on across runs, so the total at the previous end is subtracted: 250 now and
  // 100 then make 150 frames, which over 6 seconds is 25 fps.
  uint32_t frames = total - framesAtRunStart_;
  // A run shorter than one counter tick has no rate.
  double fps = seconds > 0.0 ? frames / seconds : 0.0;
  WriteLog("CAPTURE: TIMER(END): " + Int64ToText(last) + ", TotalFrames: " + IntToText(total) +
           ", SkippedFramesNum: " + IntToText(skipped_) + ", average fps: " + FloatToText(fps));
  framesAtRunStart_ = total;
}

void CaptureClass::FinishWrites() {
  if (capturing_) return;  // only once recording has ended
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  for (std::thread& thread : saveThreads_)
    if (thread.joinable()) thread.join();
}

// The timer falls by the measured length of each cycle, sleep included, and rises by one interval
// per save. With an interval of 40000 and cycles of 30000 it settles into three saves in every
// four cycles, or 25 a second.
void CaptureClass::workerLoop() {
  float elapsedUs = 0.0f;
  while (!stop_) {
    int64_t cycleStart = 0;
    GetPerformanceCounter(cycleStart);
    lastCounter_ = cycleStart;
    captureTick(elapsedUs);
    platform::Sleep(kWorkerSleepMs);
    elapsedUs = MicrosecondsSince(cycleStart);
    frameTimer_ -= elapsedUs;
  }
}

void CaptureClass::captureTick(float elapsedUs) {
  // The first cycle has no measured time yet, so it never saves.
  if (elapsedUs == 0.0f || frameTimer_ > 0.0f) return;
  // Late frames are not made up by a burst: the timer moves on one interval.
  frameTimer_ += interval_;
  if (usedDevices() == 0) return;
  for (int i = 0; i < usedDevices(); ++i) {
    // Claims the slot in one atomic step, since a screenshot in another thread may be after slot 0
    // too.
    if (busy_[i].exchange(true)) continue;
    // Assigning to a std::thread that is still joinable would end the program.
    if (saveThreads_[i].joinable()) saveThreads_[i].join();  // its file is written: it is ending
    // The job keeps its own copy of the folder: the next run changes it.
    saveThreads_[i] = std::thread([this, i, folder = runFolders_[i]] { saveFrame(i, folder); });
    return;
  }
  // Every slot was busy. The timer has already moved on, so this frame is dropped rather than
  // retried.
  ++skipped_;
}

// Copies the pixels so that the save threads never touch the texture, which is locked only in the
// caller's thread.
void CaptureClass::TakeFrame() {
  if (!capturing_) return;
  if (!texture_) {
    ReportError("CaptureClass.CaptureFrame: tex=nil", "mhl");
    return;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(texture_->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
    ++skipped_;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    framePitch_ = locked.Pitch;
    frame_.assign(static_cast<const uint8_t*>(locked.pBits),
                  static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(locked.Pitch) * surfaceDesc_.Height);
    frameReady_ = true;
  }
  CheckResult(texture_->UnlockRect(0), "CaptureClass.CaptureFrame: surf.UnlockRect", "mhl");
}

// Conversions take turns under frameLock_, but the file is written outside it, so slow disk writes
// overlap and do not hold up TakeFrame. The stored picture stays ready after a save, so it is
// saved again if no newer one has arrived. A number is drawn only after a successful conversion,
// so skipped frames leave no gaps.
void CaptureClass::saveFrame(int device, std::string folder) {
  try {
    bool converted = false;
    {
      std::lock_guard<std::mutex> guard(frameLock_);
      if (frameReady_)
        converted = ConvertSurfaceToBmp(surfaceDesc_.Format, frame_.data(), framePitch_, surfaceDesc_.Width,
                                        surfaceDesc_.Height, buffers_[device]);
    }
    if (!converted)
      ++skipped_;  // no frame copied yet
    else
      writeFile(device, folder + GetFrameNumberText() + ".bmp");
    // Released only now because the buffer is in use until the file is written.
    busy_[device] = false;
  } catch (const std::exception&) {
    WriteLog("CAPTURE AV" + IntToText(device));
    ReportError("CAPTURE AV" + IntToText(device), "mhl");
  }
}

// The caller must have claimed the device's busy flag. Reads the texture directly rather than the
// stored picture, so it also works when nothing is being recorded.
bool CaptureClass::lockAndConvert(int device) {
  D3DLOCKED_RECT locked{};
  if (FAILED(texture_->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return false;
  {
    std::lock_guard<std::mutex> guard(frameLock_);
    ConvertSurfaceToBmp(surfaceDesc_.Format, static_cast<const uint8_t*>(locked.pBits), locked.Pitch,
                        surfaceDesc_.Width, surfaceDesc_.Height, buffers_[device]);
  }
  CheckResult(texture_->UnlockRect(0), "CaptureClass.CaptureFrame: surf.UnlockRect", "mhl");
  return true;
}

bool CaptureClass::writeFile(int device, const std::string& path) {
  // "wb" truncates: a shorter picture never keeps the tail of an older file.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written =
      file && std::fwrite(buffers_[device].data(), 1, buffers_[device].size(), file) == buffers_[device].size();
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  if (file && std::fclose(file) != 0) written = false;
  if (!written) WriteErrLog("CaptureClass: cannot write \"" + path + "\"");
  return written;
}

void CaptureClass::BeginScreenshot() {
  try {
    if (!texture_) {
      ReportError("CaptureClass.BeginScreenshot: tex=nil", "mhl");
      return;
    }
    std::error_code error;
    // The error is not checked here: without the folder, writeFile fails to open its file and logs
    // the path.
    std::filesystem::create_directories(ScreenshotFolder, error);
    // Buffer 0 is shared with the first capture device.
    while (busy_[0].exchange(true)) platform::Sleep(1);
    if (!lockAndConvert(0)) {
      ++skipped_;
    } else {
      // The frame number keeps two screenshots taken within the same second apart.
      writeFile(0, ScreenshotFolder + "/vesk_" + ScreenshotTimeText(std::time(nullptr)) + "_" + GetFrameNumberText() +
                       ".bmp");
    }
    busy_[0] = false;
  } catch (const std::exception&) {
    WriteLog("CAPTURE S AV0");
    ReportError("CAPTURE S AV0", "mhl");
  }
}

void RE_RegisterCaptureScriptFunctions() {
  RegisterScriptFunction<engine_Zk1>("engine_Zk1");
  RegisterScriptFunction<engine_Zk2>("engine_Zk2");
}
