// Shared by the render-root tests: a planet-system environment switch and the
// end of a root and its device.
#pragma once

#include "render/RE_BuffersManager.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"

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

// Frees gEngine at once; the device stays with whoever holds it.
inline void FreeEngine() {
  gEngine->Free();
  gDestroyManager->Process();
}

// Frees gEngine at once, then the device and the Direct3D object.
inline void FreeEngineAndDevice() {
  FreeEngine();
  gD3DDevice->Release();
  gD3D->Release();
  gD3DDevice = nullptr;
  gD3D = nullptr;
}

// Frees gEngine, then what the start-up's render managers made, then the
// device and the Direct3D object.
inline void FreeEngineManagersAndDevice() {
  if (gPostEffectController) gPostEffectController->Free();
  gPostEffectController = nullptr;
  gEngine->Free();
  gDestroyManager->Process();
  RE_SetPixelShader(nullptr);  // the cache must not outlive the shaders
  if (gShadersManager) {
    for (ShaderClass* shader : gShadersManager->Shaders()) shader->Free();
    delete gShadersManager;
    gShadersManager = nullptr;
  }
  delete gMaterialMan;
  gMaterialMan = nullptr;
  RE_ClearTextureCache();
  if (gTextureManager) gTextureManager->Free();
  RE_ForgetStreamCache();
  delete gBuffersManager;
  gBuffersManager = nullptr;
  gD3DDevice->Release();
  gD3D->Release();
  gD3DDevice = nullptr;
  gD3D = nullptr;
}

}  // namespace vesk_test
