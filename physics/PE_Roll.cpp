#include "physics/PE_Roll.h"

#include <algorithm>
#include <cmath>

namespace {

// v made perpendicular to the unit axis f and normalised.
D3DXVECTOR3 Across(const D3DXVECTOR3& v, const D3DXVECTOR3& f) {
  D3DXVECTOR3 out = v - f * Vec3Dot(v, f);
  Vec3Normalize(out);
  return out;
}

// v turned about the axis by +angle (right-handed).
D3DXVECTOR3 Turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
  D3DXVECTOR3 out;
  Vec3RotateAroundAxis(v, axis, out, -angle);
  return out;
}

// Whether v turned about the axis by 0 is v to the bit: finite, and no
// component -0 (the turn gives +0).
bool turnsToItself(const D3DXVECTOR3& v, const D3DXVECTOR3& axis) {
  for (float c : {v.x, v.y, v.z, axis.x, axis.y, axis.z})
    if (!std::isfinite(c)) return false;
  return !(std::signbit(v.x) && v.x == 0.0f) && !(std::signbit(v.y) && v.y == 0.0f) &&
         !(std::signbit(v.z) && v.z == 0.0f);
}

}  // namespace

TRollComponent::TRollComponent(MatrixClass* ownerMatrix, TShipPhysicParams* params)
    : c_OwnerMatrix(ownerMatrix), c_Params(params) {
  Reset();
}

void TRollComponent::Reset() {
  c_RollVelocity = 0.0f;
  c_RollAngle = 0.0f;
  c_TimeStep = 0.0f;
}

void TRollComponent::GetState(TRollState& out) const {
  c_RollMatrix.GetMatrix(out.rollMatrix);
  out.lastUp = c_LastUp;
  out.rollVelocity = c_RollVelocity;
  out.rollAngle = c_RollAngle;
  out.timeStep = c_TimeStep;
  out.rollTargetSmooth = c_RollTargetSmooth;
  out.rollTarget = c_RollTarget;
  out.modes = (c_NPCMode ? 1u : 0u) | (c_AutoLevel ? 2u : 0u);
}

D3DXVECTOR3 TRollComponent::UpdateRollMatrix(const D3DXVECTOR3& forward) {
  c_RollTargetSmooth += (c_RollTarget - c_RollTargetSmooth) * c_TimeStep;
  D3DXVECTOR3 last = Across(c_LastUp, forward);
  if (Vec3Length(last) == 0.0f) last = Across(D3DXVECTOR3(0, 0, 1), forward);
  const D3DXVECTOR3 level = Across(D3DXVECTOR3(0, 0, 1), forward);
  float step;
  if (c_AutoLevel) {
    D3DXVECTOR3 cross;
    Vec3Cross(level, last, cross);
    Vec3Normalize(cross);
    const float side = Vec3Dot(forward, cross);
    const float sign = side > 0.0f ? 1.0f : (side < 0.0f ? -1.0f : 0.0f);
    // The up vector returns to level: the remaining angle falls by (1 − dt) each step.
    step = -c_TimeStep * Vec3AngleBetween(last, level) * sign;
  } else {
    step = c_RollTargetSmooth * c_TimeStep;
  }
  D3DXVECTOR3 up = Turned(last, forward, step);
  Vec3Normalize(up);
  if (Vec3Length(up) == 0.0f) up = D3DXVECTOR3(0, 0, 1);
  c_LastUp = up;
  c_RollMatrix.SetBasisForDirection(forward, up);
  return up;
}

void TRollComponent::Bank(float turnRate, float dt) {
  c_TimeStep = dt;
  const TShipPhysicParams& p = *c_Params;
  const float bankLimit = c_NPCMode ? p.MaxRollAngle : p.MaxRollAngle / 3.0f;
  D3DXVECTOR3 forward;
  c_OwnerMatrix->GetAxes(&forward, nullptr, nullptr);
  Vec3Normalize(forward);
  const D3DXVECTOR3 up = UpdateRollMatrix(forward);
  float target = p.MaxRotateVelocity != 0.0f ? turnRate / p.MaxRotateVelocity * bankLimit : 0.0f;
  target = std::clamp(target, -bankLimit, bankLimit);
  c_RollVelocity += (target - c_RollAngle) * p.RollForceMultiply * dt;
  const float angle = c_RollAngle + c_RollVelocity * dt;
  const float fading = c_NPCMode ? p.RollFading : 5.0f;
  c_RollVelocity *= 1.0f - fading * dt;
  // Unbanked (a ship that never banks), the owner takes the roll matrix's
  // axes: the same basis of the same forward and up, up turned by nothing.
  if (angle == 0.0f && turnsToItself(up, forward)) {
    D3DXVECTOR3 x, y, z;
    c_RollMatrix.GetAxes(&x, &y, &z);
    c_OwnerMatrix->SetAxes(&x, &y, &z);
  } else {
    c_OwnerMatrix->SetBasisForDirection(forward, Turned(up, forward, angle));
  }
  c_RollAngle = angle;
}
