// How physics and collision code see a render unit without knowing render
// units: its oriented box, its sphere, collision mesh and position, and the
// other physical units of its scene. A unit hands these out through its
// IPhysicOps component.
#pragma once

#include <cstdint>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"

class TBaseRenderUnit;
class IGameCollisionEvent;
struct TPhSphere;

// The unit's oriented box.
class IOwnerBBInfo : public virtual IEngineObject {
 public:
  // The world matrix with unit-length axis columns, and the box's size
  // (maximum − minimum corner). True.
  virtual bool GetMatrixAndBox(D3DMATRIX& matrix, D3DVECTOR& extent) = 0;

 protected:
  ~IOwnerBBInfo() = default;
};

// The unit as the collision tests see it.
class ICollisionBRU {
 public:
  virtual bool GetSphere(D3DVECTOR& centre, float& radius) = 0;  // the main bounding sphere in the world; true
  // The collision mesh placed by the unit's current world matrix; the arrays
  // stay the mesh's.
  virtual void GetWorldMesh(D3DXVECTOR3*& positions, uint32_t*& indices, int32_t& indexCount) = 0;
  virtual int32_t GetWorldVertexCount() = 0;  // the length of GetWorldMesh's positions
  virtual void GetPosition(D3DVECTOR& out) = 0;
  virtual void GetCollisionEvent(IGameCollisionEvent*& out) = 0;

 protected:
  ~ICollisionBRU() = default;
};

// The unit as its physical unit sees it.
class IOwnerBRU {
 public:
  virtual int32_t GetBRUListWithSpecFlag() = 0;  // not provided: fatal, 0
  // The other physical units of the scene into the caller's list; their count.
  virtual int32_t GetBRUList(std::vector<TBaseRenderUnit*>* list) = 0;
  virtual void GetOwnerBBInfo(IOwnerBBInfo*& out) = 0;
  virtual void GetCollisionEvent(IGameCollisionEvent*& out) = 0;
  virtual TBaseRenderUnit* GetOwner() = 0;

 protected:
  ~IOwnerBRU() = default;
};

// The unit's bounding spheres in the world.
class IPhUnitSpheres {
 public:
  virtual bool GetMainSphere(TPhSphere& out) = 0;  // false when the unit has none
  // The extra spheres into the caller's list; false when the unit has no list.
  virtual bool GetExtraSpheres(std::vector<TPhSphere>& out) = 0;

 protected:
  ~IPhUnitSpheres() = default;
};

// The spheres view of a unit's physics component; nil without one.
IPhUnitSpheres* PhUnitSpheres(TBaseRenderUnit* unit);
