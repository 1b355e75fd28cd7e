// A physical unit and a roll component reduced to the state the physics
// unit borrows, and a physics unit whose steering step adds one push force.
#pragma once

#include <memory>
#include <vector>

#include "physics/PE_PhysicUnit.h"
#include "render/RE_UnitComponents.h"
#include "tests/support/FreePtr.h"

namespace vesk_test {

template <typename T>
using EngineObjectPtr = FreePtr<T>;

class TestRoll : public TEngineObject, public IRollComponent {
 public:
  void Bank(float turnRate, float dt) override { banks.push_back({turnRate, dt}); }
  void GetMatrix(D3DMATRIX& out) override { out = matrix; }
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) override { MatrixGetAxes(matrix, x, y, z); }
  float GetRollVelocity() override { return 0.0f; }
  float GetRollAngle() override { return 0.0f; }
  void Reset() override { ++resets; }

  struct BankCall {
    float turnRate, dt;
  };
  std::vector<BankCall> banks;
  int resets = 0;
  D3DXMATRIX matrix = IdentityMatrix;  // the roll matrix of the last bank
};

class TestOwner : public TEngineObject, public IOwnerPhObj {
 public:
  TestOwner() : velocity(new TPhVector), angularVelocity(new TPhVector) {}

  TBaseRenderUnit* GetOwnerBRU() override { return nullptr; }
  MatrixClass* GetMatrix() override { return &rotation; }
  bool IsForsage() override { return false; }
  float GetForsageVelocity() override { return 0.0f; }
  void GetVelocityVector(IPhVector*& out) override { out = velocity.get(); }
  void GetAngularVelocityVector(IPhVector*& out) override { out = angularVelocity.get(); }
  void GetPosition(D3DVECTOR& out) override { out = D3DXVECTOR3(position.x, position.y, position.z); }
  void GetPrevPosition(D3DVECTOR& out) override { out = D3DXVECTOR3(prevPosition.x, prevPosition.y, prevPosition.z); }
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) override { rotation.GetAxes(x, y, z); }  // no roll
  void GetRollMatrix(D3DMATRIX& out) override { rotation.GetMatrix(out); }
  int32_t GetPhysicKind() override { return params.Kind; }
  void GetPhysicParams(TShipPhysicParams& out) override { out = params; }
  void SetRollNPCMode(bool) override {}
  bool GetBoundingSphere(TPhSphere& out) override {
    out = sphere;
    out.centre = D3DXVECTOR3(position.x, position.y, position.z);
    return true;
  }
  void SetPosition(const D3DVECTOR& p) override { SetPositionD(Vec3dMake(p.x, p.y, p.z)); }
  void SetPrevPositionD(const TVector3d& p) override { prevPosition = p; }
  void SetPrevPosition(const D3DVECTOR& p) override { prevPosition = Vec3dMake(p.x, p.y, p.z); }
  void SetMatrix(const D3DMATRIX& m) override {
    D3DXMATRIX rotationOnly(m);
    MatrixClearTranslation(rotationOnly);
    MatrixNormalizeColumns(rotationOnly);
    rotation.SetMatrix(rotationOnly);
    position = prevPosition = Vec3dMake(m._41, m._42, m._43);
  }
  void GetPositionD(TVector3d& out) override { out = position; }
  void GetPrevPositionD(TVector3d& out) override { out = prevPosition; }
  void SetPositionD(const TVector3d& p) override {
    prevPosition = position;
    position = p;
  }
  void SetVelocityDirection(const D3DVECTOR& v) override {
    D3DXVECTOR3 direction(v);
    velocity->SetDirection(direction);
  }
  bool IsFollower(IOwnerPhObj*) override { return false; }
  IPhFormation* GetFormation() override { return nullptr; }

  D3DXVECTOR3 Axis(int row) const {
    D3DXVECTOR3 axes[3];
    rotation.GetAxes(&axes[0], &axes[1], &axes[2]);
    return axes[row];
  }
  D3DXVECTOR3 Velocity() const {
    D3DXVECTOR3 v;
    velocity->GetValue(v);
    return v;
  }
  // The world matrix a physical unit composes for its render unit.
  D3DXMATRIX WorldMatrix() const {
    D3DXMATRIX m;
    rotation.GetMatrix(m);
    MatrixSetTranslation(m, D3DXVECTOR3(position.x, position.y, position.z));
    return m;
  }

  TShipPhysicParams params;
  TPhSphere sphere;  // radius and physics radius; centred on the position
  EngineObjectPtr<TPhVector> velocity;
  EngineObjectPtr<TPhVector> angularVelocity;
  MatrixClass rotation;
  TVector3d position{0, 0, 0};
  TVector3d prevPosition{0, 0, 0};
};

// Parameters of a ship that reaches 100 units per second in 2 seconds.
inline TShipPhysicParams ShipParams(int32_t kind) {
  TShipPhysicParams p;
  p.Reserved0 = 3.0f;
  p.StaticRotate90Time = 1.0f;
  p.CurMaxVelocity = p.MaxVelocity = 100.0f;
  p.AccelerateTime = 2.0f;
  p.Kind = kind;
  p.MaxPitchAngle = 0.5f;
  p.RotateForceMultiply = 4.0f;
  p.RotateFading = 0.5f;
  p.MaxRotateVelocity = 1.5f;
  p.RotateMass = 0.25f;
  return p;
}

// The demo's mine record: a small unit that banks not and turns fast.
inline TShipPhysicParams MineParams() {
  TShipPhysicParams p = ShipParams(PH_KIND_SMALL);
  p.StaticRotate90Time = 0.5f;
  p.CurMaxVelocity = p.MaxVelocity = 400.0f;
  p.AccelerateTime = 0.5f;
  p.MaxPitchAngle = 90.0f / 57.3f;
  p.RotateForceMultiply = 8.0f;
  p.RotateFading = 1.0f;
  p.MaxRotateVelocity = 180.0f / 57.3f;
  p.RollFading = 1.0f;
  p.CollDist = 1.0f;
  return p;
}

// The physics unit with the NPC component's tick and one steady force added
// in the steering step; its fields open to the tests.
class TestPhysicUnit : public BasePhysicUnitClass {
 public:
  TestPhysicUnit(TestOwner& owner, IRollComponent& roll) : BasePhysicUnitClass(&owner, &owner.params, &roll) {}

  void OnMoveDone() override { ++movesDone; }
  void Step(float dt) {
    if (PrepareTick(dt)) Tick(dt);
  }

  D3DXVECTOR3 push;
  uint64_t statesInStep = 0;  // set by the steering step, after the tick's own clears
  int movesDone = 0;
  using BasePhysicUnitClass::c_AngularVelocity;
  using BasePhysicUnitClass::c_CruiseBraking;
  using BasePhysicUnitClass::c_CruiseFloor;
  using BasePhysicUnitClass::c_FinalDirection;
  using BasePhysicUnitClass::c_SpinRate;
  using BasePhysicUnitClass::c_SteerDir;
  using BasePhysicUnitClass::c_TargetDistance;
  using BasePhysicUnitClass::ForceNum;

 protected:
  void MovementStep(float) override {
    if (Vec3Length(push) > 0.0f) ForceAdd(push);
    SetState(statesInStep);
  }
};

// A physical unit as a render unit sees it: its physics state and the
// render unit's side of it in one object.
class PhysicalOwner : public TestOwner, public IRenderUnitPhysics {
 public:
  void SetOwnerBRU(TBaseRenderUnit*) override {}
  void ApplyMatrix() override {}
  float GetCollDist() override { return 1.0f; }
  void FreePhysicUnit() override {}
  IOwnerPhObj* GetPhysicOwner() override { return this; }
};

}  // namespace vesk_test
