// The engine's console: a history of lines shown by the scripts' console
// panel (iConsole), and the interpreter of the console command files that
// set the variable lists before the game starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TConsole {
 public:
  static constexpr int kMaxLines = 10000;
  static constexpr int32_t kLineWidth = 983;     // virtual units a history line holds at most
  static constexpr float kFontSize = 11.0f;      // the size long texts are split at
  static constexpr float kScrollSeconds = 1.5f;  // between the panel's scroll checks

  void Init() {}  // called at the end of the start-up
  // Splits the text into pieces no wider than kLineWidth (with the text
  // layer), stores each and hands it to iConsole.AddLine once the desktop
  // exists; an empty text adds nothing. The 10001st line restarts the history.
  void AddLine(const std::string& text);
  void Clear();
  // Every kScrollSeconds the panel's four scroll functions run: down, up,
  // end, home.
  void Tick(int32_t ms);
  // Runs the file program folder + name line by line, skipping empty lines
  // and lines starting with ";".
  void ExecFile(const std::string& name);
  void Execute(const std::string& line);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  float scrollTimer_ = 0.0f;  // seconds
};

extern TConsole* gConsole;
