// Hot-key nodes: a key combination written as text ("LCTRL+X", "F5",
// "JOYSTICK_BUTTON3") that sets the script node's hot key code and modifier
// flags, and the key-name table it reads.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_SensNode.h"

// The code of a key name of the hot-key table (upper case), "JOYSTICK_BUTTON"
// 0-31 included; -1 when the name is not known.
int32_t HotKeyCodeOfName(const std::string& name);
// The modifier flags of "RCTRL" ... "LSHIFT"; 0 when the name is none of them.
uint8_t HotKeyModifierOfName(const std::string& name);

class THotKeyNode : public TScriptNode {
 public:
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Modifier names joined by "+" before one key name. A part before "+" that
  // is no modifier is a level-2 fault; an unknown key name keeps the code.
  void SetHotKey(const std::string& text);
  const std::string& GetHotKey() const { return hotKey_; }

 protected:
  ~THotKeyNode() override = default;

  std::string hotKey_;  // as last set, not upper-cased
};

void IE_RegisterHotKeyNodeClasses();
