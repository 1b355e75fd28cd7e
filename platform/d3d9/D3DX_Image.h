// Image files as the texture loader sees them: the five file kinds (DDS, BMP,
// JPEG, PNG, TGA) read into 32-bit ARGB pixels, resized, mip-mapped and
// written out in a Direct3D texture format. Device-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3dx {

// File formats that no texture is made in, reported by the image information.
constexpr D3DFORMAT kFileFormatP8 = 41;
constexpr D3DFORMAT kFileFormatA8L8 = 51;

// The kinds of file, numbered as the image information reports them.
enum ImageFileKind : uint32_t { kFileBmp = 0, kFileJpg = 1, kFileTga = 2, kFilePng = 3, kFileDds = 4 };

// Largest width or height accepted from a file; bigger claims are refused
// before any pixel memory is taken.
constexpr uint32_t kMaxImageSide = 8192;

struct ImageFileInfo {
  uint32_t width = 0, height = 0, depth = 1, mipLevels = 1;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // the file's own pixel format
  uint32_t fileKind = kFileBmp;
};

// ARGB words (alpha in the top byte), top row first.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

struct DecodedFile {
  ImageFileInfo info;
  std::vector<Image> levels;  // level 0 first; more than one only for DDS files with mip-maps
  // A DXT file's own blocks per level, so a texture of the same format and
  // size takes them unchanged instead of encoding again.
  std::vector<std::vector<uint8_t>> blocks;
};

bool ReadImageInfo(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error);
bool DecodeImageFile(const uint8_t* data, size_t size, DecodedFile& out, std::string& error);

// Formats a texture can be filled in (EncodeLevel) and read from (DecodeLevel).
bool IsTextureFormat(uint32_t format);
bool IsDxtFormat(uint32_t format);
bool FormatHasAlpha(uint32_t format);
// Bytes from one row (of blocks, for DXT) to the next with no padding, and the row count.
size_t FormatPitch(uint32_t format, uint32_t width);
uint32_t FormatRows(uint32_t format, uint32_t height);
// Tight rows in the format's memory layout (little-endian words).
bool EncodeLevel(const Image& image, uint32_t format, std::vector<uint8_t>& bytes);
// `pitch` is the distance between rows as locked; any format of ImageFormat but P8.
bool DecodeLevel(uint32_t format, const uint8_t* bytes, size_t pitch, uint32_t width, uint32_t height, Image& image);

// Averages the source area under each target pixel (a box filter; exact halving when sizes are even).
Image ResizeImage(const Image& source, uint32_t width, uint32_t height);
uint32_t FullMipCount(uint32_t width, uint32_t height);

// What a texture is made of, in the loader's terms: 0 in width or height, or
// the "default" and "from file" markers, take the file's size; mip levels 0
// or "default" make a full chain; format 0 takes the file's format (or the
// nearest texture format); a non-zero colour key makes matching texels transparent black.
constexpr uint32_t kDefaultValue = 0xFFFFFFFF;
constexpr uint32_t kDefaultNonPow2 = 0xFFFFFFFE;
constexpr uint32_t kFromFile = 0xFFFFFFFD;
struct TextureRequest {
  uint32_t width = 0, height = 0, mipLevels = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t colorKey = 0;
};
struct TextureLevels {
  D3DFORMAT format = D3DFMT_UNKNOWN, width = 0, height = 0;
  std::vector<std::vector<uint8_t>> levels;  // tight rows, FormatPitch apart
};
bool BuildTextureLevels(const DecodedFile& file, const TextureRequest& request, TextureLevels& out, std::string& error);

}  // namespace d3dx
