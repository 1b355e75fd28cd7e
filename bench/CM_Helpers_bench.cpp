// Helper lookup by name on a unit of 50 helpers, as turrets, nozzles and
// scripts ask for places on a ship every frame: the first, a middle one, the
// last and a missing name, each in another letter case.
#include <benchmark/benchmark.h>

#include <string>

#include "core/EngineObject.h"
#include "core/Logs.h"
#include "models/CM_Helpers.h"

namespace {

constexpr int kHelpers = 50;

void BM_GetHelperAmong50(benchmark::State& state) {
  SetLogsFolder("/tmp/vesk_bench_logs");
  CM_InstallHelpers();
  TBaseRenderUnit* ship = TBaseRenderUnit::Create(nullptr);
  ship->SetName("ship");
  for (int i = 0; i < kHelpers; ++i)
    ship->AddHelper("helper_" + std::to_string(i), D3DVECTOR{static_cast<float>(i), 0.0f, 0.0f});
  const std::string names[] = {"HELPER_0", "Helper_25", "helper_49", "HELPER_50"};
  int64_t found = 0;
  for (auto _ : state)
    for (const std::string& name : names) {
      TBaseRenderUnit* helper = nullptr;
      found += ship->GetHelper(name, helper) ? 1 : 0;
      benchmark::DoNotOptimize(helper);
    }
  if (found != 3 * static_cast<int64_t>(state.iterations())) state.SkipWithError("a helper was not found");
  state.SetItemsProcessed(state.iterations() * 4);
  ship->DiscardBRU();
  ship->Free();
  gDestroyManager->Process();
}
BENCHMARK(BM_GetHelperAmong50);

}  // namespace
