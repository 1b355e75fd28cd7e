// engine_Serv per call, as the interface scripts call it from Lua, a
// thousand calls a run of the script: a command with one result, one with an
// integer argument for the ship controller, one that upper-cases its
// argument and sets the desktop's mode, and the one-result command given 20
// more arguments (the cost of carrying them). The first call made from C++,
// without Lua's part, is the weapons panel's BM_EngineServCall.
#include <benchmark/benchmark.h>

#include <string>

#include "app/Startup.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ShipController.h"

namespace {

constexpr int kCallsPerRun = 1000;

// A Lua machine with the script functions, a desktop and a ship controller
// of its own; the previous ones back after.
class ServWorld {
 public:
  ServWorld() {
    InstallSubsystems();
    machine_.Open();
    previousMachine_ = gLuaMachine;
    previousDesk_ = gDeskTop;
    previousController_ = gShipController;
    gLuaMachine = &machine_;
    gDeskTop = desk_;
    gShipController = &controller_;
  }
  ~ServWorld() {
    gLuaMachine = previousMachine_;
    gDeskTop = previousDesk_;
    gShipController = previousController_;
    desk_->Free();
  }

  TLuaMachine machine_;

 private:
  TDeskTop* desk_ = new TDeskTop();
  TShipController controller_;
  TLuaMachine* previousMachine_ = nullptr;
  TDeskTop* previousDesk_ = nullptr;
  TShipController* previousController_ = nullptr;
};

const char* const kCalls[] = {
    "engine_Serv('DIRECTIVE', 'ISEXIST', 'x')",
    "engine_Serv('MOUSE', 'SETSENSPARAM', '3')",
    "engine_Serv('DESKTOP', 'MODE', 'imGame')",
    "engine_Serv('DIRECTIVE', 'ISEXIST', 'x', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20)",
};

void BM_EngineServFromLua(benchmark::State& state) {
  ServWorld world;
  const std::string loop = "for i = 1, " + std::to_string(kCallsPerRun) + " do " + kCalls[state.range(0)] + " end";
  for (auto _ : state) world.machine_.RunCommand(loop);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  state.SetLabel(kCalls[state.range(0)]);
}
BENCHMARK(BM_EngineServFromLua)->DenseRange(0, 3);

}  // namespace
