// The battle benchmark runs the whole program, which cannot be stopped and
// started again in one process: the program's main registers it after every
// other benchmark and ends the program after the run.
#pragma once

namespace bench_battle {

void RegisterBattleBenchmarks();
// Shuts the program down (the process ends) when a battle ran; returns otherwise.
void EndBattle();

}  // namespace bench_battle
