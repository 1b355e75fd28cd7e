/*
 * Gives units named points, kept as children of a container and found by name. SetHelperName
 * stores an upper-cased key beside each name, and findHelper compares that key after telling the
 * child's class by its class reference. The two containers, for plain and for universal helpers,
 * work alike: they pass rendering on to their children and follow the parent's position and
 * rotation without its scale. Loading a model tree adds one child per record, and removal marks a
 * child discarded, which renames it so that lookups pass it by.
 */
#include "models/CM_Helpers.h"

#include <algorithm>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "models/CM_Lamps.h"
#include "models/CM_Parser.h"

namespace {

// Raised in HelperClass::Setup and lowered in its Free, so universal helpers, which inherit both,
// are counted too.
int64_t gLiveHelpers = 0;

// The first child helper of that name, ignoring case; discarded helpers
// carry another name and placeholders none. Lookups run over every helper
// of a ship each frame: the name is upper-cased once and each helper keeps
// its own so, and classes are told by their class reference, not a cast.
HelperClass* findHelper(const std::vector<TBaseRenderUnit*>* children, const std::string& name, bool universal) {
  if (!children) return nullptr;
  const std::string key = UpperCase(name);
  const TBRUClass uniHelper = &NewRenderUnit<UniHelperClass>;
  for (TBaseRenderUnit* child : *children) {
    if (!child) continue;
    const TBRUClass cls = child->ClassType();
    // A plain lookup accepts both helper classes, a universal one just UniHelperClass. The match
    // is exact, so a further derived class with its own class reference is skipped. The
    // static_cast below relies on this test.
    if (cls != uniHelper && (universal || cls != &NewRenderUnit<HelperClass>)) continue;
    auto* helper = static_cast<HelperClass*>(child);
    if (helper->HelperKey() == key) return helper;
  }
  return nullptr;
}

void forwardToChildren(const std::vector<TBaseRenderUnit*>* children, int16_t group, int32_t pass) {
  if (!children) return;
  // Goes by index and reads the size on each turn, so a child that adds to the list while
  // rendering leaves no dangling iterator.
  for (size_t i = 0; i < children->size(); ++i)
    if (TBaseRenderUnit* child = (*children)[i]) child->RenderInList(group, pass);
}

// A helper only follows its container, unless it holds units of its own.
bool isHelper(const TBaseRenderUnit* child) {
  const TBRUClass cls = child->ClassType();
  return cls == &NewRenderUnit<HelperClass> || cls == &NewRenderUnit<UniHelperClass>;
}

// The parent's position and rotation without its scale.
void transformUnscaled(TBaseRenderUnit* container, const D3DMATRIX* parentMatrix) {
  if (!parentMatrix) {
    // The base class is named explicitly because the containers' own SmartTransform calls this
    // function; a virtual call would recurse without end.
    container->TBaseRenderUnit::SmartTransform(nullptr);
    return;
  }
  // Works on a copy, since the matrix belongs to the parent. With a parent scaled by 2, a helper
  // at (10, 0, 0) ends up 10 units from the parent's place, not 20.
  D3DMATRIX unscaled = *parentMatrix;
  MatrixNormalizeColumns(unscaled);
  container->TBaseRenderUnit::SmartTransform(&unscaled);
}

std::string parentName(TBaseRenderUnit* parent) {
  return parent ? parent->GetName() : std::string();
}

}  // namespace

// --- HelperClass

int64_t HelperClass::LiveHelperCount() {
  return gLiveHelpers;
}

void HelperClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  ++gLiveHelpers;
}

void HelperClass::Free() {
  --gLiveHelpers;
  TBaseRenderUnit::Free();
}

void HelperClass::RenderInList(int16_t group, int32_t pass) {
  forwardToChildren(ChildsBRU(), group, pass);
}

void HelperClass::GetScreenPosition(D3DVECTOR& out) {
  // Projects first, so a helper moved since the last projection, as an aiming helper is, reports
  // its present place.
  UpdateScreenPosition();
  TBaseRenderUnit::GetScreenPosition(out);
}

// Name and key must change together: lookups compare the key alone.
void HelperClass::SetHelperName(const std::string& name) {
  helperName_ = name;
  helperKey_ = UpperCase(name);
}

// "gun" becomes "_deletedgun", which frees the name for a new helper while the old one is still in
// the child list.
void HelperClass::MarkDiscarded() {
  SetHelperName("_deleted" + helperName_);
  TBaseRenderUnit::MarkDiscarded();
}

TBaseRenderUnit* HelperClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, newParent);
  // Goes through SetHelperName so that the copy gets its lookup key as well. The cast skips a null
  // copy or one that cls made as another kind of unit.
  if (auto* helper = dynamic_cast<HelperClass*>(copy)) helper->SetHelperName(helperName_);
  return copy;
}

bool HelperClass::GetParentShip(TBaseRenderUnit*& unit) const {
  unit = nullptr;
  try {
    // Starts at the parent, so the helper itself is not considered, unlike in
    // GameOpsClass::GetParentShip, which falls back on its own unit.
    for (TBaseRenderUnit* ancestor = Parent(); ancestor; ancestor = ancestor->Parent()) {
      // A unit that is its own parent would hold the walk for ever.
      if (ancestor->Parent() == ancestor) throw std::runtime_error("parent loop");
      if (ancestor->_Is(BRU_PHYSICAL)) {
        unit = ancestor;
        return true;
      }
    }
  } catch (const std::exception&) {
    ReportError("HelperClass.GetParentShip AV: " + Name(), "mhl");
    unit = nullptr;
  }
  return false;
}

bool HelperClass::GetBPU(IRenderUnitPhysics*& bpu) const {
  bpu = nullptr;
  TBaseRenderUnit* ship = nullptr;
  // The ship is asked only after it was found; otherwise the answer is false and bpu stays null.
  return GetParentShip(ship) && ship->GetBPU(bpu);
}

// --- UniHelperClass

TBaseRenderUnit* UniHelperClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  // HelperClass has already copied the name at this point, which leaves the radius to carry over.
  TBaseRenderUnit* copy = HelperClass::CreateCopy(cls, newParent);
  if (auto* helper = dynamic_cast<UniHelperClass*>(copy)) helper->helperRadius_ = helperRadius_;
  return copy;
}

// --- HelpersContainerClass

void HelpersContainerClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName(parentName(parent) + ".HC_" + ObjToHex(this));
  _Set(BRU_DONTCREATECOPY);
  if (!parent) return;
  parent->AddChild(this);
  // AddHelper places new helpers by this container's world matrix, so the matrix must be set
  // before the first one is added.
  SmartTransform(&parent->WorldMatrix());
  LinkSubscriber(parent);
}

void HelpersContainerClass::RenderInList(int16_t group, int32_t pass) {
  forwardToChildren(ChildsBRU(), group, pass);
}

void HelpersContainerClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  // When nothing has to move, the whole transform is skipped, children included. isHelper tells
  // the check which children are plain followers.
  if (TransformHoldsStill(parentMatrix, passed_, isHelper)) return;
  transformUnscaled(this, parentMatrix);
}

bool HelpersContainerClass::GetHelper(const std::string& name, TBaseRenderUnit*& unit) {
  unit = findHelper(ChildsBRU(), name, false);
  return unit != nullptr;
}

// Duplicates are not looked for: adding "gun" twice makes two children, and GetHelper keeps
// finding the first. The unit name carries the id to tell them apart, while the helper name stays
// plain for lookups.
TBaseRenderUnit* HelpersContainerClass::AddHelper(const std::string& name, const D3DVECTOR& position) {
  auto* helper = TBaseRenderUnit::Create<HelperClass>(this);
  helper->SetPosition(position);
  helper->SetName(name + "_" + ObjToHex(helper));
  helper->SetHelperName(name);
  AddChild(helper);
  // Transformed at once, so the caller gets a helper with a valid world position without waiting
  // for the next transform of the container.
  helper->SmartTransform(&WorldMatrix());
  return helper;
}

// Adds to what is already there, so loading the same tree twice doubles the helpers.
void HelpersContainerClass::LoadHelpers(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMHelperStruct& record : tree->helpers)
    AddHelper(record.names.name, record.position)->LoadAnimation(tree, record.names.name);
}

// Lamp numbers are places in the child list. An empty place is skipped but keeps its number:
// children at 0 and 2 get "hl0" and "hl2".
void HelpersContainerClass::ShowHelpers(float size) {
  const std::vector<TBaseRenderUnit*>* helpers = ChildsBRU();
  if (!helpers) return;
  // By index: each lamp goes under its helper, not into this list.
  for (size_t i = 0; i < helpers->size(); ++i)
    if (TBaseRenderUnit* helper = (*helpers)[i])
      helper->AddLamp("hl" + IntToText(static_cast<int32_t>(i)), D3DXVECTOR3(0.0f, 0.0f, 0.0f), 10.0f)->ApplySize(size);
}

// When the name is not found, position keeps the caller's value, so set it beforehand.
void HelpersContainerClass::GetWHelper(const std::string& name, D3DVECTOR& position) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetHelper(name, helper)) {
    ReportError("HelpersContainerClass.GetWHelper: helper not found in container: \"" + GetName() +
                    "\", helpername: \"" + name + "\"",
                "mhl");
    return;
  }
  helper->GetPosition(position);
}

// Discards the first match. If two helpers share the name, the second is what GetHelper finds from
// then on.
void HelpersContainerClass::RemoveHelper(const std::string& name) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetHelper(name, helper)) {
    ReportError("HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): " + name, "mhl");
    return;
  }
  helper->MarkDiscarded();
}

// --- UHelpersContainerClass

void UHelpersContainerClass::Setup(TBaseRenderUnit* parent) {
  // Unlike HelpersContainerClass, this set-up does not transform the container. The unit that
  // makes it must do so before helpers are added, because AddUHelper reads the world matrix.
  TBaseRenderUnit::Setup(parent);
  SetName(parentName(parent) + ".uhelpers_container_" + ObjToHex(this));
  _Set(BRU_DONTCREATECOPY);
  if (!parent) return;
  parent->AddChild(this);
  LinkSubscriber(parent);
}

void UHelpersContainerClass::RenderInList(int16_t group, int32_t pass) {
  forwardToChildren(ChildsBRU(), group, pass);
}

void UHelpersContainerClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  if (TransformHoldsStill(parentMatrix, passed_, isHelper)) return;
  transformUnscaled(this, parentMatrix);
}

bool UHelpersContainerClass::GetUHelper(const std::string& name, TBaseRenderUnit*& unit) {
  unit = findHelper(ChildsBRU(), name, true);
  return unit != nullptr;
}

// The index is a place in the child list, with no check of class or name, so a discarded helper
// still in the list can be returned. An empty place answers false.
bool UHelpersContainerClass::GetUHelperByIndex(int32_t index, TBaseRenderUnit*& unit) {
  unit = nullptr;
  if (!GetChild(index, unit)) return false;
  return unit != nullptr;
}

TBaseRenderUnit* UHelpersContainerClass::AddUHelper(const std::string& name, const D3DVECTOR& position, float radius) {
  auto* helper = TBaseRenderUnit::Create<UniHelperClass>(this);
  helper->SetPosition(position);
  // The unit name carries no id here, so two helpers of one name also share their unit name.
  helper->SetName(name);
  helper->SetHelperName(name);
  helper->SetHelperRadius(radius);
  AddChild(helper);
  helper->SmartTransform(&WorldMatrix());
  return helper;
}

void UHelpersContainerClass::LoadUHelpers(CMTreeClass* tree) {
  if (!tree) return;
  for (const CMUniversalHelperStruct& entry : tree->universalHelpers) {
    TBaseRenderUnit* helper = AddUHelper(entry.name, entry.position, entry.radius);
    // The entry's matrix turns the helper; its place stays the entry's
    // position, which for a shape's point is not the shape's origin.
    D3DMATRIX local = entry.matrix;
    // An entry with matrix translation (0, 0, 0) and position (5, 0, 0) ends up at (5, 0, 0),
    // turned by the matrix.
    MatrixSetTranslation(local, entry.position);
    helper->SetLocalMatrix(local);
    // AddUHelper transformed the helper with the position alone, so its world matrix has to be
    // rebuilt after the local one changes.
    helper->SmartTransform(&WorldMatrix());
  }
}

// Compares addresses without following them. Null is refused first, because the list may hold
// empty places that would match it.
bool UHelpersContainerClass::HasUHelper(TBaseRenderUnit* unit) {
  const std::vector<TBaseRenderUnit*>* children = ChildsBRU();
  return unit && children && std::find(children->begin(), children->end(), unit) != children->end();
}

// As in GetWHelper, a miss is reported and leaves position untouched.
void UHelpersContainerClass::GetWUHelper(const std::string& name, D3DVECTOR& position) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetUHelper(name, helper)) {
    ReportError("UHelpersContainerClass.GetWUHelper: helper not found in container: \"" + GetName() +
                    "\", helpername: \"" + name + "\"",
                "mhl");
    return;
  }
  helper->GetPosition(position);
}

void UHelpersContainerClass::RemoveUHelper(const std::string& name) {
  TBaseRenderUnit* helper = nullptr;
  if (!GetUHelper(name, helper)) {
    ReportError("UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): " + name, "mhl");
    return;
  }
  helper->MarkDiscarded();
}

// The containers attach themselves to the unit during set-up, so whoever calls these makers need
// not add the result as a child.
void CM_InstallHelpers() {
  gRenderUnitMakers.helpersContainer = [](TBaseRenderUnit* unit) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<HelpersContainerClass>(unit);
  };
  gRenderUnitMakers.uhelpersContainer = [](TBaseRenderUnit* unit) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<UHelpersContainerClass>(unit);
  };
}
