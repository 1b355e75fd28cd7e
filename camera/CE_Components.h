// The camera's motion components: the cockpit seat, the align view hanging
// behind a ship, and the spline move that flies the camera along way points.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/CE_CameraComponents.h"
#include "core/EngineObject.h"
#include "core/VectorLib.h"

class ICameraPosition;
class TPhMovePoint;

// An event held until it fires; dropped when the event object goes first.
class TCameraHeldEvent : public TEngineObject {
 public:
  void Hold(IEngineObject* event);
  IEngineObject* Held() const { return event_; }
  // Drops the event and raises it (its Event operation) when it is a game event.
  void Raise();
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

 protected:
  ~TCameraHeldEvent() override;

 private:
  IEngineObject* event_ = nullptr;
};

// Frees a TCameraHeldEvent at once.
struct TCameraHeldEventFree {
  void operator()(TCameraHeldEvent* held) const { held->Free(); }
};

class TCockpitComponent : public ICockpitComponent {
 public:
  explicit TCockpitComponent(ICameraPosition* camera) : camera_(camera) {}
  void Start(IPhObjInfo* ship, TBaseRenderUnit* positionHelper, TBaseRenderUnit* directionHelper, float turnFactor,
             float speedFactor) override;
  void Stop() override;
  void Step(float seconds) override;
  void LookUp(float amount) override;
  void LookDown(float amount) override;
  void LookLeft(float amount) override;
  void LookRight(float amount) override;
  void LookReset() override;

  bool Active() const { return active_; }
  float CurrentPitch() const { return currentPitch_; }
  float TargetPitch() const { return targetPitch_; }
  float TargetYaw() const { return targetYaw_; }

 private:
  void place();
  void look();

  IPhObjInfo* ship_ = nullptr;
  TBaseRenderUnit* positionHelper_ = nullptr;
  TBaseRenderUnit* directionHelper_ = nullptr;  // kept; the motion does not use it
  ICameraPosition* camera_ = nullptr;
  bool active_ = false;
  float stepTime_ = 0.0f;
  float currentPitch_ = 0.0f, targetPitch_ = 0.0f, currentYaw_ = 0.0f, targetYaw_ = 0.0f;
  float turnFactor_ = 0.0f, speedFactor_ = 0.0f;
  float smoothedRatio_ = 0.0f;
};

// The align view: behind and above the ship, lagging against its turns.
class TFlyComponent2 : public IAlignComponent {
 public:
  explicit TFlyComponent2(ICameraPosition* camera) : camera_(camera) {}
  void Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float speed, float behind, float above) override;
  void Stop() override;
  void Step(float seconds) override;

  bool Active() const { return active_; }

 private:
  void follow();

  IPhObjInfo* ship_ = nullptr;
  TBaseRenderUnit* helper_ = nullptr;
  ICameraPosition* camera_ = nullptr;
  bool active_ = false;
  float stepTime_ = 0.0f;
  float speed_ = 0.0f;
  float behind_ = 0.0f, above_ = 0.0f;
  float sideLag_ = 0.0f, upLag_ = 0.0f;
};

// A Hermite segment sampled into points with their running distance.
class TSpline {
 public:
  explicit TSpline(int32_t pointCount = 100) : count_(pointCount < 2 ? 2 : pointCount) {}
  void Build(const D3DVECTOR& fromPosition, const D3DVECTOR& fromTangent, const D3DVECTOR& toPosition,
             const D3DVECTOR& toTangent);
  D3DXVECTOR3 PointAt(float distance);  // the last point past the end
  // The curve's length summed over `count` chords.
  static float Length(const D3DVECTOR& fromPosition, const D3DVECTOR& fromTangent, const D3DVECTOR& toPosition,
                      const D3DVECTOR& toTangent, int32_t count);
  int32_t Count() const { return count_; }

 private:
  struct Point {
    D3DXVECTOR3 position;
    D3DXVECTOR3 delta;  // to the next point
    float distance = 0.0f;
  };
  int32_t count_;
  int32_t cursor_ = 0;
  std::vector<Point> points_;
};

// Way-node flags.
constexpr uint64_t WN_HERMITE = 1;
constexpr uint64_t WN_STRAIGHT = 2;
constexpr uint64_t WN_STANDING = 4;
constexpr uint64_t WN_JUMP = 8;
constexpr uint64_t WN_LOOKATOBJ = 16;
constexpr uint64_t WN_TURN = 32;
constexpr uint64_t WN_TURNUP = 64;  // never set
constexpr uint64_t WN_FROMSPEED = 128;

struct TWayNode {
  D3DXVECTOR3 position;
  D3DXVECTOR3 segment;  // to the next node; the last repeats the previous one
  D3DXQUATERNION directionRotation{0, 0, 0, 1};
  D3DXQUATERNION upRotation{0, 0, 0, 1};
  float time = 0.0f;
  float speed = 0.0f;
  float length = 0.0f;
  uint64_t flags = 0;
  TBaseRenderUnit* object = nullptr;
};

class TSplineMoveComponent : public ISplineMoveComponent {
 public:
  explicit TSplineMoveComponent(ICameraPosition* camera, int32_t splinePoints = 100);
  ~TSplineMoveComponent() override;
  void SetWayPoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent) override;
  void Reset() override;
  void Resume() override { stopped_ = false; }
  void Advance(float seconds) override;

  const std::vector<TWayNode>& Nodes() const { return nodes_; }
  int32_t SegmentIndex() const { return index_; }
  bool Stopped() const { return stopped_; }

 private:
  void nextSegment();
  void move(float seconds);
  void orient();
  void buildSpline(int32_t index);

  ICameraPosition* camera_;
  float elapsed_ = 0.0f;
  float distance_ = 0.0f;
  float speed_ = 0.0f;
  std::vector<TWayNode> nodes_;
  TSpline spline_;
  int32_t index_ = 0;
  bool stopped_ = false;
  std::unique_ptr<TCameraHeldEvent, TCameraHeldEventFree> done_;
  TPhMovePoint* target_ = nullptr;  // follows the looked-at object; keeps its last place
};
