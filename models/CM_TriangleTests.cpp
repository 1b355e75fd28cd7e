/*
 * Finds where a segment meets a sphere and where a ray meets a list of triangles. The section
 * detector passes a sphere's local centre and radius to SegmentSphereEntry; the triangle detector
 * tries each triangle with RayHitsTriangle and keeps the hit nearest the start.
 */
#include "models/CM_TriangleTests.h"

#include <cmath>

#include "core/Geometry.h"
#include "models/CM_BoundingSphere.h"

BSSectionIntersectionDetectorClass gBSSectionDetector;

bool SegmentSphereEntry(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius,
                        bool requireWithin, D3DVECTOR& hit) {
  const D3DXVECTOR3 ab = D3DXVECTOR3(b) - a;
  const float length = D3DXVec3Length(&ab);
  // Also keeps the division by length below away from zero.
  if (length <= kSegmentMissLength) return false;
  const D3DXVECTOR3 backward = (D3DXVECTOR3(a) - b) / length;
  const D3DXVECTOR3 fromCentreA = D3DXVECTOR3(a) - centre;
  const D3DXVECTOR3 fromCentreB = D3DXVECTOR3(b) - centre;
  const float radiusSq = radius * radius;
  if (D3DXVec3LengthSq(&fromCentreA) < radiusSq) {
    hit = a;
    return true;
  }
  // An end inside the sphere is reported as the hit itself, not the point where the segment
  // crosses the surface.
  if (D3DXVec3LengthSq(&fromCentreB) < radiusSq) {
    hit = b;
    return true;
  }
  D3DVECTOR closest;
  float t;
  ClosestPointOnLine(a, b, centre, closest, t);
  const D3DXVECTOR3 offset = D3DXVECTOR3(closest) - centre;
  const float offsetSq = D3DXVec3LengthSq(&offset);
  if (offsetSq > radiusSq) return false;
  // With the line no farther than r from the centre, ends beyond r·√2 on both sides of the closest
  // point give a negative dot product. A positive one therefore means that the segment lies wholly
  // to one side.
  const float nearSq = 2.0f * radiusSq;  // within r·√2
  if (Vec3Dot(fromCentreA, fromCentreB) > 0.0f && D3DXVec3LengthSq(&fromCentreA) > nearSq &&
      D3DXVec3LengthSq(&fromCentreB) > nearSq)
    return false;
  // Without this check a segment stopping just short still hits: for radius 1 at the origin, -3 to
  // -1.2 along x gives the point -1.
  if (requireWithin && (t < 0.0f || t > 1.0f)) return false;
  // Steps back from the closest point by half the chord: radius 5 and offset 3 give 4.
  hit = D3DXVECTOR3(closest) + backward * std::sqrt(radiusSq - offsetSq);
  return true;
}

ColliseDetectorTriangles::ColliseDetectorTriangles(const D3DXVECTOR3* positions, const D3DXVECTOR3* normals,
                                                   const uint32_t* indices, int32_t indexCount, float tMin, float tMax)
    : positions_(positions), normals_(normals), indices_(indices), indexCount_(indexCount), tMin_(tMin), tMax_(tMax) {}

namespace {

// The ray's hit on one triangle: its unit normal and the point, or false.
bool RayHitsTriangle(const D3DXVECTOR3 vertices[3], const D3DVECTOR& start, const D3DVECTOR& direction, float tMin,
                     float tMax, D3DXVECTOR3& normal, D3DXVECTOR3& point) {
  const D3DXVECTOR3 edges[3] = {vertices[1] - vertices[0], vertices[2] - vertices[1], vertices[0] - vertices[2]};
  D3DXVec3Cross(&normal, &edges[2], &edges[0]);
  const float normalLength = D3DXVec3Length(&normal);
  // The cross product's length is twice the area, so slivers and repeated vertices drop out before
  // the division.
  if (normalLength < 1e-5f) return false;
  normal /= normalLength;
  const float along = Vec3Dot(normal, direction);
  if (along >= 0.0f) return false;  // facing along the motion, or parallel to it
  const float planeOffset = -Vec3Dot(normal, vertices[0]);
  // t counts in lengths of direction: a start 5 above the plane, moving by 10 straight down, gives
  // 0.5.
  const float t = -(Vec3Dot(normal, start) + planeOffset) / along;
  if (t < tMin || t > tMax) return false;
  point = D3DXVECTOR3(start) + D3DXVECTOR3(direction) * t;
  for (int k = 0; k < 3; ++k) {
    const D3DXVECTOR3& opposite = vertices[(k + 2) % 3];
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &edges[k], &normal);
    Vec3Normalize(side);
    float offset = -Vec3Dot(vertices[k], side);
    if (Vec3Dot(side, opposite) + offset > 0.0f) {  // the interior must lie on the negative side
      side = -side;
      offset = -offset;
    }
    // A point exactly on an edge counts as a hit.
    if (Vec3Dot(side, point) + offset > 0.0f) return false;
  }
  return true;
}

}  // namespace

bool ColliseDetectorTriangles::Intersect(const D3DVECTOR& start, const D3DVECTOR& direction, D3DVECTOR& normal,
                                         D3DVECTOR& point) const {
  float best = 1e10f;
  // Leftover indices that make no whole triangle are dropped: 8 become 6.
  const int32_t wholeTriangles = indexCount_ / 3 * 3;
  for (int32_t i = 0; i < wholeTriangles; i += 3) {
    const D3DXVECTOR3 vertices[3] = {positions_[indices_[i]], positions_[indices_[i + 1]], positions_[indices_[i + 2]]};
    D3DXVECTOR3 triangleNormal, hit;
    if (!RayHitsTriangle(vertices, start, direction, tMin_, tMax_, triangleNormal, hit)) continue;
    const D3DXVECTOR3 toHit = hit - start;
    const float distance = D3DXVec3Length(&toHit);
    // On equal distances the earlier triangle stays; without a hit, normal and point are left
    // untouched.
    if (distance < best) {
      best = distance;
      normal = triangleNormal;
      point = hit;
    }
  }
  return best < 1e10f;
}

bool BSSectionIntersectionDetectorClass::Intersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point,
                                                   IBoundingSphere2* sphere) const {
  D3DVECTOR centre;
  sphere->GetLocalCentre(centre);
  // The segment must be in the sphere's local space, as the centre and radius are.
  return SegmentSphereEntry(a, b, centre, sphere->GetLocalRadius(), false, point);
}
