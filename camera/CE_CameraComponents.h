// The camera's motion components as the camera drives them: cockpit seat,
// alignment behind a ship, spline moves and cut-scene shots. Each moves the
// camera back through its ICameraPosition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"

class TBaseRenderUnit;
class IPhObjInfo;

// One point of a camera track.
struct TWayPoint {
  D3DVECTOR position;
  D3DVECTOR direction;
  D3DVECTOR up;
  float time = 0.0f;  // seconds of the segment that starts here
  float speed = 0.0f;
  uint8_t spline = 0;                 // 1: a Hermite segment
  uint8_t useSpeed = 0;               // 1: the time comes from the speed
  TBaseRenderUnit* object = nullptr;  // looked at, or nil
};

// Cut-scene modes (the record's mode flags).
constexpr uint64_t CA_CUTMODE_ORI = 2;          // the view direction is a fixed orientation
constexpr uint64_t CA_CUTMODE_MOVETOOBJ = 4;    // fly from the first object to the aim object
constexpr uint64_t CA_CUTMODE_FARLOCK = 8;      // look at the aim object
constexpr uint64_t CA_CUTMODE_MIDDLELOOK = 16;  // look at the middle between the two objects
constexpr uint64_t CA_CUTMODE_ORIINERTIA = 32;  // the basis turns with inertia
constexpr uint64_t CA_CUTMODE_LOCK = 64;        // set with 8 and 16, not read
constexpr uint64_t CA_CUTMODE_MOVEWITHOBJ = 128;
constexpr uint64_t CA_CUTMODE_POSINERTIA = 256;  // the first point lags behind its object

// The cut-scene record the game camera builds for a shot.
struct TCutSceneRecord {
  TBaseRenderUnit* aimObject = nullptr;
  D3DVECTOR nearFrom{0, 0, 0};
  D3DVECTOR nearTo{0, 0, 0};
  float nearFromDist = 1.0f;
  float nearToDist = 1.0f;
  float farFrom = 0.0f;
  float farTo = 0.0f;
  D3DVECTOR ori{0, 0, 0};
  float angle = 0.0f;     // degrees
  float duration = 0.0f;  // seconds
  float velocity = 0.0f;
  float screenFraction = 0.0f;
  float oriInertia = 0.0f;
  float posInertia = 0.0f;
  uint8_t nearBasisAuto = 0;
  uint8_t farBasisAuto = 0;
  uint64_t mode = 0;
};

// TCockpitComponent
class ICockpitComponent {
 public:
  virtual ~ICockpitComponent() = default;
  virtual void Start(IPhObjInfo* ship, TBaseRenderUnit* positionHelper, TBaseRenderUnit* directionHelper,
                     float turnFactor, float speedFactor) = 0;
  virtual void Stop() = 0;
  virtual void Step(float seconds) = 0;
  virtual void LookUp(float amount) = 0;
  virtual void LookDown(float amount) = 0;
  virtual void LookLeft(float amount) = 0;
  virtual void LookRight(float amount) = 0;
  virtual void LookReset() = 0;
};

// TFlyComponent2: hangs the camera behind a ship.
class IAlignComponent {
 public:
  virtual ~IAlignComponent() = default;
  // Hangs the camera `behind` the ship and `above` it; `speed` scales the
  // lag on turns.
  virtual void Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float speed, float behind, float above) = 0;
  virtual void Stop() = 0;
  virtual void Step(float seconds) = 0;
};

// TSplineMoveComponent
class ISplineMoveComponent {
 public:
  virtual ~ISplineMoveComponent() = default;
  virtual void SetWayPoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent) = 0;
  virtual void Reset() = 0;
  virtual void Resume() = 0;
  virtual void Advance(float seconds) = 0;
};

// TCutSceneComponent
class ICutSceneComponent {
 public:
  virtual ~ICutSceneComponent() = default;
  virtual void SetCutSceneParams(IEngineObject* doneEvent, const std::vector<TBaseRenderUnit*>& units,
                                 const TCutSceneRecord& record) = 0;
  virtual void Step(float seconds) = 0;
};
