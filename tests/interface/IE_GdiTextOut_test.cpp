// The text output: its start-up fonts, the frame brackets, and a frame of
// recorded glyphs flushed as one batch of points at the expected pixels.
#include "interface/IE_GdiTextOut.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tests/interface/IE_FontFixture.h"
#include "tests/support/GlobalsGuard.h"

namespace {

class TextOutput : public FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    output = new TextOutGDIClass;
  }
  void TearDown() override {
    output->Free();
    FontFixture::TearDown();
  }

  IFontInterface* FontOfSize(int32_t size) {
    IFontInterface* font = nullptr;
    gGDIFontLib->GetFont("Verdana", size, font);
    return font;
  }

  IMySymbol* Glyph(IFontInterface* font, char16_t code) {
    IMySymbol* glyph = nullptr;
    font->GetSymbol(code, glyph);
    return glyph;
  }

  // Points keyed by pixel, as the flushed batch holds them.
  static std::map<std::pair<int, int>, D3DCOLOR> PointsByPixel() {
    std::map<std::pair<int, int>, D3DCOLOR> points;
    for (const TLColorTexVertex& point : BatchPoints()) points[{int(point.x), int(point.y)}] = point.diffuse;
    return points;
  }

  vesk_test::RenderRoot root;
  TextOutGDIClass* output = nullptr;
};

TEST_F(TextOutput, StartsWithElevenFontsAndTheFourteenPixelOne) {
  ASSERT_NE(gGDIFontLib, nullptr);
  EXPECT_EQ(gGDIFontLib->FontCount(), 11u);
  for (int32_t size = 12; size <= 22; ++size) EXPECT_EQ(FontOfSize(size)->GetSize(), size);
  ASSERT_NE(output->GetCurrentFont(), nullptr);
  EXPECT_EQ(output->GetCurrentFont()->GetSize(), 14);
  EXPECT_EQ(output->GetCurrentFontName(), "Verdana");
  IFontLib* library = nullptr;
  output->GetFontLib(library);
  EXPECT_EQ(library, gGDIFontLib);

  // Without a render root there is nothing to draw text into.
  vesk_test::RestoreGlobals restore(gEngine);
  gEngine = nullptr;
  EXPECT_THROW(new TextOutGDIClass, vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TextOutGDIClass.Init: TEngine=nil");
}

TEST_F(TextOutput, FrameBracketsRefuseMisuse) {
  EXPECT_THROW(output->EndFrame(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TextOutGDIClass.EndFrame: invalid call: call BeginFrame before");

  output->BeginFrame(nullptr);
  EXPECT_NE(output->GetDC(), nullptr);  // the back buffer's
  EXPECT_THROW(output->BeginFrame(nullptr), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TextOutGDIClass.BeginFrame: invalid call: already begin");
  output->EndFrame();
  EXPECT_EQ(output->GetDC(), nullptr);

  platform::HDC given = platform::CreateCompatibleDC(nullptr);
  output->BeginFrame(given);
  EXPECT_EQ(output->GetDC(), given);
  output->EndFrame();
  EXPECT_TRUE(platform::DeleteDC(given));  // not released by the output
}

TEST_F(TextOutput, FlushDrawsEveryGlyphAtItsPixelsInItsFontAndColour) {
  IFontInterface* small = FontOfSize(12);
  IFontInterface* large = FontOfSize(20);
  output->BeginFrame(nullptr);
  output->SetFont(small);
  output->PutSymbol(0xFFFFFFFF, Glyph(small, u'T'), 10.0f, 20.0f);
  output->PutLine(0xFF00FF00, 0, 0, 300, 200);  // recorded, never drawn
  output->SetFont(large);
  output->PutSymbol(0x80FF8000, Glyph(large, u'Ж'), 40.0f, 20.0f);
  output->SetFont(small);
  output->PutSymbol(0xFF0000FF, Glyph(small, u'.'), 70.0f, 30.0f);
  output->EndFrame();
  EXPECT_EQ(output->ItemCount(), 4u);

  D3D9ClearCallLog(gD3DDevice);
  output->Flush();
  // The expected points: each glyph's own points, moved and coloured.
  std::map<std::pair<int, int>, D3DCOLOR> expected;
  const std::tuple<IFontInterface*, char16_t, D3DCOLOR, int, int> drawn[] = {
      {small, u'T', 0xFFFFFFFF, 10, 20}, {large, u'Ж', 0x80FF8000, 40, 20}, {small, u'.', 0xFF0000FF, 70, 30}};
  uint32_t total = 0;
  for (const auto& [font, code, colour, x, y] : drawn) {
    PixelSymbolClass* symbol = Renderer(font)->GetPixelSymbol(code);
    ASSERT_NE(symbol, nullptr);
    total += uint32_t(symbol->GetCount());
    symbol->Lock();
    for (int32_t i = 0; i < symbol->GetCount(); ++i) {
      const TLColorTexVertex* point = symbol->GetVertex(i);
      const uint32_t coverage = point->diffuse & 0xFF;
      D3DCOLOR scaled = 0;
      for (int shift = 0; shift < 32; shift += 8) scaled |= ((colour >> shift & 0xFF) * coverage / 256) << shift;
      expected[{int(point->x) + x, int(point->y) + y}] = scaled;
    }
    symbol->Unlock();
  }
  EXPECT_EQ(BatchCount(), total);
  EXPECT_EQ(PointsByPixel(), expected);
  // The "T" of 12 pixels sits in columns 11.. and rows 21..32.
  for (const auto& [pixel, colour] : PointsByPixel())
    if (pixel.first < 40) {
      EXPECT_GE(pixel.first, 11);
      EXPECT_GE(pixel.second, 21);
      EXPECT_LE(pixel.second, 32);
    }

  // One draw of the whole batch, and the last item's font is current.
  int draws = 0;
  for (const std::string& call : D3D9CallLog(gD3DDevice)) draws += call.rfind("DrawPrimitive", 0) == 0;
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(output->GetCurrentFont()->GetSelf(), small->GetSelf());

  // Items stay until cleared; with none, a flush ends on the size-10 font
  // (12 pixels at this scale) and draws nothing.
  output->Flush();
  EXPECT_EQ(BatchCount(), total);
  output->SetFont(large);
  output->ClearItems();
  EXPECT_EQ(output->ItemCount(), 0u);
  output->Flush();
  EXPECT_EQ(BatchCount(), 0u);
  EXPECT_EQ(output->GetCurrentFont()->GetSize(), 12);
}

TEST_F(TextOutput, ASecondFrameStartsEmptyAndThePoolDropsTheExcess) {
  IFontInterface* font = FontOfSize(14);
  output->BeginFrame(nullptr);
  output->PutSymbol(0xFFFFFFFF, Glyph(font, u'A'), 0, 0);
  output->EndFrame();
  output->BeginFrame(nullptr);
  EXPECT_EQ(output->ItemCount(), 0u);
  IMySymbol* glyph = Glyph(font, u'i');
  for (int32_t i = 0; i < kTextItemPoolSize + 5; ++i) output->PutSymbol(0xFFFFFFFF, glyph, float(i % 1000), 0);
  output->EndFrame();
  EXPECT_EQ(output->ItemCount(), size_t(kTextItemPoolSize));
  output->Flush();  // 100000 glyphs of a few points each still fit the batch
  EXPECT_LE(BatchCount(), kTextPointCapacity);
}

TEST_F(TextOutput, ProgramEndFreesEveryFontAndGivesBackEveryVertexChunk) {
  IFontInterface* font = FontOfSize(16);
  output->PutSymbol(0xFFFFFFFF, Glyph(font, u'Q'), 5.0f, 5.0f);
  output->Flush();
  ASSERT_GT(BatchCount(), 0u);
  // A fault that ends the program mid-flush leaves the batch open.
  Renderer(font)->Begin();
  ASSERT_NE(gTextPointVertices, nullptr);

  IE_FreeFonts();
  gDestroyManager->Process();
  EXPECT_EQ(gGDIFontLib, nullptr);
  EXPECT_EQ(gTextPointBuffer, nullptr);
  EXPECT_EQ(gTextPointVertices, nullptr);
  EXPECT_EQ(PixelFontsContainer::DrawSurface(), nullptr);
  size_t chunks = 0;
  for (const auto& manager : gBuffersManager->VertexManagers())
    for (const VertexBufferClass* chunk : manager->Chunks()) {
      ++chunks;
      EXPECT_TRUE(chunk->IsFree());
    }
  EXPECT_GT(chunks, 1u);  // the glyphs' and the batch's
  IE_FreeFonts();         // nothing left to free
}

}  // namespace
