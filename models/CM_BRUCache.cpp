/*
 * Builds a ship under gEngine and drops it at once, freeing it only when DiscardBRU returns true;
 * gBRUCacheMan stays null until CM_CreateBRUCacheMan has run.
 */
#include "models/CM_BRUCache.h"

#include "models/CM_Ship.h"
#include "render/RE_Engine.h"

BRUCacheManClass* gBRUCacheMan = nullptr;

void BRUCacheManClass::AddMesh(const std::string& meshId) {
  auto* ship = TBaseRenderUnit::Create<ShipClass>(gEngine);
  ship->LoadModel(meshId, meshId, nullptr);
  if (ship->DiscardBRU()) ship->Free();
}

void BRUCacheManClass::Clear() {
  for (TBaseRenderUnit* unit : units_)
    if (unit->DiscardBRU()) unit->Free();
  units_.clear();
}

void CM_CreateBRUCacheMan() {
  static BRUCacheManClass cache;
  gBRUCacheMan = &cache;
}
