/*
 * Breaks a node's text into rows once, when the text or its box changes, and hands the rows that
 * fit to the shared text layer on every paint. SetText decodes where needed and layOut fills rows_
 * and wideRows_, which scrolling and Paint then index from firstRow_. The edit node keeps its
 * caret as a real "|" character inside text_, so each edit lays the text out again and the caret
 * is taken out before a script sees the text. Each class takes its own property names and passes
 * the others to its base. The marker at the end projects an object's position through the view
 * matrix on every tick.
 */
#include "interface/IE_LabelNodes.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "interface/IE_Input.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Text.h"
#include "render/RE_Engine.h"

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

constexpr uint8_t kAnyShift = 64;  // the desktop's any-Shift modifier flag

// "xmode" 1 hides localised texts: every character but spaces and "#" markup
// pairs becomes "X".
std::u16string maskText(const std::u16string& text) {
  std::u16string masked = text;
  // "Go #Rup" becomes "XX #RXX": the spaces and the row break survive, so a masked text still
  // breaks into rows at the same marks.
  for (size_t i = 0; i < masked.size(); ++i) {
    if (masked[i] == u'#') {
      ++i;
      continue;
    }
    if (masked[i] != u' ') masked[i] = u'X';
  }
  return masked;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLabelNode

int32_t TLabelNode::RowHeight() const {
  // A row height below 1 would divide by 0 when counting visible rows.
  return std::max(SaturatedInt(int64_t{fontSize_} + 2), 1);
}

// Whole rows only: a height of 50 with font size 15 gives 50 / 17 = 2 rows, and the 16 pixels left
// over show nothing.
int32_t TLabelNode::VisibleRowCount() const {
  return textHeight_ / RowHeight();
}

// The sums are formed in 64 bits, as positions and sizes come from properties and two large ones
// may not fit in 32.
RECT TLabelNode::GetTextRect() const {
  const RECT rect = GetAbsoluteRect();
  const int32_t left = SaturatedInt(int64_t{rect.left} + textLeft_);
  const int32_t top = SaturatedInt(int64_t{rect.top} + textTop_);
  return {left, top, SaturatedInt(int64_t{left} + textWidth_), SaturatedInt(int64_t{top} + textHeight_)};
}

// After a hexadecimal text, text_ and GetText hold the decoded (or masked) UTF-8, not the form
// that was passed in. Any other text is laid out unchanged and is never masked.
void TLabelNode::SetText(const std::string& text) {
  if (!IsHexString(text)) {
    layOut(text);
    return;
  }
  std::u16string decoded = HexStr2WideString(text);
  if (gIniVars && gIniVars->Exists("xmode") && gIniVars->GetInt("xmode") == 1) decoded = maskText(decoded);
  layOut(Utf16ToUtf8(decoded));
}

// Rebuilds both row lists from the text and scrolls back to the first row. Callers may pass text_
// itself to lay it out again, since assigning a string to itself leaves it intact. Even an empty
// text gives one empty row, so rows_ is empty only before the first call.
void TLabelNode::layOut(const std::string& text) {
  text_ = text;
  firstRow_ = 0;
  rows_.clear();
  if (gTextLayer) gTextLayer->SetColorAndSize(textColor_, static_cast<float>(fontSize_));
  // Adds one piece between row breaks, wrapped greedily if wrapping is on and there is a text
  // layer to measure with. A word keeps its trailing space, which counts in the width. With a text
  // width of 100 and words of 40 each, the third would make 120 and so starts a new row.
  const auto addPiece = [&](const std::string& piece) {
    if (!textWrap_ || !gTextLayer) {
      rows_.push_back(piece);
      return;
    }
    std::string row;
    size_t start = 0;
    while (start < piece.size()) {
      size_t end = piece.find(' ', start);
      end = end == std::string::npos ? piece.size() : end + 1;
      const std::string word = piece.substr(start, end - start);
      const auto width = static_cast<int32_t>(
          gTextLayer->GetLineWidth(Utf8ToUtf16(row + word), static_cast<float>(fontSize_), plainText_));
      if (textWidth_ < width) {
        rows_.push_back(row);
        row = word;
      } else {
        row += word;
      }
      start = end;
    }
    rows_.push_back(row);
  };
  size_t start = 0;
  // "one#Rtwo" is cut at index 3 and the next piece starts at 5, giving "one" and "two". Other
  // pairs stay in the piece for the text layer, and "##R" does not break, because its second "#"
  // belongs to the first. Plain text skips the scan and stays one piece.
  for (size_t i = 0; i + 1 < text.size() && !plainText_; ++i) {
    if (text[i] == '#' && (text[i + 1] == 'R' || text[i + 1] == 'r')) {
      addPiece(text.substr(start, i - start));
      start = i + 2;
      ++i;
    } else if (text[i] == '#') {
      ++i;  // another markup pair: its second character is no row break
    }
  }
  addPiece(text.substr(start));
  // Must match rows_ index for index: Paint takes its limits from RowCount() but reads its texts
  // here.
  wideRows_.clear();
  for (const std::string& row : rows_) wideRows_.push_back(Utf8ToUtf16(row));
}

void TLabelNode::SetTextWidth(int32_t width) {
  // An unchanged width returns early, which spares the layout and also keeps the scroll position.
  if (width == textWidth_) return;
  textWidth_ = width;
  layOut(text_);
}

void TLabelNode::SetTextHeight(int32_t height) {
  if (height == textHeight_) return;
  textHeight_ = height;
  layOut(text_);
}

void TLabelNode::ScrollUp() {
  if (firstRow_ > 0) --firstRow_;
}

void TLabelNode::ScrollDown() {
  // Stops with the last row at the top: five rows allow firstRow_ up to 4. Without rows the limit
  // is -1 and nothing moves.
  if (firstRow_ < RowCount() - 1) ++firstRow_;
}

void TLabelNode::Paint() {
  TImageNode::Paint();
  if (rows_.empty() || !gTextLayer) return;
  const int32_t rowHeight = RowHeight();
  gTextLayer->SetColorAndSize(fadedColor(textColor_), static_cast<float>(fontSize_));
  RECT rect = GetTextRect();
  // Alignment counts all the rows, not just the visible ones.
  const int64_t rowsHeight = int64_t{RowCount()} * rowHeight;
  if (textVertAlign_ == 1) {
    // With a height of 100 and three rows of 17, 49 pixels are free, so the top moves down and the
    // bottom up by 24.
    const int64_t free = (int64_t{rect.bottom} - rect.top) - rowsHeight;
    rect.top = SaturatedInt(rect.top + free / 2);
    rect.bottom = SaturatedInt(rect.bottom - free / 2);
  } else if (textVertAlign_ == 2) {
    rect.top = SaturatedInt(rect.bottom - rowsHeight);
  }
  // The row count caps the end, so the index stays inside wideRows_: with five rows, firstRow_ 3
  // and four visible rows, rows 3 and 4 are drawn.
  const int32_t last = SaturatedInt(std::min<int64_t>(RowCount(), int64_t{firstRow_} + VisibleRowCount()));
  for (int32_t row = firstRow_; row < last; ++row) {
    gTextLayer->AddText(rect, wideRows_[static_cast<size_t>(row)], textAlign_, false, plainText_);
    // Both edges move by one row, so every row is given a rectangle of the same size.
    rect.top = SaturatedInt(int64_t{rect.top} + rowHeight);
    rect.bottom = SaturatedInt(int64_t{rect.bottom} + rowHeight);
  }
}

void TLabelNode::ExeMethod(const std::string& command) {
  if (command == "SCROLLUP")
    ScrollUp();
  else if (command == "SCROLLDOWN")
    ScrollDown();
  else
    TImageNode::ExeMethod(command);
}

// Flashing changes only textColor_. baseTextColor_ keeps the colour that FlashStop returns to;
// TEXTCOLOR sets both, SetTextColor only the one in use.
void TLabelNode::FlashOn() {
  TImageNode::FlashOn();
  textColor_ = toggleOnTextColor_;
}

void TLabelNode::FlashOff() {
  TImageNode::FlashOff();
  textColor_ = toggleOffTextColor_;
}

void TLabelNode::FlashStop() {
  TImageNode::FlashStop();
  textColor_ = baseTextColor_;
}

void TLabelNode::CopyTo(TSimpleNode* destination) {
  TImageNode::CopyTo(destination);
  auto* copy = dynamic_cast<TLabelNode*>(destination);
  // A destination that is no label has received the image part and is left at that.
  if (!copy) return;
  copy->textAlign_ = textAlign_;
  copy->textVertAlign_ = textVertAlign_;
  copy->plainText_ = plainText_;
  // The text is laid out before TEXTWRAP and FONTSIZE come over, as the
  // copied pattern's rows must be those of the copy's own settings so far.
  copy->layOut(text_);
  copy->SetTextTop(textTop_);
  copy->SetTextLeft(textLeft_);
  copy->SetTextWidth(textWidth_);
  copy->SetTextHeight(textHeight_);
  copy->fontSize_ = fontSize_;
  copy->SetTextColor(textColor_);
  // Copied apart from the colour in use, as the two differ while the source is flashing.
  copy->baseTextColor_ = baseTextColor_;
  copy->textWrap_ = textWrap_;
  copy->toggleOnTextColor_ = toggleOnTextColor_;
  copy->toggleOffTextColor_ = toggleOffTextColor_;
}

bool TLabelNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  int32_t alphaPercent = 0;
  // The lambda returns false for a key that is not this class's. On NotOwn the property goes to
  // TImageNode under its original name, not the upper-cased key.
  const TPropertyOutcome outcome = GuardSetProperty("TLabelNode", key, value, [&] {
    if (key == "TEXT") {
      SetText(value);
    } else if (key == "TEXTCOLOR") {
      textColor_ = baseTextColor_ = PropertyColor(value);
    } else if (key == "TEXTALPHA") {
      alphaPercent = PropertyInt(value);
    } else if (key == "TOGGLEONTEXTCOLOR") {
      toggleOnTextColor_ = PropertyColor(value);
    } else if (key == "TOGGLEOFFTEXTCOLOR") {
      toggleOffTextColor_ = PropertyColor(value);
    } else if (key == "TEXTALIGN") {
      const std::string align = UpperCase(value);
      if (align == "LEFT")
        textAlign_ = kAlignLeft;
      else if (align == "RIGHT")
        textAlign_ = kAlignRight;
      else if (align == "CENTER")
        textAlign_ = kAlignCentre;
      else if (align == "WIDTH")
        textAlign_ = kAlignJustified;
      else
        throw TPropertyError("no text alignment");
    } else if (key == "TEXTVERTALIGN") {
      const std::string align = UpperCase(value);
      if (align == "TOP")
        textVertAlign_ = 0;
      else if (align == "CENTER")
        textVertAlign_ = 1;
      else if (align == "BOTTOM")
        textVertAlign_ = 2;
      else
        throw TPropertyError("no vertical alignment");
    } else if (key == "FONTSIZE") {
      fontSize_ = PropertyInt(value);
    } else if (key == "TEXTLEFT") {
      SetTextLeft(PropertyInt(value));
    } else if (key == "TEXTTOP") {
      SetTextTop(PropertyInt(value));
    } else if (key == "TEXTWIDTH") {
      SetTextWidth(PropertyInt(value));
    } else if (key == "TEXTHEIGHT") {
      SetTextHeight(PropertyInt(value));
    } else if (key == "TEXTWRAP") {
      // Only stored, like FONTSIZE: the rows follow at the next layout, for example on a new TEXT
      // or a changed TEXTWIDTH.
      textWrap_ = PropertyBool(value);
    } else if (key == "PLAINTEXT") {
      plainText_ = PropertyBool(value);
      // Laid out again at once, because the flag decides whether "#R" breaks rows.
      layOut(text_);
    } else {
      return false;
    }
    return true;
  });
  // The alpha is applied after the guarded conversion. If it is refused for the colour in use, the
  // base colour is not touched.
  if (outcome == TPropertyOutcome::Handled && key == "TEXTALPHA") {
    if (!setAlphaPercent(textColor_, alphaPercent)) return false;
    setAlphaPercent(baseTextColor_, alphaPercent);
  }
  if (outcome == TPropertyOutcome::NotOwn) return TImageNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TLabelNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "--") {
    value.clear();
    return true;
  }
  return TImageNode::GetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TEditNode

void TEditNode::setCaret(int32_t position) {
  if (position == caret_) return;
  std::u16string text = Utf8ToUtf16(text_);
  if (caret_ >= 0 && caret_ < static_cast<int32_t>(text.size())) text.erase(static_cast<size_t>(caret_), 1);
  caret_ = position;
  if (caret_ >= 0) {
    caret_ = std::min(caret_, static_cast<int32_t>(text.size()));
    text.insert(static_cast<size_t>(caret_), 1, u'|');
  }
  layOut(Utf16ToUtf8(text));
}

void TEditNode::SetText(const std::string& text) {
  TLabelNode::SetText(text);
  if (!edit_) return;
  // The new text holds no caret: the old position would point past it.
  caret_ = -1;
  // The length comes from text_, not from the argument, which may have been in hexadecimal form.
  setCaret(static_cast<int32_t>(Utf8ToUtf16(text_).size()));
}

void TEditNode::SetEdit(bool on) {
  if (on == edit_) return;
  edit_ = on;
  setCaret(on ? static_cast<int32_t>(Utf8ToUtf16(text_).size()) : -1);
}

// While editing, every key counts as handled, even one that changes nothing. Otherwise the base's
// answer is returned.
bool TEditNode::KeyDown(int32_t keyCode) {
  const bool hotKey = TLabelNode::KeyDown(keyCode);
  if (!edit_) return hotKey;
  std::u16string text = Utf8ToUtf16(text_);
  const int32_t length = static_cast<int32_t>(text.size());  // the caret counted
  switch (keyCode) {
    case 1:
      Escape();
      break;
    case 14:
      // Removes the character before the caret, so the caret moves back with the text: "ab|c" with
      // caret_ 2 becomes "a|c" with caret_ 1. The "|" is already in place, so layOut is enough.
      if (caret_ > 0) {
        text.erase(static_cast<size_t>(caret_ - 1), 1);
        --caret_;
        layOut(Utf16ToUtf8(text));
      }
      break;
    case 28:
    case 156:
      Enter();
      break;
    case 199:
      setCaret(0);
      break;
    case 203:
      if (caret_ > 0) setCaret(caret_ - 1);
      break;
    case 205:
      // The caret itself is counted in length, so length - 1 is its last position: in "a|bc",
      // length is 4 and it can go up to 3.
      if (caret_ < length - 1) setCaret(caret_ + 1);
      break;
    case 207:
      setCaret(length - 1);
      break;
    case 211:
      // Removes the character behind the caret, whose index does not change: "a|bc" becomes "a|c".
      if (caret_ < length - 1) {
        text.erase(static_cast<size_t>(caret_ + 1), 1);
        layOut(Utf16ToUtf8(text));
      }
      break;
    default: {
      // As the caret counts too, typing stops at 19 characters of text.
      if (length >= kMaxLength) break;
      const uint8_t modifiers = gTiTools ? gTiTools->GetModifiers() : 0;
      const char typed = KeyCodeToChar(keyCode, (modifiers & kAnyShift) != 0);
      if (typed == '\0') break;
      // Typed text is set as it is: a typed "@x@" is no localised text.
      text.insert(static_cast<size_t>(caret_), 1, static_cast<char16_t>(typed));
      // The character went in at the caret's index and pushed the "|" one to the right: "x" typed
      // into "a|b" gives "ax|b".
      ++caret_;
      layOut(Utf16ToUtf8(text));
      break;
    }
  }
  return true;
}

void TEditNode::runWithEditText(const std::string& hook) {
  // Remembered so that the caret can return to its place once EditText has been set. Outside
  // editing it is -1 and both setCaret calls do nothing.
  const int32_t caret = caret_;
  setCaret(-1);
  // The text reaches Lua as one quoted string, whatever it holds.
  RunHook("EditText = " + LuaQuote(text_));
  // The script just run may have released the node; then neither the caret nor the hook is
  // touched.
  if (IsReleased()) return;
  setCaret(caret);
  RunHook(hook);
}

void TEditNode::Enter() {
  if (onEnterCallback_) onEnterCallback_(this);
  if (!onEnter_.empty()) runWithEditText(onEnter_);
}

void TEditNode::Escape() {
  if (onEscapeCallback_) onEscapeCallback_(this);
  if (!onEsc_.empty()) runWithEditText(onEsc_);
}

void TEditNode::ExeMethod(const std::string& command) {
  if (command == "ENTER")
    Enter();
  else
    TLabelNode::ExeMethod(command);
}

void TEditNode::CopyTo(TSimpleNode* destination) {
  TLabelNode::CopyTo(destination);
  auto* copy = dynamic_cast<TEditNode*>(destination);
  if (!copy) return;
  // The hook texts are copied below, the two callbacks are not; a copy that needs them must be
  // given its own.
  copy->SetEdit(edit_);
  copy->onEnter_ = onEnter_;
  copy->onEsc_ = onEsc_;
}

bool TEditNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TEditNode", key, value, [&] {
    if (key == "EDIT")
      SetEdit(PropertyBool(value));
    else if (key == "ONENTER")
      onEnter_ = value;
    else if (key == "ONESC")
      onEsc_ = value;
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TLabelNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TEditNode::GetProperty(const std::string& name, std::string& value) {
  return TLabelNode::GetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TTestPoint

TTestPoint::TTestPoint() {
  SetTicked(true);
  SetVisible(true);
  SetWidth(10);
  SetHeight(10);
  SetColor(0x9FFF0000u);
  SetFrameColor(0xFFFFFFFFu);
}

void TTestPoint::Tick(int32_t ms) {
  TMegaButton::Tick(ms);
  // Looked up afresh on each tick, so no pointer is kept to an object that may have gone since.
  TBaseRenderUnit* object = gEngine ? gEngine->FindByName("bullet_") : nullptr;
  found_ = object != nullptr;
  angleX_ = angleY_ = 0.0f;
  if (found_) {
    // The object's place seen from the camera: offsets by depth, and their angles.
    D3DMATRIX world;
    D3DMATRIX view;
    object->GetWorldMatrix(world);
    gEngine->GetViewMatrix(view);
    // The fourth row of the world matrix is the object's position, multiplied here as a row vector
    // by the view matrix, whose fourth row adds the translation.
    const float x = world._41 * view._11 + world._42 * view._21 + world._43 * view._31 + view._41;
    const float y = world._41 * view._12 + world._42 * view._22 + world._43 * view._32 + view._42;
    const float z = world._41 * view._13 + world._42 * view._23 + world._43 * view._33 + view._43;
    // The lower limit keeps the divisions finite when the object lies in the camera's own plane.
    const float depth = std::max(std::fabs(z), 1e-3f);
    const float u = x / depth;
    const float v = y / depth;
    angleX_ = std::atan(u);
    angleY_ = std::atan(v);
    // An object straight ahead lands on (512, 384). With x 1, y 2 and depth 4, u is 0.25 and v
    // 0.5, which puts the centre at (437, 234).
    CentreAt(static_cast<int32_t>(512.0f - 300.0f * u), static_cast<int32_t>(384.0f - 300.0f * v));
  } else {
    CentreAt(-500, -300);
  }
  fontSize_ = 12;
  SetTextTop(30);
  SetTextLeft(20);
  SetTextWidth(100);
  SetTextHeight(100);
  SetTextColor(0xFFFFFFFFu);
  // 57.3 is about 180 / pi and turns radians into degrees: u 0.25 and v 0.5 give "14   27".
  SetText(IntToText(static_cast<int32_t>(std::lround(angleX_ * 57.3f))) + "   " +
          IntToText(static_cast<int32_t>(std::lround(angleY_ * 57.3f))));
}

void TTestPoint::Paint() {
  TMegaButton::Paint();
  // The angles in degrees, written with the frame's texts (a tick's lines
  // would be cleared before the pass).
  if (!found_ || !gTextLayer) return;
  gTextLayer->SetColorAndSize(0xFFFFFFFFu, 20.0f);
  const std::string first = FloatToText(angleX_ * 57.3f);
  const std::string second = FloatToText(angleY_ * 57.3f);
  // Widening byte by byte is enough for the ASCII characters of a number.
  gTextLayer->AddLine(100, 100, 0.0f, false, std::u16string(first.begin(), first.end()));
  gTextLayer->AddLine(100, 120, 0.0f, false, std::u16string(second.begin(), second.end()));
}

// gClassManager is used unchecked, so it must exist before this call.
void IE_RegisterLabelNodeClasses() {
  gClassManager->RegisterClass<TLabelNode>("TLabelNode");
  gClassManager->RegisterClass<TEditNode>("TEditNode");
  gClassManager->RegisterClass<TMegaButton>("TMegaButton");
  gClassManager->RegisterClass<TTestPoint>("TTestPoint");
}
