// The physics unit's steering: the target point of the tick, wandering around
// the direction to it, and the forces that bring the unit to a point or hold
// it behind a followed object.
#include <algorithm>
#include <cmath>

#include "core/Logs.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_PhysicUnit.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// Zero stays 0, so a unit exactly level with its trailing point does not count as behind it.
float Sign(float v) {
  return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

}  // namespace

void BasePhysicUnitClass::MovementStep(float s) {
  if (!TestState(DOMOVETOPOINT | DOFOLLOWTOOBJECT)) return;
  // A follow position that can't be had ends the move before any force is added this tick.
  if (TestState(DOFOLLOWTOOBJECT) && !c_PhMovePoint->GetFollowPosition(c_TargetPoint)) {
    MoveDone();
    return;
  }
  // With both flags set the move point's own position replaces the follow position just read.
  if (TestState(DOMOVETOPOINT)) c_PhMovePoint->GetPosition(c_TargetPoint);
  SetTargetPoint(c_TargetPoint);
  c_PhMovePoint->GetDirection(c_FinalDirection);
  FluctuationStep(s);
  CalcMoveForce();
  CalcFollowForce();
}

void BasePhysicUnitClass::SetTargetPoint(const D3DVECTOR& p) {
  D3DXVECTOR3 position;
  c_Owner->GetPosition(position);
  // A NaN target becomes the unit's own position. The distance is then 0, the direction stays a
  // zero vector, and CalcMoveForce adds nothing.
  c_TargetPoint = std::isnan(Vec3Length(p)) ? position : D3DXVECTOR3(p);
  c_TargetDelta = c_TargetDir = c_TargetPoint - position;
  c_TargetDistance = Vec3Length(c_TargetDelta);
  if (c_TargetDistance != 0.0f) Vec3Normalize(c_TargetDir);
}

void BasePhysicUnitClass::StartFluctuationMove(float period, float minAngleDeg, float maxAngleDeg, float minDistance) {
  c_FlucPeriod = period;
  c_FlucMinAngle = minAngleDeg / 57.3f;
  c_FlucMaxAngle = maxAngleDeg / 57.3f;
  c_FlucMinDistance = minDistance;
  // If the unit is already wandering only the limits change; the current deviation lasts until its
  // period runs out.
  if (TestState(USEFLUCTUATIONMOVE)) return;
  c_FlucElapsed = 0.0f;
  NewFluctuation();
  SetState(USEFLUCTUATIONMOVE);
}

void BasePhysicUnitClass::NewFluctuation() {
  c_FlucAzimuth = Random() * kTwoPi;
  // Between 10 and 30 degrees, a random 0.5 gives a tilt of 20 degrees.
  c_FlucAngle = c_FlucMinAngle + Random() * (c_FlucMaxAngle - c_FlucMinAngle);
}

void BasePhysicUnitClass::FluctuationStep(float s) {
  // This clears the flag itself, so moving away again does not resume the wandering;
  // StartFluctuationMove has to be called anew.
  if (c_TargetDistance < c_FlucMinDistance) StopFluctuationMove();
  if (!TestState(USEFLUCTUATIONMOVE)) {
    c_SteerDelta = c_TargetDelta;
    c_SteerDir = c_TargetDir;
    return;
  }
  c_FlucElapsed += s;
  if (c_FlucElapsed > c_FlucPeriod) {
    NewFluctuation();
    c_FlucElapsed = 0.0f;
  }
  if (c_FlucAzimuth > kTwoPi) c_FlucAzimuth = 0.0f;
  D3DXVECTOR3 side;
  Vec3Cross(c_TargetDir, D3DXVECTOR3(0, 0, 1), side);
  if (Vec3Length(side) <= 1e-6f) side = D3DXVECTOR3(0, 1, 0);  // a target straight up or down
  D3DXVECTOR3 tiltedDelta, tiltedDir;
  // The tilt leans the course away from the target line, then the azimuth spins it around that
  // line, so courses lie on a cone about the true direction. Delta and direction get the same
  // turns to stay parallel.
  Vec3RotateAroundAxis(c_TargetDelta, side, tiltedDelta, c_FlucAngle);
  Vec3RotateAroundAxis(c_TargetDir, side, tiltedDir, c_FlucAngle);
  Vec3RotateAroundAxis(tiltedDelta, c_TargetDir, c_SteerDelta, c_FlucAzimuth);
  Vec3RotateAroundAxis(tiltedDir, c_TargetDir, c_SteerDir, c_FlucAzimuth);
}

void BasePhysicUnitClass::CalcMoveForce() {
  if (!TestState(DOMOVETOPOINT) || c_TargetDistance == 0.0f) return;
  const TShipPhysicParams& p = *c_Params;
  // The force that brings the mass to CurMaxVelocity in AccelerateTime: mass 2, limit 100 and 4 s
  // give 50, an acceleration of 25 per second.
  const float thrust = c_Mass * p.CurMaxVelocity / p.AccelerateTime;
  if (p.Kind == PH_KIND_PLAYER) {
    TPhSphere sphere;
    c_Owner->GetBoundingSphere(sphere);
    // Far away the ship thrusts straight ahead and relies on its turning.
    ForceAdd((sphere.radius * p.PathFinderDist >= c_TargetDistance ? c_SteerDir : c_Forward) * thrust);
    return;
  }
  ForceAdd(c_SteerDir * thrust);
  if (p.Kind == PH_KIND_SMALL) {
    TPhSphere sphere;
    c_Owner->GetBoundingSphere(sphere);
    // Small units arrive within two radii of the point. The thrust of this tick has already been
    // added by then.
    if (2.0f * sphere.radius > c_TargetDistance) MoveDone();
  }
}

void BasePhysicUnitClass::CalcFollowForce() {
  if (!TestState(DOFOLLOWTOOBJECT)) return;
  const TShipPhysicParams& p = *c_Params;
  const float distance = c_FollowDistance;
  D3DXVECTOR3 targetVelocity, targetDir;
  float targetSpeed = 0.0f;
  if (!c_PhMovePoint->GetTargetVelocity(targetVelocity, targetDir, targetSpeed)) {
    ReportError("CalcFollowVelocity: TargetBPU = nil", "mhl");
    return;
  }
  // Runs before the thrust below, which reads the limits through a reference and so sees any
  // change made to them here.
  CalcFollowVelocity();
  D3DXVECTOR3 forward, side, up;
  c_PhMovePoint->GetTargetAxes(forward, side, up);
  const D3DXVECTOR3 trailing = c_TargetPoint - forward * distance;
  ResetForces();  // the follow step replaces the forces added so far

  D3DXVECTOR3 position;
  c_Owner->GetPosition(position);
  const float ahead = SignedDistanceToPlane(position, c_TargetPoint, targetDir);
  // g is measured along the target's heading from the trailing point, negative behind it; r is the
  // straight-line distance beyond the follow distance. Straight behind by 220 with a follow
  // distance of 150, g is -70 and r is 70.
  const float g = ahead + distance;
  const float sigma = Sign(g);
  const float r = c_TargetDistance - distance;

  ClearState(HARDSETPOS);
  D3DXMATRIX targetMatrix;
  c_PhMovePoint->GetTargetMatrix(targetMatrix);
  D3DXVECTOR3 offset = position - trailing;
  D3DXVECTOR3 local;
  // The offset is kept in the target's own axes; if its matrix can't be inverted, the world axes
  // remain.
  if (Vec3InverseTransform(offset, targetMatrix, local)) offset = local;
  Vec3Normalize(offset);
  c_FollowOffset = offset;

  if (r >= 50.0f && r < 100.0f && sigma < 0.0f) {
    // Between 100 and 50 behind the trailing point the speed slides from its
    // previous value to the target's.
    const float previous = c_Velocity->GetPrevLength();
    // With g at -70 the speed is 30/50, or 60%, of the way to the target's. Off to the side g can
    // be nearer 0 than r suggests, so the share passes 1 and the result may fall below zero, hence
    // the clamp.
    const float speed = previous + (g + 100.0f) * (targetSpeed - previous) / 50.0f;
    c_Velocity->SetLength(std::max(speed, 0.0f));
  }
  const float speed = Speed();
  // Behind and within 50 the unit coasts with no force. Level or ahead, and within 100, it brakes
  // until it is down to half the target's speed.
  if (sigma < 0.0f || r > 100.0f) {
    if (r > 50.0f) ForceAdd(c_SteerDir * (c_Mass * p.CurMaxVelocity / p.AccelerateTime));
  } else if (speed > targetSpeed / 2.0f) {
    ForceAdd(-VelocityDirection() * (speed / 4.0f));
  }
  D3DXVECTOR3 turned;
  // A 0.05 s step with a 2 s StaticRotate90Time blends the heading 2.5% toward the steering
  // direction.
  Vec3Lerp(VelocityDirection(), c_SteerDir, turned, c_TimeStep / p.StaticRotate90Time);
  c_Velocity->SetDirection(turned);
  ClearState(HARDSETPOS);
}

void BasePhysicUnitClass::CalcFollowVelocity() {
  if (!TestState(FOLLOWUSERUNDOWN)) return;
  D3DXVECTOR3 targetVelocity, targetDir;
  float targetSpeed = 0.0f;
  if (!c_PhMovePoint->GetTargetVelocity(targetVelocity, targetDir, targetSpeed)) {
    ReportError("BasePhysicUnitClass.CalcFollowVelocity(): not c_PhMovePoint.GetVelocity", "mhl");
    return;
  }
  IPhObjInfo* target = nullptr;
  if (!c_PhMovePoint->GetTargetBPU(target)) {
    ReportError("BasePhysicUnitClass.CalcFollowVelocity() : not c_PhMovePoint.GetBPU", "mhl");
    return;
  }
  TShipPhysicParams theirs;
  target->GetPhysicParams(theirs);
  const TShipPhysicParams& own = *c_Params;
  // The order matters: a target on afterburner is chased at twice its current limit whatever the
  // distance, and a large gap is closed before the target's speed is considered.
  if (target->IsForsage()) {
    ForsageOn(std::min(2.0f * theirs.CurMaxVelocity, 14000.0f));
  } else if (c_TargetDistance > 2500.0f) {
    ForsageOn(2.0f * theirs.MaxVelocity > own.MaxVelocity ? 2.0f * theirs.MaxVelocity : 2.0f * own.MaxVelocity);
  } else if (targetSpeed < 0.9f * own.MaxVelocity) {
    ForsageOff(0.0f);
  } else {
    // Cruising just above the target's maximum closes the gap slowly: 110 for a maximum of 100. An
    // afterburner already at or below that speed is left as it is.
    const float v = 1.1f * theirs.MaxVelocity;
    if (!IsForsage())
      ForsageOn(v);
    else if (c_ForsageVelocity > v)
      ForsageOff(v);
  }
}
