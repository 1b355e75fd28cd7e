/*
 * Steers and moves one physical unit per tick. A full tick lowers the speed cap while braking,
 * gathers forces, turns the unit, then integrates velocity and position, changing the owner's
 * matrix, vectors and parameter record in place. State bits decide which steps run. PrepareTick
 * has to run before Tick, because it sets the time step in seconds that the steps read. A steered
 * unit without states whose full tick changed none of its inputs takes a short path on later
 * ticks, until one of those inputs differs.
 */
#include "physics/PE_PhysicUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "core/Logs.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_Obstacles.h"

namespace {

// The kinds whose velocity and position a full tick integrates. The remaining kinds are still
// turned by ApplyOrientation.
constexpr int32_t kKindsMoved = PH_KIND_MISSILE | PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER | PH_KIND_CONTAINER;
// The kinds turned by torque and banked; only these can take the rest shortcut.
constexpr int32_t kKindsSteered = PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER;
const D3DXVECTOR3 kWorldUp(0, 0, 1);

const TStateStruct kStateTable[] = {
    {"DOMOVETOPOINT", DOMOVETOPOINT},
    {"STOPINPOINT", STOPINPOINT},
    {"D0STOP", D0STOP},
    {"DOFOLLOWTOOBJECT", DOFOLLOWTOOBJECT},
    {"COLLDISABLE", COLLDISABLE},
    {"PATHFINDERENABLE", PATHFINDERENABLE},
    {"STATE_MOVEPOINTFORCEDISABLED", STATE_MOVEPOINTFORCEDISABLED},
    {"STATE_ORIUSEVELOCITYDIR", STATE_ORIUSEVELOCITYDIR},
    {"ORIUSEENDDIR", ORIUSEENDDIR},
    {"HORIZONTALALIGN", HORIZONTALALIGN},
    {"CONTAINERMOVE", CONTAINERMOVE},
    {"HARDSETPOS", HARDSETPOS},
    {"FOLLOWUSERUNDOWN", FOLLOWUSERUNDOWN},
    {"DONOTDRAWJETS", DONOTDRAWJETS},
    {"USEFLUCTUATIONMOVE", USEFLUCTUATIONMOVE},
    {"VELOCITYBRAKE", VELOCITYBRAKE},
    {"VELOCITYACCELERATE", VELOCITYACCELERATE},
};

// An engaged generator means that a seed was set; an empty one sends nextUnitSeed to the entropy
// sequence.
std::optional<std::mt19937>& unitSeeds() {
  static std::optional<std::mt19937> seeds;
  return seeds;
}

// Without a set seed, the seeds come from one sequence begun from the
// system's entropy once per thread, where each unit made (every ship and
// rocket) opened the system's random source for its own.
uint32_t nextUnitSeed() {
  // With a set seed the n-th unit made gets the n-th number, so the same order of creation repeats
  // the same random behaviour.
  std::optional<std::mt19937>& seeds = unitSeeds();
  if (seeds) return static_cast<uint32_t>((*seeds)());
  thread_local std::mt19937 entropySeeds(std::random_device{}());
  return static_cast<uint32_t>(entropySeeds());
}

D3DXVECTOR3 Horizontal(const D3DVECTOR& v) {
  return D3DXVECTOR3(v.x, v.y, 0.0f);
}

// Turns v (keeping its length) so that its elevation above the XY plane is
// `elevation`, on the side of its own vertical part (up when level).
void SetElevation(D3DVECTOR& v, const D3DVECTOR& horizontalFallback, float elevation) {
  D3DXVECTOR3 h = Horizontal(v);
  // A vertical vector has no heading of its own, so it borrows the fallback's, and world X when
  // that is vertical too.
  if (Vec3Length(h) <= 1e-6f) h = Horizontal(horizontalFallback);
  if (Vec3Length(h) <= 1e-6f) h = D3DXVECTOR3(1, 0, 0);
  Vec3Normalize(h);
  const float length = Vec3Length(v);
  const float side = v.z < 0.0f ? -1.0f : 1.0f;
  v = (h * std::cos(elevation) + kWorldUp * (side * std::sin(elevation))) * length;
}

// The angle is unsigned, from 0 to π/2: (3, 0, −3) gives π/4, and SetElevation restores the side
// from the sign of z.
float Elevation(const D3DVECTOR& v) {
  return std::atan2(std::fabs(v.z), Vec3Length(Horizontal(v)));
}

// Tick compares rest inputs byte by byte, roll state included; padding bytes could differ between
// equal states and keep a unit from resting.
static_assert(sizeof(TRollState) == sizeof(D3DXMATRIX) + 9 * 4, "TRollState has no padding");
}  // namespace

bool gPhysicRestShortcut = true;
uint64_t gPhysicRestTicks = 0;

bool ClampPhysicDivisor(float& value, const char* fieldName) {
  // NaN fails this test as well, so it is raised like 0 or a negative value.
  if (value > 0.0f) return false;
  static std::mutex reportedLock;
  static std::set<std::string> reported;
  bool first;
  {
    // The set is shared by all units, so the lock covers the insertion; the report itself is
    // written after the lock is released.
    std::lock_guard<std::mutex> lock(reportedLock);
    first = reported.insert(fieldName).second;
  }
  if (first)
    ReportError(std::string("TShipPhysicParams: ") + fieldName + " <= 0, raised to the smallest divisor 0.001", "");
  value = kMinPhysicDivisor;
  return true;
}

void ClampPhysicParams(TShipPhysicParams& params) {
  ClampPhysicDivisor(params.StaticRotate90Time, "StaticRotate90Time");
  ClampPhysicDivisor(params.AccelerateTime, "AccelerateTime");
  ClampPhysicDivisor(params.CurMaxVelocity, "CurMaxVelocity");
}

void SetPhysicUnitSeed(uint32_t seed) {
  // Seed 0 returns to the entropy sequence. Any other value restarts the seeded sequence from its
  // beginning, which affects units made afterwards only.
  if (seed == 0)
    unitSeeds().reset();
  else
    unitSeeds().emplace(seed);
}

BasePhysicUnitClass::BasePhysicUnitClass(IOwnerPhObj* owner, TShipPhysicParams* params, IRollComponent* roll)
    : c_Roll(roll), c_Owner(owner), c_Forward(1, 0, 0), c_Params(params) {
  // The record belongs to the owner, so the raised divisors are seen by everyone who reads it.
  ClampPhysicParams(*c_Params);
  c_Owner->GetVelocityVector(c_Velocity);
  c_Owner->GetAngularVelocityVector(c_AngularVelocity);
  for (const TStateStruct& state : kStateTable) RegisterState(state.name, state.value);
  c_ObstacleManager = new TPFObjectsManager(c_Owner, c_Params, 2.0f);
  c_PhMovePoint = new TPhMovePoint(this, [] {});  // a lost target leaves the last point
  // Nil when the roll component is of another class; CanRest is then false and each tick runs in
  // full.
  c_RestRoll = dynamic_cast<TRollComponent*>(roll);
  auto generator = std::make_shared<std::mt19937>(nextUnitSeed());
  // Copies of this function share one generator, so together they draw a single sequence and keep
  // it alive.
  c_Random = [generator] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(*generator); };
}

BasePhysicUnitClass::~BasePhysicUnitClass() = default;

// Frees the move point and obstacle manager made by the constructor and drops the pointers
// borrowed from the owner. Each member is set to nil before its object is freed, so a call back
// into this unit meanwhile does not find a half-freed object. No tick may follow, since the steps
// use the owner unchecked.
void BasePhysicUnitClass::Free() {
  if (c_PhMovePoint) {
    TPhMovePoint* point = c_PhMovePoint;
    c_PhMovePoint = nullptr;
    point->Free();
  }
  if (c_ObstacleManager) {
    TPFObjectsManager* manager = c_ObstacleManager;
    c_ObstacleManager = nullptr;
    manager->Free();
  }
  c_Velocity = nullptr;
  c_AngularVelocity = nullptr;
  c_Roll = nullptr;
  c_RestRoll = nullptr;
  c_Owner = nullptr;
  TEngineObject::Free();
}

bool BasePhysicUnitClass::PrepareTick(float dt) {
  c_TimeStep = dt * 0.001f;
  // A step longer than a second is refused, with c_TimeStep already set to it but c_Forward not
  // refreshed. A dt of 500 gives a step of 0.5.
  if (c_TimeStep > 1.0f) return false;
  c_Owner->GetMatrix()->GetAxes(&c_Forward, nullptr, nullptr);
  return true;
}

void BasePhysicUnitClass::RegisterState(const std::string& name, uint64_t value) {
  // Sharing a single bit with a registered state is enough for a report, yet the new name is still
  // added.
  for (const TStateStruct& state : c_StateNames)
    if (state.value & value) {
      ReportError("BasePhysicUnitClass.RegisterState: такой флаг уже зарегистрирован: " + std::to_string(value), "mhl");
      break;
    }
  c_StateNames.push_back({name, value});
}

std::string BasePhysicUnitClass::GetStateNames() const {
  std::string text;
  for (const TStateStruct& state : c_StateNames)
    if ((c_States & state.value) == state.value) text += state.name + " #R ";
  return text;
}

void BasePhysicUnitClass::ForceAdd(const D3DVECTOR& v) {
  if (ForceNum > MAX_FORCES_NUM) {
    ReportError("BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM", "mhl");
    return;
  }
  // One infinite or NaN force would spoil the whole sum, and through it velocity and position, so
  // it is dropped.
  if (!std::isfinite(Vec3Length(v))) return;
  c_Forces[ForceNum++] = v;
}

void BasePhysicUnitClass::SumForces() {
  // Starting from zero lets the sum be taken again without counting a force twice.
  c_TotalForce = D3DXVECTOR3(0, 0, 0);
  for (int32_t i = 0; i < ForceNum; ++i) c_TotalForce += c_Forces[i];
}

// Cannot lift the cap above MaxVelocity; the afterburner writes the record directly for that. With
// a MaxVelocity of 100, a request for 150 gives 100 and one for 0 gives 0.001.
void BasePhysicUnitClass::SetCurrentMaxVelocity(float v) {
  // A commanded stop is no data fault: the limit stays a divisor above zero
  // without a report.
  c_Params->CurMaxVelocity = std::max(std::min(v, c_Params->MaxVelocity), kMinPhysicDivisor);
}

void BasePhysicUnitClass::ForsageOn(float velocity) {
  // Saved only while the afterburner is off. A repeated call would otherwise save the stretched
  // time, and 10 seconds would become 15, then 22.5.
  if (!IsForsage()) c_SavedAccelerateTime = c_Params->AccelerateTime;
  if (velocity <= c_Params->CurMaxVelocity) return;
  c_Params->AccelerateTime = c_SavedAccelerateTime * 1.5f;
  c_ForsageVelocity = velocity;
  c_Params->CurMaxVelocity = velocity;
  c_ForsagePhases &= ~FORSAGE_BRAKING;
  c_ForsagePhases |= FORSAGE_ACTIVE | FORSAGE_BOOSTED;
}

// Starts the braking; ForsagePhaseStep finishes it over the following ticks. The cap drops at once
// to the speed really reached, so braking does not begin from a top speed the unit never had.
// FORSAGE_ACTIVE stays set, because the phase step needs both bits.
void BasePhysicUnitClass::ForsageOff(float brakeTarget) {
  if (!IsForsage()) return;
  c_BrakeTarget = brakeTarget;
  c_Params->CurMaxVelocity = Speed();
  c_Params->CurMaxVelocity = std::max(c_Params->CurMaxVelocity, kMinPhysicDivisor);  // at a stand: no fault
  c_ForsagePhases &= ~FORSAGE_BOOSTED;
  c_ForsagePhases |= FORSAGE_BRAKING;
}

void BasePhysicUnitClass::ForsagePhaseStep() {
  if ((c_ForsagePhases & (FORSAGE_ACTIVE | FORSAGE_BRAKING)) != (FORSAGE_ACTIVE | FORSAGE_BRAKING)) return;
  TShipPhysicParams& p = *c_Params;
  // The cap loses c_ForsageVelocity per AccelerateTime, which is still the stretched one: 300 over
  // 15 seconds in a step of 0.1 lowers it by 2.
  p.CurMaxVelocity -= c_ForsageVelocity * c_TimeStep / p.AccelerateTime;
  const float speed = Speed();
  // The target decides how braking ends. At MaxVelocity or above, the unit goes on boosted at the
  // target speed; below it, the afterburner ends at MaxVelocity and the saved AccelerateTime
  // returns.
  if (c_BrakeTarget >= p.MaxVelocity) {
    if (speed < c_BrakeTarget) p.CurMaxVelocity = c_BrakeTarget;
    if (p.CurMaxVelocity <= c_BrakeTarget) {
      p.CurMaxVelocity = c_ForsageVelocity = c_BrakeTarget;
      c_ForsagePhases &= ~FORSAGE_BRAKING;
      c_ForsagePhases |= FORSAGE_BOOSTED;
    }
  } else {
    // A unit already slower than the end speed skips the rest of the ramp: the cap jumps there and
    // the next test ends the phase in the same tick.
    if (speed < p.MaxVelocity) p.CurMaxVelocity = p.MaxVelocity;
    if (p.CurMaxVelocity <= p.MaxVelocity) {
      p.CurMaxVelocity = p.MaxVelocity;
      p.AccelerateTime = c_SavedAccelerateTime;
      c_ForsagePhases &= ~(FORSAGE_BRAKING | FORSAGE_ACTIVE);
    }
  }
  p.CurMaxVelocity = std::max(p.CurMaxVelocity, kMinPhysicDivisor);
}

void BasePhysicUnitClass::CruiseBrakeStep(float s) {
  if (!c_CruiseBraking) return;
  // The cap falls by MaxVelocity per AccelerateTime, so 100 over 10 seconds loses 10 per second. A
  // floor of 0 ends at the smallest divisor, which the tick treats as standing still.
  float v = c_Params->CurMaxVelocity - (c_Params->MaxVelocity / c_Params->AccelerateTime) * s;
  if (v < c_CruiseFloor) {
    c_CruiseBraking = false;
    v = c_CruiseFloor;
  }
  SetCurrentMaxVelocity(v);
}

// STOPINPOINT has to be tested before the states are cleared. OnMoveDone comes last, so states it
// sets for a next move are not wiped.
void BasePhysicUnitClass::MoveDone() {
  ResetForces();
  if (TestState(STOPINPOINT)) c_Velocity->SetLength(0.0f);
  ClearAllStates();
  OnMoveDone();
}

void BasePhysicUnitClass::SetPositionD(const TVector3d& p) {
  c_Owner->SetPositionD(p);
}

void BasePhysicUnitClass::SetMatrix(const D3DMATRIX& m) {
  // Must come before the owner's matrix is set, because it turns the owner to world X and would
  // overwrite the new orientation.
  ResetRotation();
  c_Owner->SetMatrix(m);
  // The fourth row holds the position and the first row the forward axis, which the velocity then
  // follows.
  SetPositionD(Vec3dMake(m._41, m._42, m._43));
  c_Owner->SetVelocityDirection(D3DXVECTOR3(m._11, m._12, m._13));
}

void BasePhysicUnitClass::ResetRotation() {
  c_AngularVelocity->SetValue(D3DXVECTOR3(0, 0, 0));
  c_Roll->Reset();
  SetOwnerOrientation(D3DXVECTOR3(1, 0, 0), kWorldUp);
}

void BasePhysicUnitClass::SetOwnerOrientation(const D3DVECTOR& forward, const D3DVECTOR& up) {
  c_Owner->GetMatrix()->SetBasisForDirection(forward, up);
}

D3DXVECTOR3 BasePhysicUnitClass::VelocityDirection() const {
  D3DXVECTOR3 direction;
  c_Velocity->GetDirection(direction);
  return direction;
}

// Resting takes proof. A full tick has to leave every field of TRestInputs as it found it; the
// next tick takes the short path if it still finds those values. Anything changed in between, dt
// included, brings back a full tick, whose result is compared afresh.
void BasePhysicUnitClass::Tick(float dt) {
  if (!gPhysicRestShortcut || !CanRest()) {
    c_Resting = false;
    TickSteps(dt);
    return;
  }
  TRestInputs found;
  ReadRest(dt, found);
  if (c_Resting && std::memcmp(&found, &c_Rest, sizeof found) == 0) {
    TickAtRest();
    ++gPhysicRestTicks;
    return;
  }
  TickSteps(dt);
  // Stores the inputs as they stand after the tick, since these are what the next tick will find.
  ReadRest(dt, c_Rest);
  c_Resting = std::memcmp(&found, &c_Rest, sizeof found) == 0;
}

// A steered unit without states, afterburner or cruise braking: its tick
// steps only its roll, velocity and orientation from the fields of
// TRestInputs, adds no force and draws no random number.
bool BasePhysicUnitClass::CanRest() const {
  return c_States == 0 && !IsForsage() && !c_CruiseBraking && c_RestRoll && (c_Params->Kind & kKindsSteered) &&
         c_RestRoll->Banks(c_Owner->GetMatrix(), c_Params);
}

// The short path is right only while this snapshot holds each changing value that a tick without
// states reads to step roll, velocity and orientation. A step that comes to read another one needs
// a field for it here, and the size check below has to grow with it.
void BasePhysicUnitClass::ReadRest(float dt, TRestInputs& out) const {
  static_assert(sizeof(TRestInputs) == 2 * sizeof(D3DXMATRIX) + 9 * 4 + 21 * 4, "TRestInputs has no padding");
  c_Owner->GetMatrix()->GetMatrix(out.rotation);
  c_RestRoll->GetState(out.roll);
  c_Velocity->GetValue(out.velocity);
  c_Velocity->GetPrevValue(out.prevVelocity);
  c_Velocity->GetDirection(out.velocityDirection);
  out.speed = c_Velocity->GetLength();
  out.prevSpeed = c_Velocity->GetPrevLength();
  const TShipPhysicParams& p = *c_Params;
  out.curMaxVelocity = p.CurMaxVelocity;
  out.maxRotateVelocity = p.MaxRotateVelocity;
  out.rollForceMultiply = p.RollForceMultiply;
  out.rollFading = p.RollFading;
  out.maxRollAngle = p.MaxRollAngle;
  out.kind = p.Kind;
  out.dt = dt;
  out.timeStep = c_TimeStep;
  out.turnRate = c_TurnRate;
  out.mass = c_Mass;
}

// What a full tick at rest does beyond rewriting TRestInputs unchanged.
void BasePhysicUnitClass::TickAtRest() {
  ResetForces();
  if (c_Params->Kind & PH_KINDS_DYNAMIC_SEERS) {
    D3DXVECTOR3 position;
    c_Owner->GetPosition(position);
    UpdateObstaclePosition(position);
  }
  c_Owner->GetMatrix()->GetAxes(&c_Forward, nullptr, nullptr);
  SumForces();
  // The velocity is constant at rest but need not be zero, so the position still advances. It is
  // not part of the compared inputs.
  IntegratePosition();
}

void BasePhysicUnitClass::TickSteps(float dt) {
  const float s = dt / 1000.0f;
  const int32_t kind = c_Params->Kind;
  // Lasts for one tick at most: it has to be set again before ApplyOrientation to steer by the
  // velocity.
  ClearState(STATE_ORIUSEVELOCITYDIR);
  if (IsForsage()) ForsagePhaseStep();
  CruiseBrakeStep(s);
  ResetForces();
  if (kind & PH_KINDS_DYNAMIC_SEERS) {
    D3DXVECTOR3 position;
    c_Owner->GetPosition(position);
    UpdateObstaclePosition(position);
  }
  MovementStep(s);
  StopStep();
  // Turning comes before the integration because it redirects the velocity, to which the gathered
  // forces are then added.
  ApplyOrientation();
  if (kind == PH_KIND_CONTAINER && TestState(CONTAINERMOVE)) ContainerDriftStep();
  // A unit held at the floor of its speed limit stands whatever pushes it
  // (IntegrateVelocity): what it would avoid is not looked for.
  const bool held = c_Params->CurMaxVelocity <= kMinPhysicDivisor;
  if (!TestState(COLLDISABLE) && (kind & PH_KINDS_SMALL_OR_PLAYER) && c_States != 0 && !held) AvoidanceStep();
  if (kind & kKindsMoved) {
    IntegrateVelocity();
    IntegratePosition();
    // After the integration the nose follows the new velocity, and the present up axis is passed
    // along so that the bank is kept. At zero speed there is no direction to follow.
    if (Speed() != 0.0f) {
      D3DXVECTOR3 up;
      c_Owner->GetMatrix()->GetAxes(nullptr, nullptr, &up);
      SetOwnerOrientation(VelocityDirection(), up);
    }
  }
}

void BasePhysicUnitClass::StopStep() {
  if (!TestState(D0STOP)) return;
  const float speed = Speed();
  if (speed <= 1.0f) {
    MoveDone();
    // MoveDone resets the forces before it calls OnMoveDone, so this drops whatever that call
    // added. The speed goes to zero even without STOPINPOINT.
    ResetForces();
    c_Velocity->SetLength(0.0f);
    return;
  }
  const TShipPhysicParams& p = *c_Params;
  // The mass cancels in the integration, so the slowing is CurMaxVelocity / AccelerateTime: a cap
  // of 100 and 5 seconds give 20 per second.
  D3DXVECTOR3 brake = -VelocityDirection() * (c_Mass * p.CurMaxVelocity / p.AccelerateTime);
  if (speed < Vec3Length(brake) * c_TimeStep) {
    Vec3Normalize(brake);
    brake *= speed;
  }
  ForceAdd(brake);
}

void BasePhysicUnitClass::ContainerDriftStep() {
  const TShipPhysicParams& p = *c_Params;
  const float speed = Speed();
  if (speed > 1.0f) {
    const float k = speed / p.CurMaxVelocity;
    // The tumbling slows with the drift: speed 50 under a cap of 100 spins at half of
    // MaxRotateVelocity. ApplyOrientation has already run in this tick, so the rate shows in the
    // next one.
    c_SpinRate = k * p.MaxRotateVelocity;
    // The braking is proportional to speed and comes to speed / AccelerateTime: with 5 seconds, 10
    // per second at speed 50 and 5 at speed 25. It would fade without ever ending, hence the
    // cut-off at speed 1.
    ForceAdd(-VelocityDirection() * (k * c_Mass * p.CurMaxVelocity / p.AccelerateTime));
  } else {
    ClearState(CONTAINERMOVE);
    c_Velocity->SetLength(0.0f);
  }
}

void BasePhysicUnitClass::IntegrateVelocity() {
  D3DXVECTOR3 velocity;
  c_Velocity->GetValue(velocity);
  // A NaN velocity would carry over into every later position, so the unit starts again from a
  // stand.
  if (std::isnan(Vec3Length(velocity))) {
    velocity = D3DXVECTOR3(0, 0, 0);
    c_Velocity->SetValue(velocity);
  }
  SumForces();
  velocity += c_TotalForce * (1.0f / c_Mass) * c_TimeStep;
  // A limit braked down to the divisors' floor is a stop: the unit stands,
  // where it crept on at the floor's speed and never reached its point.
  if (c_Params->CurMaxVelocity <= kMinPhysicDivisor) velocity = D3DXVECTOR3(0, 0, 0);
  c_Velocity->SetValue(velocity);
  // Shortens the velocity to the cap without changing its direction.
  if (Speed() > c_Params->CurMaxVelocity) c_Velocity->SetLength(c_Params->CurMaxVelocity);
}

void BasePhysicUnitClass::IntegratePosition() {
  D3DXVECTOR3 velocity;
  c_Velocity->GetValue(velocity);
  TVector3d position;
  c_Owner->GetPositionD(position);
  // The position is summed in doubles: at 100000000 from the origin neighbouring floats lie 8
  // apart, and a short step would be lost.
  const double step = c_TimeStep;
  position.x += static_cast<double>(velocity.x) * step;
  position.y += static_cast<double>(velocity.y) * step;
  position.z += static_cast<double>(velocity.z) * step;
  c_Owner->SetPositionD(position);
}

void BasePhysicUnitClass::ApplyOrientation() {
  MatrixClass* rotation = c_Owner->GetMatrix();
  D3DXVECTOR3 axisX;
  rotation->GetAxes(&axisX, nullptr, nullptr);
  // Both states end here for every kind, so they reach no further than the movement step of the
  // same tick.
  ClearState(HARDSETPOS | STATE_MOVEPOINTFORCEDISABLED);
  const int32_t kind = c_Params->Kind;
  if (kind == PH_KIND_MISSILE) {
    // The velocity is turned first and the nose then set along it; a missile without speed keeps
    // its last forward.
    TurnVelocityToTarget(c_TimeStep);
    SetOwnerOrientation(Speed() != 0.0f ? VelocityDirection() : c_Forward, kWorldUp);
  } else if (kind & kKindsSteered) {
    c_Forward = axisX;
    CalcOrientation(c_Forward);
    CalcTurnBank(c_TimeStep);
  } else if (kind == PH_KIND_CONTAINER) {
    D3DXVECTOR3 axis;
    c_AngularVelocity->GetValue(axis);
    if (Vec3Length(axis) == 0.0f) return;  // no axis to tumble about
    D3DXMATRIX spin, turned, current;
    D3DXMatrixRotationAxis(&spin, &axis, c_SpinRate * c_TimeStep);
    rotation->GetMatrix(current);
    MatrixMultiply(spin, current, turned);
    rotation->SetMatrix(turned);
  } else {
    // The remaining kinds turn slowly toward their velocity or, when standing, toward the level
    // part of the previous one. With neither, the orientation stays.
    D3DXVECTOR3 aim;
    if (Speed() > 0.0f) {
      aim = VelocityDirection();
    } else {
      c_Velocity->GetPrevValue(aim);
      aim.z = 0.0f;
      if (Vec3Length(aim) == 0.0f) return;
      Vec3Normalize(aim);
    }
    const D3DXVECTOR3 difference = aim - axisX;
    if (Vec3Length(difference) == 0.0f) return;
    // Covers half the difference per second: a step of 0.1 closes 5 percent of what is left.
    SetOwnerOrientation(axisX + difference * std::min(1.0f, c_TimeStep / 2.0f), kWorldUp);
  }
}

void BasePhysicUnitClass::TurnVelocityToTarget(float s) {
  if (c_TargetDistance <= 0.001f || Speed() < 0.001f) return;
  const TShipPhysicParams& p = *c_Params;
  const D3DXVECTOR3 current = VelocityDirection();
  D3DXVECTOR3 turned;
  Vec3Lerp(current, c_SteerDir, turned, s / p.StaticRotate90Time);
  // Closer than one second of travel at the cap, this replaces the result above, starting again
  // from the same direction. The share grows as the distance shrinks, whatever the step: under a
  // cap of 100, a distance of 25 turns the velocity 75 percent of the way.
  if (c_TargetDistance < p.CurMaxVelocity)
    Vec3Lerp(current, c_SteerDir, turned, 1.0f - c_TargetDistance / p.CurMaxVelocity);
  c_Velocity->SetDirection(turned);
}

void BasePhysicUnitClass::ClampPitch(D3DVECTOR& t) const {
  // Too steep an aim keeps its heading and length and loses only elevation; a vertical one takes
  // its heading from c_Forward.
  if (Elevation(t) > c_Params->MaxPitchAngle) SetElevation(t, c_Forward, c_Params->MaxPitchAngle);
}

void BasePhysicUnitClass::ClampAxisTilt(D3DVECTOR& torque) const {
  // The torque is an axis, so a limit on pitch becomes a least elevation for it: the nearer to
  // vertical, the more the turn is yaw. A MaxPitchAngle of 0.5 keeps the axis at least 1.07
  // radians above or below the horizontal.
  const float least = D3DX_PI / 2.0f - c_Params->MaxPitchAngle;
  if (Vec3Length(torque) == 0.0f || Elevation(torque) >= least) return;
  SetElevation(torque, torque, least);
}

void BasePhysicUnitClass::CalcOrientation(const D3DVECTOR& x) {
  // Without states nothing is steered, and the velocity and orientation stay as they are.
  if (c_States == 0) return;
  const TShipPhysicParams& p = *c_Params;
  D3DXVECTOR3 aim;
  if (TestState(STATE_ORIUSEVELOCITYDIR))
    aim = VelocityDirection();
  else if (TestState(ORIUSEENDDIR))
    aim = c_FinalDirection;
  else
    aim = c_SteerDir;
  c_PitchAngle = 0.0f;
  float k = p.RotateForceMultiply;
  if (TestState(HORIZONTALALIGN)) {
    aim = Horizontal(aim);
    Vec3Normalize(aim);
    k = p.RotateForceMultiply / 3.0f;
  }
  // Falls back to the present forward, which differs from itself by nothing and so gives no
  // torque.
  if (std::isnan(Vec3Length(aim))) aim = x;
  ClampPitch(aim);
  if (Vec3Length(aim) > 1e-5f) Vec3Normalize(aim);

  // The push: the part of (aim − x) across x, as strong as sin(half the angle).
  const D3DXVECTOR3 forward(x);
  const D3DXVECTOR3 difference = aim - forward;
  // Taking out the part along the nose leaves a push that only turns. Its strength is set below:
  // an aim 90 degrees off gives 0.71, one 20 degrees off 0.17.
  D3DXVECTOR3 across = difference - forward * Vec3Dot(difference, forward);
  if (Vec3Length(across) > 0.0f) Vec3Normalize(across);
  across *= std::sin(Vec3AngleBetween(aim, forward) / 2.0f);

  D3DXVECTOR3 torque;
  Vec3Cross(forward, across, torque);
  torque *= k;
  ClampAxisTilt(torque);

  D3DXVECTOR3 omega;
  c_AngularVelocity->GetValue(omega);
  omega += torque * c_TimeStep;
  // Limits the rate of turn and keeps its axis.
  if (Vec3Length(omega) > p.MaxRotateVelocity) {
    Vec3Normalize(omega);
    omega *= p.MaxRotateVelocity;
  }
  c_AngularVelocity->SetValue(omega);

  D3DXVECTOR3 turn;
  Vec3Cross(omega, forward, turn);
  // The cross product is how fast the tip of the nose moves. Adding it over a step lengthens the
  // vector slightly, so only its direction is used below.
  D3DXVECTOR3 newForward = forward + turn * c_TimeStep;
  if (Vec3Length(newForward) == 0.0f) {
    ReportError("BasePhysicUnitClass.CalcOrientation : v1 = 0", "mhl");
    return;
  }
  c_PitchAngle = Vec3AngleBetween(newForward, Horizontal(newForward));
  // The bank that follows builds the owner's basis anew from its forward
  // alone: the forward is set here then, as a basis for it would set it.
  D3DXVECTOR3 basisForward;
  Vec3Normalize(newForward, basisForward);
  // A step of zero length does not count as banked, because CalcTurnBank returns early then and
  // nobody would rebuild the other two axes.
  const bool banked = c_TimeStep > 0.0f && c_RestRoll && c_RestRoll->Banks(c_Owner->GetMatrix(), c_Params);
  if (banked && !(basisForward.x == 0.0f && basisForward.y == 0.0f && basisForward.z == 0.0f))
    c_Owner->GetMatrix()->SetAxes(&basisForward, nullptr, nullptr);
  else
    SetOwnerOrientation(newForward, kWorldUp);
  // The velocity turns with the nose, so a steered unit flies where it points.
  c_Velocity->SetDirection(newForward);
  // The damping acts after the turn and shows in the next tick: a RotateFading of 2 over 0.05
  // seconds keeps 90 percent.
  c_AngularVelocity->SetLength(c_AngularVelocity->GetLength() * (1.0f - p.RotateFading * c_TimeStep));
}

// Measures how far the nose has swung from the roll component's own forward and banks by that
// rate. It has to follow CalcOrientation, which sets the new nose.
void BasePhysicUnitClass::CalcTurnBank(float s) {
  if (s <= 0.0f) return;  // no turn rate from a step without time
  D3DXVECTOR3 rollForward, rollUp, forward;
  c_Roll->GetAxes(&rollForward, nullptr, &rollUp);
  c_Owner->GetMatrix()->GetAxes(&forward, nullptr, nullptr);
  // Dropping the part along the roll's up axis leaves sideways turning only, so pitching causes no
  // bank.
  const D3DXVECTOR3 onPlane = forward - rollUp * Vec3Dot(forward, rollUp);
  D3DXVECTOR3 cross;
  Vec3Cross(forward, rollForward, cross);
  const float side = Vec3Dot(cross, rollUp);
  // Opposite turns get opposite signs; with no sideways turn the sign, and so the rate, is 0.
  const float sign = side > 0.0f ? 1.0f : (side < 0.0f ? -1.0f : 0.0f);
  const float angle = Vec3AngleBetween(rollForward, onPlane);
  c_Roll->Bank(angle * sign / s, s);
  // Bank takes radians per second, this field degrees: 0.02 radians in 0.05 seconds are 0.4 for
  // Bank and 22.9 here.
  c_TurnRate = angle * 57.3f * sign / s;
}
