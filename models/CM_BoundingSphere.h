// Query and building interfaces of a unit's bounding-sphere tree: one
// container sphere around the whole unit and, under it, the spheres of its
// model, each with the collision triangles near it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"

class IMeshGeometry;
class CMTreeClass;
class BSphereClass;

class IBoundingSphere2 : public virtual IEngineObject {
 public:
  virtual float GetWorldRadius() = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;  // the world position
  virtual void GetLocalCentre(D3DVECTOR& out) = 0;
  virtual float GetLocalRadius() = 0;
  virtual void FirstChild(int32_t& iterator) = 0;
  // The next child sphere (exactly a sphere: containers and effects are
  // skipped); false when there is none left.
  virtual bool NextChild(int32_t& iterator, IBoundingSphere2*& child) = 0;
  virtual bool GetMeshGeometry(IMeshGeometry*& out) = 0;  // false when it holds none
  virtual void SetMeshGeometry(IMeshGeometry* mesh) = 0;  // releases the old one
  virtual void ClearMeshGeometry() = 0;                   // releases it; holds none afterwards
  virtual void Discard() = 0;
};

// The child spheres of `sphere` in NextChild order.
inline std::vector<IBoundingSphere2*> ChildSpheres(IBoundingSphere2* sphere) {
  std::vector<IBoundingSphere2*> children;
  int32_t iterator;
  sphere->FirstChild(iterator);
  IBoundingSphere2* child = nullptr;
  while (sphere->NextChild(iterator, child)) children.push_back(child);
  return children;
}

class IBSphereBuild : public virtual IEngineObject {
 public:
  virtual BSphereClass* AddSphere(const D3DVECTOR& centre, float radius, bool showDebug) = 0;
  // sourceMesh may be nullptr: the spheres then keep the meshes they have.
  virtual void BuildFromTree(CMTreeClass* tree, IMeshGeometry* sourceMesh, bool showDebug) = 0;
  virtual void SetCentre(const D3DVECTOR& centre) = 0;
  virtual void SetRadius(float radius) = 0;
  virtual void SetSphereName(const std::string& name) = 0;
};

class IBSphereName : public virtual IEngineObject {
 public:
  virtual void GetSphereName(std::string& out) = 0;
};
