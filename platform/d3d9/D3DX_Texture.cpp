/*
 * Loads an image file into a new texture in three stages: the whole file is read into memory, the
 * decoder unpacks it, and BuildTextureLevels makes the finished mip levels in the target size and
 * format. The Ex function then creates the device texture to match those levels and copies each
 * one in through LockRect. The work before CreateTexture needs no device resource, so a bad file
 * or a bad request ends without anything to release. Error texts from the helpers are dropped;
 * callers see just the HRESULT.
 */
#include "platform/d3d9/D3DX_Texture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/PL_Files.h"
#include "platform/d3d9/D3DX_Image.h"

namespace {

HRESULT readImageFile(const char* srcFile, std::string& bytes) {
  if (!srcFile || !platform::ReadWholeFile(srcFile, bytes)) return D3DXERR_INVALIDDATA;
  return S_OK;
}

// Accepts null because the caller's info is optional when creating a texture. The values describe
// the file, not the texture made from it, which may differ in size, format and level count.
void fillInfo(const d3dx::ImageFileInfo& file, D3DXIMAGE_INFO* info) {
  if (!info) return;
  info->Width = file.width;
  info->Height = file.height;
  info->Depth = file.depth;
  info->MipLevels = file.mipLevels;
  info->Format = file.format;
  info->ResourceType = D3DRTYPE_TEXTURE;
  info->ImageFileFormat = file.fileKind;
}

const uint8_t* asBytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

HRESULT D3DXGetImageInfoFromFile(const char* srcFile, D3DXIMAGE_INFO* info) {
  if (!info) return D3DERR_INVALIDCALL;
  std::string bytes, error;
  if (HRESULT result = readImageFile(srcFile, bytes); FAILED(result)) return result;
  d3dx::ImageFileInfo file;
  if (!d3dx::ReadImageInfo(asBytes(bytes), bytes.size(), file, error)) return D3DXERR_INVALIDDATA;
  fillInfo(file, info);
  return S_OK;
}

HRESULT D3DXCreateTextureFromFileEx(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                    IDirect3DTexture9** texture) {
  if (!device || !texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  std::string bytes, error;
  if (HRESULT result = readImageFile(srcFile, bytes); FAILED(result)) return result;
  d3dx::DecodedFile file;
  if (!d3dx::DecodeImageFile(asBytes(bytes), bytes.size(), file, error)) return D3DXERR_INVALIDDATA;
  d3dx::TextureLevels levels;
  if (!d3dx::BuildTextureLevels(file, {width, height, mipLevels, format, colorKey}, levels, error))
    return D3DERR_INVALIDCALL;

  IDirect3DTexture9* created = nullptr;
  HRESULT result = device->CreateTexture(levels.width, levels.height, static_cast<UINT>(levels.levels.size()), usage,
                                         levels.format, pool, &created, nullptr);
  if (FAILED(result)) return result;
  for (UINT level = 0; level < levels.levels.size(); ++level) {
    // Each level halves the one before, but no side drops below 1: a 256 x 64 texture has a level
    // 7 of 2 x 1, since 64 >> 7 is 0.
    const UINT levelWidth = std::max(1u, levels.width >> level), levelHeight = std::max(1u, levels.height >> level);
    const size_t levelRowBytes = d3dx::FormatPitch(levels.format, levelWidth);
    const uint32_t rows = d3dx::FormatRows(levels.format, levelHeight);
    D3DLOCKED_RECT locked{};
    result = created->LockRect(level, &locked, nullptr, 0);
    if (FAILED(result)) break;
    // The copy below writes levelRowBytes per row, so a smaller pitch would overlap rows and a
    // negative one would turn into a huge offset. The level is unlocked before leaving.
    if (locked.Pitch < 0 || static_cast<size_t>(locked.Pitch) < levelRowBytes) {
      created->UnlockRect(level);
      result = D3DERR_INVALIDCALL;
      break;
    }
    // Source rows lie without gaps while the texture may pad its own. With 12 bytes per row and a
    // pitch of 16, row 2 is read at byte 24 and written at byte 32.
    const uint8_t* from = levels.levels[level].data();
    for (uint32_t row = 0; row < rows; ++row)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch,
                  from + row * levelRowBytes, levelRowBytes);
    result = created->UnlockRect(level);
    if (FAILED(result)) break;
  }
  // Gives up the half-filled texture; the caller's pointer is still null from the start of the
  // call and srcInfo is untouched.
  if (FAILED(result)) {
    created->Release();
    return result;
  }
  fillInfo(file.info, srcInfo);
  *texture = created;
  return S_OK;
}

HRESULT D3DXCreateTextureFromFile(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileEx(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}
