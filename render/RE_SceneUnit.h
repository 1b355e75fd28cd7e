// Scene unit: the root of a small local scene drawn into an interface
// viewport (the rotating ship preview). It is ticked by the updater, and only
// while it is drawn: a scene whose viewport is not shown does not animate.
#pragma once

#include <cstdint>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Updater.h"

// The updater's side of a scene, apart from the render unit's own Tick.
class SceneUpdatable : public IUpdatableInterface {
 public:
  void Tick(float dt) final { UpdaterTick(dt); }
  void AfterTick() override {}

 protected:
  virtual void UpdaterTick(float dt) = 0;
};

class SceneClass : public TBaseRenderUnit, public SceneUpdatable {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<SceneClass>; }
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  bool DiscardBRU() override { return false; }  // the clean-up only empties its slot
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // fatal
  TEngineObject* _GetSelf() override { return this; }
  int64_t TransformFrame() const { return transformFrame_; }

 protected:
  void UpdaterTick(float dt) override;

 private:
  int64_t transformFrame_ = -1;  // render frame of the last SmartTransform
};
