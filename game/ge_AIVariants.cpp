/*
 * Variants of the ship AI: support ships that follow and strengthen allies, ships that pick
 * weapons by the enemy's size, ships with their own attack manoeuvres, and a model that aims and
 * fires a turret. The ship models override handlers reached through named events: a scan fires an
 * event, the handler searches, and the answer comes back in a link such as "curAlly" for the scan
 * to read. A failed ally search raises suicide_, which stays up until the next init. The turret
 * model works from its tick, which init starts and shutdown stops.
 */
#include "game/ge_AIVariants.h"

#include "core/Logs.h"
#include "core/ge_ini.h"
#include "game/ge_AIAnchors.h"
#include "game/ge_Damage.h"
#include "game/ge_GameObject.h"
#include "game/ge_Gun.h"
#include "game/ge_Item.h"
#include "models/CM_Turret.h"

namespace {

// Support ships look after (and strengthen) allies this near.
constexpr float kAllyReach = 10000.0f;
// Shutdown undoes the boost with 1 / kStrengthFactor, so both directions must use this one
// constant: a factor of 1.0 goes to 1.2 and back to 1.0, apart from rounding.
constexpr float kStrengthFactor = 1.2f;

// Scales maximum and current value alike, so their ratio is kept. A ship without such a parameter
// is passed over.
void scaleFactor(TGameObject* ship, const char* name, float factor) {
  TBaseGameObject* node = ship->Params() ? ship->Params()->FindChild(name) : nullptr;
  auto* param = dynamic_cast<TGameObjectParam*>(node);
  if (!param) return;
  param->Max()->setValue(param->Max()->Value() * factor);
  param->Cur()->setValue(param->Cur()->Value() * factor);
}

void scaleFactors(TGameObject* ship, float factor) {
  scaleFactor(ship, "damagefactor", factor);
  scaleFactor(ship, "defencefactor", factor);
}

// A parameter the ship lacks counts as nothing missing, so it adds 0 to the ally's score.
float missing(TGameObject* ship, const char* name) {
  TGameObjectParam* param = ship->Param(name);
  return param ? param->Max()->Value() - param->Cur()->Value() : 0.0f;
}

// Every ship of "obj" for which `chosen` answers true, in list order.
template <typename Visit>
void forEachShip(Visit visit) {
  if (!gGameObjects) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child))
    if (auto* ship = dynamic_cast<TGameObject*>(child)) visit(ship);
}

// Gives an empty string for a nil ship or one without the link, so two ships without a model name
// compare as equal.
std::string aiModelName(TBaseGameObject* ship) {
  TBaseGameObject* link = ship ? ship->FindChild("ai_model") : nullptr;
  return link ? link->stringValue() : std::string();
}

}  // namespace

// --- TGameObjectRegenAIModel ---

void TGameObjectRegenAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectShipAIModel::Create(name, parent);
  lastHitBy_ = CreateChild<TGameObjectFreeLink>("lastHitBy", this);
}

// Each init puts the blast back to these numbers and drops the suicide, so a derived model that
// wants other values must set them after this call.
void TGameObjectRegenAIModel::onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  TGameObjectShipAIModel::onInitFunc(eventObject, eventData);
  blastDamage_ = 55.0f;
  blastArmorDamage_ = 150.0f;
  blastShieldDamage_ = 1000.0f;
  blastSplash_ = 2000.0f;
  suicide_ = false;
}

// Works through a temporary effect placed among the ship's own effects and fired at that ship.
// Negative amounts are allowed: healingSession passes -100 for each of the three.
void TGameObjectRegenAIModel::damage(TGameObject* ship, float splash, float amount, float shield, float armor,
                                     TEngineObject* credit) {
  TDamageEffect* effect = NewDamageEffect(DamageKind::kBase, "dmgIzm_", ship->Effects());
  if (!effect) return;
  // The hex suffix keeps apart effects made with the same prefix, as when finalBlast makes three
  // in a row.
  effect->AppendHexToName();
  // Credit and amounts must be in place before OnEnable is fired, as that is the event that
  // applies the effect.
  effect->KillCredit()->setValue(credit);
  effect->SetSplash(splash);
  effect->SetDamage(amount);
  effect->SetShieldDamage(shield);
  effect->SetArmorDamage(armor);
  TGameObjectEffect::FireWith(effect->OnEnable(), ship);
}

// Fires three separate effects at the ship itself, with the init values 3 x 55 damage, 3 x 1000 to
// shields and 3 x 150 to armour. A ship shut down while not yet destroyed credits nobody.
void TGameObjectRegenAIModel::finalBlast() {
  TGameObject* ship = getSelfObj();
  if (!ship) return;
  // A wreck's blast is the work of whoever shot it down.
  TEngineObject* destroyer = ship->IsDestroyed()->Value() != 0 ? lastHitBy_->Target() : nullptr;
  for (int blast = 0; blast < 3; ++blast)
    damage(ship, blastSplash_, blastDamage_, blastShieldDamage_, blastArmorDamage_, destroyer);
}

void TGameObjectRegenAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  finalBlast();
}

// Needs either the same non-nil fraction or an attitude of exactly 100; 99 is not enough. The unit
// test here is also what lets the callers pass GetBRU() straight to the distance functions.
bool TGameObjectRegenAIModel::isAlly(TGameObject* other) {
  TGameObject* self = getSelfObj();
  if (!self || !other || other == self || other->SOClass()->Value() != SOCLASS_SHIP || !other->GetBRU()) return false;
  if (other->IsDestroyed()->Value() != 0) return false;  // a wreck is neither mended nor company
  return (self->Fraction() && self->Fraction() == other->Fraction()) || AttitudeToward(self, other) == 100;
}

// Searches around "curAnchor", not around the ship, and leaves out ships with the same "ai_model",
// so support ships of one kind don't follow each other. Returns nil without an anchor, its unit or
// a range.
TGameObject* TGameObjectRegenAIModel::getBestAlly() {
  auto* anchor = Link("curAnchor")->Target();
  const float range = Single("maxAnchorRange");
  TBaseRenderUnit* anchorUnit = GetBRUOf(anchor);
  if (!anchor || range == 0.0f || !anchorUnit) return nullptr;
  const std::string ownModel = aiModelName(getSelfObj());
  TGameObject* best = nullptr;
  float bestScore = -1.0f;
  forEachShip([&](TGameObject* ship) {
    if (!isAlly(ship) || aiModelName(ship) == ownModel) return;
    if (!(GetBRUDistance(anchorUnit, ship->GetBRU()) < range)) return;
    TBaseGameObject* priority = ship->FindChild("priority");
    // Priority weighs the total loss: priority 2 with 30 shield and 20 durability missing scores
    // 100. An undamaged ally scores 0, which still beats the starting -1, so an ally in range is
    // followed even when it needs nothing. On a tie the first in the list stays.
    const float score = (priority ? priority->singleValue() : 0.0f) *
                        (missing(ship, "shield") + missing(ship, "armor") + missing(ship, "durability"));
    if (score > bestScore) {
      bestScore = score;
      best = ship;
    }
  });
  return best;
}

// Runs at most one sequence per scan, in the order suicide, ally, known patrol point, new patrol
// point. The suicide test comes first because runSequence flushes the ship's tasks, and any later
// choice would replace it.
void TGameObjectRegenAIModel::onScanFunc(TEngineObject*, TEngineObject*) {
  if (suicide_ && mayGiveUp()) {
    runSequence("supportSuicide", "nt_");
    return;
  }
  centreAnchorLists();
  FireAiEvent("searshBestAlly");
  if (suicide_ && mayGiveUp()) return;  // the search gave up and ran the suicide
  if (Link("curAlly")->Target()) {
    runSequence(supportMove(), "nt_");
  } else if (Link("curPatrolPoint")->Target()) {
    runSequence("patrolProcess", "nt_");
  } else {
    FireAiEvent("searshNewPatrolPoint");
    // The link is read again because the event just fired may have filled it; if it is still nil,
    // the ship gets "nothing".
    runSequence(Link("curPatrolPoint")->Target() ? "patrolProcess" : "nothing", "nt_");
  }
}

// A ship already on the player's "targeted" list ends the search and keeps its target. If only
// others are on the list, the player is left to them. With nobody there, the player is taken when
// no farther than the anchor and the attitude is below 50: player at 300, anchor at 400, attitude
// 40 is a match, attitude 50 is not.
bool TGameObjectRegenAIModel::playerChosen(TGameObject* self, TGameObject* player) {
  TSmartList* attackers = attackersOf(player);
  if (attackers && attackers->FindChild(self->Name())) return true;
  if (attackers && attackers->GetChildCount() > 0) return false;
  auto* anchor = Link("curAnchor")->Target();
  if (!anchor) return false;
  // An anchor without a unit gives no distance to compare, so the search ends here with no enemy
  // set.
  if (!GetBRUOf(anchor)) return true;
  if (AiRange(self, player) <= AiRange(self, anchor) && AttitudeToward(self, player) < 50) {
    setEnemy(player);
    return true;
  }
  return false;
}

void TGameObjectRegenAIModel::searshBestAllyFunc(TEngineObject*, TEngineObject*) {
  TGameObject* ally = getBestAlly();
  Link("curAlly")->setValue(ally);
  // Giving up takes two failures: no ally near the anchor, and none within kAllyReach of the ship
  // itself. An ally outside the anchor range but 9000 from the ship still prevents it.
  if (ally || !mayGiveUp()) return;
  TGameObject* self = getSelfObj();
  if (!self || !self->GetBRU()) return;
  const std::string ownModel = aiModelName(self);
  bool company = false;
  forEachShip([&](TGameObject* ship) {
    if (!company && isAlly(ship) && aiModelName(ship) != ownModel &&
        GetBRUDistance(self->GetBRU(), ship->GetBRU()) <= kAllyReach)
      company = true;
  });
  if (company) return;
  // Raised before the sequence starts, so that onScanFunc, which fired this search, sees it and
  // doesn't run another sequence over the suicide.
  suicide_ = true;
  runSequence("supportSuicide", "nt_");
}

void TGameObjectRegenAIModel::onDamagedFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  TGameObjectShipAIModel::onDamagedFunc(eventObject, eventData);
  // Told before the hit is taken: the hit that destroys the ship is the
  // last one noted, hits on the wreck are not.
  TGameObject* ship = getSelfObj();
  if (auto* hit = dynamic_cast<TDamageEffect*>(eventData); hit && ship && ship->IsDestroyed()->Value() == 0)
    lastHitBy_->setValue(hit->InitiatorLink()->Target());
  // Fired for each call, even when the hit was not noted above.
  FireAiEvent("enableFluctuationMove");
}

void TGameObjectRegenAIModel::onRocketLockFunc(TEngineObject*, TEngineObject* eventData) {
  TGameObject* ship = getSelfObj();
  if (!ship || aiModelName(ship).empty()) return;
  if (TGameEvent* drop = ship->EventNamed("onShipDropAntirocket")) drop->Event();
  // The rocket is held only while the sequence is being started; afterwards the link is nil again.
  // During a suicide no evasion is run, since it would flush the suicide's tasks.
  Link("curAttackRocket")->setValue(eventData);
  if (!suicide_) runSequence("supportRunFromRocket", "runR_");
  Link("curAttackRocket")->setValue(nullptr);
}

// --- TGameObjectCoreAIModel ---

void TGameObjectCoreAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectRegenAIModel::Create(name, parent);
  // Registered by name, so the session can be fired like the other AI events. The cast to the
  // base's pointer type is valid because the event is only made on an object of this class.
  makeEvent("healingSession", static_cast<NativeFunc>(&TGameObjectCoreAIModel::healingSession));
  strengthenedAllies_ = CreateChild<TSmartList>("strengthenedAllies", this);
}

void TGameObjectCoreAIModel::onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  TGameObjectRegenAIModel::onInitFunc(eventObject, eventData);
  strengthened_ = false;
}

// Replaces the parent's handler instead of calling it, so it must run finalBlast itself. The
// allies get their old factors back before the blast.
void TGameObjectCoreAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  if (strengthened_) {
    int32_t cursor = 0;
    TEngineObject* ally = nullptr;
    strengthenedAllies_->IterStart(cursor);
    while (strengthenedAllies_->IterNextObject(cursor, ally))
      if (auto* ship = dynamic_cast<TGameObject*>(ally)) scaleFactors(ship, 1.0f / kStrengthFactor);
    strengthenedAllies_->DeleteChildren();
    strengthened_ = false;
  }
  finalBlast();
}

// Reaches allies within kAllyReach of the ship, including those with the same "ai_model", which
// getBestAlly leaves out.
void TGameObjectCoreAIModel::healingSession(TEngineObject*, TEngineObject*) {
  TGameObject* self = getSelfObj();
  if (!self || !self->GetBRU()) return;
  forEachShip([&](TGameObject* ship) {
    if (!isAlly(ship) || GetBRUDistance(self->GetBRU(), ship->GetBRU()) > kAllyReach) return;
    // The flag goes up only after the whole pass, so every ally reached by the first session is
    // scaled once and listed for shutdown. Later sessions skip the scaling; without that the
    // factor would grow to 1.44, 1.728 and so on.
    if (!strengthened_) {
      scaleFactors(ship, kStrengthFactor);
      strengthenedAllies_->AddObject(ship);
    }
    damage(ship, 50.0f, -100.0f, -100.0f, -100.0f);
  });
  strengthened_ = true;
}

// --- TGameObjectAdvancedAiModel ---

void TGameObjectAdvancedAiModel::activateBestWeaponFunc(TEngineObject*, TEngineObject*) {
  auto* enemy = dynamic_cast<TGameObject*>(Link("curEnemy")->Target());
  TGameObject* ship = getSelfObj();
  auto* slots = ship ? dynamic_cast<IShipSlots*>(ship->FindChild("slots")) : nullptr;
  if (!enemy || !enemy->GetBRU() || !slots) return;
  const float range = getRangeToObj(enemy);
  TBaseGameObject* size = enemy->FindChild("size");
  const bool big = size && size->singleValue() == 2.0f;
  slots->ForEachItem([&](TBaseGameObject* node) {
    auto* item = dynamic_cast<TGameItem*>(node);
    if (!item) return;
    bool on = false;
    if (big) {
      TBaseGameObject* minRange = item->FindChild("minRange");
      // Against size 2 only bullet type 1 is used, and only inside its range, both ends included:
      // with 100 to 800, an enemy at 500 switches it on and one at 900 off. Other sizes get the
      // class 1 items of the remaining bullet types, whatever the range.
      on = item->BulletType()->Value() == 1 && (minRange ? minRange->singleValue() : 0.0f) <= range &&
           range <= item->Range()->Value();
    } else {
      on = item->BulletType()->Value() != 1 && item->Class()->Value() == 1;
    }
    if (TGameEvent* event = item->Event(on ? "onEnable" : "onDisable")) event->Event();
  });
}

// --- THeavyShipAiModel ---

void THeavyShipAiModel::onNormalAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  // The first name picks the sequence; the second is only the prefix for naming the
  // TTaskuseSequence that runs it.
  runSequence("continueAttackManeur_heavy", "continueAttackManeur_");
}

void THeavyShipAiModel::onSmallAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  runSequence("leaveFromObj_heavy", "leaveFromObj_");
}

void THeavyShipAiModel::onLargeAttackDistanceFunc(TEngineObject*, TEngineObject*) {
  runSequence("newAttackManeur_heavy", "newAttackManeur_");
}

// --- TGameObjectTurretAIModel ---

void TGameObjectTurretAIModel::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectBaseAIModel::Create(name, parent);
  prevBestEnemy_ = CreateChild<TGameObjectFreeLink>("prevBestEnemy", this);
  bestEnemy_ = CreateChild<TGameObjectFreeLink>("bestEnemy", this);
  onTick_ = CreateChild<TonTick>("onTick", this);
  onTick_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onTickFunc(object, data); });
}

// The tick stops first, so no aiming starts on a model being deleted. The turret is reset before
// the base's Delete, while the parent chain still leads to it; the guard keeps a repeated call
// from doing this again.
void TGameObjectTurretAIModel::Delete() {
  if (!IsDeleted()) {
    onTick_->Deactivate();
    TGameItem* item = TurretItem();
    if (auto* turret = dynamic_cast<TurretClass*>(item ? item->GetBRU() : nullptr)) turret->Reset();
  }
  TGameObjectBaseAIModel::Delete();
}

TGameObjectTurretEffect* TGameObjectTurretAIModel::TurretEffect() const {
  return dynamic_cast<TGameObjectTurretEffect*>(Parent());
}

// Climbs from the model to its effect, the effect's list and then the item. Any other nesting
// gives nil, which the callers have to check.
TGameItem* TGameObjectTurretAIModel::TurretItem() const {
  TBaseGameObject* effect = Parent();
  TBaseGameObject* list = effect ? effect->Parent() : nullptr;
  return list ? dynamic_cast<TGameItem*>(list->Parent()) : nullptr;
}

void TGameObjectTurretAIModel::onInitFunc(TEngineObject*, TEngineObject*) {
  onTick_->Activate();
}

void TGameObjectTurretAIModel::onShutdownFunc(TEngineObject*, TEngineObject*) {
  onTick_->Deactivate();
}

TGameObject* TGameObjectTurretAIModel::getSelfObj() {
  TGameItem* item = TurretItem();
  return item ? item->ParentShip() : nullptr;
}

// Measures from the turret's item, not from the ship. A result of 0 can also mean that one side
// has no unit.
float TGameObjectTurretAIModel::getRangeToObj(TBaseGameObject* object) {
  if (reportNoUnit(object)) return 0.0f;
  TGameItem* item = TurretItem();
  if (!item || !item->GetBRU()) {
    ReportError("TGameObjectTurretAIModel.getRangeToObj error: " + GetDebugPath() + " _main.hex=nil", "mhl");
    return 0.0f;
  }
  return static_cast<float>(GetHexRange(item->GetBRU(), GetBRUOf(object)));
}

// Keeps the held target while it is hostile and in reach, even if another comes nearer, so the
// turret doesn't swing between enemies. Otherwise it takes the nearest hostile ship from
// gGameTargetedObjects, or leaves the link nil.
void TGameObjectTurretAIModel::chooseTarget() {
  TGameObjectTurretEffect* effect = TurretEffect();
  TGameItem* item = TurretItem();
  TGameObject* ship = getSelfObj();
  auto* turret = dynamic_cast<TurretClass*>(item ? item->GetBRU() : nullptr);
  if (!effect || !ship || !ship->GetBRU() || !turret) return;
  TBaseGameObject* maxRange = effect->FindChild("maxRange");
  const float reach = maxRange ? maxRange->singleValue() : 0.0f;
  auto hostile = [&](TGameObject* other) {
    return other && other != ship && other->GetBRU() && AttitudeToward(ship, other) < 50 &&
           IsTurretTurget(turret, other->GetBRU());
  };
  auto* held = dynamic_cast<TGameObject*>(bestEnemy_->Target());
  if (held && hostile(held) && GetHexRange(ship->GetBRU(), held->GetBRU()) <= reach) return;
  bestEnemy_->setValue(nullptr);
  if (!gGameTargetedObjects) return;
  float nearest = reach;
  gGameTargetedObjects->ForEachObject([&](TBaseGameObject* object) {
    auto* other = dynamic_cast<TGameObject*>(object);
    if (!other || other->SOClass()->Value() != SOCLASS_SHIP || !hostile(other)) return true;
    const float range = static_cast<float>(GetHexRange(ship->GetBRU(), other->GetBRU()));
    // Starting from reach, this one test both limits the range and finds the nearest. With reach
    // 500 and ships at 450, 300 and 300, the last is chosen, as an equal range replaces the
    // earlier one.
    if (range <= nearest) {
      nearest = range;
      bestEnemy_->setValue(other);
    }
    return true;
  });
}

void TGameObjectTurretAIModel::onTickFunc(TEngineObject*, TEngineObject*) {
  TGameItem* item = TurretItem();
  if (!item || !item->GetBRU() || item->Status()->Value() != 1) return;
  if (gGameIniTable && gGameIniTable->Text("turretsEnabled") == "1") chooseTarget();
  prevBestEnemy_->setValue(bestEnemy_->Target());
  TBaseRenderUnit* target = GetBRUOf(bestEnemy_->Target());
  auto* turret = dynamic_cast<TurretClass*>(item->GetBRU());
  // Nothing is fired here: the turret receives shot() as a callback.
  if (target && turret) turret->SetTarget(target, [this] { shot(); });
}

// Each shot is a full cycle of enable, tick and disable. The target is read from bestEnemy_ at
// this moment, not remembered from the aiming, and CurTarget is cleared before OnDisable, whose
// handlers therefore find it nil.
void TGameObjectTurretAIModel::shot() {
  TGameItem* item = TurretItem();
  TGameObjectTurretEffect* effect = TurretEffect();
  if (!getSelfObj() || !item || !effect) return;
  if (TGameEvent* start = item->Event("onStartUse")) start->Event();
  effect->CurTarget()->setValue(bestEnemy_->Target());
  effect->OnEnable()->Event();
  effect->OnTick()->Event();
  effect->CurTarget()->setValue(nullptr);
  effect->OnDisable()->Event();
  if (TGameEvent* end = item->Event("onEndUse")) end->Event();
}

// The strings are what the scripts' ai[name].engineType is matched with, so renaming a class here
// means changing the scripts too.
void RegisterAiVariantClasses() {
  RegisterGameObjectClass<TGameObjectRegenAIModel>("TGameObjectRegenAIModel");
  RegisterGameObjectClass<TGameObjectCoreAIModel>("TGameObjectCoreAIModel");
  RegisterGameObjectClass<TGameObjectAdvancedAiModel>("TGameObjectAdvancedAiModel");
  RegisterGameObjectClass<THeavyShipAiModel>("THeavyShipAiModel");
  RegisterGameObjectClass<TGameObjectTurretAIModel>("TGameObjectTurretAIModel", false);
}
