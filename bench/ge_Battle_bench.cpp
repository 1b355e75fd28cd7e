// A battle at scale: the program's own start-up on the null device (its call
// record off), the demo's station area behind the start menu, and the demo's
// skirmish grown to 25, 50, 100 and 200 ships of the two fractions, each
// flown by its AI model, firing guns, lasers, rockets and mines, with their
// effects, the desktop ticked and drawn. One iteration is one whole frame of
// the program (TCore::Frame) at a game step of a 60 fps frame; the figure is
// the main thread's CPU time per frame. Each run starts the fight over at
// its size and lets it settle before it measures: the mines the ships lay
// live two minutes, so the fight's load grows until the first ones end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/Battle.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_objManager.h"
#include "interface/IE_Tools.h"
#include "physics/PE_PhysicUnit.h"
#include "platform/PL_Files.h"
#include "platform/PL_Random.h"
#include "platform/PL_System.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

namespace bench_battle {
namespace {

constexpr float kFrameMs = 1000.0f / 60.0f;
constexpr int kSettleFrames = 7800;   // 130 s of game time
constexpr int kMeasuredFrames = 600;  // ten seconds of the fight
constexpr int kSampleEvery = 30;      // frames between counts of the living ships

std::string gFolder;
bool gStarted = false;

// A copy of the game folder (the program writes its logs and profiles
// there) with a config.bin of a 1024x768 screen; false when it cannot be made.
bool makeGameFolder() {
  namespace fs = std::filesystem;
  const std::string program = platform::ProgramFolder();
  std::string pattern = "/tmp/vesk_battle_XXXXXX";
  if (!::mkdtemp(pattern.data())) return false;
  gFolder = pattern;
  std::error_code failed;
  fs::copy(program + "data", gFolder + "/data", fs::copy_options::recursive, failed);
  if (failed) return false;
  fs::copy_file(program + "verdana.ttf", gFolder + "/verdana.ttf", failed);
  if (failed) return false;
  TConfigRecord config;
  SetDefaultConfig(config);
  config.width = 1024;
  config.height = 768;
  config.depthFormat = D3DFMT_D24S8;  // as the set-up program writes it
  if (!WriteConfigFile(gFolder + "/config.bin", config)) return false;
  // The one-copy lock is per caption.
  std::ofstream(gFolder + "/local.ini") << "win.caption = \"vesk battle " << getpid() << "\"\n";
  return true;
}

bool startProgram() {
  if (gStarted) return true;
  if (!makeGameFolder() || chdir(gFolder.c_str()) != 0) return false;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  platform::SetProgramFolder(gFolder + "/");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  platform::SetHeadless(true);
  gCore = new TCore();
  char name[] = "vesk";
  char* argv[] = {name, nullptr};
  gCore->Start(1, argv);
  gStarted = true;
  return true;
}

// Frames of a fixed game step, whatever the wall clock says, from one seed
// of every random source the fight draws from (the shared sequence and the
// flight units' own): a run plays the same fight as the run before at its
// size, however loaded the machine.
class FixedFrames {
 public:
  FixedFrames() {
    SetRandomSeed(kSeed);
    SetPhysicUnitSeed(kSeed);
    gCore->SetFixedFrameTime(kFrameMs);
  }
  ~FixedFrames() {
    gCore->SetFixedFrameTime(0.0f);
    SetPhysicUnitSeed(0);
  }
  void Frame() { gCore->Frame(); }

 private:
  static constexpr uint32_t kSeed = 37;
};

int livingShips() {
  return std::atoi(script_GetString("(function() local n = 0 for _, s in pairs(skirmish.ships) do "
                                    "if s.equipped and not s.down then n = n + 1 end end return n end)()")
                       .c_str());
}

int bulletsOut() {
  const int32_t index = goman->IndexOfClass("TGameObjectBullet");
  return index >= 0 ? goman->GetManager("TGameObjectBullet")->Pool()->GetCount() : 0;
}

// Rockets and mines out: the launched objects of "obj", as skirmish.Stop finds them.
int launchedOut() {
  return std::atoi(script_GetString("(function() local n = 0 for _, name in ipairs(loadstring('return ' .. "
                                    "engine_GetTable('obj'))()) do if string.find(name, 'bullet_', 1, true) == 1 "
                                    "then n = n + 1 end end return n end)()")
                       .c_str());
}

void BM_Battle(benchmark::State& state) {
  const int ships = static_cast<int>(state.range(0));
  if (!startProgram()) {
    state.SkipWithError("the program could not start in a copy of its folder");
    return;
  }
  // The fight starts over at this size, at once.
  gLuaMachine->RunCommand("skirmish.SetShips(" + std::to_string(ships) +
                          ") skirmish.Start() skirmish.startAt = gameTime");
  FixedFrames frames;
  // Settles for the mines' lifetime and the ships' coming in: the fight's
  // steady state, where as many mines end as are laid.
  for (int frame = 0; frame < kSettleFrames; ++frame) frames.Frame();
  double living = 0.0, bullets = 0.0, launched = 0.0, units = 0.0;
  int samples = 0;
  // Under callgrind started with --instr-atstart=no, only the measured
  // frames are counted, the counts of the fight left out.
  CALLGRIND_START_INSTRUMENTATION;
  for (auto _ : state) {
    for (int frame = 0; frame < kMeasuredFrames; ++frame) {
      frames.Frame();
      if (frame % kSampleEvery == 0) {
        state.PauseTiming();
        CALLGRIND_TOGGLE_COLLECT;
        living += livingShips();
        bullets += bulletsOut();
        launched += launchedOut();
        units += static_cast<double>(TBaseRenderUnit::LiveUnitCount());
        ++samples;
        CALLGRIND_TOGGLE_COLLECT;
        state.ResumeTiming();
      }
    }
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  state.counters["ships"] = samples ? living / samples : 0.0;
  state.counters["bullets"] = samples ? bullets / samples : 0.0;
  state.counters["launched"] = samples ? launched / samples : 0.0;  // rockets and mines out
  state.counters["units"] = samples ? units / samples : 0.0;        // live render units, pooled ones included
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations() * kMeasuredFrames));
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(kMeasuredFrames),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void RegisterBattleBenchmarks() {
  benchmark::RegisterBenchmark("BM_Battle", BM_Battle)
      ->Arg(25)
      ->Arg(50)
      ->Arg(100)
      ->Arg(200)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void EndBattle() {
  if (!gStarted) return;
  gLuaMachine->RunCommand("skirmish.Stop()");
  gCore->Shutdown();
}

}  // namespace bench_battle
