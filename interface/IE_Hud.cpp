/*
 * Holds the single HUD installation and passes the desktop's calls on to the ship controller, the
 * status engine, the weapons panel and the bound nodes. Nodes are kept as handles, not pointers,
 * and each accessor resolves its handle anew, so callers test for nullptr before use. InitEngines
 * readies the engines and the marker layer, while BindNodes fills the handle array in the order of
 * kBoundNames. The accessors and the class check index that array by number, so the three must
 * change together.
 */
#include "interface/IE_Hud.h"

#include <memory>

#include "core/Logs.h"
#include "game/ge_Cockpit.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_GunController.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_Tools.h"
#include "interface/IE_Variators.h"

namespace {

std::unique_ptr<THudInstallation> gHud;

// Before the interface tools exist the fault goes to the plain error report, so it is not lost.
void uploadFault(const std::string& name) {
  const std::string text = "TDeskTop.Upload fault: " + name + " interface control not found";
  if (gTiTools)
    gTiTools->Fault(text, 2);
  else
    ReportError(text, "mh");
}

// Each of the names Upload binds is of its class, or it counts as missing.
bool ofBoundClass(size_t index, TSimpleNode* node) {
  // The index is the position in kBoundNames. The default covers 4 and 5, "CountdownTimer" and
  // "GameTimer", so a name appended there would be checked as a timer unless it gets a case.
  switch (index) {
    case 0:
      return dynamic_cast<TMap*>(node) != nullptr;
    case 1:
      return dynamic_cast<TIndicator*>(node) != nullptr;
    case 2:
      return dynamic_cast<TVarFOV*>(node) != nullptr;
    case 3:
      return dynamic_cast<TRadar*>(node) != nullptr;
    default:
      return dynamic_cast<TGameTimer*>(node) != nullptr;
  }
}

}  // namespace

THudInstallation* IE_Hud() {
  if (!gHud) gHud = std::make_unique<THudInstallation>();
  return gHud.get();
}

void IE_InstallHud() {
  IE_SetDeskTopHud(IE_Hud());
  IE_InstallGunServices();
  // The installation is looked up when the message is shown, not captured here.
  gGameLinks.ShowKillMessage = [](TGameObject*) { IE_Hud()->Status()->ShowKillMessage(); };
}

TSimpleNode* UploadNode(TDeskTop& desk, const std::string& name, bool (*ofClass)(TSimpleNode* node)) {
  uint8_t fault = 0;
  TSimpleNode* node = desk.GetChild(fault, name, true);
  if (node && ofClass(node)) return node;
  uploadFault(name);
  return nullptr;
}

THudInstallation::THudInstallation()
    : guns_(std::make_unique<TGunController>()), status_(std::make_unique<TStatusEngine>()) {}

// Defined here because the header only forward-declares the two engines, and unique_ptr needs
// their complete types to delete them.
THudInstallation::~THudInstallation() = default;

void THudInstallation::InitEngines(TDeskTop& desk) {
  guns_->Init(desk);
  status_->Init(desk);
  // Must follow the status engine's Init, whose lock pointer is read here.
  SetLockPointer(status_->LockPointer());
  // The ship controller is made by the interface's start-up, after the HUD's installation.
  if (gShipController)
    gShipController->matchIcon = [](TShipController::TMatchIcon state) {
      TStatusEngine* status = IE_Hud()->Status();
      if (state == TShipController::TMatchIcon::Hidden) {
        status->StopMatchSpeedFlash();
        status->HideMatchSpeedIcon();
        return;
      }
      // Both remaining states show the icon; they differ only in whether it flashes.
      status->ShowMatchSpeedIcon();
      if (state == TShipController::TMatchIcon::Flashing)
        status->FlashMatchSpeedIcon();
      else
        status->StopMatchSpeedFlash();
    };
  uint8_t fault = 0;
  TSimpleNode* node = desk.ChildByName(fault, "spaceAH", true);
  auto* layer = dynamic_cast<TAHLayer*>(node);
  // A missing or wrong node stores 0, which also drops the layer of an earlier call.
  layer_ = layer ? layer->Handle() : 0;
  if (!layer) {
    uploadFault("spaceAH");
    return;
  }
  layer->Init();
}

void THudInstallation::BindNodes(TDeskTop& desk) {
  for (size_t i = 0; i < std::size(kBoundNames); ++i) {
    // Cleared first, so a node that fails its check leaves no handle from an earlier binding.
    bound_[i] = 0;
    const char* name = kBoundNames[i];
    uint8_t fault = 0;
    TSimpleNode* node = desk.ChildByName(fault, name, true);
    if (!node || !ofBoundClass(i, node)) {
      uploadFault(name);
      continue;
    }
    bound_[i] = node->Handle();
  }
  // The map's minimap link and the lists' lights find their nodes here.
  TMap::SetBound(Map());
  TIndicator::SetArray(IndicatorArray());
}

void THudInstallation::Tick(int32_t ms) {
  if (gShipController) {
    gShipController->Tick(static_cast<float>(ms));
    // Matching runs here, while its icon shows, not in the status engine;
    // only a selected ship is matched.
    auto* selected = dynamic_cast<TBaseGameSceneObject*>(HudSelectedObject());
    if (gShipController->IsMatching() && selected && selected->SOClass()->Value() == SOCLASS_SHIP)
      gShipController->MatchSpeedTick(static_cast<float>(ms));
  }
  // Runs after the ship controller, so the status engine's tick follows this tick's speed
  // matching.
  status_->Tick(ms);
  guns_->Update();
}

void THudInstallation::GameMouseDelta(int32_t dx, int32_t dy) {
  if (gShipController) gShipController->AddMouseDelta(dx, dy);
  if (TMovingNode* pointer = LockPointer()) pointer->StopApproach();
}

void THudInstallation::MouseLook() {
  if (gShipController && gPlayer && gPlayer->Cockpit())
    gPlayer->Cockpit()->MouseLook(gShipController->GetMouseX() * 0.3f, gShipController->GetMouseY() * 0.3f);
}

void THudInstallation::PauseChanged(bool paused) {
  // Only the countdown timer is stopped here; "GameTimer" is left as it is.
  if (TGameTimer* timer = CountdownTimer()) timer->SetTicked(!paused);
  if (TMovingNode* pointer = LockPointer()) pointer->SetTicked(!paused);
}

TAHLayer* THudInstallation::Layer() const {
  return HandleTo<TAHLayer>(layer_);
}
TMap* THudInstallation::Map() const {
  return HandleTo<TMap>(bound_[0]);
}
TIndicator* THudInstallation::IndicatorArray() const {
  return HandleTo<TIndicator>(bound_[1]);
}
TVarFOV* THudInstallation::FOVVariator() const {
  return HandleTo<TVarFOV>(bound_[2]);
}
TRadar* THudInstallation::Radar() const {
  return HandleTo<TRadar>(bound_[3]);
}
TGameTimer* THudInstallation::CountdownTimer() const {
  return HandleTo<TGameTimer>(bound_[4]);
}
TGameTimer* THudInstallation::GameTimer() const {
  return HandleTo<TGameTimer>(bound_[5]);
}
TMovingNode* THudInstallation::LockPointer() const {
  return HandleTo<TMovingNode>(lockPointer_);
}
void THudInstallation::SetLockPointer(TMovingNode* pointer) {
  // Passing nullptr stores 0 and so empties the link.
  lockPointer_ = pointer ? pointer->Handle() : 0;
}
