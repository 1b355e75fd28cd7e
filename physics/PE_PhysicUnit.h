// The physics unit of a computer-steered object: named state flags, the
// forces of one tick, their integration into velocity and position, and the
// orientation rules of each physics kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_Roll.h"

class TPhMovePoint;
class TPFObjectsManager;

// State flags (c_States), registered under these names.
constexpr uint64_t DOMOVETOPOINT = 1;
constexpr uint64_t STOPINPOINT = 2;
constexpr uint64_t D0STOP = 4;
constexpr uint64_t DOFOLLOWTOOBJECT = 8;
constexpr uint64_t COLLDISABLE = 16;
constexpr uint64_t PATHFINDERENABLE = 32;
constexpr uint64_t STATE_MOVEPOINTFORCEDISABLED = 64;
constexpr uint64_t STATE_ORIUSEVELOCITYDIR = 128;
constexpr uint64_t ORIUSEENDDIR = 256;
constexpr uint64_t HORIZONTALALIGN = 512;
constexpr uint64_t CONTAINERMOVE = 1024;
constexpr uint64_t HARDSETPOS = 2048;
constexpr uint64_t FOLLOWUSERUNDOWN = 4096;
constexpr uint64_t DONOTDRAWJETS = 0x2000;
constexpr uint64_t USEFLUCTUATIONMOVE = 0x4000;
constexpr uint64_t VELOCITYBRAKE = 0x8000;
constexpr uint64_t VELOCITYACCELERATE = 0x10000;

// Afterburner phases (c_ForsagePhases).
constexpr uint64_t FORSAGE_ACTIVE = 1;
constexpr uint64_t FORSAGE_BOOSTED = 2;
constexpr uint64_t FORSAGE_BRAKING = 4;

constexpr int32_t MAX_FORCES_NUM = 1000;

struct TStateStruct {
  std::string name;
  uint64_t value = 0;
};

// Where the units made from now on take the seeds of their own random
// sequences: the system's entropy (0, the game's) or one sequence begun at
// `seed`, so a fight can be played again the same (a benchmark, a replay).
void SetPhysicUnitSeed(uint32_t seed);

// A unit without states whose tick left all it reads and writes besides its
// position as it found it (a mine waiting at its post) is at rest: the next
// tick that finds the same, with the same step, would again, so it only moves
// the unit. Off: every tick runs in full (the tests compare both).
extern bool gPhysicRestShortcut;
extern uint64_t gPhysicRestTicks;  // ticks that only moved a unit at rest

class BasePhysicUnitClass : public TEngineObject {
 public:
  // Init: takes the owner's velocity and angular-velocity vectors; params
  // is the owner's record (its divisors are checked here).
  BasePhysicUnitClass(IOwnerPhObj* owner, TShipPhysicParams* params, IRollComponent* roll);

  virtual void OnMoveDone() = 0;
  // One tick of dt milliseconds, after PrepareTick (the NPC component's tick
  // runs both).
  virtual void Tick(float dt);
  // c_TimeStep := dt / 1000 and c_Forward := the owner's X axis; false (skip
  // the tick) when the step is longer than a second.
  bool PrepareTick(float dt);
  void Free() override;

  bool TestState(uint64_t mask) const { return (c_States & mask) != 0; }
  void SetState(uint64_t mask) { c_States |= mask; }
  void ClearState(uint64_t mask) { c_States &= ~mask; }
  void ClearAllStates() { c_States = 0; }
  void ClearForsagePhases() { c_ForsagePhases = 0; }
  void RegisterState(const std::string& name, uint64_t value);
  std::string GetStateNames() const;  // "NAME #R " for each set flag, in registration order

  void ForceAdd(const D3DVECTOR& v);
  void ResetForces() { ForceNum = 0; }
  void SumForces();  // into c_TotalForce

  void SetCurrentMaxVelocity(float v);
  void ForsageOn(float velocity);
  void ForsageOff(float brakeTarget);
  bool IsForsage() const { return (c_ForsagePhases & FORSAGE_ACTIVE) != 0; }
  float GetForsageVelocity() const { return c_ForsageVelocity; }
  uint64_t ForsagePhases() const { return c_ForsagePhases; }

  void MoveDone();
  void SetPositionD(const TVector3d& p);
  void SetMatrix(const D3DMATRIX& m);
  void ResetRotation();
  void SetEventSink(IEngineObject* sink) { c_IEvent = sink; }

  // Steering toward the move point.
  TPhMovePoint* GetMovePoint() const { return c_PhMovePoint; }
  IOwnerPhObj* GetOwner() const { return c_Owner; }
  // Angles in degrees; wandering stops nearer than minDistance to the target.
  void StartFluctuationMove(float period, float minAngleDeg, float maxAngleDeg, float minDistance);
  void StopFluctuationMove() { ClearState(USEFLUCTUATIONMOVE); }
  // Uniform in [0, 1); a seeded generator unless a test installs its own.
  void SetRandomSource(std::function<float()> random) { c_Random = std::move(random); }
  float FollowDistance() const { return c_FollowDistance; }
  const D3DXVECTOR3& FollowOffset() const { return c_FollowOffset; }

  uint64_t States() const { return c_States; }
  bool CruiseBraking() const { return c_CruiseBraking; }
  float Speed() const { return c_Velocity->GetLength(); }
  float PitchAngle() const { return c_PitchAngle; }
  float TurnRate() const { return c_TurnRate; }

 protected:
  ~BasePhysicUnitClass() override;

  void ForsagePhaseStep();
  void CruiseBrakeStep(float s);
  void StopStep();
  void ApplyOrientation();
  void ContainerDriftStep();
  void IntegrateVelocity();
  void IntegratePosition();
  void TurnVelocityToTarget(float s);
  void CalcOrientation(const D3DVECTOR& x);
  void CalcTurnBank(float s);
  void ClampPitch(D3DVECTOR& t) const;
  void ClampAxisTilt(D3DVECTOR& torque) const;
  void SetOwnerOrientation(const D3DVECTOR& forward, const D3DVECTOR& up);
  D3DXVECTOR3 VelocityDirection() const;

  // Tick step 6: the target point, wandering, move and follow forces.
  virtual void MovementStep(float s);
  void SetTargetPoint(const D3DVECTOR& p);
  void FluctuationStep(float s);
  void NewFluctuation();
  void CalcMoveForce();
  void CalcFollowForce();
  void CalcFollowVelocity();
  // Tick steps 5 and 10: the obstacle manager's position and the avoidance forces.
  virtual void UpdateObstaclePosition(const D3DVECTOR& p);
  virtual void AvoidanceStep();
  float Random() { return c_Random(); }

  // What a tick without states reads and writes besides the position; every
  // field is 32 bits, so the record compares to the bit as memory.
  struct TRestInputs {
    D3DXMATRIX rotation;
    TRollState roll;
    D3DXVECTOR3 velocity, prevVelocity, velocityDirection;
    float speed, prevSpeed;
    float curMaxVelocity, maxRotateVelocity, rollForceMultiply, rollFading, maxRollAngle;
    int32_t kind;
    float dt, timeStep, turnRate, mass;
  };
  void TickSteps(float dt);  // the tick in full
  bool CanRest() const;
  void ReadRest(float dt, TRestInputs& out) const;
  void TickAtRest();

  uint64_t c_States = 0;
  uint64_t c_ForsagePhases = 0;
  D3DXVECTOR3 c_FinalDirection;
  IPhVector* c_Velocity = nullptr;
  IPhVector* c_AngularVelocity = nullptr;
  IRollComponent* c_Roll = nullptr;
  IOwnerPhObj* c_Owner = nullptr;
  float c_SpinRate = 0.0f;  // container tumble, radians per second
  D3DXVECTOR3 c_Forward;    // the owner's X axis at the start of the tick
  D3DXVECTOR3 c_TargetPoint, c_TargetDelta, c_TargetDir, c_SteerDelta, c_SteerDir;
  float c_TargetDistance = 0.0f;
  float c_Mass = 1.0f;
  float c_TimeStep = 0.0f;  // seconds
  float c_PitchAngle = 0.0f;
  int32_t ForceNum = 0;
  D3DXVECTOR3 c_TotalForce;
  float c_SavedAccelerateTime = 0.0f;
  float c_ForsageVelocity = 0.0f;
  float c_FollowDistance = 150.0f;
  float c_TurnRate = 0.0f;  // degrees per second
  D3DXVECTOR3 c_FollowOffset;
  IEngineObject* c_IEvent = nullptr;
  float c_CruiseFloor = 0.0f;
  float c_BrakeTarget = 0.0f;
  TShipPhysicParams* c_Params = nullptr;
  bool c_CruiseBraking = false;
  float c_FlucMinDistance = 0.0f, c_FlucElapsed = 0.0f, c_FlucPeriod = 0.0f, c_FlucMinAngle = 0.0f,
        c_FlucMaxAngle = 0.0f, c_FlucAngle = 0.0f, c_FlucAzimuth = 0.0f;
  TPFObjectsManager* c_ObstacleManager = nullptr;
  std::vector<TStateStruct> c_StateNames;
  TPhMovePoint* c_PhMovePoint = nullptr;  // owned
  std::function<float()> c_Random;
  TRollComponent* c_RestRoll = nullptr;  // the roll, when its state can be read: only then can the unit rest
  bool c_Resting = false;                // the last tick left c_Rest as it found it
  TRestInputs c_Rest;
  // Last: its 12 KB kept the fields after it pages away from those before,
  // where a tick reads both; a tick adds a few forces, at its start.
  D3DXVECTOR3 c_Forces[MAX_FORCES_NUM + 1];
};
