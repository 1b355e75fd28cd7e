#include "models/CM_Cursor.h"

#include "core/Geometry.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_Engine.h"

namespace {

// The centre of the interface's virtual 1024 x 768 screen.
constexpr float kScreenCentreX = 512.0f;
constexpr float kScreenCentreY = 384.0f;

}  // namespace

void CursorClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Clear(BRU_OPAQUE | BRU_BLEND);
  SetName("cursor");
  IGameInterface* game = nullptr;
  GetGameInterface(game);
}

// The game camera is not made yet: the cursor follows the camera of its
// viewport, the root's main one. The ray through the screen centre is the
// view direction whatever the projection.
void CursorClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  if (auto* camera = dynamic_cast<ICameraPosition*>(GetCamera())) {
    D3DXVECTOR3 eye, direction, up, farPoint;
    camera->GetPosition(eye);
    camera->GetDirection(direction);
    camera->GetUpVector(up);
    ScreenPointToRay(farPoint, eye, direction, up, kScreenCentreX, kScreenCentreY, IdentityMatrix);
    SetPosition(farPoint);
    SetWorldPosition(farPoint);
  }
  TBaseRenderUnit::SmartTransform(parentMatrix);
}

bool CursorClass::DiscardBRU() {
  // Only the clean-up discards a unit it found marked; a cursor discarded
  // with its parent, or away from the root, goes for good.
  if (!_Is(BRU_DISCARDED) || !gEngine || Parent() != gEngine) return TBaseRenderUnit::DiscardBRU();
  _Clear(BRU_DISCARDED);
  gEngine->AddChild(this);
  return false;
}

void CM_InstallCursor() {
  gRenderUnitMakers.cursor = [](TBaseRenderUnit* root) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<CursorClass>(root);
  };
}
