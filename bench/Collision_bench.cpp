// Swept-sphere queries of 200 moving units among 200 standing ones through
// the sphere trees, beside the same scene checked brute force: every
// segment against every triangle of every other unit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/VectorLib.h"
#include "models/CM_CollDetect.h"
#include "models/CM_TriangleTests.h"
#include "tests/models/CollisionFixtures.h"

namespace {

using collide_test::MakeMesh;
using collide_test::MakeSphere;
using collide_test::SpherePtr;

constexpr int kMoving = 200;
constexpr int kStanding = 200;
constexpr float kSpace = 3000;    // the units live in a cube of this side
constexpr float kHull = 100;      // half the length of a hull
constexpr int kHullSegments = 8;  // a hull is a tube of 8 × 8 quads per child sphere
constexpr float kPi = 3.14159265f;

struct Unit {
  D3DXVECTOR3 position;
  D3DXVECTOR3 motion;  // two frames of flight
  SpherePtr tree;
  std::vector<D3DXVECTOR3> triangles;   // world corners, three per triangle
  std::vector<uint32_t> cornerIndices;  // 0, 1, 2, ... over those corners
};

// A tube along x from x0 to x1 of radius r around `at`: the triangles one
// child sphere holds.
void AddTube(const D3DXVECTOR3& at, float x0, float x1, float r, std::vector<D3DXVECTOR3>& positions,
             std::vector<uint32_t>& indices) {
  for (int ring = 0; ring < kHullSegments; ++ring) {
    const float xa = x0 + (x1 - x0) * static_cast<float>(ring) / kHullSegments;
    const float xb = x0 + (x1 - x0) * static_cast<float>(ring + 1) / kHullSegments;
    for (int side = 0; side < kHullSegments; ++side) {
      const float a0 = 2 * kPi * static_cast<float>(side) / kHullSegments;
      const float a1 = 2 * kPi * static_cast<float>(side + 1) / kHullSegments;
      const auto first = static_cast<uint32_t>(positions.size());
      positions.push_back(at + D3DXVECTOR3(xa, r * std::cos(a0), r * std::sin(a0)));
      positions.push_back(at + D3DXVECTOR3(xb, r * std::cos(a0), r * std::sin(a0)));
      positions.push_back(at + D3DXVECTOR3(xb, r * std::cos(a1), r * std::sin(a1)));
      positions.push_back(at + D3DXVECTOR3(xa, r * std::cos(a1), r * std::sin(a1)));
      indices.insert(indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
    }
  }
}

struct Scene {
  std::vector<Unit> units;  // the moving ones first
  std::vector<CollisionCandidate> candidates;

  Scene() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-kSpace / 2, kSpace / 2), turn(-1, 1);
    units.resize(kMoving + kStanding);
    for (size_t i = 0; i < units.size(); ++i) {
      Unit& unit = units[i];
      unit.position = D3DXVECTOR3(place(random), place(random), place(random));
      if (i < kMoving) {
        unit.motion = D3DXVECTOR3(turn(random), turn(random), turn(random));
        Vec3Normalize(unit.motion);
        unit.motion *= 400;  // 1000 units a second over two 200 ms frames
      }
      unit.tree = MakeSphere(unit.position, kHull * 1.2f);
      unit.tree->SetMeshGeometry(new MeshGeometryClass(nullptr, "container"));
      // Two child spheres, front and back half of the hull.
      for (float side : {-1.0f, 1.0f}) {
        std::vector<D3DXVECTOR3> positions;
        std::vector<uint32_t> indices;
        AddTube(unit.position, side < 0 ? -kHull : 0, side < 0 ? 0 : kHull, 20, positions, indices);
        for (uint32_t index : indices) unit.triangles.push_back(positions[index]);
        unit.tree->AddChild(unit.position + D3DXVECTOR3(side * kHull / 2, 0, 0), kHull / 2 + 10)
            ->SetMeshGeometry(MakeMesh(positions, indices));
      }
      for (size_t k = 0; k < unit.triangles.size(); ++k) unit.cornerIndices.push_back(static_cast<uint32_t>(k));
      candidates.push_back({nullptr, unit.tree.get(), kHull * 1.2f});
    }
  }
};

Scene& SharedScene() {
  static Scene scene;
  return scene;
}

void BM_SweptSphereTrees(benchmark::State& state) {
  Scene& scene = SharedScene();
  auto* detector = new CollDetectorClass();
  const auto describe = [](TEngineObject*, CollisionCandidate&) { return false; };
  int64_t hits = 0;
  std::vector<CollisionCandidate> others;
  for (auto _ : state) {
    for (int i = 0; i < kMoving; ++i) {
      others = scene.candidates;
      others.erase(others.begin() + i);
      if (CollDataClass* record =
              detector->CheckMotion(scene.units[i].position, scene.units[i].motion, others, describe)) {
        ++hits;
        record->Free();
      }
    }
  }
  detector->Free();
  state.SetItemsProcessed(state.iterations() * kMoving);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SweptSphereTrees)->Unit(benchmark::kMicrosecond);

void BM_BruteForceAllPairs(benchmark::State& state) {
  Scene& scene = SharedScene();
  int64_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kMoving; ++i) {
      const Unit& mover = scene.units[i];
      bool hit = false;
      for (size_t j = 0; j < scene.units.size(); ++j) {
        if (static_cast<int>(j) == i) continue;
        const Unit& other = scene.units[j];
        const ColliseDetectorTriangles triangles(other.triangles.data(), nullptr, other.cornerIndices.data(),
                                                 static_cast<int32_t>(other.cornerIndices.size()), 0, 1);
        D3DVECTOR normal, point;
        hit |= triangles.Intersect(mover.position, mover.motion, normal, point);
      }
      hits += hit;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMoving);
  state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BruteForceAllPairs)->Unit(benchmark::kMicrosecond);

}  // namespace
