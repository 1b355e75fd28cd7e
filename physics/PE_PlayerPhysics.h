// The player's flight model: the ship flies along its velocity, whose length
// follows the commanded speed at a fixed rate; the steering intensities spin
// up an angular velocity that turns both the axes and the velocity; strafe,
// afterburner, the 180-degree turn, and sliding off other ships' hulls.
#pragma once

#include <functional>
#include <memory>

#include "core/EngineObject.h"
#include "core/MatrixClasses.h"
#include "physics/PE_Collision.h"
#include "physics/PE_JetRotators.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_Vectors.h"

// The speed of the player's ship: moves toward CurMaxVelocity at
// MaxVelocity / AccelerateTime per second without overshooting.
class TPhVelocityAbs {
 public:
  explicit TPhVelocityAbs(TShipPhysicParams* params) : c_Params(params) {}
  void Step(float dt);
  float Speed() const { return c_Speed; }
  // A negative speed becomes 0, so the direction vector alone decides which way the ship flies:
  // SetSpeed(-5) stores 0 and does not reverse it.
  void SetSpeed(float s) { c_Speed = std::max(s, 0.0f); }

 private:
  float c_Speed = 0.0f;
  TShipPhysicParams* c_Params = nullptr;
  float c_TimeStep = 0.0f;
};

// Keeps the length and the direction of the velocity apart. A speed of 0 therefore does not lose
// the heading, which a single vector would.
class TPhVelocity {
 public:
  explicit TPhVelocity(TShipPhysicParams* params);
  ~TPhVelocity();

  void Step(float dt);
  void SetDirection(const D3DVECTOR& v);  // a zero vector keeps the direction
  void SetSpeed(float s);                 // at least 0
  void SetVelocity(const D3DVECTOR& v);
  float Speed() const { return c_Speed.Speed(); }
  // Hands out the member itself, not a copy. Anyone who keeps this pointer must drop it before the
  // object goes away.
  IPhVector* GetVector() { return c_Value; }
  D3DXVECTOR3 Value() const;
  D3DXVECTOR3 Direction() const;

 private:
  TPhVelocityAbs c_Speed;
  TPhVector* c_Direction = nullptr;
  TPhVector* c_Value = nullptr;
};

// The afterburner: accelerates to its target, then brakes back to the base
// velocity and ends.
class TPhForsageVelocityControl {
 public:
  // Off doubles as the idle mark that Brake tests. The values are not consecutive, so don't step
  // through them by adding 1.
  enum State { Off = 0, Accelerating = 1, Braking = 3 };
  explicit TPhForsageVelocityControl(std::function<void()> onEnd) : c_OnEnd(std::move(onEnd)) {}

  void Start(float speed, float target, float accelerationRate, float decelerationRate, float baseVelocity);
  // Does nothing when the afterburner is off, so a late or repeated stop cannot bring a finished
  // run back to life. From Accelerating it only changes the state; the slowing down is left to
  // Step.
  void Brake() {
    if (c_State != Off) c_State = Braking;
  }
  void Step(float dt);
  float Speed() const { return c_Speed; }
  float Target() const { return c_Target; }
  int State() const { return c_State; }

 private:
  float c_Speed = 0.0f, c_Target = 0.0f, c_Base = 0.0f, c_Acceleration = 0.0f, c_Deceleration = 0.0f;
  float c_TimeStep = 0.0f;
  int c_State = Off;
  std::function<void()> c_OnEnd;
};

// What the 180-degree turn steers.
class IPhPlayerPhysicComponent {
 public:
  virtual void SetSteering(float h, float v) = 0;
  virtual void GetForward(D3DVECTOR& out) = 0;

 protected:
  // Protected and not virtual: nobody can delete a component through this interface, which carries
  // no ownership.
  ~IPhPlayerPhysicComponent() = default;
};

// Steers until the ship has turned about 72.5 degrees from where it started.
class TPlayerRotate180Control {
 public:
  TPlayerRotate180Control(IPhPlayerPhysicComponent* flight, std::function<void()> onEnd)
      : c_Flight(flight), c_OnEnd(std::move(onEnd)) {}

  void Start(const D3DVECTOR& forward, float h, float v);  // ignored while active
  void Step(float dt);
  bool Active() const { return c_Active; }
  float HIntensity() const { return c_HIntensity; }
  float VIntensity() const { return c_VIntensity; }
  // Clears only the borrowed pointer. The active flag and the end callback stay as they are, so
  // this is not a way to finish a turn.
  void ReleaseInterface() { c_Flight = nullptr; }

 private:
  void CheckIntensity();

  D3DXVECTOR3 c_StartForward{1.0f, 0.0f, 0.0f};
  IPhPlayerPhysicComponent* c_Flight = nullptr;
  float c_TimeStep = 0.0f;
  std::function<void()> c_OnEnd;
  bool c_Active = false;
  float c_HIntensity = 0.0f, c_VIntensity = 0.0f;
};

// The player's ship as gameplay steers it.
class IPlayerShipPhysics {
 public:
  virtual void SetSteering(float h, float v) = 0;
  virtual void GetSteering(float& h, float& v) = 0;
  // Takes times for speeding up and slowing down, whereas TPhForsageVelocityControl::Start takes
  // rates. The two sets of arguments are not interchangeable.
  virtual void StartForsage(float velocity, float accelerateTime, float decelerateTime) = 0;
  virtual void StopForsage() = 0;
  virtual void Rotate180(float h, float v) = 0;

 protected:
  ~IPlayerShipPhysics() = default;
};

// The base flight component. It is also the target that the 180-degree turn steers, through
// IPhPlayerPhysicComponent, so the turn needs to know nothing else about the ship.
class TPlayerPhysicComponent : public TEngineObject, public IPhPlayerPhysicComponent {
 public:
  TPlayerPhysicComponent(IRollComponent* roll, TShipPhysicParams* params, MatrixClass* rotMatrix, TVector3d* positionD);

  virtual void Tick(float dt);  // seconds
  void SetSteering(float h, float v) override;
  void GetForward(D3DVECTOR& out) override;
  // Stores the command as given, with no range check. The smoothed value is a separate field, read
  // through StrafeSmooth.
  void SetStrafe(float s) { c_Strafe = s; }
  void SetVelocityDirection(const D3DVECTOR& v) { c_Velocity->SetDirection(v); }
  void UpdateRotationLimits();
  float Speed() const { return c_Velocity->Speed(); }
  D3DXVECTOR3 Velocity() const { return c_Velocity->Value(); }
  float StrafeSmooth() const { return c_StrafeSmooth; }
  bool Rotate180Active() const { return c_Rotate180Active; }
  const TPlayerRotate180Control& Rotate180Control() const { return *c_Rotate180; }

 protected:
  ~TPlayerPhysicComponent() override;

  // Speed, Velocity and SetVelocityDirection use this without a null check, so it has to exist
  // from construction until destruction.
  std::unique_ptr<TPhVelocity> c_Velocity;
  D3DXVECTOR3 c_MoveVelocity{0.0f, 0.0f, 0.0f};
  float c_Strafe = 0.0f, c_StrafeSmooth = 0.0f;
  float c_TimeStep = 0.0f;
  MatrixClass* c_RotMatrix = nullptr;
  TVector3d* c_PositionD = nullptr;
  // Held by pointer, not copied: a value changed in place in that record counts from the next read
  // on.
  TShipPhysicParams* c_Params = nullptr;
  std::unique_ptr<TPlayerRotateComponent> c_RotateComponent;
  std::unique_ptr<TRotateByJetComponent> c_VelocityRotator;
  std::unique_ptr<TInertVector> c_OriInertia;
  bool c_Rotate180Active = false;
  // Rotate180Control dereferences this unchecked, so it must be set before anyone asks for the
  // control.
  std::unique_ptr<TPlayerRotate180Control> c_Rotate180;
  IRollComponent* c_Roll = nullptr;
};

// Adds hull collisions and the afterburner to the flight component, and is the face that gameplay
// steers through IPlayerShipPhysics.
class TPlayerCollisionPhysicComponent : public TPlayerPhysicComponent, public IPlayerShipPhysics {
 public:
  TPlayerCollisionPhysicComponent(IOwnerBRU* ownerBRU, TShipPhysicParams* params, MatrixClass* rotMatrix,
                                  IPhVector* angularVector, IPhVector* velocityVector, TVector3d* positionD,
                                  IRollComponent* roll, IOwnerPhObj* owner);
  void Free() override;

  void Tick(float dt) override;  // seconds
  // Both IPhPlayerPhysicComponent and IPlayerShipPhysics declare this method, and this one
  // override serves both. Without it the gameplay interface's version would stay pure and the
  // class could not be created.
  void SetSteering(float h, float v) override { TPlayerPhysicComponent::SetSteering(h, v); }
  void GetSteering(float& h, float& v) override;
  void StartForsage(float velocity, float accelerateTime, float decelerateTime) override;
  void StopForsage() override;
  void Rotate180(float h, float v) override;
  bool IsForsage() const { return c_ForsageOn; }
  // Reports the speed the afterburner aims for, not the one reached so far.
  float GetForsageVelocity() const { return c_Forsage->Target(); }
  // Works without a collision component: the result is then false and the output is left
  // untouched.
  bool GetContactPoint(D3DVECTOR& out) const { return c_Collision && c_Collision->GetContactPoint(out); }
  float CollisionFactor() const { return c_CollisionFactor; }
  // May be null, so test it before use. Ownership stays with this class.
  TCollisionComponet* Collision() const { return c_Collision.get(); }

 protected:
  ~TPlayerCollisionPhysicComponent() override = default;

 private:
  void CollisionStep();

  std::unique_ptr<TCollisionComponet> c_Collision;
  IOwnerBRU* c_OwnerBRU = nullptr;
  IOwnerPhObj* c_Owner = nullptr;
  float c_CollisionFactor = 1.0f;
  IPhVector* c_OwnerVelocity = nullptr;
  IPhVector* c_OwnerAngular = nullptr;
  bool c_ForsageOn = false;
  std::unique_ptr<TPhForsageVelocityControl> c_Forsage;
};

// The settings' "useCollision" is 1.
bool PhCollisionEnabled();
