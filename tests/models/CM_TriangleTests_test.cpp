/*
 * Tests the geometry behind collision hits: a segment against a list of indexed triangles, and a
 * segment against a sphere, both as a plain function and through the shared section detector. Most
 * checks are tables of cases whose expected points can be worked out by hand. The triangle
 * detector gets its vertices, indices and accepted range when it is built, then Intersect takes
 * the start and direction; hits are reported through output vectors, which are compared only when
 * a hit is expected.
 */
#include "models/CM_TriangleTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/models/CollisionFixtures.h"
#include "tests/support/MathsAsserts.h"

namespace {

using vesk_test::ExpectVectorNear;
constexpr float kTolerance = 1e-3f;

using collide_test::MakeSphere;

// Two triangles facing +Z: one at z = 0, one at z = 5, both over the
// origin; a third at z = 2 wound the other way (facing -Z).
const std::vector<D3DXVECTOR3> kPositions = {
    {-1, -1, 0}, {1, -1, 0}, {0, 1, 0},   // z = 0, facing +Z
    {-1, -1, 5}, {1, -1, 5}, {0, 1, 5},   // z = 5, facing +Z
    {-1, -1, 2}, {0, 1, 2},  {1, -1, 2},  // z = 2, facing -Z
};

// The direction carries length: a hit lies at start + t * direction, and t must fall within
// tMin..tMax. From z = 1 with direction -2 the plane z = 0 is met at t = 0.5, a hit in 0..1. From
// z = 4 it is met at t = 2, a miss. From z = -1 it is met at t = -0.5, which needs the range
// -1..1.
TEST(ColliseDetectorTrianglesTest, RayHitsTheNearestTriangleFacingIt) {
  struct Case {
    const char* what;
    std::vector<uint32_t> indices;
    D3DXVECTOR3 start, direction;
    float tMin, tMax;
    bool hit;
    D3DXVECTOR3 point;
  };
  const Case cases[] = {
      {"straight down onto z=0", {0, 1, 2}, {0, 0, 1}, {0, 0, -2}, 0, 1, true, {0, 0, 0}},
      {"reaches only half way", {0, 1, 2}, {0, 0, 4}, {0, 0, -2}, 0, 1, false, {}},
      {"nearer of two, either order", {0, 1, 2, 3, 4, 5}, {0, 0, 10}, {0, 0, -20}, 0, 1, true, {0, 0, 5}},
      {"nearer of two, reversed", {3, 4, 5, 0, 1, 2}, {0, 0, 10}, {0, 0, -20}, 0, 1, true, {0, 0, 5}},
      {"behind the start: not in 0..1", {0, 1, 2}, {0, 0, -1}, {0, 0, -2}, 0, 1, false, {}},
      {"behind the start: in -1..1", {0, 1, 2}, {0, 0, -1}, {0, 0, -2}, -1, 1, true, {0, 0, 0}},
      {"front faces along the motion", {6, 7, 8}, {0, 0, 3}, {0, 0, -2}, 0, 1, false, {}},
      {"parallel to the plane", {0, 1, 2}, {-5, 0, 0}, {10, 0, 0}, -10, 10, false, {}},
      {"beside the triangle", {0, 1, 2}, {3, 0, 1}, {0, 0, -2}, 0, 1, false, {}},
      {"on an edge counts as inside", {0, 1, 2}, {0, -1, 1}, {0, 0, -2}, 0, 1, true, {0, -1, 0}},
      {"a dangling index pair is not a triangle", {0, 1, 2, 3, 4}, {0, 0, 10}, {0, 0, -20}, 0, 1, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ColliseDetectorTriangles detector(kPositions.data(), nullptr, c.indices.data(),
                                      static_cast<int32_t>(c.indices.size()), c.tMin, c.tMax);
    D3DVECTOR normal{}, point{};
    ASSERT_EQ(detector.Intersect(c.start, c.direction, normal, point), c.hit);
    if (!c.hit) continue;
    ExpectVectorNear(point, c.point, kTolerance);
    // The triangles hit in this table all face +Z, so one normal serves for every row.
    ExpectVectorNear(normal, D3DXVECTOR3(0, 0, 1), kTolerance);
  }
}

TEST(ColliseDetectorTrianglesTest, EquallyNearTrianglesKeepTheFirst) {
  // The same plane twice with different windings of the same corners: the
  // first in the index list is reported.
  const std::vector<D3DXVECTOR3> positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-2, -2, 0}, {2, -2, 0}, {0, 2, 0}};
  const uint32_t indices[] = {3, 4, 5, 0, 1, 2};
  ColliseDetectorTriangles detector(positions.data(), nullptr, indices, 6, 0, 1);
  D3DVECTOR normal{}, point{};
  // At y = 0 the large triangle spans x from -1 to 1 and the small one from -0.5 to 0.5, so this
  // ray meets the first inside and the second on its edge, both at t = 0.5.
  ASSERT_TRUE(detector.Intersect(D3DXVECTOR3(0.5f, 0, 1), D3DXVECTOR3(0, 0, -2), normal, point));
  ExpectVectorNear(point, D3DXVECTOR3(0.5f, 0, 0), kTolerance);
  // A degenerate triangle (three points on a line) never hits.
  const std::vector<D3DXVECTOR3> line = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}};
  const uint32_t lineIndices[] = {0, 1, 2};
  // The wide range rules out distance as the cause of the miss: the ray passes through the middle
  // point at t = 0.5.
  ColliseDetectorTriangles degenerate(line.data(), nullptr, lineIndices, 3, -10, 10);
  EXPECT_FALSE(degenerate.Intersect(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -2), normal, point));
}

TEST(SegmentSphereEntryTest, EntryPointsAndMisses) {
  // Sphere of radius 1 at the origin.
  struct Case {
    const char* what;
    D3DXVECTOR3 a, b;
    // When set, a segment that stops short of the sphere is a miss even if the line through it
    // would enter.
    bool requireWithin;
    bool hit;
    D3DXVECTOR3 point;
  };
  // The entry lies half a chord before the point closest to the centre. Passing at 0.6 from the
  // centre, half the chord is sqrt(1 - 0.36) = 0.8, so the entry is at x = -0.8; passing at 0.5 it
  // is sqrt(0.75) = 0.866025.
  const Case cases[] = {
      {"head-on through", {-5, 0, 0}, {5, 0, 0}, true, true, {-1, 0, 0}},
      {"starting inside gives the start", {0.5f, 0, 0}, {5, 0, 0}, true, true, {0.5f, 0, 0}},
      {"ending inside gives the end", {-5, 0, 0}, {0.2f, 0, 0}, true, true, {0.2f, 0, 0}},
      {"passing beside", {-5, 1.5f, 0}, {5, 1.5f, 0}, true, false, {}},
      {"grazing at 0.6", {-5, 0.6f, 0}, {5, 0.6f, 0}, true, true, {-0.8f, 0.6f, 0}},
      {"too short to count", {0, 0, 0}, {0, 0, 1e-7f}, true, false, {}},
      {"stops before the sphere", {-5, 0, 0}, {-3, 0, 0}, true, false, {}},
      {"stops just outside: closest beyond the end", {-1.3f, 0.5f, 0}, {-1.0f, 0.5f, 0}, true, false, {}},
      {"the same without the range check", {-1.3f, 0.5f, 0}, {-1.0f, 0.5f, 0}, false, true, {-0.866025f, 0.5f, 0}},
      {"far ends, obtuse at the centre", {-5, 0.5f, 0}, {5, 0.5f, 0}, false, true, {-0.866025f, 0.5f, 0}},
      {"far ends, acute at the centre", {-5, 0.5f, 0}, {-4, 0.5f, 0}, false, false, {}},
      // Moving away with the closest point ahead: the point is taken from the
      // closest point towards B → A, here past the centre.
      {"an end within r*sqrt2", {-1.3f, 0.5f, 0}, {-3, 0.5f, 0}, false, true, {0.866025f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D3DVECTOR hit{};
    ASSERT_EQ(SegmentSphereEntry(c.a, c.b, D3DXVECTOR3(0, 0, 0), 1.0f, c.requireWithin, hit), c.hit);
    if (c.hit) ExpectVectorNear(hit, c.point, kTolerance);
  }
}

TEST(BSSectionIntersectionDetectorTest, UsesTheLocalCentreAndRadius) {
  auto sphere = MakeSphere(D3DXVECTOR3(10, 0, 0), 2.0f);
  D3DVECTOR point{};
  EXPECT_TRUE(gBSSectionDetector.Intersect(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0), point, sphere.get()));
  // The sphere is centred at x = 10 with radius 2, so a segment coming from x = 0 enters at 10 - 2
  // = 8.
  ExpectVectorNear(point, D3DXVECTOR3(8, 0, 0), kTolerance);
  EXPECT_FALSE(gBSSectionDetector.Intersect(D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(20, 3, 0), point, sphere.get()));
}

}  // namespace
