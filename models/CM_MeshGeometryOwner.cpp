// The mesh's dealings with its owner unit: the world arrays follow the
// owner's world matrix, and a copy takes a new owner. Kept apart from the
// rest of the mesh so that this unit alone depends on the render unit.
#include "models/CM_MeshGeometry.h"
#include "render/RE_BaseRenderUnit.h"

void MeshGeometryClass::GetWorldArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices,
                                       int32_t& indexCount) {
  if (owner_) {
    D3DXMATRIX world;
    owner_->GetWorldMatrix(world);
    UpdateWorld(world);
  }
  positions = worldPositions_.data();
  normals = worldNormals_.data();
  indices = indices_.data();
  indexCount = GetIndexCount();
}

void MeshGeometryClass::CreateCopy(IEngineObject* newOwner, IEngineObject*& copyObject) {
  auto* copy = new MeshGeometryClass(dynamic_cast<IRenderUnitTransform*>(newOwner), "_copy_" + name_);
  copy->indices_ = indices_;
  copy->vertexCount_ = vertexCount_;
  copy->worldPositions_ = worldPositions_;
  copy->localPositions_ = localPositions_;
  copy->worldNormals_ = worldNormals_;
  copy->localNormals_ = localNormals_;
  copy->loaded_ = loaded_;
  copy->worldStamp_ = worldStamp_;
  copyObject = copy;
}
