/*
 * Shares parsed models by file name and deletes each tree when its last holder lets go. GetCMTree
 * finds or loads a tree and takes a hold; Destroy gives one back, and the last one clears the
 * cache record before the delete. The getters look up named parts of a loaded tree, and
 * TransformVertices rewrites an object's vertices in place as the CMRO flags ask.
 */
#include "models/CM_TreeManager.h"

#include "core/Conversions.h"
#include "core/VarList.h"
#include "core/VectorLib.h"
#include "platform/PL_D3DXMath.h"

CMTreeManagerClass* gCMTreeManager = new CMTreeManagerClass;

namespace {

// The whole string is compared, path included, so one file asked for by two different paths gives
// two trees.
bool sameFileName(const std::string& a, const std::string& b) {
  return UpperCase(a) == UpperCase(b);
}

// The first of duplicate names wins, and letter case counts. The pointer leads into the vector, so
// it holds only until the list changes.
template <typename T>
T* findExact(std::vector<T>& list, const std::string& name) {
  for (T& item : list)
    if (item.names.name == name) return &item;
  return nullptr;
}

}  // namespace

CMTreeClass* CMTreeManagerClass::GetCMTree(const std::string& fileName) {
  for (const CMTreeClassManageStruct& record : records_)
    if (sameFileName(record.fileName, fileName)) {
      record.cmtree->Hold();
      return record.cmtree;
    }
  auto* tree = new CMTreeClass;
  // The record is added only after a successful load, so a failed file leaves nothing cached and
  // the next request tries again.
  try {
    tree->LoadFromFile(fileName);
  } catch (...) {
    delete tree;
    throw;
  }
  records_.push_back({fileName, tree});
  tree->Hold();
  return tree;
}

void CMTreeManagerClass::ReleaseCMTree(const std::string& fileName) {
  for (auto record = records_.begin(); record != records_.end(); ++record)
    if (sameFileName(record->fileName, fileName)) {
      CMTreeClass* tree = record->cmtree;
      // The record goes first because Destroy may delete the tree; removeRecord then finds nothing
      // and does nothing.
      records_.erase(record);
      tree->Destroy();
      return;
    }
  CMFatal("CMTreeManagerClass.ReleaseCMTree: cm not found: " + fileName);
}

// Matches by pointer, not name: after ReleaseCMTree a newer tree may be cached under the same
// name, and the old tree's end must leave that record alone.
void CMTreeManagerClass::removeRecord(const CMTreeClass* tree) {
  for (auto record = records_.begin(); record != records_.end(); ++record)
    if (record->cmtree == tree) {
      records_.erase(record);
      return;
    }
}

CMTreeClass::CMTreeClass() {
  cubeMode = gSpVars && gSpVars->Exists("vis.cubemode") && gSpVars->GetText("vis.cubemode") == "1";
}

CMTreeClass::~CMTreeClass() = default;

void CMTreeClass::Destroy() {
  if (--holders > 0) return;
  if (gCMTreeManager) gCMTreeManager->removeRecord(this);
  delete this;
}

void CMTreeClass::GetLightPosition(const std::string& name, D3DVECTOR& position) {
  CMLightStruct* light = findExact(lights, name);
  if (!light) CMFatal("Light not found: " + name);
  position = light->position;
}

void CMTreeClass::GetLightColor(const std::string& name, D3DCOLORVALUE& colour) {
  // Cleared before the look-up, so a missing name leaves zeros, not the caller's old colour.
  colour = {};
  CMLightStruct* light = findExact(lights, name);
  if (!light) CMFatal("Light not found: " + name);
  colour = light->colour;
}

void CMTreeClass::GetGeomobjectMatrix(const std::string& name, D3DMATRIX& matrix) {
  GeomObjStruct* object = findExact(geomObjects, name);
  if (!object) CMFatal("Object not found: " + name);
  matrix = object->matrix;
}

void CMTreeClass::GetUniversalHelper(const std::string& name, D3DVECTOR& position, float& radius) {
  for (const CMUniversalHelperStruct& helper : universalHelpers)
    if (SameTextIgnoreCase(helper.name, name)) {
      position = helper.position;
      radius = helper.radius;
      return;
    }
  CMFatal("CMTreeClass.GetUniversalHelper(): unknown helper [" + name + "]!!!");
}

void CMTreeClass::TransformVertices(const D3DMATRIX& matrix, GeomObjStruct& object, uint64_t flags) {
  D3DXMATRIX inverse;
  // A singular object matrix has no inverse: its vertices stay as they are.
  if (!D3DXMatrixInverse(&inverse, nullptr, &matrix)) D3DXMatrixIdentity(&inverse);
  D3DXMATRIX transform;
  if (flags & CMRO_INVERSE) {
    transform = inverse;
  } else {
    D3DXMatrixIdentity(&transform);
    if (flags & CMRO_UNROTATE) {
      D3DXMATRIX rotation = inverse;
      // Unit columns take the scale out of the inverse, and clearing the translation keeps the
      // pivot from shifting the normals.
      MatrixNormalizeColumns(rotation);
      MatrixClearTranslation(rotation);
      D3DXMatrixMultiply(&transform, &transform, &rotation);
      for (CMVertex& vertex : object.vertices) Vec3TransformInPlace(vertex.normal, rotation);
    }
    if (flags & CMRO_UNPIVOT) {
      D3DXMATRIX translation;
      D3DXMatrixTranslation(&translation, -matrix._41, -matrix._42, -matrix._43);
      D3DXMatrixMultiply(&transform, &transform, &translation);
    }
    if (flags & CMRO_UNSCALE) {
      D3DVECTOR scale;
      MatrixGetColumnLengths(matrix, scale);
      // A column of length 0 has no scale to divide out.
      auto inverseOrOne = [](float length) { return length > 0.0f ? 1.0f / length : 1.0f; };
      // Lengths 2, 4 and 0 give the factors 0.5, 0.25 and 1.
      MatrixScaleColumns(transform, {inverseOrOne(scale.x), inverseOrOne(scale.y), inverseOrOne(scale.z)});
    }
  }
  for (CMVertex& vertex : object.vertices) {
    D3DXVECTOR3 position;
    D3DXVec3TransformCoord(&position, &vertex.position, &transform);
    vertex.position = position;
  }
}
