/*
 * Translates between compressed 4x4 blocks and 32-bit ARGB words, one block at a time. On
 * decoding, the colour half fills all sixteen words first and an alpha decoder then replaces their
 * top bytes, so the two steps can't be swapped. The level functions walk the blocks row by row
 * around that, clipping the pixels that fall outside the image or repeating its edge to fill a
 * block. Encoding leaves the compression to stb_dxt, except for DXT3's alpha, which is packed
 * here.
 */
#include "platform/d3d9/D3DX_DXT.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include "stb_dxt.h"
#pragma GCC diagnostic pop

namespace d3dx {
namespace {

uint32_t readLE16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// 5:6:5 to 8 bits per channel, the low bits repeating the high ones.
void expand565(uint32_t c, uint32_t rgb[3]) {
  // Copying the high bits into the low ones makes full scale reach 255: red 31 gives 248 | 7 =
  // 255, and red 16 gives 128 | 4 = 132.
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  rgb[0] = (r << 3) | (r >> 2);
  rgb[1] = (g << 2) | (g >> 4);
  rgb[2] = (b << 3) | (b >> 2);
}

uint32_t argbWord(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The colour half of a block; `alwaysFourColours` for DXT3/DXT5, whose
// colour halves never use the three-colour mode with transparent black.
void decodeColours(const uint8_t* block, bool alwaysFourColours, uint32_t* argb16) {
  uint32_t c0 = readLE16(block), c1 = readLE16(block + 2);
  uint32_t e0[3], e1[3];
  expand565(c0, e0);
  expand565(c1, e1);
  uint32_t palette[4];
  palette[0] = argbWord(255, e0[0], e0[1], e0[2]);
  palette[1] = argbWord(255, e1[0], e1[1], e1[2]);
  uint32_t mixed[2][3];
  // The order of the raw 16-bit endpoints selects the mode, so swapping them changes the meaning
  // of the indices. With 255 and 0 in a channel, the four-colour mode mixes 170 and 85, the other
  // a single 127.
  if (c0 > c1 || alwaysFourColours) {
    for (int i = 0; i < 3; ++i) {
      mixed[0][i] = (2 * e0[i] + e1[i]) / 3;
      mixed[1][i] = (e0[i] + 2 * e1[i]) / 3;
    }
    palette[2] = argbWord(255, mixed[0][0], mixed[0][1], mixed[0][2]);
    palette[3] = argbWord(255, mixed[1][0], mixed[1][1], mixed[1][2]);
  } else {
    for (int i = 0; i < 3; ++i) mixed[0][i] = (e0[i] + e1[i]) / 2;
    palette[2] = argbWord(255, mixed[0][0], mixed[0][1], mixed[0][2]);
    palette[3] = 0;
  }
  // Two bits per texel, the first texel lowest. The last byte is widened before its shift because
  // 24 places could reach the sign bit of an int.
  uint32_t indices = block[4] | (block[5] << 8) | (block[6] << 16) | (static_cast<uint32_t>(block[7]) << 24);
  for (int i = 0; i < 16; ++i) argb16[i] = palette[(indices >> (2 * i)) & 3];
}

void setAlpha(uint32_t& word, uint32_t alpha) {
  word = (word & 0x00FFFFFF) | (alpha << 24);
}

void decodeExplicitAlpha(const uint8_t* block, uint32_t* argb16) {
  for (int i = 0; i < 16; ++i) {
    // Even texels sit in the low nibble. Multiplying by 17 spreads 0 to 15 over 0 to 255, so 8
    // becomes 136.
    uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 15;
    setAlpha(argb16[i], nibble * 17);
  }
}

void decodeInterpolatedAlpha(const uint8_t* block, uint32_t* argb16) {
  uint32_t a0 = block[0], a1 = block[1];
  uint32_t palette[8] = {a0, a1};
  // Again the endpoint order selects the mode: six values between the ends, or four plus exact 0
  // and 255. For 255 and 0 the first step is 6 * 255 / 7 = 218.
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (uint32_t i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
  // The sixteen 3-bit indices straddle bytes (texel 2 takes bits 6 to 8), so all 48 bits are
  // joined before any is picked out.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) setAlpha(argb16[i], palette[(bits >> (3 * i)) & 7]);
}

uint32_t blocksAcross(uint32_t size) {
  // Rounds up, so 5 pixels need 2 blocks, and even a size of 0 counts as one block.
  return std::max<uint32_t>(1, (size + 3) / 4);
}

}  // namespace

size_t DxtLevelBytes(DxtKind kind, uint32_t width, uint32_t height) {
  return static_cast<size_t>(blocksAcross(width)) * blocksAcross(height) * DxtBlockBytes(kind);
}

void DecodeDxtBlock(DxtKind kind, const uint8_t* block, uint32_t* argb16) {
  switch (kind) {
    case DxtKind::Dxt1:
      decodeColours(block, false, argb16);
      break;
    case DxtKind::Dxt3:
      decodeColours(block + 8, true, argb16);
      decodeExplicitAlpha(block, argb16);
      break;
    case DxtKind::Dxt5:
      decodeColours(block + 8, true, argb16);
      decodeInterpolatedAlpha(block, argb16);
      break;
  }
}

void DecodeDxtLevel(DxtKind kind, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb) {
  const size_t blockBytes = DxtBlockBytes(kind);
  uint32_t texels[16];
  for (uint32_t by = 0; by < blocksAcross(height); ++by) {
    for (uint32_t bx = 0; bx < blocksAcross(width); ++bx) {
      DecodeDxtBlock(kind, blocks, texels);
      blocks += blockBytes;
      for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
        for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
          argb[(by * 4 + y) * static_cast<size_t>(width) + bx * 4 + x] = texels[y * 4 + x];
    }
  }
}

void EncodeDxtLevel(DxtKind kind, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks) {
  const size_t blockBytes = DxtBlockBytes(kind);
  uint8_t rgba[64];
  uint8_t dxt5[16];
  for (uint32_t by = 0; by < blocksAcross(height); ++by) {
    for (uint32_t bx = 0; bx < blocksAcross(width); ++bx) {
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          // Clamping repeats the last column and row: at width 5 the second block reads column 4
          // four times. Both sizes must be at least 1, as width - 1 would wrap at zero.
          uint32_t sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
          uint32_t word = argb[sy * static_cast<size_t>(width) + sx];
          uint8_t* texel = rgba + 4 * (y * 4 + x);
          texel[0] = (word >> 16) & 255;
          texel[1] = (word >> 8) & 255;
          texel[2] = word & 255;
          texel[3] = kind == DxtKind::Dxt1 ? 255 : word >> 24;
        }
      }
      if (kind == DxtKind::Dxt1) {
        stb_compress_dxt_block(blocks, rgba, 0, STB_DXT_HIGHQUAL);
      } else {
        // The result holds 8 bytes of alpha, then 8 of colour. DXT5 takes both, DXT3 only the
        // colour half.
        stb_compress_dxt_block(dxt5, rgba, 1, STB_DXT_HIGHQUAL);
        if (kind == DxtKind::Dxt5) {
          std::memcpy(blocks, dxt5, 16);
        } else {
          for (int i = 0; i < 8; ++i) {
            // Rounds to the nearest of 16 steps: 128 gives (1920 + 127) / 255 = 8, which decodes
            // as 136.
            uint32_t low = (rgba[4 * (2 * i) + 3] * 15 + 127) / 255;
            uint32_t high = (rgba[4 * (2 * i + 1) + 3] * 15 + 127) / 255;
            blocks[i] = static_cast<uint8_t>(low | (high << 4));
          }
          std::memcpy(blocks + 8, dxt5 + 8, 8);
        }
      }
      blocks += blockBytes;
    }
  }
}

}  // namespace d3dx
