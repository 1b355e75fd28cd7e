// Process-level services the engine took from Windows: the performance
// counter, memory status, sleeping, message boxes and starting programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PL_WinTypes.h"

namespace platform {

// Performance counter: a monotonic clock at 10 MHz, so counter values and
// differences stay exact in a Lua number (a double).
constexpr int64_t kPerformanceFrequency = 10'000'000;
int64_t QueryPerformanceCounter();

struct MemoryStatus {
  uint64_t availPhysBytes = 0;
  uint64_t availPageFileBytes = 0;  // swap free: the page file's stand-in
};
MemoryStatus GlobalMemoryStatus();  // from /proc/meminfo
// Keeps memory the program freed for its next use instead of handing the
// heap's top back to the system; set once at start-up.
void KeepFreedMemory();

void Sleep(unsigned milliseconds);
void YieldThread();  // SwitchToThread

// Set when the program runs without a display (SDL's "dummy" driver, or no
// display at all): message boxes are only logged then.
void SetHeadless(bool headless);
bool IsHeadless();

// Shows a modal message box (over `owner` when given; PL_MessageBox.h), or
// writes it to standard error when headless or off the video's thread.
enum class MessageIcon { Error, Warning, Information };
void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon, HWND owner = nullptr);

// Starts `program` with `args` passed one by one, without a shell, and does
// not wait. Returns false when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);

// LoadLibrary's stand-in: a shared library of the program's folder, opened
// by its full path and never through the search path. Nil when it cannot be
// opened (also for a name with a folder in it), with the loader's text in
// `error`. Libraries are never closed.
void* LoadProgramLibrary(const std::string& fileName, std::string& error);
// GetProcAddress's stand-in: the export's address, nil (with the loader's
// text) when the library has no such export.
void* GetLibraryExport(void* library, const std::string& name, std::string& error);

}  // namespace platform
