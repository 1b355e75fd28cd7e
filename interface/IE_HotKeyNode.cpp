/*
 * Turns hot key texts such as "LCTRL+Q" into a modifier mask and a key code, and offers them as
 * the HOTKEY property of a script node. SetHotKey does the parsing with the two lookup functions,
 * and both SetProperty and CopyTo go through it, so the text and the parsed values are set in one
 * place. Reading the property returns the text as it was given.
 */
#include "interface/IE_HotKeyNode.h"

#include <array>
#include <utility>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "interface/IE_Tools.h"

namespace {

// Flags are combined with OR. Both Shift entries contain bit 64 (68 = 64 + 4, 96 = 64 + 32), so
// either side also sets the common Shift flag.
const std::array<std::pair<const char*, uint8_t>, 6> kModifiers = {{
    {"RCTRL", 1},
    {"RALT", 2},
    {"RSHIFT", 68},  // right Shift and any Shift
    {"LCTRL", 8},
    {"LALT", 16},
    {"LSHIFT", 96},  // left Shift and any Shift
}};

struct TKeyName {
  const char* name;
  int32_t code;
};

// Names are in upper case because SetHotKey converts its text before the lookup. The modifiers are
// listed here too, so that each can serve as a key by itself. The plus sign separates parts and
// cannot be a name; the keypad's is NP_PLUS.
const TKeyName kKeyNames[] = {
    {"SPACE", 57},
    {"1", 2},
    {"2", 3},
    {"3", 4},
    {"4", 5},
    {"5", 6},
    {"6", 7},
    {"7", 8},
    {"8", 9},
    {"9", 10},
    {"0", 11},
    {"-", 12},
    {"=", 13},
    {"BACKSPACE", 14},
    {"TAB", 15},
    {"ENTER", 28},
    {"ESC", 1},
    {"Q", 16},
    {"W", 17},
    {"E", 18},
    {"R", 19},
    {"T", 20},
    {"Y", 21},
    {"U", 22},
    {"I", 23},
    {"O", 24},
    {"P", 25},
    {"A", 30},
    {"S", 31},
    {"D", 32},
    {"F", 33},
    {"G", 34},
    {"H", 35},
    {"J", 36},
    {"K", 37},
    {"L", 38},
    {"Z", 44},
    {"X", 45},
    {"C", 46},
    {"V", 47},
    {"B", 48},
    {"N", 49},
    {"M", 50},
    {"[", 26},
    {"]", 27},
    {";", 39},
    {"'", 40},
    {"~", 41},
    {"\\", 43},
    {",", 51},
    {".", 52},
    {"/", 53},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"F11", 87},
    {"F12", 88},
    {"LCTRL", 29},
    {"LSHIFT", 42},
    {"RSHIFT", 54},
    {"LALT", 56},
    {"RCTRL", 157},
    {"RALT", 184},
    {"NP_7", 71},
    {"NP_8", 72},
    {"NP_9", 73},
    {"NP_MINUS", 74},
    {"NP_4", 75},
    {"NP_5", 76},
    {"NP_6", 77},
    {"NP_PLUS", 78},
    {"NP_1", 79},
    {"NP_2", 80},
    {"NP_3", 81},
    {"NP_0", 82},
    {"NP_PERIOD", 83},
    {"NP_STAR", 55},
    {"NP_EQUALS", 141},
    {"NP_ENTER", 156},
    {"NP_COMMA", 179},
    {"NP_SLASH", 181},
    {"HOME", 199},
    {"UP", 200},
    {"PGUP", 201},
    {"LEFT", 203},
    {"RIGHT", 205},
    {"END", 207},
    {"DOWN", 208},
    {"PGDN", 209},
    {"INSERT", 210},
    {"DELETE", 211},
    {"JOYSTICK_SLIDER0_UP", 1032},
    {"JOYSTICK_SLIDER0_DOWN", 1033},
    {"JOYSTICK_SLIDER1_UP", 1034},
    {"JOYSTICK_SLIDER1_DOWN", 1035},
};

constexpr const char* kJoystickButton = "JOYSTICK_BUTTON";

}  // namespace

// Returns -1 for an unknown name. Joystick buttons are computed: JOYSTICK_BUTTON7 gives 1007, and
// the limit of 31 gives 1031, just below the first slider code 1032.
int32_t HotKeyCodeOfName(const std::string& name) {
  for (const TKeyName& key : kKeyNames)
    if (name == key.name) return key.code;
  const std::string prefix = kJoystickButton;
  // One or two characters must follow the prefix, so the bare prefix is refused and the number
  // cannot overflow.
  if (name.size() > prefix.size() && name.size() <= prefix.size() + 2 && name.compare(0, prefix.size(), prefix) == 0) {
    int32_t number = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      number = number * 10 + (name[i] - '0');
    }
    if (number <= 31) return 1000 + number;
  }
  return -1;
}

// No modifier has the value 0, so SetHotKey can take 0 as "not a modifier".
uint8_t HotKeyModifierOfName(const std::string& name) {
  for (const auto& [modifier, flags] : kModifiers)
    if (name == modifier) return flags;
  return 0;
}

// Every part before a plus must be a modifier and the last part is the key. "lctrl+lshift+q" gives
// modifiers 8 | 96 = 104 and code 16.
void THotKeyNode::SetHotKey(const std::string& text) {
  hotKey_ = text;
  hotKeyModifiers_ = 0;
  std::string rest = UpperCase(text);
  // A modifier alone is both key and modifier: "LCTRL" gives code 29 and flag 8.
  if (rest.find('+') == std::string::npos) hotKeyModifiers_ |= HotKeyModifierOfName(rest);
  for (size_t plus = rest.find('+'); plus != std::string::npos; plus = rest.find('+')) {
    const uint8_t flags = HotKeyModifierOfName(rest.substr(0, plus));
    if (flags == 0) {
      const std::string fault = "THotKeyNode.SetHotKey fault - wrong param: " + rest;
      if (gTiTools)
        gTiTools->Fault(fault, 2);
      else
        ReportError(fault, "mh");
      return;
    }
    hotKeyModifiers_ |= flags;
    rest.erase(0, plus + 1);
  }
  // An empty text, or one ending in a plus, leaves no key, which -1 stands for.
  if (rest.empty()) {
    hotKeyCode_ = -1;
    return;
  }
  if (const int32_t code = HotKeyCodeOfName(rest); code != -1) hotKeyCode_ = code;
}

void THotKeyNode::CopyTo(TSimpleNode* destination) {
  TScriptNode::CopyTo(destination);
  // The copy parses the text anew, which sets its modifiers and code along with it.
  if (auto* copy = dynamic_cast<THotKeyNode*>(destination)) copy->SetHotKey(hotKey_);
}

bool THotKeyNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("THotKeyNode", key, value, [&] {
    if (key != "HOTKEY") return false;
    SetHotKey(value);
    return true;
  });
  // The base class gets the name as the caller wrote it, not the upper-case key.
  if (outcome == TPropertyOutcome::NotOwn) return TScriptNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool THotKeyNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("THotKeyNode", key, value, [&] {
    if (key != "HOTKEY") return false;
    value = hotKey_;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TScriptNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// gClassManager must be set up before this is called.
void IE_RegisterHotKeyNodeClasses() {
  gClassManager->RegisterClass<THotKeyNode>("THotKeyNode");
}
