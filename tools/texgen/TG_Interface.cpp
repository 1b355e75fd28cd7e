/*
 * Draws the two mouse cursor images pixel by pixel, from distances to lines and a circle. Both
 * painters work out a brightness at the pixel's centre, let grey tint it, and encode the result as
 * a 24-bit bitmap in which unlit pixels are black. The shapes use fixed pixel coordinates, so a
 * different kSize would not scale them.
 */
#include "tools/texgen/TG_Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace texgen {

namespace {

constexpr uint32_t kSize = 32;

uint32_t grey(double level, double r, double g, double b) {
  const auto channel = [&](double k) { return uint32_t(std::lround(std::clamp(level * k, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// The distance from (px, py) to the segment (ax, ay)-(bx, by).
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  // Clamping t makes points beyond an end measure to that end. The two ends must differ, as the
  // squared length is the divisor.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

}  // namespace

DemoTexture PaintCursorArrow() {
  std::vector<uint32_t> argb(kSize * kSize);
  // A pale arrow with a bright outline: inside the triangle (0,0), (0,22),
  // (15,16), plus a short tail.
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const double px = x + 0.5;
      const double py = y + 0.5;
      const double edge = std::min({segmentDistance(px, py, 0, 0, 0, 22), segmentDistance(px, py, 0, 0, 16, 16),
                                    segmentDistance(px, py, 0, 22, 16, 16)});
      // Below the diagonal and above the edge from (0,22) to (16,16), multiplied out to avoid a
      // division: at py = 19 the row is filled up to px = 8.
      const bool inside = px <= py && px * 6.0 <= (22.0 - py) * 16.0;
      const double tail = segmentDistance(px, py, 6, 18, 11, 28);
      double level = 0.0;
      if (inside) level = 0.55;
      // Set after the fill so that the outline and tail win over it.
      if (edge < 1.2 || tail < 1.6) level = 1.0;
      argb[size_t(y) * kSize + x] = grey(level, 0.75, 0.95, 1.0);
    }
  }
  return {"Textures/interface/cursor_arrow.bmp", EncodeBmp24(kSize, kSize, argb)};
}

DemoTexture PaintCursorCross() {
  std::vector<uint32_t> argb(kSize * kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const double dx = x + 0.5 - 16.0;
      const double dy = y + 0.5 - 16.0;
      const double ring = std::fabs(std::hypot(dx, dy) - 10.0);
      // The arms start 4 pixels out, which leaves the aiming point clear, and run to the image's
      // edge. Where they cross the ring, the ring's level wins.
      const bool arm = (std::fabs(dx) < 1.0 && std::fabs(dy) > 4.0) || (std::fabs(dy) < 1.0 && std::fabs(dx) > 4.0);
      const double level = ring < 1.0 ? 1.0 : (arm ? 0.9 : 0.0);
      argb[size_t(y) * kSize + x] = grey(level, 1.0, 0.85, 0.4);
    }
  }
  return {"Textures/interface/cursor_cross.bmp", EncodeBmp24(kSize, kSize, argb)};
}

}  // namespace texgen
