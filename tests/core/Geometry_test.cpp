/*
 * Checks the geometry helpers against figures small enough to work out by hand: lines, spheres,
 * triangles, boxes, screen projection, random directions, spheric angles and group centres. Many
 * of the tests walk a table of cases and compare with a tolerance. The screen tests build their
 * own matrices with D3DX; the one that needs a device projection installs a FixedProjection and
 * must remove it again, since it is a local object behind a shared pointer. Tests of bad input
 * hold an ErrorCapture, expect a ReportedFatal and then read the captured message.
 */
#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/PL_Random.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using vesk_test::ExpectVectorNear;

namespace {

constexpr float kPi = D3DX_PI;

// A camera at the origin looking along +x with +z up, as the game's starts.
D3DXMATRIX ViewProjection(float aspect) {
  const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 0, 1);
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 2, aspect, 1, 1000);
  // D3DX multiplies row vectors from the left, so the view has to come first in the product;
  // swapping the two would project before the point is in camera space.
  return view * projection;
}

// Answers with a matrix chosen by the test, so a function that asks the device for its projection
// works on known numbers. It keeps its own copy of the matrix.
class FixedProjection : public IDeviceProjection {
 public:
  explicit FixedProjection(const D3DMATRIX& m) : matrix(m) {}
  void GetProjectionMatrix(D3DMATRIX& out) override { out = matrix; }
  D3DMATRIX matrix;
};

}  // namespace

TEST(Geometry, ClosestPointOnLineIsNotClampedAndHandlesAPoint) {
  struct Case {
    D3DXVECTOR3 p0, p1, point, closest;
    float t;
  };
  // t is the projection of the point onto the line in segment lengths: for (3, 5, 0) it is 3 * 10
  // / 100 = 0.3, and for (-5, 1, 1) it is -50 / 100 = -0.5, which lies before p0 and is kept.
  const Case cases[] = {
      {{0, 0, 0}, {10, 0, 0}, {3, 5, 0}, {3, 0, 0}, 0.3f},
      {{0, 0, 0}, {10, 0, 0}, {-5, 1, 1}, {-5, 0, 0}, -0.5f},
      {{2, 2, 2}, {2, 2, 2}, {9, 9, 9}, {2, 2, 2}, 0.5f},  // a zero-length segment
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 closest;
    // No case expects -1, so a t that was never written fails the comparison.
    float t = -1;
    ClosestPointOnLine(c.p0, c.p1, c.point, closest, t);
    ExpectVectorNear(closest, c.closest);
    EXPECT_FLOAT_EQ(t, c.t);
  }
}

TEST(Geometry, SegmentSphereIntersectFindsTheEntryOnTheInfiniteLine) {
  // fraction is the distance from p0 to the hit in segment lengths. The entry at x = 8 gives 8 /
  // 20 = 0.4 on the long segment and 8 / 4 = 2 on the short one, which still counts as a hit. A
  // miss reports the point nearest the centre, here at 10 / 20. When p0 is inside, the entry lies
  // behind it, yet the fraction is positive: sqrt(3) / 10.
  struct Case {
    const char* name;
    D3DXVECTOR3 p0, p1;
    bool result;
    D3DXVECTOR3 hit;
    float fraction;
    bool inside;
  };
  // Sphere at (10, 0, 0), radius 2.
  const Case cases[] = {
      {"through", {0, 0, 0}, {20, 0, 0}, true, {8, 0, 0}, 0.4f, false},
      {"ends before it", {0, 0, 0}, {4, 0, 0}, true, {8, 0, 0}, 2.0f, false},
      {"tangent", {0, 2, 0}, {20, 2, 0}, true, {10, 2, 0}, 0.5f, false},
      {"misses", {0, 3, 0}, {20, 3, 0}, false, {10, 3, 0}, 0.5f, false},
      {"starts inside", {10, 1, 0}, {20, 1, 0}, true, {10 - std::sqrt(3.0f), 1, 0}, 0.17320508f, true},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 hit;
    float fraction = -1;
    // Starting from the opposite of the expected answer makes an output that was left alone show
    // up as a failure.
    bool inside = !c.inside;
    EXPECT_EQ(SegmentSphereIntersect(c.p0, c.p1, D3DXVECTOR3(10, 0, 0), 2, &hit, &fraction, &inside), c.result)
        << c.name;
    ExpectVectorNear(hit, c.hit);
    EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.name;
    EXPECT_EQ(inside, c.inside) << c.name;
  }
  // The point sits at the very centre of the sphere, but without a length there is no direction to
  // follow, so the answer is false.
  EXPECT_FALSE(SegmentSphereIntersect(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0), 2, nullptr,
                                      nullptr, nullptr));  // zero length
  EXPECT_TRUE(SegmentSphereIntersect(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(10, 0, 0), 2, nullptr,
                                     nullptr, nullptr));  // outputs optional
}

TEST(Geometry, SegmentHitsSphereOnlyWithinTheSegment) {
  const D3DXVECTOR3 centre(10, 0, 0);
  EXPECT_TRUE(SegmentHitsSphere(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(20, 1, 0), centre, 2));
  EXPECT_TRUE(SegmentHitsSphere(D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(20, 2, 0), centre, 2));  // touching counts
  // SegmentSphereIntersect accepts this same segment with a fraction of 2, so the two functions
  // can't be swapped for one another.
  EXPECT_FALSE(SegmentHitsSphere(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0), centre, 2));  // ends before it
  EXPECT_FALSE(SegmentHitsSphere(D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(20, 3, 0), centre, 2));
}

TEST(Geometry, SegmentTriangleIntersect) {
  const D3DXVECTOR3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
  struct Case {
    const char* name;
    D3DXVECTOR3 p0, p1;
    bool result;
    D3DXVECTOR3 hit;
  };
  const Case cases[] = {
      {"crosses inside", {1, 1, 5}, {1, 1, -5}, true, {1, 1, 0}},
      {"from below", {1, 2, -1}, {1, 2, 3}, true, {1, 2, 0}},
      {"crosses the plane outside", {3, 3, 5}, {3, 3, -5}, false, {}},
      {"stops short", {1, 1, 5}, {1, 1, 1}, false, {}},
      {"parallel", {1, 1, 1}, {3, 1, 1}, false, {}},
      {"ends on the plane", {1, 1, 5}, {1, 1, 0}, true, {1, 1, 0}},
  };
  for (const Case& test : cases) {
    D3DXVECTOR3 hit(-9, -9, -9);
    EXPECT_EQ(SegmentTriangleIntersect(test.p0, test.p1, a, b, c, hit), test.result) << test.name;
    // The hit point is compared for hits alone; the empty points in the rows that miss are mere
    // fillers.
    if (test.result) ExpectVectorNear(hit, test.hit);
  }
  D3DXVECTOR3 hit;
  EXPECT_FALSE(SegmentTriangleIntersect(D3DXVECTOR3(1, 1, 5), D3DXVECTOR3(1, 1, -5), a, b, D3DXVECTOR3(8, 0, 0), hit))
      << "a degenerate triangle";

  // The inside test allows 0.001 radians on the angle sum, so near the middle
  // of a long edge a point just outside still counts as a hit.
  const D3DXVECTOR3 farB(2000, 0, 0), farC(0, 2000, 0);
  // Seen from 0.1 below the middle of the edge, its two ends are about pi - 0.0002 apart, and the
  // two angles to the far corner add up to the same. The sum is 0.0004 short of a full turn,
  // within the allowance. At 1 below, the shortfall is about 0.004 and the point is refused.
  EXPECT_TRUE(SegmentTriangleIntersect(D3DXVECTOR3(1000, -0.1f, 5), D3DXVECTOR3(1000, -0.1f, -5), a, farB, farC, hit));
  ExpectVectorNear(hit, {1000, -0.1f, 0});
  EXPECT_FALSE(SegmentTriangleIntersect(D3DXVECTOR3(1000, -1, 5), D3DXVECTOR3(1000, -1, -5), a, farB, farC, hit));
  EXPECT_FALSE(
      SegmentTriangleIntersect(D3DXVECTOR3(4, 4, 5), D3DXVECTOR3(4, 4, -5), a, b, c, hit));  // beyond the long edge
  EXPECT_FALSE(SegmentTriangleIntersect(D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -5), a, b, c, hit)) << "at a vertex";
}

TEST(Geometry, DistancesAndTriangleSphere) {
  const D3DXVECTOR3 origin(0, 0, 0), three(3, 0, 0);
  EXPECT_TRUE(IsWithinRadius(origin, three, 3.01f));
  EXPECT_FALSE(IsWithinRadius(origin, three, 3));  // strictly inside
  // Both functions take the same plain radii, so one set of expectations covers them: 1 + 2.5
  // exceeds the distance of 3, while 1 + 2 only equals it.
  for (auto overlap : {SpheresOverlap, SpheresOverlapSq}) {
    EXPECT_TRUE(overlap(origin, three, 1, 2.5f));
    EXPECT_FALSE(overlap(origin, three, 1, 2));  // touching spheres do not overlap
  }
  float radius = 0;
  D3DXVECTOR3 centre;
  // The centre is the mean of the corners, (6 / 3, 3 / 3, 0), and the radius reaches the farthest
  // one: from (2, 1, 0) to (6, 0, 0) is sqrt(16 + 1). It is not the smallest sphere around the
  // triangle.
  TriangleBoundingSphere(radius, centre, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(6, 0, 0), D3DXVECTOR3(0, 3, 0));
  ExpectVectorNear(centre, {2, 1, 0});
  EXPECT_NEAR(radius, std::sqrt(17.0f), 1e-5f);
}

TEST(Geometry, ProjectToScreenPutsTheViewAxisAtTheCentre) {
  const D3DXMATRIX viewProjection = ViewProjection(1024.0f / 768.0f);
  struct Case {
    D3DXVECTOR3 point, screen;
  };
  // With a quarter-turn field of view, the half-height seen at depth 10 is 10 units, or 384
  // pixels. A point 5 below the axis therefore lands at 384 + 192 = 576. The third screen value is
  // not compared.
  const Case cases[] = {
      {{10, 0, 0}, {512, 384, 0}},
      {{10, 0, 10}, {512, 0, 0}},    // +z up is the top edge
      {{10, 0, -5}, {512, 576, 0}},  // half way down
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    ProjectToScreen(c.point, viewProjection, out);
    EXPECT_NEAR(out.x, c.screen.x, 1e-3f);
    EXPECT_NEAR(out.y, c.screen.y, 1e-3f);
  }
}

TEST(Geometry, ScreenPointToRayInvertsProjectToScreen) {
  // The game's projection: mirrored by a negative aspect.
  const D3DXVECTOR3 eye(0, 0, 0), direction(1, 0, 0), up(0, 0, 1);
  D3DXMATRIX projection, view;
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 3, -1024.0f / 768.0f, 1, 1000);
  D3DXMatrixLookAtLH(&view, &eye, &direction, &up);
  FixedProjection device(projection);
  SetDeviceProjection(&device);
  const float screenPoints[][2] = {{512, 384}, {100, 200}, {1000, 700}, {0, 768}};
  for (const auto& screen : screenPoints) {
    D3DXVECTOR3 farPoint;
    EXPECT_TRUE(ScreenPointToRay(farPoint, eye, direction, up, screen[0], screen[1]));
    D3DXVECTOR3 back;
    // The eye is at the origin, so scaling the far point slides it along its ray and leaves its
    // pixel unchanged.
    ProjectToScreen(farPoint * 1e-5f, view * projection, back);
    EXPECT_NEAR(back.x, screen[0], 0.05f);
    EXPECT_NEAR(back.y, screen[1], 0.05f);
  }
  // The device object ends with this test, so the shared pointer to it must be cleared before
  // later tests run.
  SetDeviceProjection(nullptr);
}

TEST(Geometry, BoxScreenAreaCountsOnlyTheFacesTowardTheViewer) {
  const D3DXVECTOR3 a(-1, -1, -1), b(1, 1, 1);
  D3DXVECTOR3 corners[8];
  BoxCorners(a, b, corners);
  // The corner numbering is fixed here because the triangle list is checked against it below: 36
  // vertices are two triangles for each of the six faces.
  ExpectVectorNear(corners[0], b);
  ExpectVectorNear(corners[1], a);
  ExpectVectorNear(corners[6], {1, -1, 1});
  D3DXVECTOR3 vertices[36];
  BuildBoxTriangles(a, b, vertices);
  ExpectVectorNear(vertices[1], corners[4]);
  ExpectVectorNear(vertices[35], corners[1]);

  // Seen straight on from 10 units along -x, only the near face shows: a
  // square 2 / 9 of the half-width of the view at its depth.
  const float aspect = 1024.0f / 768.0f;
  const D3DXVECTOR3 eye(-10, 0, 0), at(0, 0, 0), up(0, 0, 1);
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 2, aspect, 1, 1000);
  // At depth 9 the half-height of the view is 9 units and covers 384 pixels, so the face, 2 units
  // wide, spans about 85.3 pixels and covers about 7282 square pixels.
  const float side = 2.0f / 9.0f * 384.0f;  // in screen pixels: the near face is 9 units away
  EXPECT_NEAR(BoxScreenArea(a, b, view * projection), side * side, 0.5f);
}

TEST(Geometry, RandomDirectionsAreUnitAndInTheCone) {
  SetRandomSeed(11);
  // The axes have different lengths on purpose: the result must be a unit vector whatever the
  // length of the axis.
  const D3DXVECTOR3 axes[] = {{1, 0, 0}, {0, 3, 0}, {0, 0, -2}, {1, 2, 3}};
  for (int i = 0; i < 50; ++i) {
    D3DXVECTOR3 v;
    RandomUnitVector(v);
    EXPECT_NEAR(Vec3Length(v), 1, 1e-5f);
    for (const D3DXVECTOR3& axis : axes) {
      RandomConeDirection(axis, v, 0.4f);
      EXPECT_NEAR(Vec3Length(v), 1, 1e-5f);
      // The angle is met exactly, not merely kept below: directions lie on the surface of the
      // cone, not inside it.
      EXPECT_NEAR(Vec3AngleBetween(v, axis), 0.4f, 1e-3f);
    }
  }
  D3DXVECTOR3 straight;
  RandomConeDirection(D3DXVECTOR3(0, 0, 5), straight, 0);
  ExpectVectorNear(straight, {0, 0, 1});
}

TEST(Geometry, GroupsOfUnits) {
  vesk_test::ErrorCapture capture;
  const std::vector<D3DXVECTOR3> positions = {{5, 0, 0}, {0, 3, 0}, {0, 0, -4}, {0, -3, 0}};
  D3DXVECTOR3 centre;
  CalcBRUGroupCenter(centre, positions);
  ExpectVectorNear(centre, {1.25f, 0, -1});
  float farthest = -1;
  // The distances are 5, 3, 4 and 3, so indices 1 and 3 tie and the lower one wins. The optional
  // output gets the largest distance, 5, not the nearest.
  EXPECT_EQ(CalcNearestBRU(D3DXVECTOR3(0, 0, 0), positions, &farthest), 1);  // the first of the equal ones
  EXPECT_FLOAT_EQ(farthest, 5);
  EXPECT_EQ(CalcNearestBRU(D3DXVECTOR3(0, 3, 0), {{0, 3, 0}}, &farthest), 0);
  EXPECT_EQ(farthest, 0);

  EXPECT_THROW(CalcBRUGroupCenter(centre, {}), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CalcBRUGroupCenter: _BRUList.Count = 0");
  EXPECT_THROW(CalcNearestBRU(centre, {}, nullptr), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CalcNearestBRU: _BRUList.Count = 0");
}

TEST(Geometry, SphericAnglesInAFrame) {
  struct Case {
    D3DXVECTOR3 v;
    float azimuth, polar;
  };
  // The azimuth runs from i towards j and stays positive, so (0, -1, 0) gives three quarter turns
  // and not minus one. The polar angle is measured from k: (-2, 0, 2) is an eighth of a turn away
  // from it.
  const Case defaults[] = {
      {{0, -1, 0}, 3 * kPi / 2, kPi / 2},
      {{1, 1, 0}, kPi / 4, kPi / 2},
      {{-2, 0, 2}, kPi, kPi / 4},
      {{0, 0, 3}, kPi / 2, 0},  // on the pole w is zero, so the azimuth is a quarter turn
  };
  for (const Case& c : defaults) {
    float azimuth = -1, polar = -1;
    CalcSphericAngles(c.v, &azimuth, &polar);
    EXPECT_NEAR(azimuth, c.azimuth, 1e-5f) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_NEAR(polar, c.polar, 1e-5f);
  }
  // A frame turned so that i = y, j = -x, k = z: (-1, 0, 0) lies a quarter turn from i.
  const D3DXVECTOR3 i(0, 2, 0), j(-1, 0, 0), k(0, 0, 1);
  float azimuth = -1;
  CalcSphericAngles(D3DXVECTOR3(-1, 0, 0), &azimuth, nullptr, &i, &j, &k);
  EXPECT_NEAR(azimuth, kPi / 2, 1e-5f);

  vesk_test::ErrorCapture capture;
  const D3DXVECTOR3 zero(0, 0, 0);
  // A vector of length 0.00005 already counts as zero, so the check uses a threshold. A null axis
  // is accepted and a zero one is reported by name.
  const struct {
    D3DXVECTOR3 v;
    const D3DVECTOR *i, *j, *k;
    const char* message;
  } faults[] = {{{0, 0, 0.00005f}, nullptr, nullptr, nullptr, "CalcSphericAngles : v = 0"},
                {{1, 0, 0}, &zero, nullptr, nullptr, "CalcSphericAngles : vI = 0"},
                {{1, 0, 0}, nullptr, &zero, nullptr, "CalcSphericAngles : vJ = 0"},
                {{1, 0, 0}, nullptr, nullptr, &zero, "CalcSphericAngles : vK = 0"}};
  for (const auto& fault : faults) {
    EXPECT_THROW(CalcSphericAngles(fault.v, &azimuth, nullptr, fault.i, fault.j, fault.k), vesk_test::ReportedFatal);
    EXPECT_EQ(capture.LastMessage(), fault.message);
  }
}
