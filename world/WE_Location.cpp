/*
 * Loads a place from its model file and spawns fog effects at the helpers whose names ask for
 * them. Init empties the unit, Load fills the tree and applies the parent's matrix, and CreateFog
 * then reads that tree and does nothing without one. The effects belong to the engine and are
 * remembered only by handle, so ReleaseFogs or Free has to discard them.
 */
#include "world/WE_Location.h"

#include <algorithm>
#include <cctype>

#include "core/Logs.h"
#include "fx/FX_Particle.h"
#include "models/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"

namespace {

constexpr const char* kFogMarker = "fog:";

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values, hence the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string FogTemplateOfHelper(const std::string& helperName) {
  if (lowerCase(helperName).find(kFogMarker) == std::string::npos) return {};
  // "fog:" + template + a two-character suffix; a shorter name leaves nothing.
  if (helperName.size() <= 6) return {};
  // The cut counts from the front and so expects the marker to open the name: "Fog:Nebula01" has
  // 12 characters, and 6 from position 4 give "Nebula". The template keeps its letter case.
  return helperName.substr(4, helperName.size() - 6);
}

WELocationClass::~WELocationClass() {
  if (tree_) tree_->Destroy();
}

void WELocationClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  if (tree_) tree_->Destroy();
  tree_ = nullptr;
  locationFlags_ = 0;
  // Not visible and in no render pass: a location only carries places.
  _Clear(~uint64_t{0});
  // Both flag sets are emptied before SetLocationFlags, which refuses while a bit of the first is
  // set.
  _Clear2(~uint64_t{0});
  SetLocationFlags(LOCATION_FLAG_LOCATION);
  fogs_.clear();
}

void WELocationClass::SetLocationFlags(uint64_t bits) {
  if (Flags() != 0) {
    ReportError("WELocationClass.Flags<>0", "mhl");
    return;
  }
  // Bits are added, never replaced: after Init, adding LOCATION_FLAG_PLANETSYSTEM gives 3.
  locationFlags_ |= bits;
}

void WELocationClass::Load(const std::string& name) {
  if (tree_) tree_->Destroy();
  tree_ = new CMTreeClass();
  tree_->Hold();
  tree_->LoadFromFile(name);
  SetName(name);
  AddBoundingSpheres(tree_->spheres);
  LoadHelpers(tree_);
  LoadUHelpers(tree_);
  D3DXMATRIX parentMatrix = IdentityMatrix;
  if (Parent()) Parent()->GetLocalMatrix(parentMatrix);
  SmartTransform(&parentMatrix);
}

void WELocationClass::CreateFog() {
  if (!tree_ || !gEngine) return;
  const FXDescrStruct description{};
  const std::vector<CMUniversalHelperStruct>& helpers = tree_->universalHelpers;
  // The index counts all helpers, not just fogs, and sets the sort order: helper 250 gets 0.9825.
  // The order stays below 1.0 for indices under about 2000.
  for (size_t i = 0; i < helpers.size(); ++i) {
    const CMUniversalHelperStruct& helper = helpers[i];
    const std::string templateName = FogTemplateOfHelper(helper.name);
    if (templateName.empty()) continue;
    D3DVECTOR position;
    Vec3Transform(position, helper.position, LocalMatrix());
    TBaseRenderUnit* fxTemplate = FindFXTemplate(templateName);
    if (!fxTemplate) continue;  // reported by the lookup
    TBaseRenderUnit* fog = gEngine->SpawnEffect(fxTemplate, &description);
    if (!fog) continue;
    fog->SetPosition(position);
    auto* size = dynamic_cast<ISize*>(fog);
    if (!size) {
      ReportError("WELocationClass.CreateFog: par.QueryInterface(IID_ISize, fSR) <> S_OK", "mhl");
      return;
    }
    size->SetSize(helper.radius);
    fogs_.push_back(fog->Handle());
    // Lets Message drop the handle when the fog is destroyed.
    LinkSubscriber(fog);
    // Just before units of the default order 1.0, in helper order.
    fog->SetSortOrder(static_cast<float>(i) / 100000.0f + 0.98f);
  }
}

std::vector<TBaseRenderUnit*> WELocationClass::Fogs() const {
  std::vector<TBaseRenderUnit*> fogs;
  for (uint32_t handle : fogs_)
    if (TBaseRenderUnit* fog = HandleTo<TBaseRenderUnit>(handle)) fogs.push_back(fog);
  return fogs;
}

void WELocationClass::ReleaseFogs() {
  const std::vector<TBaseRenderUnit*> fogs = Fogs();
  // The list is emptied and each fog unlinked before it is discarded, so no message from a dying
  // fog can disturb the loop.
  fogs_.clear();
  for (TBaseRenderUnit* fog : fogs) {
    UnlinkSubscriber(fog);
    fog->MarkDiscarded();
  }
}

bool WELocationClass::FindInChilds(TBaseRenderUnit* unit, TBaseRenderUnit*& location) {
  if (!location) {
    ReportError("WELocationClass.FindInChilds: _OutLocation=nil", "mhl");
    return false;
  }
  // A null unit matches nothing and ends below with `location` set to nil.
  if (unit && location == unit) return true;
  const std::vector<TBaseRenderUnit*>* children = unit ? unit->ChildsBRU() : nullptr;
  if (children && std::find(children->begin(), children->end(), location) != children->end()) return true;
  location = nullptr;
  return false;
}

void WELocationClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS)
    if (auto* fog = dynamic_cast<TEngineObject*>(sender)) std::erase(fogs_, fog->Handle());
  TBaseRenderUnit::Message(sender, msg, param);
}

void WELocationClass::Free() {
  // The fogs hang under the render root, so freeing this unit would not take them along. Direct
  // children of exactly this class release theirs too; derived classes are passed over.
  ReleaseFogs();
  if (const std::vector<TBaseRenderUnit*>* children = ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child && typeid(*child) == typeid(WELocationClass)) static_cast<WELocationClass*>(child)->ReleaseFogs();
  TBaseRenderUnit::Free();
}
