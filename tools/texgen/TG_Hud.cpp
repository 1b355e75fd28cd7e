#include "tools/texgen/TG_Hud.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace texgen {

namespace {

uint32_t white(double level) {
  const uint32_t c = uint32_t(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
  return 0xFF000000u | c << 16 | c << 8 | c;
}

// Pixel centres of a size x size image, lit where `shape` answers a level.
template <typename Shape>
DemoTexture paint(const char* path, uint32_t size, Shape&& shape) {
  std::vector<uint32_t> argb(size_t(size) * size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) argb[size_t(y) * size + x] = white(shape(x + 0.5, y + 0.5));
  return {path, EncodeBmp24(size, size, argb)};
}

}  // namespace

DemoTexture PaintMarkerFrame() {
  // Brackets 3 pixels thick and 18 long at each corner, one pixel in from
  // the edge so a wrapping sampler keeps the rim dark.
  return paint("Textures/interface/hud_frame.bmp", 64, [](double x, double y) {
    const double ex = std::min(x, 64.0 - x);
    const double ey = std::min(y, 64.0 - y);
    const bool bracket =
        (ex > 1.0 && ex < 4.0 && ey > 1.0 && ey < 19.0) || (ey > 1.0 && ey < 4.0 && ex > 1.0 && ex < 19.0);
    return bracket ? 1.0 : 0.0;
  });
}

DemoTexture PaintMarkerActiveFrame() {
  return paint("Textures/interface/hud_frame_active.bmp", 64, [](double x, double y) {
    const double ex = std::min(x, 64.0 - x);
    const double ey = std::min(y, 64.0 - y);
    const bool rim = ex > 1.0 && ey > 1.0 && (ex < 3.0 || ey < 3.0);
    const bool tick =
        (std::fabs(x - 32.0) < 1.5 && ey > 1.0 && ey < 9.0) || (std::fabs(y - 32.0) < 1.5 && ex > 1.0 && ex < 9.0);
    return rim || tick ? 1.0 : 0.0;
  });
}

DemoTexture PaintMarkerPointer() {
  // A filled arrowhead, tip at the top centre, over a short stem.
  return paint("Textures/interface/hud_pointer.bmp", 32, [](double x, double y) {
    const double dx = std::fabs(x - 16.0);
    const bool head = y > 2.0 && y < 18.0 && dx < (y - 2.0) * 0.75;
    const bool stem = y >= 18.0 && y < 29.0 && dx < 3.0;
    return head || stem ? 1.0 : 0.0;
  });
}

DemoTexture PaintLockPointer() {
  return paint("Textures/interface/hud_lock.bmp", 32, [](double x, double y) {
    const double d = std::fabs(x - 16.0) + std::fabs(y - 16.0);
    return (d > 11.0 && d < 14.0) || d < 3.0 ? 1.0 : 0.0;
  });
}

std::vector<DemoTexture> PaintHudMarkerTextures() {
  return {PaintMarkerFrame(), PaintMarkerActiveFrame(), PaintMarkerPointer(), PaintLockPointer()};
}

}  // namespace texgen
