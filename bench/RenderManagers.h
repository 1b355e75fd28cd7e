// The texture and buffer managers a benchmark made go, with the caches that
// point into them.
#pragma once

#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_TextureManager.h"

namespace bench_support {

inline void FreeRenderManagers() {
  if (gTextureManager) {
    RE_ClearTextureCache();
    gTextureManager->Free();
    gTextureManager = nullptr;
  }
  if (gBuffersManager) {
    RE_ForgetStreamCache();
    delete gBuffersManager;
    gBuffersManager = nullptr;
  }
}

}  // namespace bench_support
