// Processor-side copy of a collision mesh: model-space positions and normals,
// the same placed in the world by the owner's world matrix (at most once per
// rendered frame), and a 32-bit triangle index list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"
#include "render/RE_Interfaces.h"

class CMTreeClass;
class IRenderUnitTransform;

// Written over the three indices of a triangle that Collapse is to drop.
inline constexpr uint32_t kDroppedIndex = 0xFFFFFFFF;

class IMeshGeometry : public virtual IEngineObject {
 public:
  // Transforms the local arrays by m unless loaded data was already placed in
  // this render frame, or nothing was loaded.
  virtual void UpdateWorld(const D3DMATRIX& m) = 0;
  // Placed by the owner's world matrix first. The arrays stay the mesh's.
  virtual void GetWorldArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices,
                              int32_t& indexCount) = 0;
  virtual void GetLocalArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices,
                              int32_t& indexCount) = 0;
  // 0 loaded; 1 when the tree has no such object (the mesh is unchanged) or
  // the object has no vertices.
  virtual int32_t LoadFromCMTree(const std::string& objectName, CMTreeClass* tree) = 0;
  virtual float GetRadius() = 0;  // the farthest local position from the origin
  // Drops the triangles whose indices were all set to kDroppedIndex and the
  // vertices no longer used, moving the last used vertices into the gaps.
  virtual void Collapse() = 0;
  virtual int32_t GetVertexCount() = 0;
  virtual int32_t GetIndexCount() = 0;
  virtual void CheckForValid(const std::string& context) = 0;  // fatal on broken data
  // Takes the four arrays (each at least `count` long) and forgets what was
  // loaded: the world arrays then stay as given.
  virtual void SetVertexData(std::vector<D3DXVECTOR3> worldPositions, std::vector<D3DXVECTOR3> localPositions,
                             std::vector<D3DXVECTOR3> worldNormals, std::vector<D3DXVECTOR3> localNormals,
                             int32_t count) = 0;
};

class MeshGeometryClass : public TEngineObject, public IMeshGeometry, public ICopyInterface {
 public:
  MeshGeometryClass(IRenderUnitTransform* owner, const std::string& name);

  void UpdateWorld(const D3DMATRIX& m) override;
  void GetWorldArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices, int32_t& indexCount) override;
  void GetLocalArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices, int32_t& indexCount) override;
  int32_t LoadFromCMTree(const std::string& objectName, CMTreeClass* tree) override;
  float GetRadius() override;
  void Collapse() override;
  int32_t GetVertexCount() override { return vertexCount_; }
  int32_t GetIndexCount() override { return static_cast<int32_t>(indices_.size()); }
  void CheckForValid(const std::string& context) override;
  void SetVertexData(std::vector<D3DXVECTOR3> worldPositions, std::vector<D3DXVECTOR3> localPositions,
                     std::vector<D3DXVECTOR3> worldNormals, std::vector<D3DXVECTOR3> localNormals,
                     int32_t count) override;
  // A deep copy owned by the unit behind newOwner, named "_copy_" + name.
  void CreateCopy(IEngineObject* newOwner, IEngineObject*& copy) override;

  const std::string& Name() const { return name_; }
  bool IsLoaded() const { return loaded_; }

 private:
  void clearGeometry();  // no vertices, no indices

  IRenderUnitTransform* owner_;
  std::vector<uint32_t> indices_;
  int32_t vertexCount_ = 0;
  std::vector<D3DXVECTOR3> worldPositions_;
  std::vector<D3DXVECTOR3> localPositions_;
  std::vector<D3DXVECTOR3> worldNormals_;
  std::vector<D3DXVECTOR3> localNormals_;
  bool loaded_ = false;
  int64_t worldStamp_ = -1;  // render frame of the last world update
  std::string name_;
};
