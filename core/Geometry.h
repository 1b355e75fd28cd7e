// Geometric queries on the vector library: segments against spheres and
// triangles, the 1024 × 768 virtual screen, random directions, groups of
// positions and spherical angles.
#pragma once

#include <vector>

#include "core/VectorLib.h"

// Where the screen queries read the device's current projection; the render
// layer installs its device here.
class IDeviceProjection {
 public:
  virtual void GetProjectionMatrix(D3DMATRIX& out) = 0;

 protected:
  ~IDeviceProjection() = default;
};
void SetDeviceProjection(IDeviceProjection* source);  // nullptr removes it
IDeviceProjection* GetDeviceProjection();

// --- segments, spheres and triangles
// t is not clamped; for p0 = p1 closest is p1 and t 0.5.
void ClosestPointOnLine(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& point, D3DVECTOR& closest, float& t);
// Tests the infinite line through p0 and p1: the entry point on p0's side may
// lie outside the segment (fraction above 1 or behind p0). Outputs optional.
bool SegmentSphereIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& centre, float radius,
                            D3DVECTOR* hitPoint, float* fraction, bool* endpointInside);
// True when the segment itself passes within the radius (0 <= t <= 1).
bool SegmentHitsSphere(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& centre, float radius);
bool SegmentTriangleIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& a, const D3DVECTOR& b,
                              const D3DVECTOR& c, D3DVECTOR& hit);
bool IsWithinRadius(const D3DVECTOR& a, const D3DVECTOR& b, float radius);  // strictly inside
bool SpheresOverlap(const D3DVECTOR& c1, const D3DVECTOR& c2, float r1, float r2);
bool SpheresOverlapSq(const D3DVECTOR& c1, const D3DVECTOR& c2, float r1, float r2);  // same answer, no root
void TriangleBoundingSphere(float& radius, D3DVECTOR& centre, const D3DVECTOR& a, const D3DVECTOR& b,
                            const D3DVECTOR& c);

// --- the virtual screen (1024 × 768, y down)
void ProjectToScreen(const D3DVECTOR& v, const D3DMATRIX& viewProjection, D3DVECTOR& out);  // z is the depth
// The far point of the ray through a screen point, with the device's
// projection (or the one given). Always true.
bool ScreenPointToRay(D3DVECTOR& farPoint, const D3DVECTOR& eye, const D3DVECTOR& direction, const D3DVECTOR& up,
                      float screenX, float screenY);
bool ScreenPointToRay(D3DVECTOR& farPoint, const D3DVECTOR& eye, const D3DVECTOR& direction, const D3DVECTOR& up,
                      float screenX, float screenY, const D3DMATRIX& projection);
void BoxCorners(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR corners[8]);
void BuildBoxTriangles(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR vertices[36]);
// Screen area of the box's triangles that face the viewer.
float BoxScreenArea(const D3DVECTOR& a, const D3DVECTOR& b, const D3DMATRIX& viewProjection);

// --- random directions (the shared generator of PL_Random)
void RandomUnitVector(D3DVECTOR& out);
void RandomUnitVector(D3DVECTOR& out, double (*random)());  // from the given sequence
// A unit vector at `angle` from the axis, turned about it by one of seven
// whole-radian steps.
void RandomConeDirection(const D3DVECTOR& axis, D3DVECTOR& direction, float angle);

// --- groups of render units, by their positions (TBaseRenderUnit.GetPosition)
void CalcBRUGroupCenter(D3DVECTOR& centre, const std::vector<D3DXVECTOR3>& positions);  // fatal when empty
// Index of the first nearest position; farthest (optional) the largest distance.
int CalcNearestBRU(const D3DVECTOR& point, const std::vector<D3DXVECTOR3>& positions, float* farthest);

// --- angles
// Azimuth 0 ... 2π in the i-j plane from i, polar angle from k; the frame
// defaults to x, y, z. Every argument after v is optional.
void CalcSphericAngles(const D3DVECTOR& v, float* azimuth, float* polar, const D3DVECTOR* i = nullptr,
                       const D3DVECTOR* j = nullptr, const D3DVECTOR* k = nullptr);
