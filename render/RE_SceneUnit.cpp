/*
 * Registers a scene with the updater and lets its tree tick only if the scene was transformed in
 * the render frame just before.
 */
#include "render/RE_SceneUnit.h"

#include "core/Logs.h"
#include "render/RE_Counters.h"
#include "render/RE_RenderManagers.h"

namespace {

int64_t currentRenderFrame() {
  return gRenderFrameCounter ? static_cast<int64_t>(gRenderFrameCounter->GetFrame()) : 0;
}

}  // namespace

void SceneClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_ROOT);
  gUpdaterManager->Register(this);
  transformFrame_ = -1;
}

void SceneClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  transformFrame_ = currentRenderFrame();
  TBaseRenderUnit::SmartTransform(parentMatrix);
}

TBaseRenderUnit* SceneClass::CreateCopy(TBRUClass, TBaseRenderUnit*) {
  ReportError("SceneClass.CreateCopy: not supported", "mhl");
  return nullptr;
}

// Transformed in frame 7, the scene ticks while the counter reads 8 and stops at 9 unless
// transformed again.
void SceneClass::UpdaterTick(float dt) {
  if (gRenderPause && gRenderPause->IsPaused()) return;
  // Transformed while the previous frame was drawn: the scene is shown.
  if (currentRenderFrame() == transformFrame_ + 1) TickTree(dt);
}
