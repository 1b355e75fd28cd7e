// Any file text must parse without reading past a line or an array, and a
// broken attribute or a missing tag must come back as a code.
#include <cstdint>
#include <string>

#include "core/Logs.h"
#include "game/ge_Dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TGameDialog* dialog = [] {
    SetLogSwitches(false, false);  // the parser's complaints would fill log.txt
    return new TGameDialog();
  }();
  dialog->ParseOnly(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
