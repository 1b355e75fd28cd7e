/*
 * Moves a model along with a tracked position until its time runs out or the followed unit is
 * gone. CreateFromLua reads lifetime and model for a template, CreateCopy passes the times on, and
 * SetFromDescStruct binds the target, places the effect and starts its sounds. From then on
 * SceneTick calls the virtual UpdatePosition, which the directed class overrides to add the aim at
 * the player's ship. Target and aim are position objects held by the effect, and Message has to
 * drop them when they or their units go.
 */
#include "fx/FX_Mesh.h"

#include <typeinfo>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "fx/FX_Lua.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_TreeManager.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderManagers.h"

std::function<TBaseRenderUnit*()> gFXPlayerShipUnit;

namespace {

// Clears the caller's pointer before Release, so a message arriving during the release finds
// nothing held.
void releasePosition(IDynamicTargetPosition*& held) {
  if (!held) return;
  TEngineObject* position = held->GetSelf();
  held = nullptr;
  if (!position->IsReleased()) position->Release();
}

// Forgets a position that is freed, releases one whose unit is gone; true for either.
bool dropIfSender(IEngineObject* sender, int32_t msg, IDynamicTargetPosition*& held) {
  // A message from any other sender leaves the position alone, so both classes can pass on
  // whatever they receive and act only on a match.
  if (!held || !sender || sender->GetSelf() != held->GetSelf()) return false;
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    held = nullptr;
    return true;
  }
  if (msg == EM_TARGET_IS_GONE) {
    releasePosition(held);
    return true;
  }
  return false;
}

TBaseRenderUnit* playerShip() {
  // Lets the missing hook be logged once instead of at each directed effect.
  static bool told = false;
  if (!gFXPlayerShipUnit) {
    if (!told) WriteLog("gFXPlayerShipUnit: not installed, step skipped");
    told = true;
    return nullptr;
  }
  return gFXPlayerShipUnit();
}

}  // namespace

// --- mesh

void FXMeshClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_EFFECT);
  lifeTime_ = timeLeft_ = 0;
  target_ = nullptr;
}

void FXMeshClass::Free() {
  releasePosition(target_);
  FXBaseClass::Free();
}

void FXMeshClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Losing the target ends the whole effect, while the directed class merely stops aiming when it
  // loses its aim.
  if (dropIfSender(sender, msg, target_)) MarkDiscarded();  // the followed unit is gone
  FXBaseClass::Message(sender, msg, param);
}

FXMeshClass* FXMeshClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  lifeTime_ = timeLeft_ = zks2f(FXLuaText("fx", id, "LifeTime"), "FXMeshClass.CreateFromLua: " + Name() + ": LifeTime");
  const std::string meshKey = FXLuaText("fx", id, "meshname");
  if (meshKey.empty()) {
    ReportError("fx[" + LuaQuote(id) + "].meshname = \"\"", "mhl");
    return this;
  }
  // A path of Models and a name of box give Models/box.cm. Without a mesh key, or when no tree is
  // found, the unit is still returned, only without a model.
  const std::string file = FXLuaText("mesh", meshKey, "path") + "/" + FXLuaText("mesh", meshKey, "name") + ".cm";
  CMTreeClass* tree = gCMTreeManager ? gCMTreeManager->GetCMTree(file) : nullptr;
  if (!tree) return this;
  SetCMTree(tree);
  LoadSubObjects(this, meshKey, tree);
  return this;
}

TBaseRenderUnit* FXMeshClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  if (auto* copy = dynamic_cast<FXMeshClass*>(copyUnit)) {
    copy->lifeTime_ = lifeTime_;
    // The copy takes the time left as it stands now, so it has the full lifetime only if this unit
    // has not been ticking.
    copy->timeLeft_ = timeLeft_;
  }
  return copyUnit;
}

void FXMeshClass::bindTarget(const FXDescrStruct* desc) {
  // Lets go of an earlier target first, so binding again does not leave the old position object
  // behind.
  releasePosition(target_);
  target_ = DynamicPositionClass::Init(this, desc->MeshTargetBRU, desc->MeshTargetHelper);
}

void FXMeshClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc || !desc->MeshTargetBRU) return;
  bindTarget(desc);
  // Needs the target bound just before; the sounds below are carried by that same position object.
  UpdatePosition();
  FXDescrStruct soundDesc{};
  soundDesc.SoundCarrier = target_;
  if (gEngine) SpawnSounds(gEngine, &soundDesc);
}

bool FXMeshClass::parentIsRoot() const {
  TBaseRenderUnit* parent = Parent();
  // Tests for exactly TEngineClass; no parent at all counts as not root.
  return parent && typeid(*parent) == typeid(TEngineClass);
}

void FXMeshClass::UpdatePosition() {
  D3DXVECTOR3 p(0, 0, 0);
  if (target_) target_->GetPosition(p);
  if (parentIsRoot()) {
    // Under the root the target's whole matrix is taken over, rotation included, or identity
    // without a target.
    D3DMATRIX m = IdentityMatrix;
    if (target_) target_->GetMatrix(m);
    SetLocalMatrix(m);
    SmartTransform(nullptr);
  } else {
    D3DXMATRIX local = LocalMatrix();
    // Only the translation row changes, so the effect keeps its own rotation and scale. Without a
    // target it goes to (0, 0, 0) in the parent's frame.
    local._41 = p.x, local._42 = p.y, local._43 = p.z;
    SetLocalMatrix(local);
    const D3DXMATRIX parentWorld = Parent() ? Parent()->WorldMatrix() : IdentityMatrix;
    SmartTransform(&parentWorld);
  }
}

void FXMeshClass::SceneTick(float dt) {
  if (!(gRenderPause && gRenderPause->IsPaused())) {
    // With 0.25 left, a dt of 250 leaves 0 and the effect stays; the next positive dt discards it.
    // A pause stops this countdown, but the target is still followed.
    timeLeft_ -= dt / 1000;
    if (timeLeft_ < 0) MarkDiscarded();
  }
  UpdatePosition();
  FXBaseClass::SceneTick(dt);
}

void FXMeshClass::RenderSelf() {
  if (RenderDelayPassed()) SetRenderStates();
}

void FXMeshClass::SetPosition(const D3DVECTOR& p) {
  // The argument may refer to this unit's own data, so the value is fixed before the base class
  // starts to change anything.
  const D3DVECTOR copy = p;
  FXBaseClass::SetPosition(copy);
}

// --- directed mesh

void FXDirectedMeshClass::Setup(TBaseRenderUnit* parent) {
  FXMeshClass::Setup(parent);
  aimPos_ = nullptr;
  frozen_ = false;
}

void FXDirectedMeshClass::Free() {
  releasePosition(aimPos_);
  FXMeshClass::Free();
}

void FXDirectedMeshClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Runs before the base call, which handles target_ in the same way and may discard the effect.
  dropIfSender(sender, msg, aimPos_);  // no aim: the orientation stays
  FXMeshClass::Message(sender, msg, param);
}

TBaseRenderUnit* FXDirectedMeshClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXMeshClass::CreateCopy(cls, newParent);
  // Neither target nor aim is handed over here; a copy gets its own from SetFromDescStruct.
  if (auto* copy = dynamic_cast<FXDirectedMeshClass*>(copyUnit)) copy->frozen_ = frozen_;
  return copyUnit;
}

void FXDirectedMeshClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  if (desc->MeshTargetBRU) {
    bindTarget(desc);
    // MeshDestBRU serves only as a switch: the aim is the player's ship, not the unit given there.
    if (desc->MeshDestBRU)
      if (TBaseRenderUnit* ship = playerShip()) aimPos_ = DynamicPositionClass::Init(this, ship);
    UpdatePosition();
    FXDescrStruct soundDesc{};
    soundDesc.SoundCarrier = target_;
    if (gEngine) SpawnSounds(gEngine, &soundDesc);
  }
  if (desc->MeshDirected == 1) {
    // Must come before the flag is set, because a frozen effect skips the aiming and would never
    // turn to the ship.
    UpdatePosition();
    frozen_ = true;  // keeps the orientation it had at spawn
  }
}

void FXDirectedMeshClass::UpdatePosition() {
  if (!parentIsRoot()) {
    D3DXMATRIX local = LocalMatrix();
    // Under another parent there is no aiming: the effect sits at the parent's origin and keeps
    // its local rotation.
    local._41 = local._42 = local._43 = 0;
    SetLocalMatrix(local);
    const D3DXMATRIX parentWorld = Parent() ? Parent()->WorldMatrix() : IdentityMatrix;
    SmartTransform(&parentWorld);
    return;
  }
  D3DMATRIX m = IdentityMatrix;
  if (target_) target_->GetMatrix(m);
  const D3DXMATRIX world(m);
  D3DXVECTOR3 aim;
  // When frozen, or without an aim, the local matrix stays as it is, while the target's matrix is
  // still read and followed.
  if (!frozen_ && aimPos_ && aimPos_->GetPosition(aim)) {
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &world)) {
      // Brings the ship's position into the target's frame, since the basis is applied on top of
      // the target's matrix. With an unrotated target at (5, 0, 0) and the ship at (8, 0, 0), the
      // aim becomes (3, 0, 0). If the matrix has no inverse, the last orientation is kept.
      D3DXVec3TransformCoord(&aim, &aim, &inverse);
      D3DMATRIX basis = IdentityMatrix;
      ZkMatrixGetBasisForDirVect(aim, D3DXVECTOR3(1, 0, 0), basis);  // a fallback up still gives a basis
      SetLocalMatrix(basis);
    }
  }
  SmartTransform(&world);
}
