#include "tools/texgen/TG_Effects.h"

#include <algorithm>
#include <cmath>

namespace texgen {

DemoTexture PaintJetTrail() {
  constexpr uint32_t kWidth = 8, kHeight = 32;
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const double v = (y + 0.5) / kHeight;
    const double k = std::pow(std::max(0.0, 1.0 - std::fabs(v - 0.5) * 2.0), 1.5);
    const auto channel = [k](double c) { return uint32_t(std::lround(std::clamp(c * k, 0.0, 1.0) * 255.0)); };
    const uint32_t colour = 0xFF000000u | channel(0.4) << 16 | channel(0.7) << 8 | channel(1.0);
    for (uint32_t x = 0; x < kWidth; ++x) argb[size_t(y) * kWidth + x] = colour;
  }
  return {"Textures/FX/jet_trail.bmp", EncodeBmp24(kWidth, kHeight, argb)};
}

}  // namespace texgen
