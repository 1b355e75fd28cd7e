/*
 * Turns steering into rotation in three layers: steering sets a wanted angular velocity, the
 * traction moves the actual one toward it each step, and the player component turns the ship's
 * matrix axes by the result. The force reads the same angular vector that the step writes, which
 * closes the loop.
 */
#include "physics/PE_JetRotators.h"

#include <algorithm>
#include <cmath>

void TPhTimeForce::Reset() {
  TPhForce::Reset();
  c_Duration = c_Elapsed = 0.0f;
  c_Active = false;
}

void TPhTimeForce::TimeStep(float dt) {
  if (!c_Active) return;
  c_Elapsed += dt;
  if (c_Elapsed > c_Duration) Reset();
}

TPhTractionForce::TPhTractionForce(IPhVector* target, const D3DVECTOR& direction, float maxVelocity)
    : TLogPhParams(0, "TPhTractionForce"),
      c_ForceValue(new TPhVector),
      c_TargetVector(target),
      c_MaxVelocity(maxVelocity) {
  Vec3Normalize(direction, c_Direction);
}

TPhTractionForce::~TPhTractionForce() {
  c_TargetVector = nullptr;
  c_ForceValue->Free();
}

void TPhTractionForce::Recompute() {
  D3DXVECTOR3 current, timeForce;
  c_TargetVector->GetValue(current);
  c_TimeForce.GetValue(timeForce);
  // The force is the gap between wanted and current angular velocity, so it shrinks as the goal
  // nears and brakes when the intensity falls to zero.
  c_ForceValue->SetValue(c_Direction * (c_Intensity * c_MaxVelocity) - current + timeForce);
}

IPhVector* TPhTractionForce::GetForce() {
  // Worked out afresh on each request, because the angular velocity has changed since the last
  // step.
  Recompute();
  return c_ForceValue;
}

void TPhTractionForce::SetIntensity(float x) {
  c_Intensity = std::min(x, 1.0f);
  Recompute();
}

void TPhTractionForce::SetMaxVelocity(float m) {
  c_MaxVelocity = m;
  Recompute();
}

void TPhTractionForce::SetDirection(const D3DVECTOR& v) {
  D3DXVECTOR3 direction;
  Vec3Normalize(v, direction);
  // A vector that normalises to zero leaves the old direction in place.
  if (Vec3Length(direction) > 0.0f) c_Direction = direction;
  Recompute();
}

TPhTractionVelocity::TPhTractionVelocity(const D3DVECTOR& direction, float mass, float maxVelocity)
    : TLogPhParams(0, "TPhTractionVelocity"), c_Angular(new TPhVector), c_Mass(mass) {
  c_Force = new TPhTractionForce(c_Angular, direction, maxVelocity);
}

TPhTractionVelocity::~TPhTractionVelocity() {
  // The force goes first because it points at the angular vector, which this class owns and frees
  // after it.
  delete c_Force;
  c_Angular->Free();
}

void TPhTractionVelocity::Step(float dt) {
  D3DXVECTOR3 force, omega;
  c_Force->GetForce()->GetValue(force);
  c_Angular->GetValue(omega);
  // Each step closes dt / mass of the gap: with dt 0.1 and mass 0.5 that is a fifth, so from rest
  // toward 10 the rate goes to 2, then 3.6.
  c_Angular->SetValue(omega + force * (dt / c_Mass));
  c_Force->TimeStep(dt);
}

TRotateByJetComponent::TRotateByJetComponent(IRollComponent* roll, float rotateMass, float maxRotateVelocity)
    : c_Traction(D3DXVECTOR3(1, 0, 0), rotateMass, maxRotateVelocity), c_Roll(roll) {}

void TRotateByJetComponent::SetSteering(float h, float v) {
  c_HIntensity = h;
  c_VIntensity = v;
  D3DXVECTOR3 x, y, z;
  c_Roll->GetAxes(&x, &y, &z);
  const D3DXVECTOR3 axis = z * h + y * v;  // x × (h·y − v·z)
  c_Traction.SetDirection(axis);
  // With perpendicular unit axes, h 0.6 and v 0.8 give the full 1, while h and v both 1 give about
  // 1.41, cut to 1; a diagonal turns no faster than a single axis.
  c_Traction.SetIntensity(std::min(Vec3Length(axis), 1.0f));
}

void TRotateByJetComponent::Step(float dt) {
  // Kept for RotateVector, which turns by the rate times this time and so belongs after Step.
  c_TimeStep = dt;
  c_Traction.Step(dt);
}

void TRotateByJetComponent::RotateVector(const D3DVECTOR& v, D3DVECTOR& out) const {
  D3DXVECTOR3 omega;
  const_cast<TPhTractionVelocity&>(c_Traction).GetVector()->GetValue(omega);
  const float rate = Vec3Length(omega);
  // Without rotation there is no axis to turn about, so the vector passes unchanged.
  if (rate == 0.0f) {
    out = v;
    return;
  }
  Vec3RotateAroundAxis(v, omega, out, -rate * c_TimeStep);  // the right-hand turn about ω
}

float TRotateByJetComponent::GetAxisRate(const D3DVECTOR& v) {
  D3DXVECTOR3 omega;
  c_Traction.GetVector()->GetValue(omega);
  // This is the component of ω along v with its sign reversed; the length of v does not matter.
  return -Vec3Length(omega) * Vec3CosAngle(omega, v);
}

TPlayerRotateComponent::TPlayerRotateComponent(IRollComponent* roll, MatrixClass* rotMatrix, TShipPhysicParams* params)
    : c_Roll(roll),
      c_Jet(roll, params->RotateMass, params->MaxRotateVelocity),
      c_Params(params),
      c_RotMatrix(rotMatrix) {
  c_RotMatrix->GetAxes(&c_X, &c_Y, &c_Z);
}

// The jet holds its own copies of both limits, so a change in the parameters takes effect only
// through this call.
void TPlayerRotateComponent::UpdateLimits() {
  c_Jet.SetMaxVelocity(c_Params->MaxRotateVelocity);
  c_Jet.SetMass(c_Params->RotateMass);
}

void TPlayerRotateComponent::Step(float dt) {
  c_RotMatrix->GetAxes(&c_X, &c_Y, &c_Z);
  D3DXVECTOR3 rollUp;
  c_Roll->GetAxes(nullptr, nullptr, &rollUp);
  // Banking uses the angular velocity left by the previous step, since the jet advances only
  // below.
  c_Roll->Bank(c_Jet.GetAxisRate(rollUp), dt);
  // The axes are read again so that whatever Bank did to the matrix is included in the turn and
  // not overwritten by SetAxes.
  c_RotMatrix->GetAxes(&c_X, &c_Y, &c_Z);
  c_Jet.Step(dt);
  c_Jet.RotateVector(c_X, c_X);
  c_Jet.RotateVector(c_Y, c_Y);
  c_Jet.RotateVector(c_Z, c_Z);
  c_RotMatrix->SetAxes(&c_X, &c_Y, &c_Z);
}
