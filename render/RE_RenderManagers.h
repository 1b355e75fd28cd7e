// Small managers of the render core around the object pool: the swap ring of
// spare render objects, the base of pool-owning managers, the render-unit
// tick manager, and the render-pause query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "core/ObjManager.h"

class TBaseRenderUnit;

// A named ring of spare render objects handed out in turn.
class SwapManagerClass {
 public:
  explicit SwapManagerClass(const std::string& name) : name_(name) {}

  void Add(TEngineObject* renderObject);
  TEngineObject* GetNextObj();  // fatal on an empty ring
  void FreeObjects();           // frees every object; faults are shown and skipped
  size_t Count() const { return objects_.size(); }

 private:
  std::vector<TEngineObject*> objects_;
  size_t cursor_ = 0;
  std::string name_;
};

// Owns one pool and is its initiator, deinitiator and actioner.
class AbstractObjManagerClass : public TEngineObject,
                                public IManagedObjectActioner,
                                public IManagedObjectDeInitiator,
                                public IManagedObjectInitiator {
 public:
  // Subclasses call Setup from their constructor, once their callbacks can run.
  AbstractObjManagerClass() = default;

  ManagedObjectClass* GetObject() { return pool_->GetObject(); }
  ObjManagerClass* Pool() const { return pool_; }
  void Free() override;

 protected:
  void Setup(int32_t capacity, const std::string& name, int32_t growthStep);  // Create: makes the pool

 private:
  ObjManagerClass* pool_ = nullptr;
};

class IBRUTickMan : public virtual IEngineObject {
 public:
  virtual void Register(TBaseRenderUnit* unit, uint32_t& handle) = 0;
  virtual void Unregister(uint32_t& handle) = 0;
  virtual float Tick(float dt) = 0;
};

// Data object of each tick-manager slot.
struct BRUTickedObjClass {
  TBaseRenderUnit* unit = nullptr;
};

// The render-unit tick manager: units register with it and unregister, but
// it records and ticks nothing; it only costs its initial slots.
class BRUTickManClass : public AbstractObjManagerClass, public IBRUTickMan {
 public:
  BRUTickManClass(int32_t capacity, const std::string& name, int32_t growthStep);

  void InitObject(ManagedObjectClass* slot) override;
  void DeInitObject(ManagedObjectClass* slot) override;
  void OnGetObject(ManagedObjectClass*) override {}
  void OnReleaseObject(ManagedObjectClass*) override {}

  void Process();
  void Register(TBaseRenderUnit* unit, uint32_t& handle) override { handle = 0; }
  void Unregister(uint32_t&) override {}
  float Tick(float) override { return 0.0f; }
};

extern BRUTickManClass* gBRUTickMan;  // made at start-up: 5000 slots, "BRUTickMan", step 1000
void RE_CreateBRUTickMan();

// Whether rendering-side animation should pause: the interface is paused.
class IRenderPause {
 public:
  virtual bool IsPaused() = 0;

 protected:
  ~IRenderPause() = default;
};

class RenderPauseClass : public TEngineObject, public IRenderPause {
 public:
  bool IsPaused() override;  // false until the interface pauses the game
};

extern RenderPauseClass* gRenderPause;
