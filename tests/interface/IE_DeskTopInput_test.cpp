// The desktop's input routing: live modifier flags around dispatched keys,
// key names to the scripts' cheat-code parser, intercepted combinations, and
// mouse buttons, motion and wheel at the interface's cursor.
#include <gtest/gtest.h>

#include <string>

#include "core/Core.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HotKeyNode.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

class DeskTopInput : public vesk_test::NodeTest {
 protected:
  DeskTopInput() {
    gCursor = &cursor_;
    gScaleX = gScaleY = 1.0f;
    // Each name is wrapped in brackets, so that even an empty name leaves a visible "[]" in the
    // record.
    machine_.RunCommand(
        "names = '' iGame = {ParseCheatCode = function(n) names = names .. '[' .. n .. ']' end} "
        "iCursor = {SetPos = function(x, y) at = x .. ',' .. y end} "
        "function intercepted(t) got = t end");
  }

  // Both handlers append the node's name to a running string, which shows the order and the number
  // of firings. The "or ''" covers the first firing, when the global is still nil.
  THotKeyNode* hotKey(const std::string& name, const std::string& keyText) {
    auto* node = add<THotKeyNode>(desk_, name);
    node->SetHotKey(keyText);
    node->SetProperty("ONKEYDOWN", "down = (down or '') .. slf .. ' '");
    node->SetProperty("ONKEYUP", "up = (up or '') .. slf .. ' '");
    return node;
  }

  // Initialised before the constructor's body changes the globals, so it is handed their outer
  // values. Members die in reverse order: cursor_ goes first, then this.
  vesk_test::RestoreGlobals<TICursor*, float, float> restoreCursor_{gCursor, gScaleX, gScaleY};
  TICursor cursor_;
};

TEST_F(DeskTopInput, ModifierFlagsHoldWhileTheirOwnKeyIsDispatched) {
  hotKey("rctrl", "RCTRL");
  hotKey("shiftA", "LSHIFT+A");
  desk_->KeyEvent(157, true);
  desk_->KeyEvent(157, false);
  EXPECT_EQ(lua("down"), "rctrl ");
  EXPECT_EQ(lua("up"), "rctrl ");
  EXPECT_EQ(lua("KeyButton"), "space");
  // Flags build up over the rows. Key 42 sets 64 + 32 = 96 and key 54 adds 4, making 100.
  // Releasing 42 removes only 32, leaving 68, because 64 lasts until both keys are up.
  struct Step {
    int32_t code;
    bool pressed;
    int32_t flags;
  } steps[] = {{42, true, 96}, {54, true, 100}, {42, false, 68}, {54, false, 0}, {56, true, 16}, {56, false, 0}};
  for (const Step& step : steps) {
    desk_->KeyEvent(step.code, step.pressed);
    EXPECT_EQ(desk_->LiveModifiers(), step.flags) << step.code;
  }
  desk_->KeyEvent(42, true);
  EXPECT_EQ(lua("KeyButton"), "LSHIFT");
  desk_->KeyEvent(30, true);  // fires with the left Shift alone
  desk_->KeyEvent(54, true);
  desk_->KeyEvent(30, true);  // not with both
  EXPECT_EQ(lua("down"), "rctrl shiftA ");
}

TEST_F(DeskTopInput, EveryPressNamesItsKeyQuotedToTheCheatParser) {
  // Key 59 has no name but still calls the parser, giving "[]". The backslash and the apostrophe
  // must arrive intact through the Lua call, and the empty message list shows that no call failed.
  for (int32_t code : {30, 43, 41, 59, 1005, 40}) desk_->KeyEvent(code, true);
  EXPECT_EQ(lua("names"), "[A][\\][~][][JOYSTICK_BUTTON5][']");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(DeskTopInput, AnInterceptedCombinationGoesToItsHookInsteadOfTheNodes) {
  hotKey("x", "LCTRL+X");
  EXPECT_TRUE(desk_->SetProperty("ONINTERCEPTHOTKEY", "intercepted"));
  // Arms a single interception: once a combination has been delivered, the property reads "0"
  // again.
  EXPECT_TRUE(desk_->SetProperty("INTERCEPTHOTKEY", "1"));
  desk_->KeyEvent(29, true);
  desk_->KeyEvent(45, true);
  desk_->KeyEvent(45, false);
  EXPECT_EQ(lua("got"), "LCTRL+X");
  std::string intercepting;
  EXPECT_TRUE(desk_->GetProperty("INTERCEPTHOTKEY", intercepting));
  EXPECT_EQ(intercepting, "0");
  EXPECT_EQ(lua("down"), "") << "no key reached the nodes while intercepting";
  // A modifier alone loses its final "+"; the next combination reaches the nodes.
  desk_->SetProperty("INTERCEPTHOTKEY", "1");
  // Control has been down since the first part, so its release is the event that completes a
  // combination of the modifier alone.
  desk_->KeyEvent(29, false);
  EXPECT_EQ(lua("got"), "LCTRL");
  desk_->KeyEvent(29, true);
  desk_->KeyEvent(45, true);
  EXPECT_EQ(lua("down"), "x ");
}

TEST_F(DeskTopInput, MouseEventsReachTheNodeUnderTheCursor) {
  auto* node = add(desk_, "button");
  // Makes the node answer as lying under the cursor, wherever the cursor is.
  node->hit = true;
  node->SetProperty("ONMOUSECLICK", "clicks = (clicks or 0) + 1");
  node->SetProperty("ONMOUSEDBLCLICK", "doubles = (doubles or 0) + 1");
  node->SetProperty("ONMOUSEWHEELUP", "wheel = 'up'");
  node->SetProperty("ONMOUSEOVER", "over = 1");
  // 511 + 1.5 x 10 = 526 and 383 - 1.5 x 4 = 377.
  desk_->MouseMoveEvent(10, -4);
  EXPECT_EQ(lua("at"), "526,377") << "1.5 times the motion from the centre";
  EXPECT_EQ(lua("over"), "1");
  desk_->MouseButtonEvent(0, true);
  desk_->MouseButtonEvent(0, false);
  // The second press follows 100 ms after the first and counts as a double click instead of
  // another click. The third comes 300 ms later and is a plain click again.
  desk_->Update(100);
  desk_->MouseButtonEvent(0, true);
  desk_->MouseButtonEvent(0, false);
  EXPECT_EQ(lua("clicks"), "1");
  EXPECT_EQ(lua("doubles"), "1");
  for (int i = 0; i < 3; ++i) desk_->Update(100);  // the tree ticks 100 ms a frame at most
  desk_->MouseButtonEvent(0, true);
  desk_->MouseButtonEvent(0, false);
  EXPECT_EQ(lua("clicks"), "2");
  desk_->MouseWheelEvent(120);
  EXPECT_EQ(lua("wheel"), "up");
}

}  // namespace

namespace {

TEST_F(DeskTopInput, EnableRenderSwitchesTheSceneOffOnlyForZero) {
  // Both the number 0 and the string '0' switch the scene off; other text, even 'off', switches it
  // on.
  struct Case {
    const char* call;
    bool on;
  } cases[] = {{"engine_EnableRender('0')", false},
               {"engine_EnableRender('1')", true},
               {"engine_EnableRender(0)", false},
               {"engine_EnableRender('off')", true}};
  for (const Case& c : cases) {
    // Starts from the opposite state, so a call that did nothing would fail.
    desk_->renderScene = !c.on;
    machine_.RunCommand(c.call);
    EXPECT_EQ(desk_->renderScene, c.on) << c.call;
  }
}

}  // namespace
