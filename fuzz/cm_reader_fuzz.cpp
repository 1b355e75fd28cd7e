// Feeds arbitrary bytes to the CM reader: every input must load or be
// refused with a report, never crash, hang or read outside the data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Logs.h"
#include "models/CM_Parser.h"

namespace {

struct Refused {};

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ErrorReportHandlers handlers;
  handlers.releaseDisplay = [] {};
  handlers.showMessage = [](const std::string&) {};
  handlers.shutdown = [] { throw Refused{}; };
  SetErrorReportHandlers(handlers);
  SetLogsFolder("fuzz_logs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  installHandlers();
  CMTreeClass tree;
  try {
    tree.LoadFromMemory(data, size, "fuzz.cm");
  } catch (const Refused&) {
  }
  return 0;
}
