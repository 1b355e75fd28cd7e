// The component interfaces a render unit stores and hands out. The component
// classes come with their own units; the render unit creates them on first use
// through the makers their units install (RenderUnitMakers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"
#include "platform/d3d9/D3D9.h"

class TBaseRenderUnit;
class IRendererOps;
class IOwnerBBInfo;
class IOwnerBRU;
class ICollisionBRU;
class IMeshGeometry;
class IPhUnitSpheres;
class IOwnerPhObj;

// A component that can be bound to a new carrier as a copy of itself.
class ICreateCopy : public virtual IEngineObject {
 public:
  virtual ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) = 0;
};

// Constant spinning about X, Y, Z and a free axis; speeds in turns per second.
class IRotator : public ICreateCopy {
 public:
  virtual void Tick(float dt) = 0;  // milliseconds
  virtual void SetAxes(uint16_t mask) = 0;
  virtual void Apply(D3DMATRIX& m) = 0;  // multiplies the current rotation in
  virtual void SetSpeedX(float speed) = 0;
  virtual void SetAngleX(float angle) = 0;
  virtual void SetSpeedY(float speed) = 0;
  virtual void SetAngleY(float angle) = 0;
  virtual void SetSpeedZ(float speed) = 0;
  virtual void SetAngleZ(float angle) = 0;
  virtual void SetSpeedAxis(float speed) = 0;
  virtual void SetAngleAxis(float angle) = 0;
  virtual void SetAxis(const D3DVECTOR& axis) = 0;
};

// The unit's own point lights.
class ILights : public ICreateCopy {
 public:
  virtual void AddLight(int32_t tag, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular, float attenuation0,
                        float attenuation1) = 0;
  virtual bool GetLight(int32_t index, D3DLIGHT9& out) = 0;
  virtual int32_t GetLightCount() = 0;
};

// Sprite renderers of a root unit.
class IRenderOps : public ICreateCopy {
 public:
  virtual IRendererOps* GetSpritesRenderer(int32_t kind) = 0;
  virtual void ClearRenderers() = 0;
};

// The physics and collision views of a unit.
class IPhysicOps : public virtual IEngineObject {
 public:
  virtual void GetOwnerBBInfo(IOwnerBBInfo*& out) = 0;
  virtual void GetOwnerBRU(IOwnerBRU*& out) = 0;
  virtual void GetCollisionBRU(ICollisionBRU*& out) = 0;
  virtual void GetMeshGeometry(IMeshGeometry*& out) = 0;
  virtual void GetUnitSpheres(IPhUnitSpheres*& out) = 0;
};

class IColliseDetect;
class CMTreeClass;
class ITargetOps;
class IEllipsoidShield;
class IGameRaysInit;
class IGameRaysController;

// The ships registry of a root unit: the ships it created and the
// ship-like units of its tree (carrying BRU_TURRET, BRU_PHYSICAL or
// BRU_CANNON), found by pointer or by name.
class IShipsOps : public virtual IEngineObject {
 public:
  // A new ship under the root built from the mesh entry, added to the root's children.
  virtual TBaseRenderUnit* CreateShip(const std::string& meshId, const std::string& name) = 0;
  // The cached list, built from the root with this mask when there is none;
  // searches and the per-frame ClearCache rebuild or drop it.
  virtual const std::vector<TBaseRenderUnit*>& GetCachedShips(uint64_t flags) = 0;
  // A fresh list of the root's units carrying any bit of the mask.
  virtual std::vector<TBaseRenderUnit*> GetShips(uint64_t flags) = 0;
  virtual const std::vector<TBaseRenderUnit*>& GetCreatedShips() = 0;
  // The first live unit whose strID is the name: any case while the cached
  // list holds it, exact case after a rebuild. False and nil when none.
  virtual bool FindShipByName(const std::string& name, TBaseRenderUnit*& unit) = 0;
  // True when the unit is a live ship-like unit of the root; else clears it.
  virtual bool FindShipBRU(TBaseRenderUnit*& unit) = 0;
  // As FindShipByName, for a unit whose strID occurs inside the text.
  virtual bool FindShipByPartName(const std::string& text, TBaseRenderUnit*& unit) = 0;
  virtual void ClearCache() = 0;
};

// Game operations of a unit: the ship it belongs to, its model file, its
// collision detector, its target operations, its ships registry, shield and
// rays (the slots come with the turrets).
class IGameInterface : public ICreateCopy {
 public:
  // The nearest ancestor carrying BRU_PHYSICAL, else the unit itself when it
  // carries it; false and nil otherwise.
  virtual bool GetParentShip(TBaseRenderUnit*& ship) = 0;
  // A turret slot at the geometry object of that name (any case) of the model
  // file or tree: a child of the unit, named slot name + "slot_" + its id,
  // strID the slot name. A missing file or object is fatal.
  virtual bool AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) = 0;
  virtual bool AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) = 0;
  virtual bool IntervalElapsed() = 0;  // more than 0.25 s since its last true answer; the first call is true
  virtual void GetFileName(std::string& out) = 0;          // of the unit's model; fatal without one
  virtual void GetCollDetector(IColliseDetect*& out) = 0;  // made on first use
  virtual bool HasCollDetector() = 0;
  virtual void GetTargetOps(ITargetOps*& out) = 0;     // made on first use
  virtual void GetShipsOps(IShipsOps*& out) = 0;       // made on first use
  virtual void GetShield(IEllipsoidShield*& out) = 0;  // made on first use
  // The ray operations: the first query of the init view makes them; the
  // controller view answers false and nil until then.
  virtual void GetRaysInit(IGameRaysInit*& out) = 0;
  virtual bool GetRaysController(IGameRaysController*& out) = 0;
};

struct CMAnimationTrackStruct;

// Flags of IKeyAnimation::SetFlags.
constexpr uint32_t KEYANIM_INVERSE = 0x1;   // the inverse key rotation at the carrier's own position
constexpr uint32_t KEYANIM_NOMATRIX = 0x4;  // the carrier's matrix is left alone

// Key-frame animation of a unit: one track of matrix keys, 30 frames a
// second, always looping; the key of the moment, not interpolated, becomes
// the carrier's local matrix.
class IKeyAnimation : public ICreateCopy {
 public:
  virtual bool SetTrack(CMAnimationTrackStruct* track) = 0;  // false for nil; the track stays the model's
  virtual void Tick(float dt) = 0;                           // milliseconds
  virtual int32_t GetCurrentKey() = 0;
  virtual int32_t GetKeyCount() = 0;  // the track's frame count
  virtual void SetFlags(uint32_t flags) = 0;
  virtual void GetMatrix(D3DMATRIX& out) = 0;  // left alone without a valid current key
};

// Told of a unit's collisions; the game's events define it (core/ge_events.h).
class IGameCollisionEvent;

// What a unit asks of its physical unit.
class IRenderUnitPhysics {
 public:
  virtual void SetOwnerBRU(TBaseRenderUnit* unit) = 0;
  virtual void ApplyMatrix() = 0;     // writes the composed matrix into the unit's local matrix
  virtual float GetCollDist() = 0;    // physics radius per world radius
  virtual void FreePhysicUnit() = 0;  // frees at once, not deferred
  // The physics state it lends its physics unit; nil when it keeps none.
  // Resolved by the physical unit itself, so the per-step passes cast nothing.
  virtual IOwnerPhObj* GetPhysicOwner() = 0;

 protected:
  ~IRenderUnitPhysics() = default;
};
