// The HUD's array of 28 warning and state lights: each switched on for its
// auto-off time (0: until switched off), all held on together, or lit one
// after another in test mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

class TIndicator : public TOpacityNode {
 public:
  static constexpr int32_t kCount = 28;
  static constexpr int32_t kTestStepMs = 500;
  static const std::array<const char*, kCount> kNames;  // the child node of each index

  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  // "INIT", "TURNON", "TURNOFF" (the active indicator), "TURNONALL",
  // "TURNOFFALL", "TESTON", "TESTOFF".
  void ExeMethod(const std::string& command) override;
  void Tick(int32_t ms) override;

  // Binds the 28 children by name; a missing one (or one that is no
  // TMegaButton) is reported and its slot stays empty. The other operations
  // bind first when INIT has not run yet.
  void Init();
  void TurnOn(int32_t index);   // visible; the auto-off time starts again
  void TurnOff(int32_t index);  // invisible
  void TurnOnByName(const std::string& name);
  void TurnOffByName(const std::string& name);
  void ResetAll();  // hold-all off, every light off
  // The index of the light of that node name; none: a level-2 fault, -1.
  int32_t StrToIndicatorType(const std::string& name);
  TMegaButton* GetSlotNode(int32_t index) const;
  int32_t GetRemaining(int32_t index) const { return slots_[index].remaining; }

  // The desktop's "IndicatorArray", bound once the interface scripts ran.
  static void SetArray(TIndicator* indicator);
  static TIndicator* Array();  // nil while unbound or released

 protected:
  ~TIndicator() override = default;

  struct TSlot {
    uint32_t node = 0;  // handle of the light
    int32_t autoOffTime = 0;
    int32_t remaining = 0;
  };

  void bindOnNeed();
  void setAll(bool on);

  bool testMode_ = false;
  uint8_t testIndex_ = 0;
  uint8_t previousTestIndex_ = kCount - 1;
  int32_t testTime_ = 0;
  bool holdAll_ = false;
  bool bound_ = false;
  std::array<TSlot, kCount> slots_{};
  uint8_t activeIndex_ = 0;
};

void IE_RegisterHudIndicatorClasses();
