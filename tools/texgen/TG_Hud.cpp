/*
 * Paints the small white marker and panel textures of the HUD, one function per picture. Each
 * painter hands a shape function to paint or paintClear, which calls it at every pixel centre, so
 * coordinates end in .5 and y grows downwards. The answered level becomes a grey value: paint
 * stores it as an opaque bitmap, paintClear also as alpha in a DDS. The shapes are written for
 * their fixed image size of 32, 64 or 128 pixels, so changing a size means redoing the numbers.
 */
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
  // EncodeBmp24 drops the alpha byte, so unlit pixels end up plain black. Unlike PaintTexture,
  // neither helper looks at the path, so the suffix must match the encoder.
  return {path, EncodeBmp24(size, size, argb)};
}

// The same, white with the level as alpha too: markers copied from a
// template draw alpha-blended, so the unlit part must be clear, not black.
template <typename Shape>
DemoTexture paintClear(const char* path, uint32_t size, Shape&& shape) {
  std::vector<uint32_t> argb(size_t(size) * size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) {
      const uint32_t lit = white(shape(x + 0.5, y + 0.5));
      // The blue byte serves as the level, as the three channels are equal: level 1 gives
      // 0xFFFFFFFF and level 0 gives 0.
      argb[size_t(y) * size + x] = (lit & 0xFFu) << 24 | (lit & 0x00FFFFFFu);
    }
  return {path, EncodeDds32(size, size, argb)};
}

}  // namespace

DemoTexture PaintMarkerFrame() {
  // Brackets 3 pixels thick and 18 long at each corner, one pixel in from
  // the edge so a wrapping sampler keeps the rim dark.
  return paintClear("Textures/interface/hud_frame.dds", 64, [](double x, double y) {
    // Folding x and y to the distance from the nearest edge lets one corner's test draw all four.
    const double ex = std::min(x, 64.0 - x);
    const double ey = std::min(y, 64.0 - y);
    const bool bracket =
        (ex > 1.0 && ex < 4.0 && ey > 1.0 && ey < 19.0) || (ey > 1.0 && ey < 4.0 && ex > 1.0 && ex < 19.0);
    return bracket ? 1.0 : 0.0;
  });
}

DemoTexture PaintMarkerActiveFrame() {
  return paintClear("Textures/interface/hud_frame_active.dds", 64, [](double x, double y) {
    const double ex = std::min(x, 64.0 - x);
    const double ey = std::min(y, 64.0 - y);
    // Pixel centres at 1.5 and 2.5 pass, so the rim is two pixels thick and leaves the outermost
    // pixel clear.
    const bool rim = ex > 1.0 && ey > 1.0 && (ex < 3.0 || ey < 3.0);
    // The folded ey and ex repeat each tick on the opposite side; centres 31.5 and 32.5 make it
    // two pixels wide.
    const bool tick =
        (std::fabs(x - 32.0) < 1.5 && ey > 1.0 && ey < 9.0) || (std::fabs(y - 32.0) < 1.5 && ex > 1.0 && ex < 9.0);
    return rim || tick ? 1.0 : 0.0;
  });
}

DemoTexture PaintMarkerPointer() {
  // A filled arrowhead, tip at the top centre, over a short stem.
  return paintClear("Textures/interface/hud_pointer.dds", 32, [](double x, double y) {
    const double dx = std::fabs(x - 16.0);
    // The half-width grows by 0.75 a row: at y = 3.5 it is 1.125, which lights two pixels, and at
    // y = 17.5 it lights 24.
    const bool head = y > 2.0 && y < 18.0 && dx < (y - 2.0) * 0.75;
    const bool stem = y >= 18.0 && y < 29.0 && dx < 3.0;
    return head || stem ? 1.0 : 0.0;
  });
}

DemoTexture PaintLockPointer() {
  return paintClear("Textures/interface/hud_lock.dds", 32, [](double x, double y) {
    // The sum of both offsets is constant along a diamond. At pixel centres it is a whole number,
    // so 12 and 13 form the outline, 1 and 2 the dot.
    const double d = std::fabs(x - 16.0) + std::fabs(y - 16.0);
    return (d > 11.0 && d < 14.0) || d < 3.0 ? 1.0 : 0.0;
  });
}

DemoTexture PaintGauge() {
  // The panels place their readouts along this curve (in 160 units: left
  // = 5 + 80 (1 - f)^2, top = 160 (1 - f)); the band lies just right of it.
  return paint("Textures/interface/hud_gauge.bmp", 128, [](double x, double y) {
    const double v = y / 128.0;
    // The curve in pixels, scaled from 160 units to 128: x = 4 at the top, 20 halfway down and 68
    // at the bottom. It must stay in step with the panels' formula.
    const double curve = (5.0 + 80.0 * v * v) * 128.0 / 160.0;
    const double d = x - curve;
    // The band is brightest at the top and falls to 0.35 at the bottom.
    return d > 2.0 && d < 12.0 ? 0.35 + 0.65 * (1.0 - v) : 0.0;
  });
}

DemoTexture PaintGunIcon() {
  return paint("Textures/interface/hud_gun.bmp", 32, [](double x, double y) {
    const bool body = y > 13.0 && y < 19.0 && x > 6.0 && x < 22.0;
    // The taper starts at the body's half-height, 3 at x = 22, and reaches zero at x = 28, so the
    // outline has no step.
    const bool tip = x >= 22.0 && x < 28.0 && std::fabs(y - 16.0) < 3.0 * (28.0 - x) / 6.0;
    return body || tip ? 1.0 : 0.0;
  });
}

DemoTexture PaintRocketIcon() {
  return paint("Textures/interface/hud_rocket.bmp", 32, [](double x, double y) {
    const bool body = y > 13.5 && y < 18.5 && x > 8.0 && x < 24.0;
    const bool nose = x >= 24.0 && x < 29.0 && std::fabs(y - 16.0) < 2.5 * (29.0 - x) / 5.0;
    // The fins spread towards the tail, from the body's 2.5 at x = 11 to 9 at x = 4.5.
    const bool fins = x > 4.0 && x < 11.0 && std::fabs(y - 16.0) < 2.5 + (11.0 - x);
    return body || nose || fins ? 1.0 : 0.0;
  });
}

DemoTexture PaintShieldIcon() {
  return paint("Textures/interface/hud_icon_shield.bmp", 32, [](double x, double y) {
    // A rounded-bottom shield: straight top, sides curving to a point.
    const double half = y < 14.0 ? 11.0 : 11.0 * std::sqrt(std::max(0.0, 1.0 - (y - 14.0) / 14.0));
    // The distance to the side is measured along the row. The max above keeps the root real in the
    // rows below y = 28, where its argument would be negative.
    const double inside = half - std::fabs(x - 16.0);
    const bool outline = y > 4.0 && y < 28.0 && inside > 0.0 && (inside < 2.5 || y < 6.5);
    return outline ? 1.0 : 0.0;
  });
}

DemoTexture PaintArmorIcon() {
  return paint("Textures/interface/hud_icon_armor.bmp", 32, [](double x, double y) {
    for (int plate = 0; plate < 3; ++plate) {
      // Tops at 6, 13.5 and 21 give three plates of five pixel rows each.
      const double top = 6.0 + plate * 7.5;
      if (y > top && y < top + 5.5 && x > 5.0 && x < 27.0) return 1.0;
    }
    return 0.0;
  });
}

DemoTexture PaintHullIcon() {
  return paint("Textures/interface/hud_icon_hull.bmp", 32, [](double x, double y) {
    const double dx = std::fabs(x - 16.0);
    const bool fuselage = dx < 2.5 && y > 4.0 && y < 28.0;
    // The wings lose one pixel a side with each row down.
    const bool wings = y > 14.0 && y < 20.0 && dx < 13.0 - (y - 14.0);
    const bool tail = y > 24.0 && y < 28.0 && dx < 6.0;
    return fuselage || wings || tail ? 1.0 : 0.0;
  });
}

DemoTexture PaintDeflectionMark() {
  return paint("Textures/interface/hud_deflection.bmp", 32, [](double x, double y) {
    const double dx = x - 16.0;
    const double dy = y - 16.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    const bool ring = r > 8.0 && r < 10.5;
    // The ticks start at 11, just clear of the ring's outer radius of 10.5.
    const bool ticks = (std::fabs(dx) < 1.2 && std::fabs(dy) > 11.0 && std::fabs(dy) < 15.0) ||
                       (std::fabs(dy) < 1.2 && std::fabs(dx) > 11.0 && std::fabs(dx) < 15.0);
    return ring || ticks ? 1.0 : 0.0;
  });
}

// MakeDemoTextures takes this file's pictures from this list alone, so a new painter has to be
// added here.
std::vector<DemoTexture> PaintHudMarkerTextures() {
  return {PaintMarkerFrame(), PaintMarkerActiveFrame(), PaintMarkerPointer(), PaintLockPointer(),
          PaintGauge(),       PaintGunIcon(),           PaintRocketIcon(),    PaintShieldIcon(),
          PaintArmorIcon(),   PaintHullIcon(),          PaintDeflectionMark()};
}

}  // namespace texgen
