// The render root's CPU time per frame on the null device: a tree of 10,000
// units (100 branches of 99 leaves, every unit in the opaque pass) is sorted,
// transformed, ticked, queued into the render list, executed and cleaned, in
// the frame bracket the core runs.
#include <benchmark/benchmark.h>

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

void BM_EngineFrame10000Units(benchmark::State& state) {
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
  for (int b = 0; b < kBranches; ++b) {
    auto* branch = TBaseRenderUnit::Create<TBaseRenderUnit>(gEngine);
    branch->_Set(BRU_OPAQUE);
    gEngine->AddChild(branch);
    for (int leaf = 0; leaf < kLeavesPerBranch; ++leaf) addUnit(branch, static_cast<float>(leaf));
  }
  for (auto _ : state) {
    gEngine->SortChildren();
    bench_support::DrawRootFrame();
  }
  state.counters["units"] = kBranches * (kLeavesPerBranch + 1);
  gEngine->Free();
  gDestroyManager->Process();
}
BENCHMARK(BM_EngineFrame10000Units)->Unit(benchmark::kMicrosecond);

}  // namespace
