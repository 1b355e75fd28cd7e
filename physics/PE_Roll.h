// Roll component: banks a ship. A roll matrix whose up vector levels itself
// toward the world vertical (autopilot) or rolls at a commanded rate (player),
// plus a bank angle that follows the turn rate like a damped spring.
#pragma once

#include "core/EngineObject.h"
#include "core/MatrixClasses.h"
#include "physics/PE_PhysicTypes.h"

// The roll-adjusted orientation as the camera reads it.
class IRollMatrix {
 public:
  virtual void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) = 0;
  virtual void GetMatrix(D3DMATRIX& out) = 0;

 protected:
  ~IRollMatrix() = default;
};

// What a bank reads and writes of the roll, compared to the bit by a unit at
// rest (no padding: every field is 32 bits).
struct TRollState {
  D3DXMATRIX rollMatrix;
  D3DXVECTOR3 lastUp;
  float rollVelocity, rollAngle, timeStep, rollTargetSmooth, rollTarget;
  uint32_t modes;  // NPC mode and auto level
};

class TRollComponent : public TEngineObject, public IRollComponent, public IRollMatrix {
 public:
  // Init: both modes on, then Reset.
  TRollComponent(MatrixClass* ownerMatrix, TShipPhysicParams* params);

  // Turn rate in radians per second, dt in seconds; rewrites the owner's
  // orientation with the bank.
  void Bank(float turnRate, float dt) override;
  void GetMatrix(D3DMATRIX& out) override { c_RollMatrix.GetMatrix(out); }
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) override { c_RollMatrix.GetAxes(x, y, z); }
  float GetRollVelocity() override { return c_RollVelocity; }
  float GetRollAngle() override { return c_RollAngle; }
  void Reset() override;

  void SetAutoLevel(bool on) { c_AutoLevel = on; }
  void SetNPCMode(bool on) { c_NPCMode = on; }
  bool AutoLevel() const { return c_AutoLevel; }
  bool NPCMode() const { return c_NPCMode; }
  void GetState(TRollState& out) const;
  // Whether a bank rewrites this matrix with this record's limits.
  bool Banks(const MatrixClass* ownerMatrix, const TShipPhysicParams* params) const {
    return c_OwnerMatrix == ownerMatrix && c_Params == params;
  }
  void RollLeft() { c_RollTarget = c_MaxRollTarget; }
  void RollRight() { c_RollTarget = -c_MaxRollTarget; }
  void StopRoll() { c_RollTarget = 0.0f; }

 private:
  D3DXVECTOR3 UpdateRollMatrix(const D3DXVECTOR3& forward);

  MatrixClass c_RollMatrix;
  float c_RollVelocity = 0.0f, c_RollAngle = 0.0f;
  D3DXVECTOR3 c_LastUp{0.0f, 0.0f, 1.0f};
  float c_TimeStep = 0.0f;
  float c_RollTargetSmooth = 0.0f;
  float c_MaxRollTarget = 90.0f / 57.3f;  // radians per second
  float c_RollTarget = 0.0f;
  MatrixClass* c_OwnerMatrix = nullptr;
  TShipPhysicParams* c_Params = nullptr;
  bool c_NPCMode = true;    // full bank range and the record's fading
  bool c_AutoLevel = true;  // the roll matrix levels itself
};
