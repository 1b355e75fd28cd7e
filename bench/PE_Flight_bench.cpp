// Flight at scale: one 30 ms physics step of the game (TEnv.TickPhys) for
// 25 to 200 computer-steered ships in formations of five near two stations,
// on the null device. Every autopilot registers the others as dynamic
// obstacles, so the avoidance pass grows with the square of the count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "core/Core.h"
#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "physics/PE_PhysicUnit.h"
#include "render/RE_Counters.h"
#include "tests/physics/PE_TestWorld.h"

namespace {

TShipPhysicParams FighterParams(int32_t kind) {
  TShipPhysicParams p = vesk_test::ShipParams(kind);
  p.CollDist = 1.2f;
  p.UseInFindWay = 1;
  p.PathFinderDist = 10.0f;
  return p;
}

// The ships and stations as world objects of "obj", each with its "ph" link.
class Fleet {
 public:
  explicit Fleet(int ships) {
    InstallSubsystems();
    goman = new TObjManagersManager();
    CreateGlobalObjects();
    CreateGameVars();
    goman->createStandartManagers();
    RE_CreateCounters();
    world_ = std::make_unique<vesk_test::TestWorld>();
    vesk_test::TestUnitShape station;
    for (int i = 0; i < 4; ++i)
      station.extras.push_back(
          TPhSphere{{i < 2 ? (i == 0 ? 300.0f : -300.0f) : 0.0f, i >= 2 ? (i == 2 ? 300.0f : -300.0f) : 0.0f, 0.0f},
                    150.0f,
                    180.0f});
    add("station0", world_->Add(FighterParams(PH_KIND_BIG), {2000, 0, 0}, 400.0f, station, "station0"));
    add("station1", world_->Add(FighterParams(PH_KIND_BIG), {-2000, 0, 0}, 400.0f, station, "station1"));
    vesk_test::TestUnitShape fighter;
    fighter.extras.push_back(TPhSphere{{0, 0, 0}, 5.0f, 6.0f});
    for (int i = 0; i < ships; ++i) {
      const std::string name = "ship" + std::to_string(i);
      const int group = i / 5;
      const D3DXVECTOR3 at(-3000.0f + 60.0f * static_cast<float>(i % 5), 300.0f * static_cast<float>(group % 8),
                           200.0f * static_cast<float>(group / 8));
      TBaseRenderUnit* unit = world_->Add(FighterParams(PH_KIND_SMALL), at, 5.0f, fighter, name);
      add(name, unit);
      TNPCPhysicComponent* npc = vesk_test::TestWorld::Autopilot(unit);
      if (i % 5 == 0)
        npc->StepToPoint(D3DXVECTOR3(4000.0f, at.y, at.z), nullptr);
      else
        npc->FollowToObject("ship" + std::to_string(i - i % 5), 200.0f, true, FOLLOW_KIND_FORMATION);
    }
  }
  ~Fleet() {
    world_.reset();
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
  }

 private:
  void add(const std::string& name, TBaseRenderUnit* unit) {
    auto* node = CreateChild<TBaseGameObjectList>(name, gGameObjects);
    CreateChild<TGameObjectFreeLink>("ph", node)->setValue(vesk_test::TestWorld::Physics(unit));
  }

  std::unique_ptr<vesk_test::TestWorld> world_;
};

void BM_TickPhysFormations(benchmark::State& state) {
  const int ships = static_cast<int>(state.range(0));
  Fleet fleet(ships);
  for (auto _ : state) env->TickPhys(30.0f);
  state.counters["per_ship"] = benchmark::Counter(
      static_cast<double>(ships), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickPhysFormations)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// 400 mines waiting at their posts, a frame's physics step of each (their
// crawl after a stop at the smallest speed limit) once they have settled;
// argument 1 with the shortcut of units at rest, 0 with every tick in full.
void BM_TickMinesAtRest(benchmark::State& state) {
  const bool saved = gPhysicRestShortcut;
  gPhysicRestShortcut = state.range(0) != 0;
  {
    vesk_test::TestWorld world;
    TShipPhysicParams mine = vesk_test::ShipParams(PH_KIND_SMALL);
    mine.CurMaxVelocity = mine.MaxVelocity = 400.0f;
    mine.AccelerateTime = 0.5f;
    mine.RotateForceMultiply = 8.0f;
    mine.MaxRotateVelocity = 180.0f / 57.3f;
    mine.RollFading = 1.0f;
    mine.CollDist = 1.0f;
    for (int i = 0; i < 400; ++i) {
      const float x = static_cast<float>(i % 20), y = static_cast<float>(i / 20);
      TBaseRenderUnit* unit = world.Add(mine, {x * 150.0f, y * 150.0f, 0.0f}, 5.0f);
      vesk_test::TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(std::cos(x + y), std::sin(x * y), 0.3f));
      vesk_test::TestWorld::Autopilot(unit)->SetVelocity(nullptr, 0.0f);
    }
    for (int i = 0; i < 900; ++i) world.Tick(1000.0f / 60.0f);
    const uint64_t restBefore = gPhysicRestTicks;
    for (auto _ : state) world.Tick(1000.0f / 60.0f);
    state.counters["at_rest"] = benchmark::Counter(static_cast<double>(gPhysicRestTicks - restBefore) / 400.0,
                                                   benchmark::Counter::kAvgIterations);
  }
  gPhysicRestShortcut = saved;
}
BENCHMARK(BM_TickMinesAtRest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
