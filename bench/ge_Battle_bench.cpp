// A battle at scale: the program's own start-up on the null device (its call
// record off), the demo's station area behind the start menu, and the demo's
// skirmish grown to 25, 50, 100 and 200 ships of the two fractions, each
// flown by its AI model, firing guns, lasers, rockets and mines, with their
// effects, the desktop ticked and drawn. One iteration is one whole frame of
// the program (TCore::Frame) at a game step of a 60 fps frame; the figure is
// the main thread's CPU time per frame. Each run starts the fight over at
// its size and lets it settle (every ship in, the first shots fired) before
// it measures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/Battle.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_objManager.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

namespace bench_battle {
namespace {

constexpr float kFrameMs = 1000.0f / 60.0f;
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

// Frames at a fixed game step: the game speed scales the wall time since the
// frame before to a 60 fps frame, so a slow frame of a loaded machine is not
// a long step.
class PacedFrames {
 public:
  PacedFrames() {
    GetPerformanceCounter(last_);
    gTiTools->clampOn = false;
  }
  ~PacedFrames() {
    gGameSpeed = 1.0f;
    gTiTools->clampOn = true;
  }
  void Frame() {
    int64_t now = 0;
    GetPerformanceCounter(now);
    const float wall = FrameMilliseconds(now - last_);
    last_ = now;
    gGameSpeed = wall > 0.0f ? kFrameMs / wall : 1.0f;
    gCore->Frame();
  }

 private:
  int64_t last_ = 0;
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

bool fired() {
  return script_GetString(
             "(function() for _, s in pairs(skirmish.ships) do if s.fired then return 1 end end "
             "return 0 end)()") == "1";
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
  PacedFrames frames;
  // Settles: every ship in and equipped (one a place each script tick), the
  // first shots fired, then five seconds of fighting; at most two minutes of game time.
  int settled = 0;
  for (int frame = 0; frame < 7200 && settled < 300; ++frame) {
    frames.Frame();
    if (settled > 0 || (frame % kSampleEvery == 0 && livingShips() >= ships * 9 / 10 && fired())) ++settled;
  }
  double living = 0.0, bullets = 0.0, units = 0.0;
  int samples = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kMeasuredFrames; ++frame) {
      frames.Frame();
      if (frame % kSampleEvery == 0) {
        state.PauseTiming();
        living += livingShips();
        bullets += bulletsOut();
        units += static_cast<double>(TBaseRenderUnit::LiveUnitCount());
        ++samples;
        state.ResumeTiming();
      }
    }
  }
  state.counters["ships"] = samples ? living / samples : 0.0;
  state.counters["bullets"] = samples ? bullets / samples : 0.0;
  state.counters["units"] = samples ? units / samples : 0.0;  // live render units, pooled ones included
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
