#include "core/Core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "camera/CE_Script.h"
#include "core/AsyncObjects.h"
#include "core/BitmapList.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/SystemScript.h"
#include "core/VarList.h"
#include "core/ge_ini.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "core/ge_script.h"
#include "fx/FX_Pools.h"
#include "fx/FX_Templates.h"
#include "game/ge_Dialog.h"
#include "game/ge_Env.h"
#include "game/ge_Flight.h"
#include "game/ge_SceneObjects.h"
#include "game/ge_WorldScript.h"
#include "interface/IE_Console.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GdiFonts.h"
#include "interface/IE_Input.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_ScriptFunctions.h"
#include "interface/IE_Tools.h"
#include "models/CM_BRUCache.h"
#include "models/CM_Cursor.h"
#include "models/CM_GameOps.h"
#include "models/CM_Helpers.h"
#include "models/CM_LuaAdapter.h"
#include "models/CM_MorphedAnimation.h"
#include "models/CM_Multirole.h"
#include "models/CM_RenderScript.h"
#include "models/CM_Ship.h"
#include "models/CM_ShipsOps.h"
#include "models/CM_Startup.h"
#include "models/CM_Turret.h"
#include "models/CM_Wing.h"
#include "physics/PE_Script.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Capture.h"
#include "render/RE_VideoRenderer.h"
#include "sound/SE_Script.h"
#include "sound/SE_SoundEngine.h"
#include "world/WE_Environment.h"
#include "world/WE_Fog.h"

TCore* gCore = nullptr;
ICoreRender* gCoreRender = nullptr;
float gScaleX = 1.0f;
float gScaleY = 1.0f;

namespace {

constexpr float kPhysicsStepMs = 30.0f;
constexpr uint32_t kScriptTickMs = 100;

// The tick's steps on today's engine: the game-object lists and the camera
// come with the game-object tree and the camera, the render steps with the
// render root (gCoreRender).
class TCoreTickSteps : public ICoreTickSteps {
 public:
  void UpdatePlayerControl() override { env->UpdatePlayerControl(); }
  void TickCreated(float dt) override { gCreatedObjects->Tick(dt); }
  void TickLinked(float dt) override { gLinkedObjects->Tick(dt); }
  void TickCreated2(float dt) override { gCreatedObjects2->Tick(dt); }
  void TickTicked(float dt) override { gTickedObjects->Tick(dt); }
  void TickPhys(float dt) override { env->TickPhys(dt); }
  void TickPacked(float dt) override { gPackedObjects->Tick(dt); }
  void TickDeleted(float dt) override { gDeletedObjects->Tick(dt); }
  void SortRenderChildren() override {
    if (gCoreRender) gCoreRender->SortRootChildren();
  }
  bool HasPlanetSystem() override {
    TBaseRenderUnit* planetSystem = nullptr;
    return env->GetPlanetSystem(planetSystem);
  }
  void TransformPlanetSystem() override {
    TBaseRenderUnit* planetSystem = nullptr;
    if (gCoreRender && env->GetPlanetSystem(planetSystem)) gCoreRender->SmartTransform(planetSystem);
  }
  void TransformRenderRoot() override {
    if (gCoreRender) gCoreRender->SmartTransform(nullptr);
  }
  void TickCamera(float dt) override {
    if (gGameCamera) gGameCamera->Tick(dt);
  }
  void UpdateUpdaters(float dt) override {
    if (gCoreRender) gCoreRender->UpdateUpdaters(dt);
  }
  void TickRenderTree(float dt) override {
    if (gCoreRender) gCoreRender->TickTree(dt);
  }
  void ScriptObjTick(uint32_t ms) override { script_objTick(ms); }
};

TCoreTickSteps gEngineTickSteps;

// A step of the tick whose fault ends the program with the step's text.
template <typename Work>
void guardedStep(const char* faultText, Work&& work) {
  try {
    work();
  } catch (...) {
    ReportError(faultText, "mhl");
  }
}

// A text value of the settings table, or of "playerSettings" for the
// current save; "" while gameplay has not given the latter its parameter.
std::string settingsText(const std::string& name) {
  if (name == "curSave") {
    TBaseGameObject* curSave = FindObjByPath("playerSettings.curSave");
    return curSave ? curSave->stringValue() : std::string();
  }
  return gGameIniTable->Text(name);
}

// A start-up step's memory line in "memlog.xls", written when the step's
// scope ends.
class MemoryStep {
 public:
  explicit MemoryStep(std::string stepName) : name_(std::move(stepName)) { GetMemoryState(physKb_, pageFileKb_); }
  ~MemoryStep() { LogMemoryStep(physKb_, pageFileKb_, name_, nullptr); }
  MemoryStep(const MemoryStep&) = delete;
  MemoryStep& operator=(const MemoryStep&) = delete;

 private:
  int64_t physKb_ = 0;
  int64_t pageFileKb_ = 0;
  std::string name_;
};

}  // namespace

void InstallSubsystems() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterSystemScriptFunctions();
  ge_RegisterDialogScriptFunctions();
  RE_RegisterCaptureScriptFunctions();
  RegisterLocalStringScriptFunctions();
  RegisterBitmapListScriptFunctions();
  RegisterGameTreeScriptFunctions();
  SE_RegisterScriptFunctions();
  IE_RegisterScriptFunctions();
  gDustSwitch = WE_DustSwitch();
  WE_InstallEnvironment();
  FX_InstallEffects();
  CM_InstallHelpers();
  CM_InstallLuaAdapter();
  CM_InstallGameOps();
  ge_InstallSceneObjects();
  CM_RegisterTurretClasses();
  CM_InstallShipsRegistry();
  CM_RegisterWingClass();
  CM_InstallShips();
  CM_InstallMultirole();
  CM_InstallCursor();
  CE_InstallCamera();
  CM_RegisterRenderScriptFunctions();
  CM_RegisterMorphedAnimation();
  RE_InstallVideoRenderer();
  gCameraPointLabel = [](const std::string& text) {
    uint8_t fault = 0;
    if (!gDeskTop) return;
    if (auto* label = dynamic_cast<TLabelNode*>(gDeskTop->GetChild(fault, "feCurrentPointInd", true)))
      label->SetText(text);
  };
  gCameraConsoleLine = [](const std::string& line) {
    if (gConsole) gConsole->AddLine(line);
  };
  PE_RegisterScriptFunctions();
  PE_InstallStatistics();
  gPhysicsLinks.consoleLine = [](const std::string& line) {
    if (gConsole) gConsole->AddLine(line);
  };
  ge_InstallFlight();
  WE_InstallFog();
  ge_RegisterWorldScriptFunctions();
  gWorldConsoleLine = [](const std::string& line) {
    if (gConsole) gConsole->AddLine(line);
  };
}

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

bool AccumulateScriptTick(uint32_t& accumulator, float dt) {
  // nearbyint rounds halves to even in the default rounding mode.
  accumulator += static_cast<uint32_t>(std::nearbyint(dt));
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

void TCore::Start(int argc, char** argv) {
  MarkMainThread();
  InstallSubsystems();
  InstallErrorHandlers();
  platform::InstallTerminationSignals();
  platform::SetWindowProcedure([this](platform::WindowMessage message) { WindowProc(message); });

  fontPath_ = platform::ProgramFolder() + "verdana.ttf";
  fontAdded_ = platform::AddFontResource(fontPath_);
  IE_InitInterfaceEngine();
  // The sound device holder is made empty here; the sound engine brings it up.
  CE_CreateGameCamera();
  gSoundCore = std::make_unique<TSoundCore>();

  SetLogsFolder(platform::ProgramFolder() + "logs");
  // The record's log switches hold from the first line on, so switched-off
  // logs stay empty; the record is read whole (or the set-up run) later.
  TConfigRecord logSwitches;
  if (ReadConfigFile("config.bin", logSwitches) == ConfigReadResult::Ok)
    SetLogSwitches(logSwitches.logTxt != 0, logSwitches.memLog != 0);
  platform::CreateDirectories(LogsFolder());
  // A second copy in this folder stops before it empties the running copy's logs.
  if (!platform::AcquireFolderLock(LogsFolder())) EndAsSecondCopy("in this folder");
  ClearLogs();
  gFastLogFlushMan = new FastLogFlushManClass();
  gLogProvider = new LogProviderClass();
  WriteLog("BuildStart: " + MemoryStatusText());
  GetPerformanceCounter(startCounter_);
  // The render-unit tick manager comes with the render root.
  {
    MemoryStep step("TObjManagersManager.Create");
    goman = new TObjManagersManager();
  }
  RegisterGameSystemClass();
  CreateGlobalObjects();

  {
    MemoryStep step("LUA_Init");
    gLuaMachine = new TLuaMachine();
    gLuaMachine->Open();
  }
  gConsole->ExecFile("data/scripts/default.ini");
  gConsole->ExecFile("local.ini");
  {
    MemoryStep step("InitPaths");
    InitPaths();
  }
  gGameDialog = new TGameDialog();
  gGameDialog->SetDialogDir(gDataPath + "Dialogs/");

  LoadConfig();
  SetLogSwitches(gConfig.logTxt != 0, gConfig.memLog != 0);
  if (gIniVars->GetInt("texture_res") != -1) gConfig.textureSizeDivisor = gIniVars->GetInt("texture_res");
  if (gIniVars->GetInt("sound") != -1)
    gConfig.soundOn = gIniVars->GetInt("sound") != 0 ? 1 : 0;
  else
    gIniVars->Put("sound", static_cast<int32_t>(gConfig.soundOn));
  gScaleX = static_cast<float>(gConfig.width) / 1024.0f;
  gScaleY = static_cast<float>(gConfig.height) / 768.0f;
  static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("nozzlesEnable"))->setValue(gConfig.nozzles ? 1 : 0);
  gGameIniTable->GetObj("showBSpheres")->stringUpdate(gConfig.showBSpheres ? "1" : "0");
  CM_InitModels();

  {
    MemoryStep step("CreateMainWindow");
    CreateMainWindow(gIniVars->GetText("win.caption"));
  }
  CE_CreateGameCameraCamera();
  {
    MemoryStep step("RE_Initialization");
    int64_t renderStart = 0;
    GetPerformanceCounter(renderStart);
    if (!gCoreRender) gCoreRender = RE_EngineCoreRender();
    gCoreRender->Initialize(window_);
    RE_CreateRenderManagers();
    CM_CreateBRUCacheMan();
    FX_CreateBRUMan();
    LogTime("Init render engine time", nullptr, renderStart);
  }
  gInputDeviceManager = new TInputDeviceManager();
  IE_InitDirectInputDevices(gInputDeviceManager, window_);
  TDeskTop::Create();
  {
    MemoryStep step("GameVarInit");
    CreateGameVars();
  }
  {
    MemoryStep step("goman.createStandartManagers");
    goman->createStandartManagers();
  }

  {
    MemoryStep step("SoundEngine");
    // Without a device that comes up the silent engine takes over, told once.
    gSoundEngine =
        CreateSoundEngine(gConfig.soundOn != 0, window_, [](const std::string& line) { gTiTools->ReportText(line); });
  }
  // A script error of the start-up is reported before the fault it leads to.
  gLuaMachine->KeepFirstError(true);
  {
    MemoryStep step("script_Init");
    script_Init();
    gDeskTop->scriptsReady = true;
  }
  {
    MemoryStep step("beh_Init()");
    gLuaMachine->RunCommand("beh_Init()");
  }
  gGameIniTable->Load();
  gGameIniTable->ApplyCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  // The default profile comes with the player.
  gDeskTop->Upload();
  gDeskTop->UpdateAllNodes();
  for (const std::string& command : StartCommands(argc - 1, settingsText("playerProfile"), gTiTools->GetVersion(),
                                                  settingsText("curSave"), settingsText("defaultInterface")))
    gLuaMachine->RunCommand(command);

  gConsole->Init();
  Tick(0.0f);
  gIeVars->Put("con.h", 100.0f);
  gDeskTop->starting = false;
  gLuaMachine->KeepFirstError(false);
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
  float frameTime = FrameMilliseconds(now - startCounter_);
  startCounter_ = now;
  gTiTools->ClampFrameTime(frameTime);
  frameTime_ = frameTime * gGameSpeed;

  gInputDeviceManager->Update(frameTime_);
  Tick(frameTime_);
  gSoundEngine->Tick(static_cast<int32_t>(frameTime_));
  // Asked before each drawing step: a device let go by a fatal report is
  // never drawn through.
  auto canDraw = [] { return gCoreRender && gCoreRender->DeviceReady(); };
  if (canDraw()) {
    gCoreRender->BeginScene();
    if (gDeskTop->renderScene)
      gCoreRender->RenderFrame();
    else
      gCoreRender->ApplyRootViewport();
  }
  gDeskTop->Update(static_cast<int32_t>(frameTime_));
  gDeskTop->UpdateVisibleNodes();
  if (canDraw()) gDeskTop->Draw();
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
  ICoreTickSteps& steps = tickSteps_ ? *tickSteps_ : gEngineTickSteps;
  const bool paused = CoreIsPaused();
  if (gDeskTop && (gDeskTop->mode == IMGAME || gDeskTop->mode == IMHIDEINTERFACE) && !gDeskTop->mouseRotate)
    steps.UpdatePlayerControl();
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
  if (!paused && AccumulateScriptTick(scriptTickAccumulator_, dt)) {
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
  if (gSoundEngine) gSoundEngine->Shutdown();
  // The statistics totals come with the gameplay.
  if (gLuaMachine) gLuaMachine->RunCommand("iProfiles.Save()");
  if (gGameIniTable) gGameIniTable->Save();
  NotifyAllSubscribers(EM_SENDER_IS_DELETED, 0);
  if (gFastLogFlushMan) {
    gFastLogFlushMan->FlushAll();
    delete gFastLogFlushMan;
    gFastLogFlushMan = nullptr;
  }
  if (gCoreRender) gCoreRender->StopCapture();
  FreeAsyncObjectsMan();  // waits until none of its members is busy
  IE_FreeFonts();         // before the font file they were made from goes
  if (gDestroyManager) {
    gDestroyManager->Process();
    gDestroyManager->FreeList();
  }
  if (fontAdded_) platform::RemoveFontResource(fontPath_);
  platform::QuitVideo();
  std::exit(exitCode_);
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
    platform::MessageBox("Ошибка создания окна приложения.\rПопробуйте сменить настройки окна", "Ошибка",
                         platform::MessageIcon::Warning);
    std::exit(kFatalExitCode);
  }
  // Showing the window and giving it the focus activates it.
  WindowProc(platform::WindowMessage::Activate);
}

void TCore::WindowProc(platform::WindowMessage message) {
  switch (message) {
    case platform::WindowMessage::Destroy:
      windowActive_ = false;
      if (gInputDeviceManager) {
        gInputDeviceManager->AcquireMouse(false);
        gInputDeviceManager->AcquireKeyboard(false);
      }
      Shutdown();
    case platform::WindowMessage::Minimize:
      windowActive_ = false;
      break;
    case platform::WindowMessage::Activate:
      if (gInputDeviceManager) {
        gInputDeviceManager->AcquireMouse(true);
        gInputDeviceManager->AcquireKeyboard(true);
      }
      windowActive_ = true;
      break;
    case platform::WindowMessage::KillFocus:
      windowActive_ = false;
      if (gInputDeviceManager) {
        gInputDeviceManager->AcquireMouse(true);
        gInputDeviceManager->AcquireKeyboard(true);
      }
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
  const char* what = result == ConfigReadResult::Missing   ? "is missing"
                     : result == ConfigReadResult::Invalid ? "holds settings that cannot be played"
                                                           : "is damaged (not 562 bytes)";
  const std::string line = std::string("\"config.bin\" ") + what +
                           ": the set-up program is started to write it; start the game again once it has.";
  ReportError(line, "");
  std::fprintf(stderr, "%s\n", line.c_str());
  SetDefaultConfig();
  RunSetupAndHalt();
}

void TCore::SetDefaultConfig() {
  ::SetDefaultConfig(gConfig);
}

void TCore::RunSetupAndHalt() {
  const std::string setup = platform::ProgramFolder() + "vesk-setup";
  if (!platform::StartProgram(setup, {}))
    std::fprintf(stderr, "The set-up program %s cannot be started.\n", setup.c_str());
  std::exit(0);
}
