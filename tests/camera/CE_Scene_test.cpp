// A scene on the OpenGL device (Mesa under the test command's X server): a
// unit moved by its physics unit, drawn with the view and projection the
// camera sets, read back from the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "camera/CE_Camera.h"
#include "core/Core.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_D3D.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/Devices.h"

using namespace vesk_test;

namespace {

constexpr UINT kSize = 64;
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct Vertex {
  float x, y, z;
  D3DCOLOR colour;
};

struct Spot {
  int count = 0;
  float meanX = 0.0f;  // pixels from the left edge
};

class CameraScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrepareGL()) GTEST_SKIP() << "no display";
    gl_ = std::make_unique<GLDevice>(kSize, kSize, D3DFMT_D24S8);
    ASSERT_EQ(gl_->Result(), S_OK);
    gl_->Install();
    device = gl_->Device();
    ASSERT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
              S_OK);
    camera.reset(new CameraClass("generic"));
    camera->SetViewportSize(kSize, kSize);
    camera->SetPosition(D3DXVECTOR3(0, 0, 0));
    camera->SetTarget(D3DXVECTOR3(100, 0, 0));
    camera->SetFOV(60.0f);  // sets the view and projection on the device
  }

  void TearDown() override {
    camera.reset();
    if (readBack) readBack->Release();
    gl_.reset();
  }

  // Draws the triangles in world coordinates through `world`, one-sided as
  // the engine's materials do (clockwise culling), and reads the red pixels.
  Spot DrawAndFindRed(const std::vector<Vertex>& triangles, const D3DMATRIX& world) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetFVF(kFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(triangles.size() / 3), triangles.data(),
                            sizeof(Vertex));
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &back), S_OK);
    EXPECT_EQ(device->GetRenderTargetData(back, readBack), S_OK);
    back->Release();
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    Spot spot;
    float sumX = 0.0f;
    for (UINT y = 0; y < kSize; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < kSize; ++x)
        if (((row[x] >> 16) & 0xFF) > 128) ++spot.count, sumX += x;
    }
    readBack->UnlockRect();
    if (spot.count) spot.meanX = sumX / spot.count;
    return spot;
  }

  std::unique_ptr<GLDevice> gl_;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* readBack = nullptr;
  EngineObjectPtr<CameraClass> camera;
};

constexpr D3DCOLOR kRed = 0xFFFF0000;

// A square of side 2h in a unit's X-Z plane, wound counter-clockwise as
// seen from its +Y side, where its X axis points to the viewer's left.
std::vector<Vertex> SquareFacingPlusY(float h) {
  return {{h, 0, -h, kRed}, {-h, 0, -h, kRed}, {-h, 0, h, kRed}, {h, 0, -h, kRed}, {-h, 0, h, kRed}, {h, 0, h, kRed}};
}

TEST_F(CameraScene, FacesWoundCounterClockwiseOnScreenSurviveTheEnginesCulling) {
  // At x = 100 the camera looks at the square's face from −X; seen from the
  // eye, +Y is to the left and +Z up. Counter-clockwise as seen: left-bottom,
  // right-bottom, right-top.
  const std::vector<Vertex> seenCounterClockwise = {{100, 10, -10, kRed}, {100, -10, -10, kRed}, {100, -10, 10, kRed}};
  EXPECT_GT(DrawAndFindRed(seenCounterClockwise, IdentityMatrix).count, 0);
  const std::vector<Vertex> seenClockwise = {{100, 10, -10, kRed}, {100, -10, 10, kRed}, {100, -10, -10, kRed}};
  EXPECT_EQ(DrawAndFindRed(seenClockwise, IdentityMatrix).count, 0);
}

TEST_F(CameraScene, UnitPushedTowardPlusYCrossesTheScreenFromRightToLeft) {
  EngineObjectPtr<TestOwner> owner(new TestOwner);
  EngineObjectPtr<TestRoll> roll(new TestRoll);
  owner->params = ShipParams(PH_KIND_MISSILE);
  owner->position = Vec3dMake(100, -20, 0);
  EngineObjectPtr<TestPhysicUnit> unit(new TestPhysicUnit(*owner, *roll));
  unit->push = D3DXVECTOR3(0, 400, 0);

  // The missile turns its X axis along its velocity (+Y), so its +Y side
  // (world −X) faces the eye.
  const std::vector<Vertex> square = SquareFacingPlusY(4);

  for (float step : PhysicsSubSteps(100)) unit->Step(step);
  const Spot first = DrawAndFindRed(square, owner->WorldMatrix());
  for (float step : PhysicsSubSteps(300)) unit->Step(step);
  const Spot second = DrawAndFindRed(square, owner->WorldMatrix());

  ASSERT_GT(first.count, 0);
  ASSERT_GT(second.count, 0);
  EXPECT_GT(first.meanX, kSize / 2.0f) << "−Y is on the right of the mirrored view";
  EXPECT_LT(second.meanX, kSize / 2.0f) << "at y = +9 it is left of the middle";
  EXPECT_LT(second.meanX, first.meanX - 8.0f) << "moving toward +Y moves left";
  EXPECT_NEAR(owner->position.y, 8.96, 0.05) << "the physics unit moved it, its speed capped at 100";
}

}  // namespace
