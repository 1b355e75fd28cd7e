// The tools script functions: text width, folders, "ini" variables, the
// camera's field of view, volume, hex-coded texts, upper case and the local
// time. Each checks its argument
// count first (a wrong count ends the program) and runs its body guarded.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/VarList.h"
#include "interface/IE_Tools.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"
#include "sound/SE_SoundCore.h"

namespace {

// The calendar fields hold whole seconds, so the milliseconds are taken from the same clock
// reading. Flooring, not truncating, keeps them within 0 to 999 even for a time before the epoch.
TLocalTime systemLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const auto millisecond = std::chrono::duration_cast<std::chrono::milliseconds>(
      sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch));
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int32_t>(millisecond.count())};
}

// Null selects systemLocalTime; engine_GetTime checks it on each call.
TLocalClock gToolsClock = nullptr;

// A wrong argument count ends the program.
bool argumentsFit(lua_State* state, const char* name, int expected) {
  // On false the caller must return 0 at once, without touching the arguments: the script then
  // gets no results.
  if (ScriptArgCount(state) == expected) return true;
  ReportError(std::string(name) + ": NumElements<>" + std::to_string(expected), "mhl");
  return false;
}

template <typename Work>
int guarded(const char* name, Work&& work) {
  // Kept in a named local because GuardedScriptWork receives only a pointer to its characters,
  // which must stay valid while the work runs.
  const std::string faultText = std::string("function ") + name;
  return GuardedScriptWork(faultText.c_str(), std::forward<Work>(work));
}

// Scripts hand over any number: rounded to even, saturated at the integers.
int32_t roundToInt(double value) {
  // NaN goes first: it fails both range comparisons below and would reach the cast, whose result
  // is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);
  // The limits are tested before the cast, as casting a double outside the int32 range is
  // undefined. In the default rounding mode 2.5 gives 2, 3.5 gives 4, and 1e12 gives 2147483647.
  if (rounded >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// Upper case by code point, whatever the locale: Latin, Greek and Cyrillic.
char16_t upperCodeUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which has no case. 0xDF, the sharp s, lies below the range and
  // stays as it is, since its upper case would need two letters.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  // The upper case of this letter lies outside the Latin-1 block, so the 0x20 offset does not hold
  // for it.
  if (c == 0xFF) return 0x178;
  // Must come before the pair rules: 0x131 is odd and inside the first pair range, so it would
  // otherwise become 0x130, the dotted capital I.
  if (c == 0x131) return u'I';
  if (c == 0x17F) return u'S';
  // Pairs of upper case on the even code and lower case on the odd one.
  const auto evenPair = [c](char16_t first, char16_t last) { return c >= first && c <= last && (c & 1); };
  // The opposite layout: upper case on the odd code, lower case on the even one, so 0x13A becomes
  // 0x139.
  const auto oddPair = [c](char16_t first, char16_t last) { return c >= first && c <= last && !(c & 1); };
  // The ranges leave out 0x138 and 0x149, which have no single-code upper case here, and 0x178,
  // which is a capital already. Capitals inside the ranges fail the parity test and pass through.
  if (evenPair(0x100, 0x137) || evenPair(0x14A, 0x177)) return char16_t(c - 1);
  if (oddPair(0x139, 0x148) || oddPair(0x179, 0x17E)) return char16_t(c - 1);
  // Final sigma, 0x3C2, is left out because the offset would give 0x3A2, an unassigned code. The
  // next line sends it to 0x3A3, the same capital as the ordinary sigma.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  // This second Cyrillic row lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  // The gap from 0x482 to 0x489 holds a sign and combining marks, which have no case.
  if (evenPair(0x460, 0x481) || evenPair(0x48A, 0x4BF) || evenPair(0x4D0, 0x52F)) return char16_t(c - 1);
  // Here the pairs start on an odd code because 0x4C0 is a capital whose small letter sits apart
  // at 0x4CF, handled on its own below.
  if (oddPair(0x4C1, 0x4CE)) return char16_t(c - 1);
  if (c == 0x4CF) return 0x4C0;
  // Surrogates match no range above, so characters outside the basic plane come through whole and
  // unchanged.
  return c;
}

// Works on its own copy and maps one unit to one unit, so the length never changes.
std::u16string upperWide(std::u16string text) {
  for (char16_t& c : text) c = upperCodeUnit(c);
  return text;
}

std::vector<std::string> directoryContent(const std::string& mask) {
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : platform::ListFolder(mask)) names.push_back(entry.name);
  return names;
}

// Pads only 0 to 9: 7 gives "07", while 123 stays "123" and a negative number keeps its sign
// without padding.
std::string twoDigits(int32_t value) {
  return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
}

// The text may come hex-coded or as UTF-8; IsHexString decides which, so a plain text that happens
// to look like hex is measured as its decoded form. The width goes back to the script as text, not
// as a number.
int engine_GetLineWidth(lua_State* state) {
  if (!argumentsFit(state, "engine_GetLineWidth", 2)) return 0;
  return guarded("engine_GetLineWidth", [&] {
    const std::string text = ScriptArgText(state, 1);
    const double size = ScriptArgCheckedNumber(state, 2, "engine_GetLineWidth");
    if (!gTiTools) throw std::runtime_error("no interface tools");
    const std::u16string wide = IsHexString(text) ? HexStr2WideString(text) : platform::Utf8ToUtf16(text);
    return ScriptPushText(state, IntToText(gTiTools->TextWidth(wide, static_cast<float>(size))));
  });
}

int engine_GetDirContent(lua_State* state) {
  if (!argumentsFit(state, "engine_GetDirContent", 1)) return 0;
  return guarded("engine_GetDirContent",
                 [&] { return ScriptPushTextList(state, directoryContent(ScriptArgText(state, 1))); });
}

// Failures are not reported: the scripts try these freely.
int engine_CreateDir(lua_State* state) {
  // The error_code overload keeps file system failures from throwing. Only the last folder of the
  // path is created, so its parent must exist already; a folder that is already there is no error.
  if (!argumentsFit(state, "engine_CreateDir", 1)) return 0;
  return guarded("engine_CreateDir", [&] {
    std::error_code error;
    std::filesystem::create_directory(platform::ResolvePath(ScriptArgText(state, 1)), error);
    return 1;
  });
}

int engine_RemoveDir(lua_State* state) {
  if (!argumentsFit(state, "engine_RemoveDir", 1)) return 0;
  return guarded("engine_RemoveDir", [&] {
    const std::string folder = platform::ResolvePath(ScriptArgText(state, 1));
    std::error_code error;
    // The directory test matters because remove would delete an ordinary file as well.
    if (std::filesystem::is_directory(folder, error)) std::filesystem::remove(folder, error);  // only when empty
    return 1;
  });
}

int engine_GetIniParam(lua_State* state) {
  if (!argumentsFit(state, "engine_GetIniParam", 1)) return 0;
  return guarded("engine_GetIniParam", [&] {
    if (!gIniVars) throw std::runtime_error("no ini list");
    return ScriptPushNumber(state, gIniVars->GetInt(ScriptArgText(state, 1)));
  });
}

int engine_SetIniParam(lua_State* state) {
  if (!argumentsFit(state, "engine_SetIniParam", 2)) return 0;
  return guarded("engine_SetIniParam", [&] {
    if (!gIniVars) throw std::runtime_error("no ini list");
    // Stored as an integer: a script that puts 2.5 reads back 2, and a number beyond the int32
    // range is held at its limit.
    gIniVars->Put(ScriptArgText(state, 1),
                  TVarValue(roundToInt(ScriptArgCheckedNumber(state, 2, "engine_SetIniParam"))));
    return 1;
  });
}

int engine_GetGeneralVolume(lua_State* state) {
  if (!argumentsFit(state, "engine_GetGeneralVolume", 0)) return 0;
  return guarded("engine_GetGeneralVolume", [&] {
    if (!gSoundCore) throw std::runtime_error("no sound core");
    return ScriptPushNumber(state, gSoundCore->GetGeneralVolume());
  });
}

int engine_SetGeneralVolume(lua_State* state) {
  if (!argumentsFit(state, "engine_SetGeneralVolume", 1)) return 0;
  return guarded("engine_SetGeneralVolume", [&] {
    if (!gSoundCore) throw std::runtime_error("no sound core");
    // Only the conversion to an integer is done here; no volume range is applied before the call.
    gSoundCore->SetGeneralVolume(roundToInt(ScriptArgCheckedNumber(state, 1, "engine_SetGeneralVolume")));
    return 1;
  });
}

// The game camera's field of view in degrees.
int engine_GetFov(lua_State* state) {
  if (!argumentsFit(state, "engine_GetFov", 0)) return 0;
  return guarded("engine_GetFov", [&] {
    if (!gGameCamera || !gGameCamera->Camera()) throw std::runtime_error("no game camera");
    // Rounded to whole degrees, so a script that sets 59.6 gets 60 back.
    return ScriptPushNumber(state, roundToInt(gGameCamera->GetFOV()));
  });
}

// The angle is converted before the guarded part, so a bad number is reported even while there is
// no camera. Unlike the value engine_GetFov returns, it keeps its fraction.
int engine_SetFov(lua_State* state) {
  if (!argumentsFit(state, "engine_SetFov", 1)) return 0;
  // Read as text, so NaN, infinity and numbers beyond a single are reported.
  const float degrees = zks2f(ScriptArgText(state, 1), "engine_SetFov");
  return guarded("engine_SetFov", [&] {
    if (!gGameCamera || !gGameCamera->Camera()) throw std::runtime_error("no game camera");
    gGameCamera->SetFOV(degrees);
    return 1;
  });
}

// The hex digits code the UTF-16 form of the text, not its UTF-8 bytes; engine_HexStr2AnsiString
// reverses the same two steps.
int engine_AnsiStr2HexString(lua_State* state) {
  if (!argumentsFit(state, "engine_AnsiStr2HexString", 1)) return 0;
  return guarded("engine_AnsiStr2HexString", [&] {
    return ScriptPushText(state, WideStr2HexString(platform::Utf8ToUtf16(ScriptArgText(state, 1))));
  });
}

int engine_HexStr2AnsiString(lua_State* state) {
  if (!argumentsFit(state, "engine_HexStr2AnsiString", 1)) return 0;
  return guarded("engine_HexStr2AnsiString", [&] {
    return ScriptPushText(state, platform::Utf16ToUtf8(HexStr2WideString(ScriptArgText(state, 1))));
  });
}

int engine_UpperCase(lua_State* state) {
  if (!argumentsFit(state, "engine_UpperCase", 1)) return 0;
  return guarded("engine_UpperCase", [&] {
    const std::string text = ScriptArgText(state, 1);
    // The answer keeps the form of the argument: hex in gives hex out, so scripts can pass it on
    // without knowing which form they hold.
    if (IsHexString(text)) return ScriptPushText(state, WideStr2HexString(upperWide(HexStr2WideString(text))));
    return ScriptPushText(state, platform::Utf16ToUtf8(upperWide(platform::Utf8ToUtf16(text))));
  });
}

// Hours, minutes, seconds and milliseconds run together, each at least two
// digits: 9:05:07.045 is "09050745".
int engine_GetTime(lua_State* state) {
  if (!argumentsFit(state, "engine_GetTime", 0)) return 0;
  return guarded("engine_GetTime", [&] {
    // The clock is read once so that the four fields belong to the same instant; separate reads
    // could straddle a second. The result has eight characters for milliseconds below 100 and nine
    // from 100 on, as 123 is not cut.
    const TLocalTime now = gToolsClock ? gToolsClock() : systemLocalTime();
    return ScriptPushText(
        state, twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second) + twoDigits(now.millisecond));
  });
}

}  // namespace

void SetToolsClock(TLocalClock clock) {
  gToolsClock = clock;
}

// The quoted names are what scripts call, so changing one breaks the scripts that use it. The same
// names are repeated inside the functions for their reports.
void IE_RegisterToolsScriptFunctions() {
  RegisterScriptFunction<engine_GetLineWidth>("engine_GetLineWidth");
  RegisterScriptFunction<engine_GetDirContent>("engine_GetDirContent");
  RegisterScriptFunction<engine_CreateDir>("engine_CreateDir");
  RegisterScriptFunction<engine_RemoveDir>("engine_RemoveDir");
  RegisterScriptFunction<engine_GetIniParam>("engine_GetIniParam");
  RegisterScriptFunction<engine_SetIniParam>("engine_SetIniParam");
  RegisterScriptFunction<engine_GetFov>("engine_GetFov");
  RegisterScriptFunction<engine_SetFov>("engine_SetFov");
  RegisterScriptFunction<engine_GetGeneralVolume>("engine_GetGeneralVolume");
  RegisterScriptFunction<engine_SetGeneralVolume>("engine_SetGeneralVolume");
  RegisterScriptFunction<engine_AnsiStr2HexString>("engine_AnsiStr2HexString");
  RegisterScriptFunction<engine_HexStr2AnsiString>("engine_HexStr2AnsiString");
  RegisterScriptFunction<engine_UpperCase>("engine_UpperCase");
  RegisterScriptFunction<engine_GetTime>("engine_GetTime");
  // engine_GetFov and engine_SetFov come with the game camera.
}
