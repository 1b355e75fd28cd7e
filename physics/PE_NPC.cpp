/*
 * Turns movement commands into state flags, move-point goals and speed limits for the base unit's
 * step. A command that starts a new move calls CancelTask first, which tells the leader, unlinks
 * from it and clears the states, and then sets its own. A follow ties two autopilots together:
 * each subscribes to the other, the follower keeps c_Leader, and the leader lists the follower
 * and, for a formation, gives it a slot by its place in the list. Message keeps both sides in step
 * on join, leave and the end of either unit. Construction also registers autopilots as each
 * other's obstacles, filtered by kind.
 */
#include "physics/PE_NPC.h"

#include <algorithm>
#include <exception>

#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/TypeCast.h"
#include "core/ge_events.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_Obstacles.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

// Cast by type: a new autopilot asks this of every physical unit.
TNPCPhysicComponent* AutopilotOf(TBaseRenderUnit* unit) {
  auto* formation = CastByType<IPhFormation>(PhysicsOf(unit));
  return formation ? CastByType<TNPCPhysicComponent>(formation->GetAutopilot()) : nullptr;
}

namespace {

// The mask is tested against the other unit's kind, so avoidance can be one-sided: a PH_KIND_SMALL
// unit registers a PH_KIND_BARGA one, but not the reverse. A zero mask registers nothing.
uint64_t obstacleMaskFor(int32_t kind) {
  switch (kind) {
    case PH_KIND_SMALL:
    case PH_KIND_PLAYER:
      return PH_KIND_SMALL | PH_KIND_BARGA | PH_KIND_PLAYER;
    case PH_KIND_BARGA:
      return PH_KIND_BARGA;
    case PH_KIND_CONTAINER:
      return PH_KINDS_DYNAMIC_SEERS;
    default:
      return 0;
  }
}

template <typename T>
bool contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename T>
bool erase(std::vector<T*>& list, const T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

}  // namespace

TNPCPhysicComponent::TNPCPhysicComponent(IOwnerPhObj* owner, TShipPhysicParams* params, IRollComponent* roll)
    : BasePhysicUnitClass(owner, params, roll) {
  // Must be set before the loop below, because AddObstacle filters by it.
  c_ObstacleMask = obstacleMaskFor(c_Params->Kind);
  if (c_Params->Kind & PH_KINDS_DYNAMIC_SEERS) {
    TBaseRenderUnit* self = c_Owner->GetOwnerBRU();
    std::vector<TBaseRenderUnit*> others;
    PhNeighbourUnits(c_Owner, others);
    for (TBaseRenderUnit* unit : others) {
      if (unit == self) continue;
      // The kind first: most units of a fight (rockets) see none, and their
      // autopilot is not looked for.
      IPhObjInfo* physics = PhysicsOf(unit);
      if (!physics || !(physics->GetPhysicKind() & PH_KINDS_DYNAMIC_SEERS)) continue;
      TNPCPhysicComponent* other = AutopilotOf(unit);
      if (!other) continue;
      TShipPhysicParams theirs;
      physics->GetPhysicParams(theirs);
      // Each unit's own UseInFindWay decides whether the other one registers it, and the
      // receiver's mask then has its say, so the two directions are independent.
      if (c_Params->UseInFindWay && self) other->AddObstacle(self);
      if (theirs.UseInFindWay) AddObstacle(unit);
    }
  }
  c_Enabled = false;
}

void TNPCPhysicComponent::Free() {
  // Ends the subscription to the done event, which would otherwise still hold this unit as a
  // subscriber.
  setDoneEvent(nullptr);
  // Take this unit out of the lists of the units it was linked with: they
  // would otherwise keep a freed subscriber.
  for (TNPCPhysicComponent* follower : std::vector<TNPCPhysicComponent*>(c_FollowersList))
    if (follower->IsSubscriber(this)) follower->RemoveSubscriber(this);
  c_FollowersList.clear();
  c_FormationList.clear();
  BasePhysicUnitClass::Free();
}

// Holds one event at a time without owning it. The old event is unsubscribed before the new one is
// stored, so this unit listens to the current event alone.
void TNPCPhysicComponent::setDoneEvent(IGameEvent* event) {
  if (c_DoneEvent == event) return;
  if (c_DoneEvent && c_DoneEvent->IsSubscriber(this)) c_DoneEvent->RemoveSubscriber(this);
  c_DoneEvent = event;
  if (c_DoneEvent) c_DoneEvent->AddSubscriber(this);  // told when it is freed
}

void TNPCPhysicComponent::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  try {
    auto* other = dynamic_cast<TNPCPhysicComponent*>(sender);
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
      if (sender && sender == static_cast<IEngineObject*>(c_DoneEvent)) {
        c_DoneEvent = nullptr;
      } else if (other) {
        // A freed leader ends the follow; a freed follower only leaves the lists,
        // so a leader flies on when one of its wingmen is lost.
        RemoveFollower(other);
        // c_Leader is cleared before MoveDone, so whatever MoveDone sets off finds no leader and
        // can start a new follow.
        if (other == c_Leader) {
          c_Leader = nullptr;
          MoveDone();
        }
        // A linked unit is also a subscriber of this one; left in, it would be sent later
        // notifications after its end.
        if (IsSubscriber(sender)) RemoveSubscriber(sender);
      }
    } else if (msg == EM_FOLLOWER_JOIN && other) {
      AddFollower(other, param);
    } else if (msg == EM_FOLLOWER_LEAVE && other) {
      RemoveFollower(other);
    }
  } catch (const std::exception&) {
    ReportError("TNPCPhysicComponent.Message AV", "mhl");
  }
  BasePhysicUnitClass::Message(sender, msg, param);
}

void TNPCPhysicComponent::SetEnabled(bool on) {
  // Switching off does not go through CancelTask: the link to the leader and the done event stay
  // as they are.
  c_Enabled = on;
  if (on) return;
  ClearAllStates();
  ClearForsagePhases();
}

void TNPCPhysicComponent::Tick(float dt) {
  if (!c_Owner || !c_Owner->GetOwnerBRU()) {
    ReportError("TNPCPhysicComponent.Tick: OwnerBRU=nil - tick was called after obj release", "mhl");
    return;
  }
  try {
    // A false result skips the base step for this tick. An exception from either call is logged
    // here and does not reach the caller.
    if (!PrepareTick(dt)) return;
    BasePhysicUnitClass::Tick(dt);
  } catch (const std::exception&) {
    ReportError("TNPCPhysicComponent.Tick: AV", "mhl");
  }
}

void TNPCPhysicComponent::FetchTicked() const {
  // A tick adds a few forces; the rest of the table is seldom reached.
  constexpr size_t kForcesFetched = 4;
  // Two ranges are fetched: from the start of the object up to the fifth force, and from
  // c_FollowersList to the end. This relies on member order: a field of this class declared ahead
  // of c_FollowersList would fall outside the second range.
  FetchLines(this, reinterpret_cast<const char*>(&c_Forces[kForcesFetched]) - reinterpret_cast<const char*>(this));
  FetchLines(&c_FollowersList,
             reinterpret_cast<const char*>(this + 1) - reinterpret_cast<const char*>(&c_FollowersList));
}

void TNPCPhysicComponent::FetchParts() const {
  if (c_ObstacleManager) FetchLines(c_ObstacleManager, sizeof(TPFObjectsManager));
  if (c_PhMovePoint) FetchLines(c_PhMovePoint, sizeof(TPhMovePoint));
}

void TNPCPhysicComponent::OnMoveDone() {
  if (c_DoneEvent) c_DoneEvent->Event();
}

void TNPCPhysicComponent::CancelTask() {
  // Must come before leaveLeader: the leader hears of the leave as a subscriber, and leaveLeader
  // ends that subscription. In the other order the leader would keep this unit in its lists.
  // Followers of this unit get the message too, but do not find it in their own lists.
  NotifyAllSubscribers(EM_FOLLOWER_LEAVE, 0);
  leaveLeader();
  ClearAllStates();
  ForsageOff(0.0f);
}

// The unit followed before is no longer heard of: its end would otherwise
// end whatever this unit does by then.
void TNPCPhysicComponent::leaveLeader() {
  TNPCPhysicComponent* leader = c_Leader;
  c_Leader = nullptr;
  // Two units that follow each other share one pair of subscriptions, so removing it here would
  // also cut the other unit's follow.
  if (!leader || leader->c_Leader == this) return;  // it follows this unit: they stay linked
  if (leader->IsSubscriber(this)) leader->RemoveSubscriber(this);
  if (IsSubscriber(leader)) RemoveSubscriber(leader);
}

void TNPCPhysicComponent::StepToPoint(const D3DVECTOR& point, const D3DVECTOR* direction, IGameEvent* doneEvent) {
  // Comes first because it clears every state, including the flag set on the next line.
  CancelTask();
  SetState(DOMOVETOPOINT);
  c_PhMovePoint->SetPosition(point);
  c_PhMovePoint->SetDirection(direction);
  setDoneEvent(doneEvent);
}

void TNPCPhysicComponent::StepToObject(TBaseRenderUnit* unit, IGameEvent* doneEvent) {
  CancelTask();
  SetState(DOMOVETOPOINT);
  setDoneEvent(doneEvent);
  // A null unit just clears the target, which leaves the move point at its last position.
  c_PhMovePoint->SetTarget(unit);
}

void TNPCPhysicComponent::DoFollowToObject(TBaseRenderUnit* unit, bool speedMatch, float distance, int32_t kind,
                                           IGameEvent* doneEvent) {
  // Runs before the checks, so a follow that is refused below still ends the previous task.
  CancelTask();
  if (!gEngine || !gEngine->FindShipBRU(unit)) return;
  IPhObjInfo* physics = PhysicsOf(unit);
  if (!physics) {
    ReportError("TNPCPhysicComponent.DoFollowToObject: bpu=nil: " + unit->GetName(), "mhl");
    return;
  }
  TNPCPhysicComponent* leader = AutopilotOf(unit);
  if (!leader) {
    ReportError("TNPCPhysicComponent.AIFollowToObj : not bpu.GetNPCControllerInterface( NPCController)", "mhl");
    return;
  }
  SetState(DOFOLLOWTOOBJECT);
  if (speedMatch) SetState(FOLLOWUSERUNDOWN);
  c_PhMovePoint->SetTarget(unit);
  c_FollowDistance = distance;
  // The checks avoid a second subscription when the two are already linked, as when the leader
  // follows this unit.
  if (!leader->IsSubscriber(this)) leader->AddSubscriber(this);
  if (!IsSubscriber(leader)) AddSubscriber(leader);
  c_Leader = leader;
  setDoneEvent(doneEvent);
  // Lifts any lower limit left by an earlier SetVelocity.
  SetCurrentMaxVelocity(c_Params->MaxVelocity);
  // Sent last, when the link is complete; the leader adds this unit to its lists within this call.
  leader->Message(this, EM_FOLLOWER_JOIN, kind);
}

void TNPCPhysicComponent::Stop() {
  CancelTask();
  SetState(D0STOP);
}

void TNPCPhysicComponent::SetVelocity(IGameEvent* doneEvent, float speed) {
  speed = std::max(speed, 0.0f);
  const float current = Speed();
  // Slowing down is gradual, anything else takes effect at once. With a limit of 100 and a current
  // speed of 80, asking for 30 sets the limit to 80 and brakes down to a floor of 30; asking for
  // 90 simply sets the limit to 90.
  if (speed <= c_Params->CurMaxVelocity && speed <= current) {
    // The limit falls at MaxVelocity / AccelerateTime per second.
    setDoneEvent(doneEvent);
    SetCurrentMaxVelocity(current);
    c_CruiseBraking = true;
    c_CruiseFloor = speed;
  } else {
    SetCurrentMaxVelocity(speed);
    ClearState(D0STOP);
    c_CruiseBraking = false;
  }
}

void TNPCPhysicComponent::StartContainerDrift() {
  CancelTask();
  if (c_Params->Kind != PH_KIND_CONTAINER) return;
  SetState(CONTAINERMOVE);
  // A container that already moves keeps its motion and gets no random push.
  if (Speed() >= 1.0f) return;
  D3DXVECTOR3 direction;
  direction.x = Random() - 0.5f;  // drawn in the order x, y, z
  direction.y = Random() - 0.5f;
  direction.z = Random() - 0.5f;
  Vec3Normalize(direction);
  // A zero draw has no direction to normalize, so a fixed axis stands in and the drift still gets
  // a velocity.
  if (Vec3Length(direction) == 0.0f) direction = D3DXVECTOR3(0, 0, 1);
  c_AngularVelocity->SetValue(direction);
  const D3DXVECTOR3 velocity = direction * c_Params->MaxVelocity;
  c_Velocity->SetValue(velocity);
  // The target fields are set to agree with the new velocity: the same direction, and a distance
  // equal to its length, which is MaxVelocity.
  c_TargetDelta = velocity;
  c_TargetDir = direction;
  c_TargetDistance = Vec3Length(velocity);
  c_SpinRate = c_Params->MaxRotateVelocity;
}

void TNPCPhysicComponent::SetPositionD(const TVector3d& p) {
  CancelTask();
  // CancelTask leaves the done event alone, so it is dropped here: a jump does not complete the
  // earlier move.
  setDoneEvent(nullptr);
  BasePhysicUnitClass::SetPositionD(p);
}

void TNPCPhysicComponent::Teleport(const D3DMATRIX& m) {
  CancelTask();
  setDoneEvent(nullptr);
  SetMatrix(m);
}

void TNPCPhysicComponent::AddFollower(TNPCPhysicComponent* unit, int32_t kind) {
  if (contains(c_FollowersList, unit)) ReportError("TNPCPhysicComponent.AddFollower - уже существует", "mhl");
  c_FollowersList.push_back(unit);
  // The place in this list decides the slot, so members are seated in the order they join.
  if (kind == FOLLOW_KIND_FORMATION) c_FormationList.push_back(unit);
}

bool TNPCPhysicComponent::RemoveFollower(TNPCPhysicComponent* unit) {
  if (!erase(c_FollowersList, unit)) return false;
  erase(c_FormationList, unit);
  // The members after the removed one move up and get new slots, so the flag is cleared on the
  // whole formation.
  for (TNPCPhysicComponent* member : c_FormationList) member->ClearState(HARDSETPOS);
  return true;
}

bool TNPCPhysicComponent::IsFollower(const BasePhysicUnitClass* unit) const {
  return std::find(c_FollowersList.begin(), c_FollowersList.end(), unit) != c_FollowersList.end();
}

void TNPCPhysicComponent::GetFormationPosition(const BasePhysicUnitClass* follower, D3DVECTOR& p) {
  TPhSphere leaderSphere, followerSphere;
  c_Owner->GetBoundingSphere(leaderSphere);
  if (follower->GetOwner()) follower->GetOwner()->GetBoundingSphere(followerSphere);
  D3DXVECTOR3 forward, side, up;
  c_Owner->GetAxes(&forward, &side, &up);
  D3DXVECTOR3 slot(p);
  auto found = std::find(c_FormationList.begin(), c_FormationList.end(), follower);
  // A follower outside the formation trails straight behind, with the two physics radii between
  // the centres.
  if (found == c_FormationList.end()) {
    Vec3Normalize(forward);
    slot -= forward * (leaderSphere.physicsRadius + followerSphere.physicsRadius);
  } else {
    const int32_t b = static_cast<int32_t>(found - c_FormationList.begin()) + 1;
    // Members alternate sides and move out a rank per pair: b = 1, 2, 3, 4 gives rank -1, 1, -2,
    // 2.
    const int32_t rank = (b % 2 == 1) ? -(b / 2) - 1 : b / 2;
    const float k = static_cast<float>(rank);
    const float back = 1.0f - std::abs(k);
    const float sign = rank > 0 ? 1.0f : -1.0f;
    // With the default step, the first pair sits 125 ahead of the leader and the second 75. For b
    // = 3 and radii 10 and 15, the side offset is -25 - 200 = -225.
    slot += forward * (back * c_FormationStep.x + c_FormationAhead) +
            side * (sign * (leaderSphere.radius + followerSphere.radius) + k * c_FormationStep.y) +
            up * (k * c_FormationStep.z);
  }
  p = slot;
}

void TNPCPhysicComponent::ApproachToObject(const std::string& name) {
  TBaseRenderUnit* unit = nullptr;
  if (gEngine && gEngine->FindShipBRUByName(name, unit)) StepToObject(unit, nullptr);
}

void TNPCPhysicComponent::AddObstacle(TBaseRenderUnit* unit) {
  IPhObjInfo* physics = PhysicsOf(unit);
  if (physics && (static_cast<uint64_t>(physics->GetPhysicKind()) & c_ObstacleMask))
    c_ObstacleManager->AddDynamicObj(unit);
}

void TNPCPhysicComponent::FollowToObject(const std::string& name, float distance, bool speedMatch, int32_t kind) {
  TBaseRenderUnit* unit = nullptr;
  if (gEngine && gEngine->FindShipBRUByName(name, unit)) DoFollowToObject(unit, speedMatch, distance, kind, nullptr);
}
