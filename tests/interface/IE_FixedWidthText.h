// A text output for the text layer's tests and fuzz target: fonts whose
// glyphs have known widths, and an output that records what it is handed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "interface/IE_Interfaces.h"

namespace vesk_test {

// Every glyph of a font of size s is s pixels wide, except the widths a test
// sets.
class FakeSymbol : public TEngineObject, public IMySymbol {
 public:
  // The code is the one thing a symbol remembers. Widths set on it are ignored, because measuring
  // goes through the font's GetSymbolWidth.
  explicit FakeSymbol(uint16_t code) : code_(code) {}
  void SetWidth(float width) override {}
  void SetHeight(float height) override {}
  uint16_t GetCode() override { return code_; }
  void SetCode(uint16_t code) override { code_ = code; }
  uint8_t GetAnsiCode() override { return 0; }
  void SetAnsiCode(uint8_t code) override {}

 private:
  uint16_t code_;
};

// Keeps a reference to the library's width map, not a copy: a width set after the font was made
// still takes effect, and the map must outlive the font.
class FakeFont : public TEngineObject, public IFontInterface {
 public:
  FakeFont(int32_t size, const std::map<char16_t, float>& widths) : size_(size), widths_(widths) {}
  // Makes the symbol on first request and hands out the same pointer from then on. The font keeps
  // ownership, so callers must not free it.
  void GetSymbol(uint16_t code, IMySymbol*& symbol) override {
    auto& made = symbols_[code];
    if (!made) made.reset(new FakeSymbol(code));
    symbol = made.get();
  }
  int32_t GetSize() override { return size_; }
  void GetName(std::string& name) override { name = "Verdana"; }
  void GetRenderOps(IEngineObject*& renderOps) override { renderOps = nullptr; }
  // A font of size 12 answers 12.0 for a glyph unless the map holds a width for that code. Such a
  // width applies to fonts of all sizes, since they share the map.
  float GetSymbolWidth(uint16_t code) override {
    auto found = widths_.find(char16_t(code));
    return found != widths_.end() ? found->second : float(size_);
  }

 private:
  // Engine objects are let go through Free(), so the default delete of unique_ptr is replaced.
  struct SymbolDeleter {
    void operator()(FakeSymbol* symbol) const { symbol->Free(); }
  };
  int32_t size_;
  const std::map<char16_t, float>& widths_;
  std::map<uint16_t, std::unique_ptr<FakeSymbol, SymbolDeleter>> symbols_;
};

// CreateFont, GetFont and GetFontBySize all end in FontOf, so fonts differ by size alone and equal
// sizes give the same object.
class FakeFontLib : public TEngineObject, public IFontLib {
 public:
  void CreateFont(const std::string& name, int32_t size, IFontInterface*& font) override { font = FontOf(size); }
  void AddFont(IFontInterface* font) override {}
  // On failure the caller's font pointer is left untouched.
  bool GetFont(const std::string& name, int32_t size, IFontInterface*& font) override {
    if (name != "Verdana" || !hasVerdana) return false;
    font = FontOf(size);
    return true;
  }
  // The fraction is cut off, so 12.9 finds the font of size 12.
  bool GetFontBySize(IFontInterface*& font, float size) override {
    font = FontOf(int32_t(size));
    return true;
  }
  FakeFont* FontOf(int32_t size) {
    std::unique_ptr<FakeFont, FontDeleter>& made = fonts_[size];
    if (!made) made = std::unique_ptr<FakeFont, FontDeleter>(new FakeFont(size, widths));
    return made.get();
  }

  // Declared before fonts_ and so destroyed after it, which keeps the fonts' references valid to
  // the end.
  std::map<char16_t, float> widths;
  // Setting this to false makes GetFont fail, while CreateFont and GetFontBySize still deliver.
  bool hasVerdana = true;

 private:
  struct FontDeleter {
    void operator()(FakeFont* font) const { font->Free(); }
  };
  std::map<int32_t, std::unique_ptr<FakeFont, FontDeleter>> fonts_;
};

enum class ItemKind { Glyph, Line, Fill };

// One record type for three kinds of output; fields that a kind does not use are set to 0.
struct Item {
  ItemKind kind;
  D3DCOLOR color;
  char16_t code;  // glyphs
  float x, y;
  float width, height;  // fills; the second point of lines
  int32_t fontSize;     // glyphs
};

// Records what the layer hands over.
class SpyTextOut : public TEngineObject, public ITextOutInterface {
 public:
  // The font is remembered because PutSymbol reads its size. It must be set before the first
  // glyph, as font_ starts null.
  bool SetFont(IFontInterface* font) override {
    font_ = font;
    return true;
  }
  void GetFontLib(IFontLib*& fontLib) override { fontLib = library; }
  void BeginFrame(platform::HDC dc) override {
    // A begin while a frame is open counts as a fault and still starts afresh, so the test can
    // carry on and check the total at the end.
    bracketFaults += begun ? 1 : 0;
    begun = true;
    items.clear();
  }
  // Leaves the items in place, so a test can inspect them after the frame; the next BeginFrame or
  // ClearItems removes them.
  void EndFrame() override {
    bracketFaults += begun ? 0 : 1;
    begun = false;
    ++frames;
  }
  void FillRect(float x, float y, float width, float height, D3DCOLOR color) override {
    items.push_back({ItemKind::Fill, color, 0, x, y, width, height, 0});
  }
  void PutSymbol(D3DCOLOR color, IMySymbol* symbol, float x, float y) override {
    items.push_back({ItemKind::Glyph, color, char16_t(symbol->GetCode()), x, y, 0, 0, font_->GetSize()});
  }
  void PutLine(D3DCOLOR color, float x1, float y1, float x2, float y2) override {
    items.push_back({ItemKind::Line, color, 0, x1, y1, x2, y2, 0});
  }
  void ClearItems() override {
    items.clear();
    ++clears;
  }
  void CheckVertexLimit(const std::string& messagePrefix) override { limitChecks.push_back(messagePrefix); }
  // Counts the call and keeps the items, so Drawn() still works after a flush.
  void Flush() override { ++flushes; }

  // Joins the glyph codes in the order they were handed over, skipping lines and fills. Positions
  // play no part, so line breaks do not show.
  std::u16string Drawn() const {
    std::u16string text;
    for (const Item& item : items)
      if (item.kind == ItemKind::Glyph) text += item.code;
    return text;
  }

  // Not owned; GetFontLib hands out null until a test sets it.
  FakeFontLib* library = nullptr;
  std::vector<Item> items;
  std::vector<std::string> limitChecks;
  bool begun = false;
  int frames = 0;
  int clears = 0;
  int flushes = 0;
  int bracketFaults = 0;  // a frame begun twice or ended unbegun

 private:
  IFontInterface* font_ = nullptr;
};

}  // namespace vesk_test
