/*
 * Finds font faces, opens them through FreeType at a pixel size, and draws text into 32-bit pixels
 * behind GDI-style handles. The font and context handles are raw pointers held in one process-wide
 * registry, and the calls that take one look it up there before using it. A caller makes a
 * context, creates a font, selects it, and only then can draw or measure; deleting the font takes
 * it out of the contexts it is selected in. Drawing turns UTF-16 into code points, renders each
 * glyph as 8-bit coverage and blends it into a locked surface or the caller's buffer. Whatever is
 * still registered at exit is freed before FreeType itself.
 */
#include "platform/PL_Fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/PL_Window.h"

namespace platform {

// Holds a FreeType face already set to its pixel size. The struct has no destructor, so whoever
// drops it must call FT_Done_Face first, as DeleteObject and the failure path of
// CreateFontIndirectA do.
struct GdiFont {
  FT_Face face = nullptr;
  bool emboldened = false;  // no bold face in the family: outlines are widened
  LONG weight = FW_NORMAL;
  LONG cellHeight = 0;  // pixels, ascent + descent
  LONG ascent = 0;
  // The em size actually given to FreeType. It stays fractional, while the cell height and ascent
  // are rounded to whole pixels.
  float emPixels = 0.0f;
};

// At most one of `surface` and `pixels` is set, by GetSurfaceDC or CreatePixelsDC; TextOutW picks
// its target by that. Neither is owned or reference-counted here, so both must outlive the
// context.
struct GdiDeviceContext {
  IDirect3DSurface9* surface = nullptr;  // nullptr: the screen or a memory context, nothing to draw on
  uint32_t* pixels = nullptr;            // a pixel context's own buffer, drawn into without a lock
  int pitch = 0;                         // bytes from one row of `pixels` to the next
  // The clipping bounds in pixels for TextOutW; they stay 0 where there is nothing to draw on.
  UINT width = 0, height = 0;
  HFONT font = nullptr;
  COLORREF textColour = 0;
  COLORREF backColour = 0xFFFFFF;
  int backMode = OPAQUE;
};

namespace {

// Everything made here, freed at exit so that nothing outlives FreeType.
struct FontSystem {
  FT_Library library = nullptr;
  std::set<GdiFont*> fonts;
  std::set<GdiDeviceContext*> contexts;
  // Lives inside the registry and not in `contexts`, so validity checks and font deletion name it
  // separately and it is never passed to delete.
  GdiDeviceContext screen;

  // Faces go before the library: FT_Done_FreeType destroys the faces it still owns, and closing
  // one after that would touch freed memory.
  ~FontSystem() {
    for (GdiFont* font : fonts) {
      FT_Done_Face(font->face);
      delete font;
    }
    for (GdiDeviceContext* context : contexts) delete context;
    if (library) FT_Done_FreeType(library);
  }
};

// Lets handle checks made during later exit-time destructors return early instead of reaching into
// a destroyed registry.
bool gFontSystemGone = false;  // set by the exit-time destructor below

FontSystem& fontSystem() {
  static struct Holder {
    FontSystem system;
    // This body runs before the member `system` is destroyed, so the flag is already up when the
    // first font is freed.
    ~Holder() { gFontSystemGone = true; }
  } holder;
  return holder.system;
}

// Starts FreeType on first use. A failed start leaves nullptr, so the next call tries again and
// callers must be ready for null.
FT_Library library() {
  FontSystem& system = fontSystem();
  if (!system.library && FT_Init_FreeType(&system.library) != 0) system.library = nullptr;
  return system.library;
}

// Compares the pointer only and never follows it, so a handle already deleted is refused without
// reading its memory. The flag is tested before fontSystem() is touched.
bool validContext(HDC dc) {
  return dc && !gFontSystemGone && (dc == &fontSystem().screen || fontSystem().contexts.count(dc) != 0);
}

bool validFont(HFONT font) {
  return font && !gFontSystemGone && fontSystem().fonts.count(font) != 0;
}

// One face of an added font file.
struct FaceEntry {
  std::string path;
  FT_Long index = 0;
  std::string family;
  std::string style;
  bool bold = false;
  bool italic = false;
};

// "fonts/verdana.ttf" gives "Verdana". Only the last extension is cut, so "a.b.ttf" gives "A.b",
// and a name whose only dot comes first keeps it.
std::string familyOfFile(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // The cast matters: toupper is undefined for a negative char, which a byte above 127 can be.
  if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

bool sameText(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Windows knows a face by its legacy family and style (at most four styles a
// family), which fontconfig lists after the typographic ones: the last
// English value, else the first.
std::string windowsName(FcPattern* font, const char* object, const char* langObject) {
  std::string first, english;
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(font, object, i, &value) == FcResultMatch; ++i) {
    if (first.empty()) first = reinterpret_cast<const char*>(value);
    FcChar8* lang = nullptr;
    // A value without a language tag counts as English. Each English value overwrites the one
    // before, so "Foo" followed by "Foo Light" ends as "Foo Light".
    if (FcPatternGetString(font, langObject, i, &lang) != FcResultMatch ||
        std::strncmp(reinterpret_cast<const char*>(lang), "en", 2) == 0)
      english = reinterpret_cast<const char*>(value);
  }
  return english.empty() ? first : english;
}

// The system's installed outline fonts, listed once: fontconfig's list does
// not change while the game runs, and reading it costs.
const std::vector<FaceEntry>& systemFaces() {
  static const std::vector<FaceEntry> faces = [] {
    std::vector<FaceEntry> list;
    FcConfig* config = FcInitLoadConfigAndFonts();
    // The static is filled once, so a failed load leaves the list of installed fonts empty for the
    // rest of the run.
    if (!config) return list;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FILE, FC_INDEX,
                                            FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, FC_VARIABLE, nullptr);
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        FcBool variable = FcFalse;
        // The Get calls leave these untouched when a property is absent, so such a face counts as
        // index 0, regular and upright.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        // TrueType and OpenType faces, as Windows lists; a variable font by its named instances.
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            (std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0 &&
             std::strcmp(reinterpret_cast<const char*>(format), "CFF") != 0))
          continue;
        if (FcPatternGetBool(font, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
        // For a named instance of a variable font the upper 16 bits carry the instance number, the
        // same form FT_New_Face accepts, so the value is passed on whole.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FaceEntry entry;
        entry.path = reinterpret_cast<const char*>(file);
        entry.index = index;
        entry.family = windowsName(font, FC_FAMILY, FC_FAMILYLANG);
        entry.style = windowsName(font, FC_STYLE, FC_STYLELANG);
        // Semibold faces lie below this limit and count as not bold; any slant other than roman,
        // oblique included, counts as italic.
        entry.bold = weight >= FC_WEIGHT_BOLD;
        entry.italic = slant != FC_SLANT_ROMAN;
        if (!entry.family.empty()) list.push_back(entry);
      }
      // The strings read above belong to the set; the entries hold their own copies, so the set
      // can go.
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // fontconfig's order follows its caches; ours is the same on every run.
    std::sort(list.begin(), list.end(), [](const FaceEntry& a, const FaceEntry& b) {
      return std::tie(a.family, a.path, a.index) < std::tie(b.family, b.path, b.index);
    });
    return list;
  }();
  return faces;
}

// The faces of the added font files, then the system's: a family of an added
// file shadows a system family of that name, so "verdana.ttf" is always the
// one "Verdana".
std::vector<FaceEntry> knownFaces() {
  // Built anew on each call, opening every added file again, so a change in FontResources() shows
  // at once. Only the installed part is cached.
  std::vector<FaceEntry> faces;
  FT_Library lib = library();
  if (!lib) return faces;
  for (const std::string& path : FontResources()) {
    // Starts at 1 so that the first face is tried, then takes the real count from it: a collection
    // of three is walked as 0, 1, 2. A face that cannot be opened ends the walk of that file.
    FT_Long faceCount = 1;
    for (FT_Long index = 0; index < faceCount; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Face(lib, path.c_str(), index, &face) != 0) break;
      faceCount = face->num_faces;
      FaceEntry entry;
      entry.path = path;
      entry.index = index;
      entry.family = familyOfFile(path);
      entry.style = face->style_name ? face->style_name : "";
      entry.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      faces.push_back(entry);
      FT_Done_Face(face);
    }
  }
  // Marks where the added faces end. Without this limit an installed family's first face would
  // shadow its own remaining styles.
  const size_t added = faces.size();
  for (const FaceEntry& entry : systemFaces()) {
    const bool shadowed = std::any_of(faces.begin(), faces.begin() + added,
                                      [&](const FaceEntry& own) { return sameText(own.family, entry.family); });
    if (!shadowed) faces.push_back(entry);
  }
  return faces;
}

// Cuts the text to fit and always ends it with a zero, so a 32-byte field holds at most 31
// characters. `capacity` must be at least 1.
void copyText(char* target, size_t capacity, const std::string& text) {
  size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(target, text.data(), length);
  target[length] = 0;
}

// The cell a font is sized by: the Windows ascent and descent of the OS/2
// table, the horizontal header's when a face has none.
void cellUnits(FT_Face face, LONG& ascent, LONG& descent) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF, so a non-null pointer alone does not
  // prove the values are usable.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else {
    ascent = face->ascender;
    // The descender is negative below the baseline, while the Windows descent is a positive
    // distance, hence the sign change.
    descent = -face->descender;
  }
  // Falls back to the em as the cell, because CreateFontIndirectA divides by the sum of both
  // values.
  if (ascent + descent <= 0) {
    ascent = face->units_per_EM;
    descent = 0;
  }
}

struct CharsetProbe {
  BYTE charset;
  FT_ULong probe;  // a letter the set cannot do without
  const char* script;
  DWORD codePageBit;
};
// The order is visible to callers: EnumFontFamiliesExA reports a face's sets in it, so Western
// comes first.
constexpr CharsetProbe kCharsets[] = {
    {ANSI_CHARSET, 'A', "Western", 1u << 0},
    {GREEK_CHARSET, 0x03A9, "Greek", 1u << 3},
    {RUSSIAN_CHARSET, 0x0416, "Cyrillic", 1u << 2},
};

// Fills both records in font units, with no pixel size applied. The character set and script name
// stay zero here; EnumFontFamiliesExA sets them before each callback.
void describeFace(FT_Face face, const FaceEntry& entry, ENUMLOGFONTEXA& font, NEWTEXTMETRICEXA& metrics) {
  std::memset(&font, 0, sizeof font);
  std::memset(&metrics, 0, sizeof metrics);
  LONG ascent = 0, descent = 0;
  cellUnits(face, ascent, descent);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  NEWTEXTMETRICA& tm = metrics.ntmTm;
  tm.tmHeight = ascent + descent;
  tm.tmAscent = ascent;
  tm.tmDescent = descent;
  // At design size the em is units_per_EM pixels, so the leading is what the cell has beyond it: a
  // cell of 2400 with an em of 2000 gives 400.
  tm.tmInternalLeading = tm.tmHeight - face->units_per_EM;
  tm.tmAveCharWidth = os2 ? os2->xAvgCharWidth : face->units_per_EM / 2;
  tm.tmMaxCharWidth = LONG(face->bbox.xMax - face->bbox.xMin);
  tm.tmWeight = os2 && os2->usWeightClass ? os2->usWeightClass : (entry.bold ? FW_BOLD : FW_NORMAL);
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 72;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = char(0xFF);
  tm.tmDefaultChar = '?';
  tm.tmBreakChar = ' ';
  tm.tmItalic = entry.italic ? 0xFF : 0;
  tm.tmPitchAndFamily = 0x07 | FF_SWISS;  // proportional, vector, TrueType
  tm.ntmFlags = (entry.bold ? NTM_BOLD : 0) | (entry.italic ? 1 : 0) | (!entry.bold && !entry.italic ? NTM_REGULAR : 0);
  tm.ntmSizeEM = face->units_per_EM;
  tm.ntmCellHeight = UINT(tm.tmHeight);
  tm.ntmAvgWidth = UINT(tm.tmAveCharWidth);
  if (os2) {
    metrics.ntmFontSig.fsUsb[0] = DWORD(os2->ulUnicodeRange1);
    metrics.ntmFontSig.fsUsb[1] = DWORD(os2->ulUnicodeRange2);
    metrics.ntmFontSig.fsUsb[2] = DWORD(os2->ulUnicodeRange3);
    metrics.ntmFontSig.fsUsb[3] = DWORD(os2->ulUnicodeRange4);
  }
  // Coverage is read from the glyphs themselves, not from the code page bits in the font's OS/2
  // table. A face with Latin and Greek but no Cyrillic gets 1 + 8 = 9.
  for (const CharsetProbe& set : kCharsets)
    if (FT_Get_Char_Index(face, set.probe) != 0) metrics.ntmFontSig.fsCsb[0] |= set.codePageBit;

  LOGFONTA& lf = font.elfLogFont;
  lf.lfHeight = tm.tmHeight;
  lf.lfWeight = tm.tmWeight;
  lf.lfItalic = entry.italic ? 1 : 0;
  lf.lfOutPrecision = OUT_STROKE_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  copyText(lf.lfFaceName, LF_FACESIZE, entry.family);
  // Styles that add nothing to the full name: "Verdana" with "Book" stays "Verdana", while with
  // "Bold" it becomes "Verdana Bold".
  static const char* const kRegularStyles[] = {"", "Regular", "Book", "Normal", "Roman"};
  bool regular = std::any_of(std::begin(kRegularStyles), std::end(kRegularStyles),
                             [&](const char* style) { return sameText(entry.style, style); });
  copyText(font.elfFullName, LF_FULLFACESIZE, regular ? entry.family : entry.family + " " + entry.style);
  copyText(font.elfStyle, LF_FACESIZE, entry.style);
}

// Reads one code point and moves `at` past it by one or two units; `at` must be below `count` on
// entry. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
// is returned as it is.
uint32_t nextCodePoint(const WCHAR* text, int count, int& at) {
  uint32_t unit = text[at++];
  if (unit >= 0xD800 && unit < 0xDC00 && at < count && text[at] >= 0xDC00 && text[at] < 0xE000)
    return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
  return unit;
}

// Loads the outline of a code point at the font's size (the face's missing
// glyph, index 0, when it has none). The auto-hinter snaps stems to whole
// pixels across as well as down, as GDI's hinting does; a missing bold face
// is made up as GDI does, one pixel wider with the advance one pixel longer.
bool loadGlyph(GdiFont* font, FT_UInt index) {
  // The result lands in the face's single glyph slot, and the next load overwrites it, so it must
  // be used before another glyph is loaded. Embedded bitmaps are refused because only outlines can
  // be widened below.
  if (FT_Load_Glyph(font->face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT) != 0) return false;
  if (font->emboldened && font->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Outline units are 1/64 pixel, so 64 is one pixel across and none down. The advance grows by
    // the same amount to keep the spacing.
    FT_Outline_EmboldenXY(&font->face->glyph->outline, 64, 0);
    font->face->glyph->advance.x += 64;
  }
  return true;
}

// The glyph's grey bitmap.
bool renderGlyph(GdiFont* font, uint32_t codePoint) {
  return loadGlyph(font, FT_Get_Char_Index(font->face, codePoint)) &&
         FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

// Rounds to nearest through the added 127. Coverage 0 gives exactly `from` and 255 exactly `to`;
// from 100 to 200 at 128 gives (12700 + 25600 + 127) / 255 = 150. Coverage above 255 would wrap
// the subtraction.
uint32_t blendChannel(uint32_t from, uint32_t to, uint32_t coverage) {
  return (from * (255 - coverage) + to * coverage + 127) / 255;
}

// Moves a 0xXXRRGGBB pixel toward a COLORREF by the coverage; keeps the top byte.
void blendPixel(uint32_t& pixel, COLORREF colour, uint32_t coverage) {
  // The two formats order their channels oppositely: red is the lowest byte of a COLORREF but bits
  // 16-23 of the pixel, so red and blue change places.
  const uint32_t red = blendChannel((pixel >> 16) & 0xFF, colour & 0xFF, coverage);
  const uint32_t green = blendChannel((pixel >> 8) & 0xFF, (colour >> 8) & 0xFF, coverage);
  const uint32_t blue = blendChannel(pixel & 0xFF, (colour >> 16) & 0xFF, coverage);
  pixel = (pixel & 0xFF000000u) | (red << 16) | (green << 8) | blue;
}

}  // namespace

// Opens each matching face just long enough to describe it. The records passed to the callback are
// locals reused for the next set, so a callback must copy what it wants to keep. `dc` and `flags`
// have no effect.
int EnumFontFamiliesExA(HDC dc, const LOGFONTA* filter, FONTENUMPROCA callback, intptr_t param, DWORD flags) {
  if (!callback) return 0;
  // The name may fill all 32 bytes without a closing zero, so its length is bounded by the field.
  const std::string wanted = filter ? std::string(filter->lfFaceName, strnlen(filter->lfFaceName, LF_FACESIZE)) : "";
  const BYTE wantedSet = filter ? filter->lfCharSet : DEFAULT_CHARSET;
  int result = 1;
  for (const FaceEntry& entry : knownFaces()) {
    if (!wanted.empty() && !sameText(wanted, entry.family)) continue;
    FT_Face face = nullptr;
    if (FT_New_Face(library(), entry.path.c_str(), entry.index, &face) != 0) continue;
    ENUMLOGFONTEXA font;
    NEWTEXTMETRICEXA metrics;
    describeFace(face, entry, font, metrics);
    for (const CharsetProbe& set : kCharsets) {
      if (wantedSet != DEFAULT_CHARSET && wantedSet != set.charset) continue;
      if (!(metrics.ntmFontSig.fsCsb[0] & set.codePageBit)) continue;
      font.elfLogFont.lfCharSet = set.charset;
      metrics.ntmTm.tmCharSet = set.charset;
      copyText(font.elfScript, LF_FACESIZE, set.script);
      result = callback(&font, &metrics, TRUETYPE_FONTTYPE, param);
      if (result == 0) break;
    }
    // Closed before the stop is acted on, so a callback that returns 0 leaks no face. The break
    // above leaves only the character set loop; the second test ends the face loop.
    FT_Done_Face(face);
    if (result == 0) break;
  }
  return result;
}

BYTE GetDefaultCharset() {
  return ANSI_CHARSET;
}

// Picks a face, opens it and works out its cell and em before registering the handle. The caller
// ends it with DeleteObject; otherwise it lives until exit.
HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
  if (!logFont || !library()) return nullptr;
  // Kept in a local because `chosen` points into it.
  const std::vector<FaceEntry> faces = knownFaces();
  if (faces.empty()) return nullptr;
  const std::string family(logFont->lfFaceName, strnlen(logFont->lfFaceName, LF_FACESIZE));
  const bool wantBold = logFont->lfWeight >= FW_SEMIBOLD;
  const FaceEntry* chosen = nullptr;
  for (const FaceEntry& entry : faces) {
    if (!sameText(entry.family, family)) continue;
    // The first face of the family is kept until one matches both bold and italic exactly, and
    // that one then stays. If bold italic is wanted and the family has only regular and bold, the
    // face listed first is used.
    if (!chosen || (entry.bold == wantBold && entry.italic == (logFont->lfItalic != 0) &&
                    (chosen->bold != wantBold || chosen->italic != (logFont->lfItalic != 0))))
      chosen = &entry;
  }
  if (!chosen) chosen = &faces.front();

  auto font = std::make_unique<GdiFont>();
  if (FT_New_Face(library(), chosen->path.c_str(), chosen->index, &font->face) != 0) return nullptr;
  // Also applies when the fallback face is used. There is no counterpart for italic: a missing
  // slant is not made up.
  font->emboldened = wantBold && !chosen->bold;
  font->weight = logFont->lfWeight ? logFont->lfWeight : FW_NORMAL;
  LONG ascentUnits = 0, descentUnits = 0;
  cellUnits(font->face, ascentUnits, descentUnits);
  const double cellUnitsTotal = double(ascentUnits + descentUnits);
  const double unitsPerEm = font->face->units_per_EM ? font->face->units_per_EM : cellUnitsTotal;
  // With ascent 1900, descent 500 and an em of 2000 units, a height of 24 gives a 24-pixel cell
  // and an em of 24 * 2000 / 2400 = 20. A height of -20 gives the em 20 and the cell 24, and 0
  // sizes the em for a 16-pixel cell.
  if (logFont->lfHeight > 0) {
    font->cellHeight = logFont->lfHeight;
    font->emPixels = float(font->cellHeight * unitsPerEm / cellUnitsTotal);
  } else {
    font->emPixels = logFont->lfHeight < 0 ? float(-logFont->lfHeight) : float(16.0 * unitsPerEm / cellUnitsTotal);
    font->cellHeight = LONG(std::lround(font->emPixels * cellUnitsTotal / unitsPerEm));
  }
  // In the same example 24 * 1900 / 2400 puts the baseline 19 pixels below the cell's top.
  font->ascent = LONG(std::lround(font->cellHeight * ascentUnits / cellUnitsTotal));
  // At 72 dots per inch a point is a pixel, so the size in 1/64 points is just the em in 1/64
  // pixels: 20 becomes 1280.
  if (FT_Set_Char_Size(font->face, 0, FT_F26Dot6(std::lround(font->emPixels * 64.0f)), 72, 72) != 0) {
    FT_Done_Face(font->face);
    return nullptr;
  }
  GdiFont* handle = font.release();
  fontSystem().fonts.insert(handle);
  return handle;
}

BOOL DeleteObject(HFONT font) {
  if (!validFont(font)) return FALSE;
  // Clears the font wherever it is selected. A pointer left behind could later pass validFont if a
  // new font were allocated at the same address.
  for (GdiDeviceContext* context : fontSystem().contexts)
    if (context->font == font) context->font = nullptr;
  if (fontSystem().screen.font == font) fontSystem().screen.font = nullptr;
  fontSystem().fonts.erase(font);
  FT_Done_Face(font->face);
  delete font;
  return TRUE;
}

// Every caller shares this one context, so a font or colour selected into it stays for the next
// caller. ReleaseDC frees and resets nothing.
HDC GetDC(HWND window) {
  if (gFontSystemGone) return nullptr;
  return &fontSystem().screen;
}

int ReleaseDC(HWND window, HDC dc) {
  return validContext(dc) ? 1 : 0;
}

// The new context starts from the default colours and no font; nothing is copied from `dc`. It
// belongs to the caller until DeleteDC.
HDC CreateCompatibleDC(HDC dc) {
  if (gFontSystemGone) return nullptr;
  auto* context = new GdiDeviceContext;
  fontSystem().contexts.insert(context);
  return context;
}

// Frees only the context: its selected font, surface or pixel buffer stays with its owner. The
// screen context is refused.
BOOL DeleteDC(HDC dc) {
  if (!validContext(dc) || dc == &fontSystem().screen) return FALSE;
  fontSystem().contexts.erase(dc);
  delete dc;
  return TRUE;
}

HRESULT GetSurfaceDC(IDirect3DSurface9* surface, HDC* dc) {
  if (!surface || !dc || gFontSystemGone) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  // TextOutW writes 32-bit pixels with red in bits 16-23, so only the two formats laid out that
  // way are accepted.
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  HDC context = CreateCompatibleDC(nullptr);
  context->surface = surface;
  context->width = desc.Width;
  context->height = desc.Height;
  *dc = context;
  return S_OK;
}

HDC CreatePixelsDC(uint32_t* pixels, UINT width, UINT height, int pitch) {
  // Pitch is in bytes: a width of 100 needs at least 400. Negative pitches fail the same test, so
  // bottom-up buffers are refused.
  if (!pixels || pitch < int(width * 4)) return nullptr;
  HDC context = CreateCompatibleDC(nullptr);
  if (!context) return nullptr;
  context->pixels = pixels;
  context->pitch = pitch;
  context->width = width;
  context->height = height;
  return context;
}

// The surface must be the one the context was made for. Memory, pixel and screen contexts have
// none and are refused; they do not end here.
HRESULT ReleaseSurfaceDC(IDirect3DSurface9* surface, HDC dc) {
  if (!validContext(dc) || dc->surface != surface || !surface) return D3DERR_INVALIDCALL;
  DeleteDC(dc);
  return S_OK;
}

// nullptr means either failure or that no font was selected before. It is not accepted as `font`,
// so the usual habit of selecting the previous one back does nothing after a first selection.
HFONT SelectObject(HDC dc, HFONT font) {
  if (!validContext(dc) || !validFont(font)) return nullptr;
  HFONT previous = dc->font;
  dc->font = font;
  return previous;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!validContext(dc)) return 0xFFFFFFFF;
  // After the swap the parameter holds the old colour, which is what is returned; SetBkColor and
  // SetBkMode work the same way.
  std::swap(dc->textColour, colour);
  return colour;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!validContext(dc)) return 0xFFFFFFFF;
  std::swap(dc->backColour, colour);
  return colour;
}

int SetBkMode(HDC dc, int mode) {
  if (!validContext(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  std::swap(dc->backMode, mode);
  return mode;
}

BOOL TextOutW(HDC dc, int x, int y, const WCHAR* text, int count) {
  if (!validContext(dc) || !validFont(dc->font) || (!text && count > 0)) return FALSE;
  if (!dc->surface && !dc->pixels) return TRUE;  // the screen and memory contexts have no pixels of ours
  D3DLOCKED_RECT locked{};
  // Both targets end up in `locked`, so the drawing code needs only one path. No return may be
  // added between a successful lock and the unlock at the end.
  if (dc->pixels) {
    locked.pBits = dc->pixels;
    locked.Pitch = dc->pitch;
  } else if (FAILED(dc->surface->LockRect(&locked, nullptr, 0))) {
    return FALSE;
  }
  GdiFont* font = dc->font;
  const int baseline = y + font->ascent;
  // The pen runs in 1/64 pixels so that fractions of an advance are not lost between glyphs: x =
  // 10 starts at 640, and an advance of 448 moves it to 1088, pixel 17.
  FT_Pos penX = FT_Pos(x) * 64;
  // All clipping happens here: positions outside the target give nullptr and are skipped. Rows are
  // stepped in bytes because the pitch may be longer than the visible row.
  auto pixelAt = [&](int column, int row) -> uint32_t* {
    if (column < 0 || row < 0 || column >= int(dc->width) || row >= int(dc->height)) return nullptr;
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch) + column;
  };
  for (int at = 0; at < count;) {
    const uint32_t codePoint = nextCodePoint(text, count, at);
    // A glyph that cannot be loaded or rendered is passed over without background or advance.
    if (!renderGlyph(font, codePoint)) continue;
    const FT_GlyphSlot slot = font->face->glyph;
    const int left = int(penX >> 6);
    // Fills the glyph's cell, advance wide and cell high, before the glyph goes on top. Coverage
    // 255 sets the background colour outright but still keeps each pixel's top byte.
    if (dc->backMode == OPAQUE) {
      const int advance = int((slot->advance.x + 32) >> 6);
      for (int row = y; row < y + font->cellHeight; ++row)
        for (int column = left; column < left + advance; ++column)
          if (uint32_t* pixel = pixelAt(column, row)) blendPixel(*pixel, dc->backColour, 255);
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const uint8_t* source = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        if (!source[column]) continue;
        // `bitmap_top` counts upward from the baseline, so it is subtracted: with the baseline at
        // 19 and a top of 14, the first bitmap row lands on row 5.
        if (uint32_t* pixel = pixelAt(left + slot->bitmap_left + int(column), baseline - slot->bitmap_top + int(row)))
          blendPixel(*pixel, dc->textColour, source[column]);
      }
    }
    penX += slot->advance.x;
  }
  if (dc->surface) dc->surface->UnlockRect();
  return TRUE;
}

// Scales the face's design units to pixels with the font's em: an em of 20 pixels over 2000 units
// turns an average width of 1000 into 10. Height and ascent come from the font record, so they
// agree with what TextOutW draws.
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (!validContext(dc) || !validFont(dc->font) || !metrics) return FALSE;
  const GdiFont* font = dc->font;
  const FT_Face face = font->face;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const double pixelsPerUnit = double(font->emPixels) / face->units_per_EM;
  std::memset(metrics, 0, sizeof *metrics);
  metrics->tmHeight = font->cellHeight;
  metrics->tmAscent = font->ascent;
  metrics->tmDescent = font->cellHeight - font->ascent;
  // A cell smaller than the em would give a negative leading, which is reported as 0.
  metrics->tmInternalLeading = std::max<LONG>(0, font->cellHeight - LONG(std::lround(font->emPixels)));
  metrics->tmAveCharWidth = LONG(std::lround((os2 ? os2->xAvgCharWidth : face->units_per_EM / 2) * pixelsPerUnit));
  metrics->tmMaxCharWidth = LONG(std::lround((face->bbox.xMax - face->bbox.xMin) * pixelsPerUnit));
  // The weight asked for at creation, not that of the face found.
  metrics->tmWeight = font->weight;
  metrics->tmDigitizedAspectX = metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = 0x20;
  metrics->tmLastChar = 0xFFFC;
  metrics->tmDefaultChar = 0x1F;
  metrics->tmBreakChar = 0x20;
  metrics->tmPitchAndFamily = 0x07 | FF_SWISS;
  metrics->tmCharSet = GetDefaultCharset();
  return TRUE;
}

// `widths` needs last - first + 1 entries, so 32 to 126 takes 95. Each code is looked up alone,
// with no joining of surrogates.
BOOL GetCharWidthFloatW(HDC dc, UINT first, UINT last, float* widths) {
  if (!validContext(dc) || !validFont(dc->font) || !widths || last < first) return FALSE;
  GdiFont* font = dc->font;
  std::map<FT_UInt, float> widthOfGlyph;  // most codes of a wide range share the missing glyph
  for (UINT code = first; code <= last; ++code) {
    const FT_UInt index = FT_Get_Char_Index(font->face, code);
    auto known = widthOfGlyph.find(index);
    if (known == widthOfGlyph.end()) {
      // Goes through loadGlyph so that a made-up bold includes its extra pixel and the widths
      // match TextOutW's advances. A glyph that fails to load counts as 0.
      const float width = loadGlyph(font, index) ? float(font->face->glyph->advance.x) / 64.0f : 0.0f;
      known = widthOfGlyph.emplace(index, width).first;
    }
    widths[code - first] = known->second;
  }
  return TRUE;
}

// Glyph index 0 is the face's missing glyph, so any other index means the character is there.
// Without a valid context or selected font the answer is false.
bool FontHasGlyph(HDC dc, uint32_t codePoint) {
  return validContext(dc) && validFont(dc->font) && FT_Get_Char_Index(dc->font->face, codePoint) != 0;
}

}  // namespace platform
