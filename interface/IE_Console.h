// The engine's console: a history of lines shown by the scripts' console
// panel (iConsole), and the interpreter of the console command files that
// set the variable lists before the game starts.
#pragma once

#include <string>
#include <vector>

class TConsole {
 public:
  static constexpr int kMaxLines = 10000;

  void Init() {}  // called at the end of the start-up
  // Stores the line and hands it to iConsole.AddLine once the desktop
  // exists; an empty text adds nothing.
  void AddLine(const std::string& text);
  void Clear();
  // Runs the file program folder + name line by line, skipping empty lines
  // and lines starting with ";".
  void ExecFile(const std::string& name);
  void Execute(const std::string& line);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

extern TConsole* gConsole;
