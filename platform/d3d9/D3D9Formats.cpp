// Vertex and pixel formats of the Direct3D 9 layer: FVF layouts, format
// sizes, conversion of every texture format to BGRA (DXT blocks decoded),
// and the packing of translated pixel-shader programs.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/PL_Refusals.h"
#include "platform/d3d9/D3D9Internal.h"
#include "platform/d3d9/D3DX_DXT.h"

namespace {
// Stays null until SetD3D9RefusalWriter supplies a writer, and Refuse prints to stderr while it is
// null. Being atomic, it can be replaced while another thread reports a refusal.
std::atomic<D3D9RefusalWriter> gRefusalWriter{nullptr};
}

void SetD3D9RefusalWriter(D3D9RefusalWriter writer) {
  gRefusalWriter = writer;
}

namespace d3d9 {

// Hands `result` back unchanged, so a caller can report and fail in one return statement.
// PL_NoteRefusal is told first, whether or not a writer is set.
HRESULT Refuse(HRESULT result, const std::string& what) {
  PL_NoteRefusal("Direct3D", what, result);
  // One load serves both the test and the call, so a writer swapped in between cannot turn the
  // call into a null one.
  if (D3D9RefusalWriter writer = gRefusalWriter.load()) {
    writer(what, result);
  } else {
    std::fprintf(stderr, "Direct3D layer: %s (0x%08X)\n", what.c_str(), static_cast<unsigned>(result));
  }
  return result;
}

// Walks the vertex in the order Direct3D fixes for FVF data, advancing `offset` past each element
// present, so these steps cannot be reordered. XYZ with a normal and one two-float texture set
// puts the normal at 12, the texture at 24 and the stride at 32. After a false return the layout
// may be partly filled and must not be used.
bool DescribeFVF(DWORD fvf, VertexLayout& layout) {
  layout = VertexLayout{};
  layout.fvf = fvf;
  layout.texture.fill(-1);
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      offset = 12;
      break;
    case D3DFVF_XYZRHW:
      layout.pretransformed = true;
      offset = 16;
      break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
      // The XYZB codes rise in steps of 2, so XYZB3 gives 4 / 2 + 1 = 3 weights and the next
      // element starts at 12 + 12 = 24.
      UINT weights = ((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1;
      layout.blendWeights = 12;
      offset = 12 + 4 * weights;
      break;
    }
    // Takes as many bytes as XYZRHW, but the vertex still needs transforming, so `pretransformed`
    // stays false.
    case D3DFVF_XYZW:
      offset = 16;
      break;
    default:
      return false;
  }
  layout.position = 0;
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = static_cast<int>(offset);
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) {
    layout.pointSize = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    layout.specular = static_cast<int>(offset);
    offset += 4;
  }
  layout.textureSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and can say up to 15, so this must come before the loop
  // indexes the per-set arrays.
  if (layout.textureSets > 8) return false;
  // Indexed by the two-bit size code each set has from bit 16 upwards. Code 0 means two floats, so
  // an FVF with no size bits gets ordinary 2D coordinates.
  static const int kFloatsOfCode[4] = {2, 3, 4, 1};
  for (UINT set = 0; set < layout.textureSets; ++set) {
    layout.texture[set] = static_cast<int>(offset);
    layout.textureFloats[set] = kFloatsOfCode[(fvf >> (16 + 2 * set)) & 3];
    offset += 4 * layout.textureFloats[set];
  }
  layout.stride = offset;
  return true;
}

}  // namespace d3d9

UINT FVFVertexBytes(DWORD fvf) {
  d3d9::VertexLayout layout;
  return d3d9::DescribeFVF(fvf, layout) ? layout.stride : 0;
}

bool IsCompressedFormat(D3DFORMAT format) {
  return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
         format == D3DFMT_DXT5;
}

// Returns 0 for an unlisted format, which makes the pitch and level size 0 as well. DXT figures
// are averages: a DXT1 block of 8 bytes covers 16 pixels, hence 4 bits.
UINT FormatBitsPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_INDEX32:
      return 32;
    case D3DFMT_R8G8B8:
      return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_D16:
    case D3DFMT_INDEX16:
      return 16;
    case D3DFMT_A8:
    case D3DFMT_L8:
      return 8;
    case D3DFMT_DXT1:
      return 4;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
      return 8;
    default:
      return 0;
  }
}

// For DXT this is the size of one row of 4x4 blocks, with partial blocks rounded up: a DXT1 width
// of 5 needs 2 blocks, or 16 bytes. Other formats are packed tightly, with no row padding.
UINT FormatRowPitch(D3DFORMAT format, UINT width) {
  if (IsCompressedFormat(format)) return ((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
  return width * FormatBitsPerPixel(format) / 8;
}

// Even a 1x1 DXT level occupies a whole block, 16 bytes for DXT5.
UINT FormatLevelBytes(D3DFORMAT format, UINT width, UINT height) {
  UINT rows = IsCompressedFormat(format) ? (height + 3) / 4 : height;
  return FormatRowPitch(format, width) * rows;
}

namespace d3d9 {
namespace {

// Repeats each channel's top bits in its low bits so the full range is reached: 31 becomes 255, 0
// stays 0 and 16 becomes 132.
inline uint32_t expand565(uint16_t c) {  // to 0xAARRGGBB with alpha 255
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

inline void putBGRA(uint8_t* p, uint32_t argb) {
  p[0] = uint8_t(argb);
  p[1] = uint8_t(argb >> 8);
  p[2] = uint8_t(argb >> 16);
  p[3] = uint8_t(argb >> 24);
}

void decodeDXT(D3DFORMAT format, UINT width, UINT height, const uint8_t* source, uint8_t* bgra) {
  // DXT2 and DXT4 keep DXT3's and DXT5's blocks (their colours premultiplied).
  const d3dx::DxtKind kind = format == D3DFMT_DXT1                            ? d3dx::DxtKind::Dxt1
                             : format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ? d3dx::DxtKind::Dxt3
                                                                              : d3dx::DxtKind::Dxt5;
  std::vector<uint32_t> argb(size_t(width) * height);
  d3dx::DecodeDxtLevel(kind, source, width, height, argb.data());
  for (size_t i = 0; i < argb.size(); ++i) putBGRA(bgra + i * 4, argb[i]);
}

}  // namespace

// Uncompressed sources are read without row padding, and `bgra` needs width * height * 4 bytes. An
// unsupported format returns false with `bgra` untouched.
bool ConvertToBGRA8(D3DFORMAT format, UINT width, UINT height, const uint8_t* source, uint8_t* bgra) {
  if (IsCompressedFormat(format)) {
    decodeDXT(format, width, height, source, bgra);
    return true;
  }
  const size_t pixels = size_t(width) * height;
  switch (format) {
    case D3DFMT_A8R8G8B8:
      std::memcpy(bgra, source, pixels * 4);
      return true;
    case D3DFMT_X8R8G8B8:
      for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(bgra + i * 4, source + i * 4, 3);
        // The X byte carries no meaning, so alpha is forced to opaque.
        bgra[i * 4 + 3] = 255;
      }
      return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      for (size_t i = 0; i < pixels; ++i) {
        bgra[i * 4 + 0] = source[i * 4 + 2];
        bgra[i * 4 + 1] = source[i * 4 + 1];
        bgra[i * 4 + 2] = source[i * 4 + 0];
        bgra[i * 4 + 3] = format == D3DFMT_A8B8G8R8 ? source[i * 4 + 3] : 255;
      }
      return true;
    case D3DFMT_R8G8B8:
      for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(bgra + i * 4, source + i * 3, 3);
        bgra[i * 4 + 3] = 255;
      }
      return true;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      for (size_t i = 0; i < pixels; ++i) {
        uint16_t c = uint16_t(source[i * 2] | (source[i * 2 + 1] << 8));
        uint32_t argb;
        if (format == D3DFMT_R5G6B5) {
          argb = expand565(c);
        } else if (format == D3DFMT_A4R4G4B4) {
          // Multiplying by 17 repeats the four bits, so 15 becomes 255 and 8 becomes 136.
          argb = (((c >> 12) & 15) * 17u << 24) | (((c >> 8) & 15) * 17u << 16) | (((c >> 4) & 15) * 17u << 8) |
                 ((c & 15) * 17u);
        } else {
          uint32_t r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
          uint32_t a = (format == D3DFMT_X1R5G5B5 || (c & 0x8000)) ? 255 : 0;
          argb = (a << 24) | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        }
        putBGRA(bgra + i * 4, argb);
      }
      return true;
    case D3DFMT_A8:
    case D3DFMT_L8:
      for (size_t i = 0; i < pixels; ++i) {
        uint8_t v = source[i];
        // A8 yields black with the stored alpha; L8 copies its value into all three colours, so
        // 0x80 becomes 0xFF808080.
        putBGRA(bgra + i * 4, format == D3DFMT_A8 ? (uint32_t(v) << 24) : (0xFF000000u | v * 0x010101u));
      }
      return true;
    default:
      return false;
  }
}

// Writes only these three 16-bit formats; for others it returns false and leaves `out` alone.
bool ConvertFromBGRA8(D3DFORMAT format, UINT width, UINT height, const uint8_t* bgra, uint8_t* out) {
  const size_t pixels = size_t(width) * height;
  // Adding 127 rounds to the nearest step, so the 132 that expand565 makes from 16 narrows back to
  // 16.
  auto narrow = [](uint32_t value, uint32_t top) { return (value * top + 127) / 255; };
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = bgra + i * 4;
        uint32_t c;
        if (format == D3DFMT_R5G6B5)
          c = narrow(p[2], 31) << 11 | narrow(p[1], 63) << 5 | narrow(p[0], 31);
        else
          c = (format == D3DFMT_X1R5G5B5 || p[3] >= 128 ? 0x8000u : 0u) | narrow(p[2], 31) << 10 |
              narrow(p[1], 31) << 5 | narrow(p[0], 31);
        out[i * 2] = uint8_t(c);
        out[i * 2 + 1] = uint8_t(c >> 8);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace d3d9

// Stores version, tag and byte length, then the text zero-padded to whole words. Five characters
// take 3 + 2 words, and the stored length lets unpacking drop the padding.
std::vector<DWORD> PackPixelShaderProgram(DWORD versionToken, const std::string& glslText) {
  std::vector<DWORD> words(3 + (glslText.size() + 3) / 4, 0);
  words[0] = versionToken;
  words[1] = kPixelShaderGlslTag;
  words[2] = static_cast<DWORD>(glslText.size());
  std::memcpy(words.data() + 3, glslText.data(), glslText.size());
  return words;
}

// Accepts only a version token with 0xFFFF in its high half, as pixel shaders have, followed by
// the tag; otherwise the outputs are unchanged. The length word decides how much text is read, so
// the buffer must hold all of it.
bool UnpackPixelShaderProgram(const DWORD* words, DWORD& versionToken, std::string& glslText) {
  if (!words || (words[0] & 0xFFFF0000u) != 0xFFFF0000u || words[1] != kPixelShaderGlslTag) return false;
  versionToken = words[0];
  glslText.assign(reinterpret_cast<const char*>(words + 3), words[2]);
  return true;
}
