// The command runner's own cost, a thousand commands a run: the script tick's
// text, the same every time, calling a Lua function that does next to
// nothing (/0); a read of a value through the global a, as the effects read
// their handles (/1); and commands whose texts never repeat, as a name in
// them makes them (/2).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/LuaBench.h"

namespace {

constexpr int kCommandsPerRun = 1000;

void BM_LuaCommand(benchmark::State& state) {
  TBenchLuaMachine lua;
  TLuaMachine& machine = *lua;
  machine.RunCommand("ticks = 0 function obj_Tick(ms) ticks = ticks + ms end fx = {flash = {handle = 7}}");
  const int kind = static_cast<int>(state.range(0));
  int serial = 0;
  for (auto _ : state) {
    for (int command = 0; command < kCommandsPerRun; ++command) {
      if (kind == 0)
        machine.RunCommand("obj_Tick(100)");
      else if (kind == 1)
        benchmark::DoNotOptimize(script_GetString("fx.flash.handle"));
      else
        machine.RunCommand("obj_Tick(" + std::to_string(++serial) + ")");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCommandsPerRun);
}
BENCHMARK(BM_LuaCommand)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
