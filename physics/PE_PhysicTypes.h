// What the physics unit shares with its physical unit: the per-object
// parameter record, the physics kinds and the interfaces through which the
// owner lends its state and its roll component.
#pragma once

#include <cstdint>

#include "core/MatrixClasses.h"
#include "core/VectorLib.h"
#include "physics/PE_Vectors.h"

class TBaseRenderUnit;
class IPhFormation;

// A bounding sphere as physics reads it: world centre, world radius and the
// physics radius (world radius × CollDist).
struct TPhSphere {
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  float physicsRadius = 0.0f;
};

// Physics kinds ("ph_Type" words), one bit each; 0 = none.
constexpr int32_t PH_KIND_NONE = 0;
constexpr int32_t PH_KIND_MISSILE = 1;
constexpr int32_t PH_KIND_SMALL = 2;
constexpr int32_t PH_KIND_BARGA = 4;
constexpr int32_t PH_KIND_BIG = 8;
constexpr int32_t PH_KIND_PLAYER = 16;
constexpr int32_t PH_KIND_FIELD = 32;
constexpr int32_t PH_KIND_CONTAINER = 64;
constexpr int32_t PH_KIND_FIELD_NSC = 128;
constexpr int32_t PH_KINDS_DYNAMIC_SEERS = 86;  // small, barga, player, container
constexpr int32_t PH_KINDS_STATIC = 168;        // big, field, field_nsc
constexpr int32_t PH_KINDS_SMALL_OR_PLAYER = 18;

// Per-object physics parameters; 32-bit fields in their stored order. The
// physics unit reads and writes the owner's copy in place.
struct TShipPhysicParams {
  float Reserved0 = 0.0f;           // 3.0, never read
  float StaticRotate90Time = 0.0f;  // seconds to swing a direction fully toward a target
  float Reserved8 = 0.0f;
  float CurMaxVelocity = 0.0f;  // the speed cap of every tick
  float MaxVelocity = 0.0f;
  float AccelerateTime = 0.0f;  // seconds to reach CurMaxVelocity
  int32_t Kind = PH_KIND_NONE;
  float CollDist = 0.0f;        // physics radius = world radius × this
  float PathFinderDist = 0.0f;  // approach distance in bounding radii
  float StartMoveCos = 0.0f;
  float MaxPitchAngle = 0.0f;  // radians
  uint8_t UseInFindWay = 0;
  uint8_t pad45[3] = {0, 0, 0};
  float RotateForceMultiply = 0.0f;
  float RotateFading = 0.0f;       // angular damping per second
  float MaxRotateVelocity = 0.0f;  // radians per second
  float RotateMass = 0.0f;
  float RollForceMultiply = 0.0f;
  float RollFading = 0.0f;
  float MaxRollAngle = 0.0f;  // radians
};
static_assert(sizeof(TShipPhysicParams) == 76, "TShipPhysicParams is a record of nineteen 32-bit fields");

// The smallest value a divisor from data is given in place of 0 or less.
constexpr float kMinPhysicDivisor = 0.001f;
// Raises a divisor read from data (AccelerateTime, StaticRotate90Time,
// CurMaxVelocity...) to kMinPhysicDivisor when it is 0 or less, so no motion
// runs on infinite or NaN values; the first clamp of each field name is
// written to the error log. Returns whether it clamped.
bool ClampPhysicDivisor(float& value, const char* fieldName);
// The three divisors of the record.
void ClampPhysicParams(TShipPhysicParams& params);

// The bank of a ship (the roll component).
class IRollComponent : public virtual IEngineObject {
 public:
  virtual void Bank(float turnRate, float dt) = 0;  // radians per second, seconds
  virtual void GetMatrix(D3DMATRIX& out) = 0;
  virtual void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) = 0;  // each optional
  virtual float GetRollVelocity() = 0;
  virtual float GetRollAngle() = 0;
  virtual void Reset() = 0;

 protected:
  ~IRollComponent() = default;
};

// What a physical unit shows of its state.
class IPhObjInfo : public virtual IEngineObject {
 public:
  virtual TBaseRenderUnit* GetOwnerBRU() = 0;
  virtual MatrixClass* GetMatrix() = 0;  // the orientation, rotation only
  virtual bool IsForsage() = 0;
  virtual float GetForsageVelocity() = 0;
  virtual void GetVelocityVector(IPhVector*& out) = 0;
  virtual void GetAngularVelocityVector(IPhVector*& out) = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;
  virtual void GetPrevPosition(D3DVECTOR& out) = 0;
  // The roll-adjusted orientation's axes, each optional.
  virtual void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) = 0;
  virtual void GetRollMatrix(D3DMATRIX& out) = 0;
  virtual int32_t GetPhysicKind() = 0;
  virtual void GetPhysicParams(TShipPhysicParams& out) = 0;  // a copy
  virtual void SetRollNPCMode(bool on) = 0;

 protected:
  ~IPhObjInfo() = default;
};

// What a physical unit lends its physics unit to change.
class IOwnerPhObj : public virtual IPhObjInfo {
 public:
  virtual void SetMatrix(const D3DMATRIX& m) = 0;
  // The main bounding sphere in the world; false when the unit has none.
  virtual bool GetBoundingSphere(TPhSphere& out) = 0;
  virtual void GetPositionD(TVector3d& out) = 0;
  virtual void GetPrevPositionD(TVector3d& out) = 0;
  virtual void SetPositionD(const TVector3d& p) = 0;      // keeps the old value as the previous position
  virtual void SetPosition(const D3DVECTOR& p) = 0;       // as SetPositionD
  virtual void SetPrevPositionD(const TVector3d& p) = 0;  // the previous position only
  virtual void SetPrevPosition(const D3DVECTOR& p) = 0;
  virtual void SetVelocityDirection(const D3DVECTOR& v) = 0;  // keeps the speed
  virtual bool IsFollower(IOwnerPhObj* unit) = 0;
  virtual IPhFormation* GetFormation() = 0;  // nil when it keeps no formation

 protected:
  ~IOwnerPhObj() = default;
};

class BasePhysicUnitClass;

// The slot a leader gives one of its followers (its NPC component) and the
// leader's autopilot; physical units without an autopilot answer false.
class IPhFormation {
 public:
  virtual bool GetFormationPosition(BasePhysicUnitClass* follower, D3DVECTOR& p) = 0;
  virtual BasePhysicUnitClass* GetAutopilot() = 0;  // nil without one

 protected:
  ~IPhFormation() = default;
};
