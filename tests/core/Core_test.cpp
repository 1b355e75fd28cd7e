#include "core/Core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Geometry.h"
#include "core/LuaMachine.h"
#include "core/ge_ini.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Input.h"
#include "interface/IE_RectNodes.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "sound/SE_SoundGag.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Records the steps of a tick by name.
class TickRecorder : public ICoreTickSteps {
 public:
  std::vector<std::string> steps;
  // One entry for each physics sub-step, whereas steps shows a run of sub-steps as a single
  // "phys".
  std::vector<float> physics;
  std::vector<uint32_t> scriptTicks;
  std::vector<float> created;  // the dt of each tick
  // Runs inside the created step, which lets a test act, for instance report an error, in the
  // middle of a tick.
  std::function<void()> duringCreated;
  // The name of the step that throws; empty means that none does.
  std::string faultyStep;
  bool planetSystem = false;
  bool playerControl = false;

  bool PlayerControlActive() override { return playerControl; }
  void UpdatePlayerControl() override { add("control"); }
  void TickCreated(float dt) override {
    add("created");
    created.push_back(dt);
    if (duringCreated) duringCreated();
  }
  void TickLinked(float) override { add("linked"); }
  void TickCreated2(float) override { add("created2"); }
  void TickTicked(float) override { add("ticked"); }
  void TickPhys(float dt) override {
    add("phys");
    physics.push_back(dt);
  }
  void TickPacked(float) override { add("packed"); }
  void TickDeleted(float) override { add("deleted"); }
  void SortRenderChildren() override { add("sort"); }
  bool HasPlanetSystem() override { return planetSystem; }
  void TransformPlanetSystem() override { add("psys"); }
  void TransformRenderRoot() override { add("root"); }
  void TickCamera(float) override { add("camera"); }
  void UpdateUpdaters(float) override { add("updaters"); }
  void TickRenderTree(float) override { add("render"); }
  void ScriptObjTick(uint32_t ms) override {
    add("script");
    scriptTicks.push_back(ms);
  }

 private:
  void add(const std::string& step) {
    // Repeats in a row are folded into one entry, so a tick of 100 ms with sub-steps of 30, 30, 30
    // and 10 lists "phys" once. The order of different steps is kept.
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    // Thrown after the step is recorded, so the list still shows how far the tick came.
    if (step == faultyStep) throw std::runtime_error("fault in " + step);
  }
};

class CoreTick : public ::testing::Test {
 protected:
  void SetUp() override {
    // The core is given its desktop through the global, so it is set before the core is made or
    // ticked.
    gDeskTop = &deskTop_;
    core_ = new TCore();
    core_->SetTickSteps(&recorder_);
  }
  // Members outlive TearDown, so the recorder and the desktop still exist while the core is freed.
  void TearDown() override { core_->Free(); }

  vesk_test::ErrorCapture capture_;
  TickRecorder recorder_;
  TDeskTop deskTop_;
  // Takes the old pointer when the fixture is built, before SetUp changes it. Members are
  // destroyed in reverse order, so being declared after deskTop_ means the global stops pointing
  // at that desktop before it goes.
  vesk_test::RestoreGlobals<TDeskTop*> restore_{gDeskTop};
  TCore* core_ = nullptr;
};

}  // namespace

TEST(CoreFrameTime, ShortFramesCountAsOneMillisecond) {
  EXPECT_EQ(FrameMilliseconds(0), 1.0f);
  // The argument is in counter ticks, not milliseconds: a frequency's worth of ticks is one
  // second, so a 2000th of it is 0.5 ms, which is raised to 1.
  EXPECT_EQ(FrameMilliseconds(platform::kPerformanceFrequency / 2000), 1.0f);  // 0.5 ms
  EXPECT_FLOAT_EQ(FrameMilliseconds(platform::kPerformanceFrequency / 50), 20.0f);
}

TEST(CorePhysics, SubStepsAreAtMost30MsAndTheLastTakesTheRest) {
  struct Case {
    float dt;
    std::vector<float> steps;
  };
  // No step is shorter than 1 ms. For 30.00005 the rest after the first step is 0.00005, which
  // becomes a whole 1, so the steps may add up to more than the frame.
  const Case cases[] = {{70, {30, 30, 10}},  {60, {30, 30}}, {20, {20}},
                        {30, {30}},          {0, {1}},  // the start-up tick still moves physics 1 ms
                        {30.00005f, {30, 1}}};
  for (const Case& c : cases) {
    std::vector<float> steps = PhysicsSubSteps(c.dt);
    ASSERT_EQ(steps.size(), c.steps.size()) << c.dt;
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], c.steps[i], 1e-3) << c.dt;
  }
}

TEST(CoreScriptTick, AccumulatesRoundedMillisecondsCarryingWhatTheRoundingLeft) {
  // 17, 16, 17, 16, 17, 17: six frames of 16.6 ms make the 100 ms they last.
  uint32_t accumulator = 0;
  // Holds what rounding left over, and may be negative: 16.6 counts as 17 and leaves -0.4, so the
  // next frame is 16.2, counts as 16 and leaves 0.2.
  double carry = 0.0;
  int frames = 0;
  while (!AccumulateScriptTick(accumulator, carry, 16.6f)) ++frames;
  // The call that reaches 100 returns true and ends the loop without being counted, hence the one
  // added.
  EXPECT_EQ(frames + 1, 6);
  EXPECT_EQ(accumulator, 100u);

  struct Case {
    std::vector<float> dts;
    uint32_t added;
  };
  // The rows of several frames show the carry at work: 1.5 counts as 2 and leaves -0.5, the next
  // 1.5 is then 1.0, and the sum is 3. Rounded apart, the two would make 4.
  const Case cases[] = {{{0.5f}, 0},       {{1.5f}, 2},
                        {{2.5f}, 2},       {{3.49f}, 3},  // halves to even
                        {{1.5f, 1.5f}, 3}, {{0.5f, 0.5f, 0.5f, 0.5f}, 2}};
  for (const Case& c : cases) {
    uint32_t sum = 0;
    double rest = 0.0;
    for (float dt : c.dts) AccumulateScriptTick(sum, rest, dt);
    EXPECT_EQ(sum, c.added) << c.dts.size() << " x " << c.dts[0];
  }
}

TEST_F(CoreTick, RunsTheStepsInOrder) {
  recorder_.playerControl = true;
  recorder_.planetSystem = true;
  // 100 ms is just enough for the script tick to come due within this one call, so the last step
  // is seen too.
  core_->Tick(100.0f);
  EXPECT_EQ(recorder_.steps,
            (std::vector<std::string>{"control", "created", "linked", "created2", "ticked", "phys", "packed", "deleted",
                                      "sort", "psys", "root", "camera", "updaters", "render", "script"}));
  EXPECT_EQ(recorder_.scriptTicks, std::vector<uint32_t>{100});
  EXPECT_EQ(recorder_.physics, (std::vector<float>{30, 30, 30, 10}));
}

TEST_F(CoreTick, PausedTickSkipsTickedPhysicsAndScripts) {
  // The 150 ms below are more than the 100 ms a script tick waits for, so its absence comes from
  // the pause and not from too short a time.
  deskTop_.SetPaused(true);
  core_->Tick(150.0f);
  // "control" and "psys" are missing for another reason than the pause: the recorder's two
  // switches for them are off by default.
  EXPECT_EQ(recorder_.steps, (std::vector<std::string>{"created", "linked", "created2", "packed", "deleted", "sort",
                                                       "root", "camera", "updaters", "render"}));
  // Paused time does not count towards the script tick.
  deskTop_.SetPaused(false);
  core_->Tick(50.0f);
  EXPECT_TRUE(recorder_.scriptTicks.empty());
}

TEST_F(CoreTick, AFaultInAGuardedStepIsReportedWithTheStepsText) {
  struct Case {
    const char* step;
    const char* message;
  };
  const Case cases[] = {{"created", "TCore.Tick: CreatedObjects.Tick AV"},
                        {"phys", "TCore.Tick: TickPhys AV"},
                        {"deleted", "TCore.Tick: deletedObjects.Tick AV"},
                        {"render", "TCore.Tick: MakeTicks AV"},
                        {"script", "TEnv.Tick: script_objTick AV"}};
  for (const Case& c : cases) {
    recorder_.faultyStep = c.step;
    // 200 ms makes the script tick due in this same call; with less than 100 the "script" row
    // might not reach its faulty step. The earlier rows leave the tick by exception before that
    // point.
    EXPECT_THROW(core_->Tick(200.0f), vesk_test::ReportedFatal) << c.step;
    EXPECT_EQ(capture_.LastMessage(), c.message);
  }
  // The report goes to the log file as well as to the handler. The log gathers the rows, so this
  // searches it and does not compare the whole.
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TCore.Tick: TickPhys AV"), std::string::npos);
}

TEST_F(CoreTick, WindowMessagesSetTheActiveFlag) {
  // The flag follows the last message: Activate sets it, and both Minimize and KillFocus clear it.
  // The second Activate is needed so that KillFocus has something to clear.
  core_->WindowProc(platform::WindowMessage::Activate);
  EXPECT_TRUE(core_->IsWindowActive());
  core_->WindowProc(platform::WindowMessage::Minimize);
  EXPECT_FALSE(core_->IsWindowActive());
  core_->WindowProc(platform::WindowMessage::Activate);
  core_->WindowProc(platform::WindowMessage::KillFocus);
  EXPECT_FALSE(core_->IsWindowActive());
}

TEST(CoreStartCommands, DebugStartComesFirstWithTwoArgumentsOrMore) {
  for (int arguments : {0, 1, 2, 3}) {
    std::vector<std::string> commands = StartCommands(arguments, "p", "v", "s", "i");
    ASSERT_EQ(commands.size(), arguments > 1 ? 4u : 3u);
    // Checked in both directions: with 0 or 1 arguments the first command must be something else.
    EXPECT_EQ(commands.front() == "iDesktop.DebugStart=1", arguments > 1);
    EXPECT_EQ(commands.back(), "iLoading.Open({loadgame = 1, mission = 0, id = \"s\", onLoad = \"i\"})");
  }
}

TEST(CoreStartCommands, ValuesArriveInTheScriptsUnchanged) {
  vesk_test::ErrorCapture capture;
  TLuaMachine machine;
  machine.Open();
  gLuaMachine = &machine;
  machine.RunCommand("iProfiles = {} iRootMenu = {} iLoading = {Open = function(p) opened = p end}");
  // Quotes, a backslash and a line break, then text that would close a Lua string and call os.exit
  // if the value were pasted in unescaped.
  const std::string profile = "pilot \"ace\" \\ 1\n\"); os.exit(3) --";
  for (const std::string& command : StartCommands(0, profile, "1.0", "save\\2", "menu\"")) machine.RunCommand(command);
  EXPECT_EQ(script_GetString("iProfiles.CurProfileId"), profile);
  EXPECT_EQ(script_GetString("iRootMenu.BuildVersion"), "1.0");
  EXPECT_EQ(script_GetString("opened.id"), "save\\2");
  EXPECT_EQ(script_GetString("opened.onLoad"), "menu\"");
  // The text is evaluated as an expression: 1 + 0 covers both numbers in one check.
  EXPECT_EQ(script_GetString("opened.loadgame + opened.mission"), "1");
  // The machine is a local of this test, so the global must let go of it before it is destroyed.
  gLuaMachine = nullptr;
}

namespace {

// The sound engine's tick as the frame calls it.
class RecordingSound : public TSoundGag {
 public:
  void Tick(int32_t ms) override { ticks.push_back(ms); }
  // Goes to standard error because the death tests match the child process's output there.
  void Shutdown() override { std::fprintf(stderr, "sound stopped\n"); }
  std::vector<int32_t> ticks;
};

// A core running whole frames: its own desktop, tools, input and sound, and,
// when asked, the render root on the null device behind the core's seam.
class CoreFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    wasHeadless_ = platform::IsHeadless();
    platform::SetHeadless(true);
    gDeskTop = &deskTop_;
    gTiTools = &tools_;
    gInputDeviceManager = &input_;
    // Frames run without drawing until a test calls startRender.
    gCoreRender = nullptr;
    auto sound = std::make_unique<RecordingSound>();
    // The plain pointer is taken before ownership moves to the global. It is valid until TearDown
    // puts the previous engine back, which destroys this one.
    sound_ = sound.get();
    previousSound_ = std::exchange(gSoundEngine, std::move(sound));
    core_ = new TCore();
    core_->SetTickSteps(&recorder_);
  }
  void TearDown() override {
    // Does nothing if rendering was never started or has already been stopped, so a test may stop
    // it by itself.
    stopRender();
    core_->Free();
    gSoundEngine = std::move(previousSound_);
    platform::SetHeadless(wasHeadless_);
  }

  // The render root and its device as the start-up makes them; the test
  // keeps its own hold on the device to read its calls after a release.
  void startRender() {
    SetDefaultConfig(gConfig);
    gConfig.depthFormat = D3DFMT_D24S8;
    previousProjection_ = GetDeviceProjection();
    gCoreRender = RE_EngineCoreRender();
    gCoreRender->Initialize(nullptr);
    ASSERT_NE(gD3DDevice, nullptr);
    device_ = gD3DDevice;
    direct3D_ = gD3D;
    // A second reference on both objects. A fatal report lets go of the engine's own, and the call
    // log must still be readable after that.
    device_->AddRef();
    direct3D_->AddRef();
    // Drops the calls made during start-up, so the log holds what the test causes.
    D3D9ClearCallLog(device_);
  }
  void stopRender() {
    // device_ doubles as the sign that rendering was started; it is cleared below.
    if (!device_) return;
    // The engine is freed and the destroy queue processed first, then the caches are emptied, and
    // the device goes last, so whatever holds device resources can give them back while it exists.
    gEngine->Free();
    gDestroyManager->Process();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    // Null here when a fatal report already released the device. The fixture's own reference is
    // separate and is released below in either case.
    if (gD3DDevice) gD3DDevice->Release();
    if (gD3D) gD3D->Release();
    gD3DDevice = nullptr;
    gD3D = nullptr;
    device_->Release();
    direct3D_->Release();
    device_ = nullptr;
    direct3D_ = nullptr;
    gCoreRender = nullptr;
    SetDeviceProjection(previousProjection_);
  }
  // The core's own reporter, with the box recorded and the shutdown thrown.
  void installCoreReporter() {
    core_->InstallErrorHandlers();
    // Reads back what the core has just installed and replaces two handlers, so the rest of the
    // core's own reporting is still what runs. The shutdown handler throws because a real one
    // would end the test process.
    ErrorReportHandlers handlers = GetErrorReportHandlers();
    handlers.showMessage = [this](const std::string& message) { boxes_.push_back(message); };
    handlers.shutdown = [] { throw vesk_test::ReportedFatal("halt"); };
    SetErrorReportHandlers(handlers);
  }
  std::vector<std::string> deviceCalls(const std::vector<std::string>& names) const {
    std::vector<std::string> kept;
    for (const std::string& call : D3D9CallLog(device_))
      for (const std::string& name : names)
        if (call.rfind(name + "(", 0) == 0) kept.push_back(call);
    return kept;
  }

  vesk_test::ErrorCapture capture_;
  TickRecorder recorder_;
  TDeskTop deskTop_;
  TiTools tools_;
  TInputDeviceManager input_;
  // Put back before the test's own desktop, tools and input go.
  vesk_test::RestoreGlobals<TConfigRecord, float, TDeskTop*, TiTools*, TInputDeviceManager*, ICoreRender*> restore_{
      gConfig, gGameSpeed, gDeskTop, gTiTools, gInputDeviceManager, gCoreRender};
  RecordingSound* sound_ = nullptr;
  TCore* core_ = nullptr;
  std::vector<std::string> boxes_;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3D9* direct3D_ = nullptr;

 private:
  IDeviceProjection* previousProjection_ = nullptr;
  std::unique_ptr<ISoundEngine> previousSound_;
  bool wasHeadless_ = false;
};

}  // namespace

TEST_F(CoreFrame, FrameTimeIsClampedThenScaledAndTheSoundTickGetsItsWholeMilliseconds) {
  struct Case {
    bool clampOn;
    float gameSpeed;
    float tickMs;  // with the clamp off: at least this
    int32_t soundMs;
    std::vector<float> physics;
  };
  // With a lag limit of 10, the 25 ms slept are cut to 10 and then multiplied by the speed: 0.2
  // gives 2 and 3.0 gives 30. Scaling before the cut would give 5 and 10 or so.
  const Case cases[] = {
      {true, 1.0f, 10.0f, 10, {10.0f}}, {true, 0.2f, 2.0f, 2, {2.0f}}, {true, 3.0f, 30.0f, 30, {30.0f}},
      {true, 0.0f, 0.0f, 0, {1.0f}},  // a stopped game still moves physics 1 ms a frame
      {false, 1.0f, 25.0f, -1, {}},   // no clamp while a video plays
  };
  tools_.maxLag = 10;
  for (const Case& c : cases) {
    tools_.clampOn = c.clampOn;
    gGameSpeed = c.gameSpeed;
    core_->Frame();  // the frame before sets the start of the measured one
    // Assigns into the same object, so the core's pointer to it stays good. It also drops what the
    // unmeasured frame recorded.
    recorder_ = TickRecorder();
    sound_->ticks.clear();
    // Longer than the lag limit of 10, so the clamp has something to cut.
    platform::Sleep(25);
    core_->Frame();
    ASSERT_EQ(recorder_.created.size(), 1u);
    ASSERT_EQ(sound_->ticks.size(), 1u);
    if (c.clampOn) {
      EXPECT_FLOAT_EQ(recorder_.created[0], c.tickMs) << c.gameSpeed;
      EXPECT_FLOAT_EQ(core_->GetFrameTime(), c.tickMs) << c.gameSpeed;
      EXPECT_EQ(sound_->ticks[0], c.soundMs) << c.gameSpeed;
      EXPECT_EQ(recorder_.physics, c.physics) << c.gameSpeed;
    } else {
      EXPECT_GE(recorder_.created[0], c.tickMs);
      // Its whole milliseconds, with the fraction the frame before left.
      EXPECT_GE(sound_->ticks[0], static_cast<int32_t>(recorder_.created[0]));
      // A fraction carried over from the frame before can complete one more millisecond, hence the
      // range and not a single value.
      EXPECT_LE(sound_->ticks[0], static_cast<int32_t>(recorder_.created[0]) + 1);
    }
  }
}

TEST_F(CoreFrame, AtOneAndAHalfMillisecondsAFadeOfASecondEndsWithASecondOfScriptTime) {
  // Each frame (measured at 1 ms at least) is cut to a 1 ms lag and played
  // at 1.5 times: frames of 1.5 ms.
  tools_.clampOn = true;
  tools_.maxLag = 1;
  gGameSpeed = 1.5f;
  auto* panel = new TOpacityNode();
  panel->SetParent(&deskTop_);
  deskTop_.AddChild(panel, false);
  panel->SetProperty("ALPHATIME", "1000");
  panel->SetVisible(false);
  panel->FadeIn();
  int frames = 0;
  // The limit of 2000 ends the loop if the fade never does; the count below then fails the test.
  for (; panel->IsFading() && frames < 2000; ++frames) core_->Frame();
  // 1000 / 1.5 = 666.67, so 667 frames are needed, and together they last 1000.5 ms.
  EXPECT_EQ(frames, 667) << "1,000 ms of frames of 1.5 ms";
  uint32_t scriptMs = 0;
  for (uint32_t ms : recorder_.scriptTicks) scriptMs += ms;
  // Up to 100 ms may still wait in the accumulator when the fade ends, so the sum can fall short
  // of 1000 by that much.
  EXPECT_GT(scriptMs, 900u) << "the script tick runs every 100 ms of the same time";
  EXPECT_LE(scriptMs, 1001u);
  int32_t soundMs = 0;
  for (int32_t ms : sound_->ticks) soundMs += ms;
  // The whole part of 1000.5. Cutting each frame of 1.5 to 1 without a carry would give 667.
  EXPECT_EQ(soundMs, 1000);
  panel->Free();
}

TEST_F(CoreFrame, AReportThatGoesOnKeepsTheDeviceAndTheGameDrawsOn) {
  startRender();
  installCoreReporter();
  // What a script asking for a missing dialog file reports.
  recorder_.duringCreated = [] { ReportError("TGameDialog.LoadDialog: file not found: Dialogs/none.dlg", "ml"); };
  // The report is raised during this frame's tick, yet the frame must go on to draw and present.
  core_->Frame();
  recorder_.duringCreated = nullptr;
  core_->Frame();
  EXPECT_EQ(boxes_, std::vector<std::string>{"TGameDialog.LoadDialog: file not found: Dialogs/none.dlg"});
  EXPECT_EQ(gD3DDevice, device_);
  // Two complete pairs: the frame with the report and the one after it both begin and end their
  // scene.
  EXPECT_EQ(deviceCalls({"BeginScene", "EndScene"}),
            (std::vector<std::string>{"BeginScene()", "EndScene()", "BeginScene()", "EndScene()"}));
  EXPECT_EQ(deviceCalls({"Present"}).size(), 2u);
  // Compared as a whole: any further logged error, such as one from a device call, would make the
  // text longer.
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "TGameDialog.LoadDialog: file not found: Dialogs/none.dlg\r\n")
      << "no call refused by the device";
}

TEST_F(CoreFrame, AFatalReportLetsTheDeviceGoEndingOnlyABegunSceneAndNothingDrawsAfter) {
  for (bool sceneBegun : {false, true}) {
    startRender();
    installCoreReporter();
    if (sceneBegun) gCoreRender->BeginScene();
    // Cleared after the scene is begun, so in both rounds the log can hold only what the report
    // causes.
    D3D9ClearCallLog(device_);
    // The "h" marks a report that halts: "mhl" reaches the shutdown handler, which throws here,
    // whereas "ml" in the test above returned to its caller.
    EXPECT_THROW(ReportError("fatal", "mhl"), vesk_test::ReportedFatal);
    EXPECT_EQ(gD3DDevice, nullptr);
    // Read through the fixture's own reference, since the global is already null. EndScene may
    // appear only in the round that began a scene.
    EXPECT_EQ(D3D9CallLog(device_), sceneBegun ? std::vector<std::string>{"EndScene()"} : std::vector<std::string>{})
        << sceneBegun;

    // Were the halt to return, the frames after it run without drawing.
    const std::vector<std::string> callsBefore = D3D9CallLog(device_);
    recorder_ = TickRecorder();
    core_->Frame();
    // The tick still runs once without a device; only the drawing is left out.
    EXPECT_EQ(recorder_.created.size(), 1u);
    EXPECT_EQ(D3D9CallLog(device_), callsBefore) << "nothing drawn through the let-go device";
    const std::string errors = capture_.ReadLog("errlog.txt");
    EXPECT_EQ(errors.find("fatal\r\n"), 0u) << errors;
    EXPECT_EQ(errors.find("EndScene"), std::string::npos) << errors;
    // The next round starts from a fresh device and an empty log.
    stopRender();
    ClearLogs();
  }
}

namespace {

// Writes each shutdown step it sees to standard error, with whether the
// engine's fast log is on disk yet.
bool engineLogWritten() {
  return std::filesystem::exists(LogsFolder() + "/engine_log.xls");
}

class ShutdownWatcher : public TEngineObject {
 public:
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
    // Writes the message number as received; the shutdown test expects 3.
    std::fprintf(stderr, "told %d, engine log %d\n", msg, engineLogWritten() ? 1 : 0);
    TEngineObject::Message(sender, msg, param);
  }
};

class ReleasedObject : public TEngineObject {
 public:
  // The line shows that an object released but not yet destroyed is still freed by the shutdown.
  void Free() override {
    std::fprintf(stderr, "released object freed\n");
    TEngineObject::Free();
  }
};

// A renderer that draws nothing and reports no device. Its one visible act is the line it writes
// when capture is stopped, which places that step among the others.
class CaptureRender : public ICoreRender {
 public:
  void Initialize(HWND) override {}
  void BeginScene() override {}
  void RenderFrame() override {}
  void ApplyRootViewport() override {}
  void EndScene() override {}
  void Present() override {}
  void NextFrame() override {}
  void SortRootChildren() override {}
  void SmartTransform(TBaseRenderUnit*) override {}
  void UpdateUpdaters(float) override {}
  void TickTree(float) override {}
  void StopCapture() override { std::fprintf(stderr, "capture stopped, engine log %d\n", engineLogWritten() ? 1 : 0); }
  void ReleaseDevices() override {}
  bool DeviceReady() override { return false; }
};

// The running core's shutdown, reached by `end` (a quit, or a fatal report
// through the core's own error handlers); `profilesSave` is the script's save.
[[noreturn]] void shutDownARunningCore(const std::function<void(TCore*)>& end,
                                       const char* profilesSave = "io.stderr:write('iProfiles.Save\\n')") {
  platform::SetHeadless(true);  // message boxes go to standard error
  SetLogsFolder(vesk_test::MakeTempFolder());
  gSoundEngine = std::make_unique<RecordingSound>();
  // Static, like the log and the renderer below: these are reached through engine globals while
  // the process is ending, and so must not go with this function's frame.
  static TLuaMachine machine;
  machine.Open();
  gLuaMachine = &machine;
  // profilesSave is pasted in as the body of the function, so a caller can make the save itself
  // fail.
  machine.RunCommand(std::string("iProfiles = {Save = function() ") + profilesSave + " end}");
  gGameIniTable = nullptr;  // no settings file from a test
  gFastLogFlushMan = new FastLogFlushManClass();
  static FastLogClass engineLog("engine_log.xls");
  static CaptureRender render;
  gCoreRender = &render;
  auto* core = new TCore();
  core->AddSubscriber(new ShutdownWatcher());
  (new ReleasedObject())->Release();
  end(core);
  // A code that no test expects, so an end that wrongly comes back here cannot pass as a quit (0)
  // or a failure (1).
  std::_Exit(99);  // the end returned
}

}  // namespace

TEST(CoreShutdownDeathTest, StepsRunInOrderAndTheProcessEndsWithCodeZero) {
  // In this style the child starts the program anew and runs this test from its beginning, which
  // does not depend on threads the parent may have running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern fixes the order. The two "engine log" numbers show that the fast log is written
  // after the subscribers are told and before capture is stopped.
  EXPECT_EXIT(shutDownARunningCore([](TCore* core) { core->Shutdown(); }), ::testing::ExitedWithCode(0),
              "sound stopped\n.*iProfiles.Save\n.*told 3, engine log 0\n.*capture stopped, engine log 1\n.*"
              "released object freed\n");
}

// A fatal report ends the program through the same shutdown, but not as a
// quit does: the process's code tells whoever started it that it failed,
// also when the report comes while the shutdown runs.
TEST(CoreShutdownDeathTest, AFatalReportShutsDownWithANonZeroCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shutDownARunningCore([](TCore* core) {
                core->InstallErrorHandlers();
                ReportError("fatal fault", "mhl");
              }),
              ::testing::ExitedWithCode(1),
              "fatal fault\n.*sound stopped\n.*iProfiles.Save\n.*released object freed\n");
  // The save asks for a variable that does not exist, so the fatal report comes in the middle of
  // an ordinary shutdown. "sound stopped" ahead of it shows that the shutdown had begun, and the
  // code must be 1 although a quit was under way.
  EXPECT_EXIT(shutDownARunningCore(
                  [](TCore* core) {
                    core->InstallErrorHandlers();
                    core->Shutdown();
                  },
                  "engine_GetVar('no.such.variable')"),
              ::testing::ExitedWithCode(1), "sound stopped\n.*no.such.variable");
}

// Only a headless run asked for (SDL's dummy video driver, as the tests use)
// goes on without a window; a run that finds no display says so and stops.
TEST(CoreMainWindowDeathTest, WithoutADisplayOnlyAHeadlessRunAskedForGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool dummyDriver : {false, true}) {
    // The block runs in the child process, so the changed environment and the headless switch do
    // not reach the other tests. Headless is switched off first, leaving InitVideo to decide from
    // the environment.
    EXPECT_EXIT(
        {
          ::unsetenv("DISPLAY");
          ::unsetenv("WAYLAND_DISPLAY");
          if (dummyDriver)
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
          else
            ::unsetenv("SDL_VIDEODRIVER");
          platform::SetHeadless(false);
          platform::InitVideo();
          SetLogsFolder(vesk_test::MakeTempFolder());
          TCore core;
          core.CreateMainWindow("no display test " + std::to_string(::getpid()));
          std::fprintf(stderr, "window active %d\n", core.IsWindowActive() ? 1 : 0);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(dummyDriver ? 0 : 1),
        dummyDriver ? "window active 1" : "The game's window of 0x0 cannot be made")
        << "dummy driver: " << dummyDriver;
  }
}

// A config.bin the game cannot play once ended with code 0 and no word of
// what to do; it names the value and ends as a failure.
TEST(CoreConfigDeathTest, AnUnplayableConfigNamesItsValueAndEndsAsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs these lines again before it reaches the block, so it makes and fills a folder
  // of its own.
  const std::string folder = vesk_test::MakeTempFolder();
  TConfigRecord config;
  SetDefaultConfig(config);
  // The other values stay at their defaults, so the device type is the one fault there is to name.
  config.deviceType = 5;
  ASSERT_TRUE(WriteConfigFile(folder + "/config.bin", config));
  EXPECT_EXIT(
      {
        std::filesystem::current_path(folder);
        platform::SetProgramFolder(folder + "/");  // no set-up program there: it says so
        SetLogsFolder(folder);
        TCore core;
        core.LoadConfig();
      },
      ::testing::ExitedWithCode(1),
      "\"config.bin\" holds settings that cannot be played: the device type is 5 \\(1, hardware, is the one "
      "played\\); the set-up program is started to write it; start the game again once it has.");
}
