#include "fx/FX_Jet.h"

#include <cmath>
#include <utility>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ge_ini.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "models/CM_DynamicPosition.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"

namespace {

constexpr uint64_t kRibbonStates = RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON | RS_CULL_NONE;

// The nozzles' side of making a jet: a copy of the "nozzlejet" template
// under the parent, following the nozzle.
class JetService : public INozzleJetService {
 public:
  TBaseRenderUnit* SpawnJet(const std::string& fxName, TBaseRenderUnit* parent, TBaseRenderUnit* jetBRU) override {
    TBaseRenderUnit* fxTemplate = TBaseRenderUnit::FindFXTemplate(fxName, &gFXJetTemplates);
    if (!fxTemplate || !parent) return nullptr;
    FXDescrStruct desc{};
    desc.JetBRU = jetBRU;
    return parent->SpawnEffect(fxTemplate, &desc);
  }
};
JetService gJetService;

// A jet fills and draws its ribbon in one go when its turn comes, so one
// render object serves every jet: filled and drawn by one jet after the
// other it stays in the cache, where an object of each jet was read cold
// every frame. Made by the first jet that draws, freed with the last of them.
TRenderObject* gRibbonObject = nullptr;
size_t gRibbonObjectUsers = 0;

TRenderObject* makeRibbonObject() {
  return FXMakeQuadsObject("jet", FXJetClass::kQuads, kRibbonStates, 0x80FFFFFF);
}

}  // namespace

void FX_InstallJetService() {
  RE_SetNozzleJetService(&gJetService);
}

void FXJetClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  dropCarrier();
  minDistance_ = 200;
  currentLifeTime_ = 100;
  thickness_ = 10;
  _Set(BRU_BLEND | FXJET_NOZZLEJET);
  spawnInterval_ = 0.3f;
  SetSortOrder(0.99f);
  lastPosition_ = D3DXVECTOR3(0, 0, 0);
  points_.clear();
  particleTemplate_ = nullptr;
  particleTemplateName_.clear();
}

void FXJetClass::dropCarrier() {
  if (!carrier_) return;
  TEngineObject* position = carrier_->GetSelf();
  carrier_ = nullptr;
  if (!position->IsReleased()) position->Release();
}

void FXJetClass::releaseRibbonObject() {
  if (!holdsRibbonObject_) return;
  holdsRibbonObject_ = false;
  if (--gRibbonObjectUsers == 0 && gRibbonObject) std::exchange(gRibbonObject, nullptr)->Free();
}

void FXJetClass::Free() {
  dropCarrier();
  points_.clear();
  releaseRibbonObject();
  FXBaseClass::Free();
}

bool FXJetClass::DiscardBRU() {
  dropCarrier();
  points_.clear();
  const bool pooled = GetManagedObject() != nullptr;
  TBaseRenderUnit::DiscardBRU();
  return !pooled;  // a pooled jet waits in its pool
}

void FXJetClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (carrier_ && sender && sender->GetSelf() == carrier_->GetSelf() &&
      (msg == EM_TARGET_IS_GONE || msg == EM_SENDER_IS_NO_LONGER_EXISTS)) {
    if (msg == EM_TARGET_IS_GONE) dropCarrier();
    carrier_ = nullptr;
    _Set(FXJET_FINISH);  // the nozzle is gone: the trail runs out
  }
  FXBaseClass::Message(sender, msg, param);
}

TBaseRenderUnit* FXJetClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXJetClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->SetName(Name());
  copy->baseLifeTime_ = copy->currentLifeTime_ = currentLifeTime_;
  copy->colour_ = colour_;
  copy->textureName_ = textureName_;
  copy->thickness_ = thickness_;
  copy->baseSpawnInterval_ = copy->spawnInterval_ = baseSpawnInterval_;
  if (!particleTemplateName_.empty() && (!particleTemplate_ || particleTemplate_->_Is(BRU_UNDEFINED)))
    particleTemplate_ = FindFXTemplate(particleTemplateName_);
  copy->particleTemplateName_ = particleTemplateName_;
  copy->particleTemplate_ = particleTemplate_;
  return copy;
}

FXJetClass* FXJetClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string lifetime = FXLuaText("fx", id, "lifetime");
  if (!lifetime.empty()) baseLifeTime_ = currentLifeTime_ = FXPositiveNumber(lifetime, "SetLifeTime");
  const std::string colour = FXLuaText("fx", id, "color");
  if (!colour.empty()) colour_ = static_cast<D3DCOLOR>(zks2i("$" + colour, "FXJetClass.CreateFromLua: color"));
  textureName_ = FXLuaText("fx", id, "texture");
  if (!textureName_.empty()) LoadTexture(textureName_);
  const std::string thickness = FXLuaText("fx", id, "thickness");
  if (!thickness.empty()) thickness_ = FXPositiveNumber(thickness, "FXJetClass.CreateFromLua: Thickness");
  const std::string interval = FXLuaText("fx", id, "spawntimer_sec");
  baseSpawnInterval_ = spawnInterval_ = interval.empty() ? 0.3f : zks2f(interval, "SetSpawnTimeDelta");
  const int32_t particles = FXLuaLength("fx", id, "particles");
  if (particles > 1) {
    ReportError("FXJetClass.CreateFromLua: " + id + ": particle can be one only", "mhl");
    return this;
  }
  if (particles == 1) particleTemplateName_ = FXLuaItem("fx", id, "particles", 1);
  return this;
}

void FXJetClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  if (TBaseRenderUnit* parent = Parent()) SetViewportIndex(parent->GetViewportIndex());
  dropCarrier();
  carrier_ = DynamicPositionClass::Init(this, desc->JetBRU);
  D3DXVECTOR3 position(0, 0, 0);
  if (carrier_) carrier_->GetPosition(position);
  lastPosition_ = position;
}

void FXJetClass::SetCarrier(IDynamicTargetPosition* carrier) {
  dropCarrier();
  carrier_ = carrier;
  if (!carrier_) return;
  LinkSubscriber(carrier_);
  carrier_->GetPosition(lastPosition_);
}

bool FXJetClass::carrierState(D3DXVECTOR3& position, D3DXVECTOR3& velocity) {
  position = velocity = D3DXVECTOR3(0, 0, 0);
  if (!carrier_) return false;
  carrier_->GetPosition(position);
  // A position that finds its unit ended tells the jet, which lets it go.
  if (!carrier_) {
    position = D3DXVECTOR3(0, 0, 0);
    return false;
  }
  carrier_->GetVelocity(velocity);
  return true;
}

float FXJetClass::ageAt(const D3DXVECTOR3& p, const D3DXVECTOR3& carrierPosition, const D3DXVECTOR3& velocity) const {
  const float speedSq = D3DXVec3LengthSq(&velocity);
  if (speedSq <= kAtRest) return -1;  // at rest: no age to measure
  const D3DXVECTOR3 behind = carrierPosition - p;
  return D3DXVec3Length(&behind) / std::sqrt(speedSq);
}

void FXJetClass::agePoints(float dt) {
  const float brightness = AlphaToFloat(colour_);
  for (Point& point : points_) {
    point.colour = ScaleColor(colour_, brightness * GetLifeFraction(point.lifetime, point.timeLeft));
    point.timeLeft -= dt * 0.001f;
  }
}

// The trail runs from the newest point back to the first one whose life has
// run out; that one stays as the trail's end, which the ribbon cuts where the
// life ran out between it and its younger neighbour. A frame longer than the
// lifetime thus still leaves a trail of the lifetime's length, where dropping
// every expired point left a single point and no trail. Without a live point
// after it nothing is left.
void FXJetClass::prunePoints() {
  size_t end = points_.size();
  while (end > 0 && points_[end - 1].timeLeft > 0) --end;
  if (end == points_.size()) {
    points_.clear();
  } else if (end > 1) {
    points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(end - 1));
  }
}

void FXJetClass::addPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& c, const D3DXVECTOR3& v) {
  if (points_.size() >= kMaxPoints) return;
  Point point;
  point.position = p;
  point.colour = points_.empty() ? (colour_ & 0x00FFFFFF) : colour_;
  const float age = ageAt(p, c, v);
  point.lifetime = currentLifeTime_;
  point.timeLeft = currentLifeTime_ - (age < 0 ? currentLifeTime_ : age);
  points_.push_back(point);
}

void FXJetClass::emitParticle(const D3DXVECTOR3& p, const D3DXVECTOR3& c, const D3DXVECTOR3& v) {
  if (!particleTemplate_) return;
  const float age = ageAt(p, c, v);
  if (age < 0 || age >= baseLifeTime_) return;  // a carrier at rest leaves nothing
  FXDescrStruct desc{};
  desc.ParticlePosition = p;
  auto* particle = dynamic_cast<FXParticleClass*>(SpawnEffect(particleTemplate_, &desc));
  if (!particle) return;
  particle->SetColors(colour_, 0);
  particle->SetLifeTime(baseLifeTime_ - age);
  particle->SetSize(minDistance_);
}

void FXJetClass::ribbonStep(float dt) {
  D3DXVECTOR3 c, v;
  const bool carried = carrierState(c, v);
  agePoints(dt);
  if (carried && !_Is(FXJET_FINISH)) addPoint(c, c, v);
  prunePoints();
}

void FXJetClass::particleStep(float dt) {
  D3DXVECTOR3 c, v;
  const bool carried = carrierState(c, v);
  agePoints(dt);
  prunePoints();
  if (!carried || _Is(FXJET_FINISH)) return;
  TBaseRenderUnit* nozzle = nullptr;
  if (carrier_->GetTargetBRU(nozzle) && nozzle && !nozzle->_Is(BRU_VISIBLE)) return;  // hidden: no emission
  minDistance_ = thickness_ * 0.5f;
  const D3DXVECTOR3 way = c - lastPosition_;
  const float distance = D3DXVec3Length(&way);
  if (distance < minDistance_) return;
  const int32_t count = static_cast<int32_t>(distance / minDistance_);
  if (_Is(FXJET_EMIT) && distance < 100) {
    // The carrier stands where it is for the whole row.
    const D3DXVECTOR3 step = way * (minDistance_ / distance);
    for (int32_t i = 0; i < count; ++i) {
      lastPosition_ += step;
      emitParticle(lastPosition_, c, v);
    }
  } else {
    lastPosition_ = c;  // a jump, or emission off
  }
}

void FXJetClass::SceneTick(float dt) {
  static TIniSetting nozzlesEnable("nozzlesEnable");
  if (nozzlesEnable.Int(1) == 0 || CoreIsPaused()) return;
  TBaseRenderUnit::Tick(dt);
  if (_Is(FXJET_FINISH)) {
    // Taken from its controller or its nozzle gone: no new points, and out
    // below two points, so a removed jet gets back to its pool.
    dropCarrier();
    agePoints(dt);
    prunePoints();
    if (points_.size() < 2) MarkDiscarded();
    return;
  }
  if (particleTemplateName_.empty())
    ribbonStep(dt);
  else
    particleStep(dt);
}

const std::vector<FXJetClass::Corner>& FXJetClass::BuildRibbon(const D3DXMATRIX& toView) {
  std::vector<RibbonRecord>& records = records_;
  std::vector<D3DXVECTOR3>& positions = ribbonPoints_;
  records.clear();
  positions.clear();
  for (auto point = points_.rbegin(); point != points_.rend(); ++point) {  // newest first
    RibbonRecord record{};
    D3DXVECTOR3 position = point->position;
    record.colour = point->colour;
    if (point->timeLeft <= 0) {
      // The trail's end: where the life ran out, between this expired point
      // and its younger neighbour, black.
      if (point == points_.rbegin()) break;
      const Point& younger = *(point - 1);
      const float share = younger.timeLeft / (younger.timeLeft - point->timeLeft);
      position = younger.position + (point->position - younger.position) * share;
      record.colour = ScaleColor(colour_, 0);
    }
    positions.push_back(position);
    records.push_back(record);
    if (point->timeLeft <= 0) break;
  }
  // One batch for the trail gives each point as a transform of its own would.
  D3DXVec3TransformCoordArray(positions.data(), sizeof(D3DXVECTOR3), positions.data(), sizeof(D3DXVECTOR3), &toView,
                              static_cast<uint32_t>(positions.size()));
  for (size_t i = 0; i < records.size(); ++i) records[i].position = positions[i];
  // Records closer than 10 to the last one kept are dropped, so no segment is
  // shorter than 10. Measured to the last kept record, not to the next one: a
  // trail sampled densely (a fast frame rate, a slow ship) is thinned out
  // instead of losing every record. The trail's end is kept in place of the
  // last record kept after the head, so the trail keeps its length and one
  // shorter than 10 still draws. Kept records move down in place.
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (kept > 0) {
      const D3DXVECTOR3 step = records[i].position - records[kept - 1].position;
      const float length = D3DXVec3Length(&step);
      if (length < 10) {
        if (i + 1 < records.size() || length < 0.001f) continue;
        if (kept > 1) --kept;
      }
    }
    records[kept++] = records[i];
  }
  // Directions to the next record; the last takes its neighbour's.
  for (size_t i = 0; i + 1 < kept; ++i) records[i].direction = records[i + 1].position - records[i].position;
  if (kept >= 2) records[kept - 1].direction = records[kept - 2].direction;
  for (size_t i = kept; i-- > 1;) records[i].direction = (records[i].direction + records[i - 1].direction) * 0.5f;
  size_t sided = 0;
  const D3DXVECTOR3 into(0, 0, -1);
  for (size_t i = 0; i < kept; ++i) {
    RibbonRecord record = records[i];
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &into, &record.direction);
    if (D3DXVec3Length(&side) < 0.001f) continue;
    D3DXVec3Normalize(&record.side, &side);
    if (sided > 0 && D3DXVec3Dot(&record.side, &records[sided - 1].side) < 0) record.side = -record.side;
    records[sided++] = record;
  }
  std::vector<Corner>& corners = corners_;
  corners.clear();
  for (size_t i = 0; i + 1 < sided && corners.size() / 4 < kQuads; ++i) {
    const RibbonRecord& a = records[i];
    const RibbonRecord& b = records[i + 1];
    corners.push_back({a.position - a.side * thickness_, a.colour});
    corners.push_back({b.position - b.side * thickness_, b.colour});
    corners.push_back({b.position + b.side * thickness_, b.colour});
    corners.push_back({a.position + a.side * thickness_, a.colour});
  }
  return corners;
}

void FXJetClass::RenderSelf() {
  if (_Is(FXJET_FINISH) && points_.size() < 2 && !carrier_) {
    MarkDiscarded();
    return;
  }
  if (points_.size() < 2 || !gD3DDevice) return;
  if (!holdsRibbonObject_) {
    if (!gRibbonObject) gRibbonObject = makeRibbonObject();
    holdsRibbonObject_ = true;
    ++gRibbonObjectUsers;
  }
  TRenderObject* ro = gRibbonObject;
  ROMaterialClass* subset = ro->GetMaterial(0);
  subset->SetTexture(0, texture_);
  subset->SetPrimitiveCount(0);
  D3DXMATRIX view, world, projection;
  gD3DDevice->GetTransform(D3DTS_VIEW, &view);
  gD3DDevice->GetTransform(D3DTS_WORLD, &world);
  gD3DDevice->GetTransform(D3DTS_PROJECTION, &projection);
  // The ribbon is built in view space scaled as the projection scales x and
  // y, so its width is the same on screen whatever the field of view.
  D3DXMATRIX scale = projection;
  scale._41 = scale._42 = scale._43 = 0;
  scale._34 = 0;
  scale._44 = 1;
  D3DXMATRIX toView = WorldMatrix() * view * scale;
  D3DXMATRIX unscaled = projection;
  unscaled._11 = 1;
  unscaled._22 = 1;
  gD3DDevice->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  gD3DDevice->SetTransform(D3DTS_VIEW, &IdentityMatrix);
  gD3DDevice->SetTransform(D3DTS_PROJECTION, &unscaled);
  const std::vector<Corner>& corners = BuildRibbon(toView);
  void* data = nullptr;
  if (!corners.empty() &&
      SUCCEEDED(ro->LockVertices(data, 0, static_cast<uint32_t>(corners.size()), D3DLOCK_DISCARD)) && data) {
    auto* vertices = static_cast<TColorTexVertex*>(data);
    for (size_t i = 0; i < corners.size(); ++i) {
      vertices[i].x = corners[i].position.x;
      vertices[i].y = corners[i].position.y;
      vertices[i].z = corners[i].position.z;
      vertices[i].diffuse = corners[i].colour;
    }
    ro->UnlockVertices();
    subset->SetPrimitiveCount(static_cast<uint32_t>(corners.size() / 4 * 2));
  }
  SetRenderStates();
  if (subset->GetPrimitiveCount() > 0 && _Is(BRU_VISIBLE)) ro->Render();
  subset->SetPrimitiveCount(0);
  gD3DDevice->SetTransform(D3DTS_WORLD, &world);
  gD3DDevice->SetTransform(D3DTS_VIEW, &view);
  gD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
}
