// The one player of the game, the tree node "player" (gPlayer): the ship,
// the selected target and the object under the cursor, the cockpit view,
// who steers, the chapter, subsystem and loaded locations, the rocket lock,
// statistics and objectives; its script actions run the cockpit, profiles
// and saved games.
#pragma once

#include <string>
#include <utility>

#include "game/ge_GameObject.h"

class IPlayerShipRegime;
class TGameCockpitComponent;
class TGameObjectives;
class TGameStatistics;

// "selfShipControl": 1 while the player steers the ship, 0 while the
// autopilot does; setting it switches the ship's physical unit.
class TPlayerSelfShipControl : public TGameObjectIntParam {
 public:
  void setValue(int32_t value) override;
};

class TPlayer : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  int Execute(lua_State* state) override;
  // Drops the selection or cursor object that no longer exists.
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  TGameObject* GetShip() const;
  // Sets the ship (re-applies "selfShipControl" to it), then runs "updatePlayerShip()".
  void setShip(TGameObject* ship);
  void setFlyTarget(TBaseGameObject* object);     // the selection
  void setCursorTarget(TBaseGameObject* object);  // the object under the 3D cursor
  TBaseGameObject* SelectedObject() const { return selectedObject_; }
  TBaseGameObject* CursorObject() const { return cursorObject_; }
  TEngineObject* getPShipTarget();  // fatal without a ship
  void setPShipTarget(TEngineObject* object);
  // The ship's "pshipRegime" effect, made as the base regime when missing.
  IPlayerShipRegime* getPShipRegime();
  // Replaces the ship's "pshipRegime" by a new one of that class.
  IPlayerShipRegime* setPShipRegime(const std::string& regimeClass);
  void sendCommand(const std::string& command);  // "help" or "assist" to the wingmen
  void addLoadedLocation(const std::string& name);
  void removeLoadedLocation(const std::string& name);  // fatal for a location not loaded
  void stopUsingItems();                               // "onEndUse" of every item in the ship's slots
  void CockpitOn();
  void CockpitOff();

  // Profiles and saved games (the profiles' unit).
  void loadDefProfile();
  void loadProfile(const std::string& name);
  void saveProfile(const std::string& name);
  void delProfile(const std::string& name);
  void newProfile(const std::string& profileName, const std::string& playerName);
  std::string saveGame(const std::string& id);  // the identifier written
  void loadGame(const std::string& id);
  void fastSave();
  std::string getNewSaveId();

  // A load brings the ship back where it was saved; the location that loads
  // next leaves it there instead of moving it to the start. Read once.
  bool TakeShipFromSave() { return std::exchange(shipFromSave_, false); }

  TGameObjectIntParam* IsCockpitMode() const { return isCockpitMode_; }
  TGameObjectStringParam* CurPartId() const { return curPartId_; }
  TGameObjectLink* Ship() const { return ship_; }
  TBaseGameObjectList* Vars() const { return vars_; }
  TBaseGameSceneObject* Cursor() const { return cursor_; }
  TGameCockpitComponent* Cockpit() const { return cockpit_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectLink* Selected() const { return selected_; }
  TPlayerSelfShipControl* SelfShipControl() const { return selfShipControl_; }
  TGameObjectStringParam* Subsystem() const { return subsystem_; }
  TGameObjectStringParam* Location() const { return location_; }
  TBaseGameObjectList* LoadedLocations() const { return loadedLocations_; }
  TGameObjectSubParam* PlayerShipMinSpeed() const { return playerShipMinSpeed_; }
  TGameObjectSubParam* PlayerShipForsageOverheat() const { return playerShipForsageOverheat_; }
  TGameObjectParam* RocketTimer() const { return rocketTimer_; }
  TGameObjectFreeLink* TmpRocketTarget() const { return tmpRocketTarget_; }
  TGameStatistics* Statistics() const { return statistics_; }
  TGameObjectIntParam* TargetedBullets() const { return targetedBullets_; }
  TGameObjectIntParam* GObjsNum() const { return gObjsNum_; }
  TGameObjectives* Objectives() const { return objectives_; }
  TGameEvent* OnChangeSelect() const { return onChangeSelect_; }
  TGameEvent* OnStartShooting() const { return onStartShooting_; }
  TGameEvent* OnEndShooting() const { return onEndShooting_; }

 private:
  template <typename Event>
  Event* makeEvent(const std::string& name, TBaseGameObject* list, void (TPlayer::*handler)());
  void onTickFunc();
  void onCreatedFunc();
  void onChangeSelectFunc();
  void onStartShootingFunc();
  void onEndShootingFunc();
  // Fires the event of every cockpit item (class 99) in the ship's slots.
  void fireCockpitItems(const char* eventName);
  // The slot's item of every slot of the ship that holds one.
  template <typename Visit>
  void forEachSlotItem(Visit&& visit);
  void bindCursorUnit();

  TGameObjectIntParam* isCockpitMode_ = nullptr;
  TGameObjectStringParam* curPartId_ = nullptr;
  TGameObjectLink* ship_ = nullptr;
  TBaseGameObjectList* vars_ = nullptr;
  TBaseGameSceneObject* cursor_ = nullptr;
  TGameCockpitComponent* cockpit_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* count_ = nullptr;
  TGameEventList* events_ = nullptr;
  TGameObjectLink* selected_ = nullptr;
  TPlayerSelfShipControl* selfShipControl_ = nullptr;
  TGameObjectStringParam* subsystem_ = nullptr;
  TGameObjectStringParam* location_ = nullptr;
  TBaseGameObjectList* loadedLocations_ = nullptr;
  TGameObjectSubParam* playerShipMinSpeed_ = nullptr;
  TGameObjectSubParam* playerShipForsageOverheat_ = nullptr;
  TGameObjectParam* rocketTimer_ = nullptr;
  TGameObjectFreeLink* tmpRocketTarget_ = nullptr;
  TGameStatistics* statistics_ = nullptr;
  TGameEvent* onChangeSelect_ = nullptr;
  TGameEvent* onStartShooting_ = nullptr;
  TGameEvent* onEndShooting_ = nullptr;
  TGameObjectIntParam* targetedBullets_ = nullptr;
  TGameObjectIntParam* gObjsNum_ = nullptr;
  TGameObjectives* objectives_ = nullptr;
  TBaseGameObject* selectedObject_ = nullptr;  // not owned; subscribed both ways
  TBaseGameObject* cursorObject_ = nullptr;
  bool shipFromSave_ = false;
};

extern TPlayer* gPlayer;

// The game camera follows the player's ship in its align view, behind and
// above the ship as it flies; without a ship or camera nothing changes.
void CameraBehindPlayerShip();

// Registers the player's, the profiles', the cockpit's and the statistics'
// classes, makes the census and installs the player's game links; called
// from the scene objects' start-up.
void ge_InstallPlayer();
// The player's links of gGameLinks (ship, selection, self control, regime,
// statistics) and the physics' player's ship.
void InstallPlayerGameLinks();
// gPlayer and gPlayerSettings follow the standard nodes.
void BindPlayerGameVars();
