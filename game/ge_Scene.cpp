/*
 * Builds the tree nodes of the world and campaign and drives loading mostly by composing Lua
 * statements from node values and running them in turn. A subsystem load takes the player's ship
 * away, has the scripts build the planet system, loads the chosen locations and then asks for the
 * ship again. A location load creates objects from its helper lists and activates its event, whose
 * handler sets up camera, control and start place and runs the location's scripts. What is loaded
 * is kept twice, in each location's "loaded" value and in the player's list of names, and location
 * load and unload update both. Later steps read what earlier ones stored, so their order matters.
 */
#include "game/ge_Scene.h"

#include <algorithm>
#include <typeinfo>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "core/ge_root.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "game/ge_WorldScript.h"
#include "render/RE_BaseRenderUnit.h"

// Null until the hook set in ge_InstallScene has run, and again whenever that hook finds no
// "scene" of the right type.
TGameScene* gGameScene = nullptr;

namespace {

// --- the player as the scene drives it

TBaseGameObject* playerChild(const char* name) {
  return FindObjByPath(std::string("player.") + name);
}

// Null also while the link is not installed, so callers check the result before using it.
TGameObject* playerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

void setSelfShipControl(int32_t value) {
  if (gPlayer) gPlayer->SelfShipControl()->setValue(value);
}

void clearPlayerShip() {
  if (gPlayer) gPlayer->setShip(nullptr);
}

// Returns a copy, which the subsystem's LoadFunc needs: every location it loads adds its name to
// this same list. An empty result means either no player or no names, and the caller treats both
// alike.
std::vector<std::string> loadedLocationNames() {
  std::vector<std::string> names;
  TBaseGameObjectList* list = gPlayer ? gPlayer->LoadedLocations() : nullptr;
  if (!list) return names;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child)) names.push_back(child->stringValue());
  return names;
}

void addLoadedLocation(const std::string& name) {
  if (gPlayer) gPlayer->addLoadedLocation(name);
}

void removeLoadedLocation(const std::string& name) {
  if (gPlayer) gPlayer->removeLoadedLocation(name);
}

// --- steps

void loadingBarStep() {
  if (GameLinkInstalled(gGameLinks.UpdateLoadingBar, "UpdateLoadingBar")) gGameLinks.UpdateLoadingBar();
}

void loadingBarSteps(int count) {
  for (int i = 0; i < count; ++i) loadingBarStep();
}

// Needs gLuaMachine to exist already. Values taken from nodes go through LuaQuote before they are
// joined into a statement.
void run(const std::string& statement) {
  gLuaMachine->RunCommand(statement);
}

// A missing child and an empty one give the same result.
std::string childText(TBaseGameObject* node, const char* name) {
  TBaseGameObject* child = node->FindChild(name);
  return child ? child->stringValue() : std::string();
}

// A missing child or one of another type reads as 0, so an absent flag counts as off and an absent
// "partNumber" as 0.
int32_t childInt(TBaseGameObject* node, const char* name) {
  auto* child = dynamic_cast<TGameObjectIntParam*>(node->FindChild(name));
  return child ? child->Value() : 0;
}

// The callables passed in capture their owner's pointer, so the method child must not outlive the
// owner.
template <typename Method>
void addMethod(TBaseGameObject* owner, const char* name, Method method) {
  CreateChild<TGameObjectMethodParam>(name, owner)->setValue(method);
}

// Compares the exact type, since a cast would also accept classes derived from the list. An entry
// of such a derived class counts as a single helper.
bool isGroup(TBaseGameObject* entry) {
  return typeid(*entry) == typeid(TBaseGameObjectList);
}

}  // namespace

// --- TGameHelperList

void TGameHelperList::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

// Both ways of creation must end in makeChildren, here and in the classes below, because later
// code uses the children without asking how the node was made.
void TGameHelperList::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameHelperList::makeChildren() {
  for (const char* list : {"gen", "trigger", "anchor", "mesh"}) CreateChild<TBaseGameObjectList>(list, this);
}

// A single entry "gate" gives visit("gate", "gate"); a group "ast" with members "01" and "02"
// gives visit("ast01", "ast") and visit("ast02", "ast"). Groups are followed one level deep, and
// an unknown list visits nothing.
void TGameHelperList::ForEachHelper(const std::string& list,
                                    const std::function<void(const std::string&, const std::string&)>& visit) {
  TBaseGameObject* entries = FindChild(list);
  if (!entries) return;
  int32_t cursor = 0;
  TBaseGameObject* entry = nullptr;
  entries->IterStart(cursor);
  while (entries->IterNext(cursor, entry)) {
    if (!isGroup(entry)) {
      visit(entry->Name(), entry->Name());
      continue;
    }
    // The members need a cursor of their own, so that the outer walk keeps its place.
    int32_t memberCursor = 0;
    TBaseGameObject* member = nullptr;
    entry->IterStart(memberCursor);
    while (entry->IterNext(memberCursor, member)) visit(entry->Name() + member->Name(), entry->Name());
  }
}

// --- TGameMinimap

void TGameMinimap::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMinimap::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMinimap::makeChildren() {
  CreateChild<TGameObjectStringParam>("image", this);
  CreateChild<TGameObjectIntParam>("dx", this);
  CreateChild<TGameObjectIntParam>("dy", this);
  CreateChild<TGameObjectSubParam>("angle", this);
  // The only child here with a preset value; ApplyToMap turns 1000 into a factor of 0.001.
  CreateChild<TGameObjectSubParam>("scale", this)->setValue(1000.0f);
}

// Relies on makeChildren for "scale" and "angle", which are used without a null check. A scale of
// 0 is handed on as 0 rather than divided by.
void TGameMinimap::ApplyToMap() {
  if (!GameLinkInstalled(gGameLinks.SetMinimap, "SetMinimap")) return;
  const float scale = GetObj("scale")->singleValue();
  gGameLinks.SetMinimap(childText(this, "image"), childInt(this, "dx"), childInt(this, "dy"),
                        GetObj("angle")->singleValue(), scale != 0.0f ? 1.0f / scale : 0.0f);
}

// --- TGameSubsystem

void TGameSubsystem::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameSubsystem::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// Children added to "locations" by name become TGameLocation nodes; the walks over the list still
// cast each child and pass over other types.
void TGameSubsystem::makeChildren() {
  addMethod(this, "load", [this] { LoadFunc(); });
  addMethod(this, "unload", [this] { UnloadFunc(); });
  locations_ = CreateChild<TBaseGameObjectList>("locations", this);
  locations_->SetChildClass("TGameLocation");
  helpers_ = CreateChild<TGameHelperList>("helpers", this);
  CreateChild<TGameObjectStringParam>("mesh", this);
  CreateChild<TGameObjectIntParam>("isInstation", this);
  CreateChild<TGameObjectIntParam>("isBackgroundRoot", this);
  CreateChild<TGameObjectIntParam>("isBackgroundCredits", this);
  onLoad_ = CreateChild<TonLoad>("onLoad", this);
  onLoad_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onLoadFunc(object, data); });
  minimap_ = CreateChild<TGameMinimap>("minimap", this);
}

int32_t TGameSubsystem::IntChild(const char* name) {
  return childInt(this, name);
}

// Only the value 1 switches a flag on; other non-zero values count as off.
bool TGameSubsystem::IsBackground() {
  return IntChild("isInstation") == 1 || IntChild("isBackgroundRoot") == 1 || IntChild("isBackgroundCredits") == 1;
}

// Requests 11 loading-bar steps of its own, and each location loaded on the way requests 4 more,
// so two locations make 19.
void TGameSubsystem::LoadFunc() {
  const std::string subsystem = LuaQuote(Name());
  setSelfShipControl(0);
  // The ship's effects and the item links of its slots are cleared while the ship can still be
  // reached, before clearPlayerShip. The slots themselves stay; only links that hold something are
  // reset.
  if (TGameObject* ship = playerShip()) {
    if (TBaseGameObject* effects = ship->FindChild("effects")) effects->DeleteChildren();
    if (TBaseGameObject* slots = ship->FindChild("slots")) {
      int32_t cursor = 0;
      TBaseGameObject* child = nullptr;
      slots->IterStart(cursor);
      while (slots->IterNext(cursor, child))
        if (auto* slot = dynamic_cast<TGameSlot*>(child); slot && slot->ItemLink()->getValue())
          slot->ItemLink()->setValue(nullptr);
    }
  }
  clearPlayerShip();
  loadingBarStep();
  if (gCameraPlayer) gCameraPlayer->Stop();
  minimap_->ApplyToMap();
  loadingBarSteps(2);
  // The name goes into the tree node if there is one, then through a script assignment that runs
  // in either case. Both come before the statements that build the subsystem.
  if (TBaseGameObject* playerSubsystem = playerChild("subsystem")) playerSubsystem->stringUpdate(Name());
  run("player.subsystem=" + subsystem);
  loadingBarSteps(2);
  run("engine_CreatePlanetSystem(" + LuaQuote(childText(this, "mesh")) + ")");
  loadingBarStep();
  run("updateLocSpheres(" + subsystem + ")");
  loadingBarStep();
  run("updateGlobalHelpers(" + subsystem + ")");
  loadingBarStep();
  run("addTrigger({id=\"Scene\",max_name=\"model:player\"})");
  loadingBarStep();
  // A missing entry leaves the global objects out; any text other than "0" turns them on.
  TBaseGameObject* loadGlobal = gGameIniTable ? gGameIniTable->FindChild("loadGlobalObjects") : nullptr;
  if (loadGlobal && loadGlobal->stringValue() != "0") createGlobalObjects();
  loadingBarStep();
  // A saved game names the locations to restore; otherwise those loaded before come back.
  const std::vector<std::string> restored = loadedLocationNames();
  // With names to restore, the list alone decides: a location named there loads even if its flag
  // is 0. With no names, the flag decides.
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  locations_->IterStart(cursor);
  while (locations_->IterNext(cursor, child)) {
    auto* location = dynamic_cast<TGameLocation*>(child);
    if (!location) continue;
    const bool load = restored.empty()
                          ? location->Loaded()->Value() == 1
                          : std::find(restored.begin(), restored.end(), location->Name()) != restored.end();
    if (!load) continue;
    // Cleared first, because LoadFunc logs the load of a location whose flag is 1 as a repeated
    // one.
    location->Loaded()->setValue(0);
    location->LoadFunc();
  }
  loadingBarStep();
  // Comes last, when the restored locations have been through their load.
  run("addPlayerShip()");
}

// The entry name serves as the model, so all members of a group share one: for "ast01" of group
// "ast" the statement carries id "ast01", spacemodel "ast" and max_name "mesh:ast01".
void TGameSubsystem::createGlobalObjects() {
  helpers_->ForEachHelper("mesh", [](const std::string& id, const std::string& spaceModel) {
    run("createGlobalObj({id=" + LuaQuote(id) + ",class=\"planet\",spacemodel=" + LuaQuote(spaceModel) +
        ",max_name=" + LuaQuote("mesh:" + id) + ",selectable=0,indestructable=3})");
  });
}

// Unloading a location changes its flag and the game objects but not the "locations" list, so the
// walk can go on while it happens.
void TGameSubsystem::UnloadFunc() {
  if (gPlayer) gPlayer->setPShipRegime("TPlayerShipBaseRegime");
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  locations_->IterStart(cursor);
  while (locations_->IterNext(cursor, child))
    if (auto* location = dynamic_cast<TGameLocation*>(child); location && location->Loaded()->Value() == 1)
      location->UnloadFunc();
}

// --- TGameLocation

void TGameLocation::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameLocation::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// The event sits under "events" here, while a subsystem holds "onLoad" directly, so the two have
// different paths in the tree.
void TGameLocation::makeChildren() {
  auto* events = CreateChild<TGameEventList>("events", this);
  onLoad_ = CreateChild<TonLoad>("onLoad", events);
  onLoad_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onLoadFunc(object, data); });
  CreateChild<TGameObjectStringParam>("name", this);
  CreateChild<TGameObjectStringParam>("description", this);
  mesh_ = CreateChild<TGameObjectStringParam>("mesh", this);
  helper_ = CreateChild<TGameObjectStringParam>("helper", this);
  loaded_ = CreateChild<TGameObjectIntParam>("loaded", this);
  hex_ = CreateChild<TGameObjectStringParam>("hex", this);
  CreateChild<TGameObjectStringParam>("helperHex", this);
  CreateChild<TGameObjectSubParam>("radius", this);
  CreateChild<TGameObjectStringParam>("subsystem", this);
  CreateChild<TGameObjectStringParam>("saveFileName", this);
  addMethod(this, "load", [this] { LoadFunc(); });
  addMethod(this, "unload", [this] { UnloadFunc(); });
  addMethod(this, "beginLoad", [this] { BeginLoadFunc(); });
  helpers_ = CreateChild<TGameHelperList>("helpers", this);
  CreateChild<TGameObjectIntParam>("isCutScene", this);
  CreateChild<TGameObjectIntParam>("isNormalLocation", this);
  CreateChild<TGameObjectStringParam>("subtitles", this);
}

// A location's parent is the "locations" list, so the subsystem is two levels up. The cast gives
// null for a grandparent of another type, and callers check for that.
TGameSubsystem* TGameLocation::Subsystem() const {
  return Parent() ? dynamic_cast<TGameSubsystem*>(Parent()->Parent()) : nullptr;
}

// Picks the way into a load: through a fade for a cut scene, through the script's realLoadLocation
// for a normal location, or straight to LoadFunc when neither flag is 1. The cut scene wins if
// both are. Locations of a background subsystem are ignored here and load only through LoadFunc.
void TGameLocation::BeginLoadFunc() {
  TGameSubsystem* subsystem = Subsystem();
  if (subsystem && subsystem->IsBackground()) return;
  const std::string location = LuaQuote(Name());
  // toBlack receives the inner statement as text, so the statement is quoted once more around the
  // already quoted name.
  if (childInt(this, "isCutScene") == 1)
    run("toBlack( " + LuaQuote("realLoadLocation(" + location + ")") + " )");
  else if (childInt(this, "isNormalLocation") == 1)
    run("realLoadLocation(" + location + ")");
  else
    LoadFunc();
}

void TGameLocation::LoadFunc() {
  TGameSubsystem* subsystem = Subsystem();
  const std::string location = LuaQuote(Name());
  const std::string subsystemName = LuaQuote(subsystem ? subsystem->Name() : std::string());
  if (loaded_->Value() == 1)
    WriteErrLog("TGameLocation.LoadFunc error: попытка повторной загрузки локации " + GetDebugPath());
  // Set before the statements below, so scripts they start already find the location marked as
  // loaded.
  loaded_->setValue(1);
  helper_->setValue("location:" + Name());
  // The engine's answer is kept as the location's handle. The next steps and onLoadFunc read it
  // from here, so this must come before them.
  hex_->setValue(script_GetString("engine_LoadLocation(" + LuaQuote(mesh_->Value()) + ")"));
  loadingBarStep();
  run("loadLocationFiles(" + location + ")");
  loadingBarStep();
  run("engine_AssignLocationToUHelper(" + LuaQuote(hex_->Value()) + "," + LuaQuote(helper_->Value()) + ")");
  loadingBarStep();
  run("updateLocalHelpers(" + subsystemName + "," + location + "," + LuaQuote(hex_->Value()) + ")");
  loadingBarStep();
  // The lists are walked only after updateLocalHelpers has run, so helpers it adds are created
  // too. As with global objects, the entry name gives the model.
  helpers_->ForEachHelper("mesh", [&](const std::string& id, const std::string& spaceModel) {
    run("CreateObj({id=" + LuaQuote(id) + ",class=\"scenic\",spacemodel=" + LuaQuote(spaceModel) + ",max_name=" +
        LuaQuote("mesh:" + id) + ",location=" + location + ",selectable=0,fract_cost=0,indestructable=3})");
  });
  // Here the entry name is the object's class: group "guard" with members "1" and "2" creates
  // "guard1" and "guard2", both of class "guard".
  helpers_->ForEachHelper("gen", [&](const std::string& id, const std::string& className) {
    run("CreateObj({id=" + LuaQuote(id) + ",class=" + LuaQuote(className) + ",max_name=" + LuaQuote("gen:" + id) +
        ",location=" + location + "})");
  });
  // Triggers and anchors use only the identifier and ignore the group's name. The two statements
  // differ in SOClass and in the prefix of max_name.
  helpers_->ForEachHelper("trigger", [&](const std::string& id, const std::string&) {
    run("addTrigger({SOClass=12,id=" + LuaQuote(id) + ",max_name=" + LuaQuote("trigger:" + id) +
        ",location=" + location + "})");
  });
  helpers_->ForEachHelper("anchor", [&](const std::string& id, const std::string&) {
    run("addTrigger({SOClass=13,id=" + LuaQuote(id) + ",max_name=" + LuaQuote("anchor:" + id) +
        ",location=" + location + "})");
  });
  // The name is entered before the event is activated, so handlers find the location in the
  // player's list.
  addLoadedLocation(Name());
  onLoad_->Activate();
}

// Bound to the location's "onLoad" event in makeChildren. The ship may be absent, so each step
// that uses it checks first.
void TGameLocation::onLoadFunc(TEngineObject*, TEngineObject*) {
  TGameSubsystem* subsystem = Subsystem();
  if (gCameraPlayer) gCameraPlayer->Reset();
  run(" engine_Execute(\"cameraPlayer\",\"newTrack\",\"track2\");");
  TGameObject* ship = playerShip();
  TBaseRenderUnit* shipUnit = ship ? ship->GetBRU() : nullptr;
  // Must be tested before IsBackground, which is also true for "isInstation" and would skip the
  // camera setup.
  if (subsystem && subsystem->IntChild("isInstation") == 1) {
    setSelfShipControl(0);
    if (shipUnit && gGameCamera) gGameCamera->SetObjectViewMode(shipUnit, 90.0f, 300.0f, 400.0f);
  } else if (subsystem && subsystem->IsBackground()) {
    setSelfShipControl(0);
  } else if (childInt(this, "isCutScene") == 1) {
    run("toBlack(\"toWideScreen()\",{NoMute=1})");
    const std::string subtitles = childText(this, "subtitles");
    if (!subtitles.empty()) run("iSubtitles:Start( paths.data.." + LuaQuote(subtitles) + " )");
  } else if (childInt(this, "isNormalLocation") == 1) {
    if (gGameCamera) {
      gGameCamera->ResetFreeLookMode();
      gGameCamera->ResetObjectViewMode();
    }
    // Control is handed over only when a ship exists and the camera has been placed behind it. No
    // other branch turns it on, and the cut scene leaves it as it was.
    if (ship) {
      CameraBehindPlayerShip();
      run(" camera.fluctuation() ");
      setSelfShipControl(1);
      if (subsystem) subsystem->Minimap()->ApplyToMap();
    }
  }
  // When this is true the ship stays where it is instead of being moved to the start place.
  const bool keepPlace = gPlayer && gPlayer->TakeShipFromSave();
  if (shipUnit && !keepPlace) {
    // The start place: the location's root unit, looked up alive by its handle.
    TBaseRenderUnit* root = UnitOfHandle(hex_->Value(), "TGameLocation.onLoadFunc: hex");
    // The ship is moved only if the root unit exists and has a "mission:start" helper; otherwise
    // it keeps its position.
    TBaseRenderUnit* start = nullptr;
    if (root && root->GetUHelper("mission:start", start) && start)
      run("engine_PhCommand(" + LuaQuote(ship->Name()) + ",\"teleport\",\"\"," + LuaQuote(HandleText(start)) + ")");
  }
  // An existing "Scene" trigger is replaced by a new one. The old one is deleted first because
  // both use the same id, and this happens before the location's own scripts run.
  if (gGameObjects) {
    if (TBaseGameObject* scene = gGameObjects->FindChild("Scene")) {
      scene->Delete();
      run("addTrigger({id=\"Scene\",max_name=\"model:player\"})");
    }
  }
  // For a location "base" these call loc["base_npc"] and then loc["base_startscript"]. Nothing
  // here checks that they exist, so the scripts have to define both.
  run("loc[" + LuaQuote(Name() + "_npc") + "]()");
  run("loc[" + LuaQuote(Name() + "_startscript") + "]()");
  // The subsystem's event is activated here, once per loaded location, and not by the subsystem's
  // own LoadFunc.
  if (subsystem) subsystem->OnLoad()->Activate();
}

void TGameLocation::UnloadFunc() {
  if (loaded_->Value() == 0) {
    WriteErrLog("TGameLocation.UnloadFunc error: попытка выгрузки незагруженной локации " + GetDebugPath());
    return;
  }
  loaded_->setValue(0);
  TGameObject* ship = playerShip();
  if (gGameObjects) {
    // Objects are gathered first and deleted afterwards, because deleting during the walk would
    // change the list under its cursor. They are matched by the text of their "location" child,
    // and the player's ship is spared even if its text matches.
    std::vector<TBaseGameObject*> leaving;
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    gGameObjects->IterStart(cursor);
    while (gGameObjects->IterNext(cursor, child))
      if (child != ship && childText(child, "location") == Name()) leaving.push_back(child);
    for (TBaseGameObject* object : leaving) object->Delete();
  }
  removeLoadedLocation(Name());
}

// --- TGamePart, TGamePartsList

void TGamePart::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGamePart::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// "partNumber" gives the order getNextPart follows, and "sceneId" is what "loadPart" hands to
// loadScene.
void TGamePart::makeChildren() {
  CreateChild<TGameObjectStringParam>("sceneId", this);
  CreateChild<TBaseGameObjectList>("locations", this);
  CreateChild<TGameObjectIntParam>("partNumber", this);
  CreateChild<TGameObjectStringParam>("interfaceId", this);
  CreateChild<TGameObjectStringParam>("loadingInterface", this);
  CreateChild<TGameObjectStringParam>("toBlackInterface", this);
}

namespace {

// Chapters numbered this high or higher are never offered as the next one.
constexpr int32_t kNoChapterNumber = 9999999;

std::string curPartId() {
  TBaseGameObject* id = playerChild("curPartId");
  return id ? id->stringValue() : std::string();
}

}  // namespace

// Looks for the smallest number above the current chapter's, so the order in the list does not
// matter: with 10, 30 and 20, current 10 gives 20, and no current chapter gives 10. Among equal
// numbers the first in the list wins. An identifier that names no chapter is treated as no current
// chapter.
std::string TGamePartsList::getNextPart() {
  const std::string current = curPartId();
  // The qualified call uses the base class's lookup directly, bypassing any override.
  TBaseGameObject* currentPart = current.empty() ? nullptr : TBaseGameObject::FindChild(current);
  const bool fromCurrent = currentPart && dynamic_cast<TGamePart*>(currentPart);
  const int32_t after = fromCurrent ? childInt(currentPart, "partNumber") : 0;
  TBaseGameObject* best = nullptr;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) {
    if (!dynamic_cast<TGamePart*>(child)) continue;
    const int32_t number = childInt(child, "partNumber");
    if (number >= kNoChapterNumber || (fromCurrent && number <= after)) continue;
    if (!best || number < childInt(best, "partNumber")) best = child;
  }
  if (best) return best->Name();
  if (fromCurrent) ReportError("TGamePartsList.getNextPart error: часть " + current + " -ПОСЛЕДНЯЯ!!!", "mhl");
  // No chapter at all: an empty identifier, which loads nothing.
  return std::string();
}

// The action is read from argument 2 and the chapter from argument 3. The return value is the
// number of results left for Lua, hence 0 where there is nothing to hand back.
int TGamePartsList::Execute(lua_State* state) {
  const std::string action = ScriptArgText(state, 2);
  if (action == "loadPart") {
    const std::string id = ScriptArgText(state, 3);
    TBaseGameObject* part = GetObj(id);
    if (!part) return 0;
    // An unknown chapter has already returned without effect. "curPartId" changes only after this
    // statement, so scripts run by loadScene itself still see the previous chapter.
    run("loadScene(" + LuaQuote(childText(part, "sceneId")) + ",\"\")");
    if (TBaseGameObject* current = playerChild("curPartId")) current->stringUpdate(id);
    return 0;
  }
  if (action == "getCurPartId") return ScriptPushText(state, curPartId());
  if (action == "getNextPartId") return ScriptPushText(state, getNextPart());
  ReportError("TGamePartsList.Execute error: action- \"" + action + "\" не используется", "mhl");
  return 0;
}

// --- installation

void ge_InstallScene() {
  // Without this guard a second call would wrap the hook around itself and bind the scene twice on
  // each change.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // SetChildClass refers to classes by these texts, so the names must match and be registered
  // before children are added by name.
  RegisterGameObjectClass<TGameScene>("TGameScene");
  RegisterGameObjectClass<TGameSubsystem>("TGameSubsystem");
  RegisterGameObjectClass<TGameLocation>("TGameLocation");
  RegisterGameObjectClass<TGameHelperList>("TGameHelperList");
  RegisterGameObjectClass<TGameMinimap>("TGameMinimap");
  RegisterGameObjectClass<TGamePartsList>("TGamePartsList");
  RegisterGameObjectClass<TGamePart>("TGamePart");
  // The hook set earlier is copied and called first, so installing the scene does not displace
  // what others bound.
  std::function<void()> bindEarlier = gGameVarsChanged;
  gGameVarsChanged = [bindEarlier] {
    if (bindEarlier) bindEarlier();
    gGameScene =
        gGlobalObjects ? dynamic_cast<TGameScene*>(gGlobalObjects->TBaseGameObject::FindChild("scene")) : nullptr;
  };
}
