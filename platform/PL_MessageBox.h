// The message box over SDL: a window of the process's own with the text drawn
// as it is written (UTF-8) in the engine's font, wrapped inside the box, and
// an OK button. It runs in the calling process, so it never outlives the game,
// and a termination signal (SIGINT, SIGTERM) closes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PL_Fonts.h"
#include "platform/PL_System.h"

namespace platform {

// Where everything of a box lies, in pixels of its client area.
struct MessageBoxLayout {
  std::vector<std::string> lines;  // the text wrapped to textWidth, UTF-8; line ends and tabs taken out
  int width = 0, height = 0;
  int iconLeft = 0, iconTop = 0, iconSize = 0;
  int textLeft = 0, textTop = 0, textWidth = 0, lineHeight = 0;
  int buttonLeft = 0, buttonTop = 0, buttonWidth = 0, buttonHeight = 0;
};

// The box's font ("Verdana", the engine's font file); nullptr when there is
// no font to draw with. The caller deletes it (DeleteObject).
HFONT CreateMessageBoxFont();
// The text's width in pixels in that font.
int MessageTextWidth(HFONT font, const std::string& text);
// Breaks the text at its line ends ("\r\n", "\r" or "\n") and wraps each
// line at spaces to the box's text width; a word wider than that breaks
// between characters. A box that would not fit `maxHeight` keeps the lines
// that fit, the last one ending in "...".
MessageBoxLayout LayoutMessageBox(HFONT font, const std::string& text, int maxHeight);
// Paints the whole box into 32-bit 0xXXRRGGBB pixels of layout.width by
// layout.height.
void PaintMessageBox(HFONT font, const MessageBoxLayout& layout, MessageIcon icon, uint32_t* pixels, int pitch);

// The keys that press OK (Return, keypad Enter, Escape, Space). A key that
// was down as the box opened (the Enter that ran a failing console command)
// reaches the box again when it takes the focus, in whichever order the
// window system sends it: so presses in the box's first moments and key
// repeats do not count.
class MessageBoxKeys {
 public:
  static constexpr uint32_t kSettleMs = 400;
  explicit MessageBoxKeys(uint32_t openedMs) : openedMs_(openedMs) {}
  bool PressesOk(int keycode, bool repeat, uint32_t nowMs) const;  // for a key going down

 private:
  uint32_t openedMs_;
};

}  // namespace platform
