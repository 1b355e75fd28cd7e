/*
 * Keeps the single game camera and turns requests from game code into calls on its CameraClass.
 * The camera must exist before the other methods run, since they use camera_ directly;
 * CE_CreateGameCameraCamera sets up both objects in order. A tick moves the camera and then copies
 * its position, axes and velocity to the sound listener, so both describe the same moment.
 * StartCutScene turns a task point's text children into a TCutSceneRecord and a list of render
 * units, and passes them on with the done event.
 */
#include "camera/CE_GameCamera.h"

#include <cmath>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_Script.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/VarList.h"
#include "core/ge_global.h"
#include "core/ge_param.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Viewport.h"
#include "sound/SE_Interface.h"

TGameCamera* gGameCamera = nullptr;

namespace {

// A number of the task point: its text read with ".", reported as the
// strict conversion does when it is no number.
float pointFloat(TBaseGameObject* point, const char* key) {
  // The key goes into the context, so a bad "far_to" is reported as "TGameCamera.StartCutScene:
  // far_to". The child is used directly, so the task point must have one for each key that its
  // type reads.
  return zks2f(point->GetObj(key)->stringValue(), std::string("TGameCamera.StartCutScene: ") + key);
}

std::string pointText(TBaseGameObject* point, const char* key) {
  return point->GetObj(key)->stringValue();
}

D3DVECTOR pointVector(TBaseGameObject* point, const char* key) {
  TBaseGameObject* vector = point->GetObj(key);
  // One context serves all three axes: a bad number in near_from names near_from, not the axis.
  const std::string context = std::string("TGameCamera.StartCutScene: ") + key;
  D3DVECTOR out;
  out.x = zks2f(vector->GetObj("x")->stringValue(), context);
  out.y = zks2f(vector->GetObj("y")->stringValue(), context);
  out.z = zks2f(vector->GetObj("z")->stringValue(), context);
  return out;
}

// A field of view from data outside (0, 180) degrees would invert or
// flatten the projection: the camera keeps its own.
bool usableFov(float degrees) {
  // Both limits are excluded, and NaN is refused too because it fails either comparison.
  return degrees > 0.0f && degrees < 180.0f;
}

}  // namespace

TBaseRenderUnit* CE_SceneObjectUnit(const std::string& name) {
  // Follows "obj", the named object, its "hex" child and that link's target. A step that finds
  // nothing, or finds an object of another class, makes the result nil instead of failing, so
  // callers have to test it.
  TBaseGameObject* objects = GetObjByPath("obj");
  TBaseGameObject* object = objects ? objects->GetObj(name) : nullptr;
  auto* hex = object ? dynamic_cast<TGameObjectFreeLink*>(object->FindChild("hex")) : nullptr;
  return hex ? dynamic_cast<TBaseRenderUnit*>(hex->Target()) : nullptr;
}

TGameCamera::~TGameCamera() {
  if (!camera_) return;
  // The global is cleared only while it still points at this camera, so another camera set there
  // later stays in place. This comes before Free, so the global doesn't keep pointing at a freed
  // camera.
  if (gGameCameraCamera == camera_) gGameCameraCamera = nullptr;
  camera_->Free();
}

void TGameCamera::CreateCamera() {
  camera_ = new CameraClass("generic");
  gGameCameraCamera = camera_;
  // Without gSpVars the camera's own value goes through the same check.
  const float fov = gSpVars ? gSpVars->GetSingle("cam.fov") : camera_->GetFOV();
  if (usableFov(fov)) {
    camera_->SetFOV(fov);
  } else {
    // The flag is static, so the message is logged once per run, however many cameras are made.
    static bool told = false;
    if (!told) WriteLog("cam.fov " + FloatToText(fov) + " is outside (0, 180): the camera keeps its field of view");
    told = true;
  }
}

void TGameCamera::ApplyFlags(uint64_t mask) {
  if (mask & CAM_ZOOM) camera_->EnableZoom(true);
}

void TGameCamera::Tick(float ms) {
  // The camera and the sound listener have separate guards: when the camera update throws and the
  // report returns, the listener is still placed from the camera's current state.
  try {
    camera_->Tick(ms);
  } catch (...) {
    ReportError("TGameCamera.Tick: Camera Update fault", "mhl");
  }
  try {
    if (!gSoundEngine) return;
    D3DXVECTOR3 position, direction, up, velocity;
    camera_->GetPosition(position);
    camera_->GetDirection(direction);
    camera_->GetUpVector(up);
    camera_->GetVelocity(velocity);
    gSoundEngine->SetListenerPosition(position);
    // The sound layer mirrors the left-handed space: the top is the negated up.
    gSoundEngine->SetListenerOrientation(direction, -up);
    gSoundEngine->SetListenerVelocity(velocity);
  } catch (...) {
    ReportError("TGameCamera.Tick: SoundEngine UpdateListener fault", "mhl");
  }
}

void TGameCamera::FollowObject(TBaseRenderUnit* unit) {
  camera_->SetDistanceLimits(100.0f, 900.0f);
  camera_->SetFollowedObject(unit);
  camera_->SetLookAtDistancePercent(550.0f);
  camera_->SetObject(unit);
}

void TGameCamera::SetCameraAlign(const std::vector<std::string>& texts) {
  float values[3] = {0, 0, 0};
  // A null pointer marks an angle that was not given, which keeps an empty text distinct from "0".
  // At most three texts are read: "10", "", "5", "1" gives pointers to 10 and 5 with null between
  // them. The pointers refer to this call's local array, so they must not be kept after it
  // returns.
  const float* given[3] = {nullptr, nullptr, nullptr};
  for (size_t i = 0; i < texts.size() && i < 3; ++i) {
    if (texts[i].empty()) continue;
    values[i] = zks2f(texts[i], "TGameCamera.SetCameraAlign");
    given[i] = &values[i];
  }
  camera_->StartAlignToObjOri(given[0], given[1], given[2]);
}

void TGameCamera::StartCutScene(TBaseGameObject* point, IEngineObject* doneEvent) {
  TCutSceneRecord record;
  const std::string type = pointText(point, "cinematic_type");
  if (type == "far_near_lock")
    record.mode = CA_CUTMODE_FARLOCK | CA_CUTMODE_LOCK;
  else if (type == "middle_look")
    record.mode = CA_CUTMODE_MIDDLELOOK | CA_CUTMODE_LOCK;
  else if (type == "move_to_obj")
    record.mode = CA_CUTMODE_ORI | CA_CUTMODE_MOVETOOBJ;
  else if (type == "move_with_obj")
    record.mode = CA_CUTMODE_MOVEWITHOBJ;
  // The inertia numbers are read only when their switch is exactly "true", so a point with the
  // switch off needs no valid number there.
  if (type == "move_with_obj") {
    if (pointText(point, "use_ori_inertia") == "true") {
      record.mode |= CA_CUTMODE_ORIINERTIA;
      record.oriInertia = pointFloat(point, "inert_ori_param");
    }
    if (pointText(point, "use_pos_inertia") == "true") {
      record.mode |= CA_CUTMODE_POSINERTIA;
      record.posInertia = pointFloat(point, "inert_pos_param");
    }
  }
  if (type == "far_near_lock" || type == "move_with_obj") {
    record.farBasisAuto = pointText(point, "far_basis") == "auto" ? 1 : 0;
    record.velocity = pointFloat(point, "velocity");
    record.angle = pointFloat(point, "far_angle");
    record.farFrom = pointFloat(point, "far_from");
    record.farTo = pointFloat(point, "far_to");
  }
  if (type == "move_to_obj") record.ori = pointVector(point, "ori");
  // The near keys are read for every type except middle_look, which takes a camera angle and a
  // screen share instead.
  if (type != "middle_look") {
    record.nearBasisAuto = pointText(point, "near_basis") == "auto" ? 1 : 0;
    record.nearFrom = pointVector(point, "near_from");
    record.nearTo = pointVector(point, "near_to");
    record.nearFromDist = pointFloat(point, "near_from_dist");
    record.nearToDist = pointFloat(point, "near_to_dist");
  } else {
    record.angle = pointFloat(point, "camera_angle");
    // The sign is dropped and the share is kept below one half: -30 gives 0.3, while 50 and 80
    // both give 0.49.
    record.screenFraction = std::fabs(pointFloat(point, "screen_percent") / 100.0f);
    if (record.screenFraction >= 0.5f) record.screenFraction = 0.49f;
  }
  if (type != "move_with_obj") {
    // An empty name is not looked up and leaves aimObject as the record was created.
    const std::string aimName = pointText(point, "far_obj");
    if (!aimName.empty()) record.aimObject = CE_SceneObjectUnit(aimName);
  }
  std::vector<TBaseRenderUnit*> units;
  TBaseGameObject* nearObjects = point->GetObj("near_objs");
  int32_t cursor = 0;
  TBaseGameObject* entry = nullptr;
  nearObjects->IterStart(cursor);
  // Names that lead to no render unit are skipped, so the list can be shorter than near_objs, or
  // empty.
  while (nearObjects->IterNext(cursor, entry))
    if (TBaseRenderUnit* unit = CE_SceneObjectUnit(entry->stringValue())) units.push_back(unit);
  record.duration = pointFloat(point, "animation_time");
  camera_->StartCutScene(doneEvent, units, record);
  if (record.mode == 0) ReportError("TGameCamera.StartCutScene : unknown cinematic_type = " + type, "mhl");
}

void TGameCamera::SetCameraLUAOperateMode() {
  ReportError("TGameCamera.SetCameraLUAOperateMode : не поддерживается", "mhl");
}

void TGameCamera::SetCameraCommand() {
  ReportError("TGameCamera.SetCameraCommand : не поддерживается", "mhl");
}

void TGameCamera::SetCameraParams() {
  ReportError("TGameCamera.SetCameraParams: не поддерживается", "mhl");
}

void CE_CreateGameCamera() {
  if (!gGameCamera) gGameCamera = new TGameCamera();
}

void CE_CreateGameCameraCamera() {
  // May be called again: an existing object and camera are kept, and only the zoom flag is applied
  // once more.
  CE_CreateGameCamera();
  if (!gGameCamera->Camera()) gGameCamera->CreateCamera();
  gGameCamera->ApplyFlags(CAM_ZOOM);
}

void CE_InstallCamera() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  CE_RegisterCameraPlayerClasses();
  CE_RegisterScriptFunctions();
  gRenderUnitMakers.dropFollowedObject = [](TBaseRenderUnit* unit) {
    // The camera is looked up when a unit is dropped, not when the hook is installed, because
    // units can be discarded while no camera exists.
    if (gGameCamera && gGameCamera->Camera()) gGameCamera->Camera()->RemoveFollowedObject(unit);
  };
}
