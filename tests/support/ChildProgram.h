// A test's child process running the program's own start-up on a game
// folder, and the results it leaves there for the parent: a file of named
// numbers and the frames the engine captured.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/PL_D3DTypes.h"

class TBaseRenderUnit;

namespace vesk_test {

// How the child's program shows itself.
enum class ChildDisplay {
  kOpenGL,  // the OpenGL device under the test command's X server
  kNone,    // no display: the null device
};

// The child's start-up: an alarm after the given seconds (a fault's message
// box would wait for a click), the game folder as working and program folder,
// then TCore::Start as the program runs it. On OpenGL: one llvmpipe thread
// (its workers would outlive the run and trip the leak checker), no shader
// cache, the driver kept loaded through the shutdown, and a fault's message
// box printed to stderr instead. Leaves the process on a failure to enter the
// folder (exit code 3).
void StartChildProgram(const std::string& gameFolder, unsigned alarmSeconds,
                       ChildDisplay display = ChildDisplay::kOpenGL);

// The next frame is captured; the "screenshots" folder it went to is renamed
// to the given one, so the captures of several moments stay apart.
void CaptureInto(const std::string& folder);

// A line "name x y" of where the world point projects on the screen, through
// a helper of the render root at it.
void WriteScreenPlace(std::ostream& out, const std::string& name, const D3DVECTOR& at);
// The same of where the unit projects; "name -1 -1" without one.
void WriteScreenPlace(std::ostream& out, const std::string& name, TBaseRenderUnit* unit);

// The lines of a text file without their ends ("\r\n" as the logs write them,
// or "\n"); none when there is no such file.
std::vector<std::string> ReadLines(const std::string& path);

// The results file a child wrote: one line a result, "name value value ...".
// A result the child never wrote reads as NaN, which fails every comparison,
// so a check cannot pass on a line that is not there.
class ChildResults {
 public:
  explicit ChildResults(const std::string& path);

  // The numbers of the named line; none when there is no such line.
  const std::vector<float>& operator[](const std::string& name) const;
  float Value(const std::string& name, size_t index = 0) const;
  // Its first two numbers: a place on the screen.
  std::pair<float, float> Place(const std::string& name) const;
  size_t Count() const { return lines_.size(); }  // the named lines read

 private:
  std::map<std::string, std::vector<float>> lines_;
};

}  // namespace vesk_test
