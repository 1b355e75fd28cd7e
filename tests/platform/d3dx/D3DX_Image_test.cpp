/*
 * Checks the image code in memory, without a device, from single DXT blocks up to finished texture
 * levels. Block tests compare decoded texels with hand-made blocks, or encode and decode again
 * within a tolerance. File tests pass generated images, and damaged copies of them, through
 * ReadImageInfo and DecodeImageFile. The level tests then hand a DecodedFile, either read from
 * such bytes or filled in by hand, to BuildTextureLevels and look at sizes, formats and stored
 * bytes.
 */
#include "platform/d3d9/D3DX_Image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/D3DX_DXT.h"
#include "tests/platform/d3dx/D3DXTestImages.h"

using namespace d3dx;
using namespace d3dx_test;

namespace {

// Largest difference found in one of the four channels, alpha included. The casts to int come
// before the subtraction, which would wrap around if done unsigned. For 0xFF102030 and 0xFF0C2038
// the differences are 8, 0, 4 and 0, so the result is 8.
int channelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return worst;
}

TEST(D3DXDxt, DecodesEachBlockMode) {
  struct Case {
    const char* name;
    DxtKind kind;
    // The index byte 0xE4 is 11 10 01 00 in binary and is read from the low end, giving indices 0,
    // 1, 2, 3. In DXT1 a first colour above the second selects four colours, otherwise three and
    // transparent. DXT3 uses four colours in either order. In DXT5 the alpha order decides
    // likewise: with 200 and 60, index 2 is (6 * 200 + 60) / 7 = 180, or 0xB4; with 60 and 200,
    // indices 6 and 7 mean 0 and 255.
    std::vector<uint8_t> block;
    uint32_t texel0, texel1, texel2, texel3;  // the first four texels of row 0
  };
  // Colours: 0xF800 = red, 0x001F = blue; indices 0,1,2,3 in the first row.
  const Case cases[] = {
      {"four colours",
       DxtKind::Dxt1,
       {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0},
       0xFFFF0000,
       0xFF0000FF,
       0xFFAA0055,
       0xFF5500AA},
      {"three colours and transparent",
       DxtKind::Dxt1,
       {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
       0xFF0000FF,
       0xFFFF0000,
       0xFF7F007F,
       0x00000000},
      {"explicit alpha",
       DxtKind::Dxt3,
       {0x10, 0xF2, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0},
       0x000000FF,
       0x11FF0000,
       0x225500AA,
       0xFFAA0055},
      {"eight alphas",
       DxtKind::Dxt5,
       {200, 60, 0x88, 0x06, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
       0xC8FF0000,
       0x3CFF0000,
       0xB4FF0000,
       0xA0FF0000},
      {"six alphas with 0 and 255",
       DxtKind::Dxt5,
       {60, 200, 0x88, 0x0F, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
       0x3CFF0000,
       0xC8FF0000,
       0x00FF0000,
       0xFFFF0000},
  };
  for (const Case& c : cases) {
    // A block decodes to 16 texels; the checks cover the first row.
    uint32_t texels[16];
    DecodeDxtBlock(c.kind, c.block.data(), texels);
    EXPECT_EQ(texels[0], c.texel0) << c.name;
    EXPECT_EQ(texels[1], c.texel1) << c.name;
    EXPECT_EQ(texels[2], c.texel2) << c.name;
    EXPECT_EQ(texels[3], c.texel3) << c.name;
  }
}

TEST(D3DXDxt, EncodeThenDecodeKeepsTheImageCloseIncludingEdgeBlocks) {
  // Colours on one line through colour space, as a block holds them; alpha varies the other way.
  const uint32_t width = 6, height = 5;  // partial blocks on both edges
  std::vector<uint32_t> argb(width * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) argb[y * width + x] = D3DXTestArgb(255 - 40 * y, 40 * x, 255 - 40 * x, 128);
  for (DxtKind kind : {DxtKind::Dxt1, DxtKind::Dxt3, DxtKind::Dxt5}) {
    std::vector<uint8_t> blocks(DxtLevelBytes(kind, width, height));
    // 6x5 texels round up to 2 by 2 blocks.
    EXPECT_EQ(blocks.size(), 4 * DxtBlockBytes(kind));
    EncodeDxtLevel(kind, argb.data(), width, height, blocks.data());
    std::vector<uint32_t> decoded(width * height);
    DecodeDxtLevel(kind, blocks.data(), width, height, decoded.data());
    for (size_t i = 0; i < argb.size(); ++i) {
      // DXT1 is expected to come back opaque throughout, although the source alpha falls to 95 in
      // the bottom row.
      uint32_t expected = kind == DxtKind::Dxt1 ? (argb[i] | 0xFF000000) : argb[i];
      EXPECT_LE(channelDiff(decoded[i], expected), 24) << "kind " << static_cast<int>(kind) << " texel " << i;
    }
  }
}

// With two equal endpoint colours a DXT1 block is in its three-colour mode, where index 3 means
// transparent black. The encoder must not pick that index for a solid colour. channelDiff includes
// alpha, so a transparent texel would fail with a difference of 255.
TEST(D3DXDxt, SolidColoursStayOpaqueInDxt1) {
  for (uint32_t colour : {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFF10C040u}) {
    std::vector<uint32_t> argb(16, colour);
    uint8_t block[8];
    EncodeDxtLevel(DxtKind::Dxt1, argb.data(), 4, 4, block);
    uint32_t texels[16];
    DecodeDxtBlock(DxtKind::Dxt1, block, texels);
    // The 5-bit channels force some error: 0x80 is stored as 16 of 31 and comes back as 132, which
    // is off by 4.
    for (uint32_t texel : texels) EXPECT_LE(channelDiff(texel, colour), 4) << std::hex << colour;
  }
}

// A marker segment holding the bytes of a DHT header whose symbol counts add
// up far past 256: a reader taking them for a table would overrun it.
const std::vector<uint8_t> kHuffmanLookalike = {0xFF, 0xC4, 0x00, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The JPEG with a segment of `marker` holding `payload` inserted behind its
// start-of-image marker.
std::vector<uint8_t> jpegWithSegment(std::vector<uint8_t> jpeg, uint8_t marker, const std::vector<uint8_t>& payload) {
  // A JPEG segment length counts its own two bytes and is stored high byte first. The 21-byte
  // lookalike payload gives 23, written as 00 17.
  const size_t length = payload.size() + 2;
  std::vector<uint8_t> segment = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  // Two bytes in is just behind the FF D8 that opens the file.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// One generated file and what reading it must report.
struct FileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t kind, format, mipLevels;
  int tolerance;  // lossless files must give back the test pattern exactly
};

// The 5x3 size makes BMP rows need padding and gives the mip chain odd sizes. Formats that store
// no alpha get the opaque pattern. The two JPEGs with an extra segment must read like the plain
// one, since comments and metadata are to be stepped over by their length.
std::vector<FileCase> fileCases() {
  Image pattern = D3DXTestPattern(5, 3, true);
  Image opaque = D3DXTestPattern(5, 3, false);
  return {
      {"bmp 24", D3DXTestBmp24(opaque), kFileBmp, D3DFMT_R8G8B8, 1, 0},
      {"tga 32", D3DXTestTga32(pattern), kFileTga, D3DFMT_A8R8G8B8, 1, 0},
      {"png rgba", D3DXTestPng(pattern, 4), kFilePng, D3DFMT_A8R8G8B8, 1, 0},
      {"png rgb", D3DXTestPng(opaque, 3), kFilePng, D3DFMT_R8G8B8, 1, 0},
      {"jpeg", D3DXTestJpeg(opaque), kFileJpg, D3DFMT_X8R8G8B8, 1, 40},
      {"jpeg with a comment holding FF C4", jpegWithSegment(D3DXTestJpeg(opaque), 0xFE, kHuffmanLookalike), kFileJpg,
       D3DFMT_X8R8G8B8, 1, 40},
      {"jpeg with metadata holding FF C4", jpegWithSegment(D3DXTestJpeg(opaque), 0xE1, kHuffmanLookalike), kFileJpg,
       D3DFMT_X8R8G8B8, 1, 40},
      {"dds a8r8g8b8", D3DXTestDds(pattern, D3DFMT_A8R8G8B8, 1), kFileDds, D3DFMT_A8R8G8B8, 1, 0},
      {"dds r5g6b5 with mips", D3DXTestDds(opaque, D3DFMT_R5G6B5, 3), kFileDds, D3DFMT_R5G6B5, 3, 4},
  };
}

TEST(D3DXImageFile, ReadsInfoAndPixelsOfEachKind) {
  // Both patterns in fileCases have the same colours and differ in alpha alone, so this one serves
  // as the reference for all the files.
  Image pattern = D3DXTestPattern(5, 3, true);
  for (const FileCase& c : fileCases()) {
    ImageFileInfo info;
    std::string error;
    // Information and full decoding are separate entry points, and each must accept the file.
    ASSERT_TRUE(ReadImageInfo(c.bytes.data(), c.bytes.size(), info, error)) << c.name << ": " << error;
    EXPECT_EQ(info.width, 5u) << c.name;
    EXPECT_EQ(info.height, 3u) << c.name;
    EXPECT_EQ(info.fileKind, c.kind) << c.name;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_EQ(info.mipLevels, c.mipLevels) << c.name;

    DecodedFile file;
    ASSERT_TRUE(DecodeImageFile(c.bytes.data(), c.bytes.size(), file, error)) << c.name << ": " << error;
    ASSERT_EQ(file.levels.size(), c.mipLevels) << c.name;
    const Image& level0 = file.levels[0];
    ASSERT_EQ(level0.argb.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
      // Formats without alpha must decode as opaque, so the reference alpha is set to 255 for
      // them.
      uint32_t expected = FormatHasAlpha(c.format) ? pattern.argb[i] : (pattern.argb[i] | 0xFF000000);
      EXPECT_LE(channelDiff(level0.argb[i], expected), c.tolerance) << c.name << " texel " << i;
    }
  }
}

// Each case changes or cuts a file made by the writers at a known offset, so that one particular
// check has to reject it.
TEST(D3DXImageFile, RefusesBrokenAndUnsupportedFiles) {
  Image pattern = D3DXTestPattern(4, 4, true);
  std::vector<uint8_t> dds = D3DXTestDds(pattern, D3DFMT_DXT1, 3);
  // Even one missing byte in the last mip level must be noticed.
  std::vector<uint8_t> truncated(dds.begin(), dds.end() - 1);
  std::vector<uint8_t> huge = dds;
  huge[16] = 0xFF;  // width 255 with 4x4 of data
  // Second byte of the little-endian width field, which now reads 0x7FFF, or 32767.
  huge[17] = 0x7F;
  std::vector<uint8_t> cube = dds;
  // Byte 113 is the second byte of the caps2 field, so this sets 0x200, the cube map flag.
  cube[113] |= 0x02;
  std::vector<uint8_t> dx10 = dds;
  // Offset 84 holds the four-character code of the pixel format; "DX10" announces a further header
  // behind the usual one.
  std::memcpy(&dx10[84], "DX10", 4);
  std::vector<uint8_t> png = D3DXTestPng(pattern, 4);
  std::vector<uint8_t> shortPng(png.begin(), png.begin() + png.size() / 2);
  // Huffman symbol counts adding up past 256 once overran the JPEG reader's table.
  std::vector<uint8_t> jpeg = D3DXTestJpeg(pattern);
  // The search has no end check and relies on the writer having put a Huffman table into the file.
  size_t dht = 0;
  while (!(jpeg[dht] == 0xFF && jpeg[dht + 1] == 0xC4)) ++dht;
  // Behind the marker come two length bytes and the table id, then 16 symbol counts. Setting the
  // first two to 200 makes the sum at least 400.
  jpeg[dht + 5] = 200;
  jpeg[dht + 6] = 200;
  // The reader takes a marker inside the scan data as the scan's end.
  std::vector<uint8_t> scanTable = D3DXTestJpeg(pattern);
  size_t sos = 0;
  while (!(scanTable[sos] == 0xFF && scanTable[sos + 1] == 0xDA)) ++sos;
  // The length includes its own two bytes, so adding it to the position behind the marker lands on
  // the first byte of scan data.
  const size_t scanData = sos + 2 + (scanTable[sos + 2] << 8 | scanTable[sos + 3]);
  scanTable.insert(scanTable.begin() + scanData, kHuffmanLookalike.begin(), kHuffmanLookalike.end());
  // A chunk length past the end of the file once made the PNG reader reserve that much.
  std::vector<uint8_t> longChunk = png;
  // Chunks begin behind the 8-byte PNG signature.
  size_t idat = 8;
  // A chunk is 12 bytes plus its data: length, type and checksum take 4 each. The step reads the
  // low two length bytes, which suffices while the chunks ahead of IDAT are shorter than 64 KiB.
  // The 13-byte IHDR leads from 8 to 33.
  while (std::memcmp(&longChunk[idat + 4], "IDAT", 4) != 0)
    idat += 12 + (longChunk[idat + 2] << 8 | longChunk[idat + 3]);
  // The highest length byte; the chunk now claims more than 2 billion bytes.
  longChunk[idat] = 0x7F;
  std::vector<uint8_t> bmp = D3DXTestBmp24(pattern);
  std::vector<uint8_t> shortBmp(bmp.begin(), bmp.end() - 1);
  std::vector<uint8_t> tga = D3DXTestTga32(pattern);
  std::vector<uint8_t> shortTga(tga.begin(), tga.end() - 1);
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  // With no elements, data() may be a null pointer, so the decoder has to look at the size before
  // it reads.
  std::vector<uint8_t> empty;
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"truncated dds data", truncated},
      {"dds wider than its data", huge},
      {"cube map", cube},
      {"dds with extended header", dx10},
      {"truncated png", shortPng},
      {"text", text},
      {"empty", empty},
      {"jpeg huffman table overrun", jpeg},
      {"jpeg huffman table overrun in the scan data", scanTable},
      {"png chunk longer than the file", longChunk},
      {"truncated bmp", shortBmp},
      {"truncated tga", shortTga},
  };
  for (const auto& [name, bytes] : cases) {
    DecodedFile file;
    std::string error;
    EXPECT_FALSE(DecodeImageFile(bytes.data(), bytes.size(), file, error)) << name;
    // A refusal must also give a reason in the error text.
    EXPECT_FALSE(error.empty()) << name;
  }
}

// A scan whose Huffman table or a frame whose quantisation table no segment
// defines once made the JPEG reader decode with tables of uninitialised
// memory and index past them; what such a file decoded to hung on the heap.
TEST(D3DXImageFile, RefusesJpegTablesNoSegmentDefines) {
  Image pattern = D3DXTestPattern(4, 4, false);
  const std::vector<uint8_t> jpeg = D3DXTestJpeg(pattern);
  // Offset of the first FF byte followed by the given marker. It does not stop at the end of the
  // data, so the marker must be present.
  auto find = [&](uint8_t marker) {
    size_t at = 0;
    while (!(jpeg[at] == 0xFF && jpeg[at + 1] == marker)) ++at;
    return at;
  };
  std::vector<uint8_t> noAcTable = jpeg;
  // All four tables share one segment. Marker and length take 4 bytes; each of the three tables
  // ahead takes 17 for id and counts, plus 12, 162 and 12 symbols. That puts the fourth id 241
  // bytes behind the marker's start.
  const size_t acTable1 = find(0xC4) + 4 + 3 * 17 + 12 + 162 + 12;  // the writer's DC 0, AC 0, DC 1, then AC 1
  // Guards the offset: 0x11 is the id of AC table 1, and if the writer's layout changed the test
  // would stop here.
  ASSERT_EQ(noAcTable[acTable1], 0x11);
  // AC 0 is now defined twice and AC 1 not at all, while the scan still refers to it.
  noAcTable[acTable1] = 0x10;  // AC 0 again
  std::vector<uint8_t> noQuantTable = jpeg;
  // Length and payload stay as they were, so the reader steps over the whole segment and no
  // quantisation table gets defined.
  noQuantTable[find(0xDB) + 1] = 0xFE;  // a comment now
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {{"undefined huffman table", noAcTable},
                                                                {"undefined quantisation table", noQuantTable}};
  for (const auto& [name, bytes] : cases) {
    ImageFileInfo info;
    std::string error;
    // Reading the information alone must already fail, without decoding the pixels.
    EXPECT_FALSE(ReadImageInfo(bytes.data(), bytes.size(), info, error)) << name;
    EXPECT_EQ(error, "JPEG table used before it is defined") << name;
    DecodedFile file;
    EXPECT_FALSE(DecodeImageFile(bytes.data(), bytes.size(), file, error)) << name;
  }
}

TEST(D3DXTextureLevels, SizesFormatsAndMipChains) {
  Image pattern = D3DXTestPattern(512, 256, false);
  std::vector<uint8_t> bmp = D3DXTestBmp24(pattern);
  DecodedFile file;
  std::string error;
  ASSERT_TRUE(DecodeImageFile(bmp.data(), bmp.size(), file, error)) << error;
  // The request holds width, height, level count, format and colour key. A level count of 0 or
  // kDefaultValue asks for the full chain, 10 levels for 512x256. kFromFile gives the single level
  // that a BMP has, and 40 is cut down to 10. For 170x85 the widths 170, 85, 42, 21, 10, 5, 2, 1
  // make 8 levels.
  struct Case {
    TextureRequest request;
    uint32_t format, width, height, levels;
  };
  const Case cases[] = {
      {{0, 0, 0, D3DFMT_UNKNOWN, 0}, D3DFMT_X8R8G8B8, 512, 256, 10},
      {{256, 128, 1, D3DFMT_UNKNOWN, 0}, D3DFMT_X8R8G8B8, 256, 128, 1},
      {{170, 85, 0, D3DFMT_DXT1, 0}, D3DFMT_DXT1, 170, 85, 8},
      {{kDefaultValue, kDefaultValue, kDefaultValue, D3DFMT_R5G6B5, 0}, D3DFMT_R5G6B5, 512, 256, 10},
      {{0, 0, kFromFile, D3DFMT_A8R8G8B8, 0}, D3DFMT_A8R8G8B8, 512, 256, 1},
      {{0, 0, 40, D3DFMT_R8G8B8, 0}, D3DFMT_R8G8B8, 512, 256, 10},
  };
  for (const Case& c : cases) {
    TextureLevels levels;
    ASSERT_TRUE(BuildTextureLevels(file, c.request, levels, error)) << error;
    EXPECT_EQ(levels.format, c.format);
    EXPECT_EQ(levels.width, c.width);
    EXPECT_EQ(levels.height, c.height);
    ASSERT_EQ(levels.levels.size(), c.levels);
    for (uint32_t i = 0; i < c.levels; ++i) {
      // Sizes are halved rounding down and do not drop below 1: level 7 of 170x85 is 1x1, although
      // 85 >> 7 is 0.
      uint32_t w = std::max(1u, c.width >> i), h = std::max(1u, c.height >> i);
      // Levels are packed without gaps. DXT1 rounds up to whole blocks, so 170x85 takes 43 by 22
      // blocks of 8 bytes, 7568 in all.
      EXPECT_EQ(levels.levels[i].size(), FormatPitch(c.format, w) * FormatRows(c.format, h)) << "level " << i;
    }
  }
  TextureLevels levels;
  // The L8 format and the width of 9000 are refused, while the decoded file is the one that served
  // all the cases above.
  EXPECT_FALSE(BuildTextureLevels(file, {0, 0, 1, D3DFMT_L8, 0}, levels, error));
  EXPECT_FALSE(BuildTextureLevels(file, {9000, 16, 1, D3DFMT_A8R8G8B8, 0}, levels, error));
}

TEST(D3DXTextureLevels, MipMapsAverageTheLevelAbove) {
  Image image;
  image.width = 2;
  image.height = 2;
  // Averaged per channel and rounded to nearest: alpha is (255 + 255 + 0 + 128) / 4 = 159.5,
  // giving 0xA0, and green is 255 / 4 = 63.75, giving 0x40. The red of the fully transparent texel
  // counts in full, so colours are not weighted by alpha.
  image.argb = {0xFF000000, 0xFFFFFFFF, 0x00FF0000, 0x800000FF};
  DecodedFile file;
  // Filled in by hand in place of decoding a file: size, source format and one level.
  file.info.width = 2;
  file.info.height = 2;
  file.info.format = D3DFMT_A8R8G8B8;
  file.levels = {image};
  TextureLevels levels;
  std::string error;
  ASSERT_TRUE(BuildTextureLevels(file, {0, 0, 0, D3DFMT_A8R8G8B8, 0}, levels, error)) << error;
  ASSERT_EQ(levels.levels.size(), 2u);
  uint32_t average;
  std::memcpy(&average, levels.levels[1].data(), 4);
  EXPECT_EQ(average, D3DXTestArgb(0xA0, 0x80, 0x40, 0x80));
}

TEST(D3DXTextureLevels, WritesEachFormatsBitLayout) {
  Image image;
  image.width = 1;
  image.height = 1;
  // Half alpha, full red, middle green and no blue, so each channel's place can be told from the
  // bytes.
  image.argb = {0x80FF8000};
  struct Case {
    uint32_t format;
    // Low byte first. R5G6B5 packs 31, 32 and 0 into 0xFC00. A1R5G5B5 packs 1, 31, 16 and 0 into
    // 0xFE00, and X1R5G5B5 gives the same bytes because its unused bit is set.
    std::vector<uint8_t> bytes;
    // The 127 belongs to the one-bit alpha, where 0x80 comes back as 255. With four bits 0x80
    // returns as 0x88, a difference of 8.
    int tolerance;  // of the decoded pixel against the source
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, {0x00, 0x80, 0xFF, 0x80}, 0},
      {D3DFMT_X8R8G8B8, {0x00, 0x80, 0xFF, 0xFF}, 0},
      {D3DFMT_R8G8B8, {0x00, 0x80, 0xFF}, 0},
      {D3DFMT_R5G6B5, {0x00, 0xFC}, 4},
      {D3DFMT_A1R5G5B5, {0x00, 0xFE}, 127},
      {D3DFMT_X1R5G5B5, {0x00, 0xFE}, 8},
      {D3DFMT_A4R4G4B4, {0x80, 0x8F}, 9},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(EncodeLevel(image, c.format, bytes));
    EXPECT_EQ(bytes, c.bytes) << "format " << c.format;
    Image back;
    // Decoding the bytes again checks that both directions agree on the layout.
    ASSERT_TRUE(DecodeLevel(c.format, bytes.data(), bytes.size(), 1, 1, back));
    uint32_t expected = FormatHasAlpha(c.format) ? image.argb[0] : (image.argb[0] | 0xFF000000);
    EXPECT_LE(channelDiff(back.argb[0], expected), c.tolerance) << "format " << c.format;
  }
}

TEST(D3DXTextureLevels, DdsBlocksAreKeptWhenNothingChanges) {
  Image pattern = D3DXTestPattern(8, 8, true);
  std::vector<uint8_t> dds = D3DXTestDds(pattern, D3DFMT_DXT5, 4);
  DecodedFile file;
  std::string error;
  ASSERT_TRUE(DecodeImageFile(dds.data(), dds.size(), file, error)) << error;
  TextureLevels levels;
  // Size, level count, format and colour key all leave the file as it is, so the stored blocks can
  // be passed on; encoding them a second time could alter them.
  ASSERT_TRUE(BuildTextureLevels(file, {0, 0, 0, D3DFMT_UNKNOWN, 0}, levels, error));
  EXPECT_EQ(levels.format, D3DFMT_DXT5);
  ASSERT_EQ(levels.levels.size(), 4u);
  EXPECT_TRUE(std::equal(levels.levels[0].begin(), levels.levels[0].end(), dds.begin() + 128));
  // The 1x1 level is one DXT5 block, the last 16 bytes of the file.
  EXPECT_TRUE(std::equal(levels.levels[3].begin(), levels.levels[3].end(), dds.end() - 16));
}

TEST(D3DXTextureLevels, ColourKeyMakesMatchingTexelsTransparentBlack) {
  DecodedFile file;
  file.info.width = 2;
  file.info.height = 1;
  file.info.format = D3DFMT_X8R8G8B8;
  // The first texel equals the key below, alpha included, and the second does not.
  file.levels = {Image{2, 1, {0xFFFF00FF, 0xFF00FF00}}};
  TextureLevels levels;
  std::string error;
  ASSERT_TRUE(BuildTextureLevels(file, {0, 0, 1, D3DFMT_A8R8G8B8, 0xFFFF00FF}, levels, error));
  uint32_t texels[2];
  std::memcpy(texels, levels.levels[0].data(), 8);
  // The match loses its colour as well as its alpha, while its neighbour keeps its exact value.
  EXPECT_EQ(texels[0], 0u);
  EXPECT_EQ(texels[1], 0xFF00FF00u);
}

}  // namespace
