// The input devices read once per frame: keys, mouse buttons, the frame's
// summed motion and wheel, and the controller's stick, buttons and sliders,
// all reaching the desktop through our input layer's scripted backend.
#include "interface/IE_Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/ge_ini.h"
#include "core/ge_param.h"
#include "interface/IE_Cursor.h"
#include "platform/dinput/PL_DInput.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

namespace dinput = platform::dinput;

// The scripted raw value that the layer reads back as `value` in -1000..1000.
int rawForValue(int value) {
  return static_cast<int>(std::lround((value + 1000) / 2000.0 * 65535.0)) - 32768;
}

class InputDevices : public vesk_test::NodeTest {
 protected:
  InputDevices() {
    gCursor = &cursor_;
    gScaleX = gScaleY = 1.0f;
    gGameSpeed = 1.0f;
    gInputDeviceManager = &manager_;
    ini_->Create("ini", nullptr);
    gGameIniTable = ini_;
    setting("jSensitivity")->stringUpdate("1");
    // Every step the desktop passes on, in one line.
    machine_.RunCommand(
        "seq = '' iGame = {ParseCheatCode = function(n) seq = seq .. 'key:' .. n .. ' ' end} "
        "iCursor = {SetPos = function(x, y) seq = seq .. 'move ' cx = x cy = y end}");
    auto* node = add(desk_, "screen");
    node->hit = true;
    for (const char* hook : {"ONLMOUSEDOWN", "ONLMOUSEUP", "ONRMOUSEDOWN", "ONRMOUSEUP", "ONMMOUSEDOWN", "ONMMOUSEUP",
                             "ONMOUSEWHEELUP", "ONMOUSEWHEELDOWN"})
      node->SetProperty(hook, std::string("seq = seq .. '") + (hook + 2) + " '");
  }
  ~InputDevices() override {
    ini_->Free();
    dinput::SetScriptedFocus(true);
    dinput::DetachScriptedJoystick();
  }

  void init() { IE_InitDirectInputDevices(&manager_, nullptr); }
  TBaseGameObject* setting(const std::string& name) { return ini_->GetObj(name); }
  void setInversion(int settings, bool manager) {
    static_cast<TGameObjectIntParam*>(setting("controllerInversion"))->setValue(settings);
    manager_.Inversion = manager;
  }
  std::string takeSequence() {
    std::string steps = lua("seq");
    machine_.RunCommand("seq = ''");
    return steps;
  }

  vesk_test::RestoreGlobals<TICursor*, float, float, float, TInputDeviceManager*, tGameIniTable*> restoreInput_{
      gCursor, gScaleX, gScaleY, gGameSpeed, gInputDeviceManager, gGameIniTable};
  TICursor cursor_;
  TInputDeviceManager manager_;
  tGameIniTable* ini_ = new tGameIniTable();
};

TEST_F(InputDevices, AFrameDeliversKeysAndButtonsInOrderThenOneMoveThenTheWheel) {
  init();
  dinput::ScriptMouseMotion(4, 0);
  dinput::ScriptMouseButton(1, true);
  dinput::ScriptKey(30, true);
  dinput::ScriptMouseMotion(0, 2);
  dinput::ScriptMouseWheel(120);
  dinput::ScriptMouseButton(1, false);
  dinput::ScriptMouseButton(2, true);
  dinput::ScriptMouseButton(0, true);
  dinput::ScriptMouseWheel(120);
  dinput::ScriptKey(30, false);
  dinput::ScriptKey(43, true);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "key:A key:\\ RMOUSEDOWN RMOUSEUP MMOUSEDOWN LMOUSEDOWN move MOUSEWHEELUP ");
  EXPECT_GT(std::stoi(lua("cx")), TICursor::kCentreX);
  EXPECT_GT(std::stoi(lua("cy")), TICursor::kCentreY);

  // Wheel alone: no move; a frame without input: nothing.
  dinput::ScriptMouseWheel(-120);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "MOUSEWHEELDOWN ");
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "");
}

TEST_F(InputDevices, TheVerticalIsInvertedOnlyWhenTheSettingAndTheDesktopSwitchAgree) {
  init();
  struct Case {
    int setting;
    bool inversion;
    bool down;  // where a motion downwards takes the cursor
  } cases[] = {{0, false, true}, {1, false, true}, {0, true, true}, {1, true, false}, {2, true, true}};
  for (const Case& c : cases) {
    setInversion(c.setting, c.inversion);
    cursor_.SetY(TICursor::kCentreY);
    dinput::ScriptMouseMotion(0, 10);
    manager_.Update(16.0f);
    EXPECT_EQ(std::stoi(lua("cy")) > TICursor::kCentreY, c.down) << c.setting << " " << c.inversion;
  }
}

TEST_F(InputDevices, TheControllerMovesPressesAndStepsItsSliders) {
  dinput::AttachScriptedJoystick(4, 32);
  init();
  ASSERT_TRUE(manager_.Joystick().Found);
  auto joystickSetting = [&] { return static_cast<TGameObjectIntParam*>(setting("joystick"))->Value(); };
  EXPECT_EQ(joystickSetting(), 0) << "set-up leaves it 0";
  manager_.Update(100.0f);  // the first poll acquires
  EXPECT_EQ(joystickSetting(), 1);
  EXPECT_EQ(takeSequence(), "");

  // Half deflection for 100 ms is round(0.25): no motion; full deflection moves.
  dinput::SetScriptedJoystickAxis(0, rawForValue(500));
  manager_.Update(100.0f);
  EXPECT_EQ(takeSequence(), "");
  dinput::SetScriptedJoystickAxis(0, rawForValue(1000));
  dinput::SetScriptedJoystickAxis(1, rawForValue(-1000));
  setInversion(1, true);
  manager_.Update(100.0f);
  EXPECT_EQ(takeSequence(), "move ");
  EXPECT_GT(std::stoi(lua("cx")), TICursor::kCentreX);
  EXPECT_GT(std::stoi(lua("cy")), TICursor::kCentreY) << "stick up, inverted";
  dinput::SetScriptedJoystickAxis(0, rawForValue(0));
  dinput::SetScriptedJoystickAxis(1, rawForValue(0));

  dinput::SetScriptedJoystickButton(5, true);
  manager_.Update(100.0f);
  manager_.Update(100.0f);  // held: no second press
  EXPECT_EQ(takeSequence(), "key:JOYSTICK_BUTTON5 ");

  // 0 -> 350: three steps; +80 is kept back; +110 from the last accepted is one.
  struct Step {
    int slider;
    int value;
    const char* names;
  } steps[] = {
      {0, 350, "key:JOYSTICK_SLIDER0_DOWN key:JOYSTICK_SLIDER0_DOWN key:JOYSTICK_SLIDER0_DOWN "},
      {0, 430, ""},
      {0, 460, "key:JOYSTICK_SLIDER0_DOWN "},
      {1, -80, ""},
      {1, -150, "key:JOYSTICK_SLIDER1_UP "},
  };
  for (const Step& step : steps) {
    dinput::SetScriptedJoystickAxis(2 + step.slider, rawForValue(step.value));
    manager_.Update(100.0f);
    EXPECT_EQ(takeSequence(), step.names) << step.slider << " at " << step.value;
  }
}

TEST_F(InputDevices, KeysTypedWhileTheFocusIsAwayNeverArrive) {
  init();
  dinput::SetScriptedFocus(false);
  dinput::ScriptKey(30, true);
  manager_.AcquireKeyboard(true);  // the window procedure's try on focus loss
  dinput::ScriptKey(31, true);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "");
  dinput::SetScriptedFocus(true);
  manager_.AcquireKeyboard(true);
  manager_.AcquireMouse(true);
  dinput::ScriptKey(32, true);
  dinput::ScriptMouseButton(0, true);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "key:D LMOUSEDOWN ");
  EXPECT_EQ(static_cast<TGameObjectIntParam*>(setting("joystick"))->Value(), 0) << "no controller";
}

// An absolute pointer (a tablet, a remote desktop, xdotool) makes no
// relative motion the game could follow: in a menu the cursor goes to the
// pointer's place, before the frame's buttons so that a click lands there;
// in flight the motion steers as before.
TEST_F(InputDevices, InAMenuTheCursorGoesWhereThePointerStandsAndInFlightMotionSteers) {
  init();
  gScaleX = gScaleY = 1.25f;  // a screen of 1280 x 960
  desk_->mode = IMSHELL;
  dinput::ScriptPointerPos(100, 100);
  manager_.Update(16.0f);
  manager_.Update(16.0f);
  takeSequence();
  dinput::ScriptPointerPos(500, 250);
  dinput::ScriptMouseButton(0, true);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "move LMOUSEDOWN ");
  EXPECT_EQ(lua("cx .. ',' .. cy"), "400,200");
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "") << "a pointer at rest moves nothing";

  desk_->mode = IMGAME;
  manager_.Update(16.0f);
  takeSequence();
  dinput::ScriptPointerPos(600, 250);
  manager_.Update(16.0f);
  EXPECT_EQ(takeSequence(), "move ");
  EXPECT_GT(std::stoi(lua("cx")), 480) << "steered by the motion, not put at the pointer's place";
}

}  // namespace
