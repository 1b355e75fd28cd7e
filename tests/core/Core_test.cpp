#include "core/Core.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "platform/PL_System.h"
#include "tests/support/TestSupport.h"

namespace {

// Records the steps of a tick by name.
class TickRecorder : public ICoreTickSteps {
 public:
  std::vector<std::string> steps;
  std::vector<float> physics;
  std::vector<uint32_t> scriptTicks;
  std::string faultyStep;
  bool planetSystem = false;

  void UpdatePlayerControl() override { add("control"); }
  void TickCreated(float) override { add("created"); }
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
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    if (step == faultyStep) throw std::runtime_error("fault in " + step);
  }
};

class CoreTick : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDeskTop_ = gDeskTop;
    gDeskTop = &deskTop_;
    core_ = new TCore();
    core_->SetTickSteps(&recorder_);
  }
  void TearDown() override {
    gDeskTop = previousDeskTop_;
    core_->Free();
  }

  vesk_test::ErrorCapture capture_;
  TickRecorder recorder_;
  TDeskTop deskTop_;
  TDeskTop* previousDeskTop_ = nullptr;
  TCore* core_ = nullptr;
};

}  // namespace

TEST(CoreFrameTime, ShortFramesCountAsOneMillisecond) {
  EXPECT_EQ(FrameMilliseconds(0), 1.0f);
  EXPECT_EQ(FrameMilliseconds(platform::kPerformanceFrequency / 2000), 1.0f);  // 0.5 ms
  EXPECT_FLOAT_EQ(FrameMilliseconds(platform::kPerformanceFrequency / 50), 20.0f);
}

TEST(CorePhysics, SubStepsAreAtMost30MsAndTheLastTakesTheRest) {
  struct Case {
    float dt;
    std::vector<float> steps;
  };
  const Case cases[] = {{70, {30, 30, 10}},  {60, {30, 30}}, {20, {20}},
                        {30, {30}},          {0, {1}},  // the start-up tick still moves physics 1 ms
                        {30.00005f, {30, 1}}};
  for (const Case& c : cases) {
    std::vector<float> steps = PhysicsSubSteps(c.dt);
    ASSERT_EQ(steps.size(), c.steps.size()) << c.dt;
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], c.steps[i], 1e-3) << c.dt;
  }
}

TEST(CoreScriptTick, AccumulatesRoundedMillisecondsHalvesToEven) {
  uint32_t accumulator = 0;
  int frames = 0;
  while (!AccumulateScriptTick(accumulator, 16.6f)) ++frames;
  EXPECT_EQ(frames + 1, 6);
  EXPECT_EQ(accumulator, 102u);

  struct Case {
    float dt;
    uint32_t added;
  };
  for (Case c : {Case{0.5f, 0}, Case{1.5f, 2}, Case{2.5f, 2}, Case{3.49f, 3}}) {
    uint32_t sum = 0;
    AccumulateScriptTick(sum, c.dt);
    EXPECT_EQ(sum, c.added) << c.dt;
  }
}

TEST_F(CoreTick, RunsTheStepsInOrder) {
  deskTop_.mode = IMGAME;
  recorder_.planetSystem = true;
  core_->Tick(100.0f);
  EXPECT_EQ(recorder_.steps,
            (std::vector<std::string>{"control", "created", "linked", "created2", "ticked", "phys", "packed", "deleted",
                                      "sort", "psys", "root", "camera", "updaters", "render", "script"}));
  EXPECT_EQ(recorder_.scriptTicks, std::vector<uint32_t>{100});
  EXPECT_EQ(recorder_.physics, (std::vector<float>{30, 30, 30, 10}));
}

TEST_F(CoreTick, PlayerControlOnlyInGameModesWithoutMouseRotation) {
  struct Case {
    int32_t mode;
    bool mouseRotate;
    bool runs;
  };
  for (Case c : {Case{IMGAME, false, true}, Case{IMHIDEINTERFACE, false, true}, Case{IMGAME, true, false},
                 Case{2, false, false}}) {
    recorder_.steps.clear();
    deskTop_.mode = c.mode;
    deskTop_.mouseRotate = c.mouseRotate;
    core_->Tick(10.0f);
    EXPECT_EQ(recorder_.steps.front() == "control", c.runs) << c.mode;
  }
}

TEST_F(CoreTick, PausedTickSkipsTickedPhysicsAndScripts) {
  deskTop_.paused = 1;
  core_->Tick(150.0f);
  EXPECT_EQ(recorder_.steps, (std::vector<std::string>{"created", "linked", "created2", "packed", "deleted", "sort",
                                                       "root", "camera", "updaters", "render"}));
  // Paused time does not count towards the script tick.
  deskTop_.paused = 0;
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
    EXPECT_THROW(core_->Tick(200.0f), vesk_test::ReportedFatal) << c.step;
    EXPECT_EQ(capture_.LastMessage(), c.message);
  }
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TCore.Tick: TickPhys AV"), std::string::npos);
}

TEST_F(CoreTick, WindowMessagesSetTheActiveFlag) {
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
  const std::string profile = "pilot \"ace\" \\ 1\n\"); os.exit(3) --";
  for (const std::string& command : StartCommands(0, profile, "1.0", "save\\2", "menu\"")) machine.RunCommand(command);
  EXPECT_EQ(script_GetString("iProfiles.CurProfileId"), profile);
  EXPECT_EQ(script_GetString("iRootMenu.BuildVersion"), "1.0");
  EXPECT_EQ(script_GetString("opened.id"), "save\\2");
  EXPECT_EQ(script_GetString("opened.onLoad"), "menu\"");
  EXPECT_EQ(script_GetString("opened.loadgame + opened.mission"), "1");
  gLuaMachine = nullptr;
}
