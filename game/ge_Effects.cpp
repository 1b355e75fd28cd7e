/*
 * Builds the effect nodes and drives them through enable, tick and disable. An event fired under
 * an effect's "events" list runs a lambda that calls the matching virtual handler, so a derived
 * class changes behaviour by overriding the handler alone. The base enable and disable handlers
 * keep active_, which the regenerator and the modifier test so that a repeated enable or disable
 * changes nothing twice. Those two reach their ship by climbing from the effect to its list and on
 * to the item. Each class builds its own children after its parent class has built its own, in
 * both Create and CreateCached.
 */
#include "game/ge_Effects.h"

#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/ge_linker.h"
#include "game/ge_GameObject.h"

namespace {

// An event of a node by name: under its "events" list, else directly under it.
TGameEvent* findEvent(TBaseGameObject* node, const std::string& name) {
  // A null node is accepted, so callers pass Item() unchecked. A child of the "events" list that
  // is not an event does not end the search; the node's direct children are tried next.
  if (!node) return nullptr;
  if (TBaseGameObject* events = node->FindChild("events"))
    if (auto* event = dynamic_cast<TGameEvent*>(events->FindChild(name))) return event;
  return dynamic_cast<TGameEvent*>(node->FindChild(name));
}

// Null covers a missing node, a missing child and a child of another type alike, so one test by
// the caller is enough.
TGameObjectParam* paramOf(TBaseGameObject* node, const std::string& name) {
  return node ? dynamic_cast<TGameObjectParam*>(node->FindChild(name)) : nullptr;
}

}  // namespace

// --- TGameObjectEffect ---

void TGameObjectEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectEffect::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
  // An effect made for the pool is not in use yet, so its creation event must not stay switched
  // on.
  onCreated_->Deactivate();
}

// The "events" list comes first because the events are created under it. Derived classes rely on
// this too: their own makeChildren uses Events() and OnTick().
void TGameObjectEffect::makeChildren() {
  active_ = false;
  events_ = CreateChild<TGameEventList>("events", this);
  // Calling through a pointer to a virtual member picks the override of the object's real class,
  // so binding the base handlers once here serves the derived effects as well.
  auto bind = [this](TGameEvent* event, void (TGameObjectEffect::*handler)(TEngineObject*, TEngineObject*)) {
    event->SetEventFunc(
        [this, handler](TEngineObject* object, TEngineObject* data) { (this->*handler)(object, data); });
  };
  onEnable_ = CreateChild<TGameEvent>("onEnable", events_);
  bind(onEnable_, &TGameObjectEffect::onEnableFunc);
  onDisable_ = CreateChild<TGameEvent>("onDisable", events_);
  bind(onDisable_, &TGameObjectEffect::onDisableFunc);
  onTick_ = CreateChild<TonTick>("onTick", events_);
  bind(onTick_, &TGameObjectEffect::onTickFunc);
  onTick_->SetFetchAhead(&fetchTicked, this);
  initiator_ = CreateChild<TGameObjectStringParam>("initiator", this);
  initiatorLink_ = CreateChild<TGameObjectFreeLink>("initiatorLink", this);
  onCreated_ = CreateChild<TonCreated>("onCreated", events_);
  bind(onCreated_, &TGameObjectEffect::onCreatedFunc);
}

void TGameObjectEffect::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  active_ = false;
  initiator_->setValue("");
  initiatorLink_->setValue(nullptr);
  // The casts give the braced list a single element type; without them its type could not be
  // deduced from the mixed event classes.
  for (TGameEvent* event : {static_cast<TGameEvent*>(onEnable_), onDisable_, static_cast<TGameEvent*>(onTick_),
                            static_cast<TGameEvent*>(onCreated_)})
    event->EventObjLink()->setValue(this);
}

void TGameObjectEffect::Delete() {
  if (IsDeleted()) return;
  // Fired while the effect still hangs in the tree, since the disable handlers climb to the item
  // and its ship to take back what they added. The check above keeps a second Delete from firing
  // it again.
  onDisable_->Event();
  onTick_->Deactivate();
  onCreated_->Deactivate();
  if (!PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  RecycleDeleted();
}

void TGameObjectEffect::FireWith(TGameEvent* event, TEngineObject* eventData) {
  event->SetEventData(eventData);
  event->Event();
}

float TGameObjectEffect::TickMilliseconds(TEngineObject* eventData) {
  // Data that is not the ticked list counts as no time, so an "onTick" fired by other means does
  // not advance a timer.
  auto* list = dynamic_cast<tTickedObjects*>(eventData);
  return list ? list->Dt() : 0.0f;
}

// Effects lie scattered like the events that tick them, and each tick waited
// for its effect's class table and then its state.
void TGameObjectEffect::fetchTicked(const TBaseGameObject* owner, int stage) {
  if (stage != 0) return;
  const auto* effect = static_cast<const TGameObjectEffect*>(owner);
  // The object's start and active_ may lie in different cache lines, hence two prefetches. They
  // are only hints and change no state.
  __builtin_prefetch(effect);
  __builtin_prefetch(&effect->active_);
}

void TGameObjectEffect::fetchItemTicked(const TBaseGameObject* owner, int stage) {
  // Each stage follows a pointer that the one before has fetched: the effect gives its list at
  // stage 1, and the list gives the item at later stages. Merging stages would bring back the wait
  // this is meant to avoid.
  const auto* effect = static_cast<const TGameObjectEffect*>(owner);
  if (stage == 0) {
    fetchTicked(owner, stage);
  } else if (stage == 1) {
    __builtin_prefetch(effect->Parent());
  } else if (TBaseGameObject* item = effect->Item()) {
    __builtin_prefetch(item);  // its class table, for the cast to an item
  }
}

TBaseGameObject* TGameObjectEffect::Item() const {
  return Parent() ? Parent()->Parent() : nullptr;
}

// Looked up anew on each call, so the answer follows the link when it changes. The regenerator
// compares it with raisedShip_ for that reason.
TGameObject* TGameObjectEffect::ItemShip() const {
  TBaseGameObject* item = Item();
  auto* link = item ? dynamic_cast<TGameObjectLink*>(item->FindChild("parentShip")) : nullptr;
  return link ? dynamic_cast<TGameObject*>(link->getValue()) : nullptr;
}

// --- TGameObjectEffectList ---

namespace {

template <typename Step>
void forEachEffect(const TBaseGameObjectList* list, Step&& step) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child))
    if (auto* effect = dynamic_cast<TGameObjectEffect*>(child)) step(effect);
}

}  // namespace

// Touches only the ticks: active_ stays as it was and no "onDisable" fires, so what an enabled
// effect added to its ship remains during the pause.
void TGameObjectEffectList::PauseTicks() {
  forEachEffect(this, [](TGameObjectEffect* effect) { effect->OnTick()->Deactivate(); });
}

void TGameObjectEffectList::ResumeTicks() {
  forEachEffect(this, [](TGameObjectEffect* effect) { effect->OnTick()->Activate(); });
}

// --- TGameTimeEffect ---

void TGameTimeEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameTimeEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameTimeEffect::makeChildren() {
  onEndTime_ = CreateChild<TGameEvent>("onEndTime", Events());
  onEndTime_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onEndTimeFunc(object, data); });
  funcLink_ = CreateChild<TGameObjectFreeLink>("funcLink", this);
  timeMax_ = CreateChild<TGameObjectSubParam>("timeMax", this);
  timeCur_ = CreateChild<TGameObjectSubParam>("timeCur", this);
  // Set after the base has set its own fetch function, so that the timer's version, which also
  // fetches the two time values, is the one in force.
  OnTick()->SetFetchAhead(&fetchTimeTicked, this);
}

// A timer's tick adds to its time and compares it with its end.
void TGameTimeEffect::fetchTimeTicked(const TBaseGameObject* owner, int stage) {
  const auto* effect = static_cast<const TGameTimeEffect*>(owner);
  if (stage == 0) {
    fetchTicked(owner, stage);
    __builtin_prefetch(&effect->timeCur_);
  } else if (stage == 1) {
    FetchNode(effect->timeCur_);
    FetchNode(effect->timeMax_);
  }
}

void TGameTimeEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // Goes through the event rather than straight to the handler, so a timer starting by itself
  // takes the same path as one enabled from outside.
  OnEnable()->Event();
}

// The time counted so far is not reset here, so a timer disabled and enabled again goes on from
// where it stopped.
void TGameTimeEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  OnTick()->Activate();
}

void TGameTimeEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  OnTick()->Deactivate();
  TGameObjectEffect::onDisableFunc(object, data);
}

void TGameTimeEffect::onTickFunc(TEngineObject*, TEngineObject* data) {
  // The tick is in milliseconds, the two times in seconds. With timeMax at 0.05 and ticks of 20 ms
  // the sum goes 0.02, 0.04, 0.06, and the third tick ends the timer; a timeMax of 0 ends it on
  // the first.
  timeCur_->setValue(timeCur_->Value() + TickMilliseconds(data) * 0.001f);
  if (timeCur_->Value() < timeMax_->Value()) return;
  // Must come before Delete, as the handler still reads funcLink_. Delete then fires "onDisable",
  // so listeners see the end before the disable.
  onEndTime_->Event();
  Delete();
}

void TGameTimeEffect::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  // An empty link or a target that is not an event is passed over silently.
  if (auto* event = dynamic_cast<IGameEvent*>(funcLink_->Target())) event->Event();
}

// --- TRegeneratorEffect ---

void TRegeneratorEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TRegeneratorEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TRegeneratorEffect::makeChildren() {
  dpRegen_ = CreateChild<TGameObjectSubParam>("DPRegen", this);
  apRegen_ = CreateChild<TGameObjectSubParam>("APRegen", this);
  spRegen_ = CreateChild<TGameObjectSubParam>("SPRegen", this);
  temperatureDecrease_ = CreateChild<TGameObjectSubParam>("temperatureDecrease", this);
}

// The names stand in the same order as the slots of raised_ filled by onEnableFunc; change both
// together. A durability speed of 2 with 5 in its slot becomes 7 with sign 1, and 2 again with
// sign -1.
void TRegeneratorEffect::addSpeeds(TGameObject* ship, float sign) {
  const char* const names[4] = {"durability", "armor", "shield", "temperature"};
  for (int i = 0; i < 4; ++i) {
    TGameObjectSubParam* speed = ship->Param(names[i])->Speed();
    speed->setValue(speed->Value() + sign * raised_[i]);
  }
}

void TRegeneratorEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  if (active_) return;
  TGameObjectParam* charge = paramOf(Item(), "charge");
  TGameObject* ship = ItemShip();
  // Without charge or a ship nothing is added, yet the effect still becomes active below.
  // raisedShip_ then stays null, so the disable has nothing to undo, and the next tick ends the
  // item's use.
  if (charge && ship && charge->Cur()->Value() > 0.0f) {
    charge->OnTick()->Activate();
    // The amounts are copied because the parameters may change while the effect is on, and the
    // disable must subtract what was really added.
    raised_[0] = dpRegen_->Value();
    raised_[1] = apRegen_->Value();
    raised_[2] = spRegen_->Value();
    // Negative because cooling lowers the speed of the temperature: a decrease of 3 takes a speed
    // of 0 to -3.
    raised_[3] = -temperatureDecrease_->Value();
    raisedShip_ = ship;
    addSpeeds(ship, 1.0f);
  }
  TGameObjectEffect::onEnableFunc(object, data);
}

void TRegeneratorEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  if (!active_) return;
  if (TGameObjectParam* charge = paramOf(Item(), "charge")) charge->OnTick()->Deactivate();
  // Only what the enable added, and only while that ship is still ours.
  if (raisedShip_ && raisedShip_ == ItemShip()) addSpeeds(raisedShip_, -1.0f);
  // Forgotten even if the ship no longer matched, so that a later disable cannot compare against
  // an old pointer.
  raisedShip_ = nullptr;
  for (float& raised : raised_) raised = 0.0f;
  TGameObjectEffect::onDisableFunc(object, data);
}

void TRegeneratorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (!active_) return;
  TBaseGameObject* item = Item();
  TGameEvent* onEndUse = findEvent(item, "onEndUse");
  TGameObjectParam* charge = paramOf(item, "charge");
  TGameObject* ship = ItemShip();
  if (!charge || charge->Cur()->Value() <= 0.0f || !ship) {
    if (onEndUse) onEndUse->Event();
    return;
  }
  int wanted = 0;
  int reached = 0;
  // Counts a goal only when its amount is not zero. With durability and shield to restore, wanted
  // is 2, and a full durability alone gives reached 1, so the use goes on. The match with the
  // maximum, or with zero for temperature, is exact.
  auto goal = [&](float amount, const char* name, bool toZero) {
    if (amount == 0.0f) return;
    ++wanted;
    TGameObjectParam* param = ship->Param(name);
    if (toZero ? param->Cur()->Value() == 0.0f : param->Cur()->Value() == param->Max()->Value()) ++reached;
  };
  goal(dpRegen_->Value(), "durability", false);
  goal(apRegen_->Value(), "armor", false);
  goal(spRegen_->Value(), "shield", false);
  goal(temperatureDecrease_->Value(), "temperature", true);
  // With all four amounts at zero both counts are 0 and equal, so the use ends at once.
  if (reached == wanted && onEndUse) onEndUse->Event();
}

// --- TModificatorEffect ---

void TModificatorEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TModificatorEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TModificatorEffect::makeChildren() {
  param_ = CreateChild<TGameObjectParams>("param", this);
}

// Deltas are matched to the ship's statistics by name, and those without a counterpart are
// skipped. They are read afresh on each call, so "param" must not change between enable and
// disable: a Max delta of 50 takes 100 to 150, and only the same 50 brings it back.
void TModificatorEffect::apply(TGameObject* ship, float sign) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  param_->IterStart(cursor);
  while (param_->IterNext(cursor, child)) {
    auto* delta = dynamic_cast<TGameObjectParam*>(child);
    if (!delta) continue;
    auto* target = dynamic_cast<TGameObjectParam*>(ship->Params()->GetObj(child->Name()));
    if (!target) continue;
    target->Max()->setValue(target->Max()->Value() + sign * delta->Max()->Value());
    target->Cur()->setValue(target->Cur()->Value() + sign * delta->Cur()->Value());
    target->Speed()->setValue(target->Speed()->Value() + sign * delta->Speed()->Value());
  }
}

void TModificatorEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  if (active_) return;
  TGameObject* ship = ItemShip();
  if (!ship) {
    ReportError("TModificatorEffect.onEnableFunc error: lpShip=nil " + GetDebugPath(), "mhl");
    // Leaves the effect inactive, so a later enable can try again and a disable subtracts nothing.
    return;
  }
  apply(ship, 1.0f);
  TGameObjectEffect::onEnableFunc(object, data);
}

void TModificatorEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  if (!active_) return;
  if (TGameObject* ship = ItemShip()) apply(ship, -1.0f);
  TGameObjectEffect::onDisableFunc(object, data);
}

void TModificatorEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (TGameEvent* onStartUse = findEvent(Item(), "onStartUse")) onStartUse->Event();
}

// --- TMagnitEffect ---

void TMagnitEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TMagnitEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TMagnitEffect::makeChildren() {
  splash_ = CreateChild<TGameObjectSubParam>("splash", this);
  damagingObject_ = CreateChild<TGameObjectFreeLink>("damagingObject", this);
}

void TMagnitEffect::SetDamagingObject(TEngineObject* object) {
  damagingObject_->setValue(object);
}

void TMagnitEffect::SetSplash(float value) {
  splash_->setValue(value);
}

void TMagnitEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  // Replaces whatever SetDamagingObject gave earlier, even when the event carries no data. To
  // choose the object by that setter, call it after the enable.
  damagingObject_->setValue(data);
  OnTick()->Activate();
}

void TMagnitEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onDisableFunc(object, data);
}

void TMagnitEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  // Despite the field's name, this is the object being guarded; distances are measured from its
  // render unit, and without one the tick does nothing.
  TEngineObject* protectedObject = damagingObject_->Target();
  TBaseRenderUnit* protectedUnit = GetBRUOf(protectedObject);
  if (!protectedUnit || !gGameObjects) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) {
    auto* other = dynamic_cast<TBaseGameSceneObject*>(child);
    // The guarded object may itself be a rocket or a mine, and at range 0 it would destroy itself.
    if (!other || other == protectedObject) continue;
    int32_t kind = other->SOClass()->Value();
    if (kind != SOCLASS_ROCKET && kind != SOCLASS_MINE) continue;
    TBaseRenderUnit* unit = other->GetBRU();
    if (!unit) continue;
    // The limit is inclusive: with a splash of 3, a range of 3 destroys and 4 does not. The
    // target's own "onDestroyed" is fired instead of deleting it here, so its handler decides what
    // follows.
    if (GetHexRange(protectedUnit, unit) <= splash_->Value()) other->OnDestroyed()->Event();
  }
}

void RegisterEffectClasses() {
  RegisterGameObjectClass<TGameObjectEffect>("TGameObjectEffect", false);
  RegisterGameObjectClass<TGameObjectEffectList>("TGameObjectEffectList", false);
  RegisterGameObjectClass<TGameTimeEffect>("TGameTimeEffect");
  RegisterGameObjectClass<TRegeneratorEffect>("TRegeneratorEffect");
  RegisterGameObjectClass<TModificatorEffect>("TModificatorEffect");
  RegisterGameObjectClass<TMagnitEffect>("TMagnitEffect");
}
