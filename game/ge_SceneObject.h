// Scene objects: game-object tree nodes that stand for something in the 3D
// scene (a ship, a bullet, an effect, a trigger), bound to one render unit,
// with creation, destruction and collision events and an effect list. Also
// the distance routines on render units that AI, weapons and HUD share.
#pragma once

#include <cstdint>
#include <string>

#include "core/ge_events.h"
#include "core/ge_param.h"
#include "platform/PL_D3DTypes.h"

class BaseAIUnitClass;
class TBaseRenderUnit;
class TGameObjectEffectList;

// Scene-object class codes ("SOClass").
constexpr int32_t SOCLASS_SHIP = 2;
constexpr int32_t SOCLASS_ROCKET = 3;
constexpr int32_t SOCLASS_CONTAINER = 5;
constexpr int32_t SOCLASS_PLANET = 10;
constexpr int32_t SOCLASS_MINE = 14;

class TBaseGameSceneObject : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;  // as Create, with "onCreated" off so a spare does not fire
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  // Discards the bound unit; a pooled object is recycled with its children.
  void Delete() override;
  int Execute(lua_State* state) override;  // "onRayGroup" / "offRayGroup" group name

  virtual void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onCollisionFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  // Binds the render unit (nil clears the link only; "radius" stays).
  virtual void SetBRUHex(TBaseRenderUnit* unit);

  TBaseRenderUnit* GetBRU() const;  // nil when none is bound
  TBaseGameObjectList* Svitch() const { return svitch_; }
  TGameObjectFreeLink* Hex() const { return hex_; }
  TGameObjectIntParam* Selectable() const { return selectable_; }
  TGameObjectIntParam* SOClass() const { return soClass_; }
  TGameObjectSubParam* Radius() const { return radius_; }
  TGameEventList* Events() const { return events_; }
  TonCreated* OnCreated() const { return onCreated_; }
  TGameEvent* OnDestroyed() const { return onDestroyed_; }
  tOnCollision* OnCollision() const { return onCollision_; }
  TGameObjectEffectList* Effects() const { return effects_; }
  TGameObjectFreeLink* Spawner() const { return spawner_; }
  TGameObjectFreeLink* Ph() const { return ph_; }
  // The physical unit behind the child "ph" as FindChild finds it (a script
  // may add another of that name), as PhysicsOfLink finds it. The physics
  // step asks every object every step: while the child list is as it was
  // when the own "ph" was found, the answer is read from the copy of its
  // target that the link keeps here, and the link node is not reached.
  BaseAIUnitClass* FlightUnit();
  // The target the own "ph" keeps here, unchecked: for fetching it ahead.
  TEngineObject* KeptFlightTarget() const { return phTarget_; }
  TGameObjectStringParam* Location() const { return location_; }

 protected:
  // Binds an event of this object to one of its handlers.
  template <typename Event>
  void bindEvent(Event* event, void (TBaseGameSceneObject::*handler)(TEngineObject*, TEngineObject*)) {
    event->SetEventFunc(
        [this, handler](TEngineObject* object, TEngineObject* data) { (this->*handler)(object, data); });
  }

 private:
  void makeChildren();

  TBaseGameObjectList* svitch_ = nullptr;
  TGameObjectFreeLink* hex_ = nullptr;
  TGameObjectIntParam* selectable_ = nullptr;
  TGameObjectIntParam* soClass_ = nullptr;
  TGameObjectSubParam* radius_ = nullptr;
  TGameEventList* events_ = nullptr;
  TonCreated* onCreated_ = nullptr;
  TGameEvent* onDestroyed_ = nullptr;
  tOnCollision* onCollision_ = nullptr;
  TGameObjectEffectList* effects_ = nullptr;
  TGameObjectFreeLink* spawner_ = nullptr;
  TGameObjectFreeLink* ph_ = nullptr;
  TGameObjectStringParam* location_ = nullptr;
  uint64_t phFoundAt_ = 0;             // the child list's stamp when "ph" was found to be ph_
  TEngineObject* phTarget_ = nullptr;  // kept by ph_
};

// Render unit of a game object, or nil (also for a nil object or one that is
// no scene object).
TBaseRenderUnit* GetBRUOf(TEngineObject* object);

// Whole units between the two units' world positions, truncated toward zero.
int32_t GetBRUDistance(TBaseRenderUnit* a, TBaseRenderUnit* b);
// The distance minus both bounding radii, truncated toward zero; negative
// when the spheres overlap. A nil unit writes "GetHexRange error: AV" to the
// error log and gives kHexRangeUnknown: units go away in normal play.
constexpr int32_t kHexRangeUnknown = 999999999;
int32_t GetHexRange(TBaseRenderUnit* a, TBaseRenderUnit* b);
// A helper "asmhelper" on the render root at to + distance × a direction in
// the cone of `angle` around from → to.
TBaseRenderUnit* AddAsmHelper(TBaseRenderUnit* from, TBaseRenderUnit* to, float angle, float distance);

// Binds tOnCollision to render units; installed at start-up.
void InstallSceneObjectSeams();
