/*
 * Implements the sphere units and their container: where they stand, how large they are in the
 * world, which collision mesh each holds and how the debug view draws it. BuildFromTree adds one
 * named sphere per model record and then lets the mesh builder fill them. On a transform the
 * container takes its radius from its parent's box and goes on only if something changed, counting
 * that in gContainerMoves. Each sphere owns mesh_ and debugRO_ and releases them before replacing
 * them and in Free.
 */
#include "models/CM_BSphere.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "models/CM_BSMeshCache.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Parser.h"
#include "models/CM_ROBuilders.h"
#include "models/CM_Startup.h"
#include "render/RE_D3D.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

TBSphereEffectSpawner gBSphereEffectSpawner;

void BSphereClass::Free() {
  ClearMeshGeometry();
  releaseDebugRO();
  TBaseRenderUnit::Free();
}

void BSphereClass::Setup(TBaseRenderUnit* parent) {
  showLowpoly_ = gDrawBSpheresOnly;  // first: the base's set-up asks how the root's walk treats the unit
  TBaseRenderUnit::Setup(parent);
  // Without these two releases a repeated Setup would overwrite the mesh pointer and keep a debug
  // object made from the old mesh.
  ClearMeshGeometry();
  releaseDebugRO();
  mesh_ = new MeshGeometryClass(this, GetName());
}

void BSphereClass::RenderSelf() {
  if (!debugRO_) return;
  // The mesh's world copy is already placed: the device adds nothing.
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  SetupLights(2);
  SetRenderStates();
  const uint32_t count = debugRO_->vertexCount;
  // A mesh whose vertex count changed since the render object was made keeps
  // the vertices it had.
  if (mesh_ && count > 0 && static_cast<uint32_t>(mesh_->GetVertexCount()) == count) {
    D3DXVECTOR3 *positions, *normals;
    uint32_t* indices;
    int32_t indexCount;
    mesh_->GetWorldArrays(positions, normals, indices, indexCount);
    void* data = nullptr;
    const HRESULT locked = debugRO_->LockVertices(data, 0, count, 0);
    CheckResult(locked, "BSphereClass.RenderSelf: ro.LockVertices", "mhl");
    if (SUCCEEDED(locked) && data) {
      auto* vertices = static_cast<D3DXVECTOR3*>(data);  // position and normal of each vertex
      for (uint32_t i = 0; i < count; ++i) {
        // Vertices are interleaved, two vectors each: vertex 3 fills slots 6 and 7.
        vertices[2 * i] = positions[i];
        vertices[2 * i + 1] = normals[i];
      }
      debugRO_->UnlockVertices();
    }
  }
  debugRO_->Render();
  ResetLights();
}

// The old render object goes first, so a sphere whose mesh is missing or empty ends up with none
// and RenderSelf returns early.
void BSphereClass::MakeDebugRO(uint32_t colour) {
  releaseDebugRO();
  if (!mesh_ || mesh_->GetVertexCount() < 1 || mesh_->GetIndexCount() < 1) return;
  _Set(BRU_OPAQUE);
  debugRO_ = TRenderObject::CreateWithLayout(D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, 0, 0, 0,
                                             RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_ON | RS_CLIPPING_ON, 0);
  auto* factory = new ROMeshGeometyFactory();
  // The colour word is only tested against 0: 0xFF00 selects white just as any other non-zero
  // value does.
  factory->SetWhite(colour != 0 ? 1 : 0);
  factory->Build(debugRO_, mesh_);
  factory->Release();
}

void BSphereClass::releaseDebugRO() {
  if (debugRO_) debugRO_->Release();
  debugRO_ = nullptr;
}

namespace {

uint64_t gContainerMoves = 0;  // see BSpheresContainerMoves

// Exactly a sphere only follows its container; effects spawned on it and
// nested containers do not.
bool isPlainSphere(const TBaseRenderUnit* child) {
  // A dynamic_cast would also accept BSpheresContainerClass, which derives from BSphereClass;
  // comparing the exact type keeps it out. The child must not be null.
  return typeid(*child) == typeid(BSphereClass);
}

}  // namespace

uint64_t BSpheresContainerMoves() {
  return gContainerMoves;
}

void BSphereClass::spawnTestSphere(float size) {
  if (gBSphereEffectSpawner) gBSphereEffectSpawner(this, "fx_testsphere", size, mesh_ ? 0xFFFFFF : 0x00FF00, 1.0f);
}

// The base call comes first because the scale is read from the world matrix it updates. The
// largest axis counts, so the sphere still encloses its content under uneven scaling: local radius
// 2 with scales 1, 3 and 2 gives 6.
void BSphereClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  TBaseRenderUnit::SmartTransform(parentMatrix);
  D3DVECTOR scale;
  MatrixGetColumnLengths(WorldMatrix(), scale);
  worldRadius_ = localRadius_ * std::max({scale.x, scale.y, scale.z});
}

TBaseRenderUnit* BSphereClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<BSphereClass*>(copyUnit);
  // The caller chooses the class of the copy; one that is no sphere is returned with only what the
  // base copied.
  if (!copy) return copyUnit;
  copy->localRadius_ = localRadius_;
  copy->worldRadius_ = worldRadius_;
  copy->sphereName_ = sphereName_;
  copy->showLowpoly_ = showLowpoly_;
  if (auto* source = dynamic_cast<ICopyInterface*>(mesh_)) {
    IEngineObject* meshCopy = nullptr;
    source->CreateCopy(static_cast<TBaseRenderUnit*>(copy), meshCopy);
    // Replaces the mesh the copy held until now, which SetMeshGeometry releases.
    copy->SetMeshGeometry(dynamic_cast<IMeshGeometry*>(meshCopy));
  } else {
    copy->ClearMeshGeometry();  // a sphere that holds no mesh is never hit; nor is its copy
  }
  // The copy gets a render object of its own, built from its own mesh, so each unit can release
  // its own; colour 0 is used whatever the original showed.
  if (debugRO_) copy->MakeDebugRO(0);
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

// The iterator is the index of the next child to look at and moves on before the type test. With
// children effect, sphere A, container, sphere B, the first call gives A and leaves 2, the second
// gives B and leaves 4, and the third returns false.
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

// Takes over the caller's reference: none is added here, and ClearMeshGeometry releases it later.
// The objects are compared through GetSelf because installing the mesh already held would release
// it just before storing it. A null mesh leaves the sphere with none.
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

BSphereClass* BSphereClass::AddSphere(const D3DVECTOR& centre, float radius, bool showDebug) {
  auto* sphere = TBaseRenderUnit::Create<BSphereClass>(this);
  sphere->SetCentre(centre);
  sphere->localRadius_ = radius;
  // A starting value only; SmartTransform replaces it with the scaled radius.
  sphere->worldRadius_ = radius;
  sphere->SetName("bs_" + ObjToHex(sphere));
  AddChild(sphere);
  if (showDebug) sphere->spawnTestSphere(radius);
  return sphere;
}

// The spheres get their centres, radii and names before the builder runs, since it cuts by place
// and looks up the cache by name. Without a tree no spheres are added and only the debug steps
// remain.
void BSphereClass::BuildFromTree(CMTreeClass* tree, IMeshGeometry* sourceMesh, bool showDebug) {
  if (tree) {
    for (const BoundingSphereStruct& record : tree->spheres)
      AddSphere(record.localCentre, record.localRadius, showDebug)->SetSphereName(record.names.name);
    if (sourceMesh) {
      auto* builder = new BSMeshBuilderClass();
      builder->SetModelDate(tree->GetFileDate());
      // A model file "a.cm" thus has its cache in "a.cm2".
      builder->SetCacheFileName(tree->GetFileName() + "2");
      builder->Build(this, sourceMesh);
      builder->Free();
    }
  }
  if (showDebug) spawnTestSphere(localRadius_);
  if (!showLowpoly_) return;
  MakeDebugRO(0xFF00);  // the whole unit's mesh in white, each sphere's in its own colour
  // The cast is sound because NextChild hands out exact BSphereClass objects only.
  for (IBoundingSphere2* child : ChildSpheres(this)) static_cast<BSphereClass*>(child)->MakeDebugRO(0);
}

// Also counts when a single sphere is moved, so that users of BSpheresContainerMoves notice a
// change that no container transform has reported.
void BSphereClass::SetCentre(const D3DVECTOR& centre) {
  ++gContainerMoves;
  D3DXMATRIX local = LocalMatrix();
  MatrixSetTranslation(local, centre);
  SetLocalMatrix(local);
  SetWorldPosition(centre);
}

void BSphereClass::SetRadius(float radius) {
  localRadius_ = radius;
  MarkPlaced();  // its world radius follows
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
    // Half the box diagonal: a box of 2 by 3 by 6 has diagonal 7 and gives radius 3.5.
    const float radius = D3DXVec3Length(&diagonal) / 2;
    // Has to precede the test below, whose early return leaves worldRadius_ and the move counter
    // as they are.
    if (!(radius == localRadius_)) MarkPlaced();  // its world radius follows
    localRadius_ = radius;
  }
  if (TransformHoldsStill(parentMatrix, passed_, isPlainSphere)) return;
  ++gContainerMoves;
  BSphereClass::SmartTransform(parentMatrix);
}

void BSpheresContainerClass::OnAddToParent(TBaseRenderUnit* parent) {
  LinkSubscriber(parent);
}

void BSpheresContainerClass::RenderInList(int16_t group, int32_t pass) {
  // Calls the base directly, past BSphereClass::RenderInList, which reports an error while the
  // debug view is off; a container just draws nothing then.
  if (showLowpoly_) TBaseRenderUnit::RenderInList(group, pass);
}

void RegisterBSphereMakers() {
  // Must be installed before a unit asks for its sphere container.
  gRenderUnitMakers.bspheresContainer = [](TBaseRenderUnit* unit) -> TBaseRenderUnit* {
    return TBaseRenderUnit::Create<BSpheresContainerClass>(unit);
  };
}
