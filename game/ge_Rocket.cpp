/*
 * Flies rockets, containers and mines through their life. createRocket counts the object, picks
 * its model, sends it at its target and starts its tick and collision events; a hit or the end of
 * its lifetime then fires OnDestroyed, and a timer effect leads to onDeletedFunc and Delete. A
 * mine sleeps until its activation timer fires, then alternates between watching for hostile ships
 * and chasing one, with enemyFound_ as the switch. All mines share one index of ship places, and
 * each keeps a clearance that lets it skip looks while nothing can have come within reach.
 * Registration with a target has to be undone while both the target link and the object's kind are
 * still those it was made with.
 */
#include "game/ge_Rocket.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Prefetch.h"
#include "core/TypeCast.h"
#include "core/ge_linker.h"
#include "core/ge_root.h"
#include "fx/FX_Config.h"
#include "game/ge_Bullet.h"
#include "game/ge_Damage.h"
#include "game/ge_DestroyFx.h"
#include "game/ge_Effects.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "game/ge_Trigger.h"
#include "models/CM_CollisionInfo.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_BaseRenderUnit.h"

// May stay null: createRocket then logs once and launches without placing the rocket.
void (*gRocketPlacement)(TBaseGameSceneObject* rocket) = nullptr;
bool gMineRest = true;
uint64_t gMineRestSteps = 0;
// When false, mines walk the whole of "obj" instead; the answer is meant to be the same, only
// slower.
bool gMineScanIndexed = true;
// Counts the looks answered by a clearance alone.
uint64_t gMineScanSkips = 0;

namespace {

constexpr double kDefectRadius = 100.0;  // large targets only show hull defects
constexpr int32_t kFxPoolSize = 150;

// Null while the link is not installed, so callers test the result before comparing with it.
TGameObject* playerShip() {
  return GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip") ? gGameLinks.PlayerShip() : nullptr;
}

void countStatistic(const std::string& counter, int delta) {
  if (GameLinkInstalled(gGameLinks.CountStatistic, "CountStatistic")) gGameLinks.CountStatistic(counter, delta);
}

TGameObject* shipOf(TEngineObject* object) {
  auto* ship = dynamic_cast<TGameObject*>(object);
  return ship && ship->SOClass()->Value() == SOCLASS_SHIP ? ship : nullptr;
}

// The same of a child of "obj", which a mine asks of every child every tick.
TGameObject* shipOfChild(TBaseGameObject* child) {
  auto* ship = CastByType<TGameObject>(child);
  return ship && ship->SOClass()->Value() == SOCLASS_SHIP ? ship : nullptr;
}

// Does nothing when the object has no integer child of that name.
void addCount(TBaseGameObject* object, const char* name, int32_t delta) {
  if (auto* count = dynamic_cast<TGameObjectIntParam*>(object->FindChild(name)))
    count->setValue(count->Value() + delta);
}

// What a mine on its post looks out with.
struct TMineLookout {
  TBaseRenderUnit* unit;
  TFraction* fraction;
  float radius;  // activateRadius

  // The child of "obj" as a ship within reach whose fraction the mine's is
  // hostile to; nil for any other child.
  TGameObject* Spots(TBaseGameObject* child) const {
    TGameObject* ship = shipOfChild(child);
    TBaseRenderUnit* shipUnit = ship ? ship->GetBRU() : nullptr;
    // A ship exactly at the radius is still in reach. Range is tested before the lookup by
    // fraction name, which most distant ships thus never get to.
    if (!shipUnit || GetHexRange(unit, shipUnit) > radius) return nullptr;
    TFraction* theirs = ship->Fraction();
    TBaseGameObject* attitude = fraction && theirs ? fraction->Attitudes()->FindChild(theirs->Name()) : nullptr;
    // An unknown attitude, or a missing fraction on either side, counts as 50, which is neutral;
    // only values below 50 are hostile.
    return (attitude ? attitude->singleValue() : 50.0f) < 50.0f ? ship : nullptr;
  }
};

// The first child of "obj" the mine spots, in the list's order: every child looked at.
TGameObject* firstHostile(const TMineLookout& lookout) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child))
    if (TGameObject* ship = lookout.Spots(child)) return ship;
  return nullptr;
}

// The same answer from the places of the ships of "obj", read on the first
// look after "obj", a unit's place or size or a ship's unit changed: mines
// pile up in a long fight, and each walked every child of "obj" every tick.
// Only the ships near the mine are looked at, in the list's order, each as
// the walk would look at it; a ship's kind, fraction and unit are read as
// they are now. The ships are kept while "obj" is unchanged, which keeps
// them alive.
class TMineScanIndex {
 public:
  // A look also tells a mine how far the nearest ship lies beyond its reach
  // (up to kSlack), and a mine whose clearance still holds does not look:
  // most mines wait far from every ship.
  static constexpr double kSlack = 200.0;

  // Answers in three steps: refresh the index if something changed, return at once if the mine's
  // clearance still holds, otherwise look at the ships and store a new clearance when none is
  // near. The clearance belongs to the calling mine and is rewritten here.
  TGameObject* FirstHostile(const TMineLookout& lookout, TMineClearance& clearance) {
    // A list without a stamp cannot be checked for changes, so it is walked directly.
    if (!current() && !build()) return firstHostile(lookout);
    D3DVECTOR centre{};
    lookout.unit->GetPosition(centre);
    // A ship is within reach only if its centre lies nearer than reach + its
    // radius + 1 (the range is truncated).
    float reach = lookout.radius + static_cast<float>(lookout.unit->GetRadius());
    // Widens the reach for the truncated range and for float rounding: radius 300 and a unit
    // radius of 5 give 305, then about 307.003. Too wide only costs an extra look; too narrow
    // would miss a ship.
    reach += 2.0f + std::fabs(reach) * 1e-5f;
    if (clearance.generation == generation_) {
      // NaN anywhere fails the test.
      const double moved =
          distance(centre, clearance.centre) + (reach - clearance.reach) + (travel_ - clearance.travel);
      if (moved < clearance.gap) {
        ++gMineScanSkips;
        return nullptr;
      }
    }
    // Generations start at 1, so 0 matches none. Cleared before the look, so that finding a ship,
    // or having one close by, leaves no old clearance behind.
    clearance.generation = 0;
    // The ships are few: each is looked at in the list's order, one whose
    // place lies beyond the slack on an axis passed at a glance (it is out of
    // reach, and farther than any clearance gets).
    double nearest = kSlack;
    for (size_t member = 0; member < places_.size(); ++member) {
      const Place& place = places_[member];
      // A ship farther than this on one axis lies more than kSlack beyond reach, so leaving it out
      // cannot change nearest, which starts at kSlack. A NaN place fails these comparisons and
      // goes on to the full test.
      const double apart = static_cast<double>(reach) + kSlack + 1.0 + place.radius;
      if (std::fabs(static_cast<double>(centre.x) - place.centre.x) > apart ||
          std::fabs(static_cast<double>(centre.y) - place.centre.y) > apart ||
          std::fabs(static_cast<double>(centre.z) - place.centre.z) > apart)
        continue;
      // Distance from the edge of the mine's reach to the edge of the ship; negative means they
      // may touch, and Spots decides by the real range.
      const double beyond = distance(centre, place.centre) - place.radius - reach;
      if (beyond >= 0.0) {
        nearest = std::min(nearest, beyond);
        continue;
      }
      if (TGameObject* ship = lookout.Spots(ships_[member])) return ship;
      // A ship in reach that is not hostile may become so without moving, so the mine must look
      // again next tick. Later ships cannot raise the value, since min keeps -1.
      nearest = -1.0;  // in reach, or not a number
    }
    // Rounding of the places and of the distances is kept well inside a unit.
    const double margin = 1.0 + 1e-5 * (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z) + travel_);
    if (nearest > margin) clearance = TMineClearance{generation_, travel_, centre, reach, nearest - margin};
    return nullptr;
  }

 private:
  // Works in double, so the subtraction adds no float rounding of its own.
  static double distance(const D3DVECTOR& a, const D3DVECTOR& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                 dz = static_cast<double>(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // The ship pointers are used only while this holds. The stamp test catches children added or
  // removed, the placement stamp a unit that moved, and a zero stamp counts as never current.
  bool current() const {
    return list_ == gGameObjects && listStamp_ == gGameObjects->ChildStamp() && listStamp_ != 0 &&
           placementStamp_ == gUnitPlacementStamp;
  }
  // False for a list that was never changed (it has no stamp).
  bool build() {
    // Must be read before list_ is overwritten. Travel measured in another list says nothing about
    // this one, so a change of list ends every clearance.
    const bool sameList = list_ == gGameObjects;
    list_ = gGameObjects;
    listStamp_ = gGameObjects->ChildStamp();
    placementStamp_ = gUnitPlacementStamp;
    ships_.clear();
    places_.clear();
    if (listStamp_ == 0 || !sameList) startOver();
    if (listStamp_ == 0) return false;
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    gGameObjects->IterStart(cursor);
    while (gGameObjects->IterNext(cursor, child)) {
      // A child's class never changes while it is listed; its kind may.
      auto* ship = CastByType<TGameObject>(child);
      // The kind is not tested here, because it may change without a rebuild; Spots asks for it at
      // each look.
      TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
      if (!unit) continue;
      Place place;
      unit->GetPosition(place.centre);
      place.radius = static_cast<float>(unit->GetRadius());
      ships_.push_back(ship);
      places_.push_back(place);
    }
    measureTravel();
    return true;
  }
  // How far the ships moved since the last build (their growth counted as
  // moving); a ship that was not there, or one not a number, ends every
  // clearance.
  void measureTravel() {
    // The largest step of a single ship, not the sum: if one moved 3 and another 5, none came
    // closer by more than 5. Added up over the builds, this bounds the approach of every ship to
    // any mine.
    double farthest = 0.0;
    bool clear = true;
    for (size_t i = 0; i < ships_.size() && clear; ++i) {
      // last_ is sorted by address, and std::less orders unrelated pointers, which a plain
      // comparison does not guarantee.
      auto before = std::lower_bound(last_.begin(), last_.end(), ships_[i],
                                     [](const std::pair<TGameObject*, Place>& held, TGameObject* ship) {
                                       return std::less<TGameObject*>()(held.first, ship);
                                     });
      if (before == last_.end() || before->first != ships_[i]) {
        clear = false;
        break;
      }
      // Only growth counts, since a shrinking ship draws its edge away from the mine.
      const double step = distance(places_[i].centre, before->second.centre) +
                          std::max(0.0, static_cast<double>(places_[i].radius) - before->second.radius);
      // Written as a negated test so that NaN fails it too; infinity is caught by isfinite.
      if (!(step >= 0.0 && std::isfinite(step))) clear = false;
      farthest = std::max(farthest, step);
    }
    if (clear)
      travel_ += farthest;
    else
      startOver();
    // Rebuilt after the comparison, which needs the old places, and sorted for the next binary
    // search.
    last_.clear();
    for (size_t i = 0; i < ships_.size(); ++i) last_.emplace_back(ships_[i], places_[i]);
    std::sort(last_.begin(), last_.end(),
              [](const auto& a, const auto& b) { return std::less<TGameObject*>()(a.first, b.first); });
  }
  // Raising the generation voids every clearance handed out so far, without having to know the
  // mines that hold them. Travel can then restart from zero, as it is compared only within one
  // generation.
  void startOver() {
    ++generation_;
    travel_ = 0.0;
  }

  struct Place {
    D3DVECTOR centre;
    float radius;
  };
  const TBaseGameObject* list_ = nullptr;
  uint64_t listStamp_ = 0;
  uint64_t placementStamp_ = 0;
  std::vector<TGameObject*> ships_;  // the children of "obj" with a unit, in its order
  std::vector<Place> places_;
  uint64_t generation_ = 1;  // a clearance holds only within one run of builds
  double travel_ = 0.0;
  std::vector<std::pair<TGameObject*, Place>> last_;  // the ships as the last build placed them, by address
};

TMineScanIndex gMineScanIndex;

// Calls visit for each child in the list's order; a return inside the visitor ends only that
// child's turn, not the walk.
template <typename Visit>
void forEachChild(TBaseGameObject* list, const Visit& visit) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child)) visit(child);
}

}  // namespace

// --- TGameObjectRocket ---

void TGameObjectRocket::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  makeChildren();
}

void TGameObjectRocket::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  makeChildren();
}

// Shared by Create and CreateCached. Both events get their handler and this rocket as event
// object; they start to act only when activated later.
void TGameObjectRocket::makeChildren() {
  isDestroyed_ = CreateChild<TGameObjectIntParam>("isDestroyed", this);
  onDeleted_ = CreateChild<TGameEvent>("onDeleted", Events());
  onDeleted_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onDeletedFunc(object, data); });
  onDeleted_->EventObjLink()->setValue(this);
  onTick_ = CreateChild<TonTick>("onTick", Events());
  onTick_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onTickFunc(object, data); });
  onTick_->EventObjLink()->setValue(this);
  startFxLink_ = CreateChild<TGameObjectIntParam>("startFxLink", this);
  mainFx_ = CreateChild<TGameObjectStringParam>("mainFx", this);
  endFx_ = CreateChild<TGameObjectStringParam>("endFx", this);
  shieldFx_ = CreateChild<TGameObjectStringParam>("shieldFx", this);
  mainFxLink_ = CreateChild<TGameObjectIntParam>("mainFxLink", this);
  endFxLink_ = CreateChild<TGameObjectIntParam>("endFxLink", this);
  shieldFxLink_ = CreateChild<TGameObjectIntParam>("shieldFxLink", this);
  defectFxLink_ = CreateChild<TGameObjectIntParam>("defectFxLink", this);
  gunId_ = CreateChild<TGameObjectFreeLink>("gunId", this);
  curTarget_ = CreateChild<TGameObjectFreeLink>("curTarget", this);
  helperId_ = CreateChild<TGameObjectStringParam>("helperId", this);
  lifetime_ = CreateChild<TGameObjectSubParam>("lifetime", this);
  timeleft_ = CreateChild<TGameObjectSubParam>("timeleft", this);
  spacemodel_ = CreateChild<TGameObjectStringParam>("spacemodel", this);
  spacemodel2player_ = CreateChild<TGameObjectStringParam>("spacemodel2player", this);
  mesh_ = CreateChild<TGameMeshLink>("mesh", this);
}

// Only the event objects are set again for the new life; the handlers stay those that makeChildren
// installed.
void TGameObjectRocket::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::InitCached(name, parent);
  onDeleted_->EventObjLink()->setValue(this);
  onTick_->EventObjLink()->setValue(this);
}

// Wipes the values of the last life before the rocket returns to the pool. A leftover isDestroyed_
// of 1, for example, would make the next rocket ignore every collision and never expire.
void TGameObjectRocket::clearChildren() {
  isDestroyed_->setValue(0);
  for (TGameObjectIntParam* link : {startFxLink_, mainFxLink_, endFxLink_, shieldFxLink_, defectFxLink_})
    link->setValue(0);
  for (TGameObjectStringParam* text : {mainFx_, endFx_, shieldFx_, helperId_, spacemodel_, spacemodel2player_})
    text->setValue("");
  gunId_->setValue(nullptr);
  curTarget_->setValue(nullptr);
  lifetime_->setValue(0.0f);
  timeleft_->setValue(0.0f);
  mesh_->setValue(nullptr);
}

void TGameObjectRocket::Delete() {
  if (!IsDeleted()) {
    // counted_ pairs each increment in createRocket with one decrement, and a rocket deleted
    // before it was launched changes nothing.
    if (counted_) {
      counted_ = false;
      countStatistic("gameRocketCounter", -1);
    }
    // Events go quiet before the values they read are cleared.
    if (PoolSlot()) {
      onDeleted_->Deactivate();
      onTick_->Deactivate();
      OnCollision()->Deactivate();
      clearChildren();
    }
  }
  TBaseGameSceneObject::Delete();
}

TBaseRenderUnit* TGameObjectRocket::GetGun() {
  return dynamic_cast<TBaseRenderUnit*>(gunId_->Target());
}

void TGameObjectRocket::SetGun(TBaseRenderUnit* gun) {
  gunId_->setValue(gun);
}

TGameMesh* TGameObjectRocket::GetMeshObject() {
  return mesh_->GetMesh();
}

// Sends a physics command by the direct route if it accepts the call, otherwise as Lua text.
// Arguments marked as numbers go into the text bare, the others quoted. Without a Lua machine
// nothing is sent.
void TGameObjectRocket::phCommand(const std::string& command, const std::vector<PhArgument>& arguments) {
  if (!gLuaMachine) return;
  // Built on demand, because the direct route needs the text only to report a fault.
  auto text = [&] {
    std::string call = "engine_PhCommand(" + LuaQuote(Name()) + ", " + LuaQuote(command) + ", \"\"";
    for (const PhArgument& argument : arguments)
      call += ", " + (argument.number ? argument.text : LuaQuote(argument.text));
    return call + ")";
  };
  // Every rocket and mine steers through it: the engine's own function is
  // called without the text while no script replaced it.
  std::vector<std::string> values{Name(), command, ""};
  for (const PhArgument& argument : arguments) values.push_back(argument.text);
  try {
    if (PhCommandDirect(values)) return;
  } catch (...) {
    // A fault in the direct call is reported and not retried through Lua, which could run the
    // command twice.
    gLuaMachine->ReportCommandFault(text());
    return;
  }
  gLuaMachine->RunCommand(text());
}

void TGameObjectRocket::approach(TEngineObject* target) {
  auto* object = dynamic_cast<TBaseGameObject*>(target);
  // The command carries only the target's name, so targets that are not direct children of "obj"
  // are left out.
  if (!object || object->Parent() != gGameObjects) return;
  phCommand("approachToObj", {{object->Name()}, {"0", true}, {"0", true}, {"1", true}});
}

// Adds this object to the target ship's counters or removes it again. SOClass at the moment of the
// call selects the counter, so adding and removing must happen under the same kind. A target that
// is null or no ship is ignored.
void TGameObjectRocket::registerWith(TEngineObject* target, bool add) {
  TGameObject* ship = shipOf(target);
  if (!ship) return;
  const int32_t kind = SOClass()->Value();
  if (kind == SOCLASS_MINE) {
    addCount(ship, "targetedMines", add ? 1 : -1);
    return;
  }
  if (kind != SOCLASS_ROCKET) return;
  if (auto* list = dynamic_cast<TSmartList*>(ship->FindChild("targetedRocketList"))) {
    if (add)
      list->AddObject(this);
    else
      list->RemoveObject(this);
  }
  addCount(ship, "targetedRocket", add ? 1 : -1);
  if (!add) return;
  // The lock event is fired only on adding, and only for ships that have an AI and a non-empty
  // model name for it.
  TBaseGameObject* aiModel = ship->FindChild("ai_model");
  if (!aiModel || aiModel->stringValue().empty() || !ship->Ai()) return;
  TBaseGameObject* events = ship->Ai()->FindChild("events");
  if (auto* lock = dynamic_cast<TGameEvent*>(events ? events->FindChild("onRocketLock") : nullptr))
    TGameObjectEffect::FireWith(lock, this);
}

// The launch shared by all three classes; false means the object was already deleted and the
// caller must stop. It leaves the kind at SOCLASS_ROCKET and both events active, which containers
// and mines then adjust.
bool TGameObjectRocket::createRocket() {
  if (IsDeleted()) return false;
  counted_ = true;
  countStatistic("gameRocketCounter", 1);
  TEngineObject* target = curTarget_->Target();
  TGameObject* player = playerShip();
  // A rocket aimed at the player may have a model of its own. An empty name in the chosen
  // parameter falls back to the general one.
  std::string model = player && target == player ? spacemodel2player_->Value() : spacemodel_->Value();
  if (model.empty()) model = "general_missile";
  // Set before registerWith, which chooses the counter by it.
  SOClass()->setValue(SOCLASS_ROCKET);
  mesh_->stringUpdate(model);
  if (gRocketPlacement) {
    gRocketPlacement(this);
  } else {
    static bool logged = false;
    if (!logged) WriteLog("TGameObjectRocket: no world to launch rockets in, step skipped");
    logged = true;
  }
  if (target) {
    approach(target);
    registerWith(target, true);
  }
  if (!PoorFx() && gGameObjects && startFxLink_->Value() != 0) {
    // The flash gets its template, gun and helper before OnCreated is fired, so its handler finds
    // them set.
    auto* flash = CreateChild<TGameObjectFx>("sfx_", this);
    flash->AppendHexToName();
    flash->FxLink()->setValue(
        FXTemplateFromHandle(startFxLink_->Value(), "TGameObjectRocket.onCreatedFunc " + GetDebugPath()));
    flash->HexId()->setValue(GetGun());
    flash->HelperId()->setValue(helperId_->Value());
    flash->OnCreated()->Event();
  }
  onTick_->Activate();
  OnCollision()->Activate();
  return true;
}

void TGameObjectRocket::onCreatedFunc(TEngineObject*, TEngineObject*) {
  createRocket();
}

void TGameObjectRocket::onTickFunc(TEngineObject*, TEngineObject* data) {
  auto* ticked = CastByType<tTickedObjects>(data);
  // Counts up, not down: a Dt of 16 adds 0.016, and the rocket expires on reaching lifetime_.
  // Event data of another type adds nothing.
  timeleft_->setValue(timeleft_->Value() + (ticked ? ticked->Dt() : 0.0f) * 0.001f);
  if (timeleft_->Value() >= lifetime_->Value()) onLifetimeOver();
}

void TGameObjectRocket::onLifetimeOver() {
  if (isDestroyed_->Value() != 0) return;
  spreadEffects();
  OnDestroyed()->Event();
}

// Fires the enable event of every effect the rocket carries, which is how its damage starts.
void TGameObjectRocket::spreadEffects() {
  forEachChild(Effects(), [this](TBaseGameObject* child) {
    if (auto* effect = dynamic_cast<TGameObjectEffect*>(child)) TGameObjectEffect::FireWith(effect->OnEnable(), this);
  });
}

// Shows the hit only and deals no damage: a defect on large hulls, then the bursts listed in the
// mesh's destroyFx. Without collision info or a hit unit no burst is spawned.
void TGameObjectRocket::explodeAt(TBaseGameObject* hit, TBaseRenderUnit* hitUnit) {
  TBaseRenderUnit* own = GetBRU();
  IBRUCollisionInfo* info = ProjectileCollisionInfo(own);
  if (defectFxLink_->Value() != 0 && hitUnit && hitUnit->GetRadius() > kDefectRadius) {
    if (!info) {
      ReportError("QueryInterface(IID_IBRUCollisionInfo, fCi): " + (own ? own->GetDebugName() : std::string("nil")),
                  "mhl");
    } else if (TBaseRenderUnit* defect = FXTemplateFromHandle(defectFxLink_->Value(),
                                                              "TGameObjectRocket.onCollisionFunc " + GetDebugPath())) {
      float size = 1.0f;
      auto* meshed = dynamic_cast<IGameMeshedObject*>(hit);
      // Objects without a mesh keep the size 1.
      if (TGameMesh* mesh = meshed ? meshed->GetMeshObject() : nullptr) size = mesh->DefectSizeMultiplier()->Value();
      defect->SpawnEffect2(gFXConfigurator.GetDefectConfig()->SetData(hitUnit, info, size));
    }
  }
  TGameMesh* mesh = GetMeshObject();
  if (!mesh) return;
  forEachChild(mesh->DestroyFx(), [&](TBaseGameObject* child) {
    auto* entry = dynamic_cast<TDestroyFxLink*>(child);
    if (!entry) {
      ReportError("TGameObjectRocket.onCollisionFunc error: в таблице \"destroyFx\" ракеты " + GetDebugPath() +
                      " найден обьект класса " + child->ClassName() +
                      " , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! ",
                  "mhl");
      return;
    }
    // Tested after the class check, so a wrong entry is reported even when there is nothing to
    // place a burst on.
    if (!info || !hitUnit) return;
    // Run first, because FxPointer is read right after it.
    entry->onCreatedFunc(nullptr, nullptr);
    auto* burst = dynamic_cast<TBaseRenderUnit*>(entry->FxPointer()->Target());
    if (burst) burst->SpawnEffect2(gFXConfigurator.GetBurstConfig()->SetDataCollise(hitUnit, info));
  });
}

void TGameObjectRocket::onCollisionFunc(TEngineObject*, TEngineObject* hitObject) {
  // Several contacts may arrive before the rocket is gone; only the first one explodes it.
  if (IsDeleted() || isDestroyed_->Value() != 0) return;
  // The rocket starts at its spawner and must not blow up on it. A null hit object passes and
  // still destroys the rocket.
  if (hitObject && hitObject == Spawner()->Target()) return;
  auto* hit = dynamic_cast<TBaseGameObject*>(hitObject);
  explodeAt(hit, GetBRUOf(hitObject));
  TGameObject* player = playerShip();
  if (TGameObject* ship = shipOf(hitObject); ship && player && Spawner()->Target() == player) {
    countStatistic("secondaryDamageCounter", 1);
    // An attitude of exactly 50 is counted as an enemy here, while a mine treats 50 as neutral.
    countStatistic(
        PlayerAttitudeToward(player, ship) > 50 ? "secondaryDamageFriendCounter" : "secondaryDamageEnemyCounter", 1);
  }
  spreadEffects();
  OnDestroyed()->Event();
}

void TGameObjectRocket::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  // Makes a second event harmless: the target's counters are lowered once and one timer is
  // started.
  if (isDestroyed_->Value() != 0 || IsDeleted()) return;
  // For a mine that returned to its post the target is already null, so nothing is subtracted
  // twice.
  registerWith(curTarget_->Target(), false);
  onTick_->Deactivate();
  OnCollision()->Deactivate();
  // The rocket goes a frame later, after its damage has ticked.
  auto* timer = CreateChild<TGameTimeEffect>("deffect", Effects());
  timer->TimeMax()->setValue(0.0f);
  // The timer triggers onDeleted_, which leads to Delete; deleting here would take the effects
  // along before they acted.
  timer->FuncLink()->setValue(onDeleted_);
  isDestroyed_->setValue(1);
}

void TGameObjectRocket::onDeletedFunc(TEngineObject*, TEngineObject*) {
  // The timer may tick before the damage it waits for (the ticked list fires
  // reused places first): the rocket stays while its damage has yet to act.
  bool pending = false;
  forEachChild(Effects(), [&pending](TBaseGameObject* child) {
    auto* damage = dynamic_cast<TDamageEffect*>(child);
    // One live, active damage effect is enough to hold the rocket back.
    pending = pending || (damage && !damage->IsDeleted() && damage->IsEffectActive());
  });
  if (pending) {
    // Each call that still finds pending damage starts another timer, so the check repeats until
    // the damage is done.
    auto* timer = CreateChild<TGameTimeEffect>("deffect", Effects());
    timer->FuncLink()->setValue(onDeleted_);
    return;
  }
  Delete();
}

// --- TGameObjectContainer ---

void TGameObjectContainer::onCreatedFunc(TEngineObject*, TEngineObject*) {
  if (!createRocket()) return;
  // Replaces the rocket kind that createRocket has just set.
  SOClass()->setValue(SOCLASS_CONTAINER);
  phCommand("stop", {{"0", true}});
  // A container's effects work from its creation, not from its end, which is why onLifetimeOver
  // below does not spread them.
  spreadEffects();
}

void TGameObjectContainer::onLifetimeOver() {
  OnDestroyed()->Event();
}

// --- TGameObjectMine ---

struct TGameObjectMine::TStandStates {
  // The state read before a physics step and the one read after it; equal bytes mean the step
  // changed nothing.
  TStandState before, after;
};

// Constructor and destructor are defined here because destroying stand_ needs the complete
// TStandStates.
TGameObjectMine::TGameObjectMine() = default;
TGameObjectMine::~TGameObjectMine() = default;

// Tells whether a flight step can be left out: the last step examined changed nothing, and the
// mine is still in exactly that state. NoteFlightStep supplies the first half of this after a step
// has run.
bool TGameObjectMine::PassesFlightStep(BaseAIUnitClass& physics, float dt) {
  if (!stand_) stand_ = std::make_unique<TStandStates>();
  // While these steps count down the state is not read, and the cleared candidate flag keeps
  // NoteFlightStep from comparing stale data.
  if (stepsUnread_ > 0) {
    --stepsUnread_;
    standCandidate_ = false;
    return false;
  }
  standCandidate_ = physics.ReadStandState(dt, stand_->before);
  // Compared byte by byte, so even a tiny difference makes the step run in full.
  if (!standing_ || !standCandidate_ || std::memcmp(&stand_->before, &stand_->after, sizeof(TStandState)) != 0)
    return false;
  ++gMineRestSteps;
  return true;
}

void TGameObjectMine::NoteFlightStep(BaseAIUnitClass& physics, float dt) {
  // standCandidate_ comes first: once it is true, PassesFlightStep has allocated stand_ and filled
  // its before state.
  standing_ = standCandidate_ && physics.ReadStandState(dt, stand_->after) &&
              std::memcmp(&stand_->before, &stand_->after, sizeof(TStandState)) == 0;
  // A mine that turned in this step mostly turns on for a while.
  if (standCandidate_ && !standing_) stepsUnread_ = kStepsUnreadAfterTurn;
}

void TGameObjectMine::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectRocket::Create(name, parent);
  makeChildren();
}

void TGameObjectMine::CreateCached() {
  TGameObjectRocket::CreateCached();
  makeChildren();
}

void TGameObjectMine::makeChildren() {
  activateRadius_ = CreateChild<TGameObjectSubParam>("activateRadius", this);
  activateTime_ = CreateChild<TGameObjectSubParam>("activateTime", this);
  onReady_ = CreateChild<TGameEvent>("onReady", this);
  onReady_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onReadyFunc(object, data); });
  onReady_->EventObjLink()->setValue(this);
  enemyFound_ = CreateChild<TGameObjectIntParam>("enemyFound", this);
  timeLeft_ = CreateChild<TGameObjectSubParam>("timeLeft", this);
  standingHelper_ = CreateChild<TGameObjectFreeLink>("standingHelper", this);
  fraction_ = CreateChild<TFractionLink>("fraction", this);
  // The base class has created the tick event by now; this mine is passed as the owner that
  // fetchTicked casts back.
  OnTick()->SetFetchAhead(&fetchTicked, this);
}

// Brings a mine's memory into the cache in stages before its tick. Each stage follows pointers the
// previous one loaded: the mine itself, then its parameter nodes, then the unit behind Hex. It
// changes no game state.
void TGameObjectMine::fetchTicked(const TBaseGameObject* owner, int stage) {
  const auto* mine = static_cast<const TGameObjectMine*>(owner);
  if (stage == 0) {
    FetchLines(mine, sizeof(TGameObjectMine));
  } else if (stage == 1) {
    FetchNodeValue(mine->enemyFound_);
    FetchNodeValue(mine->activateRadius_);
    FetchNode(mine->fraction_);  // asked through its class table
    FetchNodeValue(mine->CurTarget());
    FetchNodeValue(mine->Timeleft());
    FetchNodeValue(mine->Lifetime());
    FetchNodeValue(mine->Hex());
  } else if (TGameObjectFreeLink* hex = mine->Hex()) {
    if (TEngineObject* unit = hex->Target()) __builtin_prefetch(unit);  // its type, for the cast
  }
}

void TGameObjectMine::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // Reset before createRocket, so a reused mine cannot skip a step on the strength of its previous
  // life.
  standing_ = false;  // a pooled mine's last life
  stepsUnread_ = 0;
  if (!createRocket()) return;
  SOClass()->setValue(SOCLASS_MINE);
  // Registered as a rocket a moment ago; a mine counts among the mines.
  if (TEngineObject* target = GetTarget()) {
    // registerWith goes by the kind, so the mine briefly becomes a rocket again to leave the
    // rocket list and counter, then joins the mine counter.
    SOClass()->setValue(SOCLASS_ROCKET);
    registerWith(target, false);
    SOClass()->setValue(SOCLASS_MINE);
    registerWith(target, true);
  }
  auto* timer = CreateChild<TGameTimeEffect>("reffect", Effects());
  // onReadyFunc arms the mine once activateTime_ is over.
  timer->TimeMax()->setValue(activateTime_->Value());
  timer->FuncLink()->setValue(onReady_);
  // createRocket switched both events on; until the mine is ready it neither looks out, ages nor
  // explodes on contact.
  OnCollision()->Deactivate();
  OnTick()->Deactivate();
  TEngineObject* spawner = Spawner()->Target();
  // The mine takes its owner's side. With no spawner it keeps a fraction already set, and
  // otherwise gets the player's; a spawner of another class leaves the fraction alone.
  if (auto* owner = dynamic_cast<TGameObject*>(spawner)) {
    fraction_->setValue(owner->Fraction());
  } else if (!spawner && !fraction_->getValue() && gFractions) {
    fraction_->setValue(gFractions->GetObj("player"));
  }
  if (!gLuaMachine) return;
  // The helper function is looked up before the call, so a game without these scripts logs one
  // line instead of failing for each mine.
  if (script_GetString("type(iActiveHelpers) == 'table' and type(iActiveHelpers.i_AddMineAHHers) or ''") !=
      "function") {
    static bool logged = false;
    if (!logged) WriteLog("TGameObjectMine: no iActiveHelpers.i_AddMineAHHers to show mines, step skipped");
    logged = true;
    return;
  }
  gLuaMachine->RunCommand("iActiveHelpers.i_AddMineAHHers(" + LuaQuote(HandleText(this)) + ")");
}

// Arms the mine: it leaves a trigger at its place as the post to return to, stops, and starts
// ticking and colliding.
void TGameObjectMine::onReadyFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  auto* post = CreateChild<TGameDinamicTrigger>("sh", this);
  standingHelper_->setValue(post);
  // Set before OnCreated is fired, so the trigger's handler can find its mine.
  post->ParentShip()->setValue(this);
  post->OnCreated()->Event();
  phCommand("stop", {{"0", true}});
  OnTick()->Activate();
  OnCollision()->Activate();
}

// Sends the mine back and takes it off the ship's counter. The target link must still be set here,
// so the caller clears it afterwards.
void TGameObjectMine::returnToPost() {
  phCommand("stop", {{"0", true}});
  TBaseRenderUnit* post = GetBRUOf(standingHelper_->Target());
  phCommand("goToHelperHex", {{HandleText(post)}});
  registerWith(GetTarget(), false);
}

void TGameObjectMine::onTickFunc(TEngineObject* object, TEngineObject* data) {
  // A chase ends when the target is gone or out of activateRadius_. With a radius of 300, a ship
  // at 300 is kept and one at 301 is dropped.
  if (enemyFound_->Value() == 1) {
    TEngineObject* target = GetTarget();
    if (!target || GetHexRange(GetBRU(), GetBRUOf(target)) > activateRadius_->Value()) {
      returnToPost();
      enemyFound_->setValue(0);
      SetTarget(nullptr);
    }
  }
  // Read after the block above, so a mine that has just lost its target looks for another in the
  // same tick.
  TBaseRenderUnit* ownUnit = enemyFound_->Value() == 0 && gGameObjects ? GetBRU() : nullptr;
  if (ownUnit) {
    const TMineLookout lookout{ownUnit, CastByType<TFraction>(fraction_->getValue()), activateRadius_->Value()};
    if (TGameObject* ship =
            gMineScanIndexed ? gMineScanIndex.FirstHostile(lookout, clearance_) : firstHostile(lookout)) {
      enemyFound_->setValue(1);
      SetTarget(ship);
      approach(ship);
      registerWith(ship, true);
    }
  }
  // Last, because the lifetime check in it may destroy the mine.
  TGameObjectRocket::onTickFunc(object, data);
}

void RegisterRocketClasses() {
  RegisterGameObjectClass<TGameObjectRocket>("TGameObjectRocket");
  RegisterGameObjectClass<TGameObjectMine>("TGameObjectMine");
  RegisterGameObjectClass<TGameObjectContainer>("TGameObjectContainer");
}
