#include "render/RE_BaseRenderUnit.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <unordered_map>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/TypeCast.h"
#include "models/CM_BoundingSphere.h"
#include "models/CM_TreeManager.h"
#include "render/RE_Fog.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderStates.h"

RenderUnitMakers gRenderUnitMakers;

namespace {

int64_t gLiveUnits = 0;

// A component's copy bound to the new carrier, as the component's own interface.
template <typename T>
T* copyComponent(T* component, TBaseRenderUnit* newCarrier) {
  if (!component) return nullptr;
  return dynamic_cast<T*>(component->CreateCopy(newCarrier));
}

}  // namespace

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
  placed_ = true;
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
      // An unmarked child holds nothing discarded: passed over here, not through a call.
      if (whole || child->cleanMark_) child->cleanChildLists(pack, whole);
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
