/*
 * Exercises the DirectInput layer through the interfaces a game would call, with input made up by
 * the test. Input enters through the scripting calls, through SDL events given straight to
 * HandleSdlEvent, or through a real window's message pump; it leaves as buffered records or as a
 * joystick state, which are compared with the expected values. The fixture creates the interface
 * and hands out devices that are set up but not acquired, so a test acquires first, then injects,
 * then reads. The scripted focus and joystick belong to the layer and outlive a test, so they are
 * put back after each one. The tests that open a window are skipped without a display.
 */
#include "platform/dinput/PL_DInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "platform/PL_Window.h"
#include "platform/dinput/PL_DInputEvents.h"
#include "tests/support/Refusals.h"

// Last: the window system's macros (None, Bool) must not reach the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using platform::dinput::HandleSdlEvent;

// The part of a device record that can be foretold: which key, button or axis, and its value.
// Sequence numbers and time stamps are left out, as they differ from run to run.
struct Record {
  DWORD offset;
  DWORD data;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& record) {
  // Shown signed, so that a mouse movement stored as 0xFFFFFFF9 reads as -7 in a failure message.
  return out << "{" << record.offset << ", " << static_cast<int32_t>(record.data) << "}";
}

// The layer as the input manager sets it up, without a window: the scripted
// focus stands in for the window's.
class InputLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    void* made = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &made, nullptr), DI_OK);
    input_ = static_cast<IDirectInput8*>(made);
  }
  // Gives back one reference for each device still in devices_, then the interface. A test that
  // releases a device itself must empty devices_ too, or it would be released twice here. Focus
  // goes back to true and the joystick is detached so that the next test starts from the same
  // state.
  void TearDown() override {
    for (IDirectInputDevice8* device : devices_) device->Release();
    input_->Release();
    platform::dinput::SetScriptedFocus(true);
    platform::dinput::DetachScriptedJoystick();
  }

  // Follows the order the interface asks for: data format, cooperative level and buffer size are
  // set while the device is not acquired, since an acquired one answers SetDataFormat with
  // DIERR_ACQUIRED. Returns null when the device could not be made.
  IDirectInputDevice8* device(const GUID& guid, const DIDATAFORMAT& format, DWORD flags, DWORD bufferSize) {
    IDirectInputDevice8* made = nullptr;
    EXPECT_EQ(input_->CreateDevice(guid, &made, nullptr), DI_OK);
    if (!made) return nullptr;
    // Recorded before the set-up calls, so TearDown releases the device even if one of them fails.
    devices_.push_back(made);
    EXPECT_EQ(made->SetDataFormat(&format), DI_OK);
    EXPECT_EQ(made->SetCooperativeLevel(nullptr, flags), DI_OK);
    // A size of 0 leaves the property alone, for a device that is read by its current state and
    // not by records.
    if (bufferSize) {
      // With DIPH_DEVICE the property applies to the whole device, and the object field, the third
      // value, has to be 0.
      DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
      EXPECT_EQ(made->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
    }
    return made;
  }
  IDirectInputDevice8* keyboard(DWORD bufferSize = 16) {
    return device(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, bufferSize);
  }
  IDirectInputDevice8* mouse() { return device(GUID_SysMouse, c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 1024); }

  // Takes out everything that is waiting. There is room for 2048 records, more than the largest
  // buffer used here (1024), so one call is enough, and flags of 0 remove the records instead of
  // peeking. The count goes in as the room available and comes back as the number of records
  // delivered.
  static std::vector<Record> read(IDirectInputDevice8* device, HRESULT expected = DI_OK) {
    DIDEVICEOBJECTDATA records[2048];
    DWORD count = 2048;
    EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), expected);
    std::vector<Record> taken;
    for (DWORD i = 0; i < count; ++i) taken.push_back({records[i].dwOfs, records[i].dwData});
    return taken;
  }

  IDirectInput8* input_ = nullptr;
  // Owns one reference to each device made through device().
  std::vector<IDirectInputDevice8*> devices_;
};

TEST(ScanCodes, SdlKeysMapOntoTheKeyboardScanCodesOnceEach) {
  // Pairs an SDL key with its DirectInput code. A code of 0 means that the key has none and is to
  // be dropped, as for Caps Lock, the left GUI key and F13.
  struct Case {
    SDL_Scancode sdl;
    DWORD dik;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_0, 11},          {SDL_SCANCODE_BACKSPACE, 14},
      {SDL_SCANCODE_RETURN, 28},     {SDL_SCANCODE_LCTRL, 29},      {SDL_SCANCODE_GRAVE, 41},
      {SDL_SCANCODE_BACKSLASH, 43},  {SDL_SCANCODE_M, 50},          {SDL_SCANCODE_KP_MULTIPLY, 55},
      {SDL_SCANCODE_LALT, 56},       {SDL_SCANCODE_F10, 68},        {SDL_SCANCODE_KP_7, 71},
      {SDL_SCANCODE_KP_PERIOD, 83},  {SDL_SCANCODE_F11, 87},        {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_KP_EQUALS, 141}, {SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_RCTRL, 157},
      {SDL_SCANCODE_KP_COMMA, 179},  {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_PRINTSCREEN, 183},
      {SDL_SCANCODE_RALT, 184},      {SDL_SCANCODE_PAGEUP, 201},    {SDL_SCANCODE_DELETE, 211},
      {SDL_SCANCODE_CAPSLOCK, 0},    {SDL_SCANCODE_LGUI, 0},        {SDL_SCANCODE_F13, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::dinput::ScanCodeFromSdl(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
  std::set<DWORD> seen;
  // Beyond the samples above, every SDL code is tried: no two keys may share a DirectInput code,
  // and each must stay below 256 because it is used as an offset into the 256-byte keyboard state.
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl)
    if (const DWORD dik = platform::dinput::ScanCodeFromSdl(sdl)) {
      EXPECT_TRUE(seen.insert(dik).second) << "two keys give " << dik;
      EXPECT_LT(dik, 256u);
    }
  // The number of keys with a code. Mapping another key, or dropping one, means changing this
  // number as well.
  EXPECT_EQ(seen.size(), 99u);
}

// Two devices are acquired together so that the test also shows events being sorted: keys go to
// the keyboard and mouse events to the mouse, each in the order they came.
TEST_F(InputLayer, WindowEventsBecomeRecordsOfTheAcquiredDevices) {
  IDirectInputDevice8* keys = keyboard();
  IDirectInputDevice8* pointer = mouse();
  ASSERT_EQ(keys->Acquire(), DI_OK);
  ASSERT_EQ(pointer->Acquire(), DI_OK);

  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = SDL_SCANCODE_A;
  HandleSdlEvent(event);
  event.key.repeat = 1;  // the system's repeat is not a key press
  HandleSdlEvent(event);
  event.type = SDL_KEYUP;
  event.key.repeat = 0;
  HandleSdlEvent(event);
  event.key.keysym.scancode = SDL_SCANCODE_CAPSLOCK;  // dropped
  HandleSdlEvent(event);
  // A is scan code 30; 0x80 marks the press and 0 the release. Five lines of input collapse into
  // these two records because the repeat and Caps Lock leave nothing behind.
  EXPECT_EQ(read(keys), (std::vector<Record>{{30, 0x80}, {30, 0}}));

  // The numbering differs between the two sides: SDL counts left, middle, right as 1, 2, 3, while
  // DirectInput has the right button second and the middle one third.
  struct ButtonCase {
    uint8_t sdl;
    DWORD offset;
  } buttons[] = {
      {SDL_BUTTON_LEFT, DIMOFS_BUTTON0}, {SDL_BUTTON_RIGHT, DIMOFS_BUTTON1}, {SDL_BUTTON_MIDDLE, DIMOFS_BUTTON2}};
  std::vector<Record> expected;
  for (const ButtonCase& button : buttons) {
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = button.sdl;
    HandleSdlEvent(event);
    event.type = SDL_MOUSEBUTTONUP;
    HandleSdlEvent(event);
    expected.push_back({button.offset, 0x80});
    expected.push_back({button.offset, 0});
  }
  // Cleared between kinds of event, because SDL_Event is a union and the button fields would
  // otherwise be read as motion. One motion event gives a record per axis that moved, X before Y:
  // here -7, then 3.
  event = {};
  event.type = SDL_MOUSEMOTION;
  event.motion.xrel = -7;
  event.motion.yrel = 3;
  HandleSdlEvent(event);
  event.motion.xrel = 0;  // no record for an axis that did not move
  HandleSdlEvent(event);
  event = {};
  event.type = SDL_MOUSEWHEEL;
  // A wheel notch counts 120, so 2 notches give 240. With the flipped direction below, the sign
  // turns round and 1 notch gives -120.
  event.wheel.y = 2;
  HandleSdlEvent(event);
  event.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  event.wheel.y = 1;
  HandleSdlEvent(event);
  // Records carry unsigned values, so negative movements are expected in their two's complement
  // form.
  const DWORD minusSeven = static_cast<DWORD>(-7);
  const DWORD minus120 = static_cast<DWORD>(-120);
  expected.insert(expected.end(),
                  {{DIMOFS_X, minusSeven}, {DIMOFS_Y, 3}, {DIMOFS_Y, 3}, {DIMOFS_Z, 240}, {DIMOFS_Z, minus120}});
  EXPECT_EQ(read(pointer), expected);
  EXPECT_TRUE(read(keys).empty()) << "the mouse's events are not the keyboard's";
}

// Needs a display: the window's own pump feeds the devices made for it.
TEST_F(InputLayer, TheWindowsPumpHandsItsInputToTheLayer) {
  // InitVideo is tried only when DISPLAY is set, and a failure of either skips the test instead of
  // failing it.
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  HWND window = platform::CreateMainWindow("vesk input test", 320, 240, false);
  ASSERT_NE(window, nullptr);
  IDirectInputDevice8* keys = keyboard();
  // Replaces the null window and foreground level given by keyboard(). Background reading is
  // needed because nothing guarantees that the new window gets the focus.
  keys->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  ASSERT_EQ(keys->Acquire(), DI_OK);
  platform::ProcessMessages();  // what the window's opening queued
  // Throws away whatever keys arrived while the window opened, so the comparison below sees just
  // the two pushed events.
  read(keys);
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = SDL_SCANCODE_GRAVE;
  // SDL copies the event into its queue, so the same variable can be changed and pushed again for
  // the release.
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  SDL_PushEvent(&event);
  platform::ProcessMessages();
  EXPECT_EQ(read(keys), (std::vector<Record>{{41, 0x80}, {41, 0}}));
  // The device goes before the video system and its window are shut down. Emptying the list then
  // keeps TearDown from releasing it a second time.
  keys->Release();
  devices_.clear();
  platform::QuitVideo();
}

// A newline typed by a tool (xdotool's type) or pasted by a remote desktop
// comes as the Linefeed key, which SDL drops: it reaches the keyboard as
// Enter, sent through the X server to the window as any key.
TEST_F(InputLayer, TheWindowSystemsLinefeedKeyIsEnter) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  HWND window = platform::CreateMainWindow("vesk linefeed test", 320, 240, false);
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads this version to learn which layout of the structure the caller has,
  // so it must be filled in before the call.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window), &info));
  // The display and window fields used below are valid only under X11; with another window system
  // they would be some other member of a union.
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;
  // Gives 0 when no key of the current keymap produces the symbol, and then there is no key to
  // send.
  const KeyCode linefeed = XKeysymToKeycode(display, XK_Linefeed);
  if (linefeed == 0) {
    // GTEST_SKIP returns from the test, so the video system is shut down first. No device has been
    // made yet, and devices_ is still empty.
    platform::QuitVideo();
    GTEST_SKIP() << "the server's keymap has no Linefeed key";
  }
  IDirectInputDevice8* keys = keyboard();
  keys->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
  ASSERT_EQ(keys->Acquire(), DI_OK);
  platform::ProcessMessages();
  read(keys);
  XEvent event{};
  event.xkey.display = display;
  event.xkey.window = info.info.x11.window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = linefeed;
  event.xkey.same_screen = 1;
  for (int type : {KeyPress, KeyRelease}) {
    event.xkey.type = type;
    // The event mask picks the clients that get the event: those that asked for key presses, or
    // releases, on this window.
    XSendEvent(display, event.xkey.window, 1, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  // Sends the queued requests and waits until the server has handled them. The events still have
  // to travel back to the window's pump.
  XSync(display, 0);
  std::vector<Record> taken;
  // The arrival time is unknown, so the pump is run up to 100 times, 5 ms apart, which is about
  // half a second at most. The loop ends as soon as the press and the release are both in, and
  // gathers them across frames since they may come separately.
  for (int frame = 0; frame < 100 && taken.size() < 2; ++frame) {
    SDL_Delay(5);
    platform::ProcessMessages();
    for (const Record& record : read(keys)) taken.push_back(record);
  }
  EXPECT_EQ(taken, (std::vector<Record>{{28, 0x80}, {28, 0}}));
  keys->Release();
  devices_.clear();
  platform::QuitVideo();
}

TEST_F(InputLayer, RecordsComeOldestFirstAndBeyondTheBufferAreDropped) {
  IDirectInputDevice8* keys = keyboard(16);
  ASSERT_EQ(keys->Acquire(), DI_OK);
  // Seventeen presses for a buffer of 16, with the code telling which press a record came from.
  for (DWORD code = 1; code <= 17; ++code) platform::dinput::ScriptKey(code, true);
  DIDEVICEOBJECTDATA records[20];
  DWORD count = 20;
  // The overflow code is a success code, and the 16 older records are delivered along with it.
  EXPECT_EQ(keys->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 16u);
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(records[i].dwOfs, i + 1) << "the seventeenth press is the one dropped";
    if (i == 0) continue;
    // Sequence numbers must grow with every record, but time stamps may be equal, as the presses
    // can fall within one millisecond.
    EXPECT_GT(records[i].dwSequence, records[i - 1].dwSequence);
    EXPECT_GE(records[i].dwTimeStamp, records[i - 1].dwTimeStamp);
  }
  EXPECT_TRUE(read(keys, DI_OK).empty()) << "the overflow is told once";

  // Asked for one record at a time, as the mouse is read.
  IDirectInputDevice8* pointer = mouse();
  ASSERT_EQ(pointer->Acquire(), DI_OK);
  // Each movement makes a single record, since Y stays at 0; of the 1030, the last 6 find the
  // buffer of 1024 full.
  for (int i = 0; i < 1030; ++i) platform::dinput::ScriptMouseMotion(1, 0);
  int taken = 0;
  for (;;) {
    DIDEVICEOBJECTDATA record{};
    DWORD one = 1;
    // FAILED lets the overflow code through because it is a success, so the loop ends on a count
    // of 0 once the buffer is empty.
    if (FAILED(pointer->GetDeviceData(sizeof(record), &record, &one, 0)) || one == 0) break;
    ++taken;
  }
  EXPECT_EQ(taken, 1024);
}

TEST_F(InputLayer, ForegroundDevicesNeedTheFocusAndLoseItOnce) {
  IDirectInputDevice8* keys = keyboard();
  // A second device for the same keyboard, with its own buffer and level, to show that losing the
  // focus touches only the foreground one.
  IDirectInputDevice8* background = device(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, 16);
  ASSERT_EQ(keys->Acquire(), DI_OK);
  EXPECT_EQ(keys->Acquire(), DI_NOEFFECT);
  ASSERT_EQ(background->Acquire(), DI_OK);

  platform::dinput::SetScriptedFocus(false);
  platform::dinput::ScriptKey(30, true);
  // The first read after the loss reports it and leaves the device unacquired; from then on the
  // answer is DIERR_NOTACQUIRED until Acquire works again.
  read(keys, DIERR_INPUTLOST);
  read(keys, DIERR_NOTACQUIRED);
  EXPECT_EQ(keys->Acquire(), DIERR_OTHERAPPHASPRIO) << "the core's acquire on focus loss takes nothing";
  EXPECT_EQ(read(background), (std::vector<Record>{{30, 0x80}})) << "a background device keeps reading";

  platform::dinput::SetScriptedFocus(true);
  ASSERT_EQ(keys->Acquire(), DI_OK);
  EXPECT_TRUE(read(keys).empty()) << "nothing typed while the focus was away";
  platform::dinput::ScriptKey(31, true);
  EXPECT_EQ(read(keys), (std::vector<Record>{{31, 0x80}}));
  EXPECT_EQ(keys->Unacquire(), DI_OK);
  platform::dinput::ScriptKey(32, true);
  // After a deliberate Unacquire the answer is DIERR_NOTACQUIRED at once, with no DIERR_INPUTLOST
  // before it.
  read(keys, DIERR_NOTACQUIRED);
}

TEST_F(InputLayer, AScriptedControllerIsListedMadeAndReadInItsAxisRanges) {
  std::vector<GUID> controllers;
  // Captures nothing, so that it converts to the plain callback pointer EnumDevices takes; the
  // list to fill travels through ref.
  auto collect = [](const DIDEVICEINSTANCEA* instance, void* ref) -> BOOL {
    static_cast<std::vector<GUID>*>(ref)->push_back(instance->guidInstance);
    return DIENUM_CONTINUE;
  };
  ASSERT_EQ(input_->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &controllers, DIEDFL_ATTACHEDONLY), DI_OK);
  EXPECT_TRUE(controllers.empty());

  platform::dinput::AttachScriptedJoystick(4, 12);
  ASSERT_EQ(input_->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &controllers, DIEDFL_ATTACHEDONLY), DI_OK);
  ASSERT_EQ(controllers.size(), 1u);
  // No buffer size, as the stick is read through GetDeviceState.
  IDirectInputDevice8* stick = device(controllers[0], c_dfDIJoystick, DISCL_EXCLUSIVE | DISCL_FOREGROUND, 0);
  ASSERT_NE(stick, nullptr);
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(stick->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 4u);
  EXPECT_EQ(caps.dwButtons, 12u);

  // The stick gets -1000..1000 by the axes' ids; the sliders keep 0..65535.
  struct Ranges {
    IDirectInputDevice8* device;
    int axes = 0;
  } ranges{stick};
  // Counts every axis offered but sets a range on the first two alone, which is why the count is 4
  // afterwards. If SetProperty fails, the enumeration stops early and the count comes out lower,
  // so that check covers the failure too.
  auto setRange = [](const DIDEVICEOBJECTINSTANCEA* object, void* ref) -> BOOL {
    auto* state = static_cast<Ranges*>(ref);
    if (state->axes++ >= 2) return DIENUM_CONTINUE;
    // With DIPH_BYID the object field holds the id found in dwType, so the range applies to this
    // one axis.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID}, -1000, 1000};
    return state->device->SetProperty(DIPROP_RANGE, &range.diph) == DI_OK ? DIENUM_CONTINUE : DIENUM_STOP;
  };
  ASSERT_EQ(stick->EnumObjects(setRange, &ranges, DIDFT_AXIS), DI_OK);
  EXPECT_EQ(ranges.axes, 4);

  DIJOYSTATE state{};
  EXPECT_EQ(stick->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(stick->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  ASSERT_EQ(stick->Acquire(), DI_OK);
  // Raw positions run from -32768 to 32767 and are scaled in proportion to the axis range. Raw
  // 16384 lies about three quarters of the way up: on -1000..1000 that is 500, and on the sliders'
  // 0..65535 it is 16384 + 32768 = 49152.
  struct Case {
    int x, y, slider0, slider1;
    LONG lX, lY, s0, s1;
  } cases[] = {
      {0, 0, -32768, 32767, 0, 0, 0, 65535},
      {32767, -32768, 0, 16384, 1000, -1000, 32768, 49152},
      {16384, -16384, 1, 2, 500, -500, 32769, 32770},
  };
  for (const Case& c : cases) {
    platform::dinput::SetScriptedJoystickAxis(0, c.x);
    platform::dinput::SetScriptedJoystickAxis(1, c.y);
    platform::dinput::SetScriptedJoystickAxis(2, c.slider0);
    platform::dinput::SetScriptedJoystickAxis(3, c.slider1);
    ASSERT_EQ(stick->Poll(), DI_OK);
    ASSERT_EQ(stick->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lX, c.lX) << c.x;
    EXPECT_EQ(state.lY, c.lY) << c.y;
    EXPECT_EQ(state.rglSlider[0], c.s0) << c.slider0;
    EXPECT_EQ(state.rglSlider[1], c.s1) << c.slider1;
  }
  platform::dinput::SetScriptedJoystickButton(3, true);
  platform::dinput::SetScriptedJoystickButton(20, true);  // beyond the controller's twelve
  // Read without another Poll: the button change is expected to show in the next state anyway.
  ASSERT_EQ(stick->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.rgbButtons[3], 0x80);
  EXPECT_EQ(state.rgbButtons[2], 0);
  EXPECT_EQ(state.rgbButtons[20], 0);
}

// Each ExpectRefusal sits in a block of its own, so it covers one group of calls and is gone
// before the next begins.
TEST_F(InputLayer, CallsOutsideTheLayersFormatsAreRefused) {
  IDirectInputDevice8* keys = keyboard();
  ASSERT_EQ(keys->Acquire(), DI_OK);
  {
    vesk_test::ExpectRefusal refused("GetDeviceData: record size");
    DIDEVICEOBJECTDATA records[2];
    DWORD count = 2;
    EXPECT_EQ(keys->GetDeviceData(16, records, &count, 0), DIERR_INVALIDPARAM);
  }
  // Outside any ExpectRefusal, with a format that is otherwise right: the device is refused only
  // for being acquired. It is released next so that the wrong format below is judged by itself.
  EXPECT_EQ(keys->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
  keys->Unacquire();
  {
    vesk_test::ExpectRefusal refused("SetDataFormat");
    EXPECT_EQ(keys->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
  }
  {
    vesk_test::ExpectRefusal refused("SetCooperativeLevel");
    // Exclusive and non-exclusive contradict each other, and exactly one of them has to be given.
    EXPECT_EQ(keys->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
  }
  {
    vesk_test::ExpectRefusal refused("version");
    void* made = nullptr;
    // SetUp asks for 0x0800; with another version the call must fail and leave the output pointer
    // null.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &made, nullptr), DIERR_INVALIDPARAM);
    EXPECT_EQ(made, nullptr);
  }
}

}  // namespace
