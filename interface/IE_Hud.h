// The HUD as the desktop drives it: the installation of the desktop's HUD
// interface, which binds the marker layer and the HUD's nodes once the
// interface scripts have built the tree, stops the countdown timer and the
// lock pointer while paused, and holds the nodes the HUD's engines use.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_DeskTop.h"

class TAHLayer;
class TGameTimer;
class TIndicator;
class TMap;
class TMovingNode;
class TRadar;
class TVarFOV;

class THudInstallation : public IDeskTopHud {
 public:
  // Upload's steps, in order: "Map", "IndicatorArray", "FOVVariator",
  // "Radar", "CountdownTimer", "GameTimer".
  static constexpr const char* kBoundNames[] = {"Map",   "IndicatorArray", "FOVVariator",
                                                "Radar", "CountdownTimer", "GameTimer"};

  // "spaceAH" (a TAHLayer, else a level-2 fault), then its Init.
  void InitEngines(TDeskTop& desk) override;
  // Each of kBoundNames by name; a missing node or one of another class is
  // the level-2 fault "TDeskTop.Upload fault: <name> interface control not found".
  void BindNodes(TDeskTop& desk) override;
  void Tick(int32_t ms) override;  // the ship controller's averaging and matching
  // The ship controller's steering; the lock pointer backs away.
  void GameMouseDelta(int32_t dx, int32_t dy) override;
  void MouseLook() override;                // the player's cockpit, by the steering x 0.3
  void PauseChanged(bool paused) override;  // the countdown timer and the lock pointer stand still

  // The bound nodes, nullptr before Upload or once deleted.
  TAHLayer* Layer() const;
  TGameTimer* CountdownTimer() const;
  TGameTimer* GameTimer() const;
  TVarFOV* FOVVariator() const;
  TMap* Map() const;
  TIndicator* IndicatorArray() const;
  TRadar* Radar() const;
  // The status engine's "RocketLockAnimPointer"; empty: markers take no lock steps.
  TMovingNode* LockPointer() const;
  void SetLockPointer(TMovingNode* pointer);

 private:
  uint32_t layer_ = 0;
  uint32_t bound_[std::size(kBoundNames)] = {};
  uint32_t lockPointer_ = 0;
};

// The one installation, made and installed in the desktop by the interface's
// start-up (IE_InitInterfaceEngine); never nullptr afterwards.
THudInstallation* IE_Hud();
void IE_InstallHud();
