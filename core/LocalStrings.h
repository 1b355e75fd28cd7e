// Localised string tables: reference files of "[identifier]=text" lines in
// UTF-16LE, read into the Lua table strings with each text hex-coded
// ("@" + 4 hex digits per UTF-16 code unit + "@") so any text survives the
// 8-bit strings of Lua and the engine.
#pragma once

#include <string>

struct lua_State;

// Runs "strings[<id>]=..." for every text line of the file; a file that
// cannot be opened is skipped. Identifiers are data: only a decimal integer
// or a plain quoted string becomes a key, other lines are logged and skipped.
void ParseRefFile(const std::string& path);
// Every file folder + "/" + prefix + "*.txt", in name order.
void ParseRefFiles(const std::string& folder, const std::string& prefix);

std::string WideStr2HexString(const std::u16string& text);
// "@" toggles hex mode; outside it the text is UTF-8. Fatal on a group that
// is not 4 hexadecimal digits.
std::u16string HexStr2WideString(const std::string& text);
// The same without a report, and stricter: false, `out` unset, on a
// malformed group or an "@" without its closing one. For texts that may hold
// a plain "@" (typed or shown ones).
bool TryHexStr2WideString(const std::string& text, std::u16string& out);
bool IsHexString(const std::string& text);  // first and last characters are "@"
bool IsHexDigits(const std::string& text);

int engine_ParseRefFile(lua_State* state);
int engine_ParseRefFiles(lua_State* state);
void RegisterLocalStringScriptFunctions();
