/*
 * Implements the D3DX vector, matrix, quaternion, plane and colour routines in portable code, with
 * vector-instruction paths for transforming packed arrays of points. Vectors are rows multiplied
 * from the left, so in a product the left matrix acts first, and translation sits in row 4.
 * Results are generally built in temporaries before being stored, which lets an output also be an
 * input, and the functions return the output pointer so calls can be nested. Zero-length inputs to
 * the normalising functions give zeros; the matrix inverse and the line intersection return null
 * instead when there is no answer. The quaternion and matrix rotations share one direction of
 * turn, so they can be mixed.
 */
#include "platform/PL_D3DXMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
  _11 = m11, _12 = m12, _13 = m13, _14 = m14;
  _21 = m21, _22 = m22, _23 = m23, _24 = m24;
  _31 = m31, _32 = m32, _33 = m33, _34 = m34;
  _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

// Applies this matrix first and other second, because vectors are rows.
D3DXMATRIX D3DXMATRIX::operator*(const D3DMATRIX& other) const {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, this, &other);
  return out;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DMATRIX& other) {
  // The output is also the left operand here, so this relies on D3DXMatrixMultiply accepting an
  // aliased output.
  D3DXMatrixMultiply(this, this, &other);
  return *this;
}

// Exact comparison without a tolerance: matrices that differ only by rounding are unequal, and one
// holding a NaN is unequal even to itself.
bool D3DXMATRIX::operator==(const D3DMATRIX& other) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != other.m[i][j]) return false;
  return true;
}

// Like the matrix product, this means the rotation of this quaternion first, then that of other.
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& other) const {
  D3DXQUATERNION out;
  D3DXQuaternionMultiply(&out, this, &other);
  return out;
}

namespace {

uint32_t colourByte(float channel) {
  // Clamping keeps a channel from spilling into its neighbours when packed, and adding 0.5 rounds
  // to nearest before the cast truncates: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
  // 255.
  return static_cast<uint32_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

// Dividing by 255 maps a full byte to exactly 1.0. For 0x80FF0000 alpha is 128 / 255 = 0.502, red
// 1, green and blue 0. Converting back through colourByte restores the same bytes.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb)
    : r(((argb >> 16) & 0xFF) / 255.0f),
      g(((argb >> 8) & 0xFF) / 255.0f),
      b((argb & 0xFF) / 255.0f),
      a(((argb >> 24) & 0xFF) / 255.0f) {}

D3DXCOLOR::operator D3DCOLOR() const {
  return (colourByte(a) << 24) | (colourByte(r) << 16) | (colourByte(g) << 8) | colourByte(b);
}

// --- 2-component vectors

float D3DXVec2Length(const D3DXVECTOR2* v) {
  return std::sqrt(v->x * v->x + v->y * v->y);
}

float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  return a->x * b->x + a->y * b->y;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  const float length = D3DXVec2Length(v);
  // Only a length of exactly zero is caught, to avoid dividing by it; short vectors are still
  // scaled to unit length.
  if (length == 0.0f) {
    *out = {0, 0};
  } else {
    *out = *v / length;
  }
  return out;
}

// --- 3-component vectors

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  // Computed in full before the store, so out may be a or b. The order of the operands sets the
  // sign: x cross y is +z, y cross x is -z.
  const D3DXVECTOR3 result(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = result;
  return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DVECTOR* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}

// t is not clamped, so values outside 0 to 1 extrapolate. With a = 2, b = 6 and t = 0.25 a
// component becomes 3.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b, float t) {
  *out = D3DXVECTOR3(a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t);
  return out;
}

// Works per component, so the result may equal neither input: (1, 5, 2) and (3, 4, 9) give (1, 4,
// 2). Together with D3DXVec3Maximize this grows a bounding box point by point.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = D3DXVECTOR3(std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z));
  return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = D3DXVECTOR3(std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z));
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DVECTOR* v) {
  const float length = D3DXVec3Length(v);
  // A zero vector stays zero rather than turning into NaNs; callers such as the look-at and plane
  // builders pass that zero on.
  if (length == 0.0f) {
    *out = D3DXVECTOR3(0, 0, 0);
  } else {
    const float inverse = 1.0f / length;
    *out = D3DXVECTOR3(v->x * inverse, v->y * inverse, v->z * inverse);
  }
  return out;
}

// Treats v as a point with w = 1, so row 4 is added. The resulting w is returned and not divided
// out, which a projection leaves to the caller.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
                     x * m->_13 + y * m->_23 + z * m->_33 + m->_43, x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
  return out;
}

// Row 4 is left out because directions do not move with a translation. The result is not
// normalised, so scale in the matrix changes its length.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                     x * m->_13 + y * m->_23 + z * m->_33);
  return out;
}

#if defined(__SSE2__)
namespace {

// The single transform's sums, in its order, for four packed points at once:
// each lane comes out to the bit as D3DXVec3TransformCoord gives it.
struct FourPointTransform {
  // Spreading the cells once in the constructor lets one object serve a whole array without
  // reloading the matrix.
  __m128 cells[4][4];  // each matrix cell in all four lanes
  explicit FourPointTransform(const D3DMATRIX& m) {
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) cells[row][column] = _mm_set1_ps(m.m[row][column]);
  }
  // in and out: four points, twelve floats each.
  void operator()(const float* in, float* out) const {
    // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 into the x, y and z of the four points.
    const __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4), c = _mm_loadu_ps(in + 8);
    // The inner shuffle yields x2 y2 z2 x3; taking elements 0 and 3 of a and of that gives x0 x1
    // x2 x3.
    const __m128 x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(3, 0, 3, 0));
    // The inner shuffles yield y0 y0 y1 y1 and y2 y2 y3 y3; picking elements 0 and 2 of each gives
    // the four y values in order.
    const __m128 y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                    _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    // The inner shuffle yields z0 z0 z1 z1, and c already holds z2 and z3 at its ends.
    const __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
    __m128 sums[4];
    for (int column = 0; column < 4; ++column)
      sums[column] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, cells[0][column]), _mm_mul_ps(y, cells[1][column])),
                                           _mm_mul_ps(z, cells[2][column])),
                                cells[3][column]);
    // One reciprocal followed by three products, not three divisions, which could round
    // differently. A w of zero is not caught and yields infinities or NaNs.
    const __m128 inverseW = _mm_div_ps(_mm_set1_ps(1.0f), sums[3]);
    const __m128 outX = _mm_mul_ps(sums[0], inverseW), outY = _mm_mul_ps(sums[1], inverseW),
                 outZ = _mm_mul_ps(sums[2], inverseW);
    // And back: X0 Y0 Z0 X1 | Y1 Z1 X2 Y2 | Z2 X3 Y3 Z3.
    _mm_storeu_ps(out, _mm_shuffle_ps(_mm_shuffle_ps(outX, outY, _MM_SHUFFLE(0, 0, 0, 0)),
                                      _mm_shuffle_ps(outZ, outX, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
    // The twelve input floats were all loaded before the first store, so in and out may be the
    // same array.
    _mm_storeu_ps(out + 4,
                  _mm_shuffle_ps(_mm_shuffle_ps(outY, outZ, _MM_SHUFFLE(1, 1, 1, 1)),
                                 _mm_shuffle_ps(outX, outY, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(out + 8,
                  _mm_shuffle_ps(_mm_shuffle_ps(outZ, outX, _MM_SHUFFLE(3, 3, 2, 2)),
                                 _mm_shuffle_ps(outY, outZ, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
  }
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Defined only where the compiler supports the per-function target attribute and the processor
// check used below.
#define VESK_EIGHT_POINT_TRANSFORM 1
// Four points from each twelve-float block, low + 12 following low.
__attribute__((target("avx"))) inline __m256 LoadHalves(const float* low) {
  // Puts floats 0 to 3 in the low half and 12 to 15 in the high half. The 256-bit shuffles work on
  // each half separately, so points 0 to 3 and points 4 to 7 then go through the four-point
  // pattern side by side.
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(low + 12), 1);
}

// The inverse of LoadHalves: each half goes back to its own twelve-float block.
__attribute__((target("avx"))) inline void StoreHalves(float* low, __m256 v) {
  _mm_storeu_ps(low, _mm256_castps256_ps128(v));
  _mm_storeu_ps(low + 12, _mm256_extractf128_ps(v, 1));
}

// The same shuffles and sums on eight packed points, each 128-bit half of the
// registers holding four of them; no fused multiply-add, so every lane keeps
// the single transform's rounding. Returns how many points it transformed.
__attribute__((target("avx"))) uint32_t TransformEights(const D3DMATRIX& m, const float* in, float* out,
                                                        uint32_t count) {
  // These functions are built for AVX whatever the rest of the program targets, so they may run
  // only after the processor check in D3DXVec3TransformCoordArray.
  __m256 cells[4][4];
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) cells[row][column] = _mm256_set1_ps(m.m[row][column]);
  uint32_t done = 0;
  // Stops before a partial group, so nothing beyond count is read or written. A count of 21
  // handles 16 points here and leaves 5.
  for (; done + 8 <= count; done += 8, in += 24, out += 24) {
    const __m256 a = LoadHalves(in), b = LoadHalves(in + 4), c = LoadHalves(in + 8);
    const __m256 x = _mm256_shuffle_ps(a, _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(3, 0, 3, 0));
    const __m256 y = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                       _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 z = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
    __m256 sums[4];
    for (int column = 0; column < 4; ++column)
      sums[column] = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, cells[0][column]), _mm256_mul_ps(y, cells[1][column])),
                        _mm256_mul_ps(z, cells[2][column])),
          cells[3][column]);
    const __m256 inverseW = _mm256_div_ps(_mm256_set1_ps(1.0f), sums[3]);
    const __m256 outX = _mm256_mul_ps(sums[0], inverseW), outY = _mm256_mul_ps(sums[1], inverseW),
                 outZ = _mm256_mul_ps(sums[2], inverseW);
    StoreHalves(out,
                _mm256_shuffle_ps(_mm256_shuffle_ps(outX, outY, _MM_SHUFFLE(0, 0, 0, 0)),
                                  _mm256_shuffle_ps(outZ, outX, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0)));
    StoreHalves(out + 4,
                _mm256_shuffle_ps(_mm256_shuffle_ps(outY, outZ, _MM_SHUFFLE(1, 1, 1, 1)),
                                  _mm256_shuffle_ps(outX, outY, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0)));
    StoreHalves(out + 8,
                _mm256_shuffle_ps(_mm256_shuffle_ps(outZ, outX, _MM_SHUFFLE(3, 3, 2, 2)),
                                  _mm256_shuffle_ps(outY, outZ, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  return done;
}
#endif

}  // namespace
#endif

// Transforms count points, dividing each by its w. Strides are in bytes, so points can be read
// from and written into larger vertex records, whose other fields stay untouched.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, uint32_t outStride, const D3DVECTOR* v, uint32_t inStride,
                                         const D3DMATRIX* m, uint32_t count) {
  const D3DMATRIX matrix = *m;  // a local copy: out cannot alias it, so it stays in registers
  uint32_t done = 0;
#if defined(__SSE2__)
  // The packed paths read and write twelve consecutive floats per four points, so both arrays must
  // be tightly packed; other strides go straight to the single loop.
  if (outStride == sizeof(D3DXVECTOR3) && inStride == sizeof(D3DVECTOR)) {
#if defined(VESK_EIGHT_POINT_TRANSFORM)
    // Static, so the processor is queried once and not on each call.
    static const bool wide = __builtin_cpu_supports("avx");
    if (wide) done = TransformEights(matrix, &v->x, &out->x, count);
#endif
    const FourPointTransform four(matrix);
    // Continues where the eight-point path stopped. For 21 points the paths take 16, then 4, and
    // the loop below takes the last one.
    for (; done + 4 <= count; done += 4) four(&v[done].x, &out[done].x);
  }
#endif
  auto* outBytes = reinterpret_cast<unsigned char*>(out);
  const auto* inBytes = reinterpret_cast<const unsigned char*>(v);
  for (uint32_t i = done; i < count; ++i) {
    D3DVECTOR point;
    // The byte copy works for strides that leave a point unaligned, and the widened index keeps
    // the offset from wrapping at 32 bits.
    std::memcpy(&point, inBytes + static_cast<size_t>(i) * inStride, sizeof point);
    D3DXVECTOR3 result;
    D3DXVec3TransformCoord(&result, &point, &matrix);
    std::memcpy(outBytes + static_cast<size_t>(i) * outStride, &result, sizeof result);
  }
  return out;
}

// Cubic curve through p1 at s = 0 and p2 at s = 1, with t1 and t2 as the tangents there. Halfway,
// the weights are 0.5 for both points, 0.125 for t1 and -0.125 for t2.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DVECTOR* p1, const D3DVECTOR* t1, const D3DVECTOR* p2,
                             const D3DVECTOR* t2, float s) {
  const float s2 = s * s, s3 = s2 * s;
  const float h1 = 2 * s3 - 3 * s2 + 1;
  const float h2 = -2 * s3 + 3 * s2;
  const float h3 = s3 - 2 * s2 + s;
  const float h4 = s3 - s2;
  *out =
      D3DXVECTOR3(h1 * p1->x + h2 * p2->x + h3 * t1->x + h4 * t2->x, h1 * p1->y + h2 * p2->y + h3 * t1->y + h4 * t2->y,
                  h1 * p1->z + h2 * p2->z + h3 * t1->z + h4 * t2->z);
  return out;
}

// --- 4-component vectors

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXVec4Length(const D3DXVECTOR4* v) {
  return std::sqrt(D3DXVec4Dot(v, v));
}

// Uses the given w, so w = 0 ignores the translation and w = 1 applies it in full. The result is
// not divided by its w.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z, w = v->w;
  *out =
      D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41, x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
                  x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43, x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
  return out;
}

// --- matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Exact test: a matrix that is only nearly the identity after rounding returns false.
bool D3DXMatrixIsIdentity(const D3DMATRIX* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DMATRIX* m) {
  // Filled separately because writing into out directly would overwrite cells still to be read
  // when out is m.
  D3DMATRIX result;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) result.m[i][j] = m->m[j][i];
  *static_cast<D3DMATRIX*>(out) = result;
  return out;
}

namespace {

// The 2 × 2 minors of rows 1-2 (s) and rows 3-4 (c), shared by the
// determinant and the inverse.
struct PairMinors {
  // The index names a column pair, in both sets: 0 is columns 1 and 2, 1 is 1 and 3, 2 is 1 and 4,
  // 3 is 2 and 3, 4 is 2 and 4, 5 is 3 and 4.
  float s0, s1, s2, s3, s4, s5;
  float c0, c1, c2, c3, c4, c5;
};

PairMinors pairMinors(const D3DMATRIX& m) {
  PairMinors p;
  p.s0 = m._11 * m._22 - m._21 * m._12;
  p.s1 = m._11 * m._23 - m._21 * m._13;
  p.s2 = m._11 * m._24 - m._21 * m._14;
  p.s3 = m._12 * m._23 - m._22 * m._13;
  p.s4 = m._12 * m._24 - m._22 * m._14;
  p.s5 = m._13 * m._24 - m._23 * m._14;
  p.c5 = m._33 * m._44 - m._43 * m._34;
  p.c4 = m._32 * m._44 - m._42 * m._34;
  p.c3 = m._32 * m._43 - m._42 * m._33;
  p.c2 = m._31 * m._44 - m._41 * m._34;
  p.c1 = m._31 * m._43 - m._41 * m._33;
  p.c0 = m._31 * m._42 - m._41 * m._32;
  return p;
}

float determinantOf(const PairMinors& p) {
  // Each upper minor is multiplied by the lower minor of the two remaining columns, hence s0 with
  // c5. For a scaling by 2, 3, 4 only s0 = 6 and c5 = 4 matter, giving 24.
  return p.s0 * p.c5 - p.s1 * p.c4 + p.s2 * p.c3 + p.s3 * p.c2 - p.s4 * p.c1 + p.s5 * p.c0;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DMATRIX* m) {
  return determinantOf(pairMinors(*m));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DMATRIX* m) {
  const D3DMATRIX a = *m;
  const PairMinors p = pairMinors(a);
  const float det = determinantOf(p);
  // Stored before the test below, so the caller receives the determinant even when the inversion
  // fails; the pointer may be null.
  if (determinant) *determinant = det;
  // A singular or non-finite matrix returns null and leaves out unchanged, so callers must check
  // the result before relying on out.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  const float inv = 1.0f / det;
  D3DMATRIX r;
  // Transposed cofactors over the determinant. Columns 1 and 2 of the result use the lower minors,
  // columns 3 and 4 the upper ones. For a scaling by 2, 3, 4 this cell is 3 * 4 / 24 = 0.5.
  r._11 = (a._22 * p.c5 - a._23 * p.c4 + a._24 * p.c3) * inv;
  r._12 = (-a._12 * p.c5 + a._13 * p.c4 - a._14 * p.c3) * inv;
  r._13 = (a._42 * p.s5 - a._43 * p.s4 + a._44 * p.s3) * inv;
  r._14 = (-a._32 * p.s5 + a._33 * p.s4 - a._34 * p.s3) * inv;
  r._21 = (-a._21 * p.c5 + a._23 * p.c2 - a._24 * p.c1) * inv;
  r._22 = (a._11 * p.c5 - a._13 * p.c2 + a._14 * p.c1) * inv;
  r._23 = (-a._41 * p.s5 + a._43 * p.s2 - a._44 * p.s1) * inv;
  r._24 = (a._31 * p.s5 - a._33 * p.s2 + a._34 * p.s1) * inv;
  r._31 = (a._21 * p.c4 - a._22 * p.c2 + a._24 * p.c0) * inv;
  r._32 = (-a._11 * p.c4 + a._12 * p.c2 - a._14 * p.c0) * inv;
  r._33 = (a._41 * p.s4 - a._42 * p.s2 + a._44 * p.s0) * inv;
  r._34 = (-a._31 * p.s4 + a._32 * p.s2 - a._34 * p.s0) * inv;
  r._41 = (-a._21 * p.c3 + a._22 * p.c1 - a._23 * p.c0) * inv;
  r._42 = (a._11 * p.c3 - a._12 * p.c1 + a._13 * p.c0) * inv;
  r._43 = (-a._41 * p.s3 + a._42 * p.s1 - a._43 * p.s0) * inv;
  r._44 = (a._31 * p.s3 - a._32 * p.s1 + a._33 * p.s0) * inv;
  *static_cast<D3DMATRIX*>(out) = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  // Replaces the whole matrix; an earlier rotation or scale in out is lost, not combined.
  D3DXMatrixIdentity(out);
  out->_41 = x, out->_42 = y, out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

// A positive angle turns y toward z: at 90 degrees the row vector (0, 1, 0) becomes (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

// A positive angle turns z toward x, which is why the minus sign sits in row 1 here and not in row
// 3.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

// A positive angle turns x toward y: at 90 degrees (1, 0, 0) becomes (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DVECTOR* axis, float angle) {
  D3DXVECTOR3 n;
  // The formula needs a unit axis, so callers may pass any length, but not zero: without a
  // direction the result is no rotation.
  D3DXVec3Normalize(&n, axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  // Agrees with RotationX/Y/Z for the unit axes.
  *out = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,  //
                    t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,  //
                    t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0,  //
                    0, 0, 0, 1);
  return out;
}

// Needs a unit quaternion, since it does not normalise. For a quarter turn about z, with z = w =
// 0.7071, _11 is 1 - 2 * 0.5 = 0 and _12 is 1, matching D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,  //
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,  //
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,  //
                    0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX rollMatrix, pitchMatrix, yawMatrix;
  D3DXMatrixRotationZ(&rollMatrix, roll);
  D3DXMatrixRotationX(&pitchMatrix, pitch);
  D3DXMatrixRotationY(&yawMatrix, yaw);
  // Roll is applied first, then pitch, then yaw. Matrix products do not commute, so another order
  // gives a different orientation.
  D3DXMatrixMultiply(out, &rollMatrix, &pitchMatrix);
  return D3DXMatrixMultiply(out, out, &yawMatrix);
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up) {
  D3DXVECTOR3 view, right, trueUp;
  D3DXVec3Subtract(&view, at, eye);
  D3DXVec3Normalize(&view, &view);
  // Up cross view points right in a left-handed system. Up need not be perpendicular to the view,
  // but it must not be parallel to it, or right becomes zero and the matrix loses an axis.
  D3DXVec3Cross(&right, up, &view);
  D3DXVec3Normalize(&right, &right);
  // View and right are perpendicular unit vectors by now, so this product needs no normalising.
  D3DXVec3Cross(&trueUp, &view, &right);
  *out = D3DXMATRIX(right.x, trueUp.x, view.x, 0,  //
                    right.y, trueUp.y, view.y, 0,  //
                    right.z, trueUp.z, view.z, 0,  //
                    -D3DXVec3Dot(&right, eye), -D3DXVec3Dot(&trueUp, eye), -D3DXVec3Dot(&view, eye), 1);
  return out;
}

// Depth runs from 0 at zNear to 1 at zFar after division by w, which is the view-space z. With
// planes at 1 and 101, depth is 1.01, and z = 101 gives (102.01 - 1.01) / 101 = 1. The planes must
// differ and aspect must not be zero.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar) {
  const float yScale = 1.0f / std::tan(fovY * 0.5f);
  const float depth = zFar / (zFar - zNear);
  *out = D3DXMATRIX(yScale / aspect, 0, 0, 0, 0, yScale, 0, 0, 0, 0, depth, 1, 0, 0, -zNear * depth, 0);
  return out;
}

// Centred on the view axis: with a width of 800, x = 400 maps to 1 and x = -400 to -1. Since w
// stays 1, depth is linear between the planes.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar) {
  const float depth = 1.0f / (zFar - zNear);
  *out = D3DXMATRIX(2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, depth, 0, 0, 0, -zNear * depth, 1);
  return out;
}

// Maps left to -1 and right to 1, bottom to -1 and top to 1. With left 0, right 800, top 0 and
// bottom 600, pixel (0, 0) lands at (-1, 1), so y counts downward as on a screen.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top, float zNear,
                                       float zFar) {
  const float depth = 1.0f / (zFar - zNear);
  *out = D3DXMATRIX(2 / (right - left), 0, 0, 0, 0, 2 / (top - bottom), 0, 0, 0, 0, depth, 0,
                    (left + right) / (left - right), (top + bottom) / (bottom - top), -zNear * depth, 1);
  return out;
}

// --- quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) {
  return std::sqrt(D3DXQuaternionDot(q, q));
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  const float length = D3DXQuaternionLength(q);
  // A zero quaternion stays zero and does not become the identity, so the result is then not a
  // rotation.
  if (length == 0.0f) {
    *out = D3DXQUATERNION(0, 0, 0, 0);
  } else {
    const float inverse = 1.0f / length;
    *out = D3DXQUATERNION(q->x * inverse, q->y * inverse, q->z * inverse, q->w * inverse);
  }
  return out;
}

// Reverses the rotation, but equals the inverse only for a unit quaternion; otherwise use
// D3DXQuaternionInverse.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}

D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  // Dividing the conjugate by the squared length handles any nonzero length: (0, 0, 0, 2) gives w
  // = 2 / 4 = 0.5. A zero quaternion yields zeros and still returns out, unlike the matrix
  // inverse.
  const float lengthSq = D3DXQuaternionDot(q, q);
  if (lengthSq == 0.0f) {
    *out = D3DXQUATERNION(0, 0, 0, 0);
    return out;
  }
  const float inverse = 1.0f / lengthSq;
  *out = D3DXQUATERNION(-q->x * inverse, -q->y * inverse, -q->z * inverse, q->w * inverse);
  return out;
}

// The operands are copied, so out may be either one. Two quarter turns about z, each with z = w =
// 0.7071, give z = 1 and w = 0, a half turn.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  // Hamilton product b a: applying a first, then b, as the row-vector matrices do.
  const D3DXQUATERNION p = *b, q = *a;
  *out = D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,  //
                        p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,  //
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,  //
                        p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DVECTOR* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  // Quaternions hold the half angle: a half turn about z gives (0, 0, 1, 0).
  const float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
  return out;
}

// Expects a pure rotation in the upper 3 x 3 block; scale would falsify the square roots and the
// differences alike.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DMATRIX* m) {
  // Picks the largest of w, x, y, z to divide by, for precision.
  const float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // In each branch s is four times the chosen component. A positive trace means that w is above
    // 0.5, so s exceeds 2; the identity has trace 3, s = 4 and w = 1.
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    // Reached for turns of about 120 degrees or more, where w can be near zero. A half turn about
    // x has the diagonal 1, -1, -1, so s = 4 and x = 1.
    const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
    q = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_31 + m->_13) / s, (m->_23 - m->_32) / s);
  } else if (m->_22 > m->_33) {
    const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
    q = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
  } else {
    const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
    q = D3DXQUATERNION((m->_31 + m->_13) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
  }
  *out = q;
  return out;
}

// Blends at constant angular speed; both inputs should be unit quaternions, and t is not clamped.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b, float t) {
  float cosine = D3DXQuaternionDot(a, b);
  float sign = 1.0f;
  if (cosine < 0.0f) {  // q and -q are the same rotation: take the short way
    cosine = -cosine;
    sign = -1.0f;
  }
  float weightA = 1.0f - t, weightB = t;
  // The sine in the divisor goes to zero as the two meet, so close pairs keep the plain weights 1
  // - t and t.
  if (cosine < 0.9999f) {  // nearly equal quaternions fall back to the straight line
    const float angle = std::acos(cosine);
    const float inverseSine = 1.0f / std::sin(angle);
    // With 45 degrees between the quaternions and t = 0.5, both weights are 0.383 / 0.707 = 0.541.
    weightA = std::sin((1.0f - t) * angle) * inverseSine;
    weightB = std::sin(t * angle) * inverseSine;
  }
  // Negating the weight has the effect of negating b, which leads the blend along the shorter arc.
  weightB *= sign;
  *out = D3DXQUATERNION(a->x * weightA + b->x * weightB, a->y * weightA + b->y * weightB,
                        a->z * weightA + b->z * weightB, a->w * weightA + b->w * weightB);
  return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
  // The axis is the raw vector part, whose length is the sine of half the angle for a unit
  // quaternion. Normalise it where a unit axis is needed; for no rotation it is zero.
  if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
  // The clamp guards acos against a w that rounding has pushed just past 1, which would give NaN.
  if (angle) *angle = 2.0f * std::acos(std::clamp(q->w, -1.0f, 1.0f));
}

// --- planes

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DVECTOR* point, const D3DVECTOR* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}

// The order of the points decides which way the plane faces: the origin, then a point on +x, then
// one on +y give the normal +z. Points on one line have no plane and give all zeros.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DVECTOR* a, const D3DVECTOR* b, const D3DVECTOR* c) {
  D3DXVECTOR3 ab, ac, normal;
  D3DXVec3Subtract(&ab, b, a);
  D3DXVec3Subtract(&ac, c, a);
  D3DXVec3Cross(&normal, &ab, &ac);
  D3DXVec3Normalize(&normal, &normal);
  return D3DXPlaneFromPointNormal(out, a, &normal);
}

// Scales d together with the normal, so the plane stays where it is and D3DXPlaneDotCoord then
// returns true distances.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  const float length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  if (length == 0.0f) {
    *out = D3DXPLANE(0, 0, 0, 0);
  } else {
    const float inverse = 1.0f / length;
    *out = D3DXPLANE(p->a * inverse, p->b * inverse, p->c * inverse, p->d * inverse);
  }
  return out;
}

// Zero on the plane, positive on the side the normal points to. The value is a distance only if
// the normal has unit length.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DVECTOR* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

// Omits d, as suits a direction: the result shows how far v runs along the normal, wherever the
// plane lies.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DVECTOR* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z;
}

// Intersects the endless line through a and b, not just the stretch between them. For the plane z
// = 0 with a at z = 4 and b at z = 2, t is -4 / -2 = 2, a point beyond b.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DVECTOR* a, const D3DVECTOR* b) {
  D3DXVECTOR3 direction;
  D3DXVec3Subtract(&direction, b, a);
  const float denominator = D3DXPlaneDotNormal(p, &direction);
  // A line parallel to the plane, even one lying in it, returns null and leaves out unwritten.
  if (denominator == 0.0f) return nullptr;
  const float t = -D3DXPlaneDotCoord(p, a) / denominator;
  *out = D3DXVECTOR3(a->x + direction.x * t, a->y + direction.y * t, a->z + direction.z * t);
  return out;
}

// --- colours

D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float t) {
  *out = *a + (*b - *a) * t;
  return out;
}

// Multiplies channel by channel, alpha included, so white leaves the other colour unchanged and
// black with zero alpha clears it.
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return out;
}

// Results may exceed 1; they are limited only when the colour is packed into a D3DCOLOR.
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
  *out = *c * s;
  return out;
}
