/*
 * Keeps the console's history and turns command lines into Lua calls, core actions or variable
 * changes. ExecFile feeds a file's lines to Execute, which splits them with the shared tokenizer
 * state (gTokenText, gTokenPos) and answers through AddLine. The Lua panel is called only after
 * gDeskTop->scriptsReady is set, so the history must work without it.
 */
#include "interface/IE_Console.h"

#include <fstream>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Tokenizer.h"
#include "core/VarList.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_TextLayer.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"

namespace {

TConsole gConsoleInstance;

// Ends every command text, so the tokenizer's last unread character is
// never part of a token.
constexpr char kEndMarker = '\r';

// gTokenPos counts from 1, so the rest starts at gTokenPos - 1, and the end marker is cut off.
// With "lua 1+2\r" and position 5 the result is "1+2"; a position before 1 or past the text gives
// an empty string.
std::string restOfTokenText() {
  if (gTokenPos < 1 || static_cast<size_t>(gTokenPos) > gTokenText.size()) return std::string();
  std::string rest = gTokenText.substr(gTokenPos - 1);
  if (!rest.empty() && rest.back() == kEndMarker) rest.pop_back();
  return rest;
}

void runLua(const std::string& text) {
  if (gLuaMachine) gLuaMachine->RunCommand(text);
}

}  // namespace

TConsole* gConsole = &gConsoleInstance;

void TConsole::AddLine(const std::string& text) {
  if (text.empty()) return;
  std::vector<std::string> pieces;
  if (gTextLayer) {
    // Measured in the console's size; the layer's colour stays.
    gTextLayer->SetColorAndSize(gTextLayer->CurrentColor(), kFontSize);
    std::vector<std::u16string> wide;
    gTextLayer->SplitToWidth(platform::Utf8ToUtf16(text), kLineWidth, wide);
    for (const std::u16string& piece : wide) pieces.push_back(platform::Utf16ToUtf8(piece));
  } else {
    // Before the desktop the line is kept whole in the history.
    pieces.push_back(text);
  }
  for (const std::string& piece : pieces) {
    // Checked for each piece, so a long text that reaches the limit midway keeps only its later
    // pieces.
    if (lines_.size() >= static_cast<size_t>(kMaxLines)) Clear();
    lines_.push_back(piece);
    // The scripts' panel exists once the desktop does; earlier lines stay in
    // the history only.
    if (gDeskTop && gDeskTop->scriptsReady) runLua("iConsole.AddLine(" + LuaQuote(piece) + ")");
  }
}

void TConsole::Tick(int32_t ms) {
  scrollTimer_ += static_cast<float>(ms) / 1000.0f;
  if (scrollTimer_ < kScrollSeconds) return;
  // Reset rather than reduced by the interval, so one slow frame causes one round of calls. With
  // 500 ms ticks the third reaches 1.5 and fires.
  scrollTimer_ = 0.0f;
  if (!gDeskTop || !gDeskTop->scriptsReady) return;  // no panel yet
  for (const char* call :
       {"iConsole.MoveDownText()", "iConsole.MoveUpText()", "iConsole.MoveEndText()", "iConsole.MoveHomeText()"})
    runLua(call);
}

void TConsole::Clear() {
  lines_.clear();
  if (gDeskTop && gDeskTop->scriptsReady) runLua("iConsole.Clear()");
}

void TConsole::ExecFile(const std::string& name) {
  std::string path = platform::ProgramFolder() + name;
  std::ifstream file(platform::ResolvePath(path), std::ios::binary);
  if (!platform::FileExists(path) || !file) {
    AddLine("ERROR: Console file not exists: " + path);
    return;
  }
  std::string line;
  while (std::getline(file, line)) {
    // Binary mode leaves the CR of a CR LF ending in the line; a blank line would then not count
    // as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    Execute(line);
  }
}

void TConsole::Execute(const std::string& line) {
  std::string trimmed = TrimText(line);
  if (trimmed.empty()) return;
  SetTokenText(trimmed + kEndMarker);
  // A dot or bracket also ends the command word, so "a.b" is cut at "a" and reaches the last
  // branch, which hands the whole trimmed line to the variable lists.
  std::string command = NextToken(std::string(" .[") + kEndMarker);
  if (command == "debug") {
    std::string state = NextToken(std::string(" ") + kEndMarker);
    if (state == "on")
      runLua("iDebug.SetVisible(true)");
    else if (state == "off")
      runLua("iDebug.SetVisible(false)");
    else
      AddLine(state);
  } else if (command == "quit" || command == "exit") {
    gCore->Shutdown();
  } else if (command == "lua") {
    runLua("log(" + restOfTokenText() + ")");
  } else if (command == "clear") {
    Clear();
  } else if (command == "clearlog") {
    ClearLogs();
    AddLine("Logfile cleared...");
  } else {
    for (const std::string& reply : ExecVarLine(trimmed)) AddLine(reply);
  }
}
