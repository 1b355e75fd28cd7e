/*
 * Plays one cut-scene shot around a first target and, depending on the mode flags, a second one.
 * SetCutSceneParams picks the targets and turns the record into near offsets, which place the
 * camera, and far offsets, which place the point it looks at. Both are kept in the shot's own
 * basis. Step turns that basis after the moving targets, runs the clock and places the camera at
 * the elapsed share of the path; at the end of the duration it raises the held event.
 */
#include "camera/CE_CutScene.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "physics/PE_MovePoint.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_CameraInterfaces.h"

namespace {

const D3DXVECTOR3 kWorldUp(0, 0, 1);

D3DXVECTOR3 UnitOf(const D3DVECTOR& v) {
  D3DXVECTOR3 out;
  Vec3Normalize(v, out);
  return out;
}

}  // namespace

TCutSceneComponent::TCutSceneComponent(ICameraPosition* camera)
    : camera_(camera),
      first_(new TPhMovePoint()),
      second_(new TPhMovePoint()),
      inertia_(0.0f, 70.0f, 10.0f, 90.0f, 180.0f),
      done_(new TCameraHeldEvent()) {}

TCutSceneComponent::~TCutSceneComponent() {
  first_->Free();
  second_->Free();
}

// A shot without duration stays at fraction 0, so it ends on its first step with the camera at the
// start offset.
float TCutSceneComponent::Fraction() const {
  return duration_ > 0.0f ? elapsed_ / duration_ : 0.0f;
}

void TCutSceneComponent::SetCutSceneParams(IEngineObject* doneEvent, const std::vector<TBaseRenderUnit*>& units,
                                           const TCutSceneRecord& record) {
  // Distances in the record count in these scales. With nearBasisAuto a distance of 3 from a unit
  // of radius 20 means 60; without it the scale is 1 and the distance is taken as it is.
  float nearScale = 1.0f, nearEndScale = 1.0f, farScale = 1.0f;
  screenFraction_ = 0.0f;
  done_->Hold(doneEvent);
  if (units.empty()) {
    ReportError("TCutSceneComponent.SetCutSceneParams : BRUList.Count = 0", "mhl");
    return;
  }
  mode_ = record.mode;
  TBaseRenderUnit* chosen = units.front();
  if (mode_ & CA_CUTMODE_MOVETOOBJ) {
    nearScale = units.front()->GetRadiusSingle();
    if (!record.aimObject) {
      ReportError("TCutSceneComponent.SetCutSceneParams : Mode = CA_CUTMODE_MOVETOOBJ, but AIMObj = nil", "mhl");
      return;
    }
    nearEndScale = record.aimObject->GetRadiusSingle();
  } else if (units.size() < 2) {
    nearScale = nearEndScale = units.front()->GetRadiusSingle();
  } else {
    std::vector<D3DXVECTOR3> positions;
    for (TBaseRenderUnit* unit : units) {
      D3DXVECTOR3 position;
      unit->GetPosition(position);
      positions.push_back(position);
    }
    D3DXVECTOR3 centre;
    CalcBRUGroupCenter(centre, positions);
    float farthest = 0.0f;
    // For a group, the camera follows this one unit, while the scale is the distance handed back
    // for the group.
    chosen = units[CalcNearestBRU(centre, positions, &farthest)];
    nearScale = nearEndScale = farthest;
  }
  if (!record.nearBasisAuto) nearScale = nearEndScale = 1.0f;
  first_->SetTarget(chosen);
  if (record.farBasisAuto && record.aimObject) farScale = record.aimObject->GetRadiusSingle();
  TBaseRenderUnit* secondObject = record.aimObject;
  // When moving with the object, both targets are the chosen unit, so the view stays tied to it.
  if (mode_ & CA_CUTMODE_MOVEWITHOBJ) secondObject = chosen;
  if (secondObject)
    second_->SetTarget(secondObject);
  else
    second_->ClearTarget();

  D3DXVECTOR3 travel(0, 0, 0);
  if (mode_ & CA_CUTMODE_MIDDLELOOK) {
    const D3DXVECTOR3 direction = UnitOf(secondPoint() - firstPoint());
    D3DXVECTOR3 firstUp, secondUp, unused;
    first_->GetTargetAxes(unused, unused, firstUp);
    second_->GetTargetAxes(unused, unused, secondUp);
    D3DXVECTOR3 up = firstUp + secondUp;
    // Opposite up vectors cancel to zero and have no direction, so the first target's own up is
    // used then.
    up = Vec3Length(up) == 0.0f ? UnitOf(firstUp) : UnitOf(up);
    basis_.SetBasisForDirection(direction, up);
    // A unit vector turned about X, the axis along the line between the targets, so it stands at
    // right angles to that line. apply() gives it its length.
    Vec3RotateAroundAxis(kWorldUp, D3DXVECTOR3(1, 0, 0), nearStart_, DegToRad(record.angle));
    screenFraction_ = record.screenFraction;
  } else {
    nearStart_ = UnitOf(record.nearFrom) * (record.nearFromDist * nearScale);
    nearEnd_ = UnitOf(record.nearTo) * (record.nearToDist * nearEndScale);
    travel = nearEnd_ - nearStart_;
  }
  if (mode_ & (CA_CUTMODE_FARLOCK | CA_CUTMODE_MOVEWITHOBJ)) {
    // The look-at offset lies in the basis's YZ plane: angle 0 points along Y, 90 along Z. With
    // farFrom 2, farTo 6 and scale 10 it starts at 20 and travels 40, so halfway it is 40 from the
    // second point.
    const float g = DegToRad(record.angle);
    const D3DXVECTOR3 c(0, std::cos(g), std::sin(g));
    farStart_ = c * (record.farFrom * farScale);
    farTravel_ = c * (record.farTo * farScale) - farStart_;
    D3DXMATRIX rotation;
    first_->GetTargetMatrix(rotation);
    basis_.SetMatrix(rotation);
    const float damping = record.oriInertia / 5.0f;
    inertia_.SetParams(nullptr, &record.oriInertia, &damping, nullptr, nullptr);
    // Starting at the present speed means the first frame has no lag offset.
    lagSpeed_ = speedOfFirst();
  }
  if (mode_ & CA_CUTMODE_ORI) {
    if (Vec3Length(record.ori) == 0.0f) {
      ReportError("TCutSceneComponent.SetCutSceneParams: ivalid param for move_to_obj mode: Ori = 0", "mhl");
      return;
    }
    // Comes after the far offsets because it reuses farTravel_, here as a view direction in the
    // basis. A zero vector has no direction and is refused above.
    farTravel_ = UnitOf(record.ori);
  }
  if (mode_ & CA_CUTMODE_POSINERTIA) posInertiaRate_ = record.posInertia;
  // A given velocity overrides the end offset but keeps the path's direction. Velocity 10 over
  // duration 4 ends 40 from the start; a duration of -4 goes 40 the other way, still in 4 seconds.
  if (record.velocity != 0.0f) nearEnd_ = nearStart_ + UnitOf(travel) * (record.velocity * record.duration);
  duration_ = std::fabs(record.duration);
  elapsed_ = 0.0f;
  running_ = true;
  active_ = true;
}

float TCutSceneComponent::speedOfFirst() {
  D3DXVECTOR3 velocity, direction;
  float speed = 0.0f;
  return first_->GetTargetVelocity(velocity, direction, speed) ? speed : 0.0f;
}

D3DXVECTOR3 TCutSceneComponent::firstPoint() {
  D3DXVECTOR3 position;
  first_->GetPosition(position);
  if (!(mode_ & CA_CUTMODE_POSINERTIA)) return position;
  const float speed = speedOfFirst();
  D3DXVECTOR3 forward, unused;
  first_->GetTargetAxes(forward, unused, unused);
  const float most = posInertiaRate_ * stepTime_;
  const float delta = speed - lagSpeed_;
  // The lagging speed follows the real one by at most this step's limit: a gap of 10 with a limit
  // of 4 closes by 4.
  lagSpeed_ += std::fabs(delta) <= most ? delta : (delta > 0.0f ? most : -most);
  posInertiaRate_ = speed;
  // While the target speeds up, the lag is negative and the point falls behind it: 40 against 50
  // gives 20 units back.
  return position + forward * ((lagSpeed_ - speed) * 2.0f);
}

// The order of the tests matters when modes are combined: the followed second target comes first,
// then the lagging first point, then the middle. Without these modes it is the origin.
D3DXVECTOR3 TCutSceneComponent::secondPoint() {
  if (mode_ & (CA_CUTMODE_FARLOCK | CA_CUTMODE_MOVETOOBJ)) {
    D3DXVECTOR3 position;
    second_->GetPosition(position);
    return position;
  }
  if (mode_ & CA_CUTMODE_MOVEWITHOBJ) return firstPoint();
  if (mode_ & CA_CUTMODE_MIDDLELOOK) return Middle();
  return D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 TCutSceneComponent::Middle() {
  D3DXVECTOR3 a, b;
  first_->GetPosition(a);
  second_->GetPosition(b);
  return a + (b - a) / 2.0f;
}

// Finds how far back the camera must stand from the middle. With FOV 67.5, fraction 0 gives 45
// degrees and a distance of half the gap between the targets; fraction 0.25 gives 22.5 degrees and
// about 2.4 times that. At 0.5 the tangent is 0 and so is the result.
float TCutSceneComponent::MiddleDistance() {
  D3DXVECTOR3 a, b;
  first_->GetPosition(a);
  second_->GetPosition(b);
  const float half = Vec3Length((b - a) / 2.0f);
  const float tangent = std::tan(DegToRad((1.0f - 2.0f * screenFraction_) * (camera_->GetFOV() * 2.0f / 3.0f)));
  return tangent != 0.0f ? half / tangent : 0.0f;
}

D3DXVECTOR3 TCutSceneComponent::inBasis(const D3DVECTOR& v) const {
  D3DXMATRIX matrix;
  basis_.GetMatrix(matrix);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &matrix);
  return out;
}

void TCutSceneComponent::Step(float seconds) {
  stepTime_ = seconds;
  // Runs before apply(), which turns its offsets through this basis.
  updateBasis();
  if (running_) {
    elapsed_ += seconds;
    if (elapsed_ >= duration_) {
      // Clamped so that the last frame lies exactly on the end offset. Later steps still follow
      // the targets from there.
      elapsed_ = duration_;
      running_ = false;
      finish();
    }
  }
  apply();
}

void TCutSceneComponent::finish() {
  // Cleared before the event is raised, so that a shot started by its handler stays active.
  active_ = false;
  done_->Raise();
}

void TCutSceneComponent::updateBasis() {
  const D3DXVECTOR3 p1 = firstPoint();
  const D3DXVECTOR3 p2 = secondPoint();
  if (mode_ & CA_CUTMODE_FARLOCK) {
    const D3DXVECTOR3 difference = p2 - p1;
    basis_.SetBasisForDirection(Vec3Length(difference) == 0.0f ? difference : UnitOf(difference), kWorldUp);
  }
  if (mode_ & CA_CUTMODE_MOVEWITHOBJ) {
    D3DXVECTOR3 forward, up, unused;
    first_->GetTargetAxes(forward, unused, up);
    if (mode_ & CA_CUTMODE_ORIINERTIA) {
      D3DXVECTOR3 current, turned;
      basis_.GetAxes(&current, nullptr, nullptr);
      // Turns the basis from where it stood last step towards the target's heading, so the view
      // trails the target's turns.
      inertia_.CalcValue(current, forward, turned, stepTime_);
      basis_.SetBasisForDirection(turned, up);
    } else {
      D3DXMATRIX rotation;
      first_->GetTargetMatrix(rotation);
      basis_.SetMatrix(rotation);
    }
  }
  if (mode_ & CA_CUTMODE_MOVETOOBJ) basis_.SetBasisForDirection(secondPoint() - p1, kWorldUp);
  if (mode_ & CA_CUTMODE_MIDDLELOOK) {
    const D3DXVECTOR3 d = UnitOf(p2 - p1);
    D3DXVECTOR3 x, z;
    basis_.GetAxes(&x, nullptr, &z);
    D3DXQUATERNION q;
    // Carries the previous up along with the smallest turn of the line between the targets. A
    // fixed world up would fail when that line becomes vertical.
    QuaternionFromVectors(x, d, q);
    D3DXVECTOR3 up;
    QuaternionRotateVector(q, z, up);
    basis_.SetBasisForDirection(d, up);
  }
}

void TCutSceneComponent::apply() {
  const float u = Fraction();
  const D3DXVECTOR3 start = firstPoint();
  const D3DXVECTOR3 end = (mode_ & CA_CUTMODE_MOVETOOBJ) ? secondPoint() : start;
  D3DXVECTOR3 position(0, 0, 0);
  bool placed = false;
  if (mode_ & (CA_CUTMODE_MOVETOOBJ | CA_CUTMODE_FARLOCK | CA_CUTMODE_MOVEWITHOBJ)) {
    // Each end of the path hangs on its own point, so in MOVETOOBJ the camera travels from the
    // first target to the second even while both move.
    const D3DXVECTOR3 from = inBasis(nearStart_) + start;
    const D3DXVECTOR3 to = inBasis(nearEnd_) + end;
    position = from + (to - from) * u;
    placed = true;
  } else if (mode_ & CA_CUTMODE_MIDDLELOOK) {
    position = Middle() + inBasis(nearStart_ * MiddleDistance());
    placed = true;
  }
  if (placed) camera_->SetPosition(position);
  if (mode_ & (CA_CUTMODE_FARLOCK | CA_CUTMODE_MOVEWITHOBJ))
    camera_->SetTarget(inBasis(farStart_ + farTravel_ * u) + secondPoint());
  else if (mode_ & CA_CUTMODE_ORI)
    camera_->SetDirection(inBasis(farTravel_) * 100.0f);
  else if (mode_ & CA_CUTMODE_MIDDLELOOK)
    camera_->SetTarget(secondPoint());
  D3DXVECTOR3 y, z;
  basis_.GetAxes(nullptr, &y, &z);
  D3DXVECTOR3 up = z;
  if (mode_ & CA_CUTMODE_MIDDLELOOK) {
    D3DXVECTOR3 direction, cross;
    camera_->GetDirection(direction);
    Vec3Cross(direction, z, cross);
    // An up vector parallel to the view is unusable. This happens at angle 0, where the camera
    // sits on the Z axis and looks back along it, so Y takes over.
    if (Vec3Length(cross) <= 0.0001f) up = y;
  }
  camera_->SetUpVector(up);
}
