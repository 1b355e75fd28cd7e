/*
 * Runs a scene object's life from creation to its delayed removal. Creation builds a fixed set of
 * named children and events, and the handlers mostly reach each other by firing those events.
 * Damage goes from onDamagedFunc to the destroyed event, whose handler leaves a timer holding the
 * deletion event; the tick watches heat and starts or stops damage effects. The world, flight,
 * camera and statistics are reached through gGameLinks, where a missing link skips its step. The
 * overheat, isForsage and isDestroyed flags are shared by the handlers and keep repeated events
 * from doing their work twice.
 */
#include "game/ge_GameObject.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/TypeCast.h"
#include "core/VectorLib.h"
#include "core/ge_ini.h"
#include "core/ge_root.h"
#include "game/ge_Damage.h"
#include "game/ge_GameLinks.h"
#include "game/ge_Mesh.h"
#include "game/ge_Trigger.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

TGameObjects* gGameObjects = nullptr;
TBaseGameObjectList* gFractions = nullptr;
TGameTargetedObjects* gGameTargetedObjects = nullptr;

namespace {

// A child of a class that a later unit brings: its own class once it is
// registered, a plain list (or a text) until then.
TBaseGameObject* laterChild(const std::string& className, const std::string& name, TBaseGameObject* parent,
                            bool textUntilThen = false) {
  // The child gets the same name in all three cases, so a lookup by name finds it either way. Code
  // that needs the class's own interface must cast and check, as slots() does.
  if (gClassManager->IsRegistered(className)) return CreateGameObject(className, name, parent);
  if (textUntilThen) return CreateChild<TGameObjectStringParam>(name, parent);
  return CreateChild<TBaseGameObjectList>(name, parent);
}

TGameObject* playerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

void startQuake(bool fading, float time, float amplitude, float frequency) {
  if (GameLinkInstalled(gGameLinks.StartQuake, "StartQuake")) gGameLinks.StartQuake(fading, time, amplitude, frequency);
}

void countStatistic(const std::string& counter, int delta) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic")) gGameLinks.CountStatistic(counter, delta);
}

// A null eventObject leaves the object set by an earlier firing in place, while the data is set on
// every call, null included, so a handler does not see the data of the last firing. Both must be
// set before Event() runs.
void fireWith(TGameEvent* event, TEngineObject* eventObject, TEngineObject* eventData) {
  if (eventObject) event->EventObjLink()->setValue(eventObject);
  event->SetEventData(eventData);
  event->Event();
}

}  // namespace

bool PoorFx() {
  static TIniSetting poorfx("poorfx");
  // A missing setting counts as off, so effects are shown by default.
  TGameObjectIntParam* flag = poorfx.IntParam();
  return flag && flag->Value() != 0;
}

// A missing constant reads as 0 and goes into the caller's product: without
// "collisionDamageCoefficient" a collision does 0 damage.
float BalanceValue(const std::string& name) {
  if (!gGameConstants) return 0.0f;
  static TKeptNames kept;  // ships' ticks ask for the same few every frame
  TBaseGameObject* constant = kept.Find(gGameConstants, name);
  if (!constant) constant = gGameConstants->GetObj(name);  // reports the missing constant
  return constant ? constant->singleValue() : 0.0f;
}

// Reads the table of the player's own fraction, not the other side's, so the two directions may
// differ. 50 is neutral and also stands for a missing object, fraction or entry; callers take less
// as an enemy and more as a friend. Rounding decides near the border: 49.6 becomes 50 and is
// neutral, 49.4 becomes 49 and is an enemy.
int32_t PlayerAttitudeToward(TGameObject* player, TGameObject* object) {
  TFraction* own = player ? player->Fraction() : nullptr;
  TFraction* other = object ? object->Fraction() : nullptr;
  if (!own || !other) return 50;
  TBaseGameObject* attitude = own->Attitudes()->FindChild(other->Name());
  if (!attitude) return 50;
  float value = zks2f(attitude->stringValue(), "PlayerAttitudeToward " + attitude->GetDebugPath());
  return static_cast<int32_t>(std::nearbyint(value));
}

// --- links ---

void TGameObjectLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectLinkParam::Create(name, parent);
  SetTable(gGameObjects);
}

void TGameObjectLink::CreateCached() {
  TGameObjectLinkParam::CreateCached();
  SetTable(gGameObjects);
}

void TFractionLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectLinkParam::Create(name, parent);
  SetTable(gFractions);
}

void TFractionLink::CreateCached() {
  TGameObjectLinkParam::CreateCached();
  SetTable(gFractions);
}

// --- TFraction ---

void TFraction::Create(const std::string& name, TBaseGameObject* parent) {
  // Pairs the new fraction with each sibling in both directions at the neutral 50. With A and B
  // present, creating C adds C to the tables of A and B, and A and B to the table of C.
  TBaseGameObjectList::Create(name, parent);
  attitudes_ = CreateChild<TBaseGameObjectList>("attitudes", this);
  if (!parent) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  parent->IterStart(cursor);
  while (parent->IterNext(cursor, child)) {
    auto* other = dynamic_cast<TFraction*>(child);
    // The parent's list may already hold the new fraction, which must not get an attitude toward
    // itself.
    if (!other || other == this) continue;
    // An entry that is already there keeps its value; only a missing one gets 50.
    if (!other->attitudes_->FindChild(name)) CreateChild<TGameObjectSubParam>(name, other->attitudes_)->setValue(50.0f);
    if (!attitudes_->FindChild(other->Name()))
      CreateChild<TGameObjectSubParam>(other->Name(), attitudes_)->setValue(50.0f);
  }
}

void TFraction::CreateCached() {
  TBaseGameObjectList::CreateCached();
  // The table must exist on this path too: a sibling created later reaches into it without a
  // check. No neutral pairs are added here.
  attitudes_ = CreateChild<TBaseGameObjectList>("attitudes", this);
}

// --- the targeted register ---

void TGameTargetedObjectLink::setKind() {
  // Ties the link to the register that ForEachObject walks. Ships activate theirs in
  // onCreatedFunc, and onDestroyedFunc deactivates it.
  activatable_ = 1;
  eventManager_ = gGameTargetedObjects;
}

void TGameTargetedObjects::ForEachObject(const std::function<bool(TBaseGameObject* object)>& visit) const {
  // The size is read anew on each turn, so a visit that shortens the list cannot send the index
  // past its end. A visit that answers false ends the walk.
  for (size_t i = 0; i < Children().size(); ++i) {
    auto* entry = dynamic_cast<TGameEvent*>(ChildAt(static_cast<int32_t>(i)));
    if (!entry || !entry->IsActive()) continue;
    auto* object = dynamic_cast<TBaseGameObject*>(entry->GetEventObj());
    if (object && !visit(object)) return;
  }
}

// --- TGameObject ---

template <typename Event>
Event* TGameObject::makeEvent(const std::string& name, void (TGameObject::*handler)(TEngineObject*, TEngineObject*)) {
  auto* event = CreateChild<Event>(name, Events());
  // The lambda holds a bare `this`, so the event must not fire once the object is gone.
  event->SetEventFunc([this, handler](TEngineObject* object, TEngineObject* data) { (this->*handler)(object, data); });
  return event;
}

void TGameObject::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  // Comes after the base's Create, because makeEvent puts the events into the base's Events()
  // list.
  makeChildren();
  // Records that this object added one to the counter, so Delete takes off only what was added.
  // CreateCached neither counts nor sets the flag.
  counted_ = true;
  countStatistic("gameSpaceObjCounter", 1);
}

void TGameObject::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  makeChildren();
}

// The names are a contract: Ai(), EventNamed() and Param() find children by them, and several
// handlers use the found event directly, so "onDeleted", "onShipEndShot", "endForsage" and the two
// temperature events have to be made here under exactly these names.
void TGameObject::makeChildren() {
  runningDamageFx_ = 0;
  CreateChild<TGameObjectIntParam>("coolingCount", this);
  CreateChild<TGameObjectIntParam>("repairedCount", this);
  isDestroyed_ = CreateChild<TGameObjectIntParam>("isDestroyed", this);
  makeEvent<TGameEvent>("onDeleted", &TGameObject::onDeletedFunc);
  onTick_ = makeEvent<TonTick>("onTick", &TGameObject::onTickFunc);
  overheat_ = CreateChild<TGameObjectIntParam>("overheat", this);
  makeEvent<TGameEvent>("onTemperatureBurst", &TGameObject::onTemperatureBurstFunc);
  makeEvent<TGameEvent>("onTemperatureNormal", &TGameObject::onTemperatureNormalFunc);
  makeEvent<TGameEvent>("onDamage", &TGameObject::onDamageFunc);
  makeEvent<TGameEvent>("onDamaged", &TGameObject::onDamagedFunc);
  makeEvent<TGameEvent>("onShipBeginShot", &TGameObject::onShipBeginShotFunc);
  makeEvent<TGameEvent>("onShipEndShot", &TGameObject::onShipEndShotFunc);
  makeEvent<TGameEvent>("startForsage", &TGameObject::startForsageFunc);
  makeEvent<TGameEvent>("endForsage", &TGameObject::endForsageFunc);
  isForsage_ = CreateChild<TGameObjectIntParam>("isForsage", this);
  makeEvent<TGameEvent>("onShipDropAntirocket", &TGameObject::onShipDropAntirocketFunc);
  for (const char* placement : {"max_name", "location_hex", "parent_ship_name", "helper_name", "position"})
    CreateChild<TGameObjectStringParam>(placement, this);
  spacemodel_ = CreateChild<TGameObjectStringParam>("spacemodel", this);
  CreateChild<TGameObjectStringParam>("mainClass", this);
  param_ = CreateChild<TGameObjectParams>("param", this);
  indestructable_ = CreateChild<TGameObjectSubParam>("indestructable", this);
  CreateChild<TGameObjectStringParam>("dialog", this);
  nameText_ = CreateChild<TGameObjectStringParam>("name", this);
  mesh_ = CreateChild<TGameMeshLink>("mesh", this);
  laterChild("TGameObjTaskManager", "tasks", this);
  fraction_ = CreateChild<TFractionLink>("fraction", this);
  laterChild("TGameObjectCargo", "cargo", this);
  slots_ = laterChild("TSlots", "slots", this);
  laterChild("TGameObjectEmptyShipAIModel", "ai", this);
  laterChild("TGameObjectAiModelLink", "ai_model", this, true);
  CreateChild<TGameObjectFreeLink>("rocketTarget", this);
  CreateChild<TSmartList>("targeted", this);
  CreateChild<TGameObjectIntParam>("targetedRocket", this);
  CreateChild<TSmartList>("targetedRocketList", this);
  CreateChild<TGameObjectIntParam>("targetedMines", this);
  CreateChild<TGameObjectIntParam>("priority", this);
  damageFx_ = CreateChild<TBaseGameObjectList>("damageFx", this);
  CreateChild<TBaseGameObjectList>("collisionFx", this);
  CreateChild<TGameObjectStringParam>("parent", this);
  CreateChild<TGameObjectStringParam>("icon", this);
  enginesAlwaysGlow_ = CreateChild<TGameObjectIntParam>("enginesAlwaysGlow", this);
  // Sits directly under the object and not in Events(), where EventNamed() looks. Its event object
  // is the owner itself.
  finalBoom_ = CreateChild<TGameEvent>("finalBoom", this);
  finalBoom_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { finalBoomFunc(object, data); });
  finalBoom_->EventObjLink()->setValue(this);
  isTargeted_ = CreateChild<TGameTargetedObjectLink>("isTargeted", this);
  // The handler is empty because only the link's active state and its event object matter;
  // ForEachObject reads both.
  isTargeted_->SetEventFunc([](TEngineObject*, TEngineObject*) {});
  isTargeted_->EventObjLink()->setValue(this);
  CreateChild<TGameObjectIntParam>("size", this);
}

void TGameObject::Delete() {
  // Clearing counted_ makes a second Delete take nothing more off the counter, and the test must
  // come before the base's Delete changes the deleted state.
  if (!IsDeleted() && counted_) {
    counted_ = false;
    countStatistic("gameSpaceObjCounter", -1);
  }
  TBaseGameSceneObject::Delete();
}

TGameMesh* TGameObject::GetMeshObject() {
  return mesh_ ? mesh_->GetMesh() : nullptr;
}

TFraction* TGameObject::Fraction() const {
  return fraction_ ? CastByType<TFraction>(fraction_->getValue()) : nullptr;
}

// Keeps recent lookups by name. A linear scan finds the slot; on a miss the next slot in ring
// order is taken over. Slots with stamp 0 hold no child and are not matched. The key is the name
// alone, and each cache in this code is used with a single list.
TBaseGameObject* TKeptNames::Find(TBaseGameObject* list, const std::string& name) {
  Entry* entry = nullptr;
  for (Entry& kept : entries_)
    if (kept.kept.stamp != 0 && kept.name == name) {
      entry = &kept;
      break;
    }
  if (!entry) {
    entry = &entries_[next_];
    // Wraps at the end of the array: with four slots, 3 would be followed by 0, so the slot filled
    // longest ago goes first.
    next_ = static_cast<uint8_t>((next_ + 1) % entries_.size());
    entry->name = name;
    // The old child has to go together with the old name, or FindChildKept would start from
    // another name's child.
    entry->kept = TKeptChild{};
  }
  return list->FindChildKept(name, entry->kept);
}

TGameObjectParam* TGameObject::Param(const std::string& name) const {
  TBaseGameObject* found = keptParams_.Find(param_, name);
  if (!found) return CastByType<TGameObjectParam>(param_->GetObj(name));  // reports the missing statistic
  return CastByType<TGameObjectParam>(found);
}

// A missing statistic reads as 0. For "durability" onDamagedFunc takes that as used up, so the
// statistic must exist on anything that can be hit.
float TGameObject::Cur(const std::string& name) const {
  TGameObjectParam* param = Param(name);
  return param ? param->CurValue() : 0.0f;
}

void TGameObject::SetCur(const std::string& name, float value) const {
  if (TGameObjectParam* param = Param(name)) param->Cur()->setValue(value);
}

TGameEvent* TGameObject::EventNamed(const std::string& name) const {
  return CastByType<TGameEvent>(keptEvents_.Find(Events(), name));
}

// Gives nullptr while "slots" is only the plain list that laterChild falls back to, so each caller
// checks before shooting or dropping.
IShipSlots* TGameObject::slots() const {
  return dynamic_cast<IShipSlots*>(slots_);
}

// Looked up by name on each call instead of being kept in a member, so a replaced "ai" child is
// picked up.
TBaseGameObject* TGameObject::Ai() const {
  return const_cast<TGameObject*>(this)->FindChild("ai");
}

// The AI's "events" list has precedence over an event directly under the AI. False means that
// nothing was fired, which the damage handlers accept: an object without AI is normal.
bool TGameObject::fireAiEvent(const std::string& name, TEngineObject* eventObject, TEngineObject* eventData) {
  TBaseGameObject* ai = Ai();
  if (!ai) return false;
  TGameEvent* event = nullptr;
  if (TBaseGameObject* events = ai->FindChild("events")) event = dynamic_cast<TGameEvent*>(events->FindChild(name));
  if (!event) event = dynamic_cast<TGameEvent*>(ai->FindChild(name));
  if (!event) return false;
  fireWith(event, eventObject, eventData);
  return true;
}

void TGameObject::SetBRUHex(TBaseRenderUnit* unit) {
  TBaseGameSceneObject::SetBRUHex(unit);
  // The base has to bind the unit first; it is then read back, so the sink is cleared on the unit
  // that is really bound. Without a unit or physics there is no sink to clear.
  TBaseRenderUnit* bound = GetBRU();
  IRenderUnitPhysics* bpu = nullptr;
  if (!bound || !bound->GetBPU(bpu) || !bpu) return;
  if (!GameLinkInstalled(gGameLinks.SetNPCEventSink, "SetNPCEventSink")) return;
  // An exception from the link is logged and goes no further, so the object stays bound to its
  // unit.
  try {
    gGameLinks.SetNPCEventSink(bound);
  } catch (...) {
    ReportError("TGameObject.SetBRUHex error: bpu.SetEventInterface(nil) AV", "mhl");
  }
}

// Stops the running effects before the object is written to a script or file. Nothing is lost by
// it: on the next tick onTickFunc starts again each entry whose statistic is still at or below its
// threshold. The counter goes down with each Stop, as it goes up with each Start.
void TGameObject::stopDamageFx() {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  damageFx_->IterStart(cursor);
  while (damageFx_->IterNext(cursor, child)) {
    auto* entry = dynamic_cast<IDamageFxEntry*>(child);
    if (!entry || !entry->IsRunning()) continue;
    entry->Stop(this);
    --runningDamageFx_;
  }
}

void TGameObject::UpdateToScript(const std::string& luaName) {
  stopDamageFx();
  TBaseGameSceneObject::UpdateToScript(luaName);
}

void TGameObject::SaveToFile(const std::string& file) {
  stopDamageFx();
  TBaseGameSceneObject::SaveToFile(file);
}

void TGameObject::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string& spacemodel = spacemodel_->Value();
  if (!spacemodel.empty()) {
    // The mesh link must be set before engine_AddObj, which builds the render unit from the
    // object's mesh.
    mesh_->stringUpdate(spacemodel);
    // Planets take their own way into the world and get neither collision events nor engine glow
    // here.
    if (SOClass()->Value() == SOCLASS_PLANET) {
      if (GameLinkInstalled(gGameLinks.AddGameObjectToEnvironment, "AddGameObjectToEnvironment"))
        gGameLinks.AddGameObjectToEnvironment(this);
    } else {
      if (GameLinkInstalled(gGameLinks.engine_AddObj, "engine_AddObj")) gGameLinks.engine_AddObj(this);
      OnCollision()->Activate();
      if (GameLinkInstalled(gGameLinks.SetEnginesAlwaysGlow, "SetEnginesAlwaysGlow"))
        gGameLinks.SetEnginesAlwaysGlow(this, enginesAlwaysGlow_->Value() == 1);
    }
  }
  // Only ships are made targetable and get their tick here. The heat check and the damage effects
  // of onTickFunc depend on this activation.
  if (SOClass()->Value() == SOCLASS_SHIP) {
    isTargeted_->Activate();
    if (GameLinkInstalled(gGameLinks.PreloadMesh, "PreloadMesh")) gGameLinks.PreloadMesh(spacemodel, "self", "ship");
    onTick_->Activate();
    param_->ActivateTicks();
  }
  if (GameLinkInstalled(gGameLinks.UpdateLoadingBar, "UpdateLoadingBar")) gGameLinks.UpdateLoadingBar();
}

void TGameObject::onDamagedFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  auto* damage = dynamic_cast<TDamageEffect*>(eventData);
  // The AI is told before the data is checked, so it also hears of an event that carries no damage
  // effect.
  fireAiEvent("onDamaged", eventObject, eventData);
  if (!damage) {
    ReportError("TGameObject.onDamagedFunc error: " + GetDebugPath() + " was told of no damage effect", "mhl");
    return;
  }
  TGameObject* player = playerShip();
  TEngineObject* initiator = damage->InitiatorLink()->Target();
  bool byPlayer = player && initiator == player;
  int32_t attitude = 0;
  if (byPlayer) {
    attitude = PlayerAttitudeToward(player, this);
    if (attitude > 50) countStatistic("damageFriendCounter", 1);
    if (attitude < 50) countStatistic("damageEnemyCounter", 1);
  }
  bool isPlayer = player == this;
  if (isPlayer) {
    // The constant is a percentage: at 50 the factor is 0.5 and a hit of 40 becomes 20. The effect
    // itself is changed, so the quake, the regime and ApplyDamage below all work with the reduced
    // numbers.
    float factor = BalanceValue("playerShipDamagedProcent") * 0.01f;
    damage->SetDamage(damage->GetDamage() * factor);
    damage->SetShieldDamage(damage->GetShieldDamage() * factor);
    damage->SetArmorDamage(damage->GetArmorDamage() * factor);
  }
  if (isDestroyed_->Value() != 0) return;
  if (isPlayer) {
    // Uses the scaled damage, held between 1 and 3: 50 or less gives 1, 80 gives (80 - 20) / 30 =
    // 2, and 110 or more gives 3.
    float time = std::min(3.0f, std::max(1.0f, (damage->GetDamage() - 20.0f) / 30.0f));
    startQuake(true, time, 1.0f, 60.0f);
    if (GameLinkInstalled(gGameLinks.PlayerShipRegime, "PlayerShipRegime"))
      if (IPlayerShipRegime* regime = gGameLinks.PlayerShipRegime()) regime->OnDamaged(damage);
  }
  damage->ApplyDamage(this);
  // The player's hits on a friend, attitude above 50, get past "indestructable": there is no
  // refill, and the object can be destroyed.
  bool friendlyFire = byPlayer && attitude > 50;
  // At exactly 1 the hit is applied first and then undone by refilling both statistics to their
  // maximum.
  if (indestructable_->Value() == 1.0f && !friendlyFire) {
    for (const char* name : {"durability", "armor"}) SetCur(name, Param(name)->Max()->Value());
  }
  // Values between 0 and 1 have an effect of their own: at 0.5 nothing is refilled, yet zero
  // durability does not destroy the object unless the player's friendly fire brought it there.
  if (Cur("durability") <= 0.0f && (friendlyFire || indestructable_->Value() <= 0.0f)) {
    // Damage without a shooter may still be someone's kill (a support
    // wreck's blast is its destroyer's), but only of that one's enemies.
    auto* credited = dynamic_cast<TGameObject*>(damage->KillCredit()->Target());
    if (!initiator && credited && credited != this && PlayerAttitudeToward(credited, this) < 50) initiator = credited;
    // The destroyer travels as the event's data, which onDestroyedFunc compares with the player.
    // It may be null when nobody is credited.
    fireWith(OnDestroyed(), nullptr, initiator);
  }
}

void TGameObject::onDestroyedFunc(TEngineObject*, TEngineObject* destroyer) {
  // Further hits or events can arrive while the destruction effects still play; this keeps the
  // kill from being counted and the effects from being spawned twice.
  if (isDestroyed_->Value() != 0) return;
  if (GameLinkInstalled(gGameLinks.SelectedObject, "SelectedObject") && gGameLinks.SelectedObject() == this &&
      GameLinkInstalled(gGameLinks.ShowKillMessage, "ShowKillMessage"))
    gGameLinks.ShowKillMessage(this);
  TGameObject* player = playerShip();
  if (player && destroyer == player) {
    // Below 50 the kill counts as an enemy's, above 50 the mission fails, and at exactly 50
    // neither happens.
    int32_t attitude = PlayerAttitudeToward(player, this);
    if (attitude < 50) {
      countStatistic("destroyedEnemyCounter", 1);
      if (GameLinkInstalled(gGameLinks.CountByName, "CountByName"))
        gGameLinks.CountByName("destroyedEnemyes", nameText_->Value());
    } else if (attitude > 50) {
      gLuaMachine->RunCommand("ingame.MissionFailed(1);");
    }
  }
  // The object is not deleted at once: the timer gets the "onDeleted" event and the longest effect
  // time as its limit, so the object stays while its effects play.
  float longest = TGameMesh::spawnDestroyFx(this, this);
  auto* timer = CreateChild<TGameTimeEffect>("deffect", Effects());
  timer->FuncLink()->setValue(EventNamed("onDeleted"));
  timer->TimeMax()->setValue(longest);
  isDestroyed_->setValue(1);
  // Takes the wreck out of what ForEachObject visits, although the object itself still exists
  // until the timer is done.
  isTargeted_->Deactivate();
}

void TGameObject::onCollisionFunc(TEngineObject*, TEngineObject* other) {
  // Only the player's ship acts, and it deals the damage to both sides. If the other object's
  // handler acted as well, each would be hit twice.
  if (playerShip() != this) return;
  float coefficient = BalanceValue("collisionDamageCoefficient");
  // The engine statistic is taken as a percentage: "p_engine" at 80 with a coefficient of 50 gives
  // 0.8 * 50 = 40 for hull, shield and armor alike.
  float amount = Cur("p_engine") / 100.0f * coefficient;
  auto hit = [amount](TBaseGameObject* target) {
    auto* scene = dynamic_cast<TBaseGameSceneObject*>(target);
    // This also covers a null `other`, since casting a null pointer gives null; the player's ship
    // is then the only one hit.
    if (!scene) return;
    // Each target gets an effect of its own among its own effects, because onDamagedFunc may
    // rescale the numbers inside the effect it receives.
    TDamageEffect* damage = NewDamageEffect(DamageKind::kBase, "dmgCollision_", scene->Effects());
    damage->SetSplash(0.0f);
    damage->SetDamage(amount);
    damage->SetShieldDamage(amount);
    damage->SetArmorDamage(amount);
    TGameObjectEffect::FireWith(damage->OnEnable(), target);
  };
  hit(this);
  hit(dynamic_cast<TBaseGameObject*>(other));
  TBaseGameObject* amplitude = gGameConstants->GetObj("collisionQuakeAmplitude");
  // Without this constant both the quake and the collision effects are left out; the damage has
  // already been dealt.
  if (!amplitude) return;
  startQuake(true, 0.5f, zks2f(amplitude->stringValue(), "collisionQuakeAmplitude"), 120.0f);
  if (!PoorFx()) spawnCollisionFx();
}

void TGameObject::spawnCollisionFx() {
  if (!gGameObjects || !gEngine) return;
  D3DVECTOR point{};
  if (!GameLinkInstalled(gGameLinks.GetCollisionPoint, "GetCollisionPoint") ||
      !gGameLinks.GetCollisionPoint(this, point))
    return;
  // The trigger is a short-lived carrier: it holds the place of the collision while the mesh's
  // entries spawn their effects on it.
  auto* trigger = CreateChild<TGameDinamicTrigger>("coll_", gGameObjects);
  trigger->AppendHexToName();
  TBaseRenderUnit* helper = gEngine->AddHelper("collhelper", point);
  trigger->SetBRUHex(helper);
  if (helper) {
    helper->SetPosition(point);
    helper->SmartTransform(&IdentityMatrix);
  }
  TGameMesh* mesh = GetMeshObject();
  TBaseGameObjectList* entries = mesh ? mesh->CollisionFx() : nullptr;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  if (entries) entries->IterStart(cursor);
  while (entries && entries->IterNext(cursor, child)) {
    auto* entry = dynamic_cast<IDestroyFxEntry*>(child);
    // An entry of the wrong class and one that fails to spawn are reported alike, and the walk
    // goes on to the next.
    if (entry && entry->SpawnCollisionFx(trigger)) continue;
    ReportError("TGameObject.onCollisionFunc error: в таблице \"collisionFx\" корабля " + GetDebugPath() +
                    " найден обьект класса " + child->ClassName() +
                    " , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! ",
                "mhl");
  }
  // Must stay after the loop, since each entry is handed this trigger. It is also reached when the
  // mesh has no entries, so no carrier is left behind.
  trigger->Delete();
}

void TGameObject::onTickFunc(TEngineObject*, TEngineObject*) {
  float maxOverheat = BalanceValue("maxOverheatValue");
  // The statistic is looked up again only after code ran that may have changed "param".
  TGameObjectParam* heat = Param("temperature");
  bool codeRan = true;
  float temperature = heat ? heat->CurValue() : 0.0f;
  // The overheat flag works as a latch, so each event fires once per crossing. With a limit of 80,
  // reaching 80 fires the burst, 85 on the next tick fires nothing, and 79 fires the return to
  // normal.
  if (temperature >= maxOverheat && overheat_->Value() == 0)
    EventNamed("onTemperatureBurst")->Event();
  else if (temperature < maxOverheat && overheat_->Value() == 1)
    EventNamed("onTemperatureNormal")->Event();
  else
    codeRan = false;
  if (!PoorFx()) {
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    damageFx_->IterStart(cursor);
    while (damageFx_->IterNext(cursor, child)) {
      auto* entry = CastByType<IDamageFxEntry>(child);
      if (!entry) {
        ReportError("TGameObject.onTickFunc error: в таблице \"damageFx\" корабля " + GetDebugPath() +
                        " найден обьект типа " + child->ClassName() +
                        " , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! ",
                    "mhl");
        continue;
      }
      TGameObjectParam* param = Param(entry->GetParam());
      if (!param) continue;
      // In double: 30 of 100 in float makes 30.000002 %, which would keep a
      // 30 % entry off at exactly its share.
      const double percent = static_cast<double>(param->CurValue()) * 100.0 / param->MaxValue();
      const double threshold = entry->GetProcent();
      // IsRunning keeps Start and Stop from repeating each tick. An entry at 30 starts when 30 of
      // 100 is left, since equality counts, and stops once the statistic is back at 31.
      if (threshold >= percent && !entry->IsRunning()) {
        entry->Start(this);
        ++runningDamageFx_;
        codeRan = true;
      } else if (threshold < percent && entry->IsRunning()) {
        entry->Stop(this);
        --runningDamageFx_;
        codeRan = true;
      }
    }
  }
  if (codeRan) heat = Param("temperature");
  // Full heat ends the afterburner. The event fires on each tick that the heat stays at its
  // maximum, which is harmless because endForsageFunc returns at once when no afterburner is on.
  if (heat->CurValue() == heat->MaxValue()) EventNamed("endForsage")->Event();
}

void TGameObject::onTemperatureBurstFunc(TEngineObject*, TEngineObject*) {
  // Besides holding the latch for onTickFunc, the flag restricts new shots to the "kinetic" group
  // and makes startForsageFunc refuse. The shooting already under way has to be stopped
  // separately, by the event below.
  overheat_->setValue(1);
  EventNamed("onShipEndShot")->Event();
}

void TGameObject::onTemperatureNormalFunc(TEngineObject*, TEngineObject*) {
  overheat_->setValue(0);
}

void TGameObject::onDamageFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  fireAiEvent("onDamage", eventObject, eventData);
}

void TGameObject::onShipBeginShotFunc(TEngineObject*, TEngineObject* target) {
  IShipSlots* shipSlots = slots();
  if (!shipSlots) return;
  if (overheat_->Value() != 0)
    shipSlots->StartShootGroup("kinetic", target);
  else
    shipSlots->StartShoot(1, target);
}

void TGameObject::onShipEndShotFunc(TEngineObject*, TEngineObject* target) {
  if (IShipSlots* shipSlots = slots()) shipSlots->StopShoot(1, target);
}

void TGameObject::startForsageFunc(TEngineObject*, TEngineObject*) {
  // Without the isForsage test a second start would add the heat again, while the end takes it off
  // once.
  if (isForsage_->Value() != 0 || overheat_->Value() != 0) return;
  float heat = GameLinkInstalled(gGameLinks.PlayerShipForsageOverheat, "PlayerShipForsageOverheat")
                   ? gGameLinks.PlayerShipForsageOverheat()
                   : 0.0f;
  TGameObjectSubParam* heatSpeed = Param("temperature")->Speed();
  // The extra heat is added to the rate at which the temperature changes, not to the temperature.
  // endForsageFunc asks the link anew and subtracts its answer, so the link has to give the same
  // value at start and end for the rate to return to where it was.
  heatSpeed->setValue(heatSpeed->Value() + heat);
  isForsage_->setValue(1);
  if (GameLinkInstalled(gGameLinks.GetMaxSpeed, "GetMaxSpeed") &&
      GameLinkInstalled(gGameLinks.StartAfterburner, "StartAfterburner")) {
    // Uses the engine statistic's maximum, not its current value: a maximum of 120, a top speed of
    // 50 and a coefficient of 2 give 1.2 * 50 * 2 = 120.
    float speed = Param("p_engine")->Max()->Value() / 100.0f * gGameLinks.GetMaxSpeed(this) *
                  BalanceValue("forsageMaxSpeedCoefficient");
    gGameLinks.StartAfterburner(this, speed, BalanceValue("forsageAccselerationTime"),
                                BalanceValue("forsageDecelerationTime"));
  }
  startQuake(true, BalanceValue("forsageQuakeTime"), BalanceValue("forsageQuakeAmplitude"),
             BalanceValue("forsageQuakeFrequency"));
}

void TGameObject::endForsageFunc(TEngineObject*, TEngineObject*) {
  // Lets only the first of repeated end events through; otherwise each one would lower the heat
  // rate further.
  if (isForsage_->Value() != 1) return;
  isForsage_->setValue(0);
  float heat = GameLinkInstalled(gGameLinks.PlayerShipForsageOverheat, "PlayerShipForsageOverheat")
                   ? gGameLinks.PlayerShipForsageOverheat()
                   : 0.0f;
  TGameObjectSubParam* heatSpeed = Param("temperature")->Speed();
  heatSpeed->setValue(heatSpeed->Value() - heat);
  if (GameLinkInstalled(gGameLinks.EndAfterburner, "EndAfterburner")) gGameLinks.EndAfterburner(this);
}

void TGameObject::onShipDropAntirocketFunc(TEngineObject*, TEngineObject*) {
  IShipSlots* shipSlots = slots();
  if (!shipSlots) return;
  shipSlots->ForEachItem([](TBaseGameObject* item) {
    TBaseGameObject* type = item->FindChild("functionalType");
    TBaseGameObject* status = item->FindChild("status");
    // Both children must be present and hold exactly these values; other items are passed over.
    if (!type || !status || type->singleValue() != 4.0f || status->singleValue() != 1.0f) return;
    TBaseGameObject* events = item->FindChild("events");
    // Start and end are fired back to back in this order, so a single drop event makes the item's
    // whole use. An item without "events" does nothing.
    for (const char* name : {"onStartUse", "onEndUse"})
      if (auto* event = dynamic_cast<TGameEvent*>(events ? events->FindChild(name) : nullptr)) event->Event();
  });
}

void TGameObject::finalBoomFunc(TEngineObject*, TEngineObject*) {
  // A tenth of the maximum durability, capped: 2000 gives 200, and from 3000 on it stays at 300.
  float power = std::min(300.0f, Param("durability")->Max()->Value() / 10.0f);
  float range = Radius()->Value() * BalanceValue("lastBoomRangeKoeff");
  TGameObject* player = playerShip();
  if (!player) return;
  // Only a player who is steering the ship feels the blast as a quake.
  if (!GameLinkInstalled(gGameLinks.PlayerSelfShipControl, "PlayerSelfShipControl") ||
      gGameLinks.PlayerSelfShipControl() != 1)
    return;
  // A negative answer from GetHexRange counts as distance 0.
  float distance = static_cast<float>(std::max(0, GetHexRange(GetBRU(), player->GetBRU())));
  // Past this point `range` is greater than zero, because `distance` is at least 0, so the
  // division below has a valid divisor.
  if (!(range > distance)) return;
  float share = distance / (range / 100.0f);
  float time = std::min(3.0f, power / 100.0f * share);
  float amplitude = std::min(2.0f, power / 400.0f * share);
  if (time > 0.0f && amplitude > 0.0f) startQuake(true, time, amplitude, 60.0f);
}
