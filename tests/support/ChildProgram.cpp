/*
 * Runs the game inside a test's child process and reads back what it left behind. The child calls
 * StartChildProgram first, since the other helpers use the global engine and core and write
 * relative to the working folder set there. It then captures frames and writes projected points as
 * lines of text. The parent reads those lines through ReadLines or ChildResults, which turn
 * missing files and values into empty results or NaN.
 */
#include "tests/support/ChildProgram.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/Core.h"
#include "core/Logs.h"
#include "platform/PL_System.h"
#include "render/RE_Engine.h"
#include "tests/support/ScreenshotSupport.h"

namespace vesk_test {

void StartChildProgram(const std::string& gameFolder, unsigned alarmSeconds, ChildDisplay display) {
  // Set before anything else so that a hang during start-up is covered too; the default action of
  // SIGALRM ends the process.
  alarm(alarmSeconds);
  if (chdir(gameFolder.c_str()) != 0) std::_Exit(3);
  platform::SetProgramFolder(gameFolder);
  if (display == ChildDisplay::kOpenGL) {
    // The environment has to be set before InitVideo, because the graphics driver reads it while
    // loading.
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    platform::SetHeadless(false);
    platform::InitVideo();
  } else {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::SetHeadless(true);  // its message boxes print to stderr
  }
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  if (display != ChildDisplay::kOpenGL) return;
  KeepOpenGLDriverLoaded();
  // Starts from the current handlers, so replacing showMessage leaves the others as they were.
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  handlers.showMessage = [](const std::string& message) { std::fprintf(stderr, "error box: %s\n", message.c_str()); };
  SetErrorReportHandlers(handlers);
}

void CaptureInto(const std::string& folder) {
  gEngine->CaptureFrame();
  gCore->Frame();
  // Relative to the working folder. This overload throws when "screenshots" does not exist, so a
  // capture that wrote nothing does not pass unnoticed.
  std::filesystem::rename("screenshots", folder);
}

void WriteScreenPlace(std::ostream& out, const std::string& name, const D3DVECTOR& at) {
  TBaseRenderUnit* probe = gEngine->AddHelper("probe_" + name, at);
  // The helper has only just been added, so transforms are updated before its position is
  // projected.
  gEngine->SmartTransform(nullptr);
  D3DVECTOR screen;
  probe->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
  out << name << " " << screen.x << " " << screen.y << "\n";
}

void WriteScreenPlace(std::ostream& out, const std::string& name, TBaseRenderUnit* unit) {
  D3DVECTOR screen{-1.0f, -1.0f, 0.0f};
  if (unit) unit->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
  out << name << " " << screen.x << " " << screen.y << "\n";
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

ChildResults::ChildResults(const std::string& path) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    // The entry is made before any number is read, so "word nil" still counts as a line, with no
    // numbers. A repeated name appends to its earlier numbers.
    std::vector<float>& numbers = lines_[name];
    for (float number; fields >> number;) numbers.push_back(number);
  }
}

const std::vector<float>& ChildResults::operator[](const std::string& name) const {
  // Static, so the returned reference outlives the call. Looking up with find also keeps unknown
  // names out of the map and out of Count.
  static const std::vector<float> none;
  const auto found = lines_.find(name);
  return found == lines_.end() ? none : found->second;
}

float ChildResults::Value(const std::string& name, size_t index) const {
  const std::vector<float>& numbers = (*this)[name];
  return index < numbers.size() ? numbers[index] : std::numeric_limits<float>::quiet_NaN();
}

std::pair<float, float> ChildResults::Place(const std::string& name) const {
  return {Value(name, 0), Value(name, 1)};
}

}  // namespace vesk_test
