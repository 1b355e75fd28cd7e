// Glyphs as point lists: what rasterising a character keeps, the width rule,
// and the coloured copies that text drawing appends to the shared batch.
#include "interface/IE_Fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/interface/IE_FontFixture.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using GlyphPoints = FontFixture;

// The extremes start inverted, so the first point replaces all four. With no points minX stays 99
// and maxX -1, which marks the span as empty.
struct Span {
  int32_t count = 0;
  float minX = 99, maxX = -1, minY = 99, maxY = -1;
};

// The count can be read at once, but GetVertex needs the symbol locked, so the loop runs between
// Lock and Unlock. Callers here call it with their own lock already released.
Span spanOf(PixelSymbolClass& symbol) {
  Span span;
  span.count = symbol.GetCount();
  symbol.Lock();
  for (int32_t i = 0; i < symbol.GetCount(); ++i) {
    const TLColorTexVertex* point = symbol.GetVertex(i);
    span.minX = std::min(span.minX, point->x);
    span.maxX = std::max(span.maxX, point->x);
    span.minY = std::min(span.minY, point->y);
    span.maxY = std::max(span.maxY, point->y);
  }
  symbol.Unlock();
  return span;
}

TEST_F(GlyphPoints, KeepLitPixelsInRowOrderWithCoverageInTheLowAndHighByte) {
  for (int32_t size : {14, 22}) {
    GDIFontClass* font = MakeFont(size);
    ASSERT_NE(font, nullptr);
    PixelAnalizerClass* renderer = Renderer(font);
    for (char16_t code : {u'l', u'A', u'W', u'Ж'}) {
      PixelSymbolClass* symbol = renderer->GetPixelSymbol(code);
      ASSERT_NE(symbol, nullptr) << size << " " << int(code);
      symbol->Lock();
      int fullCoverage = 0;
      for (int32_t i = 0; i < symbol->GetCount(); ++i) {
        const TLColorTexVertex* point = symbol->GetVertex(i);
        const uint32_t coverage = point->diffuse & 0xFF;
        // A pixel without coverage is left out of the list, so a point with coverage 0 would be
        // wasted space in every batch it is copied to.
        EXPECT_GT(coverage, 0u);
        // White text: red, green and blue carry the coverage; alpha a copy.
        EXPECT_EQ(point->diffuse, coverage * 0x01010101u);
        EXPECT_EQ(point->z, 0.0f);
        // The comparison adds 1 for each point at full coverage and 0 for the rest.
        fullCoverage += coverage == 255;
        if (i > 0) {
          const TLColorTexVertex* previous = symbol->GetVertex(i - 1);
          // Strictly ascending by row, then by column, which also rules out two points on the same
          // pixel.
          EXPECT_TRUE(previous->y < point->y || (previous->y == point->y && previous->x < point->x));
        }
      }
      symbol->Unlock();
      // A vertical stem must give more than half the size in fully lit pixels: over 7 at size 14
      // and over 11 at size 22.
      if (code == u'l') {
        EXPECT_GT(fullCoverage, size / 2) << "the stem is fully lit";
      }

      // Inside the cell drawn at (1, 1), never on the surface's border.
      const Span span = spanOf(*symbol);
      EXPECT_GE(span.minX, 1.0f);
      EXPECT_GE(span.minY, 1.0f);
      EXPECT_LE(span.maxY, float(size));
      // The width rule: last lit column + round(column * 0.1 + 0.5).
      const float expectedWidth = span.maxX + std::nearbyint(span.maxX * 0.1 + 0.5);
      // With a last lit column of 10 the rule gives 10 + round(1.5) = 12, and with 9 it gives 9 +
      // round(1.4) = 10.
      EXPECT_EQ(font->GetSymbolWidth(code), expectedWidth) << size << " " << int(code);
    }
  }
  // The larger size has more points and wider glyphs.
  PixelSymbolClass* small = Renderer(MakeFont(14))->GetPixelSymbol(u'W');
  PixelSymbolClass* large = Renderer(MakeFont(22))->GetPixelSymbol(u'W');
  // Integer arithmetic: 41 small points would ask for more than 61 large ones.
  EXPECT_GT(large->GetCount(), small->GetCount() * 3 / 2);
  EXPECT_GT(spanOf(*large).maxX, spanOf(*small).maxX + 4);
}

TEST_F(GlyphPoints, BlankGlyphsAreHalfTheSizeWideAndMissingOnesTheBox) {
  // Halves round to even: 13 pixels give a 6-pixel space.
  const struct {
    int32_t size;
    // Size 15 halves to 7.5, which goes up to the even 8, while 13 halves to 6.5 and goes down to
    // 6.
    float spaceWidth;
  } cases[] = {{14, 7.0f}, {13, 6.0f}, {15, 8.0f}, {22, 11.0f}};
  for (const auto& test : cases) {
    GDIFontClass* font = MakeFont(test.size);
    EXPECT_EQ(font->GetSymbolWidth(u' '), test.spaceWidth) << test.size;
    // A blank has a width but no symbol, so code that asks for the points must expect null.
    EXPECT_EQ(Renderer(font)->GetPixelSymbol(u' '), nullptr);
  }

  PixelAnalizerClass* renderer = Renderer(MakeFont(16));
  // Both codes lie in Unicode's private use area. The font has no glyph for either, so the two
  // symbols must show the same box with equal point counts.
  PixelSymbolClass* box = renderer->GetPixelSymbol(0xE000);
  PixelSymbolClass* otherBox = renderer->GetPixelSymbol(0xE001);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(otherBox, nullptr);
  EXPECT_GT(box->GetCount(), 10);
  EXPECT_EQ(box->GetCount(), otherBox->GetCount());
}

TEST_F(GlyphPoints, TheLargestFontsGlyphsStayInsideTheSurface) {
  GDIFontClass* font = MakeFont(40);
  // The request for 40 is capped, so the bounds below are those of a 32-pixel cell drawn from row
  // 1.
  ASSERT_EQ(font->GetSize(), 32);
  for (char16_t code : {u'W', u'Ю', u'@', u'j'}) {
    const Span span = spanOf(*Renderer(font)->GetPixelSymbol(code));
    EXPECT_LE(span.maxX, 62.0f);
    EXPECT_LE(span.maxY, 33.0f);
    EXPECT_GE(span.minY, 1.0f);
  }
}

TEST_F(GlyphPoints, EachCodeIsRasterisedOnceAndItsGlyphKept) {
  GDIFontClass* font = MakeFont(14);
  PixelAnalizerClass* renderer = Renderer(font);
  PixelSymbolClass* first = renderer->GetPixelSymbol(u'A');
  renderer->PrepareSymbol(u'A');
  font->GetSymbolWidth(u'A');
  EXPECT_EQ(renderer->GetPixelSymbol(u'A'), first);
  // The lookup, the explicit preparation and the width query all share one rasterised glyph, so
  // four requests count as one.
  EXPECT_EQ(renderer->RasterisedCount(), 1);

  IMySymbol* glyph = nullptr;
  IMySymbol* again = nullptr;
  font->GetSymbol(0x0416, glyph);
  font->GetSymbol(0x0416, again);
  EXPECT_EQ(glyph, again);
  EXPECT_EQ(glyph->GetCode(), 0x0416);
  // The ANSI code is just the low byte of the character code: 0x0416 & 0xFF = 0x16.
  EXPECT_EQ(glyph->GetAnsiCode(), 0x16);
}

TEST_F(GlyphPoints, DrawingScalesEachColourByteByTheCoverageAndOffsetsThePoints) {
  PixelAnalizerClass* renderer = Renderer(MakeFont(14));
  PixelSymbolClass* symbol = renderer->GetPixelSymbol(u'l');
  ASSERT_NE(symbol, nullptr);
  renderer->Begin();
  renderer->RenderSymbol(u'l', 0x80FF0000, 100.0f, 50.0f);
  renderer->RenderSymbol(u' ', 0x80FF0000, 120.0f, 50.0f);  // no points
  renderer->RenderSymbol(u'l', 0xFFFFFFFF, 200.0f, 60.0f);
  // The space between the two letters adds nothing, so the second letter's points follow directly
  // after the first's.
  ASSERT_EQ(BatchCount(), uint32_t(symbol->GetCount()) * 2);
  // This pointer is good only while the batch is open, since End sets it to null. The points are
  // therefore compared before End is called.
  const TLColorTexVertex* points = gTextPointVertices;
  symbol->Lock();
  for (int32_t i = 0; i < symbol->GetCount(); ++i) {
    const TLColorTexVertex* source = symbol->GetVertex(i);
    const uint32_t coverage = source->diffuse & 0xFF;
    EXPECT_EQ(points[i].x, source->x + 100.0f);
    EXPECT_EQ(points[i].y, source->y + 50.0f);
    // Dividing by 256 rather than 255 means full coverage still loses a little: 0x80 * 255 / 256 =
    // 127 and 0xFF * 255 / 256 = 254. Green and blue are zero in this colour and stay zero.
    EXPECT_EQ(points[i].diffuse, (0x80 * coverage / 256) << 24 | (0xFF * coverage / 256) << 16);
    if (coverage == 255) {
      EXPECT_EQ(points[i].diffuse, 0x7FFE0000u);  // bytes (0, 0, 254, 127)
    }
    // The second copy starts one whole glyph further on. Its white text gives equal bytes,
    // 0xFEFEFEFE at full coverage.
    const TLColorTexVertex& second = points[symbol->GetCount() + i];
    EXPECT_EQ(second.x, source->x + 200.0f);
    EXPECT_EQ(second.diffuse, (255 * coverage / 256) * 0x01010101u);
  }
  symbol->Unlock();
  // Clearing the log here leaves only the calls made by End for the checks below.
  D3D9ClearCallLog(gD3DDevice);
  renderer->End();
  EXPECT_EQ(gTextPointVertices, nullptr);
  // One draw of the batch's points from the start of its own dynamic chunk,
  // on the diffuse-only blended technique without specular.
  IVertexBuffer* chunk = nullptr;
  gTextPointBuffer->GetVertexBuffer(chunk);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->GetFVF(), kGlyphPointFVF);
  // The chunk is sized for the full capacity, however few points a frame draws.
  EXPECT_EQ(chunk->GetVertexCount(), kTextPointCapacity);
  IDirect3DVertexBuffer9* buffer = nullptr;
  chunk->GetD3DBuffer(buffer);
  D3DVERTEXBUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  EXPECT_TRUE(desc.Usage & D3DUSAGE_DYNAMIC);
  EXPECT_EQ(gTextPointBuffer->GetMaterial(0)->GetTexturingTechnique(), 90);
  const std::vector<std::string>& calls = D3D9CallLog(gD3DDevice);
  // In a point list each vertex is one primitive, so the draw's count is the points of both
  // letters. The start is the chunk's own offset in the Direct3D buffer.
  const std::string draw =
      "DrawPrimitive(1," + std::to_string(chunk->GetStartVertex()) + "," + std::to_string(symbol->GetCount() * 2) + ")";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), draw), 1) << draw;
  const auto drawn = std::find(calls.begin(), calls.end(), draw);
  // The search stops at the draw and returns it when nothing was found, so a state set only after
  // the draw fails the check.
  EXPECT_NE(std::find(calls.begin(), drawn, "SetRenderState(29,0)"), drawn);  // specular off
  EXPECT_NE(std::find(calls.begin(), drawn, "SetRenderState(7,0)"), drawn);   // no depth test
}

TEST_F(GlyphPoints, DrawingBeforeBeginIsFatalAndAFullBatchDropsWholeGlyphs) {
  PixelAnalizerClass* renderer = Renderer(MakeFont(32));
  EXPECT_THROW(renderer->RenderSymbol(u'W', 0xFFFFFFFF, 0, 0), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "PixelAnalizerClass.RenderSymbol: pVertsBuffer=nil, call Begin()");

  const uint32_t perGlyph = uint32_t(renderer->GetPixelSymbol(u'W')->GetCount());
  renderer->Begin();
  // The loop asks for one glyph more than fits. With a capacity of 100 and 30 points a glyph it
  // would draw four times, and the fourth would be dropped.
  for (uint32_t drawn = 0; drawn <= kTextPointCapacity / perGlyph; ++drawn)
    renderer->RenderSymbol(u'W', 0xFFFFFFFF, 0, 0);
  // The count is a multiple of the glyph's points, so no glyph is cut off partway: 100 / 30 * 30 =
  // 90.
  EXPECT_EQ(BatchCount(), kTextPointCapacity / perGlyph * perGlyph);
  renderer->End();
}

TEST_F(GlyphPoints, PointListsLiveInVertexChunksAndRefuseReadsOutsideThem) {
  PixelSymbolClass* symbol = Renderer(MakeFont(14))->GetPixelSymbol(u'A');
  ASSERT_NE(symbol->GetBuffer(), nullptr);
  EXPECT_EQ(symbol->GetBuffer()->GetFVF(), kGlyphPointFVF);
  // A glyph's chunk holds exactly its points, unlike the batch's chunk with its fixed capacity.
  EXPECT_EQ(symbol->GetBuffer()->GetVertexCount(), uint32_t(symbol->GetCount()));
  EXPECT_EQ(symbol->GetVertexSize(), 28u);

  PixelSymbolClass empty;
  // With no count set there is no buffer, and that is reported before the index is looked at.
  EXPECT_THROW(empty.GetVertex(0), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "PixelSymbolClass.GetVertex: fvb=nil");
  PixelSymbolClass three;
  // Setting a count allocates the buffer, so the symbol can be locked and read without rasterising
  // anything.
  three.SetCount(3);
  three.Lock();
  EXPECT_NE(three.GetVertex(2), nullptr);
  // Index 3 equals the count and is refused, as the last valid index is 2.
  EXPECT_THROW(three.GetVertex(3), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "PixelSymbolClass.GetVertex: _index>=count");
  three.Unlock();
  // A count of zero gives the buffer back, so it comes after Unlock.
  three.SetCount(0);
  EXPECT_EQ(three.GetBuffer(), nullptr);
}

TEST_F(GlyphPoints, SurfacesNeedTheDevice) {
  IE_ReleaseGlyphResources();
  // The guard puts the device back when the test body ends. TearDown needs it there, because it
  // ends the scene through gD3DDevice.
  vesk_test::RestoreGlobals restore(gD3DDevice);
  gD3DDevice = nullptr;
  EXPECT_THROW(PixelFontsContainer::CreateSurfaces(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "PixelFontsContainer.CreateSurfaces: d3dd=nil");
}

}  // namespace
