// Render unit: its tree of children, searches through it and the walks' stamps.
#include <algorithm>
#include <bit>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderManagers.h"

// --- tree

void TBaseRenderUnit::AddChild(TBaseRenderUnit* unit) {
  childListMade_ = true;
  unit->listIn(this);
  unit->placed_ = true;  // its world matrix was another parent's
  childs_.push_back(unit);
  spreadTreeFlags(unit->treeFlags_);
  stampTreeChange(unit->subtreeFlags());
  unit->OnAddToParent(this);
}

void TBaseRenderUnit::Attach(TBaseRenderUnit* unit) {
  if (!unit) {
    ReportError("TBaseRenderUnit.Attach: tbru = nil: " + GetDebugName(), "mhl");
    return;
  }
  if (unit->attachCount_ > 0) {
    ReportError("TBaseRenderUnit[" + GetDebugName() + "].Attach: " + unit->GetDebugName() + " already Attached", "mhl");
    return;
  }
  ++unit->attachCount_;
  unit->parent_ = this;
  AddChild(unit);
  unit->OnAttach(this);
  if (gBRUTickMan) gBRUTickMan->Register(unit, unit->tickSlot_);
}

void TBaseRenderUnit::Detach() {
  if (attachCount_ <= 0) {
    ReportError("TBaseRenderUnit[" + GetDebugName() + "].Detach: already Detached", "mhl");
    return;
  }
  --attachCount_;
  OnDetach();
  if (parent_) {
    parent_->RemoveChild(this);
    parent_ = nullptr;
    if (gBRUTickMan) gBRUTickMan->Unregister(tickSlot_);
  }
}

void TBaseRenderUnit::RemoveChild(TBaseRenderUnit* unit) {
  if (!childListMade_) {
    ReportError("TBaseRenderUnit.RemoveChild: ChildsBRU<>nil, " + GetDebugName(), "mhl");
    return;
  }
  if (!ReplaceChildWithNull(unit))
    ReportError("TBaseRenderUnit.RemoveChild: ChildsBRU.IndexOf(tbru) = -1, " + GetDebugName(), "mhl");
}

bool TBaseRenderUnit::ReplaceChildWithNull(TBaseRenderUnit* unit) {
  if (!unit) return false;
  auto slot = std::find(childs_.begin(), childs_.end(), unit);
  if (slot == childs_.end()) return false;
  // The list may be walked right now: a placeholder keeps its length until
  // the frame's clean-up discards it and the pack removes the slot.
  stampTreeChange(unit->subtreeFlags());
  unit->unlistFrom(this);
  *slot = CreateNullUnit();
  (*slot)->listIn(this);
  spreadTreeFlags((*slot)->treeFlags_);
  stampTreeChange((*slot)->flags_);
  return true;
}

TBaseRenderUnit* TBaseRenderUnit::CreateNullUnit() {
  TBaseRenderUnit* placeholder = gRenderUnitMakers.nullUnit ? gRenderUnitMakers.nullUnit(this) : Create(this);
  placeholder->MarkDiscarded();
  placeholder->SetName("null");
  return placeholder;
}

void TBaseRenderUnit::AdoptChild(TBaseRenderUnit* unit, TBaseRenderUnit* pending) {
  if (!unit->parent_) return;
  unit->parent_->ReplaceChildWithNull(unit);
  unit->parent_ = this;
  unit->pendingParent_ = pending;
  AddChild(unit);
}

void TBaseRenderUnit::ApplyPendingParents() {
  if (_Is(BRU_DISCARDED)) return;
  if (pendingParent_) pendingParent_->AdoptChild(this, nullptr);
  // By index: an adoption may append to a list being walked.
  for (size_t i = 0; i < childs_.size(); ++i)
    if (TBaseRenderUnit* child = childs_[i]) child->ApplyPendingParents();
}

bool TBaseRenderUnit::GetParent(TBaseRenderUnit*& parent) const {
  parent = parent_;
  return parent_ != nullptr;
}

bool TBaseRenderUnit::GetChild(int32_t i, TBaseRenderUnit*& child) const {
  child = nullptr;
  if (i < 0 || i >= static_cast<int32_t>(childs_.size())) return false;
  child = childs_[i];
  return true;
}

void TBaseRenderUnit::SortChildren() {
  std::vector<TBaseRenderUnit*>& list = childs_;
  const auto before = [](const TBaseRenderUnit* a, const TBaseRenderUnit* b) {
    // Placeholders left by RemoveChild sort last; the pack drops them.
    if (!a || !b) return a != nullptr && b == nullptr;
    return a->sortOrder_ < b->sortOrder_;
  };
  // Sorted every tick: units of equal order keep their places, so a sorted
  // list stays as it is, and the walks kept over the tree, the draw order
  // and the tick order stay steady from frame to frame.
  if (std::is_sorted(list.begin(), list.end(), before)) return;
  std::stable_sort(list.begin(), list.end(), before);
  // A walk over the list may change: every flag below it is stamped.
  uint64_t below = 0;
  for (const TBaseRenderUnit* unit : list)
    if (unit) below |= unit->subtreeFlags();
  stampTreeChange(below);
}

// --- searches

TBaseRenderUnit* TBaseRenderUnit::findBy(const std::string& text, bool byStrID) {
  if (_Is(BRU_UNDEFINED)) return nullptr;
  if (SameTextIgnoreCase(byStrID ? strID_ : name_, text)) return this;
  for (TBaseRenderUnit* child : childs_)
    if (child)
      if (TBaseRenderUnit* found = child->findBy(text, byStrID)) return found;
  return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::FindByName(const std::string& name) {
  return findBy(name, false);
}

TBaseRenderUnit* TBaseRenderUnit::FindByStrID(const std::string& id) {
  return findBy(id, true);
}

bool TBaseRenderUnit::ContainsUnit(const TBaseRenderUnit* unit) const {
  if (unit == this) return true;
  for (const TBaseRenderUnit* child : childs_)
    if (child && child->ContainsUnit(unit)) return true;
  return false;
}

TBaseRenderUnit* TBaseRenderUnit::FindAncestorWithFlags(uint64_t mask) {
  for (TBaseRenderUnit* unit = this; unit; unit = unit->parent_) {
    if (unit->_Is(BRU_UNDEFINED)) return nullptr;
    if (unit->_Is(mask)) return unit;
  }
  return nullptr;
}

// Depth first, the unit before its children, as ForEachInTree goes; a
// subtree whose flags below lack the mask holds no unit of the list.
void TBaseRenderUnit::collectWithFlag(TBaseRenderUnit* unit, uint64_t mask, std::vector<TBaseRenderUnit*>& list) {
  const uint64_t flags = unit->flags_;
  if ((flags & mask) && !(flags & BRU_UNDEFINED)) list.push_back(unit);
  unit->ForEachChildFetched([mask, &list](TBaseRenderUnit* child) {
    if ((child->treeFlags_ & mask) || sTreeFlagsLost) collectWithFlag(child, mask, list);
  });
}

std::vector<TBaseRenderUnit*> TBaseRenderUnit::GetBRUListWithFlag(uint64_t mask) {
  std::vector<TBaseRenderUnit*> list;
  collectWithFlag(this, mask, list);
  return list;
}

namespace {

// A tree tied into a loop has no end: past these limits the walk answers
// every bit, which keeps no list of units.
constexpr int kFlagsWalkDepth = 200;
constexpr int kFlagsWalkUnits = 100000;

uint64_t flagsBelow(const TBaseRenderUnit* unit, int depth, int& unitsLeft) {
  if (depth > kFlagsWalkDepth || --unitsLeft < 0) return ~uint64_t{0};
  uint64_t flags = unit->Flags();
  if (const std::vector<TBaseRenderUnit*>* children = unit->ChildsBRU())
    for (const TBaseRenderUnit* child : *children)
      if (child) flags |= flagsBelow(child, depth + 1, unitsLeft);
  return flags;
}

}  // namespace

uint64_t TBaseRenderUnit::subtreeFlags() const {
  if (!sTreeFlagsLost) return treeFlags_;
  int unitsLeft = kFlagsWalkUnits;
  return flagsBelow(this, 0, unitsLeft);
}

void TBaseRenderUnit::spreadTreeFlags(uint64_t bits) {
  // Stops where the bits are known already: every unit above knows them too.
  for (TBaseRenderUnit* unit = this; unit && (unit->treeFlags_ | bits) != unit->treeFlags_;) {
    unit->treeFlags_ |= bits;
    // The handle answers nil once the container ended or was taken again from its pool.
    unit = unit->listedIn_ ? static_cast<TBaseRenderUnit*>(FromHandle(unit->listedIn_)) : nullptr;
  }
}

void TBaseRenderUnit::listIn(TBaseRenderUnit* container) {
  if (listedIn_) {
    auto* held = static_cast<TBaseRenderUnit*>(FromHandle(listedIn_));
    if (held && std::find(held->childs_.begin(), held->childs_.end(), this) != held->childs_.end())
      sTreeFlagsLost = true;  // a flag gained would reach one of the two lists only
  }
  if (container->Handle() == 0) sTreeFlagsLost = true;
  listedIn_ = container->Handle();
  if (cleanMark_) container->markForClean();
}

void TBaseRenderUnit::markForClean() {
  // Stops at a marked unit: the units above it are marked already, or the
  // clean-up is in them now and has yet to reach it.
  for (TBaseRenderUnit* unit = this; unit && !unit->cleanMark_;) {
    unit->cleanMark_ = true;
    unit = unit->listedIn_ ? static_cast<TBaseRenderUnit*>(FromHandle(unit->listedIn_)) : nullptr;
  }
}

void TBaseRenderUnit::unlistFrom(const TBaseRenderUnit* container) {
  if (listedIn_ == container->Handle()) listedIn_ = 0;
}

void TBaseRenderUnit::stampTreeChange(uint64_t bits) {
  ++sTreeClock;
  for (; bits; bits &= bits - 1) sTreeBitStamps[std::countr_zero(bits)] = sTreeClock;
}

bool TBaseRenderUnit::TreeUnchangedSince(uint64_t mask, uint64_t clock) {
  for (uint64_t bits = mask; bits; bits &= bits - 1)
    if (sTreeBitStamps[std::countr_zero(bits)] > clock) return false;
  return true;
}

bool TBaseRenderUnit::ForEachInTree(const std::function<bool(TBaseRenderUnit*, void*)>& callback, void* data) {
  if (!callback(this, data)) return false;
  for (size_t i = 0; i < childs_.size(); ++i)
    if (TBaseRenderUnit* child = childs_[i])
      if (!child->ForEachInTree(callback, data)) return false;
  return true;
}

void TBaseRenderUnit::DumpTree() {
  ForEachInTree([](TBaseRenderUnit*, void*) { return true; }, nullptr);
}

bool TBaseRenderUnit::FindChildOfClass(TBaseRenderUnit* unit, TBaseRenderUnit*& child, const std::type_info& cls) {
  child = nullptr;
  if (!unit) return false;
  for (TBaseRenderUnit* candidate : unit->childs_)
    if (candidate && CheckClassType(candidate, cls)) {
      child = candidate;
      return true;
    }
  return false;
}

bool TBaseRenderUnit::CheckClassType(const TBaseRenderUnit* object, const std::type_info& cls) {
  return object && typeid(*object) == cls;
}

TBaseRenderUnit* TBaseRenderUnit::GetRoot() {
  if (parent_ == this) {
    ReportError("TBaseRenderUnit.GetRoot: PParent = self, against conception", "mhl");
    return nullptr;
  }
  if (parent_ && parent_->rootCache_) rootCache_ = parent_->rootCache_;
  if (rootCache_) return rootCache_;
  TBaseRenderUnit* result = (_Is(BRU_ROOT) || !parent_) ? this : nullptr;
  for (TBaseRenderUnit* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    if (ancestor->parent_ == ancestor) {
      ReportError("TBaseRenderUnit.GetRoot AV: " + GetDebugName(), "mhl");
      return nullptr;
    }
    if (ancestor->_Is(BRU_ROOT)) {
      rootCache_ = ancestor;
      return ancestor;
    }
  }
  return result;
}
