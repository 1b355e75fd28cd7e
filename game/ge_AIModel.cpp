/*
 * Runs a ship's AI as named child events whose handlers read and write links and numbers kept as
 * children of the model, and start task sequences on the ship. A scan chooses an enemy or a patrol
 * point and runs the matching sequence; the distance checks fire further events that lead to new
 * sequences or back to a scan. The curEnemy link also maintains the enemy's "targeted" list, by
 * which other ships count its attackers. Assigning a model name to TGameObjectAiModelLink replaces
 * the model, for which ge_InstallAI must have registered the classes.
 */
#include "game/ge_AIModel.h"

#include <cmath>
#include <lua.hpp>
#include <typeinfo>

#include "core/ClassManager.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "game/ge_AIAnchors.h"
#include "game/ge_AIVariants.h"
#include "game/ge_Effects.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Trigger.h"
#include "physics/PE_NPC.h"
#include "platform/PL_Random.h"

namespace {

// A range that no check ever passes: a ship without its unit is nowhere.
constexpr float kNoRange = 1e10f;
// The manoeuvre point lies this far beyond the target, seen from the ship.
constexpr float kManeurDistance = 900000.0f;
// Turns degrees into radians: 20 degrees become about 0.349.
constexpr float kDegree = 3.14159265358979f / 180.0f;

void countStatistic(const std::string& counter, int delta) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic")) gGameLinks.CountStatistic(counter, delta);
}

// Null for a null object, for one that is no game object and for one without a "targeted" list, so
// callers can pass a link's target directly.
TSmartList* targetedOf(TEngineObject* object) {
  auto* node = dynamic_cast<TBaseGameObject*>(object);
  return node ? dynamic_cast<TSmartList*>(node->FindChild("targeted")) : nullptr;
}

// An integer parameter is read exactly; another node goes through its float value, cut towards
// zero, and null counts as 0.
int32_t intValue(TBaseGameObject* node) {
  auto* param = dynamic_cast<TGameObjectIntParam*>(node);
  return param ? param->Value() : static_cast<int32_t>(node ? node->singleValue() : 0.0f);
}

TGameEvent* itemEvent(TBaseGameObject* item, const char* name) {
  auto* gameItem = dynamic_cast<TGameItem*>(item);
  return gameItem ? gameItem->Event(name) : nullptr;
}

// Switching means firing the item's own event, so an item without "onEnable" or "onDisable" stays
// as it is.
void switchItem(TBaseGameObject* item, bool on) {
  if (TGameEvent* event = itemEvent(item, on ? "onEnable" : "onDisable")) event->Event();
}

float childSingle(TBaseGameObject* node, const char* name) {
  TBaseGameObject* child = node->FindChild(name);
  return child ? child->singleValue() : 0.0f;
}

// The sum of the current durability, armor and shield.
float strength(TGameObject* ship) {
  return ship->Cur("durability") + ship->Cur("armor") + ship->Cur("shield");
}

}  // namespace

TGameObject* AiPlayerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

// A missing unit gives a huge range, not 0, so tests for being near fail. With a "maxAttackRange"
// of 2500, a target without its unit counts as too far away.
float AiRange(TEngineObject* from, TEngineObject* to) {
  TBaseRenderUnit* a = GetBRUOf(from);
  TBaseRenderUnit* b = GetBRUOf(to);
  if (!a || !b) return kNoRange;
  return static_cast<float>(GetHexRange(a, b));
}

void FireAiEventWith(TGameEvent* event, TEngineObject* eventObject, TEngineObject* eventData) {
  // A null object leaves the event's previous object in place, while the data below is replaced
  // even by null.
  if (eventObject) event->EventObjLink()->setValue(eventObject);
  event->SetEventData(eventData);
  event->Event();
}

// --- TGameAiEvent ---

void TGameAiEvent::Event() {
  WriteLog(GetPath());
  TGameEvent::Event();
}

// --- TGameObjectBaseAIModel ---

void TGameObjectBaseAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameEventList::Create(name, parent);
  defCurObj_ = CreateChild<TGameObjectFreeLink>("defCurObj", this);
  memory_ = CreateChild<TGameObjectMemory>("memory", this);
  makeEvent("onInit", &TGameObjectBaseAIModel::onInitFunc);
  makeEvent("onShutdown", &TGameObjectBaseAIModel::onShutdownFunc);
  makeEvent("onScan", &TGameObjectBaseAIModel::onScanFunc);
}

// The handler is called through a member pointer on this. If it is virtual, the call reaches the
// override of the model's real class, which is why TGameObjectShipAIModel overrides handlers
// without registering their events again.
TGameAiEvent* TGameObjectBaseAIModel::makeEvent(const std::string& name, NativeFunc func) {
  auto* event = CreateChild<TGameAiEvent>(name, this);
  event->SetEventFunc([this, func](TEngineObject* object, TEngineObject* data) { (this->*func)(object, data); });
  return event;
}

// FindChild is not const, hence the cast. The result is null for an unknown name or a child that
// is no event.
TGameEvent* TGameObjectBaseAIModel::AiEvent(const std::string& name) const {
  return dynamic_cast<TGameEvent*>(const_cast<TGameObjectBaseAIModel*>(this)->FindChild(name));
}

// The handler runs before this returns, so a caller can read what it changed, as onScanFunc does
// with "curEnemy" after the search.
void TGameObjectBaseAIModel::FireAiEvent(const std::string& name, TEngineObject* eventObject,
                                         TEngineObject* eventData) {
  TGameEvent* event = AiEvent(name);
  if (!event) {
    ReportError("TGameObjectBaseAIModel.FireAiEvent error: " + GetDebugPath() + " has no event \"" + name + "\"",
                "mhl");
    return;
  }
  FireAiEventWith(event, eventObject, eventData);
}

TGameObject* TGameObjectBaseAIModel::getSelfObj() {
  return dynamic_cast<TGameObject*>(Parent());
}

void TGameObjectBaseAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  // The memory is rebuilt from nothing at each scan, so ships that are gone leave no entry behind.
  // Without the global object list it stays empty.
  memory_->DeleteChildren();
  memory_->Pack();
  if (!gGameObjects) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) updateObj(child);
}

void TGameObjectBaseAIModel::updateObj(TBaseGameObject* object) {
  auto* ship = dynamic_cast<TBaseGameSceneObject*>(object);
  // Leaves out whatever is no ship, ships without a unit and the AI's own ship.
  if (!ship || ship->SOClass()->Value() != SOCLASS_SHIP || !ship->GetBRU() || ship == getSelfObj()) return;
  // Entries are found by the ship's name; one that exists already just gets its range refreshed.
  auto* entry = dynamic_cast<TGameObjectMemoryNode*>(memory_->FindChild(object->Name()));
  if (!entry) {
    entry = CreateChild<TGameObjectMemoryNode>(object->Name(), memory_);
    entry->Obj()->setValue(object);
  }
  entry->Range()->setValue(getRangeToObj(object));
}

// True when the unit is missing. getRangeToObj calls it for the report alone and ignores the
// answer.
bool TGameObjectBaseAIModel::reportNoUnit(TBaseGameObject* object) {
  if (GetBRUOf(object)) return false;
  ReportError("TGameObjectBaseAIModel.getRangeToObj error: " + GetDebugPath() + " " +
                  (object ? object->GetDebugPath() : std::string("nil")) + ".hex=nil",
              "mhl");
  return true;
}

// A range of 0 would keep an unarmed ship inside its anchor zone and at its
// patrol point for ever: after the report, the hex range as the ship model
// measures it.
float TGameObjectBaseAIModel::getRangeToObj(TBaseGameObject* object) {
  reportNoUnit(object);
  return AiRange(getSelfObj(), object);
}

// --- TGameObjectEmptyShipAIModel ---

void TGameObjectEmptyShipAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseAIModel::Create(name, parent);
  using Self = TGameObjectEmptyShipAIModel;
  auto event = [this](const char* eventName, void (Self::*func)(TEngineObject*, TEngineObject*)) {
    // The cast to a base-class member pointer holds because the handler is called on this very
    // object, which is of the derived class.
    makeEvent(eventName, static_cast<NativeFunc>(func));
  };
  auto link = [this](const char* linkName) { CreateChild<TGameObjectFreeLink>(linkName, this); };
  auto single = [this](const char* paramName, float value) {
    CreateChild<TGameObjectSubParam>(paramName, this)->setValue(value);
  };
  auto integer = [this](const char* paramName, int32_t value) {
    CreateChild<TGameObjectIntParam>(paramName, this)->setValue(value);
  };
  // The handlers find these children by name at run time, so a spelling changed here must be
  // changed in each lookup, and in scripts and saved data that use it.
  enemies_ = CreateChild<TGameAiEnemies>("enemies", this);
  patrols_ = CreateChild<TGameAiPatrols>("patrols", this);
  link("curPatrolPoint");
  event("searshNewPatrolPoint", &Self::searshNewPatrolPointFunc);
  event("werifyPatrolRange", &Self::werifyPatrolRangeFunc);
  event("onPatrolInProcess", &Self::onPatrolInProcessFunc);
  event("onPatrolEnding", &Self::onPatrolEndingFunc);
  link("assistEnemy");
  link("helpEnemy");
  link("attackEnemy");
  // A TCurEnemyLink, not a plain link: each assignment also moves the ship between the "targeted"
  // lists of its enemies.
  CreateChild<TCurEnemyLink>("curEnemy", this);
  link("curAlly");
  link("curAnchor");
  single("maxAnchorRange", 0.0f);
  single("inAnchorRange", 0.0f);
  // Degrees, converted to radians when newRndPointFunc places the point.
  integer("minManeurAngle", 20);
  integer("maxManeurAngle", 60);
  event("newRndPoint", &Self::newRndPointFunc);
  link("curManeurPoint");
  link("curAttackTarget");
  single("maxAttackRange", 2500.0f);
  single("minAttackRange", 1000.0f);
  event("werifyAttackDistance", &Self::werifyAttackDistanceFunc);
  event("onNormalAttackDistance", &Self::onNormalAttackDistanceFunc);
  event("onSmallAttackDistance", &Self::onSmallAttackDistanceFunc);
  event("onLargeAttackDistance", &Self::onLargeAttackDistanceFunc);
  event("onLostTarget", &Self::onLostTargetFunc);
  // Set to 1 once the target has come too near and back to 0 beyond "maxAttackRange";
  // werifyAttackDistanceFunc explains the use.
  integer("nearAttackedObj", 0);
  event("searshBestEnemy", &Self::searshBestEnemyFunc);
  event("searshBestAlly", &Self::searshBestAllyFunc);
  event("onOutFromCurAnchor", &Self::onOutFromCurAnchorFunc);
  event("onInToCurAnchor", &Self::onInToCurAnchorFunc);
  event("werifyAnchorDistance", &Self::werifyAnchorDistanceFunc);
  event("onAttack", &Self::onAttackFunc);
  event("onAttacked", &Self::onAttackedFunc);
  event("activateBestWeapon", &Self::activateBestWeaponFunc);
  single("messRadius", 2000.0f);
  event("help", &Self::helpFunc);
  event("assist", &Self::assistFunc);
  event("werifyDP", &Self::werifyDPFunc);
  event("onSmallDP", &Self::onSmallDPFunc);
  event("compareParam", &Self::compareParamFunc);
  event("onImLooser", &Self::onImLooserFunc);
  event("onRocketLock", &Self::onRocketLockFunc);
  link("curAttackRocket");
  event("enableFluctuationMove", &Self::enableFluctuationMoveFunc);
  event("disableFluctuationMove", &Self::disableFluctuationMoveFunc);
  event("onDamage", &Self::onDamageFunc);
  event("onDamaged", &Self::onDamagedFunc);
}

// A dead attacker must not leave its manoeuvre point (a trigger and a
// helper) behind, nor stay in its enemy's "targeted" list.
void TGameObjectEmptyShipAIModel::Delete() {
  // A repeated Delete skips the clean-up, whose children may be gone by then.
  if (!IsDeleted()) {
    TGameObjectFreeLink* point = Link("curManeurPoint");
    if (auto* node = dynamic_cast<TBaseGameObject*>(point->Target())) {
      // The link is cleared before its target is deleted, so it does not point at a deleted object
      // meanwhile.
      point->setValue(nullptr);
      node->Delete();
    }
    // This has to come before the base Delete: the link reaches the ship through its parents to
    // take it off the enemy's list.
    Link("curEnemy")->setValue(nullptr);
  }
  TGameObjectBaseAIModel::Delete();
}

// A wrong name is reported and gives null. The handlers use the result unchecked, so the names
// they pass must be links made in Create.
TGameObjectFreeLink* TGameObjectEmptyShipAIModel::Link(const std::string& name) const {
  auto* link = dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameObjectEmptyShipAIModel*>(this)->GetObj(name));
  if (!link) ReportError("TGameObjectEmptyShipAIModel error: " + GetDebugPath() + "." + name + " is no link", "mhl");
  return link;
}

// A missing child reads as 0, the same as a parameter that is set to 0.
float TGameObjectEmptyShipAIModel::Single(const std::string& name) const {
  TBaseGameObject* child = const_cast<TGameObjectEmptyShipAIModel*>(this)->GetObj(name);
  return child ? child->singleValue() : 0.0f;
}

// An integer parameter takes the value cut towards zero: 1.9 is stored as 1. A missing child or
// one of another kind is passed over without a report.
void TGameObjectEmptyShipAIModel::SetSingle(const std::string& name, float value) const {
  TBaseGameObject* child = const_cast<TGameObjectEmptyShipAIModel*>(this)->GetObj(name);
  if (auto* number = dynamic_cast<TGameObjectSubParam*>(child))
    number->setValue(value);
  else if (auto* integer = dynamic_cast<TGameObjectIntParam*>(child))
    integer->setValue(static_cast<int32_t>(value));
}

// The counter exists while a swerve is running, so null means that none is timed.
TBaseGameObject* TGameObjectEmptyShipAIModel::Fluctuation() const {
  return const_cast<TGameObjectEmptyShipAIModel*>(this)->FindChild("fluctuationCounter");
}

// Two limits keep the ship from flipping between leaving and entering. With a "maxAnchorRange" of
// 1000, beyond 1000 fires the way back at each check. Between 600 and 1000 it fires just while
// "inAnchorRange" is 0, so a returning ship goes on until it is within 600. There the entering
// event fires once, as its handler sets the flag to 1.
void TGameObjectEmptyShipAIModel::werifyAnchorDistanceFunc(TEngineObject*, TEngineObject*) {
  auto* anchor = dynamic_cast<TBaseGameObject*>(Link("curAnchor")->Target());
  if (!anchor || !GetBRUOf(anchor)) return;
  const float range = getRangeToObj(anchor);
  const float maxRange = Single("maxAnchorRange");
  const float inside = Single("inAnchorRange");
  if (range > maxRange)
    FireAiEvent("onOutFromCurAnchor");
  else if (range > 0.6f * maxRange) {
    if (inside == 0.0f) FireAiEvent("onOutFromCurAnchor");
  } else if (inside != 1.0f)
    FireAiEvent("onInToCurAnchor");
}

void TGameObjectEmptyShipAIModel::werifyPatrolRangeFunc(TEngineObject*, TEngineObject*) {
  auto* point = dynamic_cast<TBaseGameObject*>(Link("curPatrolPoint")->Target());
  TGameObject* ship = getSelfObj();
  // The point counts as reached within two ship radii: a radius of 50 means a range of 100 or
  // less. A missing point also ends the patrol leg, which leads to a search for a new one.
  if (point && ship && getRangeToObj(point) > 2.0f * ship->Radius()->Value())
    FireAiEvent("onPatrolInProcess");
  else
    FireAiEvent("onPatrolEnding");
}

void TGameObjectEmptyShipAIModel::newRndPointFunc(TEngineObject*, TEngineObject*) {
  // The old point goes first, even if the checks below then prevent a new one; otherwise each call
  // would leave a trigger behind.
  TGameObjectFreeLink* pointLink = Link("curManeurPoint");
  if (auto* old = dynamic_cast<TBaseGameObject*>(pointLink->Target())) {
    pointLink->setValue(nullptr);
    old->Delete();
  }
  // The target is taken from "defCurObj", not from "curEnemy", so that link must be set before the
  // event fires.
  TEngineObject* target = DefCurObj()->Target();
  TGameObject* ship = getSelfObj();
  if (!target || !ship || !gGameObjects) return;
  TBaseRenderUnit* from = ship->GetBRU();
  TBaseRenderUnit* to = GetBRUOf(target);
  if (!from || !to) return;  // nothing to aim past
  const int32_t minAngle = static_cast<int32_t>(Single("minManeurAngle"));
  const int32_t maxAngle = static_cast<int32_t>(Single("maxManeurAngle"));
  // With the defaults 20 and 60 this adds Random(40) to 20.
  const int32_t angle = minAngle + Random(maxAngle - minAngle);
  auto* point = CreateChild<TGameDinamicTrigger>("ap_", gGameObjects);
  point->AppendHexToName();
  pointLink->setValue(point);
  point->SetBRUHex(AddAsmHelper(from, to, static_cast<float>(angle) * kDegree, kManeurDistance));
}

void TGameObjectEmptyShipAIModel::enableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
  TGameObject* ship = getSelfObj();
  TNPCPhysicComponent* autopilot = ship ? AutopilotOf(ship->GetBRU()) : nullptr;
  if (!autopilot) {
    ReportError("TGameObjectEmptyShipAIModel.enableFluctuationMoveFunc error: TNPCPhysicComponent=nil", "mhl");
    return;
  }
  // Deviations between 30 and 40 degrees either way, a new one every 200 s:
  // the 5 s counter ends it first, one swerve per hit.
  autopilot->EnableFluctuationMove(200.0f, 40.0f, 30.0f, 1.2f);
  // A hit during a swerve does not restart the counter, so the five seconds run from the first
  // hit.
  if (Fluctuation()) return;
  auto* counter = CreateChild<TGameTimeEffect>("fluctuationCounter", this);
  // When its time is up, the counter fires the event that ends the swerve.
  counter->FuncLink()->setValue(AiEvent("disableFluctuationMove"));
  counter->TimeMax()->setValue(5.0f);
}

void TGameObjectEmptyShipAIModel::disableFluctuationMoveFunc(TEngineObject*, TEngineObject*) {
  TGameObject* ship = getSelfObj();
  TNPCPhysicComponent* autopilot = ship ? AutopilotOf(ship->GetBRU()) : nullptr;
  if (!autopilot) {
    ReportError("TGameObjectEmptyShipAIModel.disableFluctuationMoveFunc error: TNPCPhysicComponent=nil", "mhl");
    return;
  }
  autopilot->DisableFluctuationMove();
  // The counter has to go, since enableFluctuationMoveFunc takes an existing one as a swerve still
  // being timed and would not start another.
  if (TBaseGameObject* counter = Fluctuation()) counter->Delete();
}

// A ship without a task manager gets a line in the log and no sequence; the caller is not told.
void TGameObjectEmptyShipAIModel::runSequence(const std::string& sequence, const std::string& prefix) {
  TGameObject* ship = getSelfObj();
  TGameObjTaskManager* tasks = TasksOf(ship);
  if (!tasks) {
    WriteLog("AI: " + GetDebugPath() + " has no task manager for the sequence \"" + sequence + "\"");
    return;
  }
  tasks->RunSequence(sequence, prefix, ship);
}

// Fires the named event on up to two friendly ships within "messRadius" of the sender. They are
// taken in list order, not by distance.
void TGameObjectEmptyShipAIModel::sendMessage(const std::string& message) {
  TGameObject* sender = getSelfObj();
  if (!sender || !sender->GetBRU() || !gGameObjects) return;
  const float radius = Single("messRadius");
  TEngineObject* subject = DefCurObj()->Target();
  int32_t told = 0;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  // The count is tested first, so the walk stops as soon as the second ship has been told.
  while (told < 2 && gGameObjects->IterNext(cursor, child)) {
    auto* receiver = dynamic_cast<TGameObject*>(child);
    if (!receiver || receiver == sender || receiver->SOClass()->Value() != SOCLASS_SHIP || !receiver->GetBRU())
      continue;
    if (GetHexRange(sender->GetBRU(), receiver->GetBRU()) > radius) continue;
    // Above 50 means friendly. A neutral at exactly 50 is left out, and a ship of the same faction
    // passes with 100.
    if (AttitudeToward(sender, receiver) <= 50) continue;
    TBaseGameObject* aiModel = receiver->FindChild("ai_model");
    // An empty "ai_model" marks a ship for which no model was chosen, so it is passed over and
    // does not use up one of the two places.
    if (!aiModel || aiModel->stringValue().empty()) continue;
    TGameObjectBaseAIModel* model = AiModelOf(receiver);
    if (!model) {
      // A ship that names a model but holds none is reported, and the remaining ships are not
      // asked.
      ReportMissingChild(receiver, "ai");
      return;
    }
    auto* event = ChildOfKind<TGameEvent>(model, message);
    if (!event) return;
    // The receiver gets the sender as event object and the subject as data. For "help", helpFunc
    // there stores the subject as "helpEnemy", and its next enemy search can take it.
    FireAiEventWith(event, sender, subject);
    ++told;
  }
}

// --- TGameObjectShipAIModel ---

void TGameObjectShipAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEmptyShipAIModel::Create(name, parent);
  // Remembers that this model was added to the statistic, so that Delete takes off 1 for it once
  // and nothing for a model on which Create did not run.
  counted_ = true;
  countStatistic("gameAiCounter", 1);
}

void TGameObjectShipAIModel::Delete() {
  if (!IsDeleted() && counted_) {
    counted_ = false;
    countStatistic("gameAiCounter", -1);
  }
  TGameObjectEmptyShipAIModel::Delete();
}

// Same range as the base class, but without its report of a missing unit.
float TGameObjectShipAIModel::getRangeToObj(TBaseGameObject* object) {
  return AiRange(getSelfObj(), object);
}

void TGameObjectShipAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
  // Clearing "curEnemy" also takes the ship off the "targeted" list of a former enemy.
  for (const char* name : {"curManeurPoint", "curAttackTarget", "curPatrolPoint", "curEnemy"})
    Link(name)->setValue(nullptr);
}

void TGameObjectShipAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  runSequence("onShutdown", "onShutdown_");
}

// The lists hold their own copy of the anchor and range. Copying at each scan lets a change of
// "curAnchor" or "maxAnchorRange" take effect.
void TGameObjectShipAIModel::centreAnchorLists() {
  TEngineObject* anchor = Link("curAnchor")->Target();
  const float range = Single("maxAnchorRange");
  Enemies()->setMainAnchor(anchor, range);
  Patrols()->setMainAnchor(anchor, range);
}

// Null is allowed and clears both links, which leaves the ship without an enemy.
void TGameObjectShipAIModel::setEnemy(TEngineObject* object) {
  Link("curAttackTarget")->setValue(object);
  Link("curEnemy")->setValue(object);
}

// Enemies come before patrols, and "nothing" runs when neither is found. The base scan is not
// called, so "memory" is not refreshed here.
void TGameObjectShipAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  // Must precede the searches below, which measure from the lists' own anchor.
  centreAnchorLists();
  FireAiEvent("searshBestEnemy");
  if (Link("curEnemy")->Target()) {
    runSequence("newAttackManeur", "nt_");
  } else if (Link("curPatrolPoint")->Target()) {
    runSequence("patrolProcess", "nt_");
  } else {
    FireAiEvent("searshNewPatrolPoint");
    // The link is read again because the search just before may have found a point or left it
    // null.
    runSequence(Link("curPatrolPoint")->Target() ? "patrolProcess" : "nothing", "nt_");
  }
}

TSmartList* TGameObjectShipAIModel::attackersOf(TGameObject* ship) const {
  return targetedOf(ship);
}

// True means that the enemy search is over, not that an enemy was set. A ship already on the
// player's list keeps its links as they are, and so does one whose anchor has no unit. A hostile
// player within the anchor's range becomes the enemy.
bool TGameObjectShipAIModel::playerChosen(TGameObject* self, TGameObject* player) {
  TSmartList* attackers = targetedOf(player);
  if (attackers && attackers->FindChild(self->Name())) return true;  // attacks the player already
  const int32_t attackerCount = attackers ? attackers->GetChildCount() : 0;
  auto* anchor = dynamic_cast<TBaseGameObject*>(Link("curAnchor")->Target());
  // With a limit of 3 and three ships already on the player, a fourth gets false and looks for
  // another enemy.
  if (attackerCount >= BalanceValue("playerShipMaxAttackers") || !anchor) return false;
  TBaseRenderUnit* anchorUnit = GetBRUOf(anchor);
  if (!anchorUnit) return true;
  if (player->GetBRU() && GetBRUDistance(player->GetBRU(), anchorUnit) <= Single("maxAnchorRange") &&
      AttitudeToward(self, player) < 50) {
    setEnemy(player);
    return true;
  }
  return false;
}

void TGameObjectShipAIModel::searshBestEnemyFunc(TEngineObject*, TEngineObject*) {
  TGameObject* self = getSelfObj();
  TGameObject* player = AiPlayerShip();
  if (player && self && player != self && playerChosen(self, player)) return;
  // The order is the priority: a call for help beats a request to assist, and that beats an attack
  // by the player.
  for (const char* proposal : {"helpEnemy", "assistEnemy", "attackEnemy"}) {
    TGameObjectFreeLink* link = Link(proposal);
    if (TEngineObject* enemy = link->Target()) {
      setEnemy(enemy);
      // A proposal is used up when taken, so the next search does not return to it unless it is
      // made again.
      link->setValue(nullptr);
      return;
    }
  }
  // Null when no hostile ship is near the anchor, which drops the previous enemy and lets the scan
  // turn to patrolling.
  setEnemy(Enemies()->getBestEnemy());
}

// Once too near, the ship keeps leaving until it is beyond "maxAttackRange". With 1000 and 2500, a
// range of 1500 is normal at first; 900 sets the flag, after which 1500 still counts as small;
// 2600 clears it, and 1500 is normal again.
void TGameObjectShipAIModel::werifyAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  auto* target = dynamic_cast<TBaseGameObject*>(Link("curAttackTarget")->Target());
  if (!target) {
    FireAiEvent("onLostTarget");
    return;
  }
  const float range = getRangeToObj(target);
  TBaseGameObject* near = GetObj("nearAttackedObj");
  if (range > Single("maxAttackRange")) {
    SetSingle("nearAttackedObj", 0.0f);
    FireAiEvent("onLargeAttackDistance");
  } else if (range > Single("minAttackRange") && intValue(near) == 0) {
    FireAiEvent("onNormalAttackDistance");
  } else {
    SetSingle("nearAttackedObj", 1.0f);
    FireAiEvent("onSmallAttackDistance");
  }
}

void TGameObjectShipAIModel::onOutFromCurAnchorFunc(TEngineObject*, TEngineObject*) {
  // The flag makes the next checks repeat the way back until the ship is within 0.6 of the
  // anchor's range.
  SetSingle("inAnchorRange", 0.0f);
  runSequence("goToCurAnchor", "goToCurAnchor_");
}

void TGameObjectShipAIModel::onInToCurAnchorFunc(TEngineObject*, TEngineObject*) {
  SetSingle("inAnchorRange", 1.0f);
  runSequence("onInToCurAnchor", "onInToCurAnchor_");
}

void TGameObjectShipAIModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  runSequence("continueAttackManeur", "continueAttackManeur_");
}

void TGameObjectShipAIModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  runSequence("leaveFromObj", "leaveFromObj_");
}

void TGameObjectShipAIModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  runSequence("newAttackManeur", "newAttackManeur_");
}

void TGameObjectShipAIModel::onLostTargetFunc(TEngineObject*, TEngineObject*) {
  // The waiting tasks are dropped before the scan; flushing afterwards would remove the sequence
  // the scan has just started.
  if (TGameObjTaskManager* tasks = TasksOf(getSelfObj())) tasks->Flush();
  FireAiEvent("onScan");
}

void TGameObjectShipAIModel::searshNewPatrolPointFunc(TEngineObject*, TEngineObject*) {
  TGameObjectFreeLink* point = Link("curPatrolPoint");
  // Past the last anchor the result is nil and the link becomes empty. The scan fired by
  // onPatrolEndingFunc then searches once more without a current point, so the patrol begins again
  // at the lowest number.
  point->setValue(Patrols()->getNextAnchor(dynamic_cast<TBaseGameObject*>(point->Target())));
}

void TGameObjectShipAIModel::onPatrolInProcessFunc(TEngineObject*, TEngineObject*) {
  FireAiEvent("onScan");
}

void TGameObjectShipAIModel::onPatrolEndingFunc(TEngineObject*, TEngineObject*) {
  FireAiEvent("searshNewPatrolPoint");
  FireAiEvent("onScan");
}

void TGameObjectShipAIModel::onAttackFunc(TEngineObject* eventObject, TEngineObject*) {
  auto* enemy = dynamic_cast<TBaseGameObject*>(Link("curEnemy")->Target());
  TBaseGameObject* aiModel = enemy ? enemy->FindChild("ai_model") : nullptr;
  if (!aiModel || aiModel->stringValue().empty()) return;
  // The attacker travels as event data, where onAttackedFunc reads it. The null object leaves the
  // enemy's event object link unchanged.
  if (TGameObjectBaseAIModel* model = AiModelOf(enemy)) model->FireAiEvent("onAttacked", nullptr, eventObject);
}

void TGameObjectShipAIModel::onAttackedFunc(TEngineObject*, TEngineObject* eventData) {
  TGameObject* player = AiPlayerShip();
  // An attack by another ship is ignored. The player is just noted here and becomes the enemy at a
  // later search, if no call for help or assistance comes first.
  if (player && eventData == player) Link("attackEnemy")->setValue(player);
}

// Works in two passes: the first counts the ship's kinetic and energy weapons, the second switches
// them by the state of the enemy's shield. The counts are needed beforehand because a weapon is
// turned off just when the other group has something to fire.
void TGameObjectShipAIModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
  auto* enemy = dynamic_cast<TGameObject*>(Link("curEnemy")->Target());
  TGameObject* ship = getSelfObj();
  auto* slots = ship ? dynamic_cast<IShipSlots*>(ship->FindChild("slots")) : nullptr;
  if (!enemy || !enemy->GetBRU() || !slots) return;
  const float range = getRangeToObj(enemy);
  int32_t kinetic = 0;
  int32_t energy = 0;
  slots->ForEachItem([&](TBaseGameObject* node) {
    auto* item = dynamic_cast<TGameItem*>(node);
    if (!item || item->WeaponType()->Value() == 3 || item->Class()->Value() != 1) return;
    kinetic += item->Group()->Value() == "kinetic";
    energy += item->Group()->Value() == "energy";
  });
  const bool shieldUp = enemy->Cur("shield") > 0.0f;
  slots->ForEachItem([&](TBaseGameObject* node) {
    auto* item = dynamic_cast<TGameItem*>(node);
    if (!item) return;
    if (item->BulletType()->Value() == 1) {
      // Items of this bullet type depend on the range alone: with a "minRange" of 300 and a range
      // of 1500, one is on from 300 to 1500, both ends included.
      switchItem(item, childSingle(item, "minRange") <= range && range <= item->Range()->Value());
      return;
    }
    if (item->WeaponType()->Value() == 3 || item->Class()->Value() != 1) return;
    const std::string& group = item->Group()->Value();
    if (group == "kinetic") {
      // Against a raised shield kinetic weapons go off if there is an energy weapon. A ship with
      // kinetic weapons alone leaves them in their present state, so it is not disarmed.
      if (!shieldUp)
        switchItem(item, true);
      else if (energy > 0)
        switchItem(item, false);
    } else if (group == "energy") {
      // The mirror case: energy weapons work on the shield and give way to kinetic ones once it is
      // down.
      if (shieldUp)
        switchItem(item, true);
      else if (kinetic > 0)
        switchItem(item, false);
    }
  });
}

void TGameObjectShipAIModel::werifyDPFunc(TEngineObject*, TEngineObject*) {
  TGameObject* ship = getSelfObj();
  if (!ship) return;
  // Fires at a quarter of the maximum or below: with a maximum of 400, at 100 but not at 101. It
  // fires again at each check while the value stays there.
  if (ship->Cur("durability") <= 0.25f * ship->Param("durability")->Max()->Value()) FireAiEvent("onSmallDP");
}

void TGameObjectShipAIModel::compareParamFunc(TEngineObject*, TEngineObject*) {
  auto* other = dynamic_cast<TGameObject*>(DefCurObj()->Target());
  TGameObject* ship = getSelfObj();
  if (!other || !ship) return;
  // The other ship must be more than twice as strong: 300 against 700 fires, since 600 < 700,
  // while 350 against 700 does not.
  if (2.0f * strength(ship) < strength(other)) FireAiEvent("onImLooser");
}

void TGameObjectShipAIModel::helpFunc(TEngineObject*, TEngineObject* eventData) {
  // Stored for the next enemy search, which looks at this link before the other proposals. A later
  // call replaces it.
  Link("helpEnemy")->setValue(eventData);
}

void TGameObjectShipAIModel::assistFunc(TEngineObject*, TEngineObject* eventData) {
  Link("assistEnemy")->setValue(eventData);
}

void TGameObjectShipAIModel::onRocketLockFunc(TEngineObject*, TEngineObject*) {
  Link("curAttackRocket")->setValue(nullptr);
}

// --- TCurEnemyLink ---

void TCurEnemyLink::setValue(TEngineObject* object) {
  // Setting the same enemy again skips the list work, so the ship is not added to the same list
  // twice.
  if (object != Target()) {
    // The link's parent is the AI model and the model's parent the ship, which is what the
    // "targeted" lists hold.
    auto* ship = dynamic_cast<TBaseGameObject*>(Parent() ? Parent()->Parent() : nullptr);
    if (TSmartList* old = targetedOf(Target())) old->RemoveObject(ship);
    if (TSmartList* now = targetedOf(object); now && ship) now->AddObject(ship);
  }
  // Comes last because the removal above still needs the former target.
  TGameObjectFreeLink::setValue(object);
}

// --- TGameObjectAiModelLink ---

namespace {

// ai[name].engineType through the Lua stack: a model name is never Lua code.
// False when ai[name] is no table.
bool engineTypeOf(const std::string& name, std::string& engineType) {
  lua_State* state = gLuaMachine ? gLuaMachine->State() : nullptr;
  if (!state) return false;
  const int top = lua_gettop(state);
  lua_getglobal(state, "ai");
  bool found = false;
  if (lua_istable(state, -1)) {
    lua_getfield(state, -1, name.c_str());
    if (lua_istable(state, -1)) {
      found = true;
      lua_getfield(state, -1, "engineType");
      // Other types count as missing and leave engineType as the caller passed it. The text is
      // copied into the string here, before the stack is cut back.
      if (lua_type(state, -1) == LUA_TSTRING) engineType = lua_tostring(state, -1);
    }
  }
  // Restores the stack height whichever of the lookups above succeeded.
  lua_settop(state, top);
  return found;
}

}  // namespace

// Builds the new model before it touches the old one, so an unknown name or a class that is no AI
// model leaves the ship with its present model and value.
void TGameObjectAiModelLink::setValue(const std::string& name) {
  const std::string modelName = name.empty() ? std::string("dummy") : name;
  auto* ship = dynamic_cast<TGameObject*>(Parent());
  if (!ship) {
    // Without a ship as parent there is nothing to equip, and just the name is kept.
    TGameObjectStringParam::setValue(name);
    return;
  }
  // A fresh ship holds the dummy's model already: its saved empty name
  // makes nothing again.
  TGameObjectBaseAIModel* old = AiModelOf(ship);
  // The exact class is compared because TGameObjectShipAIModel derives from the empty model and
  // must be replaced by the dummy.
  if (modelName == "dummy" && Value().empty() && old && typeid(*old) == typeid(TGameObjectEmptyShipAIModel)) return;
  const std::string missing = "TGameObjectAiModelLink.setValue error ai[\"" + modelName + "\"]== nil\"";
  std::string engineType;
  if (!engineTypeOf(modelName, engineType) || engineType.empty() || !gClassManager->IsRegistered(engineType)) {
    ReportError(missing, "mhl");
    return;
  }
  TBaseGameObject* made = NewGameObjectOfClass(engineType);
  auto* model = dynamic_cast<TGameObjectBaseAIModel*>(made);
  if (!model) {
    // Not yet part of the object tree, so it has to be freed here.
    if (made) made->Free();
    ReportError(missing, "mhl");
    return;
  }
  if (old) {
    // The shutdown event runs while the old model still hangs under the ship, which it needs to
    // reach the ship's task manager.
    old->FireAiEvent("onShutdown");
    old->Delete();
  } else if (TBaseGameObject* plain = ship->FindChild("ai")) {
    // A child "ai" that is no model also has to make way for the new node of that name.
    plain->Delete();
  }
  CreateNode(model, "ai", ship);
  // Lua is told after the node is in place, so setAi can find it by path. Both texts are quoted
  // because they become part of a command.
  gLuaMachine->RunCommand("setAi(" + LuaQuote(ship->GetPath()) + "," + LuaQuote(modelName) + ")");
  // Stores the name as given: an empty one stays empty, although "dummy" was used to find the
  // model. sendMessage relies on that to pass over such ships.
  TGameObjectStringParam::setValue(name);
}

// Accepts null, and gives null for a child "ai" that is no AI model.
TGameObjectBaseAIModel* AiModelOf(TBaseGameObject* ship) {
  return ship ? dynamic_cast<TGameObjectBaseAIModel*>(ship->FindChild("ai")) : nullptr;
}

void ge_InstallAI() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterAiAnchorClasses();
  RegisterGameObjectClass<TGameAiEvent>("TGameAiEvent", false);
  RegisterGameObjectClass<TCurEnemyLink>("TCurEnemyLink", false);
  RegisterGameObjectClass<TGameObjectAiModelLink>("TGameObjectAiModelLink");
  RegisterGameObjectClass<TGameObjectBaseAIModel>("TGameObjectBaseAIModel");
  RegisterGameObjectClass<TGameObjectEmptyShipAIModel>("TGameObjectEmptyShipAIModel");
  RegisterGameObjectClass<TGameObjectShipAIModel>("TGameObjectShipAIModel");
  RegisterAiVariantClasses();
  InstallAiGameLinks();
}

void InstallAiGameLinks() {
  gGameLinks.SendAiMessage = [](TGameObject* ship, TBaseGameObject* object, const std::string& message) {
    // A model that derives from the base class alone cannot send, so it is logged like a missing
    // one.
    auto* model = dynamic_cast<TGameObjectEmptyShipAIModel*>(AiModelOf(ship));
    if (!model) {
      WriteLog("SendAiMessage: " + (ship ? ship->GetDebugPath() : std::string("nil")) + " has no ship model");
      return;
    }
    // Must be set before sendMessage, which reads its subject from this link. It keeps the object
    // afterwards.
    model->DefCurObj()->setValue(object);
    model->sendMessage(message);
  };
}
