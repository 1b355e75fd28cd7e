// Effects on the null device: 10,000 live particles ticked and drawn through
// the sprite renderers each frame, of three material types under the render
// root and in groups under moving units; the counter gives the cost per 1,000
// particles, and the frame of an explosion of the most particles a burst makes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/FxWorld.h"
#include "bench/RootFrame.h"
#include "core/EngineObject.h"
#include "core/ge_global.h"
#include "fx/FX_Burst.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "fx/FX_Templates.h"
#include "platform/PL_Random.h"
#include "render/RE_RenderOps.h"
#include "render/RE_Viewport.h"

namespace {

// The particles reach the sprite renderers as in the game: the root makes
// them (the world puts its makers back when it goes).
void DrawParticlesAsTheGameDoes() {
  RE_InstallRenderOps();
}

void BM_TickAndDraw10000Particles(benchmark::State& state) {
  const bench_support::FxWorld world(
      "fx = {a = {type = 'particle', id = 'a', texture = 'fx/spark'}, "
      "b = {type = 'particle_alpha', id = 'b', texture = 'fx/smoke'}, "
      "c = {type = 'particle', id = 'c', texture = 'fx/flare'}} "
      "function GetGameTable(name) return 'a^b^c^' end",
      -300);
  DrawParticlesAsTheGameDoes();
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

// As a battle holds them: 200 turning units of 50 particles each, fading by
// their camera distance.
void BM_TickAndDraw10000ParticlesOn200Units(benchmark::State& state) {
  const bench_support::FxWorld world(
      "fx = {a = {type = 'particle', id = 'a', texture = 'fx/spark', ColorController = 'CameraDist', "
      "CameraDistFactor = '2'}} "
      "function GetGameTable(name) return 'a^' end",
      -300);
  DrawParticlesAsTheGameDoes();
  std::vector<TBaseRenderUnit*> units;
  for (int u = 0; u < 200; ++u) {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(unit);
    unit->SetPosition(D3DXVECTOR3(static_cast<float>(Random() * 200 - 100), static_cast<float>(Random() * 200 - 100),
                                  static_cast<float>(Random() * 200)));
    units.push_back(unit);
    for (int i = 0; i < 50; ++i) {
      auto* particle = dynamic_cast<FXParticleClass*>(unit->SpawnEffect(gFXTemplates[0], nullptr));
      particle->SetColors(0xFFFFFFFF, 0x00000000);
      particle->SetLifeTime(1e6f);
      particle->SetSize(1 + static_cast<float>(Random()));
      particle->SetPosition(D3DXVECTOR3(static_cast<float>(Random() * 10 - 5), static_cast<float>(Random() * 10 - 5),
                                        static_cast<float>(Random() * 10 - 5)));
      particle->SetVelocity(D3DXVECTOR3(1, 0, 0));
    }
  }
  float angle = 0;
  for (auto _ : state) {
    angle += 0.01f;
    for (TBaseRenderUnit* unit : units) {
      D3DXMATRIX turned;
      D3DXMatrixRotationYawPitchRoll(&turned, angle, angle * 0.5f, 0);
      const D3DXMATRIX& local = unit->LocalMatrix();
      turned._41 = local._41, turned._42 = local._42, turned._43 = local._43;
      unit->SetLocalMatrix(turned);
    }
    bench_support::DrawRootFrame();
  }
  state.counters["per_1000"] = benchmark::Counter(static_cast<double>(state.iterations()) * 10,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickAndDraw10000ParticlesOn200Units)->Unit(benchmark::kMillisecond);

}  // namespace

// The frame of an explosion: a burst of the most particles one makes
// (FXBurstClass::kMaxParticles) made and drawn in one frame, as the first
// explosion of a battle makes them; they die at the next tick and go before
// the next burst.
void BM_BurstOfTheMostParticlesMadeAndDrawn(benchmark::State& state) {
  const std::string count = std::to_string(FXBurstClass::kMaxParticles);
  const bench_support::FxWorld world(
      "fx = {spark = {type = 'particle', id = 'spark', texture = 'fx/spark'}, "
      "boom = {type = 'burst', id = 'boom', particleID = 'spark', numParticles = '" +
          count +
          "', vmin = '1', vmax = '5', MinSize = '1', MaxSize = '2', MinLifeTime = '0.001', "
          "MaxLifeTime = '0.001', color = 'FFFF8000', friction = '0'}} "
          "function GetGameTable(name) return 'spark^boom^' end",
      -300);
  DrawParticlesAsTheGameDoes();
  TBaseRenderUnit* target = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(target);
  for (auto _ : state) {
    FXSpawn({"", FXLuaText("fx", "boom", "hex"), HandleText(target), ""});
    bench_support::DrawRootFrame();
    state.PauseTiming();
    for (int frame = 0; frame < 3; ++frame) {
      bench_support::DrawRootFrame();
      gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
      gEngine->PackChildLists();
      gDestroyManager->Process();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BurstOfTheMostParticlesMadeAndDrawn)->Unit(benchmark::kMillisecond);
