// The interface's platform fonts: the font library that enumerates the
// installed families once, makes fonts of a family and pixel size, keeps
// every font it made and caches the default family by screen pixel size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_Fonts.h"
#include "interface/IE_Interfaces.h"
#include "platform/PL_Fonts.h"

// One enumerated face as the enumeration handed it over.
struct GDIFontRecord {
  platform::ENUMLOGFONTEXA font;
  platform::NEWTEXTMETRICEXA metrics;
  DWORD fontType;
};
static_assert(sizeof(GDIFontRecord) == 288);

class GDISymbolClass : public SymbolClass {
 public:
  using SymbolClass::SymbolClass;
};

class GDIFontClass : public FontClass, public IGDIFontInterface {
 public:
  SymbolClass* CreateSymbol(uint16_t code) override { return new GDISymbolClass(code); }
  bool Load(const std::string& name) override { return true; }
  // Rasterises the glyph first so that its width is known.
  float GetSymbolWidth(uint16_t code) override;

  void SetHandleFrom(const platform::HFONT& handle) override { handle_ = handle; }
  platform::HFONT GetHandle() override { return handle_; }
  void SetHandle(platform::HFONT handle) override { handle_ = handle; }
  void MeasureGlyphs(platform::HDC dc) override;
  void Free() override;  // also deletes the platform font

 private:
  platform::HFONT handle_ = nullptr;
};

constexpr int32_t kFontSizeCacheCount = 41;  // index = screen pixel size
constexpr int32_t kLargestFontSize = 32;

class GDIFontLibClass : public TEngineObject, public IFontLib {
 public:
  explicit GDIFontLibClass(platform::HDC dc);  // dc none: the screen's
  void SetDefaultFamily(const std::string& name);

  // Sizes above 32 make 32-pixel fonts; a family missing from the
  // enumeration is fatal.
  void CreateFont(const std::string& name, int32_t size, IFontInterface*& font) override;
  void AddFont(IFontInterface* font) override;
  // The font of that name nearest in size; false when there is none.
  bool GetFont(const std::string& name, int32_t size, IFontInterface*& font) override;
  // The default family at size × gScaleX pixels (12 to 40), made when missing.
  bool GetFontBySize(IFontInterface*& font, float size) override;
  void Free() override;  // frees every font made

  const std::vector<GDIFontRecord>& Records() const { return records_; }
  size_t FontCount() const { return fonts_.size(); }

 private:
  static int enumerate(const platform::ENUMLOGFONTEXA* font, const platform::NEWTEXTMETRICEXA* metrics, DWORD fontType,
                       intptr_t param);

  std::vector<GDIFontRecord> records_;
  std::array<IFontInterface*, kFontSizeCacheCount> sizeCache_{};
  std::vector<IFontInterface*> fonts_;
  std::string defaultFamily_;
};

extern GDIFontLibClass* gGDIFontLib;

// Program end: the library with every font it made, then the glyph
// renderers' shared surfaces and point batch.
void IE_FreeFonts();
