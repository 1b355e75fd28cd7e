/*
 * Provides DirectInput 8 keyboards, mice and joysticks on top of SDL, with a scripted backend for
 * runs without a window. Keyboard and mouse input, from SDL events or the Script functions, passes
 * through deliver to the live devices in gDevices; each acquired device of the right kind updates
 * its state and, if buffered, queues a record. Joysticks take no events: their axes and buttons
 * are read from SDL or gScriptedJoystick when the state is asked for. A device needs its data
 * format before Acquire, and its settings can change only while it is not acquired. The shared
 * globals have no lock, so events and device calls must not run at the same time.
 */
#include "platform/dinput/PL_DInput.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/PL_Refusals.h"
#include "platform/PL_System.h"
#include "platform/dinput/PL_DInputEvents.h"

// SetDataFormat recognises these by address, so a copy with equal contents is refused. The data
// size (256 for the keyboard) is also the exact buffer size GetDeviceState demands.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 256, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 7, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, 1, sizeof(DIJOYSTATE), 44, nullptr};

namespace {

// Records the refusal and hands the same code back, so a caller can log and return in one
// statement. Ordinary run-time answers, such as a device that is not acquired, are returned
// without it.
HRESULT refuse(HRESULT result, const std::string& what) {
  PL_NoteRefusal("DirectInput", what, result);
  return result;
}

constexpr DWORD kDevTypeMouse = 0x12;
constexpr DWORD kDevTypeKeyboard = 0x13;
constexpr DWORD kDevTypeJoystick = 0x14;
constexpr int kJoystickAxes = 4;  // the stick and the two sliders
constexpr int kJoystickButtons = 32;

// Controllers: GUIDs of this prefix, Data2 the source, Data3 its number.
constexpr uint32_t kControllerPrefix = 0x6b2f0c20;
constexpr uint16_t kScriptedSource = 0;
constexpr uint16_t kSdlSource = 1;

enum class DeviceKind { Keyboard, Mouse, Joystick };

// One controller shared by every scripted Device. The counts say how much of the fixed arrays is
// reported; a value set beyond the count is stored but not read.
struct ScriptedJoystick {
  bool attached = false;
  int axes = 0;
  int buttons = 0;
  std::array<int, kJoystickAxes> axis{};
  std::array<bool, kJoystickButtons> button{};
};

class Device;

bool gScriptedFocus = true;
bool gScriptedPointerKnown = false;
POINT gScriptedPointer{};
ScriptedJoystick gScriptedJoystick;
// These pointers do not own: the constructor adds a device and its last Release removes it before
// the delete.
std::vector<Device*> gDevices;  // live devices, for the events and the focus
// Shared by all devices, so records taken from the keyboard and the mouse can be put in one order.
// It advances only when a record is stored, not when one is dropped.
DWORD gSequence = 0;

DWORD nowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

bool windowSystemUp() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0 && !platform::IsHeadless();
}

// A window's focus is SDL's; without one the scripted flag stands in.
bool hasFocus(HWND window) {
  if (window && windowSystemUp()) return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return gScriptedFocus;
}

// SDL's controllers: opened with the window system, or already by the host
// (a controller needs no display: a headless run reads one its host opened).
bool sdlJoysticksUp() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) return true;
  if (!windowSystemUp()) return false;
  // Once started, the subsystem is found by the first test on later calls; a failed start is tried
  // again next time.
  return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

// One class serves the three kinds, with kind_ choosing the behaviour. The object is
// reference-counted from 1 and deletes itself, so it must live on the heap and be dropped through
// Release.
class Device final : public IDirectInputDevice8 {
 public:
  Device(DeviceKind kind, const DIDATAFORMAT* format, SDL_Joystick* joystick, bool scripted)
      : kind_(kind), standardFormat_(format), joystick_(joystick), scriptedJoystick_(scripted) {
    gDevices.push_back(this);
  }

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return refuse(E_NOINTERFACE, "Device::QueryInterface: not supported");
  }
  ULONG AddRef() override { return ++references_; }
  // The last release lets go first, which gives a captured mouse cursor back, then leaves gDevices
  // so that later events cannot reach a dead object.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      Unacquire();
      gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), this), gDevices.end());
      // An SDL handle is closed only while the joystick subsystem is still up, because SDL's
      // shutdown has already dealt with its open controllers.
      if (joystick_ && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(joystick_);
      delete this;
    }
    return left;
  }

  // The focus test comes before the already-acquired test, so a foreground device without focus
  // gets DIERR_OTHERAPPHASPRIO either way. A second Acquire with focus changes nothing and keeps
  // the queued records.
  HRESULT Acquire() override {
    if (!format_) return refuse(DIERR_INVALIDPARAM, "Acquire: no data format set");
    if (foreground() && !hasFocus(window_)) return DIERR_OTHERAPPHASPRIO;
    if (acquired_) return DI_NOEFFECT;
    acquired_ = true;
    // Starts from a clean slate: a loss not yet reported is forgotten, and old records and mouse
    // motion do not leak into the new session. The key states were already cleared by letGo.
    lost_ = false;
    records_.clear();
    overflow_ = false;
    mouseState_ = {};
    // An exclusive mouse goes into SDL's relative mode, which hides the cursor and keeps reporting
    // motion at the window's edge. A shared mouse only has its cursor hidden. letGo undoes both.
    if (kind_ == DeviceKind::Mouse && window_ && windowSystemUp()) {
      const bool exclusive = (cooperative_ & DISCL_EXCLUSIVE) != 0;
      SDL_SetRelativeMouseMode(exclusive ? SDL_TRUE : SDL_FALSE);
      if (!exclusive) SDL_ShowCursor(SDL_DISABLE);
    }
    return DI_OK;
  }

  // After a focus loss the device is already let go, so this answers DI_NOEFFECT and leaves lost_
  // set for the next read to report.
  HRESULT Unacquire() override {
    if (!acquired_) return DI_NOEFFECT;
    letGo();
    return DI_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (acquired_) return DIERR_ACQUIRED;
    // Null fails here too, as standardFormat_ is always one of the three global formats.
    if (format != standardFormat_) return refuse(DIERR_INVALIDPARAM, "SetDataFormat: not the device's standard format");
    format_ = format;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
    const bool shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    const bool front = (flags & DISCL_FOREGROUND) != 0;
    const bool back = (flags & DISCL_BACKGROUND) != 0;
    // Exactly one flag of each pair must be given. DISCL_EXCLUSIVE alone fails because foreground
    // and background are then equal, both false.
    if (exclusive == shared || front == back)
      return refuse(DIERR_INVALIDPARAM, "SetCooperativeLevel: flags " + std::to_string(flags));
    if (acquired_) return DIERR_ACQUIRED;
    window_ = window;
    cooperative_ = flags;
    return DI_OK;
  }

  // Handles the buffer size and the axis range. The caller's structure begins with the header, and
  // its declared size is checked before anything past the header is read.
  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
      return refuse(DIERR_INVALIDPARAM, "SetProperty: no property header");
    if (acquired_) return DIERR_ACQUIRED;
    if (property == DIPROP_BUFFERSIZE) {
      if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
        return refuse(DIERR_INVALIDPARAM, "SetProperty: DIPROP_BUFFERSIZE is device-wide");
      // Counted in records, not bytes; 0 turns buffering off and makes GetDeviceData answer
      // DIERR_NOTBUFFERED.
      bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
      return DI_OK;
    }
    if (property == DIPROP_RANGE) {
      if (kind_ != DeviceKind::Joystick) return refuse(DIERR_UNSUPPORTED, "SetProperty: DIPROP_RANGE of no axis");
      const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
      // The size test must stay first: it keeps lMin and lMax from being read out of a shorter
      // structure. An empty or reversed range is refused.
      if (header->dwSize != sizeof(DIPROPRANGE) || range->lMin >= range->lMax)
        return refuse(DIERR_INVALIDPARAM, "SetProperty: DIPROP_RANGE");
      // A device-wide range is given to each axis in turn, while an id or offset stops at its
      // single match. Offset 4, for example, sets only axis 1. An axis the controller lacks is not
      // matched and ends in the refusal below.
      for (int axis = 0; axis < axisCount(); ++axis)
        if (header->dwHow == DIPH_DEVICE || (header->dwHow == DIPH_BYID && header->dwObj == axisType(axis)) ||
            (header->dwHow == DIPH_BYOFFSET && header->dwObj == axisOffset(axis))) {
          ranges_[static_cast<size_t>(axis)] = {range->lMin, range->lMax};
          if (header->dwHow != DIPH_DEVICE) return DI_OK;
        }
      if (header->dwHow == DIPH_DEVICE) return DI_OK;
      return refuse(DIERR_INVALIDPARAM, "SetProperty: DIPROP_RANGE of an unknown object");
    }
    return refuse(DIERR_UNSUPPORTED, "SetProperty: property " + std::to_string(property));
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return refuse(DIERR_INVALIDPARAM, "GetCapabilities: size");
    *caps = {};
    // Clearing the structure wiped the size the caller had filled in, so it is put back.
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = 1;  // attached
    switch (kind_) {
      case DeviceKind::Keyboard:
        caps->dwDevType = kDevTypeKeyboard;
        caps->dwButtons = 128;
        break;
      case DeviceKind::Mouse:
        caps->dwDevType = kDevTypeMouse;
        caps->dwAxes = 3;
        caps->dwButtons = 3;
        break;
      case DeviceKind::Joystick:
        caps->dwDevType = kDevTypeJoystick;
        caps->dwAxes = static_cast<DWORD>(axisCount());
        caps->dwButtons = static_cast<DWORD>(buttonCount());
        break;
    }
    return DI_OK;
  }

  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* ref, DWORD flags) override {
    if (!callback) return refuse(DIERR_INVALIDPARAM, "EnumObjects: no callback");
    if (kind_ != DeviceKind::Joystick) return DI_OK;  // the layer lists a controller's objects only
    // DIDFT_ALL is zero in DirectInput, so it has to be compared as a whole; a bit test would
    // never match it.
    const bool axes = flags == DIDFT_ALL || (flags & DIDFT_AXIS) != 0;
    const bool buttons = flags == DIDFT_ALL || (flags & DIDFT_BUTTON) != 0;
    static const char* const kAxisNames[kJoystickAxes] = {"X Axis", "Y Axis", "Slider 0", "Slider 1"};
    for (int axis = 0; axes && axis < axisCount(); ++axis) {
      DIDEVICEOBJECTINSTANCEA object{};
      object.dwSize = sizeof(object);
      // The offset and type are the ones SetProperty compares against, so a callback can pass
      // either back to set this axis's range.
      object.dwOfs = axisOffset(axis);
      object.dwType = axisType(axis);
      std::snprintf(object.tszName, sizeof(object.tszName), "%s", kAxisNames[axis]);
      // A stop here ends the whole enumeration, so the buttons are not listed either.
      if (callback(&object, ref) == DIENUM_STOP) return DI_OK;
    }
    for (int button = 0; buttons && button < buttonCount(); ++button) {
      DIDEVICEOBJECTINSTANCEA object{};
      object.dwSize = sizeof(object);
      object.dwOfs = DIJOFS_BUTTON(button);
      object.dwType = DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(static_cast<DWORD>(button));
      std::snprintf(object.tszName, sizeof(object.tszName), "Button %d", button);
      if (callback(&object, ref) == DIENUM_STOP) return DI_OK;
    }
    return DI_OK;
  }

  // On entry count is the room in records, on return the number taken. It is zeroed before the
  // device is checked, so a failed read reports no records. A null records pointer skips the copy
  // but still removes the entries, which flushes the queue unless DIGDD_PEEK is set.
  HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) override {
    if (recordSize != sizeof(DIDEVICEOBJECTDATA) || !count)
      return refuse(DIERR_INVALIDPARAM, "GetDeviceData: record size " + std::to_string(recordSize));
    const DWORD asked = *count;
    *count = 0;
    if (HRESULT lost = readable(); FAILED(lost)) return lost;
    if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
    // Oldest records go first: with 5 queued and room for 3, the first 3 are taken and 2 stay for
    // the next call.
    const DWORD taken = std::min<DWORD>(asked, static_cast<DWORD>(records_.size()));
    if (records) std::copy_n(records_.begin(), taken, records);
    if (!(flags & DIGDD_PEEK)) records_.erase(records_.begin(), records_.begin() + taken);
    *count = taken;
    // An overflow is reported once, even by a peek, and the records returned with it are still
    // valid.
    const bool overflowed = overflow_;
    overflow_ = false;
    return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, void* state) override {
    // The size must equal the format's data size, which is what makes the fixed-size copies below
    // fit the caller's buffer.
    if (!state || !format_ || size != format_->dwDataSize)
      return refuse(DIERR_INVALIDPARAM, "GetDeviceState: size " + std::to_string(size));
    if (HRESULT lost = readable(); FAILED(lost)) return lost;
    switch (kind_) {
      case DeviceKind::Keyboard:
        std::memcpy(state, keys_.data(), keys_.size());
        break;
      case DeviceKind::Mouse:
        std::memcpy(state, &mouseState_, sizeof(mouseState_));
        // Motions of 3 and 5 read as 8, and as 0 on the next read. Buttons are kept, since they
        // hold a state and not a change. Reading the buffered records does not reset these sums.
        mouseState_.lX = mouseState_.lY = mouseState_.lZ = 0;  // motion since the last read
        break;
      case DeviceKind::Joystick:
        readJoystick(*static_cast<DIJOYSTATE*>(state));
        break;
    }
    return DI_OK;
  }

  HRESULT Poll() override {
    if (HRESULT lost = readable(); FAILED(lost)) return lost;
    // Brings SDL's view of the controller up to date for the next GetDeviceState. Scripted values
    // need no such step, as they are read straight from the global.
    if (joystick_) SDL_JoystickUpdate();
    return DI_OK;
  }

  // Input from the window's events or the scripted backend.
  void Take(DeviceKind kind, DWORD offset, DWORD data) {
    // Input for another kind or for a device that is not acquired is dropped, not saved for later.
    if (kind != kind_ || !acquired_) return;
    // The state is updated before the buffer is looked at, so GetDeviceState stays right when
    // buffering is off or the queue is full.
    if (kind_ == DeviceKind::Keyboard && offset < keys_.size()) keys_[offset] = static_cast<BYTE>(data);
    if (kind_ == DeviceKind::Mouse) noteMouse(offset, data);
    if (bufferSize_ == 0) return;
    if (records_.size() >= bufferSize_) {
      overflow_ = true;  // the newest records are dropped, as the device's buffer does
      return;
    }
    records_.push_back({offset, data, nowMs(), ++gSequence, 0});
  }

  // Only foreground devices lose their input; background ones carry on. lost_ makes the next read
  // tell the game why the device stopped.
  void LoseFocus() {
    if (!acquired_ || !foreground()) return;
    letGo();
    lost_ = true;
  }

 private:
  struct AxisRange {
    LONG min;
    LONG max;
  };

  bool foreground() const { return (cooperative_ & DISCL_FOREGROUND) != 0; }

  // Shared by Unacquire and LoseFocus. Keys are cleared because a release that happens while the
  // device is let go is dropped by Take, which would leave the key down after the next Acquire.
  void letGo() {
    acquired_ = false;
    keys_.fill(0);
    if (kind_ == DeviceKind::Mouse && window_ && windowSystemUp()) {
      SDL_SetRelativeMouseMode(SDL_FALSE);
      SDL_ShowCursor(SDL_ENABLE);
    }
  }

  // A device the focus took answers DIERR_INPUTLOST once, then it is simply
  // not acquired.
  HRESULT readable() {
    // GetDeviceState, GetDeviceData and Poll share this check, so whichever runs first uses up the
    // one report. The game has to call Acquire again to go on.
    if (lost_) {
      lost_ = false;
      return DIERR_INPUTLOST;
    }
    return acquired_ ? DI_OK : DIERR_NOTACQUIRED;
  }

  void noteMouse(DWORD offset, DWORD data) {
    // Motion travels as an unsigned DWORD; the cast brings the sign back, so 4294967293 is again
    // -3.
    const LONG value = static_cast<LONG>(data);
    if (offset == DIMOFS_X) mouseState_.lX += value;
    if (offset == DIMOFS_Y) mouseState_.lY += value;
    if (offset == DIMOFS_Z) mouseState_.lZ += value;
    // The offset picks the button's slot: DIMOFS_BUTTON0 + 1 lands in rgbButtons[1].
    if (offset >= DIMOFS_BUTTON0 && offset <= DIMOFS_BUTTON3)
      mouseState_.rgbButtons[offset - DIMOFS_BUTTON0] = static_cast<BYTE>(data);
  }

  // The upper clamp protects the four-entry axis arrays: a controller with 6 axes is reported as
  // having 4. The lower one turns SDL's negative error result into 0.
  int axisCount() const {
    const int axes = scriptedJoystick_ ? gScriptedJoystick.axes : joystick_ ? SDL_JoystickNumAxes(joystick_) : 0;
    return std::clamp(axes, 0, kJoystickAxes);
  }
  int buttonCount() const {
    const int buttons = scriptedJoystick_ ? gScriptedJoystick.buttons
                        : joystick_       ? SDL_JoystickNumButtons(joystick_)
                                          : 0;
    return std::clamp(buttons, 0, kJoystickButtons);
  }
  // Axes 0 and 1 sit at offsets 0 and 4, the first two LONGs of the joystick state; axes 2 and 3
  // are sliders 0 and 1.
  static DWORD axisOffset(int axis) { return axis < 2 ? static_cast<DWORD>(axis) * 4 : DIJOFS_SLIDER(axis - 2); }
  static DWORD axisType(int axis) { return DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(static_cast<DWORD>(axis)); }

  // SDL's -32768..32767 onto the axis's range.
  LONG scaled(int axis, int raw) const {
    const AxisRange& range = ranges_[static_cast<size_t>(axis)];
    // The share runs from 0 at -32768 to 1 at 32767. For a range of -1000 to 1000, a raw 0 gives
    // about 0.500008 of 2000, rounded to 1000, and so a result of 0.
    const double share = (static_cast<double>(raw) + 32768.0) / 65535.0;
    return range.min + static_cast<LONG>(std::lround(share * (static_cast<double>(range.max) - range.min)));
  }

  void readJoystick(DIJOYSTATE& state) const {
    // Axes and buttons the controller lacks keep the zero set here; for an axis that is a plain 0,
    // not the middle of its range.
    state = {};
    for (DWORD& pov : state.rgdwPOV) pov = 0xFFFFFFFF;  // centred
    // This order must match axisOffset and the names in EnumObjects, or a range set for one axis
    // would scale another.
    LONG* axisFields[kJoystickAxes] = {&state.lX, &state.lY, &state.rglSlider[0], &state.rglSlider[1]};
    for (int axis = 0; axis < axisCount(); ++axis) {
      const int raw =
          scriptedJoystick_ ? gScriptedJoystick.axis[static_cast<size_t>(axis)] : SDL_JoystickGetAxis(joystick_, axis);
      *axisFields[axis] = scaled(axis, raw);
    }
    for (int button = 0; button < buttonCount(); ++button) {
      const bool down = scriptedJoystick_ ? gScriptedJoystick.button[static_cast<size_t>(button)]
                                          : SDL_JoystickGetButton(joystick_, button) != 0;
      state.rgbButtons[button] = down ? 0x80 : 0;
    }
  }

  ULONG references_ = 1;
  DeviceKind kind_;
  const DIDATAFORMAT* standardFormat_;
  // Null until SetDataFormat succeeds; Acquire and GetDeviceState refuse to work before that.
  const DIDATAFORMAT* format_ = nullptr;
  SDL_Joystick* joystick_;  // an SDL controller, else nullptr
  bool scriptedJoystick_;
  HWND window_ = nullptr;
  // Without a SetCooperativeLevel call the device is a background one, so it can be acquired
  // without focus and does not lose input with it.
  DWORD cooperative_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
  bool acquired_ = false;
  bool lost_ = false;
  DWORD bufferSize_ = 0;
  // Oldest record at the front, at most bufferSize_ of them when Take adds one.
  std::deque<DIDEVICEOBJECTDATA> records_;
  bool overflow_ = false;
  // Indexed by DirectInput scan code; 0x80 means down and 0 means up.
  std::array<BYTE, 256> keys_{};
  DIMOUSESTATE mouseState_{};
  // The default range moves SDL's values up by 32768, so a centred raw 0 reads as 32768.
  std::array<AxisRange, kJoystickAxes> ranges_{{{0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}}};
};

void deliver(DeviceKind kind, DWORD offset, DWORD data) {
  // A copy: nothing here releases a device, but the list must not move under us.
  const std::vector<Device*> devices = gDevices;
  for (Device* device : devices) device->Take(kind, offset, data);
}

// Packs the source and number so that CreateDevice can find the controller again: SDL controller 2
// has Data2 = 1 and Data3 = 2. The number is SDL's device index, which holds only for the
// controllers connected at the time.
GUID controllerGuid(uint16_t source, uint16_t number) {
  return {kControllerPrefix, source, number, {0x9d, 0x10, 0x7e, 0x51, 0x00, 0x00, 0x00, 0x20}};
}

// Keeps nothing but its reference count. Devices hold no link back to it, so they may outlive it.
class DirectInput final : public IDirectInput8 {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return refuse(E_POINTER, "QueryInterface: no result pointer");
    *object = nullptr;
    if (iid != IID_IDirectInput8A && iid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDirectInput8*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // The new device starts with one reference, which the caller owns. The result is nulled first,
  // so an unknown or absent device leaves a null pointer with DIERR_DEVICENOTREG.
  HRESULT CreateDevice(REFGUID guid, IDirectInputDevice8** result, IUnknown* outer) override {
    if (!result || outer) return refuse(DIERR_INVALIDPARAM, "CreateDevice: no result pointer or an outer object");
    *result = nullptr;
    if (guid == GUID_SysKeyboard) {
      *result = new Device(DeviceKind::Keyboard, &c_dfDIKeyboard, nullptr, false);
      return DI_OK;
    }
    if (guid == GUID_SysMouse) {
      *result = new Device(DeviceKind::Mouse, &c_dfDIMouse, nullptr, false);
      return DI_OK;
    }
    if (guid.Data1 == kControllerPrefix && guid.Data2 == kScriptedSource) {
      if (!gScriptedJoystick.attached) return DIERR_DEVICENOTREG;
      *result = new Device(DeviceKind::Joystick, &c_dfDIJoystick, nullptr, true);
      return DI_OK;
    }
    if (guid.Data1 == kControllerPrefix && guid.Data2 == kSdlSource && sdlJoysticksUp()) {
      // The Device takes over this handle and closes it in its last Release.
      SDL_Joystick* joystick = SDL_JoystickOpen(guid.Data3);
      if (!joystick) return DIERR_DEVICENOTREG;
      *result = new Device(DeviceKind::Joystick, &c_dfDIJoystick, joystick, false);
      return DI_OK;
    }
    return DIERR_DEVICENOTREG;
  }

  // The list is complete before the first callback runs, so a callback may create devices or
  // change the scripted controller without upsetting the walk.
  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKA callback, void* ref, DWORD) override {
    if (!callback) return refuse(DIERR_INVALIDPARAM, "EnumDevices: no callback");
    std::vector<DIDEVICEINSTANCEA> found;
    auto add = [&](const GUID& guid, DWORD type, const std::string& name) {
      DIDEVICEINSTANCEA instance{};
      instance.dwSize = sizeof(instance);
      instance.guidInstance = guid;
      instance.guidProduct = guid;
      instance.dwDevType = type;
      // A name too long for the field is cut and still ends in a zero.
      std::snprintf(instance.tszInstanceName, sizeof(instance.tszInstanceName), "%s", name.c_str());
      std::snprintf(instance.tszProductName, sizeof(instance.tszProductName), "%s", name.c_str());
      found.push_back(instance);
    };
    const bool all = deviceClass == DI8DEVCLASS_ALL;
    if (all || deviceClass == DI8DEVCLASS_KEYBOARD) add(GUID_SysKeyboard, kDevTypeKeyboard, "Keyboard");
    if (all || deviceClass == DI8DEVCLASS_POINTER) add(GUID_SysMouse, kDevTypeMouse, "Mouse");
    if (all || deviceClass == DI8DEVCLASS_GAMECTRL) {
      if (gScriptedJoystick.attached) add(controllerGuid(kScriptedSource, 0), kDevTypeJoystick, "Scripted controller");
      if (sdlJoysticksUp())
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
          const char* name = SDL_JoystickNameForIndex(index);
          // SDL may have no name for a controller and return null, which a std::string cannot be
          // built from.
          add(controllerGuid(kSdlSource, static_cast<uint16_t>(index)), kDevTypeJoystick, name ? name : "Controller");
        }
    }
    for (const DIDEVICEINSTANCEA& instance : found)
      if (callback(&instance, ref) == DIENUM_STOP) break;
    return DI_OK;
  }

 private:
  ULONG references_ = 1;
};

// Links an SDL key to the DirectInput scan code that serves as its offset in the keyboard state.
struct ScanCodePair {
  SDL_Scancode sdl;
  DWORD dik;
};

// The keys the game knows; any other key is dropped.
constexpr ScanCodePair kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
};

// Returns 0 for buttons that are not mapped. That value is free to mean "none" because offset 0 in
// the mouse state is the X axis, not a button.
DWORD mouseButtonOffset(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return DIMOFS_BUTTON0;
    case SDL_BUTTON_RIGHT:
      return DIMOFS_BUTTON1;
    case SDL_BUTTON_MIDDLE:
      return DIMOFS_BUTTON2;
    default:
      return 0;
  }
}

// Reaches every live device, whichever window it was given; LoseFocus itself skips those that are
// not acquired or run in the background.
void loseFocus() {
  const std::vector<Device*> devices = gDevices;
  for (Device* device : devices) device->LoseFocus();
}

}  // namespace

// Checks the version before the interface id and leaves the result null on either failure. The
// object comes with one reference for the caller to release.
HRESULT DirectInput8Create(void*, DWORD version, REFIID iid, void** result, IUnknown* outer) {
  if (!result || outer) return refuse(DIERR_INVALIDPARAM, "DirectInput8Create: no result pointer or an outer object");
  *result = nullptr;
  if (version != 0x0800) return refuse(DIERR_INVALIDPARAM, "DirectInput8Create: version " + std::to_string(version));
  if (iid != IID_IDirectInput8A) return refuse(E_NOINTERFACE, "DirectInput8Create: not IID_IDirectInput8A");
  *result = static_cast<IDirectInput8*>(new DirectInput());
  return DI_OK;
}

namespace platform::dinput {

DWORD ScanCodeFromSdl(int sdlScancode) {
  // The table is searched from the top, so SDL_SCANCODE_UP gives 200. The 0 for an unlisted key is
  // not used by any entry, which lets callers test it as "no key".
  for (const ScanCodePair& pair : kScanCodes)
    if (pair.sdl == sdlScancode) return pair.dik;
  return 0;
}

// With a real window this fails while the pointer is over another window or none. Otherwise it
// answers from the scripted position, and fails until one has been set. On failure client keeps
// its old value.
bool GetPointerPos(HWND window, POINT& client) {
  if (window && windowSystemUp()) {
    if (SDL_GetMouseFocus() != static_cast<SDL_Window*>(window)) return false;
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    client = {x, y};
    return true;
  }
  if (gScriptedPointerKnown) client = gScriptedPointer;
  return gScriptedPointerKnown;
}

void HandleSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Auto-repeat is filtered out, so a held key makes one press record and one release record.
      if (event.key.repeat == 0)
        if (const DWORD dik = ScanCodeFromSdl(event.key.keysym.scancode))
          deliver(DeviceKind::Keyboard, dik, event.type == SDL_KEYDOWN ? 0x80 : 0);
      break;
    case SDL_MOUSEMOTION:
      ScriptMouseMotion(event.motion.xrel, event.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (const DWORD offset = mouseButtonOffset(event.button.button))
        deliver(DeviceKind::Mouse, offset, event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
      break;
    case SDL_MOUSEWHEEL: {
      // A flipped wheel reports the opposite sign, which is turned back here: y = -1 flipped gives
      // the same +120 as y = 1 normal. 120 is the Windows unit for one wheel notch.
      const LONG steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      ScriptMouseWheel(steps * 120);
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) loseFocus();
      break;
    case SDL_SYSWMEVENT: {
      unsigned long scanCode = 0;
      bool pressed = false;
      // These keys arrive with a scan code ready to deliver, so they bypass kScanCodes. SDL sends
      // such events only if the host has enabled SDL_SYSWMEVENT.
      if (SystemKeyOfEvent(event.syswm.msg, scanCode, pressed))
        deliver(DeviceKind::Keyboard, static_cast<DWORD>(scanCode), pressed ? 0x80 : 0);
      break;
    }
    default:
      break;
  }
}

// Takes a DirectInput scan code, not an SDL one, and follows the same path as a real key from
// deliver onwards.
void ScriptKey(DWORD scanCode, bool pressed) {
  deliver(DeviceKind::Keyboard, scanCode, pressed ? 0x80 : 0);
}

// Each axis that moved makes its own record, X before Y; a still axis makes none. Real mouse
// motion comes through here as well.
void ScriptMouseMotion(LONG dx, LONG dy) {
  if (dx != 0) deliver(DeviceKind::Mouse, DIMOFS_X, static_cast<DWORD>(dx));
  if (dy != 0) deliver(DeviceKind::Mouse, DIMOFS_Y, static_cast<DWORD>(dy));
}

void ScriptPointerPos(LONG x, LONG y) {
  // The first position only sets the starting point. After (10, 10), a move to (15, 8) sends a
  // motion of 5 and -2.
  if (gScriptedPointerKnown) ScriptMouseMotion(x - gScriptedPointer.x, y - gScriptedPointer.y);
  gScriptedPointer = {x, y};
  gScriptedPointerKnown = true;
}

void ScriptMouseButton(int button, bool pressed) {
  // Four buttons fit the mouse state, so a script can press the fourth although SDL events are
  // mapped to three.
  if (button < 0 || button > 3) return;
  deliver(DeviceKind::Mouse, DIMOFS_BUTTON0 + static_cast<DWORD>(button), pressed ? 0x80 : 0);
}

// The delta is passed on unscaled, so one notch has to be given as 120.
void ScriptMouseWheel(LONG delta) {
  if (delta != 0) deliver(DeviceKind::Mouse, DIMOFS_Z, static_cast<DWORD>(delta));
}

// The flag changes before the devices let go, so an Acquire that depends on it fails from then on.
// Getting the focus back does not acquire anything; the game must do that.
void SetScriptedFocus(bool focused) {
  gScriptedFocus = focused;
  if (!focused) loseFocus();
}

// Earlier values are wiped, leaving the axes at raw 0, the middle, and the buttons up. Scripted
// devices that already exist follow the new counts at once, as they read the global on each call.
void AttachScriptedJoystick(int axes, int buttons) {
  gScriptedJoystick = {};
  gScriptedJoystick.attached = true;
  gScriptedJoystick.axes = axes;
  gScriptedJoystick.buttons = buttons;
}

// Devices made earlier stay alive but report no axes or buttons, and CreateDevice no longer makes
// new ones.
void DetachScriptedJoystick() {
  gScriptedJoystick = {};
}

// The clamp keeps the value within the raw range scaled expects, so the result cannot leave the
// axis's range. An axis number outside the array is ignored.
void SetScriptedJoystickAxis(int axis, int value) {
  if (axis >= 0 && axis < kJoystickAxes)
    gScriptedJoystick.axis[static_cast<size_t>(axis)] = std::clamp(value, -32768, 32767);
}

void SetScriptedJoystickButton(int button, bool pressed) {
  if (button >= 0 && button < kJoystickButtons) gScriptedJoystick.button[static_cast<size_t>(button)] = pressed;
}

}  // namespace platform::dinput
