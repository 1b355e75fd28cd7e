/*
 * Turns game state into HUD bars and label texts. Scripts hand a node its object as handle text
 * through SetProperty, which resolves and binds it; each Tick then reads the bound object again
 * and refreshes the display. The bars share one path: the base class's Tick calls the virtual
 * UpdateValue for the value, then lays out two image parts from it. Labels are rewritten only when
 * their text differs. The functions at the top supply the player's ship, distances and fractions
 * to these nodes, and the registration at the end makes the classes known to the class manager.
 */
#include "interface/IE_HudBars.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Statistics.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLists.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_Tools.h"
#include "physics/PE_AIUnit.h"
#include "render/RE_BaseRenderUnit.h"

// --- shared by the HUD units

TBaseRenderUnit* HudPlayerShipUnit() {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  return ship ? ship->GetBRU() : nullptr;
}

int32_t HudPlayerDistance(IEngineObject* object) {
  TBaseRenderUnit* unit = GetBRUOf(object ? object->GetSelf() : nullptr);
  TBaseRenderUnit* ship = HudPlayerShipUnit();
  // Without a ship nothing is near; asking GetHexRange would log each tick.
  if (!unit || !ship) return kHexRangeUnknown;
  // A negative range is shown as 0.
  return std::max(0, GetHexRange(unit, ship));
}

// The result is not limited to 1: "cur" 150 of "max" 100 gives 1.5. The bar's layout clamps it,
// while a percent label shows it as it is.
float HudParamFraction(TGameObjectParam* param) {
  if (!param) return 0.0f;
  const float max = param->Max()->singleValue();
  return max > 0.0f ? param->Cur()->singleValue() / max : 0.0f;
}

std::string HudObjectText(TBaseGameObject* object, const std::string& child) {
  TBaseGameObject* value = object ? object->FindChild(child) : nullptr;
  return value ? value->stringValue() : std::string();
}

void ReportHudWrongClass(const char* context, const std::string& name, const char* className) {
  // Needs gTiTools to exist, as it is used without a test.
  gTiTools->Fault(std::string(context) + " fault: control " + name + " is no " + className, 1);
}

namespace {

// The label shows the text; laid out again only when it changed.
void showText(TLabelNode* label, const std::string& text) {
  if (label->GetText() != text) label->SetText(text);
}

// Goes through the object's "param" child to the named statistic. A null ship, a missing child or
// a child of another class all give nullptr, so callers need only one test.
TGameObjectParam* shipParam(TGameObject* ship, const std::string& name) {
  TBaseGameObject* params = ship ? ship->FindChild("param") : nullptr;
  return params ? dynamic_cast<TGameObjectParam*>(params->FindChild(name)) : nullptr;
}

// In the order of TBarType: the index found here is stored as the bar's type, and GetProperty
// reads the name back by it.
const char* const kBarTypes[] = {"LEFTRIGHT", "RIGHTLEFT", "UPDOWN", "DOWNUP"};
// Indexed by the band that layOut picks, so the order must stay from high to low.
const char* const kColorKeys1[] = {"DCOLOR1_100", "DCOLOR1_50", "DCOLOR1_25"};
const char* const kColorKeys2[] = {"DCOLOR2_100", "DCOLOR2_50", "DCOLOR2_25"};

// Hexadecimal digits without "$", read as an integer.
uint32_t barColor(const std::string& value) {
  // The "$" makes the text read as hexadecimal: "FF" gives 255. An exception from the conversion
  // is caught in SetProperty and becomes a property fault.
  return static_cast<uint32_t>(PropertyInt("$" + value));
}

// The image's size is set along with the node's, so both follow the value together.
void placePart(TImageNode* part, int32_t left, int32_t top, int32_t width, int32_t height, uint32_t color) {
  part->SetLeft(left);
  part->SetTop(top);
  part->SetWidth(width);
  part->SetHeight(height);
  part->SetImageWidth(width);
  part->SetImageHeight(height);
  part->SetImageColor(color);
  part->SetColor(color);
}

}  // namespace

// --- TActiveHelperBar

void TActiveHelperBar::CopyTo(TSimpleNode* destination) {
  TMegaButton::CopyTo(destination);
  auto* copy = dynamic_cast<TActiveHelperBar*>(destination);
  if (!copy) return;
  copy->barValue_ = barValue_;
  copy->barType_ = barType_;
  std::copy(std::begin(color1_), std::end(color1_), copy->color1_);
  std::copy(std::begin(color2_), std::end(color2_), copy->color2_);
}

// Returns false in every case, so a caller can report and fail in one statement.
bool TActiveHelperBar::reportFault(const char* className, const std::string& name, const std::string& value) {
  ReportError(std::string(className) + ".SetProperty fault: property - " + name + ", value - " + value, "m");
  return false;
}

bool TActiveHelperBar::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  try {
    if (key == "BARVALUE") {
      barValue_ = PropertySingle(value);
      return true;
    }
    if (key == "BARTYPE") {
      const std::string type = UpperCase(value);
      for (uint8_t i = 0; i < 4; ++i)
        if (type == kBarTypes[i]) {
          barType_ = i;
          return true;
        }
      // An unknown type leaves the present one in place.
      return reportFault("TActiveHelperBar", name, value);
    }
    for (int i = 0; i < 3; ++i) {
      if (key == kColorKeys1[i]) {
        color1_[i] = barColor(value);
        return true;
      }
      if (key == kColorKeys2[i]) {
        color2_[i] = barColor(value);
        return true;
      }
    }
  } catch (const std::exception&) {
    // The conversion throws before the assignment, so the old value or colour stays.
    return reportFault("TActiveHelperBar", name, value);
  }
  return TMegaButton::SetProperty(name, value);
}

bool TActiveHelperBar::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "BARVALUE") {
    value = FloatToTextDot(barValue_);
    return true;
  }
  if (key == "BARTYPE") {
    value = kBarTypes[barType_];
    return true;
  }
  return TMegaButton::GetProperty(name, value);
}

void TActiveHelperBar::Tick(int32_t) {
  if (!partsLooked_) {
    // Set before the look-ups, so a missing part is not searched for, and reported, again at each
    // tick.
    partsLooked_ = true;
    auto* bar1 = HudChild<TImageNode>(this, "Bar_1", "TActiveHelperBar", "TImageNode");
    auto* bar2 = HudChild<TImageNode>(this, "Bar_2", "TActiveHelperBar", "TImageNode");
    bar1_ = bar1 ? bar1->Handle() : 0;
    bar2_ = bar2 ? bar2->Handle() : 0;
  }
  // Must come before the layout, which would otherwise draw the value of the tick before.
  UpdateValue();
  layOut();
}

void TActiveHelperBar::layOut() {
  auto* bar1 = HandleTo<TImageNode>(bar1_);
  auto* bar2 = HandleTo<TImageNode>(bar2_);
  // Also covers parts deleted after they were found, since the handles are resolved at each
  // layout.
  if (!bar1 || !bar2) return;
  // A value outside 0..1 (a statistic above its maximum) fills the bar, or nothing.
  const float v = std::clamp(barValue_, 0.0f, 1.0f);
  // The limits are exclusive: exactly 0.5 is in the middle band and exactly 0.25 in the lowest.
  const int band = v > 0.5f ? 0 : (v > 0.25f ? 1 : 2);
  const float w = static_cast<float>(width_);
  const float h = static_cast<float>(height_);
  switch (barType_) {
    // Fills from the right edge: width 200 at 0.25 puts "Bar_1" at left 150 with width 50, and
    // "Bar_2" at left 0 with width 150.
    case BT_RIGHTLEFT: {
      const int32_t filled = SaturatedTrunc(w * v);
      placePart(bar1, width_ - filled, 0, filled, height_, color1_[band]);
      placePart(bar2, 0, 0, SaturatedTrunc((1.0f - v) * w), height_, color2_[band]);
      break;
    }
    // Fills from the top: height 40 at 0.75 gives "Bar_1" the upper 30, and "Bar_2" starts at 30
    // with height 10.
    case BT_UPDOWN: {
      const int32_t filled = SaturatedTrunc(h * v);
      placePart(bar1, 0, 0, width_, filled, color1_[band]);
      placePart(bar2, 0, filled, width_, SaturatedTrunc((1.0f - v) * h), color2_[band]);
      break;
    }
    // Fills from the bottom: height 40 at 0.75 puts "Bar_1" at top 10 with height 30, and "Bar_2"
    // above it with height 10.
    case BT_DOWNUP: {
      const int32_t filled = SaturatedTrunc(h * v);
      placePart(bar1, 0, height_ - filled, width_, filled, color1_[band]);
      placePart(bar2, 0, 0, width_, SaturatedTrunc((1.0f - v) * h), color2_[band]);
      break;
    }
    // BT_LEFTRIGHT: "Bar_2" starts where "Bar_1" ends.
    default: {
      const int32_t filled = SaturatedTrunc(w * v);
      placePart(bar1, 0, 0, filled, height_, color1_[band]);
      placePart(bar2, filled, 0, SaturatedTrunc((1.0f - v) * w), height_, color2_[band]);
      break;
    }
  }
}

// --- TAHObjParamBar

void TAHObjParamBar::CopyTo(TSimpleNode* destination) {
  TActiveHelperBar::CopyTo(destination);
  auto* copy = dynamic_cast<TAHObjParamBar*>(destination);
  if (!copy) return;
  copy->paramId_ = paramId_;
  // A handle still waiting for its PARAMID goes along, so the copy can bind once it is given one.
  copy->pendingHandle_ = pendingHandle_;
}

bool TAHObjParamBar::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "PARAMID")
    paramId_ = value;
  else if (key == "OBJPOINTER")
    pendingHandle_ = value;
  else
    return TActiveHelperBar::SetProperty(name, value);
  // Tried after either property, so scripts may set them in any order. The result is true even
  // when binding fails; bindParam reports a missing statistic itself.
  bindParam();
  return true;
}

void TAHObjParamBar::bindParam() {
  if (paramId_.empty() || pendingHandle_.empty()) return;
  const std::string handle = pendingHandle_;
  // The handle is used up by one attempt, whether or not it succeeds. Setting another PARAMID
  // afterwards changes nothing until OBJPOINTER is set again.
  pendingHandle_.clear();
  TBaseGameObject* object = GameObjectFromHandleText(handle, "TAHObjParamBar.SetProperty");
  if (!object) return;
  // An object that is no TGameObject becomes nullptr here and ends in the same fault as a missing
  // statistic.
  auto* ship = dynamic_cast<TGameObject*>(object);
  TGameObjectParam* param = shipParam(ship, paramId_);
  if (!param) {
    reportFault("TAHObjParamBar", "PARAMID", paramId_);
    return;
  }
  Bind(param);
}

void TAHObjParamBar::UpdateValue() {
  // Without a live statistic the bar keeps its last value, or the BARVALUE a script gave it.
  if (auto* param = dynamic_cast<TGameObjectParam*>(bound_ ? bound_->GetSelf() : nullptr))
    barValue_ = HudParamFraction(param);
}

// --- TAHObjComplexParamBar

bool TAHObjComplexParamBar::SetProperty(const std::string& name, const std::string& value) {
  if (UpperCase(name) != "OBJPOINTER") return TActiveHelperBar::SetProperty(name, value);
  TBaseGameObject* object = GameObjectFromHandleText(value, "TAHObjComplexParamBar.SetProperty");
  if (!object) return false;
  auto* ship = dynamic_cast<TGameObject*>(object);
  if (!ship) return reportFault("TAHObjComplexParamBar", name, value);
  Bind(ship);
  return true;
}

// Sums the current values and the maxima before dividing, so a statistic weighs by its maximum.
// Shield 50 of 100, armor 100 of 100 and durability 150 of 200 make 300 / 400 = 0.75. A statistic
// the ship lacks adds to neither sum.
void TAHObjComplexParamBar::UpdateValue() {
  auto* ship = dynamic_cast<TGameObject*>(bound_ ? bound_->GetSelf() : nullptr);
  if (!ship) return;
  float cur = 0.0f;
  float max = 0.0f;
  for (const char* name : {"shield", "armor", "durability"})
    if (TGameObjectParam* param = shipParam(ship, name)) {
      cur += param->Cur()->singleValue();
      max += param->Max()->singleValue();
    }
  const float v = max > 0.0f ? cur / max : 0.0f;
  barValue_ = v;
  // The shield against the hull's maximum, as the warning has always read it.
  TGameObjectParam* shield = shipParam(ship, "shield");
  TGameObjectParam* durability = shipParam(ship, "durability");
  const float durabilityMax = durability ? durability->Max()->singleValue() : 0.0f;
  const float shieldCur = shield ? shield->Cur()->singleValue() : 0.0f;
  // With a hull maximum of 200, a shield of 50 gives 0.25 and is critical, while 80 gives 0.4 and
  // is not. Without a hull maximum the ratio counts as 0, which is critical.
  critical_ = (durabilityMax > 0.0f ? shieldCur / durabilityMax : 0.0f) <= 0.3f;
  TSimpleNode* parent = GetParent();
  // The value before the first update is -1, so that update can never count as a drop. The flash
  // node is found by position, so the parent must have exactly three children with the TFlashNode
  // last.
  if (v != previousValue_ && v < previousValue_ && parent && parent->GetChildCount() == 3) {
    if (auto* flash = dynamic_cast<TFlashNode*>(parent->GetChild(2))) {
      if (critical_) {
        flash->SetProperty("FLASHFREQUENCY", "300");
        flash->SetFlash(true);
      } else {
        flash->SetProperty("FLASHFREQUENCY", "100");
        flash->StartFlash();
      }
    }
  }
  // Stored on a rise too, so the next drop is measured from the latest value and not from the
  // highest.
  previousValue_ = v;
}

// --- TAHSpeed

bool TAHSpeed::SetProperty(const std::string& name, const std::string& value) {
  if (UpperCase(name) != "OBJPOINTER") return TMegaButton::SetProperty(name, value);
  TEngineObject* object = EngineObjectFromHandleText(value, "TAHSpeed.SetProperty");
  // On failure the object bound earlier stays bound.
  if (!object) {
    ReportError("TAHSpeed.SetProperty: OBJPOINTER: (iobj as IEngineObject)=nil", "mhl");
    return false;
  }
  Bind(object);
  return true;
}

void TAHSpeed::Tick(int32_t ms) {
  TMegaButton::Tick(ms);
  TBaseRenderUnit* unit = GetBRUOf(bound_ ? bound_->GetSelf() : nullptr);
  IRenderUnitPhysics* physics = nullptr;
  // With no render unit or no physics unit the last speed stays on the label, as it does for a
  // physics unit of another class. The speed is rounded to the nearest whole number: 12.6 shows
  // 13.
  if (!unit || !unit->GetBPU(physics)) return;
  if (auto* ai = dynamic_cast<BaseAIUnitClass*>(physics))
    showText(this, IntToText(SaturatedInt(std::llround(static_cast<double>(ai->GetSpeed())))));
}

// --- TAHRange

bool TAHRange::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  if (key != "OBJPOINTER" && key != "OBJPOINTER2") return TMegaButton::SetProperty(name, value);
  TEngineObject* object = EngineObjectFromHandleText(value, "TAHRange.SetProperty");
  if (!object) {
    ReportError("TAHRange.SetProperty: " + key + ": (iobj as IEngineObject)=nil", "mhl");
    return false;
  }
  // Only OBJPOINTER changes the object whose distance is shown.
  if (key == "OBJPOINTER")
    Bind(object);
  else
    secondObject_ = object->Handle();
  return true;
}

void TAHRange::Tick(int32_t ms) {
  TMegaButton::Tick(ms);
  // Unbound, the label keeps its text. Bound but without a player ship it shows the "unknown"
  // range as a number.
  if (bound_) showText(this, IntToText(HudPlayerDistance(bound_)));
}

// --- TDistanceNode

TDistanceNode::TDistanceNode() {
  ticked_ = true;
  enabled_ = false;
}

void TDistanceNode::Tick(int32_t ms) {
  TLabelNode::Tick(ms);
  showText(this, bound_ ? IntToText(HudPlayerDistance(bound_)) : std::string("GameObj=nil"));
}

// --- TTargetedCounterNode

TTargetedCounterNode::TTargetedCounterNode() {
  enabled_ = false;
}

void TTargetedCounterNode::Tick(int32_t ms) {
  TLabelNode::Tick(ms);
  auto* object = dynamic_cast<TBaseGameObject*>(bound_ ? bound_->GetSelf() : nullptr);
  // When the object is gone the last count stays, whereas an object without a "targeted" list
  // counts as 0 and clears the text.
  if (!object) return;
  auto* targeted = dynamic_cast<TSmartList*>(object->FindChild("targeted"));
  int32_t count = 0;
  int32_t cursor = 0;
  TEngineObject* aiming = nullptr;
  if (targeted) targeted->IterStart(cursor);
  // Entries can be empty, so those are stepped over and only entries with an object are counted.
  // IterStart must have set the cursor first.
  while (targeted && targeted->IterNextObject(cursor, aiming))
    if (aiming) ++count;
  showText(this, count > 0 ? IntToText(count) : std::string());
}

// --- TGamePropertyNode

TGamePropertyNode::TGamePropertyNode() {
  ticked_ = true;
  enabled_ = false;
}

void TGamePropertyNode::CopyTo(TSimpleNode* destination) {
  TLabelNode::CopyTo(destination);
  auto* copy = dynamic_cast<TGamePropertyNode*>(destination);
  if (!copy) return;
  copy->paramId_ = paramId_;
  copy->visualMode_ = visualMode_;
}

bool TGamePropertyNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  // Returning false from the lambda marks the key as not this class's own, and it then goes to the
  // label's SetProperty. An exception is a failure of an own key and is not passed on.
  const TPropertyOutcome outcome = GuardSetProperty("TGamePropertyNode", key, value, [&] {
    if (key == "VISUALMODE") {
      const std::string mode = UpperCase(value);
      if (mode == "DIGIT")
        visualMode_ = VM_DIGIT;
      else if (mode == "PERCENT")
        visualMode_ = VM_PERCENT;
      else
        throw TPropertyError("no visual mode");
      return true;
    }
    if (key == "PARAMID") {
      paramId_ = value;
    } else if (key == "OBJPOINTER") {
      TBaseGameObject* object = GameObjectFromHandleText(value, "TGamePropertyNode.SetProperty");
      // The object's handle is kept, unlike in TAHObjParamBar, so a later PARAMID alone rebinds to
      // another statistic of the same object.
      object_ = object ? object->Handle() : 0;
    } else {
      return false;
    }
    bindParam();
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TLabelNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TGamePropertyNode::bindParam() {
  auto* object = HandleTo<TBaseGameObject>(object_);
  if (paramId_.empty() || !object) return;
  TBaseGameObject* params = object->FindChild("param");
  auto* param = params ? dynamic_cast<TGameObjectParam*>(params->FindChild(paramId_)) : nullptr;
  // A statistic that is not found stores 0, and the label then shows "ParamObj=nil".
  param_ = param ? param->Handle() : 0;
}

TGameObjectParam* TGamePropertyNode::GetParam() const {
  return HandleTo<TGameObjectParam>(param_);
}

void TGamePropertyNode::Tick(int32_t ms) {
  TLabelNode::Tick(ms);
  TGameObjectParam* param = GetParam();
  if (!param) {
    showText(this, "ParamObj=nil");
    return;
  }
  // Both modes cut off the fraction: 37 of 80 is 46.25 and shows "46%", and a "cur" of 12.9 shows
  // "12". In digit mode a negative value shows as 0.
  if (visualMode_ == VM_PERCENT)
    showText(this, IntToText(SaturatedTrunc(HudParamFraction(param) * 100.0)) + "%");
  else
    showText(this, IntToText(SaturatedTrunc(std::max(param->Cur()->singleValue(), 0.0f))));
}

// --- TFragCounterNode

TFragCounterNode::TFragCounterNode() {
  ticked_ = true;
  enabled_ = false;
}

void TFragCounterNode::Tick(int32_t ms) {
  TLabelNode::Tick(ms);
  TGameStatistics* statistics = gPlayer ? gPlayer->Statistics() : nullptr;
  TGameObjectIntParam* counter = statistics ? statistics->Counter("destroyedEnemyCounter") : nullptr;
  const int64_t count = counter ? counter->Value() : 0;
  // Adding 1000 supplies the leading zeros, and the copy takes three characters from the second: 7
  // becomes "1007" and shows "007". Without a player, statistics or counter the text is "000".
  showText(this, CopyStr(IntToText(count + 1000), 2, 3));
}

// Needs gClassManager to exist. The indicator, radar, map and list units are registered from here
// too, so start-up needs just this one call for them.
void IE_RegisterHudReadoutClasses() {
  gClassManager->RegisterClass<TActiveHelperBar>("TActiveHelperBar");
  gClassManager->RegisterClass<TAHObjParamBar>("TAHObjParamBar");
  gClassManager->RegisterClass<TAHObjComplexParamBar>("TAHObjComplexParamBar");
  gClassManager->RegisterClass<TAHSpeed>("TAHSpeed");
  gClassManager->RegisterClass<TAHRange>("TAHRange");
  gClassManager->RegisterClass<TDistanceNode>("TDistanceNode");
  gClassManager->RegisterClass<TTargetedCounterNode>("TTargetedCounterNode");
  gClassManager->RegisterClass<TGamePropertyNode>("TGamePropertyNode");
  gClassManager->RegisterClass<TFragCounterNode>("TFragCounterNode");
  IE_RegisterHudIndicatorClasses();
  IE_RegisterHudRadarClasses();
  IE_RegisterHudMapClasses();
  IE_RegisterHudListClasses();
}
