/*
 * Builds a chain of node classes, each extending the one before: a rectangle, then opacity with
 * fading, flashing, a binding to an engine object, and rotation with scale. Tick and CopyTo run
 * the parent class's part first, while property calls try the class's own keys first and pass
 * unknown ones up. Positions are stored relative to the nearest rectangle ancestor and made
 * absolute on request; RectChanged carries the news of a change down to child rectangles. Fades
 * and flashes are countdowns driven by Tick, and both work through SetVisible, which can itself
 * end a fade, so the order in which their flags are set matters.
 */
#include "interface/IE_RectNodes.h"

#include "core/Conversions.h"
#include "core/TypeCast.h"
#include "core/ge_global.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_Tools.h"

// ---------------------------------------------------------------------------
// TRectNode

bool TRectNode::HitTest() {
  // Without a cursor nothing is hit.
  if (!gCursor) return false;
  const RECT rect = GetAbsoluteRect();
  const int32_t x = gCursor->GetX();
  const int32_t y = gCursor->GetY();
  // The right and bottom edges are outside: left 10 with width 5 covers x from 10 to 14, and a
  // rectangle of zero width is never hit.
  return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

// Only passes the notice on; no coordinates are rewritten, since children store theirs relative to
// this node. With propagate false this version does nothing.
void TRectNode::RectChanged(bool propagate) {
  if (!propagate) return;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* child = dynamic_cast<TRectNode*>(GetChild(i))) child->RectChanged(true);
}

void TRectNode::SetLeft(int32_t left) {
  // An unchanged value returns early and spares the subtree a notification; the other three
  // setters do the same.
  if (left == left_) return;
  left_ = left;
  RectChanged(true);
}

void TRectNode::SetTop(int32_t top) {
  if (top == top_) return;
  top_ = top;
  RectChanged(true);
}

void TRectNode::SetWidth(int32_t width) {
  if (width == width_) return;
  width_ = width;
  RectChanged(true);
}

void TRectNode::SetHeight(int32_t height) {
  if (height == height_) return;
  height_ = height;
  RectChanged(true);
}

RECT TRectNode::GetRect() const {
  // The sums are formed in 64 bits and then narrowed, so a large position plus a large size cannot
  // overflow int32_t.
  return {left_, top_, SaturatedInt(int64_t{left_} + width_), SaturatedInt(int64_t{top_} + height_)};
}

RECT TRectNode::GetAbsoluteRect() const {
  RECT rect = GetRect();
  // The nearest rectangle ancestor's absolute rectangle already holds the
  // ones above it; nodes of other classes in between add nothing.
  for (TSimpleNode* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent()) {
    // The recursion happens through the holder: its GetAbsoluteRect climbs further, so this loop
    // only has to find the first rectangle above.
    const TRectNode* holder = CastByType<TRectNode>(ancestor);
    if (!holder) continue;
    const RECT origin = holder->GetAbsoluteRect();
    // Both vertical edges move by the holder's left and both horizontal ones by its top. A child
    // at left 10, width 20 under a holder at absolute left 100 spans 110 to 130. The holder's size
    // plays no part, so nothing is clipped.
    rect.left = SaturatedInt(int64_t{rect.left} + origin.left);
    rect.right = SaturatedInt(int64_t{rect.right} + origin.left);
    rect.top = SaturatedInt(int64_t{rect.top} + origin.top);
    rect.bottom = SaturatedInt(int64_t{rect.bottom} + origin.top);
    break;
  }
  return rect;
}

void TRectNode::CentreAt(int32_t x, int32_t y) {
  // The halves are integer divisions: width 5 centred at x 100 gives left 98 and covers 98 to 102.
  // The fields are written directly so that one notification serves both changes. The point is in
  // the same relative coordinates as left_ and top_.
  top_ = SaturatedInt(int64_t{y} - height_ / 2);
  left_ = SaturatedInt(int64_t{x} - width_ / 2);
  RectChanged(true);
}

void TRectNode::CopyTo(TSimpleNode* destination) {
  THotKeyNode::CopyTo(destination);
  auto* copy = dynamic_cast<TRectNode*>(destination);
  // A destination that is no TRectNode keeps what the parent class copied and gets no rectangle.
  if (!copy) return;
  copy->SetLeft(left_);
  copy->SetTop(top_);
  copy->SetWidth(width_);
  copy->SetHeight(height_);
}

bool TRectNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  // Malformed text throws before the setter is called, so the old value stays. The guard reports
  // it and the result is false, without asking the parent class.
  const TPropertyOutcome outcome = GuardSetProperty("TRectNode", key, value, [&] {
    if (key == "LEFT")
      SetLeft(PropertyInt(value));
    else if (key == "TOP")
      SetTop(PropertyInt(value));
    else if (key == "WIDTH")
      SetWidth(PropertyInt(value));
    else if (key == "HEIGHT")
      SetHeight(PropertyInt(value));
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return THotKeyNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TRectNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TRectNode", key, value, [&] {
    if (key == "LEFT")
      value = IntToText(left_);
    else if (key == "TOP")
      value = IntToText(top_);
    else if (key == "WIDTH")
      value = IntToText(width_);
    else if (key == "HEIGHT")
      value = IntToText(height_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return THotKeyNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// ---------------------------------------------------------------------------
// TOpacityNode

float TOpacityNode::GetOpacity() const {
  if (opacityType_ == OT_PARENT)
    if (TSensNode* sensitive = GetParent() ? GetParent()->AsSensNode() : nullptr)
      if (const TOpacityNode* parent = sensitive->AsOpacityNode()) return parent->GetOpacity();
  return opacity_;
}

void TOpacityNode::SetOpacity(float opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  RectChanged(true);
  // Full opacity switches the node back to inheriting, and any other value makes it use its own.
  // An unchanged value has returned above and leaves the type as it was.
  opacityType_ = opacity == 1.0f ? OT_PARENT : OT_SELF;
}

// Also cuts a running fade short: the node takes its final opacity for the given visibility, and
// the completion hook of that fade runs at once.
void TOpacityNode::SetVisible(bool visible) {
  TRectNode::SetVisible(visible);
  opacity_ = visible ? 1.0f : 0.0f;
  // Code that starts or finishes a fade clears fading_ before calling this method, so that it
  // returns here and no completion hook runs.
  if (!fading_) return;
  fading_ = false;
  opacityType_ = OT_PARENT;
  if (fadingIn_)
    FadeInComplete();
  else
    FadeOutComplete();
}

// Does nothing on a node that is visible and not fading. During a fade-out it reverses the fade
// from the opacity reached so far.
void TOpacityNode::FadeIn() {
  if (visible_ && !fading_) return;
  opacityType_ = OT_SELF;
  // Keeps SetVisible from completing the fade that is being replaced.
  fading_ = false;
  SetVisible(true);
  ticked_ = true;
  fading_ = true;
  fadingIn_ = true;
  // Turns the time left in one direction into the time left in the other. With alphaTime_ 1000 and
  // a fade-out at 300 left, opacity is 0.3; 700 is then left and 1 - 700/1000 is again 0.3. After
  // a finished fade 0 is left, which gives the full 1000.
  fadeRemaining_ = SaturatedInt(int64_t{alphaTime_} - fadeRemaining_);
  SetOpacity(alphaTime_ != 0 ? 1.0f - static_cast<float>(fadeRemaining_) / static_cast<float>(alphaTime_) : 0.0f);
}

void TOpacityNode::FadeOut() {
  if (!visible_) return;
  opacityType_ = OT_SELF;
  fading_ = false;
  // The node has to stay visible while it fades; Tick hides it when the time is up.
  SetVisible(true);
  ticked_ = true;
  fading_ = true;
  fadingIn_ = false;
  fadeRemaining_ = SaturatedInt(int64_t{alphaTime_} - fadeRemaining_);
  // A fade-out from the start computes 1.0, which SetVisible has just set. SetOpacity then returns
  // early, so the type stays OT_SELF.
  SetOpacity(alphaTime_ != 0 ? static_cast<float>(fadeRemaining_) / static_cast<float>(alphaTime_) : 1.0f);
}

// Writes opacity_ directly because SetOpacity would also choose a new opacity type.
void TOpacityNode::setFadeOpacity() {
  if (alphaTime_ == 0)
    opacity_ = 1.0f;
  else if (fadingIn_)
    opacity_ = 1.0f - static_cast<float>(fadeRemaining_) / static_cast<float>(alphaTime_);
  else
    opacity_ = static_cast<float>(fadeRemaining_) / static_cast<float>(alphaTime_);
  RectChanged(true);
}

void TOpacityNode::Tick(int32_t ms) {
  TRectNode::Tick(ms);
  if (!fading_) return;
  if (alphaPause_ > 0) {
    // The pause is used up once and not refilled here. The tick that ends it goes on below with
    // its full ms, so a pause of 30 and a tick of 50 take 50 off the fade as well.
    alphaPause_ = std::max(0, alphaPause_ - ms);
    if (alphaPause_ != 0) return;
  }
  fadeRemaining_ = SaturatedInt(int64_t{fadeRemaining_} - ms);
  if (fadeRemaining_ <= 0) {
    fadeRemaining_ = 0;
    // Cleared before SetVisible(false), which would otherwise run the completion hook itself and
    // have it run a second time below.
    fading_ = false;
    opacityType_ = OT_PARENT;
    if (!fadingIn_) SetVisible(false);
    if (fadingIn_)
      FadeInComplete();
    else
      FadeOutComplete();
  }
  // Also runs on the last tick: with 0 left and a nonzero alphaTime_, a fade-in ends at 1 and a
  // fade-out at 0.
  setFadeOpacity();
}

void TOpacityNode::ExeMethod(const std::string& command) {
  if (command == "FADEIN")
    FadeIn();
  else if (command == "FADEOUT")
    FadeOut();
  else
    TRectNode::ExeMethod(command);
}

void TOpacityNode::CopyTo(TSimpleNode* destination) {
  TRectNode::CopyTo(destination);
  auto* copy = dynamic_cast<TOpacityNode*>(destination);
  if (!copy) return;
  // Stores the effective opacity, which may come from the source's parent. The type has to be set
  // afterwards, because SetOpacity picks one by itself.
  copy->SetOpacity(GetOpacity());
  copy->SetOpacityType(opacityType_);
  copy->alphaPause_ = alphaPause_;
  copy->alphaTime_ = alphaTime_;
  copy->onFadeInComplete_ = onFadeInComplete_;
  copy->onFadeOutComplete_ = onFadeOutComplete_;
}

bool TOpacityNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TOpacityNode", key, value, [&] {
    if (key == "OPACITY") {
      // The text is a whole percentage: "50" gives 0.5. Unlike SetOpacity, this leaves the opacity
      // type alone.
      opacity_ = static_cast<float>(PropertyInt(value)) / 100.0f;
    } else if (key == "OPACITYTYPE") {
      // The values are compared case-sensitively; other text leaves the type unchanged and still
      // counts as handled.
      if (value == "SELF")
        opacityType_ = OT_SELF;
      else if (value == "PARENT")
        opacityType_ = OT_PARENT;
    } else if (key == "ALPHAPAUSE") {
      alphaPause_ = PropertyInt(value);
    } else if (key == "ALPHATIME") {
      alphaTime_ = PropertyInt(value);
    } else if (key == "ONFADEINCOMPLETE") {
      onFadeInComplete_ = value;
    } else if (key == "ONFADEOUTCOMPLETE") {
      onFadeOutComplete_ = value;
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TRectNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TOpacityNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TOpacityNode", key, value, [&] {
    if (key == "ALPHAPAUSE")
      value = IntToText(alphaPause_);
    else if (key == "ALPHATIME")
      value = IntToText(alphaTime_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TRectNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// ---------------------------------------------------------------------------
// TFlashNode

void TFlashNode::FlashOn() {
  // Passing false keeps the change from being handed on to the child rectangles.
  RectChanged(false);
}

void TFlashNode::FlashOff() {
  RectChanged(false);
}

void TFlashNode::FlashStop() {
  RectChanged(false);
  if (flashEnd_) flashEnd_(this);
}

void TFlashNode::SetFlash(bool on) {
  // Setting the same state again does not restart the phase or the accumulator.
  if (flash_ == on) return;
  flash_ = on;
  flashAccumulator_ = 0.0f;
  phaseOn_ = false;
  // In this mode the flash works by visibility: starting hides the node and stopping shows it. The
  // FlashOn and FlashStop hooks, and with them flashEnd_, belong to the other mode.
  if (flashVisible_)
    SetVisible(!on);
  else if (on)
    FlashOn();
  else
    FlashStop();
}

void TFlashNode::StartFlash() {
  // A flashTime_ of 0 leaves no countdown, so the flash runs until SetFlash(false).
  flashRemaining_ = flashTime_;
  SetFlash(true);
}

void TFlashNode::Tick(int32_t ms) {
  TOpacityNode::Tick(ms);
  if (!flash_) return;
  if (flashRemaining_ > 0) {
    flashRemaining_ -= ms;
    if (flashRemaining_ <= 0) {
      // Zeroed before SetFlash, which may call flashEnd_: a handler that starts a new flash keeps
      // its new time. The return then keeps this tick from counting toward that flash.
      flashRemaining_ = 0;
      SetFlash(false);
      return;
    }
  }
  flashAccumulator_ += static_cast<float>(ms);
  // flashFrequency_ is the length of one phase, in the unit of ms. With 500 and ticks of 200 the
  // phase flips on the third tick, at 600; the extra 100 is dropped by the reset below. One tick
  // flips the phase at most once, however long it is.
  if (flashAccumulator_ < static_cast<float>(flashFrequency_)) return;
  phaseOn_ = !phaseOn_;
  if (flashVisible_)
    SetVisible(phaseOn_);
  else if (phaseOn_)
    FlashOn();
  else
    FlashOff();
  flashAccumulator_ = 0.0f;
}

void TFlashNode::CopyTo(TSimpleNode* destination) {
  TOpacityNode::CopyTo(destination);
  auto* copy = dynamic_cast<TFlashNode*>(destination);
  if (!copy) return;
  copy->SetFlash(flash_);
  copy->flashFrequency_ = flashFrequency_;
  copy->flashTime_ = flashTime_;
  copy->flashVisible_ = flashVisible_;
}

bool TFlashNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TFlashNode", key, value, [&] {
    if (key == "FLASH")
      SetFlash(PropertyBool(value));
    else if (key == "FLASHVISIBLE")
      flashVisible_ = PropertyBool(value);
    else if (key == "FLASHTIME")
      flashTime_ = PropertyInt(value);
    else if (key == "FLASHFREQUENCY")
      flashFrequency_ = PropertyInt(value);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TOpacityNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TFlashNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TFlashNode", key, value, [&] {
    if (key == "FLASH")
      value = PropertyBoolText(flash_);
    else if (key == "FLASHFREQUENCY")
      value = IntToText(flashFrequency_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TOpacityNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// ---------------------------------------------------------------------------
// TObjectNode

void TObjectNode::Bind(IEngineObject* object) {
  // Objects are compared through GetSelf, so two interface pointers to one object count as the
  // same, and binding it again adds no second subscription.
  const TEngineObject* current = bound_ ? bound_->GetSelf() : nullptr;
  if ((object ? object->GetSelf() : nullptr) == current) return;
  if (bound_) UnlinkSubscriber(bound_);
  if (object) LinkSubscriber(object);
  bound_ = object;
}

void TObjectNode::BindByName(const std::string& name) {
  if (name.empty()) {
    Bind(nullptr);
    return;
  }
  // Both lookups report a missing name.
  TBaseGameObject* objects = GetObjByPath("obj");
  // A name that is not found also unbinds the current object.
  Bind(objects ? objects->GetObj(name) : nullptr);
}

// Ends the node together with its bound object. The same messages from other senders leave the
// binding alone, and the message goes on to the parent class in either case.
void TObjectNode::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  const bool boundGoes = (msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_IS_DELETED) && bound_ && sender &&
                         sender->GetSelf() == bound_->GetSelf();
  if (boundGoes) {
    Release();
    // Release has already put "_deleted_" in front, so a node "bar" ends up as
    // "deleted__deleted_bar".
    SetName("deleted_" + GetName());
    enabled_ = false;
    // The object is going: it is not unlinked, its own end unlinks both.
    bound_ = nullptr;
  }
  TFlashNode::Message(sender, msg, param);
}

void TObjectNode::CopyTo(TSimpleNode* destination) {
  TFlashNode::CopyTo(destination);
  // The copy subscribes to the object for itself through Bind.
  if (auto* copy = dynamic_cast<TObjectNode*>(destination)) copy->Bind(bound_);
}

bool TObjectNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  bool doubleBinding = false;
  const TPropertyOutcome outcome = GuardSetProperty("TObjectNode", key, value, [&] {
    // This key is accepted and ignored, whatever its value.
    if (key == "--") return true;
    if (key != "OBJPOINTER") return false;
    const int32_t handle = PropertyInt(value);
    // The exceptions end in the guard, which reports the fault, and the existing binding stays.
    if (handle == 0) throw TPropertyError("no object");
    // A handle is looked up alive; an unknown or stale one is never used.
    TEngineObject* object = TEngineObject::FromHandle(static_cast<uint32_t>(handle));
    if (!object) throw TPropertyError("no object with that handle");
    if (bound_ && bound_->GetSelf() == object)
      doubleBinding = true;
    else
      Bind(object);
    return true;
  });
  // Handled outside the guard so that it gets its own message; the call still returns false and
  // the binding is unchanged.
  if (doubleBinding)
    gTiTools->Fault("TObjectNode.SetProperty: Try to create double ActiveHelper by name " + GetName(), 2);
  if (outcome == TPropertyOutcome::NotOwn) return TFlashNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled && !doubleBinding;
}

bool TObjectNode::GetProperty(const std::string& name, std::string& value) {
  if (UpperCase(name) == "--") return true;  // the value is left as it was
  return TFlashNode::GetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TTransformNode

void TTransformNode::SetAngle(float angle) {
  // There is no test for an equal value here, so each call notifies the child rectangles, as
  // SetScale does too.
  angle_ = angle;
  RectChanged(true);
}

void TTransformNode::SetScale(float scale) {
  scale_ = scale;
  RectChanged(true);
}

void TTransformNode::Tick(int32_t ms) {
  TObjectNode::Tick(ms);
  // rotation_ is the change of angle per 1000 ms: at 45, a tick of 20 adds 0.9. An unticked node
  // keeps its angle.
  if (ticked_ && rotation_ != 0.0f) SetAngle(angle_ + rotation_ * static_cast<float>(ms) / 1000.0f);
}

void TTransformNode::CopyTo(TSimpleNode* destination) {
  TObjectNode::CopyTo(destination);
  auto* copy = dynamic_cast<TTransformNode*>(destination);
  if (!copy) return;
  copy->SetAngle(angle_);
  copy->rotation_ = rotation_;
  copy->SetScale(scale_);
}

bool TTransformNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TTransformNode", key, value, [&] {
    if (key == "ANGLE")
      SetAngle(PropertySingle(value));
    else if (key == "SCALE")
      SetScale(PropertySingle(value));
    else if (key == "ROTATION")
      rotation_ = static_cast<float>(PropertyInt(value)) / 100.0f;
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TObjectNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TTransformNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TTransformNode", key, value, [&] {
    if (key == "ANGLE")
      value = FloatToText(angle_);
    else if (key == "SCALE")
      value = FloatToText(scale_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TObjectNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}
