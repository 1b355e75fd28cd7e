/*
 * Does the engine's vector, quaternion and matrix arithmetic as free functions that share no
 * changing state. Plain Direct3D structs come in, are widened to D3DX types for their operators or
 * handed to D3DX calls, and the result is usually built in a local before it is copied out. The
 * higher routines build on the small ones: angles rest on the dot product and lengths, look-at and
 * basis building on cross products and normalising. Matrices transform row vectors, except in
 * Vec3TransformByRows.
 */
#include "core/VectorLib.h"

#include <algorithm>
#include <cmath>

#include "core/Logs.h"

const D3DXMATRIX IdentityMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const D3DXMATRIX ZeroMatrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

namespace {

constexpr float kTwoPi = 2.0f * D3DX_PI;

// An exact test: a very short vector still counts as nonzero, and so does a nearly parallel cross
// product.
bool isZero(const D3DVECTOR& v) {
  return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Rounding can push a cosine or sine just past ±1, where acos and asin fail.
float clampUnit(float value) {
  return std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

// --- vectors

D3DXVECTOR3 Vec3Make(float x, float y, float z) {
  return {x, y, z};
}

// Wrapping one operand in D3DXVECTOR3 supplies the operators and makes a temporary, so `out` may
// be `a` or `b`.
void Vec3Add(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  out = D3DXVECTOR3(a) + b;
}

void Vec3Subtract(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  out = D3DXVECTOR3(a) - b;
}

void Vec3Difference(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  out = D3DXVECTOR3(b) - a;
}

void Vec3Scale(const D3DVECTOR& v, D3DVECTOR& out, float s) {
  out = D3DXVECTOR3(v) * s;
}

// The divisor must not be zero; nothing here tests it, and Vec3NormalizeUnguarded passes the
// length straight in.
void Vec3Divide(const D3DVECTOR& v, D3DVECTOR& out, float s) {
  out = D3DXVECTOR3(v.x / s, v.y / s, v.z / s);
}

void Vec3Negate(D3DVECTOR& v) {
  v = -D3DXVECTOR3(v);
}

// Here `out` is an input too, so it must hold a value beforehand. With x values out = 1, a = 3, b
// = 1 and t = 0.5 it becomes 1 + 2 * 0.5 = 2.
void Vec3AddScaledDifference(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t) {
  out = D3DXVECTOR3(out) + (D3DXVECTOR3(a) - b) * t;
}

// `t` is not clamped: from 2 to 6, 0.25 gives 3 and 1.5 runs past the end to 8.
void Vec3Lerp(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t) {
  out = D3DXVECTOR3(a) + (D3DXVECTOR3(b) - a) * t;
}

void Vec3Copy(const D3DVECTOR& source, D3DVECTOR& destination) {
  destination = source;
}

void Vec3NormalizeUnguarded(const D3DVECTOR& v, D3DVECTOR& out) {
  Vec3Divide(v, out, Vec3Length(v));
}

void Vec3Normalize(D3DVECTOR& v) {
  Vec3Normalize(v, v);
}

void Vec3Normalize(const D3DVECTOR& v, D3DVECTOR& out) {
  D3DXVECTOR3 result;
  D3DXVec3Normalize(&result, &v);
  out = result;
}

void Vec3Cross(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  D3DXVECTOR3 result;
  D3DXVec3Cross(&result, &a, &b);
  out = result;
}

void Vec3CrossFlipZ(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  Vec3Cross(a, b, out);
  out.z = -out.z;
}

// One square root serves both lengths. For (1, 0, 0) and (3, 4, 0) the squared lengths multiply to
// 25 and the dot product is 3, so the result is 3 / 5 = 0.6. The zero test keeps the division from
// giving NaN.
float Vec3CosAngle(const D3DVECTOR& a, const D3DVECTOR& b) {
  const float lengthsSq = D3DXVec3LengthSq(&a) * D3DXVec3LengthSq(&b);
  if (lengthsSq == 0.0f) return 0.0f;
  return Vec3Dot(a, b) / std::sqrt(lengthsSq);
}

// A zero vector has cosine 0 here, so its angle to anything comes out as π/2, not 0.
float Vec3AngleBetween(const D3DVECTOR& a, const D3DVECTOR& b) {
  return std::acos(clampUnit(Vec3CosAngle(a, b)));
}

// The point is taken with w = 1, so the translation row is added. The resulting w is dropped,
// which makes this unsuitable for projecting.
void Vec3Transform(D3DVECTOR& out, const D3DVECTOR& v, const D3DMATRIX& m) {
  D3DXVECTOR4 result;
  D3DXVec3Transform(&result, &v, &m);
  out = D3DVECTOR{result.x, result.y, result.z};
}

void Vec3TransformInPlace(D3DVECTOR& v, const D3DMATRIX& m) {
  Vec3Transform(v, v, m);
}

void Vec3TransformOffset(const D3DVECTOR& v, const D3DVECTOR& offset, const D3DMATRIX& m, D3DVECTOR& out) {
  // Copied first because `out` may be the same object as `offset`, and the transform overwrites
  // it.
  const D3DXVECTOR3 shift(offset);
  Vec3Transform(out, v, m);
  Vec3Add(out, shift, out);
}

// Each result is a matrix row times (x, y, z, 1), so the translation is read from the fourth
// column. It gives what Vec3Transform would give with the transposed matrix.
void Vec3TransformByRows(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out) {
  const float x = v.x, y = v.y, z = v.z;
  out = D3DVECTOR{m._11 * x + m._12 * y + m._13 * z + m._14, m._21 * x + m._22 * y + m._23 * z + m._24,
                  m._31 * x + m._32 * y + m._33 * z + m._34};
}

bool Vec3InverseTransform(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out) {
  // A singular matrix has no inverse: say so instead of giving an undefined point.
  D3DXMATRIX inverse;
  if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return false;
  D3DXVECTOR3 result;
  D3DXVec3TransformCoord(&result, &v, &inverse);
  out = result;
  return true;
}

void Vec3RotateAroundAxis(const D3DVECTOR& v, const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  D3DXMATRIX rotation;
  // The sign reverses the D3DX direction: (1, 0, 0) turned about +z by π/2 ends at (0, -1, 0).
  D3DXMatrixRotationAxis(&rotation, &axis, -angle);
  D3DXVECTOR3 result;
  D3DXVec3TransformCoord(&result, &v, &rotation);
  out = result;
}

// Removes the part of v along the plane's normal. For v = (3, 5, 4) with a and b along x and z,
// the normal (0, -1, 0) is flipped to (0, 1, 0), 5 is taken off y, and (3, 0, 4) becomes (0.6, 0,
// 0.8). A v perpendicular to the plane gives zero, and in the parallel case v is returned without
// normalising.
void Vec3ProjectOnPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  D3DXVECTOR3 normal;
  D3DXVec3Cross(&normal, &a, &b);
  if (isZero(normal)) {
    out = v;
    return;
  }
  if (Vec3Dot(normal, v) < 0.0f) normal = -normal;
  Vec3Normalize(normal);
  const D3DXVECTOR3 inPlane = D3DXVECTOR3(v) - normal * Vec3Dot(v, normal);
  Vec3Normalize(inPlane, out);
}

// Positive on the side the normal points to. It is a true distance only for a unit normal;
// otherwise it is scaled by the normal's length.
float SignedDistanceToPlane(const D3DVECTOR& point, const D3DVECTOR& planePoint, const D3DVECTOR& normal) {
  return Vec3Dot(point, normal) - Vec3Dot(planePoint, normal);
}

void Vec3ToAzimuthElevation(const D3DVECTOR& v, float* azimuth, float* elevation) {
  if (azimuth) {
    D3DXVECTOR3 flat(v.x, 0, v.z);
    Vec3Normalize(flat);
    *azimuth = std::acos(clampUnit(flat.x));
    // acos covers only 0 to π, so the half with negative z is mirrored: (0, 0, -1) gives π/2 and
    // then 3π/2. A vertical vector has no flat part and reads as π/2.
    if (v.z < 0.0f) *azimuth = kTwoPi - *azimuth;
  }
  if (elevation) {
    D3DXVECTOR3 unit;
    Vec3Normalize(v, unit);
    *elevation = std::asin(clampUnit(unit.y));
  }
}

// The signs pick the quadrant, since asin and acos alone cover half a turn each. Sine -0.5 with
// cosine -0.866 gives π + π/6 = 7π/6; the same sine with a positive cosine gives 2π - π/6.
float AngleFromSinCos(float sine, float cosine) {
  sine = clampUnit(sine);
  cosine = clampUnit(cosine);
  if (sine >= 0.0f) return cosine >= 0.0f ? std::asin(sine) : std::acos(cosine);
  return cosine < 0.0f ? D3DX_PI - std::asin(sine) : std::asin(sine) + kTwoPi;
}

// --- double vectors

TVector3d Vec3dMake(double x, double y, double z) {
  return {x, y, z};
}

void Vec3dAdd(const TVector3d& a, const TVector3d& b, TVector3d& out) {
  out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

double Vec3dLength(const TVector3d& v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length < 1e-7 ? 0.0 : length;
}

void Vec3ToDouble(const D3DVECTOR& v, TVector3d& out) {
  out = {v.x, v.y, v.z};
}

// --- quaternions

D3DXQUATERNION QuaternionMake(float x, float y, float z, float w) {
  return {x, y, z, w};
}

void QuaternionFromVectors(const D3DVECTOR& a, const D3DVECTOR& b, D3DXQUATERNION& out) {
  D3DXVECTOR3 axis;
  // The order b × a fits the multiplication order in QuaternionRotateVector; swapping either one
  // alone would turn the vector away from b.
  D3DXVec3Cross(&axis, &b, &a);
  D3DXQuaternionRotationAxis(&out, &axis, Vec3AngleBetween(a, b));
  D3DXQuaternionNormalize(&out, &out);
}

void QuaternionRotateVector(const D3DXQUATERNION& q, const D3DVECTOR& v, D3DVECTOR& out) {
  const D3DXQUATERNION asQuaternion(v.x, v.y, v.z, 0);
  D3DXQUATERNION inverse, result;
  D3DXQuaternionInverse(&inverse, &q);
  // D3DXQuaternionMultiply applies its first argument first, so in usual notation these two steps
  // form q⁻¹ v q.
  D3DXQuaternionMultiply(&result, &q, &asQuaternion);
  D3DXQuaternionMultiply(&result, &result, &inverse);
  out = D3DVECTOR{result.x, result.y, result.z};
}

// --- matrices

void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
  D3DXMATRIX result;
  D3DXMatrixMultiply(&result, &a, &b);
  out = result;
}

void MatrixMultiplyReversed(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
  MatrixMultiply(b, a, out);
}

HRESULT MatrixInvertAffine(D3DMATRIX& out, const D3DMATRIX& m) {
  constexpr float kTolerance = 0.001f;
  if (std::fabs(m._44 - 1.0f) > kTolerance || std::fabs(m._14) > kTolerance || std::fabs(m._24) > kTolerance ||
      std::fabs(m._34) > kTolerance)
    return E_INVALIDARG;
  // Cofactors of the 3 × 3 part; callers never pass a singular one.
  const float c11 = m._22 * m._33 - m._23 * m._32;
  // The index order already carries the cofactor's minus sign, so the determinant below is a plain
  // sum along the first row.
  const float c12 = m._23 * m._31 - m._21 * m._33;
  const float c13 = m._21 * m._32 - m._22 * m._31;
  const float inverseDet = 1.0f / (m._11 * c11 + m._12 * c12 + m._13 * c13);
  D3DXMATRIX r;
  r._11 = c11 * inverseDet;
  r._12 = (m._13 * m._32 - m._12 * m._33) * inverseDet;
  r._13 = (m._12 * m._23 - m._13 * m._22) * inverseDet;
  r._21 = c12 * inverseDet;
  r._22 = (m._11 * m._33 - m._13 * m._31) * inverseDet;
  r._23 = (m._13 * m._21 - m._11 * m._23) * inverseDet;
  r._31 = c13 * inverseDet;
  r._32 = (m._12 * m._31 - m._11 * m._32) * inverseDet;
  r._33 = (m._11 * m._22 - m._12 * m._21) * inverseDet;
  // The new translation is the old one, negated and passed through the inverted 3 × 3 part, so
  // that part must be finished first. With scale 2 and translation x = 4, r11 is 0.5 and r41 is
  // -2.
  r._41 = -(m._41 * r._11 + m._42 * r._21 + m._43 * r._31);
  r._42 = -(m._41 * r._12 + m._42 * r._22 + m._43 * r._32);
  r._43 = -(m._41 * r._13 + m._42 * r._23 + m._43 * r._33);
  r._44 = 1.0f;
  out = r;
  return S_OK;
}

void MatrixRotationX(D3DMATRIX& out, float angle) {
  D3DXMatrixRotationX(static_cast<D3DXMATRIX*>(&out), angle);
}

void MatrixRotationY(D3DMATRIX& out, float angle) {
  D3DXMatrixRotationY(static_cast<D3DXMATRIX*>(&out), angle);
}

void MatrixRotationZ(D3DMATRIX& out, float angle) {
  D3DXMatrixRotationZ(static_cast<D3DXMATRIX*>(&out), angle);
}

void MatrixRotationXInverse(D3DMATRIX& out, float angle) {
  MatrixRotationX(out, -angle);
}

void MatrixRotationZInverse(D3DMATRIX& out, float angle) {
  MatrixRotationZ(out, -angle);
}

void MatrixPerspectiveFov(D3DMATRIX& out, float fov, float aspect, float zNear, float zFar) {
  const float cotangent = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
  out = ZeroMatrix;
  out._11 = aspect * cotangent;
  out._22 = cotangent;
  // These terms map depth to 0 at zNear and 1 at zFar once divided by w, which _34 sets to the
  // view depth. With planes 1 and 5, _33 is 1.25 and _43 is -1.25: depth 1 gives 0, depth 5 gives
  // 5 / 5 = 1. The planes must differ, and fov must not be zero.
  out._33 = zFar / (zFar - zNear);
  out._34 = 1.0f;
  out._43 = -zNear * zFar / (zFar - zNear);
}

void MatrixLookAtRoll(const D3DVECTOR& from, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out, float roll) {
  D3DXVECTOR3 view, right, trueUp;
  Vec3Normalize(D3DXVECTOR3(at) - from, view);
  Vec3Cross(up, view, right);
  Vec3Normalize(right);
  Vec3Cross(view, right, trueUp);
  Vec3Normalize(trueUp);
  // The camera axes go into the columns, which inverts the camera's rotation, and the last row
  // moves `from` to the origin. From (0, 0, -5) toward the origin with y up, the depth term is 5,
  // so the origin lies 5 units ahead. `up` must not be parallel to the view direction.
  D3DXMATRIX result(right.x, trueUp.x, view.x, 0, right.y, trueUp.y, view.y, 0, right.z, trueUp.z, view.z, 0,
                    -Vec3Dot(right, from), -Vec3Dot(trueUp, from), -Vec3Dot(view, from), 1);
  if (roll != 0.0f) {
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, roll);
    // Multiplying on the right turns the finished view space about its z axis, so depths stay the
    // same.
    result *= turn;
  }
  out = result;
}

void MatrixOrientationFromLookAt(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out) {
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // Cleared before inverting, so the eye position can't leak into the result.
  MatrixClearTranslation(view);
  // An orthonormal rotation always inverts; the transpose would do as well.
  D3DXMatrixInverse(&view, nullptr, &view);
  out = view;
}

bool ZkMatrixGetBasisForDirVect(const D3DVECTOR& direction, const D3DVECTOR& up, D3DMATRIX& out) {
  // A zero direction is replaced by +x and does not by itself make the result false.
  const D3DXVECTOR3 forward = isZero(direction) ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(direction);
  D3DXVECTOR3 s;
  Vec3Normalize(forward, s);
  const D3DXVECTOR3 candidates[] = {up, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  // The first candidate not parallel to the direction wins. With direction and up both (0, 1, 0),
  // the first two give a zero cross product; (1, 0, 0) then yields the side (0, 0, 1) and the up
  // (1, 0, 0), and the result is false. A zero `up` also falls through to the fallbacks.
  for (size_t i = 0; i < std::size(candidates); ++i) {
    D3DXVECTOR3 unitUp, r, third;
    Vec3Normalize(candidates[i], unitUp);
    Vec3Cross(unitUp, s, r);
    if (isZero(r)) continue;
    Vec3Cross(s, r, third);
    Vec3Normalize(r);
    Vec3Normalize(third);
    MatrixSetAxes(out, &s, &r, &third);
    return i == 0;
  }
  ReportError("ZkMatrixGetBasisForDirVect: no up vector gives a basis for the direction", "mhl");
  return false;
}

void MatrixGetAxes(const D3DMATRIX& m, D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) {
  D3DVECTOR* axes[] = {x, y, z};
  for (int row = 0; row < 3; ++row)
    if (axes[row]) *axes[row] = D3DVECTOR{m.m[row][0], m.m[row][1], m.m[row][2]};
}

// A null axis keeps its row, and the fourth column and the translation are left alone.
void MatrixSetAxes(D3DMATRIX& m, const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z) {
  const D3DVECTOR* axes[] = {x, y, z};
  D3DVECTOR values[3];
  for (int row = 0; row < 3; ++row)
    if (axes[row]) values[row] = *axes[row];  // read all before writing: an axis may live in m
  for (int row = 0; row < 3; ++row)
    if (axes[row]) {
      m.m[row][0] = values[row].x;
      m.m[row][1] = values[row].y;
      m.m[row][2] = values[row].z;
    }
}

namespace {

// Only the upper three rows count, so the translation never affects the scale.
float columnLength(const D3DMATRIX& m, int column) {
  return std::sqrt(m.m[0][column] * m.m[0][column] + m.m[1][column] * m.m[1][column] + m.m[2][column] * m.m[2][column]);
}

// A zero column would become NaN; it stays zero instead.
float inverseOrZero(float length) {
  return length == 0.0f ? 0.0f : 1.0f / length;
}

}  // namespace

// All three factors are computed before the matrix changes. A column (0, 3, 4) has length 5, so
// its factor 0.2 makes it (0, 0.6, 0.8).
void MatrixNormalizeColumns(D3DMATRIX& m) {
  MatrixScaleColumns(m, D3DVECTOR{inverseOrZero(columnLength(m, 0)), inverseOrZero(columnLength(m, 1)),
                                  inverseOrZero(columnLength(m, 2))});
}

void MatrixGetColumnLengths(const D3DMATRIX& m, D3DVECTOR& out) {
  out = D3DVECTOR{columnLength(m, 0), columnLength(m, 1), columnLength(m, 2)};
}

void MatrixScaleColumns(D3DMATRIX& m, const D3DVECTOR& s) {
  // The factors are copied first, since `s` may refer to cells of `m`. The translation row is not
  // scaled.
  const float factor[] = {s.x, s.y, s.z};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m.m[row][column] *= factor[column];
}

// The shift is added after the matrix's own rotation and scale, so it is not turned by them.
void MatrixTranslate(D3DMATRIX& m, const D3DVECTOR& v) {
  m._41 += v.x;
  m._42 += v.y;
  m._43 += v.z;
}

void MatrixClearTranslation(D3DMATRIX& m) {
  m._41 = m._42 = m._43 = 0.0f;
}

void MatrixGetTranslation(const D3DMATRIX& m, D3DVECTOR& out) {
  out = D3DVECTOR{m._41, m._42, m._43};
}

void MatrixSetTranslation(D3DMATRIX& m, const D3DVECTOR& v) {
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
}
