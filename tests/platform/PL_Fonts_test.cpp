// GDI-shaped fonts over FreeType: the enumeration of added font files and of
// the installed families, the cell height, coverage drawn into a surface,
// missing glyphs and bold.
#include "platform/PL_Fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PL_Window.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::AddedFont;
const std::string kDejaVu = vesk_test::kDejaVuSans;
const std::string kDejaVuBold = vesk_test::kDejaVuSansBold;
constexpr UINT kSide = 64;

// The limits start inside out, so the first lit pixel sets all four. A blank picture keeps bottom
// and right at -1 and lit at 0.
struct Ink {
  int top = 1000, bottom = -1, left = 1000, right = -1;
  int lit = 0;
  long total = 0;  // sum of coverage
};

// Gives each test a 64 × 64 system memory surface to draw into and DejaVu Sans registered under
// the file name verdana.ttf, which is why the default family is "Verdana". TearDown runs before
// the members are destroyed, so the fonts are deleted while that file is still registered.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(nullDevice.Result(), S_OK);
    device = nullDevice.Device();
    // Four bytes a pixel, as Draw and Measure read the surface as uint32_t. GetSurfaceDC refuses a
    // 16-bit format.
    ASSERT_EQ(device->CreateTexture(kSide, kSide, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
  }
  void TearDown() override {
    for (platform::HFONT font : fonts) platform::DeleteObject(font);
    // TearDown also runs after a failed assertion in SetUp, when these may still be null.
    // GetSurfaceLevel added a reference of its own, so surface and texture are each released.
    if (surface) surface->Release();
    if (texture) texture->Release();
  }

  // The handle goes into fonts for TearDown to delete, so callers must not delete it themselves. A
  // positive height asks for a cell of that many rows; fields not set here stay zero.
  platform::HFONT MakeFont(LONG height, LONG weight = platform::FW_NORMAL, const char* family = "Verdana") {
    platform::LOGFONTA logFont{};
    logFont.lfHeight = height;
    logFont.lfWeight = weight;
    std::snprintf(logFont.lfFaceName, sizeof logFont.lfFaceName, "%s", family);
    platform::HFONT font = platform::CreateFontIndirectA(&logFont);
    if (font) fonts.push_back(font);
    return font;
  }

  // Clears the surface to `background`, draws the text at (x, y) and reads
  // the pixels back.
  std::vector<uint32_t> Draw(platform::HFONT font, const std::u16string& text, int x = 1, int y = 1,
                             platform::COLORREF colour = 0xFFFFFF, uint32_t background = 0) {
    // The steps must not overlap: the surface is unlocked before a DC is taken from it, and the DC
    // is released before the surface is locked again for reading. Checks are EXPECT because
    // gtest's ASSERT can't be used in a function that returns a value.
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    for (UINT row = 0; row < kSide; ++row)
      std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch), kSide,
                  background);
    surface->UnlockRect();
    platform::HDC dc = nullptr;
    EXPECT_EQ(platform::GetSurfaceDC(surface, &dc), S_OK);
    platform::SelectObject(dc, font);
    platform::SetTextColor(dc, colour);
    // Keeps the text call from filling the cells behind the glyphs, so pixels without ink still
    // equal the background.
    platform::SetBkMode(dc, platform::TRANSPARENT);
    EXPECT_TRUE(platform::TextOutW(dc, x, y, text.data(), int(text.size())));
    EXPECT_EQ(platform::ReleaseSurfaceDC(surface, dc), S_OK);
    // Rows are copied one at a time because Pitch may be larger than 64 × 4; the result is tightly
    // packed, so pixel (x, y) is at y × 64 + x.
    std::vector<uint32_t> pixels(kSide * kSide);
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (UINT row = 0; row < kSide; ++row)
      std::memcpy(&pixels[row * kSide], static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, kSide * 4);
    surface->UnlockRect();
    return pixels;
  }

  // The background must be the one given to Draw, top byte included, or every pixel counts as ink.
  static Ink Measure(const std::vector<uint32_t>& pixels, uint32_t background = 0) {
    Ink ink;
    for (int row = 0; row < int(kSide); ++row)
      for (int column = 0; column < int(kSide); ++column) {
        uint32_t pixel = pixels[row * kSide + column];
        if (pixel == background) continue;
        ink.top = std::min(ink.top, row);
        ink.bottom = std::max(ink.bottom, row);
        ink.left = std::min(ink.left, column);
        ink.right = std::max(ink.right, column);
        ++ink.lit;
        // The low byte is blue. It equals the coverage for white text on black, which is what the
        // tests that compare totals draw.
        ink.total += pixel & 0xFF;
      }
    return ink;
  }

  AddedFont verdana{kDejaVu, "verdana.ttf"};
  vesk_test::NullDevice nullDevice{320, 200, D3DFMT_UNKNOWN};
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  std::vector<platform::HFONT> fonts;
};

// Holds copies of the structures, so the entries can be read after the enumeration has returned.
struct Enumerated {
  platform::ENUMLOGFONTEXA font;
  platform::NEWTEXTMETRICEXA metrics;
  DWORD type;
};

// The vector's address travels through the integer parameter. Returning nonzero asks for the next
// font, and the enumeration passes the last return value on to its caller.
int collect(const platform::ENUMLOGFONTEXA* font, const platform::NEWTEXTMETRICEXA* metrics, DWORD type,
            intptr_t param) {
  reinterpret_cast<std::vector<Enumerated>*>(param)->push_back({*font, *metrics, type});
  return 1;
}

TEST_F(Fonts, EnumeratesAddedFilesUnderTheirFileNamesPerCharacterSet) {
  // A second file of the same name joins the family as its bold face instead of replacing the
  // regular one.
  AddedFont bold(kDejaVuBold, "verdana.ttf");
  platform::LOGFONTA filter{};
  filter.lfCharSet = platform::DEFAULT_CHARSET;
  std::vector<Enumerated> found;
  EXPECT_EQ(platform::EnumFontFamiliesExA(nullptr, &filter, collect, intptr_t(&found), 0), 1);
  // The added files come first, then the system's families.
  ASSERT_GT(found.size(), 6u);
  EXPECT_STRNE(found[6].font.elfLogFont.lfFaceName, "Verdana");
  found.resize(6);  // two faces, each Western, Greek and Cyrillic
  const BYTE sets[] = {platform::ANSI_CHARSET, platform::GREEK_CHARSET, platform::RUSSIAN_CHARSET};
  for (size_t i = 0; i < found.size(); ++i) {
    // Entries come face by face and, within a face, by character set: index 4 is "Verdana Bold" in
    // Greek.
    const Enumerated& entry = found[i];
    EXPECT_STREQ(entry.font.elfLogFont.lfFaceName, "Verdana");
    EXPECT_STREQ(entry.font.elfFullName, i < 3 ? "Verdana" : "Verdana Bold");
    EXPECT_EQ(entry.font.elfLogFont.lfCharSet, sets[i % 3]);
    EXPECT_EQ(entry.type, platform::TRUETYPE_FONTTYPE);
    // Design-size metrics: a cell of the Windows ascent + descent in font units.
    EXPECT_EQ(entry.metrics.ntmTm.ntmSizeEM, 2048u);
    EXPECT_GT(entry.metrics.ntmTm.tmHeight, 2048);
  }
  EXPECT_EQ(platform::GetDefaultCharset(), platform::ANSI_CHARSET);

  filter.lfCharSet = platform::RUSSIAN_CHARSET;
  // Upper case on purpose: family names match regardless of case. With one character set asked
  // for, each of the two faces is listed once.
  std::snprintf(filter.lfFaceName, sizeof filter.lfFaceName, "VERDANA");
  found.clear();
  platform::EnumFontFamiliesExA(nullptr, &filter, collect, intptr_t(&found), 0);
  EXPECT_EQ(found.size(), 2u);
  // Enumeration lists nothing for a family that isn't there, while creating a font of that name
  // falls back to another.
  std::snprintf(filter.lfFaceName, sizeof filter.lfFaceName, "Arial");
  found.clear();
  platform::EnumFontFamiliesExA(nullptr, &filter, collect, intptr_t(&found), 0);
  EXPECT_TRUE(found.empty());
}

// The system's families are known by their names as Windows lists them, so
// a condensed cut is a family of its own; an added file of the same name as
// a system family shadows it.
TEST_F(Fonts, EnumeratesTheSystemsFamiliesAndAnAddedFileShadowsItsName) {
  // Asks for a single character set, so each face gives one name, and sorts them because the order
  // of the faces is not part of what is checked.
  auto styles = [](const char* family) {
    platform::LOGFONTA filter{};
    filter.lfCharSet = platform::ANSI_CHARSET;
    std::snprintf(filter.lfFaceName, sizeof filter.lfFaceName, "%s", family);
    std::vector<Enumerated> found;
    platform::EnumFontFamiliesExA(nullptr, &filter, collect, intptr_t(&found), 0);
    std::vector<std::string> names;
    for (const Enumerated& entry : found) names.push_back(entry.font.elfFullName);
    std::sort(names.begin(), names.end());
    return names;
  };
  // Needs the DejaVu families installed on the machine that runs the test.
  EXPECT_EQ(styles("DejaVu Sans Mono"),
            (std::vector<std::string>{"DejaVu Sans Mono", "DejaVu Sans Mono Bold", "DejaVu Sans Mono Bold Oblique",
                                      "DejaVu Sans Mono Oblique"}));
  EXPECT_EQ(styles("DejaVu Sans Condensed").size(), 4u);
  // A bold font of a system family takes its bold face: wider than the regular.
  const long regular = Measure(Draw(MakeFont(16, platform::FW_NORMAL, "DejaVu Sans Mono"), u"Hello")).total;
  EXPECT_GT(Measure(Draw(MakeFont(16, platform::FW_BOLD, "DejaVu Sans Mono"), u"Hello")).total, regular * 11 / 10);
  // An unknown family still falls back to the first added file.
  EXPECT_EQ(Draw(MakeFont(16, platform::FW_NORMAL, "Vesk No Such Family"), u"i"), Draw(MakeFont(16), u"i"));

  // The family name comes from the file name with its first letter raised, so this becomes "DejaVu
  // Sans Mono". The contents are DejaVu Sans, which lets the drawing show which of the two was
  // used.
  AddedFont shadow(kDejaVu, "dejaVu Sans Mono.ttf");
  // One style instead of four: the added file hides all the system faces of that name and doesn't
  // merge with them.
  EXPECT_EQ(styles("DejaVu Sans Mono"), std::vector<std::string>{"DejaVu Sans Mono"});
  EXPECT_EQ(Draw(MakeFont(16, platform::FW_NORMAL, "DejaVu Sans Mono"), u"Hi"), Draw(MakeFont(16), u"Hi"));
}

TEST_F(Fonts, APositiveHeightIsTheCellFromTopToBottom) {
  // Ascenders and descenders: the cell holds them from its top to its
  // bottom row.
  const std::u16string tall = u"Hdgjy|";
  for (LONG height : {14, 24, 32}) {
    platform::HFONT font = MakeFont(height);
    ASSERT_NE(font, nullptr);
    // Drawn from y = 1, so a cell of 24 covers rows 1 to 24. Its ink may start no lower than row 1
    // + 24 / 5 = 5.
    Ink ink = Measure(Draw(font, tall, 1, 1));
    EXPECT_GE(ink.top, 1) << height;
    EXPECT_LE(ink.top, 1 + height / 5) << height;
    // Rows 1 .. height; hinting may round a descender one row further.
    EXPECT_GE(ink.bottom, height) << height;
    EXPECT_LE(ink.bottom, height + 1) << height;

    // Metrics need a selected font but no surface, so a memory DC will do.
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(dc, font);
    platform::TEXTMETRICW metrics{};
    ASSERT_TRUE(platform::GetTextMetricsW(dc, &metrics));
    EXPECT_EQ(metrics.tmHeight, height);
    EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, height);
    // For a height of 24 this is 19.1, so the ascent is 19 and the descent takes the other 5 rows.
    EXPECT_NEAR(metrics.tmAscent, height * 1901.0 / 2384.0, 0.5);  // DejaVu Sans' win ascent / cell
    platform::DeleteDC(dc);
  }
}

TEST_F(Fonts, DrawsGreyCoverageOfTheTextColourAndKeepsTheTopByte) {
  platform::HFONT font = MakeFont(20);
  // The 0xAB in the unused top byte is a marker: drawing must blend the three colour bytes and
  // leave that one as it was.
  std::vector<uint32_t> white = Draw(font, u"Il", 1, 1, 0xFFFFFF, 0xAB000000);
  int full = 0, partial = 0;
  for (uint32_t pixel : white) {
    EXPECT_EQ(pixel >> 24, 0xABu);
    const uint32_t blue = pixel & 0xFF;
    EXPECT_EQ((pixel >> 8) & 0xFF, blue);
    EXPECT_EQ((pixel >> 16) & 0xFF, blue);
    full += blue == 255;
    partial += blue > 0 && blue < 255;
  }
  EXPECT_GT(full, 10);  // the stems
  EXPECT_GT(partial, 0);

  // COLORREF is 0x00BBGGRR: pure red lands in the pixel's red byte only.
  std::vector<uint32_t> red = Draw(font, u"Il", 1, 1, 0x0000FF, 0);
  // Both pictures have the same coverage, so each red pixel is the white picture's blue byte moved
  // up 16 bits: 255 becomes 0x00FF0000.
  for (size_t i = 0; i < red.size(); ++i) EXPECT_EQ(red[i], (white[i] & 0xFF) << 16) << i;
}

TEST_F(Fonts, MissingCharactersDrawTheMissingGlyphBoxAndCyrillicHasItsOwn) {
  platform::HFONT font = MakeFont(16);
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::SelectObject(dc, font);
  EXPECT_FALSE(platform::FontHasGlyph(dc, 0xE000));
  EXPECT_TRUE(platform::FontHasGlyph(dc, 0x0416));
  float widths[2] = {};
  // Neither code point has a glyph, so both get the width of the missing glyph box, which is not
  // zero.
  ASSERT_TRUE(platform::GetCharWidthFloatW(dc, 0xE000, 0xE001, widths));
  EXPECT_GT(widths[0], 0.0f);
  EXPECT_EQ(widths[0], widths[1]);
  platform::DeleteDC(dc);

  std::vector<uint32_t> box = Draw(font, u"\uE000");
  EXPECT_GT(Measure(box).lit, 20);
  // Two different missing characters must give the same picture, which shows it is the common box
  // and not a glyph of their own.
  EXPECT_EQ(Draw(font, u"\uE001"), box);
  std::vector<uint32_t> cyrillic = Draw(font, u"Ж");
  EXPECT_GT(Measure(cyrillic).lit, 20);
  EXPECT_NE(cyrillic, box);
}

TEST_F(Fonts, AdvancesMatchTheWidthsAndSurrogatePairsAreOneCharacter) {
  platform::HFONT font = MakeFont(16);
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::SelectObject(dc, font);
  // Widths are filled for the whole range, both ends included: 'W' - 'I' + 1 = 15 entries, with
  // 'I' at 0 and 'W' at 14.
  float widths['W' - 'I' + 1] = {};
  ASSERT_TRUE(platform::GetCharWidthFloatW(dc, 'I', 'W', widths));
  EXPECT_GT(widths['W' - 'I'], widths[0]);
  platform::DeleteDC(dc);

  // "IW" is "W" moved right by the width of "I".
  const int advance = int(widths[0]);
  ASSERT_EQ(float(advance), widths[0]);  // hinted advances are whole pixels
  Ink pair = Measure(Draw(font, u"IW"));
  Ink alone = Measure(Draw(font, u"W", 1 + advance));
  // The right edges are compared because "I" puts its own ink at the left of the pair.
  EXPECT_EQ(pair.right, alone.right);

  // One box for a pair of surrogates, not two.
  Ink one = Measure(Draw(font, u"\U0001F600"));
  Ink two = Measure(Draw(font, u"\uE000\uE000"));
  EXPECT_LT(one.right, two.right);
}

TEST_F(Fonts, BoldTakesTheFamilysBoldFaceOrThickensTheOutlines) {
  const std::u16string text = u"Hello";
  const long regular = Measure(Draw(MakeFont(16), text)).total;
  // With just the regular file registered there is no bold face to pick, so the added ink comes
  // from thickened outlines.
  const long emboldened = Measure(Draw(MakeFont(16, 1000), text)).total;
  EXPECT_GT(emboldened, regular * 11 / 10);

  AddedFont boldFace(kDejaVuBold, "verdana.ttf");
  // Takes a new font made after the bold file was added. That its total differs from the thickened
  // one shows that the real face was used.
  const long boldFromFace = Measure(Draw(MakeFont(16, 1000), text)).total;
  EXPECT_GT(boldFromFace, regular * 11 / 10);
  EXPECT_NE(boldFromFace, emboldened);
}

TEST_F(Fonts, RefusesWhatItCannotDrawAndFallsBackToTheFirstFamily) {
  IDirect3DTexture9* sixteenBit = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &sixteenBit, nullptr), S_OK);
  IDirect3DSurface9* level = nullptr;
  sixteenBit->GetSurfaceLevel(0, &level);
  platform::HDC dc = nullptr;
  // The surface has no 32-bit pixels to blend into, so no DC is handed out and there is nothing to
  // release.
  EXPECT_EQ(platform::GetSurfaceDC(level, &dc), D3DERR_INVALIDCALL);
  level->Release();
  sixteenBit->Release();

  ASSERT_EQ(platform::GetSurfaceDC(surface, &dc), S_OK);
  EXPECT_FALSE(platform::TextOutW(dc, 0, 0, u"A", 1));  // no font selected
  // The DC is given back even though nothing was drawn, because Draw below locks the same surface.
  platform::ReleaseSurfaceDC(surface, dc);

  // Creation succeeds for an unknown family, and the matching pictures show that the font drawn is
  // the first added one.
  platform::HFONT unknown = MakeFont(16, platform::FW_NORMAL, "Arial");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(Draw(unknown, u"A"), Draw(MakeFont(16), u"A"));
}

}  // namespace
