// GDI-shaped fonts over FreeType: the process's font files and the system's
// installed fonts (through fontconfig) enumerated as font families, fonts
// made from a logical font record, and device contexts that draw grey
// anti-aliased text into Direct3D surfaces.
//
// An added font file is known by the name of the file it came from, first
// letter upper-cased ("verdana.ttf" is the family "Verdana"), because the
// engine names its font by the file it ships and our stand-in files carry
// other family names inside; it shadows an installed family of that name.
// Installed fonts carry the family and style names Windows lists.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PL_WinTypes.h"
#include "platform/d3d9/D3D9.h"

namespace platform {

struct GdiFont;
struct GdiDeviceContext;
using HFONT = GdiFont*;
using HDC = GdiDeviceContext*;
using COLORREF = DWORD;  // 0x00BBGGRR
using WCHAR = char16_t;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE GREEK_CHARSET = 161;
constexpr BYTE RUSSIAN_CHARSET = 204;
constexpr BYTE OUT_STROKE_PRECIS = 3;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_STROKE_PRECIS = 2;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_SWISS = 0x20;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr DWORD TRUETYPE_FONTTYPE = 4;
constexpr DWORD NTM_REGULAR = 0x40;
constexpr DWORD NTM_BOLD = 0x20;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr int LF_FACESIZE = 32;
constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTA {
  LONG lfHeight;  // > 0: cell height (ascent + descent); < 0: em height; 0: 16 pixels
  LONG lfWidth;   // ignored: glyphs keep their proportions
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;  // FW_SEMIBOLD and above: the family's bold face, else outlines a pixel wider
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];  // the family; compared without regard to case
};

struct ENUMLOGFONTEXA {
  LOGFONTA elfLogFont;
  char elfFullName[LF_FULLFACESIZE];  // family, then the style unless it is the regular one
  char elfStyle[LF_FACESIZE];
  char elfScript[LF_FACESIZE];
};

struct NEWTEXTMETRICA {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth, tmWeight,
      tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
  char tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
  BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM, ntmCellHeight, ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

// Scalable faces are enumerated with their metrics at the design size (one
// pixel per font unit), as TrueType fonts are.
struct NEWTEXTMETRICEXA {
  NEWTEXTMETRICA ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct TEXTMETRICW {
  LONG tmHeight, tmAscent, tmDescent, tmInternalLeading, tmExternalLeading, tmAveCharWidth, tmMaxCharWidth, tmWeight,
      tmOverhang, tmDigitizedAspectX, tmDigitizedAspectY;
  WCHAR tmFirstChar, tmLastChar, tmDefaultChar, tmBreakChar;
  BYTE tmItalic, tmUnderlined, tmStruckOut, tmPitchAndFamily, tmCharSet;
};

static_assert(sizeof(LOGFONTA) == 60 && sizeof(ENUMLOGFONTEXA) == 188 && sizeof(NEWTEXTMETRICEXA) == 96,
              "records keep the sizes the engine's font list is built from");

// Called once per face and character set; a return of 0 stops the walk.
using FONTENUMPROCA = int (*)(const ENUMLOGFONTEXA* font, const NEWTEXTMETRICEXA* metrics, DWORD fontType,
                              intptr_t param);

// Walks the faces of the font files added with AddFontResource, then the
// installed ones, one call per character set a face covers (Western, Greek,
// Cyrillic). filter: an empty face name takes every family; DEFAULT_CHARSET
// every set. Returns the last callback result (1 when nothing was
// enumerated).
int EnumFontFamiliesExA(HDC dc, const LOGFONTA* filter, FONTENUMPROCA callback, intptr_t param, DWORD flags);
// The character set the system's texts are in: ours are Unicode, and the
// fonts' Western set is the one every face is enumerated with first.
BYTE GetDefaultCharset();

// nullptr when no font file can be opened. An unknown family falls back to
// the first added font, as GDI substitutes a default one.
HFONT CreateFontIndirectA(const LOGFONTA* logFont);
BOOL DeleteObject(HFONT font);

// Device contexts: the screen's (GetDC(nullptr), no pixels), a memory one,
// or one that draws into a surface of format X8R8G8B8 or A8R8G8B8. A
// surface is locked only while text is drawn into it.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HRESULT GetSurfaceDC(IDirect3DSurface9* surface, HDC* dc);  // D3DERR_INVALIDCALL for other formats
HRESULT ReleaseSurfaceDC(IDirect3DSurface9* surface, HDC dc);
// A context that draws into 32-bit 0xXXRRGGBB pixels the caller owns (a DIB
// section's stand-in); DeleteDC lets it go. nullptr for a pitch shorter than a row.
HDC CreatePixelsDC(uint32_t* pixels, UINT width, UINT height, int pitch);

HFONT SelectObject(HDC dc, HFONT font);  // the font it replaces
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);

// Draws with the cell's top-left corner at (x, y) in the selected font. Each
// pixel moves from its colour toward the text colour by the glyph's
// coverage; its top byte is kept. A character missing from the face draws
// the face's missing-glyph box. FALSE without a font or a drawable surface.
BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// Advance widths in pixels of the codes first..last of the selected font.
BOOL GetCharWidthFloatW(HDC dc, UINT first, UINT last, float* widths);

// Whether the selected font's face has its own glyph for the code point.
bool FontHasGlyph(HDC dc, uint32_t codePoint);

}  // namespace platform
