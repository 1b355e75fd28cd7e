// The nodes the weapons panel and the status engine bind at Upload, made by
// hand under the desktop where the demo's hud_controls.lua lays them out:
// the palette, the item panel, five gun and five rocket places (TOP 100 +
// 30 i and 300 + 30 i) with bars of IMAGELEFT kBarLength, the status panels
// with 160-pixel gauges, the target panel and the lock pointer.
#pragma once

#include <string>

#include "interface/IE_DeskTop.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_ViewportNodes.h"

namespace vesk_test {

inline constexpr uint32_t kOnColor = 0xFF20C020;
inline constexpr uint32_t kOnFrame = 0xFF40FF40;
inline constexpr uint32_t kOnText = 0xFFE0FFE0;
inline constexpr uint32_t kOffColor = 0x80404040;
inline constexpr uint32_t kOffFrame = 0xFF606060;
inline constexpr uint32_t kOffText = 0xFF909090;
inline constexpr int32_t kBarLength = 60;

template <typename T = TMegaButton>
T* AddHudNode(TSimpleNode* parent, const std::string& name) {
  T* node = new T();
  node->SetName(name);
  node->SetParent(parent);
  parent->AddChild(node, false);
  return node;
}

inline void BuildWeaponsPanelNodes(TSimpleNode* desk) {
  auto* on = AddHudNode(desk, "dataWeaponOn");
  on->SetColor(kOnColor);
  on->SetFrameColor(kOnFrame);
  on->SetTextColor(kOnText);
  auto* off = AddHudNode(desk, "dataWeaponOff");
  off->SetColor(kOffColor);
  off->SetFrameColor(kOffFrame);
  off->SetTextColor(kOffText);
  auto* items = AddHudNode(desk, "Items_Panel_Left");
  for (int n = 1; n <= 4; ++n)
    AddHudNode(AddHudNode(items, "LItems_" + std::to_string(n)), "LItems_" + std::to_string(n) + "_count");
  for (int i = 0; i < 5; ++i) {
    for (const std::string kind : {"Gun", "Rocket"}) {
      auto* place = AddHudNode(desk, kind + "_" + std::to_string(i));
      place->SetTop((kind == "Gun" ? 100 : 300) + 30 * i);
      AddHudNode(place, kind + "_Bar_" + std::to_string(i))->SetImageLeft(kBarLength);
    }
  }
}

inline void BuildStatusPanelNodes(TSimpleNode* desk) {
  for (const char* name : {"KillMessage",
                           "Deflection",
                           "p_back_icon",
                           "sp_icon",
                           "ap_icon",
                           "dp_icon",
                           "sp_label",
                           "ap_label",
                           "dp_label",
                           "Overheat",
                           "MachSpeedIcon",
                           "P_SpeedValue",
                           "P_PowerValue",
                           "EnemyShipInfo",
                           "ShipName",
                           "SpeedValue",
                           "RangeValue",
                           "panel_Energy",
                           "MaxEnergy",
                           "MaxSpeed",
                           "MinSpeed",
                           "ForsageTransporant",
                           "TargetAnimationPanel",
                           "cur_MaxSpeed"})
    AddHudNode(desk, name);
  for (const char* name : {"bar_Energy", "bar_Speed", "point_Speed", "point_MaxSpeed"}) {
    auto* gauge = AddHudNode(desk, name);
    gauge->SetImageWidth(160);
    gauge->SetImageHeight(160);
  }
  for (const char* name : {"sp_bar", "ap_bar", "dp_bar"}) AddHudNode<TActiveHelperBar>(desk, name);
  for (const char* name : {"TargetDurabilityBar", "TargetArmorBar", "TargetShieldBar"})
    AddHudNode<TAHObjParamBar>(desk, name);
  AddHudNode<TViewportNode>(desk, "TargetViewport");
  AddHudNode<TMovingNode>(desk, "RocketLockAnimPointer");
}

// Both panels; the integrity readout, a light of the indicator array, too
// when the desktop has none.
inline void BuildHudPanelNodes(TSimpleNode* desk) {
  BuildWeaponsPanelNodes(desk);
  BuildStatusPanelNodes(desk);
  uint8_t fault = 0;
  if (!desk->ChildByName(fault, "itCriticalDamageValue", false)) AddHudNode(desk, "itCriticalDamageValue");
}

}  // namespace vesk_test
