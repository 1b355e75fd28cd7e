// The interface's text layer: the positioned lines of one interface pass,
// word-wrapped by pixel width with "#" control markup, turned into glyph items
// of the text output when drawn. Positions and widths are in the virtual
// 1024 x 768 screen; drawing scales them by gScaleX / gScaleY.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interface/IE_Interfaces.h"
#include "platform/PL_D3DTypes.h"
#include "platform/PL_WinTypes.h"

constexpr uint8_t kTextLayerGDI = 1;  // the GDI text output, the only kind

constexpr int32_t kAlignLeft = 0;
constexpr int32_t kAlignRight = 1;
constexpr int32_t kAlignCentre = 2;
constexpr int32_t kAlignJustified = 3;

// One positioned line of a pass.
struct TALine {
  int32_t x = 0;
  int32_t y = 0;
  std::u16string text;  // markup included
  float size = 0.0f;
  D3DCOLOR color = 0;
  // Starts with the colour the previous line ended with: a colour switched on
  // inside a paragraph carries over its wrap.
  bool keepColor = false;
  float spaceExtra = 0.0f;  // added before every space (justified rows)
  std::string fontName;     // copied, not used for drawing
  bool plain = false;       // drawn as it is: a "#" is a character, no markup
};

// One word of AddText: its trailing space and markup included.
struct TIdiom {
  std::u16string text;
  float width = 0.0f;
  bool endsLine = false;  // stands before a "#R"
};

class TTextLayer {
 public:
  explicit TTextLayer(uint8_t kind);  // kind 1: size 11, "Verdana", white, over the GDI output
  // Kind 1's settings over a given output, which the layer releases with itself.
  explicit TTextLayer(ITextOutInterface* textOut);
  ~TTextLayer();
  TTextLayer(const TTextLayer&) = delete;
  TTextLayer& operator=(const TTextLayer&) = delete;

  // Size -1 leaves the current size at 13 (the font chosen for -1).
  void SetColorAndSize(D3DCOLOR color, float size);
  void AddLine(int32_t x, int32_t y, float spaceExtra, bool keepColor, const std::u16string& text);
  // Wraps the text into rows of the rectangle's width and adds them (none
  // with measureOnly); returns the rows' height. A plain text holds no
  // markup: a logged or typed "#" is drawn as it is.
  int32_t AddText(const RECT& rect, const std::u16string& text, int32_t align, bool measureOnly, bool plain = false);
  float GetLineWidth(const std::u16string& text, float size, bool plain = false);  // selects the font for size
  float MeasureText(const std::u16string& text, bool plain = false);               // virtual units, markup skipped
  // Pieces of at least width font pixels each, the last one shorter; no word
  // boundaries. For the console.
  void SplitToWidth(const std::u16string& text, int32_t width, std::vector<std::u16string>& pieces);
  static float LineHeight(float size) { return size * 1.1f; }
  void Render();  // the lines into glyph items when changed, then the output's flush
  void Clear();   // the start of a pass: no lines, no items
  void DrawGrid();

  const std::vector<std::unique_ptr<TALine>>& Lines() const { return lines_; }
  ITextOutInterface* TextOut() const { return textOut_; }
  IFontInterface* CurrentFont() const { return currentFont_; }
  int32_t CurrentSize() const { return currentSize_; }
  D3DCOLOR CurrentColor() const { return currentColor_; }
  bool Dirty() const { return dirty_; }

 private:
  // A text of AddText cut into rows, apart from where it stands: kept while
  // the passes add it, so that a text added unchanged is not laid out again.
  struct LaidRow {
    std::u16string text;  // decoded, spaces trimmed
    int32_t width = 0;    // truncated measured width
    int32_t spaces = 0;
  };
  struct TextLayout {
    std::vector<LaidRow> rows;
    bool endsInHash = false;  // reported at every AddText, as laid out
    uint64_t lastPass = 0;
  };
  // What a layout depends on besides the text: the width, the font and the
  // size (row height) it was measured in.
  struct LayoutKey {
    std::u16string text;
    int32_t width;
    int32_t size;
    IFontInterface* font;
    float scaleX;
    bool plain;
    bool operator==(const LayoutKey&) const = default;
  };
  // The same without its own copy of the text, for looking a layout up.
  struct LayoutKeyView {
    std::u16string_view text;
    int32_t width;
    int32_t size;
    IFontInterface* font;
    float scaleX;
    bool plain;
    bool operator==(const LayoutKeyView&) const = default;
  };
  static LayoutKeyView viewOf(const LayoutKey& key) {
    return {key.text, key.width, key.size, key.font, key.scaleX, key.plain};
  }
  struct LayoutKeyHash {
    using is_transparent = void;
    size_t operator()(const LayoutKeyView& key) const;
    size_t operator()(const LayoutKey& key) const { return (*this)(viewOf(key)); }
  };
  struct LayoutKeyEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return view(a) == view(b);
    }
    static LayoutKeyView view(const LayoutKey& key) { return viewOf(key); }
    static LayoutKeyView view(const LayoutKeyView& key) { return key; }
  };
  // What else the drawn points of a line list depend on.
  struct DrawSettings {
    float scaleX = 0.0f, scaleY = 0.0f;
    D3DCOLOR startColor = 0;
    bool colorTable = false;
    std::array<uint32_t, 10> colors{};
    bool operator==(const DrawSettings&) const = default;
  };

  void attachOutput(ITextOutInterface* textOut);
  static std::u16string decodeText(const std::u16string& text);
  void selectFontBySize(float size, const char* faultText);
  void appendLine(int32_t x, int32_t y, float spaceExtra, bool keepColor, const std::u16string& text,
                  bool plain = false);  // decoded
  void addAlignedLine(const RECT& row, const LaidRow& laid, int32_t align, bool keepColor, bool plain);
  void reparseLines();
  int32_t addText(const RECT& rect, const std::u16string& text, int32_t align, bool measureOnly, bool plain);
  const TextLayout& layoutFor(const std::u16string& text, int32_t width, bool plain);
  void layOut(const std::u16string& decoded, int32_t width, TextLayout& layout, bool plain);
  DrawSettings drawSettings() const;
  bool linesAsDrawn() const;

  std::vector<std::unique_ptr<TALine>> lines_;
  // Lines of passes gone, kept with their texts' room for the next pass's
  // lines, so that a pass allocates no line.
  std::vector<std::unique_ptr<TALine>> spareLines_;
  ITextOutInterface* textOut_ = nullptr;
  IEngineObject* textOutObject_ = nullptr;  // released (deferred) with the layer
  IFontInterface* currentFont_ = nullptr;
  bool dirty_ = false;
  uint8_t kind_ = kTextLayerGDI;
  int32_t currentSize_ = 11;
  std::string fontName_ = "Verdana";
  D3DCOLOR currentColor_ = 0xFFFFFFFF;

  std::unordered_map<LayoutKey, TextLayout, LayoutKeyHash, LayoutKeyEqual> layouts_;
  uint64_t pass_ = 0;  // counts Clear
  // The lines the output last drew and their settings, while it can draw them
  // again; lines_ become them at Clear when they were drawn as they stand.
  std::vector<std::unique_ptr<TALine>> drawnLines_;
  DrawSettings drawnSettings_;
  bool drawnValid_ = false;
  bool linesDrawn_ = false;
  DrawSettings linesSettings_;
};

extern TTextLayer* gTextLayer;  // made by the desktop
