// The render root's CPU time per frame on the null device: a tree of 10,000
// units (100 branches of 99 leaves, every unit in the opaque pass) is sorted,
// transformed, ticked, queued into the render list, executed and cleaned, in
// the frame bracket the core runs; the same tree again with its units
// scattered in memory, and its transform walk alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/RootFrame.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/support/Devices.h"

namespace {

constexpr int kBranches = 100;
constexpr int kLeavesPerBranch = 99;

bool benchEnvironment(TBaseRenderUnit*& unit) {
  unit = gEngine;
  return true;
}

void addUnit(TBaseRenderUnit* parent, float x) {
  auto* unit = TBaseRenderUnit::Create<TBaseRenderUnit>(parent);
  unit->_Set(BRU_OPAQUE);
  D3DXMATRIX local = IdentityMatrix;
  local._41 = x;
  unit->SetMatrix(local);
  parent->AddChild(unit);
}

// With `scattered`, the units are made in a shuffled order over the branches
// with other allocations between them, as a battle's units lie in memory,
// so that a walk's next unit is never the next in memory.
// With `transformOnly`, each iteration is the transform walk alone.
void engineFrame(benchmark::State& state, bool scattered, bool transformOnly = false) {
  SetLogsFolder("/tmp/vesk_bench_logs");
  vesk_test::NullDevice device(64, 48);
  if (device.Result() != S_OK) {
    state.SkipWithError("no device");
    return;
  }
  device.Install();
  RE_CreateCounters();
  gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  gEngine->CreateDrawObjects();
  RE_GetEnvironment = benchEnvironment;
  std::vector<TBaseRenderUnit*> branches;
  for (int b = 0; b < kBranches; ++b) {
    auto* branch = TBaseRenderUnit::Create<TBaseRenderUnit>(gEngine);
    branch->_Set(BRU_OPAQUE);
    gEngine->AddChild(branch);
    branches.push_back(branch);
    if (!scattered)
      for (int leaf = 0; leaf < kLeavesPerBranch; ++leaf) addUnit(branch, static_cast<float>(leaf));
  }
  std::vector<std::unique_ptr<char[]>> between;
  if (scattered) {
    std::vector<int> order;
    for (int b = 0; b < kBranches; ++b) order.insert(order.end(), kLeavesPerBranch, b);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<int> made(kBranches, 0);
    for (int b : order) {
      between.emplace_back(new char[std::uniform_int_distribution<size_t>(64, 4096)(random)]);
      addUnit(branches[b], static_cast<float>(made[b]++));
    }
  }
  for (auto _ : state) {
    if (transformOnly) {
      gEngine->SmartTransform(nullptr);
      continue;
    }
    gEngine->SortChildren();
    bench_support::DrawRootFrame();
  }
  state.counters["units"] = kBranches * (kLeavesPerBranch + 1);
  gEngine->Free();
  gDestroyManager->Process();
}

void BM_EngineFrame10000Units(benchmark::State& state) {
  engineFrame(state, false);
}
BENCHMARK(BM_EngineFrame10000Units)->Unit(benchmark::kMicrosecond);

void BM_EngineFrame10000ScatteredUnits(benchmark::State& state) {
  engineFrame(state, true);
}
BENCHMARK(BM_EngineFrame10000ScatteredUnits)->Unit(benchmark::kMicrosecond);

void BM_Transform10000ScatteredUnits(benchmark::State& state) {
  engineFrame(state, true, true);
}
BENCHMARK(BM_Transform10000ScatteredUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
