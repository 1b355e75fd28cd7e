// Variators: invisible nodes that drive one numeric or colour setting of
// another node (or the game camera's field of view) from BEGINVALUE to
// ENDVALUE over TIME, shaped by a timing function, repeated, reversed and
// chained; and the group node that starts and stops its child variators.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_SensNode.h"

enum TVarFunction : uint8_t {
  VF_EXTERNAL = 0,  // the Lua expression EXTFUNC in vpr
  VF_LINE = 1,
  VF_SQR = 2,
  VF_SQRT = 3,
  VF_SIN = 4,  // a full period per cycle
  VF_LAMBDA = 5,
};

class TVariator : public TScriptNode {
 public:
  TVariator();
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void ExeMethod(const std::string& command) override;  // "STARTVAR", "STOPVAR"
  void Tick(int32_t ms) override;                       // only while TICKED: delay, then the phase

  // Computes the value for the current phase and drives the target; the
  // base only computes.
  virtual float Apply();

  void Start();  // from the beginning, running as long as it is TICKED
  void Stop();
  // Pausing a running variator freezes it where it is; resuming continues.
  void SetPause(bool pause);
  bool GetPaused() const { return paused_; }
  float Evaluate(float t);  // the timing function
  float GetPhase() const { return t_; }
  // The target by name from the root; a node this class cannot drive is a
  // fault like a missing one.
  void SetControlName(const std::string& name);
  void SetNextVarName(const std::string& name);  // a sibling variator
  void SetFunctionName(const std::string& name);
  TSimpleNode* GetControl() const;
  TVariator* GetNextVar() const;

 protected:
  ~TVariator() override = default;

  // Whether the class can drive this node.
  virtual bool CanDrive(TSimpleNode* node) { return node != nullptr; }
  // BEGINVALUE and ENDVALUE as the class reads them (colours: hexadecimal).
  virtual int32_t readValue(const std::string& text);
  virtual std::string valueText(int32_t value) const;
  // The class named in property faults: the colour variators' own reading.
  virtual const char* className() const { return "TVariator"; }

  template <typename T>
  T* target() const {
    return dynamic_cast<T*>(GetControl());
  }

  bool forward_ = true;
  int32_t cyclesLeft_ = 0;
  int32_t delayLeft_ = 0;
  int32_t timeLeft_ = 0;
  float t_ = 0.0f;
  int32_t time_ = 1000;
  int32_t activationTime_ = 0;
  uint8_t function_ = VF_LINE;
  std::string extFunc_;
  int32_t repeat_ = 1;  // 0: endless
  bool reverse_ = false;
  std::string onVarComplete_;
  uint32_t nextVar_ = 0;  // handles: the nodes may go while the variator stays
  bool paused_ = false;
  uint32_t control_ = 0;
  int32_t beginValue_ = 0;
  int32_t endValue_ = 100;
};

// The classes that drive a rectangle, an opacity, an angle or an image
// placement with the computed value.
#define VESK_VARIATOR(Name)                    \
  class Name : public TVariator {              \
   public:                                     \
    float Apply() override;                    \
                                               \
   protected:                                  \
    ~Name() override = default;                \
    bool CanDrive(TSimpleNode* node) override; \
  };
VESK_VARIATOR(TVarTop)
VESK_VARIATOR(TVarLeft)
VESK_VARIATOR(TVarWidth)
VESK_VARIATOR(TVarHeight)
VESK_VARIATOR(TVarOpacity)  // value / 100
VESK_VARIATOR(TVarAngle)    // value / 1000 radians
VESK_VARIATOR(TVarImageTop)
VESK_VARIATOR(TVarImageLeft)
VESK_VARIATOR(TVarImageWidth)
VESK_VARIATOR(TVarImageHeight)
VESK_VARIATOR(TVarFontSize)
#undef VESK_VARIATOR

// Its own target: drives the game camera's field of view in degrees.
class TVarFOV : public TVariator {
 public:
  TVarFOV();
  float Apply() override;

 protected:
  ~TVarFOV() override = default;
};

// Colours channel by channel; BEGINVALUE and ENDVALUE are hexadecimal ARGB
// (six digits: alpha 0). Drives a polygon's fill.
class TVarColor : public TVariator {
 public:
  float Apply() override;
  uint32_t Interpolate(float t);  // t through the timing function

 protected:
  ~TVarColor() override = default;
  virtual void applyColor(uint32_t argb);
  bool CanDrive(TSimpleNode* node) override;
  int32_t readValue(const std::string& text) override;
  std::string valueText(int32_t value) const override;
  const char* className() const override { return "TVarColor"; }
};

#define VESK_COLOR_VARIATOR(Name)              \
  class Name : public TVarColor {              \
   protected:                                  \
    ~Name() override = default;                \
    void applyColor(uint32_t argb) override;   \
    bool CanDrive(TSimpleNode* node) override; \
  };
VESK_COLOR_VARIATOR(TVarFrameColor)
VESK_COLOR_VARIATOR(TVarImageColor)
VESK_COLOR_VARIATOR(TVarTextColor)
#undef VESK_COLOR_VARIATOR

// A group: "STARTVAR" and "STOPVAR" reach every child variator.
class TVarNode : public TScriptNode {
 public:
  void ExeMethod(const std::string& command) override;

 protected:
  ~TVarNode() override = default;
};

void IE_RegisterVariatorClasses();
