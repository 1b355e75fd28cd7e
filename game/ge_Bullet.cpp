/*
 * Carries one gun shot from its start delay to its impact. Ticks add up the delay, then
 * SpawnBullet creates the effect unit that flies and switches collision events on; a hit on
 * anything but the shooter passes damage to a ship, shows the marks and ends the bullet. The
 * pointer flying_ ties the object to that unit: Message ends the bullet when the unit disappears,
 * and Delete drops the tie when the bullet ends first. Because bullets can be pooled, the children
 * are built once and their values are reset on deletion.
 */
#include "game/ge_Bullet.h"

#include "core/Logs.h"
#include "core/TypeCast.h"
#include "core/ge_linker.h"
#include "fx/FX_Base.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Burst.h"
#include "fx/FX_Config.h"
#include "fx/FX_Templates.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_Shield.h"
#include "models/CM_Ship.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_FXDescr.h"
#include "render/RE_UnitComponents.h"

namespace {

TGameObject* playerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

// Without the installed link the count is dropped, just as playerShip then answers nullptr.
void countStatistic(const std::string& counter, int delta) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic")) gGameLinks.CountStatistic(counter, delta);
}

// Large targets only show hull defects.
constexpr double kDefectRadius = 100.0;
// A shield at or below this share of its maximum lets shots through to the hull.
constexpr float kShieldDownShare = 0.05f;

}  // namespace

void TGameObjectBullet::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  makeChildren();
}

void TGameObjectBullet::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  makeChildren();
}

void TGameObjectBullet::makeChildren() {
  flying_ = nullptr;
  mainFx_ = CreateChild<TGameObjectStringParam>("mainFx", this);
  startFxLink_ = CreateChild<TGameObjectIntParam>("startFxLink", this);
  mainFxLink_ = CreateChild<TGameObjectIntParam>("mainFxLink", this);
  shieldFxLink_ = CreateChild<TGameObjectIntParam>("shieldFxLink", this);
  defectFxLink_ = CreateChild<TGameObjectIntParam>("defectFxLink", this);
  gunId_ = CreateChild<TGameObjectFreeLink>("gunId", this);
  curTarget_ = CreateChild<TGameObjectFreeLink>("curTarget", this);
  helperId_ = CreateChild<TGameObjectStringParam>("helperId", this);
  lifetime_ = CreateChild<TGameObjectSubParam>("lifetime", this);
  onTick_ = CreateChild<TonTick>("onTick", Events());
  onTick_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onTickFunc(object, data); });
  onTick_->EventObjLink()->setValue(this);
  spawnDelay_ = CreateChild<TGameObjectSubParam>("spawnDelay", this);
  curDelay_ = CreateChild<TGameObjectSubParam>("curDelay", this);
}

// Only this path marks the bullet as counted, so Delete takes one off the counter just for bullets
// that were added here.
void TGameObjectBullet::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::InitCached(name, parent);
  onTick_->EventObjLink()->setValue(this);
  counted_ = true;
  countStatistic("gameBulletCounter", 1);
}

// Resets values and keeps the child objects, because a pooled bullet uses the same children for
// its next shot.
void TGameObjectBullet::clearChildren() {
  mainFx_->setValue("");
  for (TGameObjectIntParam* link : {startFxLink_, mainFxLink_, shieldFxLink_, defectFxLink_}) link->setValue(0);
  gunId_->setValue(nullptr);
  curTarget_->setValue(nullptr);
  helperId_->setValue("");
  for (TGameObjectSubParam* value : {lifetime_, spawnDelay_, curDelay_}) value->setValue(0.0f);
}

// The bookkeeping runs only while the bullet is not yet deleted, and counted_ is cleared before
// counting down, so one bullet cannot lower the counter twice. The effect unit is let go here, not
// destroyed.
void TGameObjectBullet::Delete() {
  if (!IsDeleted()) {
    if (counted_) {
      counted_ = false;
      countStatistic("gameBulletCounter", -1);
    }
    OnCollision()->Deactivate();
    if (flying_) {
      UnlinkSubscriber(flying_);
      flying_ = nullptr;
    }
    if (PoolSlot()) {
      onTick_->Deactivate();
      clearChildren();
    }
  }
  TBaseGameSceneObject::Delete();
}

void TGameObjectBullet::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Decided before the base class handles the message, so the answer does not depend on what that
  // call does to flying_.
  const bool effectGone = msg == EM_SENDER_IS_NO_LONGER_EXISTS && flying_ && sender && sender->GetSelf() == flying_;
  TBaseGameSceneObject::Message(sender, msg, param);
  if (!effectGone) return;
  // Cleared first so that Delete does not try to unsubscribe from a unit that is already going
  // away.
  flying_ = nullptr;
  if (!IsDeleted()) Delete();
}

TBaseRenderUnit* TGameObjectBullet::GetGun() {
  return dynamic_cast<TBaseRenderUnit*>(gunId_->Target());
}

void TGameObjectBullet::SetGun(TBaseRenderUnit* gun) {
  gunId_->setValue(gun);
}

// Even a zero delay waits for the first tick, which leaves time to set gun, target and effect
// handles after creation.
void TGameObjectBullet::onCreatedFunc(TEngineObject*, TEngineObject*) {
  onTick_->Activate();
}

void TGameObjectBullet::onTickFunc(TEngineObject*, TEngineObject* data) {
  auto* ticked = CastByType<tTickedObjects>(data);
  // The factor 0.001 turns the tick's milliseconds into seconds. With a spawnDelay of 0.05 and
  // ticks of 20 ms, curDelay goes 0.02, 0.04, 0.06, and the third tick spawns the bullet. An event
  // without tick data adds nothing.
  curDelay_->setValue(curDelay_->Value() + (ticked ? ticked->Dt() : 0.0f) * 0.001f);
  if (curDelay_->Value() >= spawnDelay_->Value()) SpawnBullet();
}

void TGameObjectBullet::SpawnBullet() {
  if (IsDeleted()) return;
  // Stopping the tick keeps this error from being reported again on every tick. The object itself
  // stays, whereas a lost shooter or an unresolved template deletes it.
  if (mainFxLink_->Value() == 0) {
    onTick_->Deactivate();
    ReportError("TGameObjectBullet.SpawnBullet error: mainFxLink=0 " + GetDebugPath(), "mhl");
    return;
  }
  if (!Spawner()->Target()) {
    Delete();
    return;
  }
  const std::string context = "TGameObjectBullet.SpawnBullet " + GetDebugPath();
  TBaseRenderUnit* mainTemplate = FXTemplateFromHandle(mainFxLink_->Value(), context);
  if (!mainTemplate) {
    Delete();
    return;
  }
  TBaseRenderUnit* gun = GetGun();
  TBaseRenderUnit* targetUnit = GetBRUOf(curTarget_->Target());
  FXConfigBulletClass* config = gFXConfigurator.GetBulletConfig();
  TBaseRenderUnit* unit = mainTemplate->SpawnEffect2(config->SetData(gun, helperId_->Value(), targetUnit));
  if (unit) {
    // The spawned unit becomes this object's own unit, which the defect and the shield flash later
    // read through GetBRU. Message compares against flying_ to notice its end.
    SetBRUHex(unit);
    flying_ = unit;
  }
  if (!PoorFx() && startFxLink_->Value() != 0 && gun) spawnMuzzle(gun, targetUnit);
  // The delay has done its work; a tick left running would spawn another effect each time. If no
  // unit came out of the template, the bullet ends here, after the muzzle effect has been shown.
  onTick_->Deactivate();
  if (!flying_) {
    Delete();
    return;
  }
  OnCollision()->Activate();
}

void TGameObjectBullet::spawnMuzzle(TBaseRenderUnit* gun, TBaseRenderUnit* targetUnit) {
  TBaseRenderUnit* muzzle =
      FXTemplateFromHandle(startFxLink_->Value(), "TGameObjectBullet.SpawnBullet " + GetDebugPath());
  if (!muzzle) return;
  // A burst gets a configuration holding the gun and its helper. Other templates go through
  // FXSpawn, which takes its arguments as text, hence the handles converted to text.
  if (dynamic_cast<FXBurstClass*>(muzzle)) {
    FXConfigBurstDynamicPosClass* config = gFXConfigurator.GetBurstDynamicPosConfig();
    muzzle->SpawnEffect2(config->SetDataDynamicPos(gun, helperId_->Value()));
    return;
  }
  FXSpawn({"", HandleText(muzzle), HandleText(gun), helperId_->Value(), HandleText(targetUnit)});
}

void TGameObjectBullet::onCollisionFunc(TEngineObject*, TEngineObject* hitObject) {
  if (IsDeleted()) return;
  // A shot that touches its own shooter is ignored and flies on, since Delete is not reached.
  if (hitObject && hitObject == Spawner()->Target()) return;
  auto* hit = dynamic_cast<TBaseGameObject*>(hitObject);
  // Both flags stay set for anything that is not a ship; for a ship exactly one of them is cleared
  // below.
  bool hullHit = true;
  bool shieldHit = true;
  auto* ship = dynamic_cast<TGameObject*>(hitObject);
  if (ship && ship->SOClass()->Value() == SOCLASS_SHIP) {
    TGameObjectParam* shield = ship->Param("shield");
    // With a shield maximum of 1000 the limit is 50: at 40 left the shot marks the hull, at 60 it
    // lights the shield. A ship whose maximum and current shield are both 0 counts as a hull hit.
    if (shield->Max()->Value() * kShieldDownShare >= shield->Cur()->Value())
      shieldHit = false;
    else
      hullHit = false;
    TGameObject* player = playerShip();
    // Only hits by the player's ship on ships are counted. An attitude of exactly 50 still counts
    // as an enemy hit.
    if (player && Spawner()->Target() == player) {
      countStatistic("primaryDamageCounter", 1);
      countStatistic(
          PlayerAttitudeToward(player, ship) > 50 ? "primaryDamageFriendCounter" : "primaryDamageEnemyCounter", 1);
    }
    // The damage effects are gathered first because SetParent moves them out of the list being
    // walked.
    std::vector<TDamageEffect*> damages;
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    Effects()->IterStart(cursor);
    while (Effects()->IterNext(cursor, child))
      if (auto* damage = dynamic_cast<TDamageEffect*>(child)) damages.push_back(damage);
    for (TDamageEffect* damage : damages) {
      // The effect changes owner before its enable event fires, so it works from the ship's
      // effects and no longer belongs to the bullet that is deleted below.
      damage->SetParent(ship->Effects());
      TGameObjectEffect::FireWith(damage->OnEnable(), ship);
    }
  }
  TBaseRenderUnit* hitUnit = GetBRUOf(hitObject);
  if (hullHit && defectFxLink_->Value() != 0 && hitUnit && hitUnit->GetRadius() > kDefectRadius)
    spawnDefect(hit, hitUnit);
  if (shieldHit && hitUnit) spawnShieldFlash(hitUnit);
  Delete();
}

// The defect is placed from the collision record of the bullet's own unit, so this must run before
// the bullet is deleted. Without a record the error is reported and no defect appears.
void TGameObjectBullet::spawnDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit) {
  TBaseRenderUnit* own = GetBRU();
  IBRUCollisionInfo* info = ProjectileCollisionInfo(own);
  if (!info) {
    ReportError("QueryInterface(IID_IBRUCollisionInfo, fCi): " + (own ? own->GetDebugName() : std::string("nil")),
                "mhl");
    return;
  }
  TBaseRenderUnit* defect =
      FXTemplateFromHandle(defectFxLink_->Value(), "TGameObjectBullet.onCollisionFunc " + GetDebugPath());
  if (!defect) return;
  // An object without a mesh description shows its defect at the plain size.
  float size = 1.0f;
  auto* meshed = dynamic_cast<IGameMeshedObject*>(hit);
  if (TGameMesh* mesh = meshed ? meshed->GetMeshObject() : nullptr) size = mesh->DefectSizeMultiplier()->Value();
  FXConfigDefectClass* config = gFXConfigurator.GetDefectConfig();
  defect->SpawnEffect2(config->SetData(hitUnit, info, size));
}

// Units that are not ships leave at once, which is why the caller may ask for a flash on any unit
// hit. A ship without a shield or shield effect shows none either.
void TGameObjectBullet::spawnShieldFlash(TBaseRenderUnit* hitUnit) {
  if (!dynamic_cast<ShipClass*>(hitUnit)) return;
  IGameInterface* game = nullptr;
  hitUnit->GetGameInterface(game);
  IEllipsoidShield* shield = nullptr;
  if (game) game->GetShield(shield);
  TBaseRenderUnit* flash = nullptr;
  if (!shield || !shield->GetShieldEffect(flash) || !flash) return;
  // The shield effect turns toward the shot: it needs the ship and the bullet.
  FXDescrStruct desc{};
  desc.ShieldBRU = hitUnit;
  desc.ShieldBRUSpawner = GetBRU();
  hitUnit->SpawnEffect(flash, &desc);
}

// The unit's own interface is tried before the ship and bullet records. A null unit fails each
// cast and gives nullptr.
IBRUCollisionInfo* ProjectileCollisionInfo(TBaseRenderUnit* unit) {
  if (auto* info = dynamic_cast<IBRUCollisionInfo*>(unit)) return info;
  if (auto* ship = dynamic_cast<ShipClass*>(unit)) return ship->GetCollisionInfo();
  if (auto* flight = dynamic_cast<FXBulletClass*>(unit)) return flight->GetCollisionInfo();
  return nullptr;
}

void RegisterBulletClasses() {
  RegisterGameObjectClass<TGameObjectBullet>("TGameObjectBullet");
}
