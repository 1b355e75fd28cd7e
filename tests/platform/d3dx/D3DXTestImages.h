// Small image files written by the tests: a pattern image and its BMP, TGA,
// PNG, JPEG and DDS forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/D3DX_Image.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace d3dx_test {

// Each channel is cut to its low 8 bits before it is shifted, so a value past 255 wraps instead of
// spilling into the next channel: 300 becomes 44.
inline uint32_t D3DXTestArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 255) << 24) | ((r & 255) << 16) | ((g & 255) << 8) | (b & 255);
}

// Pixels are stored row by row from the top, so pixel (x, y) sits at y * width + x. The channels
// follow different slopes in x and y, so swapped channels or flipped rows show up in a comparison.
// Values wrap on larger images: alpha at (5, 0) is 260, stored as 4.
inline d3dx::Image D3DXTestPattern(uint32_t width, uint32_t height, bool alpha) {
  d3dx::Image image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      image.argb.push_back(D3DXTestArgb(alpha ? x * 50 + y * 30 + 10 : 255, x * 40 + 7, y * 60 + 3, x * 13 + y * 17));
  return image;
}

// Writes the low byte first, the byte order of the BMP, TGA and DDS fields. An ARGB word therefore
// comes out as B, G, R, A, and asking for three bytes drops the alpha.
inline void D3DXTestPut(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> D3DXTestBmp24(const d3dx::Image& image) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
  uint32_t rowBytes = (image.width * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  // The 54 bytes are the 14-byte file header and the 40-byte info header; pixel data follows them
  // directly.
  D3DXTestPut(out, 54 + rowBytes * image.height, 4);
  D3DXTestPut(out, 0, 4);
  D3DXTestPut(out, 54, 4);
  D3DXTestPut(out, 40, 4);
  D3DXTestPut(out, image.width, 4);
  D3DXTestPut(out, image.height, 4);
  D3DXTestPut(out, 1, 2);
  D3DXTestPut(out, 24, 2);
  for (int i = 0; i < 6; ++i) D3DXTestPut(out, 0, 4);
  for (uint32_t y = image.height; y-- > 0;) {  // bottom row first
    for (uint32_t x = 0; x < image.width; ++x) D3DXTestPut(out, image.argb[y * image.width + x], 3);
    for (uint32_t pad = image.width * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

inline std::vector<uint8_t> D3DXTestTga32(const d3dx::Image& image) {
  // Twelve header bytes up to the size fields: no id text, no colour map, type 2 for uncompressed
  // true colour, then an empty colour map description and a zero origin.
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  D3DXTestPut(out, image.width, 2);
  D3DXTestPut(out, image.height, 2);
  out.push_back(32);
  out.push_back(0x28);  // top row first, 8 alpha bits
  for (uint32_t word : image.argb) D3DXTestPut(out, word, 4);
  return out;
}

// Turns the ARGB words into the R, G, B byte order that the stb writers read; with 3 components
// the alpha is left out.
inline std::vector<uint8_t> D3DXTestRgba(const d3dx::Image& image, int components) {
  std::vector<uint8_t> rgba;
  for (uint32_t word : image.argb) {
    rgba.push_back(static_cast<uint8_t>(word >> 16));
    rgba.push_back(static_cast<uint8_t>(word >> 8));
    rgba.push_back(static_cast<uint8_t>(word));
    if (components == 4) rgba.push_back(static_cast<uint8_t>(word >> 24));
  }
  return rgba;
}

// Callback for the stb writers. It appends because a writer may hand over its output in several
// pieces.
inline void D3DXTestAppend(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

inline std::vector<uint8_t> D3DXTestPng(const d3dx::Image& image, int components) {
  std::vector<uint8_t> rgba = D3DXTestRgba(image, components), out;
  stbi_write_png_to_func(D3DXTestAppend, &out, image.width, image.height, components, rgba.data(),
                         image.width * components);
  return out;
}

inline std::vector<uint8_t> D3DXTestJpeg(const d3dx::Image& image) {
  std::vector<uint8_t> rgb = D3DXTestRgba(image, 3), out;
  // Quality 100 keeps the loss small, but the pixels still differ from the source, so comparisons
  // need a tolerance.
  stbi_write_jpg_to_func(D3DXTestAppend, &out, image.width, image.height, 3, rgb.data(), 100);
  return out;
}

// A DDS file of `format` (A8R8G8B8, R5G6B5 or a DXT) with `mips` levels made by the loader's own resize.
inline std::vector<uint8_t> D3DXTestDds(const d3dx::Image& image, uint32_t format, uint32_t mips) {
  // The magic and the 124-byte header make 128 bytes, so level 0 starts at byte 128. Tests cut and
  // patch the file by such fixed offsets.
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  D3DXTestPut(out, 124, 4);
  // 0x1007 marks caps, height, width and pixel format as present; 0x20000 adds the mip-map count.
  D3DXTestPut(out, 0x1007 | (mips > 1 ? 0x20000 : 0), 4);
  D3DXTestPut(out, image.height, 4);
  D3DXTestPut(out, image.width, 4);
  D3DXTestPut(out, 0, 4);
  D3DXTestPut(out, 0, 4);
  D3DXTestPut(out, mips, 4);
  for (int i = 0; i < 11; ++i) D3DXTestPut(out, 0, 4);
  D3DXTestPut(out, 32, 4);
  if (d3dx::IsDxtFormat(format)) {
    D3DXTestPut(out, 0x4, 4);
    // For a DXT format the D3DFORMAT value is itself the four-character code.
    D3DXTestPut(out, format, 4);
    for (int i = 0; i < 5; ++i) D3DXTestPut(out, 0, 4);
  } else if (format == D3DFMT_A8R8G8B8) {
    D3DXTestPut(out, 0x41, 4);
    D3DXTestPut(out, 0, 4);
    // Bit count, then the red, green, blue and alpha masks.
    for (uint32_t value : {32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) D3DXTestPut(out, value, 4);
  } else {
    D3DXTestPut(out, 0x40, 4);
    D3DXTestPut(out, 0, 4);
    for (uint32_t value : {16u, 0xF800u, 0x7E0u, 0x1Fu, 0u}) D3DXTestPut(out, value, 4);
  }
  D3DXTestPut(out, 0x1000, 4);
  for (int i = 0; i < 4; ++i) D3DXTestPut(out, 0, 4);
  d3dx::Image level = image;
  for (uint32_t i = 0; i < mips; ++i) {
    // Each level is made from the one before it, halved and rounded down but at least 1: 5x3 gives
    // 2x1, then 1x1.
    if (i > 0) level = d3dx::ResizeImage(level, std::max(1u, level.width / 2), std::max(1u, level.height / 2));
    std::vector<uint8_t> bytes;
    d3dx::EncodeLevel(level, format, bytes);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace d3dx_test
