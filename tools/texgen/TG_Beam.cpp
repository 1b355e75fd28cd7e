#include "tools/texgen/TG_Beam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace texgen {

namespace {

using Shade = std::function<double(double u, double v)>;  // a brightness, 0..1

uint32_t channel(double value) {
  return uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Brightness k times the colour, as a 24-bit file.
DemoTexture paintColour(const std::string& path, uint32_t width, uint32_t height, double r, double g, double b,
                        const Shade& shade) {
  return PaintTexture(path, width, height, [&](double u, double v, uint32_t, uint32_t) {
    const double k = shade(u, v);
    return 0xFF000000u | channel(r * k) << 16 | channel(g * k) << 8 | channel(b * k);
  });
}

// A beam across u (its width), the same along v: a white-hot core in a coloured halo.
Shade beam() {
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
  // The station's guiding beams, crossed planes: u across a plane (a soft
  // core fading to black at both edges, so no plane shows its side), v from
  // the source to the far end (light fading out, dark in the first and last
  // rows so a wrapping sampler draws no line at either end).
  textures.push_back(paintColour("Textures/FX/beam.bmp", 32, 64, 0.4, 0.65, 1.0, [](double u, double v) {
    const double across = std::pow(std::max(0.0, 1.0 - std::fabs(u - 0.5) * 2.0), 2.2);
    return across * std::pow(1.0 - v, 1.3) * std::min(1.0, v * 12.0) * std::min(1.0, (1.0 - v) * 12.0);
  }));
  // The tractor beam: the same soft planes, even along its length but for
  // its two soft ends. Its four planes add up along its axis, so each is
  // faint: brighter ones saturated into white beads.
  textures.push_back(paintColour("Textures/FX/tractor.bmp", 32, 64, 0.45, 0.85, 1.0, [](double u, double v) {
    const double across = std::pow(std::max(0.0, 1.0 - std::fabs(u - 0.5) * 2.0), 2.2);
    const double ends = std::min(1.0, v * 5.0) * std::min(1.0, (1.0 - v) * 4.0);
    return 0.3 * across * ends * ends;
  }));
  textures.push_back(paintColour("Textures/FX/glow.bmp", 32, 32, 0.6, 0.85, 1.0, [](double u, double v) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    return std::pow(1.0 - d, 2.0);
  }));
  // A scorch mark: a dark, ragged disc that fades out at its rim; its shape
  // is its alpha.
  textures.push_back(PaintTexture("Textures/FX/defect.dds", 32, 32, [](double u, double v, uint32_t, uint32_t) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    const double ragged = 0.85 + 0.15 * std::sin(std::atan2(v - 0.5, u - 0.5) * 7.0);
    const double opacity = std::clamp((ragged - d) * 3.0, 0.0, 1.0);
    const double shade = 0.08 + 0.12 * d;
    return channel(opacity) << 24 | channel(shade) << 16 | channel(shade * 0.9) << 8 | channel(shade * 0.8);
  }));
  return textures;
}

}  // namespace texgen
