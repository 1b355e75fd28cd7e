// A render unit's physics component: the one place through which physics and
// collision code see the unit (its collision mesh, oriented box, sphere,
// position, collision event and the other physical units of its scene).
#pragma once

#include <cstdint>
#include <vector>

#include "physics/PE_OwnerViews.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"

class PhysicOpsClass : public ClamClass,
                       public IPhysicOps,
                       public ICollisionBRU,
                       public IOwnerBRU,
                       public IOwnerBBInfo,
                       public IPhUnitSpheres {
 public:
  // Makes the unit's collision mesh, named after the unit.
  explicit PhysicOpsClass(TBaseRenderUnit* carrier);
  void Free() override;  // lets the mesh go (deferred)

  // IPhysicOps
  void GetOwnerBBInfo(IOwnerBBInfo*& out) override { out = this; }
  void GetOwnerBRU(IOwnerBRU*& out) override { out = this; }
  void GetCollisionBRU(ICollisionBRU*& out) override { out = this; }
  void GetMeshGeometry(IMeshGeometry*& out) override { out = mesh_; }
  void GetUnitSpheres(IPhUnitSpheres*& out) override { out = this; }

  // ICollisionBRU
  bool GetSphere(D3DVECTOR& centre, float& radius) override;
  void GetWorldMesh(D3DXVECTOR3*& positions, uint32_t*& indices, int32_t& indexCount) override;
  int32_t GetWorldVertexCount() override;
  void GetPosition(D3DVECTOR& out) override;
  void GetCollisionEvent(IGameCollisionEvent*& out) override;

  // IOwnerBRU
  int32_t GetBRUListWithSpecFlag() override;
  // The render root's registry's cached list (its physical units, or the
  // ship-like ones when a search built it) less the carrier.
  int32_t GetBRUList(std::vector<TBaseRenderUnit*>* list) override;
  TBaseRenderUnit* GetOwner() override { return carrier_; }

  // IOwnerBBInfo
  bool GetMatrixAndBox(D3DMATRIX& matrix, D3DVECTOR& extent) override;

  // IPhUnitSpheres
  bool GetMainSphere(TPhSphere& out) override;
  bool GetExtraSpheres(std::vector<TPhSphere>& out) override;

 protected:
  void OnCarrierReleased() override { carrier_ = nullptr; }

 private:
  TBaseRenderUnit* carrier_;
  IMeshGeometry* mesh_ = nullptr;
};

// Lets every render unit make its physics component on first query.
void RegisterPhysicOpsMaker();
