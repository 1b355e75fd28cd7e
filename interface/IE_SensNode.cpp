/*
 * Carries painting, geometry updates, ticks and input through the node tree, and turns the events
 * that reach a script node into Lua hooks. The walkers of TSensNode test the state flags, call a
 * virtual handler on the node and pass on to its children; TScriptNode overrides those handlers to
 * run its hook texts through gTiTools. Painting goes first to last and button input last to first,
 * so the child painted on top is asked first. Since a hook may release nodes or change the lists,
 * walkers test IsReleased after calling handlers and before going on to children.
 */
#include "interface/IE_SensNode.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "interface/IE_Tools.h"

namespace {

// The child at index as a sensitive node that may still take part in a walk:
// nullptr past the end (the list may have shrunk), for released nodes and for
// plain nodes.
TSensNode* walkChild(TSimpleNode* parent, int32_t index) {
  // The range is tested on each call because the visit before this one may have removed children.
  if (index < 0 || index >= parent->GetChildCount()) return nullptr;
  TSimpleNode* node = parent->GetChild(index);
  TSensNode* child = node ? node->AsSensNode() : nullptr;
  return child && !child->IsReleased() ? child : nullptr;
}

// Last to first, with the index brought back inside a list that shrank.
template <typename Visit>
TSensNode* walkBackwards(TSimpleNode* parent, Visit&& visit) {
  for (int32_t i = parent->GetChildCount() - 1; i >= 0; --i) {
    // With five children, if the visit at index 4 leaves two, the next index 3 is pulled back to
    // 1. An emptied list gives -1 and ends the walk.
    i = std::min(i, parent->GetChildCount() - 1);
    if (i < 0) break;
    if (TSensNode* child = walkChild(parent, i))
      if (TSensNode* taken = visit(child)) return taken;
  }
  return nullptr;
}

uint8_t dumpFilter() {
  return gTiTools ? gTiTools->dumpFilter : static_cast<uint8_t>(DF_ALL);
}

}  // namespace

bool TSensNode::filterAllows(bool children) const {
  // The children argument matters only for DF_MOUSEMOVE: a visible but disabled node fails for
  // itself yet still lets its children be printed. DF_ALL and unknown filter values pass
  // everything.
  switch (dumpFilter()) {
    case DF_MOUSEWELL:
    case DF_MOUSEBUTTON:
      return enabled_ && visible_;
    case DF_KEYBUTTON:
      return enabled_;
    case DF_MOUSEMOVE:
      return children ? visible_ : enabled_ && visible_;
    case DF_PAINT:
      return visible_;
    case DF_TICK:
      return ticked_;
    default:
      return true;
  }
}

bool TSensNode::PrintFilterSelf() {
  return filterAllows(false);
}

bool TSensNode::PrintFilterChildren() {
  return filterAllows(true);
}

void TSensNode::CopyTo(TSimpleNode* destination) {
  TSimpleNode::CopyTo(destination);
  auto* target = dynamic_cast<TSensNode*>(destination);
  if (!target) return;
  // Goes through the virtual setter so that a derived target applies its own side effects.
  // pressed_ and over_ are left out: they describe the cursor's dealings with this node, not its
  // settings.
  target->SetVisible(visible_);
  target->enabled_ = enabled_;
  target->focused_ = focused_;
  target->ticked_ = ticked_;
}

bool TSensNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  TPropertyOutcome outcome = GuardSetProperty("TSensNode", key, value, [&] {
    if (key == "ENABLED")
      enabled_ = PropertyBool(value);
    else if (key == "VISIBLE")
      SetVisible(PropertyBool(value));
    else if (key == "FOCUSED")
      focused_ = PropertyBool(value);
    else if (key == "TICKED")
      ticked_ = PropertyBool(value);
    else
      return false;
    return true;
  });
  // Only a name this class does not know goes on to the base, with its original spelling. An own
  // property whose value failed returns false and is not tried there.
  if (outcome == TPropertyOutcome::NotOwn) return TSimpleNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TSensNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  TPropertyOutcome outcome = GuardGetProperty("TSensNode", key, value, [&] {
    if (key == "ENABLED")
      value = PropertyBoolText(enabled_);
    else if (key == "VISIBLE")
      value = PropertyBoolText(visible_);
    else if (key == "FOCUSED")
      value = PropertyBoolText(focused_);
    else if (key == "TICKED")
      value = PropertyBoolText(ticked_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TSimpleNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TSensNode::MouseDown(int32_t, int32_t, int32_t) {
  pressed_ = true;
  return false;
}

bool TSensNode::MouseUp(int32_t x, int32_t y, int32_t button) {
  // A press on one node released over another makes no click, because the second node's pressed_
  // is false; MouseOut also clears it. The flag is cleared after the click handler, which
  // therefore still sees the node as pressed.
  if (pressed_) {
    if (gTiTools && gTiTools->IsDoubleClick())
      MouseDblClick(x, y, button);
    else
      MouseClick(x, y, button);
  }
  pressed_ = false;
  return false;
}

void TSensNode::PaintTree() {
  Paint();
  if (IsReleased()) return;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TSensNode* child = walkChild(this, i); child && child->visible_) child->PaintTree();
}

void TSensNode::UpdateTree(bool all) {
  // Without all, a hidden node cuts off its whole subtree; with all, hidden nodes are brought up
  // to date too.
  if (!all && !visible_) return;
  UpdateGeometry();
  if (IsReleased()) return;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TSensNode* child = walkChild(this, i)) child->UpdateTree(all);
}

void TSensNode::TickTree(int32_t ms) {
  Tick(ms);
  if (IsReleased()) return;
  // The visitor returns nullptr each time so that the walk never stops early. TICKED is tested
  // here by the parent, so the node TickTree is called on ticks whatever its own flag, and an
  // unticked child silences its subtree.
  walkBackwards(this, [ms](TSensNode* child) -> TSensNode* {
    if (child->ticked_) child->TickTree(ms);
    return nullptr;
  });
}

TSensNode* TSensNode::DispatchKey(int32_t keyCode, int32_t kind) {
  if (!enabled_) return nullptr;
  // The node is asked before its children, and the first to return true ends the search. VISIBLE
  // is not tested, so hidden nodes still answer keys.
  if (kind == 0 ? KeyDown(keyCode) : KeyUp(keyCode)) return this;
  if (IsReleased()) return nullptr;
  return walkBackwards(this, [&](TSensNode* child) { return child->DispatchKey(keyCode, kind); });
}

void TSensNode::DispatchMouseMove(int32_t x, int32_t y) {
  if (!visible_ || !enabled_) return;
  if (HitTest()) {
    // MouseOver is called on entry only, and relies on the base version to set over_; an override
    // that skips the base would be called again on every move inside. Unlike buttons, moves reach
    // all the nodes under the cursor.
    if (!over_) MouseOver();
    if (IsReleased()) return;
    MouseMove(x, y);
  } else {
    if (over_) MouseOut();
    over_ = false;
  }
  if (IsReleased()) return;
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TSensNode* child = walkChild(this, i)) child->DispatchMouseMove(x, y);
}

TSensNode* TSensNode::DispatchMouseButton(int32_t x, int32_t y, int32_t kind, int32_t button) {
  if (!enabled_ || !visible_) return nullptr;
  // Children come before this node's own hit test, so a child lying outside its parent's rectangle
  // can still take the button.
  if (TSensNode* taken =
          walkBackwards(this, [&](TSensNode* child) { return child->DispatchMouseButton(x, y, kind, button); }))
    return taken;
  if (IsReleased() || !HitTest()) return nullptr;
  // The handlers' results are ignored: the node that was hit takes the button even when it has no
  // hook, and nothing beneath it is asked.
  if (kind == 0)
    MouseDown(x, y, button);
  else
    MouseUp(x, y, button);
  return this;
}

TSensNode* TSensNode::DispatchMouseWheel(int32_t delta) {
  if (!enabled_ || !visible_) return nullptr;
  if (TSensNode* taken = walkBackwards(this, [delta](TSensNode* child) { return child->DispatchMouseWheel(delta); }))
    return taken;
  // A node that does not want the wheel lets it through to its parent, so a panel can scroll while
  // the cursor is over a plain label on it.
  if (IsReleased() || !HitTest() || !WantsMouseWheel()) return nullptr;
  MouseWheel(delta);
  if (delta <= 0)
    MouseWheelDown();
  else
    MouseWheelUp();
  return this;
}

// The order must match THook, since a position found here indexes hooks_. A new hook needs its
// name at the same place in both.
const std::array<const char*, TScriptNode::kHookCount> TScriptNode::kHookNames = {
    "ONMOUSECLICK",   "ONMOUSEDBLCLICK",  "ONMOUSEDOWN", "ONLMOUSEDOWN", "ONMMOUSEDOWN", "ONRMOUSEDOWN",
    "ONMOUSEUP",      "ONLMOUSEUP",       "ONMMOUSEUP",  "ONRMOUSEUP",   "ONMOUSEOVER",  "ONMOUSEOUT",
    "ONMOUSEWHEELUP", "ONMOUSEWHEELDOWN", "ONMOUSEMOVE", "ONKEYDOWN",    "ONKEYUP",      "ONTICK"};

namespace {

int hookIndex(const std::string& key) {
  for (size_t i = 0; i < TScriptNode::kHookNames.size(); ++i)
    if (key == TScriptNode::kHookNames[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

void TScriptNode::CopyTo(TSimpleNode* destination) {
  TSensNode::CopyTo(destination);
  auto* target = dynamic_cast<TScriptNode*>(destination);
  if (!target) return;
  target->hooks_ = hooks_;
  target->hotKeyCode_ = hotKeyCode_;
  target->hotKeyModifiers_ = hotKeyModifiers_;
  // Restarts the countdown, so the copy begins with a whole interval and not with what the source
  // had left.
  target->SetTickTime(tickTime_);
}

bool TScriptNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  TPropertyOutcome outcome = GuardSetProperty("TScriptNode", key, value, [&] {
    if (int hook = hookIndex(key); hook >= 0)
      hooks_[static_cast<size_t>(hook)] = value;
    else if (key == "TICKTIME")
      SetTickTime(PropertyInt(value));
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TSensNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TScriptNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  TPropertyOutcome outcome = GuardGetProperty("TScriptNode", key, value, [&] {
    if (int hook = hookIndex(key); hook >= 0)
      value = hooks_[static_cast<size_t>(hook)];
    else if (key == "TICKTIME")
      value = IntToText(tickTime_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TSensNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TScriptNode::RunHook(const std::string& text) {
  // A hook that released its own node ends that node's part in the event.
  if (text.empty() || IsReleased()) return;
  if (gTiTools)
    gTiTools->RunHook(GetName(), text);
  else
    ReportError("TScriptNode.RunHook: no interface tools for " + GetName(), "");
}

bool TScriptNode::runIfSet(THook hook) {
  // The result depends on the text alone: if an earlier hook of the same event released the node,
  // this still returns true although RunHook runs nothing.
  if (hooks_[hook].empty()) return false;
  RunHook(hooks_[hook]);
  return true;
}

bool TScriptNode::WantsMouseWheel() {
  // One of the two hooks is enough to take the wheel in both directions; the direction without a
  // hook then does nothing, and the parent is not asked.
  return !hooks_[ONMOUSEWHEELUP].empty() || !hooks_[ONMOUSEWHEELDOWN].empty();
}

void TScriptNode::MouseOver() {
  TSensNode::MouseOver();
  RunHook(hooks_[ONMOUSEOVER]);
}

void TScriptNode::MouseOut() {
  TSensNode::MouseOut();
  RunHook(hooks_[ONMOUSEOUT]);
}

bool TScriptNode::MouseDown(int32_t x, int32_t y, int32_t button) {
  TSensNode::MouseDown(x, y, button);
  // The general hook runs before the one for the button, and both run when both are set. The
  // result is true if either had a text.
  bool ran = runIfSet(ONMOUSEDOWN);
  if (button == 0 && runIfSet(ONLMOUSEDOWN)) return true;
  if (button == 2 && runIfSet(ONMMOUSEDOWN)) return true;
  if (button == 1 && runIfSet(ONRMOUSEDOWN)) return true;
  return ran;
}

bool TScriptNode::MouseUp(int32_t x, int32_t y, int32_t button) {
  // The base call comes first and may run the click, so a left click runs ONMOUSECLICK, ONMOUSEUP,
  // then ONLMOUSEUP.
  TSensNode::MouseUp(x, y, button);
  bool ran = runIfSet(ONMOUSEUP);
  if (button == 0 && runIfSet(ONLMOUSEUP)) return true;
  if (button == 2 && runIfSet(ONMMOUSEUP)) return true;
  if (button == 1 && runIfSet(ONRMOUSEUP)) return true;
  return ran;
}

bool TScriptNode::KeyDown(int32_t keyCode) {
  if (hotKeyCode_ == -1 || keyCode != hotKeyCode_ || hooks_[ONKEYDOWN].empty()) return false;
  // The flags must be equal, not merely contained: a hot key stored with 8 does not match live
  // flags of 40 (8 + 32). Returning false lets the key travel on to other nodes.
  if (hotKeyModifiers_ != (gTiTools ? gTiTools->GetModifiers() : 0)) return false;
  RunHook(hooks_[ONKEYDOWN]);
  return true;
}

bool TScriptNode::KeyUp(int32_t keyCode) {
  if (hotKeyCode_ == -1 || keyCode != hotKeyCode_ || hooks_[ONKEYUP].empty()) return false;
  // The flags are read at the release, so letting go of the modifier before the key means no
  // match.
  if (hotKeyModifiers_ != (gTiTools ? gTiTools->GetModifiers() : 0)) return false;
  RunHook(hooks_[ONKEYUP]);
  return true;
}

void TScriptNode::Tick(int32_t ms) {
  // With TICKTIME 100 and ticks of 40 ms the countdown goes 60, 20, -20: the hook runs on the
  // third tick and the 20 ms overshoot is dropped. One long tick runs the hook once. With TICKTIME
  // 0 the hook runs on every tick.
  if (tickCountdown_ > 0) {
    tickCountdown_ -= ms;
    if (tickCountdown_ > 0) return;
    // Reloaded before the hook runs, so a TICKTIME set by the hook itself is not overwritten.
    tickCountdown_ = tickTime_;
  }
  RunHook(hooks_[ONTICK]);
}

void TScriptNode::ExeMethod(const std::string& command) {
  const std::string text = "TScriptNode.ExeMethod fault - unknow Method: " + command;
  if (gTiTools)
    gTiTools->Fault(text, 2);
  else
    ReportError(text, "mh");
}

void TScriptNode::RunByName(const std::string& name) {
  const std::string key = UpperCase(name);
  if (key.compare(0, 2, "ON") == 0) {
    std::string text;
    // GetProperty is virtual, so hooks that derived classes answer for are found as well. A
    // command whose name begins with ON can't be reached this way.
    if (GetProperty(key, text)) RunHook(text);
  } else {
    ExeMethod(key);
  }
}

void TScriptNode::SetTickTime(int32_t ms) {
  tickTime_ = ms;
  tickCountdown_ = ms;
}

void IE_RegisterSensNodeClasses() {
  gClassManager->RegisterClass<TSensNode>("TSensNode");
  gClassManager->RegisterClass<TScriptNode>("TScriptNode");
}
