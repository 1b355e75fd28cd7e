/*
 * Answers questions about one render unit by asking that unit, or the collision mesh made along
 * with it, and copying the results into the caller's variables. The carrier pointer is not owned
 * and turns null once the carrier is released. GetMainSphere and GetExtraSpheres then return
 * false, while the position, box and collision event queries need a living carrier.
 * RegisterPhysicOpsMaker has to run before units ask for their physics, since it installs the
 * callbacks that create these components and the target bindings.
 */
#include "models/CM_PhysicOps.h"

#include "core/Logs.h"
#include "core/TypeCast.h"
#include "core/VectorLib.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Records.h"
#include "models/CM_Ship.h"
#include "models/CM_Wing.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_DynamicTarget.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_Engine.h"

PhysicOpsClass::PhysicOpsClass(TBaseRenderUnit* carrier)
    : ClamClass(carrier), carrier_(carrier), mesh_(new MeshGeometryClass(carrier, carrier->GetDebugName())) {}

// The member is cleared before the release, so a call arriving meanwhile finds no mesh and
// GetWorldVertexCount answers 0. A second Free skips the mesh for the same reason.
void PhysicOpsClass::Free() {
  if (mesh_) {
    IMeshGeometry* mesh = mesh_;
    mesh_ = nullptr;
    mesh->Release();
  }
  ClamClass::Free();
}

bool PhysicOpsClass::GetSphere(D3DVECTOR& centre, float& radius) {
  BoundingSphereStruct* sphere = nullptr;
  carrier_->GetBoundingSphere(sphere);
  centre = sphere->worldCentre;
  radius = sphere->worldRadius;
  return true;
}

void PhysicOpsClass::GetWorldMesh(D3DXVECTOR3*& positions, uint32_t*& indices, int32_t& indexCount) {
  D3DXVECTOR3* normals = nullptr;
  mesh_->GetWorldArrays(positions, normals, indices, indexCount);
}

int32_t PhysicOpsClass::GetWorldVertexCount() {
  return mesh_ ? mesh_->GetVertexCount() : 0;
}

void PhysicOpsClass::GetPosition(D3DVECTOR& out) {
  carrier_->GetPosition(out);
}

void PhysicOpsClass::GetCollisionEvent(IGameCollisionEvent*& out) {
  carrier_->GetCollisionEvent(out);
}

int32_t PhysicOpsClass::GetBRUListWithSpecFlag() {
  ReportError("PhysicOpsClass.GetBRUListWithSpecFlag: XEP", "mhl");
  return 0;
}

// The list is emptied before the registry is looked up, so a caller never keeps units from an
// earlier call when 0 comes back for a missing registry. The result equals the list's size.
int32_t PhysicOpsClass::GetBRUList(std::vector<TBaseRenderUnit*>* list) {
  if (!list) {
    ReportError("PhysicOpsClass.GetBRUList: _BRUList", "mhl");
    return 0;
  }
  list->clear();
  // Each pointer starts null and is filled only if the one before it exists, so the single test on
  // the registry covers a missing engine and a missing game as well.
  IGameInterface* game = nullptr;
  if (gEngine) gEngine->GetGameInterface(game);
  IShipsOps* ships = nullptr;
  if (game) game->GetShipsOps(ships);
  if (!ships) {
    static bool told = false;
    if (!told) {
      told = true;
      WriteLog("PhysicOpsClass.GetBRUList: the ships registry is not available yet: no other physical units");
    }
    return 0;
  }
  // A fresh list: the registry's cached one is dropped only when a frame is
  // drawn, so ships added since would be missing from a unit's obstacles for
  // as long as it keeps them.
  for (TBaseRenderUnit* unit : ships->GetShips(BRU_PHYSICAL))
    if (unit != carrier_) list->push_back(unit);
  return static_cast<int32_t>(list->size());
}

// The extent is the full size of the box, not half of it: a minimum of (-2, -1, -5) and a maximum
// of (2, 1, 5) give (4, 2, 10). The box centre is not part of the answer.
bool PhysicOpsClass::GetMatrixAndBox(D3DMATRIX& matrix, D3DVECTOR& extent) {
  carrier_->GetWorldMatrix(matrix);
  MatrixNormalizeColumns(matrix);
  D3DVECTOR boxMin, boxMax;
  carrier_->GetBox(boxMin, boxMax);
  Vec3Subtract(boxMax, boxMin, extent);
  return true;
}

namespace {

// A physics radius of 0 means not yet derived and is passed on as it is.
void copySphere(const BoundingSphereStruct& sphere, TPhSphere& out) {
  out.centre = sphere.worldCentre;
  out.radius = sphere.worldRadius;
  out.physicsRadius = sphere.physicsRadius;
}

}  // namespace

bool PhysicOpsClass::GetMainSphere(TPhSphere& out) {
  if (!carrier_) return false;
  carrier_->GetBounds(nullptr, nullptr, nullptr);  // the spheres follow the unit once a frame
  BoundingSphereStruct* sphere = nullptr;
  carrier_->GetBoundingSphere(sphere);
  if (!sphere) return false;
  copySphere(*sphere, out);
  return true;
}

// Does not call GetBounds as GetMainSphere does, so it reads the spheres as they were last placed.
// On false the output is empty; true can also come with an empty list.
bool PhysicOpsClass::GetExtraSpheres(std::vector<TPhSphere>& out) {
  out.clear();
  std::vector<BoundingSphereStruct>* spheres = carrier_ ? carrier_->GetBoundingSpheres() : nullptr;
  if (!spheres) return false;
  out.resize(spheres->size());
  for (size_t i = 0; i < spheres->size(); ++i) copySphere((*spheres)[i], out[i]);
  return true;
}

void RegisterPhysicOpsMaker() {
  gRenderUnitMakers.physicOps = [](TBaseRenderUnit* unit) -> IPhysicOps* { return new PhysicOpsClass(unit); };
  // Physical units feed the thrust to the nozzles of ships and wings.
  gPhNozzlesDriverOf = [](TBaseRenderUnit* unit) -> INozzlesDriver* {
    if (auto* ship = CastByType<ShipClass>(unit)) return ship->GetNozzlesDriver();
    if (auto* wing = CastByType<WingClass>(unit)) return wing->GetNozzlesDriver();
    return nullptr;
  };
  // Physics targets follow a unit through a dynamic position of their own.
  gPhTargetBinder = [](TEngineObject* owner, TBaseRenderUnit* unit, TEngineObject*& binding, TPhTargetView& view) {
    // The binder is handed out before the position is asked for, so the caller holds it even when
    // the result is false.
    auto* binder = new DynamicTargetBRUClass(owner);
    binding = binder;
    IDynamicTargetPosition* position = nullptr;
    if (!binder->GetTargetPosition(position, owner, unit, "") || !position) return false;
    // These functions capture the bare position pointer, so the view may be used only while that
    // position lives.
    view.position = [position](D3DVECTOR& out) { return position->GetPosition(out); };
    view.physicObject = [position](IPhVector*& out) { return position->GetPhysicObject(out); };
    view.velocity = [position](D3DVECTOR& out) { return position->GetVelocity(out); };
    return true;
  };
}
