// Game events: tree nodes that, when fired, call a native procedure bound by
// engine code and then run the Lua code of their child "event". Switched on,
// they are fired by their event manager, one of the per-frame lists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ge_global.h"

class TGameObjectFreeLink;
class TGameObjectStringParam;
class TGameObjectIntNonSavedParam;

// An event callback handed between the game, physics, collision and effects.
class IGameEvent : public virtual IEngineObject {
 public:
  virtual void Event() = 0;
  virtual void SetEventData(TEngineObject* object) = 0;
  virtual TEngineObject* GetEventObj() = 0;
};

// The form in which render units and collision code hold a collision handler.
class IGameCollisionEvent : public IGameEvent {};

// A marker of gameplay objects.
class IGameObject : public virtual IEngineObject {};

// The bound native procedure: (event object, event data).
using TGameEventFunc = std::function<void(TEngineObject* eventObject, TEngineObject* eventData)>;

class TGameEvent : public TBaseGameObjectList, public IGameCollisionEvent {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;  // pooled events get their children and kind too
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;                               // switched off first
  void Free() override;                                 // an event freed at once leaves no slot behind in its manager
  int Execute(lua_State* state) override;               // optional object and data handles, then fires
  void stringUpdate(const std::string& text) override;  // the Lua code
  std::string stringValue() override;
  void CopyTo(TBaseGameObject* target) override;

  void Event() override;  // fire: native procedure, then the Lua code
  virtual void Activate();
  virtual void Deactivate();
  void SetEventData(TEngineObject* object) override;
  TEngineObject* GetEventObj() override;

  // A procedure bound with mayRest may call Rest when its next firing would
  // change nothing; any other binding wakes the event.
  void SetEventFunc(TGameEventFunc func, bool mayRest = false);
  // Its ticked list passes over a resting event, reading only its own record
  // of it, until the event is woken: whatever could make the next firing
  // change something (a value its procedure reads, a binding, its object or
  // data, its place in the list) calls Wake first.
  void Rest();
  void Wake() {
    if (resting_) wakeInList();
  }
  bool Resting() const { return resting_ != 0; }
  // What the native procedure will read, fetched by the ticked list a few
  // firings ahead in stages (0, 1, 2), each stage reading only what the one
  // before fetched; nil fetches nothing. Set before the event is switched
  // on; not copied with the event.
  using TFetchAhead = void (*)(const TBaseGameObject* owner, int stage);
  void SetFetchAhead(TFetchAhead fetch, const TBaseGameObject* owner) {
    fetchAhead_ = fetch;
    fetchOwner_ = owner;
  }
  TFetchAhead FetchAheadFunc() const { return fetchAhead_; }
  const TBaseGameObject* FetchOwner() const { return fetchOwner_; }
  void ResetFired() { fired_ = 0; }
  bool Fired() const { return fired_ != 0; }
  bool IsActive() const;
  int32_t ManagedIndex() const { return managedIndex_; }
  TBaseGameObjectList* EventManager() const { return eventManager_; }
  TGameObjectFreeLink* EventObjLink() const { return eventObj_; }
  TGameObjectFreeLink* EventDataLink() const { return eventData_; }
  TGameObjectStringParam* Code() const { return code_; }
  TGameObjectIntNonSavedParam* Active() const { return active_; }

 protected:
  void ListPositionChanged(TBaseGameObject* list, int32_t position) override;
  virtual void setKind() {}  // whether and where the kind is switched on
  void fire();               // the base firing, for kinds that add steps around it
  void callNative();
  // The targets of "eventObj" and "eventData", read from the copies their
  // links keep in this event while it lives.
  TEngineObject* eventObject() const;
  TEngineObject* eventDataObject() const;

  int32_t managedIndex_ = -1;
  TBaseGameObjectList* eventManager_ = nullptr;
  uint8_t activatable_ = 0;
  TGameEventFunc fvalue_;
  uint8_t fired_ = 0;
  uint8_t restAllowed_ = 0;
  uint8_t resting_ = 0;
  TGameObjectFreeLink* eventObj_ = nullptr;
  TGameObjectFreeLink* eventData_ = nullptr;
  TGameObjectStringParam* code_ = nullptr;
  TGameObjectIntNonSavedParam* active_ = nullptr;
  TEngineObject* eventObjTarget_ = nullptr;   // kept by eventObj_
  TEngineObject* eventDataTarget_ = nullptr;  // kept by eventData_
  TFetchAhead fetchAhead_ = nullptr;
  const TBaseGameObject* fetchOwner_ = nullptr;

 private:
  void resetState();
  void makeChildren();
  void wakeInList();
  bool isListed() const;  // its manager holds it at its managed index
  static void linkChanged(TBaseGameObject* event);
};

// Fired by "ticked" every frame while switched on.
class TonTick : public TGameEvent {
 protected:
  void setKind() override;
};

// A statistic's regeneration: only the native procedure, no checks.
class TGameObjectParamTick : public TonTick {
 public:
  void Event() override;
};

// Switched on when made; fires once in the next "created" pass.
class TonCreated : public TGameEvent {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // switched on as when made
  void Event() override;                                                       // switches off, then fires
  void CopyTo(TBaseGameObject* target) override;

 protected:
  void setKind() override;
};

// Fires once in the "created2" pass after each switching on.
class TonLoad : public TGameEvent {
 public:
  void Event() override;

 protected:
  void setKind() override;
};

// Fired by the render unit it is registered with; activation registers it
// with the render unit of its object, deactivation clears it there.
class tOnCollision : public TGameEvent {
 public:
  void Activate() override;
  void Deactivate() override;

 protected:
  void setKind() override { activatable_ = 1; }
};

// What tOnCollision asks of the scene objects, which install it: hand the
// event to the render unit of its object, or (bind false) take it off that
// unit when the unit holds it. Until installed, activation writes a log line
// and registers nothing.
using CollisionEventBinder = std::function<void(TEngineObject* eventObject, IGameCollisionEvent* event, bool bind)>;
extern CollisionEventBinder gCollisionEventBinder;

class TonDestroyed : public TGameEvent {};

// The "events" node of objects.
class TGameEventList : public TBaseGameObjectList {};

// A list that fires nothing itself but packs its holes every tick.
class TGameEventManager : public TBaseGameObjectList {
 public:
  void Tick(float dt) override { Pack(); }
};

void RegisterEventClasses();
