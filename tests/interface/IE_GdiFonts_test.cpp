// The font library: fonts made from the enumerated families, the size cap,
// the nearest-size choice and the size cache scaled to the screen.
#include "interface/IE_GdiFonts.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/interface/IE_FontFixture.h"

namespace {

using FontLibrary = FontFixture;

TEST_F(FontLibrary, MakesBoldFontsOfTheFamilyCappedAt32Pixels) {
  ASSERT_FALSE(Library().Records().empty());
  EXPECT_STREQ(Library().Records().front().font.elfFullName, "Verdana");

  const struct { int32_t asked, made; } cases[] = {{12, 12}, {32, 32}, {40, 32}};
  for (const auto& test : cases) {
    GDIFontClass* font = MakeFont(test.asked);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSize(), test.made);
    std::string name;
    font->GetName(name);
    EXPECT_EQ(name, "Verdana");
    ASSERT_NE(font->GetHandle(), nullptr);
    ASSERT_NE(Renderer(font), nullptr);

    // The platform font has the made size as its cell height.
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(dc, font->GetHandle());
    platform::TEXTMETRICW metrics{};
    platform::GetTextMetricsW(dc, &metrics);
    EXPECT_EQ(metrics.tmHeight, test.made);
    EXPECT_EQ(metrics.tmWeight, 1000);
    platform::DeleteDC(dc);
  }
  EXPECT_EQ(Library().FontCount(), 3u);
}

TEST_F(FontLibrary, AFamilyThatIsNotInstalledIsFatal) {
  IFontInterface* font = reinterpret_cast<IFontInterface*>(1);
  EXPECT_THROW(Library().CreateFont("Vesk No Such Family", 14, font), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "GDIFontLibClass.CreateFont: cant find font");
  EXPECT_EQ(font, nullptr);
  // The name is a case-sensitive part of the full name.
  EXPECT_THROW(Library().CreateFont("verdana", 14, font), vesk_test::ReportedFatal);
  Library().CreateFont("Verd", 14, font);
  EXPECT_NE(font, nullptr);
}

// Data may name any installed family; "Verdana" stays the program's file.
TEST_F(FontLibrary, InstalledFamiliesAreMadeBesideTheProgramsOwnFile) {
  const struct {
    const char* family;
    bool monospaced;
  } cases[] = {{"DejaVu Sans Mono", true}, {"DejaVu Serif", false}, {"Verdana", false}};
  for (const auto& test : cases) {
    IFontInterface* font = nullptr;
    Library().CreateFont(test.family, 16, font);
    auto* made = dynamic_cast<GDIFontClass*>(font);
    ASSERT_NE(made, nullptr) << test.family;
    platform::HDC dc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(dc, made->GetHandle());
    float narrow = 0, wide = 0;
    platform::GetCharWidthFloatW(dc, 'i', 'i', &narrow);
    platform::GetCharWidthFloatW(dc, 'W', 'W', &wide);
    platform::DeleteDC(dc);
    EXPECT_EQ(narrow == wide, test.monospaced) << test.family;
    // Glyphs of the family are drawn: 'i' is rasterised with points.
    EXPECT_GT(made->GetSymbolWidth(u'i'), 0.0f) << test.family;
  }
  EXPECT_TRUE(errors.Messages().empty());
  // The family of the program's file is its own, not a system one of that name.
  size_t verdanaFaces = 0;
  for (const GDIFontRecord& record : Library().Records())
    if (std::string(record.font.elfLogFont.lfFaceName) == "Verdana") ++verdanaFaces;
  EXPECT_EQ(verdanaFaces, 3u);  // one face, Western, Greek and Cyrillic
}

TEST_F(FontLibrary, GetFontAnswersTheNearestSizeOfThatName) {
  for (int32_t size = 12; size <= 22; ++size) MakeFont(size);
  const struct { int32_t asked, found; } cases[] = {{15, 15}, {30, 22}, {1, 12}, {22, 22}};
  for (const auto& test : cases) {
    IFontInterface* font = nullptr;
    ASSERT_TRUE(Library().GetFont("Verdana", test.asked, font));
    EXPECT_EQ(font->GetSize(), test.found) << test.asked;
  }
  IFontInterface* font = reinterpret_cast<IFontInterface*>(1);
  EXPECT_FALSE(Library().GetFont("Verd", 14, font));
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(Library().FontCount(), 11u);  // nothing was made
}

TEST_F(FontLibrary, GetFontBySizeScalesToTheScreenAndCachesTheDefaultFamily) {
  const struct {
    float scale, size;
    int32_t fontSize;
  } cases[] = {
      {1.0f, 8.0f, 12},      // below 12 counts as 12
      {1.5625f, 11.0f, 19},  // 1600 pixels wide: 12 x 1.5625 = 18.75
      {1.5625f, 14.0f, 22},  // 21.875
      {1.25f, 10.0f, 15},    // 12 x 1.25
      {1.25f, 14.0f, 18},    // 17.5: halves go to even
      {1.25f, 18.0f, 22},    // 22.5
      {1.0f, 36.0f, 32},     // index 36 holds a 32-pixel font
      {2.0f, 30.0f, 32},     // index 60 becomes 40
      // A size a script passed on: beyond any whole pixel count, or none.
      {1.5625f, 3.0e9f, 32},
      {1.0f, std::numeric_limits<float>::infinity(), 32},
      {1.0f, std::numeric_limits<float>::quiet_NaN(), 32},
  };
  for (const auto& test : cases) {
    gScaleX = test.scale;
    IFontInterface* font = nullptr;
    EXPECT_TRUE(Library().GetFontBySize(font, test.size));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSize(), test.fontSize) << test.scale << " " << test.size;
    IFontInterface* again = nullptr;
    Library().GetFontBySize(again, test.size);
    EXPECT_EQ(again, font);
  }
  gScaleX = 1.0f;
  IFontInterface* font = nullptr;
  Library().GetFontBySize(font, 12.0f);

  // A new default family empties the cache; the fonts stay in the library.
  const size_t made = Library().FontCount();
  Library().SetDefaultFamily("Verd");
  IFontInterface* other = nullptr;
  Library().GetFontBySize(other, 12.0f);
  EXPECT_NE(other, font);
  EXPECT_EQ(Library().FontCount(), made + 1);
}

TEST_F(FontLibrary, MeasuredWidthsComeFromTheFontInTheContext) {
  GDIFontClass* font = MakeFont(16);
  platform::HDC dc = platform::CreateCompatibleDC(nullptr);
  platform::SelectObject(dc, font->GetHandle());
  font->MeasureGlyphs(dc);
  float widths[2] = {};
  platform::GetCharWidthFloatW(dc, 'i', 'j', widths);
  EXPECT_EQ(font->FontClass::GetSymbolWidth(u'i'), widths[0]);
  EXPECT_EQ(font->FontClass::GetSymbolWidth(u'j'), widths[1]);
  platform::DeleteDC(dc);
}

}  // namespace
