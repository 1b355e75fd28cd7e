// Object effects: tree nodes that do timed or conditional work for the
// object whose "effects" list holds them, switched on and off through their
// "onEnable" and "onDisable" events and working in their "onTick". Here the
// base, the list, the timer, the regenerator, the modifier and the magnet.
#pragma once

#include <string>

#include "core/ge_events.h"
#include "core/ge_param.h"

class TGameObject;

class TGameObjectEffect : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // inactive, no initiator
  // Fires "onDisable" and stops the tick first; a pooled effect is recycled
  // with its children.
  void Delete() override;

  virtual void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) { active_ = true; }
  virtual void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) { active_ = false; }
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) {}

  bool IsEffectActive() const { return active_; }
  TGameEventList* Events() const { return events_; }
  TGameEvent* OnEnable() const { return onEnable_; }
  TGameEvent* OnDisable() const { return onDisable_; }
  TonTick* OnTick() const { return onTick_; }
  TGameObjectStringParam* Initiator() const { return initiator_; }
  TGameObjectFreeLink* InitiatorLink() const { return initiatorLink_; }
  TonCreated* OnCreated() const { return onCreated_; }

  // Fires the event with eventData set first.
  static void FireWith(TGameEvent* event, TEngineObject* eventData);

 protected:
  // The milliseconds of the frame that fires "onTick" (the ticked list's dt).
  static float TickMilliseconds(TEngineObject* eventData);
  // The item holding this effect in its "effects" (the grandparent) and the
  // item's ship ("parentShip"); nil when either is missing.
  TBaseGameObject* Item() const;
  TGameObject* ItemShip() const;
  // What the ticks read, fetched by the ticked list ahead of the firing: the
  // effect's class table and state, then (for the items' effects) its list
  // and the item.
  static void fetchTicked(const TBaseGameObject* owner, int stage);
  static void fetchItemTicked(const TBaseGameObject* owner, int stage);

  bool active_ = false;

 private:
  void makeChildren();

  TGameEventList* events_ = nullptr;
  TGameEvent* onEnable_ = nullptr;
  TGameEvent* onDisable_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectStringParam* initiator_ = nullptr;
  TGameObjectFreeLink* initiatorLink_ = nullptr;
  TonCreated* onCreated_ = nullptr;
};

class TGameObjectEffectList : public TBaseGameObjectList {
 public:
  void PauseTicks();   // the "onTick" of every effect off
  void ResumeTicks();  // and on again
};

// Fires its "onEndTime" and deletes itself "timeMax" seconds after it starts
// (the frame after its creation); "funcLink" names an event fired then.
class TGameTimeEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onEndTimeFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameEvent* OnEndTime() const { return onEndTime_; }
  TGameObjectFreeLink* FuncLink() const { return funcLink_; }
  TGameObjectSubParam* TimeMax() const { return timeMax_; }
  TGameObjectSubParam* TimeCur() const { return timeCur_; }

 private:
  void makeChildren();
  static void fetchTimeTicked(const TBaseGameObject* owner, int stage);

  TGameEvent* onEndTime_ = nullptr;
  TGameObjectFreeLink* funcLink_ = nullptr;
  TGameObjectSubParam* timeMax_ = nullptr;
  TGameObjectSubParam* timeCur_ = nullptr;
};

// While its item has charge: raises the ship's regeneration speeds and cools
// it; ends the item's use when charge runs out or every goal is reached.
class TRegeneratorEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

 private:
  void makeChildren();
  void addSpeeds(TGameObject* ship, float sign);

  TGameObjectSubParam* dpRegen_ = nullptr;
  TGameObjectSubParam* apRegen_ = nullptr;
  TGameObjectSubParam* spRegen_ = nullptr;
  TGameObjectSubParam* temperatureDecrease_ = nullptr;
  TGameObject* raisedShip_ = nullptr;  // the ship whose speeds the enable raised
  float raised_[4] = {};               // exactly what it added, undone on disable
};

// Adds its "param" deltas to the ship's statistics of the same names while
// enabled.
class TModificatorEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

 private:
  void makeChildren();
  void apply(TGameObject* ship, float sign);

  TGameObjectParams* param_ = nullptr;
};

// Makes rockets and mines that come within "splash" of the protected object
// explode.
class TMagnitEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void SetDamagingObject(TEngineObject* object);
  void SetSplash(float value);

 private:
  void makeChildren();

  TGameObjectSubParam* splash_ = nullptr;
  TGameObjectFreeLink* damagingObject_ = nullptr;
};

void RegisterEffectClasses();
