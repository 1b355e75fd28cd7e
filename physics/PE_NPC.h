// The autopilot of a physical unit: turns commands (fly to a point or an
// object, follow, stop, set a speed, drift, teleport) into state flags and
// move-point settings, keeps the units that follow it and the subset in its
// formation, computes their slots, and registers dynamic obstacles.
#pragma once

#include <string>
#include <vector>

#include "physics/PE_PhysicUnit.h"

class IGameEvent;
class TBaseRenderUnit;

// Messages between autopilots, beside those of engine objects.
constexpr int32_t EM_FOLLOWER_JOIN = 4;  // param: the follow kind (2 = formation)
constexpr int32_t EM_FOLLOWER_LEAVE = 5;

constexpr int32_t FOLLOW_KIND_FORMATION = 2;

// What gameplay and scripts command an autopilot with.
class INPCController {
 public:
  virtual void ApproachToObject(const std::string& name) = 0;  // nothing when no ship has that name
  virtual void AddObstacle(TBaseRenderUnit* unit) = 0;         // when its kind is one this unit avoids
  virtual void StepToPoint(const D3DVECTOR& point, const D3DVECTOR* direction) = 0;
  virtual void SetVelocity(float speed) = 0;
  // Nothing when no ship has that name.
  virtual void FollowToObject(const std::string& name, float distance, bool speedMatch, int32_t kind) = 0;
  virtual void StartContainerDrift() = 0;
  virtual void SetPositionD(const TVector3d& p) = 0;
  virtual void Teleport(const D3DMATRIX& m) = 0;

 protected:
  ~INPCController() = default;
};

class TNPCPhysicComponent : public BasePhysicUnitClass, public INPCController {
 public:
  // Init: registers this unit and the other autopilots of the scene as each
  // other's dynamic obstacles; created disabled.
  TNPCPhysicComponent(IOwnerPhObj* owner, TShipPhysicParams* params, IRollComponent* roll);
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  void SetEnabled(bool on);  // off clears every state and afterburner phase
  bool Enabled() const { return c_Enabled; }
  void Tick(float dt) override;  // milliseconds
  void OnMoveDone() override;
  // Start fetching what a tick reads: the unit's fields before the forces,
  // the first forces and the fields after them; then the obstacle manager and
  // the move point, which need this unit's lines to be found.
  void FetchTicked() const;
  void FetchParts() const;

  void CancelTask();
  void StepToPoint(const D3DVECTOR& point, const D3DVECTOR* direction, IGameEvent* doneEvent);
  void StepToObject(TBaseRenderUnit* unit, IGameEvent* doneEvent);
  void DoFollowToObject(TBaseRenderUnit* unit, bool speedMatch, float distance, int32_t kind, IGameEvent* doneEvent);
  void Stop();
  void SetVelocity(IGameEvent* doneEvent, float speed);
  void EnableFluctuationMove(float period, float minAngleDeg, float maxAngleDeg, float minDistance) {
    StartFluctuationMove(period, minAngleDeg, maxAngleDeg, minDistance);
  }
  void DisableFluctuationMove() { StopFluctuationMove(); }

  void AddFollower(TNPCPhysicComponent* unit, int32_t kind);
  bool RemoveFollower(TNPCPhysicComponent* unit);
  bool IsFollower(const BasePhysicUnitClass* unit) const;
  // The slot of a follower; p holds the leader's position on entry.
  void GetFormationPosition(const BasePhysicUnitClass* follower, D3DVECTOR& p);
  const std::vector<TNPCPhysicComponent*>& Followers() const { return c_FollowersList; }
  const std::vector<TNPCPhysicComponent*>& Formation() const { return c_FormationList; }
  TPFObjectsManager* GetObstacleManager() const { return c_ObstacleManager; }

  // INPCController
  void ApproachToObject(const std::string& name) override;
  void AddObstacle(TBaseRenderUnit* unit) override;
  void StepToPoint(const D3DVECTOR& point, const D3DVECTOR* direction) override {
    StepToPoint(point, direction, nullptr);
  }
  void SetVelocity(float speed) override { SetVelocity(nullptr, speed); }
  void FollowToObject(const std::string& name, float distance, bool speedMatch, int32_t kind) override;
  void StartContainerDrift() override;
  void SetPositionD(const TVector3d& p) override;
  void Teleport(const D3DMATRIX& m) override;

 protected:
  ~TNPCPhysicComponent() override = default;

 private:
  void setDoneEvent(IGameEvent* event);
  void leaveLeader();

  std::vector<TNPCPhysicComponent*> c_FollowersList;
  std::vector<TNPCPhysicComponent*> c_FormationList;
  D3DXVECTOR3 c_FormationStep{50.0f, 100.0f, 0.0f};  // back, aside and up per rank
  float c_FormationAhead = 125.0f;
  uint64_t c_ObstacleMask = 0;
  IGameEvent* c_DoneEvent = nullptr;
  TNPCPhysicComponent* c_Leader = nullptr;  // followed now; the two hear of each other's end while it lasts
  bool c_Enabled = false;
};

// The autopilot of a render unit's physical unit; nil without one.
TNPCPhysicComponent* AutopilotOf(TBaseRenderUnit* unit);
