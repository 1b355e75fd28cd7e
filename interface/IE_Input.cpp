#include "interface/IE_Input.h"

TInputDeviceManager* gInputDeviceManager = nullptr;

void TInputDeviceManager::Update(float) {}

void IE_InitDirectInputDevices(TInputDeviceManager* manager, HWND) {
  manager->AcquireKeyboard(true);
  manager->AcquireMouse(true);
}
