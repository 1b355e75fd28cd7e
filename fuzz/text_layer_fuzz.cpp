// Any UTF-8 text with "#" markup and "@" hex frames laid out by the text
// layer in a rectangle of any width and any alignment: the rows it adds are
// as high as it measured them, drawing them keeps the frame brackets, and no
// text is fatal (typed and logged texts are drawn too).
// The first byte picks the width and alignment, the second the glyph widths.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Core.h"
#include "core/Logs.h"
#include "fuzz/FuzzReports.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "platform/PL_Text.h"
#include "tests/interface/IE_FixedWidthText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vesk_test::SpyTextOut* output = nullptr;
  static vesk_test::FakeFontLib* library = nullptr;
  static TTextLayer* layer = [] {
    installThrowingHandlers();
    SetLogSwitches(false, false);
    gSysColorTable = new TSysColorTable;
    library = new vesk_test::FakeFontLib;
    output = new vesk_test::SpyTextOut;
    output->library = library;
    return new TTextLayer(output);
  }();
  if (size < 2) return 0;
  const int32_t width = (data[0] >> 2) * 8;  // 0 to 504
  const int32_t align = data[0] & 3;
  library->widths.clear();
  for (char16_t code : u"abc #R@0123456789") library->widths[code] = float((data[1] + code) % 23);
  const std::u16string text = platform::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 2), size - 2));

  layer->Clear();
  // The spy records every vertex-limit check; one input's records are enough.
  output->limitChecks.clear();
  // A fatal report escapes as a FatalReport and ends the run as a finding.
  layer->SetColorAndSize(0xFFFFFFFF, float(data[1] % 30));
  const RECT rect{10, 20, 10 + width, 700};
  const int32_t measured = layer->AddText(rect, text, align, true);
  if (!layer->Lines().empty()) std::abort();
  const int32_t height = layer->AddText(rect, text, align, false);
  const int32_t rowHeight = int32_t(TTextLayer::LineHeight(float(layer->CurrentSize())));
  if (height != measured || height != int32_t(layer->Lines().size()) * rowHeight) std::abort();
  layer->Render();
  if (output->bracketFaults != 0 || output->begun) std::abort();
  return 0;
}
