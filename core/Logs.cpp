/*
 * Carries fault reports and log lines to disk, to message boxes and, for a halt, to the program's
 * end. A report is written to the error log on the calling thread; its box and halt run at once on
 * the main thread, or wait in a queue that the frame loop empties. Appended logs share one folder
 * and one lock, while a fast log gathers lines in memory under its own busy flag and reaches disk
 * on a flush. The flush manager has to exist before a fast log is made, or that log is left out of
 * its flushes.
 */
#include "core/Logs.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/Conversions.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/d3d9/D3D9.h"

FastLogFlushManClass* gFastLogFlushMan = nullptr;
LogProviderClass* gLogProvider = nullptr;

namespace {

std::mutex gAppendLock;  // appends come from the main and the sound thread
std::string gLogsFolder = "logs/def";
std::atomic<bool> gLogTxtOn{true};
std::atomic<bool> gMemLogOn{true};

std::mutex gHandlersLock;
ErrorReportHandlers gHandlers;

// The sound thread reads it while the main thread may set it.
std::atomic<std::thread::id> gMainThread{std::thread::id()};
std::mutex gPendingLock;
// The message is already in "errlog.txt" when it is queued; what remains to be done is the box and
// the halt.
struct PendingReport {
  std::string message;
  bool show;
  bool halt;
};
std::vector<PendingReport> gPending;

// A default-constructed id belongs to no running thread, so it stands for "not marked yet".
bool mainThreadKnown() {
  return gMainThread.load() != std::thread::id();
}
// Until a main thread is marked, every thread counts as it, so an early report runs at once
// instead of waiting for a frame loop.
bool isMainThread() {
  return !mainThreadKnown() || std::this_thread::get_id() == gMainThread.load();
}

// Flags "mh" run releaseDisplay, the box, then shutdown; "m" runs yieldDisplay, the box, then
// restoreDisplay. With "h" alone no display handler is called before shutdown.
void runReport(const std::string& message, bool show, bool halt) {
  // Works on a copy, so gHandlersLock is free while the handlers run. A handler that itself
  // reports an error would otherwise lock the same mutex twice.
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  if (show) {
    const std::function<void()>& before = halt ? handlers.releaseDisplay : handlers.yieldDisplay;
    if (before) before();
    if (handlers.showMessage)
      handlers.showMessage(message);
    else
      platform::MessageBox(message, "VESK: error message", platform::MessageIcon::Error);
    if (!halt && handlers.restoreDisplay) handlers.restoreDisplay();
  }
  if (halt) {
    if (handlers.shutdown) handlers.shutdown();
    // No core to shut down (a tool or a test without a handler): end here.
    std::fflush(nullptr);
    // _Exit runs no destructors or atexit handlers and may leave stdio buffers unwritten, hence
    // the flush just before it.
    std::_Exit(1);
  }
}

// Codes are kept signed to match the int32_t results compared with them: 0x80004005 is stored as
// -2147467259.
struct DXErrorEntry {
  int32_t code;
  const char* name;
  const char* description;
};

// The result codes the engine meets, with the texts the error library gave.
const DXErrorEntry kDXErrors[] = {
    {0, "S_OK", "The function completed successfully"},
    {1, "S_FALSE", "Call successful, but returned FALSE"},
    {static_cast<int32_t>(0x80004001), "E_NOTIMPL", "The function called is not supported at this time"},
    {static_cast<int32_t>(0x80004005), "E_FAIL", "An undetermined error occurred"},
    {static_cast<int32_t>(0x8007000E), "E_OUTOFMEMORY", "Ran out of memory"},
    {static_cast<int32_t>(0x80070057), "E_INVALIDARG", "An invalid parameter was passed to the returning function"},
    {static_cast<int32_t>(0x8007001E), "DIERR_INPUTLOST",
     "Access to the input device has been lost. It must be reacquired"},
    {static_cast<int32_t>(0x8007000C), "DIERR_NOTACQUIRED",
     "The operation cannot be performed unless the device is acquired"},
    {static_cast<int32_t>(0x80070005), "DIERR_OTHERAPPHASPRIO",
     "Another application has a higher priority level, preventing this call from succeeding"},
    {static_cast<int32_t>(0x800700AA), "DIERR_ACQUIRED",
     "The operation cannot be performed while the device is acquired"},
    {static_cast<int32_t>(0x80040207), "DIERR_NOTBUFFERED", "The device is not buffered"},
    {static_cast<int32_t>(0x80040154), "DIERR_DEVICENOTREG",
     "The device or device instance is not registered with DirectInput"},
    {static_cast<int32_t>(0x88760868), "D3DERR_DEVICELOST", "Device lost"},
    {static_cast<int32_t>(0x88760869), "D3DERR_DEVICENOTRESET", "Device not reset"},
    {static_cast<int32_t>(0x8876086A), "D3DERR_NOTAVAILABLE", "Not available"},
    {static_cast<int32_t>(0x8876086C), "D3DERR_INVALIDCALL", "Invalid call"},
    {static_cast<int32_t>(0x8876017C), "D3DERR_OUTOFVIDEOMEMORY", "Out of video memory"},
    {static_cast<int32_t>(0x88760827), "D3DERR_DRIVERINTERNALERROR", "Driver internal error"},
    {static_cast<int32_t>(0x88760B59), "D3DXERR_INVALIDDATA", "The data is invalid"},
    {static_cast<int32_t>(0x88760866), "D3DERR_NOTFOUND", "Not found"},
    {static_cast<int32_t>(0x88760818), "D3DERR_WRONGTEXTUREFORMAT", "Wrong texture format"},
    {static_cast<int32_t>(0x88760819), "D3DERR_UNSUPPORTEDCOLOROPERATION", "Unsupported color operation"},
    {static_cast<int32_t>(0x8876081A), "D3DERR_UNSUPPORTEDCOLORARG", "Unsupported color argument"},
    {static_cast<int32_t>(0x8876081B), "D3DERR_UNSUPPORTEDALPHAOPERATION", "Unsupported alpha operation"},
    {static_cast<int32_t>(0x8876081C), "D3DERR_UNSUPPORTEDALPHAARG", "Unsupported alpha argument"},
    {static_cast<int32_t>(0x88780032), "DSERR_INVALIDPARAM",
     "An invalid parameter was passed to the returning function"},
    {static_cast<int32_t>(0x8878000A), "DSERR_ALLOCATED",
     "The call failed because resources (such as a priority level) were already being used by another caller"},
    {static_cast<int32_t>(0x88780096), "DSERR_BUFFERLOST", "The buffer memory has been lost, and must be restored"},
    {static_cast<int32_t>(0x88780078), "DSERR_NODRIVER", "No sound driver is available for use"},
    {static_cast<int32_t>(0x8878001E), "DSERR_CONTROLUNAVAIL",
     "The control (vol, pan, etc.) requested by the caller is not available"},
    {static_cast<int32_t>(0x88780064), "DSERR_BADFORMAT", "The specified WAVE format is not supported"},
    {static_cast<int32_t>(0x887800AA), "DSERR_UNINITIALIZED", "This object has not been initialized"},
    {static_cast<int32_t>(0x80004002), "E_NOINTERFACE", "No such interface supported"},
};

// Returns a pointer into the static table, valid for the whole run, or null for a code not listed.
const DXErrorEntry* findDXError(int32_t result) {
  for (const DXErrorEntry& entry : kDXErrors)
    if (entry.code == result) return &entry;
  return nullptr;
}

// The cast prints the code as its bit pattern: -2147467261 appears as 0x80004003.
std::string missingLibraryText(int32_t result) {
  char buffer[128];
  std::snprintf(buffer, sizeof(buffer), "dxerr9ab.dll library is not found. Description for 0x%x is not available.",
                static_cast<unsigned>(result));
  return buffer;
}

}  // namespace

void SetErrorReportHandlers(const ErrorReportHandlers& handlers) {
  std::lock_guard<std::mutex> guard(gHandlersLock);
  gHandlers = handlers;
}

ErrorReportHandlers GetErrorReportHandlers() {
  std::lock_guard<std::mutex> guard(gHandlersLock);
  return gHandlers;
}

void MarkMainThread() {
  gMainThread.store(std::this_thread::get_id());
}

void ReportError(const std::string& message, const std::string& flags) {
  // Letters are found in any order, and others, such as the "l" of "mhl", change nothing here.
  bool show = flags.find('m') != std::string::npos;
  bool halt = flags.find('h') != std::string::npos;
  if ((show || halt) && isMainThread()) {
    ErrorReportHandlers handlers = GetErrorReportHandlers();
    const std::string cause = handlers.takeCause ? handlers.takeCause() : std::string();
    // The cause is logged and shown first with halt false, so the report that was asked for still
    // follows it.
    if (!cause.empty()) {
      WriteErrLog(cause);
      runReport(cause, show, false);
    }
  }
  // Logged before any box or halt, so the line is on disk even when this call ends the program.
  WriteErrLog(message);
  if (!show && !halt) return;
  if (!isMainThread()) {
    // The main thread shows it; a halt from here would wait on this thread.
    std::lock_guard<std::mutex> guard(gPendingLock);
    gPending.push_back({message, show, halt});
    // The caller goes on running even for a report flagged "h", so code after a ReportError must
    // cope with a return.
    return;
  }
  runReport(message, show, halt);
}

void ProcessPendingErrorReports() {
  if (!mainThreadKnown()) MarkMainThread();
  std::vector<PendingReport> pending;
  {
    std::lock_guard<std::mutex> guard(gPendingLock);
    // Takes the whole queue under the lock and runs it outside, so another thread can queue a
    // report while a box is open; that one waits for the next call.
    pending.swap(gPending);
  }
  // A halting report ends the program here; later ones get no box, though their text is already in
  // "errlog.txt".
  for (const PendingReport& report : pending) runReport(report.message, report.show, report.halt);
}

std::string DXErrorName(int32_t result) {
  const DXErrorEntry* entry = findDXError(result);
  return entry ? entry->name : missingLibraryText(result);
}

std::string DXErrorDescription(int32_t result) {
  const DXErrorEntry* entry = findDXError(result);
  return entry ? entry->description : missingLibraryText(result);
}

// For "draw" and 0x88760868 the text is "draw\rD3DERR_DEVICELOST\n(Device lost)". A code missing
// from the table shows the fallback sentence in both places.
void ReportHResult(const std::string& message, int32_t result, const std::string& flags) {
  ReportError(message + "\r" + DXErrorName(result) + "\n(" + DXErrorDescription(result) + ")", flags);
}

void SetLogsFolder(const std::string& folder) {
  // Shares the lock of the appends, so the folder cannot change between creating it and opening
  // the file.
  std::lock_guard<std::mutex> guard(gAppendLock);
  gLogsFolder = folder;
}

const std::string& LogsFolder() {
  return gLogsFolder;
}

// Governs "log.txt" and "memlog.xls"; "errlog.txt" has no switch.
void SetLogSwitches(bool logTxt, bool memLog) {
  gLogTxtOn = logTxt;
  gMemLogOn = memLog;
}

bool MemLogOn() {
  return gMemLogOn;
}

void AppendToLogFile(const std::string& fileName, const std::string& text) {
  // Written by full path: the working folder is never changed.
  std::lock_guard<std::mutex> guard(gAppendLock);
  platform::CreateDirectories(gLogsFolder);
  // Opened and closed for each line, so earlier lines do not sit in a buffer that a crash would
  // lose.
  std::ofstream file(gLogsFolder + "/" + fileName, std::ios::binary | std::ios::app);
  if (!file) {
    // Goes to stderr because ReportError would come back here through WriteErrLog and wait on
    // gAppendLock, which this call still holds.
    std::fprintf(stderr, "cannot write log %s/%s: %s\n", gLogsFolder.c_str(), fileName.c_str(), text.c_str());
    return;
  }
  // The stream is binary, so the "\r\n" is written as it stands on every platform.
  file << text << "\r\n";
}

void WriteLog(const std::string& text) {
  if (gLogTxtOn) AppendToLogFile("log.txt", text);
}

void WriteEngineLog(const std::string& line) {
  if (gLogProvider && gLogProvider->GetLog()) gLogProvider->GetLog()->Add(line);
}

void WriteErrLog(const std::string& text) {
  AppendToLogFile("errlog.txt", text);
}

namespace {
// The Direct3D layer's refused calls go to "errlog.txt" from program start.
const bool gD3D9RefusalsLogged = [] {
  // Installed during static initialisation. The variables of one source file are built from top to
  // bottom, so gAppendLock and gLogsFolder above are ready if a refusal arrives straight away.
  SetD3D9RefusalWriter([](const std::string& what, HRESULT result) {
    WriteErrLog("Direct3D layer: " + what + " (" + DXErrorName(result) + ")");
  });
  return true;
}();
}  // namespace

void WriteMemLog(const std::string& text) {
  if (gMemLogOn) AppendToLogFile("memlog.xls", text);
}

// Opening with trunc is enough to empty a file, and the unnamed streams close at once.
// "memlog.xls" is not cleared.
void ClearLogs() {
  std::lock_guard<std::mutex> guard(gAppendLock);
  platform::CreateDirectories(gLogsFolder);
  std::ofstream(gLogsFolder + "/log.txt", std::ios::binary | std::ios::trunc);
  std::ofstream(gLogsFolder + "/errlog.txt", std::ios::binary | std::ios::trunc);
}

void GetMemoryState(int64_t& physKb, int64_t& pageFileKb) {
  platform::MemoryStatus status = platform::GlobalMemoryStatus();
  // Rounds to the nearest kilobyte, ties to even in the default rounding mode: 1536 bytes give 2,
  // and so do 2560.
  physKb = static_cast<int64_t>(std::nearbyint(static_cast<double>(status.availPhysBytes) / 1024.0));
  pageFileKb = static_cast<int64_t>(std::nearbyint(static_cast<double>(status.availPageFileBytes) / 1024.0));
}

std::string MemoryStatusText() {
  int64_t physKb = 0, pageFileKb = 0;
  GetMemoryState(physKb, pageFileKb);
  return "dwAvailPhys: " + std::to_string(physKb) + " kb, dwAvailPageFile: " + std::to_string(pageFileKb) + " kb";
}

void LogMemoryStep(int64_t physKbBefore, int64_t pageFileKbBefore, const std::string& stepName, FastLogClass* fastLog) {
  // Units are built every frame of a battle: the kernel's table is read only
  // for a line that is written.
  if (!fastLog && !gMemLogOn) return;
  int64_t physKb = 0, pageFileKb = 0;
  GetMemoryState(physKb, pageFileKb);
  // Before minus now, so a positive figure is memory used by the step: 5000 kb before and 4200 kb
  // now print 800. A negative one means memory was given back.
  std::string line = stepName + "\tphys_mem\t" + std::to_string(physKbBefore - physKb) + "\tkb\tswap\t" +
                     std::to_string(pageFileKbBefore - pageFileKb) + "\tkb";
  if (fastLog)
    fastLog->Add(line);
  else
    WriteMemLog(line);
}

void LogTime(const std::string& text, FastLogClass* fastLog, int64_t startCounter) {
  std::string line = text + "_sec\t" + FloatToTextDot(SecondsSince(startCounter));
  // A fast log takes the line whatever the switches say; without one it goes to "log.txt" and
  // obeys that file's switch.
  if (fastLog)
    fastLog->Add(line);
  else
    WriteLog(line);
}

// The manager keeps a bare pointer and this class does not unregister itself, so the owner must
// call Unregister before deleting a registered log.
FastLogClass::FastLogClass(const std::string& name) : name_(name) {
  if (gFastLogFlushMan) gFastLogFlushMan->Register(this);
}

// Not recursive: a thread that locks twice spins forever, so code holding the lock must not call
// Add, Lines or Flush. The acquire here pairs with the release in Unlock, which makes the previous
// holder's lines visible.
void FastLogClass::Lock() {
  while (busy_.exchange(true, std::memory_order_acquire)) platform::YieldThread();
}

void FastLogClass::Unlock() {
  busy_.store(false, std::memory_order_release);
}

// A snapshot that may be stale by the time the caller acts on it; it does not reserve the log.
bool FastLogClass::IsLocked() const {
  return busy_.load();
}

void FastLogClass::Add(const std::string& line) {
  Lock();
  lines_.push_back(line);
  Unlock();
}

// Hands out a copy, so the caller can walk the lines while other threads go on adding.
std::vector<std::string> FastLogClass::Lines() {
  Lock();
  std::vector<std::string> copy = lines_;
  Unlock();
  return copy;
}

void FastLogClass::Flush() {
  Lock();
  platform::CreateDirectories(LogsFolder());
  // The lines stay in memory after a flush, so truncating and writing them all again leaves no
  // duplicates in the file.
  std::ofstream file(LogsFolder() + "/" + name_, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines_) file << line << "\r\n";
  Unlock();
}

void FastLogFlushManClass::Register(FastLogClass* log) {
  logs_.push_back(log);
}

// Blanks the slot instead of erasing it, which keeps the order of the others; FlushAll skips the
// blanks. A log registered twice loses both slots.
void FastLogFlushManClass::Unregister(FastLogClass* log) {
  for (auto& entry : logs_)
    if (entry == log) entry = nullptr;
}

void FastLogFlushManClass::FlushAll() {
  for (FastLogClass* log : logs_)
    if (log) log->Flush();
}

LogProviderClass::LogProviderClass() : log_(new FastLogClass("engine_log.xls")) {
  log_->Flush();
}

LogProviderClass::~LogProviderClass() {
  // Must come before the delete, or a later FlushAll would follow a dangling pointer. Nothing is
  // flushed here, so lines added since the last flush are lost unless FlushAll runs first.
  if (gFastLogFlushMan) gFastLogFlushMan->Unregister(log_);
  delete log_;
}
