/*
 * Pins down the conventions of the vector, matrix and quaternion routines, which work on D3DX
 * types. Points are row vectors multiplied from the left, so the translation sits in the fourth
 * row and in a * b the factor a acts first. Expected values come from small cases worked by hand,
 * from D3DX functions used as a reference, or from round trips that must return to the start.
 * Several tests also fix what happens with zero vectors, singular matrices, null outputs and an
 * output that is also an input.
 */
#include "core/VectorLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/MathsAsserts.h"

using vesk_test::ExpectMatrixNear;
using vesk_test::ExpectVectorNear;

namespace {

constexpr float kPi = D3DX_PI;

// Turns about X first, then Y, then Z, because the leftmost factor acts first on a row vector.
D3DXMATRIX Rotation(float x, float y, float z) {
  D3DXMATRIX rx, ry, rz;
  MatrixRotationX(rx, x);
  MatrixRotationY(ry, y);
  MatrixRotationZ(rz, z);
  return rx * ry * rz;
}

}  // namespace

TEST(VectorLib, ArithmeticRoutinesAllowTheOutputToBeAnInput) {
  D3DXVECTOR3 v(1, 2, 3);
  Vec3Difference(v, D3DXVECTOR3(4, 6, 8), v);
  ExpectVectorNear(v, {3, 4, 5});
  // (3, 4, 5) x (0, 0, 1) is (4, -3, 0). A routine that stored x = 4 before computing y would give
  // -4 there, so the inputs must be read before the output is written.
  Vec3Cross(v, D3DXVECTOR3(0, 0, 1), v);
  ExpectVectorNear(v, {4, -3, 0});
  // The ordinary cross product of these two is (0, 0, 1); this variant returns z with the opposite
  // sign.
  Vec3CrossFlipZ(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), v);
  ExpectVectorNear(v, {0, 0, -1});

  D3DXVECTOR3 out(1, 1, 1);
  // Adds to what out already holds: 1 + (3 - 1) * 2 = 5 in x, while y and z keep their 1.
  Vec3AddScaledDifference(D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(1, 0, 0), out, 2);
  ExpectVectorNear(out, {5, 1, 1});
  Vec3Lerp(out, D3DXVECTOR3(7, 3, 1), out, 0.5f);
  ExpectVectorNear(out, {6, 2, 1});
  Vec3Divide(out, out, 2);
  ExpectVectorNear(out, {3, 1, 0.5f});
}

TEST(VectorLib, NormalizeLeavesZeroAndAnglesOfZeroVectorsAreRight) {
  D3DXVECTOR3 zero(0, 0, 0);
  Vec3Normalize(zero);
  EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0));
  // The cosine with a zero vector is defined as 0 instead of 0/0, which is why the angle below
  // comes out as a right angle.
  EXPECT_EQ(Vec3CosAngle(D3DXVECTOR3(1, 0, 0), zero), 0);
  EXPECT_FLOAT_EQ(Vec3AngleBetween(D3DXVECTOR3(1, 0, 0), zero), kPi / 2);
  EXPECT_FLOAT_EQ(Vec3AngleBetween(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-3, 0, 0)), kPi);
  EXPECT_NEAR(Vec3CosAngle(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(5, 0, 0)), std::sqrt(0.5f), 1e-6f);
}

TEST(VectorLib, AngleBetweenParallelVectorsIsZeroWhenTheCosineRoundsAboveOne) {
  // The fixed seed repeats the same random sequence on each run. The factor stays positive, so b
  // points the same way as a and the true angle is zero.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-100, 100), factor(0.1f, 10);
  int roundedAbove = 0;
  for (int i = 0; i < 5000; ++i) {
    const D3DXVECTOR3 a(value(random), value(random), value(random));
    const D3DXVECTOR3 b = a * factor(random);
    EXPECT_EQ(Vec3AngleBetween(a, a), 0.0f);
    // A cosine just below one is skipped because its angle is small but not exactly zero: 1 - 6e-8
    // already gives about 3.5e-4 radians.
    if (Vec3CosAngle(a, b) <= 1.0f) continue;
    ++roundedAbove;
    EXPECT_EQ(Vec3AngleBetween(a, b), 0.0f);  // not NaN
  }
  EXPECT_GT(roundedAbove, 0);  // the sample reaches the case that needs the clamp
}

TEST(VectorLib, TransformsWithAndWithoutW) {
  // The fourth column is deliberately not (0, 0, 0, 1). For v the w would be 4 - 12 + 16 = 8, and
  // the results below show that nothing is divided by it.
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXVECTOR3 v(1, 0, -1);
  D3DXVECTOR3 out;
  Vec3Transform(out, v, m);  // row 1 − row 3 + row 4
  ExpectVectorNear(out, {5, 6, 7});
  // The offset is added after the transform: (5, 6, 7) + (1, 1, 1). Adding it to v first would
  // give 20 in x.
  Vec3TransformOffset(v, D3DXVECTOR3(1, 1, 1), m, out);
  ExpectVectorNear(out, {6, 7, 8});
  Vec3TransformByRows(v, m, out);  // (1 − 3 + 4, 5 − 7 + 8, 9 − 11 + 12)
  ExpectVectorNear(out, {2, 6, 10});
  D3DXVECTOR3 inPlace = v;
  Vec3TransformInPlace(inPlace, m);
  ExpectVectorNear(inPlace, {5, 6, 7});
}

TEST(VectorLib, InverseTransformUndoesTheMatrixAndRefusesASingularOne) {
  D3DXMATRIX m = Rotation(0.3f, -1.1f, 2.0f);
  MatrixSetTranslation(m, D3DXVECTOR3(4, -5, 6));
  const D3DXVECTOR3 point(1, 2, 3);
  D3DXVECTOR3 moved, back;
  Vec3Transform(moved, point, m);
  // An ASSERT, because back is not set when the inverse is refused.
  ASSERT_TRUE(Vec3InverseTransform(moved, m, back));
  ExpectVectorNear(back, point, 1e-4f);

  D3DXVECTOR3 untouched(9, 9, 9);
  // A zero matrix has no inverse; the call must return false and leave the output as it was, which
  // the nines make visible.
  EXPECT_FALSE(Vec3InverseTransform(point, ZeroMatrix, untouched));
  EXPECT_EQ(untouched, D3DXVECTOR3(9, 9, 9));
}

TEST(VectorLib, RotateAroundAxisTurnsByMinusTheAngle) {
  struct Case {
    D3DXVECTOR3 v, axis;
    float angle;
    D3DXVECTOR3 expected;
  };
  // By the right-hand rule a quarter turn about +z takes +x to +y; here it goes to -y. In the last
  // case the usual third of a turn about the diagonal takes x to y, so the opposite turn takes x
  // to z.
  const Case cases[] = {
      {{1, 0, 0}, {0, 0, 1}, kPi / 2, {0, -1, 0}},
      {{1, 0, 0}, {0, 0, 5}, -kPi / 2, {0, 1, 0}},  // the axis is normalised
      {{0, 1, 0}, {1, 0, 0}, kPi / 2, {0, 0, -1}},
      {{2, 0, 0}, {1, 1, 1}, 2 * kPi / 3, {0, 0, 2}},  // a third of a turn about the diagonal
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out = c.v;
    Vec3RotateAroundAxis(out, c.axis, out, c.angle);
    ExpectVectorNear(out, c.expected);
  }
}

TEST(VectorLib, ProjectOnPlane) {
  struct Case {
    D3DXVECTOR3 v, a, b, expected;
  };
  const float h = std::sqrt(0.5f);
  // a and b span the plane, and the projection is scaled to unit length: (1, 1, 1) loses its z,
  // and (1, 1, 0) becomes (h, h, 0) with h the square root of one half.
  const Case cases[] = {
      {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {h, h, 0}},
      {{1, 1, -1}, {0, 1, 0}, {1, 0, 0}, {h, h, 0}},  // the normal turned to v's side
      {{2, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}},   // parallel: v as it is, not unit length
      {{0, 0, 4}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},   // v along the normal
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    Vec3ProjectOnPlane(c.v, c.a, c.b, out);
    ExpectVectorNear(out, c.expected);
  }
  // Arguments are the point, a point on the plane and the normal. Only z counts with this normal:
  // 5 - 2 = 3.
  EXPECT_FLOAT_EQ(SignedDistanceToPlane(D3DXVECTOR3(7, 1, 5), D3DXVECTOR3(0, 3, 2), D3DXVECTOR3(0, 0, 1)), 3);
}

TEST(VectorLib, AzimuthElevationAndAngleFromSinCos) {
  struct Case {
    D3DXVECTOR3 v;
    float azimuth, elevation;
  };
  // Azimuth runs from +x towards +z and is kept between 0 and a full turn, so -z gives 3/2 pi
  // rather than -pi/2. Elevation is the angle towards +y. A vertical vector has no heading, and
  // pi/2 is the azimuth expected for it.
  const Case cases[] = {{{0, 0, 1}, kPi / 2, 0},
                        {{0, 0, -2}, 3 * kPi / 2, 0},
                        {{-1, 0, 0}, kPi, 0},
                        {{1, 1, 0}, 0, kPi / 4},
                        {{0, -3, 0}, kPi / 2, -kPi / 2}};
  for (const Case& c : cases) {
    // -1 matches none of the expected values, so an output left unwritten fails the check.
    float azimuth = -1, elevation = -1;
    Vec3ToAzimuthElevation(c.v, &azimuth, &elevation);
    EXPECT_NEAR(azimuth, c.azimuth, 1e-5f) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_NEAR(elevation, c.elevation, 1e-5f);
  }
  Vec3ToAzimuthElevation(D3DXVECTOR3(1, 0, 0), nullptr, nullptr);  // both outputs optional

  const float s = 0.5f, c = std::sqrt(3.0f) / 2;
  // Each row is sine, cosine and expected angle, covering the four axes and one angle in each
  // quadrant. The last sine lies just above one, as rounding can produce, and must give pi/2 and
  // not NaN.
  const float sinCos[][3] = {{0, 1, 0},
                             {1, 0, kPi / 2},
                             {0, -1, kPi},
                             {-1, 0, 3 * kPi / 2},
                             {s, c, kPi / 6},
                             {s, -c, 5 * kPi / 6},
                             {-s, -c, 7 * kPi / 6},
                             {-s, c, 11 * kPi / 6},
                             {1.0000001f, 0, kPi / 2}};
  for (const auto& row : sinCos) EXPECT_NEAR(AngleFromSinCos(row[0], row[1]), row[2], 1e-5f) << row[0] << " " << row[1];
}

TEST(VectorLib, DoubleVectorLengthIsZeroBelowTheThreshold) {
  TVector3d sum;
  Vec3dAdd(Vec3dMake(1, 2, 2), Vec3dMake(2, 2, -2), sum);
  EXPECT_DOUBLE_EQ(Vec3dLength(sum), 5);
  // The cut-off lies between these two inputs: a length of 1e-8 is reported as 0, and 2e-7 is
  // returned unchanged.
  EXPECT_EQ(Vec3dLength(Vec3dMake(1e-8, 0, 0)), 0);
  EXPECT_DOUBLE_EQ(Vec3dLength(Vec3dMake(2e-7, 0, 0)), 2e-7);
  TVector3d fromSingle;
  Vec3ToDouble(D3DXVECTOR3(0.5f, -1, 2), fromSingle);
  EXPECT_EQ(fromSingle.z, 2.0);
}

TEST(VectorLib, QuaternionFromVectorsTurnsTheFirstOntoTheSecond) {
  // The lengths differ on purpose, since only the directions should matter. The last pair is
  // already aligned, so its cross product is zero and gives no rotation axis.
  const D3DXVECTOR3 pairs[][2] = {
      {{1, 0, 0}, {0, 1, 0}}, {{2, 0, 0}, {0, 0, 5}}, {{1, 2, 3}, {-3, 1, 0.5f}}, {{0, 1, 0}, {0, 1, 0}}};
  for (const auto& pair : pairs) {
    D3DXQUATERNION q;
    QuaternionFromVectors(pair[0], pair[1], q);
    EXPECT_NEAR(D3DXQuaternionLength(&q), 1, 1e-6f);
    D3DXVECTOR3 turned, expected;
    QuaternionRotateVector(q, pair[0], turned);
    Vec3Normalize(pair[1], expected);
    // Rotation keeps the length of the first vector, so dividing by it leaves a unit vector to
    // compare with the normalised second one.
    ExpectVectorNear(turned * (1.0f / Vec3Length(pair[0])), expected);
  }
  // The rotation runs opposite to the quaternion's matrix (q * v * q⁻¹ in D3DX order).
  D3DXQUATERNION quarter;
  const D3DXVECTOR3 axisZ(0, 0, 1);
  D3DXQuaternionRotationAxis(&quarter, &axisZ, kPi / 2);
  D3DXVECTOR3 out;
  QuaternionRotateVector(quarter, D3DXVECTOR3(1, 0, 0), out);
  ExpectVectorNear(out, {0, -1, 0});
  EXPECT_EQ(QuaternionMake(1, 2, 3, 4), D3DXQUATERNION(1, 2, 3, 4));
}

TEST(VectorLib, MultiplyOrders) {
  // Turns about X and Y do not commute, so a swapped order would show. As out is also the first
  // input, writing it too early would show as well.
  const D3DXMATRIX a = Rotation(0.2f, 0, 0), b = Rotation(0, 0.7f, 0);
  D3DXMATRIX out = a;
  MatrixMultiply(out, b, out);
  ExpectMatrixNear(out, a * b);
  out = a;
  MatrixMultiplyReversed(out, b, out);
  ExpectMatrixNear(out, b * a);
}

TEST(VectorLib, InvertAffineChecksTheProjectionColumn) {
  D3DXMATRIX m = Rotation(0.4f, 1.2f, -0.3f);
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 0.5f, 3);
  // The uneven scale rules out an inverse that merely transposes the rotation part.
  m = scale * m;
  MatrixSetTranslation(m, D3DXVECTOR3(10, -20, 5));
  D3DXMATRIX inverse;
  ASSERT_EQ(MatrixInvertAffine(inverse, m), S_OK);
  ExpectMatrixNear(m * inverse, IdentityMatrix, 1e-5f);
  EXPECT_EQ(inverse._14, 0);
  EXPECT_EQ(inverse._44, 1);

  struct Case {
    int row, column;
    float value;
    HRESULT expected;
  };
  // The fourth column has to be (0, 0, 0, 1) within a small tolerance, whatever the sign of the
  // error: 1.0005 and 0.0009 pass, while 1.002, 0.002 and -0.002 are refused.
  const Case cases[] = {{3, 3, 1.002f, E_INVALIDARG},  {3, 3, 1.0005f, S_OK},        {0, 3, 0.002f, E_INVALIDARG},
                        {1, 3, -0.002f, E_INVALIDARG}, {2, 3, 0.002f, E_INVALIDARG}, {2, 3, 0.0009f, S_OK}};
  for (const Case& c : cases) {
    D3DXMATRIX probe = IdentityMatrix;
    probe.m[c.row][c.column] = c.value;
    D3DXMATRIX out = ZeroMatrix;
    EXPECT_EQ(MatrixInvertAffine(out, probe), c.expected) << c.row << "," << c.column << " = " << c.value;
    // A successful inverse has a nonzero _44, so out can equal the zero matrix only if it was not
    // written.
    EXPECT_EQ(out == ZeroMatrix, c.expected != S_OK);  // a failure leaves out alone
  }
}

TEST(VectorLib, RotationsAndTheirInverses) {
  D3DXMATRIX x, xInverse, z, zInverse, y;
  MatrixRotationX(x, 0.6f);
  MatrixRotationXInverse(xInverse, 0.6f);
  MatrixRotationZ(z, -1.3f);
  MatrixRotationZInverse(zInverse, -1.3f);
  ExpectMatrixNear(x * xInverse, IdentityMatrix);
  ExpectMatrixNear(z * zInverse, IdentityMatrix);
  MatrixRotationY(y, kPi / 2);
  D3DXVECTOR3 out;
  Vec3Transform(out, D3DXVECTOR3(0, 0, 1), y);
  // Fixes the direction of the turn: a positive quarter turn about Y takes +z to +x.
  ExpectVectorNear(out, {1, 0, 0});
}

TEST(VectorLib, PerspectiveFovMultipliesByTheAspect) {
  D3DXMATRIX m;
  // _22 is the cotangent of half the angle, cot(45°) = 1, and _11 is that times the aspect, where
  // D3DX divides by it; the negative sign is carried through. With near 2 and far 10, _33 = 10 /
  // (10 - 2) = 1.25 and _43 = -2 * 1.25 = -2.5.
  MatrixPerspectiveFov(m, kPi / 2, -1.5f, 2, 10);
  D3DXMATRIX expected = ZeroMatrix;
  expected._11 = -1.5f;
  expected._22 = 1;
  expected._33 = 1.25f;
  expected._34 = 1;
  expected._43 = -2.5f;
  ExpectMatrixNear(m, expected);
}

TEST(VectorLib, LookAtRollMatchesTheLeftHandedLookAt) {
  const D3DXVECTOR3 from(3, -4, 2), at(-2, 5, 1), up(0, 0, 1);
  D3DXMATRIX ours, reference;
  MatrixLookAtRoll(from, at, up, ours, 0);
  D3DXMatrixLookAtLH(&reference, &from, &at, &up);
  ExpectMatrixNear(ours, reference);

  D3DXMATRIX rolled, roll;
  MatrixLookAtRoll(from, at, up, rolled, 0.5f);
  MatrixRotationZ(roll, 0.5f);
  // The roll is multiplied on the right, so it acts after the view transform, about the camera's
  // own z axis.
  ExpectMatrixNear(rolled, reference * roll);
  D3DXVECTOR3 target;
  Vec3Transform(target, at, rolled);  // the roll turns about the view axis: the target stays put
  ExpectVectorNear(target, {0, 0, Vec3Length(D3DXVECTOR3(at) - from)}, 1e-4f);
}

TEST(VectorLib, OrientationFromLookAtFacesTheTarget) {
  const D3DXVECTOR3 eye(1, 1, 1), at(1, 4, 5), up(0, 0, 1);
  D3DXMATRIX orientation;
  MatrixOrientationFromLookAt(eye, at, up, orientation);
  D3DXVECTOR3 x, y, z, translation;
  MatrixGetAxes(orientation, &x, &y, &z);
  // The z axis is the unit vector from eye to target: (0, 3, 4) / 5.
  ExpectVectorNear(z, {0, 0.6f, 0.8f});
  EXPECT_NEAR(Vec3Dot(x, z), 0, 1e-6f);
  // A positive product means y leans to the side of up. It is 0.6 and not 1 because y must also
  // stay at right angles to z.
  EXPECT_NEAR(Vec3Dot(y, up), 0.6f, 1e-6f);
  MatrixGetTranslation(orientation, translation);
  // The result holds the orientation alone; the eye position is not put into the fourth row.
  ExpectVectorNear(translation, {0, 0, 0});
}

TEST(VectorLib, BasisForDirectionFallsBackWhenUpIsParallel) {
  struct Case {
    D3DXVECTOR3 direction, up;
    bool result;
    D3DXVECTOR3 x, y, z;
  };
  // The x row follows the direction and the z row lies on the side of up. When up is parallel to
  // the direction the result is false, but the basis is still filled in with a substitute. In the
  // second case z becomes (0, 1, 0) and y = z x x = (1, 0, 0).
  const Case cases[] = {
      {{2, 0, 0}, {0, 0, 3}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 0, 3}, {0, 0, 1}, false, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // (0, 1, 0) serves
      {{0, 1, 0}, {0, -2, 0}, false, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  // (1, 0, 0) serves
      {{0, 0, 0}, {0, 0, 1}, true, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // a zero direction is +x
  };
  for (const Case& c : cases) {
    D3DXMATRIX m = ZeroMatrix;
    // Set beforehand to show that only the axes are written and the translation survives.
    MatrixSetTranslation(m, D3DXVECTOR3(7, 8, 9));
    EXPECT_EQ(ZkMatrixGetBasisForDirVect(c.direction, c.up, m), c.result);
    D3DXVECTOR3 x, y, z, translation;
    MatrixGetAxes(m, &x, &y, &z);
    ExpectVectorNear(x, c.x);
    ExpectVectorNear(y, c.y);
    ExpectVectorNear(z, c.z);
    MatrixGetTranslation(m, translation);
    EXPECT_EQ(translation, D3DXVECTOR3(7, 8, 9));
  }
  // A skew up vector still gives an orthonormal, right-handed-in-rows basis.
  D3DXMATRIX m = IdentityMatrix;
  ZkMatrixGetBasisForDirVect(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0.3f, 0.1f, 1), m);
  // A mirrored basis would have a determinant of -1.
  EXPECT_NEAR(D3DXMatrixDeterminant(&m), 1, 1e-5f);
}

TEST(VectorLib, ColumnScale) {
  D3DXMATRIX scale, m;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  // Scale on the right multiplies the columns, whereas scale * rotation would multiply the rows.
  m = Rotation(0.3f, 0.2f, 0.1f) * scale;
  MatrixSetTranslation(m, D3DXVECTOR3(1, 2, 3));
  D3DXVECTOR3 lengths;
  MatrixGetColumnLengths(m, lengths);
  // The translation row is set but takes no part in the lengths; otherwise the first would be the
  // root of 4 + 1 and not 2.
  ExpectVectorNear(lengths, {2, 3, 4});
  MatrixNormalizeColumns(m);
  D3DXMATRIX expected = Rotation(0.3f, 0.2f, 0.1f);
  MatrixSetTranslation(expected, D3DXVECTOR3(1, 2, 3));
  ExpectMatrixNear(m, expected);
  MatrixScaleColumns(m, D3DXVECTOR3(2, 3, 4));
  MatrixGetColumnLengths(m, lengths);
  ExpectVectorNear(lengths, {2, 3, 4});

  D3DXMATRIX flat = IdentityMatrix;
  flat._33 = 0;
  MatrixNormalizeColumns(flat);
  EXPECT_EQ(flat._33, 0);  // a zero column stays zero rather than NaN
}

TEST(VectorLib, AxesAndTranslation) {
  D3DXMATRIX m = IdentityMatrix;
  const D3DXVECTOR3 y(4, 5, 6);
  // Null pointers leave their axes alone, so x keeps its identity value, and y is stored as given,
  // without being normalised.
  MatrixSetAxes(m, nullptr, &y, nullptr);
  MatrixTranslate(m, D3DXVECTOR3(1, 1, 1));
  // Translations add up: (1, 1, 1) + (1, 0, 0) = (2, 1, 1).
  MatrixTranslate(m, D3DXVECTOR3(1, 0, 0));
  D3DXVECTOR3 x, gotY, translation;
  MatrixGetAxes(m, &x, &gotY, nullptr);
  EXPECT_EQ(x, D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(gotY, y);
  MatrixGetTranslation(m, translation);
  EXPECT_EQ(translation, D3DXVECTOR3(2, 1, 1));
  MatrixClearTranslation(m);
  EXPECT_EQ(m._41 + m._42 + m._43, 0);
}
