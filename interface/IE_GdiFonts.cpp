/*
 * Finds an installed face by name, creates a platform font from it and pairs it with a glyph
 * renderer. GetFontBySize turns a requested size into screen pixels and calls CreateFont only when
 * that cache slot is empty; CreateFont searches the records collected by the constructor. The list
 * fonts_ owns the fonts, while the cache holds plain pointers to some of them, so it must be
 * emptied whenever they are freed.
 */
#include "interface/IE_GdiFonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Core.h"
#include "core/Logs.h"

GDIFontLibClass* gGDIFontLib = nullptr;

namespace {

constexpr uint32_t kMeasuredCodes = 65535;  // codes 0 .. 65534
constexpr int32_t kSmallestCachedSize = 12;

}  // namespace

// ---------------------------------------------------------------------------
float GDIFontClass::GetSymbolWidth(uint16_t code) {
  // PrepareSymbol makes AnalyseSymbol store the width in the same symbol the base method reads
  // afterwards; without it a new symbol would still have width 0.
  IEngineObject* renderOps = nullptr;
  GetRenderOps(renderOps);
  if (auto* symbols = dynamic_cast<IRenderSymbols*>(renderOps)) symbols->PrepareSymbol(code);
  return FontClass::GetSymbolWidth(code);
}

// Takes the widths of the font selected in dc. A glyph rasterised later has its width replaced by
// the one measured from its pixels.
void GDIFontClass::MeasureGlyphs(platform::HDC dc) {
  const bool screen = dc == nullptr;
  if (screen) dc = platform::GetDC(nullptr);
  platform::TEXTMETRICW metrics{};
  std::vector<float> widths(kMeasuredCodes);
  if (platform::GetTextMetricsW(dc, &metrics) &&
      platform::GetCharWidthFloatW(dc, 0, kMeasuredCodes - 1, widths.data())) {
    for (uint32_t code = 0; code < kMeasuredCodes; ++code) {
      IMySymbol* symbol = nullptr;
      GetSymbol(uint16_t(code), symbol);
      symbol->SetWidth(widths[code]);
      symbol->SetHeight(float(metrics.tmHeight));
    }
  }
  if (screen) platform::ReleaseDC(nullptr, dc);
}

void GDIFontClass::Free() {
  if (handle_) platform::DeleteObject(handle_);
  handle_ = nullptr;
  FontClass::Free();
}

// ---------------------------------------------------------------------------
GDIFontLibClass::GDIFontLibClass(platform::HDC dc) {
  platform::LOGFONTA everyFamily{};
  // With DEFAULT_CHARSET a face is listed once for each character set it supports, so one name can
  // have several records and CreateFont compares the charset as well.
  everyFamily.lfCharSet = platform::DEFAULT_CHARSET;
  const bool screen = dc == nullptr;
  if (screen) dc = platform::GetDC(nullptr);
  platform::EnumFontFamiliesExA(dc, &everyFamily, &GDIFontLibClass::enumerate, reinterpret_cast<intptr_t>(this), 0);
  if (screen) platform::ReleaseDC(nullptr, dc);
  if (gLogProvider) gLogProvider->GetLog()->Flush();
  SetDefaultFamily("Verdana");
}

int GDIFontLibClass::enumerate(const platform::ENUMLOGFONTEXA* font, const platform::NEWTEXTMETRICEXA* metrics,
                               DWORD fontType, intptr_t param) {
  reinterpret_cast<GDIFontLibClass*>(param)->records_.push_back({*font, *metrics, fontType});
  return 1;
}

// Emptying the cache frees nothing: fonts of the old family stay in fonts_, where GetFont still
// finds them, until Free.
void GDIFontLibClass::SetDefaultFamily(const std::string& name) {
  if (name == defaultFamily_) return;
  defaultFamily_ = name;
  sizeCache_.fill(nullptr);
}

void GDIFontLibClass::CreateFont(const std::string& name, int32_t size, IFontInterface*& font) {
  font = nullptr;
  size = std::min(size, kLargestFontSize);
  const BYTE charset = platform::GetDefaultCharset();
  // The first record that passes wins. The name need only occur somewhere in the full name, so a
  // bold face of the family matches too if it is listed earlier.
  for (const GDIFontRecord& record : records_) {
    const std::string fullName(record.font.elfFullName, strnlen(record.font.elfFullName, platform::LF_FULLFACESIZE));
    if (fullName.find(name) == std::string::npos || record.metrics.ntmTm.tmHeight < size ||
        record.font.elfLogFont.lfCharSet != charset)
      continue;
    auto* made = new GDIFontClass;
    // Added before the handle is made, so that Free also covers a font whose creation fails below.
    AddFont(made);
    made->SetName(name);
    made->SetSize(size);
    platform::LOGFONTA logFont = record.font.elfLogFont;
    logFont.lfHeight = size;
    logFont.lfWeight = 1000;
    logFont.lfOutPrecision = platform::OUT_TT_PRECIS;
    logFont.lfQuality = platform::PROOF_QUALITY;
    made->SetHandle(platform::CreateFontIndirectA(&logFont));
    // A font without a handle would draw every glyph blank.
    if (!made->GetHandle()) {
      ReportError("GDIFontLibClass.CreateFont: CreateFontIndirect(" + name + ")", "mhl");
      return;
    }
    if (!made->Load(name)) {
      ReportError("GDIFontLibClass.CreateFont: not fc.Load(" + name + ")", "mhl");
      return;
    }
    made->SetRenderOps(new PixelAnalizerClass(made));
    font = made;
    return;
  }
  ReportError("GDIFontLibClass.CreateFont: cant find font", "mhl");
}

void GDIFontLibClass::AddFont(IFontInterface* font) {
  fonts_.push_back(font);
}

bool GDIFontLibClass::GetFont(const std::string& name, int32_t size, IFontInterface*& font) {
  font = nullptr;
  // With fonts of 12 and 20 pixels, a request for 17 compares 5 with 3 and gets 20; a request for
  // 16 is a tie and keeps the font added first.
  int64_t bestDifference = 0xFFFFFF;
  for (IFontInterface* candidate : fonts_) {
    std::string candidateName;
    candidate->GetName(candidateName);
    if (candidateName != name) continue;
    if (!font) font = candidate;
    const int64_t difference = std::abs(int64_t(candidate->GetSize()) - size);
    if (difference == 0) {
      font = candidate;
      return true;
    }
    if (difference < bestDifference) {
      bestDifference = difference;
      font = candidate;
    }
  }
  return font != nullptr;
}

bool GDIFontLibClass::GetFontBySize(IFontInterface*& font, float size) {
  // The minimum applies before scaling: size 10 at scale 1.5 becomes 12 * 1.5 = 18. Size 30 gives
  // 45 and is clamped to slot 40, for which CreateFont makes a 32-pixel font. A NaN fails the
  // comparison below and also lands in slot 40.
  const double scaled = std::nearbyint(double(std::max(size, float(kSmallestCachedSize))) * gScaleX);
  // Clamped before the conversion: a script may pass any size, even one
  // beyond every integer or none at all, and the index must stay inside.
  const int32_t index = scaled < kFontSizeCacheCount ? int32_t(std::max(scaled, 0.0)) : kFontSizeCacheCount - 1;
  if (!sizeCache_[index]) CreateFont(defaultFamily_, index, sizeCache_[index]);
  font = sizeCache_[index];
  return true;
}

void GDIFontLibClass::Free() {
  for (IFontInterface* font : fonts_) font->GetSelf()->Free();
  fonts_.clear();
  sizeCache_.fill(nullptr);
  if (gGDIFontLib == this) gGDIFontLib = nullptr;
  TEngineObject::Free();
}

void IE_FreeFonts() {
  // The fonts go first because their renderers use the surfaces and the batch released next.
  if (gGDIFontLib) gGDIFontLib->Free();
  IE_ReleaseGlyphResources();
}
