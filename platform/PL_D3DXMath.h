// Our own D3DX-shaped maths: vectors, matrices, quaternions, planes and
// colours on the plain Direct3D types. Row vectors: a point is (x, y, z, 1)
// times the matrix, translation in row 4, left-handed look-at, depth 0 to 1.
// Every routine returns its out pointer and allows out to be an input.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/PL_D3DTypes.h"

constexpr float D3DX_PI = 3.141592654f;

inline constexpr float D3DXToRadian(float degrees) {
  return degrees * (D3DX_PI / 180.0f);
}
inline constexpr float D3DXToDegree(float radians) {
  return radians * (180.0f / D3DX_PI);
}

struct D3DXVECTOR2 {
  float x = 0, y = 0;

  D3DXVECTOR2() = default;
  constexpr D3DXVECTOR2(float vx, float vy) : x(vx), y(vy) {}

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
    x += v.x, y += v.y;
    return *this;
  }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
    x -= v.x, y -= v.y;
    return *this;
  }
  D3DXVECTOR2& operator*=(float s) {
    x *= s, y *= s;
    return *this;
  }
  D3DXVECTOR2& operator/=(float s) { return *this *= 1.0f / s; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
  D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
  D3DXVECTOR2 operator/(float s) const { return *this * (1.0f / s); }
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
};

// Derives from the plain vector so it can be passed where the device and the
// stored records expect a D3DVECTOR; same 12 bytes.
struct D3DXVECTOR3 : D3DVECTOR {
  D3DXVECTOR3() : D3DVECTOR{0, 0, 0} {}
  constexpr D3DXVECTOR3(float vx, float vy, float vz) : D3DVECTOR{vx, vy, vz} {}
  constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}

  D3DXVECTOR3& operator+=(const D3DVECTOR& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  D3DXVECTOR3& operator-=(const D3DVECTOR& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  D3DXVECTOR3& operator*=(float s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  D3DXVECTOR3& operator/=(float s) { return *this *= 1.0f / s; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator+(const D3DVECTOR& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DVECTOR& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
  D3DXVECTOR3 operator/(float s) const { return *this * (1.0f / s); }
  bool operator==(const D3DVECTOR& v) const { return x == v.x && y == v.y && z == v.z; }
};

inline D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) {
  return v * s;
}

struct D3DXVECTOR4 {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXVECTOR4() = default;
  constexpr D3DXVECTOR4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
  constexpr D3DXVECTOR4(const D3DVECTOR& v, float vw) : x(v.x), y(v.y), z(v.z), w(vw) {}

  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
  D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
};

// Derives from the plain matrix (64 bytes, m11 ... m44 row-major).
struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() : D3DMATRIX{} {}
  constexpr D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24, float m31,
             float m32, float m33, float m34, float m41, float m42, float m43, float m44);

  float& operator()(int row, int column) { return m[row][column]; }
  float operator()(int row, int column) const { return m[row][column]; }
  D3DXMATRIX operator*(const D3DMATRIX& other) const;
  D3DXMATRIX& operator*=(const D3DMATRIX& other);
  bool operator==(const D3DMATRIX& other) const;
};

// x, y, z, w; the rotation by angle a about unit axis n is (n sin(a/2), cos(a/2)).
struct D3DXQUATERNION {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXQUATERNION() = default;
  constexpr D3DXQUATERNION(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

  // D3DX order: a * b is the rotation a followed by b.
  D3DXQUATERNION operator*(const D3DXQUATERNION& other) const;
  bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
};

// 3D plane: a*x + b*y + c*z + d = 0
struct D3DXPLANE {
  float a = 0, b = 0, c = 0, d = 0;

  D3DXPLANE() = default;
  constexpr D3DXPLANE(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
};

// Colour as four singles 0 ... 1; converts to and from the ARGB word.
struct D3DXCOLOR {
  float r = 0, g = 0, b = 0, a = 0;

  D3DXCOLOR() = default;
  constexpr D3DXCOLOR(float cr, float cg, float cb, float ca) : r(cr), g(cg), b(cb), a(ca) {}
  D3DXCOLOR(D3DCOLOR argb);
  constexpr D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}

  operator D3DCOLOR() const;  // each channel clamped to 0 ... 1, rounded
  operator D3DCOLORVALUE() const { return {r, g, b, a}; }
  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
  D3DXCOLOR operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
};

// --- 2-component vectors
float D3DXVec2Length(const D3DXVECTOR2* v);
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);  // zero stays zero

// --- 3-component vectors
inline float D3DXVec3Dot(const D3DVECTOR* a, const D3DVECTOR* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline float D3DXVec3LengthSq(const D3DVECTOR* v) {
  return D3DXVec3Dot(v, v);
}
// Inline, as the physics step and the broad phases take thousands a frame:
// the root then overlaps the caller's work.
inline float D3DXVec3Length(const D3DVECTOR* v) {
  return std::sqrt(D3DXVec3LengthSq(v));
}
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DVECTOR* v, float s);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b, float t);
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DVECTOR* v);  // a zero vector stays zero
// (v, 1) × m, all four components.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DVECTOR* v, const D3DMATRIX* m);
// (v, 1) × m divided by w.
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float inverseW = 1.0f / (x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
  out->x = (x * m->_11 + y * m->_21 + z * m->_31 + m->_41) * inverseW;
  out->y = (x * m->_12 + y * m->_22 + z * m->_32 + m->_42) * inverseW;
  out->z = (x * m->_13 + y * m->_23 + z * m->_33 + m->_43) * inverseW;
  return out;
}
// (v, 0) × m: directions, no translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DVECTOR* v, const D3DMATRIX* m);
// TransformCoord over count points; strides in bytes.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, uint32_t outStride, const D3DVECTOR* v, uint32_t inStride,
                                         const D3DMATRIX* m, uint32_t count);
// Cubic Hermite: p1 at s = 0 with tangent t1, p2 at s = 1 with tangent t2.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DVECTOR* p1, const D3DVECTOR* t1, const D3DVECTOR* p2,
                             const D3DVECTOR* t2, float s);

// --- 4-component vectors
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
float D3DXVec4Length(const D3DXVECTOR4* v);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DMATRIX* m);

// --- matrices
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DMATRIX* m);
// a × b. Inline: it runs for every unit every frame. Rows of the result are
// combinations of b's rows, which the compiler turns into vector instructions.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b) {
  D3DMATRIX result;
  for (int i = 0; i < 4; ++i) {
    const float a0 = a->m[i][0], a1 = a->m[i][1], a2 = a->m[i][2], a3 = a->m[i][3];
    for (int j = 0; j < 4; ++j) result.m[i][j] = a0 * b->m[0][j] + a1 * b->m[1][j] + a2 * b->m[2][j] + a3 * b->m[3][j];
  }
  *static_cast<D3DMATRIX*>(out) = result;
  return out;
}
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DMATRIX* m);
float D3DXMatrixDeterminant(const D3DMATRIX* m);
// The general inverse; nullptr (out untouched) when the determinant is 0.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DMATRIX* m);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DVECTOR* axis, float angle);  // the axis is normalised
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about Z, then pitch about X, then yaw about Y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
// Left-handed view: eye at the origin looking along +Z, up along +Y.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up);
// Left-handed projection, vertical field of view; depth near..far to 0..1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top, float zNear,
                                       float zFar);

// --- quaternions
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b);
float D3DXQuaternionLength(const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);  // zero stays zero
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);  // conjugate ÷ length²
// D3DX order: the rotation a followed by b (the Hamilton product b a).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b);
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DVECTOR* axis, float angle);  // normalises
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DMATRIX* m);  // rotation part of m
// Shortest-arc spherical interpolation: a at t = 0, b at t = 1.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t);
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle);

// --- planes
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DVECTOR* point, const D3DVECTOR* normal);
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DVECTOR* a, const D3DVECTOR* b, const D3DVECTOR* c);
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DVECTOR* v);   // a x + b y + c z + d
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DVECTOR* v);  // a x + b y + c z
// Where the line a-b crosses the plane (the infinite line); nullptr when parallel.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DVECTOR* a, const D3DVECTOR* b);

// --- colours
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float t);
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s);
