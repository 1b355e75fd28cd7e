#include "platform/PL_System.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "platform/PL_Files.h"

extern char** environ;

namespace platform {

namespace {
std::atomic<bool> gHeadless{false};
}

int64_t QueryPerformanceCounter() {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<int64_t>(ns / 100);  // 100 ns ticks: 10 MHz
}

MemoryStatus GlobalMemoryStatus() {
  // One read and a plain scan: every ship built takes the memory state around
  // its loading, and a stream per line cost four times the kernel's own work.
  MemoryStatus status;
  const int file = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (file < 0) return status;
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  close(file);
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const size_t keyEnd = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, keyEnd);
    uint64_t* field = key == "MemAvailable:" ? &status.availPhysBytes
                      : key == "SwapFree:"   ? &status.availPageFileBytes
                                             : nullptr;
    if (!field || keyEnd == std::string_view::npos) continue;
    const size_t digits = line.find_first_not_of(" \t", keyEnd);
    uint64_t kb = 0;
    if (digits != std::string_view::npos) std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    *field = kb * 1024;
  }
  return status;
}

void KeepFreedMemory() {
  // A battle ends and makes thousands of objects a frame. Past the default
  // threshold of 128 KB the allocator gave the heap's top back after a burst
  // of frees and took it again for the next burst, a page fault for every page
  // of each growth: a twentieth of a 100-ship frame. Setting the threshold stops
  // the allocator's own raising of the mapping threshold too, so large blocks
  // are taken from the heap as well, up to the largest it allows.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void YieldThread() {
  std::this_thread::yield();
}

void SetHeadless(bool headless) {
  gHeadless = headless;
}
bool IsHeadless() {
  return gHeadless;
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

void* LoadProgramLibrary(const std::string& fileName, std::string& error) {
  error.clear();
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") {
    error = fileName + ": not a file name of the program folder";
    return nullptr;
  }
  const std::string path = ProgramFolder() + fileName;
  dlerror();
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* text = dlerror();
    error = text ? text : path + ": cannot be opened";
  }
  return library;
}

void* GetLibraryExport(void* library, const std::string& name, std::string& error) {
  error.clear();
  if (!library) {
    error = name + ": no library";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(library, name.c_str());
  if (!address) {
    const char* text = dlerror();
    error = text ? text : name + ": no such export";
  }
  return address;
}

}  // namespace platform
