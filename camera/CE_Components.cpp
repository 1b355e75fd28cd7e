/*
 * Drives a camera through ICameraPosition in three ways: seated in a cockpit, hung behind a ship,
 * or flown along way points. The two ship views work alike: Start stores the ship and switches the
 * view on, Step reads the ship's axes and velocities and writes the camera's position, direction
 * and up vector, and Stop clears the state. The way-point flight first turns its points into nodes
 * with lengths, times and flags and waits for Resume; Advance then spends each time step along the
 * segments. When the last segment ends, the held event is raised once.
 */
#include "camera/CE_Components.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/ge_events.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_CameraInterfaces.h"

namespace {

const D3DXVECTOR3 kAxisX(1, 0, 0);
const D3DXVECTOR3 kWorldUp(0, 0, 1);

D3DXVECTOR3 UnitOf(const D3DVECTOR& v) {
  D3DXVECTOR3 out;
  Vec3Normalize(v, out);
  return out;
}

D3DXVECTOR3 CrossOf(const D3DVECTOR& a, const D3DVECTOR& b) {
  D3DXVECTOR3 out;
  Vec3Cross(a, b, out);
  return out;
}

D3DXVECTOR3 Rotated(const D3DXQUATERNION& q, const D3DVECTOR& v) {
  D3DXVECTOR3 out;
  QuaternionRotateVector(q, v, out);
  return out;
}

D3DXVECTOR3 Hermite(const D3DVECTOR& p1, const D3DVECTOR& t1, const D3DVECTOR& p2, const D3DVECTOR& t2, float s) {
  D3DXVECTOR3 out;
  D3DXVec3Hermite(&out, &p1, &t1, &p2, &t2, s);
  return out;
}

// The angle moves towards its target at `rate` per second of the remaining
// difference, never past it.
void Approach(float& current, float target, float seconds, float rate) {
  const float delta = target - current;
  float change = delta * seconds * rate;
  // Without this cut a long step would overshoot. At rate 4 a step of 0.05 s covers a fifth of the
  // gap, while one of 0.5 s would cover it twice and is cut to land on the target.
  if (std::fabs(change) > std::fabs(delta)) change = delta;
  current += change;
}

D3DXVECTOR3 WorldPositionOf(TBaseRenderUnit* unit) {
  D3DXVECTOR3 position(0, 0, 0);
  if (unit) unit->GetPosition(position);
  return position;
}

}  // namespace

// --- held event

TCameraHeldEvent::~TCameraHeldEvent() {
  if (event_) event_->RemoveSubscriber(this);
}

// Holds one event at a time; null just lets go. The subscription is what brings the message that
// clears event_ when the event object dies first.
void TCameraHeldEvent::Hold(IEngineObject* event) {
  if (event_) event_->RemoveSubscriber(this);
  event_ = event;
  if (event_) event_->AddSubscriber(this);
}

void TCameraHeldEvent::Raise() {
  IEngineObject* event = event_;
  // Let go before raising: a handler may hold a new event here, for example by setting new way
  // points, and a later release would drop that one.
  Hold(nullptr);
  if (auto* gameEvent = dynamic_cast<IGameEvent*>(event)) gameEvent->Event();
}

void TCameraHeldEvent::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The event is already going away, so the pointer is only cleared and nothing is unsubscribed.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender == event_) {
    event_ = nullptr;
    return;
  }
  TEngineObject::Message(sender, msg, param);
}

// --- cockpit

namespace {
const float kCockpitLeft = DegToRad(30.0f);
const float kCockpitRight = DegToRad(30.0f);
const float kCockpitUp = DegToRad(30.0f);
const float kCockpitDown = DegToRad(10.0f);
constexpr float kCockpitLookRate = 4.0f;
}  // namespace

void TCockpitComponent::Start(IPhObjInfo* ship, TBaseRenderUnit* positionHelper, TBaseRenderUnit* directionHelper,
                              float turnFactor, float speedFactor) {
  ship_ = ship;
  positionHelper_ = positionHelper;
  directionHelper_ = directionHelper;
  turnFactor_ = turnFactor;
  speedFactor_ = speedFactor;
  smoothedRatio_ = 0.0f;
  active_ = true;
  // Roll NPC mode stays off while the seat is in use; Stop turns it back on and must do so before
  // it drops ship_.
  if (ship_) ship_->SetRollNPCMode(false);
}

void TCockpitComponent::Stop() {
  if (ship_) ship_->SetRollNPCMode(true);
  ship_ = nullptr;
  positionHelper_ = directionHelper_ = nullptr;
  active_ = false;
  stepTime_ = 0.0f;
  currentPitch_ = targetPitch_ = currentYaw_ = targetYaw_ = 0.0f;
  turnFactor_ = speedFactor_ = 0.0f;
  smoothedRatio_ = 0.0f;
}

// Up and down share targetPitch_, so the later call wins. The amount is a share of the limit,
// clamped to 0..1: 0.5 gives 15 degrees here and -5 degrees in LookDown, and a negative amount
// gives 0.
void TCockpitComponent::LookUp(float amount) {
  targetPitch_ = std::clamp(amount, 0.0f, 1.0f) * kCockpitUp;
}

void TCockpitComponent::LookDown(float amount) {
  targetPitch_ = -(std::clamp(amount, 0.0f, 1.0f) * kCockpitDown);
}

// Left is negative yaw and right positive, both in targetYaw_; look() eases the current angle
// towards it.
void TCockpitComponent::LookLeft(float amount) {
  targetYaw_ = -(std::clamp(amount, 0.0f, 1.0f) * kCockpitLeft);
}

void TCockpitComponent::LookRight(float amount) {
  targetYaw_ = std::clamp(amount, 0.0f, 1.0f) * kCockpitRight;
}

void TCockpitComponent::LookReset() {
  targetYaw_ = targetPitch_ = 0.0f;
}

void TCockpitComponent::Step(float seconds) {
  stepTime_ = seconds;
  if (!active_ || !ship_) return;
  // place() has to run first: it resets the camera to the ship's own direction, which look() reads
  // back and turns. The look angles are thus applied afresh each step and do not add up.
  place();
  look();
}

void TCockpitComponent::place() {
  TShipPhysicParams params;
  ship_->GetPhysicParams(params);
  // The speed ratio is measured against the afterburner speed while that is on. At speed 80 with a
  // current maximum of 100 and a reference of 200 the ratio is -0.1, which shifts the seat
  // backwards for a positive speedFactor_.
  const float reference = ship_->IsForsage() ? ship_->GetForsageVelocity() : params.MaxVelocity;
  IPhVector* velocity = nullptr;
  ship_->GetVelocityVector(velocity);
  const float speed = velocity ? velocity->GetLength() : 0.0f;
  // A ship whose reference speed is 0 has no ratio to show.
  const float ratio = reference != 0.0f ? (speed - params.CurMaxVelocity) / reference : 0.0f;
  D3DXVECTOR3 forward, up;
  ship_->GetAxes(&forward, nullptr, &up);
  camera_->SetDirection(forward * 100.0f);
  forward = UnitOf(forward);
  IPhVector* angular = nullptr;
  ship_->GetAngularVelocityVector(angular);
  D3DXVECTOR3 turn(0, 0, 0);
  if (angular && params.MaxRotateVelocity != 0.0f) {
    D3DXVECTOR3 spin;
    angular->GetDirection(spin);
    // The seat shifts sideways to the nose in proportion to the turn rate. A pure roll spins about
    // the forward axis, so its cross product is zero and shifts nothing.
    turn = CrossOf(spin, forward) * (turnFactor_ * angular->GetLength() / params.MaxRotateVelocity);
  }
  // Closes the gap at 2 per second, so a step of 0.1 s takes a fifth of it and speed changes reach
  // the seat gradually.
  smoothedRatio_ += (ratio - smoothedRatio_) * 2.0f * stepTime_;
  camera_->SetPosition(WorldPositionOf(positionHelper_) + turn + forward * (smoothedRatio_ * speedFactor_));
  camera_->SetUpVector(up);
}

void TCockpitComponent::look() {
  D3DXVECTOR3 direction, up;
  camera_->GetDirection(direction);
  camera_->GetUpVector(up);
  // Taken before the yaw, so the pitch below turns about the side axis of the unturned view.
  const D3DXVECTOR3 side = CrossOf(up, direction);
  Approach(currentYaw_, targetYaw_, stepTime_, kCockpitLookRate);
  Approach(currentPitch_, targetPitch_, stepTime_, kCockpitLookRate);
  Vec3RotateAroundAxis(direction, up, direction, currentYaw_);
  Vec3RotateAroundAxis(direction, side, direction, currentPitch_);
  camera_->SetDirection(direction);
}

// --- align

void TFlyComponent2::Start(IPhObjInfo* ship, TBaseRenderUnit* helper, float speed, float behind, float above) {
  ship_ = ship;
  helper_ = helper;
  speed_ = speed;
  behind_ = behind;
  above_ = above;
  active_ = true;
  if (ship_) ship_->SetRollNPCMode(true);
}

void TFlyComponent2::Stop() {
  if (ship_) ship_->SetRollNPCMode(true);
  ship_ = nullptr;
  helper_ = nullptr;
  active_ = false;
  stepTime_ = speed_ = behind_ = above_ = 0.0f;
  sideLag_ = upLag_ = 0.0f;
}

void TFlyComponent2::Step(float seconds) {
  stepTime_ = seconds;
  if (active_ && ship_) follow();
}

// Places the camera from the ship's axes, then adds an offset that trails the ship's rotation. The
// axes are made unit length first, so behind_ and above_ are plain distances.
void TFlyComponent2::follow() {
  D3DXVECTOR3 forward, side, up;
  ship_->GetAxes(&forward, &side, &up);
  camera_->SetDirection(forward * 100.0f);
  forward = UnitOf(forward);
  side = UnitOf(side);
  up = UnitOf(up);
  D3DXVECTOR3 spin(0, 0, 0);
  IPhVector* angular = nullptr;
  ship_->GetAngularVelocityVector(angular);
  if (angular) angular->GetValue(spin);
  const D3DXVECTOR3 against = -spin;
  // Splits the spin into its parts about the up and side axes. A spin of 0.5 about up gives a =
  // -0.5 and b = 0, so the camera drifts towards -0.5 * speed_ along the side axis.
  const float a = Vec3Dot(up, against);
  const float b = -Vec3Dot(side, against);
  sideLag_ += (a - sideLag_) * 2.0f * stepTime_;
  upLag_ += (b - upLag_) * 2.0f * stepTime_;
  const D3DXVECTOR3 lag = (side * sideLag_ + up * upLag_) * speed_;
  D3DXVECTOR3 shipPosition;
  ship_->GetPosition(shipPosition);
  // The extra forward brings the camera one unit closer: with behind_ at 20 it sits 19 units back.
  camera_->SetPosition(shipPosition - forward * behind_ + up * above_ + lag + forward);
  camera_->SetUpVector(up);
}

// --- spline

void TSpline::Build(const D3DVECTOR& fromPosition, const D3DVECTOR& fromTangent, const D3DVECTOR& toPosition,
                    const D3DVECTOR& toTangent) {
  // A new curve is searched from its start again; PointAt only moves the cursor onwards.
  cursor_ = 0;
  points_.assign(count_, Point{});
  points_[0].position = fromPosition;
  points_[count_ - 1].delta = toTangent;
  // The points are spaced evenly in the curve parameter, not in length, so each keeps its running
  // distance. With 100 points the last has parameter 99/99 = 1 and lies on the end position. The
  // constructor keeps count_ at 2 or more, so the divisor is never 0.
  for (int32_t i = 1; i < count_; ++i) {
    points_[i].position = Hermite(fromPosition, fromTangent, toPosition, toTangent,
                                  static_cast<float>(i) / static_cast<float>(count_ - 1));
    points_[i - 1].delta = points_[i].position - points_[i - 1].position;
    points_[i].distance = points_[i - 1].distance + Vec3Length(points_[i - 1].delta);
  }
}

// Finds the chord that holds the distance and interpolates within it. Between two builds the
// distance must not go down: chords before the cursor are not searched, and a miss gives the last
// point. Before any build the result is the origin.
D3DXVECTOR3 TSpline::PointAt(float distance) {
  if (points_.empty()) return D3DXVECTOR3(0, 0, 0);
  D3DXVECTOR3 result = points_.back().position;
  for (int32_t j = cursor_; j + 1 < count_; ++j) {
    const Point& point = points_[j];
    const float next = points_[j + 1].distance;
    if (point.distance <= distance && distance < next) {
      cursor_ = j;
      result = point.position + point.delta * ((distance - point.distance) / (next - point.distance));
      break;
    }
  }
  return result;
}

float TSpline::Length(const D3DVECTOR& fromPosition, const D3DVECTOR& fromTangent, const D3DVECTOR& toPosition,
                      const D3DVECTOR& toTangent, int32_t count) {
  float length = 0.0f;
  D3DXVECTOR3 previous = Hermite(fromPosition, fromTangent, toPosition, toTangent, 0.0f);
  for (int32_t k = 1; k <= count; ++k) {
    const D3DXVECTOR3 point =
        Hermite(fromPosition, fromTangent, toPosition, toTangent, static_cast<float>(k) / static_cast<float>(count));
    length += Vec3Length(point - previous);
    previous = point;
  }
  return length;
}

// Until way points are set there is a single node without flags, so Advance has nothing to move or
// turn.
TSplineMoveComponent::TSplineMoveComponent(ICameraPosition* camera, int32_t splinePoints)
    : camera_(camera), nodes_(1), spline_(splinePoints), done_(new TCameraHeldEvent()), target_(new TPhMovePoint()) {}

TSplineMoveComponent::~TSplineMoveComponent() {
  target_->Free();
}

void TSplineMoveComponent::Reset() {
  // The event is dropped without being raised, so a flight that is cut short does not report its
  // end.
  done_->Hold(nullptr);
  index_ = 0;
  elapsed_ = 0.0f;
  distance_ = 0.0f;
  stopped_ = true;
}

// Prepares the whole flight and puts the camera on the first point, but leaves it stopped until
// Resume. The event is held after Reset, which would otherwise drop it.
void TSplineMoveComponent::SetWayPoints(const std::vector<TWayPoint>& points, IEngineObject* doneEvent) {
  Reset();
  done_->Hold(doneEvent);
  nodes_.assign(points.size(), TWayNode{});
  if (points.empty()) return;
  const int32_t count = static_cast<int32_t>(points.size());
  for (int32_t i = 0; i < count; ++i) {
    const TWayPoint& point = points[i];
    TWayNode& node = nodes_[i];
    node.position = point.position;
    // Directions are kept as rotations of the X axis, so orient() can blend two of them and turn X
    // by the result.
    QuaternionFromVectors(kAxisX, point.direction, node.directionRotation);
    const D3DXVECTOR3 up = Vec3Length(point.up) == 0.0f ? kWorldUp : D3DXVECTOR3(point.up);
    QuaternionFromVectors(kAxisX, up, node.upRotation);
    node.time = point.time;
    if (point.useSpeed) {
      if (point.speed != 0.0f) {
        node.flags |= WN_FROMSPEED;
        node.speed = point.speed;
        // A placeholder that keeps the node from counting as a jump below; the real time needs the
        // final length and is worked out later. Speed 0 gives time 0 and so does become a jump.
        node.time = 1.0f;
      } else {
        node.time = 0.0f;
      }
    }
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    nodes_[i].segment = nodes_[i + 1].position - nodes_[i].position;
    nodes_[i].length = Vec3Length(nodes_[i].segment);
  }
  // The segment also serves as the curve's tangent, so the last node needs one although no flight
  // starts there.
  if (count > 1) nodes_[count - 1].segment = nodes_[count - 2].segment;
  for (int32_t i = 0; i < count; ++i) {
    if (points[i].object) {
      nodes_[i].flags |= WN_LOOKATOBJ;
      nodes_[i].object = points[i].object;
      if (i == 0) target_->SetTarget(points[i].object);
    } else {
      nodes_[i].flags |= WN_TURN;
    }
  }
  // The flags of node i rule the flight from i to i + 1. A curve needs more than two points, as
  // with two both tangents equal the segment and the curve is a straight line.
  for (int32_t i = 0; i + 1 < count; ++i) {
    TWayNode& node = nodes_[i];
    if (node.time == 0.0f)
      node.flags |= WN_JUMP;
    else if (node.length == 0.0f)
      node.flags |= WN_STANDING;
    else if (count > 2 && points[i].spline)
      node.flags |= WN_HERMITE;
    else
      node.flags |= WN_STRAIGHT;
  }
  for (int32_t i = 0; i + 1 < count; ++i) {
    TWayNode& node = nodes_[i];
    // The curve's length replaces the straight one before the time is taken from it: a length of
    // 50 at speed 25 lasts 2 seconds.
    if (node.flags & WN_HERMITE)
      node.length =
          TSpline::Length(node.position, node.segment, nodes_[i + 1].position, nodes_[i + 1].segment, spline_.Count());
    if (node.flags & WN_FROMSPEED) node.time = node.length / node.speed;
  }
  if (nodes_[0].flags & WN_HERMITE) buildSpline(0);
  if (nodes_[0].time > 0.0f) speed_ = nodes_[0].length / nodes_[0].time;
  camera_->SetPosition(nodes_[0].position);
  camera_->SetDirection(Rotated(nodes_[0].directionRotation, kAxisX));
  camera_->SetUpVector(Rotated(nodes_[0].upRotation, kAxisX));
}

void TSplineMoveComponent::buildSpline(int32_t index) {
  const TWayNode& from = nodes_[index];
  const TWayNode& to = nodes_[index + 1];
  spline_.Build(from.position, from.segment, to.position, to.segment);
}

void TSplineMoveComponent::Advance(float seconds) {
  if (stopped_ || index_ >= static_cast<int32_t>(nodes_.size())) return;
  const TWayNode& node = nodes_[index_];
  const float reached = elapsed_ + seconds;
  if (reached < node.time) {
    elapsed_ = reached;
    move(seconds);
    orient();
    return;
  }
  // The step crosses the segment's end and is split there. With 0.9 of 1.0 s elapsed and a step of
  // 0.3, 0.1 finishes this segment and 0.2 goes to the next.
  const float rest = reached - node.time;
  const float used = seconds - rest;
  elapsed_ += used;
  move(used);
  orient();
  if (index_ + 2 < static_cast<int32_t>(nodes_.size())) {
    nextSegment();
    // Recurses so that one long step can pass several short segments, and jumps, which take no
    // time.
    Advance(rest);
  } else if (done_->Held()) {
    // Kept last, since a handler may replace the nodes. Raising also lets go of the event, so
    // later calls stay at the end without raising it again.
    done_->Raise();
  }
}

void TSplineMoveComponent::nextSegment() {
  ++index_;
  elapsed_ = 0.0f;
  distance_ = 0.0f;
  const TWayNode& node = nodes_[index_];
  if (node.time > 0.0f) speed_ = node.length / node.time;
  if (node.flags & WN_LOOKATOBJ) target_->SetTarget(node.object);
  if (node.flags & WN_HERMITE) buildSpline(index_);
}

void TSplineMoveComponent::move(float seconds) {
  const TWayNode& node = nodes_[index_];
  if (node.flags & WN_HERMITE) {
    // Curves are followed by distance rather than by parameter, which keeps the speed even along
    // the segment.
    distance_ += speed_ * seconds;
    camera_->SetPosition(spline_.PointAt(distance_));
  } else if (node.flags & WN_STRAIGHT) {
    camera_->SetPosition(node.position + node.segment * (elapsed_ / node.time));
  } else if (node.flags & WN_JUMP) {
    camera_->SetPosition(nodes_[index_ + 1].position);
  }
}

void TSplineMoveComponent::orient() {
  const TWayNode& node = nodes_[index_];
  if ((node.flags & WN_TURN) && index_ + 1 < static_cast<int32_t>(nodes_.size())) {
    // A segment without time takes the next node's direction at once.
    const float u = node.time != 0.0f ? elapsed_ / node.time : 1.0f;
    D3DXQUATERNION turned;
    D3DXQuaternionSlerp(&turned, &node.directionRotation, &nodes_[index_ + 1].directionRotation, u);
    camera_->SetDirection(Rotated(turned, kAxisX));
  }
  // Runs after move(), because the aim is taken from the camera's new position.
  if (node.flags & WN_LOOKATOBJ) {
    D3DXVECTOR3 aim, eye;
    target_->GetPosition(aim);
    camera_->GetPosition(eye);
    camera_->SetDirection(aim - eye);
  }
}
