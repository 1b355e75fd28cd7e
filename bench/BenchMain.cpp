// The benchmark program: null devices made here do not record their calls,
// so the figures time the engine rather than the record.
#include <benchmark/benchmark.h>

#include "bench/Battle.h"
#include "platform/d3d9/D3D9.h"

int main(int argc, char** argv) {
  D3D9SetCallRecordingDefault(false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // After every other benchmark: it starts the whole program.
  bench_battle::RegisterBattleBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_battle::EndBattle();
  return 0;
}
