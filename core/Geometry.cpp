/*
 * Answers geometric questions with plain functions over vectors passed in by the caller; the one
 * piece of shared state is the pointer to the projection source, which must be installed before
 * the ray query that takes no matrix. The segment and sphere tests build on one projection of a
 * point onto a line, and the box area runs corners through triangles and screen projection to a
 * sum. Results go out through references or pointers, and the early returns on degenerate input
 * leave those outputs as they were.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cmath>

#include "core/Logs.h"
#include "platform/PL_Random.h"

namespace {

constexpr float kScreenWidth = 1024.0f;
constexpr float kScreenHeight = 768.0f;
constexpr float kTwoPi = 2.0f * D3DX_PI;

// Borrowed, not owned: whoever installs the source must remove it with nullptr before the source
// goes away.
IDeviceProjection* gDeviceProjection = nullptr;

bool isZero(const D3DVECTOR& v) {
  return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Rounding can push the dot product of two unit vectors slightly past 1, for example to 1.0000001,
// where acos gives NaN.
float clampUnit(float value) {
  return std::clamp(value, -1.0f, 1.0f);
}

float distanceSq(const D3DVECTOR& a, const D3DVECTOR& b) {
  const D3DXVECTOR3 d = D3DXVECTOR3(a) - b;
  return D3DXVec3LengthSq(&d);
}

float distance(const D3DVECTOR& a, const D3DVECTOR& b) {
  return std::sqrt(distanceSq(a, b));
}

}  // namespace

void SetDeviceProjection(IDeviceProjection* source) {
  gDeviceProjection = source;
}

IDeviceProjection* GetDeviceProjection() {
  return gDeviceProjection;
}

// --- segments, spheres and triangles

void ClosestPointOnLine(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& point, D3DVECTOR& closest,
                        float& t) {
  const D3DXVECTOR3 d = D3DXVECTOR3(p1) - p0;
  const float lengthSq = D3DXVec3LengthSq(&d);
  if (lengthSq == 0.0f) {
    closest = p1;
    t = 0.5f;
    return;
  }
  // The projection of the point measured in lengths of d: for p0 = (0,0,0), p1 = (4,0,0) and point
  // (6,3,0) it is 24 / 16 = 1.5, so closest becomes (6,0,0), past p1.
  const float along = Vec3Dot(D3DXVECTOR3(point) - p0, d) / lengthSq;
  closest = D3DXVECTOR3(p0) + d * along;
  t = along;
}

bool SegmentSphereIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& centre, float radius,
                            D3DVECTOR* hitPoint, float* fraction, bool* endpointInside) {
  const D3DXVECTOR3 start(p0), end(p1), middle(centre);  // the outputs may alias the inputs
  const float length = distance(start, end);
  // Too short to give a direction; this return comes before any output is written.
  if (length <= 1e-6f) return false;
  // Unit vector from p1 towards p0, the way to step from the middle of the chord to the entry
  // point.
  const D3DXVECTOR3 back = (start - end) / length;
  D3DXVECTOR3 closest;
  float t;
  ClosestPointOnLine(start, end, middle, closest, t);
  // Written before the miss test, so on a miss the caller gets the line's closest point and its t
  // instead of an entry point.
  if (hitPoint) *hitPoint = closest;
  if (fraction) *fraction = t;
  if (endpointInside) *endpointInside = IsWithinRadius(start, middle, radius) || IsWithinRadius(end, middle, radius);
  const float dist = distance(closest, middle);
  // Must come before the root below, whose argument would be negative on a miss.
  if (radius < dist) return false;
  // Half the chord by Pythagoras: with the segment (0,0,0) to (10,0,0), centre (6,3,0) and radius
  // 5, closest is (6,0,0), dist 3 and the half chord 4, so the hit is (2,0,0) and the fraction
  // 0.2.
  const D3DXVECTOR3 hit = closest + back * std::sqrt(radius * radius - dist * dist);
  if (hitPoint) *hitPoint = hit;
  if (fraction) *fraction = distance(hit, start) / length;
  return true;
}

bool SegmentHitsSphere(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& centre, float radius) {
  D3DXVECTOR3 closest;
  float t;
  ClosestPointOnLine(p0, p1, centre, closest, t);
  // The foot of the perpendicular must lie between the ends. A segment of zero length arrives with
  // t = 0.5 and passes, which leaves a plain test of p1 against the sphere.
  if (t < 0.0f || t > 1.0f) return false;
  return distanceSq(closest, centre) <= radius * radius;
}

namespace {

D3DXVECTOR3 cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The inside test by angles: the edges subtend a full turn at a point inside
// (or on an edge); outside, the largest angle is the sum of the other two.
// The 0.001 tolerance lets a point just outside an edge count as inside.
bool anglesMakeAFullTurn(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& q) {
  D3DXVECTOR3 toA, toB, toC;
  Vec3Normalize(a - q, toA);
  Vec3Normalize(b - q, toB);
  Vec3Normalize(c - q, toC);
  const float total = Vec3AngleBetween(toA, toB) + Vec3AngleBetween(toB, toC) + Vec3AngleBetween(toC, toA);
  return std::fabs(total - kTwoPi) <= 0.001f;
}

// True when the angle between u and v may be within 0.015 of π (cosine at
// most −0.9999), or when either is zero; compares squares, no roots.
bool nearlyStraight(const D3DXVECTOR3& u, const D3DXVECTOR3& v) {
  const float dot = Vec3Dot(u, v);
  const float lengthsSq = Vec3Dot(u, u) * Vec3Dot(v, v);
  // Squaring loses the sign, so dot < 0 is what keeps angles near 0 from passing as angles near π.
  return lengthsSq == 0.0f || (dot < 0.0f && dot * dot >= 0.9998f * lengthsSq);
}

}  // namespace

// Cuts the segment with the triangle's plane, then decides whether the cut lies inside: a cheap
// sign test accepts clear hits, and the angle test settles points on or near an edge. On false,
// hit is not written.
bool SegmentTriangleIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& a, const D3DVECTOR& b,
                              const D3DVECTOR& c, D3DVECTOR& hit) {
  const D3DXVECTOR3 vertexA(a), vertexB(b), vertexC(c), start(p0);
  // The edges run A to B to C to A, the same way round as the normal, so the inside products below
  // are positive for either winding.
  const D3DXVECTOR3 edgeAB = vertexB - vertexA, edgeBC = vertexC - vertexB, edgeCA = vertexA - vertexC;
  // The plane's normal needs no normalising: t is a ratio, and the parallel
  // test compares against the normal's length instead.
  const D3DXVECTOR3 normal = cross(edgeAB, vertexC - vertexA);
  const float normalSq = Vec3Dot(normal, normal);
  const D3DXVECTOR3 back = start - p1;
  const float denominator = Vec3Dot(normal, back);
  // denominator / |normal| is how far the segment travels across the plane, so a travel of 1e-5 or
  // less counts as parallel. A zero normal gives 0 <= 0 and also returns, which keeps the division
  // below from dividing by zero.
  if (denominator * denominator <= 1e-10f * normalSq) return false;  // parallel, or a degenerate triangle
  // Ratio of two distances from the plane: starting 3 above it and ending 1 below gives 3 / 4 =
  // 0.75.
  const float t = Vec3Dot(normal, start - vertexA) / denominator;
  if (t < -1e-6f || t > 1.00001f) return false;
  const D3DXVECTOR3 q = start - back * t;
  // Strictly inside all three edges: the angles make a full turn for certain.
  if (Vec3Dot(normal, cross(edgeAB, q - vertexA)) > 0.0f && Vec3Dot(normal, cross(edgeBC, q - vertexB)) > 0.0f &&
      Vec3Dot(normal, cross(edgeCA, q - vertexC)) > 0.0f) {
    hit = q;
    return true;
  }
  // Outside, the angles can only make a full turn when one edge subtends
  // nearly π; when none comes close the answer is no, without any arccosine.
  const D3DXVECTOR3 toA = vertexA - q, toB = vertexB - q, toC = vertexC - q;
  if (!nearlyStraight(toA, toB) && !nearlyStraight(toB, toC) && !nearlyStraight(toC, toA)) return false;
  if (!anglesMakeAFullTurn(vertexA, vertexB, vertexC, q)) return false;
  hit = q;
  return true;
}

bool IsWithinRadius(const D3DVECTOR& a, const D3DVECTOR& b, float radius) {
  return distanceSq(a, b) < radius * radius;
}

bool SpheresOverlap(const D3DVECTOR& c1, const D3DVECTOR& c2, float r1, float r2) {
  return distance(c1, c2) < r1 + r2;
}

// Matches SpheresOverlap as long as r1 + r2 is not negative, since the square drops the sign.
bool SpheresOverlapSq(const D3DVECTOR& c1, const D3DVECTOR& c2, float r1, float r2) {
  return distanceSq(c1, c2) < (r1 + r2) * (r1 + r2);
}

void TriangleBoundingSphere(float& radius, D3DVECTOR& centre, const D3DVECTOR& a, const D3DVECTOR& b,
                            const D3DVECTOR& c) {
  // The centre is the centroid, so the sphere holds all three corners but need not be the
  // smallest: (0,0,0), (3,0,0), (0,3,0) give centre (1,1,0) and radius √5.
  const D3DXVECTOR3 middle = (D3DXVECTOR3(a) + b + c) * 0.33333334f;
  radius = std::max({distance(middle, a), distance(middle, b), distance(middle, c)});
  centre = middle;
}

// --- the virtual screen

void ProjectToScreen(const D3DVECTOR& v, const D3DMATRIX& viewProjection, D3DVECTOR& out) {
  // The transform finishes in this local before out is written, so v and out may be the same
  // vector, as in BoxScreenArea.
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &v, &viewProjection);
  // The y axis is flipped because screen y grows downwards: x/w = 0.5 and y/w = 0.5 land at (768,
  // 192). z is the clip value, not divided by w.
  out = D3DVECTOR{(clip.x / clip.w + 1.0f) * kScreenWidth * 0.5f, (1.0f - clip.y / clip.w) * kScreenHeight * 0.5f,
                  clip.z};
}

bool ScreenPointToRay(D3DVECTOR& farPoint, const D3DVECTOR& eye, const D3DVECTOR& direction, const D3DVECTOR& up,
                      float screenX, float screenY) {
  D3DXMATRIX projection = IdentityMatrix;
  if (gDeviceProjection) {
    gDeviceProjection->GetProjectionMatrix(projection);
  } else {
    ReportError("ScreenPointToRay: no device projection", "");
  }
  return ScreenPointToRay(farPoint, eye, direction, up, screenX, screenY, projection);
}

bool ScreenPointToRay(D3DVECTOR& farPoint, const D3DVECTOR& eye, const D3DVECTOR& direction, const D3DVECTOR& up,
                      float screenX, float screenY, const D3DMATRIX& projection) {
  // The sign of x follows the projection's mirrored (negative) aspect.
  const float tx = -(2.0f * screenX / kScreenWidth - 1.0f) / projection._11;
  // Zero at the middle row, 384, and with a positive _22 it grows towards the bottom of the
  // screen.
  const float ty = (2.0f * screenY / kScreenHeight - 1.0f) / projection._22;
  D3DXVECTOR3 view, unitUp, right, trueUp, ray;
  Vec3Normalize(direction, view);
  Vec3Normalize(up, unitUp);
  Vec3Cross(view, unitUp, right);
  // Its length was the sine of the angle between view and up, which would scale the offsets. Up
  // may lean but must not be parallel to the direction, where right has no length.
  Vec3Normalize(right);
  // Crossing with view a second time reverses up, so this vector points down the screen, in step
  // with ty. It is already of unit length, as view and right are perpendicular units.
  Vec3Cross(view, right, trueUp);
  Vec3Normalize(view + right * tx + trueUp * ty, ray);
  farPoint = D3DXVECTOR3(eye) + ray * 9999999.0f;
  return true;
}

void BoxCorners(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR corners[8]) {
  // Nothing is sorted: a must hold the smaller coordinates and b the larger. Swapping them on one
  // axis mirrors the box and reverses the triangles' winding, on which BoxScreenArea depends.
  const D3DVECTOR lo = a, hi = b;
  // The index table in BuildBoxTriangles relies on this numbering; change both together.
  corners[0] = hi;
  corners[1] = lo;
  corners[2] = {lo.x, hi.y, hi.z};
  corners[3] = {lo.x, hi.y, lo.z};
  corners[4] = {hi.x, hi.y, lo.z};
  corners[5] = {hi.x, lo.y, lo.z};
  corners[6] = {hi.x, lo.y, hi.z};
  corners[7] = {lo.x, lo.y, hi.z};
}

void BuildBoxTriangles(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR vertices[36]) {
  // Six faces of two triangles, in the order y high, z low, x high, z high, x low, y low, all
  // wound the same way as seen from outside.
  static constexpr int kIndices[36] = {0, 4, 3, 3, 2, 0, 1, 3, 4, 4, 5, 1, 0, 6, 5, 5, 4, 0,
                                       0, 2, 7, 7, 6, 0, 2, 3, 1, 1, 7, 2, 1, 5, 6, 6, 7, 1};
  D3DVECTOR corners[8];
  BoxCorners(a, b, corners);
  for (int i = 0; i < 36; ++i) vertices[i] = corners[kIndices[i]];
}

float BoxScreenArea(const D3DVECTOR& a, const D3DVECTOR& b, const D3DMATRIX& viewProjection) {
  D3DVECTOR vertices[36];
  BuildBoxTriangles(a, b, vertices);
  for (D3DVECTOR& vertex : vertices) {
    ProjectToScreen(vertex, viewProjection, vertex);
    // One shared depth makes the triangles flat, so their cross products have just a z part: its
    // sign tells the facing and half its length is the area in virtual pixels.
    vertex.z = 10000.0f;
  }
  float area = 0.0f;
  for (int i = 0; i < 36; i += 3) {
    D3DXVECTOR3 normal;
    Vec3CrossFlipZ(D3DXVECTOR3(vertices[i + 2]) - vertices[i], D3DXVECTOR3(vertices[i + 1]) - vertices[i], normal);
    // The viewer-facing sides of a box do not overlap on screen, so their sum is the outline's
    // area. Parts beyond the screen's edges count too.
    if (normal.z > 0.0f) area += Vec3Length(normal) * 0.5f;
  }
  return area;
}

// --- random directions

void RandomUnitVector(D3DVECTOR& out) {
  RandomUnitVector(out, Random);
}

void RandomUnitVector(D3DVECTOR& out, double (*random)()) {
  D3DXMATRIX x, y, z;
  // Three draws, one statement each, fix the order x, y, z; merging them into one expression could
  // change the result for a given sequence.
  MatrixRotationX(x, static_cast<float>(random()) * kTwoPi);
  MatrixRotationY(y, static_cast<float>(random()) * kTwoPi);
  MatrixRotationZ(z, static_cast<float>(random()) * kTwoPi);
  Vec3Transform(out, D3DXVECTOR3(0, 0, 1), x * y * z);
}

void RandomConeDirection(const D3DVECTOR& axis, D3DVECTOR& direction, float angle) {
  D3DXVECTOR3 a, side, third;
  Vec3Normalize(axis, a);
  const D3DXVECTOR3 helpers[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const D3DXVECTOR3& helper : helpers) {
    Vec3Cross(a, helper, side);
    // The cross product vanishes when the helper is parallel to the axis: for the axis (1,0,0) the
    // first helper fails and (0,1,0) is used.
    if (!isZero(side)) break;
  }
  Vec3Normalize(side);
  Vec3Cross(a, side, third);
  D3DXMATRIX turn;
  MatrixRotationXInverse(turn, static_cast<float>(Random(7)));
  D3DXMATRIX frame = IdentityMatrix;
  // Maps local x to the cone's axis and local y and z to the two perpendiculars.
  MatrixSetAxes(frame, &a, &side, &third);
  // Built around local x, so an angle of 0 radians yields the axis itself.
  D3DXVECTOR3 v(std::cos(angle), std::sin(angle), 0);
  // Vectors are rows, so turn acts first, about local x, and frame then carries the result to the
  // axis; the other order would turn about the world's x.
  Vec3Transform(v, v, turn * frame);
  direction = v;
}

// --- groups of render units

void CalcBRUGroupCenter(D3DVECTOR& centre, const std::vector<D3DXVECTOR3>& positions) {
  // Guards the division by the count below.
  if (positions.empty()) {
    ReportError("CalcBRUGroupCenter: _BRUList.Count = 0", "mhl");
    return;
  }
  D3DXVECTOR3 sum(0, 0, 0);
  for (const D3DXVECTOR3& position : positions) sum += position;
  centre = sum / static_cast<float>(positions.size());
}

int CalcNearestBRU(const D3DVECTOR& point, const std::vector<D3DXVECTOR3>& positions, float* farthest) {
  if (positions.empty()) {
    ReportError("CalcNearestBRU: _BRUList.Count = 0", "mhl");
    return -1;
  }
  int nearest = 0;
  float nearestSq = distanceSq(point, positions[0]);
  float farthestSq = 0.0f;
  for (size_t i = 0; i < positions.size(); ++i) {
    const float dSq = distanceSq(point, positions[i]);
    // Strict, so the earlier of two equal distances wins: distances 3, 5, 3 return index 0 with
    // farthest 5. Squares are compared throughout and one root is taken at the end.
    if (dSq < nearestSq) {
      nearestSq = dSq;
      nearest = static_cast<int>(i);
    }
    farthestSq = std::max(farthestSq, dSq);
  }
  if (farthest) *farthest = std::sqrt(farthestSq);
  return nearest;
}

// --- angles

void CalcSphericAngles(const D3DVECTOR& v, float* azimuth, float* polar, const D3DVECTOR* i, const D3DVECTOR* j,
                       const D3DVECTOR* k) {
  if (Vec3Length(v) <= 1e-4f) {
    ReportError("CalcSphericAngles : v = 0", "mhl");
    return;
  }
  D3DXVECTOR3 p;
  Vec3Normalize(v, p);
  struct FrameAxis {
    const D3DVECTOR* given;
    D3DXVECTOR3 fallback;
    const char* error;
  };
  const FrameAxis axes[] = {{i, {1, 0, 0}, "CalcSphericAngles : vI = 0"},
                            {j, {0, 1, 0}, "CalcSphericAngles : vJ = 0"},
                            {k, {0, 0, 1}, "CalcSphericAngles : vK = 0"}};
  D3DXVECTOR3 frame[3];
  // The whole frame is checked before either angle is written, so a zero axis changes neither
  // output. Given axes are normalised but not made perpendicular; that is up to the caller.
  for (int axis = 0; axis < 3; ++axis) {
    if (!axes[axis].given) {
      frame[axis] = axes[axis].fallback;
      continue;
    }
    if (isZero(*axes[axis].given)) {
      ReportError(axes[axis].error, "mhl");
      return;
    }
    Vec3Normalize(*axes[axis].given, frame[axis]);
  }
  if (azimuth) {
    D3DXVECTOR3 w, iCrossW;
    Vec3ProjectOnPlane(p, frame[0], frame[1], w);
    Vec3Normalize(w);
    const float angle = std::acos(clampUnit(Vec3Dot(frame[0], w)));
    // acos covers 0 to π alone, so the side of i on which w lies decides the half turn: in the
    // default frame v = (0,-1,0) gives π/2, the cross product points along -k, and the azimuth
    // becomes 3π/2.
    Vec3Cross(frame[0], w, iCrossW);
    *azimuth = Vec3Dot(frame[2], iCrossW) < 0.0f ? kTwoPi - angle : angle;
  }
  if (polar) *polar = std::acos(clampUnit(Vec3Dot(p, frame[2])));
}
