/*
 * Shows a message in its own window and blocks until it is dismissed, or writes it to standard
 * error when no window can be had. The text is split at line ends, wrapped and measured into a
 * layout, which is painted once into a pixel buffer; later repaints only copy that buffer to the
 * window. Painting and the test for a click on the button read the same layout, so layout and
 * painting must be given the same font. The mouse state and the other windows' events are set
 * aside during the wait and put back once the box's window is gone.
 */
#include "platform/PL_MessageBox.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/PL_Text.h"
#include "platform/PL_Window.h"

namespace platform {

namespace {

constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kIconGap = 14;
// Bounds of the text column: with 62 pixels to its left and 16 to its right, a box is 298 to 638
// pixels wide.
constexpr int kMinTextWidth = 220;
constexpr int kMaxTextWidth = 560;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr LONG kFontEmPixels = 14;
constexpr LONG kIconFontEmPixels = 22;
constexpr const char* kEllipsis = "...";

// The colours below carry no top byte; fillRect and paintIcon add this one as they write.
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kTextArea = 0xFFFFFFu;  // 0xRRGGBB
constexpr uint32_t kButtonStrip = 0xF0F0F0u;
constexpr uint32_t kButtonFace = 0xE1E1E1u;
constexpr uint32_t kButtonBorder = 0x0078D7u;

HFONT makeFont(LONG emPixels, LONG weight) {
  LOGFONTA logFont{};
  // A negative height asks for the em size; a positive one would be taken as the height of the
  // whole cell.
  logFont.lfHeight = -emPixels;
  logFont.lfWeight = weight;
  // The zeroed struct supplies the terminator that strncpy leaves out when it fills its limit.
  std::strncpy(logFont.lfFaceName, "Verdana", LF_FACESIZE - 1);
  return CreateFontIndirectA(&logFont);
}

// The code points of UTF-8 text, each with the byte where it starts.
struct CodePoint {
  uint32_t value;
  size_t start;
};
// Walks the UTF-16 units and the UTF-8 bytes side by side, so that callers can cut text at whole
// characters: "a€b" gives the starts 0, 1 and 4.
std::vector<CodePoint> codePoints(const std::string& text) {
  std::vector<CodePoint> points;
  const std::u16string units = Utf8ToUtf16(text);
  size_t byte = 0;
  for (size_t at = 0; at < units.size(); ++at) {
    uint32_t value = units[at];
    // A surrogate pair is one code point: 0xD83D 0xDE00 makes 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (value >= 0xD800 && value < 0xDC00 && at + 1 < units.size() && units[at + 1] >= 0xDC00 && units[at + 1] < 0xE000)
      value = 0x10000 + ((value - 0xD800) << 10) + (units[++at] - 0xDC00);
    points.push_back({value, byte});
    // Where the next one starts: past this one's continuation bytes.
    do ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80);
  }
  return points;
}

// Text widths in the box's font, each character's advance asked once.
class Measure {
 public:
  // The font is borrowed and stays selected for the object's life, which keeps the cached advances
  // valid.
  explicit Measure(HFONT font) : dc_(CreateCompatibleDC(nullptr)) { SelectObject(dc_, font); }
  ~Measure() { DeleteDC(dc_); }
  // A copy would delete the same DC a second time.
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

  int Width(const std::string& text) {
    float total = 0.0f;
    for (const CodePoint& point : codePoints(text)) total += advance(point.value);
    // Rounds up to whole pixels, but lets a float error just above a whole number pass: 42.3 gives
    // 43, 42.0004 gives 42.
    return static_cast<int>(std::ceil(total - 0.001f));
  }
  int LineHeight() {
    TEXTMETRICW metrics{};
    return GetTextMetricsW(dc_, &metrics) ? metrics.tmHeight : kFontEmPixels + 4;
  }

 private:
  float advance(uint32_t codePoint) {
    auto known = advances_.find(codePoint);
    if (known != advances_.end()) return known->second;
    float width = 0.0f;
    // A character whose width cannot be had counts as 0, and that is cached too, so it is not
    // asked for again.
    if (!GetCharWidthFloatW(dc_, codePoint, codePoint, &width)) width = 0.0f;
    return advances_[codePoint] = width;
  }

  HDC dc_;
  std::map<uint32_t, float> advances_;
};

// The result holds at least one line, an empty one for empty text. Blank lines inside the text
// stay, those at its end go: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLineEnds(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      lines.emplace_back();
    } else {
      lines.back() += c == '\t' ? ' ' : c;
    }
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Cuts a word too wide for a line between characters: every piece but the
// last is full; the last is returned to start the next line with.
std::string breakWord(Measure& measure, const std::string& word, int width, std::vector<std::string>& lines) {
  std::string piece;
  const std::vector<CodePoint> points = codePoints(word);
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t end = i + 1 < points.size() ? points[i + 1].start : word.size();
    const std::string character = word.substr(points[i].start, end - points[i].start);
    // An empty piece takes its character whatever the width, so each piece holds at least one and
    // the loop moves on. With a width of 100 and characters of 30, seven characters become pieces
    // of 3 and 3, and 1 is returned.
    if (!piece.empty() && measure.Width(piece + character) > width) {
      lines.push_back(piece);
      piece.clear();
    }
    piece += character;
  }
  return piece;
}

// Greedy wrap: words join the current line while it fits. At a width of 560, words of 300, 200 and
// 100 with spaces of 5 give a line of 505, and the third word starts the next, since 610 is too
// wide.
void wrapLine(Measure& measure, const std::string& line, int width, std::vector<std::string>& lines) {
  std::string current;
  bool first = true;
  size_t start = 0;
  // The test includes the end itself, so an empty line still makes one pass; the step past the end
  // then stops the loop.
  while (start <= line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    const std::string word = line.substr(start, space - start);
    start = space + 1;
    // The flag, not an empty current line, marks the first word: a line that starts with a space
    // has an empty first word, and its indent is kept this way.
    const std::string candidate = first ? word : current + " " + word;
    first = false;
    if (measure.Width(candidate) <= width) {
      current = candidate;
      continue;
    }
    if (!current.empty()) lines.push_back(current);
    // The rest of a broken word becomes the current line, so the words after it can still join it.
    current = measure.Width(word) <= width ? word : breakWord(measure, word, width, lines);
  }
  lines.push_back(current);
}

// The last line kept of a cut text: as much of it as fits before "...".
std::string withEllipsis(Measure& measure, const std::string& line, int width) {
  const std::vector<CodePoint> points = codePoints(line);
  size_t keep = points.size();
  // There is no next start to cut at when every character is kept, hence the line's full size.
  auto text = [&](size_t count) { return line.substr(0, count < points.size() ? points[count].start : line.size()); };
  while (keep > 0 && measure.Width(text(keep) + kEllipsis) > width) --keep;
  // The dots are added even when the line itself fits, as they stand for the lines dropped after
  // it. If no character fits, they stand alone.
  return text(keep) + kEllipsis;
}

void fillRect(uint32_t* pixels, int pitch, int left, int top, int width, int height, uint32_t colour) {
  for (int row = top; row < top + height; ++row) {
    // The pitch counts bytes, not pixels, so the row is found through a byte pointer. Nothing is
    // clipped: the rectangle must lie inside the buffer.
    uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + ptrdiff_t(row) * pitch);
    std::fill(line + left, line + left + width, kOpaque | colour);
  }
}

uint32_t iconColour(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error:
      return 0xD32F2Fu;
    case MessageIcon::Warning:
      return 0xF0A800u;
    case MessageIcon::Information:
      break;
  }
  // Information leaves the switch to end here, so every path returns a colour.
  return 0x1E6FD9u;
}

// COLORREF is 0x00BBGGRR.
COLORREF toColorRef(uint32_t rgb) {
  // Swaps the red and blue bytes: 0x1E6FD9 becomes 0xD96F1E.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void drawText(HDC dc, HFONT font, int x, int y, const std::string& text, uint32_t rgb) {
  SelectObject(dc, font);
  SetTextColor(dc, toColorRef(rgb));
  const std::u16string units = Utf8ToUtf16(text);
  // The length is in UTF-16 units, so a surrogate pair counts as two.
  TextOutW(dc, x, y, units.data(), static_cast<int>(units.size()));
}

// A filled circle with a smooth edge and the icon's sign in it.
void paintIcon(HDC dc, const MessageBoxLayout& layout, MessageIcon icon, uint32_t* pixels, int pitch) {
  const float radius = layout.iconSize / 2.0f;
  const float centreX = layout.iconLeft + radius, centreY = layout.iconTop + radius;
  const uint32_t colour = iconColour(icon);
  for (int row = layout.iconTop; row < layout.iconTop + layout.iconSize; ++row) {
    uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + ptrdiff_t(row) * pitch);
    for (int column = layout.iconLeft; column < layout.iconLeft + layout.iconSize; ++column) {
      const float distance = std::hypot(column + 0.5f - centreX, row + 0.5f - centreY);
      // Measured from the pixel's centre, the edge fades over one pixel: with a radius of 16, a
      // distance of 15.5 is fully covered, 16 half and 16.5 not at all.
      const float coverage = std::clamp(radius - distance + 0.5f, 0.0f, 1.0f);
      if (coverage <= 0.0f) continue;
      uint32_t blended = 0;
      for (int shift : {0, 8, 16}) {
        // Mixes with what is already in the buffer, so the background must be filled before the
        // icon is painted. Half covered, a channel going from 255 to 211 becomes 233.
        const float from = float((line[column] >> shift) & 0xFF), to = float((colour >> shift) & 0xFF);
        blended |= uint32_t(std::lround(from + (to - from) * coverage)) << shift;
      }
      line[column] = kOpaque | blended;
    }
  }
  HFONT signFont = makeFont(kIconFontEmPixels, FW_BOLD);
  // Without a font for the sign, the plain circle stays.
  if (!signFont) return;
  const std::string sign = icon == MessageIcon::Error ? "×" : icon == MessageIcon::Warning ? "!" : "i";
  Measure measure(signFont);
  drawText(dc, signFont, int(centreX) - measure.Width(sign) / 2, int(centreY) - measure.LineHeight() / 2, sign,
           0xFFFFFFu);
  DeleteObject(signFont);
}

void writeToStandardError(const std::string& text, const std::string& caption) {
  // A lone carriage return would send a terminal back over the line.
  std::string lines;
  // A newline goes in only once there is text before it, so blank lines at the start are dropped.
  for (const std::string& line : splitLineEnds(text)) lines += (lines.empty() ? "" : "\n") + line;
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), lines.c_str());
}

Uint32 windowOfEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    default:
      // SDL gives no window the id 0, so events of other types count as the game's and are kept
      // for it.
      return 0;
  }
}

// The box's own window and its wait for OK. The game's events that come
// meanwhile are handed back to its queue afterwards; a termination signal
// ends the wait.
bool showBoxWindow(const std::string& text, const std::string& caption, MessageIcon icon, HWND owner) {
  // Each return of false comes before the mouse or the event queue is touched, so the caller can
  // fall back to standard error with nothing to undo.
  if (IsHeadless() || !VideoIsUpOnThisThread()) return false;
  HFONT font = CreateMessageBoxFont();
  if (!font) return false;
  SDL_Rect usable{0, 0, 1024, 768};
  // If this fails, the 1024 by 768 set above stands, which gives the layout a limit of 708.
  SDL_GetDisplayUsableBounds(0, &usable);
  const MessageBoxLayout layout = LayoutMessageBox(font, text, std::max(200, usable.h - 60));
  SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout.width,
                                        layout.height, SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
  if (!window) {
    DeleteObject(font);
    return false;
  }
  if (owner) SDL_SetWindowModalFor(window, static_cast<SDL_Window*>(owner));
  // The game's exclusive mouse holds the pointer and hides it: the box is
  // clicked with it free, and the game takes it back afterwards.
  const SDL_bool relative = SDL_GetRelativeMouseMode();
  // SDL_QUERY reads the cursor's state without changing it. All three states must be read before
  // the calls below change them.
  const int cursorShown = SDL_ShowCursor(SDL_QUERY);
  SDL_Window* grabbed = SDL_GetGrabbedWindow();
  SDL_SetRelativeMouseMode(SDL_FALSE);
  if (grabbed) SDL_SetWindowGrab(grabbed, SDL_FALSE);
  SDL_ShowCursor(SDL_ENABLE);
  SDL_RaiseWindow(window);
  std::vector<uint32_t> pixels(size_t(layout.width) * layout.height);
  PaintMessageBox(font, layout, icon, pixels.data(), layout.width * 4);
  // The text is in the pixels by now, so repaints need no font.
  DeleteObject(font);
  // The surface uses the vector's memory without copying it, so it must be freed before the vector
  // goes. In this format the top byte is ignored, which matches what PaintMessageBox writes.
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), layout.width, layout.height, 32,
                                                            layout.width * 4, SDL_PIXELFORMAT_RGB888);
  auto show = [&] {
    // Asked for at each repaint, because a window's surface becomes invalid when its size changes.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target || !picture) return;
    SDL_BlitSurface(picture, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(window);
  };
  show();

  const Uint32 boxId = SDL_GetWindowID(window);
  // The settling time starts once the box has been shown, on the same clock that the key test
  // below reads.
  const MessageBoxKeys keys(SDL_GetTicks());
  std::vector<SDL_Event> gameEvents;
  bool open = true;
  while (open && !TerminationRequested()) {
    SDL_Event event;
    // The timeout brings the loop back to its termination test about ten times a second even when
    // no event comes.
    if (!SDL_WaitEventTimeout(&event, 100)) continue;
    // The box alone on the screen sends a quit when it closes: it is the box's.
    if (event.type == SDL_QUIT) continue;
    if (windowOfEvent(event) != boxId) {
      // A window system's event points into SDL's queue: it is not kept.
      if (event.type != SDL_SYSWMEVENT) gameEvents.push_back(event);
      continue;
    }
    if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) show();
    } else if (event.type == SDL_KEYDOWN) {
      if (keys.PressesOk(event.key.keysym.sym, event.key.repeat != 0, SDL_GetTicks())) open = false;
    } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
      // A click counts where the button is let go. The left and top edges belong to it, the right
      // and bottom ones do not: from 194 with a width of 88, x runs from 194 to 281.
      const int x = event.button.x, y = event.button.y;
      if (x >= layout.buttonLeft && x < layout.buttonLeft + layout.buttonWidth && y >= layout.buttonTop &&
          y < layout.buttonTop + layout.buttonHeight)
        open = false;
    }
  }
  if (picture) SDL_FreeSurface(picture);
  SDL_DestroyWindow(window);
  SDL_ShowCursor(cursorShown);
  if (grabbed) SDL_SetWindowGrab(grabbed, SDL_TRUE);
  SDL_SetRelativeMouseMode(relative);
  // The order matters: pumping brings in the quit that closing the window may cause, the flush
  // removes it, and only then do the kept events go back, in the order they came.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_QUIT);
  for (SDL_Event& event : gameEvents) SDL_PushEvent(&event);
  // Also true when a termination signal ended the wait, so the text is not written to standard
  // error as well.
  return true;
}

}  // namespace

bool MessageBoxKeys::PressesOk(int keycode, bool repeat, uint32_t nowMs) const {
  // The unsigned difference stays right when the millisecond counter wraps: opened at 0xFFFFFF00,
  // a press at 0x90 is 400 ms later and counts.
  if (repeat || nowMs - openedMs_ < kSettleMs) return false;
  return keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER || keycode == SDLK_ESCAPE || keycode == SDLK_SPACE;
}

HFONT CreateMessageBoxFont() {
  return makeFont(kFontEmPixels, FW_NORMAL);
}

int MessageTextWidth(HFONT font, const std::string& text) {
  Measure measure(font);
  return measure.Width(text);
}

MessageBoxLayout LayoutMessageBox(HFONT font, const std::string& text, int maxHeight) {
  Measure measure(font);
  MessageBoxLayout layout;
  for (const std::string& line : splitLineEnds(text)) wrapLine(measure, line, kMaxTextWidth, layout.lines);
  layout.lineHeight = measure.LineHeight();
  layout.iconLeft = layout.iconTop = kMargin;
  layout.iconSize = kIconSize;
  layout.textLeft = kMargin + kIconSize + kIconGap;
  layout.buttonWidth = kButtonWidth;
  layout.buttonHeight = kButtonHeight;
  const int besidesText = kMargin + kMargin + kButtonHeight + kMargin;
  const size_t fitting = size_t(std::max(1, (maxHeight - besidesText) / layout.lineHeight));
  if (layout.lines.size() > fitting) {
    layout.lines.resize(fitting);
    layout.lines.back() = withEllipsis(measure, layout.lines.back(), kMaxTextWidth);
  }
  layout.textWidth = kMinTextWidth;
  // Comes after the cut, so dropped lines do not widen the box and the dots are measured too.
  for (const std::string& line : layout.lines) layout.textWidth = std::max(layout.textWidth, measure.Width(line));
  const int textHeight = int(layout.lines.size()) * layout.lineHeight;
  // Text lower than the icon is centred on it: one line of 18 starts at 16 + 7 = 23. Taller text
  // starts at the margin.
  layout.textTop = kMargin + std::max(0, (kIconSize - textHeight) / 2);
  const int contentBottom = std::max(layout.textTop + textHeight, layout.iconTop + kIconSize);
  layout.buttonTop = contentBottom + kMargin + kMargin / 2;
  // For that single line the content ends at 48 with the icon, the button starts at 72 and the box
  // is 112 high.
  layout.height = layout.buttonTop + kButtonHeight + kMargin / 2 + kMargin / 4;
  layout.width = layout.textLeft + layout.textWidth + kMargin;
  layout.buttonLeft = layout.width - kMargin - kButtonWidth;
  return layout;
}

void PaintMessageBox(HFONT font, const MessageBoxLayout& layout, MessageIcon icon, uint32_t* pixels, int pitch) {
  // The gap of 24 above the button is shared: 16 go to the text area and 8 to the strip.
  const int stripTop = layout.buttonTop - kMargin / 2;
  fillRect(pixels, pitch, 0, 0, layout.width, stripTop, kTextArea);
  fillRect(pixels, pitch, 0, stripTop, layout.width, layout.height - stripTop, kButtonStrip);
  fillRect(pixels, pitch, layout.buttonLeft, layout.buttonTop, layout.buttonWidth, layout.buttonHeight, kButtonBorder);
  // The face lies 2 pixels inside the rectangle just filled, and what still shows of that is the
  // border.
  fillRect(pixels, pitch, layout.buttonLeft + 2, layout.buttonTop + 2, layout.buttonWidth - 4, layout.buttonHeight - 4,
           kButtonFace);
  HDC dc = CreatePixelsDC(pixels, UINT(layout.width), UINT(layout.height), pitch);
  // Without a DC the coloured areas stay, with no icon, text or button label.
  if (!dc) return;
  // Otherwise each text would fill its own background over the colours painted above.
  SetBkMode(dc, TRANSPARENT);
  paintIcon(dc, layout, icon, pixels, pitch);
  for (size_t line = 0; line < layout.lines.size(); ++line)
    drawText(dc, font, layout.textLeft, layout.textTop + int(line) * layout.lineHeight, layout.lines[line], 0);
  Measure measure(font);
  const char* ok = "OK";
  drawText(dc, font, layout.buttonLeft + (layout.buttonWidth - measure.Width(ok)) / 2,
           layout.buttonTop + (layout.buttonHeight - measure.LineHeight()) / 2, ok, 0);
  DeleteDC(dc);
}

void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, HWND owner) {
  if (!showBoxWindow(text, caption, icon, owner)) writeToStandardError(text, caption);
}

}  // namespace platform
