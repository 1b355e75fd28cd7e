/*
 * Pins down the conventions of the D3DX maths functions: row vectors, left-handed rotations, depth
 * from 0 to 1, outputs that may alias inputs, and what is left behind on failure. Expected values
 * are either worked out by hand or reached by a second route through the same library, such as a
 * matrix built from a quaternion against one built from an axis. Random inputs come from fixed
 * seeds, so a failing case can be repeated. Outputs are often filled with a wrong value first, to
 * show whether the call wrote them.
 */
#include "platform/PL_D3DXMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/MathsAsserts.h"

using vesk_test::ExpectMatrixNear;
using vesk_test::ExpectVectorNear;

namespace {

constexpr float kTolerance = 1e-5f;

// Fills all sixteen cells, so the fourth column is not 0, 0, 0, 1 and transforming a point needs
// the divide by w.
D3DXMATRIX RandomMatrix(std::mt19937& random) {
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  D3DXMATRIX m;
  for (auto& row : m.m)
    for (float& cell : row) cell = value(random);
  return m;
}

// Spelled out cell by cell, so the expected values don't depend on a library call. Tests copy it
// and alter single cells.
const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

}  // namespace

TEST(D3DXMath, TypesKeepTheDirect3DLayout) {
  static_assert(sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXMATRIX) == 64 && sizeof(D3DXQUATERNION) == 16);
  static_assert(sizeof(D3DXVECTOR4) == 16 && sizeof(D3DXPLANE) == 16 && sizeof(D3DXCOLOR) == 16);
  D3DXMATRIX m;
  // The named members count rows and columns from 1, the array and the call operator from 0, so
  // _43 is m[3][2].
  m._43 = 7;
  EXPECT_EQ(m.m[3][2], 7);
  EXPECT_EQ(m(3, 2), 7);
}

TEST(D3DXMath, RowVectorsPutTheTranslationInRowFour) {
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 10, 20, 30);
  const D3DXVECTOR3 point(1, 2, 3);
  D3DXVECTOR3 moved, direction;
  // Coord treats the point as having w = 1 and picks up row four; Normal uses w = 0, so a
  // direction ignores the translation.
  D3DXVec3TransformCoord(&moved, &point, &move);
  D3DXVec3TransformNormal(&direction, &point, &move);
  ExpectVectorNear(moved, {11, 22, 33});
  ExpectVectorNear(direction, {1, 2, 3});

  // a × b applies a first: rotate (1,0,0) a quarter turn about Z to (0,1,0), then move.
  D3DXMATRIX turn, both;
  D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
  D3DXMatrixMultiply(&both, &turn, &move);
  const D3DXVECTOR3 unitX(1, 0, 0);
  D3DXVec3TransformCoord(&moved, &unitX, &both);
  ExpectVectorNear(moved, {10, 21, 30});
}

TEST(D3DXMath, TransformCoordDividesByWAndTransformKeepsIt) {
  D3DXMATRIX m = kIdentity;
  // For x = 2 this makes w = 2 × 1 + 2 = 4, so Coord returns (2, 4, 6) / 4 while Transform hands
  // back the undivided vector with its 4.
  m._44 = 2;
  m._14 = 1;  // w = x + 2
  const D3DXVECTOR3 point(2, 4, 6);
  D3DXVECTOR3 coord;
  D3DXVec3TransformCoord(&coord, &point, &m);
  ExpectVectorNear(coord, {0.5f, 1, 1.5f});
  D3DXVECTOR4 full;
  D3DXVec3Transform(&full, &point, &m);
  EXPECT_EQ(full, D3DXVECTOR4(2, 4, 6, 4));
}

TEST(D3DXMath, OutputMayBeAnInput) {
  D3DXVECTOR3 a(1, 2, 3);
  const D3DXVECTOR3 b(4, 5, 6);
  // Needs the whole result computed before any of it is stored. Writing x = -3 into a first would
  // turn y into 3 × 4 - (-3) × 6 = 30 instead of 6.
  D3DXVec3Cross(&a, &a, &b);
  ExpectVectorNear(a, {-3, 6, -3});

  D3DXMATRIX m, expected;
  D3DXMatrixRotationX(&m, 0.3f);
  D3DXMatrixRotationX(&expected, 0.6f);
  D3DXMatrixMultiply(&m, &m, &m);
  ExpectMatrixNear(m, expected);

  D3DXMATRIX translated;
  D3DXMatrixTranslation(&translated, 1, 2, 3);
  // The determinant pointer is optional. The inverse of a move by 2 in y is a move by -2.
  D3DXMatrixInverse(&translated, nullptr, &translated);
  EXPECT_FLOAT_EQ(translated._42, -2);
}

TEST(D3DXMath, NormalizeLeavesAZeroVectorZero) {
  const D3DXVECTOR3 zero(0, 0, 0), v(3, 0, 4);
  // The nines show that the zero result is really written and not just left over.
  D3DXVECTOR3 out(9, 9, 9);
  D3DXVec3Normalize(&out, &zero);
  EXPECT_EQ(out, zero);
  D3DXVec3Normalize(&out, &v);
  ExpectVectorNear(out, {0.6f, 0, 0.8f});
}

TEST(D3DXMath, InverseTimesMatrixIsIdentity) {
  std::mt19937 random(7);
  for (int i = 0; i < 50; ++i) {
    const D3DXMATRIX m = RandomMatrix(random);
    D3DXMATRIX inverse;
    float determinant = 0;
    // Asserted because the inverse would be unset after a failure. The determinant comparison
    // comes before the skip below, so it covers badly conditioned matrices too.
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    EXPECT_NEAR(determinant, D3DXMatrixDeterminant(&m), 1e-4f);
    if (std::fabs(determinant) < 0.05f) continue;  // badly conditioned: precision, not the formula
    // Both orders are checked, since matrix products don't commute in general.
    ExpectMatrixNear(m * inverse, kIdentity, 1e-3f);
    ExpectMatrixNear(inverse * m, kIdentity, 1e-3f);
  }
}

// The batch's packed (eight, four and single points a step; in place too) and
// strided paths: each point must come out to the bit as the single transform
// gives it, a projection included.
TEST(D3DXMath, BatchTransformGivesTheSingleTransformsBitForBit) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> coordinate(-1000, 1000);
  const D3DXMATRIX matrices[] = {RandomMatrix(random), RandomMatrix(random)};
  // The pad widens the stride to 16 bytes against 12 for packed points, which selects the strided
  // path.
  struct Strided {
    D3DXVECTOR3 point;
    float pad;
  };
  // 37 = 4 × 8 + 4 + 1, so one packed run passes through the eight-point, four-point and
  // single-point steps.
  std::vector<D3DXVECTOR3> points(37), packed(points.size());
  std::vector<Strided> strided(points.size());
  for (const D3DXMATRIX& m : matrices) {
    for (D3DXVECTOR3& p : points) p = D3DXVECTOR3(coordinate(random), coordinate(random), coordinate(random));
    for (size_t i = 0; i < points.size(); ++i) strided[i].point = points[i];
    D3DXVec3TransformCoordArray(packed.data(), sizeof(D3DXVECTOR3), points.data(), sizeof(D3DXVECTOR3), &m,
                                uint32_t(points.size()));
    // Source and destination are the same array here, so the strided path is tested in place as
    // well.
    D3DXVec3TransformCoordArray(&strided[0].point, sizeof(Strided), &strided[0].point, sizeof(Strided), &m,
                                uint32_t(points.size()));
    // A copy, because points must stay untransformed for the single transforms below.
    std::vector<D3DXVECTOR3> inPlace = points;
    D3DXVec3TransformCoordArray(inPlace.data(), sizeof(D3DXVECTOR3), inPlace.data(), sizeof(D3DXVECTOR3), &m,
                                uint32_t(inPlace.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      D3DXVECTOR3 single;
      D3DXVec3TransformCoord(&single, &points[i], &m);
      // Compares bytes because == would accept -0 for +0 and so miss a difference in the bits.
      EXPECT_EQ(std::memcmp(&packed[i], &single, sizeof single), 0) << i;
      EXPECT_EQ(std::memcmp(&strided[i].point, &single, sizeof single), 0) << i;
      EXPECT_EQ(std::memcmp(&inPlace[i], &single, sizeof single), 0) << i;
    }
  }
}

TEST(D3DXMath, InverseOfASingularMatrixFailsAndLeavesOutAlone) {
  D3DXMATRIX singular = kIdentity;
  // Leaves the third row all zero, so the determinant is exactly 0. The determinant is still
  // reported, the null return signals the failure, and out keeps its earlier contents.
  singular._33 = 0;
  D3DXMATRIX out = kIdentity;
  float determinant = 5;
  EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &singular), nullptr);
  EXPECT_EQ(determinant, 0);
  EXPECT_EQ(out, kIdentity);
}

TEST(D3DXMath, AxisRotationAgreesWithTheUnitAxesAndNormalisesTheAxis) {
  struct Case {
    D3DXVECTOR3 axis;
    D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
  };
  // The axes have lengths 5, 0.5 and 2; an axis used without normalising would not match the plain
  // rotations.
  const Case cases[] = {
      {{5, 0, 0}, D3DXMatrixRotationX}, {{0, 0.5f, 0}, D3DXMatrixRotationY}, {{0, 0, 2}, D3DXMatrixRotationZ}};
  for (const Case& c : cases) {
    D3DXMATRIX byAxis, expected, byQuaternion;
    D3DXMatrixRotationAxis(&byAxis, &c.axis, 0.7f);
    c.rotation(&expected, 0.7f);
    ExpectMatrixNear(byAxis, expected);
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &c.axis, 0.7f);
    D3DXMatrixRotationQuaternion(&byQuaternion, &q);
    ExpectMatrixNear(byQuaternion, expected);
  }
  // Left-handed sense: a positive turn about Z takes +X to +Y, about X takes +Y to +Z.
  D3DXMATRIX m;
  D3DXVECTOR3 out;
  const D3DXVECTOR3 unitX(1, 0, 0), unitY(0, 1, 0);
  // The rotation functions return their output pointer, which allows the nested call.
  D3DXVec3TransformNormal(&out, &unitX, D3DXMatrixRotationZ(&m, D3DX_PI / 2));
  ExpectVectorNear(out, unitY);
  D3DXVec3TransformNormal(&out, &unitY, D3DXMatrixRotationX(&m, D3DX_PI / 2));
  ExpectVectorNear(out, {0, 0, 1});
}

TEST(D3DXMath, QuaternionProductFollowsTheMatrixOrder) {
  const D3DXVECTOR3 axisA(1, 2, 3), axisB(-2, 1, 0.5f);
  D3DXQUATERNION a, b, product;
  D3DXQuaternionRotationAxis(&a, &axisA, 0.8f);
  D3DXQuaternionRotationAxis(&b, &axisB, -1.3f);
  D3DXQuaternionMultiply(&product, &a, &b);
  D3DXMATRIX ma, mb, fromProduct;
  D3DXMatrixRotationQuaternion(&ma, &a);
  D3DXMatrixRotationQuaternion(&mb, &b);
  D3DXMatrixRotationQuaternion(&fromProduct, &product);
  // The quaternion product applies a first and then b, just as ma * mb does with row vectors.
  ExpectMatrixNear(fromProduct, ma * mb);
  EXPECT_EQ(a * b, product);

  D3DXQUATERNION back;
  D3DXQuaternionRotationMatrix(&back, &fromProduct);
  // q and -q are the same rotation, so the conversion may return either. Matching the sign of w
  // lets the dot product be compared with +1.
  if (back.w * product.w < 0) back = D3DXQUATERNION(-back.x, -back.y, -back.z, -back.w);
  EXPECT_NEAR(D3DXQuaternionDot(&back, &product), 1.0f, 1e-5f);
}

TEST(D3DXMath, QuaternionFromMatrixHandlesEveryLargestComponent) {
  // Half turns have trace -1 and take the branches that divide by x, y or z.
  const D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0.2f, 0.3f, 0.9f}};
  for (const D3DXVECTOR3& axis : axes) {
    D3DXMATRIX m, rebuilt;
    D3DXMatrixRotationAxis(&m, &axis, D3DX_PI);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    D3DXMatrixRotationQuaternion(&rebuilt, &q);
    // Compares matrices because the sign of the quaternion is free, and at a half turn w is about
    // 0 and can't settle it.
    ExpectMatrixNear(rebuilt, m);
  }
}

TEST(D3DXMath, QuaternionInverseUndoesTheRotation) {
  const D3DXVECTOR3 axis(0, 1, 1);
  D3DXQUATERNION q, inverse, product;
  D3DXQuaternionRotationAxis(&q, &axis, 1.1f);
  // Doubling makes the squared length 4. An inverse that only flipped the sign of x, y and z would
  // give a product with w = 4 instead of 1.
  q = D3DXQUATERNION(q.x * 2, q.y * 2, q.z * 2, q.w * 2);  // not unit length
  D3DXQuaternionInverse(&inverse, &q);
  D3DXQuaternionMultiply(&product, &q, &inverse);
  EXPECT_NEAR(product.w, 1, kTolerance);
  // Reads x, y and z, the first three floats of the quaternion, as a vector; they must vanish for
  // the identity.
  EXPECT_NEAR(D3DXVec3Length(reinterpret_cast<const D3DVECTOR*>(&product)), 0, kTolerance);
}

TEST(D3DXMath, SlerpRunsAlongTheShortArc) {
  const D3DXVECTOR3 axisZ(0, 0, 1);
  D3DXQUATERNION start, end, half, expected;
  D3DXQuaternionRotationAxis(&start, &axisZ, 0);
  D3DXQuaternionRotationAxis(&end, &axisZ, 1.0f);
  D3DXQuaternionRotationAxis(&expected, &axisZ, 0.25f);
  D3DXQuaternionSlerp(&half, &start, &end, 0.25f);
  EXPECT_NEAR(D3DXQuaternionDot(&half, &expected), 1, kTolerance);
  D3DXQuaternionSlerp(&half, &start, &end, 1);
  EXPECT_NEAR(D3DXQuaternionDot(&half, &end), 1, kTolerance);

  // -end is the same rotation: the path must not go the long way round.
  const D3DXQUATERNION negated(-end.x, -end.y, -end.z, -end.w);
  // The dot product of start and negated is -cos 0.5, below zero, which is the sign that one end
  // must be flipped. The result may come back as either q or -q, hence the fabs.
  D3DXQuaternionSlerp(&half, &start, &negated, 0.25f);
  EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&half, &expected)), 1, kTolerance);

  // Equal inputs take the straight-line branch and return the input.
  D3DXQuaternionSlerp(&half, &end, &end, 0.5f);
  EXPECT_NEAR(D3DXQuaternionDot(&half, &end), 1, kTolerance);
}

TEST(D3DXMath, LookAtMapsTheTargetOntoPositiveZ) {
  const D3DXVECTOR3 eye(5, -3, 2), at(-1, 4, 7), up(0, 0, 1);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXVECTOR3 target, origin, above;
  D3DXVec3TransformCoord(&target, &at, &view);
  D3DXVec3TransformCoord(&origin, &eye, &view);
  const D3DXVECTOR3 toTarget = at - eye;
  const float distance = D3DXVec3Length(&toTarget);
  // The target lies straight ahead at its own distance, √(36 + 49 + 25) ≈ 10.49, since a view
  // matrix doesn't scale.
  ExpectVectorNear(target, {0, 0, distance}, 1e-4f);
  ExpectVectorNear(origin, {0, 0, 0}, 1e-4f);
  const D3DXVECTOR3 raised = eye + up;
  D3DXVec3TransformCoord(&above, &raised, &view);
  EXPECT_GT(above.y, 0);  // world up stays up on screen
  // +1 means rotation and translation only; a mirrored axis would give -1.
  EXPECT_NEAR(D3DXMatrixDeterminant(&view), 1, 1e-5f);
}

TEST(D3DXMath, PerspectiveMapsNearAndFarToZeroAndOne) {
  D3DXMATRIX projection;
  // A 90 degree vertical field of view gives _22 = cot 45° = 1, and the aspect of 2 halves that
  // for _11. _34 = 1 copies view z into w for the divide.
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 2.0f, 1, 100);
  EXPECT_FLOAT_EQ(projection._11, 0.5f);
  EXPECT_FLOAT_EQ(projection._22, 1);
  EXPECT_EQ(projection._34, 1);
  EXPECT_EQ(projection._44, 0);
  struct Case {
    D3DXVECTOR3 point, screen;
  };
  // In the third case x = 20 × 0.5 / 10 = 1, y = 10 / 10 = 1 and depth = (100 / 99) × (10 - 1) /
  // 10 = 0.909: depth is not linear in z.
  const Case cases[] = {{{0, 0, 1}, {0, 0, 0}}, {{0, 0, 100}, {0, 0, 1}}, {{20, 10, 10}, {1, 1, 0.90909094f}}};
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &c.point, &projection);
    ExpectVectorNear(out, c.screen);
  }
}

TEST(D3DXMath, OrthoOffCenterMapsTheBoxOntoClipSpace) {
  D3DXMATRIX ortho;
  // Bottom is 768 and top is 0, so y grows downwards as in pixels: (0, 0) lands at the upper left,
  // (-1, 1).
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 1024, 768, 0, 0, 1);
  const D3DXVECTOR3 corners[][2] = {{{0, 0, 0}, {-1, 1, 0}}, {{1024, 768, 1}, {1, -1, 1}}};
  for (const auto& corner : corners) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &corner[0], &ortho);
    ExpectVectorNear(out, corner[1]);
  }
}

TEST(D3DXMath, YawPitchRollAppliesRollThenPitchThenYaw) {
  D3DXMATRIX combined, roll, pitch, yaw;
  // The arguments run yaw, pitch, roll, the reverse of the order in which the turns are applied.
  D3DXMatrixRotationYawPitchRoll(&combined, 0.3f, -0.4f, 1.2f);
  D3DXMatrixRotationZ(&roll, 1.2f);
  D3DXMatrixRotationX(&pitch, -0.4f);
  D3DXMatrixRotationY(&yaw, 0.3f);
  ExpectMatrixNear(combined, roll * pitch * yaw);
}

TEST(D3DXMath, HermiteStartsAndEndsOnItsPointsWithItsTangents) {
  const D3DXVECTOR3 p1(0, 0, 0), t1(3, 0, 0), p2(1, 2, 0), t2(0, 3, 0);
  D3DXVECTOR3 start, end, nearStart;
  D3DXVec3Hermite(&start, &p1, &t1, &p2, &t2, 0);
  D3DXVec3Hermite(&end, &p1, &t1, &p2, &t2, 1);
  ExpectVectorNear(start, p1);
  ExpectVectorNear(end, p2);
  D3DXVec3Hermite(&nearStart, &p1, &t1, &p2, &t2, 0.001f);
  // A difference quotient stands in for the derivative. With s = 0.001 it gives about (2.997,
  // 0.003, 0), so the tolerance has to allow for the curve's bend.
  ExpectVectorNear((nearStart - start) / 0.001f, t1, 0.02f);
}

TEST(D3DXMath, PlaneFromPointsAndLineIntersection) {
  const D3DXVECTOR3 a(0, 0, 2), b(1, 0, 2), c(0, 1, 2);
  D3DXPLANE plane;
  // The order of the points sets the side the normal faces: (b - a) × (c - a) = (0, 0, 1), and d =
  // -2 puts the plane at z = 2.
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  EXPECT_NEAR(plane.c, 1, kTolerance);
  EXPECT_NEAR(plane.d, -2, kTolerance);
  const D3DXVECTOR3 above(3, 4, 5), below(3, 4, -1);
  EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &above), 3, kTolerance);
  D3DXVECTOR3 hit;
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &plane, &above, &below), nullptr);
  ExpectVectorNear(hit, {3, 4, 2});
  const D3DXVECTOR3 alongside(9, 4, 5);
  // Both points have z = 5, so the line is parallel to the plane and there is no hit to return.
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &above, &alongside), nullptr);
}

TEST(D3DXMath, ColourConvertsToAndFromTheArgbWord) {
  const D3DCOLOR word = D3DCOLOR_ARGB(0x80, 0xFF, 0x40, 0x00);
  const D3DXCOLOR colour(word);
  EXPECT_FLOAT_EQ(colour.r, 1);
  EXPECT_FLOAT_EQ(colour.g, 0x40 / 255.0f);
  EXPECT_FLOAT_EQ(colour.a, 0x80 / 255.0f);
  EXPECT_EQ(static_cast<D3DCOLOR>(colour), word);
  // D3DXCOLOR takes red first, the macro alpha first. 2 and -1 clamp to 255 and 0, and 0.5 × 255 =
  // 127.5 rounds up to 128.
  EXPECT_EQ(static_cast<D3DCOLOR>(D3DXCOLOR(2, -1, 0.5f, 1)), D3DCOLOR_ARGB(255, 255, 0, 128));  // clamped
  D3DXCOLOR mixed;
  const D3DXCOLOR black(0, 0, 0, 0), white(1, 1, 1, 1);
  D3DXColorLerp(&mixed, &black, &white, 0.25f);
  EXPECT_EQ(mixed, D3DXCOLOR(0.25f, 0.25f, 0.25f, 0.25f));
}
