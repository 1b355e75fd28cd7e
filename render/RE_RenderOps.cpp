/*
 * Makes a scene's sprite renderers on first demand and keeps unowned links to them. Four named
 * renderers are created under the carrier unit and handed to a distance-sorted one, which is what
 * callers receive. Each is linked to this component, so that Message can drop a pointer when its
 * renderer ends.
 */
#include "render/RE_RenderOps.h"

#include "platform/PL_Random.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_ROManager.h"
#include "render/RE_Sprites.h"

RenderOpsClass::RenderOpsClass(TBaseRenderUnit* carrier) : ClamClass(carrier), carrierUnit_(carrier) {}

IRendererOps* RenderOpsClass::makeSpriteRenderer(const char* name) {
  SpritesRendererClass* renderer = SpritesRendererClass::Create(carrierUnit_, name);
  LinkSubscriber(renderer);
  return renderer;
}

IRendererOps* RenderOpsClass::GetSpritesRenderer(int32_t) {
  // This pointer is set last, so finding it set means the setup below has already run.
  if (distanceSorted_) return distanceSorted_;
  burst_ = makeSpriteRenderer("fx_burst");
  smokeBlend_ = makeSpriteRenderer("fx_smoke_blend");
  lamp_ = makeSpriteRenderer("fx_lamp");
  auto* smokeAlpha = static_cast<SpritesRendererClass*>(makeSpriteRenderer("fx_smoke_alpha"));
  // The random part varies the sort order slightly between scenes: a draw of 0.5 gives 3.1495.
  smokeAlpha->SetSortOrder(3.1f + static_cast<float>(EffectRandom()) * 0.099f);
  smokeAlpha_ = smokeAlpha;
  SpritesRendererDRClass* sorted =
      SpritesRendererDRClass::Create(carrierUnit_, burst_, smokeBlend_, lamp_, smokeAlpha_);
  LinkSubscriber(sorted);
  distanceSorted_ = sorted;
  return distanceSorted_;
}

void RenderOpsClass::ClearRenderers() {
  // The links are null until the first request and after a renderer has gone.
  for (IRendererOps* renderer : {burst_, smokeAlpha_, smokeBlend_, lamp_, distanceSorted_})
    if (renderer) renderer->Clear();
}

ICreateCopy* RenderOpsClass::CreateCopy(TBaseRenderUnit* newCarrier) {
  return new RenderOpsClass(newCarrier);
}

void RenderOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    RE_ClearIfSameObject(sender, burst_);
    RE_ClearIfSameObject(sender, smokeAlpha_);
    RE_ClearIfSameObject(sender, smokeBlend_);
    RE_ClearIfSameObject(sender, lamp_);
    RE_ClearIfSameObject(sender, distanceSorted_);
  }
  ClamClass::Message(sender, msg, param);
}

void RenderOpsClass::forgetRenderers() {
  burst_ = smokeAlpha_ = smokeBlend_ = lamp_ = distanceSorted_ = nullptr;
}

void RenderOpsClass::Free() {
  // Links are dropped before the base teardown, so a call arriving during it reaches no renderer.
  forgetRenderers();
  ClamClass::Free();
}

void RE_InstallRenderOps() {
  gRenderUnitMakers.renderOps = [](TBaseRenderUnit* unit) -> IRenderOps* { return new RenderOpsClass(unit); };
}
