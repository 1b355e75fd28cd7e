// Test helpers shared by every test folder.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Logs.h"

namespace vesk_test {

// Thrown in place of a shutdown, so a test can see a fatal report.
struct ReportedFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sends the logs to a fresh temporary folder and turns the reporter's
// message box into a record and its shutdown into ReportedFatal.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  const std::vector<std::string>& Messages() const { return messages_; }
  std::string LastMessage() const { return messages_.empty() ? std::string() : messages_.back(); }
  std::string LogsFolder() const { return folder_; }
  std::string ReadLog(const std::string& name) const;  // "" when missing

 private:
  std::vector<std::string> messages_;
  std::string folder_;
  std::string previousFolder_;
  ErrorReportHandlers previous_;
};

// The scripts' own length function, as the demo scripts define it; tests
// that run data tables without the demo scripts define it first.
inline constexpr const char* kScriptLengthFunction =
    "function length(t) if t == nil then return nil end return table.getn(t) end";

std::string MakeTempFolder();  // a new empty folder under the system's temp
// Removes every folder MakeTempFolder made in this process; the test
// programs' main calls it when all tests passed (a failed run's folders stay
// for a look).
void RemoveTempFolders();
std::string SourceDir();  // the repository
std::string GameDir();    // the game folder of this build: programs, data link

}  // namespace vesk_test
