// Physics vectors: a vector object that remembers its length, its unit
// direction and its value and length before the last change, and the
// inertial direction vector that turns toward a target with inertia.
#pragma once

#include "core/EngineObject.h"
#include "core/VectorLib.h"

// Every operation comes twice: with a plain vector and with another
// IPhVector, whose value is used. The changing operations write the new value
// into the caller's `out` as well.
class IPhVector : public virtual IEngineObject {
 public:
  virtual void GetDirection(D3DVECTOR& out) = 0;
  virtual float GetLength() = 0;
  virtual float GetPrevLength() = 0;
  virtual void GetValue(D3DVECTOR& out) = 0;
  virtual void GetNegated(D3DVECTOR& out) = 0;
  virtual void GetPrevValue(D3DVECTOR& out) = 0;
  virtual void SetValue(const D3DVECTOR& v) = 0;
  virtual void SetDirection(D3DVECTOR& v) = 0;  // keeps the length; normalises the caller's v
  virtual void SetValueFrom(IPhVector* w) = 0;
  virtual void SetDirectionFrom(IPhVector* w) = 0;
  virtual void SetLength(float s) = 0;
  virtual void Add(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void Subtract(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void Cross(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void AddFrom(IPhVector* w, D3DVECTOR& out) = 0;
  virtual void SubtractFrom(IPhVector* w, D3DVECTOR& out) = 0;
  virtual void CrossFrom(IPhVector* w, D3DVECTOR& out) = 0;
  virtual void Scale(D3DVECTOR& out, float s) = 0;
  virtual void Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) = 0;  // by −angle, as Vec3RotateAroundAxis
  virtual void RotateFrom(IPhVector* axis, D3DVECTOR& out, float angle) = 0;
  virtual void GetSum(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void GetDifference(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual void GetCross(const D3DVECTOR& v, D3DVECTOR& out) = 0;
  virtual float Dot(const D3DVECTOR& v) = 0;
  virtual void GetSumWith(IPhVector* w, D3DVECTOR& out) = 0;
  virtual void GetDifferenceWith(IPhVector* w, D3DVECTOR& out) = 0;
  virtual void GetCrossWith(IPhVector* w, D3DVECTOR& out) = 0;
  virtual float DotWith(IPhVector* w) = 0;
  virtual void GetScaled(D3DVECTOR& out, float s) = 0;
  virtual float Angle(const D3DVECTOR& v) = 0;     // 0 ... π; π/2 against a zero vector
  virtual float CosAngle(const D3DVECTOR& v) = 0;  // 0 when either is zero
  virtual void GetRotated(const D3DVECTOR& axis, D3DVECTOR& out, float angle) = 0;
  virtual float AngleWith(IPhVector* w) = 0;
  virtual float CosAngleWith(IPhVector* w) = 0;
  virtual void GetRotatedWith(IPhVector* axis, D3DVECTOR& out, float angle) = 0;
  virtual void Normalize() = 0;
  virtual void Negate() = 0;

 protected:
  ~IPhVector() = default;
};

class TPhVector : public TEngineObject, public IPhVector {
 public:
  TPhVector();  // Create: everything zero

  void GetDirection(D3DVECTOR& out) override { out = direction_; }
  float GetLength() override { return length_; }
  float GetPrevLength() override { return prevLength_; }
  void GetValue(D3DVECTOR& out) override { out = value_; }
  void GetNegated(D3DVECTOR& out) override { out = -value_; }
  void GetPrevValue(D3DVECTOR& out) override { out = prevValue_; }
  void SetValue(const D3DVECTOR& v) override;
  void SetDirection(D3DVECTOR& v) override;
  void SetValueFrom(IPhVector* w) override;
  void SetDirectionFrom(IPhVector* w) override;
  void SetLength(float s) override;
  void Add(const D3DVECTOR& v, D3DVECTOR& out) override;
  void Subtract(const D3DVECTOR& v, D3DVECTOR& out) override;
  void Cross(const D3DVECTOR& v, D3DVECTOR& out) override;
  void AddFrom(IPhVector* w, D3DVECTOR& out) override;
  void SubtractFrom(IPhVector* w, D3DVECTOR& out) override;
  void CrossFrom(IPhVector* w, D3DVECTOR& out) override;
  void Scale(D3DVECTOR& out, float s) override;
  void Rotate(const D3DVECTOR& axis, D3DVECTOR& out, float angle) override;
  void RotateFrom(IPhVector* axis, D3DVECTOR& out, float angle) override;
  void GetSum(const D3DVECTOR& v, D3DVECTOR& out) override;
  void GetDifference(const D3DVECTOR& v, D3DVECTOR& out) override;
  void GetCross(const D3DVECTOR& v, D3DVECTOR& out) override;
  float Dot(const D3DVECTOR& v) override;
  void GetSumWith(IPhVector* w, D3DVECTOR& out) override;
  void GetDifferenceWith(IPhVector* w, D3DVECTOR& out) override;
  void GetCrossWith(IPhVector* w, D3DVECTOR& out) override;
  float DotWith(IPhVector* w) override;
  void GetScaled(D3DVECTOR& out, float s) override;
  float Angle(const D3DVECTOR& v) override;
  float CosAngle(const D3DVECTOR& v) override;
  void GetRotated(const D3DVECTOR& axis, D3DVECTOR& out, float angle) override;
  float AngleWith(IPhVector* w) override;
  float CosAngleWith(IPhVector* w) override;
  void GetRotatedWith(IPhVector* axis, D3DVECTOR& out, float angle) override;
  void Normalize() override;
  void Negate() override;

 private:
  // Every change ends here, so the previous value always describes the
  // state before the last change.
  void setStep(const D3DVECTOR& v);

  D3DXVECTOR3 prevValue_;
  D3DXVECTOR3 value_;
  D3DXVECTOR3 direction_;  // zero while the length is at most 0.0001
  float length_ = 0.0f;
  float prevLength_ = 0.0f;
};

// v projected onto the plane spanned by a and b, unit length; v unchanged
// when a and b are parallel.
void Vec3ProjectToPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);

// Turns a direction toward a target with inertia: an angular velocity pushed
// by gain × sin(half the remaining angle), optionally capped, and damped.
class TInertVector {
 public:
  // Angles in degrees; the owners use (0, 70, 10, 90, 180) and (0, 80, 20, 90, 180).
  TInertVector(float maxRate, float gain, float damping, float angle5, float turnLimit);

  // Each argument optional; the two angles in degrees (divided by 57.3).
  void SetParams(const float* maxRate, const float* gain, const float* damping, const float* angle5,
                 const float* turnLimit);
  float GetDamping() const { return damping_; }
  // One step of dt seconds from cur toward tgt; the result keeps cur's length.
  void CalcValue(D3DVECTOR cur, D3DVECTOR tgt, D3DVECTOR& result, float dt);

  const D3DXVECTOR3& AngularVelocity() const { return omega_; }

 private:
  float gain_ = 0.0f;
  float maxRate_ = 0.0f;    // radians per second; 0 = no cap
  float damping_ = 0.0f;    // per second
  float turnLimit_ = 0.0f;  // radians; at or above it no push
  float angle5_ = 0.0f;     // radians; stored for the owners, not read here
  D3DXVECTOR3 omega_;
};
