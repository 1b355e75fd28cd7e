/*
 * Runs one moving unit's physics: it holds the position in doubles along with rotation, scale,
 * velocities and the parameter record, and lets one of two steering components change them. Tick
 * hands the step to the player component or the autopilot according to c_SelfControl, then
 * composes the result matrix and drives the nozzles; ApplyMatrix later passes that matrix to the
 * render unit. The components are given pointers to the unit's own record, matrices and vectors,
 * so a change made here is made in the state they share. ReadStandState copies out all that a tick
 * of an idle or merely turning unit depends on, and refuses any other unit.
 */
#include "physics/PE_AIUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/ge_global.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_NPC.h"
#include "physics/PE_Obstacles.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PlayerPhysics.h"
#include "physics/PE_Roll.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Nozzles.h"

std::function<INozzlesDriver*(TBaseRenderUnit* unit)> gPhNozzlesDriverOf;

namespace {

// Narrows to the float vectors used by the matrices and the getters; the unit's own position stays
// in doubles.
D3DXVECTOR3 Single(const TVector3d& v) {
  return D3DXVECTOR3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Catches NaN only; an infinite coordinate passes as a number.
bool IsNaN(const TVector3d& v) {
  return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

// The value at percent p of the line through (0, range "min") and (100, range "max").
float RangeAt(TBaseGameObject* minmax, const char* range, float percent) {
  // A missing table or range yields 0, while low 20 and high 60 at 25 percent give 20 + 40 * 25 /
  // 100 = 30. The percentage is not limited here, so callers clamp it first.
  TBaseGameObject* entry = minmax ? minmax->GetObj(range) : nullptr;
  if (!entry) return 0.0f;
  const float low = entry->GetObj("min")->singleValue();
  const float high = entry->GetObj("max")->singleValue();
  return low + (high - low) * percent / 100.0f;
}

}  // namespace

// The order matters: the record is filled and the velocity vectors and roll component exist before
// the steering components receive pointers to them. The render unit's local matrix supplies the
// scale and the world matrix, but not the position, which starts at the origin until a setter
// places the unit.
BaseAIUnitClass::BaseAIUnitClass(TBaseRenderUnit* ownerBRU, IPhConfigData* config) : c_OwnerBRU(ownerBRU) {
  c_SavedSpeed = 0.0f;
  c_Ticked = false;
  c_OwnerBRU->SetBPU(this);
  config->GetData(&c_Params, sizeof c_Params);
  D3DXMATRIX local;
  c_OwnerBRU->GetLocalMatrix(local);
  c_WorldMatrix.SetMatrix(local);
  MatrixGetColumnLengths(local, c_Scale);
  ComposeMatrix();
  // These two values replace whatever the configuration held, so they must follow GetData.
  // RotateMass keeps 0.25 until something such as ApplyMinMaxRotation writes it.
  c_Params.Reserved0 = 3.0f;
  c_Params.RotateMass = 0.25f;
  c_Velocity = new TPhVector;
  c_AngularVelocity = new TPhVector;
  c_Roll = new TRollComponent(&c_RotMatrix, &c_Params);
  IPhysicOps* ops = c_OwnerBRU->GetPhysicOps();
  IOwnerBRU* ownerView = nullptr;
  if (ops) ops->GetOwnerBRU(ownerView);
  // Without the owner's physics interface the unit is still built, but c_PlayerPhysics stays null;
  // that is why the player's paths test the pointer besides the steering flag.
  if (!ops || !ownerView) {
    ReportError("BaseAIUnitClass.Init: c_OwnerBRU.QueryInterface(IID_IPhysicOps, PhysOpsInterface)<>S_OK", "mhl");
  } else {
    c_PlayerPhysics = new TPlayerCollisionPhysicComponent(ownerView, &c_Params, &c_RotMatrix, c_AngularVelocity,
                                                          c_Velocity, &c_Position, c_Roll, this);
  }
  c_NPC = new TNPCPhysicComponent(this, &c_Params, c_Roll);
  c_NPC->SetEnabled(true);
  c_SelfControl = false;
  c_EnginesAlwaysGlow = false;
}

void BaseAIUnitClass::Free() {
  if (c_OwnerBRU) {
    // The render unit may have been given another physical unit since, so it is detached only
    // while it still points here.
    IRenderUnitPhysics* bpu = nullptr;
    if (c_OwnerBRU->GetBPU(bpu) && bpu == this) c_OwnerBRU->SetBPU(nullptr);
  }
  // Each member is cleared before its object is freed, so code reached from that Free finds null
  // and not a dying object. The steering components go first because they were given the vectors
  // and the roll component.
  if (c_NPC) std::exchange(c_NPC, nullptr)->Free();
  if (c_PlayerPhysics) std::exchange(c_PlayerPhysics, nullptr)->Free();
  if (c_Velocity) std::exchange(c_Velocity, nullptr)->Free();
  if (c_AngularVelocity) std::exchange(c_AngularVelocity, nullptr)->Free();
  if (c_Roll) std::exchange(c_Roll, nullptr)->Free();
  TSaveDataClass::Free();
}

// Field and big kinds leave at once, with neither matrix nor jets updated. An exception during
// steering is reported and leaves c_Ticked false, which makes UpdateJets idle the nozzles until a
// later tick succeeds.
void BaseAIUnitClass::Tick(float dt) {
  try {
    if (c_Params.Kind & (PH_KIND_FIELD | PH_KIND_FIELD_NSC | PH_KIND_BIG)) return;
    // The nozzles lie far in memory from the unit: they are fetched while
    // the steering ticks, for UpdateJets to find them at hand.
    if (gPhNozzlesDriverOf && c_OwnerBRU) __builtin_prefetch(gPhNozzlesDriverOf(c_OwnerBRU));
    if (const std::vector<TRenderObject*>* renderObjects = c_OwnerBRU ? c_OwnerBRU->ROList() : nullptr)
      __builtin_prefetch(renderObjects->data());
    c_Ticked = false;
    // The player component takes seconds and the autopilot milliseconds: a 20 ms step arrives as
    // 0.02 or as 20. If the player steers but his component is missing, the autopilot is ticked.
    if (c_SelfControl && c_PlayerPhysics)
      c_PlayerPhysics->Tick(dt / 1000.0f);
    else if (c_NPC)
      c_NPC->Tick(dt);
    c_Ticked = true;
    ComposeMatrix();
    UpdateJets();
  } catch (const std::exception&) {
    ReportError("BaseAIUnitClass.Tick: AV [1]", "mhl");
  }
}

void BaseAIUnitClass::FetchTickParts() const {
  if (c_NPC) c_NPC->FetchTicked();
  if (c_Velocity) FetchLines(c_Velocity, sizeof(TPhVector));
  if (c_AngularVelocity) FetchLines(c_AngularVelocity, sizeof(TPhVector));
  if (c_Roll) FetchLines(c_Roll, sizeof(TRollComponent));
  if (c_OwnerBRU) FetchLines(c_OwnerBRU, sizeof(TBaseRenderUnit));
}

// Asking for the render object list reads the render unit itself, which FetchTickParts starts
// fetching; hence the two separate stages.
void BaseAIUnitClass::FetchAutopilotParts() const {
  if (c_NPC) c_NPC->FetchParts();
  // The unit's first bounds in a frame, early in the tick, read its box
  // through the list of its render objects: the list here, its entries as
  // the tick begins.
  if (c_OwnerBRU)
    if (const std::vector<TRenderObject*>* renderObjects = c_OwnerBRU->ROList())
      FetchLines(renderObjects, sizeof *renderObjects);
}

// Each refusal names something a tick would read or change outside the snapshot. The tests come
// before any write, so `out` is untouched when false is returned.
bool BaseAIUnitClass::ReadStandState(float dt, TStandState& out) {
  if (c_SelfControl || !c_NPC || c_NPC->ForsagePhases() != 0 || c_NPC->CruiseBraking() || !c_OwnerBRU ||
      (c_NPC->States() != 0 && !hasStandTask()))
    return false;
  INozzlesDriver* nozzles = gPhNozzlesDriverOf ? gPhNozzlesDriverOf(c_OwnerBRU) : nullptr;
  if (nozzles && !nozzles->DrivesNothing()) return false;
  // This must precede every field write; it also leaves the task all zero for a unit without one.
  std::memset(static_cast<void*>(&out), 0, sizeof out);  // the padding too, for compares as bytes
  if (c_NPC->States() != 0) readStandTask(out.task);
  out.position = c_Position;
  out.prevPosition = c_PrevPosition;
  c_RotMatrix.GetMatrix(out.rotation);
  c_ResultMatrix.GetMatrix(out.result);
  c_OwnerBRU->GetLocalMatrix(out.local);
  out.params = c_Params;
  c_Roll->GetState(out.roll);
  TPhVector* const vectors[2] = {c_Velocity, c_AngularVelocity};
  // Velocity fills vectors 0 to 2 and lengths 0 and 1, angular velocity vectors 3 to 5 and lengths
  // 2 and 3.
  for (int i = 0; i < 2; ++i) {
    TPhVector* vector = vectors[i];
    vector->GetValue(out.vectors[3 * i]);
    vector->GetPrevValue(out.vectors[3 * i + 1]);
    vector->GetDirection(out.vectors[3 * i + 2]);
    out.lengths[2 * i] = vector->GetLength();
    out.lengths[2 * i + 1] = vector->GetPrevLength();
  }
  out.turnRate = c_NPC->TurnRate();
  out.pitchAngle = c_NPC->PitchAngle();
  out.dt = dt;
  return true;
}

// At the floor the forces are dropped (IntegrateVelocity), those of the
// obstacles avoided too: the tick reads of the task only the point.
bool BaseAIUnitClass::hasStandTask() const {
  TPhMovePoint* movePoint = c_NPC->GetMovePoint();
  IEngineObject* target = nullptr;
  // The state is compared whole, so a second task flag alongside the move disqualifies the unit. A
  // move point that follows a target does too, because its point can shift between ticks.
  return c_NPC->States() == DOMOVETOPOINT && c_Params.CurMaxVelocity <= kMinPhysicDivisor && movePoint &&
         !movePoint->GetTarget(target);
}

// Call only after hasStandTask has returned true: the move point is used here without a null test.
void BaseAIUnitClass::readStandTask(TStandTask& out) {
  TPhMovePoint* movePoint = c_NPC->GetMovePoint();
  out.states = DOMOVETOPOINT;
  movePoint->GetPosition(out.point);
  movePoint->GetDirection(out.direction);
  TPhSphere sphere;
  GetBoundingSphere(sphere);
  out.radius = sphere.radius;
}

// Builds the result as rotation, then scale, then translation. A NaN position falls back to the
// previous one for the matrix only; c_Position itself is not repaired.
void BaseAIUnitClass::ComposeMatrix() {
  TVector3d position = c_Position;
  if (IsNaN(position)) {
    position = c_PrevPosition;
    if (IsNaN(position)) return;  // the matrix stays as it was
  }
  D3DXMATRIX result;
  c_RotMatrix.GetMatrix(result);
  MatrixScaleColumns(result, c_Scale);
  MatrixSetTranslation(result, Single(position));
  c_ResultMatrix.SetMatrix(result);
}

void BaseAIUnitClass::ApplyMatrix() {
  ComposeMatrix();
  if (!c_OwnerBRU) return;
  D3DXMATRIX result;
  c_ResultMatrix.GetMatrix(result);
  c_OwnerBRU->SetLocalMatrix(result);
}

void BaseAIUnitClass::UpdateJets() {
  INozzlesDriver* nozzles = gPhNozzlesDriverOf && c_OwnerBRU ? gPhNozzlesDriverOf(c_OwnerBRU) : nullptr;
  if (!nozzles) return;
  const float speed = GetSpeed();
  // Thrust is the share of the current limit: speed 50 under a limit of 200 gives 0.25. At a speed
  // of 1 or less, or without a completed tick, the nozzles idle, glowing fully only if
  // c_EnginesAlwaysGlow is set.
  if (speed > 1.0f && c_Ticked)
    nozzles->Update(0.1f, 1.0f, speed / c_Params.CurMaxVelocity);
  else
    nozzles->Update(0.1f, 0.1f, c_EnginesAlwaysGlow ? 1.0f : 0.0f);
}

bool BaseAIUnitClass::IsForsage() {
  if (c_SelfControl && c_PlayerPhysics) return c_PlayerPhysics->IsForsage();
  return c_NPC && c_NPC->IsForsage();
}

float BaseAIUnitClass::GetForsageVelocity() {
  if (c_SelfControl && c_PlayerPhysics) return c_PlayerPhysics->GetForsageVelocity();
  return c_NPC ? c_NPC->GetForsageVelocity() : 0.0f;
}

void BaseAIUnitClass::GetPosition(D3DVECTOR& out) {
  out = Single(c_Position);
}

void BaseAIUnitClass::GetPrevPosition(D3DVECTOR& out) {
  out = Single(c_PrevPosition);
}

void BaseAIUnitClass::GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) {
  c_Roll->GetAxes(x, y, z);
}

void BaseAIUnitClass::GetRollMatrix(D3DMATRIX& out) {
  c_Roll->GetMatrix(out);
}

void BaseAIUnitClass::SetRollNPCMode(bool on) {
  c_Roll->SetNPCMode(on);
}

// Splits the matrix into scale, pure rotation and position. Both positions are set alike, so the
// jump does not look like movement; the velocities are left as they were.
void BaseAIUnitClass::SetMatrix(const D3DMATRIX& m) {
  c_ResultMatrix.SetMatrix(m);
  c_WorldMatrix.SetMatrix(m);
  MatrixGetColumnLengths(m, c_Scale);
  D3DXMATRIX rotation(m);
  // The scale must come out of the rotation because ComposeMatrix multiplies c_Scale back in; left
  // in, a scale of 2 would become 4.
  MatrixNormalizeColumns(rotation);
  MatrixClearTranslation(rotation);
  c_RotMatrix.SetMatrix(rotation);
  c_Position = c_PrevPosition = Vec3dMake(m._41, m._42, m._43);
  if (c_OwnerBRU) c_OwnerBRU->SetMatrix(m);
}

// On false `out` is still filled, with a default sphere centred on the unit, so a caller may
// ignore the result as readStandTask does.
bool BaseAIUnitClass::GetBoundingSphere(TPhSphere& out) {
  if (PhMainSphere(c_OwnerBRU, out)) return true;
  out = TPhSphere();
  out.centre = Single(c_Position);
  return false;
}

// The old position becomes the previous one, so a second call within a step loses where the step
// began. Use SetPrevPositionD afterwards to restore it.
void BaseAIUnitClass::SetPositionD(const TVector3d& p) {
  c_PrevPosition = c_Position;
  c_Position = p;
}

void BaseAIUnitClass::SetPosition(const D3DVECTOR& p) {
  SetPositionD(Vec3dMake(p.x, p.y, p.z));
}

void BaseAIUnitClass::SetPrevPosition(const D3DVECTOR& p) {
  c_PrevPosition = Vec3dMake(p.x, p.y, p.z);
}

// The player component is told as well, even while the autopilot steers.
void BaseAIUnitClass::SetVelocityDirection(const D3DVECTOR& v) {
  D3DXVECTOR3 direction(v);
  c_Velocity->SetDirection(direction);
  if (c_PlayerPhysics) c_PlayerPhysics->SetVelocityDirection(v);
}

// The question goes to this unit's autopilot, with the other unit's autopilot as the candidate; if
// either is missing the answer is false.
bool BaseAIUnitClass::IsFollower(IOwnerPhObj* unit) {
  IPhFormation* other = unit ? unit->GetFormation() : nullptr;
  BasePhysicUnitClass* theirs = other ? other->GetAutopilot() : nullptr;
  return c_NPC && theirs && c_NPC->IsFollower(theirs);
}

bool BaseAIUnitClass::GetFormationPosition(BasePhysicUnitClass* follower, D3DVECTOR& p) {
  if (!c_NPC) return false;
  c_NPC->GetFormationPosition(follower, p);
  return true;
}

BasePhysicUnitClass* BaseAIUnitClass::GetAutopilot() {
  return c_NPC;
}

void BaseAIUnitClass::EnableSelfControl() {
  if (c_SelfControl) return;
  // The flag must be set before SetSpeed, which otherwise would send the saved speed to the
  // autopilot. Before any hand-back the saved speed is 0, so the first takeover starts with a
  // limit of 0.
  c_SelfControl = true;
  SetSpeed(c_SavedSpeed);
  c_NPC->SetEnabled(false);
  c_Roll->SetAutoLevel(false);
}

void BaseAIUnitClass::DisableSelfControl() {
  if (!c_SelfControl) return;
  // Saved for the next EnableSelfControl, before the autopilot is enabled again.
  c_SavedSpeed = c_Params.CurMaxVelocity;
  c_SelfControl = false;
  c_NPC->SetEnabled(true);
  c_Roll->SetAutoLevel(true);
}

// Under the player this sets the speed limit, capped at MaxVelocity, and not the velocity itself;
// otherwise the autopilot receives the request.
void BaseAIUnitClass::SetSpeed(float v) {
  if (c_SelfControl)
    c_Params.CurMaxVelocity = std::min(v, c_Params.MaxVelocity);
  else
    c_NPC->SetVelocity(nullptr, v);
}

// The sign is dropped: with MaxVelocity 200, -50 percent asks for 100, and 150 percent for 200.
void BaseAIUnitClass::SetSpeedPercent(float percent) {
  SetSpeed(c_Params.MaxVelocity * std::min(std::fabs(percent) / 100.0f, 1.0f));
}

void BaseAIUnitClass::GetVelocity(D3DVECTOR* velocity, D3DVECTOR* direction, float* speed) {
  if (velocity) c_Velocity->GetValue(*velocity);
  if (direction) c_Velocity->GetDirection(*direction);
  if (speed) *speed = c_Velocity->GetLength();
}

void BaseAIUnitClass::ForsageOn(float velocity) {
  if (!c_SelfControl) c_NPC->ForsageOn(velocity);
}

void BaseAIUnitClass::ForsageOff(float brakeTarget) {
  if (!c_SelfControl) c_NPC->ForsageOff(brakeTarget);
}

void BaseAIUnitClass::RollLeft() {
  c_Roll->RollLeft();
}
void BaseAIUnitClass::RollRight() {
  c_Roll->RollRight();
}
void BaseAIUnitClass::StopRoll() {
  c_Roll->StopRoll();
}
// Left is 1, right -1 and stop 0. Unlike the half turns, strafing is passed on whoever steers.
void BaseAIUnitClass::StrafeLeft() {
  if (c_PlayerPhysics) c_PlayerPhysics->SetStrafe(1.0f);
}
void BaseAIUnitClass::StrafeRight() {
  if (c_PlayerPhysics) c_PlayerPhysics->SetStrafe(-1.0f);
}
void BaseAIUnitClass::StrafeStop() {
  if (c_PlayerPhysics) c_PlayerPhysics->SetStrafe(0.0f);
}
void BaseAIUnitClass::TurnRight() {
  if (c_SelfControl && c_PlayerPhysics) c_PlayerPhysics->Rotate180(1.0f, 0.0f);
}
void BaseAIUnitClass::TurnLeft() {
  if (c_SelfControl && c_PlayerPhysics) c_PlayerPhysics->Rotate180(-1.0f, 0.0f);
}

// The table gives angles in degrees and the record holds radians, so 90 becomes about 1.57. The
// two divisors are clamped after loading because a missing range reads as 0, and the player
// component updates its limits last, from the finished record.
void BaseAIUnitClass::ApplyMinMaxRotation(TBaseGameObject* minmax, float percent) {
  const float p = std::clamp(percent, 0.0f, 100.0f);
  c_Params.RollForceMultiply = RangeAt(minmax, "rollForceMultiply", p);
  c_Params.RollFading = RangeAt(minmax, "rollFading", p);
  c_Params.MaxRollAngle = RangeAt(minmax, "rollAngle", p) / 57.3f;
  c_Params.MaxRotateVelocity = RangeAt(minmax, "rotateVelocity", p) / 57.3f;
  c_Params.RotateMass = RangeAt(minmax, "rotateMass", p);
  ClampPhysicDivisor(c_Params.MaxRotateVelocity, "MaxRotateVelocity");
  ClampPhysicDivisor(c_Params.RotateMass, "RotateMass");
  if (c_PlayerPhysics) c_PlayerPhysics->UpdateRotationLimits();
}

void BaseAIUnitClass::ApplyMinMaxVelocity(TBaseGameObject* minmax, float velocityPercent, float acceleratePercent) {
  c_Params.MaxVelocity = RangeAt(minmax, "maxVelocity", std::clamp(velocityPercent, 0.0f, 100.0f));
  c_Params.AccelerateTime = RangeAt(minmax, "accelerateTime", std::clamp(acceleratePercent, 0.0f, 100.0f));
  ClampPhysicDivisor(c_Params.MaxVelocity, "MaxVelocity");
  ClampPhysicDivisor(c_Params.AccelerateTime, "AccelerateTime");
  // A smaller maximum pulls the current limit down, but a larger one does not raise it: a limit of
  // 300 becomes 250 under a maximum of 250 and stays 300 under 400.
  if (c_Params.CurMaxVelocity > c_Params.MaxVelocity) c_Params.CurMaxVelocity = c_Params.MaxVelocity;
}

// The pointer stays the unit's own and is not valid after Free; the same holds for the two getters
// below.
bool BaseAIUnitClass::GetNPCControllerInterface(TNPCPhysicComponent*& out) {
  out = c_NPC;
  return out != nullptr;
}

bool BaseAIUnitClass::GetNPCPhysicInterface(INPCController*& out) {
  out = c_NPC;
  return out != nullptr;
}

bool BaseAIUnitClass::GetPlayerPhysicComponent(IPlayerShipPhysics*& out) {
  out = c_PlayerPhysics;
  return out != nullptr;
}

void BaseAIUnitClass::SetNPCEventSink(IEngineObject* sink) {
  if (c_NPC) c_NPC->SetEventSink(sink);
}

bool BaseAIUnitClass::GetCollisionPoint(D3DVECTOR& out) {
  // Written first so that `out` holds the unit's position whenever the player component is not
  // asked.
  out = Single(c_Position);
  if (c_SelfControl && c_PlayerPhysics) c_PlayerPhysics->GetContactPoint(out);
  return true;
}

void BaseAIUnitClass::SaveToString(TStringStream&) {
  ReportError("BaseAIUnitClass.SaveToString - не реализована", "mhl");
}

void BaseAIUnitClass::LoadFromString(TStringStream&) {
  ReportError("BaseAIUnitClass.LoadFromString - не риализована", "mhl");
}
