// Render-ops component of a root unit: the shared sprite renderers of its
// scene, made under the root on first request and reached by every effect
// through the root.
#pragma once

#include <cstdint>

#include "render/RE_Clam.h"
#include "render/RE_UnitComponents.h"

class TBaseRenderUnit;
class IRendererOps;

class RenderOpsClass : public ClamClass, public IRenderOps {
 public:
  explicit RenderOpsClass(TBaseRenderUnit* carrier);

  // The distance-sorted renderer, made with its four sprite renderers on the
  // first call; every kind of sprite goes to it.
  IRendererOps* GetSpritesRenderer(int32_t kind) override;
  void ClearRenderers() override;
  ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) override;  // empty: renderers are not shared
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  // The renderers are children of the carrier and go with its tree.
  void Free() override;

  IRendererOps* Burst() const { return burst_; }
  IRendererOps* SmokeAlpha() const { return smokeAlpha_; }
  IRendererOps* SmokeBlend() const { return smokeBlend_; }
  IRendererOps* Lamp() const { return lamp_; }
  IRendererOps* DistanceSorted() const { return distanceSorted_; }

 private:
  IRendererOps* makeSpriteRenderer(const char* name);
  void forgetRenderers();

  TBaseRenderUnit* carrierUnit_;
  IRendererOps* burst_ = nullptr;
  IRendererOps* smokeAlpha_ = nullptr;
  IRendererOps* smokeBlend_ = nullptr;
  IRendererOps* lamp_ = nullptr;
  IRendererOps* distanceSorted_ = nullptr;
};

// Installs the render-ops maker of the render units (at the render core's start-up).
void RE_InstallRenderOps();
