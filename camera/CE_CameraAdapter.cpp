/*
 * Drives a camera from two helper units under a carrier. Init creates them and registers for
 * ticks, AttachAnimators gives each an animation from the model or else the fixed matrix of the
 * model's camera, and Tick passes their positions on to the camera. Init has to come first, as
 * AttachAnimators places nothing without both units.
 */
#include "camera/CE_CameraAdapter.h"

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "models/CM_Parser.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

TBaseRenderUnit* placeholderUnder(TBaseRenderUnit* carrier, const std::string& name) {
  TBaseRenderUnit* unit = TBaseRenderUnit::Create<TBaseRenderUnit>(carrier);
  unit->SetName(name);
  carrier->AddChild(unit);
  return unit;
}

// The model's camera of that name, its case ignored; nil when none.
CMCameraStruct* modelCamera(CMTreeClass* tree, const std::string& name) {
  CMCameraStruct* camera = nullptr;
  return tree->GetCamera(name, camera) ? camera : nullptr;
}

}  // namespace

void CameraAdapterClass::Init(CameraClass* camera, TBaseRenderUnit* carrier) {
  camera_ = camera;
  if (camera_) camera_->ClearFlags(CAM_ZOOM | CAM_IDLESWAY);
  if (!carrier) {
    ReportError("CameraAdapterClass.Init: carrier = nil", "mhl");
    return;
  }
  carrier_ = carrier;
  eye_ = placeholderUnder(carrier, "cam_for_camadapter_" + ObjToHex(this));
  target_ = placeholderUnder(carrier, "camtarget_for_camadapter_" + ObjToHex(this));
  // The subscription brings word of a unit's end to Message, which clears the pointer so that Tick
  // stops reading it.
  LinkSubscriber(eye_);
  LinkSubscriber(target_);
  if (!gUpdaterManager) {
    WriteLog("CameraAdapterClass.Init: no updater manager, the adapter is not ticked");
    return;
  }
  gUpdaterManager->Register(this);
  // Set only after registering, so Free takes out only an adapter that went in.
  registered_ = true;
}

void CameraAdapterClass::AttachAnimators(CMTreeClass* tree, const std::string& cameraName,
                                         const std::string& targetName) {
  if (!tree || tree->CameraList.empty()) {
    ReportError("CameraAdapterClass.AttachAnimators: _cmtree.CameraList = nil", "mhl");
    return;
  }
  if (!eye_ || !target_) return;
  if (!eye_->LoadAnimation(tree, cameraName)) {
    if (CMCameraStruct* camera = modelCamera(tree, cameraName)) {
      eye_->SetLocalMatrix(camera->matrix);
      const float fov = camera->FieldOfView();
      // Both ends are excluded: 45 is passed to the camera, while 0 and 180 are logged instead.
      if (fov > 0.0f && fov < 180.0f) {
        if (camera_) camera_->SetFOV(fov);
      } else {
        // Shared by every adapter, so one message is written per run, whichever model camera
        // causes it first.
        static bool told = false;
        if (!told)
          WriteLog("CameraAdapterClass: the model camera " + cameraName + " has the field of view " + FloatToText(fov) +
                   " outside (0, 180); the camera keeps its own");
        told = true;
      }
    }
  }
  if (!target_->LoadAnimation(tree, targetName))
    if (CMCameraStruct* camera = modelCamera(tree, targetName)) target_->SetLocalMatrix(camera->matrix);
}

void CameraAdapterClass::Tick(float) {
  // With either unit gone the camera simply stays where the last tick put it.
  if (!camera_ || !eye_ || !target_) return;
  D3DXVECTOR3 eye, target;
  eye_->GetPosition(eye);
  target_->GetPosition(target);
  camera_->SetPositionAndTarget(eye, target);
}

void CameraAdapterClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    if (sender == static_cast<IEngineObject*>(eye_)) eye_ = nullptr;
    if (sender == static_cast<IEngineObject*>(target_)) target_ = nullptr;
  }
  TEngineObject::Message(sender, msg, param);
}

void CameraAdapterClass::Free() {
  if (registered_ && gUpdaterManager) gUpdaterManager->Unregister(this);
  registered_ = false;
  if (eye_) UnlinkSubscriber(eye_);
  if (target_) UnlinkSubscriber(target_);
  // Cleared after unlinking, which still needs the pointers.
  eye_ = target_ = nullptr;
  TEngineObject::Free();
}
