// Effect pools: particles and engine jets are taken from pools of ready units
// and go back to them when discarded, instead of being made and freed many
// times a second. gBRUMan fronts the pools and is the maker every unit copy
// goes through.
#pragma once

#include <cstdint>
#include <string>

#include "core/ObjManager.h"
#include "render/RE_BaseRenderUnit.h"

// One pool of ready units of a class, each made with Init (nil) and idle
// (no handle) until it is given out.
class BRUPoolClass : public TEngineObject, public IManagedObjectInitiator, public IManagedObjectDeInitiator {
 public:
  BRUPoolClass(TBRUClass cls, int32_t capacity, int32_t growthStep, const std::string& name);
  void InitObject(ManagedObjectClass* slot) override;
  void DeInitObject(ManagedObjectClass* slot) override;
  void Free() override;

  TBaseRenderUnit* Take(TBaseRenderUnit* parent);  // reset for the parent; it remembers its slot
  ObjManagerClass* Pool() const { return pool_; }
  TBRUClass UnitClass() const { return cls_; }

 private:
  TBRUClass cls_;
  ObjManagerClass* pool_ = nullptr;
};

class BRUManClass {
 public:
  BRUManClass();  // both pools, all their units made at once
  ~BRUManClass();
  BRUManClass(const BRUManClass&) = delete;
  BRUManClass& operator=(const BRUManClass&) = delete;

  // Particles and jets from their pools; any other class made anew with the parent.
  TBaseRenderUnit* CreateBRU(TBRUClass cls, TBaseRenderUnit* parent);
  BRUPoolClass* Particles() const { return particles_; }
  BRUPoolClass* Jets() const { return jets_; }

 private:
  BRUPoolClass* particles_;
  BRUPoolClass* jets_;
};

extern BRUManClass* gBRUMan;
// The effects' share of the render start-up: makes gBRUMan (once), installs
// it as the render units' maker, and installs the nozzles' jets.
void FX_CreateBRUMan();
// Takes the maker and the jets out and frees the pools (tests).
void FX_FreeBRUMan();
