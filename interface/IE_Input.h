// The input devices as the core's frame and window procedure drive them:
// acquired while the window is active, read once per frame, every key,
// button, motion and wheel step handed to the desktop (and motion to the
// game camera); and the tables of key names and typed characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/PL_WinTypes.h"

class IDirectInput8;
class IDirectInputDevice8;
struct DIDEVICEINSTANCEA;
struct DIDEVICEOBJECTINSTANCEA;

// The first game controller: its buttons become key codes 1000..1031, its
// two sliders steps of 1032..1035, its stick camera and cursor motion.
class TJoystickWrapper {
 public:
  TJoystickWrapper() = default;
  ~TJoystickWrapper();
  TJoystickWrapper(const TJoystickWrapper&) = delete;
  TJoystickWrapper& operator=(const TJoystickWrapper&) = delete;

  void Init(IDirectInput8* input, HWND window);  // takes the first controller that can be made
  // Writes "joystick" (0, then 1 while a controller is found) and hands the
  // frame's changes to the desktop and the camera; the first poll acquires.
  void Poll(float frameTimeMs);

  bool Found = false;

 private:
  static BOOL JoystickEnumCallback(const DIDEVICEINSTANCEA* instance, void* ref);
  static BOOL JoystickAxisCallback(const DIDEVICEOBJECTINSTANCEA* object, void* ref);
  void emitSteps(int32_t code, int32_t pairs);

  uint8_t buttons_[32] = {};
  int32_t sliders_[2] = {};  // the last accepted positions
  IDirectInputDevice8* device_ = nullptr;
  IDirectInput8* input_ = nullptr;  // not owned
  HWND window_ = nullptr;
};

class TInputDeviceManager {
 public:
  TInputDeviceManager();
  ~TInputDeviceManager();
  TInputDeviceManager(const TInputDeviceManager&) = delete;
  TInputDeviceManager& operator=(const TInputDeviceManager&) = delete;

  // With a device, true acquires and false lets go; results are ignored.
  void AcquireMouse(bool acquire);
  void AcquireKeyboard(bool acquire);
  // The frame's input step: keyboard, mouse, then the controller.
  void Update(float frameTimeMs);
  void ReadKeyboard();  // every record a TDeskTop.KeyEvent
  // Buttons at once, then the frame's summed motion to the desktop and the
  // camera with the same values, then the summed wheel. While the desktop
  // shows no flight the mouse is not exclusive and the cursor goes to the
  // system pointer's place when that moves (first, so that a click lands
  // there), so absolute pointers work; the motion then reaches the camera
  // alone.
  void ReadMouse();
  void PollJoystick(float frameTimeMs) { joystick_->Poll(frameTimeMs); }
  TJoystickWrapper& Joystick() { return *joystick_; }

  bool Inversion = false;  // the desktop's INVERSION

 private:
  friend void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND window);

  bool followPointer();
  void freePointer(bool free);

  HWND window_ = nullptr;
  bool pointerFree_ = false;  // the mouse is non-exclusive
  bool pointerKnown_ = false;
  POINT pointer_{};  // the system pointer's last place in the client area
  IDirectInput8* input_ = nullptr;
  IDirectInputDevice8* mouse_ = nullptr;
  IDirectInputDevice8* keyboard_ = nullptr;
  std::unique_ptr<TJoystickWrapper> joystick_;
};

extern TInputDeviceManager* gInputDeviceManager;

// Creates the keyboard, mouse and joystick for the main window and acquires
// keyboard and mouse; a failing step is fatal with its text.
void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND window);

// The US layout over keyboard scan codes; '\0' where the key types nothing.
char KeyCodeToChar(int32_t scanCode, bool shift);
// The hot-key name of a key code (joystick codes included), else its typed
// character, else the empty text. The backslash key is one backslash: names
// reach Lua only quoted.
std::string KeyCodeToName(int32_t code, bool shift);
