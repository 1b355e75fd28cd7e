// Ship render unit: every ship, station or meshed object in space, assembled
// once from its CM model and its mesh-table entry by a one-shot builder; the
// spinning rings (cylinders) the builder hangs on it; build options.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderManagers.h"

class CMTreeClass;
class CollDataClass;
class GameOpsClass;
class IColliseDetect;
class IBRUCollisionInfo;
class ILODList;
class INozzlesController;
class INozzlesDriver;
class NozzlesController;
class TBaseGameObject;
class TBRULOD;
class TRenderObject;

// Steps of BRUBuilderClass::Build.
constexpr uint32_t BRUB_CREATE_SPHERES = 0x1;        // extra bounding spheres from the model
constexpr uint32_t BRUB_CREATE_HELPERS = 0x2;        // helpers from the model
constexpr uint32_t BRUB_CREATE_NOZZLES = 0x4;        // nozzle controller
constexpr uint32_t BRUB_CREATE_LODS = 0x8;           // level-of-detail list of "base"
constexpr uint32_t BRUB_CREATE_SHIELD = 0x10;        // ellipsoid shield
constexpr uint32_t BRUB_CREATE_FOG = 0x20;           // local fog
constexpr uint32_t BRUB_CREATE_HELPERSOUNDS = 0x40;  // helper-sound effects
constexpr uint32_t BRUB_CREATE_BSCONTAINER = 0x80;   // bounding-sphere container (with BRUB_CREATE_LOWPOLY only)
constexpr uint32_t BRUB_CREATE_MESHLAMPS = 0x100;    // lamps from the mesh table
constexpr uint32_t BRUB_CREATE_CMLAMPS = 0x200;      // lamps from the model's lights
constexpr uint32_t BRUB_CREATE_SUBOBJECTS = 0x400;   // sub-object units
constexpr uint32_t BRUB_CREATE_LOWPOLY = 0x800;      // collision mesh "lowpoly"
constexpr uint32_t BRUB_CREATE_BASE = 0x1000;        // the single render object "base"
constexpr uint32_t kShipBuildFlags = 0xFFF;          // every step but BRUB_CREATE_BASE
constexpr uint32_t kWingBuildFlags = 0x1463;

// A ship part's flag (turrets, cannons, wings, cylinders).
constexpr uint64_t BRU_SHIPPART = 0x2000000000;
// A cylinder's flag of its own.
constexpr uint64_t BRU_CYLINDER = 0x0020000000000000;

// Build options; only the ship preview switches helper sounds off.
class ShipConfigClass {
 public:
  void SetHelperSounds(bool on) { helperSounds_ = on; }
  bool GetHelperSounds() const { return helperSounds_; }

 private:
  bool helperSounds_ = true;
};

// Installs a ship's level-of-detail list.
class IShipLOD : public virtual IEngineObject {
 public:
  virtual void SetLOD(TBRULOD* lod) = 0;  // frees the current one
};

// The velocity of a ship's physical unit, for units the collision detector
// sees without one.
class IBRUVelocity : public virtual IEngineObject {
 public:
  virtual bool GetVelocity(D3DVECTOR& out) = 0;  // false and zero without a physical unit
};

class ShipClass : public TBaseRenderUnit, public IShipLOD, public IBRUVelocity {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<ShipClass>; }
  static int64_t LiveShipCount();  // Setup +1, Free −1

  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;  // also the collision record
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;  // then the bounds
  // Builds the whole ship (kShipBuildFlags); the configuration may be nil
  // and is freed by the build. Returns the unit.
  TBaseRenderUnit* LoadModel(const std::string& meshId, const std::string& name, ShipConfigClass* config) override;
  bool DiscardBRU() override;  // drops the nozzle controller, which frees itself
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // not supported: fatal
  // Without extra spheres from the model the main sphere becomes the only one.
  void AddBoundingSpheres(const std::vector<BoundingSphereStruct>& cmSpheres) override;
  void Tick(float dt) override;  // collisions while the desktop runs, then the rotator
  // Fades the ship out over durationMs once delayMs have passed (ticks of the
  // running game); its materials' diffuse alpha follows, which a blending
  // material draws as the ship thinning away.
  void FadeOut(float delayMs, float durationMs);
  float GetOpacity() const { return opacity_; }
  void SetLightMask(uint16_t mask) { shipLightMask_ = mask; }
  uint16_t GetShipLightMask() const { return shipLightMask_; }

  // The unit's answers to the interface queries: the LOD list and the nozzle
  // controller are made on the first query; the driver only once the
  // controller exists; a collision informator only while a record is kept
  // (a new one for each query, carried by the ship).
  TBRULOD* GetLODList();
  INozzlesController* GetNozzlesController();
  INozzlesDriver* GetNozzlesDriver();
  IBRUCollisionInfo* GetCollisionInfo();
  GameOpsClass* GetGameOps() const { return gameOps_; }  // the model interface

  // IShipLOD
  void SetLOD(TBRULOD* lod) override;
  // IBRUVelocity
  bool GetVelocity(D3DVECTOR& out) override;

 protected:
  ~ShipClass() override;

 private:
  IColliseDetect* collDetector();  // the game operations' detector, nil until they made one

  TBRULOD* lod_ = nullptr;
  NozzlesController* nozzles_ = nullptr;  // frees itself when the ship is gone
  void tickFade(float dt);

  uint16_t shipLightMask_ = 2;
  float opacity_ = 1.0f;
  float fadeDelayMs_ = 0.0f, fadeMs_ = 0.0f, fadeClockMs_ = 0.0f;  // fadeMs_ 0: no fade
  CollDataClass* collision_ = nullptr;
  GameOpsClass* gameOps_ = nullptr;
  // The game operations keep their detector from its making to their end:
  // kept here with the operations it came from, every tick finds it without
  // a trip to their memory.
  GameOpsClass* detectorOps_ = nullptr;
  IColliseDetect* detector_ = nullptr;
};

// A spinning ring of a ship, with its own level of detail. Its rotator stops
// while the render pause holds.
class TCylinder : public TBaseRenderUnit, public IRenderPause {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TCylinder>; }
  void Setup(TBaseRenderUnit* parent) override;  // named "Cylinder"
  void Free() override;
  void RenderSelf() override;
  void Tick(float dt) override;  // the ring stands still while the interface pauses
  TBRULOD* GetLODList() const { return lod_; }
  bool IsPaused() override;

 private:
  TBRULOD* lod_ = nullptr;
};

// Builds one unit from a mesh-table entry, once; the caller frees it.
class BRUBuilderClass : public TEngineObject {
 public:
  void Create(TBaseRenderUnit* unit, uint32_t flags, const std::string& meshId, const std::string& name);
  void SetConfig(ShipConfigClass* config) { config_.reset(config); }  // owned from now on
  void Build();

  // A ring from the mesh entry of meshId under the target unit: lamps, LOD
  // objects and helpers; the caller names, spins, places and attaches it.
  TCylinder* SetRingCM(const std::string& meshId);
  // The gun id of a ray text: what follows "mesh:" (any case) without the
  // trailing digits; "" when it is no ray text or names no gun.
  static std::string RayGunId(const std::string& rayText);

 private:
  bool isFlagSet(uint32_t flag) const { return (flags_ & flag) != 0; }
  void environment(const std::string& context, D3DCOLORVALUE& shipColour, TBaseRenderUnit*& unit);
  void addLODs(TBaseRenderUnit* unit, ILODList* lods, const D3DCOLORVALUE& shipColour);
  void createHelperSounds(TBaseGameObject* entry, CMTreeClass* tree);
  void createSphereContainer(TBaseGameObject* entry, CMTreeClass* tree, IPhysicOps* physicOps);
  void createRays(TBaseGameObject* entry, CMTreeClass* tree);
  void createCylinders(TBaseGameObject* entry, CMTreeClass* tree);

  TBaseRenderUnit* unit_ = nullptr;
  uint32_t flags_ = 0;
  std::string meshId_;
  std::string name_;
  std::unique_ptr<ShipConfigClass> config_;
};

// The render object gets D3DRS_SPECULARMATERIALSOURCE 0 before drawing and 2 after.
void CM_SetSpecularSourceStates(TRenderObject* renderObject);
// Lets the collision detector ask ships for their velocity.
void CM_InstallShips();
