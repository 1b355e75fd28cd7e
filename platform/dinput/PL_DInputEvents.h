// The window pump's share of the input layer: inside platform/ only.
#pragma once

union SDL_Event;
struct SDL_SysWMmsg;

namespace platform::dinput {

// Input events go to the acquired devices; the window's focus loss takes
// the foreground devices.
void HandleSdlEvent(const SDL_Event& event);
// A key press or release of the window system's own event that SDL does not
// report (the Linefeed key, as Enter): its keyboard scan code.
bool SystemKeyOfEvent(const SDL_SysWMmsg* message, unsigned long& scanCode, bool& pressed);

}  // namespace platform::dinput
