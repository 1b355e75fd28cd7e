// Console variable lines as the console command files give them: every
// line of the input goes through ExecVarLine. A fatal report (a vector
// value for a plain variable) must come back as a report, never a crash.
#include <cstdint>
#include <string>

#include "core/Logs.h"
#include "core/VarList.h"
#include "fuzz/FuzzReports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (installThrowingHandlers(), true);
  (void)installed;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    try {
      ExecVarLine(text.substr(start, end - start));
    } catch (const FatalReport&) {
    }
    start = end + 1;
  }
  return 0;
}
