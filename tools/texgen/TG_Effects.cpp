#include "tools/texgen/TG_Effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace texgen {

// Across the ribbon (its rows): a white-hot core a fifth of its width,
// fading through blue into nothing at the edges, so the exhaust reads soft.
DemoTexture PaintJetTrail() {
  constexpr uint32_t kWidth = 8, kHeight = 64;
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const double d = std::fabs((y + 0.5) / kHeight - 0.5) * 2.0;
    const double halo = 0.55 * std::pow(std::max(0.0, 1.0 - d), 2.0);
    const double core = std::exp(-d * d * 40.0);
    const auto channel = [](double c) { return uint32_t(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    const uint32_t colour =
        0xFF000000u | channel(0.35 * halo + core) << 16 | channel(0.6 * halo + core) << 8 | channel(1.0 * halo + core);
    for (uint32_t x = 0; x < kWidth; ++x) argb[size_t(y) * kWidth + x] = colour;
  }
  return {"Textures/FX/jet_trail.bmp", EncodeBmp24(kWidth, kHeight, argb)};
}

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t rgbOf(double r, double g, double b, double a = 1.0) {
  const auto channel = [](double x) { return uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A fixed hash in 0..1, the same on every machine.
double hashAt(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFF) / 65535.0;
}

// Smooth value noise that wraps every `period` cells across u and v.
double valueNoise(double u, double v, int period, uint32_t seed) {
  const double x = u * period, y = v * period;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const auto at = [&](int cx, int cy) {
    return hashAt(((cx % period) + period) % period, ((cy % period) + period) % period, seed);
  };
  const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
  const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * smooth(fx);
  const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * smooth(fx);
  return top + (bottom - top) * smooth(fy);
}

double cloudNoise(double u, double v, uint32_t seed) {
  return 0.5 * valueNoise(u, v, 4, seed) + 0.3 * valueNoise(u, v, 8, seed + 1) + 0.2 * valueNoise(u, v, 16, seed + 2);
}

}  // namespace

std::vector<DemoTexture> MakeEffectTextures() {
  std::vector<DemoTexture> textures;
  // The gate's rim: u round the ring, v across it (inner edge to outer).
  // A hot line along its middle, dark at both edges, with twelve brighter nodes.
  textures.push_back(PaintTexture("Textures/FX/portal_rim.bmp", 128, 16, [](double u, double v, uint32_t, uint32_t) {
    const double across = std::pow(std::max(0.0, 1.0 - std::fabs(v - 0.5) * 2.0), 1.2);
    const double node = std::pow(0.5 + 0.5 * std::cos(u * kPi * 24.0), 8.0);
    const double k = across * (0.75 + 0.25 * node);
    const double hot = std::pow(across, 4.0);  // a white core along the middle
    return rgbOf(1.5 * (k * 0.5 + hot * 0.5 + node * across * 0.3), 1.5 * (k * 0.8 + hot * 0.2), 1.5 * k);
  }));
  // The iris: u round, v from the centre (0) out to the rim (1). Spiral arms
  // of blue light that brighten towards the rim, over a violet haze.
  textures.push_back(PaintTexture("Textures/FX/portal_iris.bmp", 128, 64, [](double u, double v, uint32_t, uint32_t) {
    const double arms = 0.5 + 0.5 * std::sin((u * 6.0 + v * 2.5) * 2.0 * kPi);
    const double gas = cloudNoise(u, v * 0.5, 71);
    const double radial = 0.45 + 0.55 * std::pow(v, 1.2);
    const double k = radial * (0.45 + 0.55 * arms * (0.5 + gas)) * std::min(1.0, (1.0 - v) * 10.0 + 0.3);
    return rgbOf(1.8 * k * 0.55, 1.8 * k * 0.78, 1.8 * k);
  }));
  // A range sphere's shell: u round it, v from pole to pole. Thin soft
  // lines of latitude and longitude over a faint haze, so the shell reads as
  // a marker and what lies behind shows through.
  textures.push_back(PaintTexture("Textures/FX/range_sphere.bmp", 128, 64, [](double u, double v, uint32_t, uint32_t) {
    const auto line = [](double t, double count) {
      const double d = std::fabs(t * count - std::round(t * count));
      return std::exp(-d * d * 60.0);
    };
    const double k = 0.08 + 0.55 * std::max(line(u, 16.0), line(v, 8.0));
    return rgbOf(k, k, k);
  }));
  // The flash of the gate's opening: a soft radial glow, u round, v out from the centre.
  textures.push_back(PaintTexture("Textures/FX/portal_flash.bmp", 32, 32, [](double, double v, uint32_t, uint32_t) {
    const double k = std::pow(std::max(0.0, 1.0 - v / 0.95), 2.0);
    return rgbOf(k * 0.8, k * 0.9, k);
  }));
  // The nebula's gas in two lumps told apart by their seeds: a cloud of
  // blue, violet and teal whose outline is bent by the same gas, its shape
  // in its alpha (it blends by it, doubled, times the puff's half alpha):
  // dense in the middle, so a puff reads from kilometres away, and clear
  // well inside the square's edge.
  for (const auto& [path, seed] : {std::pair<const char*, uint32_t>{"Textures/FX/nebula.dds", 83},
                                   std::pair<const char*, uint32_t>{"Textures/FX/nebula_b.dds", 183}})
    textures.push_back(PaintTexture(path, 256, 256, [seed](double u, double v, uint32_t, uint32_t) {
      const double warpU = u + 0.22 * (valueNoise(u, v, 3, seed) - 0.5);
      const double warpV = v + 0.22 * (valueNoise(u, v, 3, seed + 6) - 0.5);
      const double d = std::min(1.0, std::hypot(warpU - 0.5, warpV - 0.5) * 2.0);
      const double rim = std::clamp((1.0 - std::hypot(u - 0.5, v - 0.5) * 2.0) * 5.0, 0.0, 1.0);  // clear edges
      const double gas = 0.55 * valueNoise(warpU, warpV, 4, seed + 8) + 0.3 * valueNoise(warpU, warpV, 8, seed + 9) +
                         0.15 * valueNoise(warpU, warpV, 16, seed + 10);
      const double shape = rim * std::clamp((1.0 - d) * 1.8 - 0.1, 0.0, 1.0);
      const double density = shape * std::clamp(gas * 1.6 - 0.15, 0.0, 1.0);
      const double a = 0.9 * std::pow(density, 0.7);
      const double hue = valueNoise(u, v, 3, seed + 14);
      const double violet = std::clamp((hue - 0.5) * 3.0, 0.0, 1.0), teal = std::clamp((0.4 - hue) * 3.0, 0.0, 1.0);
      const double light = 0.75 + 0.5 * gas;
      return rgbOf(light * (0.3 + 0.45 * violet), light * (0.45 + 0.35 * teal - 0.1 * violet), light, a);
    }));
  // An explosion's shock ring: a thin bright circle fading inwards, black outside.
  textures.push_back(PaintTexture("Textures/FX/shock_ring.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double d = std::hypot(u - 0.5, v - 0.5) * 2.0;
    const double k = d > 0.92 ? 0.0 : std::pow(d / 0.92, 6.0) * std::min(1.0, (0.92 - d) * 20.0);
    return rgbOf(k * 1.0, k * 0.8, k * 0.55);
  }));
  // A glowing fragment: a small hot core with a short ragged halo.
  textures.push_back(PaintTexture("Textures/FX/debris.bmp", 16, 16, [](double u, double v, uint32_t x, uint32_t y) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    const double k = std::pow(1.0 - d, 3.0) * (0.8 + 0.2 * hashAt(int(x), int(y), 5));
    return rgbOf(k, k * 0.7, k * 0.35);
  }));
  return textures;
}

std::vector<DemoTexture> MakeHeadTextures() {
  std::vector<DemoTexture> textures;
  // Grid x = (2u - 1) 0.8, z = (1 - 2v) 1.12, as the face's shape.
  textures.push_back(PaintTexture("Textures/face.bmp", 128, 128, [](double u, double v, uint32_t x, uint32_t y) {
    const double fx = (2 * u - 1) * 0.8, fz = (1 - 2 * v) * 1.12;
    const auto spot = [](double dx, double dz, double rx, double rz) {
      const double d = dx * dx / (rx * rx) + dz * dz / (rz * rz);
      return d < 1 ? (1 - d) : 0.0;
    };
    double r = 0.86, g = 0.66, b = 0.54;  // skin
    const double grain = 0.96 + 0.04 * hashAt(int32_t(x), int32_t(y), 3);
    const double blush = spot(std::fabs(fx) - 0.38, fz + 0.12, 0.2, 0.16);
    r += 0.06 * blush, g -= 0.03 * blush;
    const double shadow = spot(std::fabs(fx) - 0.3, fz - 0.24, 0.2, 0.13);  // round the eyes
    r -= 0.18 * shadow, g -= 0.18 * shadow, b -= 0.12 * shadow;
    const double brow = spot(std::fabs(fx) - 0.3, fz - 0.42 + 0.15 * (std::fabs(fx) - 0.3), 0.17, 0.035);
    r = r * (1 - brow) + 0.25 * brow, g = g * (1 - brow) + 0.16 * brow, b = b * (1 - brow) + 0.1 * brow;
    const double lips = std::min(1.0, 2.5 * spot(fx, fz + 0.41, 0.2, 0.06));
    r = r * (1 - lips) + 0.68 * lips, g = g * (1 - lips) + 0.3 * lips, b = b * (1 - lips) + 0.3 * lips;
    const double line = spot(fx, fz + 0.41, 0.19, 0.012);  // between the lips
    r *= 1 - 0.6 * line, g *= 1 - 0.6 * line, b *= 1 - 0.6 * line;
    const double nostrils = spot(std::fabs(fx) - 0.05, fz + 0.2, 0.035, 0.02);
    r *= 1 - 0.5 * nostrils, g *= 1 - 0.5 * nostrils, b *= 1 - 0.5 * nostrils;
    // The hairline and the rim of the grid, where the face meets the hair.
    const double hair = std::clamp((fz - 0.75 - 0.1 * std::cos(fx * 4)) * 8, 0.0, 1.0);
    r = r * (1 - hair) + 0.2 * hair, g = g * (1 - hair) + 0.12 * hair, b = b * (1 - hair) + 0.07 * hair;
    return rgbOf(r * grain, g * grain, b * grain);
  }));
  // An eye ball: u round the Z axis, v from top to bottom; it looks along
  // -Y, at u = 0.75, v = 0.5.
  textures.push_back(PaintTexture("Textures/eye.bmp", 64, 32, [](double u, double v, uint32_t, uint32_t) {
    const double d = std::hypot((u - 0.75) * 2.0, v - 0.5);
    if (d < 0.07) return rgbOf(0.03, 0.03, 0.04);
    if (d < 0.17) return rgbOf(0.25 + 0.3 * d, 0.4 + 0.8 * d, 0.5 + 0.6 * d);
    if (d < 0.19) return rgbOf(0.15, 0.2, 0.25);
    return rgbOf(0.92, 0.9, 0.86);
  }));
  // Dark brown hair combed back: streaks along v.
  textures.push_back(PaintTexture("Textures/hair.bmp", 64, 64, [](double u, double, uint32_t x, uint32_t) {
    const double streak = 0.75 + 0.25 * valueNoise(u, 0.0, 32, 11) + 0.05 * hashAt(int32_t(x), 0, 12);
    return rgbOf(0.24 * streak, 0.15 * streak, 0.09 * streak);
  }));
  // A navy uniform with a gold collar seam.
  textures.push_back(PaintTexture("Textures/uniform.bmp", 64, 32, [](double, double v, uint32_t x, uint32_t y) {
    const double grain = 0.93 + 0.07 * hashAt(int32_t(x), int32_t(y), 13);
    if (std::fabs(v - 0.3) < 0.04) return rgbOf(0.75, 0.6, 0.25);
    return rgbOf(0.12 * grain, 0.16 * grain, 0.3 * grain);
  }));
  // The comm screen behind her: a deep blue field brightening to its middle,
  // with faint scan lines and a grid.
  textures.push_back(PaintTexture("Textures/comm_screen.bmp", 128, 128, [](double u, double v, uint32_t, uint32_t y) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 1.6);
    const double glow = 0.35 * (1 - d * d);
    const double scan = y % 4 == 0 ? 0.8 : 1.0;
    const double grid = (std::fmod(u * 16, 1.0) < 0.04 || std::fmod(v * 16, 1.0) < 0.04) ? 0.06 : 0.0;
    return rgbOf((0.05 + 0.3 * glow + grid) * scan, (0.12 + 0.55 * glow + grid * 2) * scan,
                 (0.22 + 0.8 * glow + grid * 2) * scan);
  }));
  return textures;
}

}  // namespace texgen
