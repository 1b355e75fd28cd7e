/*
 * Loads "[identifier]=text" files into the Lua table strings and converts between wide text and
 * its "@" hex form. A file is cut into lines, each line into a key and a value, and the value goes
 * to Lua as an assignment run by gLuaMachine, which must therefore exist before a file is parsed.
 * The decoders share one routine and differ in how they answer a malformed group.
 */
#include "core/LocalStrings.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"

namespace {

// Empty text and a lone "-" both leave start at the end and are refused; a plus sign or a space
// fails the digit test.
bool isDecimalInteger(const std::string& text) {
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  return std::all_of(text.begin() + start, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The identifier as a Lua key: the integer itself, or the quoted text made
// a literal again; "" for anything else.
std::string tableKey(const std::string& identifier) {
  // Lua reads the digits as a number, so "007" and "7" name the same entry.
  if (isDecimalInteger(identifier)) return identifier;
  // The size test keeps a single quote character from serving as its own closing quote.
  if (identifier.size() >= 2 && (identifier[0] == '"' || identifier[0] == '\'') && identifier.back() == identifier[0]) {
    std::string inner = identifier.substr(1, identifier.size() - 2);
    // An inner quote or backslash is refused, so the text between the quotes holds no Lua escape
    // to interpret.
    if (inner.find(identifier[0]) == std::string::npos && inner.find('\\') == std::string::npos) return LuaQuote(inner);
  }
  return std::string();
}

void processLine(const std::u16string& wideLine, const std::string& path) {
  if (wideLine.empty()) return;
  size_t bracket = wideLine.find(u'[');
  size_t close = wideLine.find(u"]=");
  if (bracket == std::u16string::npos || close == std::u16string::npos || close < bracket) {
    WriteLog("ParseRefFile: " + path + ": no text line: " + platform::Utf16ToUtf8(wideLine));
    return;
  }
  std::string key = tableKey(platform::Utf16ToUtf8(wideLine.substr(bracket + 1, close - bracket - 1)));
  if (key.empty()) {
    WriteLog("ParseRefFile: " + path + ": identifier skipped: " + platform::Utf16ToUtf8(wideLine));
    return;
  }
  size_t start = close + 2;
  // For "[12]=Hello // note" start is 5 and comment is 11, so the value is "Hello " with its
  // trailing space. A comment directly after the "=" leaves the value empty, stored as "@@".
  size_t comment = wideLine.find(u"//");
  std::u16string value;
  if (comment == std::u16string::npos)
    value = wideLine.substr(start);
  else if (comment > start)
    value = wideLine.substr(start, comment - start);
  // The coded value holds just "@" and hex digits, so it cannot close the [[ ]] literal early. A
  // later line with the same key replaces the earlier text.
  gLuaMachine->RunCommand("strings[" + key + "]=[[" + WideStr2HexString(value) + "]]");
}

}  // namespace

// Writes the highest four bits first: "A" (0x0041) becomes "@0041@". A character outside the
// 16-bit range takes two groups, one per surrogate.
std::string WideStr2HexString(const std::u16string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "@";
  for (char16_t unit : text)
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
  return out + "@";
}

namespace {

// Decodes into `out` up to the first malformed group, which `badGroup` then
// holds; returns whether there was none.
bool decodeHexText(const std::string& text, std::u16string& out, std::string& badGroup) {
  bool hexMode = false;
  size_t plainStart = 0;
  // Runs one step past the end so the last segment is handled too: "ab@0041@c" splits into "ab",
  // "0041" and "c" and gives "abAc".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '@') continue;
    std::string segment = text.substr(plainStart, i - plainStart);
    if (!hexMode) {
      out += platform::Utf8ToUtf16(segment);
    } else {
      for (size_t at = 0; at < segment.size(); at += 4) {
        std::string group = segment.substr(at, 4);
        // The length is tested apart because IsHexDigits accepts a short group: "@004@" fails here
        // with "004".
        if (group.size() != 4 || !IsHexDigits(group)) {
          badGroup = group;
          return false;
        }
        out += static_cast<char16_t>(zks2i("$" + group, "HexStr2WideString"));
      }
    }
    hexMode = !hexMode;
    plainStart = i + 1;
  }
  return true;
}

}  // namespace

std::u16string HexStr2WideString(const std::string& text) {
  std::u16string out;
  std::string badGroup;
  // Off the main thread ReportError queues the halt and returns, so the caller then gets the text
  // decoded before the bad group.
  if (!decodeHexText(text, out, badGroup))
    ReportError("HexStr2WideString: we try convert \"" + badGroup + "\" into hex (\"" + text + "\")", "mhl");
  return out;
}

bool TryHexStr2WideString(const std::string& text, std::u16string& out) {
  // An "@" that opens no closed group is a character of the text.
  if (std::count(text.begin(), text.end(), '@') % 2 != 0) return false;
  // Decoded into a local, so a failure halfway leaves the caller's `out` untouched.
  std::u16string decoded;
  std::string badGroup;
  if (!decodeHexText(text, decoded, badGroup)) return false;
  out = std::move(decoded);
  return true;
}

bool IsHexString(const std::string& text) {
  // Looks at the ends alone; whether the groups between are well formed is left to the decoders.
  return !text.empty() && text.front() == '@' && text.back() == '@';
}

bool IsHexDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); });
}

void ParseRefFile(const std::string& path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return;
  std::u16string line;
  // The first unit is the byte-order mark; an odd last byte is no unit.
  size_t units = bytes.size() / 2;
  for (size_t i = 1; i < units; ++i) {
    // Low byte first: 41 00 gives 0x0041. The unsigned casts stop a byte of 0x80 or more from
    // spreading its sign into the high half.
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    if (unit == 13) {
      ++i;  // the line feed
      processLine(line, path);
      line.clear();
    } else {
      line += unit;
    }
  }
  // Takes a last line that has no line end; after a closing CR LF the line is empty and is
  // ignored.
  processLine(line, path);
}

void ParseRefFiles(const std::string& folder, const std::string& prefix) {
  std::error_code error;
  std::vector<std::string> names;
  std::string lowerPrefix = LowerCase(prefix);
  // With `error` passed, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(platform::ResolvePath(folder), error)) {
    if (!entry.is_regular_file()) continue;
    std::string name = LowerCase(entry.path().filename().string());
    // The length test comes first, so the prefix and ".txt" cannot overlap and size() - 4 cannot
    // wrap below zero.
    if (name.size() >= lowerPrefix.size() + 4 && name.compare(0, lowerPrefix.size(), lowerPrefix) == 0 &&
        name.compare(name.size() - 4, 4, ".txt") == 0)
      names.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting fixes which file wins when two define the same key.
  // Paths keep their case here, so "B.txt" sorts before "a.txt".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) ParseRefFile(name);
}

int engine_ParseRefFile(lua_State* state) {
  return GuardedScriptWork("engine_ParseRefFile error: AV", [&] {
    ParseRefFile(ScriptArgText(state, 1));
    return 0;
  });
}

int engine_ParseRefFiles(lua_State* state) {
  return GuardedScriptWork("ParseRefFiles fault", [&] {
    ParseRefFiles(ScriptArgText(state, 1), ScriptArgText(state, 2));
    return 0;
  });
}

void RegisterLocalStringScriptFunctions() {
  RegisterScriptFunction<engine_ParseRefFile>("engine_ParseRefFile");
  RegisterScriptFunction<engine_ParseRefFiles>("engine_ParseRefFiles");
}
