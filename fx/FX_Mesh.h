// Mesh effects: a model shown for a limited time that follows a unit or one
// of its helpers; the directed kind also turns towards the player's ship,
// continuously or once at spawn.
#pragma once

#include <functional>
#include <string>

#include "fx/FX_Base.h"

// The player's ship unit, installed by the game; nil when there is none.
extern std::function<TBaseRenderUnit*()> gFXPlayerShipUnit;

class FXMeshClass : public FXBaseClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXMeshClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  FXMeshClass* CreateFromLua(const std::string& id) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void RenderSelf() override;
  void SetPosition(const D3DVECTOR& p) override;

  // Follows the target: its matrix under the root, its position elsewhere.
  virtual void UpdatePosition();

  float TimeLeft() const { return timeLeft_; }
  float LifeTime() const { return lifeTime_; }
  bool HasTarget() const { return target_ != nullptr; }

 protected:
  void SceneTick(float dt) override;
  void bindTarget(const FXDescrStruct* desc);
  bool parentIsRoot() const;

  float lifeTime_ = 0, timeLeft_ = 0;
  IDynamicTargetPosition* target_ = nullptr;
};

class FXDirectedMeshClass : public FXMeshClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXDirectedMeshClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void SetFromDescStruct(const FXDescrStruct* desc) override;
  void UpdatePosition() override;

  bool Frozen() const { return frozen_; }
  bool HasAim() const { return aimPos_ != nullptr; }

 private:
  IDynamicTargetPosition* aimPos_ = nullptr;
  bool frozen_ = false;
};
