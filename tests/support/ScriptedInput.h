// A player's hands in a child running the program's start-up: keys, mouse
// motion and buttons through the input layer's scripted backend, each
// followed by the frames that read them as the game does.
#pragma once

#include <string>

#include "platform/PL_WinTypes.h"

namespace vesk_test {

// Frames of the core with a short sleep and the window's messages between,
// as a running game has.
void RunFrames(int count);
// One press and release of a key (scan code), with the left Shift held
// around it when asked, then a frame.
void TapKey(DWORD scanCode, bool shift = false);
// A key goes down or up, then a frame.
void PressKey(DWORD scanCode, bool pressed);
// A left click (down, frame, up, frame).
void ClickLeft();
// Walks the cursor to a place on the virtual screen by mouse motion alone,
// whatever the desktop's speed-up.
void MoveCursorTo(int x, int y);
// SDL's own virtual controller (stick axes 0 and 1, then the sliders; the
// buttons), attached before the start-up enumerates the controllers: the
// input layer reads it as any SDL controller. False when SDL refuses it.
bool AttachVirtualJoystick(int axes, int buttons);
// Its state as SDL's next controller update reads it (axes -32768..32767).
void SetVirtualJoystickAxis(int axis, int value);
void SetVirtualJoystickButton(int button, bool pressed);
// A script expression's value as text ("nil" for nil).
std::string LuaText(const std::string& expression);

}  // namespace vesk_test
