// Materials from a Lua "materials" table on a generated screen quad, drawn
// by the OpenGL device (under the test command's X server) through the
// render object, and one pixel read back against the colour worked out by
// hand for each texturing technique.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "platform/PL_System.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"
#include "tests/render/MaterialFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr UINT kSize = 32;
constexpr D3DCOLOR kBackground = 0xFF400000;  // dark red
// Mid grey, so that modulating scales a full texture component to about half: 255 * 128 / 255 =
// 128.
constexpr D3DCOLOR kVertexColour = 0xFF808080;

struct Rgb {
  int r, g, b;
};

// The device is made once and shared by the suite, while the managers, caches and Lua table are
// rebuilt for each test. Without a device, SetUp skips and TearDown returns before touching
// managers that were not made.
class MaterialsOnGLDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Read before PrepareGL, so that the end of the suite can put back the mode that was in force.
    wasHeadless_ = platform::IsHeadless();
    if (!vesk_test::PrepareGL()) return;
    device_ = new vesk_test::GLDevice(kSize, kSize, D3DFMT_UNKNOWN);
    // Installed only when creation succeeded; otherwise SetUp finds no device and skips.
    if (device_->Result() == S_OK) device_->Install();
  }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
    platform::SetHeadless(wasHeadless_);
  }

  void SetUp() override {
    if (!gD3DDevice) GTEST_SKIP() << "no display for the OpenGL device";
    // The caches leave out calls for values they believe are set, so stale entries would keep
    // needed states from reaching this device.
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    RE_SetPixelShader(nullptr);
    gDataPath = errors_.LogsFolder() + "/data/";
    // The checker is the alternate for the materials below. Its magenta matches none of the
    // expected colours, so falling back to it would show.
    vesk_test::WriteDataBmp("Textures/general/checker.bmp", 4, 4, 0xFF00FF);
    vesk_test::WriteDataBmp("Textures/red.bmp", 4, 4, 0xFF0000);
    vesk_test::WriteDataBmp("Textures/yellow.bmp", 4, 4, 0xFFFF00);
    vesk_test::WriteDataBmp("Textures/blue.bmp", 4, 4, 0x000080);
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    RE_CreateTextureManager();
    gShadersManager = new ShadersManagerClass(gD3DDevice, PixelShaderClass::Make);
    lua_.Open();
    gLuaMachine = &lua_;
    lua_.RunCommand(vesk_test::kScriptLengthFunction);
    // Point filters keep the texels' colours exact.
    const std::string shader = vesk_test::SourceDir() + "/data/shaders/pspost_grayscale.txt";
    // Only the checker spells out colours and filters; the other entries take the keys they lack
    // from it. The string is interrupted once to splice in the shader's path.
    lua_.RunCommand(R"(materials = {
      checker = { id = "checker", texture_technique = "20", diffuse_color = "FFFFFF", specular_color = "000000",
                  ambient_color = "FFFFFF", emissive_color = "000000", power = "0",
                  diffuse_map = { name = "general/checker", mipbias = "0", minfilter = "1", magfilter = "1",
                                  mipfilter = "0" } },
      diffuse = { id = "1", texture_technique = "10" },
      texture = { id = "1", texture_technique = "20", diffuse_map = { name = "red" } },
      modulate = { id = "1", texture_technique = "30", diffuse_map = { name = "yellow" } },
      additive = { id = "1", texture_technique = "50", diffuse_map = { name = "blue" } },
      grey = { id = "1", texture_technique = "20", shader = ")" +
                    shader + R"(", diffuse_map = { name = "red" } },
    })");
  }

  void TearDown() override {
    if (!gD3DDevice) return;
    // Still set only when a test ended before freeing its object, since the test's loop clears the
    // pointer after each free.
    if (object_) object_->Free();
    // Objects waiting for destruction go first, while the managers they may need still exist.
    gDestroyManager->Process();
    if (gLuaMachine == &lua_) gLuaMachine = nullptr;
    RE_SetPixelShader(nullptr);  // the cache must not outlive the shader
    for (ShaderClass* shader : gShadersManager->Shaders()) shader->Free();
    delete gShadersManager;
    gShadersManager = nullptr;
    RE_ClearTextureCache();
    // The device outlives the test, so its texture bindings are undone before the texture manager
    // is freed.
    for (DWORD stage = 0; stage < kCachedStages; ++stage) gD3DDevice->SetTexture(stage, nullptr);
    gTextureManager->Free();
    gTextureManager = nullptr;
    RE_ForgetStreamCache();
    // The vertex stream and index bindings are likewise undone before the buffers manager is
    // deleted.
    gD3DDevice->SetStreamSource(0, nullptr, 0, 0);
    gBuffersManager->SetIndices(nullptr);
    delete gBuffersManager;
    gBuffersManager = nullptr;
  }

  // A screen quad over the whole window with the named material, drawn on
  // the background; the colour of the centre pixel.
  Rgb draw(const std::string& material) {
    object_ = TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, 0, 1, RO_SCREENQUAD, 0, 0x2002A, 0);
    // A result of true would mean that the named material was missing and the alternate was used.
    EXPECT_FALSE(object_->GetMaterial(0)->SetMaterialFromLua(material, "checker")) << material;
    void* data = nullptr;
    EXPECT_EQ(object_->LockVertices(data, 0, 4, 0), S_OK);
    auto* vertices = static_cast<TTLVertex*>(data);
    const float side = static_cast<float>(kSize);
    // Counter-clockwise on screen, so the material's clockwise culling keeps it.
    const float corners[4][2] = {{0, 0}, {0, side}, {side, 0}, {side, side}};
    // Dividing a corner by the side gives its texture coordinates: the corner at 32, 0 gets 1, 0,
    // so the texture spans the window once.
    for (int i = 0; i < 4; ++i)
      SetTLVertex(vertices[i], kVertexColour, corners[i][0], corners[i][1], 0.5f, 1.0f, corners[i][0] / side,
                  corners[i][1] / side);
    object_->UnlockVertices();

    // Cleared before each draw, because the additive material's result depends on the colour
    // beneath it.
    gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    gD3DDevice->BeginScene();
    object_->Render();
    gD3DDevice->EndScene();
    return centre();
  }

  // Copies the render target into a system-memory surface, which can be locked for reading, and
  // takes one pixel from the copy.
  Rgb centre() {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(gD3DDevice->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(gD3DDevice->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    EXPECT_EQ(gD3DDevice->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // The pitch is a row's length in bytes and may exceed the 32 * 4 = 128 that the pixels take,
    // so it is divided by 4 to count in pixels. The centre is row 16, column 16.
    const uint32_t pixel = static_cast<const uint32_t*>(locked.pBits)[(kSize / 2) * (locked.Pitch / 4) + kSize / 2];
    copy->UnlockRect();
    copy->Release();
    // GetRenderTarget added a reference, which has to be given back.
    target->Release();
    return {int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF)};
  }

  vesk_test::ErrorCapture errors_;
  TLuaMachine lua_;
  vesk_test::RestoreGlobals<std::string> restore_{gDataPath};
  TRenderObject* object_ = nullptr;
  static inline vesk_test::GLDevice* device_ = nullptr;
  static inline bool wasHeadless_ = false;
};

TEST_F(MaterialsOnGLDevice, ScriptedMaterialsShadeTheQuadByTheirTechnique) {
  struct Case {
    const char* material;
    Rgb expected;
  };
  // Modulating yellow 255, 255, 0 by the grey 128 gives 128, 128, 0. Adding the blue texture's 0,
  // 0, 128 to the background's 64, 0, 0 gives 64, 0, 128.
  const Case cases[] = {
      {"diffuse", {128, 128, 128}},  // 10: the vertex colour
      {"texture", {255, 0, 0}},      // 20: the texture
      {"modulate", {128, 128, 0}},   // 30: texture x vertex colour
      {"additive", {64, 0, 128}},    // 50: texture added to the background
      {"grey", {76, 76, 76}},        // the shader's luminance of the red texture
  };
  for (const Case& c : cases) {
    const Rgb got = draw(c.material);
    // The tolerance of 3 allows for rounding, yet is far smaller than the differences between the
    // cases.
    EXPECT_NEAR(got.r, c.expected.r, 3) << c.material;
    EXPECT_NEAR(got.g, c.expected.g, 3) << c.material;
    EXPECT_NEAR(got.b, c.expected.b, 3) << c.material;
    // Each draw stores a new object in this member, so the old one must be freed before the next
    // draw overwrites the pointer.
    object_->Free();
    object_ = nullptr;
  }
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

}  // namespace
