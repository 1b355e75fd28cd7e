// Profiles and saved games: a profile is a folder under the profiles folder
// with its "settings.lua" (the node "playerSettings") and its saved games,
// each a folder of "info.lua", "player.lua", "pship.lua" and "items.lua"
// written and read by the tree's save and load.
#pragma once

#include <string>

#include "core/ge_param.h"

// The description of one saved game.
class TSavedGame : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  TGameObjectStringParam* NameText() const { return name_; }
  TGameObjectStringParam* MissionDescription() const { return missionDescription_; }
  TGameObjectStringParam* MissionName() const { return missionName_; }
  TGameObjectStringParam* MissionId() const { return missionId_; }

 private:
  TGameObjectStringParam* name_ = nullptr;
  TGameObjectStringParam* missionDescription_ = nullptr;
  TGameObjectStringParam* missionName_ = nullptr;
  TGameObjectStringParam* missionId_ = nullptr;
};

// "playerSettings": the lists of profiles and saves the menus show, and
// what a profile keeps.
class TPlayerSettings : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  int Execute(lua_State* state) override;  // "updateProfileNames", "updateSaveNames"
  void updateProfileNames();
  void updateSaveNames(const std::string& profile);
  // The fresh, empty description for the next save.
  void RenewSaveData();

  TGameObjectStringParam* CurSave() const { return curSave_; }
  TGameObjectIntParam* NumberSaves() const { return numberSaves_; }
  TBaseGameObjectList* Saves() const { return saves_; }
  TBaseGameObjectList* Profiles() const { return profiles_; }
  TSavedGame* NewSaveData() const { return newSaveData_; }
  TGameObjectStringParam* PlayerName() const { return playerName_; }

 private:
  TGameObjectStringParam* curSave_ = nullptr;
  TGameObjectIntParam* numberSaves_ = nullptr;
  TBaseGameObjectList* saves_ = nullptr;
  TBaseGameObjectList* profiles_ = nullptr;
  TSavedGame* newSaveData_ = nullptr;
  TGameObjectStringParam* playerName_ = nullptr;
};

extern TPlayerSettings* gPlayerSettings;

// The folder of the profile ("<profiles><name>").
std::string ProfileFolder(const std::string& name);

void RegisterProfileClasses();
