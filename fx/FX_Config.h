// Effect configurators: short-lived objects that gameplay fills with a hit
// situation (the unit hit, the collision, the shooter and its barrel, a
// size) and hands to SpawnEffect2 with a template. They name the parent the
// copy goes under, learn the effect they configure (their owner) and answer
// its questions with live positions bound to it.
#pragma once

#include <string>

#include "fx/FX_Base.h"

class IBRUCollisionInfo;

class FXConfigBase : public TEngineObject, public IFXConfigBase {
 public:
  explicit FXConfigBase(TBaseRenderUnit* value = nullptr) : value_(value) {}
  TBaseRenderUnit* GetTemplate() override { return value_; }
  void SetOwner(TBaseRenderUnit* effect) override { owner_ = effect; }
  TBaseRenderUnit* GetParent() override { return nullptr; }
  void Free() override;

  // The effect being set up; fatal before SetOwner.
  TBaseRenderUnit* GetOwner();

 protected:
  TBaseRenderUnit* value_;
  TBaseRenderUnit* owner_ = nullptr;
};

// A bullet: it starts at the shooter (a turret's barrel "burel") at its
// helper and flies at the target.
class FXConfigBulletClass : public FXConfigBase, public IFXInitiator, public IFXTarget {
 public:
  IFXConfigBase* SetData(TBaseRenderUnit* initiatorUnit, const std::string& helperName, TBaseRenderUnit* targetUnit);
  TBaseRenderUnit* GetParent() override;  // the render root
  IDynamicTargetPosition* GetInitiatorPosition() override;
  IDynamicTargetPosition* GetTargetPosition() override;
  TBaseRenderUnit* InitiatorUnit() const { return initiator_; }

 private:
  TBaseRenderUnit* initiator_ = nullptr;
  TBaseRenderUnit* target_ = nullptr;
  std::string helperName_;
};

// A burst at a collision: attached, it rides a helper "attached" placed at
// the contact in the hit unit's frame; not attached, a helper "!attached"
// at the world point under the hit unit's root.
class FXConfigBurstClass : public FXConfigBase, public IFXInitiator {
 public:
  IFXConfigBase* SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info);
  IFXConfigBase* SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName);  // fatal: not this kind
  TBaseRenderUnit* GetParent() override { return root_; }
  IDynamicTargetPosition* GetInitiatorPosition() override;
  void Free() override;

 private:
  IBRUCollisionInfo* info_ = nullptr;
  TBaseRenderUnit* root_ = nullptr;
};

// A burst at a unit or one of its helpers.
class FXConfigBurstDynamicPosClass : public FXConfigBase, public IFXInitiator {
 public:
  IFXConfigBase* SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName);
  IFXConfigBase* SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info);  // fatal: not this kind
  TBaseRenderUnit* GetParent() override { return root_; }
  IDynamicTargetPosition* GetInitiatorPosition() override;

 private:
  TBaseRenderUnit* unit_ = nullptr;
  TBaseRenderUnit* root_ = nullptr;
  std::string helperName_;
};

// A hit defect: its parent, the collision and a size.
class FXConfigDefectClass : public FXConfigBase {
 public:
  IFXConfigBase* SetData(TBaseRenderUnit* parent, IBRUCollisionInfo* info, float size);
  TBaseRenderUnit* GetParent() override { return parent_; }
  IBRUCollisionInfo* GetCollisionInfo() const { return info_; }
  float GetSize() const { return size_; }
  void Free() override;

 private:
  TBaseRenderUnit* parent_ = nullptr;
  IBRUCollisionInfo* info_ = nullptr;
  float size_ = 0;
};

class FXConfiguratorClass {
 public:
  FXConfigBulletClass* GetBulletConfig() { return new FXConfigBulletClass(); }
  FXConfigBurstClass* GetBurstConfig() { return new FXConfigBurstClass(); }
  FXConfigBurstDynamicPosClass* GetBurstDynamicPosConfig() { return new FXConfigBurstDynamicPosClass(); }
  FXConfigDefectClass* GetDefectConfig() { return new FXConfigDefectClass(); }
};

extern FXConfiguratorClass gFXConfigurator;
