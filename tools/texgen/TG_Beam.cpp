#include "tools/texgen/TG_Beam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace texgen {

namespace {

using Painter = std::function<double(double u, double v)>;  // a brightness or an opacity, 0..1

uint32_t channel(double value) {
  return uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Brightness k times the colour, as a 24-bit file.
DemoTexture paintColour(const std::string& path, uint32_t width, uint32_t height, double r, double g, double b,
                        const Painter& painter) {
  std::vector<uint32_t> argb(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const double k = painter((x + 0.5) / width, (y + 0.5) / height);
      argb[size_t(y) * width + x] = 0xFF000000u | channel(r * k) << 16 | channel(g * k) << 8 | channel(b * k);
    }
  return {path, EncodeBmp24(width, height, argb)};
}

// A beam across u (its width), the same along v: a white-hot core in a coloured halo.
Painter beam() {
  return [](double u, double) {
    const double d = std::fabs(u - 0.5) * 2.0;
    return std::pow(std::max(0.0, 1.0 - d), 2.0);
  };
}

}  // namespace

std::vector<DemoTexture> MakeBeamTextures() {
  std::vector<DemoTexture> textures;
  textures.push_back(paintColour("Textures/FX/laser.bmp", 32, 8, 1.0, 0.35, 0.25, beam()));
  textures.push_back(paintColour("Textures/FX/laser_green.bmp", 32, 8, 0.35, 1.0, 0.4, beam()));
  textures.push_back(paintColour("Textures/FX/glow.bmp", 32, 32, 0.6, 0.85, 1.0, [](double u, double v) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    return std::pow(1.0 - d, 2.0);
  }));
  // A scorch mark: a dark, ragged disc that fades out at its rim (alpha kept).
  std::vector<uint32_t> scorch(32 * 32);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const double u = (x + 0.5) / 32, v = (y + 0.5) / 32;
      const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
      const double ragged = 0.85 + 0.15 * std::sin(std::atan2(v - 0.5, u - 0.5) * 7.0);
      const double opacity = std::clamp((ragged - d) * 3.0, 0.0, 1.0);
      const double shade = 0.08 + 0.12 * d;
      scorch[size_t(y) * 32 + x] =
          channel(opacity) << 24 | channel(shade) << 16 | channel(shade * 0.9) << 8 | channel(shade * 0.8);
    }
  textures.push_back({"Textures/FX/defect.dds", EncodeDds32(32, 32, scorch)});  // the scorch's shape is its alpha
  return textures;
}

}  // namespace texgen
