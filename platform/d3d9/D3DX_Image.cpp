/*
 * Turns image files held in memory into ARGB pixels, and those pixels into the encoded mip levels
 * of a texture. ReadImageInfo tells the file kind from its first bytes and checks the structure
 * and sizes; DecodeImageFile runs it first, because the decoders rely on what it has checked. DDS
 * files are decoded here through the mask table or the DXT decoder, other kinds through stb_image.
 * BuildTextureLevels then settles format, size and level count, and for each level either copies
 * the file's own DXT blocks or encodes pixels that may have been resized. Image, with one ARGB
 * word per pixel, is the common form between all these steps.
 */
#include "platform/d3d9/D3DX_Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/d3d9/D3DX_DXT.h"
#include "platform/d3d9/D3DX_StbImage.h"

namespace d3dx {
namespace {

// Channel masks of the plain formats; `fill` bits are unused and written as ones.
struct MaskedFormat {
  // A zero mask means that the format lacks the channel. No mask here is wider than 8 bits, which
  // readChannel and writeChannel count on when they shift by the mask's width.
  uint32_t format, bits, a, r, g, b, fill;
  // When set, `r` masks the grey value and `g` and `b` stay zero; decoding copies the grey to all
  // three colours.
  bool luminance;
};
const MaskedFormat kMaskedFormats[] = {
    {D3DFMT_A8R8G8B8, 32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 0, false},
    {D3DFMT_X8R8G8B8, 32, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, false},
    {D3DFMT_R8G8B8, 24, 0, 0xFF0000, 0xFF00, 0xFF, 0, false},
    {D3DFMT_R5G6B5, 16, 0, 0xF800, 0x7E0, 0x1F, 0, false},
    {D3DFMT_X1R5G5B5, 16, 0, 0x7C00, 0x3E0, 0x1F, 0x8000, false},
    {D3DFMT_A1R5G5B5, 16, 0x8000, 0x7C00, 0x3E0, 0x1F, 0, false},
    {D3DFMT_A4R4G4B4, 16, 0xF000, 0xF00, 0xF0, 0xF, 0, false},
    {D3DFMT_A8, 8, 0xFF, 0, 0, 0, 0, false},
    {D3DFMT_A8B8G8R8, 32, 0xFF000000, 0xFF, 0xFF00, 0xFF0000, 0, false},
    {D3DFMT_X8B8G8R8, 32, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, false},
    {D3DFMT_L8, 8, 0, 0xFF, 0, 0, 0, true},
    {kFileFormatA8L8, 16, 0xFF00, 0xFF, 0, 0, 0, true},
};

// Null for any format without masks, the DXT ones and kFileFormatP8 among them, so callers test
// the result.
const MaskedFormat* findMasked(uint32_t format) {
  for (const MaskedFormat& entry : kMaskedFormats)
    if (entry.format == format) return &entry;
  return nullptr;
}

// Leaves `kind` unset when it returns false; read it only after a true result.
bool dxtKindOf(uint32_t format, DxtKind& kind) {
  if (format == D3DFMT_DXT1)
    kind = DxtKind::Dxt1;
  else if (format == D3DFMT_DXT3)
    kind = DxtKind::Dxt3;
  else if (format == D3DFMT_DXT5)
    kind = DxtKind::Dxt5;
  else
    return false;
  return true;
}

uint32_t maskShift(uint32_t mask) {
  // The count of trailing zeros is undefined for zero, hence the test.
  return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0;
}
uint32_t maskBits(uint32_t mask) {
  return static_cast<uint32_t>(__builtin_popcount(mask));
}

// Scales a channel to 8 bits with rounding, or gives `missing` when the format has no such
// channel. A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132, and a set 1-bit alpha becomes 255.
uint32_t readChannel(uint32_t pixel, uint32_t mask, uint32_t missing) {
  if (!mask) return missing;
  uint32_t max = (1u << maskBits(mask)) - 1;
  uint32_t value = (pixel & mask) >> maskShift(mask);
  return (value * 255 + max / 2) / max;
}

// The inverse of readChannel, rounded as well, so narrow values survive the round trip: 132 in 5
// bits is (132 * 31 + 127) / 255 = 16 again.
uint32_t writeChannel(uint32_t value8, uint32_t mask) {
  if (!mask) return 0;
  uint32_t max = (1u << maskBits(mask)) - 1;
  return ((value8 * max + 127) / 255) << maskShift(mask);
}

// Takes at most 4 bytes, lowest first, whatever the byte order of the machine. The caller makes
// sure they exist.
uint32_t readLE(const uint8_t* p, uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
  return value;
}

// Rows start `pitch` bytes apart, which may be more than their pixels take. `image` must already
// have its size and its words allocated, as DecodeLevel does.
void decodeMasked(const MaskedFormat& f, const uint8_t* bytes, size_t pitch, Image& image) {
  const uint32_t pixelBytes = f.bits / 8;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = bytes + y * pitch;
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t pixel = readLE(row + x * pixelBytes, pixelBytes);
      // Without an alpha mask a pixel is opaque, and without colour masks it is black, so a
      // D3DFMT_A8 image decodes to black with varying alpha.
      uint32_t a = readChannel(pixel, f.a, 255), r = readChannel(pixel, f.r, 0);
      uint32_t g = f.luminance ? r : readChannel(pixel, f.g, 0), b = f.luminance ? r : readChannel(pixel, f.b, 0);
      image.argb[y * static_cast<size_t>(image.width) + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
}

// Direct3D's bit weights for luminance.
uint32_t luminanceOf(uint32_t argb) {
  // The weights add up to 256, so the shift by 8 divides them out and 128 rounds: white gives (255
  // * 256 + 128) >> 8 = 255.
  return (((argb >> 16) & 255) * 77 + ((argb >> 8) & 255) * 150 + (argb & 255) * 29 + 128) >> 8;
}

// Writes the rows without gaps, so `bytes` must hold one pixel of `bits` / 8 bytes for each word
// of the image.
void encodeMasked(const MaskedFormat& f, const Image& image, uint8_t* bytes) {
  const uint32_t pixelBytes = f.bits / 8;
  for (size_t i = 0; i < image.argb.size(); ++i) {
    uint32_t word = image.argb[i];
    uint32_t pixel = f.fill | writeChannel(word >> 24, f.a);
    if (f.luminance) {
      pixel |= writeChannel(luminanceOf(word), f.r);
    } else {
      pixel |=
          writeChannel((word >> 16) & 255, f.r) | writeChannel((word >> 8) & 255, f.g) | writeChannel(word & 255, f.b);
    }
    // Lowest byte first, matching readLE.
    for (uint32_t k = 0; k < pixelBytes; ++k) bytes[i * pixelBytes + k] = static_cast<uint8_t>(pixel >> (8 * k));
  }
}

// ---- DDS ----

constexpr size_t kDdsHeaderEnd = 128;
// Only with this flag is the header's mip count read; otherwise the file counts as having one
// level.
constexpr uint32_t kDdsMipCountFlag = 0x20000;
constexpr uint32_t kDdsCubeMap = 0x200, kDdsVolume = 0x200000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlphaOnly = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;

// Offsets count from the start of the file, and readDds has already made sure that the whole
// header is there. `format` is set only on success.
bool ddsFormat(const uint8_t* data, uint32_t& format, std::string& error) {
  uint32_t flags = readLE(data + 80, 4), fourCC = readLE(data + 84, 4), bits = readLE(data + 88, 4);
  if (flags & kPfFourCC) {
    // The D3DFMT values of the DXT formats are their four-character codes, so the code from the
    // file serves directly as the format.
    if (fourCC == D3DFMT_DXT1 || fourCC == D3DFMT_DXT3 || fourCC == D3DFMT_DXT5) {
      format = fourCC;
      return true;
    }
    error = "unsupported DDS compression";
    return false;
  }
  uint32_t r = readLE(data + 92, 4), g = readLE(data + 96, 4), b = readLE(data + 100, 4);
  // The alpha mask counts only if a flag announces alpha; otherwise it is taken as zero, whatever
  // the field holds.
  uint32_t a = (flags & (kPfAlphaPixels | kPfAlphaOnly)) ? readLE(data + 104, 4) : 0;
  bool luminance = (flags & kPfLuminance) != 0;
  if (!(flags & (kPfRgb | kPfLuminance | kPfAlphaOnly))) {
    error = "unsupported DDS pixel format";
    return false;
  }
  // A format is recognised only by an exact match of size and masks. For luminance the green and
  // blue masks are ignored, since only the red one carries the grey.
  for (const MaskedFormat& entry : kMaskedFormats) {
    if (entry.bits == bits && entry.luminance == luminance && entry.a == a && entry.r == r &&
        (luminance || (entry.g == g && entry.b == b))) {
      format = entry.format;
      return true;
    }
  }
  // X formats are often stored without the unused bits named.
  if (!a) {
    for (const MaskedFormat& entry : kMaskedFormats) {
      if (entry.fill && entry.bits == bits && entry.r == r && entry.g == g && entry.b == b) {
        format = entry.format;
        return true;
      }
    }
  }
  error = "unsupported DDS pixel format";
  return false;
}

// The bytes of one level without gaps between rows. A format that is neither DXT nor in the mask
// table gives 0.
size_t levelBytes(uint32_t format, uint32_t width, uint32_t height) {
  return FormatPitch(format, width) * FormatRows(format, height);
}

bool readDds(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error) {
  // The 4 bytes of magic and the 124 of the header, whose size field is tested here, make up the
  // 128 before the pixels.
  if (size < kDdsHeaderEnd || readLE(data + 4, 4) != 124) {
    error = "DDS header is truncated";
    return false;
  }
  info.fileKind = kFileDds;
  info.height = readLE(data + 12, 4);
  info.width = readLE(data + 16, 4);
  uint32_t caps2 = readLE(data + 112, 4);
  if (caps2 & (kDdsCubeMap | kDdsVolume)) {
    error = "cube and volume DDS files are not supported";
    return false;
  }
  // Has to come before the mip count and the byte sum below, which work from these sizes.
  if (info.width == 0 || info.height == 0 || info.width > kMaxImageSide || info.height > kMaxImageSide) {
    error = "DDS size out of range";
    return false;
  }
  uint32_t mips = (readLE(data + 8, 4) & kDdsMipCountFlag) ? readLE(data + 28, 4) : 1;
  // Lifts a stored count of 0 to 1 and cuts one that is too long: a 256x64 file has at most 9
  // levels, from 256x64 down to 1x1.
  info.mipLevels = std::clamp<uint32_t>(mips, 1, FullMipCount(info.width, info.height));
  if (!ddsFormat(data, info.format, error)) return false;
  size_t needed = 0;
  // Adds up all levels, each side halved but never below 1. decodeDds advances through the data
  // without checking bounds and depends on this sum. The subtraction below can't wrap, as the size
  // was tested against the header at the top.
  for (uint32_t level = 0; level < info.mipLevels; ++level)
    needed += levelBytes(info.format, std::max(1u, info.width >> level), std::max(1u, info.height >> level));
  if (size - kDdsHeaderEnd < needed) {
    error = "DDS pixel data is truncated";
    return false;
  }
  return true;
}

// Call only after readDds has accepted the same data and filled `out.info`. Levels lie one after
// another, largest first, with no gaps.
bool decodeDds(const uint8_t* data, DecodedFile& out) {
  const ImageFileInfo& info = out.info;
  const uint8_t* cursor = data + kDdsHeaderEnd;
  for (uint32_t level = 0; level < info.mipLevels; ++level) {
    uint32_t width = std::max(1u, info.width >> level), height = std::max(1u, info.height >> level);
    size_t bytes = levelBytes(info.format, width, height);
    Image image;
    if (!DecodeLevel(info.format, cursor, FormatPitch(info.format, width), width, height, image)) return false;
    out.levels.push_back(std::move(image));
    // DXT files keep their compressed bytes beside the pixels, one entry per level, so that
    // BuildTextureLevels can pass them on without a lossy second compression. For other formats
    // `blocks` stays empty.
    if (IsDxtFormat(info.format)) out.blocks.emplace_back(cursor, cursor + bytes);
    cursor += bytes;
  }
  return true;
}

// ---- files read through stb_image ----

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

bool looksLikeTga(const uint8_t* data, size_t size) {
  // A TGA file has no magic at its start, so it is recognised by plausible header fields alone. 18
  // bytes is the length of that header.
  if (size < 18) return false;
  uint8_t mapType = data[1], type = data[2], bits = data[16];
  bool knownType = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  bool knownBits = bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
  return mapType <= 1 && knownType && knownBits;
}

// The file's own format as the image information names it.
uint32_t stbFileFormat(uint32_t kind, const uint8_t* data, size_t size, int components) {
  // The bit count takes bytes 28 and 29, hence the 30. A shorter file falls through to the choice
  // by component count.
  if (kind == kFileBmp && size >= 30) {
    switch (readLE(data + 28, 2)) {
      case 32:
        return D3DFMT_X8R8G8B8;
      case 24:
        return D3DFMT_R8G8B8;
      case 16:
        return D3DFMT_X1R5G5B5;
      default:
        return kFileFormatP8;
    }
  }
  if (kind == kFileTga) {
    // The header bytes can be read without a length test because looksLikeTga has required 18
    // bytes before the kind is set to TGA.
    uint8_t type = data[2], bits = data[16];
    // These two types store indices into a colour map, plain and run-length encoded.
    if (type == 1 || type == 9) return kFileFormatP8;
    if (bits == 15) return D3DFMT_X1R5G5B5;
    if (bits == 16) return D3DFMT_A1R5G5B5;
  }
  switch (components) {
    case 1:
      return D3DFMT_L8;
    case 2:
      return kFileFormatA8L8;
    case 3:
      return kind == kFileJpg ? D3DFMT_X8R8G8B8 : D3DFMT_R8G8B8;
    default:
      return D3DFMT_A8R8G8B8;
  }
}

// What a JPEG's segments have defined so far, as the reader keeps it.
struct JpegTables {
  uint32_t dc = 0, ac = 0, quant = 0;  // one bit per table id 0 to 3
  bool progressive = false;
  std::vector<std::pair<uint8_t, uint8_t>> components;  // the frame's: id, quantisation table
};

// Bytes past the end read as 0, so the segment readers below can follow counts and lengths from
// the file without testing each access.
size_t jpegByte(const uint8_t* data, size_t size, size_t at) {
  return at < size ? data[at] : 0;
}

// The system's stb_image trusts the symbol counts of a JPEG Huffman table and
// writes past its table when they add up to more than 256. Its reader reads
// tables past a segment's stated end, so each table of a DHT segment is
// checked the way it would read it.
bool huffmanSegmentFits(const uint8_t* data, size_t size, size_t marker, JpegTables& tables) {
  // The stated length includes its own two bytes, which are taken off to leave the bytes of the
  // tables.
  long remaining = static_cast<long>(jpegByte(data, size, marker + 2) << 8 | jpegByte(data, size, marker + 3)) - 2;
  size_t table = marker + 4;
  while (remaining > 0 && table < size) {
    size_t header = jpegByte(data, size, table);
    // The high nibble is the table class, 0 for DC and 1 for AC, and the low nibble its id.
    if ((header >> 4) > 1 || (header & 15) > 3) break;  // refused by the reader itself
    size_t symbols = 0;
    // Sixteen counts follow, one for each code length from 1 to 16 bits; their sum is the number
    // of symbol bytes after them.
    for (size_t i = 1; i <= 16; ++i) symbols += jpegByte(data, size, table + i);
    if (symbols > 256) return false;
    ((header >> 4) ? tables.ac : tables.dc) |= 1u << (header & 15);
    // One header byte, 16 counts and the symbols: a table of 12 symbols takes 29 bytes, so a
    // segment holding just that table states a length of 31.
    remaining -= static_cast<long>(17 + symbols);
    table += 17 + symbols;
  }
  return true;
}

void noteQuantisationTables(const uint8_t* data, size_t size, size_t marker, JpegTables& tables) {
  long remaining = static_cast<long>(jpegByte(data, size, marker + 2) << 8 | jpegByte(data, size, marker + 3)) - 2;
  for (size_t table = marker + 4; remaining > 0 && table < size;) {
    const size_t header = jpegByte(data, size, table);
    if ((header >> 4) > 1 || (header & 15) > 3) break;  // refused by the reader itself
    tables.quant |= 1u << (header & 15);
    // The header byte plus 64 entries, of two bytes each when the high nibble is set and of one
    // byte otherwise.
    const size_t bytes = (header >> 4) ? 129 : 65;
    remaining -= static_cast<long>(bytes);
    table += bytes;
  }
}

void noteFrame(const uint8_t* data, size_t size, size_t marker, JpegTables& tables) {
  // `marker` is the position of the FF byte, so the marker code is one further on; C2 is the
  // progressive frame.
  tables.progressive = jpegByte(data, size, marker + 1) == 0xC2;
  // A new frame header replaces the components of an earlier one, while the table bits stay as
  // they are.
  tables.components.clear();
  // Marker, length, precision, height and width take 9 bytes before the component count. Each
  // component then takes 3: id, sampling factors and quantisation table, which is why the offsets
  // are 10 and 12.
  const size_t count = jpegByte(data, size, marker + 9);
  for (size_t i = 0; i < count; ++i)
    tables.components.emplace_back(jpegByte(data, size, marker + 10 + 3 * i),
                                   jpegByte(data, size, marker + 12 + 3 * i));
}

// The stb_image reader decodes a scan with whatever its tables hold, and a
// table no segment defined holds uninitialised memory, which its Huffman
// decoder indexes by: every table a scan decodes with must be defined.
bool scanTablesDefined(const uint8_t* data, size_t size, size_t marker, const JpegTables& tables) {
  const size_t count = jpegByte(data, size, marker + 4);
  // The scan header lists 2 bytes per component after its count, and then the start and end of the
  // band and the approximation bits. With 3 components the start is at marker + 11.
  const size_t spectral = marker + 5 + 2 * count;
  const size_t spectralStart = jpegByte(data, size, spectral);
  const size_t approximationHigh = jpegByte(data, size, spectral + 2) >> 4;
  // Baseline scans use both tables; a progressive scan its DC table only in
  // the first pass over the DC coefficients, its AC table for any other band.
  const bool usesDc = !tables.progressive || (spectralStart == 0 && approximationHigh == 0);
  const bool usesAc = !tables.progressive || spectralStart > 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t id = jpegByte(data, size, marker + 5 + 2 * i);
    // The DC table id is in the high nibble, the AC table id in the low one.
    const size_t selectors = jpegByte(data, size, marker + 6 + 2 * i);
    const auto component =
        std::find_if(tables.components.begin(), tables.components.end(), [&](const auto& c) { return c.first == id; });
    if (component == tables.components.end() || component->second > 3 || (selectors >> 4) > 3 || (selectors & 15) > 3)
      continue;  // refused by the reader itself
    // Tests the bit for the table id; the shift binds tighter than the `&`.
    if (!(tables.quant >> component->second & 1)) return false;
    if (usesDc && !(tables.dc >> (selectors >> 4) & 1)) return false;
    if (usesAc && !(tables.ac >> (selectors & 15) & 1)) return false;
  }
  return true;
}

// Walks the segments as the reader does: segment by segment by their
// lengths, so the bytes FF C4 inside a comment or metadata are not taken for
// one; stray bytes between segments are skipped, and in scan data only FF 00
// and the restart markers are data, any other FF pair being the next marker.
// Nil when the reader can take the file's tables, else what is wrong.
const char* jpegTablesProblem(const uint8_t* data, size_t size) {
  JpegTables tables;
  size_t at = 2;  // past the start-of-image marker
  bool inScan = false;
  while (at + 1 < size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    size_t code = at + 1;
    while (code < size && data[code] == 0xFF) ++code;  // fill bytes
    if (code >= size) break;
    const uint8_t marker = data[code];
    const size_t segment = code - 1;  // FF marker length
    // Restart markers and stuffed FF 00 pairs belong to the scan, so `inScan` stays set across
    // them.
    if (inScan && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) {
      at = code + 1;
      continue;
    }
    inScan = false;
    if (marker == 0xD9) break;  // end of image: the reader stops here
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      at = code + 1;  // a marker without a segment
      continue;
    }
    // Segments are handled in file order, so a scan is judged by the tables defined before it, and
    // a table that comes later doesn't help it.
    if (marker == 0xC4 && !huffmanSegmentFits(data, size, segment, tables)) return "corrupt JPEG Huffman table";
    if (marker == 0xDB) noteQuantisationTables(data, size, segment, tables);
    if (marker >= 0xC0 && marker <= 0xC2) noteFrame(data, size, segment, tables);
    if (marker == 0xDA && !scanTablesDefined(data, size, segment, tables))
      return "JPEG table used before it is defined";
    const size_t length = segment + 3 < size ? size_t(data[segment + 2]) << 8 | data[segment + 3] : 0;
    if (length < 2) {
      at = code + 1;  // no length to follow: look on byte by byte
      continue;
    }
    // The length covers itself but not the two marker bytes: a segment at 20 with length 67 is
    // followed by the next one at 89.
    at = segment + 2 + length;
    inScan = marker == 0xDA;  // the scan's coded data follows its header
  }
  return nullptr;
}

// stb_image sizes its PNG data buffer from the chunk lengths a file claims
// before reading them, so a few bytes can ask for gigabytes; a chunk must fit
// in the file.
bool pngChunksFit(const uint8_t* data, size_t size) {
  // Chunks start after the 8-byte signature. The loop condition guarantees a full length and type,
  // so neither the reads nor the subtraction below go out of range.
  for (size_t at = 8; at + 8 <= size;) {
    size_t length = static_cast<size_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    if (length > size - at - 8) return false;
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    // Length, type and checksum take 12 bytes around the data. Running out of chunks before IEND
    // isn't refused here but left to the reader.
    at += 12 + length;
  }
  return true;
}

// stb_image fills the missing end of an uncompressed BMP or TGA with zeros
// and reports success; such a truncated file is refused instead. Compressed
// ones (RLE) are left to the reader.
bool uncompressedPixelsFit(uint32_t kind, const uint8_t* data, size_t size, uint64_t width, uint64_t height) {
  if (kind == kFileBmp && size >= 34) {
    // Only these two values are measured; any other compression counts as fitting, since its size
    // can't be worked out from width and height.
    uint32_t compression = readLE(data + 30, 4);
    if (compression != 0 && compression != 3) return true;
    uint64_t bits = readLE(data + 28, 2);
    // BMP rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving 151 / 32 * 4 = 16
    // bytes.
    uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    return readLE(data + 10, 4) + rowBytes * height <= size;
  }
  if (kind == kFileTga) {
    uint8_t type = data[2];
    if (type != 1 && type != 2 && type != 3) return true;
    // The size of the colour map, if there is one: entry count times entry size in whole bytes, so
    // 256 entries of 24 bits take 768.
    uint64_t mapBytes = data[1] ? readLE(data + 5, 2) * ((data[7] + 7u) / 8) : 0;
    uint64_t pixelBytes = (data[16] + 7u) / 8;
    // Ahead of the pixels lie the 18-byte header, an id field whose length is in the first byte,
    // and the colour map. The 64-bit sizes keep the product from overflowing.
    return 18 + data[0] + mapBytes + width * height * pixelBytes <= size;
  }
  return true;
}

bool readStbInfo(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error) {
  // TGA is tried last because its test is only a guess from header fields, while the others have a
  // magic.
  if (startsWith(data, size, "\x89PNG", 4))
    info.fileKind = kFilePng;
  else if (startsWith(data, size, "\xFF\xD8\xFF", 3))
    info.fileKind = kFileJpg;
  else if (startsWith(data, size, "BM", 2))
    info.fileKind = kFileBmp;
  else if (looksLikeTga(data, size))
    info.fileKind = kFileTga;
  else {
    error = "unknown image file kind";
    return false;
  }
  // The PNG and JPEG checks must run before stb_image is given the data, as they cover what its
  // reader doesn't check itself.
  if (info.fileKind == kFilePng && !pngChunksFit(data, size)) {
    error = "PNG chunk longer than the file";
    return false;
  }
  if (info.fileKind == kFileJpg)
    if (const char* problem = jpegTablesProblem(data, size)) {
      error = problem;
      return false;
    }
  int width = 0, height = 0, components = 0;
  // stb_image takes the length as an int. The size test comes first, so the cast keeps the value,
  // also for the later call in decodeStb.
  if (size > static_cast<size_t>(INT32_MAX) ||
      !stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &components)) {
    error = std::string("unreadable image header: ") + stbi_failure_reason();
    return false;
  }
  if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxImageSide) ||
      height > static_cast<int>(kMaxImageSide)) {
    error = "image size out of range";
    return false;
  }
  if (!uncompressedPixelsFit(info.fileKind, data, size, width, height)) {
    error = "image pixel data is truncated";
    return false;
  }
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.mipLevels = 1;
  info.format = stbFileFormat(info.fileKind, data, size, components);
  return true;
}

// Relies on readStbInfo having accepted the same data. The 4 asks for RGBA bytes whatever the file
// stores, so one loop can convert them all.
bool decodeStb(const uint8_t* data, size_t size, DecodedFile& out, std::string& error) {
  int width = 0, height = 0, components = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &components, 4);
  if (!pixels) {
    error = std::string("unreadable image data: ") + stbi_failure_reason();
    return false;
  }
  // Later steps take the size from `out.info`, so pixels of another size are refused. The buffer
  // belongs to stb_image and is freed on both ways out.
  if (static_cast<uint32_t>(width) != out.info.width || static_cast<uint32_t>(height) != out.info.height) {
    stbi_image_free(pixels);
    error = "image size differs from its header";
    return false;
  }
  Image image;
  image.width = out.info.width;
  image.height = out.info.height;
  image.argb.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.argb.size(); ++i) {
    const stbi_uc* p = pixels + 4 * i;
    // Reorders RGBA bytes into an ARGB word. Alpha is widened first because a shift by 24 could
    // reach the sign bit of an int.
    image.argb[i] = (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
  }
  stbi_image_free(pixels);
  out.levels.push_back(std::move(image));
  return true;
}

// The texture format a file is loaded in when the caller asks for none.
uint32_t nearestTextureFormat(uint32_t fileFormat) {
  // 24-bit files are widened to D3DFMT_X8R8G8B8. Formats that can't be textures go to 32 bits,
  // with alpha if they may carry it: kFileFormatA8L8 gives D3DFMT_A8R8G8B8 and D3DFMT_L8 gives
  // D3DFMT_X8R8G8B8.
  if (IsTextureFormat(fileFormat) && fileFormat != D3DFMT_R8G8B8) return fileFormat;
  return FormatHasAlpha(fileFormat) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
}

// Each of these four values stands for the file's own size, used unchanged and without rounding to
// a power of two.
uint32_t requestedSize(uint32_t requested, uint32_t fileSize) {
  bool fromFile =
      requested == 0 || requested == kDefaultValue || requested == kDefaultNonPow2 || requested == kFromFile;
  return fromFile ? fileSize : requested;
}

}  // namespace

bool ReadImageInfo(const uint8_t* data, size_t size, ImageFileInfo& info, std::string& error) {
  // Clears what an earlier call left. After a failure `info` may be partly filled, for instance
  // with the file kind.
  info = ImageFileInfo();
  if (startsWith(data, size, "DDS ", 4)) return readDds(data, size, info, error);
  return readStbInfo(data, size, info, error);
}

bool DecodeImageFile(const uint8_t* data, size_t size, DecodedFile& out, std::string& error) {
  out = DecodedFile();
  if (!ReadImageInfo(data, size, out.info, error)) return false;
  if (out.info.fileKind == kFileDds) return decodeDds(data, out);
  return decodeStb(data, size, out, error);
}

bool IsDxtFormat(uint32_t format) {
  DxtKind kind;
  return dxtKindOf(format, kind);
}

// The formats BuildTextureLevels can produce. This is narrower than what DecodeLevel reads, which
// also takes D3DFMT_A8, luminance and BGR formats.
bool IsTextureFormat(uint32_t format) {
  switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
      return true;
    default:
      return false;
  }
}

bool FormatHasAlpha(uint32_t format) {
  // Palette files count as having alpha, so nearestTextureFormat picks D3DFMT_A8R8G8B8 for them.
  // D3DFMT_DXT1 counts as having none.
  if (format == D3DFMT_DXT3 || format == D3DFMT_DXT5 || format == kFileFormatP8) return true;
  const MaskedFormat* masked = findMasked(format);
  return masked && masked->a != 0;
}

size_t FormatPitch(uint32_t format, uint32_t width) {
  DxtKind kind;
  // For DXT the pitch spans one row of blocks, not of pixels: D3DFMT_DXT1 at width 10 needs 3
  // blocks, or 24 bytes.
  if (dxtKindOf(format, kind)) return DxtLevelBytes(kind, width, 1);
  const MaskedFormat* masked = findMasked(format);
  return masked ? static_cast<size_t>(width) * (masked->bits / 8) : 0;
}

// The number of rows that are one pitch apart: rows of blocks for DXT, rows of pixels otherwise.
uint32_t FormatRows(uint32_t format, uint32_t height) {
  return IsDxtFormat(format) ? std::max(1u, (height + 3) / 4) : height;
}

// Sizes `bytes` itself and drops its old content. An unknown format leaves it empty and returns
// false. The image must hold width * height words.
bool EncodeLevel(const Image& image, uint32_t format, std::vector<uint8_t>& bytes) {
  bytes.assign(levelBytes(format, image.width, image.height), 0);
  DxtKind kind;
  if (dxtKindOf(format, kind)) {
    EncodeDxtLevel(kind, image.argb.data(), image.width, image.height, bytes.data());
    return true;
  }
  const MaskedFormat* masked = findMasked(format);
  if (!masked) return false;
  encodeMasked(*masked, image, bytes.data());
  return true;
}

bool DecodeLevel(uint32_t format, const uint8_t* bytes, size_t pitch, uint32_t width, uint32_t height, Image& image) {
  // The image gets its size and zeroed pixels before the format is looked up, so it is changed
  // even when the result is false.
  image.width = width;
  image.height = height;
  image.argb.assign(static_cast<size_t>(width) * height, 0);
  DxtKind kind;
  if (dxtKindOf(format, kind)) {
    if (pitch == FormatPitch(format, width)) {
      DecodeDxtLevel(kind, bytes, width, height, image.argb.data());
      return true;
    }
    // Rows of blocks further apart than packed: gather them first.
    std::vector<uint8_t> packed(levelBytes(format, width, height));
    size_t rowBytes = FormatPitch(format, width);
    for (uint32_t row = 0; row < FormatRows(format, height); ++row)
      std::memcpy(packed.data() + row * rowBytes, bytes + row * pitch, rowBytes);
    DecodeDxtLevel(kind, packed.data(), width, height, image.argb.data());
    return true;
  }
  const MaskedFormat* masked = findMasked(format);
  if (!masked) return false;
  decodeMasked(*masked, bytes, pitch, image);
  return true;
}

// Counts the levels down to 1x1, with the shorter side staying at 1 once it gets there: 8x2, 4x1,
// 2x1, 1x1 makes 4.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++count;
  }
  return count;
}

// Works in two passes: columns are averaged first, into an array of the new width and the old
// height, and that array is then averaged over its rows. Alpha, red, green and blue are treated
// alike and independently. The target sizes must not be zero.
Image ResizeImage(const Image& source, uint32_t width, uint32_t height) {
  if (source.width == width && source.height == height) return source;
  // Separable area averaging: each target pixel weighs the source pixels it covers by their overlap.
  auto weights = [](uint32_t from, uint32_t to, uint32_t target, std::vector<std::pair<uint32_t, float>>& taps) {
    taps.clear();
    // From 5 pixels to 2 the scale is 2.5, so target 0 covers 0 to 2.5 and takes sources 0, 1 and
    // 2 with weights 0.4, 0.4 and 0.2. The weights of one target add up to 1, which keeps the
    // brightness.
    double scale = static_cast<double>(from) / to;
    double begin = target * scale, end = (target + 1) * scale;
    // The test against `from` keeps the index inside the source if rounding puts `end` slightly
    // past it.
    for (uint32_t s = static_cast<uint32_t>(begin); s < from && s < end; ++s) {
      double overlap = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      if (overlap > 0) taps.emplace_back(s, static_cast<float>(overlap / scale));
    }
  };
  // Starts at zero because the loop below adds to it, and stays in floats so that rounding happens
  // only once, after the second pass.
  std::vector<float> rows(static_cast<size_t>(width) * source.height * 4);
  std::vector<std::pair<uint32_t, float>> taps;
  for (uint32_t x = 0; x < width; ++x) {
    weights(source.width, width, x, taps);
    for (uint32_t y = 0; y < source.height; ++y) {
      float* sum = &rows[(static_cast<size_t>(y) * width + x) * 4];
      for (auto [s, w] : taps) {
        uint32_t word = source.argb[static_cast<size_t>(y) * source.width + s];
        for (int c = 0; c < 4; ++c) sum[c] += w * ((word >> (24 - 8 * c)) & 255);
      }
    }
  }
  Image result;
  result.width = width;
  result.height = height;
  result.argb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    weights(source.height, height, y, taps);
    for (uint32_t x = 0; x < width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (auto [s, w] : taps)
        for (int c = 0; c < 4; ++c) sum[c] += w * rows[(static_cast<size_t>(s) * width + x) * 4 + c];
      uint32_t word = 0;
      for (int c = 0; c < 4; ++c)
        word |= static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L)) << (24 - 8 * c);
      result.argb[static_cast<size_t>(y) * width + x] = word;
    }
  }
  return result;
}

bool BuildTextureLevels(const DecodedFile& file, const TextureRequest& request, TextureLevels& out,
                        std::string& error) {
  out = TextureLevels();
  if (file.levels.empty()) {
    error = "no image";
    return false;
  }
  // An explicitly requested format may still be refused below; the one derived from the file is
  // always accepted.
  out.format = request.format == D3DFMT_UNKNOWN ? nearestTextureFormat(file.info.format) : request.format;
  if (!IsTextureFormat(out.format)) {
    error = "unsupported texture format " + std::to_string(out.format);
    return false;
  }
  out.width = requestedSize(request.width, file.info.width);
  out.height = requestedSize(request.height, file.info.height);
  if (out.width == 0 || out.height == 0 || out.width > kMaxImageSide || out.height > kMaxImageSide) {
    error = "texture size out of range";
    return false;
  }
  uint32_t fullChain = FullMipCount(out.width, out.height);
  // Zero and kDefaultValue ask for the full chain, kFromFile for as many levels as the file has,
  // and any other value is taken as a count. The cap below then limits it, for example to 10 for a
  // 512x512 texture.
  uint32_t levelCount = request.mipLevels == 0 || request.mipLevels == kDefaultValue ? fullChain
                        : request.mipLevels == kFromFile                             ? file.info.mipLevels
                                                                                     : request.mipLevels;
  levelCount = std::min(levelCount, fullChain);

  const bool sameSize = out.width == file.info.width && out.height == file.info.height;
  // Blocks can be copied only if nothing about the pixels changes: no colour key, the same size
  // and the same format.
  const bool keepBlocks = request.colorKey == 0 && sameSize && out.format == file.info.format && !file.blocks.empty();
  Image current;
  for (uint32_t level = 0; level < levelCount; ++level) {
    uint32_t width = std::max(1u, out.width >> level), height = std::max(1u, out.height >> level);
    if (keepBlocks && level < file.blocks.size()) {
      out.levels.push_back(file.blocks[level]);
      // Remembered although the blocks are already copied: if the texture needs more levels than
      // the file has, the next one is shrunk from this one.
      current = file.levels[level];
      continue;
    }
    if (level == 0) {
      current = file.levels[0];
      if (request.colorKey != 0) {
        // The whole word is compared, alpha included, so a key of 0xFF000000 matches only opaque
        // black. This comes before resizing, because averaging would mix key pixels into their
        // neighbours and they would no longer match.
        for (uint32_t& word : current.argb)
          if (word == request.colorKey) word = 0;
      }
      current = ResizeImage(current, width, height);
    } else if (sameSize && request.colorKey == 0 && level < file.levels.size()) {
      current = file.levels[level];  // the file's own mip-map
    } else {
      // Shrinks the previous level rather than the top one, so `current` must hold that level at
      // the end of every round.
      current = ResizeImage(current, width, height);
    }
    std::vector<uint8_t> bytes;
    // The result needn't be tested: each format that IsTextureFormat accepts is either DXT or in
    // kMaskedFormats, so encoding has a way to write it.
    EncodeLevel(current, out.format, bytes);
    out.levels.push_back(std::move(bytes));
  }
  return true;
}

}  // namespace d3dx
