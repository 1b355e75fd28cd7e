// Tests that run the program on the OpenGL device and read the screenshot it
// wrote: the driver kept loaded through the shutdown, and the engine's 24-bit
// BMP read pixel by pixel.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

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

// A 24-bit BMP file as the engine writes it: rows bottom-up, blue first.
class Bmp {
 public:
  explicit Bmp(std::string data) : data_(std::move(data)) {}
  uint32_t Field(size_t at, int bytes) const {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data_[at + i]);
    return value;
  }
  uint32_t Width() const { return Field(18, 4); }
  uint32_t Height() const { return Field(22, 4); }
  // Pixel (x, y) counted from the top left.
  Rgb Pixel(uint32_t x, uint32_t y) const {
    const size_t rowBytes = (Width() * 3 + 3) / 4 * 4;
    const size_t at = 54 + (Height() - 1 - y) * rowBytes + x * 3;
    return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]), static_cast<uint8_t>(data_[at])};
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace vesk_test
