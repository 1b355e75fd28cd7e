/*
 * Draws a unit's own render objects under per-unit fog and clip-plane switches, and lets a unit
 * act as the root of a small scene with its own viewport. RE_InitViewportUnit gives such a root
 * its flags and viewport index; RenderToViewport then draws the subtree through render group 2 and
 * puts the root viewport back. The ambient colour, fog switch and clear switch live in the unit
 * and travel with CreateCopy when the copy is of this class too.
 */
#include "models/CM_Multirole.h"

#include "core/Logs.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"

namespace {

constexpr uint64_t kSubObjectFlags = BRU_RENDERDELAY | BRU_MULTIROLE;
constexpr uint64_t kViewportRootFlags = BRU_VIEWPORTROOT | BRU_MULTIROLE;
constexpr float kViewportRootSortOrder = 1000000.0f;
constexpr int16_t kViewportRenderGroup = 2;

DWORD deviceRenderState(D3DRENDERSTATETYPE state) {
  DWORD value = 0;
  // Without a device the answer stays 0, so callers get a defined value to put back later.
  if (gD3DDevice) gD3DDevice->GetRenderState(state, &value);
  return value;
}

// Sets the unit's flag set 1 to exactly `flags`.
void setFlags(TBaseRenderUnit* unit, uint64_t flags) {
  // Clearing everything first also drops flags that Setup had put in set 1, so flags meant to last
  // must be set after this call.
  unit->_Clear(~uint64_t{0});
  unit->_Set(flags);
}

}  // namespace

void MultiroleBRUClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("Multirole BRU");
  _Set(BRU_MULTIROLE);
  ambientColour_ = 0;
  fogOff_ = false;
}

void MultiroleBRUClass::InitFlags() {
  setFlags(this, kSubObjectFlags);
}

void MultiroleBRUClass::RenderSelf() {
  const bool noClipPlanes = _Is2(BRU2_NOCLIPPLANE);
  // The device's value is read before the planes go off and written back at the end, so later
  // units keep their clipping.
  const DWORD clipPlanes = noClipPlanes ? deviceRenderState(D3DRS_CLIPPLANEENABLE) : 0;
  if (noClipPlanes) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  if (_Is2(BRU2_SELFTRANSFORM)) {
    const D3DXMATRIX world = WorldMatrix();
    SmartTransform(&world);
  }
  if (_Is(BRU_RENDERDELAY) && RenderDelayPassed()) {
    if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
    SetupLights(GetLightMask());
    const DWORD fog = fogOff_ ? deviceRenderState(D3DRS_FOGENABLE) : 0;
    if (fogOff_) RE_SetRenderState(D3DRS_FOGENABLE, 0);
    SetRenderStates();
    if (const std::vector<TRenderObject*>* ros = ROList())
      for (TRenderObject* ro : *ros) {
        // Visibility is tested again before each object, so a unit hidden while its list is being
        // drawn stops there.
        if (!_Is(BRU_VISIBLE)) break;
        if (ro) ro->Render();
      }
    ResetLights();
    if (fogOff_) RE_SetRenderState(D3DRS_FOGENABLE, fog);
  }
  if (noClipPlanes) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, clipPlanes);
}

void MultiroleBRUClass::RestoreRenderStates() {
  TBaseRenderUnit::RestoreRenderStates();
  if (_Is(BRU_VIEWPORTROOT)) RE_SetRenderState(D3DRS_AMBIENT, 0);
}

TBaseRenderUnit* MultiroleBRUClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  // The copy may be of another class, as cls decides it; the cast then gives null and these fields
  // are skipped.
  if (auto* copy = dynamic_cast<MultiroleBRUClass*>(copyUnit)) {
    copy->ambientColour_ = ambientColour_;
    copy->fogOff_ = fogOff_;
    copy->clearsTarget_ = clearsTarget_;
  }
  return copyUnit;
}

void MultiroleBRUClass::RenderToViewport() {
  if (!gEngine) {
    ReportError("MultiroleBRUClass.RenderToViewport: no render root: " + GetDebugName(), "mhl");
    return;
  }
  SetRenderGroupTree(kViewportRenderGroup);
  TViewportClass* viewports = gEngine->GetViewports();
  // The viewport must be current before the clears, because Direct3D clears within the current
  // viewport.
  viewports->Apply(GetViewportIndex());
  if (!_Is2(BRU2_SHIPPREVIEW) && clearsTarget_) viewports->ClearTarget(0);
  viewports->ClearZBuffer(1.0f);
  SetupLights(4);
  RE_SetRenderState(D3DRS_AMBIENT, ambientColour_);
  SmartTransform(nullptr);
  // Both passes are listed, opaque ahead of blend, before ExecuteRenderList runs, and the ambient
  // colour and lamps must already be set by then.
  RenderInList(kViewportRenderGroup, RENDER_PASS_OPAQUE);
  RenderInList(kViewportRenderGroup, RENDER_PASS_BLEND);
  gEngine->ExecuteRenderList();
  RE_SetRenderState(D3DRS_AMBIENT, 0);
  gEngine->ApplyRootViewport();
  ResetLights();
}

void RE_InitViewportUnit(TBaseRenderUnit* unit, TBaseRenderUnit* owner, uint32_t lowFlags2, uint32_t highFlags2) {
  setFlags(unit, kViewportRootFlags);
  // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 with low 0x800000 gives 0x100800000.
  unit->_Set2((uint64_t{highFlags2} << 32) | lowFlags2);
  if (owner) unit->SetViewportIndex(owner->GetViewportIndex());
  unit->SetSortOrder(kViewportRootSortOrder);
  unit->SetRenderGroupTree(kViewportRenderGroup);
}

void RE_SetVideoEvent(TBaseRenderUnit* unit, IEngineObject* event) {
  if (!unit) return;
  std::vector<TBaseRenderUnit*> carriers = unit->GetBRUListWithFlag(BRU_VIDEOCARRIER);
  if (carriers.empty()) return;
  auto* carrier = dynamic_cast<IVideoCarrier*>(carriers.front());
  IZkVideoRenderer* video = nullptr;
  if (carrier) carrier->GetVideoRenderer(video);
  if (video) video->SetEndEvent(event);
}

void CM_InstallMultirole() {
  gRenderUnitMakers.nullUnit = [](TBaseRenderUnit* parent) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<MultiroleBRUClass>(parent);
  };
}
