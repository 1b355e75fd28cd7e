// DirectInput 8 as the interface engine uses it: the system keyboard and
// mouse and the first game controller, read as buffered records or as a
// joystick state. Our own layer over SDL2: the window's pump hands it SDL's
// input events and focus changes; the scripted backend below takes input
// from tests and runs without a display.
#pragma once

#include <cstdint>

#include "platform/PL_Com.h"
#include "platform/PL_WinTypes.h"

// One buffered record: 20 bytes, the application data kept at 32 bits.
struct DIDEVICEOBJECTDATA {
  DWORD dwOfs;  // the key's scan code, or the offset of the mouse or joystick field
  DWORD dwData;
  DWORD dwTimeStamp;  // milliseconds
  DWORD dwSequence;   // one count over all devices
  uint32_t uAppData;
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 20);

struct DIMOUSESTATE {
  LONG lX, lY, lZ;
  BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

struct DIJOYSTATE {
  LONG lX, lY, lZ;
  LONG lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];
  BYTE rgbButtons[32];  // pressed: 0x80
};
static_assert(sizeof(DIJOYSTATE) == 80);

constexpr DWORD DIMOFS_X = 0;
constexpr DWORD DIMOFS_Y = 4;
constexpr DWORD DIMOFS_Z = 8;  // the wheel
constexpr DWORD DIMOFS_BUTTON0 = 12;
constexpr DWORD DIMOFS_BUTTON1 = 13;
constexpr DWORD DIMOFS_BUTTON2 = 14;
constexpr DWORD DIMOFS_BUTTON3 = 15;
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_SLIDER(int n) {
  return 24 + 4 * static_cast<DWORD>(n);
}
constexpr DWORD DIJOFS_BUTTON(int n) {
  return 48 + static_cast<DWORD>(n);
}

// A device's data format; the layer knows the three standard ones by address.
struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwObjSize;
  DWORD dwFlags;
  DWORD dwDataSize;  // bytes of the device state
  DWORD dwNumObjs;
  const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIJoystick;

constexpr DWORD DISCL_EXCLUSIVE = 1;
constexpr DWORD DISCL_NONEXCLUSIVE = 2;
constexpr DWORD DISCL_FOREGROUND = 4;
constexpr DWORD DISCL_BACKGROUND = 8;

// Property identifiers (the values of DirectInput's MAKEDIPROP).
enum DIPROPID : uint32_t { DIPROP_BUFFERSIZE = 1, DIPROP_RANGE = 4 };

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;
constexpr DWORD DIPH_BYID = 2;

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;  // 0 with DIPH_DEVICE, else the offset or the object's type id
  DWORD dwHow;
};
struct DIPROPDWORD {
  DIPROPHEADER diph;
  DWORD dwData;
};
struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIDEVCAPS {
  DWORD dwSize;  // 44
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
  DWORD dwFFSamplePeriod;
  DWORD dwFFMinTimeResolution;
  DWORD dwFirmwareRevision;
  DWORD dwHardwareRevision;
  DWORD dwFFDriverVersion;
};
static_assert(sizeof(DIDEVCAPS) == 44);

struct DIDEVICEINSTANCEA {
  DWORD dwSize;
  GUID guidInstance;  // what CreateDevice takes
  GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
};

struct DIDEVICEOBJECTINSTANCEA {
  DWORD dwSize;
  GUID guidType;
  DWORD dwOfs;
  DWORD dwType;  // kind bits and DIDFT_MAKEINSTANCE of the object's number
  DWORD dwFlags;
  char tszName[260];
};

constexpr DWORD DI8DEVCLASS_ALL = 0;
constexpr DWORD DI8DEVCLASS_DEVICE = 1;
constexpr DWORD DI8DEVCLASS_POINTER = 2;
constexpr DWORD DI8DEVCLASS_KEYBOARD = 3;
constexpr DWORD DI8DEVCLASS_GAMECTRL = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;

constexpr DWORD DIDFT_ALL = 0;
constexpr DWORD DIDFT_ABSAXIS = 2;
constexpr DWORD DIDFT_AXIS = 3;
constexpr DWORD DIDFT_PSHBUTTON = 4;
constexpr DWORD DIDFT_BUTTON = 0x0C;
constexpr DWORD DIDFT_MAKEINSTANCE(DWORD n) {
  return n << 8;
}
constexpr DWORD DIDFT_GETINSTANCE(DWORD type) {
  return (type >> 8) & 0xFFFF;
}

constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;
constexpr DWORD DIGDD_PEEK = 1;  // GetDeviceData leaves the records in the buffer

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* ref);
using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(const DIDEVICEOBJECTINSTANCEA* object, void* ref);

constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;        // already in the asked state
constexpr HRESULT DI_BUFFEROVERFLOW = S_FALSE;  // records were dropped since the last read
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000C);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001E);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005);
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AA);
constexpr HRESULT DIERR_NOTBUFFERED = static_cast<HRESULT>(0x80040207);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT DIERR_UNSUPPORTED = E_NOTIMPL;

// Our own identifiers (nothing stores them). A controller's instance GUID
// carries its number in Data1 behind the controller prefix.
constexpr IID IID_IDirectInput8A = {0x6b2f0c10, 0x5a31, 0x4c7e, {0x9d, 0x10, 0x7e, 0x51, 0x00, 0x00, 0x00, 0x10}};
constexpr GUID GUID_SysKeyboard = {0x6b2f0c11, 0x5a31, 0x4c7e, {0x9d, 0x10, 0x7e, 0x51, 0x00, 0x00, 0x00, 0x11}};
constexpr GUID GUID_SysMouse = {0x6b2f0c12, 0x5a31, 0x4c7e, {0x9d, 0x10, 0x7e, 0x51, 0x00, 0x00, 0x00, 0x12}};

class IDirectInputDevice8 : public IUnknown {
 public:
  // Foreground devices: fails with DIERR_OTHERAPPHASPRIO while the window
  // has no focus; the focus loss unacquires them. The exclusive mouse
  // acquired over a window is SDL's relative mode; the non-exclusive one
  // leaves the system pointer free but hidden over the window, whose own
  // cursor stands for it.
  virtual HRESULT Acquire() = 0;
  virtual HRESULT Unacquire() = 0;
  virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;  // the device's standard format only
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
  virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
  virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) = 0;
  // Takes up to *count records of `recordSize` (20) bytes, oldest first, and
  // puts the number taken in *count. DIERR_INPUTLOST once after the focus
  // took the device, then DIERR_NOTACQUIRED.
  virtual HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) = 0;
  virtual HRESULT GetDeviceState(DWORD size, void* state) = 0;
  virtual HRESULT Poll() = 0;

 protected:
  ~IDirectInputDevice8() = default;
};

class IDirectInput8 : public IUnknown {
 public:
  virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice8** result, IUnknown* outer) = 0;
  virtual HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD flags) = 0;

 protected:
  ~IDirectInput8() = default;
};

HRESULT DirectInput8Create(void* instance, DWORD version, REFIID iid, void** result, IUnknown* outer);

namespace platform::dinput {

// DirectInput's keyboard scan code for an SDL scancode; 0 for a key the
// layer drops.
DWORD ScanCodeFromSdl(int sdlScancode);

// The system pointer's place in the window's client area (GetCursorPos and
// ScreenToClient in one); false while it is not over the window. Without a
// window system, the scripted pointer's place once one was given.
bool GetPointerPos(HWND window, POINT& client);

// The scripted backend. Input goes to the acquired devices exactly as the
// window's events do; a device that is not acquired takes nothing.
void ScriptKey(DWORD scanCode, bool pressed);
void ScriptMouseMotion(LONG dx, LONG dy);
void ScriptMouseButton(int button, bool pressed);  // 0 left, 1 right, 2 middle
void ScriptMouseWheel(LONG delta);                 // wheel units (120 a step)
// An absolute pointer (a tablet, a remote desktop, xdotool) put at a place
// of the client area: the place GetPointerPos answers, and the relative
// motion the window's events make of it.
void ScriptPointerPos(LONG x, LONG y);
// Without a window (headless), the focus is this flag, on at start; taking
// it away unacquires the foreground devices as a window's focus loss does.
void SetScriptedFocus(bool focused);
// A scripted controller, listed before any real one while attached: axes
// 0 and 1 are the stick, 2 and 3 the sliders, in SDL's -32768..32767.
void AttachScriptedJoystick(int axes, int buttons);
void DetachScriptedJoystick();
void SetScriptedJoystickAxis(int axis, int value);
void SetScriptedJoystickButton(int button, bool pressed);

}  // namespace platform::dinput
