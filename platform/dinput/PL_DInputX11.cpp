// The keys SDL does not report, read from the window system's own events.
#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/dinput/PL_DInputEvents.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace platform::dinput {

bool SystemKeyOfEvent(const SDL_SysWMmsg* message, unsigned long& scanCode, bool& pressed) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!message || message->subsystem != SDL_SYSWM_X11) return false;
  XEvent event = message->msg.x11.event;
  if (event.type != KeyPress && event.type != KeyRelease) return false;
  // A newline typed by a tool or pasted by a remote desktop comes as the
  // Linefeed key, which SDL drops: it is Enter.
  if (XLookupKeysym(&event.xkey, 0) != XK_Linefeed) return false;
  scanCode = 28;
  pressed = event.type == KeyPress;
  return true;
#else
  (void)message;
  (void)scanCode;
  (void)pressed;
  return false;
#endif
}

}  // namespace platform::dinput
