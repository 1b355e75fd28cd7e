// HUD object markers: a frame round a tracked object in view, a pointer at
// the screen edge toward one out of view, a second look for the selection,
// and per kind distance rules, frame sizing and readouts. Screen values are
// those of the 1024 x 768 virtual screen, centre (511, 383); a marker's LEFT
// and TOP are the object's place, its children are laid out round (0, 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

class TBaseGameSceneObject;
class TBaseRenderUnit;
class TGameObject;

// States of a marker.
constexpr uint8_t AHS_INVIEW = 0;
constexpr uint8_t AHS_OUTOFVIEW = 1;
constexpr uint8_t AHS_SELECTED = 2;
constexpr uint8_t AHS_SELECTEDOUT = 3;
constexpr uint8_t AHS_HIDDEN = 4;

class TAHSelector : public TMegaButton {
 public:
  static constexpr int32_t kCentreX = 511;
  static constexpr int32_t kCentreY = 383;
  static constexpr int32_t kEllipseX = 200;  // the edge pointers' ellipse round the centre
  static constexpr int32_t kEllipseY = 150;

  void Tick(int32_t ms) override;
  bool SetProperty(const std::string& name, const std::string& value) override;

  virtual void OnSelect() {}
  virtual void OnDeselect() {}
  virtual void OnScreen() {}
  virtual void OffScreen() {}
  // Finds "HelperFrame", "ActiveFrame", "HelperPointer" and "ActivePointer"
  // among the marker's children, once; a missing one, or one that is no
  // button, is reported once and its steps are skipped.
  virtual void BindNodes();

  void SetState(uint8_t state);
  void SetSelected(bool selected);
  void SetMarked(bool marked);
  uint8_t GetState() const { return state_; }
  bool IsSelected() const { return selected_; }
  bool IsMarked() const { return marked_; }
  int32_t GetDistance() const { return distance_; }
  int32_t GetMargin() const { return margin_; }
  int32_t GetMarkTime() const { return markTime_; }
  TBaseGameSceneObject* TrackedObject() const;  // the live object of OBJPOINTER, or nullptr

  TMegaButton* HelperFrame() const { return node(kHelperFrame); }
  TMegaButton* ActiveFrame() const { return node(kActiveFrame); }
  TMegaButton* HelperPointer() const { return node(kHelperPointer); }
  TMegaButton* ActivePointer() const { return node(kActivePointer); }

 protected:
  ~TAHSelector() override = default;

  enum TNodeSlot { kHelperFrame, kActiveFrame, kHelperPointer, kActivePointer, kNodeCount };
  TMegaButton* node(TNodeSlot slot) const;
  // The named button under `under` (or this marker), looked up on the first
  // call only; reported once when missing or of another class.
  TMegaButton* bindChild(uint32_t& handle, bool& looked, const std::string& name, TSimpleNode* under = nullptr);
  // The class's own integer property, reported with its prefix on a bad value.
  bool setIntProperty(const char* prefix, const std::string& key, const std::string& value, int32_t& field);
  // The current pointer's half width: the edge margin before the base tick.
  void setMarginFromPointer();
  static void showNode(TSensNode* node, bool visible);

  uint8_t state_ = AHS_HIDDEN;
  bool selected_ = false;
  bool marked_ = false;
  int32_t markTime_ = 0;
  int32_t distance_ = 0;
  int32_t margin_ = 0;

 private:
  std::array<uint32_t, kNodeCount> nodes_{};  // handles: a deleted child is never reached
  bool nodesBound_ = false;
};

class TAHWaypoint : public TAHSelector {
 public:
  void Tick(int32_t ms) override;
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;

  int32_t fadeDist = 0;
  int32_t minDist = 0;

 protected:
  ~TAHWaypoint() override = default;
};

// Rocket, mine and ship markers: a frame sized between MINRADIUS and
// MAXRADIUS, hidden nearer than 5 or beyond MAXDIST, and a selected frame
// growing with its fade-in.
class TSizedHelper : public TAHSelector {
 public:
  void Tick(int32_t ms) override;
  void CopyTo(TSimpleNode* destination) override;
  void OnScreen() override;
  void OnSelect() override;

  int32_t aniTimer = 0;
  int32_t minRadius = 0;
  int32_t maxRadius = 0;
  int32_t outRadius = 0;
  int32_t maxDist = 0;

 protected:
  ~TSizedHelper() override = default;

  bool setSizeProperty(const char* prefix, const std::string& key, const std::string& value, bool& handled);
  virtual void tickSelected();  // state 2: the growing frame
  virtual void tickOther();     // other states: the frame's size
  int32_t frameSize() const;    // the margin clamped to MINRADIUS ... MAXRADIUS
};

class TRocketHelper : public TSizedHelper {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;

 protected:
  ~TRocketHelper() override = default;
};

class TMineHelper : public TSizedHelper {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;

 protected:
  ~TMineHelper() override = default;
};

class TShipHelper : public TSizedHelper {
 public:
  bool SetProperty(const std::string& name, const std::string& value) override;
  void OnSelect() override;  // hides the readout bars until the frame has grown
  void BindNodes() override;

 protected:
  ~TShipHelper() override = default;

  void tickSelected() override;
  void tickOther() override;
  // "Durability", "Shield", "Armor" (those the kind shows).
  virtual void showBars(bool visible);

  uint32_t durability_ = 0, shield_ = 0, armor_ = 0;
  bool barsLooked_[3] = {false, false, false};
};

class TEnemyShipHelper : public TShipHelper {
 public:
  static constexpr int32_t kTargetedMarks = 10;  // "_tg_1" ... "_tg_10"

  void Tick(int32_t ms) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  void BindNodes() override;

  void SetTargetedCount(int32_t count);
  // On a change: eligible starts the lock pointer toward this marker;
  // no longer eligible stops it and clears the rocket target.
  void SetLockEligible(bool eligible);
  bool IsLockEligible() const { return lockEligible_; }
  bool IsRocketTarget() const { return rocketTarget_; }

 protected:
  ~TEnemyShipHelper() override = default;

  void tickSelected() override;
  void tickOther() override;
  void showBars(bool visible) override;  // "Durability" and "Shield" only

 private:
  bool rocketTarget_ = false;
  bool lockEligible_ = false;
  uint32_t rocketLock_ = 0, speed_ = 0, attackPlayer_ = 0, attackFriend_ = 0;
  bool rocketLockLooked_ = false, speedLooked_ = false, attackPlayerLooked_ = false, attackFriendLooked_ = false;
  std::array<uint32_t, kTargetedMarks> targeted_{};
  bool targetedLooked_ = false;
};

// The current enemy of a ship's AI model ("ai"'s "curEnemy"), or nullptr.
TEngineObject* HudCurrentEnemyOf(TGameObject* ship);
// The player's ship and its render unit; false when either is missing.
bool HudPlayerShip(TGameObject*& ship, TBaseRenderUnit*& unit);
// The player's "selected" object, or nullptr.
TEngineObject* HudSelectedObject();

// Registers the markers', the layer's and the animated nodes' classes.
void IE_RegisterHudMarkerClasses();
