/*
 * Plays a user's input into the program from inside the test process. The key, click and cursor
 * helpers hand events to the scripted input backend and then call RunFrames, so the core has had a
 * frame to read each step before they return. The virtual joystick setters run no frames, so the
 * caller has to run them. They share one static handle that AttachVirtualJoystick fills, and do
 * nothing while it is null.
 */
#include "tests/support/ScriptedInput.h"

#include <SDL.h>

#include <cstdlib>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "interface/IE_Cursor.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "platform/dinput/PL_DInput.h"

namespace vesk_test {

namespace dinput = platform::dinput;

namespace {
constexpr DWORD kLeftShift = 42;
SDL_Joystick* gVirtualJoystick = nullptr;
}  // namespace

void RunFrames(int count) {
  for (int i = 0; i < count; ++i) {
    gCore->Frame();
    platform::Sleep(10);
    platform::ProcessMessages();  // the window's focus, as the program's loop takes it
  }
}

void TapKey(DWORD scanCode, bool shift) {
  if (shift) dinput::ScriptKey(kLeftShift, true);
  dinput::ScriptKey(scanCode, true);
  dinput::ScriptKey(scanCode, false);
  if (shift) dinput::ScriptKey(kLeftShift, false);
  RunFrames(1);
}

void PressKey(DWORD scanCode, bool pressed) {
  dinput::ScriptKey(scanCode, pressed);
  RunFrames(1);
}

void ClickLeft() {
  dinput::ScriptMouseButton(0, true);
  RunFrames(1);
  dinput::ScriptMouseButton(0, false);
  RunFrames(1);
}

void MoveCursorTo(int x, int y) {
  // The cursor is read back on each step, so scaling of the motion corrects itself. After 200
  // steps the function returns without reporting that the place was not reached.
  for (int step = 0; step < 200; ++step) {
    const int dx = x - gCursor->GetX();
    const int dy = y - gCursor->GetY();
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return;
    // A quarter of the remaining distance, but at least one count: 100 gives 25, while 3 would
    // divide to 0 and gives 1.
    auto part = [](int d) { return d == 0 ? 0 : d / 4 != 0 ? d / 4 : (d > 0 ? 1 : -1); };
    dinput::ScriptMouseMotion(part(dx), part(dy));
    RunFrames(1);
  }
}

bool AttachVirtualJoystick(int axes, int buttons) {
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");  // nothing but the virtual one to find
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
  if (index < 0) return false;
  gVirtualJoystick = SDL_JoystickOpen(index);
  return gVirtualJoystick != nullptr;
}

void SetVirtualJoystickAxis(int axis, int value) {
  if (gVirtualJoystick) SDL_JoystickSetVirtualAxis(gVirtualJoystick, axis, static_cast<Sint16>(value));
}

void SetVirtualJoystickButton(int button, bool pressed) {
  if (gVirtualJoystick) SDL_JoystickSetVirtualButton(gVirtualJoystick, button, pressed ? 1 : 0);
}

std::string LuaText(const std::string& expression) {
  return script_GetString("tostring(" + expression + ")");
}

}  // namespace vesk_test
