/*
 * Reads the keyboard, the mouse and a game controller through DirectInput once per Update and
 * passes what they report to gDeskTop and gGameCamera. IE_InitDirectInputDevices has to run first,
 * as it creates the devices and starts the search for a controller. Keys, controller buttons and
 * sliders all become KeyEvent codes, the controller's starting at 1000, while mouse and stick
 * motion share deliverMotion. When the desktop is in a mode other than IMGAME the mouse is shared
 * and its free pointer followed; otherwise it is held exclusively. The tables at the end turn the
 * same codes into characters and names.
 */
#include "interface/IE_Input.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ge_ini.h"
#include "core/ge_param.h"
#include "interface/IE_DeskTop.h"
#include "platform/dinput/PL_DInput.h"

TInputDeviceManager* gInputDeviceManager = nullptr;

namespace {

constexpr int kAcquireTries = 10;      // a device still unacquired is taken by the window's activation
constexpr DWORD kKeyboardBuffer = 16;  // records; more between two frames are dropped
constexpr DWORD kMouseBuffer = 1024;

const char* const kJoystickKey = "joystick";

void writeJoystickSetting(int32_t value) {
  if (gGameIniTable) static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj(kJoystickKey))->setValue(value);
}

bool invertVertical(bool inversion) {
  if (!inversion || !gGameIniTable) return false;
  return static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("controllerInversion"))->Value() == 1;
}

float joystickSensitivity() {
  return gGameIniTable ? gGameIniTable->GetObj("jSensitivity")->singleValue() : 1.0f;
}

// Rounds to the nearest, halves to even, as the processor does by default.
int32_t roundEven(float value) {
  return static_cast<int32_t>(std::nearbyint(value));
}

// Mouse or stick motion: the vertical negated under inversion, both scaled
// by the game speed, to the desktop and then the camera with the same values.
void deliverMotion(bool inversion, float dx, float dy, bool toDeskTop = true) {
  if (invertVertical(inversion)) dy = -dy;
  // Scaled first and rounded after, with nothing carried over to the next frame: 3 at a speed of
  // 0.5 gives 1.5 and so 2, while 1 gives 0.5 and so 0.
  const int32_t x = roundEven(dx * gGameSpeed);
  const int32_t y = roundEven(dy * gGameSpeed);
  if (gDeskTop && toDeskTop) gDeskTop->MouseMoveEvent(x, y);
  if (gGameCamera) gGameCamera->MouseMove(static_cast<float>(x), static_cast<float>(y));
}

void keyEvent(int32_t code, bool pressed) {
  if (gDeskTop) gDeskTop->KeyEvent(code, pressed);
}

// A read that lost its device acquires it and reads once more.
HRESULT readRecords(IDirectInputDevice8* device, DIDEVICEOBJECTDATA* records, DWORD& count) {
  // count is the room on the way in and the number of records on the way out, so it is set back
  // before the second read. DirectInput reports a buffer overflow as a success, so the records
  // that were kept are still delivered.
  const DWORD asked = count;
  HRESULT result = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
  if (result == DIERR_INPUTLOST) {
    device->Acquire();
    count = asked;
    result = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
  }
  return result;
}

HRESULT setBufferSize(IDirectInputDevice8* device, DWORD records) {
  // Without a buffer GetDeviceData has no records to return, and DirectInput refuses a new size
  // while the device is acquired, so this has to run before acquireAtSetUp.
  DIPROPDWORD size{};
  size.diph.dwSize = sizeof(DIPROPDWORD);
  size.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  size.diph.dwHow = DIPH_DEVICE;
  size.dwData = records;
  return device->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
}

void acquireAtSetUp(IDirectInputDevice8* device) {
  for (int attempt = 0; attempt < kAcquireTries; ++attempt)
    if (SUCCEEDED(device->Acquire())) return;
}

}  // namespace

TJoystickWrapper::~TJoystickWrapper() {
  if (device_) device_->Release();
}

void TJoystickWrapper::Init(IDirectInput8* input, HWND window) {
  input_ = input;
  window_ = window;
  input_->EnumDevices(DI8DEVCLASS_GAMECTRL, &JoystickEnumCallback, this, DIEDFL_ATTACHEDONLY);
}

BOOL TJoystickWrapper::JoystickEnumCallback(const DIDEVICEINSTANCEA* instance, void* ref) {
  auto* self = static_cast<TJoystickWrapper*>(ref);
  IDirectInputDevice8* device = nullptr;
  // A controller that cannot be created is passed over and the next one tried; the first that can
  // be created ends the search with DIENUM_STOP.
  if (FAILED(self->input_->CreateDevice(instance->guidInstance, &device, nullptr))) {
    writeJoystickSetting(0);
    return DIENUM_CONTINUE;
  }
  // Stored before EnumObjects, whose callback sets the axis ranges through device_. The device is
  // not acquired here; Poll does that when its first poll fails.
  self->device_ = device;
  self->Found = true;
  CheckResult(device->SetDataFormat(&c_dfDIJoystick), "Faild IE_InitDirectInputDevices.did_Joystick.SetDataFormat()",
              "mhl");
  CheckResult(device->SetCooperativeLevel(self->window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
              "Failed IE_InitDirectInputDevices.did_Joystick.SetCooperativeLevel()", "mhl");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(DIDEVCAPS);
  CheckResult(device->GetCapabilities(&caps), "--1", "mhl");
  CheckResult(device->EnumObjects(&JoystickAxisCallback, self, DIDFT_AXIS), "--2", "mhl");
  writeJoystickSetting(0);
  return DIENUM_STOP;
}

BOOL TJoystickWrapper::JoystickAxisCallback(const DIDEVICEOBJECTINSTANCEA* object, void* ref) {
  auto* self = static_cast<TJoystickWrapper*>(ref);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(DIPROPRANGE);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = object->dwType;
  // An axis then reports -1000 to 1000, which is why Poll divides by 1000 to get -1 to 1. A
  // failure ends the enumeration, and the axes after it keep the range they had.
  range.lMin = -1000;
  range.lMax = 1000;
  return FAILED(self->device_->SetProperty(DIPROP_RANGE, &range.diph)) ? DIENUM_STOP : DIENUM_CONTINUE;
}

void TJoystickWrapper::emitSteps(int32_t code, int32_t pairs) {
  for (int32_t step = 0; step < pairs; ++step) {
    keyEvent(code, true);
    keyEvent(code, false);
  }
}

void TJoystickWrapper::Poll(float frameTimeMs) {
  writeJoystickSetting(0);
  if (!Found) return;
  writeJoystickSetting(1);
  HRESULT result = device_->Poll();
  // A failed poll spends this frame on acquiring the device and delivers nothing; the state is
  // read again with the next call.
  if (FAILED(result)) {
    if (result == DIERR_NOTACQUIRED) result = device_->Acquire();
    for (int attempt = 0; result == DIERR_INPUTLOST && attempt < kAcquireTries; ++attempt) result = device_->Acquire();
    return;
  }
  DIJOYSTATE state{};
  if (FAILED(device_->GetDeviceState(sizeof(DIJOYSTATE), &state))) return;

  const float x = static_cast<float>(state.lX) / 1000.0f;
  const float y = static_cast<float>(state.lY) / 1000.0f;
  const float sensitivity = joystickSensitivity();
  // With a frame of 100 ms and a sensitivity of 50, full deflection gives 50, and half gives 0.5 x
  // 0.5 x 50 = 12.5, rounded to 12.
  const float timeShare = frameTimeMs / 100.0f;
  // A sign-keeping square response, proportional to the frame time.
  const int32_t dx = roundEven(std::fabs(x) * x * timeShare * sensitivity);
  const int32_t dy = roundEven(std::fabs(y) * y * timeShare * sensitivity);

  for (int button = 0; button < 32; ++button) {
    // Only a change against the stored state is sent, so a held button yields one press and,
    // later, one release. Buttons take the codes 1000 to 1031.
    if (state.rgbButtons[button] == buttons_[button]) continue;
    buttons_[button] = state.rgbButtons[button];
    keyEvent(1000 + button, (state.rgbButtons[button] & 0x80) != 0);
  }
  // Slow movement accumulates until it passes 100.
  for (int slider = 0; slider < 2; ++slider) {
    const int32_t last = sliders_[slider];
    const int32_t now = state.rglSlider[slider];
    // From 0 to 250 the slider is 150 past the threshold: 1.5 rounds to 2, plus 1 makes 3 press
    // and release pairs of code 1033. A falling value uses 1032; slider 1 uses 1034 and 1035. A
    // smaller move leaves sliders_ alone, so several of them add up.
    if (last - 100 > now) {
      emitSteps(1032 + 2 * slider, roundEven(static_cast<float>(std::abs(last - 100 - now)) / 100.0f) + 1);
      sliders_[slider] = now;
    } else if (last + 100 < now) {
      emitSteps(1033 + 2 * slider, roundEven(static_cast<float>(std::abs(last + 100 - now)) / 100.0f) + 1);
      sliders_[slider] = now;
    }
  }
  // The controller answers to the one manager's switch.
  if (dx != 0 || dy != 0)
    deliverMotion(gInputDeviceManager && gInputDeviceManager->Inversion, static_cast<float>(dx),
                  static_cast<float>(dy));
}

TInputDeviceManager::TInputDeviceManager() : joystick_(std::make_unique<TJoystickWrapper>()) {}

TInputDeviceManager::~TInputDeviceManager() {
  joystick_.reset();
  if (mouse_) mouse_->Release();
  if (keyboard_) keyboard_->Release();
  if (input_) input_->Release();
}

void TInputDeviceManager::AcquireMouse(bool acquire) {
  if (!mouse_) return;
  if (acquire)
    mouse_->Acquire();
  else
    mouse_->Unacquire();
}

void TInputDeviceManager::AcquireKeyboard(bool acquire) {
  if (!keyboard_) return;
  if (acquire)
    keyboard_->Acquire();
  else
    keyboard_->Unacquire();
}

void TInputDeviceManager::Update(float frameTimeMs) {
  ReadKeyboard();
  ReadMouse();
  PollJoystick(frameTimeMs);
}

void TInputDeviceManager::ReadKeyboard() {
  if (!keyboard_) return;
  DIDEVICEOBJECTDATA records[kKeyboardBuffer];
  DWORD count = kKeyboardBuffer;
  if (FAILED(readRecords(keyboard_, records, count))) return;
  // In the keyboard's data format dwOfs is the scan code of the key, and the bit 0x80 of dwData
  // tells a press from a release.
  for (DWORD index = 0; index < count; ++index)
    keyEvent(static_cast<int32_t>(records[index].dwOfs), (records[index].dwData & 0x80) != 0);
}

bool TInputDeviceManager::followPointer() {
  POINT place{};
  if (!pointerFree_ || !platform::dinput::GetPointerPos(window_, place)) return false;
  const bool moved = !pointerKnown_ || place.x != pointer_.x || place.y != pointer_.y;
  pointer_ = place;
  pointerKnown_ = true;
  if (!moved || !gDeskTop || gScaleX <= 0.0f || gScaleY <= 0.0f) return false;
  // From pointer pixels to the desktop's units: 640 at a gScaleX of 1.25 becomes 512. Returning
  // true makes ReadMouse keep the relative motion from the desktop, which would otherwise be moved
  // twice.
  gDeskTop->PointerPlaceEvent(static_cast<float>(place.x) / gScaleX, static_cast<float>(place.y) / gScaleY);
  return true;
}

void TInputDeviceManager::freePointer(bool free) {
  pointerFree_ = free;
  // DirectInput refuses a new cooperative level while the device is acquired, so it is let go
  // before and taken again after. mouse_ must not be null; ReadMouse has checked it.
  mouse_->Unacquire();
  mouse_->SetCooperativeLevel(window_, (free ? DISCL_NONEXCLUSIVE : DISCL_EXCLUSIVE) | DISCL_FOREGROUND);
  mouse_->Acquire();
  // Where the pointer stands now is no move of it.
  pointerKnown_ = platform::dinput::GetPointerPos(window_, pointer_);
}

void TInputDeviceManager::ReadMouse() {
  if (!mouse_) return;
  // Comes before the records are read, so a click among them meets the desktop with the pointer
  // already at its new place.
  const bool placed = followPointer();
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t wheel = 0;
  // One record at a time keeps the buttons in order; the buffer bounds the loop.
  for (;;) {
    DIDEVICEOBJECTDATA record{};
    DWORD count = 1;
    if (FAILED(readRecords(mouse_, &record, count)) || count == 0) break;
    const auto value = static_cast<int32_t>(record.dwData);
    switch (record.dwOfs) {
      case DIMOFS_X:
        // Motion and wheel are summed and sent once after the loop, while buttons go out at once;
        // the desktop therefore gets a frame's clicks before its relative motion.
        dx += value;
        break;
      case DIMOFS_Y:
        dy += value;
        break;
      case DIMOFS_Z:
        wheel += value;
        break;
      case DIMOFS_BUTTON0:
      case DIMOFS_BUTTON1:
      case DIMOFS_BUTTON2:
        if (gDeskTop)
          gDeskTop->MouseButtonEvent(static_cast<int32_t>(record.dwOfs - DIMOFS_BUTTON0), (record.dwData & 0x80) != 0);
        break;
      default:
        break;
    }
  }
  if (dx != 0 || dy != 0) deliverMotion(Inversion, static_cast<float>(dx), static_cast<float>(dy), !placed);
  if (wheel != 0 && gDeskTop) gDeskTop->MouseWheelEvent(wheel);
  // The desktop's mode of this frame holds from the next read on.
  const bool free = gDeskTop && gDeskTop->mode != IMGAME;
  if (free != pointerFree_) freePointer(free);
}

void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND window) {
  manager->Inversion = false;
  manager->window_ = window;
  void* input = nullptr;
  CheckResult(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8A, &input, nullptr),
              "Faild IE_InitDirectInputDevices.DirectInputCreate()", "mhl");
  if (!input) return;
  manager->input_ = static_cast<IDirectInput8*>(input);

  IDirectInputDevice8* keyboard = nullptr;
  CheckResult(manager->input_->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr),
              "Faild IE_InitDirectInputDevices.di.CreateDevice(GUID_Keyboard)", "mhl");
  // A device that could not be created is skipped and the rest still set up; ReadKeyboard and
  // ReadMouse return at once when theirs is null.
  if (keyboard) {
    manager->keyboard_ = keyboard;
    CheckResult(keyboard->SetDataFormat(&c_dfDIKeyboard),
                "Faild IE_InitDirectInputDevices.did_keyboard.SetDataFormat()", "mhl");
    CheckResult(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
                "Faild IE_InitDirectInputDevices.did_keyboard.SetCooperativeLevel()", "mhl");
    CheckResult(setBufferSize(keyboard, kKeyboardBuffer), "Failed IE_InitDirectInputDevices.did_keyboard.SetProperty()",
                "mhl");
    acquireAtSetUp(keyboard);
  }

  IDirectInputDevice8* mouse = nullptr;
  CheckResult(manager->input_->CreateDevice(GUID_SysMouse, &mouse, nullptr),
              "Faild IE_InitDirectInputDevices.di.CreateDevice(GUID_Mouse)", "mhl");
  if (mouse) {
    manager->mouse_ = mouse;
    CheckResult(mouse->SetDataFormat(&c_dfDIMouse), "Faild IE_InitDirectInputDevices.did_mouse.SetDataFormat()", "mhl");
    CheckResult(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND),
                "Failed IE_InitDirectInputDevices.did_mouse.SetCooperativeLevel()", "mhl");
    CheckResult(setBufferSize(mouse, kMouseBuffer), "Failed IE_InitDirectInputDevices.did_mouse.SetProperty()", "mhl");
    acquireAtSetUp(mouse);
  }

  manager->joystick_->Init(manager->input_, window);
}

namespace {

// Both strings need the same length: KeyCodeToChar checks the range against plain alone and then
// indexes either.
struct TCharKeys {
  int32_t first;
  const char* plain;  // one character per code from `first`
  const char* shifted;
};

const std::array<TCharKeys, 10> kCharKeys = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {44, "zxcvbnm,./", "ZXCVBNM<>?"},
    {55, "*", "*"},
    {57, " ", " "},
    {71, "789-456+1230.", "789-456+1230."},
    {141, "=", "="},
    {179, ",", ","},
    {181, "/", "/"},
}};

struct TKeyName {
  int32_t code;
  const char* name;
};

// Searched before the characters, so a key listed here has one name with or without shift: 57 is
// SPACE and not a blank, and 41 is ~ either way.
const TKeyName kKeyNames[] = {
    {1, "ESC"},
    {14, "BACKSPACE"},
    {15, "TAB"},
    {28, "ENTER"},
    {41, "~"},
    {43, "\\"},
    {55, "NP_STAR"},
    {57, "SPACE"},
    {71, "NP_7"},
    {72, "NP_8"},
    {73, "NP_9"},
    {74, "NP_MINUS"},
    {75, "NP_4"},
    {76, "NP_5"},
    {77, "NP_6"},
    {78, "NP_PLUS"},
    {79, "NP_1"},
    {80, "NP_2"},
    {81, "NP_3"},
    {82, "NP_0"},
    {83, "NP_PERIOD"},
    {141, "NP_EQUALS"},
    {156, "NP_ENTER"},
    {179, "NP_COMMA"},
    {181, "NP_SLASH"},
    {199, "HOME"},
    {200, "UP"},
    {201, "PGUP"},
    {203, "LEFT"},
    {205, "RIGHT"},
    {207, "END"},
    {208, "DOWN"},
    {209, "PGDN"},
    {210, "INSERT"},
    {211, "DELETE"},
    {1032, "JOYSTICK_SLIDER0_UP"},
    {1033, "JOYSTICK_SLIDER0_DOWN"},
    {1034, "JOYSTICK_SLIDER1_UP"},
    {1035, "JOYSTICK_SLIDER1_DOWN"},
};

}  // namespace

char KeyCodeToChar(int32_t scanCode, bool shift) {
  for (const TCharKeys& keys : kCharKeys) {
    const std::string plain = keys.plain;
    // Code 3 lies in the row that starts at 2, at index 1: '2' plain, '@' with shift. A code that
    // no row covers ends in the null character.
    if (scanCode < keys.first || scanCode >= keys.first + static_cast<int32_t>(plain.size())) continue;
    const size_t index = static_cast<size_t>(scanCode - keys.first);
    return shift ? keys.shifted[index] : plain[index];
  }
  return '\0';
}

std::string KeyCodeToName(int32_t code, bool shift) {
  // Controller buttons first, then named keys, then characters: 1005 gives JOYSTICK_BUTTON5, 28
  // gives ENTER, 30 with shift gives A, and a code found in none of them gives an empty string.
  if (code >= 1000 && code <= 1031) return "JOYSTICK_BUTTON" + IntToText(code - 1000);
  for (const TKeyName& key : kKeyNames)
    if (key.code == code) return key.name;
  const char typed = KeyCodeToChar(code, shift);
  return typed == '\0' ? std::string() : std::string(1, typed);
}
