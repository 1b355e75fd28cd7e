// The render core's side of the program's start-up and frame: the device
// from config.bin, the texture manager, shader cache and post-effect
// controller at start-up, and a cleared, presented back buffer every frame.
// The render root takes over the scene steps when it is wired in.
#pragma once

#include "core/Core.h"
#include "render/RE_D3D.h"

class CoreRenderClass : public ICoreRender {
 public:
  void Initialize(HWND window) override;
  void BeginScene() override;  // also clears the target and depth buffer
  void RenderFrame() override {}
  void ApplyRootViewport() override {}
  void EndScene() override;
  void Present() override;
  void NextFrame() override;
  void SortRootChildren() override {}
  void SmartTransform(TBaseRenderUnit*) override {}
  void UpdateUpdaters(float) override {}
  void TickTree(float) override {}
  void StopCapture() override {}
  void ReleaseDevices() override { D3DRoutineClass::ReleaseDevices(); }

  D3DRoutineClass& Routine() { return routine_; }

 private:
  D3DRoutineClass routine_;
};

// Puts the render core into gCoreRender (once); the program calls it before
// the start-up.
void RE_InstallCoreRender();
