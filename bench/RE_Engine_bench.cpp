// The render root's CPU time per frame on the null device: a tree of 10,000
// units (100 branches of 99 leaves, every unit in the opaque pass) is sorted,
// transformed, ticked, queued into the render list, executed and cleaned, in
// the frame bracket the core runs.
#include <benchmark/benchmark.h>

#include "core/Logs.h"
#include "core/VectorLib.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/support/D3DTestSupport.h"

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
  gD3D = Direct3DCreate9Null();
  D3DPRESENT_PARAMETERS params = vesk_test::WindowedPresentParameters(64, 48, nullptr, D3DFMT_D24S8);
  gD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x24, &params, &gD3DDevice);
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
    gEngine->SmartTransform(nullptr);
    gEngine->TickTree(16.0f);
    gEngine->BeginScene();
    gEngine->RenderFrame();
    gEngine->EndScene();
    gEngine->Present();
    gRenderFrameCounter->NextFrame();
    D3D9ClearCallLog(gD3DDevice);
  }
  state.counters["units"] = kBranches * (kLeavesPerBranch + 1);
  gEngine->Free();
  gDestroyManager->Process();
  gD3DDevice->Release();
  gD3D->Release();
  gD3DDevice = nullptr;
  gD3D = nullptr;
}
BENCHMARK(BM_EngineFrame10000Units)->Unit(benchmark::kMicrosecond);

}  // namespace
