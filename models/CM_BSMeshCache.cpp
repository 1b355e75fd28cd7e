/*
 * Gives the spheres under a container their own cut of a collision mesh, read back from a dated CM
 * file or worked out triangle by triangle and then written to that file. Build drives it:
 * TryLoadCache first, CutSphereMesh for each sphere on a miss, then Export and the date stamp.
 * Child spheres are found again by name, so their names must be set before Build, as must the
 * model date and the cache file name.
 */
#include "models/CM_BSMeshCache.h"

#include <vector>

#include "core/Logs.h"
#include "models/CM_BoundingSphere.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Parser.h"
#include "models/CM_TriangleTests.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"

namespace {

// The child spheres in NextChild order, or the container alone without any.
std::vector<IBoundingSphere2*> SpheresToFill(IBoundingSphere2* container) {
  // Cutting and exporting both take their list from here, so the file holds an object for exactly
  // the spheres that were cut.
  std::vector<IBoundingSphere2*> spheres = ChildSpheres(container);
  if (spheres.empty()) spheres.push_back(container);
  return spheres;
}

}  // namespace

std::string SphereNameOf(IBoundingSphere2* sphere) {
  std::string name;
  if (auto* named = dynamic_cast<IBSphereName*>(sphere)) named->GetSphereName(name);
  return name;
}

void BSMeshBuilderClass::Build(IBoundingSphere2* container, IMeshGeometry* sourceMesh) {
  if (TryLoadCache(container)) return;
  for (IBoundingSphere2* sphere : SpheresToFill(container)) CutSphereMesh(sphere, sourceMesh);
  BSGeometryExporterClass exporter;
  // The stamp comes last because TryLoadCache accepts the file only if its date equals modelDate_.
  if (exporter.Export(container, cacheFileName_) && !platform::SetFileAge(cacheFileName_, modelDate_))
    WriteErrLog("BSMeshBuilderClass.Build: cannot date " + cacheFileName_);
}

bool BSMeshBuilderClass::TryLoadCache(IBoundingSphere2* container) {
  if (!platform::FileExists(cacheFileName_)) return false;
  CMTreeClass cache;
  std::string fault;
  if (!cache.TryLoadFromFile(cacheFileName_, fault)) {
    // A broken cache is only stale: it is cut and written again.
    WriteErrLog("BSMeshBuilderClass.TryLoadCache: " + fault);
    return false;
  }
  if (cache.GetFileDate() != modelDate_) return false;
  IMeshGeometry* mesh = nullptr;
  GeomObjStruct* object = nullptr;
  if (cache.GetGeomobject("main_sphere", object) && container->GetMeshGeometry(mesh))
    mesh->LoadFromCMTree("main_sphere", &cache);
  for (IBoundingSphere2* child : ChildSpheres(container)) {
    const std::string name = SphereNameOf(child);
    // Children before the gap may already hold cached meshes. That does no harm in Build, which
    // then cuts every sphere anew, and SetMeshGeometry releases the earlier ones.
    if (!cache.GetGeomobject(name, object)) {
      platform::DeleteFile(cacheFileName_);
      return false;
    }
    if (child->GetMeshGeometry(mesh)) mesh->LoadFromCMTree(name, &cache);
  }
  return true;
}

// Each sphere starts with a full copy of the source, so a triangle that meets several spheres is
// kept in each of them. Rejected triangles are only marked in the index array; Collapse comes
// after the loop, when no index is needed for the tests any more.
bool BSMeshBuilderClass::CutSphereMesh(IBoundingSphere2* sphere, IMeshGeometry* sourceMesh) {
  auto* source = dynamic_cast<ICopyInterface*>(sourceMesh);
  if (!source) return false;
  IEngineObject* copyObject = nullptr;
  source->CreateCopy(sphere, copyObject);
  auto* copy = dynamic_cast<IMeshGeometry*>(copyObject);
  sphere->SetMeshGeometry(copy);

  D3DVECTOR centre;
  sphere->GetLocalCentre(centre);
  D3DXVECTOR3 *world, *normals, *positions;
  uint32_t* indices;
  int32_t indexCount;
  copy->GetWorldArrays(world, normals, indices, indexCount);
  copy->GetLocalArrays(positions, normals, indices, indexCount);
  bool anyKept = false;
  // Rounds down to whole triangles: 11 indices give 9, and the loop after this one drops indices 9
  // and 10.
  const int32_t wholeTriangles = indexCount / 3 * 3;
  for (int32_t i = 0; i < wholeTriangles; i += 3) {
    const D3DXVECTOR3& v0 = positions[indices[i]];
    const D3DXVECTOR3& v1 = positions[indices[i + 1]];
    const D3DXVECTOR3& v2 = positions[indices[i + 2]];
    D3DVECTOR point;
    if (gBSSectionDetector.Intersect(v0, v1, point, sphere) || gBSSectionDetector.Intersect(v1, v2, point, sphere) ||
        gBSSectionDetector.Intersect(v2, v0, point, sphere)) {
      anyKept = true;
    } else {
      indices[i] = indices[i + 1] = indices[i + 2] = kDroppedIndex;
    }
  }
  // A trailing partial triangle is not geometry; it goes with the dropped ones.
  for (int32_t i = wholeTriangles; i < indexCount; ++i) indices[i] = kDroppedIndex;
  if (!anyKept) {
    sphere->ClearMeshGeometry();
    return false;
  }
  copy->Collapse();
  // The arrays are fetched again because Collapse may change them and their counts.
  copy->GetWorldArrays(world, normals, indices, indexCount);
  copy->GetLocalArrays(positions, normals, indices, indexCount);
  const int32_t vertexCount = copy->GetVertexCount();
  for (int32_t i = 0; i < vertexCount; ++i) {
    // The world copy must be taken before the centre is subtracted. With centre (10,0,0), a vertex
    // at (12,0,0) keeps (12,0,0) as its world position and gets (2,0,0) as its local one.
    world[i] = positions[i];
    positions[i] -= centre;
  }
  return true;
}

bool BSGeometryExporterClass::Export(IBoundingSphere2* container, const std::string& fileName) {
  CMSceneClass scene;
  for (IBoundingSphere2* sphere : SpheresToFill(container)) {
    auto* object = new CMGeomObjClass(scene.GetStrings());
    object->SetNames(SphereNameOf(sphere), std::string(), std::string());
    IMeshGeometry* mesh = nullptr;
    // A sphere without a mesh still adds a named, empty object; without it TryLoadCache would miss
    // the name and delete the cache.
    if (sphere->GetMeshGeometry(mesh)) {
      D3DXVECTOR3 *positions, *normals;
      uint32_t* indices;
      int32_t indexCount;
      mesh->GetLocalArrays(positions, normals, indices, indexCount);
      const int32_t vertexCount = mesh->GetVertexCount();
      object->SetVertices(vertexCount);
      for (int32_t i = 0; i < vertexCount; ++i) object->SetVertex(i, positions[i], normals[i], 0, 0);
      object->SetIndices(indexCount);
      for (int32_t i = 0; i < indexCount; ++i) object->SetIndex(i, indices[i]);
    }
    scene.AddObject(object);
  }
  const std::string partName = fileName + ".part";
  // The rename runs only after a complete save. If either step fails the part file is removed, and
  // the false result keeps Build from dating anything.
  const bool written = scene.SaveToFile(partName) && platform::RenameFile(partName, fileName);
  scene.Free();
  if (!written) {
    platform::DeleteFile(partName);
    WriteErrLog("BSGeometryExporterClass.Export: cannot write " + fileName);
  }
  return written;
}
