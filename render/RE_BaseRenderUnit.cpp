#include "render/RE_BaseRenderUnit.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <typeinfo>
#include <unordered_map>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "core/MatrixClasses.h"
#include "core/ObjManager.h"
#include "core/TypeCast.h"
#include "models/CM_BoundingSphere.h"
#include "models/CM_TreeManager.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "render/RE_Fog.h"
#include "render/RE_Materials.h"
#include "render/RE_ROManager.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Viewport.h"

RenderUnitMakers gRenderUnitMakers;
uint64_t gUnitPlacementStamp = 0;

namespace {

// The clock of the last sort that changed the order of the units a walk for
// the mask lists, for the first masks kept walks asked about (a game asks a
// few); a sort stamps every mask by the bits of each unit it moved, which
// answers for any mask past them.
struct ReorderStamp {
  uint64_t mask = 0;
  uint64_t clock = 0;
};
constexpr size_t kReorderMasks = 32;
ReorderStamp gReorderStamps[kReorderMasks];
size_t gReorderMaskCount = 0;
uint64_t gSortBitStamps[64] = {};

// A unit that changed places in a sort: its order and the flags of its subtree.
struct MovedUnit {
  float order;
  uint64_t below;
};

IRenderRootLink* gRootLink = nullptr;
int64_t gLiveUnits = 0;
constexpr float kDegreesPerRadian = 57.296f;
constexpr float kPi = 3.14159265f;

uint64_t currentRenderFrame() {
  return gRenderFrameCounter ? gRenderFrameCounter->GetFrame() : 0;
}

// A component's copy bound to the new carrier, as the component's own interface.
template <typename T>
T* copyComponent(T* component, TBaseRenderUnit* newCarrier) {
  if (!component) return nullptr;
  return dynamic_cast<T*>(component->CreateCopy(newCarrier));
}

float largestColumnLength(const D3DMATRIX& m) {
  D3DVECTOR lengths;
  MatrixGetColumnLengths(m, lengths);
  return std::max({lengths.x, lengths.y, lengths.z});
}

}  // namespace

void SetRenderRootLink(IRenderRootLink* link) {
  gRootLink = link;
}

IRenderRootLink* GetRenderRootLink() {
  return gRootLink;
}

// --- construction and identity

TBaseRenderUnit::TBaseRenderUnit() = default;

namespace {

// Units by upper-cased name and strID: a search by name reads the few units
// of that name, where it read every listed unit's names. Made once and never
// freed, as units may end after the program's statics.
using NameIndex = std::unordered_map<std::string, std::vector<TBaseRenderUnit*>>;
NameIndex& nameIndex() {
  static NameIndex* index = new NameIndex();
  return *index;
}

void foldInto(const std::string& text, std::string& folded) {
  folded.resize(text.size());
  // A pooled particle's every rename folds its texts: the ASCII letters
  // without a call, as std::toupper folds them in the C locale the program
  // keeps; the other bytes as std::toupper does.
  std::transform(text.begin(), text.end(), folded.begin(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : c;
    return static_cast<char>(std::toupper(byte));
  });
}

void indexUnder(const std::string& folded, TBaseRenderUnit* unit, bool add) {
  if (folded.empty()) return;
  NameIndex& index = nameIndex();
  if (add) {
    index[folded].push_back(unit);
    return;
  }
  auto named = index.find(folded);
  if (named == index.end()) return;
  std::vector<TBaseRenderUnit*>& units = named->second;
  auto held = std::find(units.begin(), units.end(), unit);
  if (held == units.end()) return;
  *held = units.back();
  units.pop_back();
  if (units.empty()) index.erase(named);
}

// The texts a unit answers to, upper-cased: its name, and its strID when
// that differs (an empty one is not indexed).
struct FoldedNames {
  // Locals: units end and are renamed as the program's statics and thread
  // storage end, and the names mostly fit in the strings themselves.
  std::string name, strID;
  FoldedNames(const std::string& unitName, const std::string& unitStrID) {
    foldInto(unitName, name);
    foldInto(unitStrID, strID);
    if (strID == name) strID.clear();
  }
  bool Holds(const std::string& folded) const { return !folded.empty() && (folded == name || folded == strID); }
};

// Only the texts that change move in the index.
void moveIndexed(const FoldedNames& before, const FoldedNames& after, TBaseRenderUnit* unit) {
  for (const std::string* text : {&before.name, &before.strID})
    if (!after.Holds(*text)) indexUnder(*text, unit, false);
  for (const std::string* text : {&after.name, &after.strID})
    if (!before.Holds(*text)) indexUnder(*text, unit, true);
}

// A discarded unit stays in the index under the texts it had: a pooled
// particle is discarded and taken again under its name of before, and no
// search answers a discarded unit. Set up again, it is indexed by its texts
// at its next rename or the next look-up.
struct HeldTexts {
  std::string name, strID;  // as they were at the discard
  bool setUpAgain = false;
};
// Made once and never freed, as the index.
std::unordered_map<const TBaseRenderUnit*, HeldTexts>& heldTexts() {
  static auto* held = new std::unordered_map<const TBaseRenderUnit*, HeldTexts>();
  return *held;
}
std::vector<TBaseRenderUnit*>& setUpAgain() {
  static auto* units = new std::vector<TBaseRenderUnit*>();
  return *units;
}

void forgetSetUpAgain(const TBaseRenderUnit* unit) {
  std::vector<TBaseRenderUnit*>& units = setUpAgain();
  // Mostly the last: a pooled unit is copied into right after its set-up.
  auto listed = std::find(units.rbegin(), units.rend(), unit);
  if (listed == units.rend()) return;
  *listed = units.back();
  units.pop_back();
}

HeldTexts* heldTextsOf(const TBaseRenderUnit* unit) {
  auto& held = heldTexts();
  if (held.empty()) return nullptr;
  auto found = held.find(unit);
  return found == held.end() ? nullptr : &found->second;
}

// The index follows the unit's texts again.
void releaseHeldTexts(TBaseRenderUnit* unit, const std::string& name, const std::string& strID) {
  HeldTexts* held = heldTextsOf(unit);
  if (!held) return;
  if (held->setUpAgain) forgetSetUpAgain(unit);
  if (held->name != name || held->strID != strID)
    moveIndexed(FoldedNames(held->name, held->strID), FoldedNames(name, strID), unit);
  heldTexts().erase(unit);
}

// At the discard, before the rename.
void holdTexts(const TBaseRenderUnit* unit, const std::string& name, const std::string& strID) {
  HeldTexts* held = heldTextsOf(unit);
  if (!held) {
    heldTexts().emplace(unit, HeldTexts{name, strID, false});
    return;
  }
  if (held->setUpAgain) forgetSetUpAgain(unit);
  held->setUpAgain = false;  // still under the texts of its first discard
}

// As the unit ends: its held texts out of the index; false when it holds none.
bool dropHeldTexts(TBaseRenderUnit* unit) {
  HeldTexts* held = heldTextsOf(unit);
  if (!held) return false;
  if (held->setUpAgain) forgetSetUpAgain(unit);
  moveIndexed(FoldedNames(held->name, held->strID), FoldedNames("", ""), unit);
  heldTexts().erase(unit);
  return true;
}

}  // namespace

void TBaseRenderUnit::setNames(const std::string& name, const std::string& strID) {
  if (name == name_ && strID == strID_) return;
  if (HeldTexts* held = heldTextsOf(this)) {
    std::string newName = name, newStrID = strID;
    name_ = std::move(newName);
    strID_ = std::move(newStrID);
    if (held->setUpAgain) releaseHeldTexts(this, name_, strID_);
    return;
  }
  // Only the texts that change move in the index: a pooled unit is renamed
  // as it is discarded, taken again and copied into, mostly keeping one of
  // its texts each time.
  moveIndexed(FoldedNames(name_, strID_), FoldedNames(name, strID), this);
  std::string newName = name, newStrID = strID;  // either may be the one replaced
  name_ = std::move(newName);
  strID_ = std::move(newStrID);
}

const std::vector<TBaseRenderUnit*>* TBaseRenderUnit::UnitsNamed(const std::string& text) {
  if (text.empty()) return nullptr;
  while (!setUpAgain().empty()) {
    TBaseRenderUnit* unit = setUpAgain().back();
    releaseHeldTexts(unit, unit->name_, unit->strID_);
  }
  std::string folded;
  foldInto(text, folded);
  static const std::vector<TBaseRenderUnit*> none;
  const NameIndex& index = nameIndex();
  auto named = index.find(folded);
  return named == index.end() ? &none : &named->second;
}

TBaseRenderUnit::~TBaseRenderUnit() {
  if (!dropHeldTexts(this)) setNames("", "");
}

TBaseRenderUnit* TBaseRenderUnit::CreateOfClass(TBRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* unit = cls();
  unit->Init(parent);
  return unit;
}

int64_t TBaseRenderUnit::LiveUnitCount() {
  return gLiveUnits;
}

void TBaseRenderUnit::Init(TBaseRenderUnit* parent) {
  if (childListMade_) stampTreeChange(subtreeFlags());
  dropChildList();
  treeFlags_ = 0;
  roList_.reset();
  mainSphere_.reset();
  extraSpheres_.reset();
  sortOrder_ = 1.0f;
  template_ = nullptr;
  Setup(parent);
}

void TBaseRenderUnit::Setup(TBaseRenderUnit* parent) {
  if (Handle() == 0) RenewHandle();  // a pooled unit taken again is a new unit to whoever kept the old handle
  parent_ = parent;
  attachCount_ = 0;
  if (!liveCounted_) ++gLiveUnits;
  liveCounted_ = true;
  assignFlags(BRU_VISIBLE);
  spreadTreeFlags(walkTreeBits());
  flags2_ = 0;
  if (HeldTexts* held = heldTextsOf(this); held && !held->setUpAgain) {
    // Indexed at its next rename, which mostly gives back its texts of before.
    held->setUpAgain = true;
    setUpAgain().push_back(this);
    name_.clear();
  } else {
    setNames("", strID_);
  }
  viewportIndex_ = parent ? parent->viewportIndex_ : 0;
  boundsFrame_ = 0xFFFFFFFFF;
  base_ = local_ = world_ = prevFrame_ = IdentityMatrix;
  pendingParent_ = nullptr;
  poolEntry_ = nullptr;
  lightMask_ = 4;
  boxMax_ = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  boxMin_ = D3DXVECTOR3(-1.0f, -1.0f, -1.0f);
  screenPosition_ = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  screenScale_ = 1.0f;
  bpu_ = nullptr;
  renderGroup_ = 0;
  renderDelay_ = 0;
  rootCache_ = nullptr;
}

void TBaseRenderUnit::Free() {
  if (liveCounted_) --gLiveUnits;
  liveCounted_ = false;
  if (gBRUTickMan) gBRUTickMan->Unregister(tickSlot_);
  TEngineObject::Free();
}

std::string TBaseRenderUnit::GetDebugName() {
  return "[" + ClassName() + ", name: \"" + name_ + "\", strID: \"" + strID_ + "\"]";
}

void TBaseRenderUnit::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    RE_ClearIfSameObject(sender, helpersContainer_);
    RE_ClearIfSameObject(sender, uhelpersContainer_);
    RE_ClearIfSameObject(sender, sphereContainer_);
    // A component freed before its carrier must not stay behind as a
    // dangling link.
    RE_ClearIfSameObject(sender, renderStates_);
    RE_ClearIfSameObject(sender, fog_);
    RE_ClearIfSameObject(sender, physicOps_);
    RE_ClearIfSameObject(sender, lights_);
    RE_ClearIfSameObject(sender, gameInterface_);
    RE_ClearIfSameObject(sender, keyAnimation_);
    RE_ClearIfSameObject(sender, renderOps_);
    RE_ClearIfSameObject(sender, rotator_);
    RE_ClearIfSameObject(sender, killer_);
  }
  TEngineObject::Message(sender, msg, param);
}

// --- tree

void TBaseRenderUnit::AddChild(TBaseRenderUnit* unit) {
  childListMade_ = true;
  unit->listIn(this);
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
  // A walk changes only where two units swap: the units of an inversion,
  // found by the largest order before and the smallest after each place.
  // Empty slots are in no walk.
  constexpr float kNone = std::numeric_limits<float>::infinity();
  static thread_local std::vector<float> smallestAfter;
  smallestAfter.assign(list.size() + 1, kNone);
  for (size_t i = list.size(); i-- > 0;)
    smallestAfter[i] = list[i] ? std::min(smallestAfter[i + 1], list[i]->sortOrder_) : smallestAfter[i + 1];
  static thread_local std::vector<MovedUnit> moved;
  moved.clear();
  uint64_t swapped = 0;
  float largestBefore = -kNone;
  for (size_t i = 0; i < list.size(); ++i) {
    const TBaseRenderUnit* unit = list[i];
    if (!unit) continue;
    if (largestBefore > unit->sortOrder_ || smallestAfter[i + 1] < unit->sortOrder_) {
      moved.push_back({unit->sortOrder_, unit->subtreeFlags()});
      swapped |= moved.back().below;
    }
    largestBefore = std::max(largestBefore, unit->sortOrder_);
  }
  std::stable_sort(list.begin(), list.end(), before);
  if (!swapped) return;
  ++sTreeClock;
  for (uint64_t bits = swapped; bits; bits &= bits - 1) gSortBitStamps[std::countr_zero(bits)] = sTreeClock;
  // A walk's list changes only where two units it enters swap: two moved
  // units, both carrying the mask, the later one now first. Units carrying
  // different bits of a mask count as well, so the mask is tested whole.
  for (size_t k = 0; k < gReorderMaskCount; ++k) {
    ReorderStamp& stamp = gReorderStamps[k];
    if (!(stamp.mask & swapped)) continue;
    float largest = -kNone;
    for (const MovedUnit& unit : moved) {
      if (!(unit.below & stamp.mask)) continue;
      if (largest > unit.order) {
        stamp.clock = sTreeClock;
        break;
      }
      largest = std::max(largest, unit.order);
    }
  }
}

void TBaseRenderUnit::AddRO(TRenderObject* ro) {
  if (!roList_) roList_ = std::make_shared<std::vector<TRenderObject*>>();
  roList_->push_back(ro);
}

TRenderObject* TBaseRenderUnit::CreateRO(uint32_t pool, uint32_t usage, uint32_t elementCount, uint64_t layout) {
  TRenderObject* ro = TRenderObject::CreateWithLayout(pool, usage, elementCount, static_cast<uint32_t>(layout),
                                                      static_cast<uint32_t>(layout >> 32), 0, 0);
  AddRO(ro);
  return ro;
}

TRenderObject* TBaseRenderUnit::FindRO(const std::string& geometryObjectName) const {
  if (!roList_) return nullptr;
  for (auto it = roList_->rbegin(); it != roList_->rend(); ++it)
    if (*it && SameTextIgnoreCase((*it)->geometryObjectName, geometryObjectName)) return *it;
  return nullptr;
}

void TBaseRenderUnit::SortROs() {
  if (!roList_) return;
  std::sort(roList_->begin(), roList_->end(),
            [](const TRenderObject* a, const TRenderObject* b) { return a->sortValue < b->sortValue; });
}

void TBaseRenderUnit::SetROsNoLight() {
  if (!roList_) return;
  for (TRenderObject* ro : *roList_)
    if (ro) ro->_Set(0, RO_HIDDEN);
}

namespace {

bool isBlendTechnique(int32_t technique) {
  switch (technique) {
    case 50:
    case 51:
    case 60:
    case 61:
    case 62:
    case 70:
    case 80:
    case 81:
    case 82:
    case 90:
    case 100:
    case 101:
    case 102:
    case 110:
    case 111:
    case 112:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TBaseRenderUnit::CheckBlendStatus(TRenderObject* ro, IFlags* unitFlags) {
  ROMaterialClass* first = ro ? ro->GetMaterial(0) : nullptr;
  if (!first) return false;
  const bool blend = isBlendTechnique(first->GetTexturingTechnique());
  if (blend) {
    unitFlags->_Clear(BRU_OPAQUE);
    unitFlags->_Set(BRU_BLEND);
    // Blended geometry tests depth but leaves it alone.
    IRenderStatesInterface* states = nullptr;
    ro->GetRenderStates(states);
    states->RemoveState(D3DRS_ZWRITEENABLE);
    states->AddState(D3DRS_ZWRITEENABLE, FALSE, "");
    states->AddRestoreState(D3DRS_ZWRITEENABLE, TRUE, "");
  } else {
    unitFlags->_Clear(BRU_BLEND);
    unitFlags->_Set(BRU_OPAQUE);
  }
  auto* unit = dynamic_cast<TBaseRenderUnit*>(unitFlags);
  for (uint32_t i = 0; i < ro->GetMaterialCount(); ++i) {
    ROMaterialClass* subset = ro->GetMaterial(i);
    if (isBlendTechnique(subset->GetTexturingTechnique()) == blend) continue;
    std::string material;
    subset->GetName(material);
    WriteLog(std::string("TBaseRenderUnit.CheckBlendStatus: can not mix blends and meshes ") + (blend ? "[2]" : "[1]") +
             ": " + (unit ? unit->GetDebugName() : std::string()) + ", geomobj: " + ro->GetName() +
             ", material: " + material);
  }
  return blend;
}

// --- state

void TBaseRenderUnit::SetVisible(bool on) {
  if (on)
    _Set(BRU_VISIBLE);
  else
    _Clear(BRU_VISIBLE);
}

void TBaseRenderUnit::SetVisibleTree(bool on) {
  SetVisible(on);
  for (TBaseRenderUnit* child : childs_)
    if (child) child->SetVisibleTree(on);
}

void TBaseRenderUnit::SetRenderGroupTree(int16_t group) {
  renderGroup_ = group;
  for (TBaseRenderUnit* child : childs_)
    if (child) child->SetRenderGroupTree(group);
}

bool TBaseRenderUnit::GetBPU(IRenderUnitPhysics*& bpu) const {
  bpu = bpu_;
  return bpu_ != nullptr;
}

void TBaseRenderUnit::ApplyBPUMatrix() {
  if (bpu_) bpu_->ApplyMatrix();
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
  for (size_t k = 0; k < gReorderMaskCount; ++k)
    if (gReorderStamps[k].mask == mask) return gReorderStamps[k].clock <= clock;
  // A mask not asked before starts from the sorts that moved any of its bits.
  uint64_t reordered = 0;
  for (uint64_t bits = mask; bits; bits &= bits - 1)
    reordered = std::max(reordered, gSortBitStamps[std::countr_zero(bits)]);
  if (gReorderMaskCount < kReorderMasks) gReorderStamps[gReorderMaskCount++] = {mask, reordered};
  return reordered <= clock;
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

// --- components

void TBaseRenderUnit::GetRenderStates(IRenderStatesInterface*& out) {
  if (!renderStates_) renderStates_ = new RenderStateManagerClass(this);
  out = renderStates_;
}

namespace {
TRenderUnitFogFactory gUnitFogFactory = nullptr;
}  // namespace

void RE_SetRenderUnitFogFactory(TRenderUnitFogFactory factory) {
  gUnitFogFactory = factory;
}

TRenderUnitFogFactory RE_GetRenderUnitFogFactory() {
  return gUnitFogFactory;
}

void TBaseRenderUnit::GetFog(IFogOperationsInterface*& out) {
  if (!fog_ && RE_GetRenderUnitFogFactory()) {
    IRenderStatesInterface* states = nullptr;
    GetRenderStates(states);
    fog_ = RE_GetRenderUnitFogFactory()(states, this);
  }
  out = fog_;
}

void TBaseRenderUnit::GetGameInterface(IGameInterface*& out) {
  if (!gameInterface_ && gRenderUnitMakers.gameInterface) gameInterface_ = gRenderUnitMakers.gameInterface(this);
  out = gameInterface_;
}

IRenderOps* TBaseRenderUnit::GetRenderOps() {
  if (!renderOps_ && gRenderUnitMakers.renderOps) renderOps_ = gRenderUnitMakers.renderOps(this);
  return renderOps_;
}

void TBaseRenderUnit::GetRotator(IRotator*& out) {
  if (!rotator_ && gRenderUnitMakers.rotator) {
    rotator_ = gRenderUnitMakers.rotator(this);
    if (rotator_) spreadTreeFlags(kTickedTreeBit);
  }
  out = rotator_;
}

IPhysicOps* TBaseRenderUnit::GetPhysicOps() {
  if (!physicOps_ && gRenderUnitMakers.physicOps) physicOps_ = gRenderUnitMakers.physicOps(this);
  return physicOps_;
}

void TBaseRenderUnit::RegisterTicked() {
  if (gBRUTickMan) gBRUTickMan->Register(this, tickSlot_);
}

void TBaseRenderUnit::CreateBSpheresContainer() {
  if (sphereContainer_ || !gRenderUnitMakers.bspheresContainer) return;
  sphereContainer_ = gRenderUnitMakers.bspheresContainer(this);
  if (sphereContainer_) AddChild(sphereContainer_);
}

IBoundingSphere2* TBaseRenderUnit::GetBoundingSpheres2() const {
  // Every shot's collision test asks each ship near it, every frame.
  return CastByType<IBoundingSphere2>(sphereContainer_);
}

void TBaseRenderUnit::SetBSpheresContainer(TBaseRenderUnit* container) {
  if (container == sphereContainer_) return;
  if (sphereContainer_) {
    sphereContainer_->MarkDiscarded();
    sphereContainer_ = nullptr;
  }
  sphereContainer_ = container;
  if (container) AddChild(container);
}

void TBaseRenderUnit::AttachKiller(TBaseRenderUnit* unit) {
  if (killer_) {
    ReportError("TBaseRenderUnit.AttachKiller: killer already attached, " + GetDebugName() + ", " +
                    (unit ? unit->GetDebugName() : std::string("nil")),
                "mhl");
    return;
  }
  if (gRenderUnitMakers.killer) killer_ = gRenderUnitMakers.killer(this, unit);
}

// --- discarding and copying

void TBaseRenderUnit::MarkDiscarded() {
  _Set(BRU_DISCARDED);
}

void TBaseRenderUnit::fatalDiscardStep(const std::string& step) {
  ReportError("TBaseRenderUnit.DiscardBRU AV: \"" + name_ + "\"[" + ObjToHex(this) + "]: " + step, "mhl");
}

void TBaseRenderUnit::clearComponentLinks() {
  renderStates_ = nullptr;
  fog_ = nullptr;
  keyAnimation_ = nullptr;
  gameInterface_ = nullptr;
  rotator_ = nullptr;
  lights_ = nullptr;
  physicOps_ = nullptr;
  killer_ = nullptr;
}

bool TBaseRenderUnit::DiscardBRU() {
  if (_Is(BRU_OPAQUE) && gRenderUnitMakers.dropFollowedObject) gRenderUnitMakers.dropFollowedObject(this);
  if (bpu_) {
    IRenderUnitPhysics* bpu = bpu_;
    bpu_ = nullptr;
    bpu->SetOwnerBRU(nullptr);
    bpu->FreePhysicUnit();
  }
  if (childListMade_) {
    stampTreeChange(subtreeFlags());
    for (size_t i = 0; i < childs_.size(); ++i) {
      TBaseRenderUnit* child = childs_[i];
      if (!child) continue;
      child->unlistFrom(this);
      try {
        if (child->DiscardBRU()) child->Release();
      } catch (const std::exception&) {
        WriteErrLog("TBaseRenderUnit.DiscardBRU AV: \"" + name_ + "\"[" + ObjToHex(this) + "]: bru.free");
        WriteErrLog("--->" + child->name_ + ", " + child->ClassName());
        fatalDiscardStep("bru.DiscardBRU");
      }
      childs_[i] = nullptr;
    }
    dropChildList();
  }
  // A shared list (BRU2_ROSNOTOWNED) only loses this unit's hold; the render
  // objects belong to the model cache either way.
  roList_.reset();
  helpersContainer_ = nullptr;
  uhelpersContainer_ = nullptr;
  clearComponentLinks();
  if (gBRUTickMan) gBRUTickMan->Unregister(tickSlot_);
  if (poolEntry_) {
    poolEntry_->Release();
    DropHandle();  // idle in its pool, it answers to no handle
  }
  // Trees count their holders and a copy holds the tree it shares, so every
  // unit lets go of its own hold: the source's tree stays while a copy
  // lives, and a second discard finds nothing to let go.
  if (cmTree_) cmTree_->Destroy();
  cmTree_ = nullptr;
  holdTexts(this, name_, strID_);
  setNames("_deleted_" + name_, "_deleted_" + strID_);
  treeFlags_ = walkTreeBits();  // no children left
  cleanMark_ = false;
  assignFlags(BRU_UNDEFINED);
  flags2_ = 0x1;
  pendingParent_ = nullptr;
  parent_ = nullptr;
  return true;
}

void TBaseRenderUnit::CleanAndRemoveZeroElementsFromChildsBRUList() {
  cleanChildLists(false, true);
}

void TBaseRenderUnit::CleanAndPackChildLists() {
  cleanChildLists(true, sTreeFlagsLost);
}

void TBaseRenderUnit::cleanChildLists(bool pack, bool whole) {
  if (!whole && !cleanMark_) return;
  // Only the clean that packs takes the mark off: the clean alone leaves
  // empty slots for the pack, which finds them by the marks.
  if (pack) cleanMark_ = false;
  if (childs_.empty()) return;
  // A fault leaves the unit marked for the next clean-up.
  struct KeepMarkOnFault {
    TBaseRenderUnit* unit;
    int faults = std::uncaught_exceptions();
    ~KeepMarkOnFault() {
      if (std::uncaught_exceptions() > faults) unit->cleanMark_ = true;
    }
  } keepMark{this};
  bool emptied = false;
  for (size_t i = 0; i < childs_.size(); ++i) {
    TBaseRenderUnit* child = childs_[i];
    if (!child) {
      emptied = true;
      continue;
    }
    if (!child->_Is(BRU_DISCARDED)) {
      child->cleanChildLists(pack, whole);
      continue;
    }
    stampTreeChange(child->subtreeFlags());
    child->unlistFrom(this);
    try {
      if (child->DiscardBRU()) child->Release();
    } catch (const std::exception&) {
      ReportError("TBaseRenderUnit.CleanAndRemoveZeroElementsFromChildsBRUList AV: \"" + name_ + "\"[" +
                      ObjToHex(this) + "] try release child: [" + ObjToHex(child) + "]",
                  "mhl");
    }
    childs_[i] = nullptr;
    emptied = true;
  }
  // Only the clean leaves empty slots: once it passed a list, the list packs
  // as the pack after the whole clean would.
  if (!emptied) return;
  if (pack)
    std::erase(childs_, nullptr);
  else
    markForClean();
}

void TBaseRenderUnit::PackChildLists() {
  std::erase(childs_, nullptr);
  for (TBaseRenderUnit* child : childs_) child->PackChildLists();
}

TBaseRenderUnit* TBaseRenderUnit::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  if (_Is(BRU_DONTCREATECOPY)) {
    ReportError("TBaseRenderUnit.CreateCopy: _Is(BRU_DONTCREATECOPY): " + name_ + ", " + ClassName(), "mhl");
    return nullptr;
  }
  TBaseRenderUnit* copy =
      gRenderUnitMakers.createBRU ? gRenderUnitMakers.createBRU(cls, newParent) : CreateOfClass(cls, newParent);
  const std::string copyName = "_copy_of_" + name_ + "_" + ObjToHex(copy);
  copy->setNames(copyName, copyName);
  copy->base_ = base_;
  copy->local_ = local_;
  catchUpExtraSpheres();  // a shared list follows at once, whoever moves
  copy->extraSpheres_ = extraSpheres_;
  copy->viewportIndex_ = viewportIndex_;
  copy->assignFlags(flags_);
  copy->flags2_ = flags2_;
  copy->lightMask_ = lightMask_;
  copy->radius_ = radius_;
  copy->localCentre_ = localCentre_;
  copy->worldCentre_ = worldCentre_;
  copy->cmTree_ = cmTree_;
  if (cmTree_) cmTree_->Hold();
  copy->_Set2(BRU2_TREENOTOWNED);
  copy->template_ = template_;
  copy->roList_ = roList_;
  copy->_Set2(BRU2_ROSNOTOWNED);
  copy->keyAnimation_ = copyComponent(keyAnimation_, copy);
  copy->gameInterface_ = copyComponent(gameInterface_, copy);
  copy->lights_ = copyComponent(lights_, copy);
  copy->renderOps_ = copyComponent(renderOps_, copy);
  copy->rotator_ = copyComponent(rotator_, copy);
  if (copy->rotator_) copy->spreadTreeFlags(kTickedTreeBit);
  for (size_t i = 0; i < childs_.size(); ++i) {
    TBaseRenderUnit* child = childs_[i];
    if (child && !child->_Is(BRU_DONTCREATECOPY)) copy->AddChild(child->CreateCopy(child->ClassType(), copy));
  }
  return copy;
}

// --- render protocol

bool TBaseRenderUnit::IsSkippedInPass(int32_t pass) {
  const bool blend = _Is(BRU_BLEND);
  const bool opaque = _Is(BRU_OPAQUE);
  if (blend && pass == RENDER_PASS_OPAQUE) return true;
  if (opaque && pass == RENDER_PASS_BLEND) return true;
  if (!blend && !opaque) return true;
  if (!gRootLink || !gRootLink->HasEnvironment()) return true;
  return _Is(BRU_DISCARDED);
}

void TBaseRenderUnit::Render() {
  RenderSelf();
  prevFrame_ = world_;
}

void TBaseRenderUnit::RenderInList(int16_t group, int32_t pass) {
  const bool queued = renderGroup_ == group && !IsSkippedInPass(pass);
  if (queued) gRootLink->QueueRenderEntry(this, RL_RENDER);
  ForEachChild([group, pass](TBaseRenderUnit* child) { child->RenderInList(group, pass); });
  if (queued) gRootLink->QueueRenderEntry(this, RL_RESTORESTATES);
}

void TBaseRenderUnit::SetRenderStates() {
  D3DCOLOR ambient = 0;
  if (_Is2(BRU2_SUNAMBIENT) && gRootLink && gRootLink->GetSunAmbient(ambient))
    RE_SetRenderState(D3DRS_AMBIENT, ambient);
  IRenderStatesInterface* states = nullptr;
  GetRenderStates(states);
  states->ApplyStates();
}

void TBaseRenderUnit::RestoreRenderStates() {
  // A unit that never had states has none to put back.
  if (renderStates_) renderStates_->ApplyRestoreStates();
}

void TBaseRenderUnit::SetupLights(uint64_t mask) {
  if (_Is2(BRU2_PARENTLIGHTS) && parent_) parent_->SetupLights(mask);
  if (gRootLink) gRootLink->AddUnitLights(this, mask);
}

void TBaseRenderUnit::ResetLights() {
  if (!_Is2(BRU2_OWNLIGHTING) && gRootLink) gRootLink->RemoveLights(kResetLightsMask);
}

void TBaseRenderUnit::SetRenderDelayTree(int32_t frames) {
  ForEachInTree(
      [frames](TBaseRenderUnit* unit, void*) {
        unit->renderDelay_ = frames;
        return true;
      },
      nullptr);
}

bool TBaseRenderUnit::RenderDelayPassed() {
  if (renderDelay_ > 0) {
    --renderDelay_;
    return false;
  }
  return true;
}

// --- transforms and bounds

void TBaseRenderUnit::SmartTransform(const D3DMATRIX* parentMatrix) {
  ++gUnitPlacementStamp;
  if (parentMatrix)
    D3DXMatrixMultiply(&world_, &local_, parentMatrix);  // inline: it runs for every unit every frame
  else
    world_ = local_;
  if (rotator_) rotator_->Apply(world_);
  if (_Is(BRU_BILLBOARD)) GetBillboardMatrix();
  if (childs_.empty()) return;
  const D3DMATRIX& passed = _Is2(BRU2_CHILDRENUNTRANSFORMED) ? static_cast<const D3DMATRIX&>(IdentityMatrix) : world_;
  ForEachChildFetched([&passed](TBaseRenderUnit* child) { child->SmartTransform(&passed); });
}

namespace {

// The inverse of a world's turn, its scale and translation left out: the
// sprites of one emitter share their parent's turn and come one after
// another, so the last is kept with the matrix it was made from. A matrix
// that does not invert leaves the zero matrix, as before.
const D3DXMATRIX& inverseTurn(const D3DXMATRIX& world) {
  static D3DXMATRIX madeFrom;
  static D3DXMATRIX inverse;
  static bool made = false;
  D3DXMATRIX unscaled = world;
  MatrixClearTranslation(unscaled);
  if (made && std::memcmp(&unscaled, &madeFrom, sizeof unscaled) == 0) return inverse;
  madeFrom = unscaled;
  MatrixNormalizeColumns(unscaled);
  inverse = D3DXMATRIX();
  D3DXMatrixInverse(&inverse, nullptr, &unscaled);
  made = true;
  return inverse;
}

}  // namespace

const D3DXMATRIX& TBaseRenderUnit::GetBillboardMatrix() {
  D3DXMATRIX keptScale;
  MatrixMultiply(inverseTurn(world_), world_, keptScale);
  D3DXMATRIX orientation;
  GetOrientationMatrix(orientation);
  MatrixMultiply(orientation, keptScale, render_);
  return render_;
}

void TBaseRenderUnit::GetBoundsCenter(D3DVECTOR& out) {
  GetBounds(nullptr, &out, nullptr);
}

void TBaseRenderUnit::SetWorldPosition(const D3DVECTOR& v) {
  ++gUnitPlacementStamp;
  MatrixSetTranslation(world_, v);
}

void TBaseRenderUnit::SetPosition(const D3DVECTOR& v) {
  MatrixSetTranslation(local_, v);
  D3DVECTOR centre;
  GetBoundsCenter(centre);
}

void TBaseRenderUnit::GetPosition(D3DVECTOR& out) {
  MatrixGetTranslation(world_, out);
}

void TBaseRenderUnit::GetBounds(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) {
  const uint64_t frame = currentRenderFrame();
  if (boundsFrame_ != frame) {
    // A unit drawn from render objects is as large as the first one's box.
    if (roList_ && !roList_->empty() && roList_->front()) {
      boxMin_ = roList_->front()->boxMin;
      boxMax_ = roList_->front()->boxMax;
    }
    localCentre_ = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    MatrixGetTranslation(prevFrame_, worldCentre_);
    D3DXVECTOR3 halfDiagonal = boxMax_;
    halfDiagonal -= boxMin_;
    D3DVECTOR scale;
    MatrixGetColumnLengths(local_, scale);
    const float radius = Vec3Length(halfDiagonal) * 0.5f * scale.x;
    if (!(radius == radius_)) ++gUnitPlacementStamp;
    radius_ = radius;
  }
  if (localCentre) *localCentre = localCentre_;
  if (worldCentre) *worldCentre = worldCentre_;
  if (radius) *radius = radius_;
  if (boundsFrame_ != frame) {
    if (_Is2(BRU2_SPHERESFOLLOW)) followSpheres(prevFrame_);
    boundsFrame_ = frame;
  }
}

struct TBaseRenderUnit::ExtraSphereList {
  std::vector<BoundingSphereStruct> spheres;
  D3DXMATRIX waitingMatrix;  // the one the spheres follow when asked
  bool waiting = false;
  // Every sphere has its physics radius, so that following depends on the
  // matrix alone: it may wait. Until then the unit's physics in that frame
  // decides the radius, and the spheres follow at once.
  bool settled = false;
};

void TBaseRenderUnit::followSpheres(const D3DMATRIX& matrix) {
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  TransformBoundingSphere(*main, matrix);
  // A list shared with copies follows whichever unit moved last: at once.
  if (extraSpheres_ && extraSpheres_->settled && extraSpheres_.use_count() == 1) {
    extraSpheres_->waitingMatrix = matrix;
    extraSpheres_->waiting = true;
    return;
  }
  transformExtraSpheres(matrix);
}

void TBaseRenderUnit::transformExtraSpheres(const D3DMATRIX& matrix) {
  if (!extraSpheres_) return;
  ExtraSphereList& list = *extraSpheres_;
  list.waiting = false;
  bool settled = true;
  for (BoundingSphereStruct& sphere : list.spheres) {
    TransformBoundingSphere(sphere, matrix);
    settled = settled && sphere.physicsRadius != 0.0f;
  }
  list.settled = settled;
}

void TBaseRenderUnit::catchUpExtraSpheres() {
  if (!extraSpheres_ || !extraSpheres_->waiting) return;
  const D3DXMATRIX matrix = extraSpheres_->waitingMatrix;
  transformExtraSpheres(matrix);
}

std::vector<BoundingSphereStruct>* TBaseRenderUnit::GetBoundingSpheres() {
  GetBounds(nullptr, nullptr, nullptr);
  catchUpExtraSpheres();
  return extraSpheres_ ? &extraSpheres_->spheres : nullptr;
}

void TBaseRenderUnit::AddBoundingSphere(const D3DVECTOR& centre, float radius, float physicsRadius) {
  if (!extraSpheres_) extraSpheres_ = std::make_shared<ExtraSphereList>();
  catchUpExtraSpheres();
  BoundingSphereStruct sphere;
  sphere.localCentre = centre;
  sphere.localRadius = radius;
  sphere.physicsRadius = physicsRadius;
  extraSpheres_->spheres.push_back(sphere);
  extraSpheres_->settled = false;
}

void TBaseRenderUnit::AddBoundingSpheres(const std::vector<BoundingSphereStruct>& cmSpheres) {
  for (const BoundingSphereStruct& sphere : cmSpheres) AddBoundingSphere(sphere.localCentre, sphere.localRadius, 0.0f);
}

void TBaseRenderUnit::GetBoundingSphere(BoundingSphereStruct*& sphere) {
  if (!mainSphere_) {
    mainSphere_ = std::make_unique<BoundingSphereStruct>();
    mainSphere_->names.name = name_;
    mainSphere_->names.secondName = name_;
    Vec3Lerp(boxMin_, boxMax_, mainSphere_->localCentre, 0.5f);
    GetBounds(nullptr, nullptr, nullptr);
    D3DVECTOR half;
    Vec3Subtract(boxMax_, mainSphere_->localCentre, half);
    mainSphere_->localRadius = Vec3Length(half);
    TransformBoundingSphere(*mainSphere_, prevFrame_);
  }
  sphere = mainSphere_.get();
}

void TBaseRenderUnit::TransformBoundingSphere(BoundingSphereStruct& sphere, const D3DMATRIX& matrix) {
  D3DXVECTOR3 worldCentre;
  D3DXVec3TransformCoord(&worldCentre, &sphere.localCentre, &matrix);
  sphere.worldCentre = worldCentre;
  sphere.worldRadius = sphere.localRadius * largestColumnLength(matrix);
  if (bpu_ && sphere.physicsRadius == 0.0f) sphere.physicsRadius = sphere.worldRadius * bpu_->GetCollDist();
}

void TBaseRenderUnit::TransformBoundingSpheres(const D3DMATRIX& matrix) {
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  TransformBoundingSphere(*main, matrix);
  transformExtraSpheres(matrix);
}

bool TBaseRenderUnit::IntersectsSegment(const D3DVECTOR& p0, const D3DVECTOR& p1) {
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  if (!SegmentHitsSphere(p0, p1, main->worldCentre, main->worldRadius)) return false;
  if (!extraSpheres_) return true;
  catchUpExtraSpheres();
  for (const BoundingSphereStruct& sphere : extraSpheres_->spheres)
    if (SegmentHitsSphere(p0, p1, sphere.worldCentre, sphere.worldRadius)) return true;
  return false;
}

// --- camera and screen

IEngineObject* TBaseRenderUnit::GetCamera() {
  return gRootLink ? gRootLink->GetViewportCamera(viewportIndex_) : nullptr;
}

const D3DVIEWPORT9* TBaseRenderUnit::GetViewport() {
  return gRootLink ? gRootLink->GetViewportRect(viewportIndex_) : nullptr;
}

namespace {

// Every unit of a frame asks about the same camera, one unit after another:
// the camera's casts and frustum are kept. The casts are keyed by the object and
// its dynamic type (one type, one offset to each interface), the frustum by
// the exact values it was built from.
struct CameraView {
  struct Inputs {
    D3DXVECTOR3 eye, direction, up;
    float fov;
  };
  IEngineObject* object = nullptr;
  const std::type_info* type = nullptr;
  ICameraPosition* position = nullptr;
  ICameraMatrices* matrices = nullptr;
  bool built = false;
  Inputs inputs{};
  FrustumClass frustum;
};
CameraView gCameraView;

// The kept casts of `camera`, cast anew when the object or its type changed.
const CameraView* cameraViewOf(IEngineObject* camera) {
  if (!camera) return nullptr;
  const std::type_info* type = &typeid(*camera);
  if (camera != gCameraView.object || type != gCameraView.type) {
    gCameraView.object = camera;
    gCameraView.type = type;
    gCameraView.position = dynamic_cast<ICameraPosition*>(camera);
    gCameraView.matrices = dynamic_cast<ICameraMatrices*>(camera);
    gCameraView.built = false;
  }
  return &gCameraView;
}

}  // namespace

ICameraPosition* TBaseRenderUnit::cameraPosition() {
  const CameraView* view = cameraViewOf(GetCamera());
  return view ? view->position : nullptr;
}

ICameraMatrices* TBaseRenderUnit::cameraMatrices() {
  const CameraView* view = cameraViewOf(GetCamera());
  return view ? view->matrices : nullptr;
}

bool TBaseRenderUnit::CameraFrustumContains(const D3DVECTOR& point) {
  ICameraPosition* camera = cameraPosition();
  if (!camera) return false;
  CameraView::Inputs now{};
  camera->GetPosition(now.eye);
  camera->GetDirection(now.direction);
  camera->GetUpVector(now.up);
  now.fov = camera->GetFOV();
  if (!gCameraView.built || std::memcmp(&now, &gCameraView.inputs, sizeof now) != 0) {
    gCameraView.inputs = now;
    gCameraView.frustum.Build(now.eye, now.direction, now.fov, now.up);
    gCameraView.built = true;
  }
  return gCameraView.frustum.ContainsPoint(point);
}

namespace {

// Without a camera the matrices read as the identity.
void readCameraMatrix(ICameraMatrices* camera, void (ICameraMatrices::*get)(D3DMATRIX&), D3DMATRIX& out) {
  if (camera)
    (camera->*get)(out);
  else
    out = IdentityMatrix;
}

}  // namespace

void TBaseRenderUnit::cameraMatrix(void (ICameraMatrices::*get)(D3DMATRIX&), D3DMATRIX& out) {
  readCameraMatrix(cameraMatrices(), get, out);
}

void TBaseRenderUnit::GetViewMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetViewMatrix, out);
}

void TBaseRenderUnit::GetProjectionMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetProjectionMatrix, out);
}

void TBaseRenderUnit::GetOrientationMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetOrientationMatrix, out);
}

void TBaseRenderUnit::GetInverseViewMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetInverseViewMatrix, out);
}

float TBaseRenderUnit::GetDistanceToCamera() {
  return distanceToCamera(cameraPosition());
}

float TBaseRenderUnit::distanceToCamera(ICameraPosition* camera) {
  D3DXVECTOR3 eye;
  if (camera) camera->GetPosition(eye);
  D3DXVECTOR3 position;
  GetPosition(position);
  eye -= position;
  return Vec3Length(eye);
}

void TBaseRenderUnit::GetCameraRelativePosition(D3DMATRIX& out) {
  D3DXVECTOR3 eye;
  D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
  if (ICameraPosition* camera = cameraPosition()) {
    camera->GetPosition(eye);
    camera->GetUpVector(up);
  }
  D3DXVECTOR3 position;
  GetPosition(position);
  MatrixOrientationFromLookAt(eye, position, up, out);
}

void TBaseRenderUnit::ProjectToScreen(D3DXVECTOR4* clip, D3DVECTOR* screen, D3DMATRIX* projection, D3DMATRIX* view,
                                      IEngineObject** camera) {
  projectToScreen(cameraMatrices(), clip, screen, projection, view);
  if (camera) *camera = GetCamera();
}

void TBaseRenderUnit::projectToScreen(ICameraMatrices* camera, D3DXVECTOR4* clip, D3DVECTOR* screen,
                                      D3DMATRIX* projection, D3DMATRIX* view) {
  D3DXMATRIX viewMatrix;
  D3DXMATRIX projectionMatrix;
  readCameraMatrix(camera, &ICameraMatrices::GetViewMatrix, viewMatrix);
  readCameraMatrix(camera, &ICameraMatrices::GetProjectionMatrix, projectionMatrix);
  static const D3DVIEWPORT9 defaultViewport{0, 0, 0, 0, 0.0f, 1.0f};
  const D3DVIEWPORT9* viewportRect = GetViewport();
  const D3DVIEWPORT9& viewport = viewportRect ? *viewportRect : defaultViewport;
  D3DXVECTOR4 origin(world_._41, world_._42, world_._43, 1.0f);
  D3DXVECTOR4 inView;
  D3DXVECTOR4 c;
  D3DXVec4Transform(&inView, &origin, &viewMatrix);
  D3DXVec4Transform(&c, &inView, &projectionMatrix);
  const float width = static_cast<float>(viewport.Width);
  const float height = static_cast<float>(viewport.Height);
  if (clip) {
    // The clip form leaves out the viewport's offsets, as the HUD expects.
    screenPosition_ = D3DXVECTOR3((c.x / c.w + 1.0f) * width * 0.5f, (1.0f - c.y / c.w) * height * 0.5f, c.z);
    *clip = c;
  } else {
    screenPosition_ = D3DXVECTOR3(static_cast<float>(viewport.X) + (1.0f + c.x / c.w) * width * 0.5f,
                                  static_cast<float>(viewport.Y) + (1.0f - c.y / c.w) * height * 0.5f,
                                  viewport.MinZ + c.z / c.w * (viewport.MaxZ - viewport.MinZ));
  }
  if (screen) *screen = screenPosition_;
  if (projection) *projection = projectionMatrix;
  if (view) *view = viewMatrix;
}

float TBaseRenderUnit::CalcProjectedScale(const D3DVECTOR& a, const D3DVECTOR& b, float depth, float size) {
  D3DXVECTOR3 difference = a;
  difference -= b;
  return size * std::fabs(depth) / Vec3Length(difference) * 3.0f;
}

namespace {

// A unit's position in the view's frame, x toward the screen's right.
D3DXVECTOR3 viewSpacePosition(IRenderUnitTransform* unit, const D3DMATRIX& view, const D3DMATRIX& projection) {
  D3DXVECTOR3 position;
  unit->GetPosition(position);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &view);
  // The game camera's projection mirrors the view's x (a negative aspect):
  // q's x is taken to the screen's right, where the unit shows.
  if (projection._11 < 0.0f) q.x = -q.x;
  return q;
}

// The angles of a view-frame position off the view's axis, in degrees, right
// and up; false when it is not ahead.
bool axisAngles(const D3DXVECTOR3& q, float& horizontal, float& vertical) {
  horizontal = std::atan2(q.x, q.z) * kDegreesPerRadian;
  vertical = std::atan2(q.y, q.z) * kDegreesPerRadian;
  return q.z > 0.0f;
}

// One edge of the view test as tangents: a unit's angle off the axis less its
// angular radius is within a limit where the tangent of that difference,
// (a - b) / (1 + ab) of the two angles' tangents, is within the limit's. An
// answer is taken from the tangents only farther than kEdgeMargin from the
// edge, where the arctangents' rounding cannot turn it; nearer, the
// arctangents decide.
struct ViewEdge {
  double inside = 0.0;   // tangent of the limit less the margin
  double outside = 0.0;  // and more
  bool usable = false;
};

constexpr double kEdgeMargin = 1e-3 / kDegreesPerRadian;  // a thousandth of a degree

ViewEdge viewEdge(float limitDegrees) {
  const double limit = limitDegrees / static_cast<double>(kDegreesPerRadian);
  ViewEdge edge;
  edge.usable = limit - kEdgeMargin > 0.0 && limit + kEdgeMargin < 1.5;
  if (!edge.usable) return edge;
  edge.inside = std::tan(limit - kEdgeMargin);
  edge.outside = std::tan(limit + kEdgeMargin);
  return edge;
}

// Every unit of a frame asks with the same field of view.
struct ViewEdges {
  float fov = std::numeric_limits<float>::quiet_NaN();
  ViewEdge across, upright;
};
ViewEdges gViewEdges;

const ViewEdges& viewEdgesOf(float fov) {
  if (std::bit_cast<uint32_t>(fov) != std::bit_cast<uint32_t>(gViewEdges.fov)) {
    gViewEdges.fov = fov;
    gViewEdges.across = viewEdge(fov * 0.5f);
    gViewEdges.upright = viewEdge(fov * 0.375f);
  }
  return gViewEdges;
}

enum class EdgeSide { Within, Outside, Near };

// offAxis: the tangent of the unit's angle off the axis; radiusTangent: of its
// angular radius. NaN reads as near.
EdgeSide edgeSide(double offAxis, double radiusTangent, const ViewEdge& edge) {
  if (!edge.usable) return EdgeSide::Near;
  const double tangent = (offAxis - radiusTangent) / (1.0 + offAxis * radiusTangent);
  if (tangent < edge.inside) return EdgeSide::Within;
  if (tangent > edge.outside) return EdgeSide::Outside;
  return EdgeSide::Near;
}

}  // namespace

bool TBaseRenderUnit::GetViewAngles(const D3DMATRIX& view, TViewAngles& out) {
  D3DXMATRIX projection;
  GetProjectionMatrix(projection);
  out.q = viewSpacePosition(this, view, projection);
  const D3DXVECTOR3& q = out.q;
  out.length = Vec3Length(q);
  const float across = std::sqrt(q.x * q.x + q.z * q.z);
  out.vertical = out.length > 0.0f ? std::clamp(q.y / out.length, -1.0f, 1.0f) : 0.0f;
  out.elevation = std::asin(out.vertical);
  // Straight above or below the eye the horizontal angle has no value of
  // its own: it counts as ahead.
  float h = across > 0.0f ? std::atan2(q.z, -q.x) : kPi / 2.0f;
  if (h < 0.0f) h += 2.0f * kPi;
  out.horizontal = h;
  out.sideways = across > 0.0f ? -q.x / across : 0.0f;
  out.front = q.z >= 0.0f;
  return out.length > 0.0f;
}

// The view matrix is a left-handed look-at: x right, y up, z ahead.
bool TBaseRenderUnit::GetViewAngles(float& horizontal, float& vertical) {
  D3DXMATRIX view;
  GetViewMatrix(view);
  TViewAngles angles;
  GetViewAngles(view, angles);
  return axisAngles(angles.q, horizontal, vertical);
}

bool TBaseRenderUnit::IsInView() {
  float distance = 0.0f;
  return isInView(distance);
}

bool TBaseRenderUnit::isInView(float& distance) {
  // Every ship and gun asks each frame: the camera is found once and its
  // matrices read once, and of the unit's view angles only the two tested
  // are taken, by their tangents unless the unit lies on an edge.
  const CameraView* found = cameraViewOf(GetCamera());
  ICameraMatrices* matrices = found ? found->matrices : nullptr;
  ICameraPosition* camera = found ? found->position : nullptr;
  D3DXVECTOR4 c;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  projectToScreen(matrices, &c, nullptr, &projection, &view);
  screenScale_ = c.w > 0.0f ? 1.0f : (c.w < 0.0f ? -1.0f : 0.0f);
  if (c.w < 0.0f) screenPosition_.z = -1.0f;
  distance = distanceToCamera(camera);
  if (radius_ > distance) return true;  // the camera is inside the unit
  const D3DXVECTOR3 q = viewSpacePosition(this, view, projection);
  if (!(q.z > 0.0f)) return false;
  const float fov = camera ? camera->GetFOV() : 0.0f;
  const ViewEdges& edges = viewEdgesOf(fov);
  const double ahead = q.z;
  const double radiusTangent = std::fabs(static_cast<double>(radius_) / distance);
  const EdgeSide across = edgeSide(std::fabs(q.x) / ahead, radiusTangent, edges.across);
  if (across == EdgeSide::Outside) return false;
  const EdgeSide upright = edgeSide(std::fabs(q.y) / ahead, radiusTangent, edges.upright);
  if (across == EdgeSide::Within && upright != EdgeSide::Near) return upright == EdgeSide::Within;
  float horizontal = 0.0f;
  float vertical = 0.0f;
  axisAngles(q, horizontal, vertical);
  const float angularRadius = std::fabs(std::atan(radius_ / distance)) * kDegreesPerRadian;
  return std::fabs(horizontal) < fov * 0.5f + angularRadius && std::fabs(vertical) < fov * 0.375f + angularRadius;
}

void TBaseRenderUnit::ConvertWToSC() {
  ReportError("TBaseRenderUnit.ConvertWToSC: not supported", "mhl");
}

void TBaseRenderUnit::UpdateScreenPosition() {
  D3DXVECTOR4 c;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  ProjectToScreen(&c, nullptr, &projection, &view, nullptr);
  D3DXMATRIX worldView;
  D3DXMATRIX worldViewProjection;
  MatrixMultiply(world_, view, worldView);
  MatrixMultiply(worldView, projection, worldViewProjection);
  screenScale_ = BoxScreenArea(boxMin_, boxMax_, worldViewProjection);
  screenPosition_.z = 0.0f;
  if (c.w < 0.0f) {
    screenScale_ = -screenScale_;
    screenPosition_ *= -1.0f;
  }
}

bool TBaseRenderUnit::GetRelativeAngles(const D3DMATRIX& matrix, float* p, float* angle, float* azimuth,
                                        float* distance, float* ratio, float* s) {
  D3DXVECTOR3 position;
  GetPosition(position);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &matrix);
  const float length = Vec3Length(q);
  // A unit at the matrix's origin has no direction: treated as lying in the
  // XZ plane instead of dividing by zero.
  const float cosine = length > 0.0f ? q.y / length : 0.0f;
  const float theta = std::acos(cosine);
  if (distance) *distance = length;
  if (ratio) *ratio = cosine;
  if (angle) *angle = theta;
  const float k = length * std::cos(theta);
  if (k < 1e-5f) {
    if (p) *p = 0.0f;
    if (s) *s = 0.0f;
    return false;
  }
  const float pValue = q.z / k;
  const float sValue = q.x / k;
  if (p) *p = pValue;
  if (s) *s = sValue;
  if (azimuth) *azimuth = AngleFromSinCos(sValue, pValue);
  return true;
}

// --- ticks

void TBaseRenderUnit::Tick(float dt) {
  if (rotator_) rotator_->Tick(dt);
}

void TBaseRenderUnit::TickTree(float dt) {
  Tick(dt);
  // Read as the walk reaches the child: a unit that a tick before made to
  // tick, wherever in the tree, has carried the bit up by then.
  ForEachChildFetched([dt](TBaseRenderUnit* child) {
    if (sTreeFlagsLost || (child->treeFlags_ & kTickedTreeBit)) child->TickTree(dt);
  });
}

void TBaseRenderUnit::TickFrame() {
  TickTree(gCore ? gCore->GetFrameTime() : 0.0f);
}
