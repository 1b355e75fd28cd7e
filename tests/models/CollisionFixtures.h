// Hand-built collision scenes: sphere trees without render units and
// triangle lists given by their corners.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "models/CM_BoundingSphere.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Parser.h"
#include "tests/support/FreePtr.h"

namespace collide_test {

// A sphere of a hand-built tree: world and local placement given directly.
class TestSphere : public TEngineObject, public IBoundingSphere2, public IBSphereName {
 public:
  TestSphere(const D3DVECTOR& centre, float radius) : centre_(centre), radius_(radius) {}
  float GetWorldRadius() override { return radius_; }
  void GetPosition(D3DVECTOR& out) override { out = centre_; }
  void GetLocalCentre(D3DVECTOR& out) override { out = centre_; }
  float GetLocalRadius() override { return radius_; }
  void FirstChild(int32_t& iterator) override { iterator = 0; }
  bool NextChild(int32_t& iterator, IBoundingSphere2*& child) override {
    if (iterator >= static_cast<int32_t>(children_.size())) return false;
    child = children_[iterator++];
    return true;
  }
  bool GetMeshGeometry(IMeshGeometry*& out) override {
    out = mesh_;
    return mesh_ != nullptr;
  }
  void SetMeshGeometry(IMeshGeometry* mesh) override {
    if (mesh_) mesh_->GetSelf()->Free();
    mesh_ = mesh;
  }
  void ClearMeshGeometry() override { SetMeshGeometry(nullptr); }
  void Discard() override {}
  void GetSphereName(std::string& out) override { out = name; }

  TestSphere* AddChild(const D3DVECTOR& centre, float radius, const std::string& childName = {}) {
    children_.push_back(new TestSphere(centre, radius));
    children_.back()->name = childName;
    return children_.back();
  }
  void Free() override {
    for (TestSphere* child : children_) child->Free();
    ClearMeshGeometry();
    TEngineObject::Free();
  }

  std::string name;

 private:
  D3DVECTOR centre_;
  float radius_;
  IMeshGeometry* mesh_ = nullptr;
  std::vector<TestSphere*> children_;
};

using vesk_test::FreePtr;
using SpherePtr = FreePtr<TestSphere>;

inline SpherePtr MakeSphere(const D3DVECTOR& centre, float radius) {
  return SpherePtr(new TestSphere(centre, radius));
}

// The child spheres of a tree in NextChild order, as their class.
template <typename T>
std::vector<T*> ChildSpheresOf(IBoundingSphere2* sphere) {
  std::vector<T*> children;
  for (IBoundingSphere2* child : ChildSpheres(sphere)) children.push_back(dynamic_cast<T*>(child));
  return children;
}

// A geometry object of `positions` (normals +Z) and a triangle list.
inline GeomObjStruct MakeObject(const std::string& name, const std::vector<D3DXVECTOR3>& positions,
                                std::vector<uint32_t> indices) {
  GeomObjStruct object;
  object.names.name = name;
  for (const D3DXVECTOR3& p : positions) object.vertices.push_back({p, {0, 0, 1}, 0, 0});
  object.indices = std::move(indices);
  return object;
}

// A mesh without owner loaded from such an object: its world arrays stay
// equal to the local ones.
inline MeshGeometryClass* MakeMesh(const std::vector<D3DXVECTOR3>& positions, std::vector<uint32_t> indices,
                                   const std::string& name = "test") {
  CMTreeClass tree;
  tree.geomObjects.push_back(MakeObject(name, positions, std::move(indices)));
  auto* mesh = new MeshGeometryClass(nullptr, name);
  mesh->LoadFromCMTree(name, &tree);
  return mesh;
}

}  // namespace collide_test
