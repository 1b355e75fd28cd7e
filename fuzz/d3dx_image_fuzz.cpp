// Image files as the texture loader reads them: every input goes through the
// file reader and, when it decodes, through the texture builder in a
// compressed and a plain format. Faults must come back as refusals.
#include <cstdint>
#include <string>

#include "platform/d3d9/D3DX_Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3dx::ImageFileInfo info;
  std::string error;
  // Large claims are valid but only slow the search down.
  if (!d3dx::ReadImageInfo(data, size, info, error) || info.width * info.height > (1u << 16)) return 0;
  d3dx::DecodedFile file;
  if (!d3dx::DecodeImageFile(data, size, file, error)) return 0;
  d3dx::TextureLevels levels;
  d3dx::BuildTextureLevels(file, {0, 0, 0, D3DFMT_UNKNOWN, 0}, levels, error);
  d3dx::BuildTextureLevels(file, {info.width / 3 + 1, info.height / 2 + 1, 0, D3DFMT_DXT1, 0}, levels, error);
  return 0;
}
