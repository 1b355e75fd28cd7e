// Collision-mesh cache: each sphere of a unit's tree gets the triangles of
// the unit's collision mesh that lie near it. Cutting is slow, so the cut
// meshes are kept next to the model in a CM file named after it with "2"
// appended and dated like the model; it is used while the dates agree and it
// holds an object for every sphere.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineObject.h"

class IBoundingSphere2;
class IMeshGeometry;

class BSMeshBuilderClass : public TEngineObject {
 public:
  void SetModelDate(int32_t date) { modelDate_ = date; }
  void SetCacheFileName(const std::string& name) { cacheFileName_ = name; }

  // Gives every sphere under the container its mesh: from the cache when it
  // is current, else cut from the source mesh, then the cache is written.
  void Build(IBoundingSphere2* container, IMeshGeometry* sourceMesh);
  // False when the cache is missing, unreadable, of another date or lacks a
  // sphere's object (that one is deleted).
  bool TryLoadCache(IBoundingSphere2* container);
  // The sphere's mesh becomes the source's triangles that have an edge
  // meeting the sphere, relative to its centre; none: the sphere holds no mesh.
  bool CutSphereMesh(IBoundingSphere2* sphere, IMeshGeometry* sourceMesh);

 private:
  std::string cacheFileName_;
  int32_t modelDate_ = -1;
};

class BSGeometryExporterClass {
 public:
  // One geometry object per child sphere (or the container alone when it
  // has none). The file is written whole under a temporary name and then
  // takes its place, so a broken write never leaves a cache that looks
  // current. False when it could not be written.
  bool Export(IBoundingSphere2* container, const std::string& fileName);
};

std::string SphereNameOf(IBoundingSphere2* sphere);  // the CM name; "" when it has none
