// The hot maths routines side by side with the same work in glm. Each pair
// runs over the same batch of inputs, so the per-item times compare directly.
#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <array>
#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>
#include <random>
#include <vector>

#include "core/Geometry.h"
#include "core/MatrixClasses.h"
#include "platform/PL_D3DXMath.h"

namespace {

// Inputs in each batch, and the factor that turns iterations into items: 1000 iterations report
// 1,024,000 items.
constexpr int kBatch = 1024;

// One generator with a fixed seed feeds every batch, so a repeated run sees the same numbers. The
// batches are built on first use, however, so a filter that leaves out the matrix benchmarks
// shifts which numbers the points or triangles receive.
std::mt19937& Generator() {
  static std::mt19937 random(42);
  return random;
}

float Uniform(float low, float high) {
  return std::uniform_real_distribution<float>(low, high)(Generator());
}

// All sixteen cells are arbitrary, the fourth column included, so a transformed point comes out
// with a w other than 1 and the divide by w is real work.
D3DXMATRIX RandomMatrix() {
  D3DXMATRIX m;
  for (auto& row : m.m)
    for (float& cell : row) cell = Uniform(-2, 2);
  return m;
}

// Copies index for index, so a Direct3D row becomes a glm column. That is the transpose needed
// when glm multiplies column vectors: a translation in m[3][0] to m[3][2] lands in out[3], where
// glm keeps it.
glm::mat4 ToGlm(const D3DMATRIX& m) {
  glm::mat4 out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = m.m[i][j];
  return out;
}

glm::vec3 ToGlm(const D3DVECTOR& v) {
  return {v.x, v.y, v.z};
}

// Entry i of a and ga, and of b and gb, is the same matrix in the two layouts. The outputs are
// sized here so that the timed loops write by index and never allocate.
struct MatrixPairs {
  std::vector<D3DXMATRIX> a, b, out;
  std::vector<glm::mat4> ga, gb, gout;
  MatrixPairs() {
    for (int i = 0; i < kBatch; ++i) {
      a.push_back(RandomMatrix());
      b.push_back(RandomMatrix());
      ga.push_back(ToGlm(a.back()));
      gb.push_back(ToGlm(b.back()));
    }
    out.resize(kBatch);
    gout.resize(kBatch);
  }
};

// Built on the first call and handed out as const: the benchmarks that write results take a copy
// of their own.
const MatrixPairs& Matrices() {
  static MatrixPairs pairs;
  return pairs;
}

struct PointBatch {
  std::vector<D3DXVECTOR3> points, out;
  std::vector<glm::vec3> gpoints, gout;
  PointBatch() {
    for (int i = 0; i < kBatch; ++i) {
      // The order in which these three calls are evaluated is left to the compiler. The glm point
      // is therefore converted from the finished one and not drawn anew, which keeps the pair
      // equal.
      points.emplace_back(Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100));
      gpoints.push_back(ToGlm(points.back()));
    }
    out.resize(kBatch);
    gout.resize(kBatch);
  }
};

// Shared and writable, unlike the matrices: the transform benchmarks write into out and gout here,
// while the points stay as they were built.
PointBatch& Points() {
  static PointBatch batch;
  return batch;
}

// Segments against triangles, about half of them hits.
struct TriangleCase {
  D3DXVECTOR3 p0, p1, a, b, c;
};

const std::vector<TriangleCase>& Triangles() {
  static std::vector<TriangleCase> cases = [] {
    std::vector<TriangleCase> list;
    for (int i = 0; i < kBatch; ++i) {
      TriangleCase t;
      // A corner near the origin, one out along x and one out along y, all within 0.2 of the plane
      // z = 0, so the triangle is never degenerate.
      t.a = D3DXVECTOR3(Uniform(-1, 1), Uniform(-1, 1), Uniform(-0.2f, 0.2f));
      t.b = D3DXVECTOR3(Uniform(2, 4), Uniform(-1, 1), Uniform(-0.2f, 0.2f));
      t.c = D3DXVECTOR3(Uniform(-1, 1), Uniform(2, 4), Uniform(-0.2f, 0.2f));
      const float x = Uniform(-1, 3), y = Uniform(-1, 3);
      // The segment runs from z = 5 to z = -5 and so passes right through the thin layer holding
      // the triangle; whether it hits depends on x and y. It meets z = 0 halfway, so an offset of
      // 0.4 at the far end moves the crossing by 0.2.
      t.p0 = D3DXVECTOR3(x, y, 5);
      t.p1 = D3DXVECTOR3(x + Uniform(-0.5f, 0.5f), y + Uniform(-0.5f, 0.5f), -5);
      list.push_back(t);
    }
    return list;
  }();
  return cases;
}

void MatrixMultiplyOurs(benchmark::State& state) {
  // The copy is made before the loop and is not timed.
  MatrixPairs pairs = Matrices();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) D3DXMatrixMultiply(&pairs.out[i], &pairs.a[i], &pairs.b[i]);
    // Makes the results count as used. Together with ClobberMemory it stops the compiler from
    // dropping the products as never read.
    benchmark::DoNotOptimize(pairs.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void MatrixMultiplyGlm(benchmark::State& state) {
  MatrixPairs pairs = Matrices();
  for (auto _ : state) {
    // Column-major glm: b * a is the same product as the row-vector a × b.
    for (int i = 0; i < kBatch; ++i) pairs.gout[i] = pairs.gb[i] * pairs.ga[i];
    benchmark::DoNotOptimize(pairs.gout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void MatrixInverseOurs(benchmark::State& state) {
  MatrixPairs pairs = Matrices();
  for (auto _ : state) {
    // The null asks for no determinant.
    for (int i = 0; i < kBatch; ++i) D3DXMatrixInverse(&pairs.out[i], nullptr, &pairs.a[i]);
    benchmark::DoNotOptimize(pairs.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void MatrixInverseGlm(benchmark::State& state) {
  MatrixPairs pairs = Matrices();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) pairs.gout[i] = glm::inverse(pairs.ga[i]);
    benchmark::DoNotOptimize(pairs.gout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void TransformBatchOurs(benchmark::State& state) {
  PointBatch& batch = Points();
  const D3DXMATRIX m = Matrices().a[0];
  for (auto _ : state) {
    // One call takes the whole batch, with the stride from point to point in bytes; the glm side
    // has to loop.
    D3DXVec3TransformCoordArray(batch.out.data(), sizeof(D3DXVECTOR3), batch.points.data(), sizeof(D3DXVECTOR3), &m,
                                kBatch);
    benchmark::DoNotOptimize(batch.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void TransformBatchGlm(benchmark::State& state) {
  PointBatch& batch = Points();
  const glm::mat4 m = Matrices().ga[0];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      // The added 1 lets the translation take part. Dividing by w then matches what TransformCoord
      // does: a result of (4, 6, 8) with w = 2 gives (2, 3, 4).
      const glm::vec4 r = m * glm::vec4(batch.gpoints[i], 1.0f);
      batch.gout[i] = glm::vec3(r) / r.w;
    }
    benchmark::DoNotOptimize(batch.gout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void FrustumPointOurs(benchmark::State& state) {
  const PointBatch& batch = Points();
  FrustumClass frustum;
  frustum.Build(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0.2f, 0.1f), 60, D3DXVECTOR3(0, 0, 1));
  for (auto _ : state) {
    int inside = 0;
    // The bool adds 1 or 0, so every answer feeds the count and none can be optimised away.
    for (const D3DXVECTOR3& p : batch.points) inside += frustum.ContainsPoint(p);
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void FrustumPointGlm(benchmark::State& state) {
  const PointBatch& batch = Points();
  FrustumClass frustum;
  frustum.Build(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0.2f, 0.1f), 60, D3DXVECTOR3(0, 0, 1));
  glm::vec4 planes[4];
  // The planes come from a frustum built with the same arguments as above, so both sides test the
  // same volume. The normal goes into xyz and D into w.
  for (int i = 0; i < 4; ++i) planes[i] = glm::vec4(ToGlm(frustum.Plane(i).Normal()), frustum.Plane(i).D());
  for (auto _ : state) {
    int inside = 0;
    for (const glm::vec3& p : batch.gpoints) {
      bool in = true;
      // Inside means strictly positive for all four planes: with normal (0, 0, 1) and D = 2, z =
      // -1 gives 1 and passes, while z = -2 gives 0 and fails. After a failure the remaining dot
      // products are skipped.
      for (const glm::vec4& plane : planes) in = in && glm::dot(glm::vec3(plane), p) + plane.w > 0.0f;
      inside += in;
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void SegmentTriangleOurs(benchmark::State& state) {
  const std::vector<TriangleCase>& cases = Triangles();
  for (auto _ : state) {
    int hits = 0;
    D3DXVECTOR3 hit;
    for (const TriangleCase& t : cases) hits += SegmentTriangleIntersect(t.p0, t.p1, t.a, t.b, t.c, hit);
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void SegmentTriangleGlm(benchmark::State& state) {
  std::vector<std::array<glm::vec3, 5>> cases;
  // The second entry is p1 - p0, left unnormalised, so the distance glm returns is a fraction of
  // the segment: 0.5 is its middle and 1 its end. The limit of 1 in the loop cuts the endless ray
  // down to the segment.
  for (const TriangleCase& t : Triangles())
    cases.push_back({ToGlm(t.p0), ToGlm(D3DXVECTOR3(t.p1) - t.p0), ToGlm(t.a), ToGlm(t.b), ToGlm(t.c)});
  for (auto _ : state) {
    int hits = 0;
    glm::vec2 barycentric;
    float distance = 0;
    for (const auto& t : cases)
      hits += glm::intersectRayTriangle(t[0], t[1], t[2], t[3], t[4], barycentric, distance) && distance <= 1.0f;
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(distance);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

// Each routine is registered next to its glm twin, so the two times stand together in the report.
BENCHMARK(MatrixMultiplyOurs);
BENCHMARK(MatrixMultiplyGlm);
BENCHMARK(MatrixInverseOurs);
BENCHMARK(MatrixInverseGlm);
BENCHMARK(TransformBatchOurs);
BENCHMARK(TransformBatchGlm);
BENCHMARK(FrustumPointOurs);
BENCHMARK(FrustumPointGlm);
BENCHMARK(SegmentTriangleOurs);
BENCHMARK(SegmentTriangleGlm);
