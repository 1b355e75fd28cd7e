// The input devices as the core's frame and window procedure drive them:
// acquired while the window is active, read once per frame.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PL_WinTypes.h"

class TInputDeviceManager {
 public:
  void AcquireMouse(bool acquire) { mouseAcquired_ = acquire; }
  void AcquireKeyboard(bool acquire) { keyboardAcquired_ = acquire; }
  bool MouseAcquired() const { return mouseAcquired_; }
  bool KeyboardAcquired() const { return keyboardAcquired_; }
  void Update(float frameTimeMs);  // reads the buffered devices

 private:
  bool mouseAcquired_ = false;
  bool keyboardAcquired_ = false;
};

extern TInputDeviceManager* gInputDeviceManager;

// Creates the keyboard, mouse and joystick for the main window and acquires
// keyboard and mouse.
void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND window);

// The US layout over keyboard scan codes; '\0' where the key types nothing.
char KeyCodeToChar(int32_t scanCode, bool shift);
// The hot-key name of a key code (joystick codes included), else its typed
// character, else the empty text. The backslash key is one backslash: names
// reach Lua only quoted.
std::string KeyCodeToName(int32_t code, bool shift);
