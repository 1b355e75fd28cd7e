/*
 * Paints the station hub's wall texture: eight bands of eight grey panels with dark seams and lit
 * windows. Every choice that looks random comes from a fixed hash of the position, so each run
 * gives the same picture.
 */
#include "tools/texgen/TG_Station.h"

#include <algorithm>
#include <cmath>

namespace texgen {

namespace {

uint32_t grey(double r, double g, double b) {
  const auto channel = [](double x) { return uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A fixed hash in 0..1, the same on every machine.
double hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 2654435761u ^ y * 2246822519u ^ 0x5bd1e995u;
  h = (h ^ (h >> 15)) * 2246822519u;
  h ^= h >> 13;
  return (h & 0xFFFF) / 65535.0;
}

}  // namespace

DemoTexture PaintStationHub() {
  // The pattern is laid out in cells of kScale pixels: sharp up close.
  constexpr uint32_t kScale = 2, kWidth = 128 * kScale, kHeight = 64 * kScale;
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t band = y / (8 * kScale), panel = x / (16 * kScale);
      const bool seam = y % (8 * kScale) == 0 || x % (16 * kScale) == 0;
      // The hash takes the cell and the band, not the pixel, so the 2 x 2 pixels of a window
      // agree. About six windows in ten are lit.
      const bool window =
          y % (8 * kScale) / kScale == 4 && x % (4 * kScale) / kScale == 2 && hash(x / kScale, band) > 0.4;
      // The first factor is one shade for a whole panel, the second a fine grain for each pixel.
      const double shade = (0.75 + 0.2 * hash(panel, band)) * (0.92 + 0.08 * hash(x, y));
      uint32_t colour = grey(0.58 * shade, 0.6 * shade, 0.63 * shade);
      if (seam) colour = grey(0.22, 0.23, 0.25);
      if (window) colour = grey(1.0, 0.86, 0.55);
      argb[size_t(y) * kWidth + x] = colour;
    }
  return {"Textures/station_hub.bmp", EncodeBmp24(kWidth, kHeight, argb)};
}

}  // namespace texgen
