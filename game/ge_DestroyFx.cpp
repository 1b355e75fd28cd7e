/*
 * Shows visual effects on game objects and leaves wrecks where ships die. A link object holds an
 * effect's settings and copies them into a TGameObjectFx or one of its descendants, whose created
 * event then shows the effect, at once or after a delay. The effect lives until its render unit
 * reports that it is gone, which fires the destroyed event and deletes it. A wreck runs through a
 * longer chain of timers: wait, take the ship's place, drift and fade, explode, and go when its
 * explosions have found their places. Effects that must outlast their object stand in gGameObjects
 * and refer to it through "objId".
 */
#include "game/ge_DestroyFx.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_objManager.h"
#include "fx/FX_Templates.h"
#include "game/ge_Effects.h"
#include "game/ge_GameObject.h"
#include "game/ge_Gun.h"
#include "game/ge_Mesh.h"
#include "models/CM_Ship.h"
#include "platform/PL_D3DXMath.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Components.h"
#include "render/RE_UnitComponents.h"

// Both hooks must be set before a wreck can be shown; until then TAbandonedDestroyFx::CreateBru
// logs once and places nothing.
WreckPlacement gWreckPlacement;

namespace {

constexpr int32_t kFxPoolSize = 150;
constexpr float kWreckFadeSeconds = 4.0f;  // a wreck thins away over its last seconds

// A fixed number in 0..1 from bytes and a salt: each wreck tumbles its own
// way without drawing from the game's random sequence.
float hashed(std::string_view bytes, uint32_t salt) {
  // FNV-1a over the bytes, with the salt mixed into the start value so that one place yields
  // several unrelated numbers. The upper bits are folded down before the low 16 are kept, and
  // 0xFFFF gives exactly 1.
  uint32_t h = 2166136261u ^ salt;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// The class name must be the registered name of T, or the cast fails. In that case, and without
// goman, a plain child is created instead, so the caller gets an object either way. A pooled one
// goes through InitCached in place of Create.
template <typename T>
T* pooled(const char* className, const std::string& name, TBaseGameObject* parent) {
  T* object = nullptr;
  if (goman) object = dynamic_cast<T*>(goman->FindOrCreateManager(className, kFxPoolSize)->getObject());
  if (object)
    object->InitCached(name, parent);
  else
    object = CreateChild<T>(name, parent);
  object->AppendHexToName();
  return object;
}

// Puts a timed effect among the owner's effects that is linked to the event to fire. The appended
// handle lets several timers with the same base name stand side by side.
TGameTimeEffect* timer(const std::string& name, TBaseGameSceneObject* owner, TEngineObject* fires, float seconds) {
  auto* effect = CreateChild<TGameTimeEffect>(name, owner->Effects());
  effect->AppendHexToName();
  effect->FuncLink()->setValue(fires);
  effect->TimeMax()->setValue(seconds);
  return effect;
}

}  // namespace

// --- TGameObjectFx ---

void TGameObjectFx::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  makeChildren();
}

void TGameObjectFx::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  makeChildren();
}

void TGameObjectFx::makeChildren() {
  spawned_ = nullptr;
  fxId_ = CreateChild<TGameObjectStringParam>("fxId", this);
  fxLink_ = CreateChild<TGameObjectFreeLink>("fxLink", this);
  helperId_ = CreateChild<TGameObjectStringParam>("helperId", this);
  objId_ = CreateChild<TGameObjectLink>("objId", this);
  hexId_ = CreateChild<TGameObjectFreeLink>("hexId", this);
}

// Needs a template and a place. The template is taken from "fxLink" or else looked up by "fxId"
// and kept; the place is the carrier's render unit, or whatever "hexId" already links to if there
// is no carrier. If either is missing nothing is shown and the object stays, so a caller that
// needs it gone must check.
void TGameObjectFx::CreateBru() {
  if (IsDeleted()) return;
  auto* fxTemplate = dynamic_cast<TBaseRenderUnit*>(fxLink_->Target());
  if (!fxTemplate) {
    // The effect's name goes into a script expression, and LuaQuote keeps a quote mark in it from
    // breaking that expression.
    const std::string handle = script_GetString("fx[" + LuaQuote(fxId_->Value()) + "].hex");
    if (handle.empty()) {
      ReportError("TGameObjectFx.CreateBru error:" + GetDebugPath() + " визуального эффекта \"" + fxId_->Value() +
                      "\"] не существует",
                  "mhl");
      return;
    }
    fxTemplate = FXTemplateFromHandle(FXHandleOf(fxId_->Value(), "TGameObjectFx.CreateBru " + GetDebugPath()),
                                      "TGameObjectFx.CreateBru " + GetDebugPath());
    if (!fxTemplate) return;
    fxLink_->setValue(fxTemplate);
  }
  if (TEngineObject* carrier = objId_->getValue()) hexId_->setValue(GetBRUOf(carrier));
  auto* at = dynamic_cast<TBaseRenderUnit*>(hexId_->Target());
  if (!at) return;
  TBaseRenderUnit* unit = FXSpawn({"", HandleText(fxTemplate), HandleText(at), helperId_->Value()});
  if (!unit) return;
  SetBRUHex(unit);
  // Remembered so that Message can tell the end of this very unit from that of other senders.
  spawned_ = unit;
}

void TGameObjectFx::onCreatedFunc(TEngineObject*, TEngineObject*) {
  CreateBru();
}

void TGameObjectFx::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Decided before the base class handles the message, so nothing it does there can change the
  // answer.
  const bool effectGone = msg == EM_SENDER_IS_NO_LONGER_EXISTS && spawned_ && sender && sender->GetSelf() == spawned_;
  TBaseGameSceneObject::Message(sender, msg, param);
  if (!effectGone) return;
  // Cleared before the event, because the event leads to Delete, which would otherwise unlink from
  // a unit that no longer exists.
  spawned_ = nullptr;
  if (!IsDeleted()) OnDestroyed()->Event();
}

void TGameObjectFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  Delete();
}

// Unlinks from a unit that is still alive so that its later end does not reach an object already
// given up. The fields are emptied because a pooled object is handed out again.
void TGameObjectFx::Delete() {
  if (!IsDeleted()) {
    if (spawned_) UnlinkSubscriber(spawned_);
    spawned_ = nullptr;
    fxId_->setValue("");
    fxLink_->setValue(nullptr);
    helperId_->setValue("");
    objId_->setValue(nullptr);
    hexId_->setValue(nullptr);
  }
  TBaseGameSceneObject::Delete();
}

// --- TGameObjectFxLink ---

void TGameObjectFxLink::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectFxLink::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameObjectFxLink::makeChildren() {
  fx_ = CreateChild<TGameObjectStringParam>("fx", this);
  objId_ = CreateChild<TGameObjectLink>("objId", this);
  helperId_ = CreateChild<TGameObjectStringParam>("helperId", this);
  fxLink_ = CreateChild<TGameObjectFreeLink>("fxLink", this);
  auto* created = CreateChild<TonCreated>("onCreated", this);
  created->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onCreatedFunc(object, data); });
  fxPointer_ = CreateChild<TGameObjectFreeLink>("fxPointer", this);
}

// Turns the effect's name into a template once, so that starting an effect need not look it up
// again.
void TGameObjectFxLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
  const std::string context = "TGameObjectFxLink.onCreatedFunc error: (" + GetDebugPath() + ") визуального эффекта \"" +
                              fx_->Value() + "\" не существует";
  fxPointer_->setValue(FXTemplateFromHandle(FXHandleOf(fx_->Value(), context), context));
}

// Looks the template up on demand when the created event has not run or found nothing. The result
// can still be nullptr.
TBaseRenderUnit* TGameObjectFxLink::templateUnit() {
  if (!fxPointer_->Target()) onCreatedFunc(nullptr, nullptr);
  return dynamic_cast<TBaseRenderUnit*>(fxPointer_->Target());
}

bool TGameObjectFxLink::Running() const {
  return fxLink_->Target() != nullptr;
}

// A link runs one effect at a time, so the old one is stopped first. The template goes along with
// the name, which spares the effect its own lookup.
void TGameObjectFxLink::startFx() {
  stopFx();
  auto* effect = pooled<TGameObjectFx>("TGameObjectFx", "fx_", this);
  fxLink_->setValue(effect);
  effect->FxLink()->setValue(templateUnit());
  effect->FxId()->setValue(fx_->Value());
  effect->HelperId()->setValue(helperId_->Value());
  effect->ObjId()->setValue(objId_->getValue());
}

// Deletes through the common base class because TDestroyFxLink keeps another type of effect in the
// same link.
void TGameObjectFxLink::stopFx() {
  if (auto* effect = dynamic_cast<TBaseGameObject*>(fxLink_->Target())) effect->Delete();
  fxLink_->setValue(nullptr);
}

void TGameObjectFxLink::Delete() {
  if (!IsDeleted()) stopFx();
  TBaseGameObjectList::Delete();
}

// --- TGameObjectDamageFxLink ---

void TGameObjectDamageFxLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFxLink::Create(name, parent);
  makeChildren();
}

void TGameObjectDamageFxLink::CreateCached() {
  TGameObjectFxLink::CreateCached();
  makeChildren();
}

void TGameObjectDamageFxLink::makeChildren() {
  procent_ = CreateChild<TGameObjectSubParam>("procent", this);
  param_ = CreateChild<TGameObjectStringParam>("param", this);
  // The statistic that the link names unless its data sets another.
  param_->setValue("armor");
}

const std::string& TGameObjectDamageFxLink::GetParam() {
  return param_->Value();
}

float TGameObjectDamageFxLink::GetProcent() {
  return procent_->Value();
}

// The ship must be set first, as startFx copies it into the effect.
void TGameObjectDamageFxLink::Start(TGameObject* ship) {
  ObjId()->setValue(ship);
  startFx();
}

// --- TGameObjectDestroyFx ---

void TGameObjectDestroyFx::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFx::Create(name, parent);
  makeChildren();
}

void TGameObjectDestroyFx::CreateCached() {
  TGameObjectFx::CreateCached();
  makeChildren();
}

void TGameObjectDestroyFx::makeChildren() {
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  onEndTime_ = CreateChild<TGameEvent>("onEndTime", Events());
  onEndTime_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onEndTimeFunc(object, data); });
  onEndTime_->EventObjLink()->setValue(this);
}

// A reused object does not pass through makeChildren again, so the delay is reset and the event is
// pointed at its owner here.
void TGameObjectDestroyFx::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFx::InitCached(name, parent);
  time_->setValue(0.0f);
  onEndTime_->EventObjLink()->setValue(this);
}

// Replaces the immediate showing of the base class with a wait of "time" seconds, after which
// onEndTimeFunc shows the effect. "time" must therefore be set before the created event is fired.
void TGameObjectDestroyFx::onCreatedFunc(TEngineObject*, TEngineObject*) {
  if (IsDeleted()) return;
  timer("effect", this, onEndTime_, time_->Value());
}

void TGameObjectDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  CreateBru();
  // It stands in "obj", not under its ship, and only its effect's end
  // deletes it: one whose ship or ship's unit went before its time would
  // stay there for good.
  if (IsDeleted() || HexId()->Target()) return;
  WriteLog("TGameObjectDestroyFx.onEndTimeFunc: " + GetDebugPath() + " has no unit to show its effect at, deleted");
  Delete();
}

// --- TAbandonedDestroyFx ---

void TAbandonedDestroyFx::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectDestroyFx::Create(name, parent);
  makeChildren();
}

void TAbandonedDestroyFx::CreateCached() {
  TGameObjectDestroyFx::CreateCached();
  makeChildren();
}

void TAbandonedDestroyFx::makeChildren() {
  mesh_ = CreateChild<TGameMeshLink>("mesh", this);
  lifetime_ = CreateChild<TGameObjectSubParam>("lifetime", this);
  onDeleted_ = CreateChild<TGameEvent>("onDeleted", this);
  onDeleted_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onDeletedFunc(object, data); });
  onDeleted_->EventObjLink()->setValue(this);
  isDeleted_ = CreateChild<TGameObjectIntParam>("isDeleted", this);
}

TGameMesh* TAbandonedDestroyFx::GetMeshObject() {
  return mesh_->GetMesh();
}

// The lifetime timer is started before CreateBru because CreateBru may delete the wreck, and a
// timer must not be hung on a deleted one. When it runs out it fires the destroyed event.
void TAbandonedDestroyFx::onEndTimeFunc(TEngineObject*, TEngineObject*) {
  timer("dffect", this, OnDestroyed(), lifetime_->Value());
  CreateBru();
  // The drift is the physics unit's; a wreck that got none stays put.
  if (IsDeleted() || !gLuaMachine || !Ph()->Target()) return;
  // The command finds the wreck by its name, which works because the appended handle makes the
  // name its own.
  gLuaMachine->RunCommand("engine_PhCommand(" + LuaQuote(Name()) + ", \"startFluctuation\", \"\")");
}

// Unlike the base version this spawns no effect from a template: the wreck itself enters the world
// and takes over the ship's world matrix. The ship's unit must still exist at this point, since it
// is the source of the position.
void TAbandonedDestroyFx::CreateBru() {
  if (IsDeleted()) return;
  TBaseRenderUnit* shipUnit = GetBRUOf(ObjId()->getValue());
  if (!shipUnit) {
    // The dead ship is gone already: there is no place to put the wreck.
    WriteLog("TAbandonedDestroyFx.CreateBru: " + GetDebugPath() + " has no ship to take the place of, deleted");
    Delete();
    return;
  }
  if (!gWreckPlacement.addObject || !gWreckPlacement.placeAt) {
    static bool logged = false;
    if (!logged) WriteLog("TAbandonedDestroyFx.CreateBru: no world to place wrecks in, step skipped");
    logged = true;
    return;
  }
  // The order matters: the wreck is put into the world, then placed, and only then dressed,
  // because dressWreck works on the wreck's own render unit.
  gWreckPlacement.addObject(this);
  D3DMATRIX world{};
  shipUnit->GetWorldMatrix(world);
  gWreckPlacement.placeAt(this, world);
  dressWreck(world);
}

void TAbandonedDestroyFx::dressWreck(const D3DMATRIX& placedAt) {
  TBaseRenderUnit* unit = GetBRUOf(this);
  if (!unit || IsDeleted()) return;
  // A slow spin about a slanted axis of its own, on top of the drift.
  IRotator* rotator = nullptr;
  unit->GetRotator(rotator);
  if (rotator) {
    // Drawn from where the ship fell, not from the wreck's name: names carry
    // numbers that other units share, so a fight played again from the same
    // seeds tumbles its wrecks alike.
    const std::string_view place(reinterpret_cast<const char*>(&placedAt._41), 3 * sizeof(float));
    D3DXVECTOR3 axis(hashed(place, 1) - 0.5f, hashed(place, 2) - 0.5f, hashed(place, 3) - 0.5f);
    // An axis close to zero has no usable direction and cannot be normalized, so the X axis takes
    // its place.
    if (D3DXVec3Length(&axis) < 0.01f) axis = D3DXVECTOR3(1, 0, 0);
    D3DXVec3Normalize(&axis, &axis);
    rotator->SetAxis(axis);
    // The speed lies between 0.04 and 0.10, and the last number picks the direction: a hash of 0.5
    // gives 0.07, turned either way.
    rotator->SetSpeedAxis((0.04f + 0.06f * hashed(place, 4)) * (hashed(place, 5) < 0.5f ? -1.0f : 1.0f));
    rotator->SetAxes(ROTATE_FREEAXIS);
  }
  if (auto* ship = dynamic_cast<ShipClass*>(unit)) {
    // A short-lived wreck fades over half its life at most. A lifetime of 10 gives a fade of 4 s
    // that starts after 6 s; a lifetime of 6 gives 3 s and 3 s.
    const float fade = std::min(kWreckFadeSeconds, Lifetime()->Value() * 0.5f);
    ship->FadeOut((Lifetime()->Value() - fade) * 1000.0f, fade * 1000.0f);
  }
  if (FxId()->Value().empty() || !gGameObjects) return;
  auto* smoke = pooled<TGameObjectFx>("TGameObjectFx", "smoke_", gGameObjects);
  smoke->FxId()->setValue(FxId()->Value());
  smoke->HelperId()->setValue(HelperId()->Value());
  // The smoke follows the wreck through this link, and Delete finds it again by the same link.
  smoke->ObjId()->setValue(this);
  smoke->OnCreated()->Event();
}

// This class's CreateBru does not set spawned_, so the unit is noted here. Message then treats the
// loss of the wreck's unit as the end of the wreck.
void TAbandonedDestroyFx::SetBRUHex(TBaseRenderUnit* unit) {
  TGameObjectDestroyFx::SetBRUHex(unit);
  if (unit) spawned_ = unit;
}

// Both the lifetime timer and the loss of the unit lead here, and the flag keeps the explosions
// from being spawned twice. The wreck is not deleted yet, because the explosions need its unit as
// their place; a timer of the longest explosion's length does that.
void TAbandonedDestroyFx::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  if (isDeleted_->Value() != 0 || IsDeleted()) return;
  isDeleted_->setValue(1);
  float longest = TGameMesh::spawnDestroyFx(this, this);
  timer("deffect", this, onDeleted_, longest);
}

void TAbandonedDestroyFx::onDeletedFunc(TEngineObject*, TEngineObject*) {
  // Its explosions and this timer may be due in the same frame, and the
  // ticked list fires reused places first: the wreck stays until each has
  // taken its unit.
  if (explosionPending()) {
    // A timer of zero length asks again soon, without a loop that would block the frame.
    timer("deffect", this, onDeleted_, 0.0f);
    return;
  }
  Delete();
}

void TAbandonedDestroyFx::Delete() {
  if (!IsDeleted() && gGameObjects) {
    // The smoke stands in "obj" beside the wreck, not under it.
    std::vector<TBaseGameObject*> smoke;
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    gGameObjects->IterStart(cursor);
    while (gGameObjects->IterNext(cursor, child)) {
      auto* effect = dynamic_cast<TGameObjectFx*>(child);
      // The exact type is compared because explosions are descendants of TGameObjectFx and also
      // point at the wreck. They must play on after it has gone.
      if (effect && typeid(*effect) == typeid(TGameObjectFx) && !effect->IsDeleted() &&
          effect->ObjId()->getValue() == this)
        smoke.push_back(effect);
    }
    // Deleted after the walk, as deleting a child during it would change the list being walked.
    for (TBaseGameObject* effect : smoke) effect->Delete();
  }
  TGameObjectDestroyFx::Delete();
}

// An explosion is pending while its "hexId" is empty, since CreateBru fills that link when it
// finds the wreck's unit. One that finds no unit is deleted by its own onEndTimeFunc, so it cannot
// hold the wreck back for good. The wreck is itself a TGameObjectDestroyFx and must be skipped.
bool TAbandonedDestroyFx::explosionPending() const {
  if (!gGameObjects) return false;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) {
    auto* effect = dynamic_cast<TGameObjectDestroyFx*>(child);
    if (effect && effect != this && !effect->IsDeleted() && effect->ObjId()->getValue() == this &&
        !effect->HexId()->Target())
      return true;
  }
  return false;
}

// --- TDestroyFxLink ---

void TDestroyFxLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFxLink::Create(name, parent);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
}

void TDestroyFxLink::CreateCached() {
  TGameObjectFxLink::CreateCached();
  time_ = CreateChild<TGameObjectSubParam>("time", this);
}

float TDestroyFxLink::GetTime() {
  return time_->Value();
}

// The effect stands in gGameObjects instead of under this link, but the link still refers to it,
// so stopFx can end it.
void TDestroyFxLink::startFx() {
  stopFx();
  if (!gGameObjects) return;
  auto* effect = pooled<TGameObjectDestroyFx>("TGameObjectDestroyFx", "fx_", gGameObjects);
  FxLink()->setValue(effect);
  effect->FxLink()->setValue(templateUnit());
  effect->FxId()->setValue(Fx()->Value());
  effect->HelperId()->setValue(HelperId()->Value());
  effect->ObjId()->setValue(ObjId()->getValue());
  effect->Time()->setValue(time_->Value());
}

// Made once for an object that is dying. The link keeps no reference to the effect, so neither
// stopFx nor the deletion of the link cuts it short.
void TDestroyFxLink::SpawnDestroyFx(TBaseGameSceneObject* object) {
  if (!gGameObjects) return;
  auto* effect = pooled<TGameObjectDestroyFx>("TGameObjectDestroyFx", "dFx_", gGameObjects);
  effect->HelperId()->setValue(HelperId()->Value());
  effect->FxLink()->setValue(templateUnit());
  effect->FxId()->setValue(Fx()->Value());
  effect->ObjId()->setValue(object);
  effect->Time()->setValue(time_->Value());
  // Fired last, because it starts the timer with the "time" set just above.
  effect->OnCreated()->Event();
}

// Uses the plain effect, which shows at once without a delay. The result is true even when there
// is no object list and nothing was made.
bool TDestroyFxLink::SpawnCollisionFx(TBaseGameSceneObject* trigger) {
  if (!gGameObjects) return true;
  auto* effect = pooled<TGameObjectFx>("TGameObjectFx", "collisionFx_", gGameObjects);
  effect->FxLink()->setValue(templateUnit());
  effect->FxId()->setValue(Fx()->Value());
  effect->HelperId()->setValue(HelperId()->Value());
  effect->ObjId()->setValue(trigger);
  effect->OnCreated()->Event();
  return true;
}

// --- TDestroyFxAbandonedLink ---

void TDestroyFxAbandonedLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectFxLink::Create(name, parent);
  makeChildren();
}

void TDestroyFxAbandonedLink::CreateCached() {
  TGameObjectFxLink::CreateCached();
  makeChildren();
}

void TDestroyFxAbandonedLink::makeChildren() {
  mesh_ = CreateChild<TGameMeshLink>("mesh", this);
  time_ = CreateChild<TGameObjectSubParam>("time", this);
  lifetime_ = CreateChild<TGameObjectSubParam>("lifetime", this);
}

float TDestroyFxAbandonedLink::GetTime() {
  return time_->Value();
}

// A wreck is made for a dead ship through SpawnDestroyFx, so starting this link like a running
// effect makes nothing and reports an error.
void TDestroyFxAbandonedLink::startFx() {
  ReportError("TDestroyFxAbandonedLink.startFx error: not use", "mhl");
}

// The wreck is created directly, not taken from a pool, and carries its own copy of the settings,
// so it does not depend on this link while its timers run.
void TDestroyFxAbandonedLink::SpawnDestroyFx(TBaseGameSceneObject* object) {
  if (!gGameObjects) return;
  auto* wreck = CreateChild<TAbandonedDestroyFx>("dFx_", gGameObjects);
  wreck->AppendHexToName();
  wreck->Lifetime()->setValue(lifetime_->Value());
  wreck->MeshLink()->setValue(mesh_->getValue());
  wreck->FxId()->setValue(Fx()->Value());
  wreck->HelperId()->setValue(HelperId()->Value());
  wreck->ObjId()->setValue(object);
  wreck->Time()->setValue(time_->Value());
  wreck->OnCreated()->Event();
}

// The names for TGameObjectFx and TGameObjectDestroyFx must match the ones passed to pooled.
void RegisterDestroyFxClasses() {
  RegisterGameObjectClass<TGameObjectFx>("TGameObjectFx");
  RegisterGameObjectClass<TGameObjectFxLink>("TGameObjectFxLink");
  RegisterGameObjectClass<TGameObjectDamageFxLink>("TGameObjectDamageFxLink");
  RegisterGameObjectClass<TGameObjectDestroyFx>("TGameObjectDestroyFx");
  RegisterGameObjectClass<TAbandonedDestroyFx>("TAbandonedDestroyFx");
  RegisterGameObjectClass<TDestroyFxLink>("TDestroyFxLink");
  RegisterGameObjectClass<TDestroyFxAbandonedLink>("TDestroyFxAbandonedLink");
}
