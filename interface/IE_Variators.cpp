/*
 * Animates properties of interface nodes: a variator moves a value from a begin to an end over a
 * set time and writes it to the node it drives. Start loads the counters; each Tick then turns the
 * time left into a position t_ from 0 to 1 and calls Apply, which shapes it with Evaluate and
 * hands the result to the target. When the last cycle ends, a Lua text may run and the next
 * variator may start. The derived classes differ mainly in which node they accept and which setter
 * they call, and TVarNode starts or stops its child variators together.
 */
#include "interface/IE_Variators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "camera/CE_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_Tools.h"

namespace {

// The order must match the VF_ constants: SetFunctionName stores the index found here, Evaluate
// switches on it, and GetProperty turns it back into a name.
constexpr const char* kFunctionNames[] = {"EXTERNAL", "LINE", "SQR", "SQRT", "SIN", "LAMBDA"};

// Level 2 ends the program, so a wrong name in a variator's description is fatal. Without the
// tools object the same kind of report goes out with no tree dump.
void variatorFault(const std::string& text) {
  if (gTiTools)
    gTiTools->Fault(text, 2);
  else
    ReportError(text, "mh");
}

void runLua(const std::string& text) {
  if (gLuaMachine) gLuaMachine->RunCommand(text);
}

// Mixes each of the four bytes on its own. Halfway from 00 to FF is 127.5, which rounds to 128.
// The clamp is needed because SIN and external functions can give a k outside 0 to 1, and an
// overflowing byte would spill into its neighbour.
uint32_t lerpColor(uint32_t from, uint32_t to, float k) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF);
    const float b = static_cast<float>((to >> shift) & 0xFF);
    const float channel = std::clamp(a + (b - a) * k, 0.0f, 255.0f);
    result |= static_cast<uint32_t>(std::lround(channel)) << shift;
  }
  return result;
}

}  // namespace

// A variator draws nothing and stays idle until Start turns its ticking on.
TVariator::TVariator() {
  visible_ = false;
  enabled_ = false;
  focused_ = false;
  ticked_ = false;
}

// The target is kept as a handle and looked up at each use, so the variator does not own it; 0
// means none has been set.
TSimpleNode* TVariator::GetControl() const {
  return control_ ? HandleTo<TSimpleNode>(control_) : nullptr;
}

TVariator* TVariator::GetNextVar() const {
  return nextVar_ ? HandleTo<TVariator>(nextVar_) : nullptr;
}

// Searches the whole tree from the root. CanDrive then refuses a node of a class this variator
// cannot write to, with the same message as for a missing one.
void TVariator::SetControlName(const std::string& name) {
  TSimpleNode* node = FindFromRoot(name, false);
  if (!node || !CanDrive(node)) {
    variatorFault("TVariator.SetControlName fault: control not found - " + name + ", variation name - " + GetName());
    return;
  }
  control_ = node->Handle();
}

// Looks only under this variator's parent, so the parent must be set and the next variator must
// already be there when this property is read.
void TVariator::SetNextVarName(const std::string& name) {
  uint8_t fault = 0;
  TSimpleNode* parent = GetParent();
  auto* next = parent ? dynamic_cast<TVariator*>(parent->ChildByName(fault, name, false)) : nullptr;
  if (!next) {
    variatorFault("TVariator.SetNextVarName fault: unknow variation name - " + name + ", variation name - " +
                  GetName());
    return;
  }
  nextVar_ = next->Handle();
}

void TVariator::SetFunctionName(const std::string& name) {
  const std::string upper = UpperCase(name);
  for (uint8_t i = 0; i < std::size(kFunctionNames); ++i) {
    if (upper == kFunctionNames[i]) {
      function_ = i;
      return;
    }
  }
  variatorFault("TVariator.SetFunctionName fault: unknow fuinction name - " + name + ", variation name - " + GetName());
}

// Begin and end values pass through this and valueText in both directions, so TVarColor can
// override the pair to use colour texts while the storage stays an int.
int32_t TVariator::readValue(const std::string& text) {
  return PropertyInt(text);
}

std::string TVariator::valueText(int32_t value) const {
  return IntToText(value);
}

bool TVariator::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty(className(), key, value, [&] {
    if (key == "CONTROL")
      SetControlName(value);
    else if (key == "BEGINVALUE")
      beginValue_ = readValue(value);
    else if (key == "ENDVALUE")
      endValue_ = readValue(value);
    else if (key == "TIME")
      time_ = PropertyInt(value);
    else if (key == "ACTIVATIONTIME")
      activationTime_ = PropertyInt(value);
    else if (key == "FUNCTION")
      SetFunctionName(value);
    else if (key == "EXTFUNC")
      extFunc_ = value;
    else if (key == "REPEAT")
      repeat_ = PropertyInt(value);
    else if (key == "REVERSE")
      reverse_ = PropertyBool(value);
    else if (key == "NEXTVAR")
      SetNextVarName(value);
    else if (key == "ONVARCOMPLETE")
      onVarComplete_ = value;
    else if (key == "PAUSE")
      SetPause(PropertyInt(value) != 0);
    else
      return false;
    return true;
  });
  // A key not handled here goes on to the base class under the name as it was given, not in upper
  // case.
  if (outcome == TPropertyOutcome::NotOwn) return TScriptNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TVariator::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty(className(), key, value, [&] {
    if (key == "CONTROL") {
      TSimpleNode* control = GetControl();
      value = control ? control->GetName() : std::string();
    } else if (key == "BEGINVALUE") {
      value = valueText(beginValue_);
    } else if (key == "ENDVALUE") {
      value = valueText(endValue_);
    } else if (key == "TIME") {
      value = IntToText(time_);
    } else if (key == "ACTIVATIONTIME") {
      value = IntToText(activationTime_);
    } else if (key == "FUNCTION") {
      value = kFunctionNames[function_];
    } else if (key == "EXTFUNC") {
      value = extFunc_;
    } else if (key == "REPEAT") {
      value = IntToText(repeat_);
    } else if (key == "REVERSE") {
      value = PropertyBoolText(reverse_);
    } else if (key == "NEXTVAR") {
      TVariator* next = GetNextVar();
      value = next ? next->GetName() : std::string();
    } else if (key == "ONVARCOMPLETE") {
      value = onVarComplete_;
    } else if (key == "PAUSE") {
      value = PropertyBoolText(paused_);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TScriptNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// Copies the settings but not the progress: the delay, time and cycles left stay the copy's own
// until it is started. The control is found again by name, so the copy drives whichever node that
// name finds from its own place.
void TVariator::CopyTo(TSimpleNode* destination) {
  TScriptNode::CopyTo(destination);
  auto* copy = dynamic_cast<TVariator*>(destination);
  if (!copy) return;
  if (TSimpleNode* control = GetControl()) copy->SetControlName(control->GetName());
  copy->beginValue_ = beginValue_;
  copy->endValue_ = endValue_;
  copy->time_ = time_;
  copy->activationTime_ = activationTime_;
  copy->function_ = function_;
  copy->extFunc_ = extFunc_;
  copy->repeat_ = repeat_;
  copy->reverse_ = reverse_;
  copy->onVarComplete_ = onVarComplete_;
  // By name, among the copy's own siblings.
  if (TVariator* next = GetNextVar()) copy->SetNextVarName(next->GetName());
  copy->SetPause(paused_);
}

// The comparison is exact, so commands must arrive in upper case.
void TVariator::ExeMethod(const std::string& command) {
  if (command == "STARTVAR")
    Start();
  else if (command == "STOPVAR")
    Stop();
  else
    TScriptNode::ExeMethod(command);
}

// Reloads every counter, so starting a running or paused variator begins it again from the first
// cycle. Nothing is written to the target until a Tick has used up the delay.
void TVariator::Start() {
  forward_ = true;
  delayLeft_ = activationTime_;
  timeLeft_ = time_;
  t_ = 0.0f;
  cyclesLeft_ = repeat_;
  paused_ = false;
  ticked_ = true;
}

// The target keeps the last value written; nothing is set back to the begin value.
void TVariator::Stop() {
  ticked_ = false;
  paused_ = false;
}

// Pausing affects only a ticking variator and resuming only a paused one, so neither can start one
// that is idle. The counters are left alone, and the run goes on where it stopped.
void TVariator::SetPause(bool pause) {
  if (pause && ticked_) {
    ticked_ = false;
    paused_ = true;
  } else if (!pause && paused_) {
    ticked_ = true;
    paused_ = false;
  }
}

void TVariator::Tick(int32_t ms) {
  TScriptNode::Tick(ms);
  // Without a target even the delay does not count down.
  if (IsReleased() || !GetControl()) return;
  if (delayLeft_ != 0) {
    // The tick that uses up the delay does nothing more, and time beyond it is lost. A delay of
    // 100 with 30 ms ticks lasts four ticks; the value first moves on the fifth. Subtracting in 64
    // bits avoids overflow.
    delayLeft_ = std::max(0, SaturatedInt(int64_t{delayLeft_} - ms));
    return;
  }
  timeLeft_ = std::max(0, SaturatedInt(int64_t{timeLeft_} - ms));
  // A cycle of no time is over at once, at its end.
  const float done = time_ > 0 ? 1.0f - static_cast<float>(timeLeft_) / static_cast<float>(time_) : 1.0f;
  // TIME can be changed during a run, so time left over from the old setting is cleared to end the
  // cycle now.
  if (time_ <= 0) timeLeft_ = 0;
  // With a TIME of 200 and 50 left, done is 0.75, so t_ is 0.75 going forward and 0.25 going back.
  t_ = forward_ ? done : 1.0f - done;
  Apply();
  // Apply has already run, so the exact end position is written before the cycle is closed.
  if (timeLeft_ != 0) return;
  // REPEAT 0 runs without end. REPEAT 3 counts 3, 2, 1 and stops at the end of the third cycle.
  // With REVERSE each direction is a cycle of its own, so there and back needs REPEAT 2.
  if (repeat_ != 0 && cyclesLeft_ <= 1) {
    // Stopped before the Lua text runs, so a text that starts this variator again is not undone.
    // The follower is read beforehand too, so a NEXTVAR set by that text does not change this
    // hand-over.
    Stop();
    TVariator* next = GetNextVar();
    if (!onVarComplete_.empty()) runLua(onVarComplete_);
    if (next) next->Start();
    return;
  }
  --cyclesLeft_;
  timeLeft_ = time_;
  if (reverse_) forward_ = !forward_;
  // Only noted here; the target sees the new cycle from the next Tick on.
  t_ = forward_ ? 0.0f : 1.0f;
}

// Shapes the position before it is used as the share between begin and end. The result need not
// stay within 0 to 1, and callers must cope with that.
float TVariator::Evaluate(float t) {
  constexpr double kPi = 3.14159265358979323846;
  switch (function_) {
    case VF_LINE:
      return t;
    case VF_SQR:
      return t * t;
    case VF_SQRT:
      return std::sqrt(t);
    case VF_SIN:
      // A full turn: 0 at the start, 1 at a quarter, 0 at half, -1 at three quarters and 0 again
      // at the end. The value swings to both sides of the begin value and finishes on it.
      return static_cast<float>(std::sin(2.0 * kPi * t));
    case VF_LAMBDA:
      // A late, steep rise: 0 at t = 0, about 0.21 at 0.5 and about 1 at t = 1, where the curve
      // has its peak.
      return static_cast<float>(3510.0 * std::pow(t, 8.163) * std::exp(-8.163 * t));
    case VF_EXTERNAL: {
      // The Lua global vpr carries the position in and the result out. With EXTFUNC "vpr*vpr" and
      // t = 0.5, the second command leaves 0.25 in it, which is read back as text.
      runLua("vpr=" + FloatToTextDot(t));
      runLua("vpr=" + extFunc_);
      const std::string text = script_GetString("vpr");
      double value = 0.0;
      if (!TryTextToFloat(text, value)) {
        // A bad expression is the script's fault: noted, the value taken as 0.
        ReportError("TVariator.Evaluate: EXTFUNC of " + GetName() + " gave no number - " + text, "");
        return 0.0f;
      }
      return static_cast<float>(value);
    }
    default:
      return t;
  }
}

// Computes the value and writes it nowhere; the derived classes call this and pass the result on.
// With begin 100, end 300, LINE and t_ = 0.25 it gives 150.
float TVariator::Apply() {
  // Begin and end may lie the whole int range apart, and an external function
  // may give any Single: the value is held within the Single's range.
  const double value = static_cast<double>(Evaluate(t_)) * (static_cast<double>(endValue_) - beginValue_) + beginValue_;
  constexpr double kLargest = std::numeric_limits<float>::max();
  // NaN is passed on as it is, since clamp needs values that can be ordered.
  return static_cast<float>(std::isnan(value) ? value : std::clamp(value, -kLargest, kLargest));
}

// Writes both overrides for one numeric variator. The Call argument is pasted in after v is
// declared, so it must use that name. The target's class is checked again at each step, and
// without a fitting target the value is only returned.
#define VESK_DRIVE(Name, Target, Call)               \
  bool Name::CanDrive(TSimpleNode* node) {           \
    return dynamic_cast<Target*>(node) != nullptr;   \
  }                                                  \
  float Name::Apply() {                              \
    const float v = TVariator::Apply();              \
    if (Target* node = target<Target>()) node->Call; \
    return v;                                        \
  }
// Pixel values lose their fraction, held within the int range. Begin and end are whole numbers, so
// opacity is given in hundredths and angle in thousandths: 50 gives an opacity of 0.5, and 1571 an
// angle of 1.571.
VESK_DRIVE(TVarTop, TRectNode, SetTop(SaturatedTrunc(v)))
VESK_DRIVE(TVarLeft, TRectNode, SetLeft(SaturatedTrunc(v)))
VESK_DRIVE(TVarWidth, TRectNode, SetWidth(SaturatedTrunc(v)))
VESK_DRIVE(TVarHeight, TRectNode, SetHeight(SaturatedTrunc(v)))
VESK_DRIVE(TVarOpacity, TOpacityNode, SetOpacity(v / 100.0f))
VESK_DRIVE(TVarAngle, TTransformNode, SetAngle(v / 1000.0f))
VESK_DRIVE(TVarImageTop, TImageNode, SetImageTop(SaturatedTrunc(v)))
VESK_DRIVE(TVarImageLeft, TImageNode, SetImageLeft(SaturatedTrunc(v)))
VESK_DRIVE(TVarImageWidth, TImageNode, SetImageWidth(SaturatedTrunc(v)))
VESK_DRIVE(TVarImageHeight, TImageNode, SetImageHeight(SaturatedTrunc(v)))
// The field alone, without laying the text out again.
VESK_DRIVE(TVarFontSize, TLabelNode, SetProperty("FONTSIZE", IntToText(SaturatedTrunc(v))))
#undef VESK_DRIVE

TVarFOV::TVarFOV() {
  // This one drives the camera, not a node. It names itself as its control because Tick stops
  // early when there is none.
  control_ = Handle();
}

float TVarFOV::Apply() {
  const float v = TVariator::Apply();
  if (gGameCamera && gGameCamera->Camera()) gGameCamera->SetFOV(v);
  return v;
}

// The "$" marks the digits as hexadecimal for PropertyInt, so descriptions give colours without
// it.
int32_t TVarColor::readValue(const std::string& text) {
  return PropertyInt("$" + text);
}

std::string TVarColor::valueText(int32_t value) const {
  return IdToHex8(static_cast<uint32_t>(value));
}

bool TVarColor::CanDrive(TSimpleNode* node) {
  return dynamic_cast<TPolygonNode*>(node) != nullptr;
}

// The stored ints are only bit patterns here: a colour with its top bit set is negative as an int,
// so both are turned to unsigned before they are taken apart.
uint32_t TVarColor::Interpolate(float t) {
  return lerpColor(static_cast<uint32_t>(beginValue_), static_cast<uint32_t>(endValue_), Evaluate(t));
}

// Does not use TVariator::Apply: treating a whole colour as one number would carry from one
// channel into the next. The colour goes to applyColor, and the returned 0 has no meaning.
float TVarColor::Apply() {
  applyColor(Interpolate(t_));
  return 0.0f;
}

void TVarColor::applyColor(uint32_t argb) {
  if (auto* node = target<TPolygonNode>()) node->SetColor(argb);
}

// Only the accepted class and the setter differ between these colour variators; the mixing stays
// in TVarColor.
#define VESK_DRIVE_COLOR(Name, Target, Call)               \
  bool Name::CanDrive(TSimpleNode* node) {                 \
    return dynamic_cast<Target*>(node) != nullptr;         \
  }                                                        \
  void Name::applyColor(uint32_t argb) {                   \
    if (Target* node = target<Target>()) node->Call(argb); \
  }
VESK_DRIVE_COLOR(TVarFrameColor, TPolygonNode, SetFrameColor)
VESK_DRIVE_COLOR(TVarImageColor, TImageNode, SetImageColor)
VESK_DRIVE_COLOR(TVarTextColor, TLabelNode, SetTextColor)
#undef VESK_DRIVE_COLOR

void TVarNode::ExeMethod(const std::string& command) {
  // A group passes start and stop to its direct children that are variators and skips the others.
  // Other commands go to the base class.
  if (command != "STARTVAR" && command != "STOPVAR") {
    TScriptNode::ExeMethod(command);
    return;
  }
  const bool start = command == "STARTVAR";
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    auto* variator = dynamic_cast<TVariator*>(GetChild(i));
    if (!variator) continue;
    if (start)
      variator->Start();
    else
      variator->Stop();
  }
  // The group's own ticking follows the command alone; it stays on after the children have
  // finished, until STOPVAR.
  ticked_ = start;
}

// The quoted names are the class names that descriptions use, so they must stay as they are.
// gClassManager must exist before this runs.
void IE_RegisterVariatorClasses() {
  gClassManager->RegisterClass<TVariator>("TVariator");
  gClassManager->RegisterClass<TVarTop>("TVarTop");
  gClassManager->RegisterClass<TVarLeft>("TVarLeft");
  gClassManager->RegisterClass<TVarWidth>("TVarWidth");
  gClassManager->RegisterClass<TVarHeight>("TVarHeight");
  gClassManager->RegisterClass<TVarOpacity>("TVarOpacity");
  gClassManager->RegisterClass<TVarAngle>("TVarAngle");
  gClassManager->RegisterClass<TVarImageTop>("TVarImageTop");
  gClassManager->RegisterClass<TVarImageLeft>("TVarImageLeft");
  gClassManager->RegisterClass<TVarImageWidth>("TVarImageWidth");
  gClassManager->RegisterClass<TVarImageHeight>("TVarImageHeight");
  gClassManager->RegisterClass<TVarColor>("TVarColor");
  gClassManager->RegisterClass<TVarFrameColor>("TVarFrameColor");
  gClassManager->RegisterClass<TVarImageColor>("TVarImageColor");
  gClassManager->RegisterClass<TVarTextColor>("TVarTextColor");
  gClassManager->RegisterClass<TVarFontSize>("TVarFontSize");
  gClassManager->RegisterClass<TVarFOV>("TVarFOV");
  gClassManager->RegisterClass<TVarNode>("TVarNode");
}
