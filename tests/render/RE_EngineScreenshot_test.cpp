// Frames of the render root on the OpenGL device (under Xvfb), saved by the
// engine's own screenshot call and read back from the BMP file: the plain
// frame, and the frame drawn into a texture and through the post effect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_TextureManager.h"
#include "tests/render/GLEngineFixture.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace {

// Draws flat rectangles of known colours through the real frame path, saves the frame as a BMP and
// compares a few pixels with the colours expected there. Rectangles are ordinary opaque children
// of the root, and their render group sets the depth of the picture: group 1 is drawn before group
// 0, so a full-screen rectangle in group 1 lies behind the unit. One test checks the file's layout
// and the plain frame; the other runs the same scene through each post effect in turn on one root,
// so state left by one frame must not spoil the next.
constexpr uint32_t kWidth = vesk_test::GLEngineTest::kWidth;
constexpr uint32_t kHeight = vesk_test::GLEngineTest::kHeight;
// The channels all differ, so swapped colour bytes would be noticed. The tests mask off the alpha
// byte, which a 24-bit file doesn't hold.
constexpr D3DCOLOR kUnitColour = 0xFF20C040;
constexpr D3DCOLOR kSkyColour = 0xFF4060A0;

// Draws one screen-space rectangle in its vertex colour, whatever states the
// post quad left behind.
class RectUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<RectUnit>; }
  void RenderSelf() override {
    // The layout must match the vertex format set below: four floats of transformed position, then
    // the colour.
    struct Vertex {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    const Vertex rect[4] = {{left, top, 0.5f, 1, colour},
                            {right, top, 0.5f, 1, colour},
                            {left, bottom, 0.5f, 1, colour},
                            {right, bottom, 0.5f, 1, colour}};
    RE_SetRenderState(D3DRS_LIGHTING, FALSE);
    RE_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With no texture and the stage selecting only the diffuse argument, the vertex colour reaches
    // the screen unchanged.
    RE_SetTexture(0, nullptr);
    RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    RE_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // A pixel shader left bound would replace the texture stage set up above.
    RE_SetPixelShader(nullptr);
    RE_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    gD3DDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, rect, sizeof(Vertex));
    // DrawPrimitiveUP unsets the device's stream 0, so a remembered stream would no longer match
    // the device and a later buffer could be taken for one already bound.
    RE_ForgetStreamCache();
  }

  float left = 0, top = 0, right = 0, bottom = 0;
  D3DCOLOR colour = 0;
};

class EngineOnGL : public vesk_test::GLEngineTest {
 protected:
  RectUnit* addRect(int16_t group, float left, float top, float right, float bottom, D3DCOLOR colour) {
    auto* unit = TBaseRenderUnit::Create<RectUnit>(gEngine);
    // Without a pass flag the root would queue the unit in neither pass and nothing would be
    // drawn.
    unit->_Set(BRU_OPAQUE);
    unit->SetRenderGroup(group);
    unit->left = left, unit->top = top, unit->right = right, unit->bottom = bottom;
    unit->colour = colour;
    gEngine->AddChild(unit);
    return unit;
  }

  // A little-endian field of the BMP header.
  static uint32_t field(const std::string& bmp, size_t at, int bytes) {
    uint32_t v = 0;
    // Runs from the highest byte down: 40 01 00 00 in hex becomes 0x140, or 320. The cast keeps
    // bytes above 0x7F from being sign-extended.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bmp[at + i]);
    return v;
  }
};

}  // namespace

TEST_F(EngineOnGL, FrameIsSavedWithTheClearColourAndTheUnitsColour) {
  addRect(0, 16, 16, 32, 32, kUnitColour);
  const std::string bmp = CapturedFrame();
  // 54 bytes are the 14-byte file header and the 40-byte info header. Rows have no padding here,
  // which holds only while three times the width is a multiple of four.
  ASSERT_EQ(bmp.size(), 54u + kHeight * kWidth * 3);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Offset 28 holds the bits per pixel, 18 the width and 22 the height.
  EXPECT_EQ(field(bmp, 28, 2), 24u);
  EXPECT_EQ(field(bmp, 18, 4), kWidth);
  EXPECT_EQ(field(bmp, 22, 4), kHeight);
  // Two points lie outside the 16..32 square, near opposite corners, and (24, 24) is its centre.
  EXPECT_EQ(Pixel(bmp, 2, 2), kSceneClearColour & 0xFFFFFF);
  EXPECT_EQ(Pixel(bmp, 60, 44), kSceneClearColour & 0xFFFFFF);
  EXPECT_EQ(Pixel(bmp, 24, 24), kUnitColour & 0xFFFFFF);
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(EngineOnGL, PostEffectRedrawsTheSceneThroughItsPixelShader) {
  std::filesystem::current_path(vesk_test::GameDir());  // the post shaders are named from the game folder
  RE_CreateRenderManagers();
  addRect(1, 0, 0, kWidth, kHeight, kSkyColour);  // the sky covers the texture's old contents
  addRect(0, 16, 16, 32, 32, kUnitColour);

  // Luminance 0.299 r + 0.587 g + 0.114 b of each colour in every channel.
  auto grey = [](D3DCOLOR colour) {
    const double luminance = 0.299 * ((colour >> 16) & 0xFF) + 0.587 * ((colour >> 8) & 0xFF) + 0.114 * (colour & 0xFF);
    const uint32_t level = static_cast<uint32_t>(luminance + 0.5);
    return level << 16 | level << 8 | level;
  };
  struct Case {
    const char* effect;
    uint32_t sky;
    uint32_t unit;
  };
  const Case cases[] = {
      {"grayscale", grey(kSkyColour), grey(kUnitColour)},
      {"simple", kSkyColour & 0xFFFFFF, kUnitColour & 0xFFFFFF},
      {"none", kSkyColour & 0xFFFFFF, kUnitColour & 0xFFFFFF},
  };
  // Compares channel by channel and allows a difference of 3, which leaves room for rounding in
  // the shader: 94 against 97 passes, 98 doesn't.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 3) return false;
    return true;
  };
  // "none" comes last, so it also shows that switching off after two effects brings the direct
  // path back.
  for (const Case& c : cases) {
    gPostEffectController->SetEffect(c.effect);
    // The std::string makes this a comparison of text rather than of addresses.
    EXPECT_EQ(gEngine->RenderToTexture(), std::string(c.effect) != "none");
    const std::string bmp = CapturedFrame();
    ASSERT_EQ(bmp.size(), 54u + kHeight * kWidth * 3);
    const std::tuple<uint32_t, uint32_t, uint32_t> points[] = {{2, 2, c.sky}, {60, 44, c.sky}, {24, 24, c.unit}};
    for (auto [x, y, want] : points)
      EXPECT_TRUE(near(Pixel(bmp, x, y), want))
          << c.effect << " at " << x << "," << y << ": " << std::hex << Pixel(bmp, x, y) << " want " << want;
  }
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}
