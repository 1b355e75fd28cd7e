// The render root's viewport list: Direct3D viewport rectangles each paired
// with the camera that looks through it, and the light manager that hands
// out the device's eight light slots by group mask.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"

// What a viewport entry needs of its camera; the engine camera implements it
// beside ICameraPosition and ICameraMatrices, which render units ask for.
class IViewportCamera : public virtual IEngineObject {
 public:
  // Sets the device's view and projection transforms.
  virtual void SetDeviceTransforms(float nearPlane, float farPlane) = 0;
  virtual void SetViewportSize(float width, float height) = 0;  // for the projection's aspect
};

// The game camera's camera; set by the game camera when it is made.
extern IViewportCamera* gGameCameraCamera;

constexpr float kViewportFarPlane = 150000.0f;
constexpr float kViewportNearPlane = 3.0f;

// Light slots carrying a bit of this group are removed by ResetLights.
constexpr uint16_t kUnitLightsGroup = 6;
constexpr uint16_t kResetLightsMask = 2;

class TLightManager {
 public:
  static constexpr int kSlotCount = 8;

  // The slot's light record, or nullptr when all eight are taken.
  D3DLIGHT9* AddPointLight(uint16_t group, const D3DVECTOR& position, const D3DCOLORVALUE& diffuse, float attenuation0,
                           float attenuation1);
  D3DLIGHT9* AddDirectionalLight(uint16_t group, const D3DVECTOR& direction, const D3DCOLORVALUE& colour);
  void RemoveLight(int i);
  void RemoveLights(uint16_t mask);  // every slot whose group shares a bit with the mask

  int UsedCount() const { return usedCount_; }
  uint16_t SlotGroup(int i) const { return slots_[i].group; }
  const D3DLIGHT9& SlotLight(int i) const { return slots_[i].light; }

 private:
  struct Slot {
    uint16_t group = 0;  // 0: free
    D3DLIGHT9 light{};
  };
  int takeSlot(uint16_t group);  // the first free slot made ready, -1 when none
  D3DLIGHT9* enableSlot(int i);

  int usedCount_ = 0;
  int firstSlot_ = 0;
  std::array<Slot, kSlotCount> slots_{};
};

class TViewportClass {
 public:
  struct Entry {
    D3DVIEWPORT9 viewport{0, 0, 0, 0, 0.0f, 1.0f};
    IViewportCamera* camera = nullptr;
    bool followsGameCamera = false;  // camera is gGameCameraCamera at each use
  };

  TViewportClass();

  // Appends an entry with the record (the default one for nullptr).
  int AddViewport(const D3DVIEWPORT9* viewport, IViewportCamera* camera);
  void Apply(int i);
  void ClearTarget(D3DCOLOR colour);
  void ClearZBuffer(float z);
  TLightManager* GetLightManager() { return &lights_; }

  void SetViewportRect(int i, const D3DVIEWPORT9& viewport);
  void GetViewportRect(int i, D3DVIEWPORT9& viewport);
  D3DVIEWPORT9* GetViewportRectPtr(int i);
  // A rectangle on the interface's virtual 1024 x 768 screen.
  void SetViewportRelative(int i, float x, float y, float width, float height);
  void SetViewportCamera(int i, IViewportCamera* camera);
  // The entry draws from whichever camera is the game camera's at each use,
  // so a camera put in place later is drawn from; SetViewportCamera ends it.
  void FollowGameCamera(int i);
  IViewportCamera* GetCamera(int i);
  IViewportCamera* GetCurrentCamera() const { return currentCamera_; }
  int CurrentIndex() const { return currentIndex_; }
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  Entry& entry(int i);  // fatal for an index outside the list

  std::vector<Entry> entries_;
  int currentIndex_ = -1;
  TLightManager lights_;
  IViewportCamera* currentCamera_;
};
