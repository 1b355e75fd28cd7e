// Render unit: its helper operations, forwarded to the two helper containers.
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// A container of a unit, made by the models' maker on first use; a unit
// asked to make one before the maker is installed says so in "log.txt".
TBaseRenderUnit* makeContainer(const std::function<TBaseRenderUnit*(TBaseRenderUnit*)>& maker, TBaseRenderUnit* unit,
                               const char* what) {
  // An empty std::function throws when called, so this test has to come before the call at the
  // end.
  if (!maker) {
    WriteLog(std::string("TBaseRenderUnit: ") + what + " not available yet: " + unit->GetDebugName());
    return nullptr;
  }
  return maker(unit);
}

}  // namespace

// With make false this is a pure lookup that returns null for a unit without a container. With
// make true it creates one, but a missing maker leaves the field null, so the next such call tries
// again and logs again.
IHelpersContainer* TBaseRenderUnit::helpers(bool make) {
  if (!helpersContainer_ && make)
    helpersContainer_ = makeContainer(gRenderUnitMakers.helpersContainer, this, "helpers container");
  // A cast from null gives null, and so does a container that lacks the interface, so callers need
  // to test only this one result.
  return dynamic_cast<IHelpersContainer*>(helpersContainer_);
}

IUHelpersContainer* TBaseRenderUnit::uhelpers(bool make) {
  // Placing happens only in this creation branch; later calls return the container without
  // transforming it again.
  if (!uhelpersContainer_ && make) {
    uhelpersContainer_ = makeContainer(gRenderUnitMakers.uhelpersContainer, this, "universal helpers container");
    // Its helpers are placed by the container's world matrix from the first
    // one on, loaded or added.
    if (uhelpersContainer_) uhelpersContainer_->SmartTransform(&WorldMatrix());
  }
  return dynamic_cast<IUHelpersContainer*>(uhelpersContainer_);
}

// The output is cleared first, so a unit without a container yields false and null instead of the
// caller's old pointer.
bool TBaseRenderUnit::GetHelper(const std::string& name, TBaseRenderUnit*& unit) {
  unit = nullptr;
  IHelpersContainer* container = helpers(false);
  return container && container->GetHelper(name, unit);
}

TBaseRenderUnit* TBaseRenderUnit::AddHelper(const std::string& name, const D3DVECTOR& position) {
  IHelpersContainer* container = helpers(true);
  return container ? container->AddHelper(name, position) : nullptr;
}

// The container is made before the tree is handed over, so the unit keeps one whatever the tree
// holds. Without a maker the load is skipped.
void TBaseRenderUnit::LoadHelpers(CMTreeClass* tree) {
  if (IHelpersContainer* container = helpers(true)) container->LoadFromCMTree(tree);
}

// Without a container the position is left untouched, so the caller should set a fallback value
// beforehand.
void TBaseRenderUnit::GetWHelper(const std::string& name, D3DVECTOR& position) {
  if (IHelpersContainer* container = helpers(false)) container->GetWHelper(name, position);
}

void TBaseRenderUnit::RemoveHelper(const std::string& name) {
  IHelpersContainer* container = helpers(false);
  if (!container) {
    ReportError("TBaseRenderUnit.RemoveHelper: " + name + " have no helpers", "mhl");
    return;
  }
  container->RemoveHelper(name);
}

void TBaseRenderUnit::ShowHelpers(float size) {
  if (IHelpersContainer* container = helpers(false)) container->ShowHelpers(size);
}

bool TBaseRenderUnit::GetUHelper(const std::string& name, TBaseRenderUnit*& unit) {
  unit = nullptr;
  IUHelpersContainer* container = uhelpers(false);
  return container && container->GetUHelper(name, unit);
}

bool TBaseRenderUnit::GetUHelperByIndex(int32_t index, TBaseRenderUnit*& unit) {
  unit = nullptr;
  IUHelpersContainer* container = uhelpers(false);
  return container && container->GetUHelperByIndex(index, unit);
}

// The first call creates and places the container before the helper is added to it.
TBaseRenderUnit* TBaseRenderUnit::AddUHelper(const std::string& name, const D3DVECTOR& position, float radius) {
  IUHelpersContainer* container = uhelpers(true);
  return container ? container->AddUHelper(name, position, radius) : nullptr;
}

void TBaseRenderUnit::LoadUHelpers(CMTreeClass* tree) {
  if (IUHelpersContainer* container = uhelpers(true)) container->LoadFromCMTree(tree);
}

bool TBaseRenderUnit::HasUHelper(TBaseRenderUnit* unit) {
  IUHelpersContainer* container = uhelpers(false);
  return container && container->HasUHelper(unit);
}

void TBaseRenderUnit::GetWUHelper(const std::string& name, D3DVECTOR& position) {
  if (IUHelpersContainer* container = uhelpers(false)) container->GetWUHelper(name, position);
}

void TBaseRenderUnit::RemoveUHelper(const std::string& name) {
  IUHelpersContainer* container = uhelpers(false);
  if (!container) {
    ReportError("TBaseRenderUnit.RemoveUHelper: " + name + " have no helpers", "mhl");
    return;
  }
  container->RemoveUHelper(name);
}

// Unlike removal by name, this marks the unit itself as discarded and asks the container only
// whether it holds it.
bool TBaseRenderUnit::RemoveUHelper(TBaseRenderUnit* unit) {
  IUHelpersContainer* container = uhelpers(false);
  if (!container) {
    // A null unit is written as "nil", so building the message never dereferences it.
    ReportError("TBaseRenderUnit.RemoveUHelper: " + (unit ? unit->Name() : std::string("nil")) + " have no helpers",
                "mhl");
    return false;
  }
  // Null is tested before the lookup. A unit held elsewhere is refused unmarked, so true means
  // this container held it.
  if (!unit || !container->HasUHelper(unit)) return false;
  unit->MarkDiscarded();
  return true;
}
