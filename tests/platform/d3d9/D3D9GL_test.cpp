// Reference scenes on the OpenGL device (Mesa under the test command's X
// server): each draws through the layer and reads pixels back, against
// values worked out by hand from Direct3D's rules.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX_ShaderAsm.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace {

// Window, back buffer and read-back surface share this size, and the expected positions depend on
// it: a clip coordinate x lands near column (x + 1) * 32, so -0.5 is column 16 and 0.5 is column
// 48.
constexpr UINT kSize = 64;

DWORD floatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// The field order is the one the vertex format prescribes: position with rhw, diffuse, specular,
// one texture coordinate pair. The struct's size is also the stride given to the draws, so a field
// added here shifts every vertex after the first.
struct TLVertex {  // FVF 0x1C4
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};

// Signed channels let ExpectNear subtract in either order without wrapping.
struct Rgb {
  int r, g, b;
};

// Gives each test a hidden window, a device with a depth buffer and an open scene on a black
// target. A test sets states, draws, calls Read to copy the back buffer into pixels, then checks
// single pixels with ExpectNear. Later draws do not show in the checks until Read runs again. The
// device is new for each test, so states start from their defaults and need no restoring at the
// end.
class GLDevice : public ::testing::Test {
 protected:
  // A failed ASSERT or a skip leaves here early with the later pointers still null; the test body
  // then does not run, but TearDown does.
  void SetUp() override {
    if (!vesk_test::PrepareGL()) GTEST_SKIP() << "no display";
    window = SDL_CreateWindow("d3d9 test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION | D3D_SDK_DEBUG_BIT);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(kSize, kSize, window, D3DFMT_D24S8);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &params, &device), S_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
              S_OK);
    // Direct3D starts with lighting on, which would replace the vertex colours that many scenes
    // rely on. The lit tests turn it back on.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Colour and depth start from known values: black, and depth 1, the farthest, so the first
    // draw at any visible depth passes.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
  }

  // Objects go in the reverse order of their making: surface, device, interface, then the window
  // the device draws to. The null checks cover a SetUp that stopped early and tests that release a
  // member themselves and set it to nullptr.
  void TearDown() override {
    if (readBack) readBack->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) SDL_DestroyWindow(window);
  }

  // Reads the back buffer; pixels(x, y) with row 0 on top.
  void Read() {
    // GetRenderTarget hands out a reference, which is given back once the copy is made.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), S_OK);
    // The target surface must be in system memory and match the back buffer in size and format,
    // which is why SetUp creates readBack at kSize.
    ASSERT_EQ(device->GetRenderTargetData(back, readBack), S_OK);
    back->Release();
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    // Rows are copied one at a time because the pitch may exceed the 256 bytes of 64 pixels, while
    // pixels is packed without gaps.
    for (UINT y = 0; y < kSize; ++y)
      std::memcpy(pixels + y * kSize, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, kSize * 4);
    readBack->UnlockRect();
  }

  // Reads the copy made by the last Read, not the device. The top byte is dropped since the
  // surface format leaves it undefined: 0xFF00FF00 gives {0, 255, 0}.
  Rgb At(UINT x, UINT y) const {
    const uint32_t p = pixels[y * kSize + x];
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
  }

  // Each channel may differ by the tolerance, so an expected 128 accepts 125 to 131 by default,
  // which leaves room for rounding in the blend and stage arithmetic. A miss is recorded and the
  // test goes on, so one run shows all wrong pixels.
  void ExpectNear(UINT x, UINT y, Rgb expected, int tolerance = 3, const std::string& what = "") {
    const Rgb got = At(x, y);
    EXPECT_TRUE(std::abs(got.r - expected.r) <= tolerance && std::abs(got.g - expected.g) <= tolerance &&
                std::abs(got.b - expected.b) <= tolerance)
        << what << " at " << x << "," << y << ": got " << got.r << "," << got.g << "," << got.b << " expected "
        << expected.r << "," << expected.g << "," << expected.b;
  }

  // Draws a rectangle in pixel coordinates, unaffected by the matrices since its vertices are
  // already transformed. The strip runs top-left, top-right, bottom-left, bottom-right, which is
  // clockwise and survives the default culling. Every quad has depth 0.5 unless told otherwise,
  // and the default comparison passes equal depth, so a later quad covers an earlier one without a
  // clear.
  void Quad(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f) {
    const TLVertex quad[4] = {{x0, y0, z, 1, colour, 0, 0, 0},
                              {x1, y0, z, 1, colour, 0, 1, 0},
                              {x0, y1, z, 1, colour, 0, 0, 1},
                              {x1, y1, z, 1, colour, 0, 1, 1}};
    // The vertex format stays set after the call, so a test that mixes in its own vertices must
    // set its format again. A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_EQ(device->SetFVF(0x1C4), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)), S_OK);
  }

  // A texture of ARGB pixels, rows top first.
  IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& argb) {
    IDirect3DTexture9* texture = nullptr;
    // EXPECT is used because ASSERT cannot return from a function that has a result. The caller
    // owns the returned reference. With a single level there are no smaller mip images to fill.
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    // The source is packed at width * 4 bytes per row; the locked texture advances by its own
    // pitch.
    for (UINT y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, argb.data() + y * width, width * 4);
    texture->UnlockRect(0);
    return texture;
  }

  // Row-vector orthographic projection of x, y in -1..1 and z in 0..10.
  void Orthographic() {
    // The zeroed matrix leaves w at 1, so nothing shrinks with distance. The factor 0.1 turns z
    // into depth: z 1 becomes 0.1, z 5 becomes 0.5, and a negative z falls before the near plane.
    D3DMATRIX m{};
    m._11 = 1;
    m._22 = 1;
    m._33 = 0.1f;
    m._44 = 1;
    device->SetTransform(D3DTS_PROJECTION, &m);
  }

  SDL_Window* window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* readBack = nullptr;
  uint32_t pixels[kSize * kSize] = {};
};

// Clears the whole target blue, then a 16-row band red and a small box green, each bounded by the
// viewport in force. A device that kept GL's bottom-up rows would put the red band at the bottom.
TEST_F(GLDevice, ClearsOnlyTheViewportWithRowZeroOnTop) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  D3DVIEWPORT9 top{0, 0, kSize, 16, 0, 1};
  device->SetViewport(&top);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  D3DVIEWPORT9 box{40, 40, 8, 8, 0, 1};
  device->SetViewport(&box);
  // The viewport covers columns and rows 40 to 47 and the rectangle ends before 44, so green fills
  // 40 to 43. Pixel 43,43 is the last one inside, while 44,43 and 39,41 stay blue.
  const D3DRECT rects[1] = {{0, 0, 44, 44}};  // clipped to the viewport
  device->Clear(1, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  Read();
  ExpectNear(5, 0, {255, 0, 0});
  ExpectNear(5, 15, {255, 0, 0});
  ExpectNear(5, 16, {0, 0, 255});
  ExpectNear(40, 40, {0, 255, 0});
  ExpectNear(43, 43, {0, 255, 0});
  ExpectNear(44, 43, {0, 0, 255});
  ExpectNear(39, 41, {0, 0, 255});
}

TEST_F(GLDevice, PretransformedVerticesUseDirect3DPixelCentres) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Pixel centres sit on whole coordinates: 0.25 to 8.25 covers columns and
  // rows 1 to 8 (GL's centres would give 0 to 7).
  Quad(0.25f, 0.25f, 8.25f, 8.25f, 0xFF00FF00);
  Read();
  // The checks stand on both sides of each edge: 0 out, 1 in, 8 in, 9 out, first along a row and
  // then down a column. A shift of half a pixel in either direction turns at least one of them
  // over.
  ExpectNear(0, 4, {0, 0, 0});
  ExpectNear(1, 4, {0, 255, 0});
  ExpectNear(8, 4, {0, 255, 0});
  ExpectNear(9, 4, {0, 0, 0});
  ExpectNear(4, 0, {0, 0, 0});
  ExpectNear(4, 1, {0, 255, 0});
  ExpectNear(4, 8, {0, 255, 0});
  ExpectNear(4, 9, {0, 0, 0});
}

TEST_F(GLDevice, PretransformedPointsLightExactlyTheirPixel) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // With stage 0 disabled the diffuse colour reaches the pixel as it is, so no texture is needed.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Unlike TLVertex this has no specular colour, so the stride is 28 bytes and not 32; the format
  // set below must say the same.
  struct V {  // FVF 0x144, the interface's glyph points
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
  };
  // Whole coordinates are pixel centres; rhw 0 as text points leave it.
  const V points[] = {{0, 0, 0, 0, 0xFFFF0000, 0, 0}, {5, 3, 0, 0, 0xFF00FF00, 0, 0}, {63, 63, 0, 1, 0xFF0000FF, 0, 0}};
  ASSERT_EQ(device->SetFVF(0x144), S_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 3, points, sizeof(V)), S_OK);
  Read();
  // Counting every pixel that is not black catches a point that spreads to a neighbour, which the
  // three position checks would miss. The points in two opposite corners would fall off the target
  // if the grid were one pixel out.
  int lit = 0;
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) lit += (pixels[y * kSize + x] & 0xFFFFFF) != 0;
  EXPECT_EQ(lit, 3);
  ExpectNear(0, 0, {255, 0, 0});
  ExpectNear(5, 3, {0, 255, 0});
  ExpectNear(63, 63, {0, 0, 255});
}

TEST_F(GLDevice, TransformsDepthAndCullingFollowDirect3D) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Orthographic();
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // With this projection the green square covers about columns and rows 16 to 47 at depth 0.1, the
  // red strip the left half at depth 0.5, and the blue square the top right corner from column 48
  // at depth 0.2.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  // Clockwise on screen (visible under the default culling): top-left,
  // top-right, bottom-left, bottom-right.
  const V nearGreen[4] = {{-0.5f, 0.5f, 1, 0xFF00FF00},
                          {0.5f, 0.5f, 1, 0xFF00FF00},
                          {-0.5f, -0.5f, 1, 0xFF00FF00},
                          {0.5f, -0.5f, 1, 0xFF00FF00}};
  const V farRed[4] = {{-1, 1, 5, 0xFFFF0000}, {0, 1, 5, 0xFFFF0000}, {-1, -1, 5, 0xFFFF0000}, {0, -1, 5, 0xFFFF0000}};
  // The same square wound the other way: culled until culling is off.
  const V backBlue[4] = {
      {1, 1, 2, 0xFF0000FF}, {0.5f, 1, 2, 0xFF0000FF}, {1, 0.5f, 2, 0xFF0000FF}, {0.5f, 0.5f, 2, 0xFF0000FF}};
  // The near square is drawn before the far strip, so where they overlap it is the depth test that
  // keeps green. Drawn the other way round, green would win by order alone.
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, nearGreen, sizeof(V));
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, farRed, sizeof(V));
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, backBlue, sizeof(V));
  // In front of the near plane (depth below 0): Direct3D clips it away.
  const V tooNear[4] = {
      {0, 0, -5, 0xFFFFFF00}, {1, 0, -5, 0xFFFFFF00}, {0, -1, -5, 0xFFFFFF00}, {1, -1, -5, 0xFFFFFF00}};
  // z -5 gives depth -0.5. The quad is wound clockwise, so culling cannot be what removes it, and
  // it lies over pixel 50,50, which the other shapes leave black.
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, tooNear, sizeof(V));
  Read();
  ExpectNear(50, 50, {0, 0, 0}, 3, "clipped at depth 0");
  ExpectNear(24, 32, {0, 255, 0}, 3, "near wins");
  ExpectNear(8, 32, {255, 0, 0}, 3, "far alone");
  ExpectNear(31, 32, {0, 255, 0}, 3, "left of centre, +y is up");
  ExpectNear(60, 4, {0, 0, 0}, 3, "culled");
  ExpectNear(20, 4, {255, 0, 0}, 3, "top row is +y");
  // The target is not cleared in between; the same blue vertices are sent again, and the culling
  // state alone makes the difference at 60,4.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, backBlue, sizeof(V));
  Read();
  ExpectNear(60, 4, {0, 0, 255}, 3, "drawn without culling");
}

TEST_F(GLDevice, EveryTextureStageOpGivesItsColour) {
  // Texture (a, r, g, b) = (128, 128, 64, 255); diffuse grey 128.
  IDirect3DTexture9* texture = MakeTexture(1, 1, {0x808040FF});
  // The texture stays bound for all cases, and each one says through its arguments whether it is
  // used.
  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
  // One setting of stage 0, with the colour it must give for the texture and the grey vertex
  // colour.
  struct Case {
    const char* name;
    DWORD op, arg1, arg2;
    Rgb expected;
  };
  // Worked on 0 to 255: modulate gives 128 * 128 / 255 = 64, 64 * 128 / 255 = 32 and 128 for blue.
  // The 2x and 4x forms multiply that and stop at 255. Add gives 256, cut to 255, and 64 + 128 =
  // 192. The texture's alpha of one half makes blending the mean: (64 + 128) / 2 = 96. In stage 0,
  // current means the diffuse colour, and a disabled stage passes that on.
  const Case cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {64, 32, 128}},
      {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 64, 255}},
      {"modulate4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, {255, 128, 255}},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, {255, 192, 255}},
      {"selectarg1", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 64, 255}},
      {"selectarg2 current", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT, {128, 128, 128}},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, {127, 191, 0}},
      {"texture factor", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, {64, 32, 128}},
      {"blend texture alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 96, 192}},
      {"disable", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, {128, 128, 128}},
  };
  // Stage states persist from case to case, so all three are written each time. The quad covers
  // the whole target at equal depth and blending is off, so nothing of the previous case shows
  // through.
  for (const Case& c : cases) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    Quad(0, 0, kSize, kSize, 0xFF808080);
    Read();
    ExpectNear(10, 10, c.expected, 3, c.name);
  }
  // Two stages: the texture, then times the texture factor.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Stage 1 is disabled by default, which ended the chain after stage 0 in the cases above.
  // Setting its operation is what brings it in.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  // The vertices are black, so the diffuse colour must not take part: texture times factor gives
  // 64, 32, 128, and a stage reading diffuse by mistake would give black.
  Quad(0, 0, kSize, kSize, 0xFF000000);
  Read();
  ExpectNear(10, 10, {64, 32, 128}, 3, "two stages");
  texture->Release();
}

TEST_F(GLDevice, BlendsWithSourceAlpha) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // The blend factors use the alpha that leaves the stages, so the vertex alpha has to be passed
  // through as well as the colour.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  // An opaque red base drawn while blending is still off; both blended quads go on top of it.
  Quad(0, 0, kSize, kSize, 0xFFFF0000);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Alpha 0x80 is 128 of 255: blue arrives at 128 and red keeps the remaining 127.
  Quad(0, 0, 32, kSize, 0x800000FF);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // Both factors are one here, so green is added to the red base and gives yellow. The left half
  // must keep the result of the factors that were set when it was drawn.
  Quad(32, 0, kSize, kSize, 0xFF00FF00);
  Read();
  ExpectNear(10, 10, {127, 0, 128});
  ExpectNear(50, 10, {255, 255, 0});
}

TEST_F(GLDevice, LitMeshTakesLightsInWorldSpaceAndTheAmbientState) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Orthographic();
  // The camera moved: lights stay put in world space while the view changes.
  D3DMATRIX view{};
  view._11 = view._22 = view._33 = view._44 = 1;
  view._43 = 2;  // world z 1 is eye z 3
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  // 0x40 is 64 of 255, about a quarter. It stays on for both draws and is all that remains in the
  // second.
  device->SetRenderState(D3DRS_AMBIENT, 0x00404040);
  D3DMATERIAL9 material{};
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {1, 1, 1, 1};
  device->SetMaterial(&material);
  D3DLIGHT9 light{};
  // The direction is the way the light travels, so the face's normal of z -1 points against it and
  // takes the full 0.5.
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  light.Direction = {0, 0, 1};  // travels away from the camera, onto the face
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  // This light shows whether positions go through the view matrix. Read as eye space it would
  // stand at z 1, two units before the face at eye z 3, and tint it green; in world space it lies
  // in the plane of the face and adds nothing.
  D3DLIGHT9 point{};
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {0, 0.25f, 0, 1};
  point.Position = {0.5f, 0, 1};  // beside the face, in its plane: no light on it
  point.Attenuation0 = 1;
  point.Range = 1e9f;
  device->SetLight(1, &point);
  device->LightEnable(1, TRUE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  struct V {
    float x, y, z, nx, ny, nz;
  };
  const V face[4] = {{-1, 1, 1, 0, 0, -1}, {0, 1, 1, 0, 0, -1}, {-1, -1, 1, 0, 0, -1}, {0, -1, 1, 0, 0, -1}};
  device->SetTexture(0, nullptr);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face, sizeof(V));
  Read();
  ExpectNear(16, 32, {191, 191, 191}, 3, "diffuse 0.5 + ambient 0.25");
  // The point light stays on for this draw too, so the even grey of 64 again shows that it adds
  // nothing. The face overwrites itself at equal depth.
  device->LightEnable(0, FALSE);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face, sizeof(V));
  Read();
  ExpectNear(16, 32, {64, 64, 64}, 3, "ambient only");
}

// The renderer takes each unit's lights off and puts them back around it and
// sets each subset's material: every draw shows what was set before it, and
// a change of the lights alone still draws the face through its world matrix.
TEST_F(GLDevice, EachDrawTakesTheLightsMaterialAndMatricesSetBeforeIt) {
  Orthographic();
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  D3DMATERIAL9 white{};
  white.Diffuse = {1, 1, 1, 1};
  device->SetMaterial(&white);
  D3DLIGHT9 grey{};
  grey.Type = D3DLIGHT_DIRECTIONAL;
  grey.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  grey.Direction = {0, 0, 1};
  // Copies type and direction, so the two lights differ in colour alone.
  D3DLIGHT9 green = grey;
  green.Diffuse = {0, 0.25f, 0, 1};
  device->SetLight(0, &grey);
  device->LightEnable(0, TRUE);
  D3DMATRIX toTheRight{};
  toTheRight._11 = toTheRight._22 = toTheRight._33 = toTheRight._44 = 1;
  // With row vectors the translation is in the fourth row. Moving by 1 shifts the face from x
  // -1..0 to 0..1, from the left half of the target to the right.
  toTheRight._41 = 1;
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  struct V {
    float x, y, z, nx, ny, nz;
  };
  const V leftHalf[4] = {{-1, 1, 1, 0, 0, -1}, {0, 1, 1, 0, 0, -1}, {-1, -1, 1, 0, 0, -1}, {0, -1, 1, 0, 0, -1}};
  // A change to the device and the colours then expected at the middle of each half. Changes add
  // up: a step keeps all that earlier steps set, so their order matters.
  struct Step {
    const char* name;
    std::function<void()> change;
    Rgb left, right;
  };
  // The values follow from the light times the material: 0.5 gives 128, the green light's 0.25
  // gives 64, and with the material's green halved 0.125 gives 32. The world matrix moves the face
  // right in the second step, and the last step's projection moves it back to the left half.
  const Step steps[] = {
      {"first draw", [] {}, {128, 128, 128}, {0, 0, 0}},
      {"the same light off and on again, the face moved",
       [&] {
         device->LightEnable(0, FALSE);
         // The light ends up exactly as it was, so the world matrix is the one real change. A
         // device that skipped its update because the lights compare equal would leave the face on
         // the left.
         device->SetLight(0, &grey);
         device->LightEnable(0, TRUE);
         device->SetTransform(D3DTS_WORLD, &toTheRight);
       },
       {0, 0, 0},
       {128, 128, 128}},
      {"only the light's colour", [&] { device->SetLight(0, &green); }, {0, 0, 0}, {0, 64, 0}},
      {"only the material",
       [&] {
         D3DMATERIAL9 half = white;
         half.Diffuse = {1, 0.5f, 1, 1};
         device->SetMaterial(&half);
       },
       {0, 0, 0},
       {0, 32, 0}},
      {"only the projection",
       [&] {
         // A projection replaces the old one entirely, so the scale and depth factors of
         // Orthographic are repeated here beside the shift.
         D3DMATRIX shifted{};
         shifted._11 = shifted._22 = shifted._44 = 1;
         shifted._33 = 0.1f;
         shifted._41 = -1;
         device->SetTransform(D3DTS_PROJECTION, &shifted);
       },
       {0, 32, 0},
       {0, 0, 0}},
  };
  for (const Step& step : steps) {
    step.change();
    // Without the clear, the half the face has left would keep the colour of the step before and
    // the black checks would fail.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, leftHalf, sizeof(V)), S_OK);
    Read();
    ExpectNear(16, 32, step.left, 3, std::string(step.name) + ", left");
    ExpectNear(48, 32, step.right, 3, std::string(step.name) + ", right");
  }
}

// A stage switched to the other coordinate set of the same buffer reads it.
TEST_F(GLDevice, AStageReadsTheCoordinateSetItNamesFromTheSameBuffer) {
  // Two texels side by side: u 0.25 is the middle of the red one and u 0.75 the middle of the blue
  // one.
  IDirect3DTexture9* texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct V {
    float x, y, z, rhw, u0, v0, u1, v1;
  };
  IDirect3DVertexBuffer9* vertices = nullptr;
  // Two coordinate pairs follow the position, in the order of the struct: u0, v0 and then u1, v1.
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX2;
  ASSERT_EQ(device->CreateVertexBuffer(4 * sizeof(V), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vertices, nullptr),
            S_OK);
  V* v = nullptr;
  // Offset and size 0 lock the whole buffer.
  vertices->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
  const float corners[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
  // All four corners carry the same coordinates, so the quad has one flat colour that tells which
  // pair was read: 0.25 for set 0, 0.75 for set 1.
  for (int i = 0; i < 4; ++i) v[i] = {corners[i][0], corners[i][1], 0.5f, 1, 0.25f, 0.5f, 0.75f, 0.5f};
  vertices->Unlock();
  device->SetFVF(fvf);
  device->SetStreamSource(0, vertices, 0, sizeof(V));
  // The buffer, stream and format stay untouched between draws; the stage state alone changes.
  // Going back to set 0 catches a device that switches once and then keeps the binding.
  for (DWORD set : {0u, 1u, 0u}) {
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, set);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), S_OK);
    Read();
    ExpectNear(32, 32, set == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}, 3, "set " + std::to_string(set));
  }
  // The buffer and texture are unbound before the test gives up its references to them.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetTexture(0, nullptr);
  vertices->Release();
  texture->Release();
}

// A face lit head-on from behind the camera shows the light's mirror image:
// Direct3D's half vector between the light and the local viewer, the
// material's specular colour added after the texture stages, on a white
// texture that would saturate a plain sum.
TEST_F(GLDevice, SpecularHighlightFacesTheViewerAndAddsAfterTheTexture) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // No view matrix is set, so the viewer stands at the origin and the face at z 1 is straight
  // ahead.
  Orthographic();
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  D3DMATERIAL9 material{};
  material.Diffuse = {0.25f, 0.25f, 0.25f, 1};
  material.Specular = {0.5f, 0.5f, 0.5f, 1};
  // The highlight falls off with the eighth power of N.H; 0.999 to the eighth is still about
  // 0.992, so the specular half arrives almost whole.
  material.Power = 8;
  device->SetMaterial(&material);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Specular = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};  // from the camera onto the face
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  // Half grey separates the two orders of adding. Specular after the stages gives 0.25 * 0.5 +
  // 0.5, about 160; added before the texture it would give (0.25 + 0.5) * 0.5, about 96.
  IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFF808080});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The normal is needed for lighting and the coordinates for the texture; the vertices carry no
  // colour, so diffuse is the result of the light.
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  struct V {
    float x, y, z, nx, ny, nz, u, v;
  };
  // Eye z 1; the pixels read lie 0.03 off the axis: N.H stays above 0.999.
  const V face[4] = {{-0.1f, 0.1f, 1, 0, 0, -1, 0, 0},
                     {0.1f, 0.1f, 1, 0, 0, -1, 1, 0},
                     {-0.1f, -0.1f, 1, 0, 0, -1, 0, 1},
                     {0.1f, -0.1f, 1, 0, 0, -1, 1, 1}};
  struct Case {
    BOOL specular;
    Rgb expected;
    const char* what;
  } cases[] = {{FALSE, {32, 32, 32}, "diffuse 0.25 times the texture's half"},
               {TRUE, {160, 160, 160}, "and the specular half on top"}};
  // The first case has the state off and shows the diffuse part alone, though material and light
  // both have a specular colour. The second draws the same face over it at equal depth.
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face, sizeof(V));
    Read();
    ExpectNear(32, 32, c.expected, 4, c.what);
  }
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetTexture(0, nullptr);
  texture->Release();
}

// A lit face's alpha is its material's diffuse alpha: a material thinned to
// half blends half over what lies behind.
TEST_F(GLDevice, LitAlphaIsTheMaterialsDiffuseAlpha) {
  // Red is the background the half-transparent face has to let through.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
  Orthographic();
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_AMBIENT, 0);
  D3DMATERIAL9 material{};
  // The alpha under test. The light and the texture both have alpha 1, so any transparency can
  // come from here alone.
  material.Diffuse = {1, 1, 1, 0.5f};
  device->SetMaterial(&material);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  device->SetLight(0, &light);
  device->LightEnable(0, TRUE);
  IDirect3DTexture9* texture = MakeTexture(1, 1, {0xFFFFFFFF});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The alpha stage multiplies texture alpha 1 by diffuse alpha 0.5; with the texture's alpha
  // alone the face would be opaque white.
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  struct V {
    float x, y, z, nx, ny, nz, u, v;
  };
  const V face[4] = {
      {-1, 1, 1, 0, 0, -1, 0, 0}, {1, 1, 1, 0, 0, -1, 1, 0}, {-1, -1, 1, 0, 0, -1, 0, 1}, {1, -1, 1, 0, 0, -1, 1, 1}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face, sizeof(V));
  Read();
  // Red is 255 in both the face and the background, so it stays full, while green and blue get
  // half of the face's 255, which is 128.
  ExpectNear(32, 32, {255, 128, 128}, 4, "white at half over red");
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(GLDevice, VertexFogMixesTowardsTheFogColour) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Orthographic();
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  // White fog over black vertices: whatever brightness is read back is the share of the fog.
  device->SetRenderState(D3DRS_FOGCOLOR, 0x00FFFFFF);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  // Start 0 and end 10 put the face at z 5 in the middle: (10 - 5) / (10 - 0) leaves half of its
  // own colour, and the other half is fog, 128. All four corners are equally far, so the whole
  // face is even.
  device->SetRenderState(D3DRS_FOGSTART, floatBits(0.0f));
  device->SetRenderState(D3DRS_FOGEND, floatBits(10.0f));
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  const V face[4] = {{-1, 1, 5, 0xFF000000}, {1, 1, 5, 0xFF000000}, {-1, -1, 5, 0xFF000000}, {1, -1, 5, 0xFF000000}};
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, face, sizeof(V));
  Read();
  ExpectNear(32, 32, {128, 128, 128}, 4, "half way into linear fog");
}

TEST_F(GLDevice, PointSpritesScaleWithDistanceAndSpanTheTexture) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  Orthographic();
  // Four different texels, red and green above blue and white, so that a sprite mirrored either
  // way shows in the corner checks.
  IDirect3DTexture9* texture = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // The vertices have no texture coordinates; this state makes the texture span each point.
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  // The size is divided by the square root of A + B * d + C * d * d. A starts at 1 in Direct3D, so
  // it must be set to 0 here; with B at its default 0 and C at 1 the divisor is the distance
  // itself.
  device->SetRenderState(D3DRS_POINTSCALE_A, floatBits(0.0f));
  device->SetRenderState(D3DRS_POINTSCALE_C, floatBits(1.0f));
  device->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
  struct V {
    float x, y, z, size;
    D3DCOLOR c;
  };
  // 64 (viewport height) * 0.5 / distance 2 = 16 pixels.
  const V point[1] = {{0, 0, 2, 0.5f, 0xFFFFFFFF}};
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(V)), S_OK);
  Read();
  // The 16 pixels reach from about 24 to 40 around the centre at 32. Positions 26 and 37 fall into
  // different halves on each axis, and 22 is just outside.
  ExpectNear(26, 26, {255, 0, 0}, 3, "top left of the texture on top left");
  ExpectNear(37, 26, {0, 255, 0}, 3, "top right");
  ExpectNear(26, 37, {0, 0, 255}, 3, "bottom left");
  ExpectNear(37, 37, {255, 255, 255}, 3, "bottom right");
  ExpectNear(22, 32, {0, 0, 0}, 3, "outside the 16 pixels");
  texture->Release();
}

TEST_F(GLDevice, RendersIntoATextureAndReadsItBack) {
  IDirect3DTexture9* target = nullptr;
  // A texture that is drawn into needs the render target usage and the default pool; a managed one
  // cannot be a target.
  ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            S_OK);
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* back = nullptr;
  target->GetSurfaceLevel(0, &surface);
  // The back buffer is kept at hand because it has to be set as the target again further down.
  device->GetRenderTarget(0, &back);
  ASSERT_EQ(device->SetRenderTarget(0, surface), S_OK);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 32u);  // setting a target resets the viewport
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  Quad(0, 0, 32, 16, 0xFFFF0000);  // top half red
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
  ASSERT_EQ(device->GetRenderTargetData(surface, copy), S_OK);
  D3DLOCKED_RECT locked{};
  copy->LockRect(&locked, nullptr, 0);
  // Row 0 is the red top half and row 31 the blue rest, so a target stored bottom-up would swap
  // these two values.
  EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + 31 * locked.Pitch)[0] & 0xFFFFFF, 0xFFu);
  copy->UnlockRect();
  copy->Release();

  // Going back to the back buffer makes the viewport 64 by 64 again, by the same rule as checked
  // above.
  device->SetRenderTarget(0, back);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTexture(0, target);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Pixel centres lie on whole coordinates, so edges at -0.5 and 63.5 enclose exactly the 64
  // pixels, two for each of the 32 texels. Row 10 then reads texel row 5, in the red half, and row
  // 50 reads row 25, in the blue one.
  Quad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0xFFFFFFFF);
  Read();
  ExpectNear(10, 10, {255, 0, 0}, 3, "the texture's top on top");
  ExpectNear(10, 50, {0, 0, 255});
  device->SetTexture(0, nullptr);
  surface->Release();
  back->Release();
  target->Release();
}

// A windowed back buffer left at size 0 is the window's client area on the
// null device as on the GL one, so both take the same viewports.
TEST_F(GLDevice, NullDeviceOnAWindowTakesItsSizeAsTheGLDeviceDoes) {
  // The fixture's device is closed first because the loop creates devices of its own on the same
  // window. The pointer is set to nullptr so that TearDown does not release it twice.
  device->EndScene();
  device->Release();
  device = nullptr;
  IDirect3D9* null = Direct3DCreate9Null();
  ASSERT_NE(null, nullptr);
  for (IDirect3D9* object : {d3d, null}) {
    // Made anew in each round: CreateDevice writes the size it chose into the parameters, so a
    // shared set would give the second interface 64 by 64 and prove nothing.
    D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(0, 0, window);
    IDirect3DDevice9* made = nullptr;
    ASSERT_EQ(object->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &params, &made), S_OK);
    EXPECT_EQ(params.BackBufferWidth, kSize);
    EXPECT_EQ(params.BackBufferHeight, kSize);
    // A viewport has to lie within the target, so accepting one of the full window size shows that
    // the back buffer is really that large and not just reported so.
    const D3DVIEWPORT9 whole{0, 0, kSize, kSize, 0.0f, 1.0f};
    EXPECT_EQ(made->SetViewport(&whole), S_OK);
    made->Release();
  }
  null->Release();
}

// A 16-bit back buffer reads back into a system texture of its own format,
// as a screenshot of a 16-bit display mode does. The colours are exact in
// 5-6-5, so every channel must come back unchanged.
TEST_F(GLDevice, ReadsA16BitBackBufferIntoA16BitTexture) {
  // The fixture's device has another back buffer format, so it is replaced. Its surface goes
  // first, and both pointers are cleared so that a failure before the new device is made leaves
  // TearDown nothing stale.
  device->EndScene();
  readBack->Release();
  readBack = nullptr;
  device->Release();
  device = nullptr;
  D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(kSize, kSize, window);
  params.BackBufferFormat = D3DFMT_R5G6B5;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &params, &device), S_OK);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // 5-6-5 values (16, 40, 7) and (31, 0, 24), widened to eight bits.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF84A239, 1.0f, 0);
  device->BeginScene();
  // Five and six bits are widened by repeating their top bits below: 24 becomes 192 + 6 = 198,
  // which is 0xC6, and 40 becomes 160 + 2 = 162, which is 0xA2. Narrowing drops the repeated bits,
  // so the comparison below can be exact.
  Quad(0, 0, float(kSize), float(kSize) / 2, 0xFFFF00C6);  // top half
  device->EndScene();

  IDirect3DTexture9* copy = nullptr;
  // The copy does not convert between formats, so the destination has the back buffer's own 5-6-5.
  // The fixture's Read expects four bytes a pixel and does not fit here.
  ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_DYNAMIC, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            S_OK);
  IDirect3DSurface9* copySurface = nullptr;
  IDirect3DSurface9* back = nullptr;
  copy->GetSurfaceLevel(0, &copySurface);
  device->GetRenderTarget(0, &back);
  EXPECT_EQ(device->GetRenderTargetData(back, copySurface), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  // The pitch counts bytes, so the row offset is applied before the cast to 16-bit pixels.
  auto at = [&](UINT x, UINT y) {
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
  };
  EXPECT_EQ(at(0, 0), (31 << 11) | (0 << 5) | 24);
  // Row 31 is the last of the top half and row 32 the first below it, so these checks pin the
  // border as well as the corners.
  EXPECT_EQ(at(kSize - 1, kSize / 2 - 1), (31 << 11) | (0 << 5) | 24);
  EXPECT_EQ(at(0, kSize / 2), (16 << 11) | (40 << 5) | 7);
  EXPECT_EQ(at(kSize - 1, kSize - 1), (16 << 11) | (40 << 5) | 7);
  copy->UnlockRect(0);
  back->Release();
  copySurface->Release();
  copy->Release();
}

TEST_F(GLDevice, DrawsADxt1Texture) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  D3DLOCKED_RECT locked{};
  texture->LockRect(0, &locked, nullptr, 0);
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0x55, 0x55};  // red row, then blue rows
  // A DXT1 block of 8 bytes holds all 4 by 4 texels, so one copy fills the texture and the pitch
  // does not come into it.
  std::memcpy(locked.pBits, block, 8);
  texture->UnlockRect(0);
  device->SetTexture(0, texture);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Each texel covers 16 by 16 pixels: row 4 lies in the first texel row and row 40 in the third.
  Quad(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0xFFFFFFFF);
  Read();
  ExpectNear(10, 4, {255, 0, 0});
  ExpectNear(10, 40, {0, 0, 255});
  texture->Release();
}

TEST_F(GLDevice, RunsAssembledPixelShadersOfEachVersionWithFogAfterThem) {
  IDirect3DTexture9* texture = MakeTexture(1, 1, {0x808040FF});
  device->SetTexture(0, texture);
  // The same program in three dialects, texture times vertex colour, so each must give the 64, 32,
  // 128 of the modulate stage.
  const char* programs[] = {
      "ps.1.1\ntex t0\nmul r0, t0, v0\n",
      "ps.1.4\ntexld r0, t0\nmul r0, r0, v0\n",
      "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n",
  };
  for (const char* text : programs) {
    // The assembler turns the text into GLSL and a version token; these are packed into the DWORD
    // stream that CreatePixelShader takes in place of bytecode. On failure the messages go into
    // the test's output.
    d3dx::AssembledPixelShader assembled;
    std::string messages;
    ASSERT_TRUE(d3dx::AssemblePixelShader(text, assembled, messages)) << text << messages;
    std::vector<DWORD> packed = PackPixelShaderProgram(assembled.versionToken, assembled.glsl);
    IDirect3DPixelShader9* shader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(packed.data(), &shader), S_OK) << text;
    device->SetPixelShader(shader);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Quad(0, 0, kSize, kSize, 0xFF808080);
    Read();
    ExpectNear(10, 10, {64, 32, 128}, 3, text);
    // The shader is taken off the device before its reference is released, and the next round
    // starts without one.
    device->SetPixelShader(nullptr);
    shader->Release();
  }
  // Fog comes after the shader: pre-transformed vertices fog by 1 / rhw.
  d3dx::AssembledPixelShader assembled;
  std::string messages;
  ASSERT_TRUE(d3dx::AssemblePixelShader(programs[0], assembled, messages));
  std::vector<DWORD> packed = PackPixelShaderProgram(assembled.versionToken, assembled.glsl);
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(packed.data(), &shader), S_OK);
  device->SetPixelShader(shader);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0x00FFFFFF);
  device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGSTART, floatBits(0.0f));
  // With 1 / rhw = 1, fog from 0 to 2 leaves (2 - 1) / 2, half of the shader's colour, mixed with
  // white: (64 + 255) / 2 = 160, (32 + 255) / 2 = 144 and (128 + 255) / 2 = 192. Fog applied
  // before the shader would not give these values.
  device->SetRenderState(D3DRS_FOGEND, floatBits(2.0f));
  Quad(0, 0, kSize, kSize, 0xFF808080);  // rhw 1: half way
  Read();
  ExpectNear(10, 10, {160, 144, 192}, 4, "fogged shader output");
  device->SetPixelShader(nullptr);
  shader->Release();
  texture->Release();
}

TEST_F(GLDevice, BuffersUploadTheirDirtyRangesAndDrawWithABaseVertex) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(
      device->CreateVertexBuffer(8 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, 0x1C4, D3DPOOL_MANAGED, &vertices, nullptr),
      S_OK);
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &indices, nullptr), S_OK);
  // Locks and writes just four vertices from the given one, so each call marks a quarter-kilobyte
  // range at most as changed and leaves the rest of the buffer alone. The lock's offset and size
  // are in bytes, not vertices.
  auto fill = [&](UINT first, float x0, float x1, D3DCOLOR colour) {
    TLVertex* v = nullptr;
    vertices->Lock(first * sizeof(TLVertex), 4 * sizeof(TLVertex), reinterpret_cast<void**>(&v), 0);
    v[0] = {x0, 0, 0.5f, 1, colour, 0, 0, 0};
    v[1] = {x1, 0, 0.5f, 1, colour, 0, 0, 0};
    v[2] = {x0, 64, 0.5f, 1, colour, 0, 0, 0};
    v[3] = {x1, 64, 0.5f, 1, colour, 0, 0, 0};
    vertices->Unlock();
  };
  fill(0, 0, 32, 0xFFFF0000);
  fill(4, 32, 64, 0xFF00FF00);
  uint32_t* index = nullptr;
  indices->Lock(0, 0, reinterpret_cast<void**>(&index), 0);
  // Both triangles run clockwise, 0 1 2 and 2 1 3, so the default culling keeps them.
  const uint32_t quad[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(index, quad, sizeof quad);
  indices->Unlock();
  device->SetFVF(0x1C4);
  device->SetStreamSource(0, vertices, 0, sizeof(TLVertex));
  device->SetIndices(indices);
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // The indices are the same as in the draw before; the base vertex 4 is added to each, so 0 to 3
  // reach vertices 4 to 7, the right half.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), S_OK);
  Read();
  ExpectNear(10, 10, {255, 0, 0});
  ExpectNear(50, 10, {0, 255, 0});
  // Only the right half changes; the upload must carry it.
  fill(4, 32, 64, 0xFF0000FF);
  // The left half is not drawn again, so its red is what the first draw left on the target; the
  // right half has to show the blue written after the buffer had already been used.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), S_OK);
  Read();
  ExpectNear(50, 10, {0, 0, 255});
  ExpectNear(10, 10, {255, 0, 0});
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vertices->Release();
  indices->Release();
}

TEST_F(GLDevice, PlainDrawsOfABufferLockedWholeSendEachPartTheyDraw) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  IDirect3DVertexBuffer9* vertices = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(12 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x1C4,
                                       D3DPOOL_DEFAULT, &vertices, nullptr),
            S_OK);
  device->SetFVF(0x1C4);
  device->SetStreamSource(0, vertices, 0, sizeof(TLVertex));
  // Three strips side by side, rewritten in one whole lock per frame and
  // drawn middle first, then left, then right.
  auto frame = [&](D3DCOLOR left, D3DCOLOR middle, D3DCOLOR right) {
    TLVertex* v = nullptr;
    // Discard gives up the old contents, so all 12 vertices have to be written again under this
    // lock. A failed ASSERT leaves the lambda, not the test.
    ASSERT_EQ(vertices->Lock(0, 0, reinterpret_cast<void**>(&v), D3DLOCK_DISCARD), S_OK);
    const D3DCOLOR colours[3] = {left, middle, right};
    for (int q = 0; q < 3; ++q) {
      // The strips cover x 0 to 20, 20 to 40 and 40 to 60, so the checks at 10, 30 and 50 stand in
      // the middle of each.
      const float x0 = 20.0f * q, x1 = x0 + 20.0f;
      v[q * 4 + 0] = {x0, 0, 0.5f, 1, colours[q], 0, 0, 0};
      v[q * 4 + 1] = {x1, 0, 0.5f, 1, colours[q], 0, 0, 0};
      v[q * 4 + 2] = {x0, 64, 0.5f, 1, colours[q], 0, 0, 0};
      v[q * 4 + 3] = {x1, 64, 0.5f, 1, colours[q], 0, 0, 0};
    }
    vertices->Unlock();
    // The draws need vertices 4 to 7, then 0 to 3, then 8 to 11. Starting in the middle catches a
    // device that sends data from the first range drawn onwards and misses what lies before it.
    for (UINT q : {1u, 0u, 2u}) ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, q * 4, 2), S_OK);
    Read();
  };
  frame(0xFFFF0000, 0xFF00FF00, 0xFF0000FF);
  ExpectNear(10, 10, {255, 0, 0});
  ExpectNear(30, 10, {0, 255, 0});
  ExpectNear(50, 10, {0, 0, 255});
  // Every strip changes colour, so a part still held from the first frame would show in one of the
  // checks.
  frame(0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFF00);
  ExpectNear(10, 10, {255, 255, 255});
  ExpectNear(30, 10, {255, 0, 255});
  ExpectNear(50, 10, {255, 255, 0});
  device->SetStreamSource(0, nullptr, 0, 0);
  vertices->Release();
}

TEST_F(GLDevice, PresentsAndNamesTheRenderer) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  // Present is not allowed between BeginScene and EndScene, so the scene opened in SetUp is closed
  // first.
  device->EndScene();
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  D3DADAPTER_IDENTIFIER9 id{};
  d3d->GetAdapterIdentifier(0, 0, &id);
  EXPECT_GT(std::strlen(id.Description), 0u);
  D3DCAPS9 caps{};
  device->GetDeviceCaps(&caps);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  // An exact value, not a minimum: the caps must report eight lights whatever the GL driver
  // offers.
  EXPECT_EQ(caps.MaxActiveLights, 8u);
  // Opens a scene again, the state in which SetUp hands over the device.
  device->BeginScene();
}

}  // namespace
