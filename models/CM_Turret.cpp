/*
 * Runs a ship's guns: a turret that follows a target in small angular steps and reports once when
 * it is on it, and a cannon that has no aiming of its own. On each unpaused tick the turret tests
 * the target's current position against its limits, stores the wanted yaw and pitch, moves the
 * current angles toward them and writes those into the local matrices of base and barrel. The
 * wanted angles are measured from the rest pose, so the turret's own turning does not feed back
 * into them. Setup must run before a target is set, because it creates the point object that
 * tracks the target, and aiming needs the barrel child that loading adds.
 */
#include "models/CM_Turret.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "models/CM_GameOps.h"
#include "models/CM_Ship.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Wing.h"
#include "physics/PE_MovePoint.h"
#include "render/RE_D3D.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// Radians, about 0.57 degrees.
constexpr float kAimTolerance = 0.01f;
constexpr float kRestTolerance = 0.001f;
constexpr int32_t kMaxWeaponHelperPairs = 100;

float signOf(float x) {
  return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// arccos of a ratio that rounding may push past 1.
float safeArcCos(float x) {
  return std::acos(std::clamp(x, -1.0f, 1.0f));
}

std::string gunModelExpression(const std::string& gunId) {
  return "gunmodel[" + LuaQuote(gunId) + "]";
}

// The model file of gunmodel[gunId]: its mesh entry's folder and the gun id.
std::string gunModelFile(const std::string& gunId) {
  // The mesh key is itself a Lua lookup, so one script call goes through both tables. The gun id
  // also serves as the file name inside that folder.
  return script_GetString("mesh[" + gunModelExpression(gunId) + ".mesh].path") + "/" + gunId;
}

// The model's object as the unit's render object, with its spheres and helpers.
void loadGunObject(TBaseRenderUnit* unit, CMTreeClass* tree, const std::string& objectName) {
  // The model's render objects are shared by every gun of the model: the
  // states go on once, when the object is made.
  TRenderObject* existing = nullptr;
  // Must be asked before CreateRO: once the object exists, a new one can no longer be told from a
  // shared one.
  const bool made = !tree->roCache.FindRO(objectName, existing);
  TRenderObject* ro = tree->CreateRO(objectName, 0, CMRO_SPECULAR);
  if (made && ro) CM_SetSpecularSourceStates(ro);
  // A beam of light (a station's guiding ray) draws with the blended units,
  // without depth writes: its dark edges hid what lay behind them.
  if (ro) TBaseRenderUnit::CheckBlendStatus(ro, unit);
  unit->AddRO(ro);
  unit->AddBoundingSpheres(tree->spheres);
  unit->LoadHelpers(tree);
}

// The unit keeps the tree (one hold, taken by GetCMTree) and its game
// operations know the file.
void keepModel(TBaseRenderUnit* unit, CMTreeClass* tree) {
  // Gives up the hold on a model that is being replaced. If the same tree comes again, the fresh
  // hold is given back instead, so the unit ends up with one hold either way.
  if (CMTreeClass* previous = unit->GetCMTree(); previous && previous != tree) previous->Destroy();
  if (unit->GetCMTree() == tree)
    tree->Destroy();  // the unit holds it already
  else
    unit->SetCMTree(tree);
  IGameInterface* game = nullptr;
  unit->GetGameInterface(game);
  if (auto* ops = dynamic_cast<GameOpsClass*>(game)) ops->SetModel(tree);
}

// Weapon helpers sit where the model put them at the parent's scale: the
// pairs "weapon"/"weapon_out", then "weapon<n>"/"weapon_out<n>" up to 100,
// until the first missing name.
void scaleWeaponHelpers(TBaseRenderUnit* carrier, TBaseRenderUnit* parent) {
  if (!carrier || !parent) return;
  D3DXMATRIX parentLocal;
  parent->GetLocalMatrix(parentLocal);
  D3DXVECTOR3 scale;
  MatrixGetColumnLengths(parentLocal, scale);
  for (int32_t n = 0; n <= kMaxWeaponHelperPairs; ++n) {
    // Round 0 uses the bare names, so with the numbered rounds 1 to 100 there are at most 101
    // pairs.
    const std::string suffix = n == 0 ? std::string() : IntToText(n);
    for (const std::string& name : {"weapon" + suffix, "weapon_out" + suffix}) {
      TBaseRenderUnit* helper = nullptr;
      if (!carrier->GetHelper(name, helper) || !helper) return;
      D3DXMATRIX local;
      helper->GetLocalMatrix(local);
      D3DXVECTOR3 position;
      MatrixGetTranslation(local, position);
      // Only the translation is scaled; the helper's rotation stays as it was. At a parent scale
      // of (2, 2, 2) a helper at (1, 0, 3) moves to (2, 0, 6).
      MatrixSetTranslation(local, D3DXVECTOR3(position.x * scale.x, position.y * scale.y, position.z * scale.z));
      helper->SetMatrix(local);
    }
  }
}

// Through the unit's game operations, the physical unit of its ship.
bool gunBPU(const TBaseRenderUnit* unit, IRenderUnitPhysics*& bpu, const char* fault) {
  // Cleared first, so the early returns leave the caller with null and not an old pointer.
  bpu = nullptr;
  IGameInterface* game = nullptr;
  const_cast<TBaseRenderUnit*>(unit)->GetGameInterface(game);
  if (!game) {
    ReportError(fault, "mhl");
    return false;
  }
  TBaseRenderUnit* ship = nullptr;
  // The test against the unit itself matters: a gun's GetBPU comes back to this function, so
  // asking itself would recurse without end.
  if (!game->GetParentShip(ship) || !ship || ship == unit) return false;
  return ship->GetBPU(bpu);
}

// The render objects at the world matrix, lit by the suns, while visible.
void renderGun(TBaseRenderUnit* unit) {
  if (!unit->IsInView()) return;
  // Paired with ResetLights after the loop; a return added in between would have to reset the
  // lights too.
  unit->SetupLights(2);
  unit->SetRenderStates();
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &unit->WorldMatrix());
  if (const std::vector<TRenderObject*>* ros = unit->ROList())
    for (TRenderObject* ro : *ros)
      if (ro && unit->_Is(BRU_VISIBLE)) ro->Render();
  unit->ResetLights();
}

}  // namespace

// --- TurretClass

void TurretClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(kTurretFlags);
  _Set2(kGunFlags2);
  // A turret that is set up again must not keep pointing at the barrel of its earlier use.
  barrel_ = nullptr;
  yawSpeed_ = pitchSpeed_ = DegToRad(50.0f);
  SetLimits(DegToRad(180.0f), DegToRad(-180.0f), DegToRad(90.0f), DegToRad(0.0f));
  currentYaw_ = currentPitch_ = targetYaw_ = targetPitch_ = 0.0f;
  stepTime_ = 0.02f;
  returning_ = true;
  aimed_ = false;
  onAimed_ = nullptr;
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  if (targetPoint_) targetPoint_->Free();  // a pooled turret set up again
  // The callback captures this turret, which is why Free and a repeated Setup both free the old
  // point.
  targetPoint_ = new TPhMovePoint(this, [this] { Reset(); });
}

void TurretClass::Free() {
  if (targetPoint_) {
    // The member is cleared before the point is freed, so a Reset called back during the freeing
    // finds no point to touch.
    TPhMovePoint* point = targetPoint_;
    targetPoint_ = nullptr;
    point->Free();
  }
  onAimed_ = nullptr;
  TBaseRenderUnit::Free();
}

void TurretClass::SetSpeeds(float yawSpeed, float pitchSpeed) {
  yawSpeed_ = yawSpeed;
  pitchSpeed_ = pitchSpeed;
}

void TurretClass::SetLimits(float right, float left, float up, float down) {
  rightLimit_ = right;
  leftLimit_ = left;
  upLimit_ = up;
  downLimit_ = down;
  // The slack of 0.05 radians, nearly 3 degrees, absorbs the rounded degree conversion: 180 and
  // -180 degrees divided by 57.3 span 6.2827, which is 0.0005 short of two pi and still counts as
  // a full circle.
  fullCircle_ = std::fabs(kTwoPi - (rightLimit_ - leftLimit_)) < 0.05f;
}

void TurretClass::LoadFromFile(const std::string& gunId, const std::string&) {
  const std::string file = gunModelFile(gunId);
  CMTreeClass* tree = gCMTreeManager->GetCMTree(file);
  if (!tree) return;
  loadGunObject(this, tree, "base");
  keepModel(this, tree);
  loadBarrel(file);

  // Values and keys are paired by index, so both arrays must keep the same order and length. The
  // key spellings are looked up in the script data as they stand.
  float* const values[] = {&yawSpeed_, &pitchSpeed_, &rightLimit_, &leftLimit_, &upLimit_, &downLimit_};
  const char* const keys[] = {"TurretRotV",     "BurrelRotV",    "RighTurretAngle",
                              "LefTurretAngle", "UpBurrelAngle", "DownBurrelAngle"};
  const std::string params = gunModelExpression(gunId) + ".physic_params.";
  for (size_t i = 0; i < std::size(keys); ++i) {
    const std::string expression = params + keys[i];
    const std::string text = script_GetString(expression);
    // A missing parameter leaves the value that was there before, such as the default from Setup.
    if (!text.empty()) *values[i] = DegToRad(zks2f(text, expression));
  }
  // The loop wrote the limits through pointers, so this call is what recomputes fullCircle_ from
  // them.
  SetLimits(rightLimit_, leftLimit_, upLimit_, downLimit_);
}

void TurretClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  TBaseRenderUnit* barrel = findBarrel();
  if (!barrel) {
    ReportError("TurretClass.OnAttach: not FindChildBRU(burel)", "mhl");
    return;
  }
  scaleWeaponHelpers(barrel, parent);
}

void TurretClass::loadBarrel(const std::string& file) {
  auto* barrel = TBaseRenderUnit::Create<MeshClass>(this);
  barrel->_Set(kShipPartFlag);
  AddChild(barrel);
  barrel_ = barrel;
  barrel->LoadFromCM(file, "burel", "burel");
  // Goes into the barrel's own unit, so it tilts with the barrel and needs no matrix of its own.
  barrel->AddROFromCM(file, "cannon");
}

TBaseRenderUnit* TurretClass::findBarrel() {
  // A found barrel is remembered; a failed search is not, so a barrel attached later is still
  // found.
  if (barrel_) return barrel_;
  if (const std::vector<TBaseRenderUnit*>* children = ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child && !child->_Is(BRU_UNDEFINED) && child->Name() == "burel") return barrel_ = child;
  return nullptr;
}

void TurretClass::Tick(float dt) {
  // Milliseconds to seconds: a tick of 20 becomes 0.02. The step size thus follows the frame time,
  // and turning speed does not depend on the frame rate.
  stepTime_ = dt / 1000.0f;
  TBaseRenderUnit::Tick(dt);
  // The base tick still runs during a pause; only the turning and the target check stop.
  if (!CoreIsPaused()) update();
}

bool TurretClass::GetBPU(IRenderUnitPhysics*& bpu) const {
  return gunBPU(this, bpu, "TurretClass.GetBPU: fGameOps=nil");
}

void TurretClass::RenderSelf() {
  renderGun(this);
}

void TurretClass::Reset() {
  // The current angles are left alone, so the turret swings back at its normal speeds and does not
  // jump to rest.
  targetYaw_ = targetPitch_ = 0.0f;
  onAimed_ = nullptr;
  returning_ = true;
  aimed_ = false;
  if (targetPoint_) targetPoint_->ClearTarget();
}

void TurretClass::SetTarget(TBaseRenderUnit* target, AimedCallback onAimed) {
  // Comes first, so a null or refused target still ends the previous aim. The new callback has to
  // be stored after it, since it clears onAimed_.
  Reset();
  if (!target) return;
  D3DXVECTOR3 position;
  target->GetPosition(position);
  if (!InLimits(position)) return;
  onAimed_ = std::move(onAimed);
  targetPoint_->SetTarget(target);
  aimAt();
}

D3DXMATRIX TurretClass::restFrame() {
  D3DXMATRIX base;
  GetBaseMatrix(base);
  D3DXMATRIX parentWorld = IdentityMatrix;
  if (TBaseRenderUnit* parent = Parent()) parent->GetWorldMatrix(parentWorld);
  // Vectors are rows here, so the base matrix applies first and the parent's world matrix second.
  // The turret's current local matrix is left out because it contains the yaw.
  return base * parentWorld;
}

void TurretClass::GetObjSphericalCoord(const D3DVECTOR& point, float& distance, float& yaw, float& pitch) {
  distance = yaw = pitch = 0.0f;
  TBaseRenderUnit* barrel = findBarrel();
  if (!barrel) {
    ReportError("TurretClass.GetObjSphericalCoord: ChildBurrel = nil", "mhl");
    return;
  }
  const D3DXMATRIX rest = restFrame();
  D3DXVECTOR3 local;
  if (!Vec3InverseTransform(point, rest, local)) return;
  // Straight above or below there is no direction to turn to: yaw stays 0.
  const float flat = std::sqrt(local.x * local.x + local.y * local.y);
  if (flat > 0.0f) {
    // On the X axis behind the turret (y exactly 0) the yaw is pi, not 0.
    const float side = local.y < 0.0f ? -1.0f : 1.0f;
    // The arc cosine gives 0 to pi and the sign of y picks the side: local (0, -5) gives -pi/2,
    // and (-3, 0) gives pi.
    yaw = side * safeArcCos(local.x / flat);
  }
  D3DXMATRIX barrelBase;
  barrel->GetBaseMatrix(barrelBase);
  // Pitch and distance are measured from the barrel's own pivot, which may sit away from the
  // base's origin.
  const D3DXMATRIX barrelRest = barrelBase * rest;
  if (!Vec3InverseTransform(point, barrelRest, local)) return;
  distance = D3DXVec3Length(&local);
  // Guards the division; a point on the pivot keeps pitch 0. For local (3, 0, 4) the distance is 5
  // and the pitch is arccos(3/5), about 0.93 radians, positive because z is.
  if (distance > 0.0001f)
    pitch = signOf(local.z) * safeArcCos(std::sqrt(local.x * local.x + local.y * local.y) / distance);
}

bool TurretClass::anglesInLimits(float yaw, float pitch) const {
  // 180 degrees read as 180 / 57.3 falls just short of pi: a turret that
  // turns all the way round reaches the target right behind it too.
  const bool yawInLimits = fullCircle_ || (yaw >= leftLimit_ && yaw <= rightLimit_);
  return yawInLimits && pitch >= downLimit_ && pitch <= upLimit_;
}

bool TurretClass::InLimits(const D3DVECTOR& point) {
  float distance, yaw, pitch;
  GetObjSphericalCoord(point, distance, yaw, pitch);
  return anglesInLimits(yaw, pitch);
}

void TurretClass::aimAt() {
  D3DXVECTOR3 point;
  targetPoint_->GetCurrentPosition(point);
  float distance, yaw, pitch;
  GetObjSphericalCoord(point, distance, yaw, pitch);
  // Angles outside the limits are dropped and the previous wanted angles stay.
  if (anglesInLimits(yaw, pitch)) {
    targetYaw_ = yaw;
    targetPitch_ = pitch;
  }
}

D3DXMATRIX TurretClass::yawStep() {
  float delta = targetYaw_ - currentYaw_;
  // From 3.0 to -3.0 the plain difference is -6.0, but the short way is +0.283 across the back. A
  // turret with a limited arc keeps the plain difference, since the short way could lead through
  // its forbidden sector.
  if (fullCircle_ && std::fabs(delta) > kPi) delta = -signOf(delta) * (kTwoPi - std::fabs(delta));  // the short way
  // At 50 degrees per second and 0.02 seconds this is about 0.0175 radians, one degree per step.
  const float maxStep = yawSpeed_ * stepTime_;
  delta = std::clamp(delta, -maxStep, maxStep);
  currentYaw_ += delta;
  // Keeps the yaw within plus or minus pi, 3.2 becoming about -3.083, which the short-way formula
  // above relies on.
  if (std::fabs(currentYaw_) > kPi) currentYaw_ = -signOf(currentYaw_) * (kTwoPi - std::fabs(currentYaw_));
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, currentYaw_);
  return rotation;
}

D3DXMATRIX TurretClass::pitchStep() {
  const float maxStep = pitchSpeed_ * stepTime_;
  // The angle is stored negated because a positive turn about Y dips the X axis toward -Z. A
  // wanted elevation of 0.5 therefore drives currentPitch_ to -0.5.
  const float delta = std::clamp(-targetPitch_ - currentPitch_, -maxStep, maxStep);
  currentPitch_ += delta;
  D3DXMATRIX rotation;
  D3DXMatrixRotationY(&rotation, currentPitch_);
  return rotation;
}

void TurretClass::TransformTurret() {
  const D3DXMATRIX yaw = yawStep();
  const D3DXMATRIX pitch = pitchStep();
  D3DXMATRIX base;
  GetBaseMatrix(base);
  // The yaw turns the turret about its own Z axis, in the frame the
  // spherical coordinates are measured in.
  SetLocalMatrix(yaw * base);
  TBaseRenderUnit* barrel = findBarrel();
  if (!barrel) {
    ReportError("TurretClass.TransformTurret: ChildBurrel = nil", "mhl");
    return;
  }
  D3DXMATRIX barrelBase;
  barrel->GetBaseMatrix(barrelBase);
  barrel->SetLocalMatrix(pitch * barrelBase);
  if (TBaseRenderUnit* helpers = GetHelpersContainer()) {
    // The helpers container hangs on the turret and not on the barrel, so the tilt has to be
    // applied to it separately, ahead of the turret's world matrix.
    const D3DXMATRIX tilted = pitch * WorldMatrix();
    helpers->SmartTransform(&tilted);
  }
}

void TurretClass::update() {
  if (targetPoint_ && targetPoint_->HasTarget()) {
    D3DXVECTOR3 point;
    targetPoint_->GetCurrentPosition(point);
    // Tested on each update because the target or the ship may have moved since SetTarget. The
    // swing back to rest begins with the next update.
    if (!InLimits(point)) {
      Reset();
      return;
    }
    aimAt();
    TransformTurret();
    // The pitch is compared by a sum since currentPitch_ carries the opposite sign. The aimed_
    // latch keeps the callback to one run per accepted target, even if the angles drift apart and
    // meet again.
    if (!aimed_ && std::fabs(targetYaw_ - currentYaw_) <= kAimTolerance &&
        std::fabs(targetPitch_ + currentPitch_) <= kAimTolerance) {
      aimed_ = true;
      if (onAimed_) onAimed_();
    }
    return;
  }
  // Looked at only without a target. Once both angles are near zero the flag drops, and the turret
  // does no more matrix work until the next Reset or target.
  if (!returning_) return;
  TransformTurret();
  if (std::fabs(currentYaw_) <= kRestTolerance && std::fabs(currentPitch_) <= kRestTolerance) returning_ = false;
}

bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit) {
  if (!turret) {
    ReportError("IsTurretTurget : _turret = nil", "mhl");
    return false;
  }
  if (!unit) return false;
  D3DXVECTOR3 position;
  unit->GetPosition(position);
  // A pure query: it neither sets nor changes the turret's own target.
  return turret->InLimits(position);
}

// --- CannonClass

void CannonClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(kCannonFlags);
  _Set2(kGunFlags2);
  IGameInterface* game = nullptr;
  GetGameInterface(game);
}

void CannonClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  // A cannon carries its weapon helpers itself, whereas a turret's sit on the barrel.
  scaleWeaponHelpers(this, parent);
}

bool CannonClass::GetBPU(IRenderUnitPhysics*& bpu) const {
  return gunBPU(this, bpu, "CannonClass.GetBPU: fGameOps=nil");
}

void CannonClass::RenderSelf() {
  renderGun(this);
}

void CannonClass::LoadFromFile(const std::string& gunId, const std::string& meshId, const std::string&) {
  std::string file;
  // A mesh id takes precedence, and the gun id is then not read at all.
  if (!meshId.empty()) {
    const std::string path = script_GetString("mesh[" + LuaQuote(meshId) + "].path");
    if (path.empty()) {
      ReportError("CannonClass.LoadFromFile: mesh not found: " + meshId, "mhl");
      return;
    }
    file = path + "/" + meshId;
  } else {
    file = gunModelFile(gunId);
  }
  CMTreeClass* tree = gCMTreeManager->GetCMTree(file);
  if (!tree) return;
  loadGunObject(this, tree, "cannon");
  keepModel(this, tree);
}

void CannonClass::LoadFromMesh(const std::string& meshId) {
  const std::string path = script_GetString("mesh[" + LuaQuote(meshId) + "].path");
  if (path.empty()) {
    ReportError("CannonClass.LoadFromFile: mesh not found: " + meshId, "mhl");
    return;
  }
  CMTreeClass* tree = gCMTreeManager->GetCMTree(path + "/" + meshId);
  if (!tree) return;
  // No "cannon" object is added on this path; the visible parts come from LoadSubObjects, as child
  // units.
  AddBoundingSpheres(tree->spheres);
  LoadHelpers(tree);
  keepModel(this, tree);
  // The tree is still held at this point, because keepModel leaves the unit with its one hold on
  // it.
  LoadSubObjects(this, meshId, tree);
}

// --- TurretSlotClass

void TurretSlotClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(kTurretSlotFlags);
  _Set2(kTurretSlotFlags2);
}

void CM_RegisterTurretClasses() {
  // The strings are the names the registry knows the classes by; the slot class is not registered
  // here.
  gClassManager->RegisterClass<TurretClass>("TurretClass");
  gClassManager->RegisterClass<CannonClass>("CannonClass");
}
