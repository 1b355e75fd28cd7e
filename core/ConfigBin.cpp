/*
 * Packs the settings record into a fixed 562-byte image and unpacks it field by field at set byte
 * offsets, so the struct's own padding does not matter. Reading goes from the file and size checks
 * to the decoder, which fills the record before the range check judges it. The encoder and the
 * decoder spell out the same offsets separately: a field moved in one must move in the other.
 */
#include "core/ConfigBin.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/PL_Files.h"

TConfigRecord gConfig;

namespace {

// Shifting out the lowest byte first gives the same file on whatever machine runs this, and lets a
// value start at an odd offset such as 7. 1024 is 0x400 and is stored as 00 04 00 00.
void putU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) {
  // The casts come before the shifts: a bare byte would be promoted to a signed int, and 0x80 or
  // more shifted by 24 reaches its sign bit.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

int32_t getI32(const uint8_t* at) {
  return static_cast<int32_t>(getU32(at));
}

}  // namespace

void SetDefaultConfig(TConfigRecord& config) {
  config = TConfigRecord();
  config.adapter = -1;
  config.deviceType = 1;
  config.width = 1024;
  config.height = 768;
  config.backBufferFormat = 22;
  config.refreshRate = 60;
  config.textureSizeDivisor = 0;
  config.nozzles = 1;
}

std::array<uint8_t, kConfigFileSize> EncodeConfig(const TConfigRecord& config) {
  // Zeroed first, because the copy below writes just the description's characters: the rest of its
  // field, terminator included, comes from here.
  std::array<uint8_t, kConfigFileSize> bytes{};
  uint8_t* b = bytes.data();
  putU32(b + 0, static_cast<uint32_t>(config.adapter));
  b[4] = config.fullScreen;
  b[5] = config.unused5;
  b[6] = config.soundOn;
  putU32(b + 7, static_cast<uint32_t>(config.deviceType));
  putU32(b + 11, config.width);
  putU32(b + 15, config.height);
  putU32(b + 19, static_cast<uint32_t>(config.refreshRate));
  putU32(b + 23, static_cast<uint32_t>(config.backBufferFormat));
  putU32(b + 27, config.unused27);
  putU32(b + 31, static_cast<uint32_t>(config.depthFormat));
  // The terminating zero always fits: at most 512 characters are stored.
  std::memcpy(b + 35, config.adapterDescription.data(),
              std::min(config.adapterDescription.size(), kAdapterDescriptionSize - 1));
  putU32(b + 548, static_cast<uint32_t>(config.textureSizeDivisor));
  b[552] = config.nozzles;
  b[553] = config.debugView;
  b[554] = config.showBSpheres;
  b[555] = config.unused555;
  b[556] = config.logTxt;
  b[557] = config.memLog;
  putU32(b + 558, static_cast<uint32_t>(config.multisample));
  return bytes;
}

ConfigReadResult DecodeConfig(const uint8_t* data, size_t size, TConfigRecord& config) {
  config = TConfigRecord();
  // Past this test the fixed offsets, the last ending at 558 + 4 = 562, are in bounds, so no later
  // read checks again. The record is already cleared, so a wrong size leaves zeros and not earlier
  // settings.
  if (size != kConfigFileSize) return ConfigReadResult::WrongSize;
  config.adapter = getI32(data + 0);
  config.fullScreen = data[4];
  config.unused5 = data[5];
  config.soundOn = data[6];
  config.deviceType = getI32(data + 7);
  config.width = getU32(data + 11);
  config.height = getU32(data + 15);
  config.refreshRate = getI32(data + 19);
  config.backBufferFormat = getI32(data + 23);
  config.unused27 = getU32(data + 27);
  config.depthFormat = getI32(data + 31);
  // Read within the field: a description without its zero stops at the field's end.
  const char* description = reinterpret_cast<const char*>(data + 35);
  config.adapterDescription.assign(description, strnlen(description, kAdapterDescriptionSize));
  config.textureSizeDivisor = getI32(data + 548);
  config.nozzles = data[552];
  config.debugView = data[553];
  config.showBSpheres = data[554];
  config.unused555 = data[555];
  config.logTxt = data[556];
  config.memLog = data[557];
  config.multisample = getI32(data + 558);
  return ConfigProblem(config).empty() ? ConfigReadResult::Ok : ConfigReadResult::Invalid;
}

// Stops at the first problem, so a record with both sizes at 0 is told about its width alone. The
// sizes are unsigned: a stored -1 reads as 4294967295 and fails the upper bound.
std::string ConfigProblem(const TConfigRecord& config) {
  const std::string sizes = " (1 to " + std::to_string(kMaxConfigScreenSize) + " can be played)";
  if (config.width == 0 || config.width > kMaxConfigScreenSize)
    return "the width is " + std::to_string(config.width) + sizes;
  if (config.height == 0 || config.height > kMaxConfigScreenSize)
    return "the height is " + std::to_string(config.height) + sizes;
  if (config.fullScreen > 1)
    return "the full-screen switch is " + std::to_string(config.fullScreen) + " (0 windowed or 1 full screen)";
  if (config.deviceType != 1)
    return "the device type is " + std::to_string(config.deviceType) + " (1, hardware, is the one played)";
  return "";
}

ConfigReadResult ReadConfigFile(const std::string& path, TConfigRecord& config) {
  config = TConfigRecord();
  std::string resolved = platform::ResolvePath(path);
  if (!platform::FileExists(resolved)) return ConfigReadResult::Missing;
  std::ifstream file(resolved, std::ios::binary);
  if (!file) return ConfigReadResult::Missing;
  file.seekg(0, std::ios::end);
  std::streamoff size = file.tellg();
  // tellg gives -1 when the seek failed, which also ends here as a wrong size.
  if (size != static_cast<std::streamoff>(kConfigFileSize)) return ConfigReadResult::WrongSize;
  file.seekg(0);
  std::array<uint8_t, kConfigFileSize> bytes{};
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return ConfigReadResult::ShortRead;
  return DecodeConfig(bytes.data(), bytes.size(), config);
}

bool WriteConfigFile(const std::string& path, const TConfigRecord& config) {
  std::array<uint8_t, kConfigFileSize> bytes = EncodeConfig(config);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The flush pushes buffered bytes out before the stream is tested, so a failed open, write or
  // flush gives false.
  return static_cast<bool>(file.flush());
}
