// The physical unit of a moving world object (the render unit's BPU): its
// double-precision position, orientation, velocities, parameter record and
// roll component, and the two steering components of which one is active:
// the player's flight model while the player steers, the autopilot otherwise.
#pragma once

#include <cstdint>
#include <functional>

#include "core/MatrixClasses.h"
#include "core/SaveData.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_Roll.h"
#include "physics/PE_Vectors.h"
#include "render/RE_UnitComponents.h"

class INozzlesDriver;
class TBaseGameObject;
class TNPCPhysicComponent;
class INPCController;
class TRollComponent;
class TPlayerCollisionPhysicComponent;
class IPlayerShipPhysics;
class IPhConfigData;

// The nozzles a unit's thrust drives; installed by the ship units. Until then
// physical units drive no nozzles.
extern std::function<INozzlesDriver*(TBaseRenderUnit* unit)> gPhNozzlesDriverOf;

// A task whose tick only turns the unit: a fixed point steered for while the
// speed limit holds the unit at its floor, where no force moves it.
struct TStandTask {
  uint64_t states;
  D3DXVECTOR3 point, direction;
  float radius;  // the main sphere's: a small unit is there within two radii
};

// What a tick of a unit whose autopilot has no task, or TStandTask's, reads
// and writes of it, as bytes (padding zeroed): a tick that left it as it
// found it leaves it so again, with the same step.
struct TStandState {
  TVector3d position, prevPosition;
  D3DXMATRIX rotation, result, local;  // local: the render unit's
  TShipPhysicParams params;
  TRollState roll;
  D3DXVECTOR3 vectors[6];  // velocity and angular velocity: value, previous, direction
  float lengths[4];
  float turnRate, pitchAngle, dt;
  TStandTask task;  // zero without one
};

class BaseAIUnitClass : public TSaveDataClass, public IOwnerPhObj, public IRenderUnitPhysics, public IPhFormation {
 public:
  // Init: becomes the unit's BPU and copies the configuration's record.
  BaseAIUnitClass(TBaseRenderUnit* ownerBRU, IPhConfigData* config);
  void Free() override;

  virtual void Tick(float dt);  // milliseconds
  void ComposeMatrix();
  void UpdateJets();
  // For the physics step, a tick or two ahead (the units lie scattered in
  // memory): starts fetching what a tick reads outside this unit, then,
  // once those have come, what it reads through the autopilot.
  void FetchTickParts() const;       // the autopilot, velocities, roll and render unit
  void FetchAutopilotParts() const;  // and the render unit's list of render objects
  // False for a unit whose tick reads more than TStandState: one whose
  // autopilot has a task other than TStandTask's, the afterburner or cruise
  // braking, one the player steers, or one driving a jet or lamp.
  bool ReadStandState(float dt, TStandState& out);

  // IPhObjInfo
  TBaseRenderUnit* GetOwnerBRU() override { return c_OwnerBRU; }
  MatrixClass* GetMatrix() override { return &c_RotMatrix; }
  bool IsForsage() override;
  float GetForsageVelocity() override;
  void GetVelocityVector(IPhVector*& out) override { out = c_Velocity; }
  void GetAngularVelocityVector(IPhVector*& out) override { out = c_AngularVelocity; }
  void GetPosition(D3DVECTOR& out) override;
  void GetPrevPosition(D3DVECTOR& out) override;
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) override;  // of the roll matrix
  void GetRollMatrix(D3DMATRIX& out) override;
  int32_t GetPhysicKind() override { return c_Params.Kind; }
  void GetPhysicParams(TShipPhysicParams& out) override { out = c_Params; }
  void SetRollNPCMode(bool on) override;

  // IOwnerPhObj
  void SetMatrix(const D3DMATRIX& m) override;
  bool GetBoundingSphere(TPhSphere& out) override;
  void GetPositionD(TVector3d& out) override { out = c_Position; }
  void GetPrevPositionD(TVector3d& out) override { out = c_PrevPosition; }
  void SetPositionD(const TVector3d& p) override;
  void SetPosition(const D3DVECTOR& p) override;
  void SetPrevPositionD(const TVector3d& p) override { c_PrevPosition = p; }
  void SetPrevPosition(const D3DVECTOR& p) override;
  void SetVelocityDirection(const D3DVECTOR& v) override;
  bool IsFollower(IOwnerPhObj* unit) override;
  IPhFormation* GetFormation() override { return this; }

  // IRenderUnitPhysics
  void SetOwnerBRU(TBaseRenderUnit* unit) override { c_OwnerBRU = unit; }
  void ApplyMatrix() override;  // ComposeMatrix, then the unit's local matrix
  float GetCollDist() override { return c_Params.CollDist; }
  void FreePhysicUnit() override { Free(); }
  IOwnerPhObj* GetPhysicOwner() override { return this; }

  // IPhFormation
  bool GetFormationPosition(BasePhysicUnitClass* follower, D3DVECTOR& p) override;
  BasePhysicUnitClass* GetAutopilot() override;

  // Steering switch.
  void EnableSelfControl();   // the player takes over with the speed he had
  void DisableSelfControl();  // the autopilot takes over
  bool SelfControl() const { return c_SelfControl; }

  // Speed.
  void SetSpeed(float v);
  void SetSpeedPercent(float percent);  // of MaxVelocity, |percent| at most 100
  float GetSpeed() { return c_Velocity->GetLength(); }
  float GetMaxSpeed() const { return c_Params.CurMaxVelocity; }
  void GetVelocity(D3DVECTOR* velocity, D3DVECTOR* direction, float* speed);
  void SetVelocity(const D3DVECTOR& v) { c_Velocity->SetValue(v); }
  void ForsageOn(float velocity);      // autopilot only
  void ForsageOff(float brakeTarget);  // autopilot only

  // The player's commands.
  void RollLeft();
  void RollRight();
  void StopRoll();
  void StrafeLeft();
  void StrafeRight();
  void StrafeStop();
  void TurnRight();  // the 180-degree turn, only while the player steers
  void TurnLeft();

  // Interpolate between the "min" and "max" of the mesh entry's
  // "minmax_ph_param" ranges with percentages clamped to [0, 100].
  void ApplyMinMaxRotation(TBaseGameObject* minmax, float percent);
  void ApplyMinMaxVelocity(TBaseGameObject* minmax, float velocityPercent, float acceleratePercent);

  bool GetNPCControllerInterface(TNPCPhysicComponent*& out);
  bool GetNPCPhysicInterface(INPCController*& out);
  bool GetPlayerPhysicComponent(IPlayerShipPhysics*& out);
  TPlayerCollisionPhysicComponent* PlayerPhysics() const { return c_PlayerPhysics; }
  TRollComponent* Roll() const { return c_Roll; }
  void SetNPCEventSink(IEngineObject* sink);
  void SetEnginesAlwaysGlow(bool on) { c_EnginesAlwaysGlow = on; }
  bool GetCollisionPoint(D3DVECTOR& out);  // the position, or the player's last contact
  void BeforeOwnerRelease() {}
  bool Ticked() const { return c_Ticked; }
  TShipPhysicParams& Params() { return c_Params; }

  void SaveToString(TStringStream& stream) override;    // not provided: reported
  void LoadFromString(TStringStream& stream) override;  // not provided: reported

 protected:
  ~BaseAIUnitClass() override = default;

 private:
  bool hasStandTask() const;
  void readStandTask(TStandTask& out);
  TPhVector* c_Velocity = nullptr;
  TPhVector* c_AngularVelocity = nullptr;
  TVector3d c_Position{0, 0, 0};
  TVector3d c_PrevPosition{0, 0, 0};
  TBaseRenderUnit* c_OwnerBRU = nullptr;
  TShipPhysicParams c_Params;
  TRollComponent* c_Roll = nullptr;
  // What every tick reads besides the matrices, on the autopilot pointer's
  // cache line: after the matrices the flags cost a line of their own per
  // unit and tick.
  TNPCPhysicComponent* c_NPC = nullptr;
  TPlayerCollisionPhysicComponent* c_PlayerPhysics = nullptr;
  D3DXVECTOR3 c_Scale{1.0f, 1.0f, 1.0f};
  bool c_Ticked = false;
  bool c_EnginesAlwaysGlow = false;
  bool c_SelfControl = false;
  float c_SavedSpeed = 0.0f;
  MatrixClass c_RotMatrix;
  MatrixClass c_WorldMatrix;
  MatrixClass c_ResultMatrix;
};
