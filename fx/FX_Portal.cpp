/*
 * Runs a gate through opening, a looping open phase and closing, on a clock that Tick advances.
 * SetUp builds the gate from its model and takes the phase times from the animation; CreateCopy
 * hands these on, and SetFromDescStruct places the gate. Each Tick turns the clock into a fraction
 * of the whole length, from which placeParts poses the parts. RenderSelf sets a clip plane at the
 * entry point, and RestoreRenderStates turns it off again. Units sent to the gate wait until
 * closing ends and are then adopted.
 */
#include "fx/FX_Portal.h"

#include <cmath>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "fx/FX_Lua.h"
#include "models/CM_Multirole.h"
#include "models/CM_Parser.h"
#include "models/CM_TreeManager.h"
#include "models/CM_VEffectRows.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_UnitComponents.h"

namespace {

constexpr uint64_t kPortalHighFlag = 8ull << 32;
constexpr uint64_t kChildTransformSkip = 0x4;  // units passing through keep their own placement
constexpr float kFramesPerSecond = 30;
constexpr uint64_t kPartStates = RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON;

// engine_ModifyVEffect on a portal: "close" asks it to close; "addchild"
// makes a unit wait for it, to be taken in when it has closed (taken in at
// once, a flying ship would jump into the gate's frame).
class PortalVEffectRow : public IVEffectRow {
 public:
  // The exact type is compared, so a class derived from the portal would not be served. The null
  // test comes first because typeid on a null object throws.
  bool Serves(TBaseRenderUnit* effect) const override { return effect && typeid(*effect) == typeid(FXPortalClass); }
  void Modify(TBaseRenderUnit* effect, const std::vector<std::string>& args) override {
    std::string line = "engine_ModifyVEffect: ";
    for (const std::string& arg : args) line += arg + ", ";
    WriteLog(line);
    auto* portal = static_cast<FXPortalClass*>(effect);
    if (SameTextIgnoreCase(args[1], "close")) {
      portal->RequestClose();
    } else if (SameTextIgnoreCase(args[1], "addchild")) {
      TBaseRenderUnit* unit = gEngine && args.size() > 2 ? gEngine->FindByStrID(args[2]) : nullptr;
      IRenderUnitPhysics* physics = nullptr;
      // The physics is fetched only as a test: a unit without it cannot wait for the gate, and an
      // unknown id ends in the same error.
      if (!unit || !unit->GetBPU(physics) || !physics) {
        ReportError("engine_ModifyVEffect: not bru2.GetBPU(BaseAIUnit)", "mhl");
        return;
      }
      // This only marks the unit. takeInWaitingUnits later finds it by this mark and adopts it.
      unit->SetPendingParent(portal);
    }
  }
};

}  // namespace

void FX_InstallPortalRow() {
  // Static, because the row is registered by address and must outlive this call.
  static PortalVEffectRow row;
  CM_AddVEffectRow(&row);
}

void FXPortalClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("FX Portal");
  _Set(kPortalHighFlag);
  _Set2(BRU2_CHILDRENUNTRANSFORMED | BRU2_FREEAXISROTATION);
  state_ = PORTAL_OPENING | PORTAL_CLIPPLANE;
  t1_ = t2_ = 0;
  time_ = totalTime_ = fraction_ = 0;
  frame_ = keyCount_ = 0;
  entryPoint_ = D3DXVECTOR3(0, 0, 0);
  planeNormal_ = D3DXVECTOR3(0, 1, 0);
  SetSortOrder(10.0f);
}

void FXPortalClass::SetUp(const std::string& meshKey, const std::string& name) {
  SetName(name);
  const std::string folder = FXLuaText("mesh", meshKey, "path");
  const std::string modelName = FXLuaText("mesh", meshKey, "name");
  CMTreeClass* model = gCMTreeManager ? gCMTreeManager->GetCMTree(folder + "/" + modelName + ".cm") : nullptr;
  if (!model) return;
  SetCMTree(model);
  LoadHelpers(model);
  D3DXVECTOR3 point01(0, 0, 0), point02(0, 0, 0);
  GetWHelper("point01", point01);
  GetWHelper("point02", point02);
  entryPoint_ = point01;
  const D3DXVECTOR3 across = point02 - point01;
  // If the two points coincide there is no direction to normalise, and the upward normal from
  // Setup stays.
  if (D3DXVec3Length(&across) > 0) D3DXVec3Normalize(&planeNormal_, &across);
  CMTreeClass* animation = gCMTreeManager->GetCMTree(folder + "/" + modelName + ".cma");
  LoadAnimation(animation, "base");
  animationTree_ = animation;  // the copies make their lamps from it
  MultiroleBRUClass* last = nullptr;
  // Parts are numbered from fx1 without gaps: the first missing name ends the search, so with fx1,
  // fx2 and fx4 only two parts are built.
  for (int32_t i = 1;; ++i) {
    const std::string objectName = "fx" + std::to_string(i);
    GeomObjStruct* object = nullptr;
    if (!model->GetGeomobject(objectName, object)) break;
    MultiroleBRUClass* part = CreateMultiroleBRU(objectName, this, 0, 0, model, animation);
    if (!part) break;
    part->_Set(BRU_BLEND);
    part->_Clear(BRU_OPAQUE);
    part->_Set2(BRU2_NOCLIPPLANE);  // the gate itself is never cut
    if (const std::vector<TRenderObject*>* ros = part->ROList())
      if (!ros->empty() && ros->front()) {
        if (ROMaterialClass* material = ros->front()->GetMaterial(0)) material->SetTexturingTechnique(60);
        // The gate shines by itself: lit, it drew dark wherever the sun did
        // not fall on it, and its light wrote depth that hid what lay behind.
        IRenderStatesInterface* states = nullptr;
        ros->front()->GetRenderStates(states);
        if (states) {
          states->RemoveUnnamedStates();
          states->SetStatesByFlags(kPartStates, 0);
        }
      }
    AddChild(part);
    part->SetVisible(true);
    last = part;
  }
  if (last) last->SetAmbientColor(model->GetSceneColor());
  if (animation && !animation->tracks.empty()) {
    if (!animation->animationRoot) {
      ReportError("CMAData.PAnimationRoot=nil", "mhl");
      return;
    }
    const CMAnimationTrackStruct& first = animation->tracks.front();
    // The first track sets the length for the whole gate: frames 0 to 90 give 3 seconds.
    totalTime_ = (first.lastFrame - first.firstFrame) / kFramesPerSecond;
    keyCount_ = static_cast<int32_t>(first.AnimationKeys.size());
  }
  // With a length of 3 seconds, opening ends at 0.9 and the open phase runs to 2.1.
  t1_ = 0.3f * totalTime_;
  t2_ = 0.7f * totalTime_;
}

void FXPortalClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  // The matrix turns the gate; the position places it.
  SetLocalMatrix(desc->PortalMatrix);
  TBaseRenderUnit::SetPosition(desc->PortalPosition);
  // The normal is the matrix's second row negated, so an identity matrix gives (0, -1, 0). It
  // replaces the normal SetUp took from the model.
  const D3DXVECTOR3 yAxis(-desc->PortalMatrix._21, -desc->PortalMatrix._22, -desc->PortalMatrix._23);
  if (D3DXVec3Length(&yAxis) > 0) D3DXVec3Normalize(&planeNormal_, &yAxis);
}

// time_ is not copied, so the copy does not take over the template's clock; fraction_ and frame_
// are worked out anew by the copy's Tick while a phase runs.
TBaseRenderUnit* FXPortalClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  if (auto* copy = dynamic_cast<FXPortalClass*>(copyUnit)) {
    copy->fraction_ = fraction_;
    copy->frame_ = frame_;
    copy->state_ = state_;
    copy->entryPoint_ = entryPoint_;
    copy->planeNormal_ = planeNormal_;
    for (int i = 0; i < 4; ++i) copy->clipPlane_[i] = clipPlane_[i];
    copy->t1_ = t1_;
    copy->t2_ = t2_;
    copy->totalTime_ = totalTime_;
    copy->keyCount_ = keyCount_;
    copy->animationTree_ = animationTree_;
    // Only copies light up: a template's lamps would take sprites at load time.
    if (animationTree_ && GetCMTree()) copy->CreateLampsFromCM(animationTree_, GetCMTree());
  }
  return copyUnit;
}

// The phase tests follow one another without else, so one long tick can pass through several
// phases. With a length of zero, a gate already asked to close goes from opening to closed in a
// single tick.
void FXPortalClass::Tick(float dt) {
  if (state_ & (PORTAL_OPENING | PORTAL_OPEN | PORTAL_CLOSING)) {
    time_ += dt / 1000;
    if ((state_ & PORTAL_OPENING) && time_ >= t1_) state_ = (state_ & ~PORTAL_OPENING) | PORTAL_OPEN;
    // A close request takes effect only here, at the end of the open phase. For a 3 second gate
    // the clock otherwise jumps from 2.1 back to 0.9, so a request made while open waits at most
    // about 1.2 seconds.
    if ((state_ & PORTAL_OPEN) && time_ >= t2_) {
      if (state_ & PORTAL_CLOSEREQUESTED)
        state_ = (state_ & ~PORTAL_OPEN) | PORTAL_CLOSING;
      else
        time_ = t1_;  // the open phase loops
    }
    if ((state_ & PORTAL_CLOSING) && time_ >= totalTime_) {
      state_ = (state_ & ~(PORTAL_OPENING | PORTAL_OPEN | PORTAL_CLOSING)) | PORTAL_CLOSED;
      // Runs once for a gate, since the closed state fails the outer test from the next tick on.
      takeInWaitingUnits();
      MarkDiscarded();
      time_ = totalTime_;
    }
    // Holds fraction_ to at most 1, so the key index in placeParts cannot pass the last key.
    if (time_ > totalTime_) time_ = totalTime_;
    // A gate of no length has nothing to share out.
    fraction_ = totalTime_ > 0 ? time_ / totalTime_ : 0;
    frame_ = keyCount_ > 0 ? static_cast<int32_t>(std::nearbyint(static_cast<float>(keyCount_ - 1) * fraction_)) : 0;
  }
  placeParts();
  TBaseRenderUnit::Tick(dt);
}

// The units are gathered first and adopted afterwards, because adopting changes the tree being
// walked. Without a root nothing is adopted.
void FXPortalClass::takeInWaitingUnits() {
  TBaseRenderUnit* root = GetRoot();
  if (!root) return;
  std::vector<TBaseRenderUnit*> waiting;
  root->ForEachInTree(
      [this, &waiting](TBaseRenderUnit* unit, void*) {
        if (unit->GetPendingParent() == this) waiting.push_back(unit);
        return true;
      },
      nullptr);
  for (TBaseRenderUnit* unit : waiting) AdoptChild(unit, nullptr);
}

void FXPortalClass::RenderSelf() {
  SetRenderStates();
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, &entryPoint_, &WorldMatrix());
  clipPlane_[0] = planeNormal_.x, clipPlane_[1] = planeNormal_.y, clipPlane_[2] = planeNormal_.z;
  // This puts the entry point on the plane. With normal (0, 1, 0) and the point at height 5 the
  // last term is -5: height 7 gives +2 and is kept, height 3 gives -2 and is cut.
  clipPlane_[3] = -D3DXVec3Dot(&planeNormal_, &p);
  if (gD3DDevice) {
    gD3DDevice->SetClipPlane(0, clipPlane_);
    // The value is a bit mask, so 1 enables plane 0, the one set above.
    if (state_ & PORTAL_CLIPPLANE) RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  }
}

void FXPortalClass::placeParts() {
  const std::vector<TBaseRenderUnit*>* children = ChildsBRU();
  if (!children) return;
  for (TBaseRenderUnit* child : *children) {
    if (!child || child->_Is(kChildTransformSkip)) continue;
    D3DXMATRIX rotation = child->LocalMatrix();
    CMAnimationTrackStruct* track = nullptr;
    if (animationTree_ && animationTree_->GetAnimationTrack(child->Name(), track) && track &&
        !track->AnimationKeys.empty()) {
      if (IKeyAnimation* animation = child->GetKeyAnimation()) animation->SetFlags(KEYANIM_NOMATRIX);
      const auto last = static_cast<float>(track->AnimationKeys.size() - 1);
      // The nearest key is taken, without blending. Each track uses its own key count: 31 keys at
      // fraction 0.5 give key 15.
      const auto key = static_cast<size_t>(std::nearbyint(last * fraction_));
      rotation = D3DXMATRIX(track->AnimationKeys[key].matrix);
    }
    // The offset is taken out of the matrix and added to the gate's position, so the gate's
    // rotation turns the part but not its offset. With the gate at (10, 0, 0) turned 90 degrees
    // about Y, an offset of (0, 0, 5) puts the part at (10, 0, 5); left in the matrix, it would
    // end at (15, 0, 0).
    const D3DXVECTOR3 offset(rotation._41, rotation._42, rotation._43);
    rotation._41 = rotation._42 = rotation._43 = 0;
    D3DXMATRIX placed = LocalMatrix();
    placed._41 += offset.x, placed._42 += offset.y, placed._43 += offset.z;
    child->SetLocalMatrix(rotation * placed);
  }
}

void FXPortalClass::RestoreRenderStates() {
  // Cleared whether or not RenderSelf enabled it; left on, the plane would go on cutting whatever
  // is drawn after the gate.
  RE_SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  TBaseRenderUnit::RestoreRenderStates();
}
