// Sprite clients and a camera for the sprite renderers' tests and bench: a
// sprite at a place with a texture, colour, size and material type, and a
// camera at an eye looking along a direction through an orthographic
// projection one unit a pixel, mirrored left to right as the game camera's
// projection is (so the world's right lies on the screen's left).
#pragma once

#include <string>

#include "core/EngineObject.h"
#include "core/VectorLib.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_D3D.h"
#include "render/RE_Sprites.h"
#include "render/RE_Viewport.h"

namespace vesk_test {

class TestSprite : public TEngineObject, public ISpriteRender {
 public:
  TestSprite(const D3DXVECTOR3& at, int32_t type, IZkTexture* texture = nullptr, D3DCOLOR colour = 0xFFFFFFFF,
             float size = 1.0f)
      : position(at), materialType(type), texture(texture), colour(colour), size(size) {
    D3DXMatrixTranslation(&billboard, at.x, at.y, at.z);
  }

  std::string GetName() override { return name; }
  float GetSize() override { return size; }
  void GetTexture(IZkTexture*& out) override { out = texture; }
  void GetPosition(D3DVECTOR& out) override { out = position; }
  D3DCOLOR GetColor() override { return colour; }
  const D3DXMATRIX& GetBillboardMatrix() override { return billboard; }
  void SetCameraDistance(float d) override { distance = d; }
  float GetCameraDistance() override { return distance; }
  int32_t GetMaterialType() override { return materialType; }

  std::string name;
  D3DXVECTOR3 position;
  int32_t materialType;
  IZkTexture* texture;
  D3DCOLOR colour;
  float size;
  D3DXMATRIX billboard;
  float distance = -1.0f;
};

class TestCamera : public TEngineObject, public ICameraPosition, public IViewportCamera {
 public:
  TestCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction) : eye(eye), direction(direction) {}

  void GetPosition(D3DVECTOR& out) override { out = eye; }
  void GetDirection(D3DVECTOR& out) override { out = direction; }
  void GetUpVector(D3DVECTOR& out) override { out = up; }
  void GetTarget(D3DVECTOR& out) override { out = eye + direction; }
  void GetVelocity(D3DVECTOR& out) override { out = D3DXVECTOR3(); }
  void SetPosition(const D3DVECTOR& v) override { eye = v; }
  void SetDirection(const D3DVECTOR& v) override { direction = v; }
  void SetTarget(const D3DVECTOR&) override {}
  void SetUpVector(const D3DVECTOR& v) override { up = v; }
  float GetLookAtDistance() override { return 1.0f; }
  float GetFOV() override { return 60.0f; }
  void SetDeviceTransforms(float nearPlane, float farPlane) override {
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 at = eye + direction;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixOrthoLH(&projection, -width, height, nearPlane, farPlane);
    gD3DDevice->SetTransform(D3DTS_VIEW, &view);
    gD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
  }
  void SetViewportSize(float w, float h) override { width = w, height = h; }

  D3DXVECTOR3 eye;
  D3DXVECTOR3 direction;
  D3DXVECTOR3 up{0.0f, 1.0f, 0.0f};
  float width = 64.0f;
  float height = 64.0f;
};

}  // namespace vesk_test
