#include "core/Core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "core/AsyncObjects.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_ini.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"

TCore* gCore = nullptr;
ICoreRender* gCoreRender = nullptr;
ICoreTickSteps* gCoreTickSteps = nullptr;
ICoreProgram* gCoreProgram = nullptr;
float gScaleX = 1.0f;
float gScaleY = 1.0f;

namespace {

constexpr float kPhysicsStepMs = 30.0f;
constexpr uint32_t kScriptTickMs = 100;

// A step of a seam nothing has installed yet: skipped, told once.
void skippedStep(const char* step) {
  static std::set<std::string> told;
  if (told.insert(step).second) WriteLog(std::string("TCore: ") + step + ": not installed, step skipped");
}

// The tick while nothing is installed: every step skipped, told once.
class TNoTickSteps : public ICoreTickSteps {
 public:
  bool PlayerControlActive() override { return false; }
  void UpdatePlayerControl() override {}
  void TickCreated(float) override { skippedStep("gCoreTickSteps"); }
  void TickLinked(float) override {}
  void TickCreated2(float) override {}
  void TickTicked(float) override {}
  void TickPhys(float) override {}
  void TickPacked(float) override {}
  void TickDeleted(float) override {}
  void SortRenderChildren() override {}
  bool HasPlanetSystem() override { return false; }
  void TransformPlanetSystem() override {}
  void TransformRenderRoot() override {}
  void TickCamera(float) override {}
  void UpdateUpdaters(float) override {}
  void TickRenderTree(float) override {}
  void ScriptObjTick(uint32_t) override {}
};

TNoTickSteps gNoTickSteps;

// The frame's, the window's and the shutdown's program steps while nothing
// is installed: the scene is still drawn.
class TNoProgram : public ICoreProgram {
 public:
  void ClampFrameTime(float&) override { skippedStep("gCoreProgram.ClampFrameTime"); }
  void UpdateInput(float) override { skippedStep("gCoreProgram.UpdateInput"); }
  void AcquireInput(bool) override { skippedStep("gCoreProgram.AcquireInput"); }
  void TickSound(int32_t) override { skippedStep("gCoreProgram.TickSound"); }
  bool RenderScene() override { return true; }
  void UpdateDesktop(int32_t) override { skippedStep("gCoreProgram.UpdateDesktop"); }
  void UpdateVisibleNodes() override { skippedStep("gCoreProgram.UpdateVisibleNodes"); }
  void DrawDesktop() override { skippedStep("gCoreProgram.DrawDesktop"); }
  void StopSound() override { skippedStep("gCoreProgram.StopSound"); }
  void FreeFonts() override { skippedStep("gCoreProgram.FreeFonts"); }
  void LogStatistics() override { skippedStep("gCoreProgram.LogStatistics"); }
};

TNoProgram gNoProgram;

ICoreProgram& program() {
  return gCoreProgram ? *gCoreProgram : gNoProgram;
}

// A step of the tick whose fault ends the program with the step's text.
template <typename Work>
void guardedStep(const char* faultText, Work&& work) {
  try {
    work();
  } catch (...) {
    ReportError(faultText, "mhl");
  }
}

}  // namespace

float FrameMilliseconds(int64_t elapsedTicks) {
  float ms = static_cast<float>(static_cast<double>(elapsedTicks) * 1000.0 / platform::kPerformanceFrequency);
  return ms >= 1.0f ? ms : 1.0f;
}

std::vector<float> SplitSubSteps(float total, float stepMs, float floor, float replacement) {
  std::vector<float> steps;
  float remaining = total;
  while (remaining > stepMs) {
    steps.push_back(stepMs);
    remaining -= stepMs;
  }
  steps.push_back(remaining < floor ? replacement : remaining);
  return steps;
}

std::vector<float> PhysicsSubSteps(float dt) {
  return SplitSubSteps(dt, kPhysicsStepMs, 0.0001f, 1.0f);
}

int32_t CarryWholeMilliseconds(float ms, double& carry, bool rounded) {
  const double total = static_cast<double>(ms) + carry;
  // nearbyint rounds halves to even in the default rounding mode.
  const double whole = rounded ? std::nearbyint(total) : std::trunc(total);
  carry = total - whole;
  return static_cast<int32_t>(whole);
}

bool AccumulateScriptTick(uint32_t& accumulator, double& carry, float dt) {
  accumulator += static_cast<uint32_t>(CarryWholeMilliseconds(dt, carry, true));
  return accumulator >= kScriptTickMs;
}

std::vector<std::string> StartCommands(int argumentCount, const std::string& playerProfile, const std::string& version,
                                       const std::string& curSave, const std::string& defaultInterface) {
  std::vector<std::string> commands;
  if (argumentCount > 1) commands.push_back("iDesktop.DebugStart=1");
  commands.push_back("iProfiles.CurProfileId = " + LuaQuote(playerProfile));
  commands.push_back("iRootMenu.BuildVersion = " + LuaQuote(version));
  commands.push_back("iLoading.Open({loadgame = 1, mission = 0, id = " + LuaQuote(curSave) +
                     ", onLoad = " + LuaQuote(defaultInterface) + "})");
  return commands;
}

TCore::TCore() = default;
TCore::~TCore() {
  if (gCore == this) gCore = nullptr;
}

void TCore::SetTickSteps(ICoreTickSteps* steps) {
  tickSteps_ = steps;
}

void TCore::InstallErrorHandlers() {
  ErrorReportHandlers handlers;
  handlers.releaseDisplay = [] {
    if (gCoreRender) gCoreRender->ReleaseDevices();
  };
  handlers.yieldDisplay = [] { platform::MakeWayForMessageBox(); };
  handlers.restoreDisplay = [] { platform::ComeBackAfterMessageBox(); };
  handlers.showMessage = [](const std::string& message) {
    platform::MessageBox(message, "VESK: error message", platform::MessageIcon::Error, platform::MessageBoxOwner());
  };
  handlers.shutdown = [this] { Shutdown(kFatalExitCode); };
  handlers.takeCause = [] { return gLuaMachine ? gLuaMachine->TakeFirstError() : std::string(); };
  SetErrorReportHandlers(handlers);
}

void TCore::Run() {
  for (;;) {
    if (windowActive_) {
      Frame();
      // Without a display nothing paces the loop (no present waits for the
      // screen), so give the processor back between frames.
      if (platform::IsHeadless()) platform::Sleep(1);
    } else {
      platform::Sleep(1000);
      // Reports queued by the sound thread still get their box and halt.
      ProcessPendingErrorReports();
    }
    platform::ProcessMessages();
  }
}

void TCore::Frame() {
  ProcessPendingErrorReports();
  int64_t now = 0;
  GetPerformanceCounter(now);
  float frameTime = fixedFrameTime_ > 0.0f ? fixedFrameTime_ : FrameMilliseconds(now - startCounter_);
  startCounter_ = now;
  program().ClampFrameTime(frameTime);
  frameTime_ = frameTime * gGameSpeed;

  // The sound and the desktop count whole milliseconds; the fraction a frame
  // leaves goes to the next, so at short frames they keep the tick's time.
  const int32_t frameMs = CarryWholeMilliseconds(frameTime_, frameCarry_, false);

  program().UpdateInput(frameTime_);
  Tick(frameTime_);
  program().TickSound(frameMs);
  // Asked before each drawing step: a device let go by a fatal report is
  // never drawn through.
  auto canDraw = [] { return gCoreRender && gCoreRender->DeviceReady(); };
  if (canDraw()) {
    gCoreRender->BeginScene();
    if (program().RenderScene())
      gCoreRender->RenderFrame();
    else
      gCoreRender->ApplyRootViewport();
  }
  program().UpdateDesktop(frameMs);
  program().UpdateVisibleNodes();
  if (canDraw()) program().DrawDesktop();
  if (canDraw()) {
    gCoreRender->EndScene();
    gCoreRender->Present();
    gCoreRender->NextFrame();
  }
  gDestroyManager->Process();
}

namespace {
uint8_t gPaused = 0;  // a byte, as the interface keeps it
}  // namespace

bool CoreIsPaused() {
  return gPaused != 0;
}

void CoreSetPaused(bool paused) {
  gPaused = paused ? 1 : 0;
}

void TCore::Tick(float dt) {
  ICoreTickSteps& steps = tickSteps_ ? *tickSteps_ : gCoreTickSteps ? *gCoreTickSteps : gNoTickSteps;
  const bool paused = CoreIsPaused();
  if (steps.PlayerControlActive()) steps.UpdatePlayerControl();
  guardedStep("TCore.Tick: CreatedObjects.Tick AV", [&] { steps.TickCreated(dt); });
  guardedStep("TCore.Tick: LinkedObjects.Tick AV", [&] { steps.TickLinked(dt); });
  guardedStep("TCore.Tick: CreatedObjects2.Tick AV", [&] { steps.TickCreated2(dt); });
  if (!paused) {
    guardedStep("TCore.Tick: tickedObjects.Tick AV", [&] { steps.TickTicked(dt); });
    guardedStep("TCore.Tick: TickPhys AV", [&] {
      for (float step : PhysicsSubSteps(dt)) steps.TickPhys(step);
    });
  }
  guardedStep("TCore.Tick: PackedObjects.pack AV", [&] { steps.TickPacked(dt); });
  guardedStep("TCore.Tick: deletedObjects.Tick AV", [&] { steps.TickDeleted(dt); });
  steps.SortRenderChildren();
  if (steps.HasPlanetSystem())
    guardedStep("TCore.Tick: psys.SmartTransform AV", [&] { steps.TransformPlanetSystem(); });
  guardedStep("TCore.Tick: TEngine.SmartTransform AV", [&] { steps.TransformRenderRoot(); });
  steps.TickCamera(dt);
  guardedStep("TCore.Tick: IUpdaterTicks AV", [&] { steps.UpdateUpdaters(dt); });
  guardedStep("TCore.Tick: MakeTicks AV", [&] { steps.TickRenderTree(dt); });
  if (!paused && AccumulateScriptTick(scriptTickAccumulator_, scriptTickCarry_, dt)) {
    guardedStep("TEnv.Tick: script_objTick AV", [&] { steps.ScriptObjTick(scriptTickAccumulator_); });
    scriptTickAccumulator_ = 0;
  }
}

void TCore::Shutdown(int exitCode) {
  if (exitCode != 0) exitCode_ = exitCode;
  // A fault reported with "h" during the shutdown itself ends the process
  // here instead of starting the shutdown over.
  if (shuttingDown_) std::exit(exitCode_);
  shuttingDown_ = true;
  // The shutdown answers a pending termination request: its scripts run whole.
  platform::TakeTerminationRequest();
  program().StopSound();
  program().LogStatistics();
  if (saveAtShutdown_) {
    if (gLuaMachine) gLuaMachine->RunCommand("iProfiles.Save()");
    if (gGameIniTable) gGameIniTable->Save();
  }
  NotifyAllSubscribers(EM_SENDER_IS_DELETED, 0);
  if (gFastLogFlushMan) {
    gFastLogFlushMan->FlushAll();
    delete gFastLogFlushMan;
    gFastLogFlushMan = nullptr;
  }
  if (gCoreRender) gCoreRender->StopCapture();
  FreeAsyncObjectsMan();  // waits until none of its members is busy
  program().FreeFonts();  // before the font file they were made from goes
  if (gDestroyManager) {
    gDestroyManager->Process();
    gDestroyManager->FreeList();
  }
  if (fontAdded_) platform::RemoveFontResource(fontPath_);
  platform::QuitVideo();
  std::exit(exitCode_);
}

void TCore::EndStartIfAsked(bool settingsRead) {
  if (!platform::TakeTerminationRequest()) return;
  WriteLog("TCore.Start: asked to end, the start-up stops");
  saveAtShutdown_ = settingsRead;
  Shutdown();
}

void TCore::CreateMainWindow(const std::string& caption) {
  if (!platform::AcquireSingleInstance(caption)) EndAsSecondCopy("with the window \"" + caption + "\"");
  if (platform::IsHeadless()) {
    // A headless run asked for (no display): frames run without a window.
    windowActive_ = true;
    return;
  }
  window_ = platform::CreateMainWindow(caption, static_cast<int>(gConfig.width), static_cast<int>(gConfig.height),
                                       gConfig.fullScreen == 1);
  if (!window_) {
    ReportError("TCore.CreateMainWindow: " + platform::WindowFailureText(), "");
    // In the set-up's own words, naming what to change there.
    platform::MessageBox("The game's window of " + std::to_string(gConfig.width) + "x" +
                             std::to_string(gConfig.height) + " cannot be made (" + platform::WindowFailureText() +
                             ").\rChange the width and height with vesk-setup (--width, --height).",
                         "Error", platform::MessageIcon::Warning);
    std::exit(kFatalExitCode);
  }
  // Showing the window and giving it the focus activates it.
  WindowProc(platform::WindowMessage::Activate);
}

void TCore::WindowProc(platform::WindowMessage message) {
  switch (message) {
    case platform::WindowMessage::Destroy:
      windowActive_ = false;
      program().AcquireInput(false);
      Shutdown();
    case platform::WindowMessage::Minimize:
      windowActive_ = false;
      break;
    case platform::WindowMessage::Activate:
      program().AcquireInput(true);
      windowActive_ = true;
      break;
    case platform::WindowMessage::KillFocus:
      windowActive_ = false;
      program().AcquireInput(true);
      break;
  }
}

void TCore::EndAsSecondCopy(const std::string& where) {
  std::fprintf(stderr, "Another copy of the game runs %s: this copy ends.\n", where.c_str());
  std::exit(0);
}

void TCore::LoadConfig() {
  const ConfigReadResult result = ReadConfigFile("config.bin", gConfig);
  if (result == ConfigReadResult::Ok) return;
  // The game ends here: whoever started it learns why and what to do.
  const std::string what = result == ConfigReadResult::Missing ? "is missing"
                           : result == ConfigReadResult::Invalid
                               ? "holds settings that cannot be played: " + ConfigProblem(gConfig)
                               : "is damaged (not 562 bytes)";
  const std::string line =
      "\"config.bin\" " + what + "; the set-up program is started to write it; start the game again once it has.";
  ReportError(line, "");
  std::fprintf(stderr, "%s\n", line.c_str());
  SetDefaultConfig();
  RunSetupAndHalt(result != ConfigReadResult::Missing);
}

void TCore::SetDefaultConfig() {
  ::SetDefaultConfig(gConfig);
}

void TCore::RunSetupAndHalt(bool failed) {
  const std::string setup = platform::ProgramFolder() + "vesk-setup";
  if (!platform::StartProgram(setup, {}))
    std::fprintf(stderr, "The set-up program %s cannot be started.\n", setup.c_str());
  // A first start without config.bin is the usual way in; a bad one is a
  // failure whoever started the game learns of from the code.
  std::exit(failed ? kFatalExitCode : 0);
}
