/*
 * Keeps a triangle mesh as parallel arrays of positions and normals, in model space and in world
 * space, with one shared index list. LoadFromCMTree fills them from a parsed model, and
 * UpdateWorld then recomputes the world side from the local side at most once per render frame.
 * SetVertexData is the other way in: it takes finished arrays and switches that recomputation off.
 * Collapse shrinks the mesh after a caller has marked triangles with kDroppedIndex. Loops run to
 * vertexCount_, so all four vertex arrays must be at least that long.
 */
#include "models/CM_MeshGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/Logs.h"
#include "core/VectorLib.h"
#include "models/CM_Parser.h"
#include "render/RE_Counters.h"

namespace {

// Gives 0 without a counter, which still differs from the initial stamp of -1, so the first
// placement goes ahead.
int64_t CurrentRenderFrame() {
  return gRenderFrameCounter ? static_cast<int64_t>(gRenderFrameCounter->GetFrame()) : 0;
}

}  // namespace

MeshGeometryClass::MeshGeometryClass(IRenderUnitTransform* owner, const std::string& name)
    : owner_(owner), name_(name) {}

void MeshGeometryClass::UpdateWorld(const D3DMATRIX& m) {
  const int64_t frame = CurrentRenderFrame();
  // A second matrix passed within the same frame is ignored: the first one holds until the frame
  // number changes.
  if (worldStamp_ == frame || !loaded_) return;
  D3DXMATRIX rotation = m;
  MatrixClearTranslation(rotation);
  for (int32_t i = 0; i < vertexCount_; ++i) {
    D3DXVec3TransformCoord(&worldPositions_[i], &localPositions_[i], &m);
    D3DXVec3TransformNormal(&worldNormals_[i], &localNormals_[i], &rotation);
    // A scale in the matrix changes the normals' length, so they are brought back to unit length.
    Vec3Normalize(worldNormals_[i]);
  }
  worldStamp_ = frame;
}

// The pointers lead into the mesh's own vectors; loading, Collapse or SetVertexData can leave them
// dangling, so fetch them again afterwards.
void MeshGeometryClass::GetLocalArrays(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, uint32_t*& indices,
                                       int32_t& indexCount) {
  positions = localPositions_.data();
  normals = localNormals_.data();
  indices = indices_.data();
  indexCount = GetIndexCount();
}

void MeshGeometryClass::clearGeometry() {
  vertexCount_ = 0;
  localPositions_.clear();
  localNormals_.clear();
  worldPositions_.clear();
  worldNormals_.clear();
  indices_.clear();
}

int32_t MeshGeometryClass::LoadFromCMTree(const std::string& objectName, CMTreeClass* tree) {
  GeomObjStruct* object = nullptr;
  if (!tree || !tree->GetGeomobject(objectName, object)) return 1;
  if (object->vertices.empty()) {
    // An object without vertices leaves an empty mesh rather than indices
    // that point at nothing.
    clearGeometry();
    return 1;
  }
  vertexCount_ = static_cast<int32_t>(object->vertices.size());
  localPositions_.resize(vertexCount_);
  localNormals_.resize(vertexCount_);
  for (int32_t i = 0; i < vertexCount_; ++i) {
    localPositions_[i] = object->vertices[i].position;
    localNormals_[i] = object->vertices[i].normal;
  }
  // UpdateWorld writes by index and never resizes, so the world arrays get their length here;
  // until it runs they hold model-space values.
  worldPositions_ = localPositions_;
  worldNormals_ = localNormals_;
  indices_.clear();
  // Materials share the object's vertices, so their lists are joined without an offset: lists of
  // 12 and 6 indices give 18, or six triangles.
  if (object->materials) {
    for (const CMMaterialStruct& material : *object->materials)
      indices_.insert(indices_.end(), material.indices.begin(), material.indices.end());
  } else {
    indices_ = object->indices;
  }
  // Opens UpdateWorld, which does nothing until then.
  loaded_ = true;
  return 0;
}

// Compares squared lengths and takes one root at the end: a farthest vertex at (3, 4, 0) gives 25,
// then 5. An empty mesh gives 0.
float MeshGeometryClass::GetRadius() {
  float largestSq = 0.0f;
  for (int32_t i = 0; i < vertexCount_; ++i) largestSq = std::max(largestSq, D3DXVec3LengthSq(&localPositions_[i]));
  return std::sqrt(largestSq);
}

void MeshGeometryClass::Collapse() {
  if (vertexCount_ == 0 || indices_.empty()) return;
  std::vector<uint32_t> kept;
  kept.reserve(indices_.size());
  for (uint32_t index : indices_) {
    // Indices are skipped one by one, so a triangle must have all three marked; marking fewer
    // would shift the grouping of all that follow.
    if (index == kDroppedIndex) continue;
    // Never returns: a kept index past the vertices would be written through below.
    if (index >= static_cast<uint32_t>(vertexCount_))
      CMFatal("MeshGeometryClass.Collapse: pindices[i] > verticesCount: " + std::to_string(index));
    kept.push_back(index);
  }
  indices_ = std::move(kept);
  if (indices_.empty()) {
    // Nothing kept: the mesh becomes empty instead of searching for a used
    // vertex that does not exist.
    clearGeometry();
    return;
  }

  std::vector<char> used(vertexCount_, 0);
  for (uint32_t index : indices_) used[index] = 1;
  std::vector<uint32_t> movedTo(vertexCount_);
  for (int32_t i = 0; i < vertexCount_; ++i) movedTo[i] = static_cast<uint32_t>(i);
  int32_t firstUnused = 0;
  int32_t lastUsed = vertexCount_ - 1;
  // Fills gaps from the back. With five vertices and 0, 2 and 4 used, vertex 4 moves to slot 1;
  // then the first gap is 3 and the last used is 2, so the loop ends. Index 4 becomes 1 and three
  // vertices remain.
  while (true) {
    while (firstUnused < vertexCount_ && used[firstUnused]) ++firstUnused;
    while (lastUsed >= 0 && !used[lastUsed]) --lastUsed;
    if (firstUnused >= lastUsed) break;
    localPositions_[firstUnused] = localPositions_[lastUsed];
    localNormals_[firstUnused] = localNormals_[lastUsed];
    used[firstUnused] = 1;
    used[lastUsed] = 0;
    movedTo[lastUsed] = static_cast<uint32_t>(firstUnused);
  }
  for (uint32_t& index : indices_) index = movedTo[index];
  // After the loop the used vertices fill the slots before firstUnused, so it is the new count.
  if (firstUnused < vertexCount_) {
    vertexCount_ = firstUnused;
    localPositions_.resize(vertexCount_);
    localNormals_.resize(vertexCount_);
    worldPositions_.resize(vertexCount_);
    worldNormals_.resize(vertexCount_);
  }
}

void MeshGeometryClass::CheckForValid(const std::string& context) {
  const size_t count = static_cast<size_t>(vertexCount_);
  if (vertexCount_ > 0 && (worldPositions_.size() < count || localPositions_.size() < count ||
                           worldNormals_.size() < count || localNormals_.size() < count)) {
    ReportError(
        "MeshGeometryClass.CheckForValid: verticesCount>0, but one of pointer is nill, " + name_ + ", " + context,
        "mhl");
    return;
  }
  // A leftover kDroppedIndex fails this test too, so marked triangles must be collapsed first.
  // Only the first bad index is reported.
  for (uint32_t index : indices_) {
    if (index >= count) {
      ReportError("MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, " + context, "mhl");
      return;
    }
  }
}

void MeshGeometryClass::SetVertexData(std::vector<D3DXVECTOR3> worldPositions, std::vector<D3DXVECTOR3> localPositions,
                                      std::vector<D3DXVECTOR3> worldNormals, std::vector<D3DXVECTOR3> localNormals,
                                      int32_t count) {
  const size_t size = static_cast<size_t>(std::max(count, 0));
  // All sizes are checked before anything is moved, so refused data leaves the mesh as it was.
  if (count < 0 || worldPositions.size() < size || localPositions.size() < size || worldNormals.size() < size ||
      localNormals.size() < size) {
    ReportError("MeshGeometryClass.SetVertexData: invalid data, " + name_, "mhl");
    return;
  }
  worldPositions_ = std::move(worldPositions);
  localPositions_ = std::move(localPositions);
  worldNormals_ = std::move(worldNormals);
  localNormals_ = std::move(localNormals);
  vertexCount_ = count;
  // With this off, UpdateWorld returns at once and can't overwrite the given world positions. The
  // index list isn't touched and must suit the new vertices.
  loaded_ = false;
  worldStamp_ = -1;
}
