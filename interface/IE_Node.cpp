/*
 * Keeps the tree of named interface nodes: it creates, copies, finds, dumps and tears down nodes,
 * and turns property text into values. CreateChild makes an instance through the class registry,
 * fills it from an optional pattern and only then attaches it. Teardown has two stages: Release
 * renames and queues a node and detaches its subtree, and the destructor later clears the
 * remaining references to it. Nodes refer to patterns by handle, so a freed pattern is simply not
 * found. A small name index holds plain pointers and relies on the destructor to drop them.
 */
#include "interface/IE_Node.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "interface/IE_Tools.h"

namespace {

// Falls back to ReportError while gTiTools does not exist, so a fault raised outside its lifetime
// is still reported.
void interfaceFault(const std::string& text, int32_t level) {
  if (gTiTools)
    gTiTools->Fault(text, level);
  else
    ReportError(text, level == 2 ? "mh" : "m");
}

// The empty test is needed because all_of is true for an empty range. The lambda takes unsigned
// char because isxdigit is undefined for negative char values.
bool isHexText(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

bool PropertyBool(const std::string& value) {
  return value == "1";
}

std::string PropertyBoolText(bool value) {
  return value ? "1" : "0";
}

int32_t PropertyInt(const std::string& value) {
  int32_t number = 0;
  if (!TryTextToInt(value, number)) throw TPropertyError("not an integer: " + value);
  return number;
}

float PropertySingle(const std::string& value) {
  double number = 0.0;
  if (!TryTextToFloat(value, number)) throw TPropertyError("not a number: " + value);
  return static_cast<float>(number);
}

uint32_t PropertyColor(const std::string& value) {
  // These tests also protect stoul: it would accept a sign or a "0x" prefix, and more than 8
  // digits would not fit the 32-bit result.
  if (!isHexText(value) || value.size() > 8) return 0xFFFFFFFFu;
  uint32_t colour = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
  // "FF8000" parses to 0x00FF8000 and becomes 0xFFFF8000, while "80FF8000" keeps its own alpha of
  // 0x80.
  if (value.size() == 6 && colour < 0x1000000u) colour |= 0xFF000000u;
  return colour;
}

TSimpleNode::TSimpleNode() = default;

TSimpleNode::~TSimpleNode() {
  // The index holds unowned pointers, so the entry must go before the node's memory does.
  if (gTiTools) gTiTools->nameIndex.Remove(this);
  // A released node stays in its parent's list until this point, so the parent would otherwise
  // keep a dangling pointer.
  if (parent_) parent_->RemoveChild(this);
  // Children still held belong to this node: released ones are freed by the
  // destroy manager and only let go here; the others go with their owner.
  std::vector<TSimpleNode*> children;
  children.swap(children_);
  for (TSimpleNode* child : children) {
    // Cleared before Free, so the child's destructor does not call RemoveChild on this
    // half-destroyed node.
    child->parent_ = nullptr;
    if (!child->IsReleased()) child->Free();
  }
}

void TSimpleNode::Release() {
  if (IsReleased()) return;
  // "bar" becomes "_deleted_bar". Searches compare current names, so the old name no longer finds
  // this node, even through an entry still in the name index.
  name_ = "_deleted_" + name_;
  TEngineObject::Release();
  ReleaseChildren();
}

void TSimpleNode::ReleaseChildren() {
  // A child's release may run engine code; take the list first so nothing
  // walks it while it shrinks.
  std::vector<TSimpleNode*> children;
  children.swap(children_);
  // Each child keeps parent_ during its own Release and loses it afterwards, although the parent's
  // list is already empty by then.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->Release();
    (*it)->parent_ = nullptr;
  }
}

void TSimpleNode::WriteProperties(std::ostream&, int32_t) {}

void TSimpleNode::RemoveChild(TSimpleNode* node) {
  auto it = std::find(children_.begin(), children_.end(), node);
  if (it != children_.end()) children_.erase(it);
}

TSimpleNode* TSimpleNode::GetChild(int32_t index) {
  if (index < 0 || index >= GetChildCount()) {
    interfaceFault("TSimpleNode.GetChild fault: incorect index: " + IntToText(index), 2);
    return nullptr;
  }
  return children_[static_cast<size_t>(index)];
}

void TSimpleNode::AddChild(TSimpleNode* node, bool first) {
  if (first)
    children_.insert(children_.begin(), node);
  else
    children_.push_back(node);
}

int32_t TSimpleNode::IndexOfChild(const std::string& name) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i]->name_ == name) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// When names repeat, the first match in pre-order wins: a node before its children, and earlier
// siblings with their subtrees before later ones.
TSimpleNode* findInSubtree(TSimpleNode* node, const std::string& name) {
  if (node->GetName() == name) return node;
  for (int32_t i = 0; i < node->GetChildCount(); ++i)
    if (TSimpleNode* found = findInSubtree(node->GetChild(i), name)) return found;
  return nullptr;
}

}  // namespace

// Without report, a failed search leaves fault at 0, so callers have to test the returned pointer.
TSimpleNode* TSimpleNode::ChildByName(uint8_t& fault, const std::string& name, bool report) {
  fault = 0;
  TSimpleNode* found = findInSubtree(this, name);
  if (!found && report) {
    fault = 2;
    interfaceFault("TSimpleNode.ChildByName fault: incorect name: " + name, 1);
  }
  return found;
}

TSimpleNode* TSimpleNode::FindFromRoot(const std::string& name, bool report) {
  TSimpleNode* root = this;
  while (root->parent_) root = root->parent_;
  uint8_t fault = 0;
  return root->ChildByName(fault, name, report);
}

// wrongClass separates the two kinds of nullptr: false means the registry did not know the class,
// true means the class is registered but gave no node.
TSimpleNode* TSimpleNode::MakeNode(const std::string& className, bool& wrongClass) {
  wrongClass = false;
  const TClassRef* ref = gClassManager->FindClass(className);
  if (!ref) return nullptr;
  TEngineObject* object = ref->create();
  if (auto* node = dynamic_cast<TSimpleNode*>(object)) return node;
  // Only node classes may enter the tree.
  wrongClass = true;
  if (object) object->Free();
  return nullptr;
}

int32_t TSimpleNode::Depth() const {
  int32_t depth = 0;
  for (const TSimpleNode* node = parent_; node; node = node->parent_) ++depth;
  return depth;
}

int32_t TSimpleNode::SubtreeHeight() const {
  // Without recursion: it measures trees before they are known to be shallow.
  int32_t height = 0;
  std::vector<std::pair<const TSimpleNode*, int32_t>> pending{{this, 0}};
  while (!pending.empty()) {
    // The pair is copied out, because pop_back and emplace_back would invalidate a reference into
    // the vector.
    const auto [node, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const TSimpleNode* child : node->children_) pending.emplace_back(child, level + 1);
  }
  return height;
}

bool TSimpleNode::RoomForChild(const TSimpleNode* pattern) const {
  // With a limit of 1000, a parent at depth 998 can take a pattern of height 1 (998 + 1 + 1 =
  // 1000), but not one of height 2.
  return Depth() + 1 + (pattern ? pattern->SubtreeHeight() : 0) <= kMaxDepth;
}

TSimpleNode* TSimpleNode::CreateChild(const std::string& className, const std::string& patternName, bool first) {
  bool wrongClass = false;
  TSimpleNode* node = MakeNode(className, wrongClass);
  if (!node) {
    if (wrongClass) interfaceFault("TSimpleNode.CreateChild fault: class " + className + " is no interface node", 2);
    return nullptr;
  }
  TSimpleNode* pattern = nullptr;
  // A pattern that is not found is reported but does not stop the creation: the child is then made
  // without one.
  if (!patternName.empty()) {
    pattern = FindFromRoot(patternName, true);
    if (!pattern) interfaceFault("TSimpleNode.CreateChild fault: pattern " + patternName + " not found", 2);
  }
  if (!RoomForChild(pattern)) {
    node->Free();
    interfaceFault("TSimpleNode.CreateChild fault: the tree would be deeper than " + IntToText(kMaxDepth) + " levels",
                   1);
    return nullptr;
  }
  if (pattern) {
    // Copied while the new node is still detached. The pattern may be an ancestor of this node,
    // and the copy would then walk into the node it is filling.
    pattern->CopyTo(node);
    // Must follow CopyTo, which overwrites the handle with that of the pattern's own pattern.
    node->SetPattern(pattern);
  }
  node->parent_ = this;
  AddChild(node, first);
  return node;
}

void TSimpleNode::DeleteChild(const std::string& name) {
  uint8_t fault = 0;
  TSimpleNode* node = ChildByName(fault, name, true);
  if (!node) return;
  // Unlinked at once, whereas a plain Release leaves the node in its parent's list until it is
  // freed.
  if (node->parent_) {
    int32_t index = node->parent_->IndexOfChild(name);
    if (index >= 0) node->parent_->children_.erase(node->parent_->children_.begin() + index);
    node->parent_ = nullptr;
  }
  node->Release();
}

void TSimpleNode::CopyTo(TSimpleNode* destination) {
  for (size_t i = 0; i < children_.size(); ++i) {
    TSimpleNode* child = children_[i];
    bool wrongClass = false;
    TSimpleNode* copy = MakeNode(child->ClassName(), wrongClass);
    if (!copy) {
      // An unknown class is reported by the registry.
      if (wrongClass)
        interfaceFault("TSimpleNode.CopyTo fault: class " + child->ClassName() + " is no interface node", 2);
      // The child is left out together with its whole subtree, and copying goes on with the next
      // sibling.
      continue;
    }
    copy->parent_ = destination;
    child->CopyTo(copy);
    copy->name_ = child->name_;
    copy->patternHandle_ = child->patternHandle_;
    destination->children_.push_back(copy);
  }
  destination->patternHandle_ = patternHandle_;
}

// The end of the property chain: a key that no derived class took arrives here, and anything but
// NAME is a fault.
bool TSimpleNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "NAME") {
    name_ = value;
    return true;
  }
  interfaceFault("TSimpleNode.SetProperty fault: " + name_ + ", property: " + key + ", value: " + value, 2);
  return false;
}

bool TSimpleNode::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "NAME") {
    value = name_;
    return true;
  }
  // PARENT on a root, like PATTERN without a living pattern, falls through to the fault below.
  if (key == "PARENT" && parent_) {
    value = parent_->name_;
    return true;
  }
  if (key == "PATTERN" && GetPattern()) {
    value = GetPattern()->name_;
    return true;
  }
  if (key == "CHILDCOUNT") {
    value = IntToText(GetChildCount());
    return true;
  }
  interfaceFault("TSimpleNode.GetProperty fault: " + name_ + ", property: " + key, 2);
  return false;
}

void TSimpleNode::reportPropertyFault(const char* className, const char* what, const std::string& key,
                                      const std::string& value) const {
  interfaceFault(std::string(className) + what + name_ + ", property - " + key + ", value - " + value, 2);
}

void TSimpleNode::SaveTree(std::ostream& file, int32_t depth, int32_t& count) {
  // A root gets no line of its own, and a node filtered out here can still have its children
  // written.
  if (parent_ && PrintFilterSelf()) {
    // Depth 1 gets no tab and depth 3 gets two.
    const std::string tabs(static_cast<size_t>(std::max(depth - 1, 0)), '\t');
    file << tabs << "addControl(\"" << parent_->name_ << "->" << name_;
    if (const TSimpleNode* pattern = GetPattern()) file << "(" << pattern->name_ << ")";
    file << "\",\"" << ClassName() << "\",{ ";
    WriteProperties(file, depth);
    file << tabs << "}) " << '\n';
    ++count;
  }
  if (!PrintFilterChildren()) return;
  for (int32_t i = 0; i < GetChildCount(); ++i) children_[static_cast<size_t>(i)]->SaveTree(file, depth + 1, count);
}

std::string TSimpleNode::HexHandle() const {
  return "$" + IdToHex8(Handle());
}

TSimpleNode* THashEngine::Find(const std::string& name) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->GetName() != name) continue;
    // A swap, not a shift: finding C in A, B, C leaves C, B, A.
    std::swap(entries_[i], entries_[0]);
    return entries_[0];
  }
  return nullptr;
}

void THashEngine::Add(TSimpleNode* node) {
  if (entries_.size() >= kCapacity) entries_.pop_back();
  entries_.insert(entries_.begin(), node);
}

void THashEngine::Remove(TSimpleNode* node) {
  auto it = std::find(entries_.begin(), entries_.end(), node);
  if (it != entries_.end()) entries_.erase(it);
}
