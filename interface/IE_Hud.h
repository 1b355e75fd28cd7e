// The HUD as the desktop drives it: the installation of the desktop's HUD
// interface, which binds the marker layer and the HUD's nodes once the
// interface scripts have built the tree, stops the countdown timer and the
// lock pointer while paused, and holds the nodes the HUD's engines use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interface/IE_DeskTop.h"

class TAHLayer;
class TGameTimer;
class TGunController;
class TStatusEngine;
class TIndicator;
class TMap;
class TMovingNode;
class TRadar;
class TVarFOV;

// A node Upload binds: TDeskTop.GetChild (which reports a missing one), then
// its class; missing or of another class, the level-2 fault
// "TDeskTop.Upload fault: <name> interface control not found" and nullptr.
TSimpleNode* UploadNode(TDeskTop& desk, const std::string& name, bool (*ofClass)(TSimpleNode* node));
template <typename T>
T* UploadChild(TDeskTop& desk, const std::string& name) {
  return dynamic_cast<T*>(UploadNode(desk, name, [](TSimpleNode* node) { return dynamic_cast<T*>(node) != nullptr; }));
}

class THudInstallation : public IDeskTopHud {
 public:
  THudInstallation();  // makes the weapons panel and the status engine
  ~THudInstallation() override;

  // Upload's steps, in order: "Map", "IndicatorArray", "FOVVariator",
  // "Radar", "CountdownTimer", "GameTimer".
  static constexpr const char* kBoundNames[] = {"Map",   "IndicatorArray", "FOVVariator",
                                                "Radar", "CountdownTimer", "GameTimer"};

  // The weapons panel's and the status engine's Init (the lock pointer
  // becomes the status engine's), then "spaceAH" (a TAHLayer, else a
  // level-2 fault) and its Init.
  void InitEngines(TDeskTop& desk) override;
  // Each of kBoundNames by name; a missing node or one of another class is
  // the level-2 fault "TDeskTop.Upload fault: <name> interface control not found".
  void BindNodes(TDeskTop& desk) override;
  // The ship controller's averaging and matching, the status engine's tick
  // and the weapons panel's update.
  void Tick(int32_t ms) override;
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
  TGunController* Guns() const { return guns_.get(); }
  TStatusEngine* Status() const { return status_.get(); }
  // The status engine's "RocketLockAnimPointer"; empty: markers take no lock steps.
  TMovingNode* LockPointer() const;
  void SetLockPointer(TMovingNode* pointer);

 private:
  uint32_t layer_ = 0;
  uint32_t bound_[std::size(kBoundNames)] = {};
  uint32_t lockPointer_ = 0;
  std::unique_ptr<TGunController> guns_;
  std::unique_ptr<TStatusEngine> status_;
};

// The one installation, made and installed in the desktop by the interface's
// start-up (IE_InitInterfaceEngine); never nullptr afterwards. Installing it
// also installs the weapons services of engine_Serv, the ship controller's
// match-speed icon and the game's kill message.
THudInstallation* IE_Hud();
void IE_InstallHud();
