// Preloading of ship models: a ship built once and thrown away leaves its
// parsed model, render objects and sphere-container template cached.
#pragma once

#include <string>
#include <vector>

class TBaseRenderUnit;

class BRUCacheManClass {
 public:
  // Builds a ship of the mesh id under the render root and frees it at once.
  void AddMesh(const std::string& meshId);
  // Discards and frees the kept units, then forgets them.
  void Clear();
  const std::vector<TBaseRenderUnit*>& Units() const { return units_; }

 private:
  std::vector<TBaseRenderUnit*> units_;
};

extern BRUCacheManClass* gBRUCacheMan;

// Makes gBRUCacheMan (the render start-up); it lives until the process ends.
void CM_CreateBRUCacheMan();
