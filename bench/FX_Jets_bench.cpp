// Engine jets on the null device: 1 and 200 ribbon jets whose nozzles fly
// circles at a fighter's speed under the render root, ticked and drawn each
// frame once their trails are full. The counters give the cost per 100 jets
// and the allocations a frame makes: the same for both counts while the jets
// allocate nothing in the steady state (the rest is the root frame's).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/FxWorld.h"
#include "bench/RootFrame.h"
#include "core/Core.h"
#include "core/ge_ini.h"
#include "fx/FX_Jet.h"
#include "fx/FX_Templates.h"
#include "tests/fx/FXFakes.h"

namespace {

// Every allocation of the benchmark program through the plain operator new.
std::atomic<uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// The library's temporary buffers take the nothrow form; left to the
// sanitizer's allocator, their memory came back through the free above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

constexpr float kSpeed = 200.0f, kRadius = 100.0f, kFrameMs = 16.0f;

void BM_TickAndDrawJets(benchmark::State& state) {
  const auto kJets = static_cast<int>(state.range(0));
  bench_support::FxWorld world(
      "fx = {jet = {type = 'nozzlejet', id = 'jet', texture = 'fx/jet_trail', color = 'A880C0FF', "
      "lifetime = '0.25', thickness = '0.5'}} "
      "function GetGameTable(name) return 'jet^' end",
      -400);
  gGameIniTable->GetObj("nozzlesEnable")->stringUpdate("1");
  TBaseRenderUnit* nozzle = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(nozzle);
  std::vector<fx_test::FakePosition*> carriers;
  std::vector<FXJetClass*> jets;
  for (int i = 0; i < kJets; ++i) {
    auto* jet = dynamic_cast<FXJetClass*>(gEngine->SpawnEffect(gFXTemplates[0], nullptr));
    auto* carrier = new fx_test::FakePosition();
    carrier->unit = nozzle;
    jet->SetCarrier(carrier);
    jets.push_back(jet);
    carriers.push_back(carrier);
  }
  // Each nozzle on its own circle, a little apart from the others.
  float angle = 0;
  const auto fly = [&] {
    angle += kSpeed / kRadius * kFrameMs * 0.001f;
    for (int i = 0; i < kJets; ++i) {
      const float a = angle + static_cast<float>(i) * 0.1f;
      carriers[i]->position = D3DXVECTOR3(kRadius * std::cos(a), kRadius * std::sin(a), static_cast<float>(i));
      carriers[i]->velocity = D3DXVECTOR3(-kSpeed * std::sin(a), kSpeed * std::cos(a), 0);
    }
    bench_support::DrawRootFrame();
  };
  for (int frame = 0; frame < 60; ++frame) fly();  // the trails fill, the working lists grow
  const uint64_t allocationsBefore = gAllocations.load();
  for (auto _ : state) fly();
  const uint64_t allocations = gAllocations.load() - allocationsBefore;
  // Seconds per 100 jets a frame; allocations a frame.
  state.counters["per_100"] = benchmark::Counter(static_cast<double>(state.iterations()) * kJets / 100,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  // The jets go back to their pool, which frees them with their render
  // objects while the device that holds their buffers is still there.
  for (FXJetClass* jet : jets) jet->MarkDiscarded();
  bench_support::DrawRootFrame();
  gDestroyManager->Process();
  world.FreeEffects();
}
BENCHMARK(BM_TickAndDrawJets)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
