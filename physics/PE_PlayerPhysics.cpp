/*
 * Flies a player's ship by turning steering, strafe and speed limits into a new rotation and
 * position, written straight into the owner's matrix and position vector. Velocity is held as a
 * unit direction and a separate speed, so the heading survives a standstill. The collision variant
 * wraps the plain flight tick: it loads the owner's velocity and angular velocity, bends the
 * velocity along a touched surface, runs the flight tick, lets the afterburner override the speed
 * and stores both vectors back. The afterburner and the 180-degree turn are small state machines
 * that report their end through callbacks, which clear the flags the ticks test.
 */
#include "physics/PE_PlayerPhysics.h"

#include <algorithm>
#include <cmath>

#include "core/Logs.h"
#include "core/ge_events.h"
#include "core/ge_global.h"

bool PhCollisionEnabled() {
  TBaseGameObject* setting = FindObjByPath("ini.useCollision");
  // A missing setting counts as off, as does a value other than exactly 1. It is looked up on each
  // call, so a change takes effect at the next collision step.
  return setting && setting->singleValue() == 1.0f;
}

namespace {

// v turned about the axis by +angle (right-handed).
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  D3DXVECTOR3 out;
  // The helper turns the opposite way for a positive angle, hence the minus sign.
  Vec3RotateAroundAxis(v, axis, out, -angle);
  return out;
}

}  // namespace

// --- speed and velocity

void TPhVelocityAbs::Step(float dt) {
  c_TimeStep = dt;
  const float target = c_Params->CurMaxVelocity;
  // The rate comes from MaxVelocity, not the current limit: 200 over 4 s is 50 per second, so a
  // limit of 100 is reached from rest in 2 s. The min and max below stop at the limit instead of
  // swinging around it.
  const float rate = c_Params->MaxVelocity / c_Params->AccelerateTime;
  if (c_Speed < target)
    c_Speed = std::min(c_Speed + rate * dt, target);
  else if (c_Speed > target)
    c_Speed = std::max(c_Speed - rate * dt, target);
  c_Speed = std::max(c_Speed, 0.0f);
}

TPhVelocity::TPhVelocity(TShipPhysicParams* params)
    : c_Speed(params), c_Direction(new TPhVector), c_Value(new TPhVector) {
  // Gives the ship a valid heading before a velocity has been set.
  c_Direction->SetValue(D3DXVECTOR3(1, 0, 0));
}

TPhVelocity::~TPhVelocity() {
  c_Direction->Free();
  c_Value->Free();
}

D3DXVECTOR3 TPhVelocity::Value() const {
  D3DXVECTOR3 v;
  c_Value->GetValue(v);
  return v;
}

D3DXVECTOR3 TPhVelocity::Direction() const {
  D3DXVECTOR3 v;
  c_Direction->GetValue(v);
  return v;
}

void TPhVelocity::Step(float dt) {
  c_Speed.Step(dt);
  c_Value->SetValue(Direction() * c_Speed.Speed());
}

void TPhVelocity::SetDirection(const D3DVECTOR& v) {
  D3DXVECTOR3 direction;
  Vec3Normalize(v, direction);
  // A zero vector has no direction; the last heading is kept so that speed gained later has
  // somewhere to go.
  if (Vec3Length(direction) == 0.0f) return;
  c_Direction->SetValue(direction);
  c_Value->SetValue(direction * c_Speed.Speed());
}

void TPhVelocity::SetSpeed(float s) {
  c_Speed.SetSpeed(s);
  c_Value->SetValue(Direction() * c_Speed.Speed());
}

void TPhVelocity::SetVelocity(const D3DVECTOR& v) {
  // Zero velocity leaves the heading alone and only sets the speed to 0. The first call still
  // scales by the old speed; the second rebuilds the value with the new one.
  SetDirection(v);
  SetSpeed(Vec3Length(v));
}

// --- afterburner

void TPhForsageVelocityControl::Start(float speed, float target, float accelerationRate, float decelerationRate,
                                      float baseVelocity) {
  c_Speed = speed;
  c_Target = target;
  c_Acceleration = accelerationRate;
  c_Deceleration = decelerationRate;
  c_Base = baseVelocity;
  c_State = Accelerating;
}

void TPhForsageVelocityControl::Step(float dt) {
  c_TimeStep = dt;
  if (c_State == Accelerating) {
    // A start speed above the target drops to the target in the first step.
    c_Speed = std::min(c_Speed + c_Acceleration * dt, c_Target);
  } else if (c_State == Braking) {
    const float slower = c_Speed - c_Deceleration * dt;
    // Braking ends before the step that would pass below the base, and the speed is not snapped to
    // it: at 105 with base 100 and a step of 10 it stays 105. The ordinary speed limit then takes
    // over.
    if (slower >= c_Base) {
      c_Speed = slower;
    } else {
      c_State = Off;
      if (c_OnEnd) c_OnEnd();
    }
  }
}

// --- the 180-degree turn

void TPlayerRotate180Control::Start(const D3DVECTOR& forward, float h, float v) {
  // A turn in progress keeps its start direction and intensities; a second request is ignored.
  if (c_Active) return;
  c_StartForward = forward;
  c_Active = true;
  c_HIntensity = h;
  c_VIntensity = v;
  CheckIntensity();
}

void TPlayerRotate180Control::CheckIntensity() {
  auto cut = [](float& x) {
    if (std::fabs(x) > 1.0f) x = x > 0.0f ? 1.0f : -1.0f;
  };
  cut(c_HIntensity);
  cut(c_VIntensity);
  if (c_HIntensity == 0.0f && c_VIntensity == 0.0f) {
    // Nothing to turn by: the turn does not start.
    c_Active = false;
    ReportError("TPlayerRotate180Control.CheckIntensity() : (c_HIntensity = 0) and (c_VIntensity = 0)", "mhl");
  }
}

void TPlayerRotate180Control::Step(float dt) {
  c_TimeStep = dt;
  if (!c_Active || !c_Flight) return;
  D3DXVECTOR3 forward;
  c_Flight->GetForward(forward);
  // A cosine of 0.3 is about 73 degrees from the start direction. From there steering is released;
  // until then it is set again every tick, overriding other input.
  if (Vec3CosAngle(forward, c_StartForward) <= 0.3f) {
    c_Active = false;
    if (c_OnEnd) c_OnEnd();
    c_Flight->SetSteering(0.0f, 0.0f);
  } else {
    c_Flight->SetSteering(c_HIntensity, c_VIntensity);
  }
}

// --- the flight model

TPlayerPhysicComponent::TPlayerPhysicComponent(IRollComponent* roll, TShipPhysicParams* params, MatrixClass* rotMatrix,
                                               TVector3d* positionD)
    : c_RotMatrix(rotMatrix), c_PositionD(positionD), c_Params(params), c_Roll(roll) {
  c_RotateComponent = std::make_unique<TPlayerRotateComponent>(roll, rotMatrix, params);
  c_VelocityRotator = std::make_unique<TRotateByJetComponent>(roll, params->RotateMass, params->MaxRotateVelocity);
  c_Velocity = std::make_unique<TPhVelocity>(params);
  c_OriInertia = std::make_unique<TInertVector>(0.0f, 80.0f, 20.0f, 90.0f, 180.0f);
  c_Rotate180 = std::make_unique<TPlayerRotate180Control>(this, [this] { c_Rotate180Active = false; });
}

TPlayerPhysicComponent::~TPlayerPhysicComponent() = default;

void TPlayerPhysicComponent::SetSteering(float h, float v) {
  // The nose and the velocity direction are turned by separate components, so both need the same
  // steering.
  c_RotateComponent->SetSteering(h, v);
  c_VelocityRotator->SetSteering(h, v);
}

void TPlayerPhysicComponent::GetForward(D3DVECTOR& out) {
  if (c_RotMatrix)
    c_RotMatrix->GetAxes(&out, nullptr, nullptr);
  else
    out = D3DXVECTOR3(1, 0, 0);
}

void TPlayerPhysicComponent::UpdateRotationLimits() {
  c_RotateComponent->UpdateLimits();
  // The velocity rotator is given plain numbers, not the parameter record, so this must run after
  // those parameters change.
  c_VelocityRotator->SetMaxVelocity(c_Params->MaxRotateVelocity);
  c_VelocityRotator->SetMass(c_Params->RotateMass);
}

void TPlayerPhysicComponent::Tick(float dt) {
  c_TimeStep = dt;
  // Goes first so that the steering it sets is used by both rotators in this same tick.
  if (c_Rotate180Active) c_Rotate180->Step(dt);
  c_RotateComponent->Step(dt);
  c_Velocity->Step(dt);
  c_VelocityRotator->Step(dt);
  D3DXVECTOR3 direction = c_Velocity->Direction();
  c_VelocityRotator->RotateVector(direction, direction);
  c_Velocity->SetDirection(direction);

  const float speed = c_Velocity->Speed();
  const D3DXVECTOR3 velocity = c_Velocity->Value();
  // Closes part of the gap to the requested strafe each tick: 10% at a step of 0.02 s.
  c_StrafeSmooth += (c_Strafe - c_StrafeSmooth) * 5.0f * dt;
  D3DXVECTOR3 side;
  c_Roll->GetAxes(nullptr, &side, nullptr);
  Vec3Normalize(side);
  c_MoveVelocity = velocity + side * (speed * 0.5f * c_StrafeSmooth);
  // Banking scales with speed but keeps at least 40% of its strength when slow.
  const float c = std::clamp(speed / c_Params->MaxVelocity, 0.4f, 1.0f);
  c_Roll->Bank(c * c_StrafeSmooth * c_Params->MaxRotateVelocity, dt);

  // The strafe turns the displacement; its length stays speed × dt.
  D3DXVECTOR3 displacement = velocity + c_MoveVelocity;
  if (Vec3Length(displacement) != 0.0f) {
    Vec3Normalize(displacement);
    displacement *= speed * dt;
    c_PositionD->x += displacement.x;
    c_PositionD->y += displacement.y;
    c_PositionD->z += displacement.z;
  }

  D3DXVECTOR3 x, z;
  c_RotMatrix->GetAxes(&x, nullptr, &z);
  // At a standstill there is no direction of travel to align with, so the nose keeps what the
  // rotation step gave it.
  if (speed > 0.0f) {
    D3DVECTOR forward;
    c_OriInertia->CalcValue(x, c_Velocity->Value(), forward, dt);
    c_RotMatrix->SetBasisForDirection(forward, z);
  }
}

TPlayerCollisionPhysicComponent::TPlayerCollisionPhysicComponent(IOwnerBRU* ownerBRU, TShipPhysicParams* params,
                                                                 MatrixClass* rotMatrix, IPhVector* angularVector,
                                                                 IPhVector* velocityVector, TVector3d* positionD,
                                                                 IRollComponent* roll, IOwnerPhObj* owner)
    : TPlayerPhysicComponent(roll, params, rotMatrix, positionD),
      c_OwnerBRU(ownerBRU),
      c_Owner(owner),
      c_OwnerVelocity(velocityVector),
      c_OwnerAngular(angularVector) {
  c_Collision = std::make_unique<TCollisionComponet>(ownerBRU);
  c_Forsage = std::make_unique<TPhForsageVelocityControl>([this] { c_ForsageOn = false; });
}

void TPlayerCollisionPhysicComponent::Free() {
  c_OwnerBRU = nullptr;
  c_Owner = nullptr;
  c_OwnerVelocity = nullptr;
  c_OwnerAngular = nullptr;
  // The turn control holds this component as its flight interface and must let go before the base
  // class is freed.
  c_Rotate180->ReleaseInterface();
  TPlayerPhysicComponent::Free();
}

void TPlayerCollisionPhysicComponent::GetSteering(float& h, float& v) {
  c_RotateComponent->GetSteering(h, v);
}

void TPlayerCollisionPhysicComponent::StartForsage(float velocity, float accelerateTime, float decelerateTime) {
  // Times of 0 or less from data would give infinite rates.
  ClampPhysicDivisor(accelerateTime, "ForsageAccelerateTime");
  ClampPhysicDivisor(decelerateTime, "ForsageDecelerateTime");
  // Begins at the present speed, with rates reckoned from zero: 600 over 3 s is 200 per second, so
  // a ship already at 300 needs 1.5 s. Braking later ends near MaxVelocity.
  c_Forsage->Start(c_OwnerVelocity->GetLength(), velocity, velocity / accelerateTime, velocity / decelerateTime,
                   c_Params->MaxVelocity);
  c_ForsageOn = true;
}

void TPlayerCollisionPhysicComponent::StopForsage() {
  // The on flag stays set while braking and is cleared by the end callback.
  if (c_ForsageOn) c_Forsage->Brake();
}

void TPlayerCollisionPhysicComponent::Rotate180(float h, float v) {
  D3DXVECTOR3 forward;
  GetForward(forward);
  c_Rotate180Active = true;
  c_Rotate180->Start(forward, h, v);
  // Read back because Start refuses a turn when both intensities are 0.
  c_Rotate180Active = c_Rotate180->Active();
}

void TPlayerCollisionPhysicComponent::Tick(float dt) {
  D3DXVECTOR3 value;
  c_OwnerVelocity->GetValue(value);
  c_Velocity->SetVelocity(value);
  c_OwnerAngular->GetValue(value);
  c_RotateComponent->GetAngularVector()->SetValue(value);
  // Must precede the flight tick, so the ship is moved along the corrected velocity.
  CollisionStep();
  TPlayerPhysicComponent::Tick(dt);
  if (c_ForsageOn) {
    c_Forsage->Step(dt);
    // The position has already been moved, so this speed reaches it in the next tick, through the
    // owner's velocity.
    c_Velocity->SetSpeed(c_Forsage->Speed());
  }
  c_OwnerVelocity->SetValue(c_Velocity->Value());
  c_RotateComponent->GetAngularVector()->GetValue(value);
  c_OwnerAngular->SetValue(value);
}

void TPlayerCollisionPhysicComponent::CollisionStep() {
  if (!PhCollisionEnabled() || !c_Collision) return;
  c_Collision->Step();
  D3DXVECTOR3 normal;
  c_Collision->GetNormal(normal);
  const D3DXVECTOR3 velocity = c_Velocity->Value();
  if (c_Collision->HasContact() && Vec3Length(normal) > 0.0f && Vec3Length(velocity) > 0.0f) {
    const float theta = Vec3AngleBetween(velocity, normal);
    // Above 90 degrees the ship is heading into the surface; otherwise it is already leaving and
    // its velocity is untouched.
    if (theta > D3DX_PI / 2.0f) {
      // Slide along the surface: the direction becomes perpendicular to the normal.
      D3DXVECTOR3 axis;
      Vec3Cross(velocity, normal, axis);
      D3DXVECTOR3 direction = c_Velocity->Direction();
      // In a head-on hit the cross product vanishes and there is no slide direction; the factor
      // below is then 0 and stops the ship.
      if (Vec3Length(axis) > 0.0f) {
        direction = Turned(direction, axis, theta - D3DX_PI / 2.0f);
        c_Velocity->SetDirection(direction);
      }
      // The speed kept falls from 1 for a grazing touch to 0 head-on; 135 degrees gives 0.5.
      const float k = (D3DX_PI - theta) * 2.0f / D3DX_PI;
      float base = c_Velocity->Speed();
      if (c_ForsageOn) {
        // A collision ends the afterburner at once, and the loss is taken from the normal maximum
        // rather than the boosted speed.
        base = c_Params->MaxVelocity;
        c_ForsageOn = false;
      }
      c_Velocity->SetSpeed(k * base);
      c_CollisionFactor = k;
      ICollisionBRU* collider = nullptr;
      IGameCollisionEvent* theirs = nullptr;
      IGameCollisionEvent* ours = nullptr;
      if (c_Collision->GetCollider(collider)) collider->GetCollisionEvent(theirs);
      if (c_OwnerBRU) c_OwnerBRU->GetCollisionEvent(ours);
      // The owner's event is raised only when both sides supply one, and it carries the other
      // side's event object.
      if (ours && theirs) {
        ours->SetEventData(theirs->GetEventObj());
        ours->Event();
      }
    }
  }
  // Closes every step begun above, with or without contact.
  c_Collision->EndStep();
}
