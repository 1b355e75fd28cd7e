/*
 * Keeps the one environment unit of a planet system and answers the global environment getter from
 * it. WE_InstallPlanetSystem stores a function that names the current system, and
 * currentEnvironment asks it afresh on each call. The environment is a child of the engine root,
 * not of the system, so the system subscribes to it and clears its pointer when Message reports it
 * gone.
 */
#include "world/WE_PlanetSystem.h"

#include "render/RE_Engine.h"
#include "render/RE_TextureManager.h"
#include "world/WE_Environment.h"

namespace {

bool (*gCurrentPlanetSystem)(WEPlanetSystemClass*& planetSystem) = nullptr;

bool currentEnvironment(TEnvironmentClass*& environment) {
  // Cleared first, so a failed lookup leaves null.
  environment = nullptr;
  WEPlanetSystemClass* planetSystem = nullptr;
  if (!gCurrentPlanetSystem || !gCurrentPlanetSystem(planetSystem) || !planetSystem) return false;
  return planetSystem->GetEnvironment(environment);
}

}  // namespace

void WE_InstallPlanetSystem(bool (*currentPlanetSystem)(WEPlanetSystemClass*& planetSystem)) {
  gCurrentPlanetSystem = currentPlanetSystem;
  WE_GetCurrentEnvironment = currentEnvironment;
}

void WEPlanetSystemClass::Init(TBaseRenderUnit* parent) {
  WELocationClass::Init(parent);
  SetLocationFlags(LOCATION_FLAG_PLANETSYSTEM);
  environment_ = nullptr;
}

void WEPlanetSystemClass::Load(const std::string& name) {
  if (gTextureManager) gTextureManager->MarkAllForReload();
  WELocationClass::Load(name);
}

void WEPlanetSystemClass::discardEnvironment() {
  if (!environment_) return;
  // The link is cut first, as this method clears the pointer itself.
  UnlinkSubscriber(environment_);
  environment_->MarkDiscarded();
  environment_->SetName("Environment_DEAD");
  environment_ = nullptr;
}

void WEPlanetSystemClass::CreateEnvironment(const std::string& name) {
  discardEnvironment();
  auto* environment = TBaseRenderUnit::Create<TEnvironmentClass>(this);
  environment->SetName("Environment");
  environment->SetSortOrder(0.0f);
  environment_ = environment;
  // Told when the environment goes first, so no stale unit is handed out.
  LinkSubscriber(environment);
  environment->LoadEnvironment(name);
  if (gEngine) gEngine->AddChild(environment);
}

bool WEPlanetSystemClass::GetEnvironment(TEnvironmentClass*& environment) {
  environment = environment_;
  if (!environment_) return false;
  environment_->SetRenderGroup(1);
  return true;
}

void WEPlanetSystemClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Only the tracked environment clears the pointer, so late news of an older one does no harm to
  // its successor.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && environment_ && sender == static_cast<IEngineObject*>(environment_))
    environment_ = nullptr;
  WELocationClass::Message(sender, msg, param);
}

void WEPlanetSystemClass::Free() {
  discardEnvironment();
  ReleaseFogs();
  // The locations go with their planet system: none keeps a freed parent.
  if (const std::vector<TBaseRenderUnit*>* children = ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (auto* location = dynamic_cast<WELocationClass*>(child)) location->ReleaseFogs();
  if (!_Is(BRU_DISCARDED)) {
    // Set before DiscardBRU, so that a Free entered again skips the discard.
    _Set(BRU_DISCARDED);
    DiscardBRU();
  }
  WELocationClass::Free();
}
