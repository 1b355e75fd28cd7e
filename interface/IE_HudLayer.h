// The HUD's marker layer, the desktop child "spaceAH": makes the markers of
// waypoints, friends, neutrals, enemies, mines and rockets in its three
// layers from the scripts' templates, binds their readouts to the object,
// and picks targets: next enemy or friend, nearest to the cursor or the
// screen centre, nearest in space, the player's attacker, by name. The
// selection is the player's "selected" link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_ImageNodes.h"

class TAHSelector;
class TBaseGameObject;
class TMegaButton;

class TAHLayer : public TImageNode {
 public:
  // Binds "WaypointAHLayer", "FriendAHLayer" and "EnemyAHLayer" (buttons;
  // a missing one is reported once and adds nothing there); both cycles
  // restart.
  void Init();

  // Each takes the object's handle text; the new marker, or nullptr when the
  // handle names nothing or its layer or template is missing.
  TAHSelector* AddWaypoint(const std::string& handle);
  TAHSelector* AddShipWaypoint(const std::string& handle);
  TAHSelector* AddNeutral(const std::string& handle);
  TAHSelector* AddEnemy(const std::string& handle);
  TAHSelector* AddFriend(const std::string& handle);
  TAHSelector* AddFriendMine(const std::string& handle);
  TAHSelector* AddEnemyRocket(const std::string& handle);

  bool NextEnemy(bool all);
  bool NextFriend();
  void NearEnemy();
  void CentralEnemy();
  void CentralObject();
  void NearestEnemy();
  void AttackingEnemy();
  void Select(const std::string& markerName);
  void SelectOmega();
  // A new object plays the lock sound; the "selected" link follows (nullptr clears).
  void SetTarget(TBaseGameObject* object);

  // The markers of a layer that show, sorted by distance (equal ones in
  // child order); with all false only those in view.
  void CollectMarkers(std::vector<TAHSelector*>& list, TMegaButton* layer, bool all);
  static TBaseGameObject* NearestToCursor(const std::vector<TAHSelector*>& list);
  static TBaseGameObject* NearestToCentre(const std::vector<TAHSelector*>& list);
  static TBaseGameObject* FindAttacker(const std::vector<TAHSelector*>& list);

  TMegaButton* WaypointLayer() const;
  TMegaButton* FriendLayer() const;
  TMegaButton* EnemyLayer() const;
  int32_t EnemyIndex() const { return enemyIndex_; }
  int32_t FriendIndex() const { return friendIndex_; }

 protected:
  ~TAHLayer() override = default;

 private:
  struct TKind;
  TAHSelector* addMarker(const TKind& kind, const std::string& handle);

  uint32_t waypointLayer_ = 0, friendLayer_ = 0, enemyLayer_ = 0;  // handles
  std::vector<TAHSelector*> enemies_, friends_, all_;
  int32_t enemyIndex_ = 0;
  int32_t friendIndex_ = 0;
};
