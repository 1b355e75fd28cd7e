// The ships registry's walks of a battle's churning tree: 100 ships of 40
// parts (a turret and a cannon in each), 3,000 sparks under an effects group.
// Every frame 50 sparks end and 50 begin, and a shot that flies as a ship
// does joins while an older one ends, so no kept walk lasts; then the frame
// asks for the physical units and for the ship-like ones, once through the
// walk that passes over subtrees without the flags asked and once through a
// walk of every unit, side by side. Only the two walks are timed.
#include <benchmark/benchmark.h>

#include <deque>

#include "core/Logs.h"
#include "models/CM_ShipsOps.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

constexpr int kShips = 100;
constexpr int kSparks = 3000;
constexpr int kSparksPerFrame = 50;

TBaseRenderUnit* addUnit(TBaseRenderUnit* parent, uint64_t flags) {
  auto* unit = TBaseRenderUnit::Create<TBaseRenderUnit>(parent);
  unit->_Set(flags);
  parent->AddChild(unit);
  return unit;
}

// The unit before its children, every unit visited.
void collectEveryUnit(TBaseRenderUnit* unit, uint64_t mask, std::vector<TBaseRenderUnit*>& list) {
  if (unit->_Is(mask) && !unit->_Is(BRU_UNDEFINED)) list.push_back(unit);
  if (const std::vector<TBaseRenderUnit*>* children = unit->ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child) collectEveryUnit(child, mask, list);
}

std::vector<TBaseRenderUnit*> walkEveryUnit(uint64_t mask) {
  std::vector<TBaseRenderUnit*> list;
  collectEveryUnit(gEngine, mask, list);
  return list;
}

void BM_ShipsWalkChurningTree(benchmark::State& state) {
  const bool everyUnit = state.range(0) != 0;
  SetLogsFolder("/tmp/vesk_bench_logs");
  RE_CreateCounters();
  gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  for (int s = 0; s < kShips; ++s) {
    TBaseRenderUnit* ship = addUnit(gEngine, BRU_PHYSICAL | BRU_OPAQUE);
    for (int group = 0; group < 4; ++group) {
      TBaseRenderUnit* helpers = addUnit(ship, 0);
      for (int part = 0; part < 7; ++part) addUnit(helpers, BRU_OPAQUE);
    }
    TBaseRenderUnit* slot = addUnit(ship, 0);
    addUnit(addUnit(slot, BRU_TURRET), BRU_OPAQUE);
    addUnit(ship, BRU_CANNON | BRU_OPAQUE);
    for (int lamp = 0; lamp < 4; ++lamp) addUnit(ship, BRU_BLEND);
  }
  TBaseRenderUnit* effects = addUnit(gEngine, 0);
  std::deque<TBaseRenderUnit*> sparks, shots;
  for (int i = 0; i < kSparks; ++i) sparks.push_back(addUnit(effects, BRU_BLEND));
  for (int i = 0; i < 20; ++i) shots.push_back(addUnit(gEngine, BRU_PHYSICAL));
  size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the churn is the frame's, not the walks'
    for (int i = 0; i < kSparksPerFrame; ++i) {
      sparks.front()->MarkDiscarded();
      sparks.pop_front();
      sparks.push_back(addUnit(effects, BRU_BLEND));
    }
    shots.front()->MarkDiscarded();
    shots.pop_front();
    shots.push_back(addUnit(gEngine, BRU_PHYSICAL));
    gEngine->CleanChildLists();
    gDestroyManager->Process();
    state.ResumeTiming();
    for (uint64_t mask : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags})
      found += (everyUnit ? walkEveryUnit(mask) : gEngine->GetBRUListWithFlag(mask)).size();
  }
  benchmark::DoNotOptimize(found);
  state.counters["units"] = static_cast<double>(walkEveryUnit(~uint64_t{0}).size());
  gEngine->Free();
  gDestroyManager->Process();
}
BENCHMARK(BM_ShipsWalkChurningTree)->ArgName("everyUnit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
