// Block-compressed texture data (DXT1, DXT3, DXT5): 4x4 pixel blocks of 8 or
// 16 bytes, decoded to and encoded from 32-bit ARGB words (alpha in the top
// byte, as D3DCOLOR). Devices without S3TC upload the decoded pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d3dx {

enum class DxtKind { Dxt1, Dxt3, Dxt5 };

constexpr size_t DxtBlockBytes(DxtKind kind) {
  return kind == DxtKind::Dxt1 ? 8 : 16;
}
// Bytes of one level: whole blocks, partial ones at the right and bottom edges included.
size_t DxtLevelBytes(DxtKind kind, uint32_t width, uint32_t height);

// One block to 16 ARGB words, row by row.
void DecodeDxtBlock(DxtKind kind, const uint8_t* block, uint32_t* argb16);
// A whole level: `blocks` holds DxtLevelBytes bytes, rows of blocks in order;
// `argb` receives width * height words, top row first. Edge blocks are cut.
void DecodeDxtLevel(DxtKind kind, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* argb);
// The inverse of DecodeDxtLevel (lossy); edge blocks are padded by repeating
// the last row and column. DXT1 keeps no alpha: every texel encodes opaque.
void EncodeDxtLevel(DxtKind kind, const uint32_t* argb, uint32_t width, uint32_t height, uint8_t* blocks);

}  // namespace d3dx
