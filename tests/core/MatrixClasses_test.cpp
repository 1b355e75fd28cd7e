/*
 * Checks the matrix wrapper, the plane and the view frustum against values worked out by hand or
 * by a second method. The matrix is set and read through its scale, axes and position, and is
 * saved as hexadecimal text that must load back bit for bit. The frustum tests whether a point
 * lies strictly inside, first at chosen edges and then with random points compared by angle.
 */
#include "core/MatrixClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/FreePtr.h"
#include "tests/support/MathsAsserts.h"

using vesk_test::ExpectVectorNear;

namespace {

using MatrixObject = vesk_test::FreePtr<MatrixClass>;

}  // namespace

TEST(MatrixClass, StartsAsIdentityAndWrapsTheMatrixRoutines) {
  MatrixObject identity(new MatrixClass);
  D3DXMATRIX m;
  identity->GetMatrix(m);
  EXPECT_EQ(m, IdentityMatrix);

  D3DXMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 3, 4);
  MatrixObject object(new MatrixClass(scaled));
  object->SetPosition(D3DXVECTOR3(1, 2, 3));
  D3DXVECTOR3 scale, position;
  object->GetScale(scale);
  ExpectVectorNear(scale, {2, 3, 4});
  // Brings the scale from (2, 3, 4) to 1 on each axis and leaves the position alone.
  object->NormalizeColumns();
  object->GetScale(scale);
  ExpectVectorNear(scale, {1, 1, 1});
  object->GetPosition(position);
  EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));

  // The direction is parallel to the up vector, so the two fix no side axis and the call returns
  // false. A basis is set all the same: x is the direction at unit length, (0, 0, 2) becoming (0,
  // 0, 1), and z is (0, 1, 0).
  EXPECT_FALSE(object->SetBasisForDirection(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(0, 0, 1)));
  D3DXVECTOR3 x, z;
  object->GetAxes(&x, nullptr, &z);
  ExpectVectorNear(x, {0, 0, 1});
  ExpectVectorNear(z, {0, 1, 0});
  const D3DXVECTOR3 newY(0, 5, 0);
  // A null pointer leaves that axis as it is. The new y is stored at its own length, hence the 5
  // in _22.
  object->SetAxes(nullptr, &newY, nullptr);
  object->GetMatrix(m);
  EXPECT_EQ(m._22, 5);
  EXPECT_EQ(m._43, 3);  // the position survives the axis changes
}

TEST(MatrixClass, SavesSixtyFourRawBytesAndLoadsThemBack) {
  D3DXMATRIX m;
  // The values are multiples of 0.25, which a float holds exactly, and no two are equal, so an
  // element in the wrong place would show.
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = static_cast<float>(i) * 1.5f - 7.25f;
  m._11 = 1.0f;  // 0x3F800000, stored little-endian
  MatrixObject saved(new MatrixClass(m));
  TStringStream stream;
  saved->SaveToString(stream);
  // Eight digits for the length, then two for each of the 64 bytes. The length 64 is written as
  // 00000040, highest digit first, while the float's bytes follow in memory order.
  ASSERT_EQ(stream.text.size(), 8u + 128u);
  EXPECT_EQ(stream.text.substr(0, 16), "000000400000803F");

  MatrixObject loaded(new MatrixClass);
  loaded->LoadFromString(stream);
  D3DXMATRIX back;
  loaded->GetMatrix(back);
  EXPECT_EQ(back, m);
}

TEST(PlaneClass, PointsOnThePlaneAreNotInFront) {
  PlaneClass plane;
  // The normal is brought to unit length, and D is minus its dot product with the point: -(1 × 2)
  // = -2. At z = 2 the distance is exactly 0, which does not count as in front.
  plane.SetFromPointNormal(D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(0, 0, 10));
  ExpectVectorNear(plane.Normal(), {0, 0, 1});
  EXPECT_FLOAT_EQ(plane.D(), -2);
  EXPECT_TRUE(plane.IsInFront(D3DXVECTOR3(5, 5, 2.01f)));
  EXPECT_FALSE(plane.IsInFront(D3DXVECTOR3(5, 5, 2)));
  EXPECT_FALSE(plane.IsInFront(D3DXVECTOR3(5, 5, 1)));
}

TEST(FrustumClass, ContainsTheViewAxisButNotTheEye) {
  FrustumClass frustum;
  const D3DXVECTOR3 eye(1, 2, 3);
  frustum.Build(eye, D3DXVECTOR3(2, 0, 0), 90, D3DXVECTOR3(0, 0, 1));
  EXPECT_TRUE(frustum.ContainsPoint(D3DXVECTOR3(100, 2, 3)));
  // The eye is the tip where the sides meet, not a point between them.
  EXPECT_FALSE(frustum.ContainsPoint(eye));
  EXPECT_FALSE(frustum.ContainsPoint(D3DXVECTOR3(-100, 2, 3)));  // behind

  // fov 90: vertical half-angle 45 degrees, horizontal 45 × 1.3333 = 59.9985.
  const float horizontal = 59.9985f * 0.0174532925f;
  // The width comes from scaling the angle by 1.3333, not its tangent: the side limit is
  // tan(59.9985°), about 1.732, where scaling the tangent would give 1.333.
  const struct {
    float sideways, upwards;
    bool inside;
  } edges[] = {{std::tan(horizontal - 0.001f), 0, true},
               {std::tan(horizontal + 0.001f), 0, false},
               {-std::tan(horizontal - 0.001f), 0, true},
               {-std::tan(horizontal + 0.001f), 0, false},
               {0, 0.99f, true},
               {0, 1.01f, false},
               {0, -0.99f, true},
               {0, -1.01f, false}};
  for (const auto& edge : edges) {
    // Ten units ahead the upper limit is 10 × tan(45°) = 10, so 9.9 is inside and 10.1 outside.
    const D3DXVECTOR3 p = eye + D3DXVECTOR3(10, 10 * edge.sideways, 10 * edge.upwards);
    EXPECT_EQ(frustum.ContainsPoint(p), edge.inside) << edge.sideways << " " << edge.upwards;
  }
}

TEST(FrustumClass, AgreesWithTheAnglesOfThePointInViewSpace) {
  // The fixed seed repeats the same points at each run, so a failure can be reproduced.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-50, 50);
  const D3DXVECTOR3 eye(3, -4, 5), direction(1, 2, -0.5f), up(0, 0, 1);
  const float fov = 60;
  FrustumClass frustum;
  frustum.Build(eye, direction, fov, up);
  D3DXMATRIX view;
  const D3DXVECTOR3 at = eye + direction;
  // In this left-handed view space z grows along the view direction, so points before the eye have
  // a positive z.
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  const float verticalHalf = fov * 0.0174532925f * 0.5f, horizontalHalf = verticalHalf * 1.3333f;
  int inside = 0;
  for (int i = 0; i < 2000; ++i) {
    const D3DXVECTOR3 p(coordinate(random), coordinate(random), coordinate(random));
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &p, &view);
    const float sideways = std::atan2(local.x, local.z), upwards = std::atan2(local.y, local.z);
    if (std::fabs(std::fabs(sideways) - horizontalHalf) < 1e-3f || std::fabs(std::fabs(upwards) - verticalHalf) < 1e-3f)
      continue;  // too close to a side to call
    const bool expected = local.z > 0 && std::fabs(sideways) < horizontalHalf && std::fabs(upwards) < verticalHalf;
    EXPECT_EQ(frustum.ContainsPoint(p), expected) << p.x << " " << p.y << " " << p.z;
    inside += expected;
  }
  // Without enough points inside, a frustum that refused everything could nearly pass.
  EXPECT_GT(inside, 50);
}
