#include "tools/texgen/TG_Sky.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace texgen {

namespace {

constexpr double kPi = std::numbers::pi;

uint32_t channel(double x) {
  return uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
}

uint32_t argb(double a, double r, double g, double b) {
  return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A fixed hash in 0..1, the same on every machine.
double hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 2654435761u ^ y * 2246822519u ^ seed * 3266489917u;
  h = (h ^ (h >> 15)) * 2246822519u;
  h ^= h >> 13;
  return (h & 0xFFFF) / 65535.0;
}

// A glow of the given colour: alpha and colour fall off from the centre.
Painter softGlow(double r, double g, double b, double falloff) {
  return [=](double u, double v, uint32_t, uint32_t) {
    const double k = std::pow(1.0 - std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0), falloff);
    return argb(k, r * k, g * k, b * k);
  };
}

}  // namespace

std::vector<DemoTexture> MakeSkyTextures() {
  std::vector<DemoTexture> textures;
  // The star density map of "sky": the middle rows (the sky's equator, where
  // the galaxy's band runs) are white, everything else black.
  textures.push_back(PaintTexture("Textures/sky_alpha.bmp", 128, 64, [](double, double v, uint32_t, uint32_t) {
    return std::fabs(v - 0.5) < 0.12 ? argb(1, 1, 1, 1) : argb(1, 0, 0, 0);
  }));
  textures.push_back(PaintTexture("Textures/skytops.bmp", 64, 64, [](double u, double v, uint32_t x, uint32_t y) {
    const double k = 0.1 * (1.0 - std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0)) + 0.04 * hash(x, y, 71);
    return argb(1, k * 0.6, k * 0.5, k);
  }));
  textures.push_back(PaintTexture("Textures/Stars/skystar.dds", 32, 32, softGlow(1.0, 1.0, 1.0, 2.2)));
  // Lens-flare elements: the sun's disc and its corona, the default soft
  // disc, and the lens's ghosts: a ring, hexagons and small discs in cool
  // tints, faint, so that the chain across the view reads as reflections in
  // the lens and not as shapes in space. The flare adds them onto the view.
  textures.push_back(PaintTexture("Textures/FX/lens.bmp", 64, 64, softGlow(1.0, 1.0, 1.0, 1.5)));
  textures.push_back(PaintTexture("Textures/FX/lens_sun.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double d = std::hypot(u - 0.5, v - 0.5) * 2.0;
    const double disc = std::clamp((0.42 - d) / 0.08, 0.0, 1.0);
    const double corona = 0.5 * std::pow(std::max(0.0, 1.0 - d), 3.0);
    return argb(1, disc + corona, disc + 0.9 * corona, disc + 0.7 * corona);
  }));
  textures.push_back(PaintTexture("Textures/FX/lens_glow.bmp", 128, 128, [](double u, double v, uint32_t, uint32_t) {
    const double dx = u - 0.5, dy = v - 0.5, d = std::min(1.0, std::hypot(dx, dy) * 2.0);
    const double glow = 0.55 * std::pow(1.0 - d, 2.5);
    // Four thin rays, the longest across the view.
    const double rays = (0.35 * std::exp(-std::fabs(dy) * 160.0) + 0.2 * std::exp(-std::fabs(dx) * 160.0)) * (1.0 - d);
    return argb(1, glow + rays, 0.9 * glow + 0.95 * rays, 0.7 * glow + rays);
  }));
  textures.push_back(PaintTexture("Textures/FX/lens_ring.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double k = 0.35 * std::max(0.0, 1.0 - std::fabs(std::hypot(u - 0.5, v - 0.5) * 2.0 - 0.8) * 8.0);
    return argb(1, 0.5 * k, 0.8 * k, 1.0 * k);
  }));
  textures.push_back(PaintTexture("Textures/FX/lens_hex.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double dx = u - 0.5, dy = v - 0.5;
    const double angle = std::atan2(dy, dx);
    const double sector = std::fmod(angle + kPi, kPi / 3.0) - kPi / 6.0;
    const double edge = std::hypot(dx, dy) * 2.0 * std::cos(sector) / std::cos(kPi / 6.0);
    // A faint even fill with a softened, slightly brighter rim, in the
    // blue-violet of a coated lens.
    const double k = std::clamp((0.92 - edge) / 0.08, 0.0, 1.0) * (0.12 + 0.22 * edge * edge);
    return argb(1, 0.6 * k, 0.7 * k, 1.0 * k);
  }));
  textures.push_back(PaintTexture("Textures/FX/lens_ghost.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double d = std::hypot(u - 0.5, v - 0.5) * 2.0;
    const double k = 0.3 * std::clamp((0.9 - d) / 0.25, 0.0, 1.0);
    return argb(1, 0.45 * k, 1.0 * k, 0.7 * k);
  }));
  // The giant fills half the view from the station: fine bands over broad ones.
  textures.push_back(PaintTexture("Textures/giant.bmp", 512, 256, [](double u, double v, uint32_t x, uint32_t y) {
    const double bands = 0.5 + 0.35 * std::sin(v * kPi * 14.0 + std::sin(u * kPi * 6.0) * 0.6) +
                         0.15 * std::sin(v * kPi * 47.0 + std::sin(u * kPi * 10.0 + v * 9.0) * 1.2);
    const double storm = std::max(0.0, 1.0 - std::hypot((u - 0.3) * 4.0, (v - 0.62) * 9.0));
    const double grain = 0.93 + 0.07 * hash(x, y, 81);
    return argb(1, (0.75 + 0.2 * bands + 0.2 * storm) * grain, (0.55 + 0.2 * bands) * grain,
                (0.35 + 0.1 * bands - 0.1 * storm) * grain);
  }));
  textures.push_back(PaintTexture("Textures/giant_ring.bmp", 128, 16, [](double u, double v, uint32_t x, uint32_t) {
    const double k = std::sin(v * kPi) * (0.55 + 0.45 * hash(uint32_t(v * 16), 0, 91)) * (0.9 + 0.1 * hash(x, 1, 92));
    return argb(1, 0.8 * k, 0.72 * k, 0.6 * k);
  }));
  // The moon: grey rock with a few dark round plains and a scatter of
  // craters, each a dark floor inside a bright rim.
  textures.push_back(PaintTexture("Textures/moon.bmp", 256, 128, [](double u, double v, uint32_t x, uint32_t y) {
    double plains = 0.0;
    for (uint32_t i = 0; i < 7; ++i) {
      const double cu = hash(i, 3, 115), cv = 0.25 + 0.5 * hash(i, 4, 116), radius = 0.08 + 0.1 * hash(i, 5, 117);
      const double d = std::hypot(std::remainder(u - cu, 1.0) * 2.0, v - cv) / radius;
      plains = std::max(plains, std::clamp(1.5 - d, 0.0, 1.0));
    }
    double craters = 0.0;
    for (uint32_t i = 0; i < 90; ++i) {
      const double cu = hash(i, 0, 111), cv = 0.1 + 0.8 * hash(i, 1, 112);
      const double radius = 0.008 + 0.035 * std::pow(hash(i, 2, 113), 2.0);
      const double d = std::hypot(std::remainder(u - cu, 1.0) * 2.0, v - cv) / radius;
      if (d < 0.8)
        craters -= 0.1 * (1.0 - d * d * 0.5);
      else if (d < 1.1)
        craters += 0.14 * std::sin((d - 0.8) / 0.3 * kPi);
    }
    const double k = (0.6 - 0.18 * plains + craters) * (0.9 + 0.1 * hash(x, y, 114));
    return argb(1, k, k * 0.98, k * 0.95);
  }));
  textures.push_back(PaintTexture("Textures/clouds.bmp", 128, 64, [](double u, double v, uint32_t x, uint32_t y) {
    const double streak = 0.5 + 0.5 * std::sin(v * kPi * 22.0 + std::sin(u * kPi * 8.0 + v * 5.0) * 1.5);
    const double k = std::pow(streak, 3.0) * (0.6 + 0.4 * hash(x / 2, y, 101)) * 0.6;
    return argb(1, k, k, k * 1.05);
  }));
  return textures;
}

}  // namespace texgen
