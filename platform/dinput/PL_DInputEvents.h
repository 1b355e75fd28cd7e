// The window pump's share of the input layer: inside platform/ only.
#pragma once

union SDL_Event;

namespace platform::dinput {

// Input events go to the acquired devices; the window's focus loss takes
// the foreground devices.
void HandleSdlEvent(const SDL_Event& event);

}  // namespace platform::dinput
