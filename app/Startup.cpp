/*
 * Wires the engine's subsystems together and brings the program up in one fixed order.
 * InstallSubsystems hands the core two adapter objects, one for the steps of a tick and one for
 * those of the frame, the window and the shutdown, then has the subsystems register their script
 * functions and fills the hooks between them. TCore::Start runs it early, builds the logs, Lua
 * machine, configuration, window, renderer, input, desktop and sound, and only then starts the
 * game scripts. The adapters keep no state: they read the engine's global pointers when called, so
 * they can be installed before the objects behind those pointers exist.
 */
#include "app/Startup.h"

#include <string>
#include <vector>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "camera/CE_Script.h"
#include "core/BitmapList.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ShellScript.h"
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
#include "game/ge_GameLinks.h"
#include "game/ge_Player.h"
#include "game/ge_Scene.h"
#include "game/ge_SceneObjects.h"
#include "game/ge_ShellScript.h"
#include "game/ge_Statistics.h"
#include "game/ge_WorldScript.h"
#include "interface/IE_Console.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GdiFonts.h"
#include "interface/IE_Hud.h"
#include "interface/IE_Input.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_ScriptFunctions.h"
#include "interface/IE_Tools.h"
#include "interface/IE_ViewportNodes.h"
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
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_VideoRenderer.h"
#include "sound/SE_Script.h"
#include "sound/SE_SoundEngine.h"
#include "world/WE_Environment.h"
#include "world/WE_Fog.h"

namespace {

// The tick's steps on today's engine: the game-object lists and the camera
// come with the game-object tree and the camera, the render steps with the
// render root (gCoreRender).
class TCoreTickSteps : public ICoreTickSteps {
 public:
  // Answers false while there is no desktop, in any desktop mode but the two named here, and while
  // mouseRotate is set.
  bool PlayerControlActive() override {
    return gDeskTop && (gDeskTop->mode == IMGAME || gDeskTop->mode == IMHIDEINTERFACE) && !gDeskTop->mouseRotate;
  }
  void UpdatePlayerControl() override { env->UpdatePlayerControl(); }
  void TickCreated(float dt) override { gCreatedObjects->Tick(dt); }
  void TickLinked(float dt) override { gLinkedObjects->Tick(dt); }
  void TickCreated2(float dt) override { gCreatedObjects2->Tick(dt); }
  void TickTicked(float dt) override {
    gTickedObjects->Tick(dt);
    // The census has no place in the tree; its change rates run on game time.
    if (gStatistics) gStatistics->Tick(dt);
  }
  void TickPhys(float dt) override { env->TickPhys(dt); }
  void TickPacked(float dt) override { gPackedObjects->Tick(dt); }
  void TickDeleted(float dt) override { gDeletedObjects->Tick(dt); }
  void SortRenderChildren() override {
    if (gCoreRender) gCoreRender->SortRootChildren();
  }
  // Only the yes or no is used and the unit found is dropped. TransformPlanetSystem looks it up
  // again, so no pointer to a unit is kept from one step to the next.
  bool HasPlanetSystem() override {
    TBaseRenderUnit* planetSystem = nullptr;
    return env->GetPlanetSystem(planetSystem);
  }
  void TransformPlanetSystem() override {
    TBaseRenderUnit* planetSystem = nullptr;
    // The render root is tested first, so without one the environment is not even asked.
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

// The core keeps only this object's address, so it has to live as long as the core may tick; an
// object at namespace scope does.
TCoreTickSteps gEngineTickSteps;

// The frame's, the window's and the shutdown's steps of the interface and
// the sound engine.
class TCoreProgram : public ICoreProgram {
 public:
  // The steps without a null test need their object to be there, so the frame may call them only
  // after TCore::Start has made the tools, input manager, sound engine and desktop.
  void ClampFrameTime(float& ms) override { gTiTools->ClampFrameTime(ms); }
  void UpdateInput(float ms) override { gInputDeviceManager->Update(ms); }
  void AcquireInput(bool acquire) override {
    // The window is made before the input manager, so a call between the two finds null and does
    // nothing.
    if (!gInputDeviceManager) return;
    gInputDeviceManager->AcquireMouse(acquire);
    gInputDeviceManager->AcquireKeyboard(acquire);
  }
  void TickSound(int32_t ms) override { gSoundEngine->Tick(ms); }
  bool RenderScene() override { return gDeskTop->renderScene; }
  void UpdateDesktop(int32_t ms) override { gDeskTop->Update(ms); }
  void UpdateVisibleNodes() override { gDeskTop->UpdateVisibleNodes(); }
  void DrawDesktop() override { gDeskTop->Draw(); }
  void StopSound() override {
    // A shutdown that comes before the sound engine is made finds null here.
    if (gSoundEngine) gSoundEngine->Shutdown();
  }
  void FreeFonts() override { IE_FreeFonts(); }
  void LogStatistics() override {
    if (gStatistics) gStatistics->LogData();
  }
};

TCoreProgram gEngineProgram;

// A text value of the settings table, or of "playerSettings" for the
// current save; "" while gameplay has not given the latter its parameter.
std::string settingsText(const std::string& name) {
  // This one name is looked up in the object tree; other names, such as "playerProfile", go to the
  // settings table.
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
  // Memory is read here, at the start of the step, and the destructor passes these figures on with
  // the name. The object must therefore be declared before the work it measures.
  explicit MemoryStep(std::string stepName) : name_(std::move(stepName)) { GetMemoryState(physKb_, pageFileKb_); }
  ~MemoryStep() { LogMemoryStep(physKb_, pageFileKb_, name_, nullptr); }
  // A copy would write the same step's line a second time from its own destructor.
  MemoryStep(const MemoryStep&) = delete;
  MemoryStep& operator=(const MemoryStep&) = delete;

 private:
  int64_t physKb_ = 0;
  int64_t pageFileKb_ = 0;
  std::string name_;
};

}  // namespace

void InstallSubsystems() {
  // The flag is set before the work, so a repeated or nested call returns at once. The benchmarks
  // rely on this, as their run folders call the function again for each run.
  static bool installed = false;
  if (installed) return;
  installed = true;
  gCoreTickSteps = &gEngineTickSteps;
  gCoreProgram = &gEngineProgram;
  RegisterSystemScriptFunctions();
  RegisterShellScriptFunctions();
  ge_RegisterDialogScriptFunctions();
  RE_RegisterCaptureScriptFunctions();
  RegisterLocalStringScriptFunctions();
  RegisterBitmapListScriptFunctions();
  RegisterGameTreeScriptFunctions();
  SE_RegisterScriptFunctions();
  IE_RegisterScriptFunctions();
  IE_InstallHud();
  gDustSwitch = WE_DustSwitch();
  WE_InstallEnvironment();
  FX_InstallEffects();
  CM_InstallHelpers();
  CM_InstallLuaAdapter();
  CM_InstallGameOps();
  ge_InstallSceneObjects();
  ge_InstallScene();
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
  // The desktop is made long after this hook, so it is looked up on each call. A null child or one
  // that is not a label is passed over, and the fault code is ignored.
  gCameraPointLabel = [](const std::string& text) {
    uint8_t fault = 0;
    if (!gDeskTop) return;
    if (auto* label = dynamic_cast<TLabelNode*>(gDeskTop->GetChild(fault, "feCurrentPointInd", true)))
      label->SetText(text);
  };
  // The loading screen's bar and the interface's ship previews.
  gGameLinks.UpdateLoadingBar = [] {
    if (gDeskTop) gDeskTop->UpdateLoadingBar();
  };
  gGameLinks.PreloadMesh = [](const std::string& mesh, const std::string& viewport, const std::string& kind) {
    if (gViewPortList) gViewPortList->PreloadMesh(mesh, viewport, kind);
  };
  // Like the physics and world hooks below, this drops the line when there is no console; nothing
  // is queued for later.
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
  ge_RegisterShellScriptFunctions();
  gWorldConsoleLine = [](const std::string& line) {
    if (gConsole) gConsole->AddLine(line);
  };
}

void TCore::Start(int argc, char** argv) {
  MarkMainThread();
  platform::KeepFreedMemory();
  // The Lua machine is made further down, so the registrations must not need an open one.
  InstallSubsystems();
  InstallErrorHandlers();
  platform::InstallTerminationSignals();
  // Set before CreateMainWindow, so the window's first messages already have a receiver. The
  // lambda holds this core, which must outlive the window.
  platform::SetWindowProcedure([this](platform::WindowMessage message) { WindowProc(message); });

  // The file name is joined directly to the folder, which therefore has to end in a separator.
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
  // If the record cannot be read, the switches stay as they are until LoadConfig has run.
  if (ReadConfigFile("config.bin", logSwitches) == ConfigReadResult::Ok)
    SetLogSwitches(logSwitches.logTxt != 0, logSwitches.memLog != 0);
  // The lock is taken on this folder, so the folder is made first.
  platform::CreateDirectories(LogsFolder());
  // A second copy in this folder stops before it empties the running copy's logs.
  if (!platform::AcquireFolderLock(LogsFolder())) EndAsSecondCopy("in this folder");
  ClearLogs();
  gFastLogFlushMan = new FastLogFlushManClass();
  gLogProvider = new LogProviderClass();
  WriteLog("BuildStart: " + MemoryStatusText());
  GetPerformanceCounter(startCounter_);
  EndStartIfAsked(false);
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
  EndStartIfAsked(false);
  gConsole->ExecFile("data/scripts/default.ini");
  // Run second, so where both files set the same variable the local value stands.
  gConsole->ExecFile("local.ini");
  {
    MemoryStep step("InitPaths");
    InitPaths();
  }
  gGameDialog = new TGameDialog();
  gGameDialog->SetDialogDir(gDataPath + "Dialogs/");

  LoadConfig();
  // Set again from the full record, which may differ from the early read or have only now come
  // into being.
  SetLogSwitches(gConfig.logTxt != 0, gConfig.memLog != 0);
  // The value -1 means "not set" and keeps the record's divisor; a texture_res of 2 replaces it
  // with 2.
  if (gIniVars->GetInt("texture_res") != -1) gConfig.textureSizeDivisor = gIniVars->GetInt("texture_res");
  // The setting works both ways. A value other than -1 overrides the record, so 0 gives 0 and 5
  // gives 1; at -1 the record's value is written back, so later readers of "sound" see the real
  // state.
  if (gIniVars->GetInt("sound") != -1)
    gConfig.soundOn = gIniVars->GetInt("sound") != 0 ? 1 : 0;
  else
    gIniVars->Put("sound", static_cast<int32_t>(gConfig.soundOn));
  // Scale against a 1024 x 768 layout, separately for each axis: 1920 x 1080 gives 1.875 and
  // 1.40625. The casts matter, as whole-number division would turn 800 / 1024 into 0 instead of
  // 0.78125.
  gScaleX = static_cast<float>(gConfig.width) / 1024.0f;
  gScaleY = static_cast<float>(gConfig.height) / 768.0f;
  // Both parameters must be in the table by now, and this one must really be an integer parameter,
  // since the cast is unchecked.
  static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("nozzlesEnable"))->setValue(gConfig.nozzles ? 1 : 0);
  gGameIniTable->GetObj("showBSpheres")->stringUpdate(gConfig.showBSpheres ? "1" : "0");
  CM_InitModels();
  EndStartIfAsked(false);

  {
    MemoryStep step("CreateMainWindow");
    // The title comes from the ini variables, so the ini files must have run. The renderer, input
    // and sound below all take window_.
    CreateMainWindow(gIniVars->GetText("win.caption"));
  }
  EndStartIfAsked(false);
  CE_CreateGameCameraCamera();
  {
    MemoryStep step("RE_Initialization");
    int64_t renderStart = 0;
    GetPerformanceCounter(renderStart);
    // A render root that is already set is kept. Until this point the tick steps that need one do
    // nothing.
    if (!gCoreRender) gCoreRender = RE_EngineCoreRender();
    gCoreRender->Initialize(window_);
    RE_CreateRenderManagers();
    CM_CreateBRUCacheMan();
    FX_CreateBRUMan();
    LogTime("Init render engine time", nullptr, renderStart);
  }
  EndStartIfAsked(false);
  gInputDeviceManager = new TInputDeviceManager();
  IE_InitDirectInputDevices(gInputDeviceManager, window_);
  TDeskTop::Create();
  EndStartIfAsked(false);
  {
    MemoryStep step("GameVarInit");
    CreateGameVars();
  }
  EndStartIfAsked(false);
  {
    MemoryStep step("goman.createStandartManagers");
    goman->createStandartManagers();
  }
  EndStartIfAsked(false);

  {
    MemoryStep step("SoundEngine");
    // Without a device that comes up the silent engine takes over, told once.
    gSoundEngine =
        CreateSoundEngine(gConfig.soundOn != 0, window_, [](const std::string& line) { gTiTools->ReportText(line); });
  }
  EndStartIfAsked(false);
  // A script error of the start-up is reported before the fault it leads to.
  gLuaMachine->KeepFirstError(true);
  {
    MemoryStep step("script_Init");
    script_Init();
    // Set only once script_Init has returned, so whatever looks at the flag meanwhile still sees
    // the scripts as not ready.
    gDeskTop->scriptsReady = true;
  }
  EndStartIfAsked(false);
  {
    MemoryStep step("beh_Init()");
    gLuaMachine->RunCommand("beh_Init()");
  }
  EndStartIfAsked(false);
  gGameIniTable->Load();
  // Applied after Load, so command-line values win over loaded ones. The program's name is
  // skipped: with argc 3 the list holds argv[1] and argv[2], and with argc 0 the range is empty
  // rather than reversed.
  gGameIniTable->ApplyCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  gPlayer->loadDefProfile();
  // The argument is true from here on, once the settings and the player's profile are loaded.
  EndStartIfAsked(true);
  gDeskTop->Upload();
  gDeskTop->UpdateAllNodes();
  // The settings are read once, before the first command runs, so a command that changes one of
  // them does not alter the list. The count leaves out the program's name.
  for (const std::string& command : StartCommands(argc - 1, settingsText("playerProfile"), gTiTools->GetVersion(),
                                                  settingsText("curSave"), settingsText("defaultInterface")))
    gLuaMachine->RunCommand(command);
  EndStartIfAsked(true);

  gConsole->Init();
  // One tick of zero length runs while the desktop still counts as starting; the flag is cleared
  // only afterwards.
  Tick(0.0f);
  gIeVars->Put("con.h", 100.0f);
  gDeskTop->starting = false;
  // Ends what was switched on before script_Init, late enough that the start commands and the
  // first tick are covered too.
  gLuaMachine->KeepFirstError(false);
}
