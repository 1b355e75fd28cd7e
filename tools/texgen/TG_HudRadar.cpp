/*
 * Builds the radar, minimap, indicator, noise, bar and list textures as one list. Each entry gives
 * PaintTexture a function that turns a pixel into an ARGB colour, from u and v in 0..1 at the
 * pixel's centre or from its whole-number x and y. The path's ending decides the format: ".dds"
 * keeps the alpha, while ".bmp" loses it, so those painters pass 1. Many painters stretch u and v
 * to -1..1 around the centre and draw their lines with band, whose soft edge is given in the same
 * units as the distance.
 */
#include "tools/texgen/TG_HudRadar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace texgen {

namespace {

// Alpha comes first. Clamping here lets painters add up overlapping lights without a channel
// spilling into its neighbour.
uint32_t argb(double a, double r, double g, double b) {
  const auto channel = [](double k) { return uint32_t(std::lround(std::clamp(k, 0.0, 1.0) * 255.0)); };
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// 1 inside the band of half-width `width` around `radius`, fading over a pixel's worth.
double band(double distance, double radius, double width, double pixel) {
  // The level is one half exactly at the band's edge. With radius 0.7, width 0.15 and pixel 0.12
  // it is full up to 0.79, 0.5 at 0.85 and zero from 0.91. A width under half a pixel never
  // reaches full level.
  return std::clamp((width - std::fabs(distance - radius)) / pixel + 0.5, 0.0, 1.0);
}

// A small hash for the noise frames: the same picture on every run.
double hash(uint32_t x, uint32_t y, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so the result does not depend on the platform; the
  // low 16 bits become 0..1, both ends included.
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// The indicator's sign, one per index: a ring, a bar, a cross or a triangle
// in the colour of its group (warnings red, modes green, messages blue).
uint32_t indicatorPixel(int index, double u, double v) {
  const double x = u * 2.0 - 1.0;
  const double y = v * 2.0 - 1.0;
  const double r = std::hypot(x, y);
  double shape = 0.0;
  // The sign repeats every 4 indices and the brightness below every 7, so no two of the 28 lights
  // share both.
  switch (index % 4) {
    case 0:
      shape = band(r, 0.6, 0.15, 0.1);
      break;
    case 1:
      shape = std::fabs(y) < 0.25 && std::fabs(x) < 0.75 ? 1.0 : 0.0;
      break;
    case 2:
      shape = (std::fabs(x - y) < 0.25 || std::fabs(x + y) < 0.25) && r < 0.85 ? 1.0 : 0.0;
      break;
    default:
      // v grows downwards, so the tip is at the top and the base, at y = 0.7, is 0.84 to each
      // side.
      shape = y > -0.7 && y < 0.7 && std::fabs(x) < (y + 0.7) * 0.6 ? 1.0 : 0.0;
      break;
  }
  // The larger of the two offsets is constant along a square, which makes this a square border.
  const double frame = band(std::max(std::fabs(x), std::fabs(y)), 0.92, 0.06, 0.1);
  // The border is dimmed in colour but keeps its full alpha in the returns below. The brightness
  // factor runs from 0.7 to 1; index 5 gets 0.95.
  const double level = std::max(shape, frame * 0.6) * (0.7 + 0.3 * (index % 7) / 6.0);
  // The red test must come first: index 25 would otherwise fall into the blue range from 23 up.
  // What is left, 9 to 12, 15 and 18 to 22, is green.
  if (index < 9 || index == 13 || index == 14 || index == 16 || index == 17 || index == 25)
    return argb(std::max(shape, frame), level, level * 0.25, level * 0.2);
  if (index >= 23) return argb(std::max(shape, frame), level * 0.35, level * 0.6, level);
  return argb(std::max(shape, frame), level * 0.3, level, level * 0.4);
}

}  // namespace

std::vector<DemoTexture> MakeHudRadarTextures() {
  std::vector<DemoTexture> textures;
  // The radar's back: a dim disc with range rings and a cross, clear outside.
  textures.push_back(
      PaintTexture("Textures/interface/hud_radar_back.dds", 128, 128, [](double u, double v, uint32_t, uint32_t) {
        const double x = u * 2.0 - 1.0;
        const double y = v * 2.0 - 1.0;
        const double r = std::hypot(x, y);
        if (r > 1.0) return argb(0, 0, 0, 0);
        // A pixel is 2/128, about 0.016, in these units. The rim fades out at 0.998, before the
        // cut at 1, and the cross is two pixels wide, as the centres nearest the axis lie at
        // 0.0078.
        const double lines = std::max({band(r, 0.97, 0.02, 0.016), band(r, 0.5, 0.01, 0.016) * 0.6,
                                       std::fabs(x) < 0.008 ? 0.5 : 0.0, std::fabs(y) < 0.008 ? 0.5 : 0.0});
        return argb(0.45 + 0.55 * lines, 0.1 + 0.3 * lines, 0.25 + 0.6 * lines, 0.2 + 0.4 * lines);
      }));
  // Blips: a soft dot, a ring for the selected object, a diamond for waypoints.
  textures.push_back(
      PaintTexture("Textures/interface/hud_radar_dot.dds", 16, 16, [](double u, double v, uint32_t, uint32_t) {
        const double r = std::hypot(u * 2.0 - 1.0, v * 2.0 - 1.0);
        // The colour stays white where the alpha is zero, so only the alpha shapes the dot: full
        // up to r = 0.25 and gone at 0.875.
        return argb(std::clamp(1.4 - r * 1.6, 0.0, 1.0), 1, 1, 1);
      }));
  textures.push_back(
      PaintTexture("Textures/interface/hud_radar_selected.dds", 16, 16, [](double u, double v, uint32_t, uint32_t) {
        const double r = std::hypot(u * 2.0 - 1.0, v * 2.0 - 1.0);
        return argb(std::max(band(r, 0.7, 0.15, 0.12), r < 0.3 ? 1.0 : 0.0), 1, 1, 1);
      }));
  textures.push_back(
      PaintTexture("Textures/interface/hud_radar_waypoint.dds", 16, 16, [](double u, double v, uint32_t, uint32_t) {
        // A sum of offsets instead of a radius gives the diamond.
        const double d = std::fabs(u * 2.0 - 1.0) + std::fabs(v * 2.0 - 1.0);
        return argb(band(d, 0.65, 0.18, 0.12), 1, 1, 1);
      }));
  // The minimap: a dark field with a grid and a few lit sectors.
  textures.push_back(
      PaintTexture("Textures/interface/hud_minimap.bmp", 128, 128, [](double u, double v, uint32_t x, uint32_t y) {
        // Testing whole pixel numbers keeps the lines exactly one pixel wide, 16 apart.
        const bool grid = x % 16 == 0 || y % 16 == 0;
        const double sector = std::hypot(u - 0.3, v - 0.6) < 0.12 || std::hypot(u - 0.7, v - 0.3) < 0.08 ? 0.25 : 0.0;
        const double level = (grid ? 0.35 : 0.08) + sector;
        return argb(1, level * 0.5, level, level * 0.8);
      }));
  // The demo arena's minimap: 25 world units a map pixel, the station at the
  // centre, its zone, the dock west of it, the patrol anchors and the raiders'
  // turret platform, on a grid of 500 units.
  textures.push_back(
      PaintTexture("Textures/interface/minimap_demo.bmp", 256, 256, [](double u, double v, uint32_t, uint32_t) {
        constexpr double kUnitsPerImage = 192.0 * 25.0;  // the map's 192 pixels
        const double x = (u - 0.5) * kUnitsPerImage;
        // v runs down the image and world y runs up, hence the swapped sign.
        const double y = (0.5 - v) * kUnitsPerImage;
        // One texture pixel covers 4800 / 256 = 18.75 world units; the bands below take it as
        // their soft edge.
        const double pixel = kUnitsPerImage / 256.0;
        const double r = std::hypot(x, y);
        // Adding 250 puts each multiple of 500 in the middle of the fmod range, away from its
        // wrap, so both sides of a line are drawn: x = 500 gives 750 mod 500 = 250, right on the
        // line.
        const double grid = std::max(band(std::fmod(std::fabs(x) + 250.0, 500.0), 250.0, pixel * 0.5, pixel),
                                     band(std::fmod(std::fabs(y) + 250.0, 500.0), 250.0, pixel * 0.5, pixel));
        const double zone = band(r, 2000.0, pixel * 0.6, pixel);
        const double station = std::clamp((260.0 - r) / pixel, 0.0, 1.0);
        const double dock = std::fabs(x + 700.0) < 90.0 && std::fabs(y) < 90.0 ? 1.0 : 0.0;
        double anchors = 0.0;
        // Taking the maximum keeps the anchors from adding up with each other.
        for (const auto& [ax, ay] : {std::pair{1500.0, 0.0}, {0.0, 1500.0}, {0.0, -1500.0}})
          anchors = std::max(anchors, band(std::fabs(x - ax) + std::fabs(y - ay), 110.0, pixel * 0.7, pixel));
        const double platform = std::hypot(x - 900.0, y + 700.0) < 110.0 ? 1.0 : 0.0;
        const double red = 0.05 + grid * 0.12 + station * 0.55 + anchors * 0.7 + platform * 0.8;
        const double green = 0.1 + grid * 0.25 + zone * 0.45 + station * 0.6 + dock * 0.8 + anchors * 0.6;
        const double blue = 0.12 + grid * 0.3 + zone * 0.5 + station * 0.7 + dock * 0.9 + platform * 0.2;
        return argb(1, red, green, blue);
      }));
  for (int index = 0; index < 28; ++index) {
    // Numbers are padded to two digits, "00" to "27".
    const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
    textures.push_back(
        PaintTexture("Textures/interface/hud_ind_" + number + ".dds", 16, 16,
                     [index](double u, double v, uint32_t, uint32_t) { return indicatorPixel(index, u, v); }));
  }
  for (uint32_t frame = 0; frame < 4; ++frame)
    textures.push_back(PaintTexture("Textures/interface/hud_noise_" + std::to_string(frame) + ".bmp", 64, 64,
                                    [frame](double, double, uint32_t x, uint32_t y) {
                                      // The frame number seeds the hash, so the four pictures
                                      // differ from each other but not between runs.
                                      const double level = hash(x, y, frame + 1) * 0.8;
                                      return argb(1, level * 0.7, level, level * 0.8);
                                    }));
  textures.push_back(PaintTexture("Textures/interface/hud_bar.bmp", 32, 8, [](double, double v, uint32_t, uint32_t) {
    // Brightest along the middle row and the same along u, so the bar's length does not alter its
    // look.
    const double level = 0.75 + 0.25 * std::sin(v * 3.14159265358979);
    return argb(1, level, level, level);
  }));
  textures.push_back(
      PaintTexture("Textures/interface/hud_list_body.dds", 128, 16,
                   [](double u, double, uint32_t, uint32_t) { return argb(0.35 * (1.0 - u * 0.7), 0.15, 0.3, 0.45); }));
  textures.push_back(
      PaintTexture("Textures/interface/hud_list_foot.dds", 128, 16, [](double u, double v, uint32_t, uint32_t) {
        // The last three of the 16 rows form a stronger line under the entry.
        const double edge = v > 0.8 ? 0.9 : 0.35;
        return argb(edge * (1.0 - u * 0.7), 0.2, 0.45, 0.65);
      }));
  return textures;
}

}  // namespace texgen
