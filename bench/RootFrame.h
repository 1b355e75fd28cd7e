// One frame of the render root as the core runs it, on the device the
// benchmark installed: transform, tick (16 ms), draw, present.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace bench_support {

inline void DrawRootFrame() {
  gEngine->SmartTransform(nullptr);
  gEngine->TickTree(16.0f);
  gEngine->BeginScene();
  gEngine->RenderFrame();
  gEngine->EndScene();
  gEngine->Present();
  gRenderFrameCounter->NextFrame();
}

}  // namespace bench_support
