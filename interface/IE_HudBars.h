// HUD bars and readouts: a two-part bar filled by a value (from a ship's
// statistic or its whole condition), and labels showing an object's speed,
// its distance to the player's ship, how many aim at it, one of its
// statistics and the player's kill count. Also the HUD's shared look-ups.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

class TBaseGameObject;
class TBaseRenderUnit;
class TGameObject;
class TGameObjectParam;

// --- shared by the HUD units

// The player's ship's render unit; nil without a ship or unit (death, a
// location loading).
TBaseRenderUnit* HudPlayerShipUnit();
// max(0, GetHexRange (object unit, player ship unit)); GetHexRange's
// "unknown" 999999999 without either unit, so what follows it hides.
int32_t HudPlayerDistance(IEngineObject* object);
// cur / max of a statistic; 0 when max <= 0 or without one.
float HudParamFraction(TGameObjectParam* param);
// The object's child value as text ("list_icon", "name"); "" without it.
std::string HudObjectText(TBaseGameObject* object, const std::string& child);
// The child of `parent` named `name` as a T. A missing one is the look-up's
// level-1 fault; one of another class counts as missing, reported at level 1
// naming `context` and the class expected.
template <typename T>
T* HudChild(TSimpleNode* parent, const std::string& name, const char* context, const char* className);
void ReportHudWrongClass(const char* context, const std::string& name, const char* className);

template <typename T>
T* HudChild(TSimpleNode* parent, const std::string& name, const char* context, const char* className) {
  uint8_t fault = 0;
  TSimpleNode* node = parent ? parent->ChildByName(fault, name, true) : nullptr;
  if (!node) return nullptr;
  T* typed = dynamic_cast<T*>(node);
  if (!typed) ReportHudWrongClass(context, name, className);
  return typed;
}

enum TBarType : uint8_t {
  BT_LEFTRIGHT = 0,
  BT_RIGHTLEFT = 1,
  BT_UPDOWN = 2,
  BT_DOWNUP = 3,
};

// "Bar_1" fills BARVALUE of the bar from the BARTYPE's start, "Bar_2" the
// rest; both take the colour pair of the value's band (_100 above 0.5, _50
// above 0.25, else _25).
class TActiveHelperBar : public TMegaButton {
 public:
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void Tick(int32_t ms) override;  // the parent's tick does not run

  virtual void UpdateValue() {}  // at the start of each tick
  float GetBarValue() const { return barValue_; }
  void SetBarValue(float value) { barValue_ = value; }
  uint8_t GetBarType() const { return barType_; }

 protected:
  ~TActiveHelperBar() override = default;

  // The property fault these bars report and go on after.
  bool reportFault(const char* className, const std::string& name, const std::string& value);
  void layOut();

  uint8_t barType_ = BT_LEFTRIGHT;
  float barValue_ = 0.0f;
  uint32_t color1_[3] = {0, 0, 0};  // _100, _50, _25
  uint32_t color2_[3] = {0, 0, 0};
  // Bound on first need; a missing part is reported once and the layout skipped.
  bool partsLooked_ = false;
  uint32_t bar1_ = 0;  // handles
  uint32_t bar2_ = 0;
};

// BARVALUE := "cur" / "max" of the ship's statistic PARAMID.
class TAHObjParamBar : public TActiveHelperBar {
 public:
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  void UpdateValue() override;

 protected:
  ~TAHObjParamBar() override = default;

  void bindParam();  // once both the handle and PARAMID are known

  std::string paramId_;
  std::string pendingHandle_;
};

// BARVALUE := the ship's shield, armour and hull together; a drop flashes
// the parent's third child, steadily while the shield is low.
class TAHObjComplexParamBar : public TActiveHelperBar {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;  // OBJPOINTER: a ship
  void UpdateValue() override;
  bool IsCritical() const { return critical_; }

 protected:
  ~TAHObjComplexParamBar() override = default;

  float previousValue_ = -1.0f;
  bool critical_ = true;
};

class TAHSpeed : public TMegaButton {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;
  void Tick(int32_t ms) override;  // TEXT := the rounded speed of the object's physics unit

 protected:
  ~TAHSpeed() override = default;
};

class TAHRange : public TMegaButton {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;
  void Tick(int32_t ms) override;  // TEXT := the object's distance to the player's ship
  uint32_t GetSecondObject() const { return secondObject_; }

 protected:
  ~TAHRange() override = default;

  uint32_t secondObject_ = 0;  // OBJPOINTER2's handle: stored, not shown
};

// TEXT := the distance, or "GameObj=nil".
class TDistanceNode : public TLabelNode {
 public:
  TDistanceNode();
  void Tick(int32_t ms) override;

 protected:
  ~TDistanceNode() override = default;
};

// TEXT := how many of the object's "targeted" entries hold an object; "" for none.
class TTargetedCounterNode : public TLabelNode {
 public:
  TTargetedCounterNode();
  void Tick(int32_t ms) override;

 protected:
  ~TTargetedCounterNode() override = default;
};

enum TVisualMode : uint8_t {
  VM_DIGIT = 0,
  VM_PERCENT = 1,
};

// One statistic of an object: its whole "cur" or its percent of "max".
class TGamePropertyNode : public TLabelNode {
 public:
  TGamePropertyNode();
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  void Tick(int32_t ms) override;
  TGameObjectParam* GetParam() const;

 protected:
  ~TGamePropertyNode() override = default;

  void bindParam();

  uint8_t visualMode_ = VM_DIGIT;
  std::string paramId_;
  uint32_t object_ = 0;  // handles
  uint32_t param_ = 0;
};

// The player's kills as three digits ("007").
class TFragCounterNode : public TLabelNode {
 public:
  TFragCounterNode();
  void Tick(int32_t ms) override;

 protected:
  ~TFragCounterNode() override = default;
};

// Registers the radar, map, list, indicator, bar and readout classes.
void IE_RegisterHudReadoutClasses();
