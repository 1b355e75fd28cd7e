// Effects on the null device: 10,000 live particles of three material types
// under the render root, ticked and drawn through the sprite renderers each
// frame; the counter gives the cost per 1,000 particles.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/FxWorld.h"
#include "bench/RootFrame.h"
#include "fx/FX_Particle.h"
#include "fx/FX_Templates.h"
#include "platform/PL_Random.h"
#include "render/RE_Viewport.h"

namespace {

void BM_TickAndDraw10000Particles(benchmark::State& state) {
  const bench_support::FxWorld world(
      "fx = {a = {type = 'particle', id = 'a', texture = 'fx/spark'}, "
      "b = {type = 'particle_alpha', id = 'b', texture = 'fx/smoke'}, "
      "c = {type = 'particle', id = 'c', texture = 'fx/flare'}} "
      "function GetGameTable(name) return 'a^b^c^' end",
      -300);
  const int32_t materials[3] = {FX_MATERIAL_DEFAULT, FX_MATERIAL_ALPHA, FX_MATERIAL_SMOKE_BLEND};
  for (int i = 0; i < 10000; ++i) {
    auto* particle = dynamic_cast<FXParticleClass*>(gEngine->SpawnEffect(gFXTemplates[i % 3], nullptr));
    particle->SetMaterialType(materials[i % 3]);
    particle->SetColors(0xFFFFFFFF, 0x00000000);
    particle->SetLifeTime(1e6f);
    particle->SetPosition(D3DXVECTOR3(static_cast<float>(Random() * 200 - 100),
                                      static_cast<float>(Random() * 200 - 100), static_cast<float>(Random() * 200)));
    particle->SetVelocity(D3DXVECTOR3(1, 0, 0));
  }
  for (auto _ : state) {
    bench_support::DrawRootFrame();
  }
  // Seconds per 1,000 particles a frame.
  state.counters["per_1000"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickAndDraw10000Particles)->Unit(benchmark::kMillisecond);

}  // namespace
