/*
 * Implements a vector that keeps its length, direction and previous state in step, and a direction
 * that turns toward a target with inertia. The changing operations of TPhVector compute their
 * result through the matching Get method where there is one, write it to the caller's output and
 * then store it through setStep. The variants taking another IPhVector read its value first and
 * forward to the plain-vector form. TInertVector keeps its angular velocity between CalcValue
 * calls, so each step depends on the ones before it.
 */
#include "physics/PE_Vectors.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Logs.h"

namespace {

constexpr float kLengthTolerance = 0.0001f;  // the number routines' default for singles

D3DXVECTOR3 valueOf(IPhVector* w) {
  D3DXVECTOR3 value;
  w->GetValue(value);
  return value;
}

}  // namespace

TPhVector::TPhVector() {
  setStep(D3DXVECTOR3(0, 0, 0));
}

void TPhVector::setStep(const D3DVECTOR& v) {
  const D3DXVECTOR3 newValue(v);  // v may be one of our own fields
  // Cleared first, so a value no longer than the tolerance ends with a zero direction instead of a
  // stale one.
  direction_ = D3DXVECTOR3(0, 0, 0);
  prevValue_ = value_;
  prevLength_ = length_;
  value_ = newValue;
  length_ = Vec3Length(value_);
  if (length_ > kLengthTolerance) Vec3Normalize(value_, direction_);
}

void TPhVector::SetValue(const D3DVECTOR& v) {
  setStep(v);
}

void TPhVector::SetDirection(D3DVECTOR& v) {
  // A near-zero v has no usable direction, so both this vector and the caller's v stay as they
  // are.
  if (Vec3Length(v) <= kLengthTolerance) return;
  Vec3Normalize(v);
  setStep(D3DXVECTOR3(v) * length_);
}

void TPhVector::SetValueFrom(IPhVector* w) {
  SetValue(valueOf(w));
}

void TPhVector::SetDirectionFrom(IPhVector* w) {
  D3DXVECTOR3 copy = valueOf(w);
  SetDirection(copy);
}

// Scales the stored direction, so a vector whose direction is zero becomes zero whatever s is, and
// a negative s reverses it. Once the length has been set to 0 the direction is gone, and a later
// SetLength cannot bring it back.
void TPhVector::SetLength(float s) {
  setStep(direction_ * s);
}

void TPhVector::Add(const D3DVECTOR& v, D3DVECTOR& out) {
  GetSum(v, out);
  setStep(out);
}

void TPhVector::Subtract(const D3DVECTOR& v, D3DVECTOR& out) {
  GetDifference(v, out);
  setStep(out);
}

void TPhVector::Cross(const D3DVECTOR& v, D3DVECTOR& out) {
  GetCross(v, out);
  setStep(out);
}

void TPhVector::AddFrom(IPhVector* w, D3DVECTOR& out) {
  Add(valueOf(w), out);
}

void TPhVector::SubtractFrom(IPhVector* w, D3DVECTOR& out) {
  Subtract(valueOf(w), out);
}

void TPhVector::CrossFrom(IPhVector* w, D3DVECTOR& out) {
  Cross(valueOf(w), out);
}

void TPhVector::Scale(D3DVECTOR& out, float s) {
  GetScaled(out, s);
  setStep(out);
}

void TPhVector::Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  GetRotated(axis, out, angle);
  setStep(out);
}

void TPhVector::RotateFrom(IPhVector* axis, D3DVECTOR& out, float angle) {
  Rotate(valueOf(axis), out, angle);
}

void TPhVector::GetSum(const D3DVECTOR& v, D3DVECTOR& out) {
  Vec3Add(value_, v, out);
}

void TPhVector::GetDifference(const D3DVECTOR& v, D3DVECTOR& out) {
  Vec3Subtract(value_, v, out);
}

void TPhVector::GetCross(const D3DVECTOR& v, D3DVECTOR& out) {
  Vec3Cross(value_, v, out);
}

float TPhVector::Dot(const D3DVECTOR& v) {
  return Vec3Dot(value_, v);
}

void TPhVector::GetSumWith(IPhVector* w, D3DVECTOR& out) {
  GetSum(valueOf(w), out);
}

void TPhVector::GetDifferenceWith(IPhVector* w, D3DVECTOR& out) {
  GetDifference(valueOf(w), out);
}

void TPhVector::GetCrossWith(IPhVector* w, D3DVECTOR& out) {
  GetCross(valueOf(w), out);
}

float TPhVector::DotWith(IPhVector* w) {
  return Dot(valueOf(w));
}

void TPhVector::GetScaled(D3DVECTOR& out, float s) {
  Vec3Scale(value_, out, s);
}

float TPhVector::Angle(const D3DVECTOR& v) {
  return Vec3AngleBetween(value_, v);
}

float TPhVector::CosAngle(const D3DVECTOR& v) {
  return Vec3CosAngle(value_, v);
}

void TPhVector::GetRotated(const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  Vec3RotateAroundAxis(value_, axis, out, angle);
}

float TPhVector::AngleWith(IPhVector* w) {
  return Angle(valueOf(w));
}

float TPhVector::CosAngleWith(IPhVector* w) {
  return CosAngle(valueOf(w));
}

void TPhVector::GetRotatedWith(IPhVector* axis, D3DVECTOR& out, float angle) {
  GetRotated(valueOf(axis), out, angle);
}

// A value within the length tolerance has a zero direction and therefore becomes zero, not a unit
// vector.
void TPhVector::Normalize() {
  setStep(direction_);
}

void TPhVector::Negate() {
  setStep(-value_);
}

void Vec3ProjectToPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  Vec3ProjectOnPlane(v, a, b, out);
}

TInertVector::TInertVector(float maxRate, float gain, float damping, float angle5, float turnLimit) {
  SetParams(&maxRate, &gain, &damping, &angle5, &turnLimit);
}

void TInertVector::SetParams(const float* maxRate, const float* gain, const float* damping, const float* angle5,
                             const float* turnLimit) {
  if (maxRate) maxRate_ = *maxRate;
  if (gain) gain_ = *gain;
  if (damping) damping_ = *damping;
  if (angle5) angle5_ = DegToRad(*angle5);
  if (turnLimit) turnLimit_ = DegToRad(*turnLimit);
}

void TInertVector::CalcValue(D3DVECTOR cur, D3DVECTOR tgt, D3DVECTOR& result, float dt) {
  const float length = Vec3Length(cur);
  D3DXVECTOR3 current, target, axis;
  Vec3Normalize(cur, current);
  Vec3Normalize(tgt, target);
  Vec3Cross(current, target, axis);
  const float angle = Vec3AngleBetween(current, target);
  // The push grows with the remaining angle: at 90 degrees it is sin(45°) = 0.707, so a gain of 70
  // over 0.02 s adds about 0.99 radians per second.
  const float push = angle < turnLimit_ ? std::sin(angle * 0.5f) : 0.0f;
  Vec3Normalize(axis);
  omega_ += axis * (push * gain_ * dt);
  const float rate = Vec3Length(omega_);
  // Scaling the whole vector caps the speed without changing the turning axis.
  if (maxRate_ != 0.0f && rate > maxRate_) omega_ *= maxRate_ / rate;
  // The right-hand turn about omega (which points along cur × tgt) is the
  // axis rotation by −angle.
  D3DXVECTOR3 turned;
  Vec3RotateAroundAxis(current, omega_, turned, -Vec3Length(omega_) * dt);
  // On this path result is not written and the damping below is skipped, but the push already
  // added to omega_ remains.
  if (turned == D3DXVECTOR3(0, 0, 0)) {
    ReportError("TInertVector.CalcValue : result = 0", "mhl");
    return;
  }
  Vec3Normalize(turned);
  result = turned * length;
  // Damping comes after the turn, so it first shows in the next step. With damping 10 and dt 0.016
  // the rate keeps 84 percent.
  omega_ *= 1.0f - damping_ * dt;
}
