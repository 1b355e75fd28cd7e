// The "config.bin" record: display, sound and diagnostic settings written by
// the set-up program, read once at start-up into gConfig. The file is a
// packed little-endian record of exactly 562 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kConfigFileSize = 562;
constexpr size_t kAdapterDescriptionSize = 513;  // zero-terminated within the field

struct TConfigRecord {
  int32_t adapter = 0;             // @0: -1 = default adapter, else match adapterDescription
  uint8_t fullScreen = 0;          // @4: 0 windowed, 1 full screen
  uint8_t unused5 = 0;             // @5
  uint8_t soundOn = 0;             // @6: 0 = the silent sound engine
  int32_t deviceType = 0;          // @7: Direct3D device type, 1 = hardware
  uint32_t width = 0;              // @11
  uint32_t height = 0;             // @15
  int32_t refreshRate = 0;         // @19: written by the defaults only
  int32_t backBufferFormat = 0;    // @23: Direct3D format number, 22 = X8R8G8B8
  uint32_t unused27 = 0;           // @27
  int32_t depthFormat = 0;         // @31: Direct3D format number
  std::string adapterDescription;  // @35, 513 bytes
  int32_t textureSizeDivisor = 0;  // @548
  uint8_t nozzles = 0;             // @552: engine jets on
  uint8_t debugView = 0;           // @553: bounding spheres only
  uint8_t showBSpheres = 0;        // @554
  uint8_t unused555 = 0;           // @555
  uint8_t logTxt = 0;              // @556: "log.txt" enabled
  uint8_t memLog = 0;              // @557: "memlog.xls" enabled
  int32_t multisample = 0;         // @558: Direct3D multisample type
};

extern TConfigRecord gConfig;

// TCore.SetDefaultConfig's content: adapter -1, device type 1, 1024x768,
// back-buffer format 22, refresh 60, nozzles on, everything else 0.
void SetDefaultConfig(TConfigRecord& config);

std::array<uint8_t, kConfigFileSize> EncodeConfig(const TConfigRecord& config);

enum class ConfigReadResult {
  Ok,
  Missing,    // no such file
  WrongSize,  // not exactly 562 bytes
  ShortRead,  // fewer bytes read than the file's size
  Invalid,    // ConfigProblem names what
};
constexpr uint32_t kMaxConfigScreenSize = 16384;  // the widest window or back buffer the game makes
// What in the record cannot be played, in words ("the width is 100000 (...)"),
// "" when nothing: a size of 0 or above kMaxConfigScreenSize, a full-screen
// switch but 0 or 1, a device type but 1 (hardware, the only one there is).
std::string ConfigProblem(const TConfigRecord& config);
// Decodes 562 bytes; a record that cannot be played (Invalid, `config` then
// holds what was read) is treated by callers like a wrong-sized file, so the
// set-up program can fix it.
ConfigReadResult DecodeConfig(const uint8_t* data, size_t size, TConfigRecord& config);
// Reads `path` (resolved like every file the engine opens) into `config`,
// which is cleared first. Anything but Ok means: run the set-up program.
ConfigReadResult ReadConfigFile(const std::string& path, TConfigRecord& config);
bool WriteConfigFile(const std::string& path, const TConfigRecord& config);
