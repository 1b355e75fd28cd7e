/*
 * Keeps the player's state as nodes of the game tree and passes it on to the ship, the scripts and
 * the rest of the game. The ship is held as a link that GetShip resolves on every call, and most
 * actions quietly do nothing without one. A selection goes through setFlyTarget, which updates the
 * Lua variable, the raw pointer and the "selected" link, then fires onChangeSelect so that the
 * ship's rocket target follows; onTickFunc picks up changes scripts make to the link. At start-up
 * ge_InstallPlayer registers classes and installs callbacks, while gPlayer is set by
 * BindPlayerGameVars.
 */
#include "game/ge_Player.h"

#include "camera/CE_GameCamera.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "core/ge_ini.h"
#include "core/ge_linker.h"
#include "core/ge_root.h"
#include "game/ge_Cockpit.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Item.h"
#include "game/ge_Profiles.h"
#include "game/ge_Regime.h"
#include "game/ge_Statistics.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_Engine.h"

TPlayer* gPlayer = nullptr;

namespace {

constexpr int32_t kCockpitItemClass = 99;

void runLua(const std::string& statement) {
  gLuaMachine->RunCommand(statement);
}

// A missing event is reported and returned as null, so callers test the result before firing it.
TGameEvent* shipEvent(TGameObject* ship, const std::string& name) {
  TGameEvent* event = ship->EventNamed(name);
  if (!event) ReportError("TPlayer error: " + ship->GetDebugPath() + " has no event " + name, "mhl");
  return event;
}

}  // namespace

// --- TPlayerSelfShipControl ---

void TPlayerSelfShipControl::setValue(int32_t value) {
  // The value is stored before the ship is looked up, so it is kept even with no ship or no AI
  // unit; setShip applies it again once a ship is there. Any non-zero value enables control.
  TGameObjectIntParam::setValue(value);
  auto* player = dynamic_cast<TPlayer*>(Parent());
  TGameObject* ship = player ? player->GetShip() : nullptr;
  if (!ship) return;
  auto* physics = dynamic_cast<BaseAIUnitClass*>(ship->Ph()->Target());
  if (!physics) return;
  if (value != 0)
    physics->EnableSelfControl();
  else
    physics->DisableSelfControl();
}

// --- TPlayer ---

template <typename Event>
Event* TPlayer::makeEvent(const std::string& name, TBaseGameObject* list, void (TPlayer::*handler)()) {
  // The callback holds a bare pointer to the player, so the event must not outlive it. Create puts
  // these events in the player's own "events" list.
  auto* event = CreateChild<Event>(name, list);
  event->SetEventFunc([this, handler](TEngineObject*, TEngineObject*) { (this->*handler)(); });
  return event;
}

void TPlayer::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  selectedObject_ = nullptr;
  cursorObject_ = nullptr;
  shipFromSave_ = false;
  isCockpitMode_ = CreateChild<TGameObjectIntParam>("isCockpitMode", this);
  curPartId_ = CreateChild<TGameObjectStringParam>("curPartId", this);
  ship_ = CreateChild<TGameObjectLink>("ship", this);
  vars_ = CreateChild<TBaseGameObjectList>("vars", this);
  cursor_ = CreateChild<TBaseGameSceneObject>("cursor", this);
  // Needs cursor_ from the line above, since it attaches the render cursor to that node.
  bindCursorUnit();
  cockpit_ = CreateChild<TGameCockpitComponent>("cockpit", this);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  count_ = CreateChild<TGameObjectSubParam>("count", this);
  events_ = CreateChild<TGameEventList>("events", this);
  selected_ = CreateChild<TGameObjectLink>("selected", this);
  // "player" is made with the standard lists, before gGameObjects follows "obj".
  TBaseGameObject* objects = gGlobalObjects ? gGlobalObjects->TBaseGameObject::FindChild("obj") : nullptr;
  // Both links search the same "obj" node. Without gGlobalObjects the pointer is null, and the
  // links are given a null table.
  ship_->SetTable(objects);
  selected_->SetTable(objects);
  selfShipControl_ = CreateChild<TPlayerSelfShipControl>("selfShipControl", this);
  subsystem_ = CreateChild<TGameObjectStringParam>("subsystem", this);
  location_ = CreateChild<TGameObjectStringParam>("location", this);
  loadedLocations_ = CreateChild<TBaseGameObjectList>("loadedLocations", this);
  loadedLocations_->SetChildClass("TGameObjectStringParam");
  playerShipMinSpeed_ = CreateChild<TGameObjectSubParam>("playerShipMinSpeed", this);
  playerShipMinSpeed_->setValue(2.0f);
  playerShipForsageOverheat_ = CreateChild<TGameObjectSubParam>("playerShipForsageOverheat", this);
  playerShipForsageOverheat_->setValue(25.0f);
  // The timer works together with tmpRocketTarget below: onTickFunc hands the held target to the
  // ship once the timer's current value reaches the maximum of 3.
  rocketTimer_ = CreateChild<TGameObjectParam>("rocketTimer", this);
  rocketTimer_->Max()->setValue(3.0f);
  rocketTimer_->Speed()->setValue(1.0f);
  tmpRocketTarget_ = CreateChild<TGameObjectFreeLink>("tmpRocketTarget", this);
  CreateChild<TBaseGameObjectList>("itemPool", this);
  for (const char* reserve : {"res1", "res2", "res3", "res4", "res5"}) CreateChild<TGameObjectIntParam>(reserve, this);
  statistics_ = CreateChild<TGameStatistics>("statistics", this);
  // No pointer to this event is kept, so onCreatedFunc finds it again by the name "onTick"; the
  // two must stay the same.
  makeEvent<TonTick>("onTick", events_, &TPlayer::onTickFunc);
  makeEvent<TonCreated>("onCreated", events_, &TPlayer::onCreatedFunc);
  onChangeSelect_ = makeEvent<TGameEvent>("onChangeSelect", events_, &TPlayer::onChangeSelectFunc);
  onStartShooting_ = makeEvent<TGameEvent>("onStartShooting", events_, &TPlayer::onStartShootingFunc);
  onEndShooting_ = makeEvent<TGameEvent>("onEndShooting", events_, &TPlayer::onEndShootingFunc);
  // These two events are children of the player itself, not of the "events" list.
  CreateChild<TGameEvent>("sayHelp", this)->SetEventFunc([this](TEngineObject*, TEngineObject*) {
    sendCommand("help");
  });
  CreateChild<TGameEvent>("sayAssist", this)->SetEventFunc([this](TEngineObject*, TEngineObject*) {
    sendCommand("assist");
  });
  targetedBullets_ = CreateChild<TGameObjectIntParam>("targetedBullets", this);
  gObjsNum_ = CreateChild<TGameObjectIntParam>("gObjsNum", this);
  objectives_ = CreateChild<TGameObjectives>("objectives", this);
}

void TPlayer::bindCursorUnit() {
  TBaseRenderUnit* cursor = nullptr;
  // GetCursor reports success as 0. Without a render cursor the node is left unbound and only a
  // log line is written, so creation goes on.
  if (gEngine && gEngine->GetCursor(cursor) == 0 && cursor)
    cursor_->SetBRUHex(cursor);
  else
    WriteLog("TPlayer: no render root cursor to bind player.cursor to");
}

// setFlyTarget and setCursorTarget subscribe the player to the objects they hold, and this drops
// the bare pointers when such an object goes away. Both are tested because one object can be
// selected and under the cursor at once. The base class receives every message, handled here or
// not.
void TPlayer::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_IS_DELETED) && sender) {
    TEngineObject* self = sender->GetSelf();
    if (self && self == selectedObject_) selectedObject_ = nullptr;
    if (self && self == cursorObject_) cursorObject_ = nullptr;
  }
  TBaseGameObjectList::Message(sender, msg, param);
}

// Gives null while the link is not yet made, is empty, or points at something that is not a
// TGameObject.
TGameObject* TPlayer::GetShip() const {
  return ship_ ? dynamic_cast<TGameObject*>(ship_->getValue()) : nullptr;
}

void TPlayer::setShip(TGameObject* ship) {
  ship_->setValue(ship);
  // Writing the control value back to itself looks idle, but setValue also switches self control
  // on the ship's physics, which brings a new ship into the current mode. The link has to be set
  // first, because setValue finds the ship through it.
  if (GetShip()) selfShipControl_->setValue(selfShipControl_->Value());
  runLua("updatePlayerShip()");
}

void TPlayer::setFlyTarget(TBaseGameObject* object) {
  // Also stops onTickFunc from announcing the same selection again on every tick.
  if (object == selectedObject_) return;
  if (selectedObject_) UnlinkSubscriber(selectedObject_);
  if (object) {
    // The name is pasted into Lua source, so LuaQuote is needed to keep it a single string literal
    // whatever characters it holds.
    runLua("player.selected=" + LuaQuote(object->Name()));
    LinkSubscriber(object);
  } else {
    runLua("player.selected=nil");
  }
  // The pointer and the link have to change together: if the link kept the old object, the next
  // onTickFunc would see a difference and select it again. Both are set before the script call and
  // the event, since onChangeSelectFunc reads selectedObject_.
  selectedObject_ = object;
  selected_->setValue(object);
  runLua("updateSelectedShip()");
  onChangeSelect_->Event();
}

// Like setFlyTarget, but it touches only the subscription, the Lua variable and the pointer: no
// link is updated and no event is fired.
void TPlayer::setCursorTarget(TBaseGameObject* object) {
  if (object == cursorObject_) return;
  if (cursorObject_) UnlinkSubscriber(cursorObject_);
  if (object) {
    runLua("player.cursor=" + LuaQuote(object->Name()));
    LinkSubscriber(object);
  } else {
    runLua("player.cursor=nil");
  }
  cursorObject_ = object;
}

// The rocket target is stored on the ship, in its "rocketTarget" child, so it belongs to the ship
// and not to the player. A missing ship is reported here, while setPShipTarget ignores it.
TEngineObject* TPlayer::getPShipTarget() {
  TGameObject* ship = GetShip();
  if (!ship) {
    ReportError("TPlayer.getPShipTarget error: Player.ship=nil", "mhl");
    return nullptr;
  }
  auto* link = dynamic_cast<TGameObjectFreeLink*>(ship->GetObj("rocketTarget"));
  return link ? link->Target() : nullptr;
}

void TPlayer::setPShipTarget(TEngineObject* object) {
  TGameObject* ship = GetShip();
  if (!ship) return;  // only asked while there is a ship
  if (auto* link = dynamic_cast<TGameObjectFreeLink*>(ship->GetObj("rocketTarget"))) link->setValue(object);
}

// Asking for the regime can create it: a ship without a "pshipRegime" effect gets a
// TPlayerShipBaseRegime, and later calls find that one.
IPlayerShipRegime* TPlayer::getPShipRegime() {
  TGameObject* ship = GetShip();
  if (!ship) return nullptr;
  TBaseGameObject* regime = ship->Effects()->FindChild("pshipRegime");
  if (!regime) regime = CreateGameObject("TPlayerShipBaseRegime", "pshipRegime", ship->Effects());
  return dynamic_cast<IPlayerShipRegime*>(regime);
}

IPlayerShipRegime* TPlayer::setPShipRegime(const std::string& regimeClass) {
  TGameObject* ship = GetShip();
  if (!ship) return nullptr;
  // The old regime goes first because both carry the name that getPShipRegime searches for.
  // Pointers to the earlier regime should not be used after this call.
  if (TBaseGameObject* old = ship->Effects()->FindChild("pshipRegime")) old->Delete();
  return dynamic_cast<IPlayerShipRegime*>(CreateGameObject(regimeClass, "pshipRegime", ship->Effects()));
}

// The command decides who the message is about: "help" takes the first object in the ship's
// "targeted" list, "assist" takes the player's selection. Nothing is sent without a ship or a
// target, but an unknown command is reported even when there is no ship.
void TPlayer::sendCommand(const std::string& command) {
  if (command != "help" && command != "assist") {
    ReportError("TPlayer.sendCommand error: команда \"" + command + "\" не поддерживается", "mhl");
    return;
  }
  TGameObject* ship = GetShip();
  if (!ship) return;
  TEngineObject* target = nullptr;
  if (command == "help") {
    auto* targeted = dynamic_cast<TSmartList*>(ship->FindChild("targeted"));
    int32_t cursor = 0;
    TEngineObject* attacker = nullptr;
    if (targeted) targeted->IterStart(cursor);
    // Empty entries are passed over, so the target is the first real object and not simply the
    // first entry.
    while (targeted && targeted->IterNextObject(cursor, attacker)) {
      if (attacker) {
        target = attacker;
        break;
      }
    }
  } else {
    target = selectedObject_;
  }
  if (!target) return;
  if (GameLinkInstalled(gGameLinks.SendAiMessage, "SendAiMessage"))
    gGameLinks.SendAiMessage(ship, dynamic_cast<TBaseGameObject*>(target), command);
}

// Duplicates are found by the stored value, so adding a name twice leaves one entry. The new node
// uses the location name both as its node name and as its value.
void TPlayer::addLoadedLocation(const std::string& name) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  loadedLocations_->IterStart(cursor);
  while (loadedLocations_->IterNext(cursor, child))
    if (child->stringValue() == name) return;
  CreateChild<TGameObjectStringParam>(name, loadedLocations_)->setValue(name);
}

void TPlayer::removeLoadedLocation(const std::string& name) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  loadedLocations_->IterStart(cursor);
  while (loadedLocations_->IterNext(cursor, child)) {
    if (child->stringValue() == name) {
      // Returning right after the deletion keeps the iteration from going on over a changed list.
      // One match is enough, as addLoadedLocation refuses duplicates.
      child->Delete();
      return;
    }
  }
  ReportError("TPlayer.removeLoadedLocation error: попытка очистки незагруженной локации " + name, "mhl");
}

template <typename Visit>
void TPlayer::forEachSlotItem(Visit&& visit) {
  // Does nothing without a ship or without slots that offer IShipSlots, and skips slot contents
  // that are not a TGameItem, so visitors get a valid item.
  TGameObject* ship = GetShip();
  auto* slots = ship ? dynamic_cast<IShipSlots*>(ship->FindChild("slots")) : nullptr;
  if (!slots) return;
  slots->ForEachItem([&](TBaseGameObject* item) {
    if (auto* gameItem = dynamic_cast<TGameItem*>(item)) visit(gameItem);
  });
}

void TPlayer::stopUsingItems() {
  // Ends use for items of every class, whereas fireCockpitItems limits itself to one class.
  forEachSlotItem([](TGameItem* item) { item->Event("onEndUse")->Event(); });
}

void TPlayer::fireCockpitItems(const char* eventName) {
  forEachSlotItem([eventName](TGameItem* item) {
    if (item->Class()->Value() == kCockpitItemClass) item->Event(eventName)->Event();
  });
}

void TPlayer::CockpitOn() {
  // The items' events are raised before the mode flag changes, and CockpitOff keeps the same
  // order.
  fireCockpitItems("onStartUse");
  isCockpitMode_->setValue(1);
}

void TPlayer::CockpitOff() {
  fireCockpitItems("onEndUse");
  isCockpitMode_->setValue(0);
}

void TPlayer::onCreatedFunc() {
  // Ticking is switched on by the creation event and not in Create, so onTickFunc does not depend
  // on a half-built player.
  if (TBaseGameObject* tick = events_->FindChild("onTick")) dynamic_cast<TGameEvent*>(tick)->Activate();
}

void TPlayer::onTickFunc() {
  // The factor 0.001 turns the tick length from milliseconds into seconds: a Dt of 20 adds 0.02.
  // Without gTickedObjects the time stands still.
  time_->setValue(time_->Value() + (gTickedObjects ? gTickedObjects->Dt() : 0.0f) * 0.001f);
  // A script's setVar on the "selected" link (a click on a marker's frame)
  // becomes the player's selection as the HUD's target keys make it.
  auto* linked = dynamic_cast<TBaseGameObject*>(selected_->getValue());
  if (linked != selectedObject_) setFlyTarget(linked);
  TGameObjectParamTick* lockTick = rocketTimer_->OnTick();
  // Waits while the timer is short of its maximum, and also leaves when its tick is inactive. With
  // a maximum of 3, a value of 2.9 waits and 3.0 hands over the target; deactivating the tick
  // afterwards makes this happen once, though the value may stay at 3.
  if (rocketTimer_->Cur()->Value() < rocketTimer_->Max()->Value() || !lockTick->IsActive()) return;
  setPShipTarget(tmpRocketTarget_->Target());
  lockTick->Deactivate();
}

void TPlayer::onChangeSelectFunc() {
  // A cleared selection is passed on as null, which clears the ship's rocket target as well.
  if (GetShip()) setPShipTarget(selectedObject_);
}

void TPlayer::onStartShootingFunc() {
  TGameObject* ship = GetShip();
  // Starting needs the control value to be exactly 1. onEndShootingFunc has no such test, so
  // shooting can still be ended after control was switched off.
  if (!ship || selfShipControl_->Value() != 1) return;
  if (TGameEvent* shot = shipEvent(ship, "onShipBeginShot")) {
    // The cursor node goes along as the event's data, so it has to be set before the event fires.
    shot->SetEventData(cursor_);
    shot->Event();
  }
}

void TPlayer::onEndShootingFunc() {
  TGameObject* ship = GetShip();
  if (!ship) return;
  if (TGameEvent* shot = shipEvent(ship, "onShipEndShot")) shot->Event();
}

int TPlayer::Execute(lua_State* state) {
  // The action is script argument 2 and its own parameters start at 3, so "newProfile" reads 3 and
  // 4. A missing argument becomes an empty string. The return value is the number of results left
  // for Lua: the branches that push text return ScriptPushText's result, the others 0.
  auto argument = [state](int index) { return ScriptArgCount(state) >= index ? ScriptArgText(state, index) : ""; };
  const std::string action = argument(2);
  if (action == "cockpitOff") {
    CockpitOff();
  } else if (action == "cockpitOn") {
    CockpitOn();
  } else if (action == "save") {
    return ScriptPushText(state, saveGame(argument(3)));
  } else if (action == "load") {
    loadGame(argument(3));
  } else if (action == "loadCurProfile") {
    loadProfile(gGameIniTable->Text("playerProfile"));
  } else if (action == "loadProfile") {
    loadProfile(argument(3));
  } else if (action == "saveCurProfile") {
    saveProfile(gGameIniTable->Text("curPlayerProfile"));
  } else if (action == "delProfile") {
    delProfile(argument(3));
  } else if (action == "newProfile") {
    newProfile(argument(3), argument(4));
  } else if (action == "fastSave") {
    fastSave();
  } else if (action == "getNewSaveId") {
    return ScriptPushText(state, getNewSaveId());
  } else {
    ReportError("TPlayer.Execute error: action- \"" + action + "\" не используется", "mhl");
  }
  return 0;
}

void CameraBehindPlayerShip() {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
  // Leaves the camera as it is unless the ship has a render unit and the game camera is ready.
  if (!unit || !gGameCamera || !gGameCamera->Camera()) return;
  // Following alone leaves the camera standing where it was while the ship
  // flies off; the align view moves it along behind the ship every tick, as
  // near as the scripts' camera.alignView sets for the game's ships.
  gGameCamera->FollowObject(unit);
  // Each expression falls back to an empty table when camera or camera.alignView is missing, so
  // the script reads nil instead of failing on the index. The values are passed by position, so
  // the order behind, above, lag matters.
  std::vector<std::string> place;
  for (const char* key : {"behind", "above", "lag"})
    place.push_back(script_GetString(std::string("(type(camera) == 'table' and camera.alignView or {}).") + key));
  gGameCamera->SetCameraAlign(place);
}

// --- start-up ---

namespace {

// Tries the global statistics first and falls back to the player's own counters only if no counter
// of that name exists there. Global counters move one step at a time, so a delta of -3 makes three
// Dec calls and 0 makes none; the player's counters take the whole delta at once.
void countStatistic(const std::string& counter, int delta) {
  if (gStatistics) {
    if (TStatisticCounter* census = gStatistics->Counter(counter)) {
      for (int step = 0; step < std::abs(delta); ++step) delta > 0 ? census->Inc() : census->Dec();
      return;
    }
  }
  if (!gPlayer) return;
  // "targetedBullets" is a child of the player itself; other names are looked up in its
  // statistics.
  TGameObjectIntParam* value =
      counter == "targetedBullets" ? gPlayer->TargetedBullets() : gPlayer->Statistics()->Counter(counter);
  if (!value) {
    ReportError("CountStatistic error: no counter " + counter, "");
    return;
  }
  value->setValue(value->Value() + delta);
}

}  // namespace

// The callbacks read gPlayer when they are called, so they can be installed before
// BindPlayerGameVars sets it. Until then they answer as if there were no player: null, 0, or 25
// for the overheat, the same number Create starts with.
void InstallPlayerGameLinks() {
  gGameLinks.PlayerShip = []() -> TGameObject* { return gPlayer ? gPlayer->GetShip() : nullptr; };
  // The "selected" link, which the player's selection sets.
  gGameLinks.SelectedObject = []() -> TBaseGameObject* {
    return gPlayer && gPlayer->Selected() ? dynamic_cast<TBaseGameObject*>(gPlayer->Selected()->getValue()) : nullptr;
  };
  gGameLinks.PlayerSelfShipControl = [] { return gPlayer ? gPlayer->SelfShipControl()->Value() : 0; };
  gGameLinks.PlayerShipRegime = []() -> IPlayerShipRegime* { return gPlayer ? gPlayer->getPShipRegime() : nullptr; };
  gGameLinks.PlayerShipForsageOverheat = [] { return gPlayer ? gPlayer->PlayerShipForsageOverheat()->Value() : 25.0f; };
  gGameLinks.CountStatistic = countStatistic;
  // Only "destroyedEnemyes" is counted by name; other counters are ignored without a report.
  gGameLinks.CountByName = [](const std::string& counter, const std::string& name) {
    if (gPlayer && counter == "destroyedEnemyes") gPlayer->Statistics()->countDestroyedEnemy(name);
  };
  gPhysicsLinks.playerShip = []() -> TBaseGameObject* { return gPlayer ? gPlayer->GetShip() : nullptr; };
}

void ge_InstallPlayer() {
  static bool installed = false;
  // Makes repeated calls harmless: classes are registered and statistics created once per run.
  if (installed) return;
  installed = true;
  RegisterGameObjectClass<TPlayer>("TPlayer");
  RegisterGameObjectClass<TPlayerSelfShipControl>("TPlayerSelfShipControl", false);
  RegisterStatisticsClasses();
  RegisterCockpitClasses();
  RegisterProfileClasses();
  CreateStatistics();
  InstallPlayerGameLinks();
}

void BindPlayerGameVars() {
  // The player is found by name in the global list, so this has to run after "player" exists
  // there. A missing node or one of another class leaves gPlayer null, which the callbacks above
  // allow for.
  gPlayer = gGlobalObjects ? dynamic_cast<TPlayer*>(gGlobalObjects->TBaseGameObject::FindChild("player")) : nullptr;
  gPlayerSettings = gGlobalObjects
                        ? dynamic_cast<TPlayerSettings*>(gGlobalObjects->TBaseGameObject::FindChild("playerSettings"))
                        : nullptr;
}
