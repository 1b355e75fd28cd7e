// The engine's vector library over the Direct3D types: single and double
// vectors, 4 × 4 matrices (row vectors, translation in row 4, the axes of an
// orientation in rows 1 to 3) and quaternions. Angles are radians. Every
// routine reads its inputs before writing, so an output may be an input.
#pragma once

#include "platform/PL_D3DXMath.h"
#include "platform/PL_WinTypes.h"

extern const D3DXMATRIX IdentityMatrix;
extern const D3DXMATRIX ZeroMatrix;  // the start of products and projections

// Three doubles (24 bytes).
struct TVector3d {
  double x, y, z;
};

// --- vectors
D3DXVECTOR3 Vec3Make(float x, float y, float z);
void Vec3Add(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
void Vec3Subtract(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);    // a − b
void Vec3Difference(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);  // b − a
void Vec3Scale(const D3DVECTOR& v, D3DVECTOR& out, float s);
void Vec3Divide(const D3DVECTOR& v, D3DVECTOR& out, float s);
void Vec3Negate(D3DVECTOR& v);
void Vec3AddScaledDifference(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t);  // out += (a − b) t
void Vec3Lerp(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t);
void Vec3Copy(const D3DVECTOR& source, D3DVECTOR& destination);
inline float Vec3Length(const D3DVECTOR& v) {
  return D3DXVec3Length(&v);
}
void Vec3NormalizeUnguarded(const D3DVECTOR& v, D3DVECTOR& out);  // no zero test: callers never pass zero
void Vec3Normalize(D3DVECTOR& v);                                 // a zero vector stays zero
void Vec3Normalize(const D3DVECTOR& v, D3DVECTOR& out);
inline float Vec3Dot(const D3DVECTOR& a, const D3DVECTOR& b) {
  return D3DXVec3Dot(&a, &b);
}
void Vec3Cross(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
void Vec3CrossFlipZ(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);  // a × b with z negated
float Vec3CosAngle(const D3DVECTOR& a, const D3DVECTOR& b);                   // 0 when either is zero
float Vec3AngleBetween(const D3DVECTOR& a, const D3DVECTOR& b);               // 0 ... π
void Vec3Transform(D3DVECTOR& out, const D3DVECTOR& v, const D3DMATRIX& m);   // no division by w
void Vec3TransformInPlace(D3DVECTOR& v, const D3DMATRIX& m);
void Vec3TransformOffset(const D3DVECTOR& v, const D3DVECTOR& offset, const D3DMATRIX& m, D3DVECTOR& out);
void Vec3TransformByRows(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out);  // the column-vector convention
// v by the inverse of m, with the division by w. A singular m leaves out
// unchanged and returns false.
bool Vec3InverseTransform(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out);
// Rotation by −angle about the axis (the D3DX axis rotation of −angle).
void Vec3RotateAroundAxis(const D3DVECTOR& v, const D3DVECTOR& axis, D3DVECTOR& out, float angle);
// v projected onto the plane of a and b and made unit length; v itself when a ∥ b.
void Vec3ProjectOnPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
float SignedDistanceToPlane(const D3DVECTOR& point, const D3DVECTOR& planePoint, const D3DVECTOR& normal);
// Azimuth 0 ... 2π in the x-z plane from +x, elevation above it; both optional.
void Vec3ToAzimuthElevation(const D3DVECTOR& v, float* azimuth, float* elevation);
float AngleFromSinCos(float sine, float cosine);  // 0 ... 2π

// --- double vectors
TVector3d Vec3dMake(double x, double y, double z);
void Vec3dAdd(const TVector3d& a, const TVector3d& b, TVector3d& out);
double Vec3dLength(const TVector3d& v);  // 0 below 1e-7
void Vec3ToDouble(const D3DVECTOR& v, TVector3d& out);

// --- quaternions
D3DXQUATERNION QuaternionMake(float x, float y, float z, float w);
// The rotation about b × a by the angle between a and b, normalised:
// QuaternionRotateVector with it turns a onto b's direction.
void QuaternionFromVectors(const D3DVECTOR& a, const D3DVECTOR& b, D3DXQUATERNION& out);
// q * v * q⁻¹ in D3DX order (v as (x, y, z, 0)), xyz of the result.
void QuaternionRotateVector(const D3DXQUATERNION& q, const D3DVECTOR& v, D3DVECTOR& out);

// --- matrices
void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out);          // a × b
void MatrixMultiplyReversed(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out);  // b × a
// The inverse of an affine matrix (no projection column). E_INVALIDARG, out
// unchanged, when |m44 − 1| or any of |m14|, |m24|, |m34| exceeds 0.001.
HRESULT MatrixInvertAffine(D3DMATRIX& out, const D3DMATRIX& m);
void MatrixRotationX(D3DMATRIX& out, float angle);
void MatrixRotationY(D3DMATRIX& out, float angle);
void MatrixRotationZ(D3DMATRIX& out, float angle);
void MatrixRotationXInverse(D3DMATRIX& out, float angle);  // by −angle
void MatrixRotationZInverse(D3DMATRIX& out, float angle);
// The engine's own projection: m11 is aspect × cot(fov/2) (multiplied, not divided).
void MatrixPerspectiveFov(D3DMATRIX& out, float fov, float aspect, float zNear, float zFar);
// Left-handed look-at, then turned by roll about the view axis.
void MatrixLookAtRoll(const D3DVECTOR& from, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out, float roll);
// A rotation-only world matrix facing from eye toward at.
void MatrixOrientationFromLookAt(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out);
// Rows 1 to 3 := direction, side, up of an orthonormal basis (the rest of out
// is kept). False when up was parallel to the direction and a fallback axis
// served instead.
bool ZkMatrixGetBasisForDirVect(const D3DVECTOR& direction, const D3DVECTOR& up, D3DMATRIX& out);
void MatrixGetAxes(const D3DMATRIX& m, D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z);  // rows 1 to 3, each optional
void MatrixSetAxes(D3DMATRIX& m, const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z);
void MatrixNormalizeColumns(D3DMATRIX& m);                        // removes the scale; a zero column stays zero
void MatrixGetColumnLengths(const D3DMATRIX& m, D3DVECTOR& out);  // the scale
void MatrixScaleColumns(D3DMATRIX& m, const D3DVECTOR& s);
void MatrixTranslate(D3DMATRIX& m, const D3DVECTOR& v);  // row 4 += v
void MatrixClearTranslation(D3DMATRIX& m);
void MatrixGetTranslation(const D3DMATRIX& m, D3DVECTOR& out);
void MatrixSetTranslation(D3DMATRIX& m, const D3DVECTOR& v);
