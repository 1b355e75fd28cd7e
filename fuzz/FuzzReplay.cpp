// Runs a fuzz target without libFuzzer: every file of its corpus, then a
// fixed number of seeded random mutations of them, so the test suite keeps
// the found cases fixed and still shakes the reader a little.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> corpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
    ::closedir(dir);
  }
  return files;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-folder [mutations]\n", argv[0]);
    return 2;
  }
  // Reports from the target are expected: keep them out of the way.
  SetLogsFolder("fuzz_logs");
  std::vector<std::string> inputs;
  for (const std::string& path : corpusFiles(argv[1])) inputs.push_back(readFile(path));
  for (const std::string& input : inputs)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());

  int mutations = argc > 2 ? std::atoi(argv[2]) : 0;
  if (inputs.empty()) inputs.push_back(std::string());
  std::mt19937 random(12345);
  for (int i = 0; i < mutations; ++i) {
    std::string input = inputs[random() % inputs.size()];
    int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
        case 0:  // flip a byte
          if (!input.empty()) input[random() % input.size()] = static_cast<char>(random());
          break;
        case 1:  // cut the tail
          if (!input.empty()) input.resize(random() % input.size());
          break;
        case 2:  // insert bytes
          input.insert(input.empty() ? 0 : random() % input.size(),
                       std::string(1 + random() % 8, static_cast<char>(random())));
          break;
        default:  // large little-endian value, where sizes and counts live
          if (input.size() >= 4) {
            size_t at = random() % (input.size() - 3);
            uint32_t value = random() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
            for (int b = 0; b < 4; ++b) input[at + b] = static_cast<char>(value >> (8 * b));
          }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu corpus inputs and %d mutations ran\n", corpusFiles(argv[1]).size(), mutations);
  return 0;
}
