/*
 * Exercises TPhVector, Vec3ProjectToPlane and TInertVector with values small enough to work out by
 * hand. The vector tests build an object, change or query it, then read its value, direction and
 * previous state back through the getters. The previous state serves as a witness: a change must
 * move the old value there exactly once, and a query must leave it alone. TInertVector keeps its
 * angular velocity between CalcValue calls, so tests that need a start from rest build a fresh
 * object.
 */
#include "physics/PE_Vectors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/physics/PE_TestOwner.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using vesk_test::ExpectVectorNear;

namespace {

constexpr float kPi = D3DX_PI;

using PhVector = vesk_test::EngineObjectPtr<TPhVector>;

// Uses up one set step, so the returned vector's previous value and length are those of a new
// TPhVector: zero. Tests rely on this to tell whether a later call went through the set step.
PhVector MakeVector(const D3DXVECTOR3& value) {
  PhVector v(new TPhVector);
  v->SetValue(value);
  return v;
}

D3DXVECTOR3 ValueOf(IPhVector& v) {
  D3DXVECTOR3 out;
  v.GetValue(out);
  return out;
}

D3DXVECTOR3 DirectionOf(IPhVector& v) {
  D3DXVECTOR3 out;
  v.GetDirection(out);
  return out;
}

D3DXVECTOR3 PrevValueOf(IPhVector& v) {
  D3DXVECTOR3 out;
  v.GetPrevValue(out);
  return out;
}

}  // namespace

TEST(PhVector, SetStepKeepsThePreviousStateAndTheDirection) {
  PhVector v(new TPhVector);
  EXPECT_EQ(ValueOf(*v), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(DirectionOf(*v), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(PrevValueOf(*v), D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(v->GetLength(), 0);
  EXPECT_EQ(v->GetPrevLength(), 0);

  v->SetValue(D3DXVECTOR3(3, 0, 4));
  EXPECT_FLOAT_EQ(v->GetLength(), 5);
  ExpectVectorNear(DirectionOf(*v), {0.6f, 0, 0.8f});
  // A zero value has no direction to divide out, so the direction becomes zero too, while length 5
  // and (3, 0, 4) move to the previous state.
  v->SetValue(D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(DirectionOf(*v), D3DXVECTOR3(0, 0, 0));
  EXPECT_FLOAT_EQ(v->GetPrevLength(), 5);
  EXPECT_EQ(PrevValueOf(*v), D3DXVECTOR3(3, 0, 4));

  v->SetValue(D3DXVECTOR3(0.00005f, 0, 0));  // below the tolerance: no direction
  EXPECT_EQ(DirectionOf(*v), D3DXVECTOR3(0, 0, 0));
  EXPECT_FLOAT_EQ(v->GetLength(), 0.00005f);
}

TEST(PhVector, SetDirectionKeepsTheLengthAndNormalisesTheCallersVector) {
  PhVector v = MakeVector({3, 0, 4});
  D3DXVECTOR3 zero(0, 0, 0);
  v->SetDirection(zero);
  EXPECT_EQ(ValueOf(*v), D3DXVECTOR3(3, 0, 4));
  EXPECT_FLOAT_EQ(v->GetPrevLength(), 0);  // nothing changed, not even the previous state

  // The argument is normalised in place, (0, 2, 0) to (0, 1, 0), and the value becomes that times
  // the kept length 5. Callers must expect their variable to change.
  D3DXVECTOR3 up(0, 2, 0);
  v->SetDirection(up);
  ExpectVectorNear(ValueOf(*v), {0, 5, 0});
  EXPECT_EQ(up, D3DXVECTOR3(0, 1, 0));

  PhVector other = MakeVector({0, 0, -7});
  v->SetDirectionFrom(other.get());
  ExpectVectorNear(ValueOf(*v), {0, 0, -5});
  EXPECT_EQ(ValueOf(*other), D3DXVECTOR3(0, 0, -7));  // a copy is normalised, not the other's value

  // SetLength scales the direction, so a vector without one stays zero whatever length is asked
  // for.
  PhVector empty(new TPhVector);
  empty->SetLength(2);
  EXPECT_EQ(ValueOf(*empty), D3DXVECTOR3(0, 0, 0));
  v->SetLength(2);
  ExpectVectorNear(ValueOf(*v), {0, 0, -2});
}

TEST(PhVector, ChangingOperationsFillOutAndGoThroughTheSetStep) {
  PhVector axis = MakeVector({0, 0, 1});
  PhVector other = MakeVector({0, 1, 0});
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the vector, the
    // operand and the output all come in as arguments.
    void (*change)(TPhVector&, IPhVector*, D3DXVECTOR3&);
    D3DXVECTOR3 expected;
  };
  const Case cases[] = {
      {"Add", [](TPhVector& v, IPhVector*, D3DXVECTOR3& out) { v.Add(D3DXVECTOR3(1, 1, 1), out); }, {3, 1, 1}},
      {"Subtract",
       [](TPhVector& v, IPhVector*, D3DXVECTOR3& out) { v.Subtract(D3DXVECTOR3(1, 1, 1), out); },
       {1, -1, -1}},
      {"Cross", [](TPhVector& v, IPhVector* w, D3DXVECTOR3& out) { v.CrossFrom(w, out); }, {0, 0, 2}},
      {"AddFrom", [](TPhVector& v, IPhVector* w, D3DXVECTOR3& out) { v.AddFrom(w, out); }, {2, 1, 0}},
      {"SubtractFrom", [](TPhVector& v, IPhVector* w, D3DXVECTOR3& out) { v.SubtractFrom(w, out); }, {2, -1, 0}},
      {"Scale", [](TPhVector& v, IPhVector*, D3DXVECTOR3& out) { v.Scale(out, -1.5f); }, {-3, 0, 0}},
      {"Rotate",
       [](TPhVector& v, IPhVector*, D3DXVECTOR3& out) { v.Rotate(D3DXVECTOR3(0, 0, 1), out, kPi / 2); },
       {0, -2, 0}},
      {"RotateFrom",
       [](TPhVector& v, IPhVector*, D3DXVECTOR3& out) { v.Rotate(D3DXVECTOR3(0, 0, 3), out, -kPi / 2); },
       {0, 2, 0}},
  };
  for (const Case& c : cases) {
    PhVector v = MakeVector({2, 0, 0});
    // Filled with 99 so that an operation which forgets to write its output fails the comparison.
    D3DXVECTOR3 out(99, 99, 99);
    c.change(*v, other.get(), out);
    ExpectVectorNear(out, c.expected);
    ExpectVectorNear(ValueOf(*v), c.expected);
    // Exact, unlike the result checks, because the old value is moved and not computed. An
    // operation that set the value twice would leave an intermediate value here instead of (2, 0,
    // 0).
    EXPECT_EQ(PrevValueOf(*v), D3DXVECTOR3(2, 0, 0)) << c.name;
    EXPECT_FLOAT_EQ(v->GetPrevLength(), 2) << c.name;
  }
  PhVector v = MakeVector({2, 0, 0});
  D3DXVECTOR3 out;
  // A positive angle about +Z takes +X to -Y here, the opposite sense to D3DXMatrixRotationZ.
  v->RotateFrom(axis.get(), out, kPi / 2);
  ExpectVectorNear(ValueOf(*v), {0, -2, 0});
  v->Negate();
  ExpectVectorNear(ValueOf(*v), {0, 2, 0});
  v->Normalize();
  ExpectVectorNear(ValueOf(*v), {0, 1, 0});
  EXPECT_FLOAT_EQ(v->GetPrevLength(), 2);
}

TEST(PhVector, QueriesLeaveTheValueAlone) {
  PhVector v = MakeVector({1, 0, 0});
  PhVector w = MakeVector({0, 2, 0});
  D3DXVECTOR3 out;
  v->GetSumWith(w.get(), out);
  ExpectVectorNear(out, {1, 2, 0});
  v->GetDifferenceWith(w.get(), out);
  ExpectVectorNear(out, {1, -2, 0});
  v->GetCrossWith(w.get(), out);
  ExpectVectorNear(out, {0, 0, 2});
  v->GetScaled(out, 3);
  ExpectVectorNear(out, {3, 0, 0});
  v->GetNegated(out);
  ExpectVectorNear(out, {-1, 0, 0});
  v->GetRotatedWith(w.get(), out, kPi / 2);  // about +y by −90 degrees: +x to +z
  ExpectVectorNear(out, {0, 0, 1});
  EXPECT_EQ(v->DotWith(w.get()), 0);
  EXPECT_EQ(v->Dot(D3DXVECTOR3(4, 5, 6)), 4);
  EXPECT_FLOAT_EQ(v->AngleWith(w.get()), kPi / 2);
  EXPECT_FLOAT_EQ(v->Angle(D3DXVECTOR3(-1, 0, 0)), kPi);
  // With a zero vector the cosine is defined as 0, so the angle comes out as acos 0, a right
  // angle, and not as NaN.
  EXPECT_FLOAT_EQ(v->Angle(D3DXVECTOR3(0, 0, 0)), kPi / 2);
  EXPECT_EQ(v->CosAngle(D3DXVECTOR3(0, 0, 0)), 0);
  EXPECT_NEAR(v->CosAngleWith(v.get()), 1, 1e-6f);
  EXPECT_EQ(ValueOf(*v), D3DXVECTOR3(1, 0, 0));
  // Still the zero from construction; a query that stored its result would have moved length 1
  // here.
  EXPECT_EQ(v->GetPrevLength(), 0);
}

TEST(PhVector, ProjectToPlaneKeepsVWhenThePlaneIsDegenerate) {
  D3DXVECTOR3 out;
  // The last two inputs span the plane. Here they are parallel, their cross product is zero, and v
  // comes back unchanged, not even normalised.
  Vec3ProjectToPlane(D3DXVECTOR3(3, 0, 4), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), out);
  EXPECT_EQ(out, D3DXVECTOR3(3, 0, 4));
  Vec3ProjectToPlane(D3DXVECTOR3(3, 0, 4), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1), out);
  ExpectVectorNear(out, {0.6f, 0, 0.8f});
  // The plane is y = 0: the 5 is dropped, leaving (3, 0, 4), which is then divided by its length
  // 5.
  Vec3ProjectToPlane(D3DXVECTOR3(3, 5, 4), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1), out);
  ExpectVectorNear(out, {0.6f, 0, 0.8f});
}

TEST(InertVector, ParametersConvertDegreesByTheDataConstant) {
  TInertVector inert(0, 70, 10, 90, 180);
  EXPECT_EQ(inert.GetDamping(), 10);
  const float damping = 3;
  // The pointers follow the constructor's order, with damping third; the null ones supply no new
  // value.
  inert.SetParams(nullptr, nullptr, &damping, nullptr, nullptr);
  EXPECT_EQ(inert.GetDamping(), 3);
}

TEST(InertVector, TurnsTowardTheTargetAndKeepsTheLength) {
  TInertVector inert(0, 80, 20, 90, 180);
  D3DXVECTOR3 current(5, 0, 0);
  const D3DXVECTOR3 target(0, 3, 0);
  float previousAngle = Vec3AngleBetween(current, target);
  for (int step = 0; step < 200; ++step) {  // overdamped: the angle only shrinks
    D3DXVECTOR3 next;
    // At this dt the damping leaves 1 - 20 × 0.02 = 0.6 of ω per step, so ω shrinks without
    // changing sign. The result keeps the length 5 of current; the target's length 3 plays no
    // part.
    inert.CalcValue(current, target, next, 0.02f);
    EXPECT_NEAR(Vec3Length(next), 5, 1e-4f);
    EXPECT_NEAR(next.z, 0, 1e-5f);  // stays in the plane of the turn
    const float angle = Vec3AngleBetween(next, target);
    EXPECT_LE(angle, previousAngle + 1e-3f);  // acos is coarse near 0
    previousAngle = angle;
    current = next;
  }
  EXPECT_LT(previousAngle, 0.05f);

  // The first step from rest: ω = axis × sin 45° × gain × dt, then the turn by |ω| dt.
  TInertVector fresh(0, 80, 20, 90, 180);
  D3DXVECTOR3 first;
  fresh.CalcValue(D3DXVECTOR3(1, 0, 0), target, first, 0.1f);
  // 0.7071 × 80 × 0.1 gives ω = 5.657, and another × 0.1 gives a turn of 0.566 radians. Damping
  // comes after the turn: the stored ω is 5.657 × (1 - 2) = -5.657.
  const float turn = std::sin(kPi / 4) * 80 * 0.1f * 0.1f;
  ExpectVectorNear(first, {std::cos(turn), std::sin(turn), 0});
  ExpectVectorNear(fresh.AngularVelocity(), {0, 0, std::sin(kPi / 4) * 80 * 0.1f * (1 - 20 * 0.1f)});
}

TEST(InertVector, EdgeCases) {
  // Equal directions: no axis, no push; the result is cur.
  TInertVector still(0, 70, 10, 90, 180);
  D3DXVECTOR3 out;
  still.CalcValue(D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 9, 0), out, 0.05f);
  ExpectVectorNear(out, {0, 2, 0});
  // Opposite: the angle π is above the 180 / 57.3 limit, and the cross is zero anyway.
  still.CalcValue(D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, -1, 0), out, 0.05f);
  ExpectVectorNear(out, {0, 2, 0});
  EXPECT_EQ(still.AngularVelocity(), D3DXVECTOR3(0, 0, 0));

  // The cap, and damping × dt above 1 reversing ω.
  TInertVector capped(0.5f, 80, 20, 90, 180);
  // The push alone would give ω = 5.657; the first constructor argument holds it to 0.5 before the
  // turn, which is thus 0.05 radians. Damping then leaves -0.5.
  capped.CalcValue(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), out, 0.1f);
  ExpectVectorNear(out, {std::cos(0.05f), std::sin(0.05f), 0});
  EXPECT_NEAR(capped.AngularVelocity().z, 0.5f * (1 - 20 * 0.1f), 1e-6f);

  vesk_test::ErrorCapture capture;
  // A zero current vector has no direction to turn, which is reported as a fatal error and not
  // returned as a result.
  EXPECT_THROW(capped.CalcValue(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), out, 0.1f), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TInertVector.CalcValue : result = 0");
}
