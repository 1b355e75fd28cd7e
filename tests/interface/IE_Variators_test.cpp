// Variators driving their targets over ticks of the desktop's tree: values
// along the cycle, repeats and reversal, the activation delay, the timing
// functions, each kind's setting, colours, chaining and completion, pause,
// the group node, and the faults of names and values.
#include "interface/IE_Variators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Conversions.h"
#include "interface/IE_LabelNodes.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

// Each test drives box, a polygon node under the desktop. Left at their defaults, a variator's
// settings run from 0 to 100 in one cycle of 1000 ms, which the expected values below count on.
class Variators : public vesk_test::NodeTest {
 protected:
  // A variator under the desktop with its settings as property texts.
  template <typename T = TVarLeft>
  T* variator(const std::string& name, std::initializer_list<std::pair<const char*, std::string>> settings,
              TSimpleNode* parent = nullptr, bool first = false) {
    T* made = add<T>(parent ? parent : desk_, name, first);
    // The settings are applied in the order written, through the same texts a description would
    // use.
    for (const auto& [key, value] : settings) made->SetProperty(key, value);
    return made;
  }
  // Each round is a separate walk of the tree, so two ticks of 250 ms are not the same as one of
  // 500 when a variator starts or ends in between.
  void tick(int32_t ms, int times = 1) {
    for (int i = 0; i < times; ++i) desk_->TickTree(ms);
  }

  TPolygonNode* box_ = add<TPolygonNode>(desk_, "box");
};

// A started variator adds up tick time and sets its target to begin + (end - begin) * f(elapsed /
// time). At the end of its last cycle it stops being ticked, runs its hook and starts the next
// variator.
TEST_F(Variators, LineRunsFromBeginToEndOverTimeAndCompletesWithItsHookAndNextVariator) {
  auto* var = variator("slide", {{"CONTROL", "box"}, {"ENDVALUE", "100"}, {"ONVARCOMPLETE", "done = (done or 0) + 1"}});
  // Made after the first, it is ticked before it in the walk (last child first).
  auto* next = variator("next", {{"CONTROL", "box"}, {"BEGINVALUE", "7"}, {"ENDVALUE", "7"}});
  // The name is looked up when it is set, so the next variator must exist by now.
  var->SetProperty("NEXTVAR", "next");
  EXPECT_FALSE(var->GetTicked());
  tick(250);
  EXPECT_EQ(box_->GetLeft(), 0);  // not started: not ticked
  var->ExeMethod("STARTVAR");
  tick(250);
  EXPECT_EQ(box_->GetLeft(), 25);
  tick(250, 3);
  EXPECT_EQ(box_->GetLeft(), 100);
  EXPECT_FALSE(var->GetTicked());
  EXPECT_EQ(lua("done"), "1");
  // The walk had already passed next when slide started it, so it has used no time yet and the box
  // still stands at 100.
  EXPECT_TRUE(next->GetTicked());
  tick(1000);
  EXPECT_EQ(box_->GetLeft(), 7);
  EXPECT_TRUE(capture_.Messages().empty());
}

// Each one-way pass counts as a repeat: with REPEAT 2 and REVERSE the box goes up in the first
// pass and back down in the second, then the variator stops.
TEST_F(Variators, RepeatWithReversePlaysPingPongAndZeroRepeatsForever) {
  auto* var = variator("pong", {{"CONTROL", "box"}, {"REPEAT", "2"}, {"REVERSE", "1"}});
  var->Start();
  const int32_t expected[] = {50, 100, 50, 0};
  for (int32_t value : expected) {
    tick(500);
    EXPECT_EQ(box_->GetLeft(), value);
  }
  EXPECT_FALSE(var->GetTicked());

  var->SetProperty("REPEAT", "0");
  var->Start();
  // 5500 ms are five whole passes and half of a sixth, which puts the box in the middle whichever
  // way that pass runs.
  tick(100, 55);
  EXPECT_TRUE(var->GetTicked());
  EXPECT_EQ(box_->GetLeft(), 50);  // 5.5 cycles of 0 -> 100, 100 -> 0
}

TEST_F(Variators, ActivationDelayChangesNothingAndItsLastTickDoesNotAdvance) {
  // A value the variator never sets by itself, so any write during the delay would show.
  box_->SetLeft(-1);
  auto* var = variator("late", {{"CONTROL", "box"}, {"ACTIVATIONTIME", "500"}});
  var->Start();
  // These two ticks use up the 500 ms exactly, yet the second one still does not touch the box;
  // the cycle starts from zero with the tick after it.
  tick(250, 2);
  EXPECT_EQ(box_->GetLeft(), -1);
  tick(250);
  EXPECT_EQ(box_->GetLeft(), 25);
}

// Evaluate is asked directly, without ticks. SIN goes through a full turn over the cycle, so it
// peaks at a quarter and is back at zero at the end. LAMBDA ends slightly above one, which the
// expected 1.0004 allows for.
TEST_F(Variators, TimingFunctions) {
  auto* var = variator("f", {{"CONTROL", "box"}});
  struct Case {
    const char* function;
    float t;
    float value;
  };
  const Case cases[] = {
      {"LINE", 0.25f, 0.25f}, {"sqr", 0.5f, 0.25f},      {"SQRT", 0.25f, 0.5f},     {"SIN", 0.25f, 1.0f},
      {"SIN", 1.0f, 0.0f},    {"LAMBDA", 0.5f, 0.2067f}, {"LAMBDA", 1.0f, 1.0004f}, {"LAMBDA", 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " at " + FloatToTextDot(c.t));
    var->SetProperty("FUNCTION", c.function);
    EXPECT_NEAR(var->Evaluate(c.t), c.value, 1e-3f);
  }
  std::string name;
  var->GetProperty("FUNCTION", name);
  EXPECT_EQ(name, "LAMBDA");

  var->SetProperty("FUNCTION", "EXTERNAL");
  // The expression reads the cycle's position as vpr, and its result is used as it is, even above
  // one: 0.5 * 3 gives 1.5.
  var->SetProperty("EXTFUNC", "vpr * 3");
  EXPECT_NEAR(var->Evaluate(0.5f), 1.5f, 1e-6f);
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Variators, EachKindDrivesItsSetting) {
  auto* label = add<TLabelNode>(desk_, "label");
  struct Case {
    TVariator* variator;
    // Reading every setting as a float lets one comparison serve integers and fractions alike.
    std::function<float()> read;
    float expected;
  };
  // Values are whole numbers in the unit of each kind: opacity is in hundredths, so 100 means 1.0,
  // and the angle is in thousandths, so 1000 means 1.0.
  const Case cases[] = {
      {variator<TVarTop>("top", {{"CONTROL", "box"}}), [&] { return float(box_->GetTop()); }, 100.0f},
      {variator<TVarWidth>("width", {{"CONTROL", "box"}}), [&] { return float(box_->GetWidth()); }, 100.0f},
      {variator<TVarHeight>("height", {{"CONTROL", "box"}}), [&] { return float(box_->GetHeight()); }, 100.0f},
      {variator<TVarOpacity>("opacity", {{"CONTROL", "box"}, {"BEGINVALUE", "50"}}),
       [&] { return box_->GetOwnOpacity(); }, 1.0f},
      {variator<TVarAngle>("angle", {{"CONTROL", "box"}, {"ENDVALUE", "1000"}}), [&] { return box_->GetAngle(); },
       1.0f},
      {variator<TVarFontSize>("font", {{"CONTROL", "label"}, {"ENDVALUE", "31"}}),
       [&] { return float(label->RowHeight()); }, 33.0f},  // FONTSIZE + 2
  };
  // All start before the first tick, so that the same two ticks bring every one of them to its end
  // value.
  for (const Case& c : cases) c.variator->Start();
  tick(500, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variator->ClassName());
    EXPECT_FLOAT_EQ(c.read(), c.expected);
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Variators, ColoursRunChannelByChannelSixDigitsMeaningAlphaZero) {
  auto* label = add<TLabelNode>(desk_, "label");
  auto* fill = variator<TVarColor>("fill", {{"CONTROL", "box"}, {"BEGINVALUE", "000000"}, {"ENDVALUE", "FF8040"}});
  auto* text =
      variator<TVarTextColor>("text", {{"CONTROL", "label"}, {"BEGINVALUE", "FF000000"}, {"ENDVALUE", "0000FF00"}});
  fill->Start();
  text->Start();
  tick(500);
  // Half of FF is 127.5 and rounds to 80, half of 80 is 40 and half of 40 is 20. Each channel is
  // worked out alone, so nothing carries into its neighbour.
  EXPECT_EQ(box_->GetColor(), 0x00804020u);
  // Here alpha falls from FF while green rises to FF, so both stand at 80 half-way.
  EXPECT_EQ(label->GetTextColor(), 0x80008000u);
  tick(500);
  EXPECT_EQ(box_->GetColor(), 0x00FF8040u);
  EXPECT_EQ(label->GetTextColor(), 0x0000FF00u);
  std::string begin;
  text->GetProperty("BEGINVALUE", begin);
  EXPECT_EQ(begin, "FF000000");
}

TEST_F(Variators, TwoVariatorsChainedByNextVarLoopEndlessly) {
  auto* a = variator("a", {{"CONTROL", "box"}, {"TIME", "100"}, {"ONVARCOMPLETE", "ends = (ends or '') .. 'a'"}});
  auto* b = variator("b", {{"CONTROL", "box"},
                           {"TIME", "100"},
                           {"BEGINVALUE", "100"},
                           {"ENDVALUE", "0"},
                           {"ONVARCOMPLETE", "ends = (ends or '') .. 'b'"}});
  // Both names are set only now because each variator has to exist before the other can refer to
  // it.
  a->SetProperty("NEXTVAR", "b");
  b->SetProperty("NEXTVAR", "a");
  a->Start();
  for (int i = 0; i < 20; ++i) {
    tick(50);
    // One of the two must be running after every walk, also after the tick in which one hands over
    // to the other.
    EXPECT_TRUE(a->GetTicked() || b->GetTicked()) << "tick " << i;
  }
  EXPECT_EQ(lua("string.sub(ends, 1, 6)"), "ababab");
}

// Starting or stopping the group does the same to the variators below it, while PAUSE holds a
// single one and leaves its siblings running.
TEST_F(Variators, PauseFreezesARunningVariatorAndTheGroupStartsAndStopsItsChildren) {
  auto* group = add<TVarNode>(desk_, "group");
  auto* left = variator("left", {{"CONTROL", "box"}}, group);
  auto* top = variator<TVarTop>("top", {{"CONTROL", "box"}}, group);
  group->ExeMethod("STARTVAR");
  EXPECT_TRUE(group->GetTicked());
  tick(250);
  EXPECT_EQ(box_->GetTop(), 25);
  left->SetProperty("PAUSE", "1");
  std::string paused;
  left->GetProperty("PAUSE", paused);
  EXPECT_EQ(paused, "1");
  tick(250);
  // The box stays at 25 from the left while top moves on to 50, so the pause belongs to the one
  // variator.
  EXPECT_EQ(box_->GetLeft(), 25);
  EXPECT_EQ(box_->GetTop(), 50);
  left->SetPause(false);
  tick(250);
  // Time spent paused is not made up: left goes on from 25 to 50 and does not jump to 75.
  EXPECT_EQ(box_->GetLeft(), 50);
  group->ExeMethod("STOPVAR");
  EXPECT_FALSE(group->GetTicked());
  EXPECT_FALSE(left->GetTicked());
  EXPECT_FALSE(top->GetTicked());
}

// With no time there is no fraction of a cycle to work out, so the first tick of any length sets
// the end value and completes.
TEST_F(Variators, NoTimeEndsTheCycleAtOnceAtItsEndValue) {
  auto* var = variator("now", {{"CONTROL", "box"}, {"TIME", "0"}, {"ENDVALUE", "60"}});
  var->Start();
  tick(16);
  EXPECT_EQ(box_->GetLeft(), 60);
  EXPECT_FALSE(var->GetTicked());
}

// The distance between these two values does not fit a 32-bit integer, so it has to be worked out
// in floating point and brought back into range on writing.
TEST_F(Variators, ValuesAndTimesAtTheEndsOfTheIntRangeStayInIt) {
  auto* var = variator("wide", {{"CONTROL", "box"},
                                {"TIME", "100"},
                                {"BEGINVALUE", "-2147483648"},
                                {"ENDVALUE", "2147483647"},
                                {"REPEAT", "2"},
                                {"REVERSE", "1"}});
  var->Start();
  tick(50);
  // The distance is close to 2^32, where neighbouring singles lie 256 apart, so the middle cannot
  // be hit more exactly than that.
  EXPECT_LE(std::abs(box_->GetLeft()), 256);  // half-way, within the Single's precision
  tick(50);
  // As a single this end value rounds up to 2147483648, one too many for the integer, and is held
  // at the largest value.
  EXPECT_EQ(box_->GetLeft(), 2147483647);
  tick(100);
  // Written as a subtraction because 2147483648 by itself does not fit an int.
  EXPECT_EQ(box_->GetLeft(), -2147483647 - 1);
  // A result beyond every integer is held at the end of the range.
  var->SetProperty("FUNCTION", "EXTERNAL");
  const char* const expressions[][2] = {{"1e30", "2147483647"}, {"-1e30", "-2147483648"}};
  for (const auto& [expression, left] : expressions) {
    var->SetProperty("EXTFUNC", expression);
    var->Start();
    tick(10);
    EXPECT_EQ(std::to_string(box_->GetLeft()), left) << expression;
  }
  // Negative times count down from the bottom of the range.
  for (const char* key : {"ACTIVATIONTIME", "TIME"}) {
    // Taking 16 ms from the lowest integer would overflow, so the counting must cope with a time
    // already at the bottom; three ticks try it repeatedly. ACTIVATIONTIME keeps its value while
    // TIME is tried.
    var->SetProperty(key, "-2147483648");
    var->Start();
    tick(16, 3);
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

// A node that exists but cannot be driven, or is no variator, gives the same report as a name that
// is not there.
TEST_F(Variators, UnknownOrUndrivableNamesAndBadValuesAreFaults) {
  add<TScriptNode>(desk_, "plain");
  struct Case {
    const char* key;
    const char* value;
    std::string message;
  };
  const Case cases[] = {
      {"CONTROL", "nowhere", "TVariator.SetControlName fault: control not found - nowhere, variation name - v"},
      {"CONTROL", "plain", "TVariator.SetControlName fault: control not found - plain, variation name - v"},
      {"FUNCTION", "COS", "TVariator.SetFunctionName fault: unknow fuinction name - COS, variation name - v"},
      {"NEXTVAR", "plain", "TVariator.SetNextVarName fault: unknow variation name - plain, variation name - v"},
      {"TIME", "soon", "TVariator.SetProperty fault: control - v, property - TIME, value - soon"},
  };
  auto* var = variator("v", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const size_t before = capture_.Messages().size();
    EXPECT_THROW(var->SetProperty(c.key, c.value), vesk_test::ReportedFatal);
    ASSERT_GT(capture_.Messages().size(), before);
    // Messages pile up over the cases, so the one at the old count is the first that this case
    // caused.
    EXPECT_EQ(capture_.Messages()[before], c.message);  // the first report ends the program
  }
  // A refused name changes nothing: the control is still unset and the function is still LINE.
  EXPECT_EQ(var->GetControl(), nullptr);
  std::string function;
  var->GetProperty("FUNCTION", function);
  EXPECT_EQ(function, "LINE");
}

// A bad expression is met while ticking, when the showing should go on, so it counts as zero and
// the box is set to 10 + 0 * 100.
TEST_F(Variators, AnExternalExpressionThatIsNoNumberIsLoggedAsZero) {
  auto* var = variator(
      "ext",
      {{"CONTROL", "box"}, {"FUNCTION", "EXTERNAL"}, {"EXTFUNC", "'abc'"}, {"BEGINVALUE", "10"}, {"ENDVALUE", "110"}});
  var->Start();
  tick(500);
  EXPECT_EQ(box_->GetLeft(), 10);
  EXPECT_TRUE(capture_.Messages().empty());  // no message box, no halt
  // The log line names the variator and quotes the value the expression gave, which is the way to
  // find the faulty description.
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("EXTFUNC of ext gave no number - abc"), std::string::npos);
}

// The target is freed in the middle of a running cycle. The variator must have dropped its pointer
// before the next tick, or it would write to freed memory.
TEST_F(Variators, TheTargetGoingAwayStopsDrivingWithoutTouchingIt) {
  auto* doomed = add<TPolygonNode>(desk_, "doomed");
  auto* var = variator("v", {{"CONTROL", "doomed"}});
  var->Start();
  doomed->Release();
  gDestroyManager->Process();
  tick(500);
  EXPECT_EQ(var->GetControl(), nullptr);
}

}  // namespace
