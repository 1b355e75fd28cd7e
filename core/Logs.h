// The one fault path (ReportError) and the engine's logs: "log.txt",
// "errlog.txt", "memlog.xls" appended line by line, and "engine_log.xls"
// kept in memory and rewritten whole on each flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What ReportError does beyond writing "errlog.txt". The core installs the
// real display release and shutdown at start-up; tests install their own.
// A report that ends the program lets the display go before its box; one
// that goes on keeps the device (nothing could bring it back with the
// resources made on it): the window only makes way for the box and returns.
struct ErrorReportHandlers {
  std::function<void()> releaseDisplay;                 // flags "m" and "h", before the message box
  std::function<void()> yieldDisplay;                   // flag "m" without "h", before the message box
  std::function<void()> restoreDisplay;                 // flag "m" without "h", after the message box
  std::function<void(const std::string&)> showMessage;  // flag "m"
  std::function<void()> shutdown;                       // flag "h"; must not return
  // Flags "m" or "h": a fault that led to this one (a script error of the
  // start-up), reported as itself first; "" when there is none.
  std::function<std::string()> takeCause;
};
void SetErrorReportHandlers(const ErrorReportHandlers& handlers);
ErrorReportHandlers GetErrorReportHandlers();

// Writes `message` to "errlog.txt"; flag letters "m" (release the display and
// show a message box) and "h" (shut down) are tested anywhere in `flags`.
// Called off the main thread, the box and the halt are queued for the main
// thread (see ProcessPendingErrorReports).
void ReportError(const std::string& message, const std::string& flags);
// Runs the message boxes and halts queued by other threads; the frame loop
// calls it. Marks the calling thread as the main thread on first use.
void ProcessPendingErrorReports();
void MarkMainThread();

void ReportHResult(const std::string& message, int32_t result, const std::string& flags);
// Any non-zero result fails. The texts are views so that a call that succeeds
// (every unlock and draw) builds no string from its literals.
inline void CheckResult(int32_t result, std::string_view message, std::string_view flags) {
  if (result != 0) ReportHResult(std::string(message), result, std::string(flags));
}
std::string DXErrorName(int32_t result);
std::string DXErrorDescription(int32_t result);

// The logs folder; set at start-up to the program folder + "logs". Before
// that, lines go to "logs/def" in the working folder.
void SetLogsFolder(const std::string& folder);
const std::string& LogsFolder();
// The switches of bytes 556 and 557 of "config.bin".
void SetLogSwitches(bool logTxt, bool memLog);
bool MemLogOn();  // whether "memlog.xls" is written

void WriteLog(const std::string& text);
void WriteErrLog(const std::string& text);
void WriteMemLog(const std::string& text);
void ClearLogs();
void AppendToLogFile(const std::string& fileName, const std::string& text);

std::string MemoryStatusText();
void GetMemoryState(int64_t& physKb, int64_t& pageFileKb);

class FastLogClass;
void LogMemoryStep(int64_t physKbBefore, int64_t pageFileKbBefore, const std::string& stepName, FastLogClass* fastLog);
void LogTime(const std::string& text, FastLogClass* fastLog, int64_t startCounter);

// A log kept in memory; every flush rewrites the whole file.
class FastLogClass {
 public:
  explicit FastLogClass(const std::string& name);  // registers with gFastLogFlushMan
  void Add(const std::string& line);
  void Flush();
  void Lock();  // spins with a yield until the busy flag is ours
  void Unlock();
  bool IsLocked() const;
  const std::string& Name() const { return name_; }
  std::vector<std::string> Lines();

 private:
  std::string name_;
  std::vector<std::string> lines_;
  std::atomic<bool> busy_{false};
};

class FastLogFlushManClass {
 public:
  void Register(FastLogClass* log);
  void Unregister(FastLogClass* log);
  void FlushAll();  // flushes in registration order; the core then frees the manager

 private:
  std::vector<FastLogClass*> logs_;
};

// Owns the engine's fast log, "engine_log.xls".
class LogProviderClass {
 public:
  LogProviderClass();  // creates the log and flushes it at once, so the file exists
  ~LogProviderClass();
  FastLogClass* GetLog() { return log_; }

 private:
  FastLogClass* log_;
};

extern FastLogFlushManClass* gFastLogFlushMan;
extern LogProviderClass* gLogProvider;

// A line of the engine log; none before the provider is made.
void WriteEngineLog(const std::string& line);
