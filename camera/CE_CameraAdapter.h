// Lets a model direct a camera: two invisible units under a carrier follow a
// camera and its target from a CM model (animated when the model animates
// them), and each update puts the camera's eye on the first, looking at the
// second.
#pragma once

#include <string>

#include "core/EngineObject.h"
#include "render/RE_Updater.h"

class CameraClass;
class CMTreeClass;
class TBaseRenderUnit;

class CameraAdapterClass : public TEngineObject, public IUpdatableInterface {
 public:
  // Clears the camera's zoom permission and idle sway; registers with the
  // updaters. A nil carrier is reported.
  void Init(CameraClass* camera, TBaseRenderUnit* carrier);
  void AttachAnimators(CMTreeClass* tree, const std::string& cameraName, const std::string& targetName);

  void Tick(float ms) override;
  void AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }
  void Free() override;                                                      // leaves the updaters first
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;  // a unit gone is dropped

  TBaseRenderUnit* EyeUnit() const { return eye_; }
  TBaseRenderUnit* TargetUnit() const { return target_; }

 private:
  CameraClass* camera_ = nullptr;
  TBaseRenderUnit* eye_ = nullptr;
  TBaseRenderUnit* target_ = nullptr;
  TBaseRenderUnit* carrier_ = nullptr;
  bool registered_ = false;
};
