// Range effects: every frame, how many members of a second group of game
// objects touch (by bounding spheres) at least one member of a first group;
// the universal one turns the counts into one-shot script events.
#pragma once

#include <string>

#include "game/ge_Effects.h"

class TGameObjectLink;

// A member of a group: the object and its radius (0: the object's bounding
// radius, taken on first use).
class TGameObjectRangedLink : public TBaseGameObjectList {
 public:
  TGameObjectRangedLink();
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TGameObjectLink* Obj() const { return obj_; }
  TGameObjectSubParam* Radius() const { return radius_; }

 private:
  void makeChildren();

  TGameObjectLink* obj_ = nullptr;
  TGameObjectSubParam* radius_ = nullptr;
};

class TGameObjsLinksList : public TBaseGameObjectList {
 public:
  TGameObjsLinksList();
  void DropGone();  // members whose object is gone are deleted, the list packed
};

class TGameRangeEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

  TGameObjectIntParam* InRadiusAll() const { return inRadiusAll_; }
  TGameObjectIntParam* InRadiusSingle() const { return inRadiusSingle_; }
  TGameObjectIntParam* OutRadiusAll() const { return outRadiusAll_; }
  TGameObjsLinksList* Objs1() const { return objs1_; }
  TGameObjsLinksList* Objs2() const { return objs2_; }

 private:
  void makeChildren();

  TGameObjectIntParam* inRadiusAll_ = nullptr;
  TGameObjectIntParam* inRadiusSingle_ = nullptr;
  TGameObjectIntParam* outRadiusAll_ = nullptr;  // kept in "events", where scripts read it
  TGameObjsLinksList* objs1_ = nullptr;
  TGameObjsLinksList* objs2_ = nullptr;
};

// Reports once: all of the second group in contact, some, or none; only an
// event that carries script code counts, and the effect then deletes itself.
class TGameUniversalRangeEffect : public TGameRangeEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onAllInRangeFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onOneInRangeFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onNoneInRangeFunc(TEngineObject* eventObject, TEngineObject* eventData) {}

  TGameEvent* OnAllInRange() const { return onAllInRange_; }
  TGameEvent* OnOneInRange() const { return onOneInRange_; }
  TGameEvent* OnNoneInRange() const { return onNoneInRange_; }

 private:
  void makeChildren();

  TGameEvent* onAllInRange_ = nullptr;
  TGameEvent* onOneInRange_ = nullptr;
  TGameEvent* onNoneInRange_ = nullptr;
};

void RegisterRangeEffectClasses();
