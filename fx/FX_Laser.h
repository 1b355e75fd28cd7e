// Laser beam: a flat camera-facing ribbon from a firing unit (ship, turret or
// cannon) to a target, fading out over its lifetime. When it is set up it
// casts one ray from the source towards the target; on a hit it puts its
// bursts at the contact and fires its collision event. Every laser draws
// through one shared six-vertex render object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fx/FX_Base.h"
#include "render/RE_Engine.h"

class TRenderObject;

class FXLaserClass : public FXBaseClass, public IFXLaser {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXLaserClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  FXLaserClass* CreateFromLua(const std::string& id) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void RenderSelf() override;
  // The source point: the hit test starts there.
  void GetPosition(D3DVECTOR& out) override { out = sourcePoint_; }

  // IFXLaser: the source's unit, nil without a source.
  TBaseRenderUnit* GetFromBRU() override;

  // The beam's corners in view space for a view matrix: c1, c2, c3, c4;
  // false when it is seen end-on (nothing drawn).
  bool BeamCorners(const D3DXMATRIX& view, D3DXVECTOR3 corners[4]);
  const D3DXVECTOR3& SourcePoint() const { return sourcePoint_; }
  const D3DXVECTOR3& TargetPoint() const { return targetPoint_; }
  D3DCOLOR GetColor() const { return colour_; }
  D3DCOLOR GetBaseColor() const { return baseColour_; }
  float Lifetime() const { return lifetime_; }
  float Thickness() const { return thickness_; }
  bool HasSource() const { return sourcePos_ != nullptr; }
  const std::vector<BurstData>* Bursts() const { return bursts_.get(); }
  // A copy of a burst template at the beam's start or end point, following
  // that end; named by its handle (engine_ModifyVEffect's laser row).
  TBaseRenderUnit* SpawnPointEffect(TBaseRenderUnit* burstTemplate, bool atStart);
  static TRenderObject* SharedQuad();  // nil before the first laser
  static void FreeSharedQuad();        // the shared object goes (tests, shutdown)

 protected:
  void SceneTick(float dt) override;

 private:
  void readPoints();
  void hitTest();
  void releasePositions();

  float lifetime_ = 100, timeLeft_ = 100;
  D3DCOLOR baseColour_ = 0x80FFFFFF, colour_ = 0x80FFFFFF;
  float thickness_ = 10;
  std::shared_ptr<std::vector<BurstData>> bursts_;  // the template's, shared by its copies
  IDynamicTargetPosition* targetPos_ = nullptr;
  IDynamicTargetPosition* sourcePos_ = nullptr;
  D3DXVECTOR3 sourcePoint_{0, 0, 0};
  D3DXVECTOR3 targetPoint_{0, 0, 0};
};

// Installs the laser's row of engine_ModifyVEffect.
void FX_InstallLaserRow();
