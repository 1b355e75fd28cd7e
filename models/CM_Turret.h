// Guns on ships: a turret whose base turns about its Z axis (yaw) and whose
// barrel "burel" tilts about its Y axis (pitch) toward a target within its
// limits at limited speeds; a fixed cannon; the empty mount point of a slot.
#pragma once

#include <functional>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class TPhMovePoint;
class CMTreeClass;

// Flag sets of the gun units.
inline constexpr uint64_t kShipPartFlag = 0x2000000000;
inline constexpr uint64_t kTurretFlags = BRU_TURRET | BRU_OPAQUE | kShipPartFlag;  // 0x2000080002
inline constexpr uint64_t kCannonFlags = BRU_CANNON | BRU_OPAQUE | kShipPartFlag;  // 0x20000C0000
inline constexpr uint64_t kGunFlags2 = BRU2_SUNAMBIENT | BRU2_SPHERESFOLLOW;       // 0x1000010
inline constexpr uint64_t kTurretSlotFlags = 0x20000 | kShipPartFlag;              // 0x2000020000
inline constexpr uint64_t kTurretSlotFlags2 = BRU2_SPHERESFOLLOW;

class TurretClass : public TBaseRenderUnit {
 public:
  using AimedCallback = std::function<void()>;  // the turret AI model's on-aimed handler

  TBRUClass ClassType() const override { return &NewRenderUnit<TurretClass>; }
  void Setup(TBaseRenderUnit* parent) override;  // defaults, flags, game operations, target point
  void Free() override;
  void OnAttach(TBaseRenderUnit* parent) override;  // the barrel's weapon helpers scaled by the parent's scale
  void Tick(float dt) override;                     // milliseconds
  bool GetBPU(IRenderUnitPhysics*& bpu) const override;
  void RenderSelf() override;

  // The model of gunmodel[gunId] (base object "base", barrel "burel" with
  // object "cannon") and the limits and speeds of its physic_params, each in
  // degrees read as degrees / 57.3 (DegToRad). The class name is not read.
  void LoadFromFile(const std::string& gunId, const std::string& className = {});

  // Aims at the target while it stays within the limits; onAimed runs once
  // when both angles are within 0.01 of it. A target out of the limits is
  // refused: the turret goes back to rest and keeps no callback.
  void SetTarget(TBaseRenderUnit* target, AimedCallback onAimed);
  void Reset();  // back to rest, no target, no callback
  // The point in the turret's frame without its own turning: distance, yaw
  // (about Z) and pitch (the barrel's elevation).
  void GetObjSphericalCoord(const D3DVECTOR& point, float& distance, float& yaw, float& pitch);
  // Within the yaw limits (any yaw for a full-circle turret) and the pitch limits.
  bool InLimits(const D3DVECTOR& point);
  void TransformTurret();  // one step of both angles toward the target ones

  TBaseRenderUnit* GetBarrel() { return findBarrel(); }  // the child "burel"
  float GetCurrentYaw() const { return currentYaw_; }
  float GetCurrentPitch() const { return currentPitch_; }  // the negated elevation
  float GetTargetYaw() const { return targetYaw_; }
  float GetTargetPitch() const { return targetPitch_; }
  bool IsReturning() const { return returning_; }
  bool IsAimed() const { return aimed_; }
  TPhMovePoint* GetTargetPoint() const { return targetPoint_; }
  void SetSpeeds(float yawSpeed, float pitchSpeed);               // radians per second
  void SetLimits(float right, float left, float up, float down);  // radians
  void GetSpeeds(float& yawSpeed, float& pitchSpeed) const {
    yawSpeed = yawSpeed_;
    pitchSpeed = pitchSpeed_;
  }
  void GetLimits(float& right, float& left, float& up, float& down) const {
    right = rightLimit_;
    left = leftLimit_;
    up = upLimit_;
    down = downLimit_;
  }
  void SetBarrel(TBaseRenderUnit* barrel) { barrel_ = barrel; }  // a child named "burel"

 private:
  void loadBarrel(const std::string& file);
  TBaseRenderUnit* findBarrel();
  void update();
  void aimAt();
  bool anglesInLimits(float yaw, float pitch) const;
  D3DXMATRIX yawStep();
  D3DXMATRIX pitchStep();
  D3DXMATRIX restFrame();  // base matrix x parent's world matrix

  TBaseRenderUnit* barrel_ = nullptr;
  float yawSpeed_ = 0.0f;
  float pitchSpeed_ = 0.0f;
  float rightLimit_ = 0.0f;
  float leftLimit_ = 0.0f;
  float upLimit_ = 0.0f;
  float downLimit_ = 0.0f;
  bool fullCircle_ = false;
  bool returning_ = false;
  bool aimed_ = false;
  float currentYaw_ = 0.0f;
  float currentPitch_ = 0.0f;
  float targetYaw_ = 0.0f;
  float targetPitch_ = 0.0f;
  float stepTime_ = 0.02f;  // seconds
  AimedCallback onAimed_;
  TPhMovePoint* targetPoint_ = nullptr;
};

// Whether the unit lies within the turret's limits; a nil turret is fatal.
bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit);

class CannonClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<CannonClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;
  void OnAttach(TBaseRenderUnit* parent) override;  // its weapon helpers scaled by the parent's scale
  bool GetBPU(IRenderUnitPhysics*& bpu) const override;
  void RenderSelf() override;

  // Object "cannon" of the mesh entry's model when a mesh id is given, else
  // of gunmodel[gunId]'s mesh.
  // The last argument is not read (the ship builder passes its ray text).
  void LoadFromFile(const std::string& gunId, const std::string& meshId, const std::string& className = {});
  // Spheres, helpers and sub-objects of the mesh entry's model (the ship builder's cannons).
  void LoadFromMesh(const std::string& meshId);
};

class TurretSlotClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TurretSlotClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;  // flags
  void RenderSelf() override {}
};

// Registers TurretClass and CannonClass with the class registry.
void CM_RegisterTurretClasses();
