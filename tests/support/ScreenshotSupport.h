// Tests that run the program on the OpenGL device and read the screenshot it
// wrote: the driver kept loaded through the shutdown, and the engine's 24-bit
// BMP read pixel by pixel.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/PL_D3DXMath.h"
#include "platform/PL_Files.h"
#include "render/RE_Engine.h"

namespace vesk_test {

// The shutdown unloads the OpenGL driver, which leaves blocks behind; kept
// loaded, they keep its name for the leak checker's suppression.
inline void KeepOpenGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline std::string Describe(const Rgb& c) {
  std::ostringstream text;
  text << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  return text.str();
}

// The colour the render root clears the screen to.
inline bool IsClearColour(const Rgb& c) {
  return c.r == 0x0D && c.g == 0x1A && c.b == 0x26;
}

// A 24-bit BMP file as the engine writes it: rows bottom-up, blue first. A
// short or missing file reads as size 0 with no pixels.
class Bmp {
 public:
  explicit Bmp(std::string data, std::string fileName = "") : data_(std::move(data)), fileName_(std::move(fileName)) {}
  uint32_t Field(size_t at, int bytes) const {
    if (at + bytes > data_.size()) return 0;
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data_[at + i]);
    return value;
  }
  uint32_t Width() const { return Field(18, 4); }
  uint32_t Height() const { return Field(22, 4); }
  // Pixel (x, y) counted from the top left; rgb(-1, -1, -1) outside the
  // picture.
  Rgb Pixel(uint32_t x, uint32_t y) const {
    const size_t rowBytes = (Width() * 3 + 3) / 4 * 4;
    const size_t at = 54 + (Height() - 1 - static_cast<size_t>(y)) * rowBytes + x * 3;
    if (x >= Width() || y >= Height() || at + 3 > data_.size()) return {-1, -1, -1};
    return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]), static_cast<uint8_t>(data_[at])};
  }
  const std::string& Data() const { return data_; }
  const std::string& FileName() const { return fileName_; }

 private:
  std::string data_;
  std::string fileName_;
};

// The captures in a folder, in the order of their names (the engine names
// them by time); none when there is no such folder.
inline std::vector<Bmp> ReadCaptures(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Bmp> captures;
  for (const fs::path& file : files) {
    std::string data;
    if (!platform::ReadWholeFile(file.string(), data)) ADD_FAILURE() << "cannot read " << file;
    captures.emplace_back(std::move(data), file.filename().string());
  }
  return captures;
}

// A demo fighter from the ships registry under the render root, standing at
// the point; none when the registry has no "fighter".
inline TBaseRenderUnit* PlaceFighter(const std::string& name, const D3DXVECTOR3& at) {
  TBaseRenderUnit* ship = gEngine->CreateShipBRU("fighter", name);
  if (!ship) return nullptr;
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, at.x, at.y, at.z);
  ship->SetLocalMatrix(place);
  ship->SmartTransform(nullptr);
  return ship;
}

}  // namespace vesk_test
