/*
 * Brings up the render side in dependency order and forwards the frame steps to the Direct3D
 * device. Initialize must have succeeded before a scene is begun, ended or presented, since those
 * steps use the global device unchecked.
 */
#include "render/RE_CoreRender.h"

#include "render/RE_BuffersManager.h"
#include "render/RE_Counters.h"
#include "render/RE_Materials.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"

void CoreRenderClass::Initialize(HWND window) {
  RE_ClearTextureCache();
  RE_CreateCounters();
  RE_CreateTextureManager();
  RE_CreateBuffersManager();
  routine_.RE_InitDevices(window);
  // These managers come after RE_InitDevices because the shader manager is handed the device
  // pointer by then created. The null checks keep existing managers on a second call.
  if (!gShadersManager) gShadersManager = new ShadersManagerClass(gD3DDevice, PixelShaderClass::Make);
  if (!gMaterialMan) gMaterialMan = new MaterialManClass();
  // No render root yet: the controller picks shaders, and no pass is switched.
  if (!gPostEffectController) gPostEffectController = new PostEffectControllerClass(nullptr);
}

void CoreRenderClass::BeginScene() {
  gD3DDevice->BeginScene();
  gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
}

void CoreRenderClass::EndScene() {
  gD3DDevice->EndScene();
}

void CoreRenderClass::Present() {
  gD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void CoreRenderClass::NextFrame() {
  if (gRenderFrameCounter) gRenderFrameCounter->NextFrame();
}

void RE_InstallCoreRender() {
  // Built on the first call and kept until the program exits; a core already installed is left in
  // place.
  static CoreRenderClass coreRender;
  if (!gCoreRender) gCoreRender = &coreRender;
}
