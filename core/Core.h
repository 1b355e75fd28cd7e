// The program object: the start-up sequence, the endless frame loop with the
// tick order, the main window's procedure and the one shutdown routine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_WinTypes.h"
#include "platform/PL_Window.h"

class TBaseRenderUnit;

// The render root's share of the start-up, frame, tick and shutdown. The
// render core installs it in gCoreRender; until then nothing is drawn and
// these steps are skipped.
class ICoreRender {
 public:
  virtual ~ICoreRender() = default;
  // Step "RE_Initialization": render root, device, shader and material
  // managers, effect pools, draw objects, post-effect controller.
  virtual void Initialize(HWND window) = 0;
  virtual void BeginScene() = 0;
  virtual void RenderFrame() = 0;
  virtual void ApplyRootViewport() = 0;  // when the desktop switched scene rendering off
  virtual void EndScene() = 0;
  virtual void Present() = 0;
  virtual void NextFrame() = 0;  // the global render frame counter
  virtual void SortRootChildren() = 0;
  virtual void SmartTransform(TBaseRenderUnit* unit) = 0;  // nullptr: the render root
  virtual void UpdateUpdaters(float dt) = 0;
  virtual void TickTree(float dt) = 0;
  virtual void StopCapture() = 0;
  virtual void ReleaseDevices() = 0;  // before the message box of a fatal report
  virtual bool DeviceReady() = 0;     // false once the device is let go: nothing may draw
};
extern ICoreRender* gCoreRender;

// The work behind each step of the tick; TCore::Tick owns the order, the
// guards and the pause. The start-up installs the engine's in gCoreTickSteps;
// tests give a core a recorder.
class ICoreTickSteps {
 public:
  virtual ~ICoreTickSteps() = default;
  virtual bool PlayerControlActive() = 0;  // the desktop in a game mode without mouse rotation
  virtual void UpdatePlayerControl() = 0;
  virtual void TickCreated(float dt) = 0;
  virtual void TickLinked(float dt) = 0;
  virtual void TickCreated2(float dt) = 0;
  virtual void TickTicked(float dt) = 0;
  virtual void TickPhys(float dt) = 0;
  virtual void TickPacked(float dt) = 0;
  virtual void TickDeleted(float dt) = 0;
  virtual void SortRenderChildren() = 0;
  virtual bool HasPlanetSystem() = 0;
  virtual void TransformPlanetSystem() = 0;
  virtual void TransformRenderRoot() = 0;
  virtual void TickCamera(float dt) = 0;
  virtual void UpdateUpdaters(float dt) = 0;
  virtual void TickRenderTree(float dt) = 0;
  virtual void ScriptObjTick(uint32_t ms) = 0;
};
extern ICoreTickSteps* gCoreTickSteps;

// The subsystems above the core as the frame, the window procedure and the
// shutdown reach them: the interface's tools, input and desktop, and the sound
// engine. The start-up installs it in gCoreProgram; until then these steps are
// skipped, each told once in "log.txt".
class ICoreProgram {
 public:
  virtual ~ICoreProgram() = default;
  virtual void ClampFrameTime(float& ms) = 0;  // frames per second and the lag clamp
  virtual void UpdateInput(float ms) = 0;
  virtual void AcquireInput(bool acquire) = 0;  // mouse and keyboard
  virtual void TickSound(int32_t ms) = 0;
  virtual bool RenderScene() = 0;  // the desktop's scene-rendering switch
  virtual void UpdateDesktop(int32_t ms) = 0;
  virtual void UpdateVisibleNodes() = 0;
  virtual void DrawDesktop() = 0;
  virtual void StopSound() = 0;  // ends the sound thread and waits for it
  virtual void FreeFonts() = 0;
  virtual void LogStatistics() = 0;  // the census of live game objects brings its totals up to date
};
extern ICoreProgram* gCoreProgram;

// The game's pause flag. The interface sets it while it pauses the game; the
// tick, render-side animation, ships and the camera read it here, so that no
// floor below the interface has to reach up to the desktop.
bool CoreIsPaused();
void CoreSetPaused(bool paused);

// Frame time from a counter difference: milliseconds, at least 1.
float FrameMilliseconds(int64_t elapsedTicks);
// Physics sub-steps of a frame: 30 ms each, the last taking the remainder
// (a remainder below 0.0001 counts as 1 ms): 70 gives 30, 30, 10.
std::vector<float> PhysicsSubSteps(float dt);
// Cuts `total` ms into steps of `stepMs` and the remainder; a remainder below
// `floor` is replaced by `replacement`. Physics and the camera differ only there.
std::vector<float> SplitSubSteps(float total, float stepMs, float floor, float replacement);
// Whole milliseconds of a time plus the fraction `carry` left by the times
// before, cut down (or rounded, halves to even); what that leaves over goes
// back into `carry`, so the whole milliseconds of many frames sum to their
// time instead of losing (or gaining) a fraction each frame.
int32_t CarryWholeMilliseconds(float ms, double& carry, bool rounded);
// Adds dt's whole milliseconds, rounded with the carried fraction, to the
// script-tick accumulator; true when it has reached 100 ms and the script tick
// is due.
bool AccumulateScriptTick(uint32_t& accumulator, double& carry, float dt);

// The script commands that end the start-up: the debug start when the
// command line has more than one argument, then the current profile, the
// build version and the loading screen. Values go in as Lua string literals.
std::vector<std::string> StartCommands(int argumentCount, const std::string& playerProfile, const std::string& version,
                                       const std::string& curSave, const std::string& defaultInterface);

class TCore : public TEngineObject {
 public:
  TCore();
  ~TCore() override;

  // The start-up sequence, where every subsystem is made and installed: app/
  // holds it, the one floor that sees them all.
  void Start(int argc, char** argv);
  [[noreturn]] void Run();
  void Frame();
  void Tick(float dt);
  // The one orderly end of the process; does not return. A quit ends with
  // code 0; the error reporter's halt passes kFatalExitCode, which a report
  // during the shutdown keeps.
  [[noreturn]] void Shutdown(int exitCode = 0);
  static constexpr int kFatalExitCode = 1;
  // Between start-up steps: a termination request ends the game here (code
  // 0). Before the settings and profiles are read they are not written back.
  void EndStartIfAsked(bool settingsRead);
  float GetFrameTime() const { return frameTime_; }
  // Every frame then lasts `ms` before the game speed, whatever the clock
  // says, so a run can be played again step for step; 0: the clock's time.
  void SetFixedFrameTime(float ms) { fixedFrameTime_ = ms; }

  void CreateMainWindow(const std::string& caption);
  void WindowProc(platform::WindowMessage message);
  void LoadConfig();
  void SetDefaultConfig();
  [[noreturn]] void RunSetupAndHalt(bool failed);  // failed: the exit code says so
  // One copy at a time: the one that finds another's lock says so on
  // standard error (its logs are the other's) and ends with code 0.
  [[noreturn]] static void EndAsSecondCopy(const std::string& where);

  void SetTickSteps(ICoreTickSteps* steps);  // nullptr: the engine's own
  // The error reporter's display release, message box and shutdown; the
  // start-up installs them first.
  void InstallErrorHandlers();
  bool IsWindowActive() const { return windowActive_; }
  HWND Window() const { return window_; }

 private:
  int64_t startCounter_ = 0;
  float frameTime_ = 0.0f;
  float fixedFrameTime_ = 0.0f;
  uint32_t scriptTickAccumulator_ = 0;
  double scriptTickCarry_ = 0.0;  // the fraction the script tick's rounding left over
  double frameCarry_ = 0.0;       // the fraction the sound's and desktop's whole milliseconds left over
  HWND window_ = nullptr;
  bool windowActive_ = false;
  bool shuttingDown_ = false;
  bool saveAtShutdown_ = true;
  int exitCode_ = 0;
  ICoreTickSteps* tickSteps_ = nullptr;
  std::string fontPath_;
  bool fontAdded_ = false;
};

extern TCore* gCore;
extern float gScaleX;
extern float gScaleY;
