#include "tools/texgen/TG_Textures.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/texgen/TG_Beam.h"
#include "tools/texgen/TG_Effects.h"
#include "tools/texgen/TG_Hud.h"
#include "tools/texgen/TG_HudRadar.h"
#include "tools/texgen/TG_Interface.h"
#include "tools/texgen/TG_Sky.h"
#include "tools/texgen/TG_Station.h"

namespace texgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

uint32_t rgb(double r, double g, double b) {
  const auto channel = [](double x) { return uint32_t(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// A fixed hash noise in 0..1, the same on every machine.
double hashNoise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFF) / 65535.0;
}

// Plates with dark seams and a little grain.
Painter plating(double r, double g, double b, uint32_t plates, uint32_t seed) {
  return [=](double u, double v, uint32_t x, uint32_t y) {
    const double pu = u * plates - std::floor(u * plates);
    const double pv = v * plates - std::floor(v * plates);
    const bool seam = pu < 0.04 || pv < 0.04;
    const double grain = 0.9 + 0.1 * hashNoise(x, y, seed);
    const double plate = 0.85 + 0.15 * hashNoise(uint32_t(u * plates), uint32_t(v * plates), seed + 1);
    const double shade = (seam ? 0.45 : plate) * grain;
    return rgb(r * shade, g * shade, b * shade);
  };
}

// Bare steel panels: cool grey plates of slightly different shades, dark
// seams with a lit lip, rivets along them and faint streaks down each plate.
Painter panels(double r, double g, double b, uint32_t plates, uint32_t seed) {
  return [=](double u, double v, uint32_t x, uint32_t y) {
    const double pu = u * plates - std::floor(u * plates);
    const double pv = v * plates - std::floor(v * plates);
    const double edge = std::min({pu, pv, 1.0 - pu, 1.0 - pv});
    const double plate = 0.82 + 0.18 * hashNoise(uint32_t(u * plates), uint32_t(v * plates), seed);
    const double streak = 0.94 + 0.06 * hashNoise(x, uint32_t(v * plates), seed + 1);
    const double grain = 0.93 + 0.07 * hashNoise(x, y, seed + 2);
    double shade = plate * streak * grain;
    if (edge < 0.015)
      shade *= 0.35;  // the seam
    else if (edge < 0.03)
      shade *= 1.15;  // its lit lip
    const double along = std::max(pu, pv) == pu ? pv : pu;
    const bool rivet = edge > 0.04 && edge < 0.07 && std::fmod(along * 10.0, 1.0) < 0.12;
    if (rivet) shade *= 0.7;
    return rgb(r * shade, g * shade, b * shade);
  };
}

// A soft round glow: bright centre fading to black at the edge.
Painter glow(double r, double g, double b, double falloff) {
  return [=](double u, double v, uint32_t, uint32_t) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    const double k = std::pow(1.0 - d, falloff);
    return rgb(r * k, g * k, b * k);
  };
}

// A smoke puff: a soft disc broken up by grain, its shape in its alpha (the
// smoke renderers blend by it) over an even colour.
Painter puff(double r, double g, double b, uint32_t seed) {
  return [=](double u, double v, uint32_t x, uint32_t y) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    const double k = (1.0 - d * d) * (0.75 + 0.25 * hashNoise(x / 2, y / 2, seed));
    return (uint32_t(std::lround(std::clamp(k, 0.0, 1.0) * 255.0)) << 24) | (rgb(r, g, b) & 0xFFFFFF);
  };
}

// Smooth value noise in 0..1 over a grid of cells a side.
double valueNoise(double u, double v, uint32_t cells, uint32_t seed) {
  const double x = u * cells, y = v * cells;
  const auto x0 = uint32_t(std::floor(x)), y0 = uint32_t(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const auto at = [&](uint32_t cx, uint32_t cy) { return hashNoise(cx % cells, cy % cells, seed); };
  const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
  const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
  return top + (bottom - top) * sy;
}

// Burnt plating: soot over dark metal, scorched patches with a rust-brown
// rim, and a few scrapes where bare metal shows.
Painter charred(uint32_t plates, uint32_t seed) {
  return [=](double u, double v, uint32_t x, uint32_t y) {
    const double pu = u * plates - std::floor(u * plates);
    const double pv = v * plates - std::floor(v * plates);
    const bool seam = pu < 0.03 || pv < 0.03;
    const double plate = 0.8 + 0.2 * hashNoise(uint32_t(u * plates), uint32_t(v * plates), seed);
    const double grain = 0.85 + 0.15 * hashNoise(x, y, seed + 1);
    const double soot = std::clamp(
        (0.65 * valueNoise(u, v, 6, seed + 2) + 0.35 * valueNoise(u, v, 16, seed + 3) - 0.35) * 2.2, 0.0, 1.0);
    const double rim = std::max(0.0, 1.0 - std::abs(soot - 0.45) * 5.0);
    double r = 0.36 * plate, g = 0.35 * plate, b = 0.34 * plate;
    r = r * (1 - soot) + 0.05 * soot + 0.22 * rim;
    g = g * (1 - soot) + 0.045 * soot + 0.1 * rim;
    b = b * (1 - soot) + 0.04 * soot + 0.02 * rim;
    if (seam) r *= 0.45, g *= 0.45, b *= 0.45;
    if (soot < 0.2 && hashNoise(x / 3, y, seed + 4) > 0.97) r = g = b = 0.62;  // a scrape
    return rgb(r * grain, g * grain, b * grain);
  };
}

}  // namespace

DemoTexture PaintTexture(const std::string& path, uint32_t width, uint32_t height, const Painter& painter) {
  std::vector<uint32_t> argb(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      argb[size_t(y) * width + x] = painter((x + 0.5) / width, (y + 0.5) / height, x, y);
  const bool keepsAlpha = path.ends_with(".dds");
  return {path, keepsAlpha ? EncodeDds32(width, height, argb) : EncodeBmp24(width, height, argb)};
}

std::vector<uint8_t> EncodeDds32(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> out;
  out.reserve(128 + size_t(width) * height * 4);
  for (char c : {'D', 'D', 'S', ' '}) out.push_back(uint8_t(c));
  put32(out, 124);     // header size
  put32(out, 0x100F);  // caps, height, width, pitch and pixel format are set
  put32(out, height);
  put32(out, width);
  put32(out, width * 4);  // pitch
  put32(out, 0);          // depth
  put32(out, 0);          // no mip-maps
  for (int i = 0; i < 11; ++i) put32(out, 0);
  put32(out, 32);    // pixel format size
  put32(out, 0x41);  // RGB with alpha
  put32(out, 0);     // no FourCC
  put32(out, 32);
  put32(out, 0x00FF0000);
  put32(out, 0x0000FF00);
  put32(out, 0x000000FF);
  put32(out, 0xFF000000);
  put32(out, 0x1000);  // a texture
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (const uint32_t c : argb)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(c >> shift));
  return out;
}

std::vector<uint8_t> EncodeBmp24(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  const uint32_t rowBytes = (width * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * height;
  std::vector<uint8_t> out;
  out.reserve(54 + pixelBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + pixelBytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);  // BITMAPINFOHEADER
  put32(out, width);
  put32(out, height);
  put16(out, 1);
  put16(out, 24);
  put32(out, 0);  // no compression
  put32(out, pixelBytes);
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);
  put32(out, 0);
  for (uint32_t row = height; row-- > 0;) {
    const size_t start = out.size();
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t c = argb[size_t(row) * width + x];
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c >> 16));
    }
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<DemoTexture> MakeDemoTextures() {
  std::vector<DemoTexture> textures;
  // The stand-in for every missing texture: 8 x 8 squares of magenta and grey.
  textures.push_back(PaintTexture("Textures/general/checker.bmp", 64, 64, [](double, double, uint32_t x, uint32_t y) {
    return ((x / 8 + y / 8) % 2) ? rgb(1.0, 0.0, 1.0) : rgb(0.5, 0.5, 0.5);
  }));
  textures.push_back(PaintTexture("Textures/fighter_hull.bmp", 256, 256, plating(0.66, 0.7, 0.76, 4, 11)));
  textures.push_back(PaintTexture("Textures/fighter_wings.bmp", 64, 64, plating(0.35, 0.42, 0.55, 2, 12)));
  textures.push_back(PaintTexture("Textures/metal.bmp", 128, 128, panels(0.64, 0.63, 0.61, 2, 13)));
  textures.push_back(PaintStationHub());
  textures.push_back(PaintTexture("Textures/wreck.bmp", 128, 128, charred(4, 14)));
  // The sky sphere's faint haze, brightest along the galaxy's band. No stars:
  // a texel of this map spans dozens of pixels, so a bright one would draw as
  // a blurred square; the star field draws the stars.
  textures.push_back(PaintTexture("Textures/sky.bmp", 128, 64, [](double u, double v, uint32_t x, uint32_t y) {
    const double band = std::exp(-std::pow((v - 0.5 - 0.05 * std::sin(u * kPi * 2.0)) / 0.12, 2.0));
    const double haze = 0.05 + 0.04 * std::sin(v * kPi) + 0.05 * band * (0.8 + 0.2 * hashNoise(x / 8, y / 4, 21));
    return rgb(haze * 0.6, haze * 0.5, haze);
  }));
  textures.push_back(PaintTexture("Textures/planet.bmp", 128, 64, [](double u, double v, uint32_t x, uint32_t y) {
    const double bands = 0.5 + 0.5 * std::sin(v * kPi * 9.0 + std::sin(u * kPi * 4.0) * 0.8);
    const double grain = 0.92 + 0.08 * hashNoise(x, y, 31);
    return rgb((0.55 + 0.35 * bands) * grain, (0.42 + 0.25 * bands) * grain, (0.3 + 0.1 * bands) * grain);
  }));
  textures.push_back(PaintTexture("Textures/FX/shield.bmp", 64, 64, [](double u, double v, uint32_t, uint32_t) {
    const double cells = std::fabs(std::sin(u * kPi * 8.0) * std::sin(v * kPi * 8.0));
    return rgb(0.1 * cells, 0.4 * cells + 0.1, 0.9 * cells + 0.1);
  }));
  // The shield flash's caps map u around the hit and v out from it, from the
  // middle row (the hit) to 0.95 (the rim): light at the hit that fades to
  // black before the rim and stays black in the rows a wrap of v blends, so
  // the flash has no edge on the shield at any mip level.
  // Its light is held below full, as the two caps add up over the hull.
  const auto shieldCap = [](double cells, double falloff) {
    return [=](double u, double v, uint32_t, uint32_t) {
      const double k = 0.75 * std::pow(std::max(0.0, 1.0 - std::fabs(v - 0.5) / 0.4), falloff);
      const double pattern = 1.0 - cells * std::fabs(std::sin(u * kPi * 12.0) * std::sin(v * kPi * 5.0));
      return rgb(0.45 * k * pattern, 0.8 * k * pattern, k * pattern);
    };
  };
  textures.push_back(PaintTexture("Textures/FX/shield_hit.bmp", 64, 64, shieldCap(0.5, 1.2)));
  textures.push_back(PaintTexture("Textures/FX/shield_core.bmp", 32, 32, shieldCap(0.0, 2.5)));
  textures.push_back(PaintTexture("Textures/FX/jet.bmp", 32, 32, glow(0.4, 0.7, 1.0, 1.5)));
  textures.push_back(PaintJetTrail());
  for (DemoTexture& texture : MakeEffectTextures()) textures.push_back(std::move(texture));
  for (DemoTexture& texture : MakeHeadTextures()) textures.push_back(std::move(texture));
  textures.push_back(PaintTexture("Textures/FX/flare.bmp", 64, 64, glow(1.0, 0.9, 0.7, 3.0)));
  textures.push_back(PaintTexture("Textures/FX/ring.bmp", 64, 16, [](double u, double v, uint32_t, uint32_t) {
    const double k = std::sin(v * kPi) * (0.7 + 0.3 * std::sin(u * kPi * 12.0));
    return rgb(0.8 * k, 0.75 * k, 0.6 * k);
  }));
  // The sprite renderers' own textures, named after them.
  textures.push_back(PaintTexture("Textures/FX/fx_burst.bmp", 32, 32, glow(1.0, 0.65, 0.25, 1.2)));
  textures.push_back(PaintTexture("Textures/FX/fx_smoke_blend.dds", 32, 32, puff(0.75, 0.75, 0.78, 41)));
  textures.push_back(PaintTexture("Textures/FX/fx_lamp.bmp", 32, 32, glow(1.0, 0.95, 0.8, 2.5)));
  textures.push_back(PaintTexture("Textures/FX/fx_smoke_alpha.dds", 32, 32, puff(0.45, 0.44, 0.42, 42)));
  // The demo effects: a spark, a gun streak, an alpha smoke puff and a
  // four-frame fireball that cools from white to red.
  textures.push_back(PaintTexture("Textures/FX/spark.bmp", 32, 32, glow(1.0, 0.85, 0.5, 2.0)));
  // The streak fades out at its sides and at both ends (brightest near its
  // head), so the quad's edges never show.
  textures.push_back(PaintTexture("Textures/FX/bullet.bmp", 16, 32, [](double u, double v, uint32_t, uint32_t) {
    const double k = std::pow(std::max(0.0, 1.0 - std::fabs(u - 0.5) * 2.0), 1.5) * std::sin(v * kPi) * (0.4 + 0.6 * v);
    return rgb(1.0 * k, 0.9 * k, 0.5 * k);
  }));
  textures.push_back(PaintTexture("Textures/FX/smoke.dds", 32, 32, [](double u, double v, uint32_t x, uint32_t y) {
    const double d = std::min(1.0, std::hypot(u - 0.5, v - 0.5) * 2.0);
    const double a = (1.0 - d * d) * (0.7 + 0.3 * hashNoise(x / 2, y / 2, 43));
    return (uint32_t(std::lround(std::clamp(a, 0.0, 1.0) * 255.0)) << 24) | (rgb(0.5, 0.5, 0.52) & 0xFFFFFF);
  }));
  for (int frame = 0; frame < 4; ++frame) {
    const double heat = 1.0 - frame / 3.0;
    textures.push_back(PaintTexture("Textures/FX/explosion000" + std::to_string(frame) + ".bmp", 32, 32,
                                    glow(1.0, 0.4 + 0.6 * heat, 0.1 + 0.8 * heat, 1.0 + frame * 0.5)));
  }
  // The start menu: a deep-space backdrop with a faint grid, a bevelled
  // button plate that the buttons tint, and an emblem on black for additive
  // drawing.
  textures.push_back(
      PaintTexture("Textures/interface/menu_back.bmp", 256, 256, [](double u, double v, uint32_t x, uint32_t y) {
        const double glowNear = std::max(0.0, 1.0 - std::hypot(u - 0.7, v - 0.35) * 1.6);
        const double grid = (x % 32 == 0 || y % 32 == 0) ? 0.05 : 0.0;
        const double star = hashNoise(x, y, 51) > 0.993 ? 0.6 + 0.4 * hashNoise(y, x, 52) : 0.0;
        const double base = 0.05 + 0.1 * (1.0 - v);
        return rgb(base * 0.5 + glowNear * 0.25 + grid + star, base * 0.6 + glowNear * 0.12 + grid + star,
                   base * 1.6 + glowNear * 0.35 + grid * 2.0 + star);
      }));
  textures.push_back(
      PaintTexture("Textures/interface/button.bmp", 128, 32, [](double u, double v, uint32_t x, uint32_t y) {
        const bool border = x < 2 || y < 2 || x >= 126 || y >= 30;
        if (border) return rgb(0.25, 0.27, 0.3);
        const double bevel = v < 0.2 ? 1.0 : (v > 0.8 ? 0.55 : 0.8 - 0.1 * v);
        const double grain = 0.95 + 0.05 * hashNoise(x, y, 61);
        const double k = bevel * grain;
        return rgb(0.8 * k, 0.82 * k, 0.86 * k);
      }));
  textures.push_back(
      PaintTexture("Textures/interface/emblem.bmp", 128, 128, [](double u, double v, uint32_t, uint32_t) {
        const double dx = u - 0.5;
        const double dy = v - 0.5;
        const double r = std::hypot(dx, dy) * 2.0;
        const double ring = std::max(0.0, 1.0 - std::fabs(r - 0.85) * 14.0);
        // Three blades of a star, pointing out from the centre.
        const double angle = std::atan2(dy, dx);
        const double blade = std::pow(std::max(0.0, std::cos(angle * 3.0)), 6.0) * std::max(0.0, 1.0 - r / 0.75);
        const double k = std::min(1.0, ring + blade * 1.4);
        return rgb(1.0 * k, 0.7 * k, 0.25 * k);
      }));
  for (DemoTexture& texture : MakeBeamTextures()) textures.push_back(std::move(texture));
  for (DemoTexture& texture : MakeSkyTextures()) textures.push_back(std::move(texture));
  textures.push_back(PaintCursorArrow());
  textures.push_back(PaintCursorCross());
  // The credits preview's schematic: one even blue the preview's lamps shade.
  textures.push_back(PaintTexture("Textures/schematic.bmp", 8, 8,
                                  [](double, double, uint32_t, uint32_t) { return rgb(0.45, 0.8, 1.0); }));
  for (DemoTexture& texture : MakeHudRadarTextures()) textures.push_back(std::move(texture));
  for (DemoTexture& texture : PaintHudMarkerTextures()) textures.push_back(std::move(texture));
  return textures;
}

}  // namespace texgen
