/*
 * With a camera present, Tick records its pose, derives a streak factor from its speed and, unless
 * rendering is paused, runs Rebuild. Rebuild assigns the eight cells around the camera to the
 * pattern slots and writes the line vertices that RenderSelf later draws. Tracking and rebuilding
 * share the previous and current poses, so TrackCamera has to run first. The dust hangs under the
 * engine and not under its environment, and discards itself when Message reports that environment
 * gone.
 */
#include "world/WE_Dust.h"

#include <algorithm>
#include <cmath>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "platform/PL_Random.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Environment.h"

namespace {

constexpr uint64_t BRU_DUST = 0x10000;
constexpr int32_t kDustTechnique = 51;
constexpr float kDefaultLengthDecay = 1500.0f;
// The 2x2x2 block of cells around the grid corner nearest the camera.
constexpr int32_t kCellOffsets[8][3] = {{0, 0, 0},  {-1, 0, 0},  {0, 0, -1},  {-1, 0, -1},
                                        {0, -1, 0}, {-1, -1, 0}, {0, -1, -1}, {-1, -1, -1}};

// Brightness scales red, green and blue while alpha is set to 255: 0xFF302020 at 0.5 becomes
// 0xFF181010. The clamp keeps a channel within its eight bits, so it cannot spill into its
// neighbour.
D3DCOLOR scaledColour(D3DCOLOR base, float brightness) {
  auto channel = [&](int shift) {
    const float value = static_cast<float>((base >> shift) & 0xFF) * brightness;
    return static_cast<D3DCOLOR>(std::clamp(value, 0.0f, 255.0f)) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

void DustClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_BLEND | BRU_DUST);
  SetName("dust");
  SetStrID("dust");
  slots_ = {};
  for (auto& pattern : patterns_) pattern.clear();
  baseColor_ = currentColor_ = 0xFF302020;
  dustLength_ = 15.0f;
  cameraPosition_ = prevCameraPosition_ = cameraTarget_ = prevCameraTarget_ = {0, 0, 0};
  decayConstant_ = 4000.0f;
  lengthDecayConstant_ = kDefaultLengthDecay;
  // The first TrackCamera copies this matrix into the previous pose, which Rebuild inverts, so it
  // has to be a valid transform from the start.
  cameraMatrix_ = prevCameraMatrix_ = IdentityMatrix;
  environment_ = nullptr;
  streakFactor_ = 0;
  // The defaults give 625 points per cell, cells 500 units wide and a fade band of 112.5.
  Build(5000, 250.0f, 25.0f);
}

// Can be called again: the old render object is released and the patterns are refilled. A cell is
// as wide as the outer sphere, and the nearest grid corner is at most half a cell from the camera
// on each axis, so the 2x2x2 block covers the whole sphere.
void DustClass::Build(int32_t total, float outerRadius, float innerRadius) {
  totalPoints_ = total;
  pointsPerCell_ = total / 8;
  outerRadius_ = outerRadius;
  innerRadius_ = innerRadius;
  fadeBand_ = (outerRadius - innerRadius) * 0.5f;
  cellSize_ = outerRadius * 2.0f;
  if (renderObject_) renderObject_->Release();
  renderObject_ = TRenderObject::CreateWithLayout(2, 520, static_cast<uint32_t>(total), RO_LINELIST, 0, 0, 0);
  if (ROMaterialClass* subset = renderObject_->GetMaterial(0)) subset->SetTexturingTechnique(kDustTechnique);
  IRenderStatesInterface* states = nullptr;
  renderObject_->GetRenderStates(states);
  states->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "");
  const int32_t cell = static_cast<int32_t>(cellSize_);
  for (auto& pattern : patterns_) {
    pattern.resize(static_cast<size_t>(pointsPerCell_));
    for (D3DXVECTOR3& point : pattern)
      point = {static_cast<float>(Random(cell)), static_cast<float>(Random(cell)), static_cast<float>(Random(cell))};
  }
}

// Settings are optional, and an empty script result keeps the current value. Call this after
// Setup, which would overwrite what was read. The result is 1 even when the table is missing, so
// it does not tell whether anything was loaded.
int32_t DustClass::DustLoadFromLua(const std::string& meshName) {
  const std::string table = "mesh[" + LuaQuote(meshName) + "].DustParticles";
  const std::string length = script_GetString("length(" + table + ")");
  if (length.empty() || length == "0") {
    ReportError("DustClass.DustLoadFromLua: " + table + ", DustParticles must be declared", "mhl");
    return 1;
  }
  const std::string context = "DustClass.DustLoadFromLua: " + GetName();
  if (std::string text = script_GetString(table + ".DustLen"); !text.empty())
    dustLength_ = zks2f(text, context + ", DustLen");
  if (std::string text = script_GetString(table + ".BaseColor"); !text.empty())
    baseColor_ = static_cast<D3DCOLOR>(zks2i("$" + text, context + ", BaseColor"));
  if (std::string text = script_GetString(table + ".DecayConstant"); !text.empty())
    decayConstant_ = zks2f(text, context + ", DecayConstant");
  // The key must match the scripts letter for letter; another spelling would read as empty and
  // leave the default.
  if (std::string text = script_GetString(table + ".LenghDecayConstant"); !text.empty()) {
    const float value = zks2f(text, context + ", LenghDecayConstant");
    // The fade divides by it: nothing or less keeps the default.
    if (value > 0)
      lengthDecayConstant_ = value;
    else
      WriteLog(context + ", LenghDecayConstant=" + text + " <= 0, " + FloatToText(kDefaultLengthDecay) + " kept");
  }
  return 1;
}

void DustClass::SetEnvironment(TEnvironmentClass* environment) {
  environment_ = environment;
  if (environment) LinkSubscriber(environment);
}

void DustClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The sender is only compared, not used, and the cast brings both pointers to the same base so
  // that their addresses can match.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && environment_ &&
      sender == static_cast<IEngineObject*>(static_cast<TBaseRenderUnit*>(environment_))) {
    environment_ = nullptr;
    MarkDiscarded();
  }
  TBaseRenderUnit::Message(sender, msg, param);
}

void DustClass::RenderSelf() {
  // The vertices are already in world space, so a world matrix left by an earlier unit would
  // displace them.
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  SetRenderStates();
  if (_Is(BRU_VISIBLE) && renderObject_ && drawnVertices_ > 0) renderObject_->Render();
}

void DustClass::Free() {
  if (renderObject_) renderObject_->Release();
  renderObject_ = nullptr;
  TBaseRenderUnit::Free();
}

void DustClass::Tick(float dt) {
  if (!gGameCamera || !gGameCamera->Camera()) return;
  TrackCamera();
  // The second call copies the new pose into the previous one, so both are equal and the distance
  // moved is zero.
  if (dt > 100.0f) TrackCamera();  // after a long frame no streak is drawn
  // A zero step keeps the last factor instead of dividing by zero. Moving 2 units in a step of 20
  // at length 15 gives 1.5.
  if (dt != 0.0f) {
    const D3DXVECTOR3 moved = cameraPosition_ - prevCameraPosition_;
    streakFactor_ = D3DXVec3Length(&moved) / dt * dustLength_;
  }
  // Tracking goes on during a pause while the old vertices stay, so the first rebuild afterwards
  // sees one frame of motion and not the whole pause.
  if (!gRenderPause || !gRenderPause->IsPaused()) Rebuild();
}

void DustClass::TrackCamera() {
  prevCameraMatrix_ = cameraMatrix_;
  prevCameraPosition_ = cameraPosition_;
  prevCameraTarget_ = cameraTarget_;
  CameraClass* camera = gGameCamera->Camera();
  D3DVECTOR position, target;
  camera->GetPosition(position);
  camera->GetTarget(target);
  cameraPosition_ = position;
  cameraTarget_ = target;
  D3DMATRIX orientation;
  camera->GetOrientationMatrix(orientation);
  MatrixSetTranslation(orientation, position);
  cameraMatrix_ = orientation;
  const float coordinates[3] = {position.x, position.y, position.z};
  // Rounding picks the nearest grid corner, not the containing cell: with cells of 500, x = 620
  // gives corner 1, and the block spans 0 to 1000.
  for (int i = 0; i < 3; ++i) cameraCell_[i] = static_cast<int32_t>(std::lround(coordinates[i] / cellSize_));
}

// Expects a distance inside the shell, which Rebuild checks first. With the default radii the tent
// peaks at 137.5 and is 0.5 at 81.25; a streak of 750 against a decay of 1500 then leaves a
// quarter of that, 0.125 at full base alpha.
float DustClass::Brightness(float distance, float streakLength) const {
  const float e = distance - innerRadius_;
  float tent = e <= fadeBand_ ? e / fadeBand_ : (2.0f * fadeBand_ - e) / fadeBand_;
  tent *= static_cast<float>(baseColor_ >> 24) / 255.0f;
  const float fade = std::max(0.0f, 1.0f - streakLength / lengthDecayConstant_);
  return tent * fade * fade;
}

void DustClass::Rebuild() {
  int32_t needed[8][3];
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) needed[i][axis] = cameraCell_[axis] + kCellOffsets[i][axis];
  auto holds = [&](const CellSlot& slot, const int32_t* cell) {
    return slot.x == cell[0] && slot.y == cell[1] && slot.z == cell[2];
  };
  // Slots that already hold a needed cell are marked before any is reassigned. Otherwise a new
  // cell could take a slot still in use, and the points of a visible cell would jump to another
  // pattern.
  std::array<bool, 8> kept{};
  for (size_t s = 0; s < slots_.size(); ++s)
    for (const auto& cell : needed)
      if (holds(slots_[s], cell)) kept[s] = true;
  for (const auto& cell : needed) {
    bool held = false;
    for (const CellSlot& slot : slots_) held = held || holds(slot, cell);
    if (held) continue;
    for (size_t s = 0; s < slots_.size(); ++s)
      if (!kept[s]) {
        slots_[s] = {cell[0], cell[1], cell[2], true};
        kept[s] = true;
        break;
      }
  }
  if (!renderObject_) return;
  D3DXMATRIX inverseCamera, inversePrevious;
  D3DXMatrixInverse(&inverseCamera, nullptr, &cameraMatrix_);
  D3DXMatrixInverse(&inversePrevious, nullptr, &prevCameraMatrix_);
  // With row vectors this takes a world point into the previous camera's space and out through the
  // current one, giving the place it would have if it were fixed to the camera.
  const D3DXMATRIX carried = inversePrevious * cameraMatrix_;
  void* data = nullptr;
  const uint32_t room = static_cast<uint32_t>(2 * totalPoints_);
  // Cleared before the lock, so a failed lock leaves RenderSelf nothing to draw.
  drawnVertices_ = 0;
  if (FAILED(renderObject_->LockVertices(data, 0, room, D3DLOCK_DISCARD)) || !data) return;
  auto* vertices = static_cast<TColorTex2Vertex*>(data);
  // Each point writes four vertices, so half the total fills the buffer exactly: 2500 points make
  // 10000 vertices for a total of 5000.
  const int32_t maxPoints = totalPoints_ / 2;
  int32_t points = 0;
  for (size_t s = 0; s < slots_.size() && points < maxPoints; ++s) {
    const D3DXVECTOR3 origin(static_cast<float>(slots_[s].x) * cellSize_, static_cast<float>(slots_[s].y) * cellSize_,
                             static_cast<float>(slots_[s].z) * cellSize_);
    for (const D3DXVECTOR3& point : patterns_[s]) {
      if (points >= maxPoints) break;
      const D3DXVECTOR3 world = point + origin;
      const D3DXVECTOR3 offset = world - cameraPosition_;
      const float distance = D3DXVec3Length(&offset);
      if (distance < innerRadius_ || distance > outerRadius_) continue;
      D3DXVECTOR3 carriedPoint;
      D3DXVec3TransformCoord(&carriedPoint, &world, &carried);
      // The gap to the carried point includes camera rotation as well as travel. It sets the
      // streak's direction and its fade, while the drawn length comes from streakFactor_ alone.
      D3DXVECTOR3 motion = world - carriedPoint;
      const float streakLength = 2.0f * D3DXVec3Length(&motion);
      D3DXVec3Normalize(&motion, &motion);
      motion *= streakFactor_;
      const D3DCOLOR colour = scaledColour(baseColor_, Brightness(distance, streakLength));
      currentColor_ = colour;
      // Two lines meet at the point, bright in the middle and running out to colour 0 at both
      // ends.
      const D3DXVECTOR3 ends[4] = {world - motion, world, world + motion, world};
      const D3DCOLOR colours[4] = {0, colour, 0, colour};
      for (int v = 0; v < 4; ++v)
        vertices[drawnVertices_++] = {ends[v].x, ends[v].y, ends[v].z, colours[v], 0, 0, 0, 0};
      ++points;
    }
  }
  renderObject_->UnlockVertices();
  if (ROMaterialClass* subset = renderObject_->GetMaterial(0))
    subset->SetPrimitiveCount(static_cast<uint32_t>(drawnVertices_ / 2));
}
