// The reads by path the skirmish makes of every ship on every script tick:
// whether "obj.<ship>" is there and its "isDestroyed", for 100 ships among
// 400 other children of "obj" (shots, effects, wrecks), "obj" changed once
// a round as a launch or a respawn changes it. Per read.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/GameTree.h"
#include "bench/LuaBench.h"
#include "core/ge_linker.h"

namespace {

constexpr int kShips = 100;

void BM_ScriptShipReads(benchmark::State& state) {
  TBenchLuaMachine lua;
  TLuaMachine& machine = *lua;
  MakeBenchGameTree();
  machine.RunCommand(
      "for i = 1, 400 do engine_AddVar('obj', 'bullet_' .. (1000000 + i), 'TGameObjectStringParam') end "
      "ships = {} for i = 1, " +
      std::to_string(kShips) +
      " do local id = 'skirmish_wing_' .. i ships[i] = 'obj.' .. id "
      "engine_AddVar('obj', id, 'TGameObjects') "
      "for k = 1, 40 do engine_AddVar('obj.' .. id, 'param' .. k, 'TGameObjectStringParam') end "
      "engine_AddVar('obj.' .. id, 'isDestroyed', 'TGameObjectStringParam') "
      "engine_SetVar('obj.' .. id .. '.isDestroyed', '0') end "
      "function readShips(round) engine_AddVar('obj', 'sfx_' .. round, 'TGameObjectStringParam') "
      "engine_DelVar('obj.sfx_' .. round) down = 0 "
      "for i = 1, table.getn(ships) do local path = ships[i] "
      "if engine_IsVar(path) == 1 and engine_GetVar(path .. '.isDestroyed') ~= '0' then down = down + 1 end end end");
  int round = 0;
  for (auto _ : state) {
    machine.RunCommand("readShips(" + std::to_string(++round % 1000) + ")");
    gDeletedObjects->Tick(0.0f);
  }
  state.SetItemsProcessed(state.iterations() * kShips * 2);
  FreeGlobalObjects();
  delete goman;
  goman = nullptr;
  gEngine->Free();
  gEngine = nullptr;
}
BENCHMARK(BM_ScriptShipReads)->Unit(benchmark::kMicrosecond);

}  // namespace
