// The playable world in the game-object tree: the scene "scene" lists
// subsystems (a planet system with its locations, helper lists and
// tactical-map image); a location names its model and helpers. Loading a
// subsystem or a location is a fixed sequence of engine steps and Lua
// statements the scripts answer; "parts" lists the campaign's chapters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/ge_events.h"
#include "core/ge_param.h"

class TGameLocation;
class TGameObject;

// "gen", "trigger", "anchor" and "mesh": each entry a single helper or a
// group (a plain list) whose members are helpers.
class TGameHelperList : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

  // Calls visit(identifier, entry name) for each helper of the list: the
  // entry's name, or for a group member the group's name followed directly
  // by the member's name.
  void ForEachHelper(const std::string& list, const std::function<void(const std::string&, const std::string&)>& visit);

 private:
  void makeChildren();
};

// The tactical-map image of a subsystem.
class TGameMinimap : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // Hands image, offsets, angle and 1/scale to the tactical map.
  void ApplyToMap();

 private:
  void makeChildren();
};

class TGameSubsystem : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  virtual void onLoadFunc(TEngineObject* eventObject, TEngineObject* eventData) {}

  void LoadFunc();
  void UnloadFunc();
  int32_t IntChild(const char* name);
  TBaseGameObjectList* Locations() const { return locations_; }
  TGameHelperList* Helpers() const { return helpers_; }
  TGameMinimap* Minimap() const { return minimap_; }
  TonLoad* OnLoad() const { return onLoad_; }
  // A scene subsystem of the station's inside, the menu's or the credits' backdrop.
  bool IsBackground();

 private:
  void makeChildren();
  void createGlobalObjects();

  TBaseGameObjectList* locations_ = nullptr;
  TGameHelperList* helpers_ = nullptr;
  TGameMinimap* minimap_ = nullptr;
  TonLoad* onLoad_ = nullptr;
};

class TGameLocation : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  virtual void onLoadFunc(TEngineObject* eventObject, TEngineObject* eventData);

  void BeginLoadFunc();
  void LoadFunc();
  void UnloadFunc();
  TGameSubsystem* Subsystem() const;  // the parent of its "locations" list; nil outside one
  TGameObjectIntParam* Loaded() const { return loaded_; }
  TGameObjectStringParam* Hex() const { return hex_; }
  TGameHelperList* Helpers() const { return helpers_; }
  TonLoad* OnLoad() const { return onLoad_; }

 private:
  void makeChildren();

  TonLoad* onLoad_ = nullptr;
  TGameObjectIntParam* loaded_ = nullptr;
  TGameObjectStringParam* helper_ = nullptr;
  TGameObjectStringParam* hex_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
  TGameHelperList* helpers_ = nullptr;
};

// "scene": its children added by name are subsystems.
class TGameScene : public TBaseGameObjectList {
 public:
  TGameScene() { SetChildClass("TGameSubsystem"); }
};
extern TGameScene* gGameScene;

// One chapter of the campaign; its node name is the chapter's identifier.
class TGamePart : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

// "parts": loads a chapter, tells the current and the next one.
class TGamePartsList : public TBaseGameObjectList {
 public:
  TGamePartsList() { SetChildClass("TGamePart"); }
  int Execute(lua_State* state) override;  // "loadPart", "getCurPartId", "getNextPartId"
  // The chapter after the player's "curPartId" by "partNumber"; with no
  // current chapter the first one; "" when there is none (after a report
  // for the last chapter).
  std::string getNextPart();
};

// Registers the scene's and the chapters' classes and binds gGameScene.
void ge_InstallScene();
