/*
 * Ties a node of the game-object tree to one render unit through the child "hex" and measures
 * distances between such units. Create and CreateCached build the same children. For a pooled
 * object InitCached then points the events at it and lets "onCreated" fire, and Delete empties it
 * for the next use instead of destroying it. The distance routines work on bare render units and
 * share one truncation and one "unknown" answer. InstallSceneObjectSeams hands effects and
 * collision events their way back to these objects.
 */
#include "game/ge_SceneObject.h"

#include <cmath>
#include <limits>

#include "core/Geometry.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/TypeCast.h"
#include "fx/FX_Mesh.h"
#include "game/ge_Effects.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "models/CM_Rays.h"
#include "physics/PE_Script.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

namespace {

// NaN has to be caught first: fmin and fmax pass over a NaN operand, so it would come out as the
// largest integer. The clamp comes before the cast because converting a double outside the int32_t
// range is undefined. -3.7 gives -3, and 1e12 gives 2147483647.
int32_t truncatedWhole(double value) {
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (std::isnan(value)) return kHexRangeUnknown;
  return static_cast<int32_t>(std::trunc(std::fmax(kMin, std::fmin(kMax, value))));
}

double unitDistance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  D3DVECTOR pa{};
  D3DVECTOR pb{};
  a->GetPosition(pa);
  b->GetPosition(pb);
  double dx = static_cast<double>(pa.x) - pb.x;
  double dy = static_cast<double>(pa.y) - pb.y;
  double dz = static_cast<double>(pa.z) - pb.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void enableRayGroup(TBaseRenderUnit* unit, const std::string& group, bool value);

}  // namespace

// --- TBaseGameSceneObject ---

void TBaseGameSceneObject::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TBaseGameSceneObject::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
  onCreated_->Deactivate();
}

// events_ must exist before the three event nodes, which take it as their parent. The handlers are
// bound as member pointers to virtual methods, so a derived class's override is the one that runs.
void TBaseGameSceneObject::makeChildren() {
  svitch_ = CreateChild<TBaseGameObjectList>("svitch", this);
  hex_ = CreateChild<TGameObjectFreeLink>("hex", this);
  selectable_ = CreateChild<TGameObjectIntParam>("selectable", this);
  soClass_ = CreateChild<TGameObjectIntParam>("SOClass", this);
  radius_ = CreateChild<TGameObjectSubParam>("radius", this);
  events_ = CreateChild<TGameEventList>("events", this);
  onCreated_ = CreateChild<TonCreated>("onCreated", events_);
  bindEvent(onCreated_, &TBaseGameSceneObject::onCreatedFunc);
  onDestroyed_ = CreateChild<TGameEvent>("onDestroyed", events_);
  bindEvent(onDestroyed_, &TBaseGameSceneObject::onDestroyedFunc);
  onCollision_ = CreateChild<tOnCollision>("onCollision", events_);
  bindEvent(onCollision_, &TBaseGameSceneObject::onCollisionFunc);
  effects_ = CreateChild<TGameObjectEffectList>("effects", this);
  spawner_ = CreateChild<TGameObjectFreeLink>("spawner", this);
  ph_ = CreateChild<TGameObjectFreeLink>("ph", this);
  ph_->KeepTargetCopy(this, &phTarget_);
  location_ = CreateChild<TGameObjectStringParam>("location", this);
}

// Each event gets its object before "onCreated" is turned on, so the event does not go live
// without one.
void TBaseGameSceneObject::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  onCreated_->EventObjLink()->setValue(this);
  onDestroyed_->EventObjLink()->setValue(this);
  onCollision_->EventObjLink()->setValue(this);
  onCreated_->Activate();
}

// The unit is reached through hex_, so it is marked before that link is cleared. A pooled object
// is recycled on its first Delete; one that is already deleted, or has no pool slot, goes to the
// base Delete.
void TBaseGameSceneObject::Delete() {
  onCreated_->Deactivate();
  onDestroyed_->Deactivate();
  onCollision_->Deactivate();
  if (TBaseRenderUnit* unit = GetBRU()) {
    unit->MarkDiscarded();
    hex_->setValue(nullptr);
  }
  if (IsDeleted() || !PoolSlot()) {
    TBaseGameObjectList::Delete();
    return;
  }
  // From here the node lives on as a spare, so what its last user left in the links, parameters
  // and lists is wiped. hex_ is cleared again because it may hold a target that is no render unit,
  // which the branch above passes by.
  RecycleDeleted();
  hex_->setValue(nullptr);
  spawner_->setValue(nullptr);
  ph_->setValue(nullptr);
  selectable_->setValue(0);
  soClass_->setValue(0);
  radius_->setValue(0.0f);
  location_->setValue("");
  svitch_->DeleteChildren();
  effects_->DeleteChildren();
}

// phFoundAt_ starts at 0, so a stamp of 0 is ruled out first; otherwise a new object would pass as
// already looked up. With both stamps at 7 the kept target answers; once the list's stamp is 8,
// FindChild runs again. While another "ph" is found in place of the own one, phFoundAt_ is not
// renewed and the search repeats on each call.
BaseAIUnitClass* TBaseGameSceneObject::FlightUnit() {
  // The own link, held, never leaves the object, so its copy is current.
  if (ChildStamp() == 0 || phFoundAt_ != ChildStamp()) {
    TBaseGameObject* link = FindChild("ph");
    if (link != ph_) return PhysicsOfLink(link);  // a script's own "ph", read as it stands
    phFoundAt_ = ChildStamp();
  }
  return PhysicsOfTarget(phTarget_);
}

TBaseRenderUnit* TBaseGameSceneObject::GetBRU() const {
  return hex_ ? CastByType<TBaseRenderUnit>(hex_->Target()) : nullptr;
}

void TBaseGameSceneObject::SetBRUHex(TBaseRenderUnit* unit) {
  ++gUnitPlacementStamp;  // this object now lies where its new unit does
  if (unit) {
    // The old unit can be found only while hex_ still points to it, so it is unsubscribed before
    // the link takes the new one.
    if (TBaseRenderUnit* old = GetBRU()) UnlinkSubscriber(old);
    LinkSubscriber(unit);
    radius_->setValue(static_cast<float>(unit->GetRadius()));
  }
  hex_->setValue(unit);
}

// Missing arguments become empty texts, so a call without an action ends in the error report.
// Nothing is returned to Lua in either case.
int TBaseGameSceneObject::Execute(lua_State* state) {
  std::string action = ScriptArgCount(state) >= 2 ? ScriptArgText(state, 2) : std::string();
  std::string parameter = ScriptArgCount(state) >= 3 ? ScriptArgText(state, 3) : std::string();
  if (action == "onRayGroup" || action == "offRayGroup") {
    enableRayGroup(GetBRU(), parameter, action == "onRayGroup");
    return 0;
  }
  ReportError("TBaseGameSceneObject.Execute error:(" + GetDebugPath() + ") action- \"" + action + "\" не используется",
              "mhl");
  return 0;
}

// --- distance routines ---

TBaseRenderUnit* GetBRUOf(TEngineObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene ? scene->GetBRU() : nullptr;
}

// Units at (0,0,0) and (3,4,0) are 5 apart. A nil unit is reported and gives kHexRangeUnknown,
// which is so large that a "near enough" test fails on it.
int32_t GetBRUDistance(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  if (!a || !b) {
    ReportError("GetBRUDistance error: AV", "");
    return kHexRangeUnknown;
  }
  return truncatedWhole(unitDistance(a, b));
}

// A distance of 10.9 with radii 4 and 3 leaves 3.9 and gives 3. An overlap of less than one unit,
// such as -0.5, gives 0 and not a negative number.
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b) {
  if (!a || !b) {
    ReportError("GetHexRange error: AV", "");
    return kHexRangeUnknown;
  }
  try {
    return truncatedWhole(unitDistance(a, b) - (a->GetRadius() + b->GetRadius()));
  } catch (...) {
    ReportError("GetHexRange error: AV", "");
    return kHexRangeUnknown;
  }
}

TBaseRenderUnit* AddAsmHelper(TBaseRenderUnit* from, TBaseRenderUnit* to, float angle, float distance) {
  if (!from || !to || !gEngine) {
    ReportError("AddAsmHelper error: AV", "mhl");
    return nullptr;
  }
  D3DVECTOR source{};
  D3DVECTOR target{};
  from->GetPosition(source);
  to->GetPosition(target);
  D3DVECTOR axis{target.x - source.x, target.y - source.y, target.z - source.z};
  float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  // Two units at the same spot have no direction between them; the axis then stays zero instead of
  // being divided by zero.
  if (length > 0.0f) axis = {axis.x / length, axis.y / length, axis.z / length};
  D3DVECTOR direction{};
  RandomConeDirection(axis, direction, angle);
  // The point is counted from the target, not from the source: with the target at (0,0,100),
  // distance 50 and direction (0,0,1) it is (0,0,150).
  D3DVECTOR point{target.x + distance * direction.x, target.y + distance * direction.y,
                  target.z + distance * direction.z};
  return gEngine->AddHelper("asmhelper", point);
}

void InstallSceneObjectSeams() {
  // Directed effects turn to the player's ship.
  gFXPlayerShipUnit = []() -> TBaseRenderUnit* {
    if (!GameLinkInstalled(gGameLinks.PlayerShip, "PlayerShip")) return nullptr;
    TGameObject* ship = gGameLinks.PlayerShip();
    return ship ? ship->GetBRU() : nullptr;
  };
  gCollisionEventBinder = [](TEngineObject* object, IGameCollisionEvent* event, bool bind) {
    TBaseRenderUnit* unit = GetBRUOf(object);
    if (!unit) return;
    if (bind) {
      unit->SetCollisionEvent(event);
      return;
    }
    // Only the event now held by the unit is taken off, so a late unbind does not remove one that
    // was bound after it.
    IGameCollisionEvent* held = nullptr;
    unit->GetCollisionEvent(held);
    if (held == event) unit->SetCollisionEvent(nullptr);
  };
}

namespace {

void enableRayGroup(TBaseRenderUnit* unit, const std::string& group, bool value) {
  IGameInterface* game = nullptr;
  if (unit) unit->GetGameInterface(game);
  IGameRaysController* rays = nullptr;
  if (!game || !game->GetRaysController(rays) || !rays) {
    ReportError("TBaseGameSceneObject.Execute error: no ray groups to switch \"" + group + "\"", "");
    return;
  }
  rays->EnableRay(group, value);
}

}  // namespace
