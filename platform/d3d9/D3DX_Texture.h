// Textures from image files, as the render core loads them: image
// information and texture creation with resizing, mip-maps and a format
// change (DDS, BMP, JPEG, PNG and TGA files).
#pragma once

#include "platform/d3d9/D3D9.h"

// Size, level and filter arguments.
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFF;          // file size / full mip chain / default filter
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFE;  // file size (sizes are never rounded here)
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFD;        // size or mip count of the file
// Filters are accepted and all resize by area averaging (exact halving for mip-maps).
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DResult(2905);  // unreadable or unsupported file

using D3DXIMAGE_FILEFORMAT = DWORD;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_TGA = 2;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PNG = 3;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;

struct D3DXIMAGE_INFO {
  UINT Width, Height, Depth, MipLevels;
  D3DFORMAT Format;  // the file's own pixel format
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

// File names go through ResolvePath. D3DXERR_INVALIDDATA for a missing,
// unreadable or unsupported file.
HRESULT D3DXGetImageInfoFromFile(const char* srcFile, D3DXIMAGE_INFO* info);
// width/height 0 or D3DX_DEFAULT: the file's size; mipLevels 0 or D3DX_DEFAULT:
// a full chain; format D3DFMT_UNKNOWN: the file's format (or the nearest one a
// texture holds); colorKey 0: none. The levels are written through LockRect,
// so the pool must be lockable (managed, system memory, or dynamic usage).
// The palette is never filled (no palettised textures).
HRESULT D3DXCreateTextureFromFileEx(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                    UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                    IDirect3DTexture9** texture);
// The file's size and format, a full mip chain, managed pool.
HRESULT D3DXCreateTextureFromFile(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture);
