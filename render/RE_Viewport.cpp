/*
 * Hands out the device's light slots by group and keeps a list of viewports, each with a rectangle
 * and a camera, that Apply puts on the device. A light is added by taking a free slot, filling its
 * record and then enabling it, so the device receives a finished record. Viewport calls that take
 * an index go through entry, which reports a bad one and lends a spare entry. An entry that
 * follows the game camera rereads the global pointer when it is applied or asked for its camera.
 */
#include "render/RE_Viewport.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "render/RE_D3D.h"

IViewportCamera* gGameCameraCamera = nullptr;

namespace {

constexpr D3DCOLORVALUE kLightSpecular{0.4f, 0.4f, 0.4f, 0.4f};

DWORD scaled(float value, float scale) {
  // Rounds to the nearest pixel: a width of 1024 at scale 1.25 gives 1280. In the default rounding
  // mode a half goes to the even neighbour, so 2.5 gives 2.
  return static_cast<DWORD>(std::nearbyint(value * scale));
}

}  // namespace

// The group must not be 0, since 0 marks a free slot. The record is reset so that nothing of the
// slot's earlier light remains.
int TLightManager::takeSlot(uint16_t group) {
  for (int i = firstSlot_; i < kSlotCount; ++i) {
    if (slots_[i].group != 0) continue;
    slots_[i].light = D3DLIGHT9{};
    slots_[i].group = group;
    return i;
  }
  return -1;
}

D3DLIGHT9* TLightManager::enableSlot(int i) {
  if (gD3DDevice) {
    // Direct3D copies the record, so a caller that edits it through the returned pointer needs
    // another SetLight for the change to show.
    gD3DDevice->SetLight(static_cast<DWORD>(i), &slots_[i].light);
    gD3DDevice->LightEnable(static_cast<DWORD>(i), TRUE);
  }
  ++usedCount_;
  return &slots_[i].light;
}

D3DLIGHT9* TLightManager::AddPointLight(uint16_t group, const D3DVECTOR& position, const D3DCOLORVALUE& diffuse,
                                        float attenuation0, float attenuation1) {
  int i = takeSlot(group);
  if (i < 0) return nullptr;
  D3DLIGHT9& light = slots_[i].light;
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = diffuse;
  light.Specular = kLightSpecular;
  light.Position = position;
  light.Range = 1e9f;
  // Attenuation2 stays 0 from the reset, so brightness falls as 1 / (attenuation0 + attenuation1 *
  // distance). With 1 and 0.01, a point 100 units away gets half.
  light.Attenuation0 = attenuation0;
  light.Attenuation1 = attenuation1;
  return enableSlot(i);
}

D3DLIGHT9* TLightManager::AddDirectionalLight(uint16_t group, const D3DVECTOR& direction, const D3DCOLORVALUE& colour) {
  int i = takeSlot(group);
  if (i < 0) return nullptr;
  D3DLIGHT9& light = slots_[i].light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = direction;
  light.Diffuse = colour;
  light.Specular = kLightSpecular;
  light.Range = 9999.0f;
  light.Attenuation1 = 0.05f;
  return enableSlot(i);
}

// The slot must be in use, because the count goes down without a look at its group.
void TLightManager::RemoveLight(int i) {
  slots_[i].group = 0;
  --usedCount_;
  if (gD3DDevice) gD3DDevice->LightEnable(static_cast<DWORD>(i), FALSE);
}

void TLightManager::RemoveLights(uint16_t mask) {
  // A group of 6 meets mask 2 and is removed, while a group of 4 stays. Free slots hold 0 and
  // match no mask, which keeps the count right.
  for (int i = firstSlot_; i < kSlotCount; ++i)
    if (slots_[i].group & mask) RemoveLight(i);
}

// The game camera may not exist yet, in which case the current camera is null until Apply sets
// one.
TViewportClass::TViewportClass() : currentCamera_(gGameCameraCamera) {}

TViewportClass::Entry& TViewportClass::entry(int i) {
  if (i < 0 || i >= Count()) {
    // An index from a script or a unit must never reach past the list.
    ReportError("TViewportClass: viewport index " + IntToText(i) + " out of range, count " + IntToText(Count()), "mhl");
    // Static, so the returned reference outlives the call, and reset each time so that writes from
    // an earlier bad index do not show.
    static Entry spare;
    spare = Entry{};
    return spare;
  }
  return entries_[static_cast<size_t>(i)];
}

int TViewportClass::AddViewport(const D3DVIEWPORT9* viewport, IViewportCamera* camera) {
  Entry added;
  if (viewport) added.viewport = *viewport;
  added.camera = camera;
  entries_.push_back(added);
  // Entries are only ever appended, so an index stays valid for the life of the list.
  return Count() - 1;
}

void TViewportClass::Apply(int i) {
  if (!gD3DDevice) return;
  Entry& applied = entry(i);
  if (applied.followsGameCamera) applied.camera = gGameCameraCamera;
  CheckResult(gD3DDevice->SetViewport(&applied.viewport), "d3dd.SetViewport", "mhl");
  // An entry without a camera only sets the rectangle this time; the game camera is stored in it
  // for its next Apply.
  if (applied.camera) {
    applied.camera->SetDeviceTransforms(kViewportNearPlane, kViewportFarPlane);
    currentCamera_ = applied.camera;
    applied.camera->SetViewportSize(static_cast<float>(applied.viewport.Width),
                                    static_cast<float>(applied.viewport.Height));
  } else {
    // The transforms and the current camera stay as they are.
    applied.camera = gGameCameraCamera;
  }
  currentIndex_ = i;
}

void TViewportClass::ClearTarget(D3DCOLOR colour) {
  // Given no rectangles, Direct3D clears the current viewport's area, so the last Apply decides
  // what is cleared.
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0),
              "Failed RE_Clear.d3dd.Clear(target): ", "mhl");
}

void TViewportClass::ClearZBuffer(float z) {
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0), "Failed RE_Clear.d3dd.Clear(zbuffer): ", "mhl");
}

void TViewportClass::SetViewportRect(int i, const D3DVIEWPORT9& viewport) {
  entry(i).viewport = viewport;
}

void TViewportClass::GetViewportRect(int i, D3DVIEWPORT9& viewport) {
  viewport = entry(i).viewport;
}

D3DVIEWPORT9* TViewportClass::GetViewportRectPtr(int i) {
  // Good until the next AddViewport, which may move the list's storage.
  return &entry(i).viewport;
}

void TViewportClass::SetViewportRelative(int i, float x, float y, float width, float height) {
  D3DVIEWPORT9& viewport = entry(i).viewport;
  viewport.X = scaled(x, gScaleX);
  viewport.Y = scaled(y, gScaleY);
  viewport.Width = scaled(width, gScaleX);
  viewport.Height = scaled(height, gScaleY);
}

void TViewportClass::SetViewportCamera(int i, IViewportCamera* camera) {
  Entry& changed = entry(i);
  changed.camera = camera;
  // Otherwise the next Apply would replace this camera with the game camera.
  changed.followsGameCamera = false;
}

void TViewportClass::FollowGameCamera(int i) {
  Entry& following = entry(i);
  following.camera = gGameCameraCamera;
  following.followsGameCamera = true;
}

IViewportCamera* TViewportClass::GetCamera(int i) {
  Entry& asked = entry(i);
  if (asked.followsGameCamera) asked.camera = gGameCameraCamera;
  return asked.camera;
}
