// Bullets on the null device among 50 still ships of one sphere each: the
// flight with its swept collision check each frame (1,000 live bullets passing
// close over the ships), and the spawn with its check of the whole flight
// against every ship (1,000 shots aimed at them). The counters give the cost
// per 1,000 bullets a frame and per 1,000 spawns. The flight runs with the
// collision broad phase and without it.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BulletBench.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Config.h"
#include "models/CM_CollDetect.h"
#include "render/RE_Updater.h"
#include "tests/fx/FXFakes.h"

namespace {

constexpr int kShips = 50;
constexpr int kBullets = 1000;

// A shot from a fixed muzzle at an aim point.
class BenchBulletConfig : public FXConfigBase, public IFXInitiator, public IFXTarget {
 public:
  TBaseRenderUnit* GetParent() override { return gEngine; }
  IDynamicTargetPosition* GetInitiatorPosition() override { return from; }
  IDynamicTargetPosition* GetTargetPosition() override { return to; }
  fx_test::FakePosition* from = new fx_test::FakePosition();
  fx_test::FakePosition* to = new fx_test::FakePosition();
};

// The world with its gun template, 50 ships on a 10 x 5 grid (100 apart) in
// the plane y = 0, and a shooter unit the shots start from.
class BulletField {
 public:
  BulletField() : world_(gridPlaces()) {
    shooter_ = TBaseRenderUnit::Create(gEngine);
    gEngine->AddChild(shooter_);
  }

  bool Ready() const { return world_.Gun() != nullptr; }
  FXBulletClass* Fire(const D3DXVECTOR3& muzzle, const D3DXVECTOR3& aim) {
    auto* config = new BenchBulletConfig();
    config->from->unit = shooter_;
    config->from->position = muzzle;
    config->to->unit = shooter_;
    config->to->position = aim;
    return dynamic_cast<FXBulletClass*>(world_.Gun()->SpawnEffect2(config));
  }
  const std::vector<TBaseRenderUnit*>& Ships() const { return world_.Ships(); }
  // The discarded bullets leave the root, the updater and memory.
  static void CleanUp() {
    gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    gEngine->PackChildLists();
    gDestroyManager->Process();
  }

 private:
  static std::vector<D3DXVECTOR3> gridPlaces() {
    std::vector<D3DXVECTOR3> places;
    for (int i = 0; i < kShips; ++i)
      places.emplace_back(static_cast<float>(i % 10) * 100, 0.0f, static_cast<float>(i / 10) * 100);
    return places;
  }

  bench_support::BulletWorld world_;
  TBaseRenderUnit* shooter_ = nullptr;
};

// 1,000 bullets fly along the grid rows 20 over the ships, at 1 unit a frame,
// so each frame sweeps every one against the ships and none leaves the field
// during the fixed run.
void BM_Fly1000BulletsAmong50Ships(benchmark::State& state) {
  CollisionBroadPhaseSetEnabled(state.range(0) != 0);
  BulletField field;
  if (!field.Ready()) {
    state.SkipWithError("no gun template");
    return;
  }
  for (int i = 0; i < kBullets; ++i) {
    const float row = static_cast<float>(i % 5) * 100;
    const D3DXVECTOR3 muzzle(-static_cast<float>(i % 200), 20, row);
    field.Fire(muzzle, muzzle + D3DXVECTOR3(100, 0, 0));
  }
  for (auto _ : state) gUpdaterManager->Update(nullptr, 20);
  state.counters["per_1000_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
    if (dynamic_cast<FXBulletClass*>(child)) child->MarkDiscarded();
  BulletField::CleanUp();
  CollisionBroadPhaseSetEnabled(true);
}
// Argument 1: the collision broad phase on; 0: every check scans every ship.
BENCHMARK(BM_Fly1000BulletsAmong50Ships)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(500);

// 1,000 shots aimed at the ships in turn from in front of the grid; the
// clean-up between rounds is not timed.
void BM_Spawn1000BulletsAmong50Ships(benchmark::State& state) {
  BulletField field;
  if (!field.Ready()) {
    state.SkipWithError("no gun template");
    return;
  }
  std::vector<FXBulletClass*> fired;
  fired.reserve(kBullets);
  for (auto _ : state) {
    for (int i = 0; i < kBullets; ++i) {
      TBaseRenderUnit* ship = field.Ships()[i % kShips];
      const D3DXVECTOR3 aim(ship->LocalMatrix()._41, 0, ship->LocalMatrix()._43);
      fired.push_back(field.Fire(D3DXVECTOR3(aim.x, 0, -200), aim));
    }
    state.PauseTiming();
    for (FXBulletClass* bullet : fired)
      if (bullet) bullet->MarkDiscarded();
    fired.clear();
    BulletField::CleanUp();
    state.ResumeTiming();
  }
  state.counters["per_1000_spawns"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Spawn1000BulletsAmong50Ships)->Unit(benchmark::kMillisecond);

}  // namespace
