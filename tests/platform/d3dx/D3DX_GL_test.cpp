// Pixel shaders and file textures drawn by the OpenGL device (under Xvfb in
// the test run): a full-window quad of pre-transformed vertices, one pixel
// read back and compared with the colour worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/PL_System.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX_Shader.h"
#include "platform/d3d9/D3DX_Texture.h"
#include "tests/platform/d3dx/D3DXTestImages.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

using namespace d3dx_test;

namespace {

// Side of the square window in pixels; the quad and the read-back surface are sized from it too.
constexpr UINT kSize = 16;
// Opaque blue. It shows wherever a shader discards the pixel.
constexpr D3DCOLOR kBackground = 0xFF0000FF;

// The field order must match kFVF, as the device finds each value by its offset: position,
// diffuse, specular, then two coordinate pairs. The stride is 40 bytes.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// Fixture that shares one OpenGL device between its tests. SolidTexture and Shader make the
// inputs, and the caller releases them; Draw renders them and hands back the middle pixel.
class D3DXOnGLDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Saved before PrepareGL runs, so that TearDownTestSuite can put the setting back.
    wasHeadless = platform::IsHeadless();
    if (!vesk_test::PrepareGL()) return;
    glDevice = new vesk_test::GLDevice(kSize, kSize, D3DFMT_UNKNOWN);
    // device stays null when the display or the device cannot be had, and that is what SetUp tests
    // to skip.
    if (glDevice->Result() == S_OK) device = glDevice->Device();
  }
  static void TearDownTestSuite() {
    // Deleting is also right after an early return from the setup, when the pointer is still null.
    delete glDevice;
    glDevice = nullptr;
    device = nullptr;
    platform::SetHeadless(wasHeadless);
  }
  void SetUp() override {
    if (!device) GTEST_SKIP() << "no display for the OpenGL device";
    folder = vesk_test::MakeTempFolder();
  }

  IDirect3DTexture9* SolidTexture(D3DCOLOR colour) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
    // Pitch counts bytes and the pixels are 4-byte words, hence the division by 4.
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 2; ++x) static_cast<D3DCOLOR*>(locked.pBits)[row * locked.Pitch / 4 + x] = colour;
    texture->UnlockRect(0);
    return texture;
  }

  // Assembles the text and creates the shader from it. On failure the assembler's messages become
  // part of the test output, and the result is null if no code was produced.
  IDirect3DPixelShader9* Shader(const std::string& text) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT result =
        D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &messages);
    EXPECT_EQ(result, S_OK) << (messages ? static_cast<const char*>(messages->GetBufferPointer()) : "");
    if (messages) messages->Release();
    if (!code) return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), S_OK);
    code->Release();
    return shader;
  }

  // Draws the quad with `shader` (or the fixed stages) and the given textures
  // on stages 0 and 1, and returns the colour of the middle pixel.
  D3DCOLOR Draw(IDirect3DPixelShader9* shader, IDirect3DTexture9* stage0, IDirect3DTexture9* stage1, D3DCOLOR diffuse,
                D3DCOLOR specular, float u1 = 0.5f, float v1 = 0.25f) {
    // Direct3D 9 puts pixel centres on whole coordinates, so a quad from -0.5 to 15.5 covers the
    // 16 pixels of a row exactly.
    const float e = kSize - 0.5f;
    // All four corners carry the same colours and coordinates. Interpolation therefore yields one
    // constant over the quad, and the pixel that is read does not depend on its position.
    Vertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, diffuse, specular, 0.25f, 0.25f, u1, v1},
                      {e, -0.5f, 0.5f, 1, diffuse, specular, 0.25f, 0.25f, u1, v1},
                      {-0.5f, e, 0.5f, 1, diffuse, specular, 0.25f, 0.25f, u1, v1},
                      {e, e, 0.5f, 1, diffuse, specular, 0.25f, 0.25f, u1, v1}};
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (DWORD stage = 0; stage < 2; ++stage) {
      // Point sampling without mip-maps returns a single texel of level 0, with no blending to
      // allow for in the expected colours.
      device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    EXPECT_EQ(device->BeginScene(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    device->SetTexture(0, stage0);
    device->SetTexture(1, stage1);
    device->SetPixelShader(shader);
    device->SetFVF(kFVF);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
    // Shader and textures are unbound before returning, so the caller can release them and the
    // next draw starts without them.
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    EXPECT_EQ(device->EndScene(), S_OK);
    return MiddlePixel();
  }

  // A render target is not locked directly: its contents are copied to a system memory surface of
  // the same size, and the pixel at (8, 8) is read from there. The top byte is masked off because
  // X8R8G8B8 gives it no meaning.
  D3DCOLOR MiddlePixel() {
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &target), S_OK);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              S_OK);
    EXPECT_EQ(device->GetRenderTargetData(target, copy), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    D3DCOLOR pixel = static_cast<const D3DCOLOR*>(locked.pBits)[(kSize / 2) * locked.Pitch / 4 + kSize / 2];
    copy->UnlockRect();
    copy->Release();
    target->Release();
    return pixel & 0x00FFFFFF;
  }

  static bool wasHeadless;
  static vesk_test::GLDevice* glDevice;
  static IDirect3DDevice9* device;
  std::string folder;
};

bool D3DXOnGLDevice::wasHeadless = false;
vesk_test::GLDevice* D3DXOnGLDevice::glDevice = nullptr;
IDirect3DDevice9* D3DXOnGLDevice::device = nullptr;

::testing::AssertionResult Near(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 3) {
  // Compares blue, green and red separately and leaves the top byte out, in line with MiddlePixel.
  for (int shift = 0; shift < 24; shift += 8) {
    int a = (actual >> shift) & 255, e = (expected >> shift) & 255;
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got " << actual << ", expected " << expected;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(D3DXOnGLDevice, ShadersOfEachVersionGiveTheColoursWorkedOutByHand) {
  IDirect3DTexture9* texture0 = SolidTexture(0xFFC86432);  // 200, 100, 50
  IDirect3DTexture9* texture1 = SolidTexture(0x80FF0000);
  // Examples of the arithmetic: in the first case red is 200 * 128 / 255 = 100, or 0x64. In the
  // [-1, 1] case 0.6 + 0.6 is held at 1 and halved to 0x80; without the limit it would be 0x99. In
  // the sampler case red is 200 / 4 + 10 = 60, or 0x3C. In the cmp case a component of exactly 0
  // counts as passing and selects 0.5.
  const struct {
    const char* name;
    const char* source;
    D3DCOLOR diffuse, specular, expected;
  } cases[] = {
      {"1.1 texture times diffuse", "ps.1.1\ntex t0\nmul r0, t0, v0", 0xFF80FFFF, 0, 0x646432},
      {"1.1 grayscale with co-issue",
       "ps.1.1\ndef c0, 0.299, 0.587, 0.114, 0\ntex t1\ndp3 r0.rgb, t1, c0\n+mov r0.a, t1", 0, 0, 0x4C4C4C},
      {"1.1 bias, signed scale and saturation", "ps.1.1\ndef c0, 0.25, 0.75, 0.5, 1\nadd_sat r0, v0_bx2, c0",
       0xFFC04080, 0, 0xC14080},
      {"1.1 registers keep [-1, 1]", "ps.1.1\ndef c0, 0.5, 0.5, 0.5, 1\nadd r0, v0, v0\nmul r0, r0, c0", 0xFF999999, 0,
       0x808080},
      {"1.1 invert and lerp by alpha", "ps.1.1\ntex t0\nlrp r0, v0.a, t0, 1-t0", 0x40000000, 0, 0x5B8DA6},
      {"1.1 texkill keeps the background", "ps.1.1\ntexkill t1\nmov r0, v0", 0xFFFFFFFF, 0, kBackground & 0xFFFFFF},
      {"1.4 two phases and texcrd", "ps.1.4\ntexld r0, t0\ntexcrd r1.rgb, t1\nphase\nmul r0, r0, r1", 0, 0, 0x641900},
      {"1.4 cnd per component", "ps.1.4\ndef c0, 1, 1, 1, 1\ndef c1, 0, 0, 0, 0\ncnd r0, v0, c0, c1", 0xFFC040C0, 0,
       0xFF00FF},
      {"2.0 sampler, scalar and specular",
       "ps_2_0\ndef c0, 4, 0, 0, 0\ndcl t0.xy\ndcl v1\ndcl_2d s0\n"
       "texld r0, t0, s0\nrcp r1.x, c0.x\nmad r0, r0, r1.x, v1\nmov oC0, r0",
       0, 0xFF0A141E, 0x3C2D2B},
      {"2.0 cmp and max", "ps_2_0\ndef c0, -1, 0.5, 0, 1\ndcl v0\ncmp r0, c0, c0.y, c0.w\nmax oC0, r0, v0", 0xFF00C000,
       0, 0xFFC080},
  };
  for (const auto& c : cases) {
    IDirect3DPixelShader9* shader = Shader(c.source);
    ASSERT_NE(shader, nullptr) << c.name;
    // texkill discards a pixel when a coordinate is negative, so that case gets u1 = -0.5 and must
    // leave the background colour.
    bool kill = std::strstr(c.source, "texkill") != nullptr;
    D3DCOLOR pixel = Draw(shader, texture0, texture1, c.diffuse, c.specular, kill ? -0.5f : 0.5f);
    EXPECT_TRUE(Near(pixel, c.expected)) << c.name;
    shader->Release();
  }
  texture0->Release();
  texture1->Release();
}

TEST_F(D3DXOnGLDevice, FileTexturesDrawTheirPixelsIncludingDXT1) {
  // A flat colour survives DXT1 within its 5:6:5 precision.
  const std::string dds = folder + "/flat.dds";
  const std::string jpg = folder + "/flat.jpg";
  // The nearest 5-bit step for red 60 is 7 of 31, about 58, which the tolerance of 6 below covers.
  d3dx::Image flat{8, 8, std::vector<uint32_t>(64, 0xFF3C78B4)};
  for (const auto& [path, bytes] :
       {std::pair{dds, D3DXTestDds(flat, D3DFMT_DXT1, 4)}, std::pair{jpg, D3DXTestJpeg(flat)}})
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Passes the sampled texel through unchanged; both files are drawn with it.
  IDirect3DPixelShader9* shader = Shader("ps.1.1\ntex t0\nmov r0, t0");
  for (const std::string& path : {dds, jpg}) {
    IDirect3DTexture9* texture = nullptr;
    // Asking for 4x4 from an 8x8 file makes the loader resize and encode DXT1 again, even for the
    // DDS that already holds it. A flat colour should come through both steps.
    ASSERT_EQ(D3DXCreateTextureFromFileEx(device, path.c_str(), 4, 4, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                          D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              S_OK);
    EXPECT_TRUE(Near(Draw(shader, texture, nullptr, 0, 0), 0x3C78B4, 6)) << path;
    texture->Release();
  }
  shader->Release();
}

}  // namespace
