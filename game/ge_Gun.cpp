/*
 * Turns an enabled weapon effect into projectiles. A tick checks the owning item's charge and
 * reload, takes the charge and raises a shot or launch event once per barrel; the handler then
 * builds projectiles from the descriptions under "shots". Guns take pooled bullets or rockets and
 * load damage copies into them, while launchers create an object by class name and copy the whole
 * description over it. Barrel, target and delay reach the handlers through links and fields, so
 * these must be set before the event is raised. A projectile's own created event comes last, once
 * its target or gun, spawner and damage are in place.
 */
#include "game/ge_Gun.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "core/ge_objManager.h"
#include "game/ge_AIVariants.h"
#include "game/ge_Bullet.h"
#include "game/ge_Damage.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Trigger.h"
#include "models/CM_GameOps.h"
#include "platform/PL_Random.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_UnitComponents.h"

namespace {

// Passed to FindOrCreateManager with a class name. Damage copies use the class name of their
// source, so each kind of damage has its own manager of this size.
constexpr int32_t kShotDamagePoolSize = 150;
constexpr int32_t kBulletPoolSize = 100;
constexpr int32_t kRocketPoolSize = 50;

// Null also when the link is not installed, so callers check their own ship for null before
// comparing the two; otherwise two nulls would match.
TGameObject* playerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

void countStatistic(const std::string& counter) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic")) gGameLinks.CountStatistic(counter, 1);
}

// The effect sits in a list and the list sits in the item, hence two steps up. Null when the
// effect has no parent or the second step is not an item.
TGameItem* itemOf(const TGameObjectEffect* effect) {
  return effect->Parent() ? dynamic_cast<TGameItem*>(effect->Parent()->Parent()) : nullptr;
}

template <typename Visit>
void forEachChild(TBaseGameObject* list, const Visit& visit) {
  // A missing list counts as empty, so callers can pass the result of a failed lookup.
  if (!list) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child)) visit(child);
}

// Adds to the current value without limiting it here. The ship must have a "temperature"
// statistic, since Param is fatal without it.
void addTemperature(TGameObject* ship, float delta) {
  TGameObjectCurSubParam* temperature = ship->Param("temperature")->Cur();
  temperature->setValue(temperature->Value() + delta);
}

void scaleDamage(IDamageEffect* damage, float factor) {
  damage->SetDamage(damage->GetDamage() * factor);
  damage->SetShieldDamage(damage->GetShieldDamage() * factor);
  damage->SetArmorDamage(damage->GetArmorDamage() * factor);
}

// The aim point of the target for the barrel; false without the target's unit.
bool aimPoint(TEngineObject* target, TBaseRenderUnit* barrel, D3DVECTOR& point) {
  TBaseRenderUnit* targetUnit = GetBRUOf(target);
  if (!targetUnit) return false;
  // Each step towards the target's own aim point may be unavailable; the pointers start as null so
  // that a gap anywhere ends in the fallback below.
  IGameInterface* game = nullptr;
  targetUnit->GetGameInterface(game);
  ITargetOps* ops = nullptr;
  if (game) game->GetTargetOps(ops);
  IRenderUnitTransform* aim = nullptr;
  if (ops) ops->GetAimPoint(barrel, aim);
  // With no special aim point the shot goes for the unit's position, which still counts as
  // success.
  if (!aim) {
    targetUnit->GetPosition(point);
    return true;
  }
  D3DMATRIX world{};
  aim->GetWorldMatrix(world);
  // The fourth row of a Direct3D world matrix holds the translation, so this is the aim point's
  // position in world space.
  point = D3DVECTOR{world._41, world._42, world._43};
  return true;
}

// Does nothing when the helper or its unit is missing. The identity transform is applied after the
// new position is set.
void placeHelper(TGameDinamicTrigger* helper, const D3DVECTOR& point) {
  TBaseRenderUnit* unit = helper ? helper->GetBRU() : nullptr;
  if (!unit) return;
  unit->SetPosition(point);
  unit->SmartTransform(&IdentityMatrix);
}

}  // namespace

int32_t RoundCharge(float value) {
  return static_cast<int32_t>(std::nearbyint(value));
}

// Reads the handle as text from the script table "fx" and converts it. Quoting the name keeps
// special characters in it from breaking the Lua expression; the context goes to the conversion
// for its error message.
int32_t FXHandleOf(const std::string& name, const std::string& context) {
  return zks2i(script_GetString("fx[" + LuaQuote(name) + "].hex"), context);
}

// Handles are matched as text, in the form HandleText gives. Released templates are passed over
// even when the handle fits, and a miss is reported before null is returned, so callers must
// expect null.
TBaseRenderUnit* FXTemplateFromHandle(int32_t handle, const std::string& context) {
  const std::string text = std::to_string(handle);
  for (TBaseRenderUnit* fxTemplate : gFXTemplates)
    if (fxTemplate && HandleText(fxTemplate) == text && !fxTemplate->IsReleased()) return fxTemplate;
  ReportError(context + ": no effect template with handle " + text, "mhl");
  return nullptr;
}

// --- TGameObjectShotEffect ---

void TGameObjectShotEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameObjectShotEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameObjectShotEffect::makeChildren() {
  spacemodel2player_ = CreateChild<TGameObjectStringParam>("spacemodel2player", this);
  spacemodel_ = CreateChild<TGameObjectStringParam>("spacemodel", this);
  mainFx_ = CreateChild<TGameObjectStringParam>("mainFx", this);
  endFx_ = CreateChild<TGameObjectStringParam>("endFx", this);
  shieldFx_ = CreateChild<TGameObjectStringParam>("shieldFx", this);
  startFx_ = CreateChild<TGameObjectStringParam>("startFx", this);
  defectFx_ = CreateChild<TGameObjectStringParam>("defectFx", this);
  mainFxLink_ = CreateChild<TGameObjectIntParam>("mainFxLink", this);
  endFxLink_ = CreateChild<TGameObjectIntParam>("endFxLink", this);
  startFxLink_ = CreateChild<TGameObjectIntParam>("startFxLink", this);
  shieldFxLink_ = CreateChild<TGameObjectIntParam>("shieldFxLink", this);
  defectFxLink_ = CreateChild<TGameObjectIntParam>("defectFxLink", this);
  lifetime_ = CreateChild<TGameObjectSubParam>("lifetime", this);
  effects_ = CreateChild<TBaseGameObjectList>("effects", this);
  helperId_ = CreateChild<TGameObjectStringParam>("helperId", this);
  targetHelper_ = CreateChild<TGameDinamicTrigger>("targetHelper", this);
  // The helper gives fixed-point shots something to aim at: onShotFunc moves it to the aim point
  // and hands it over as the target. Without an engine no unit is attached here.
  if (gEngine) targetHelper_->SetBRUHex(gEngine->AddHelper("targethelper", D3DVECTOR{0.0f, 0.0f, 0.0f}));
  shotMinDelay_ = CreateChild<TGameObjectSubParam>("shotMinDelay", this);
  shotMaxDelay_ = CreateChild<TGameObjectSubParam>("shotMaxDelay", this);
  bulletType_ = CreateChild<TGameObjectStringParam>("bulletType", this);
}

// Turns effect names into handles once, so that createBullet only copies numbers. It has to run
// before the first shot, or the projectiles get whatever the link fields held before.
void TGameObjectShotEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  auto resolve = [this](TGameObjectStringParam* name, TGameObjectIntParam* link) {
    link->setValue(FXHandleOf(name->Value(), "TGameObjectShotEffect.onCreatedFunc error: (" + GetDebugPath() +
                                                 ") визуального эффекта " + name->Value() + " не существует"));
  };
  resolve(mainFx_, mainFxLink_);
  resolve(endFx_, endFxLink_);
  resolve(startFx_, startFxLink_);
  // The defect and shield effects are optional: an empty name skips the lookup and leaves the link
  // as it was. The three effects above are looked up even when their name is empty.
  if (!defectFx_->Value().empty()) resolve(defectFx_, defectFxLink_);
  if (!shieldFx_->Value().empty()) resolve(shieldFx_, shieldFxLink_);
  // This only reports. loadDamage still goes through the whole list and copies each damage effect
  // it finds.
  if (effects_->GetChildCount() > 1)
    ReportError("TGameObjectShotEffect.onCreatedFunc error: в пульке " + GetDebugPath() +
                    " обнаружено два эффекта повреждения ...нахрена такое надо ?! такое делать НЕЛЬЗЯ!",
                "mhl");
}

// Decides the aiming in onShotFunc: bullets use the aim point, while other projectiles may follow
// the ship's "rocketTarget".
bool TGameObjectShotEffect::FiresBullets() const {
  return bulletType_->Value() == "TGameObjectBullet";
}

// Takes a projectile from the pool of its class and fills in what bullets and rockets share.
// Target, gun, spawner, damage and the bullet's main effect are left to onShotFunc. Returns null
// after reporting when no usable projectile results.
TBaseGameSceneObject* TGameObjectShotEffect::createBullet() {
  const std::string& className = bulletType_->Value();
  TBaseGameSceneObject* projectile = nullptr;
  if (className == "TGameObjectBullet" && goman) {
    projectile = dynamic_cast<TBaseGameSceneObject*>(
        goman->FindOrCreateManager("TGameObjectBullet", kBulletPoolSize)->getObject());
    // Bullets are set up without a parent, whereas rockets below join the game object list.
    if (projectile) projectile->InitCached("bullet_", nullptr);
  } else if (className == "TGameObjectRocket" && goman && gClassManager->IsRegistered(className)) {
    projectile = dynamic_cast<TBaseGameSceneObject*>(
        goman->FindOrCreateManager("TGameObjectRocket", kRocketPoolSize)->getObject());
    if (projectile) projectile->InitCached("bullet_", gGameObjects);
  }
  // Casting null gives null, so this one test covers an unknown class name, a missing object
  // manager, an unregistered rocket class and a pool that yields nothing suitable.
  auto* shot = dynamic_cast<IGameShotObject*>(projectile);
  if (!shot) {
    ReportError("TGameObjectShotEffect.createBullet error: " + GetDebugPath() + " элемент класса " + className +
                    " не может использоваться, как пуля",
                "mhl");
    return nullptr;
  }
  projectile->AppendHexToName();
  shot->SetShieldFxLink(shieldFxLink_->Value());
  shot->SetDefectFxLink(defectFxLink_->Value());
  shot->SetStartFxLink(startFxLink_->Value());
  shot->SetHelperId(helperId_->Value());
  shot->SetLifetime(lifetime_->Value());
  return projectile;
}

// --- TGameObjectGunEffect ---

void TGameObjectGunEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameObjectGunEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameObjectGunEffect::makeChildren() {
  // Runs from CreateCached as well, so a reused effect does not start with the barrel delay of its
  // previous use.
  barrelDelay_ = 0.0f;
  onShot_ = CreateChild<TGameEvent>("onShot", Events());
  onShot_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onShotFunc(object, data); });
  shots_ = CreateChild<TBaseGameObjectList>("shots", this);
  curTarget_ = CreateChild<TGameObjectFreeLink>("curTarget", this);
  CreateChild<TGameObjectSubParam>("temperatureBurst", this);
  curHex_ = CreateChild<TGameObjectFreeLink>("curHex", this);
  twoBarrelDelay_ = CreateChild<TGameObjectSubParam>("twoBarrelDelay", this);
  oneBarrelDelay_ = CreateChild<TGameObjectSubParam>("oneBarrelDelay", this);
  OnTick()->SetFetchAhead(&fetchItemTicked, this);
}

// The target is stored before the tick is raised, because onShotFunc gives up without one. Raising
// the tick here lets a loaded gun fire on being enabled.
void TGameObjectGunEffect::onEnableFunc(TEngineObject* object, TEngineObject* target) {
  TGameObjectEffect::onEnableFunc(object, target);
  curTarget_->setValue(target);
  OnTick()->Event();
}

void TGameObjectGunEffect::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onDisableFunc(object, data);
  // With the target cleared, a shot event that still arrives produces no projectile.
  curTarget_->setValue(nullptr);
}

// Fires once when the effect is active, the rounded charge is not zero and reloading is complete.
// Charge is taken and reloading restarted before the shot, so they are spent even if onShotFunc
// then finds no target or aim point.
void TGameObjectGunEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  if (!active_) return;
  TGameItem* item = itemOf(this);
  if (!item) return;
  TGameObjectParam* charge = item->Charge();
  const float c = charge->CurValue();
  if (RoundCharge(c) == 0) return;
  TGameObjectParam* reloading = item->Reloading();
  // An exact comparison of floats: the gun is ready only when the current value equals the
  // maximum, not when it is merely close.
  if (reloading->CurValue() != reloading->MaxValue()) return;
  // The charge's speed is the change per shot, so it is negative for a gun that uses up rounds: a
  // charge of 10 with speed -1 becomes 9. Rounding keeps the stored charge whole.
  charge->Cur()->setValue(static_cast<float>(RoundCharge(c + charge->Speed()->Value())));
  reloading->Cur()->setValue(0.0f);
  barrelDelay_ = oneBarrelDelay_->Value();
  // onShotFunc reads curHex_ and barrelDelay_, so both are set before each event.
  curHex_->setValue(item->GetBRU());
  onShot_->Event();
  // A second barrel fires in the same tick with its own delay. Charge and reloading were settled
  // above, so both barrels together cost one change of charge.
  if (TBaseRenderUnit* second = item->Hex2()) {
    barrelDelay_ = twoBarrelDelay_->Value();
    curHex_->setValue(second);
    onShot_->Event();
  }
}

// Copies the description's damage effects into the projectile, so that scaling changes the copy
// and never the description. Without a ship the copies keep their plain values and get no
// initiator here.
void TGameObjectGunEffect::loadDamage(TGameObjectShotEffect* shot, TBaseGameSceneObject* projectile, TGameObject* ship,
                                      TGameItem* item) {
  TGameObject* player = playerShip();
  forEachChild(shot->ShotEffects(), [&](TBaseGameObject* description) {
    auto* source = dynamic_cast<TDamageEffect*>(description);
    if (!source || !goman) return;
    // The copy keeps the description's kind: scripts name the kind by class.
    auto* copy =
        dynamic_cast<TDamageEffect*>(goman->FindOrCreateManager(source->ClassName(), kShotDamagePoolSize)->getObject());
    if (!copy) return;
    copy->InitCached("dmg_", projectile->Effects());
    source->CopyTo(copy);
    copy->AppendHexToName();
    if (ship) {
      copy->Initiator()->setValue(ship->Name());
      copy->InitiatorLink()->setValue(ship);
      // "damagefactor" is a percentage: at 150 a damage of 20 becomes 30, and shield and armour
      // damage grow alike.
      scaleDamage(copy, ship->Cur("damagefactor") * 0.01f);
      // Firing heats the ship once for each copied damage effect. The heat is not scaled by
      // "damagefactor".
      addTemperature(ship, copy->GetTemperatureSelf());
    }
    // Only primary weapons (bullet type 2) of the player's ship reach the regime, which receives
    // the copy after scaling.
    if (item && item->BulletType()->Value() == 2 && ship && ship == player &&
        GameLinkInstalled(gGameLinks.PlayerShipRegime, "PlayerShipRegime"))
      if (IPlayerShipRegime* regime = gGameLinks.PlayerShipRegime()) regime->OnShot(copy);
  });
}

// Builds one projectile per shot description for the barrel in curHex_. Nothing happens unless
// both barrel and target are still there.
void TGameObjectGunEffect::onShotFunc(TEngineObject*, TEngineObject*) {
  auto* barrel = dynamic_cast<TBaseRenderUnit*>(curHex_->Target());
  TEngineObject* target = curTarget_->Target();
  if (!barrel || !target) return;
  TGameItem* item = itemOf(this);
  TGameObject* ship = item ? item->ParentShip() : nullptr;
  TGameObject* player = playerShip();
  // A ship is found only through the item, so item is not null inside this block.
  if (ship && ship == player) {
    countStatistic("shotCounter");
    countStatistic(item->BulletType()->Value() == 2 ? "primaryShotCounter" : "secondaryShotCounter");
  }
  int32_t count = 0;
  forEachChild(shots_, [&](TBaseGameObject* child) {
    auto* shot = dynamic_cast<TGameObjectShotEffect*>(child);
    if (!shot) return;
    // Counted before the early returns below, so the check at the end sees the number of
    // descriptions, not of projectiles actually fired.
    ++count;
    TEngineObject* rocketTarget = nullptr;
    // A projectile that is not a bullet follows the ship's "rocketTarget" if one is set. Otherwise
    // it is aimed at a point, as a bullet is.
    if (!shot->FiresBullets() && ship)
      if (auto* link = dynamic_cast<TGameObjectFreeLink*>(ship->FindChild("rocketTarget")))
        rocketTarget = link->Target();
    // A target without a unit gives no aim point: no projectile this time.
    D3DVECTOR aim{};
    bool aimed = rocketTarget == nullptr;
    // Done before createBullet, so that no projectile is taken from the pool and then left unused.
    if (aimed && !aimPoint(target, barrel, aim)) return;
    TBaseGameSceneObject* projectile = shot->createBullet();
    if (!projectile) return;
    auto* shotObject = dynamic_cast<IGameShotObject*>(projectile);
    projectile->Spawner()->setValue(ship);
    shotObject->SetGun(barrel);
    if (auto* bullet = dynamic_cast<TGameObjectBullet*>(projectile)) {
      if (player && target == player) countStatistic("targetedBullets");
      bullet->MainFxLink()->setValue(shot->MainFxLink()->Value());
      const float spread = shot->ShotMaxDelay()->Value() - shot->ShotMinDelay()->Value();
      // Random takes a whole number, so the spread is counted in steps of 1/100000 and divided
      // back afterwards. With delays of 0.1 and 0.3 the spread is 0.2, or 20000 steps; a draw of
      // 5000 adds 0.05, giving 0.15 plus the barrel delay. Rounding removes the small float error
      // in the product.
      const int32_t steps = static_cast<int32_t>(std::nearbyint(spread * 100000.0f));
      bullet->SpawnDelay()->setValue(shot->ShotMinDelay()->Value() + barrelDelay_ +
                                     static_cast<float>(Random(steps)) / 100000.0f);
    } else {
      // The model names are matched by child name, so a projectile that lacks one of these
      // children is simply left without it.
      for (const char* model : {"spacemodel", "spacemodel2player"}) {
        auto* into = dynamic_cast<TGameObjectStringParam*>(projectile->FindChild(model));
        auto* from = dynamic_cast<TGameObjectStringParam*>(shot->FindChild(model));
        if (into && from) into->setValue(from->Value());
      }
    }
    if (aimed) {
      // The helper belongs to the shot description, not to the projectile, so every aimed shot
      // from this description moves the same helper.
      shotObject->SetTarget(shot->TargetHelper());
      placeHelper(shot->TargetHelper(), aim);
    } else {
      shotObject->SetTarget(rocketTarget);
    }
    // The damage must be loaded before the created event, so that the projectile's handler finds
    // its effects in place.
    loadDamage(shot, projectile, ship, item);
    projectile->OnCreated()->Event();
  });
  // Reported after the loop, when the extra projectiles have already been fired.
  if (count > 1)
    ReportError("TGameObjectGunEffect.onShotFunc error: " + (item ? item->GetDebugPath() : GetDebugPath()) +
                    " - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в этой пушке прописано " +
                    std::to_string(count) + " пулек за выстрел)",
                "mhl");
}

// --- TGameObjectTurretEffect ---

void TGameObjectTurretEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectGunEffect::Create(name, parent);
  makeChildren();
}

void TGameObjectTurretEffect::CreateCached() {
  TGameObjectGunEffect::CreateCached();
  makeChildren();
}

void TGameObjectTurretEffect::makeChildren() {
  ai_ = CreateChild<TGameObjectTurretAIModel>("ai", this);
  maxRange_ = CreateChild<TGameObjectSubParam>("maxRange", this);
}

// Starts the AI model through its "onInit" event, looked for under "events" first and then
// directly below the model.
void TGameObjectTurretEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  TBaseGameObject* events = ai_ ? ai_->FindChild("events") : nullptr;
  auto* onInit = dynamic_cast<TGameEvent*>(events ? events->FindChild("onInit") : nullptr);
  if (!onInit && ai_) onInit = dynamic_cast<TGameEvent*>(ai_->FindChild("onInit"));
  if (onInit) onInit->Event();
  // The range is copied once, here; a later change of the item's range does not reach the turret
  // through this code.
  if (TGameItem* item = itemOf(this)) maxRange_->setValue(item->Range()->Value());
}

// --- TGameObjectLaunchEffect ---

void TGameObjectLaunchEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameObjectLaunchEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameObjectLaunchEffect::makeChildren() {
  endFx_ = CreateChild<TGameObjectStringParam>("endFx", this);
  startFx_ = CreateChild<TGameObjectStringParam>("startFx", this);
  endFxLink_ = CreateChild<TGameObjectIntParam>("endFxLink", this);
  startFxLink_ = CreateChild<TGameObjectIntParam>("startFxLink", this);
  CreateChild<TGameObjectSubParam>("lifetime", this);
  CreateChild<TGameObjectStringParam>("helperId", this);
  CreateChild<TBaseGameObjectList>("effects", this);
  CreateChild<TGameObjectStringParam>("spacemodel", this);
}

// Unlike a shot effect, a launch effect has no optional names here: both are looked up even if
// empty.
void TGameObjectLaunchEffect::onCreatedFunc(TEngineObject*, TEngineObject*) {
  auto resolve = [this](TGameObjectStringParam* name, TGameObjectIntParam* link) {
    link->setValue(FXHandleOf(name->Value(), "TGameObjectLaunchEffect.onCreatedFunc error: (" + GetDebugPath() +
                                                 ") визуального эффекта " + name->Value() + " не существует"));
  };
  resolve(endFx_, endFxLink_);
  resolve(startFx_, startFxLink_);
}

// --- TGameObjectLauncherEffect ---

void TGameObjectLauncherEffect::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectEffect::Create(name, parent);
  makeChildren();
}

void TGameObjectLauncherEffect::CreateCached() {
  TGameObjectEffect::CreateCached();
  makeChildren();
}

void TGameObjectLauncherEffect::makeChildren() {
  onLaunch_ = CreateChild<TGameEvent>("onLaunch", Events());
  onLaunch_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onLaunchFunc(object, data); });
  shots_ = CreateChild<TBaseGameObjectList>("shots", this);
  curHex_ = CreateChild<TGameObjectFreeLink>("curHex", this);
  OnTick()->SetFetchAhead(&fetchItemTicked, this);
}

void TGameObjectLauncherEffect::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObjectEffect::onEnableFunc(object, data);
  OnTick()->Event();
}

void TGameObjectLauncherEffect::onTickFunc(TEngineObject*, TEngineObject*) {
  TGameItem* item = itemOf(this);
  // The launcher depends on the item being in use, where a gun depends on its active flag. No
  // target is needed either.
  if (!item || item->Used()->Value() != 1) return;
  TGameObjectParam* charge = item->Charge();
  const float c = charge->CurValue();
  if (RoundCharge(c) == 0) return;
  TGameObjectParam* reloading = item->Reloading();
  if (reloading->CurValue() != reloading->MaxValue()) return;
  charge->Cur()->setValue(static_cast<float>(RoundCharge(c + charge->Speed()->Value())));
  reloading->Cur()->setValue(0.0f);
  curHex_->setValue(item->GetBRU());
  onLaunch_->Event();
  // Use ends only after the launch event, and only when a launch was attempted; the early returns
  // above leave the item in use.
  item->Event("onEndUse")->Event();
}

// Creates each projectile by the class name in its description rather than from the pools used by
// guns. A description without "bulletType", or a class that cannot be created, is skipped and the
// rest go on.
void TGameObjectLauncherEffect::onLaunchFunc(TEngineObject*, TEngineObject*) {
  auto* barrel = dynamic_cast<TBaseRenderUnit*>(curHex_->Target());
  if (!barrel) return;
  auto* item = dynamic_cast<TGameItem*>(getParentByClass(typeid(TGameItem)));
  TGameObject* ship = item ? item->ParentShip() : nullptr;
  forEachChild(shots_, [&](TBaseGameObject* description) {
    TBaseGameObject* bulletType = description->GetObj("bulletType");
    if (!bulletType) return;
    TBaseGameObject* made = CreateGameObject(bulletType->stringValue(), "bullet_", gGameObjects);
    if (!made) return;
    // The damage effects come along with this copy, so loadDamage is not needed; the loop below
    // adjusts them in place on the new object.
    description->CopyTo(made);
    made->AppendHexToName();
    auto* projectile = dynamic_cast<TBaseGameSceneObject*>(made);
    if (projectile) projectile->Spawner()->setValue(ship);
    if (auto* shot = dynamic_cast<IGameShotObject*>(made)) shot->SetGun(barrel);
    if (projectile && ship)
      forEachChild(projectile->Effects(), [&](TBaseGameObject* child) {
        auto* effect = dynamic_cast<TGameObjectEffect*>(child);
        if (effect) {
          effect->Initiator()->setValue(ship->Name());
          effect->InitiatorLink()->setValue(ship);
        }
        // The checks on a child are independent: an effect without damage still gets its
        // initiator, and heat is added for whichever child has "temperatureSelf". As with guns,
        // 150 percent turns 20 damage into 30 and leaves the heat unscaled.
        if (auto* damage = dynamic_cast<IDamageEffect*>(child)) scaleDamage(damage, ship->Cur("damagefactor") * 0.01f);
        if (TBaseGameObject* heat = child->FindChild("temperatureSelf"))
          addTemperature(ship, zks2f(heat->stringValue(), "TGameObjectLauncherEffect " + child->GetDebugPath()));
      });
    if (projectile) projectile->OnCreated()->Event();
  });
}

// Ties each class to the name under which it can be created, so the strings must match the names
// used in data and scripts.
void RegisterGunClasses() {
  RegisterGameObjectClass<TGameObjectGunEffect>("TGameObjectGunEffect");
  RegisterGameObjectClass<TGameObjectShotEffect>("TGameObjectShotEffect");
  RegisterGameObjectClass<TGameObjectTurretEffect>("TGameObjectTurretEffect");
  RegisterGameObjectClass<TGameObjectLaunchEffect>("TGameObjectLaunchEffect");
  RegisterGameObjectClass<TGameObjectLauncherEffect>("TGameObjectLauncherEffect");
}
