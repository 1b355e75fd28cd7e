/*
 * Counts the particles that fall due in the steps of one render frame and lays them out when the
 * next frame begins. SetFromDescStruct gets the carrier and notes its place and the frame; _Tick
 * then raises due_ as the timer runs out and calls layDue, which spreads the particles over the
 * carrier's way through emit. The carrier is either made here or borrowed, and ownCarrier_ decides
 * how dropCarrier parts with it. Stopping only sets a flag, and _Tick does the real discarding.
 */
#include "fx/FX_Smoke.h"

#include <exception>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "models/CM_DynamicPosition.h"
#include "platform/PL_Random.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"

namespace {

float randomBetween(float low, float high) {
  return low + static_cast<float>(EffectRandom()) * (high - low);
}

// Gives 0 without a counter, which can't be told from a real frame 0; _Tick therefore checks the
// counter itself.
uint64_t renderFrame() {
  return gRenderFrameCounter ? gRenderFrameCounter->GetFrame() : 0;
}

// More would be a pause's or a stall's backlog, not a trail.
constexpr int32_t kMaxDue = 16;

}  // namespace

void FXSmokeClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  SetSortOrder(2.01f + static_cast<float>(EffectRandom()) * 0.99f);
  _Set(BRU_BLEND);
  carrier_ = nullptr;
  ownCarrier_ = false;
  timer_ = interval_ = 0;
  stopping_ = false;
  hadParticles_ = false;
  due_ = 0;
  frame_ = 0;
  from_ = D3DXVECTOR3(0, 0, 0);
}

// With release false the carrier is already going away and only the pointer is cleared. The
// pointer is cleared before the release or unlinking, so a message sent back meanwhile finds no
// carrier and can't enter here twice.
void FXSmokeClass::dropCarrier(bool release) {
  if (!carrier_) return;
  TEngineObject* position = carrier_->GetSelf();
  carrier_ = nullptr;
  if (!release) return;
  // A position made for this smoke goes with it (it drops its link itself);
  // a spawner's one is only let go.
  if (!ownCarrier_)
    UnlinkSubscriber(position);
  else if (!position->IsReleased())
    position->Release();
}

void FXSmokeClass::Free() {
  try {
    // An exception from the carrier is reported and goes no further, so the base class is still
    // freed.
    dropCarrier(true);
  } catch (const std::exception&) {
    ReportError("FXSmokeClass.Free AV", "mhl");
  }
  FXBaseClass::Free();
}

void FXSmokeClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // A sender that no longer exists must not be unlinked or released; one whose target is gone
  // still exists, so it is let go properly.
  if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_TARGET_IS_GONE) && carrier_ && sender &&
      sender->GetSelf() == carrier_->GetSelf())
    dropCarrier(msg == EM_TARGET_IS_GONE);
  FXBaseClass::Message(sender, msg, param);
}

FXSmokeClass* FXSmokeClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string context = "FXSmokeClass.CreateFromLua: " + id + ": ";
  auto number = [&](const char* key) { return zks2f(FXLuaText("fx", id, key), context + key); };
  vmax_ = number("vmax");
  vmin_ = number("vmin");
  maxSize_ = number("MaxSize");
  minSize_ = number("MinSize");
  maxLifeTime_ = number("MaxLifeTime");
  minLifeTime_ = number("MinLifeTime");
  particleId_ = FXLuaText("fx", id, "particleID");
  colour_ = static_cast<D3DCOLOR>(zks2i("$" + FXLuaText("fx", id, "color"), context + "color"));
  // The second colour is optional and falls back to the first, which gives one colour throughout.
  const std::string second = FXLuaText("fx", id, "color2");
  colour2_ = second.empty() ? colour_ : static_cast<D3DCOLOR>(zks2i("$" + second, context + "color2"));
  friction_ = number("friction");
  // Seconds between particles: a frequency of 20 gives 0.05. The value has to be positive, as it
  // is the divisor.
  interval_ = 1.0f / FXPositiveNumber(FXLuaText("fx", id, "frequency"), context + "frequency");
  return this;
}

TBaseRenderUnit* FXSmokeClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXSmokeClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->material_ = material_;
  copy->vmin_ = vmin_, copy->vmax_ = vmax_;
  copy->maxLifeTime_ = maxLifeTime_, copy->minLifeTime_ = minLifeTime_;
  copy->maxSize_ = maxSize_, copy->minSize_ = minSize_;
  copy->friction_ = friction_;
  copy->particleId_ = particleId_;
  copy->particleTemplate_ = particleTemplate_;
  copy->colour_ = colour_, copy->colour2_ = colour2_;
  copy->timer_ = timer_, copy->interval_ = interval_;
  return copy;
}

void FXSmokeClass::SetFromDescStruct(const FXDescrStruct* given) {
  if (!given) return;
  // Worked on as a copy, since the position and the sound's carrier are filled in below for
  // SpawnSounds.
  FXDescrStruct desc = *given;
  if (desc.SmokeTargetBRU) {
    carrier_ = DynamicPositionClass::Init(this, desc.SmokeTargetBRU, desc.SmokeTargetHelper);
    ownCarrier_ = true;
    follow();
  } else {
    if (!desc.SmokeCarrier) {
      ReportError("FXSmokeClass.SetFromDescStruct: FCarrier=nil: invalid params", "mhl");
      return;
    }
    carrier_ = desc.SmokeCarrier;
    ownCarrier_ = false;
    LinkSubscriber(carrier_);
  }
  D3DXVECTOR3 position(0, 0, 0);
  if (carrier_) carrier_->GetPosition(position);
  desc.SmokePosition = position;
  // The first batch is laid from here. Left at the zero Setup gave it, the trail would begin with
  // a streak from the world's origin.
  from_ = position;
  frame_ = renderFrame();
  TBaseRenderUnit::SetPosition(position);
  // A cached template that has become undefined is looked up again by its id.
  if (!particleTemplate_ || particleTemplate_->_Is(BRU_UNDEFINED)) particleTemplate_ = FindFXTemplate(particleId_);
  desc.SoundCarrier = carrier_;
  if (gEngine) SpawnSounds(gEngine, &desc);
  if (gUpdaterManager) gUpdaterManager->Register(this);
}

void FXSmokeClass::_Tick(float dt) {
  if (CoreIsPaused() || _Is(BRU_DISCARDED)) return;
  // Without a frame count every step is a frame of its own.
  const bool framed = gRenderFrameCounter != nullptr;
  // Has to come before the counting: due_ still holds the previous frame's particles here, and
  // this step's own belongs to the next batch.
  if (framed && renderFrame() != frame_) layDue();
  // dt is in milliseconds, the timer in seconds.
  timer_ -= dt * 0.001f;
  if (timer_ <= 0) {
    // At most one particle per step, with the timer restarting from a full interval. At an
    // interval of 0.05 and steps of 16 ms, one falls due every fourth step.
    if (!stopping_ && due_ < kMaxDue) ++due_;
    timer_ = interval_;
  }
  if (!framed) layDue();
  bool anyChild = false;
  if (const std::vector<TBaseRenderUnit*>* children = ChildsBRU())
    for (TBaseRenderUnit* child : *children) {
      if (!child) continue;
      // Particles are all of the one class; the cast is left for anything else.
      if (typeid(*child) != typeid(FXParticleClass) && !dynamic_cast<FXParticleClass*>(child)) {
        ReportError("FXSmokeClass._Tick: bru.ClassType<>FXParticleClass", "mhl");
        return;
      }
      anyChild = true;  // the frame's clean-up empties the slots
    }
  // A stopped trail goes with its last particle; one stopped before it ever
  // emitted goes at once.
  if (stopping_ && !anyChild) FXBaseClass::MarkDiscarded();
}

// The previous frame's particles, evenly from where the carrier was then
// towards where it is now.
void FXSmokeClass::layDue() {
  frame_ = renderFrame();
  // The count is cleared before the early returns, so particles due without a carrier or after a
  // stop are dropped, not saved up.
  const int32_t count = due_;
  due_ = 0;
  if (!carrier_) return;
  D3DXVECTOR3 to;
  carrier_->GetPosition(to);
  const D3DXVECTOR3 from = from_;
  from_ = to;
  if (stopping_) return;
  for (int32_t i = 0; i < count; ++i) {
    D3DXVECTOR3 direction;
    RandomUnitVector(direction, EffectRandom);
    // Four particles sit at 0, 1/4, 1/2 and 3/4 of the way. The end point is left to the next
    // batch, which starts there, so no spot gets two. A count of zero never reaches the division.
    emit(direction, from + (to - from) * (static_cast<float>(i) / static_cast<float>(count)));
  }
}

void FXSmokeClass::emit(const D3DXVECTOR3& direction, const D3DXVECTOR3& where) {
  if (!particleTemplate_) {
    ReportError("FXSmokeClass.AddParticle: ParticleTemplate=nil", "mhl");
    return;
  }
  if (!carrier_) return;
  FXDescrStruct desc{};
  desc.ParticlePosition = where;
  TBaseRenderUnit::SetPosition(D3DXVECTOR3(0, 0, 0));  // the children's positions are world positions
  auto* particle = dynamic_cast<FXParticleClass*>(SpawnEffect(particleTemplate_, &desc));
  if (!particle) return;
  hadParticles_ = true;
  particle->SetMaterialType(material_);
  // The direction has unit length, so the random factor is the particle's speed.
  particle->SetVelocity(direction * randomBetween(vmin_, vmax_));
  particle->SetColors(colour_, colour2_);
  particle->SetLifeTime(randomBetween(minLifeTime_, maxLifeTime_));
  particle->SetSize(randomBetween(minSize_, maxSize_));
  particle->SetFriction(friction_);
}

// Does nothing without a parent or directly under the engine or a root unit. Under another parent
// it takes the carrier's position and works out the matrix from the parent's.
void FXSmokeClass::follow() {
  TBaseRenderUnit* parent = Parent();
  if (!carrier_ || !parent || parent == gEngine || parent->_Is(BRU_ROOT)) return;
  D3DXVECTOR3 position;
  carrier_->GetPosition(position);
  TBaseRenderUnit::SetPosition(position);
  SmartTransform(&parent->WorldMatrix());
}

void FXSmokeClass::RenderSelf() {
  // Before SetTransform, so that the world matrix handed to the device is up to date.
  follow();
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  SetRenderStates();
}
