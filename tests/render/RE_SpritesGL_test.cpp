// Sprites on the OpenGL device (under Xvfb), drawn by the render root's
// distance-sorted renderer with the demo's sprite materials and read back from
// the root's screenshot: each sprite's colour at its place, and a near blended
// sprite over a far additive one where they overlap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderOps.h"
#include "render/RE_Sprites.h"
#include "render/RE_TextureManager.h"
#include "tests/render/GLEngineFixture.h"
#include "tests/render/MaterialFixture.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/render/SpriteFixtures.h"
#include "tests/support/Devices.h"
#include "tests/support/FreePtr.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kWidth = vesk_test::GLEngineTest::kWidth;
constexpr uint32_t kHeight = vesk_test::GLEngineTest::kHeight;
// The camera stands away from the origin, looking along +z.
const D3DXVECTOR3 kEye(200.0f, 100.0f, -500.0f);

// A sprite effect unit: when its root draws it, it hands itself to the
// root's sprite renderer, as particles do.
class SpriteUnit : public TBaseRenderUnit, public ISpriteRender {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<SpriteUnit>; }
  void RenderSelf() override { GetRoot()->GetRenderOps()->GetSpritesRenderer(materialType)->AddClient(this); }

  std::string GetName() override { return TBaseRenderUnit::GetName(); }
  float GetSize() override { return size; }
  void GetTexture(IZkTexture*& out) override { out = texture; }
  void GetPosition(D3DVECTOR& out) override { TBaseRenderUnit::GetPosition(out); }
  D3DCOLOR GetColor() override { return colour; }
  const D3DXMATRIX& GetBillboardMatrix() override { return WorldMatrix(); }
  void SetCameraDistance(float d) override { distance = d; }
  float GetCameraDistance() override { return distance; }
  int32_t GetMaterialType() override { return materialType; }

  IZkTexture* texture = nullptr;
  D3DCOLOR colour = 0xFFFFFFFF;
  float size = 1.0f;
  int32_t materialType = 1;
  float distance = 0.0f;
};

class SpritesOnGL : public vesk_test::GLEngineTest {
 protected:
  void PrepareData() override {
    gDataPath = folder_ + "/data/";
    vesk_test::WriteDataBmp("Textures/general/checker.bmp", 4, 4, 0xFF00FF);
    lua_.Open();
    gLuaMachine = &lua_;
    lua_.RunCommand(vesk_test::kScriptLengthFunction);
    std::string materials;
    ASSERT_TRUE(platform::ReadWholeFile(vesk_test::SourceDir() + "/data/Scripts/materials.lua", materials));
    lua_.RunCommand(materials);
  }
  void SetUp() override {
    GLEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RE_CreateRenderManagers();  // the render core's start-up: roots get their render ops
    gEngine->GetViewports()->SetViewportCamera(gEngine->GetMainViewportIndex(), camera_.get());
  }
  void TearDown() override {
    if (gLuaMachine == &lua_) gLuaMachine = nullptr;
    if (gD3DDevice) gEngine->TBaseRenderUnit::DiscardBRU();  // its sprite renderers hold device buffers
    GLEngineTest::TearDown();
  }

  IZkTexture* texture(const std::string& name, uint32_t rgb) {
    vesk_test::WriteDataBmp("Textures/FX/" + name + ".bmp", 4, 4, rgb);
    IZkTexture* loaded = nullptr;
    gTextureManager->LoadTexture("FX/" + name, 0, loaded, false);
    return loaded;
  }

  // A sprite `distance` ahead of the camera, centred on pixel (x, y).
  void addSprite(int32_t type, IZkTexture* tex, float x, float y, float distance, float size) {
    auto* unit = TBaseRenderUnit::Create<SpriteUnit>(gEngine);
    unit->_Set(BRU_BLEND);
    unit->materialType = type;
    unit->texture = tex;
    unit->size = size;
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, kEye.x + kWidth / 2.0f - x, kEye.y + kHeight / 2.0f - y, kEye.z + distance);
    unit->SetMatrix(at);
    gEngine->AddChild(unit);
  }

  // One frame as the core runs it, saved through the root's CaptureFrame.
  std::string capturedFrame() {
    gEngine->SortChildren();
    gEngine->SmartTransform(nullptr);
    return CapturedFrame();
  }
  static bool near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 3) return false;
    return true;
  }

  vesk_test::RestoreGlobals<RenderUnitMakers> makers_{gRenderUnitMakers};
  vesk_test::RestoreGlobals<std::string> dataPath_{gDataPath};
  TLuaMachine lua_;
  vesk_test::FreePtr<vesk_test::TestCamera> camera_{new vesk_test::TestCamera(kEye, D3DXVECTOR3(0.0f, 0.0f, 1.0f))};
};

}  // namespace

TEST_F(SpritesOnGL, RootDrawsSpritesFarToNearWithTheirRenderersBlends) {
  IZkTexture* red = texture("red", 0xFF0000);
  IZkTexture* green = texture("green", 0x00FF00);
  IZkTexture* blue = texture("blue", 0x0000FF);
  gEngine->GetRenderOps()->GetSpritesRenderer(0);  // the renderers, made before the frame's units
  // Type 1 goes to "fx_burst" (added to the screen), type 3 to
  // "fx_smoke_blend" (blended by the colour's alpha, here opaque).
  addSprite(1, red, 12, 12, 100, 5);
  addSprite(1, blue, 52, 12, 120, 5);
  addSprite(3, green, 12, 36, 80, 5);
  addSprite(3, green, 44, 34, 50, 4);  // near, over
  addSprite(1, red, 44, 34, 200, 7);   // far, under
  const std::string bmp = capturedFrame();
  ASSERT_EQ(bmp.size(), 54u + kHeight * kWidth * 3);

  const uint32_t clear = kSceneClearColour & 0xFFFFFF;
  const uint32_t redOnClear = 0xFF0000 | (clear & 0x00FFFF);
  const uint32_t blueOnClear = 0x0000FF | (clear & 0xFFFF00);
  struct Point {
    uint32_t x, y, colour;
    const char* what;
  };
  const Point points[] = {
      {12, 12, redOnClear, "red burst"},
      {52, 12, blueOnClear, "blue burst"},
      {12, 36, 0x00FF00, "green smoke"},
      {44, 34, 0x00FF00, "near smoke over the far burst"},
      {49, 34, redOnClear, "the far burst beside the near smoke"},
      {2, 2, clear, "nothing"},
      {30, 24, clear, "nothing between"},
  };
  for (const Point& p : points)
    EXPECT_TRUE(near(Pixel(bmp, p.x, p.y), p.colour))
        << p.what << " at " << p.x << "," << p.y << ": " << std::hex << Pixel(bmp, p.x, p.y) << " want " << p.colour;
  auto* sorted = dynamic_cast<SpritesRendererDRClass*>(gEngine->GetRenderOps()->GetSpritesRenderer(0));
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(sorted->ClientCount(), 0);  // emptied after drawing
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}
