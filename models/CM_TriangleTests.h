// Small geometric testers of the collision code: where a ray first meets a
// triangle list, and whether a segment meets a sphere.
#pragma once

#include <cstdint>

#include "platform/PL_D3DXMath.h"

class IBoundingSphere2;

// The entry point of the segment a → b into the sphere (c, r): a when a lies
// inside, else b when b lies inside, else the point on a's side where the
// line enters. The segment misses when it is 1e-6 long or shorter, when its
// line passes farther than r from c, when both ends lie farther than r·√2
// from c with an acute angle between them at c, and (with `requireWithin`)
// when the closest point of the line lies beyond either end.
bool SegmentSphereEntry(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius,
                        bool requireWithin, D3DVECTOR& hit);
inline constexpr float kSegmentMissLength = 1e-6f;  // |b − a| at or below it misses every sphere

// Finds the nearest hit of the ray p + t·d (tMin <= t <= tMax) on a triangle
// list. It borrows the arrays; only whole triangles are read.
class ColliseDetectorTriangles {
 public:
  ColliseDetectorTriangles(const D3DXVECTOR3* positions, const D3DXVECTOR3* normals, const uint32_t* indices,
                           int32_t indexCount, float tMin, float tMax);
  // The triangle's unit normal and the hit point of the nearest triangle
  // (the first of equally near ones). Triangles facing along d, degenerate
  // ones and rays parallel to a triangle never hit.
  bool Intersect(const D3DVECTOR& start, const D3DVECTOR& direction, D3DVECTOR& normal, D3DVECTOR& point) const;

 private:
  const D3DXVECTOR3* positions_;
  const D3DXVECTOR3* normals_;  // borrowed with the rest; the test needs none
  const uint32_t* indices_;
  int32_t indexCount_;
  float tMin_;
  float tMax_;
};

// Whether a triangle edge meets a sphere given in the sphere's own model
// terms (local centre and local radius). No range check on the closest
// point: an edge whose closest approach lies beyond its ends still counts
// when an end is near or the ends lie on both sides of the centre.
class BSSectionIntersectionDetectorClass {
 public:
  bool Intersect(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& point, IBoundingSphere2* sphere) const;
};

extern BSSectionIntersectionDetectorClass gBSSectionDetector;
