// Pools of game objects that are made and destroyed many times a second:
// one pool per class, built on the render core's object-manager pool; a
// deleted pooled object goes back to its slot instead of being freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjManager.h"

class TBaseGameObject;

class TDynamicObjManager : public TEngineObject, public IManagedObjectInitiator {
 public:
  TDynamicObjManager(const std::string& className, int32_t capacity, int32_t growthStep, const std::string& name);
  void InitObject(ManagedObjectClass* slot) override;  // the class's pooled constructor
  TBaseGameObject* getObject();                        // the next free slot's object, with a new handle
  const std::string& PooledClass() const { return className_; }
  ObjManagerClass* Pool() const { return pool_; }
  void Free() override;  // frees the pool and every object it made

 private:
  ObjManagerClass* pool_ = nullptr;
  std::string className_;
};

class TObjManagersManager {
 public:
  static constexpr int32_t kTableSize = 500;
  static constexpr int32_t kGrowthStep = 500;
  // A class without a preset pool gets one that grows by an object as it is
  // used: a first use that made 30000 complete objects at once took minutes.
  static constexpr int32_t kDefaultCapacity = 1;
  static constexpr int32_t kDefaultGrowthStep = 1;

  TObjManagersManager();
  ~TObjManagersManager();                                    // frees the pools (tools and tests; the game keeps them)
  int32_t IndexOfClass(const std::string& className) const;  // -1 when none
  TDynamicObjManager* FindOrCreateManager(const std::string& className, int32_t capacity,
                                          int32_t growthStep = kGrowthStep);
  TDynamicObjManager* CreateManager(const std::string& className, int32_t capacity, int32_t growthStep = kGrowthStep);
  TDynamicObjManager* GetManager(const std::string& className);
  TBaseGameObject* GetObject(const std::string& className);
  // The preset pools of the gameplay classes registered so far.
  void createStandartManagers();
  int32_t Count() const { return static_cast<int32_t>(managers_.size()); }
  TDynamicObjManager* Manager(int32_t index) const { return managers_[index]; }

 private:
  std::vector<TDynamicObjManager*> managers_;
};

extern TObjManagersManager* goman;
