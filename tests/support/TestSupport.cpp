#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vesk_test {

std::string MakeTempFolder() {
  std::string pattern = "/tmp/vesk_test_XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string("/tmp");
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
  handlers.shutdown = [this] { throw ReportedFatal(messages_.empty() ? std::string("halt") : messages_.back()); };
  SetErrorReportHandlers(handlers);
}

ErrorCapture::~ErrorCapture() {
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
