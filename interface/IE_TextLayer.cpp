/*
 * Collects the positioned lines of a pass and turns them into glyph calls on a text output.
 * AddText cuts a text into rows through a cache of layouts and appends one line per row, while
 * AddLine appends directly. Render lets the output repeat its last drawing if lines and settings
 * are unchanged, and otherwise walks the lines again. Clear starts the next pass: it keeps the
 * drawn lines for that comparison, recycles the others and drops layouts no longer in use. The
 * current font, size and colour are shared state, so they must be set before the text they apply
 * to.
 */
#include "interface/IE_TextLayer.h"

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/Core.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "interface/IE_GdiTextOut.h"
#include "interface/IE_Node.h"
#include "interface/IE_SysColorTable.h"
#include "platform/PL_Text.h"

TTextLayer* gTextLayer = nullptr;

namespace {

constexpr int32_t kStartSize = 11;
constexpr int32_t kSizeOfMinusOne = 13;  // the library raises -1 to its smallest font
constexpr int32_t kRowHeight = 20;
constexpr int32_t kGridColumns = 103;
constexpr int32_t kGridRows = 77;
constexpr D3DCOLOR kGridTenthColor = 0x7F7FFF7F;
constexpr D3DCOLOR kGridColor = 0x2F7FFF7F;

constexpr const char* kAddLineLimitText = "TTextLayer.AddLine fault - out of vertex limit: ";
constexpr const char* kReparseLimitText = "TTextLayer.ReparseLines fault - out of vertex limit: ";
constexpr const char* kAddTextFaultText = "AV: procedure TTextLayer.AddText";
constexpr size_t kMostLayouts = 8192;  // kept texts; past it they are all laid out anew

bool isSpace(char16_t c) {
  return c == u' ';
}

std::u16string trimSpaces(const std::u16string& text) {
  size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

TTextLayer::TTextLayer(uint8_t kind) : kind_(kind) {
  if (kind_ != kTextLayerGDI) return;
  auto* output = new TextOutGDIClass();
  textOutObject_ = output;
  // The object is held twice: textOutObject_ for the release in the destructor, textOut_ for
  // drawing. If the cast gives null, attachOutput reports it and the layer stays without an
  // output.
  attachOutput(dynamic_cast<ITextOutInterface*>(output));
}

TTextLayer::TTextLayer(ITextOutInterface* textOut) : kind_(kTextLayerGDI) {
  textOutObject_ = textOut;
  attachOutput(textOut);
}

void TTextLayer::attachOutput(ITextOutInterface* textOut) {
  currentSize_ = kStartSize;
  fontName_ = "Verdana";
  currentColor_ = 0xFFFFFFFF;
  textOut_ = textOut;
  if (!textOut_) {
    ReportError("TTextLayer.Create: tlGDI: TextOutLine as ITextOutInterface = nil", "mhl");
    return;
  }
  IFontLib* fontLib = nullptr;
  textOut_->GetFontLib(fontLib);
  // Without a font the layer still exists, but MeasureText gives 0 and AddText adds no rows.
  if (!fontLib || !fontLib->GetFont(fontName_, kStartSize, currentFont_) || !currentFont_) {
    currentFont_ = nullptr;
    ReportError("TTextLayer.Create: tlGDI: not fTextOut.GetFontLib.GetFont(" + fontName_ + ")", "mhl");
  }
}

TTextLayer::~TTextLayer() {
  // Clear still calls the output, so it has to run before the release.
  Clear();
  if (textOutObject_) textOutObject_->Release();
  if (gTextLayer == this) gTextLayer = nullptr;
}

void TTextLayer::selectFontBySize(float size, const char* faultText) {
  IFontLib* fontLib = nullptr;
  if (textOut_) textOut_->GetFontLib(fontLib);
  IFontInterface* font = nullptr;
  if (!fontLib || !fontLib->GetFontBySize(font, size) || !font) {
    ReportError(faultText, "mhl");
    return;
  }
  // Reached only on success; after a failed lookup the previous font stays selected.
  currentFont_ = font;
}

void TTextLayer::SetColorAndSize(D3DCOLOR color, float size) {
  currentColor_ = color;
  currentSize_ = SaturatedTrunc(size);
  selectFontBySize(static_cast<float>(currentSize_), "TTextLayer.SetColorAndSize");
  // The size is replaced only after the font was asked for with -1, since the lookup has to see
  // -1. Rows are then spaced for 13, which is 14.3 units before truncation.
  if (size == -1.0f) currentSize_ = kSizeOfMinusOne;
}

std::u16string TTextLayer::decodeText(const std::u16string& text) {
  // Drawn texts are typed or logged too: one that is no well-formed hex text
  // is drawn as it is, never a fault.
  std::u16string decoded;
  return TryHexStr2WideString(platform::Utf16ToUtf8(text), decoded) ? decoded : text;
}

void TTextLayer::AddLine(int32_t x, int32_t y, float spaceExtra, bool keepColor, const std::u16string& text) {
  appendLine(x, y, spaceExtra, keepColor, decodeText(text));
}

// Takes a line from the spare list when there is one, so each field must be assigned here: a
// recycled line still holds the values of an earlier pass. A field added to TALine needs its
// assignment here too.
void TTextLayer::appendLine(int32_t x, int32_t y, float spaceExtra, bool keepColor, const std::u16string& text,
                            bool plain) {
  std::unique_ptr<TALine> line;
  if (spareLines_.empty()) {
    line = std::make_unique<TALine>();
  } else {
    line = std::move(spareLines_.back());
    spareLines_.pop_back();
  }
  line->x = x;
  line->y = y;
  line->text.assign(text);
  line->size = static_cast<float>(currentSize_);
  line->color = currentColor_;
  line->keepColor = keepColor;
  line->spaceExtra = spaceExtra;
  line->fontName = fontName_;
  line->plain = plain;
  lines_.push_back(std::move(line));
  dirty_ = true;
  // The list no longer matches what the output drew, so Clear must not keep it as the drawn one.
  linesDrawn_ = false;
  if (textOut_) textOut_->CheckVertexLimit(kAddLineLimitText);
}

// Glyph widths are in screen pixels and are divided by gScaleX to give virtual units: at scale 2 a
// glyph 16 pixels wide counts 8. In "#1A" only the "A" is counted, unless the text is plain.
float TTextLayer::MeasureText(const std::u16string& text, bool plain) {
  if (!currentFont_) return 0.0f;
  float width = 0.0f;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "#" with a character after it is markup; a dangling one is a character.
    if (!plain && text[i] == u'#' && i + 1 < text.size()) {
      ++i;
      continue;
    }
    width += currentFont_->GetSymbolWidth(text[i]) / gScaleX;
  }
  return width;
}

float TTextLayer::GetLineWidth(const std::u16string& text, float size, bool plain) {
  // This changes the layer's state: lines added afterwards use this size and font until they are
  // set again.
  currentSize_ = SaturatedTrunc(size);
  selectFontBySize(static_cast<float>(currentSize_), "TTextLayer.GetLineWidth");
  return MeasureText(text, plain);
}

// A piece is closed by the character that brings the sum up to the width, so it can be wider than
// asked. With width 20 and glyphs of 8 the sums are 8, 16 and 24, and the piece has three
// characters. Widths are not divided by gScaleX here, unlike in MeasureText.
void TTextLayer::SplitToWidth(const std::u16string& text, int32_t width, std::vector<std::u16string>& pieces) {
  pieces.clear();
  const std::u16string decoded = decodeText(text);
  std::u16string piece;
  float sum = 0.0f;
  for (size_t i = 0; i < decoded.size(); ++i) {
    piece += decoded[i];
    if (decoded[i] == u'#') {
      // The pair stays in one piece and adds no width; split apart, its second character would be
      // drawn as text.
      if (i + 1 < decoded.size()) piece += decoded[++i];
      continue;
    }
    if (currentFont_) sum += currentFont_->GetSymbolWidth(decoded[i]);
    if (sum >= static_cast<float>(width)) {
      pieces.push_back(std::move(piece));
      piece.clear();
      sum = 0.0f;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
}

void TTextLayer::addAlignedLine(const RECT& row, const LaidRow& laid, int32_t align, bool keepColor, bool plain) {
  const int32_t width = laid.width;
  switch (align) {
    case kAlignRight:
      appendLine(SaturatedInt(int64_t{row.right} - width), row.top, 0.0f, keepColor, laid.text, plain);
      break;
    case kAlignCentre:
      // For a row from 100 to 300 and a text 50 wide, x is 100 + (200 - 50) / 2 = 175. The 64-bit
      // arithmetic keeps extreme coordinates from overflowing before the result is saturated.
      appendLine(SaturatedInt(row.left + (int64_t{row.right} - row.left - width) / 2), row.top, 0.0f, keepColor,
                 laid.text, plain);
      break;
    case kAlignJustified: {
      // The free width is shared among the spaces: 200 units with a text of 180 and 4 spaces give
      // 5 each. A row without spaces gets 0, which also avoids a division by zero.
      const float extra =
          laid.spaces ? static_cast<float>(int64_t{row.right} - row.left - width) / static_cast<float>(laid.spaces)
                      : 0.0f;
      appendLine(row.left, row.top, extra, keepColor, laid.text, plain);
      break;
    }
    default:
      appendLine(row.left, row.top, 0.0f, keepColor, laid.text, plain);
      break;
  }
}

// Running out of memory, or a string grown too long, becomes a reported error and a height of 0.
// Rows appended before the exception stay in the list.
int32_t TTextLayer::AddText(const RECT& rect, const std::u16string& text, int32_t align, bool measureOnly, bool plain) {
  try {
    return addText(rect, text, align, measureOnly, plain);
  } catch (const std::bad_alloc&) {
    ReportError(kAddTextFaultText, "mhl");
  } catch (const std::length_error&) {
    ReportError(kAddTextFaultText, "mhl");
  }
  return 0;
}

// Covers the same fields that equality compares. Stored keys are hashed through their view, so a
// lookup by view and the stored key always give the same hash; hashing them differently would make
// kept layouts unfindable.
size_t TTextLayer::LayoutKeyHash::operator()(const LayoutKeyView& key) const {
  size_t hash = std::hash<std::u16string_view>()(key.text);
  for (size_t part : {std::hash<int32_t>()(key.width), std::hash<int32_t>()(key.size),
                      std::hash<const void*>()(key.font), std::hash<float>()(key.scaleX), std::hash<bool>()(key.plain)})
    hash ^= part + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash;
}

const TTextLayer::TextLayout& TTextLayer::layoutFor(const std::u16string& text, int32_t width, bool plain) {
  // The key holds the text before decoding, so a hit skips decoding as well as measuring.
  auto found = layouts_.find(LayoutKeyView{text, width, currentSize_, currentFont_, gScaleX, plain});
  if (found == layouts_.end()) {
    // Drops the whole cache, and with it any reference returned earlier. A caller must finish with
    // one layout before asking for another.
    if (layouts_.size() >= kMostLayouts) layouts_.clear();
    TextLayout layout;
    layOut(decodeText(text), width, layout, plain);
    found =
        layouts_.emplace(LayoutKey{text, width, currentSize_, currentFont_, gScaleX, plain}, std::move(layout)).first;
  }
  // Marks the layout as used in this pass, which Clear reads to decide what to forget.
  found->second.lastPass = pass_;
  return found->second;
}

// Works in two steps: the text is cut into words, each with its trailing space, and the words are
// then packed into rows from left to right. An empty text gives no rows and so no height.
void TTextLayer::layOut(const std::u16string& decoded, int32_t width, TextLayout& layout, bool plain) {
  if (decoded.empty()) return;
  layout.endsInHash = !plain && decoded.back() == u'#';

  std::vector<TIdiom> words;
  TIdiom word;
  auto closeWord = [&](bool endsLine) {
    word.width = MeasureText(word.text, plain);
    word.endsLine = endsLine;
    words.push_back(std::move(word));
    word = TIdiom();
  };
  for (size_t i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i];
    if (!plain && c == u'#' && i + 1 < decoded.size()) {
      // A break closes the word even when it is empty, so "a#R#Rb" gives the rows "a", "" and "b".
      // A break at the very end adds no further row, because the empty word after it is never
      // closed.
      if (decoded[i + 1] == u'R') {
        closeWord(true);
      } else {
        // Other markup stays in the word for drawing; MeasureText leaves it out of the width.
        word.text += c;
        word.text += decoded[i + 1];
      }
      ++i;
      continue;
    }
    word.text += c;
    if (isSpace(c)) closeWord(false);
  }
  if (!word.text.empty()) closeWord(false);

  std::u16string row;
  float rowWidth = 0.0f;
  auto flushRow = [&]() {
    LaidRow laid;
    // The row is trimmed and measured again, because rowWidth still includes the trailing space.
    // Alignment uses this trimmed width and the spaces left inside the row.
    laid.text = trimSpaces(row);
    laid.width = SaturatedTrunc(MeasureText(laid.text, plain));
    for (char16_t c : laid.text) laid.spaces += isSpace(c) ? 1 : 0;
    layout.rows.push_back(std::move(laid));
    row.clear();
    rowWidth = 0.0f;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const bool previousEndsLine = words[i - 1].endsLine;
      // With width 100, words of 60 and 50 make 110, so the second starts a new row. Words are
      // never split: one wider than the rectangle gets a row to itself, and the row is flushed
      // before the next word. The trailing space counts in this test.
      if (rowWidth <= static_cast<float>(width) && !previousEndsLine) {
        if (rowWidth + words[i].width > static_cast<float>(width)) flushRow();
      } else {
        flushRow();
      }
    }
    row += words[i].text;
    rowWidth += words[i].width;
  }
  // The loop flushes a row only when another word follows, so the last one is still open here.
  flushRow();
}

// The bottom of the rectangle is not used: rows continue below it, and the caller learns the
// height from the result.
int32_t TTextLayer::addText(const RECT& rect, const std::u16string& text, int32_t align, bool measureOnly, bool plain) {
  const int32_t width = SaturatedInt(int64_t{rect.right} - rect.left);
  const int32_t x = rect.left;
  int32_t y = rect.top;
  if (!currentFont_) {
    if (!decodeText(text).empty()) ReportError(kAddTextFaultText, "mhl");
    return 0;
  }
  const TextLayout& layout = layoutFor(text, width, plain);
  // Logged only: the "#" stays a character, so that no typed or data text
  // ends the game through markup.
  if (layout.endsInHash) ReportError("TTextLayer.AddText fault: incorrect control symbol (#) on line end", "");

  bool firstRowDone = false;
  for (const LaidRow& row : layout.rows) {
    if (!measureOnly)
      addAlignedLine(RECT{x, y, x + width, SaturatedInt(int64_t{y} + kRowHeight)}, row, align, firstRowDone, plain);
    // Only the first row starts with the layer's colour; later rows carry on the colour reached by
    // the markup before the wrap.
    firstRowDone = true;
    // The position is truncated after each row, so size 11 advances by 12 rather than 12.1: ten
    // rows from y = 100 end at 220 and return 120. measureOnly takes the same path and gives the
    // same height.
    y = SaturatedTrunc(static_cast<float>(y) + LineHeight(static_cast<float>(currentSize_)));
  }
  return SaturatedInt(int64_t{y} - rect.top);
}

TTextLayer::DrawSettings TTextLayer::drawSettings() const {
  DrawSettings settings;
  settings.scaleX = gScaleX;
  settings.scaleY = gScaleY;
  settings.startColor = currentColor_;
  settings.colorTable = gSysColorTable != nullptr;
  // Starts at 1 because "#0" takes the line's own colour and never reads the table. Comparing
  // these values makes a changed colour table force a rebuild even when the lines are the same.
  if (gSysColorTable)
    for (int32_t i = 1; i < TSysColorTable::kCount; ++i) settings.colors[size_t(i)] = gSysColorTable->GetColor(i);
  return settings;
}

bool TTextLayer::linesAsDrawn() const {
  if (!drawnValid_ || lines_.size() != drawnLines_.size()) return false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const TALine& line = *lines_[i];
    const TALine& drawn = *drawnLines_[i];
    // The font name is left out because drawing does not use it. Any new field that affects
    // drawing must be compared here, or a stale picture would be repeated.
    if (line.x != drawn.x || line.y != drawn.y || line.size != drawn.size || line.color != drawn.color ||
        line.keepColor != drawn.keepColor || line.spaceExtra != drawn.spaceExtra || line.text != drawn.text ||
        line.plain != drawn.plain)
      return false;
  }
  return drawSettings() == drawnSettings_;
}

void TTextLayer::Render() {
  if (!textOut_) {
    if (dirty_) reparseLines();
    return;
  }
  if (!dirty_) {
    // The items of the last lines, or none after Clear: not what is kept.
    textOut_->Flush();
    drawnValid_ = linesDrawn_ = false;
    return;
  }
  // The lines the output drew last, again: their points are drawn as they are.
  if (linesAsDrawn() && textOut_->Redraw()) {
    dirty_ = false;
    linesDrawn_ = true;
    linesSettings_ = drawnSettings_;
    return;
  }
  // Taken before the rebuild so that it describes the state the glyphs are made from; Clear later
  // stores it beside the lines.
  linesSettings_ = drawSettings();
  reparseLines();
  textOut_->Flush();
  linesDrawn_ = true;
}

void TTextLayer::Clear() {
  if (linesDrawn_) {
    // After the swap lines_ holds the older drawn list, which the loop below recycles. If the
    // lines were not drawn, they are recycled themselves and the kept list stays.
    drawnLines_.swap(lines_);
    drawnSettings_ = linesSettings_;
    drawnValid_ = true;
    linesDrawn_ = false;
  }
  for (std::unique_ptr<TALine>& line : lines_) spareLines_.push_back(std::move(line));
  lines_.clear();
  if (textOut_) textOut_->ClearItems();
  // Texts no pass has added since the one before are forgotten.
  ++pass_;
  // A layout last used in pass 5 survives the Clear that starts pass 6 and goes at the one that
  // starts pass 7, unless pass 6 used it.
  std::erase_if(layouts_, [this](const auto& entry) { return entry.second.lastPass + 2 <= pass_; });
}

void TTextLayer::DrawGrid() {
  if (!textOut_) return;
  // The lines stand 10 virtual units apart, from 0 to 1020 across and from 0 to 760 down, and each
  // tenth has the higher alpha.
  for (int32_t i = 0; i < kGridColumns; ++i) {
    const float x = 10.0f * static_cast<float>(i) * gScaleX;
    textOut_->PutLine(i % 10 == 0 ? kGridTenthColor : kGridColor, x, 0.0f, x, 767.0f * gScaleY);
  }
  for (int32_t i = 0; i < kGridRows; ++i) {
    const float y = 10.0f * static_cast<float>(i) * gScaleY;
    textOut_->PutLine(i % 10 == 0 ? kGridTenthColor : kGridColor, 0.0f, y, 1023.0f * gScaleX, y);
  }
}

// Replays the lines into the output between BeginFrame and EndFrame. The pen runs in screen
// pixels, so only the start position is scaled and glyph widths are added as they are.
void TTextLayer::reparseLines() {
  if (!textOut_) return;
  textOut_->CheckVertexLimit(kReparseLimitText);
  dirty_ = false;
  textOut_->BeginFrame(nullptr);
  IFontLib* fontLib = nullptr;
  textOut_->GetFontLib(fontLib);
  // The drawing colour goes on from line to line, so a kept-colour line
  // continues with what the one before it ended with.
  D3DCOLOR color = currentColor_;
  for (const std::unique_ptr<TALine>& line : lines_) {
    float penX = static_cast<float>(line->x) * gScaleX;
    const float penY = static_cast<float>(line->y) * gScaleY;
    if (!line->keepColor) color = line->color;
    IFontInterface* font = nullptr;
    const int32_t size = SaturatedTrunc(line->size);
    if (!fontLib || !fontLib->GetFontBySize(font, static_cast<float>(size)) || !font) {
      ReportError("TTextLayer.ReparseLines", "mhl");
      // Leaves the line loop only, so the remaining lines are not drawn but EndFrame below is
      // still reached.
      break;
    }
    textOut_->SetFont(font);
    const std::u16string& text = line->text;
    bool lineEnded = false;
    for (size_t i = 0; i < text.size() && !lineEnded; ++i) {
      const char16_t c = text[i];
      if (isSpace(c)) penX += line->spaceExtra;
      if (!line->plain && c == u'#' && i + 1 < text.size()) {
        // Reads the second character and advances past it, so a pair draws no glyph and does not
        // move the pen. Unknown controls are skipped the same way.
        const char16_t control = text[++i];
        if (control == u'0') {
          color = line->color;
        } else if (control >= u'1' && control <= u'9' && gSysColorTable) {
          // The colour comes from the table and the alpha from the line, so coloured words fade
          // with their text: table entry 0xFFFF0000 on a line of 0x80FFFFFF gives 0x80FF0000.
          color = (gSysColorTable->GetColor(control - u'0') & 0x00FFFFFF) | (line->color & 0xFF000000);
        } else if (control == u'F') {
          // For "#F" the line's size is not a font height but two packed numbers, width in the low
          // 16 bits and height in the high 16: 0x00100040 fills 64 by 16 virtual units. The rest
          // of the line is not drawn.
          const auto bits = static_cast<uint32_t>(size);
          textOut_->FillRect(penX, penY, static_cast<float>(bits & 0xFFFF) * gScaleX,
                             static_cast<float>(bits >> 16) * gScaleY, color);
          lineEnded = true;
        } else if (control == u'G') {
          DrawGrid();
          lineEnded = true;
        }
        continue;
      }
      IMySymbol* glyph = nullptr;
      font->GetSymbol(c, glyph);
      textOut_->PutSymbol(color, glyph, penX, penY);
      penX += font->GetSymbolWidth(c);
    }
  }
  textOut_->EndFrame();
}
