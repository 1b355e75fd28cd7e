/*
 * Damage travels here as an object fired through events. NewDamageEffect makes the effect, its
 * maker sets the amounts, and its enable event notes the target, scales the amounts and starts the
 * tick. The next tick fires "onDamaged" with the effect as the data and then deletes it, so the
 * amounts must be set before the enable. Taking values off a ship is the work of ApplyDamage,
 * which a kind overrides to choose the layers it hits. The nano and gravity kinds leave a second
 * effect under their own parent, and that one ticks until its time has run out.
 */
#include "game/ge_Damage.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_objManager.h"
#include "game/ge_AIAnchors.h"
#include "game/ge_GameObject.h"

namespace {

constexpr int32_t kDamagePoolSize = 150;

// The index is the DamageKind code, so the order must follow the enum: code 2 gives
// "TDamageKinetic". "dmgType" holds such codes, and a changed order would turn one stored kind
// into another.
const char* const kKindClassNames[kDamageKindCount] = {"TDamageEffect", "TDamageEnergy", "TDamageKinetic",
                                                       "TDamageRocket", "TDamageNano",   "TDamageDark",
                                                       "TDamageEMP",    "TDamageGravity"};

// The manager is looked up by class name, and without goman there is no pool and the result is
// nullptr.
TDynamicObjManager* damagePool() {
  return goman ? goman->FindOrCreateManager("TDamageEffect", kDamagePoolSize) : nullptr;
}

// The delta is signed. Damage passes its amount negated, so an amount below zero raises the
// statistic, which is how a repair works.
void addCur(TGameObject* ship, const char* name, float delta) {
  TGameObjectParam* param = ship->Param(name);
  param->Cur()->setValue(param->Cur()->Value() + delta);
}

void addMax(TGameObject* ship, const char* name, float delta) {
  TGameObjectParam* param = ship->Param(name);
  param->Max()->setValue(param->Max()->Value() + delta);
}

// "defencefactor" is the percentage of the damage that gets through: 100 gives 1.0 and changes
// nothing, 50 halves the amounts, 0 cancels them.
float defenceFactor(TGameObject* ship) {
  return ship->Cur("defencefactor") * 0.01f;
}

}  // namespace

// The range check comes before the index because a code can come out of a "dmgType" parameter.
// Codes -1 and 8 both give nullptr, which the tick of TTimingDamage uses as its test for a valid
// kind.
const char* DamageKindClassName(int32_t code) {
  return code >= 0 && code < kDamageKindCount ? kKindClassNames[code] : nullptr;
}

// Just the base kind is pooled, and only when goman exists. The other kinds, and the base kind
// without goman, are created by their registered class name.
TDamageEffect* NewDamageEffect(DamageKind kind, const std::string& name, TBaseGameObject* parent) {
  TDamageEffect* effect = nullptr;
  if (kind == DamageKind::kBase && goman) {
    TDynamicObjManager* pool = damagePool();
    effect = dynamic_cast<TDamageEffect*>(pool->getObject());
    effect->InitCached(name, parent);
    // Remembered so that Pool() can name the manager this effect came from.
    effect->pool_ = pool;
  } else {
    effect =
        dynamic_cast<TDamageEffect*>(CreateGameObject(DamageKindClassName(static_cast<int32_t>(kind)), name, parent));
  }
  // Several effects with the same base name can stand under one parent, as the ticks of a lasting
  // damage do. The appended handle tells them apart.
  if (effect) effect->AppendHexToName();
  return effect;
}

// --- TDamageEffect ---

void TDamageEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TDamageEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TDamageEffect::makeChildren() {
  splash_ = CreateChild<TGameObjectSubParam>("splash", this);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  damage_ = CreateChild<TGameObjectSubParam>("damage", this);
  shieldDamage_ = CreateChild<TGameObjectSubParam>("shieldDamage", this);
  armorDamage_ = CreateChild<TGameObjectSubParam>("armorDamage", this);
  speedDamage_ = CreateChild<TGameObjectSubParam>("speedDamage", this);
  temperatureEnemy_ = CreateChild<TGameObjectSubParam>("temperatureEnemy", this);
  temperatureSelf_ = CreateChild<TGameObjectSubParam>("temperatureSelf", this);
  damagingObject_ = CreateChild<TGameObjectFreeLink>("damagingObject", this);
  killCredit_ = CreateChild<TGameObjectFreeLink>("killCredit", this);
  // The tick stays off until the enable has set the target, because onTickFunc reports an error
  // and deletes the effect when it finds none.
  OnTick()->Deactivate();
}

// A reused effect still has the children that CreateCached built, with the amounts of its last use
// in them. They are cleared here, so a maker that sets only the damage gets zero for the rest.
void TDamageEffect::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::InitCached(name, parent);
  for (TGameObjectSubParam* amount :
       {splash_, time_, damage_, shieldDamage_, armorDamage_, speedDamage_, temperatureEnemy_, temperatureSelf_})
    amount->setValue(0.0f);
  damagingObject_->setValue(nullptr);
  killCredit_->setValue(nullptr);
  OnTick()->Deactivate();
}

// An effect that did not come through the pooled branch of NewDamageEffect has no pool of its own
// and names the shared one.
TDynamicObjManager* TDamageEffect::Pool() const {
  return pool_ ? pool_ : damagePool();
}

// The kill credit and the pool are left as they are in the copy. A target that is no IDamageEffect
// is not touched.
void TDamageEffect::CopyTo(TBaseGameObject* target) {
  auto* copy = dynamic_cast<IDamageEffect*>(target);
  if (!copy) return;
  copy->SetDamagingObject(GetDamagingObject());
  copy->SetDamage(GetDamage());
  copy->SetSplash(GetSplash());
  copy->SetTime(GetTime());
  copy->SetShieldDamage(GetShieldDamage());
  copy->SetArmorDamage(GetArmorDamage());
  copy->SetSpeedDamage(GetSpeedDamage());
  copy->SetTemperatureEnemy(GetTemperatureEnemy());
  copy->SetTemperatureSelf(GetTemperatureSelf());
}

// The links are emptied before the base class gives the effect up, and only on the first call, so
// a second Delete cannot disturb a place that is already released.
void TDamageEffect::Delete() {
  if (!IsDeleted() && PoolSlot()) {
    damagingObject_->setValue(nullptr);
    killCredit_->setValue(nullptr);
  }
  TGameObjectEffect::Delete();
}

void TDamageEffect::setAmounts(float damage, float shield, float armor) {
  damage_->setValue(damage);
  shieldDamage_->setValue(shield);
  armorDamage_->setValue(armor);
}

// Scales the amounts in place: damage 40 on a ship with "defencefactor" 50 becomes 20. A second
// enable would scale them again. A target that is not a TGameObject keeps the amounts unscaled but
// is still remembered for the tick.
void TDamageEffect::onEnableFunc(TEngineObject* eventObject, TEngineObject* target) {
  TGameObjectEffect::onEnableFunc(eventObject, target);
  if (auto* ship = dynamic_cast<TGameObject*>(target)) {
    float factor = defenceFactor(ship);
    setAmounts(damage_->Value() * factor, shieldDamage_->Value() * factor, armorDamage_->Value() * factor);
  }
  damagingObject_->setValue(target);
  OnTick()->Activate();
}

// The effect itself is the event data, so handlers read the amounts from it during the call. The
// target hears first, and the shooter is told only if the initiator is a TGameObject with an
// "onDamage" event.
void TDamageEffect::tell(TGameObject* target) {
  if (TGameEvent* onDamaged = target->EventNamed("onDamaged")) FireWith(onDamaged, this);
  if (auto* shooter = dynamic_cast<TGameObject*>(InitiatorLink()->Target()))
    if (TGameEvent* onDamage = shooter->EventNamed("onDamage")) FireWith(onDamage, this);
}

void TDamageEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  auto* damaged = dynamic_cast<TBaseGameObject*>(damagingObject_->Target());
  if (!damaged) {
    ReportError("w4575yfgtyfr", "mhl");
    Delete();
    return;
  }
  if (auto* ship = dynamic_cast<TGameObject*>(damaged)) tell(ship);
  // The splash comes after the direct hit because it overwrites the amounts that the hit's
  // handlers read. A splash of zero must not get through, as the falloff divides by its square.
  if (splash_->Value() != 0.0f) spreadSplash(damaged);
  Delete();
}

void TDamageEffect::spreadSplash(TBaseGameObject* damaged) {
  if (!gGameTargetedObjects) return;
  TBaseRenderUnit* centre = GetBRUOf(damaged);
  // Without a unit there is no place to measure the splash from.
  if (!centre) return;
  const float splash = splash_->Value();
  // Kept aside because setAmounts replaces the fields for each ship in turn, and each share must
  // be worked out from the same start values.
  const float held[3] = {damage_->Value(), shieldDamage_->Value(), armorDamage_->Value()};
  // A repair (amounts below zero, none above) mends only the living ships
  // of the repaired one's side, never an enemy, a neutral or a wreck near it.
  const bool repair = std::max({held[0], held[1], held[2]}) <= 0.0f && std::min({held[0], held[1], held[2]}) < 0.0f;
  auto* repaired = dynamic_cast<TGameObject*>(damaged);
  // Sides are compared between two TGameObjects, so a repair centred on anything else spreads to
  // nobody.
  if (repair && !repaired) return;
  gGameTargetedObjects->ForEachObject([&](TBaseGameObject* object) {
    auto* ship = dynamic_cast<TGameObject*>(object);
    // The damaged object has been told already by the tick and must not be hit twice.
    if (!ship || ship == damaged || ship->IsDeleted()) return true;
    TBaseRenderUnit* unit = ship->GetBRU();
    if (!unit || ship->SOClass()->Value() != SOCLASS_SHIP || ship->Indestructable()->Value() != 0.0f) return true;
    if (repair && (ship->IsDestroyed()->Value() != 0 || AttitudeToward(repaired, ship) != 100)) return true;
    float range = static_cast<float>(GetHexRange(centre, unit));
    // A range below zero counts as the centre. Without this its square would weaken the hit as if
    // the ship stood further off.
    if (range < 0.0f) range = 0.0f;
    if (range > splash) return true;
    // The share falls with the square of the range. With splash 10, a ship at range 5 gets 1 -
    // 25/100 = 0.75 of the amounts, times its own defence factor; at range 10 it gets zero but is
    // still told.
    float factor = (1.0f - range * range / (splash * splash)) * defenceFactor(ship);
    setAmounts(held[0] * factor, held[1] * factor, held[2] * factor);
    tell(ship);
    return true;
  });
}

// Each layer is read again after the one above was hit, so a hit that empties the shield goes on
// in the same call. With shield 10, armor 50 and amounts of 30 shield and 20 armor, the shield is
// used up, the armor drops to 30 and the durability is untouched. The 20 that the shield could not
// take is not carried over.
void TDamageEffect::ApplyDamage(TGameObject* target) {
  if (target->Cur("shield") > 0.0f) addCur(target, "shield", -shieldDamage_->Value());
  if (target->Cur("shield") <= 0.0f && target->Cur("armor") > 0.0f) addCur(target, "armor", -armorDamage_->Value());
  if (target->Cur("shield") <= 0.0f && target->Cur("armor") <= 0.0f) addCur(target, "durability", -damage_->Value());
  addCur(target, "temperature", temperatureEnemy_->Value());
}

void TDamageEffect::SetDamagingObject(TEngineObject* object) {
  damagingObject_->setValue(object);
}
void TDamageEffect::SetDamage(float value) {
  damage_->setValue(value);
}
void TDamageEffect::SetSplash(float value) {
  splash_->setValue(value);
}
void TDamageEffect::SetTime(float value) {
  time_->setValue(value);
}
void TDamageEffect::SetShieldDamage(float value) {
  shieldDamage_->setValue(value);
}
void TDamageEffect::SetArmorDamage(float value) {
  armorDamage_->setValue(value);
}
void TDamageEffect::SetSpeedDamage(float value) {
  speedDamage_->setValue(value);
}
void TDamageEffect::SetTemperatureEnemy(float value) {
  temperatureEnemy_->setValue(value);
}
void TDamageEffect::SetTemperatureSelf(float value) {
  temperatureSelf_->setValue(value);
}
TEngineObject* TDamageEffect::GetDamagingObject() {
  return damagingObject_->Target();
}
float TDamageEffect::GetDamage() {
  return damage_->Value();
}
float TDamageEffect::GetSplash() {
  return splash_->Value();
}
float TDamageEffect::GetTime() {
  return time_->Value();
}
float TDamageEffect::GetShieldDamage() {
  return shieldDamage_->Value();
}
float TDamageEffect::GetArmorDamage() {
  return armorDamage_->Value();
}
float TDamageEffect::GetSpeedDamage() {
  return speedDamage_->Value();
}
float TDamageEffect::GetTemperatureEnemy() {
  return temperatureEnemy_->Value();
}
float TDamageEffect::GetTemperatureSelf() {
  return temperatureSelf_->Value();
}

// --- the kinds ---

namespace {

// Takes `amount` off the layer; what the layer could not hold.
float takeFromLayer(TGameObject* target, const char* layer, float amount) {
  // A layer holding 30 that is hit for 50 ends at 0 and returns 20; hit for 20 it keeps 10 and
  // returns 0.
  float held = target->Cur(layer);
  if (held >= amount) {
    target->SetCur(layer, held - amount);
    return 0.0f;
  }
  target->SetCur(layer, 0.0f);
  return amount - held;
}

}  // namespace

// What the shield cannot hold goes straight to the durability, past the armor. With shield 30,
// shield damage 50 and damage 5, the shield ends at 0 and the durability loses 20 + 5 = 25. The
// heat gets in only if the shield is down after this hit.
void TDamageEnergy::ApplyDamage(TGameObject* target) {
  float overflow = takeFromLayer(target, "shield", GetShieldDamage());
  if (target->Cur("shield") <= 0.0f) addCur(target, "temperature", GetTemperatureEnemy());
  addCur(target, "durability", -(overflow + GetDamage()));
}

// The shield is ignored and the heat gets in whatever the armor holds. With armor 10, armor damage
// 40 and damage 8, the durability loses 30 + 8 = 38.
void TDamageKinetic::ApplyDamage(TGameObject* target) {
  float overflow = takeFromLayer(target, "armor", GetArmorDamage());
  addCur(target, "temperature", GetTemperatureEnemy());
  addCur(target, "durability", -(overflow + GetDamage()));
}

// Touches the shield alone; nothing passes on to the armor or the durability.
void TDamageEMP::ApplyDamage(TGameObject* target) {
  addCur(target, "shield", -GetShieldDamage());
}

// Deals its damage once, past shield and armor, then leaves a lasting effect that deals the same
// amount per second. That effect is made under the parent, not under this one, because this one is
// deleted at the end of its tick.
void TDamageNano::ApplyDamage(TGameObject* target) {
  addCur(target, "durability", -GetDamage());
  auto* lasting = CreateChild<TTimingDamage>("timingDmg", Parent());
  lasting->AppendHexToName();
  lasting->DmgType()->setValue(static_cast<int32_t>(DamageKind::kBase));
  lasting->Time()->setValue(GetTime());
  lasting->DmgPerSecond()->setValue(GetDamage());
  lasting->OnEnable()->Event();
}

// The target is not used here: the lasting effect finds its ship as the parent of its parent. The
// values must be set before the enable event, which reads the speed damage at once.
void TDamageGravity::ApplyDamage(TGameObject*) {
  auto* lasting = CreateChild<TTimingGravDamage>(Name() + "_dmg", Parent());
  lasting->AppendHexToName();
  lasting->SpeedDmg()->setValue(GetSpeedDamage());
  lasting->Time()->setValue(GetTime());
  lasting->OnEnable()->Event();
}

// --- TTimingDamage ---

void TTimingDamage::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TTimingDamage::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TTimingDamage::makeChildren() {
  dmgType_ = CreateChild<TGameObjectIntParam>("dmgType", this);
  dmgPerSecond_ = CreateChild<TGameObjectSubParam>("dmgPerSecond", this);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  timeLeft_ = CreateChild<TGameObjectSubParam>("timeLeft", this);
}

void TTimingDamage::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  OnTick()->Activate();
}

void TTimingDamage::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  OnTick()->Deactivate();
  TGameObjectEffect::onDisableFunc(object, data);
}

// Time is counted upwards and checked after the damage, so the last tick deals its full share.
// With "time" 1, ticks of 0.4 s and 50 per second, three ticks run and 60 is dealt.
void TTimingDamage::onTickFunc(TEngineObject*, TEngineObject* data) {
  float seconds = TickMilliseconds(data) * 0.001f;
  timeLeft_->setValue(timeLeft_->Value() + seconds);
  int32_t code = dmgType_->Value();
  // Checked before the cast to DamageKind; an effect with an unknown code would fail on each tick,
  // so it ends here.
  if (!DamageKindClassName(code)) {
    ReportError("TTimingDamage.onTickFunc error: " + GetDebugPath() + " dmgType=" + IntToText(code), "mhl");
    Delete();
    return;
  }
  TDamageEffect* damage = NewDamageEffect(static_cast<DamageKind>(code), Name() + "_dmg", Parent());
  if (damage) {
    // Only the plain damage is set. For the base kind the shield and armor amounts stay zero, so
    // its ApplyDamage lowers the durability only once both layers are down.
    damage->SetDamage(seconds * dmgPerSecond_->Value());
    // The parent is the list of effects and its parent is the ship, which makes the ship the
    // target of the enable.
    FireWith(damage->OnEnable(), Parent() ? Parent()->Parent() : nullptr);
  }
  if (timeLeft_->Value() >= time_->Value()) Delete();
}

// --- TTimingGravDamage ---

void TTimingGravDamage::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TTimingGravDamage::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TTimingGravDamage::makeChildren() {
  speedDmg_ = CreateChild<TGameObjectSubParam>("speedDmg", this);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  timeLeft_ = CreateChild<TGameObjectSubParam>("timeLeft", this);
}

// Worked out anew on each call, so it follows the effect if its place in the tree changes. It is
// nullptr when there is no parent or the owner is no TGameObject.
TGameObject* TTimingGravDamage::ship() const {
  return Parent() ? dynamic_cast<TGameObject*>(Parent()->Parent()) : nullptr;
}

void TTimingGravDamage::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  // An effect enabled twice must not slow the ship twice, so the ship is noted and serves as the
  // mark. With "speedDmg" 30, an engine power of 100 of 100 becomes 70 of 70.
  if (!slowedShip_) {
    if (TGameObject* target = ship()) {
      addCur(target, "p_engine", -speedDmg_->Value());
      addMax(target, "p_engine", -speedDmg_->Value());
      slowedShip_ = target;
    }
  }
  OnTick()->Activate();
}

void TTimingGravDamage::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onDisableFunc(object, data);
  // Only what the enable took, the maximum first so the current value has
  // room to come back.
  if (slowedShip_ && slowedShip_ == ship()) {
    addMax(slowedShip_, "p_engine", speedDmg_->Value());
    addCur(slowedShip_, "p_engine", speedDmg_->Value());
  }
  // Cleared even when nothing was given back, so a later enable can take the power again.
  slowedShip_ = nullptr;
  OnTick()->Deactivate();
}

// Only counts the time; the engine power is given back by onDisableFunc.
void TTimingGravDamage::onTickFunc(TEngineObject*, TEngineObject* data) {
  timeLeft_->setValue(timeLeft_->Value() + TickMilliseconds(data) * 0.001f);
  if (timeLeft_->Value() >= time_->Value()) Delete();
}

// These names must match kKindClassNames, through which NewDamageEffect creates the kinds.
void RegisterDamageClasses() {
  RegisterGameObjectClass<TDamageEffect>("TDamageEffect");
  RegisterGameObjectClass<TDamageEnergy>("TDamageEnergy");
  RegisterGameObjectClass<TDamageKinetic>("TDamageKinetic");
  RegisterGameObjectClass<TDamageRocket>("TDamageRocket");
  RegisterGameObjectClass<TDamageNano>("TDamageNano");
  RegisterGameObjectClass<TDamageDark>("TDamageDark");
  RegisterGameObjectClass<TDamageEMP>("TDamageEMP");
  RegisterGameObjectClass<TDamageGravity>("TDamageGravity");
  // A save holds the lasting damage running on a ship.
  RegisterGameObjectClass<TTimingDamage>("TTimingDamage");
  RegisterGameObjectClass<TTimingGravDamage>("TTimingGravDamage");
}
