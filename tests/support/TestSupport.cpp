/*
 * Gives tests temporary folders and a catchable form of the program's fatal reports.
 * MakeTempFolder records each folder it creates in a list guarded by a mutex, and
 * RemoveTempFolders empties that list. ErrorCapture swaps the global log folder and report
 * handlers while it lives and puts the earlier ones back, so nested captures must end in reverse
 * order.
 */
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

namespace vesk_test {

namespace {

std::mutex tempFoldersLock;
std::vector<std::string>& tempFolders() {
  static std::vector<std::string> folders;
  return folders;
}

}  // namespace

std::string MakeTempFolder() {
  std::string pattern = "/tmp/vesk_test_XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  // The fallback is not recorded, so RemoveTempFolders does not delete /tmp itself.
  if (!made) return "/tmp";
  const std::lock_guard<std::mutex> hold(tempFoldersLock);
  tempFolders().push_back(made);
  return made;
}

void RemoveTempFolders() {
  const std::lock_guard<std::mutex> hold(tempFoldersLock);
  for (const std::string& folder : tempFolders()) {
    std::error_code ignored;  // a test may have removed its own already
    std::filesystem::remove_all(folder, ignored);
  }
  tempFolders().clear();
}

// Both folders are fixed when the tests are configured.
std::string SourceDir() {
  return VESK_TEST_SOURCE_DIR;
}
std::string GameDir() {
  return VESK_TEST_GAME_DIR;
}

ErrorCapture::ErrorCapture()
    : folder_(MakeTempFolder()), previousFolder_(::LogsFolder()), previous_(GetErrorReportHandlers()) {
  SetLogsFolder(folder_);
  ErrorReportHandlers handlers;
  handlers.releaseDisplay = [] {};
  handlers.showMessage = [this](const std::string& message) { messages_.push_back(message); };
  // The exception carries the last message shown, or "halt" when the shutdown came without one.
  handlers.shutdown = [this] { throw ReportedFatal(messages_.empty() ? std::string("halt") : messages_.back()); };
  SetErrorReportHandlers(handlers);
}

ErrorCapture::~ErrorCapture() {
  // The installed handlers hold `this`, so they must be replaced before the object goes.
  SetErrorReportHandlers(previous_);
  SetLogsFolder(previousFolder_);
}

std::string ErrorCapture::ReadLog(const std::string& name) const {
  std::ifstream file(folder_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace vesk_test
