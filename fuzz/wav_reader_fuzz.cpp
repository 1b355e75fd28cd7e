// The sound file reader on arbitrary bytes: the first byte picks WAVE (even)
// or Ogg Vorbis (odd), the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Logs.h"
#include "sound/SE_WaveFile.h"

namespace {

struct Fatal {};

// Made once per process and reused for every input; if no folder can be made, the files go
// straight into /tmp.
const std::string& scratchFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/vesk_wav_fuzz_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool handlersSet = [] {
    ErrorReportHandlers handlers;
    handlers.releaseDisplay = [] {};
    handlers.showMessage = [](const std::string&) {};
    handlers.shutdown = [] { throw Fatal(); };
    SetErrorReportHandlers(handlers);
    SetLogsFolder(scratchFolder() + "/logs");
    return true;
  }();
  (void)handlersSet;
  if (size == 0) return 0;
  bool ogg = data[0] & 1;
  std::string wave = scratchFolder() + "/in.wav";
  std::string twin = scratchFolder() + "/in.ogg";
  // Both names are cleared, so a file left by the previous input cannot be read in place of this
  // one. The reader is given the .wav name in either case; for an odd first byte only in.ogg
  // exists.
  std::remove(wave.c_str());
  std::remove(twin.c_str());
  if (std::FILE* file = std::fopen(ogg ? twin.c_str() : wave.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
  }
  try {
    TWaveFile3 reader;
    if (reader.LoadHeader(wave)) {
      std::vector<uint8_t> block(40000);
      for (int pass = 0; pass < 2; ++pass) {
        // Sizes vary from 1 to 40000, the block's length: the first reads ask for 1, 7920 and
        // 15839 bytes. The limit of 64 ends a pass even if the end is never reported.
        for (int i = 0; i < 64 && !reader.IsEof(); ++i) reader.Read(block.data(), 1 + (i * 7919) % 40000);
        reader.Rewind();
      }
    }
    reader.Close();
  } catch (const Fatal&) {
  }
  return 0;
}
