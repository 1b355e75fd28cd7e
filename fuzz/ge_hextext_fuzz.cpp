// Hex-coded texts of the localised string tables: decoding any input either
// reports a bad group or gives a text whose hex form decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "fuzz/FuzzReports.h"
#include "platform/PL_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (installThrowingHandlers(), true);
  (void)installed;
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::u16string wide = HexStr2WideString(text);
    if (HexStr2WideString(WideStr2HexString(wide)) != wide) std::abort();
    platform::Utf8ToUtf16(platform::Utf16ToUtf8(wide));
  } catch (const FatalReport&) {
  }
  return 0;
}
