// Shared by the render-root tests: a planet-system environment switch and the
// end of a root and its device.
#pragma once

#include "render/RE_Engine.h"

namespace vesk_test {

// With an environment every unit of the root's tree may be queued.
inline void SetEnvironment(bool present) {
  RE_GetEnvironment = present ? [](TBaseRenderUnit*& unit) {
    unit = gEngine;
    return true;
  }
                              : [](TBaseRenderUnit*& unit) {
                                  unit = nullptr;
                                  return false;
                                };
}

// Frees gEngine at once, then the device and the Direct3D object.
inline void FreeEngineAndDevice() {
  gEngine->Free();
  gDestroyManager->Process();
  gD3DDevice->Release();
  gD3D->Release();
  gD3DDevice = nullptr;
  gD3D = nullptr;
}

}  // namespace vesk_test
