#include "interface/IE_Input.h"

#include <array>

#include "core/Conversions.h"

TInputDeviceManager* gInputDeviceManager = nullptr;

void TInputDeviceManager::Update(float) {}

void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND) {
  manager->AcquireKeyboard(true);
  manager->AcquireMouse(true);
}

namespace {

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
    if (scanCode < keys.first || scanCode >= keys.first + static_cast<int32_t>(plain.size())) continue;
    const size_t index = static_cast<size_t>(scanCode - keys.first);
    return shift ? keys.shifted[index] : plain[index];
  }
  return '\0';
}

std::string KeyCodeToName(int32_t code, bool shift) {
  if (code >= 1000 && code <= 1031) return "JOYSTICK_BUTTON" + IntToText(code - 1000);
  for (const TKeyName& key : kKeyNames)
    if (key.code == code) return key.name;
  const char typed = KeyCodeToChar(code, shift);
  return typed == '\0' ? std::string() : std::string(1, typed);
}
