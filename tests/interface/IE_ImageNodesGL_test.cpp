// Polygon and image nodes drawn by the OpenGL device (under the test
// command's X server): a triangle given in the screen's clockwise turn, a
// half-transparent fill and a textured image, read back pixel by pixel.
#include <gtest/gtest.h>

#include "platform/PL_System.h"
#include "tests/interface/IE_DrawNodeFixture.h"
#include "tests/support/Devices.h"

namespace {

constexpr UINT kSize = 64;

class ImageNodesOnGLDevice : public vesk_test::DrawNodeTest {
 protected:
  static void SetUpTestSuite() {
    wasHeadless_ = platform::IsHeadless();
    if (!vesk_test::PrepareGL()) return;
    device_ = new vesk_test::GLDevice(kSize, kSize, D3DFMT_UNKNOWN);
    if (device_->Result() == S_OK) device_->Install();
  }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
    platform::SetHeadless(wasHeadless_);
  }

  void SetUp() override {
    if (!gD3DDevice) GTEST_SKIP() << "no display for the OpenGL device";
    StartDrawing();
  }
  void TearDown() override {
    if (gD3DDevice) StopDrawing();
  }

  // The screen's pixels as 0xRRGGBB, rows top first.
  std::vector<uint32_t> draw() {
    screen_->UpdateTree(false);
    gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    gD3DDevice->BeginScene();
    screen_->PaintTree();
    gD3DDevice->EndScene();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(gD3DDevice->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(gD3DDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    EXPECT_EQ(gD3DDevice->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    std::vector<uint32_t> pixels(kSize * kSize);
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x)
        pixels[y * kSize + x] = static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
    copy->UnlockRect();
    copy->Release();
    target->Release();
    return pixels;
  }

  static inline vesk_test::GLDevice* device_ = nullptr;
  static inline bool wasHeadless_ = false;
};

TEST_F(ImageNodesOnGLDevice, FillsOutlinesAndImagesLandWhereTheirNodesAre) {
  // Clockwise on the screen, which the material's culling would drop.
  node("triangle", {{"WIDTH", "30"},
                    {"HEIGHT", "30"},
                    {"COLOR", "FF0000"},
                    {"POINTCOUNT", "3"},
                    {"X0", "0"},
                    {"Y0", "0"},
                    {"X1", "30"},
                    {"Y1", "0"},
                    {"X2", "0"},
                    {"Y2", "30"}});
  node("veil", {{"LEFT", "32"}, {"WIDTH", "32"}, {"HEIGHT", "32"}, {"COLOR", "80FFFFFF"}});
  node("picture", {{"LEFT", "32"},
                   {"TOP", "32"},
                   {"WIDTH", "32"},
                   {"HEIGHT", "32"},
                   {"IMAGE", "blue"},
                   {"IMAGEWIDTH", "32"},
                   {"IMAGEHEIGHT", "32"},
                   {"IMAGECOLOR", "FFFFFF"}});
  node("box", {{"TOP", "40"}, {"WIDTH", "20"}, {"HEIGHT", "20"}, {"FRAMECOLOR", "00FF00"}});
  const std::vector<uint32_t> pixels = draw();
  const auto at = [&](int x, int y) { return pixels[y * kSize + x]; };
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  EXPECT_EQ(at(25, 25), 0x000000u);  // beyond the hypotenuse
  const uint32_t veil = at(48, 16);
  EXPECT_NEAR(int(veil & 0xFF), 128, 3);
  EXPECT_EQ(veil, (veil & 0xFF) * 0x010101u);  // grey
  EXPECT_EQ(at(48, 48), 0x0000FFu);
  EXPECT_EQ(at(10, 40), 0x00FF00u);  // the outline's top edge
  EXPECT_EQ(at(10, 50), 0x000000u);  // an outline has no fill
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

}  // namespace
