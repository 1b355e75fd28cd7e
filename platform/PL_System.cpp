#include "platform/PL_System.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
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
  MemoryStatus status;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kb = 0;
    fields >> key >> kb;
    if (key == "MemAvailable:") status.availPhysBytes = kb * 1024;
    if (key == "SwapFree:") status.availPageFileBytes = kb * 1024;
  }
  return status;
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
