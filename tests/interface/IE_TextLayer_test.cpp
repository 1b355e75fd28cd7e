// The text layer: wrapping by pixel width, markup, alignment and the glyph
// items it draws, over an output whose fonts have known widths; then the
// layer of the game over the GDI output on the null device.
#include "interface/IE_TextLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Core.h"
#include "interface/IE_GdiTextOut.h"
#include "interface/IE_SysColorTable.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/interface/IE_FontFixture.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::FakeFontLib;
using vesk_test::Item;
using vesk_test::ItemKind;
using vesk_test::SpyTextOut;

class TextLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    gScaleX = 1.0f;
    gScaleY = 1.0f;
    output->library = &library;
    gSysColorTable = colors.get();
    layer = std::make_unique<TTextLayer>(output);
    // Glyphs of 10 pixels; the layer's own font of 11 is never used here.
    layer->SetColorAndSize(0xFFFFFFFF, 10.0f);
  }
  void TearDown() override {
    layer.reset();
    gDestroyManager->Process();  // the output, released with the layer
    library.Free();
  }

  const std::vector<std::unique_ptr<TALine>>& Lines() const { return layer->Lines(); }
  int32_t AddText(int32_t width, const std::u16string& text, int32_t align = kAlignLeft, bool measureOnly = false) {
    return layer->AddText(RECT{100, 50, 100 + width, 400}, text, align, measureOnly);
  }
  std::vector<std::u16string> LineTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& line : Lines()) texts.push_back(line->text);
    return texts;
  }

  vesk_test::RestoreGlobals<float, float, TSysColorTable*> restore{gScaleX, gScaleY, gSysColorTable};
  std::unique_ptr<TSysColorTable> colors = std::make_unique<TSysColorTable>();
  vesk_test::ErrorCapture errors;
  FakeFontLib& library = *new FakeFontLib;
  SpyTextOut* output = new SpyTextOut;
  std::unique_ptr<TTextLayer> layer;
};

TEST_F(TextLayer, WrapsWordsIntoRowsOfTheWidth) {
  struct Case {
    const char* what;
    int32_t width;
    std::u16string text;
    std::vector<std::u16string> rows;
  };
  // Glyphs of 10: "abc " is 40 wide.
  const Case cases[] = {
      {"three words of 40 in 100", 100, u"abc def ghi", {u"abc def", u"ghi"}},
      {"a word that just fits", 80, u"abc def", {u"abc def"}},
      {"forced break", 500, u"abc#Rdef", {u"abc", u"def"}},
      {"break first: an empty row", 500, u"#Rabc", {u"", u"abc"}},
      {"two breaks: an empty row between", 500, u"ab#R#Rcd", {u"ab", u"", u"cd"}},
      {"a word wider than the row stands alone", 30, u"ab abcdefgh cd", {u"ab", u"abcdefgh", u"cd"}},
      {"markup stays in its word and is not measured", 70, u"#2abc #0def", {u"#2abc #0def"}},
      {"spaces count in the width and are trimmed from rows", 40, u"  ab   cd  ", {u"", u"ab", u"cd", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layer->Clear();
    const int32_t height = AddText(c.width, c.text);
    EXPECT_EQ(LineTexts(), c.rows);
    EXPECT_EQ(height, int32_t(c.rows.size()) * 11);  // trunc(1.1 x 10) each
    for (size_t i = 0; i < Lines().size(); ++i) {
      EXPECT_EQ(Lines()[i]->x, 100);
      EXPECT_EQ(Lines()[i]->y, 50 + 11 * int32_t(i));
      EXPECT_EQ(Lines()[i]->keepColor, i > 0);  // continuation rows keep the colour
    }
  }
}

TEST_F(TextLayer, MeasureOnlyAddsNothingAndAnEmptyTextIsNoRow) {
  EXPECT_EQ(AddText(100, u"abc def ghi", kAlignLeft, true), 22);
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(layer->Dirty());
  EXPECT_EQ(AddText(100, u""), 0);
  EXPECT_TRUE(Lines().empty());
  layer->SetColorAndSize(0xFFFFFFFF, 20.0f);
  EXPECT_EQ(AddText(1000, u"a#Rb", kAlignLeft, true), 2 * 22);
}

TEST_F(TextLayer, AlignsRowsInTheirRectangle) {
  struct Case {
    int32_t align;
    std::u16string text;
    int32_t x;
    float spaceExtra;
  };
  // Width 100; "a b c" measures 50, "abcdef" 60.
  const Case cases[] = {
      {kAlignLeft, u"a b c", 100, 0.0f},       {kAlignRight, u"a b c", 150, 0.0f},
      {kAlignCentre, u"a b c", 125, 0.0f},     {kAlignJustified, u"a b c", 100, 25.0f},
      {kAlignJustified, u"abcdef", 100, 0.0f}, {kAlignCentre, u"abcdefg", 115, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    layer->Clear();
    AddText(100, c.text, c.align);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0]->x, c.x);
    EXPECT_FLOAT_EQ(Lines()[0]->spaceExtra, c.spaceExtra);
  }
  // Every row of a justified text is justified, the last one too.
  layer->Clear();
  AddText(100, u"ab cd ef gh ij", kAlignJustified);
  ASSERT_EQ(LineTexts(), (std::vector<std::u16string>{u"ab cd ef", u"gh ij"}));
  EXPECT_FLOAT_EQ(Lines()[0]->spaceExtra, 10.0f);
  EXPECT_FLOAT_EQ(Lines()[1]->spaceExtra, 50.0f);
}

// A pass's lines take the room of the lines of passes gone: nothing of those
// may show through.
TEST_F(TextLayer, LinesOfANewPassKeepNothingOfTheLinesBefore) {
  layer->SetColorAndSize(0xFF00FF00, 20.0f);
  AddText(60, u"ab cd ef gh", kAlignJustified);
  ASSERT_GT(Lines().size(), 1u);
  ASSERT_TRUE(Lines()[1]->keepColor);
  layer->Clear();
  layer->SetColorAndSize(0xFFFF0000, 10.0f);
  AddText(100, u"ij");
  AddText(100, u"k");
  ASSERT_EQ(LineTexts(), (std::vector<std::u16string>{u"ij", u"k"}));
  for (const auto& line : Lines()) {
    EXPECT_EQ(line->color, 0xFFFF0000u);
    EXPECT_EQ(line->size, 10.0f);
    EXPECT_FALSE(line->keepColor);
    EXPECT_EQ(line->spaceExtra, 0.0f);
    EXPECT_EQ(line->x, 100);
  }
}

TEST_F(TextLayer, MeasuresWithoutMarkupAndScalesToVirtualUnits) {
  EXPECT_FLOAT_EQ(layer->MeasureText(u"#1abc"), layer->MeasureText(u"abc"));
  EXPECT_FLOAT_EQ(layer->MeasureText(u"abc"), 30.0f);
  EXPECT_FLOAT_EQ(layer->MeasureText(u"a#"), 20.0f);  // a dangling "#" is a character
  gScaleX = 2.0f;
  EXPECT_FLOAT_EQ(layer->MeasureText(u"abc"), 15.0f);
  gScaleX = 1.0f;
  EXPECT_FLOAT_EQ(layer->GetLineWidth(u"abc", 14.7f), 42.0f);
  EXPECT_EQ(layer->CurrentSize(), 14);
  EXPECT_EQ(layer->CurrentColor(), 0xFFFFFFFFu);
}

TEST_F(TextLayer, SizeMinusOneLeavesThirteen) {
  layer->SetColorAndSize(0x12345678, -1.0f);
  EXPECT_EQ(layer->CurrentSize(), 13);
  EXPECT_EQ(layer->CurrentColor(), 0x12345678u);
  // Sizes beyond the integers saturate.
  layer->SetColorAndSize(0xFFFFFFFF, 1e30f);
  EXPECT_EQ(layer->CurrentSize(), 2147483647);
}

TEST_F(TextLayer, SplitsToWidthWithoutWordBoundaries) {
  std::vector<std::u16string> pieces{u"old"};
  layer->SplitToWidth(u"abcdef", 20, pieces);
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"ab", u"cd", u"ef"}));
  layer->SplitToWidth(u"ab#1cde", 20, pieces);  // markup rides along without width
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"ab", u"#1cd", u"e"}));
  layer->SplitToWidth(u"", 20, pieces);
  EXPECT_TRUE(pieces.empty());
}

TEST_F(TextLayer, DrawsGlyphsAtThePenWithSpaceExtraAndScale) {
  gScaleX = 2.0f;
  gScaleY = 3.0f;
  layer->AddLine(10, 20, 5.0f, false, u"a b");
  layer->Render();
  EXPECT_EQ(output->bracketFaults, 0);
  ASSERT_EQ(output->items.size(), 3u);
  EXPECT_EQ(output->Drawn(), u"a b");
  // The space glyph is drawn too; the extra goes before it.
  const float xs[] = {20.0f, 30.0f + 5.0f, 45.0f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(output->items[i].x, xs[i]);
    EXPECT_FLOAT_EQ(output->items[i].y, 60.0f);
    EXPECT_EQ(output->items[i].fontSize, 10);
  }
  EXPECT_EQ(output->flushes, 1);
  EXPECT_EQ(output->limitChecks, (std::vector<std::string>{"TTextLayer.AddLine fault - out of vertex limit: ",
                                                           "TTextLayer.ReparseLines fault - out of vertex limit: "}));

  // Nothing new: only a flush.
  layer->Render();
  EXPECT_EQ(output->frames, 1);
  EXPECT_EQ(output->flushes, 2);
  layer->Clear();
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(output->items.empty());
}

TEST_F(TextLayer, ColourMarkupAndKeptColourAcrossRows) {
  colors->SetColor(3, 0xFF00FF80);
  layer->SetColorAndSize(0x80112233, 10.0f);
  AddText(40, u"a#2b #3cd #0ef");  // rows "a#2b", "#3cd", "#0ef"
  layer->SetColorAndSize(0xFF445566, 10.0f);
  layer->AddLine(0, 0, 0, false, u"g#1h");
  layer->AddLine(0, 0, 0, true, u"i#0j");
  layer->Render();
  ASSERT_EQ(output->Drawn(), u"abcdefghij");
  // Table colours keep the line's alpha; a continuation row keeps the colour
  // the row before it ended with; a line of its own starts with its colour.
  const D3DCOLOR expected[] = {0x80112233, 0x8000FF00, 0x8000FF80, 0x8000FF80, 0x80112233,
                               0x80112233, 0xFF445566, 0xFFFF0000, 0xFFFF0000, 0xFF445566};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(output->items[i].color, expected[i]) << i;
}

TEST_F(TextLayer, FillAndGridEndTheirLine) {
  gScaleX = 2.0f;
  gScaleY = 0.5f;
  layer->SetColorAndSize(0x80FF0000, float(30 << 16 | 200));  // a 200 x 30 bar
  layer->AddLine(10, 100, 0, false, u"#Fnot drawn");
  layer->SetColorAndSize(0xFFFFFFFF, 10.0f);
  layer->AddLine(0, 0, 0, false, u"a#Gb");
  layer->Render();
  ASSERT_GE(output->items.size(), 2u);
  const Item& fill = output->items[0];
  EXPECT_EQ(fill.kind, ItemKind::Fill);
  EXPECT_FLOAT_EQ(fill.x, 20.0f);
  EXPECT_FLOAT_EQ(fill.y, 50.0f);
  EXPECT_FLOAT_EQ(fill.width, 400.0f);
  EXPECT_FLOAT_EQ(fill.height, 15.0f);
  EXPECT_EQ(fill.color, 0x80FF0000u);
  EXPECT_EQ(output->Drawn(), u"a");
  // 103 columns and 77 rows of the virtual screen, every tenth brighter.
  std::vector<Item> lines;
  for (const Item& item : output->items)
    if (item.kind == ItemKind::Line) lines.push_back(item);
  ASSERT_EQ(lines.size(), 103u + 77u);
  EXPECT_FLOAT_EQ(lines[102].x, 2040.0f);
  EXPECT_FLOAT_EQ(lines[102].height, 383.5f);
  EXPECT_EQ(lines[10].color, 0x7F7FFF7Fu);
  EXPECT_EQ(lines[11].color, 0x2F7FFF7Fu);
  EXPECT_FLOAT_EQ(lines[103 + 76].y, 380.0f);
  EXPECT_FLOAT_EQ(lines[103 + 76].width, 2046.0f);
}

TEST_F(TextLayer, ATrailingHashIsLoggedAndDrawn) {
  EXPECT_EQ(AddText(200, u"100#"), 11);
  EXPECT_NE(errors.ReadLog("errlog.txt").find("TTextLayer.AddText fault: incorrect control symbol (#) on line end"),
            std::string::npos);
  EXPECT_TRUE(errors.Messages().empty());  // no message box, no shutdown
  layer->Render();
  EXPECT_EQ(output->Drawn(), u"100#");
}

TEST_F(TextLayer, APlainTextDrawsAndMeasuresEveryHashAsACharacter) {
  const std::u16string text = u"a#Rb #Fc #1d#";
  EXPECT_EQ(layer->MeasureText(text, true), 130.0f);
  EXPECT_EQ(layer->AddText(RECT{100, 50, 300, 400}, text, kAlignLeft, false, true), 11) << "one row";
  layer->Render();
  EXPECT_EQ(output->Drawn(), text);
  for (const Item& item : output->items) EXPECT_EQ(item.kind, ItemKind::Glyph);
  EXPECT_EQ(errors.ReadLog("errlog.txt").find("incorrect control symbol"), std::string::npos);
  // The same text as markup is another layout, not the plain one kept.
  layer->Clear();
  layer->AddText(RECT{100, 50, 300, 400}, text, kAlignLeft, false);
  layer->Render();
  EXPECT_NE(output->Drawn(), text);
}

TEST_F(TextLayer, DecodesHexTextOnce) {
  // "@0041@" is "A"; a decoded at sign is text, not another hex frame.
  AddText(200, u"@00410040004200400043@");
  EXPECT_EQ(LineTexts(), (std::vector<std::u16string>{u"A@B@C"}));
  layer->AddLine(0, 0, 0, false, u"@0044@");
  EXPECT_EQ(Lines().back()->text, u"D");
  EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(TextLayer, TextThatIsNoWellFormedHexTextIsDrawnAsGiven) {
  // Typed and logged texts may hold any "@"; only a whole well-formed text is decoded.
  const std::u16string texts[] = {u"ab@", u"ab@|", u"@zz@", u"@004@", u"a@0041", u"@00410"};
  for (const std::u16string& text : texts) {
    layer->Clear();
    AddText(200, text);
    layer->AddLine(0, 0, 0, false, text);
    std::vector<std::u16string> pieces;
    layer->SplitToWidth(text, 1000, pieces);
    EXPECT_EQ(LineTexts(), (std::vector<std::u16string>{text, text}));
    EXPECT_EQ(pieces, std::vector<std::u16string>{text});
  }
  EXPECT_TRUE(errors.Messages().empty());
  EXPECT_EQ(errors.ReadLog("errlog.txt"), "");
}

// The game's layer over the GDI output and its fonts on the null device.
class GameTextLayer : public FontFixture {
 protected:
  vesk_test::RenderRoot root;
};

TEST_F(GameTextLayer, StartsOnVerdanaElevenAndDrawsItsLinesAsGlyphItems) {
  TTextLayer layer(kTextLayerGDI);
  ASSERT_NE(layer.CurrentFont(), nullptr);
  EXPECT_EQ(layer.CurrentSize(), 11);
  EXPECT_EQ(layer.CurrentColor(), 0xFFFFFFFFu);
  auto* output = dynamic_cast<TextOutGDIClass*>(layer.TextOut());
  ASSERT_NE(output, nullptr);

  EXPECT_EQ(layer.AddText(RECT{0, 0, 1000, 100}, u"Hi #1there", kAlignLeft, false), 12);
  layer.Render();
  EXPECT_EQ(output->ItemCount(), 8u);  // the markup is no glyph
  EXPECT_GT(layer.GetLineWidth(u"Hi", 20.0f), layer.GetLineWidth(u"Hi", 12.0f));
  layer.Clear();
  EXPECT_EQ(output->ItemCount(), 0u);
  EXPECT_TRUE(errors.Messages().empty());
}

// A pass that adds the lines of the pass before draws their points again
// without building them; a change of text, colour, place, colour table, or
// another writer in the batch builds them anew.
TEST_F(GameTextLayer, DrawsUnchangedLinesAgainAndBuildsChangedOnesAnew) {
  TSysColorTable colours;
  vesk_test::RestoreGlobals<TSysColorTable*> restoreColours(gSysColorTable);
  gSysColorTable = &colours;
  TTextLayer layer(kTextLayerGDI);
  const auto pass = [&](const std::u16string& text, D3DCOLOR colour, int32_t left) {
    layer.Clear();
    layer.SetColorAndSize(colour, 14.0f);
    layer.AddText(RECT{left, 10, left + 300, 40}, text, kAlignLeft, false);
    const uint64_t before = gTextPointBatchStamp;
    device_.ClearCalls();
    layer.Render();
    int draws = 0;
    for (const std::string& call : device_.Calls()) draws += call.rfind("DrawPrimitive", 0) == 0;
    EXPECT_EQ(draws, 1);  // drawn, either way
    return gTextPointBatchStamp != before;
  };
  const auto same = [](const std::vector<TLColorTexVertex>& a, const std::vector<TLColorTexVertex>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TLColorTexVertex)) == 0;
  };
  EXPECT_TRUE(pass(u"Hello", 0xFFFFFFFF, 10));
  const std::vector<TLColorTexVertex> hello = BatchPoints();
  ASSERT_FALSE(hello.empty());
  EXPECT_FALSE(pass(u"Hello", 0xFFFFFFFF, 10));
  EXPECT_TRUE(same(BatchPoints(), hello));

  const struct {
    const char* change;
    std::u16string text;
    D3DCOLOR colour;
    int32_t left;
  } changes[] = {
      {"text", u"Hellp", 0xFFFFFFFF, 10}, {"colour", u"Hello", 0xFF00FF00, 10}, {"place", u"Hello", 0xFFFFFFFF, 11}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    EXPECT_TRUE(pass(c.text, c.colour, c.left));
    const std::vector<TLColorTexVertex> changed = BatchPoints();
    EXPECT_FALSE(same(changed, hello));
    EXPECT_FALSE(pass(c.text, c.colour, c.left));
    EXPECT_TRUE(same(BatchPoints(), changed));
    EXPECT_TRUE(pass(u"Hello", 0xFFFFFFFF, 10));
    EXPECT_TRUE(same(BatchPoints(), hello));
  }

  EXPECT_TRUE(pass(u"#1Hello", 0xFFFFFFFF, 10));
  const std::vector<TLColorTexVertex> named = BatchPoints();
  EXPECT_FALSE(pass(u"#1Hello", 0xFFFFFFFF, 10));
  colours.SetColor(1, colours.GetColor(1) ^ 0x00FFFFFF);
  EXPECT_TRUE(pass(u"#1Hello", 0xFFFFFFFF, 10));
  EXPECT_FALSE(same(BatchPoints(), named));

  // Another batch written in between: the points are no longer there.
  PixelAnalizerClass* renderer = Renderer(layer.CurrentFont());
  ASSERT_NE(renderer, nullptr);
  renderer->Begin();
  renderer->End();
  EXPECT_TRUE(pass(u"#1Hello", 0xFFFFFFFF, 10));
  EXPECT_FALSE(BatchPoints().empty());
  EXPECT_TRUE(errors.Messages().empty());
}

TEST_F(TextLayer, CannotStartWithoutOutputOrFont) {
  EXPECT_THROW(TTextLayer{static_cast<ITextOutInterface*>(nullptr)}, vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TTextLayer.Create: tlGDI: TextOutLine as ITextOutInterface = nil");

  library.hasVerdana = false;
  auto* lonely = new SpyTextOut;
  lonely->library = &library;
  EXPECT_THROW(TTextLayer{lonely}, vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TTextLayer.Create: tlGDI: not fTextOut.GetFontLib.GetFont(Verdana)");
  lonely->Release();  // a layer that failed to start holds nothing
}

}  // namespace
