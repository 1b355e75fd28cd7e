// Render unit: its render objects, drawing protocol, camera and view test.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "core/MatrixClasses.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_BaseRenderUnit_Bounds.h"
#include "render/RE_CameraHold.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Viewport.h"

namespace {

// Borrowed, not owned: the object must outlive its use here or be replaced by null through
// SetRenderRootLink. RenderInList uses it without a test of its own because IsSkippedInPass has
// already refused a null link.
IRenderRootLink* gRootLink = nullptr;
constexpr float kDegreesPerRadian = 57.296f;
constexpr float kPi = 3.14159265f;

}  // namespace

void SetRenderRootLink(IRenderRootLink* link) {
  gRootLink = link;
}

IRenderRootLink* GetRenderRootLink() {
  return gRootLink;
}

// --- render objects

void TBaseRenderUnit::AddRO(TRenderObject* ro) {
  // The list is made at the first object, so a null roList_ means that nothing was added yet.
  // Readers of the list have to test for it.
  if (!roList_) roList_ = std::make_shared<std::vector<TRenderObject*>>();
  roList_->push_back(ro);
}

// The 64-bit layout carries two 32-bit values, the low half passed first. For example
// 0x0000000200000112 is handed on as 0x112 and then 2. The new object is also entered in this
// unit's list.
TRenderObject* TBaseRenderUnit::CreateRO(uint32_t pool, uint32_t usage, uint32_t elementCount, uint64_t layout) {
  TRenderObject* ro = TRenderObject::CreateWithLayout(pool, usage, elementCount, static_cast<uint32_t>(layout),
                                                      static_cast<uint32_t>(layout >> 32), 0, 0);
  AddRO(ro);
  return ro;
}

TRenderObject* TBaseRenderUnit::FindRO(const std::string& geometryObjectName) const {
  if (!roList_) return nullptr;
  // Searched from the back, so of several objects with the same name the one latest in the list
  // wins. After SortROs that is list order, no longer the order of adding.
  for (auto it = roList_->rbegin(); it != roList_->rend(); ++it)
    if (*it && SameTextIgnoreCase((*it)->geometryObjectName, geometryObjectName)) return *it;
  return nullptr;
}

void TBaseRenderUnit::SortROs() {
  if (!roList_) return;
  // The sort is not stable: objects of equal sortValue may change places among themselves.
  std::sort(roList_->begin(), roList_->end(),
            [](const TRenderObject* a, const TRenderObject* b) { return a->sortValue < b->sortValue; });
}

void TBaseRenderUnit::SetROsNoLight() {
  if (!roList_) return;
  for (TRenderObject* ro : *roList_)
    if (ro) ro->_Set(0, RO_HIDDEN);
}

namespace {

// Decides through CheckBlendStatus in which pass a unit is drawn. A technique missing from the
// cases counts as opaque, so a new blending technique has to be entered here.
bool isBlendTechnique(int32_t technique) {
  switch (technique) {
    case 50:
    case 51:
    case 60:
    case 61:
    case 62:
    case 70:
    case 80:
    case 81:
    case 82:
    case 90:
    case 100:
    case 101:
    case 102:
    case 110:
    case 111:
    case 112:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The first material decides for the whole object; later ones that disagree are only logged.
// Without an object or a first material the result is false and the unit's flags stay as they
// were, so false alone does not mean that BRU_OPAQUE was set.
bool TBaseRenderUnit::CheckBlendStatus(TRenderObject* ro, IFlags* unitFlags) {
  ROMaterialClass* first = ro ? ro->GetMaterial(0) : nullptr;
  if (!first) return false;
  const bool blend = isBlendTechnique(first->GetTexturingTechnique());
  if (blend) {
    unitFlags->_Clear(BRU_OPAQUE);
    unitFlags->_Set(BRU_BLEND);
    // Blended geometry tests depth but leaves it alone.
    IRenderStatesInterface* states = nullptr;
    ro->GetRenderStates(states);
    states->RemoveState(D3DRS_ZWRITEENABLE);
    states->AddState(D3DRS_ZWRITEENABLE, FALSE, "");
    // Turns depth writes on again when the restore states are applied; without it, geometry drawn
    // afterwards would leave no depth either.
    states->AddRestoreState(D3DRS_ZWRITEENABLE, TRUE, "");
  } else {
    unitFlags->_Clear(BRU_BLEND);
    unitFlags->_Set(BRU_OPAQUE);
  }
  // Needed just for the name in the log: the flags may belong to an object that is not a render
  // unit, and then the name stays empty.
  auto* unit = dynamic_cast<TBaseRenderUnit*>(unitFlags);
  for (uint32_t i = 0; i < ro->GetMaterialCount(); ++i) {
    ROMaterialClass* subset = ro->GetMaterial(i);
    if (isBlendTechnique(subset->GetTexturingTechnique()) == blend) continue;
    std::string material;
    subset->GetName(material);
    WriteLog(std::string("TBaseRenderUnit.CheckBlendStatus: can not mix blends and meshes ") + (blend ? "[2]" : "[1]") +
             ": " + (unit ? unit->GetDebugName() : std::string()) + ", geomobj: " + ro->GetName() +
             ", material: " + material);
  }
  return blend;
}

// --- render protocol

bool TBaseRenderUnit::IsSkippedInPass(int32_t pass) {
  // A unit with neither flag is skipped in every pass, and one with both is skipped in the opaque
  // and in the blend pass. CheckBlendStatus sets one and clears the other, which keeps a unit in
  // exactly one of these two.
  const bool blend = _Is(BRU_BLEND);
  const bool opaque = _Is(BRU_OPAQUE);
  if (blend && pass == RENDER_PASS_OPAQUE) return true;
  if (opaque && pass == RENDER_PASS_BLEND) return true;
  if (!blend && !opaque) return true;
  if (!gRootLink || !gRootLink->HasEnvironment()) return true;
  return _Is(BRU_DISCARDED);
}

void TBaseRenderUnit::Render() {
  RenderSelf();
  // The matrices are compared byte for byte, so the smallest change counts as movement. The
  // comparison must come before prevFrame_ is overwritten, or no movement would ever be seen.
  if ((boundsFrame_ & kBoundsSpheresKept) && std::memcmp(&prevFrame_, &world_, sizeof world_) != 0)
    boundsFrame_ &= ~kBoundsSpheresKept;  // moved: its spheres follow again
  prevFrame_ = world_;
}

void TBaseRenderUnit::RenderInList(int16_t group, int32_t pass) {
  // Worked out once, so that the render and restore entries stay paired. Children are visited even
  // when this unit is not queued, since they may belong to another group. A parent P with one
  // child C gives: P render, C render, C restore, P restore.
  const bool queued = renderGroup_ == group && !IsSkippedInPass(pass);
  if (queued) gRootLink->QueueRenderEntry(this, RL_RENDER);
  ForEachChild([group, pass](TBaseRenderUnit* child) { child->RenderInList(group, pass); });
  if (queued) gRootLink->QueueRenderEntry(this, RL_RESTORESTATES);
}

void TBaseRenderUnit::SetRenderStates() {
  D3DCOLOR ambient = 0;
  // Set before the unit's own states are applied, so an ambient colour among those wins over the
  // sun's.
  if (_Is2(BRU2_SUNAMBIENT) && gRootLink && gRootLink->GetSunAmbient(ambient))
    RE_SetRenderState(D3DRS_AMBIENT, ambient);
  IRenderStatesInterface* states = nullptr;
  GetRenderStates(states);
  states->ApplyStates();
}

void TBaseRenderUnit::RestoreRenderStates() {
  // A unit that never had states has none to put back.
  if (renderStates_) renderStates_->ApplyRestoreStates();
}

void TBaseRenderUnit::SetupLights(uint64_t mask) {
  // Climbs first, so lights of the farthest parent reached are added before those of nearer ones.
  // The climb ends at the first unit without BRU2_PARENTLIGHTS or without a parent, and the mask
  // is passed on unchanged.
  if (_Is2(BRU2_PARENTLIGHTS) && parent_) parent_->SetupLights(mask);
  if (gRootLink) gRootLink->AddUnitLights(this, mask);
}

void TBaseRenderUnit::ResetLights() {
  if (!_Is2(BRU2_OWNLIGHTING) && gRootLink) gRootLink->RemoveLights(kResetLightsMask);
}

void TBaseRenderUnit::SetRenderDelayTree(int32_t frames) {
  ForEachInTree(
      [frames](TBaseRenderUnit* unit, void*) {
        unit->renderDelay_ = frames;
        // True keeps ForEachInTree going; false would end the whole walk and leave the remaining
        // units with their old delay.
        return true;
      },
      nullptr);
}

// Each call uses up one step, so it should be asked once per frame if the delay is to count
// frames. With a delay of 2 the answers are false, false, true, and true from then on.
bool TBaseRenderUnit::RenderDelayPassed() {
  if (renderDelay_ > 0) {
    --renderDelay_;
    return false;
  }
  return true;
}

// --- camera and screen

IEngineObject* TBaseRenderUnit::GetCamera() {
  return gRootLink ? gRootLink->GetViewportCamera(viewportIndex_) : nullptr;
}

const D3DVIEWPORT9* TBaseRenderUnit::GetViewport() {
  return gRootLink ? gRootLink->GetViewportRect(viewportIndex_) : nullptr;
}

namespace {

// Every unit of a frame asks about the same camera, one unit after another:
// the camera's casts and frustum are kept. The casts are keyed by the object and
// its dynamic type (one type, one offset to each interface), the frustum by
// the exact values it was built from.
struct CameraView {
  // Compared with memcmp, which works because the fields are ten floats without padding between
  // them. A field that brings padding would make equal inputs look different.
  struct Inputs {
    D3DXVECTOR3 eye, direction, up;
    float fov;
  };
  IEngineObject* object = nullptr;
  const std::type_info* type = nullptr;
  ICameraPosition* position = nullptr;
  ICameraMatrices* matrices = nullptr;
  bool built = false;
  Inputs inputs{};
  FrustumClass frustum;
  // While the cameras are held, the viewport the frustum is of: its units
  // take it without reading the camera again.
  bool held = false;
  std::optional<int32_t> heldViewport;
};
CameraView gCameraView;

// The kept casts of `camera`, cast anew when the object or its type changed.
const CameraView* cameraViewOf(IEngineObject* camera) {
  if (!camera) return nullptr;
  const std::type_info* type = &typeid(*camera);
  // The address alone is not enough: a new camera of another class may be created where an old one
  // stood, and the kept interface pointers would then have the wrong offsets. Either pointer may
  // be null when the camera lacks that interface.
  if (camera != gCameraView.object || type != gCameraView.type) {
    gCameraView.object = camera;
    gCameraView.type = type;
    gCameraView.position = dynamic_cast<ICameraPosition*>(camera);
    gCameraView.matrices = dynamic_cast<ICameraMatrices*>(camera);
    gCameraView.built = false;
    gCameraView.heldViewport.reset();
  }
  return &gCameraView;
}

}  // namespace

ICameraPosition* TBaseRenderUnit::cameraPosition() {
  const CameraView* view = cameraViewOf(GetCamera());
  return view ? view->position : nullptr;
}

ICameraMatrices* TBaseRenderUnit::cameraMatrices() {
  const CameraView* view = cameraViewOf(GetCamera());
  return view ? view->matrices : nullptr;
}

// While this object lives, the frustum of the latest viewport asked about is taken as current, so
// its camera must not move in that time. The hold is a plain flag, not a count: the end of an
// inner holder also ends the outer one's.
CameraViewsHeld::CameraViewsHeld() {
  gCameraView.held = true;
  gCameraView.heldViewport.reset();
}

CameraViewsHeld::~CameraViewsHeld() {
  gCameraView.held = false;
  gCameraView.heldViewport.reset();
}

bool TBaseRenderUnit::CameraFrustumContains(const D3DVECTOR& point) {
  // An empty heldViewport equals no index, so without a hold the camera is read below. One
  // viewport is remembered at a time; units that alternate between two viewports read the camera
  // on each change.
  if (gCameraView.heldViewport == viewportIndex_) return gCameraView.frustum.ContainsPoint(point);
  ICameraPosition* camera = cameraPosition();
  if (!camera) return false;
  CameraView::Inputs now{};
  camera->GetPosition(now.eye);
  camera->GetDirection(now.direction);
  camera->GetUpVector(now.up);
  now.fov = camera->GetFOV();
  if (!gCameraView.built || std::memcmp(&now, &gCameraView.inputs, sizeof now) != 0) {
    gCameraView.inputs = now;
    gCameraView.frustum.Build(now.eye, now.direction, now.fov, now.up);
    gCameraView.built = true;
  }
  // Noted only now, when the frustum is known to match this viewport's camera; the early return
  // above relies on that.
  if (gCameraView.held) gCameraView.heldViewport = viewportIndex_;
  return gCameraView.frustum.ContainsPoint(point);
}

namespace {

// Without a camera the matrices read as the identity.
void readCameraMatrix(ICameraMatrices* camera, void (ICameraMatrices::*get)(D3DMATRIX&), D3DMATRIX& out) {
  if (camera)
    (camera->*get)(out);
  else
    out = IdentityMatrix;
}

}  // namespace

void TBaseRenderUnit::cameraMatrix(void (ICameraMatrices::*get)(D3DMATRIX&), D3DMATRIX& out) {
  readCameraMatrix(cameraMatrices(), get, out);
}

void TBaseRenderUnit::GetViewMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetViewMatrix, out);
}

void TBaseRenderUnit::GetProjectionMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetProjectionMatrix, out);
}

void TBaseRenderUnit::GetOrientationMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetOrientationMatrix, out);
}

void TBaseRenderUnit::GetInverseViewMatrix(D3DMATRIX& out) {
  cameraMatrix(&ICameraMatrices::GetInverseViewMatrix, out);
}

float TBaseRenderUnit::GetDistanceToCamera() {
  return distanceToCamera(cameraPosition());
}

float TBaseRenderUnit::distanceToCamera(ICameraPosition* camera) {
  D3DXVECTOR3 eye;
  if (camera) camera->GetPosition(eye);
  D3DXVECTOR3 position;
  GetPosition(position);
  eye -= position;
  return Vec3Length(eye);
}

void TBaseRenderUnit::GetCameraRelativePosition(D3DMATRIX& out) {
  D3DXVECTOR3 eye;
  D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
  if (ICameraPosition* camera = cameraPosition()) {
    camera->GetPosition(eye);
    camera->GetUpVector(up);
  }
  D3DXVECTOR3 position;
  GetPosition(position);
  MatrixOrientationFromLookAt(eye, position, up, out);
}

void TBaseRenderUnit::ProjectToScreen(D3DXVECTOR4* clip, D3DVECTOR* screen, D3DMATRIX* projection, D3DMATRIX* view,
                                      IEngineObject** camera) {
  projectToScreen(cameraMatrices(), clip, screen, projection, view);
  if (camera) *camera = GetCamera();
}

// Projects the unit's origin and overwrites screenPosition_ on every call, whichever outputs are
// asked for. Passing clip also selects another formula: there z is the undivided c.z, while the
// other form maps z into the viewport's depth range.
void TBaseRenderUnit::projectToScreen(ICameraMatrices* camera, D3DXVECTOR4* clip, D3DVECTOR* screen,
                                      D3DMATRIX* projection, D3DMATRIX* view) {
  D3DXMATRIX viewMatrix;
  D3DXMATRIX projectionMatrix;
  readCameraMatrix(camera, &ICameraMatrices::GetViewMatrix, viewMatrix);
  readCameraMatrix(camera, &ICameraMatrices::GetProjectionMatrix, projectionMatrix);
  static const D3DVIEWPORT9 defaultViewport{0, 0, 0, 0, 0.0f, 1.0f};
  const D3DVIEWPORT9* viewportRect = GetViewport();
  const D3DVIEWPORT9& viewport = viewportRect ? *viewportRect : defaultViewport;
  D3DXVECTOR4 origin(world_._41, world_._42, world_._43, 1.0f);
  D3DXVECTOR4 inView;
  D3DXVECTOR4 c;
  D3DXVec4Transform(&inView, &origin, &viewMatrix);
  D3DXVec4Transform(&c, &inView, &projectionMatrix);
  const float width = static_cast<float>(viewport.Width);
  const float height = static_cast<float>(viewport.Height);
  if (clip) {
    // The clip form leaves out the viewport's offsets, as the HUD expects.
    screenPosition_ = D3DXVECTOR3((c.x / c.w + 1.0f) * width * 0.5f, (1.0f - c.y / c.w) * height * 0.5f, c.z);
    *clip = c;
  } else {
    // For a viewport 800 by 600 at X 100, Y 0 and c.x = 1, c.y = 1, c.w = 2, x is 100 + 1.5 * 400
    // = 700 and y is 0.5 * 300 = 150. The clip form would give 600 and 150.
    screenPosition_ = D3DXVECTOR3(static_cast<float>(viewport.X) + (1.0f + c.x / c.w) * width * 0.5f,
                                  static_cast<float>(viewport.Y) + (1.0f - c.y / c.w) * height * 0.5f,
                                  viewport.MinZ + c.z / c.w * (viewport.MaxZ - viewport.MinZ));
  }
  if (screen) *screen = screenPosition_;
  if (projection) *projection = projectionMatrix;
  if (view) *view = viewMatrix;
}

float TBaseRenderUnit::CalcProjectedScale(const D3DVECTOR& a, const D3DVECTOR& b, float depth, float size) {
  D3DXVECTOR3 difference = a;
  difference -= b;
  // Size 2 at depth 10 with the points 5 apart gives 2 * 10 / 5 * 3 = 12. The two points must not
  // coincide, as their distance is the divisor.
  return size * std::fabs(depth) / Vec3Length(difference) * 3.0f;
}

namespace {

// A unit's position in the view's frame, x toward the screen's right.
D3DXVECTOR3 viewSpacePosition(IRenderUnitTransform* unit, const D3DMATRIX& view, const D3DMATRIX& projection) {
  D3DXVECTOR3 position;
  unit->GetPosition(position);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &view);
  // The game camera's projection mirrors the view's x (a negative aspect):
  // q's x is taken to the screen's right, where the unit shows.
  if (projection._11 < 0.0f) q.x = -q.x;
  return q;
}

// The angles of a view-frame position off the view's axis, in degrees, right
// and up; false when it is not ahead.
bool axisAngles(const D3DXVECTOR3& q, float& horizontal, float& vertical) {
  // A position (1, 0, 1) gives 45 degrees horizontally and 0 vertically. Behind the eye the angles
  // go beyond 90 degrees, which is why the sign of z is returned with them.
  horizontal = std::atan2(q.x, q.z) * kDegreesPerRadian;
  vertical = std::atan2(q.y, q.z) * kDegreesPerRadian;
  return q.z > 0.0f;
}

}  // namespace

bool TBaseRenderUnit::GetViewAngles(const D3DMATRIX& view, TViewAngles& out) {
  D3DXMATRIX projection;
  GetProjectionMatrix(projection);
  out.q = viewSpacePosition(this, view, projection);
  const D3DXVECTOR3& q = out.q;
  out.length = Vec3Length(q);
  const float across = std::sqrt(q.x * q.x + q.z * q.z);
  // This is the sine of the elevation. Rounding can push the quotient slightly past 1, where asin
  // would return NaN, hence the clamp.
  out.vertical = out.length > 0.0f ? std::clamp(q.y / out.length, -1.0f, 1.0f) : 0.0f;
  out.elevation = std::asin(out.vertical);
  // Straight above or below the eye the horizontal angle has no value of
  // its own: it counts as ahead.
  float h = across > 0.0f ? std::atan2(q.z, -q.x) : kPi / 2.0f;
  // Brings the angle into 0 to 2 pi. Counted in radians, left of the eye is 0, ahead pi / 2, right
  // pi and behind 3 pi / 2; sideways is the cosine of this angle, so it is 1 at the left.
  if (h < 0.0f) h += 2.0f * kPi;
  out.horizontal = h;
  out.sideways = across > 0.0f ? -q.x / across : 0.0f;
  out.front = q.z >= 0.0f;
  return out.length > 0.0f;
}

// The view matrix is a left-handed look-at: x right, y up, z ahead.
bool TBaseRenderUnit::GetViewAngles(float& horizontal, float& vertical) {
  D3DXMATRIX view;
  GetViewMatrix(view);
  TViewAngles angles;
  GetViewAngles(view, angles);
  return axisAngles(angles.q, horizontal, vertical);
}

bool TBaseRenderUnit::IsInView() {
  float distance = 0.0f;
  return isInView(distance);
}

bool TBaseRenderUnit::isInView(float& distance) {
  // Every ship and gun asks each frame: the camera is found once and its
  // matrices read once, and of the unit's view angles only the two tested.
  const CameraView* found = cameraViewOf(GetCamera());
  ICameraMatrices* matrices = found ? found->matrices : nullptr;
  ICameraPosition* camera = found ? found->position : nullptr;
  D3DXVECTOR4 c;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  projectToScreen(matrices, &c, nullptr, &projection, &view);
  // Here screenScale_ holds just the sign of w, 0 included, whereas UpdateScreenPosition stores a
  // signed area in the same field. Its meaning depends on which of the two ran last.
  screenScale_ = c.w > 0.0f ? 1.0f : (c.w < 0.0f ? -1.0f : 0.0f);
  if (c.w < 0.0f) screenPosition_.z = -1.0f;
  distance = distanceToCamera(camera);
  if (radius_ > distance) return true;  // the camera is inside the unit
  const D3DXVECTOR3 q = viewSpacePosition(this, view, projection);
  // Written as a negation so that a NaN is refused too. It also stops a unit exactly at the eye
  // before its distance of 0 is used as a divisor below.
  if (!(q.z > 0.0f)) return false;
  const float fov = camera ? camera->GetFOV() : 0.0f;
  float horizontal = 0.0f;
  float vertical = 0.0f;
  axisAngles(q, horizontal, vertical);
  const float angularRadius = std::fabs(std::atan(radius_ / distance)) * kDegreesPerRadian;
  // The limits are widened by the angle the unit's radius covers. With a field of view of 60,
  // radius 10 and distance 100, that angle is about 5.7 degrees, so the limits are about 35.7
  // across and 28.2 up or down.
  return std::fabs(horizontal) < fov * 0.5f + angularRadius && std::fabs(vertical) < fov * 0.375f + angularRadius;
}

void TBaseRenderUnit::ConvertWToSC() {
  ReportError("TBaseRenderUnit.ConvertWToSC: not supported", "mhl");
}

void TBaseRenderUnit::UpdateScreenPosition() {
  D3DXVECTOR4 c;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  ProjectToScreen(&c, nullptr, &projection, &view, nullptr);
  D3DXMATRIX worldView;
  D3DXMATRIX worldViewProjection;
  MatrixMultiply(world_, view, worldView);
  MatrixMultiply(worldView, projection, worldViewProjection);
  // Covers the whole box, unlike the projected origin above, and so needs the full product in the
  // order world, view, projection.
  screenScale_ = BoxScreenArea(boxMin_, boxMax_, worldViewProjection);
  screenPosition_.z = 0.0f;
  // A negative w means the origin is behind the eye. Area, x and y are negated to mark this, so
  // readers must check the sign before using them as screen values.
  if (c.w < 0.0f) {
    screenScale_ = -screenScale_;
    screenPosition_ *= -1.0f;
  }
}

bool TBaseRenderUnit::GetRelativeAngles(const D3DMATRIX& matrix, float* p, float* angle, float* azimuth,
                                        float* distance, float* ratio, float* s) {
  D3DXVECTOR3 position;
  GetPosition(position);
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &position, &matrix);
  const float length = Vec3Length(q);
  // A unit at the matrix's origin has no direction: treated as lying in the
  // XZ plane instead of dividing by zero.
  const float cosine = length > 0.0f ? q.y / length : 0.0f;
  const float theta = std::acos(cosine);
  if (distance) *distance = length;
  if (ratio) *ratio = cosine;
  if (angle) *angle = theta;
  // The cosine of theta is q.y / length again, so k is in effect q.y and the ratios below are z /
  // y and x / y. For q = (3, 4, 0) the length is 5, k is 4, s is 0.75 and p is 0.
  const float k = length * std::cos(theta);
  if (k < 1e-5f) {
    if (p) *p = 0.0f;
    if (s) *s = 0.0f;
    // A unit level with the matrix's XZ plane or below it ends here: p and s are zeroed and
    // azimuth is left untouched, but distance, ratio and angle have already been written.
    return false;
  }
  const float pValue = q.z / k;
  const float sValue = q.x / k;
  if (p) *p = pValue;
  if (s) *s = sValue;
  if (azimuth) *azimuth = AngleFromSinCos(sValue, pValue);
  return true;
}
