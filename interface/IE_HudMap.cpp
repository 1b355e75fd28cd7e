/*
 * Places a location's objects as markers on the tactical map and turns world positions into map
 * pixels. TMap holds the transform, which the SetMinimap game link fills for the bound map
 * together with the picture; a TMapNode asks its parent map's ToMap for its own LEFT and TOP, on
 * each tick unless it is static. The bound map and the picture node are kept as handles and
 * resolved again at each use. A map has to be bound before the link is called, or the call does no
 * more than log.
 */
#include "interface/IE_HudMap.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

uint32_t gBoundMap = 0;  // handle

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// --- TMapNode

void TMapNode::CopyTo(TSimpleNode* destination) {
  TMegaButton::CopyTo(destination);
  if (auto* copy = dynamic_cast<TMapNode*>(destination)) copy->static_ = static_;
}

bool TMapNode::SetProperty(const std::string& name, const std::string& value) {
  if (UpperCase(name) != "STATIC") return TMegaButton::SetProperty(name, value);
  // Just the text "1" turns it on; "true" turns it off.
  static_ = value == "1";
  return true;
}

bool TMapNode::GetProperty(const std::string& name, std::string& value) {
  if (UpperCase(name) != "STATIC") return TMegaButton::GetProperty(name, value);
  value = PropertyBoolText(static_);
  return true;
}

void TMapNode::Tick(int32_t ms) {
  TMegaButton::Tick(ms);
  if (!static_) UpdatePosition();
}

// Needs a TMap as direct parent and an object with a render unit; otherwise LEFT and TOP keep
// their last values.
void TMapNode::UpdatePosition() {
  TBaseRenderUnit* unit = GetBRUOf(bound_ ? bound_->GetSelf() : nullptr);
  auto* map = dynamic_cast<TMap*>(GetParent());
  if (!unit || !map) return;
  D3DXVECTOR3 position;
  unit->GetPosition(position);
  int32_t x = 0;
  int32_t y = 0;
  map->ToMap(position.x, position.y, x, y);
  SetLeft(x);
  SetTop(-y);  // map y grows upward, screen y downward
}

// --- TMap

void TMap::SetBound(TMap* map) {
  gBoundMap = map ? map->Handle() : 0;
}

TMap* TMap::Bound() {
  return HandleTo<TMap>(gBoundMap);
}

TImageNode* TMap::GetTacticMap() const {
  return HandleTo<TImageNode>(tacticMap_);
}

void TMap::BindTacticMap() {
  uint8_t fault = 0;
  TSimpleNode* node = gDeskTop ? gDeskTop->GetChild(fault, "TacticMap", true) : nullptr;
  auto* image = dynamic_cast<TImageNode*>(node);
  // A missing node passes silently, one of the wrong class is reported. Either way the handle
  // becomes 0, and SetMinimap then skips the picture but still takes the transform.
  if (node && !image) ReportHudWrongClass("TMap.BindTacticMap", "TacticMap", "TImageNode");
  tacticMap_ = image ? image->Handle() : 0;
}

void TMap::SetMinimap(const std::string& image, int32_t dx, int32_t dy, float angleDegrees, float scale) {
  if (TImageNode* tacticMap = GetTacticMap()) tacticMap->SetImage(image);
  dx_ = dx;
  dy_ = dy;
  // A minimap without a usable scale would fold every marker onto one point.
  if (scale != 0.0f && std::isfinite(scale)) scale_ = scale;
  angle_ = static_cast<float>(angleDegrees * kPi / 180.0);
  cos_ = static_cast<float>(std::cos(static_cast<double>(angle_)));
  sin_ = static_cast<float>(std::sin(static_cast<double>(angle_)));
}

// Shifts by the offset in world units, turns by minus the angle, then scales. With the defaults
// (90, 0, no turn) world x 1400 gives 1490 / 700 = 2.13, so map x 2.
void TMap::ToMap(float x, float y, int32_t& mapX, int32_t& mapY) const {
  const double a = static_cast<double>(x) + dx_;
  const double b = static_cast<double>(y) + dy_;
  // The scale is kept single: 1/700 stored lies just below it, so 700 units
  // stay short of a pixel.
  mapX = SaturatedTrunc((a * cos_ + b * sin_) * static_cast<double>(scale_));
  mapY = SaturatedTrunc((b * cos_ - a * sin_) * static_cast<double>(scale_));
}

TSimpleNode* TMap::AddMarker(const std::string& markerName, const std::string& templateName,
                             const std::string& objectName, int32_t x, int32_t y) {
  // A name that is given but not found does not fall back to a static marker: it reaches
  // AddObjectMarker as nil and faults.
  if (objectName.empty()) return AddStaticMarker(markerName, templateName, x, y);
  return AddObjectMarker(markerName, templateName, gGameObjects ? gGameObjects->FindChild(objectName) : nullptr);
}

TMapNode* TMap::AddObjectMarker(const std::string& markerName, const std::string& templateName,
                                TBaseGameObject* object) {
  if (!object) {
    gTiTools->Fault("TMap.AddMarker fault: _object=nil", 2);
    return nullptr;
  }
  auto* marker = dynamic_cast<TMapNode*>(CreateChild("TMapNode", templateName, true));
  if (!marker) return nullptr;
  marker->Bind(object);
  marker->SetName(markerName);
  const std::string icon = HudObjectText(object, "list_icon");
  marker->SetImage(icon.empty() ? "???" : icon);
  // Tick does not move a static marker, so it is placed once here; the others get their place on
  // their next tick.
  if (marker->IsStatic()) marker->UpdatePosition();
  return marker;
}

TMegaButton* TMap::AddStaticMarker(const std::string& markerName, const std::string& templateName, int32_t x,
                                   int32_t y) {
  auto* marker = dynamic_cast<TMegaButton*>(CreateChild("TMegaButton", templateName, false));
  if (!marker) return nullptr;
  marker->SetName(markerName);
  marker->SetLeft(x);
  marker->SetTop(y);
  return marker;
}

void IE_InstallMapGameLinks() {
  // Told once per installation.
  gGameLinks.SetMinimap = [told = false](const std::string& image, int32_t dx, int32_t dy, float angle,
                                         float scale) mutable {
    TMap* map = TMap::Bound();
    if (!map) {
      if (!told) WriteLog("SetMinimap: no tactical map bound, the minimap is not shown");
      told = true;
      return;
    }
    // Looked up afresh on each call, and before SetMinimap, which sends the picture to the node
    // found here.
    map->BindTacticMap();
    map->SetMinimap(image, dx, dy, angle, scale);
  };
}

void IE_RegisterHudMapClasses() {
  gClassManager->RegisterClass<TMap>("TMap");
  gClassManager->RegisterClass<TMapNode>("TMapNode");
}
