/*
 * Serves particles and jets from two pools and every other class by plain creation. The object
 * manager inside each pool calls back into InitObject and DeInitObject to make and free the unit
 * behind a slot, and Take readies one of those units for its new parent. FX_CreateBRUMan routes
 * unit creation through here.
 */
#include "fx/FX_Pools.h"

#include "fx/FX_Jet.h"
#include "fx/FX_Particle.h"
#include "render/RE_Nozzles.h"

BRUManClass* gBRUMan = nullptr;

BRUPoolClass::BRUPoolClass(TBRUClass cls, int32_t capacity, int32_t growthStep, const std::string& name) : cls_(cls) {
  // cls_ is set before the manager is built, because the manager fills its slots through
  // InitObject, which reads it.
  pool_ = new ObjManagerClass(capacity, growthStep, name, this, this);
}

void BRUPoolClass::InitObject(ManagedObjectClass* slot) {
  TBaseRenderUnit* unit = TBaseRenderUnit::CreateOfClass(cls_, nullptr);
  unit->DropHandle();  // idle in the pool, it answers to no handle
  slot->SetDataObject(unit);
}

void BRUPoolClass::DeInitObject(ManagedObjectClass* slot) {
  auto* unit = static_cast<TBaseRenderUnit*>(slot->GetDataObject());
  slot->DeleteStructData();
  if (unit) unit->Free();
}

void BRUPoolClass::Free() {
  if (pool_) pool_->Free();
  pool_ = nullptr;
  TEngineObject::Free();
}

TBaseRenderUnit* BRUPoolClass::Take(TBaseRenderUnit* parent) {
  ManagedObjectClass* slot = pool_->GetObject();
  auto* unit = static_cast<TBaseRenderUnit*>(slot->GetDataObject());
  unit->Setup(parent);
  // A particle's DiscardBRU takes a non-null slot as the sign that it is pooled and must not be
  // released.
  unit->SetManagedObject(slot);
  return unit;
}

BRUManClass::BRUManClass()
    : particles_(new BRUPoolClass(&NewRenderUnit<FXParticleClass>, 2000, 500, "BRUMan.particles")),
      jets_(new BRUPoolClass(&NewRenderUnit<FXJetClass>, 200, 200, "BRUMan.jets")) {}

BRUManClass::~BRUManClass() {
  particles_->Free();
  jets_->Free();
}

TBaseRenderUnit* BRUManClass::CreateBRU(TBRUClass cls, TBaseRenderUnit* parent) {
  if (cls == particles_->UnitClass()) return particles_->Take(parent);
  if (cls == jets_->UnitClass()) return jets_->Take(parent);
  return TBaseRenderUnit::CreateOfClass(cls, parent);
}

void FX_CreateBRUMan() {
  if (!gBRUMan) gBRUMan = new BRUManClass();
  FX_InstallJetService();
  gRenderUnitMakers.createBRU = [](TBRUClass cls, TBaseRenderUnit* parent) {
    return gBRUMan ? gBRUMan->CreateBRU(cls, parent) : TBaseRenderUnit::CreateOfClass(cls, parent);
  };
}

void FX_FreeBRUMan() {
  RE_SetNozzleJetService(nullptr);
  // The maker goes before the pools, so no new unit is asked of a deleted manager.
  gRenderUnitMakers.createBRU = nullptr;
  delete gBRUMan;
  gBRUMan = nullptr;
}
