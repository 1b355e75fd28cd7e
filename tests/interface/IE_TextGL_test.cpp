// A line of text in two sizes through the OpenGL device (Mesa under the test
// command's X server), read back from the back buffer: lit pixels inside
// each line's box and none outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/IE_GdiTextOut.h"
#include "platform/PL_System.h"
#include "render/RE_D3D.h"
#include "tests/interface/IE_FontFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr UINT kWidth = 256, kHeight = 64;

struct Box {
  int left, top, right, bottom;  // inclusive
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

class TextOnGL : public vesk_test::GLDeviceTest {
 protected:
  TextOnGL() : GLDeviceTest(kWidth, kHeight, D3DFMT_D24S8) {}
  void SetUp() override {
    GLDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RE_ResetStateCache();
    // Buffers of an earlier device may come back at the same address.
    RE_ForgetStreamCache();
    output = new TextOutGDIClass;
  }

  void TearDown() override {
    if (output) output->Free();
    FreeFonts();
    GLDeviceTest::TearDown();
  }

  // Records the text glyph by glyph from (x, y); returns its box.
  Box PutLine(const std::u16string& text, int32_t size, float x, float y, D3DCOLOR colour) {
    IFontInterface* font = nullptr;
    gGDIFontLib->GetFont("Verdana", size, font);
    output->SetFont(font);
    const float start = x;
    for (char16_t code : text) {
      IMySymbol* glyph = nullptr;
      font->GetSymbol(code, glyph);
      output->PutSymbol(colour, glyph, x, y);
      x += font->GetSymbolWidth(code);
    }
    // Glyph points start at column and row 1 of their cell.
    return {int(start) + 1, int(y) + 1, int(x), int(y) + size};
  }

  void Read() {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(gD3DDevice->GetRenderTarget(0, &back), S_OK);
    ASSERT_EQ(
        gD3DDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        S_OK);
    ASSERT_EQ(gD3DDevice->GetRenderTargetData(back, copy), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (UINT row = 0; row < kHeight; ++row)
      std::memcpy(pixels + row * kWidth, static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, kWidth * 4);
    copy->UnlockRect();
    copy->Release();
    back->Release();
  }

  vesk_test::ErrorCapture errors;
  vesk_test::AddedFont verdana;
  vesk_test::RenderRoot root;
  TextOutGDIClass* output = nullptr;
  uint32_t pixels[kWidth * kHeight] = {};
};

TEST_F(TextOnGL, ALineInTwoSizesLightsOnlyItsBoxes) {
  gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
  output->BeginFrame(nullptr);
  const Box small = PutLine(u"Vesk: Текст 14", 14, 8.0f, 4.0f, 0xFFFFFFFF);
  const Box large = PutLine(u"Vesk: Текст 22", 22, 8.0f, 30.0f, 0xFFFFFF00);
  output->EndFrame();
  output->Flush();
  ASSERT_EQ(gD3DDevice->EndScene(), S_OK);
  ASSERT_LT(large.right, int(kWidth));
  Read();

  int litSmall = 0, litLarge = 0, brightest = 0;
  for (int y = 0; y < int(kHeight); ++y)
    for (int x = 0; x < int(kWidth); ++x) {
      const uint32_t pixel = pixels[y * kWidth + x] & 0xFFFFFF;
      if (!pixel) continue;
      const int red = pixel >> 16 & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel & 0xFF;
      if (small.Contains(x, y)) {
        ++litSmall;
        EXPECT_TRUE(red == green && green == blue) << "white text is grey at " << x << "," << y;
      } else if (large.Contains(x, y)) {
        ++litLarge;
        EXPECT_EQ(blue, 0) << "yellow text at " << x << "," << y;
        EXPECT_EQ(red, green);
      } else {
        ADD_FAILURE() << "lit outside the text at " << x << "," << y;
      }
      brightest = std::max(brightest, green);
    }
  for (const std::string& message : errors.Messages()) ADD_FAILURE() << message;
  EXPECT_GT(litSmall, 150);
  EXPECT_GT(litLarge, litSmall * 3 / 2);
  EXPECT_GT(brightest, 230);  // full coverage keeps nearly the whole colour
}

// A desktop pass that adds the lines drawn last draws the batch again as it
// stands: the window must show the same pixels, not an empty or stale buffer.
TEST_F(TextOnGL, TheLastBatchDrawsAgainAsItWasAfterAClear) {
  gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
  output->BeginFrame(nullptr);
  PutLine(u"Vesk again", 16, 8.0f, 10.0f, 0xFF80FF80);
  output->EndFrame();
  output->Flush();
  ASSERT_EQ(gD3DDevice->EndScene(), S_OK);
  Read();
  const std::vector<uint32_t> first(pixels, pixels + kWidth * kHeight);
  ASSERT_GT(std::count_if(first.begin(), first.end(), [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; }), 50);

  gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
  EXPECT_TRUE(output->Redraw());
  ASSERT_EQ(gD3DDevice->EndScene(), S_OK);
  Read();
  EXPECT_TRUE(std::equal(first.begin(), first.end(), pixels));
  for (const std::string& message : errors.Messages()) ADD_FAILURE() << message;
}

}  // namespace
