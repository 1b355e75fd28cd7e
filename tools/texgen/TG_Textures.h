// The demo textures, painted from simple formulas: a checker, hull and wing
// plating, metal, sky, planet, shield, glow and smoke textures for the effects
// and the sprite renderers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace texgen {

// A 24-bit BMP file (bottom-up rows padded to 4 bytes) of ARGB words given
// top row first; alpha is dropped.
std::vector<uint8_t> EncodeBmp24(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);
// An uncompressed A8R8G8B8 DDS file (top row first), whose alpha the texture
// loader keeps.
std::vector<uint8_t> EncodeDds32(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);

struct DemoTexture {
  std::string path;  // relative to the data folder, "/" separated
  std::vector<uint8_t> bytes;
};

// A colour (ARGB) for the point (u, v) in 0..1 of pixel (x, y).
using Painter = std::function<uint32_t(double u, double v, uint32_t x, uint32_t y)>;
// The painter's picture sampled at the pixel centres. A ".dds" path keeps
// the alpha (the texture loader reads a 32-bit BMP without it); any other is
// a 24-bit BMP.
DemoTexture PaintTexture(const std::string& path, uint32_t width, uint32_t height, const Painter& painter);
std::vector<DemoTexture> MakeDemoTextures();

}  // namespace texgen
