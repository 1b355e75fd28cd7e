/*
 * Keeps vertical lists of HUD entries, each created from a template, named by prefix and text, and
 * flashed when added. Changes to a list run through Relayout, which dresses the entries, places
 * the list above its foot control and passes the change on to the list above. Object lists add a
 * panel showing the bound game object, and target lists also step through their entries to choose
 * a target. Mission lists show text in entries of varying height and light an indicator while an
 * entry flashes. Scripts must set the class, pattern, prefix and texts before the property that
 * adds an entry, since that one acts at once.
 */
#include "interface/IE_HudLists.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_Tools.h"

// --- TListNode

void TListNode::CopyTo(TSimpleNode* destination) {
  TLabelNode::CopyTo(destination);
  auto* copy = dynamic_cast<TListNode*>(destination);
  if (!copy) return;
  // Only the entry template and the images are copied; the foot and head controls, the foot
  // distance and the flash times stay as the destination has them.
  copy->childPattern_ = childPattern_;
  copy->childClass_ = childClass_;
  copy->prefix_ = prefix_;
  copy->bodyImage_ = bodyImage_;
  copy->footImage_ = footImage_;
  copy->footImageHeight_ = footImageHeight_;
}

bool TListNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TListNode", key, value, [&] {
    if (key == "ADDTIME") {
      addTime_ = PropertyInt(value);
    } else if (key == "COMPLETETIME") {
      completeTime_ = PropertyInt(value);
    } else if (key == "FOOTIMAGEHEIGHT") {
      footImageHeight_ = PropertyInt(value);
    } else if (key == "FOOTDISTANCE") {
      footDistance_ = PropertyInt(value);
    } else if (key == "PREFIX") {
      prefix_ = value;
    } else if (key == "CHILDPATTERN") {
      childPattern_ = value;
    } else if (key == "CHILDCLASS") {
      childClass_ = value;
    } else if (key == "BODYIMAGE") {
      bodyImage_ = value;
    } else if (key == "FOOTIMAGE") {
      footImage_ = value;
    } else if (key == "FOOTCONTROL") {
      footControlName_ = value;
      // Makes the next footControl call search for the new name instead of returning the node
      // found before.
      footLooked_ = false;
    } else if (key == "HEADCONTROL") {
      headControlName_ = value;
      headLooked_ = false;
    } else if (key == "ADD") {
      AddItem(value);
    } else if (key == "REMOVE") {
      DeleteChild(prefix_ + value);
      // Closes the gap before Relayout places the list, since Relayout itself doesn't move entries
      // within it.
      restack();
      Relayout();
    } else if (key == "SELECT") {
      FindItem(value);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TLabelNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TListNode::ExeMethod(const std::string& command) {
  if (command == "CLEAR")
    ReleaseChildren();
  else if (command == "REFRESH")
    Relayout();
  else
    TLabelNode::ExeMethod(command);
}

// Released nodes can still be children for a while, so they are left out; otherwise they would
// count in heights and positions.
std::vector<TImageNode*> TListNode::Entries() const {
  std::vector<TImageNode*> entries;
  auto* self = const_cast<TListNode*>(this);
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* entry = dynamic_cast<TImageNode*>(self->GetChild(i)); entry && !entry->IsReleased())
      entries.push_back(entry);
  return entries;
}

// Appends an entry or throws TPropertyError, and never returns null, so the overriding AddItem
// methods use the result unchecked.
TImageNode* TListNode::AddItem(const std::string& text) {
  std::vector<TImageNode*> entries = Entries();
  // Read before the new child exists. Entries are taken to be equally high: with two of height 20
  // the new one goes to 40, and the first entry of a list goes to 0.
  const int32_t height = entries.empty() ? 0 : entries.front()->GetHeight();
  TSimpleNode* child = CreateChild(childClass_, childPattern_, false);
  if (!child) throw TPropertyError("no entry made");
  auto* entry = dynamic_cast<TImageNode*>(child);
  if (!entry) {
    // A child of the wrong class is released so it doesn't stay in the list.
    child->Release();
    throw TPropertyError("the entry class is no image node");
  }
  entry->SetTop(height * static_cast<int32_t>(entries.size()));
  entry->Bind(text.empty() || !gGameObjects ? nullptr : gGameObjects->FindChild(text));
  // REMOVE and SELECT build the same prefix and text to find the entry again.
  entry->SetName(prefix_ + text);
  entry->SetTicked(true);
  entry->SetProperty("FLASHTIME", IntToText(addTime_));
  entry->StartFlash();
  Relayout();
  return entry;
}

TSimpleNode* TListNode::FindItem(const std::string& text) {
  uint8_t fault = 0;
  return ChildByName(fault, prefix_ + text, true);
}

TRectNode* TListNode::footControl() {
  if (!footLooked_ && !footControlName_.empty()) {
    // Set before the search, so a missing or unsuitable control isn't searched for again at every
    // Relayout.
    footLooked_ = true;
    TSimpleNode* node = FindFromRoot(footControlName_, true);
    auto* foot = dynamic_cast<TLabelNode*>(node);
    if (node && !foot) ReportHudWrongClass("TListNode.Relayout", footControlName_, "TLabelNode");
    footControl_ = foot ? foot->Handle() : 0;
  }
  return HandleTo<TRectNode>(footControl_);
}

TListNode* TListNode::headControl() {
  if (!headLooked_ && !headControlName_.empty()) {
    headLooked_ = true;
    TSimpleNode* node = FindFromRoot(headControlName_, true);
    auto* head = dynamic_cast<TListNode*>(node);
    if (node && !head) ReportHudWrongClass("TListNode.Relayout", headControlName_, "TListNode");
    headControl_ = head ? head->Handle() : 0;
  }
  return HandleTo<TListNode>(headControl_);
}

int32_t TListNode::footTop(TRectNode* foot) {
  // An empty list below stays hidden; this one stands where that one would,
  // down through every hidden list of the stack (a loop of lists ends).
  for (int32_t depth = 0; depth < kMaxStack; ++depth) {
    auto* footList = dynamic_cast<TListNode*>(foot);
    TRectNode* below = footList && !foot->GetVisible() ? footList->footControl() : nullptr;
    // A hidden list without a foot control of its own ends the walk, and its own top is used.
    if (!below) break;
    foot = below;
  }
  return foot->GetTop();
}

// Gives the last entry the foot image and the others the body image, then moves the list so that
// it ends above its foot control. An empty list keeps its place and visibility here, but the list
// above is still laid out again.
void TListNode::Relayout() {
  if (IsReleased()) return;
  const std::vector<TImageNode*> entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    TImageNode* entry = entries[i];
    const bool last = i + 1 == entries.size();
    entry->SetImage(last ? footImage_ : bodyImage_);
    entry->SetImageHeight(last ? footImageHeight_ : entry->GetHeight());
  }
  TRectNode* foot = footControl();
  TListNode* head = headControl();
  if (!entries.empty()) {
    SetVisible(true);
    // The last entry counts with the foot image's height, the others with the first entry's
    // height. With the foot at 400, distance 10, foot image 40 and three entries of 20, the top is
    // 400 - 10 - 40 - 40 = 310.
    if (foot)
      SetTop(footTop(foot) - footDistance_ - footImageHeight_ -
             entries.front()->GetHeight() * static_cast<int32_t>(entries.size() - 1));
  }
  // The head list stands on this one, so it must move after this list has its new place. The
  // comparison stops a list named as its own head from calling itself forever.
  if (head && head != this) head->Relayout();
}

// Uses each entry's own height, so mixed heights work: 20, 35 and 20 give tops 0, 20 and 55.
void TListNode::restack() {
  int32_t top = 0;
  for (TImageNode* entry : Entries()) {
    entry->SetTop(top);
    top += entry->GetHeight();
  }
}

void TListNode::RemoveChild(TSimpleNode* node) {
  // The base goes first so that the node is gone from the children before the rest are stacked.
  TLabelNode::RemoveChild(node);
  if (IsReleased()) return;
  restack();
  Relayout();
}

// --- object lists

TImageNode* TObjectListNode::AddItem(const std::string& text) {
  // The entry is already bound, named and laid out when the panel is filled, so the object can be
  // read from its binding.
  TImageNode* entry = TListNode::AddItem(text);
  auto* object = dynamic_cast<TBaseGameObject*>(entry->GetBound() ? entry->GetBound()->GetSelf() : nullptr);
  const std::string prefix = panelPrefix();
  auto* panel = HudChild<TFlashNode>(entry, prefix + "FlashPanel", "TListNode.AddItem", "TFlashNode");
  // The entry stays in the list without text, bar or icon.
  if (!panel) return entry;
  panel->StartFlash();
  if (auto* label = HudChild<TLabelNode>(panel, prefix + "TextPanel", "TListNode.AddItem", "TLabelNode"))
    label->SetText(HudObjectText(object, "name"));
  if (TSimpleNode* bar = HudChild<TSimpleNode>(panel, barName(), "TListNode.AddItem", "TSimpleNode"))
    bar->SetProperty("OBJPOINTER", HandleText(object));
  // Lets the concrete list add its own parts, as TTargetList does with its icon.
  fillEntry(panel, object);
  return entry;
}

// --- TTargetList

bool TTargetList::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TTargetList", key, value, [&] {
    if (key != "ICONCOLOR") return false;
    // Read when an entry is filled, so entries already in the list keep their colour.
    iconColor_ = PropertyColor(value);
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TObjectListNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TTargetList::fillEntry(TSimpleNode* panel, TBaseGameObject* object) {
  auto* icon = HudChild<TImageNode>(panel, "TargetIcon", "TListNode.AddItem", "TImageNode");
  if (!icon) return;
  const std::string image = HudObjectText(object, "list_icon");
  icon->SetImage(image.empty() ? "???" : image);
  icon->SetImageColor(iconColor_);
}

TBaseGameObject* TTargetList::SelectNext() {
  const std::vector<TImageNode*> entries = Entries();
  if (entries.empty()) return nullptr;
  // Advances before reading and wraps at the end: with three entries, 0 goes to 1 and 2 goes to 0.
  // An index left too high by removed entries also returns to 0.
  cycleIndex_ = cycleIndex_ + 1 >= static_cast<int32_t>(entries.size()) ? 0 : cycleIndex_ + 1;
  IEngineObject* bound = entries[cycleIndex_]->GetBound();
  return dynamic_cast<TBaseGameObject*>(bound ? bound->GetSelf() : nullptr);
}

void TTargetList::ExeMethod(const std::string& command) {
  if (command != "SELECTNEXT") {
    TObjectListNode::ExeMethod(command);
    return;
  }
  // Needed because SelectNext returns null for an empty list, and handing that to SetTarget would
  // clear the player's target.
  if (Entries().empty()) return;
  TBaseGameObject* object = SelectNext();
  if (TAHLayer* layer = IE_Hud()->Layer()) {
    layer->SetTarget(object);
    return;
  }
  // One flag for all target lists, so the message is logged once per run.
  static bool told = false;
  if (!told) WriteLog("TTargetList.SELECTNEXT: no marker layer bound, nothing selected");
  told = true;
}

// --- TMissionList

bool TMissionList::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TMissionList", key, value, [&] {
    if (key == "MISSIONTEXT")
      missionText_ = value;
    else if (key == "ADD_MSGID")
      addMessageId_ = value;
    else if (key == "COMPLETE_MSGID")
      completeMessageId_ = value;
    else if (key == "MISSIONCOMPLETE")
      CompleteMission(value);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TListNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

namespace {

void lightIndicator(const std::string& name, bool on) {
  // An empty id means the mission message has no light, so it isn't reported as an unknown
  // indicator.
  if (name.empty()) return;
  TIndicator* indicators = TIndicator::Array();
  if (!indicators) return;
  on ? indicators->TurnOnByName(name) : indicators->TurnOffByName(name);
}

}  // namespace

TImageNode* TMissionList::AddItem(const std::string& text) {
  // Taken before the new entry exists, so its last element is the entry to stand under.
  std::vector<TImageNode*> before = Entries();
  // The empty text keeps the base from looking up a game object by the mission's id; the real name
  // is set right after.
  TImageNode* entry = TListNode::AddItem("");
  entry->SetName(prefix_ + text);
  auto* label = dynamic_cast<TLabelNode*>(entry);
  if (label) label->SetText(missionText_);
  // Copied into the callback because the property may name another light by the time the flash
  // ends.
  const std::string addId = addMessageId_;
  entry->SetFlashEnd([addId](TFlashNode*) { lightIndicator(addId, false); });
  lightIndicator(addId, true);
  // Must follow SetText, as the row count depends on the text: three rows of 16 make the entry 48
  // high.
  if (label) label->SetHeight(label->RowHeight() * label->RowCount());
  // Entries of their own heights: each under the one before it.
  if (!before.empty()) entry->SetTop(before.back()->GetTop() + before.back()->GetHeight());
  // The base laid the list out before the entry had its text height, so images and position are
  // worked out again.
  Relayout();
  return entry;
}

// Flashes the entry for the completion time with its light on, and removes it when the flash ends.
// An unknown id is ignored.
void TMissionList::CompleteMission(const std::string& id) {
  auto* entry = dynamic_cast<TFlashNode*>(FindItem(id));
  if (!entry) return;
  const std::string completeId = completeMessageId_;
  entry->SetProperty("FLASHTIME", IntToText(completeTime_));
  // A handle instead of this, since the list may be gone when the flash ends.
  const uint32_t list = Handle();
  entry->SetFlashEnd([completeId, list](TFlashNode* flashed) {
    lightIndicator(completeId, false);
    // Released before the restack, so Entries no longer counts it and the missions below close the
    // gap.
    flashed->Release();
    // The rest move up now, not when the entry is freed at the frame's end.
    if (auto* missions = HandleTo<TMissionList>(list)) {
      missions->restack();
      missions->Relayout();
    }
  });
  entry->StartFlash();
  lightIndicator(completeId, true);
}

// Makes the concrete lists available by class name; their shared bases are not registered here.
void IE_RegisterHudListClasses() {
  gClassManager->RegisterClass<TEnemyList>("TEnemyList");
  gClassManager->RegisterClass<TFriendList>("TFriendList");
  gClassManager->RegisterClass<TTargetList>("TTargetList");
  gClassManager->RegisterClass<TMissionList>("TMissionList");
}
