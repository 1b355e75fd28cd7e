#include "models/CM_BSphere.h"

#include <algorithm>
#include <cmath>

#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "models/CM_BSMeshCache.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Parser.h"

void BSphereClass::Free() {
  ClearMeshGeometry();
  TBaseRenderUnit::Free();
}

void BSphereClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  showLowpoly_ = gConfig.debugView != 0;
  ClearMeshGeometry();
  mesh_ = new MeshGeometryClass(this, GetName());
}

void BSphereClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  TBaseRenderUnit::SmartTransform(parentMatrix);
  D3DVECTOR scale;
  MatrixGetColumnLengths(WorldMatrix(), scale);
  worldRadius_ = localRadius_ * std::max({scale.x, scale.y, scale.z});
}

TBaseRenderUnit* BSphereClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<BSphereClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->localRadius_ = localRadius_;
  copy->worldRadius_ = worldRadius_;
  copy->sphereName_ = sphereName_;
  copy->showLowpoly_ = showLowpoly_;
  if (auto* source = dynamic_cast<ICopyInterface*>(mesh_)) {
    IEngineObject* meshCopy = nullptr;
    source->CreateCopy(static_cast<TBaseRenderUnit*>(copy), meshCopy);
    copy->SetMeshGeometry(dynamic_cast<IMeshGeometry*>(meshCopy));
  } else {
    copy->ClearMeshGeometry();  // a sphere that holds no mesh is never hit; nor is its copy
  }
  return copy;
}

void BSphereClass::RenderInList(int16_t group, int32_t pass) {
  if (!showLowpoly_) {
    ReportError("BSphereClass.RenderInList: bShowLowpoly", "mhl");
    return;
  }
  TBaseRenderUnit::RenderInList(group, pass);
}

void BSphereClass::GetLocalCentre(D3DVECTOR& out) {
  MatrixGetTranslation(LocalMatrix(), out);
}

bool BSphereClass::NextChild(int32_t& iterator, IBoundingSphere2*& child) {
  const std::vector<TBaseRenderUnit*>* children = ChildsBRU();
  if (!children) return false;
  while (iterator < static_cast<int32_t>(children->size())) {
    TBaseRenderUnit* unit = (*children)[iterator++];
    // Exactly a sphere: effects spawned on it and nested containers are skipped.
    if (unit && typeid(*unit) == typeid(BSphereClass)) {
      child = static_cast<BSphereClass*>(unit);
      return true;
    }
  }
  return false;
}

bool BSphereClass::GetMeshGeometry(IMeshGeometry*& out) {
  out = mesh_;
  return mesh_ != nullptr;
}

void BSphereClass::SetMeshGeometry(IMeshGeometry* mesh) {
  if (mesh_ && mesh && mesh_->GetSelf() == mesh->GetSelf()) {
    ReportError("BSphereClass.SetMeshGeometry: fMeshGeometry.GetSelf = _fMesh.GetSelf", "mhl");
    return;
  }
  ClearMeshGeometry();
  mesh_ = mesh;
}

void BSphereClass::ClearMeshGeometry() {
  if (mesh_) mesh_->Release();
  mesh_ = nullptr;
}

BSphereClass* BSphereClass::AddSphere(const D3DVECTOR& centre, float radius, bool) {
  auto* sphere = TBaseRenderUnit::Create<BSphereClass>(this);
  sphere->SetCentre(centre);
  sphere->localRadius_ = radius;
  sphere->worldRadius_ = radius;
  sphere->SetName("bs_" + ObjToHex(sphere));
  AddChild(sphere);
  return sphere;
}

void BSphereClass::BuildFromTree(CMTreeClass* tree, IMeshGeometry* sourceMesh, bool showDebug) {
  if (!tree) return;
  for (const BoundingSphereStruct& record : tree->spheres)
    AddSphere(record.localCentre, record.localRadius, showDebug)->SetSphereName(record.names.name);
  if (!sourceMesh) return;
  auto* builder = new BSMeshBuilderClass();
  builder->SetModelDate(tree->GetFileDate());
  builder->SetCacheFileName(tree->GetFileName() + "2");
  builder->Build(this, sourceMesh);
  builder->Free();
}

void BSphereClass::SetCentre(const D3DVECTOR& centre) {
  D3DXMATRIX local = LocalMatrix();
  MatrixSetTranslation(local, centre);
  SetLocalMatrix(local);
  SetWorldPosition(centre);
}

void BSphereClass::SetRadius(float radius) {
  localRadius_ = radius;
}

void BSpheresContainerClass::Setup(TBaseRenderUnit* parent) {
  BSphereClass::Setup(parent);
  SetName((parent ? parent->GetName() : std::string("NO_PARENT")) + ".BSC_" + ObjToHex(this));
}

void BSpheresContainerClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  if (TBaseRenderUnit* unit = Parent()) {
    D3DVECTOR boxMin, boxMax;
    unit->GetBox(boxMin, boxMax);
    const D3DXVECTOR3 diagonal = D3DXVECTOR3(boxMax) - boxMin;
    localRadius_ = D3DXVec3Length(&diagonal) / 2;
  }
  BSphereClass::SmartTransform(parentMatrix);
}

void BSpheresContainerClass::OnAddToParent(TBaseRenderUnit* parent) {
  LinkSubscriber(parent);
}

void BSpheresContainerClass::RenderInList(int16_t group, int32_t pass) {
  if (showLowpoly_) TBaseRenderUnit::RenderInList(group, pass);
}

void RegisterBSphereMakers() {
  gRenderUnitMakers.bspheresContainer = [](TBaseRenderUnit* unit) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<BSpheresContainerClass>(unit);
  };
}
