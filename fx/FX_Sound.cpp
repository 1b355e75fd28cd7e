/*
 * Ties a 3D sound to a moving thing in the scene. The template registers the sound file once and
 * its copies share the id; SetFromDescStruct links a copy to a carrier or a target unit and starts
 * playback, and each SmartTransform passes position and velocity on to the controller. A looping
 * sound ends when it is told to or when what it follows goes; a one-shot plays on until its
 * controller ends. Message brings these endings in, and DiscardBRU cuts the links.
 */
#include "fx/FX_Sound.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "fx/FX_Lua.h"
#include "models/CM_DynamicPosition.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_Vectors.h"
#include "platform/PL_Random.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "sound/SE_Interface.h"

namespace {

int64_t gLiveSounds = 0;

bool soundOn() {
  return gSoundEngine && gSoundEngine->IsEnabled();
}

// Missing or malformed text gives the fallback, so a maxrange of "abc" becomes 1000.
int32_t wholeNumber(const std::string& text, int32_t fallback) {
  int32_t value = 0;
  return TryTextToInt(text, value) ? value : fallback;
}

}  // namespace

int64_t FXSoundClass::LiveSoundCount() {
  return gLiveSounds;
}

FXSoundClass* FXSoundClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  soundName_ = FXLuaText("fx", id, "name");
  loop_ = wholeNumber(FXLuaText("fx", id, "loop"), 0) == 1;
  // Needs loop_, so that is read first. Without a sound engine the id is -1.
  soundId_ = gSoundEngine ? gSoundEngine->Add(SC_SPACE, gDataPath + soundName_, 0, 0, "", loop_) : -1;
  priority_ = wholeNumber(FXLuaText("fx", id, "priority"), 1);
  minRange_ = wholeNumber(FXLuaText("fx", id, "minrange"), 100);
  maxRange_ = wholeNumber(FXLuaText("fx", id, "maxrange"), 1000);
  return this;
}

TBaseRenderUnit* FXSoundClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  // With sound off no copy is made at all, so callers must be ready for null.
  if (!soundOn()) return nullptr;
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  if (auto* copy = dynamic_cast<FXSoundClass*>(copyUnit)) {
    copy->soundName_ = soundName_;
    copy->soundId_ = soundId_;
    copy->minRange_ = minRange_;
    copy->maxRange_ = maxRange_;
    copy->priority_ = priority_;
    copy->loop_ = loop_;
  }
  return copyUnit;
}

void FXSoundClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  // Raises the count unconditionally, while counted_ lets DiscardBRU lower it once. Setup must
  // therefore run once in a unit's life.
  ++gLiveSounds;
  counted_ = true;
  SetSortOrder(1.01f + static_cast<float>(EffectRandom()) * 0.99f);
  _Set(BRU_EFFECT);
  target_ = nullptr;
  soundName_.clear();
  carrier_ = nullptr;
  controller_ = nullptr;
}

void FXSoundClass::dropCarrier() {
  if (!carrier_) return;
  IDynamicTargetPosition* carrier = carrier_;
  // Cleared before unlinking, so a message arriving meanwhile no longer matches the carrier.
  carrier_ = nullptr;
  UnlinkSubscriber(carrier);
}

bool FXSoundClass::DiscardBRU() {
  dropCarrier();
  if (target_) UnlinkSubscriber(target_);
  target_ = nullptr;
  controller_ = nullptr;
  // A second call finds counted_ false and leaves the count alone.
  if (counted_) --gLiveSounds;
  counted_ = false;
  return FXBaseClass::DiscardBRU();
}

// Being told to stop ends a looping sound only; a one-shot is left to play out.
void FXSoundClass::MarkDiscarded() {
  if (loop_) discardSelf();
}

void FXSoundClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (sender) {
    TEngineObject* self = sender->GetSelf();
    const bool fromCarrier = carrier_ && self == carrier_->GetSelf();
    const bool fromTarget = target_ && self == target_;
    const bool fromController = controller_ && self == controller_->GetSelf();
    // These senders are already going, so their pointers are just cleared, without unlinking.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
      if (fromTarget) target_ = nullptr;
      if (fromCarrier) carrier_ = nullptr;
      if (fromController) {
        controller_ = nullptr;
        // The 3D instance has ended: a one-shot sound has nothing left to do.
        if (!loop_) discardSelf();
      }
      MarkDiscarded();
    } else if (msg == 2) {
      MarkDiscarded();
    } else if (msg == EM_TARGET_IS_GONE) {
      // Here the carrier itself still exists and only its target has gone, so the link is undone
      // properly.
      if (fromCarrier) dropCarrier();
      MarkDiscarded();
    }
  }
  FXBaseClass::Message(sender, msg, param);
}

void FXSoundClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  // A carrier takes precedence, and the target unit is then ignored. Linking is what lets Message
  // hear when either goes.
  if (desc->SoundCarrier) {
    carrier_ = desc->SoundCarrier;
    LinkSubscriber(carrier_);
  } else {
    target_ = desc->SoundTargetBRU;
    if (target_) LinkSubscriber(target_);
  }
  controller_ =
      gSoundEngine ? gSoundEngine->Play3DSound(SC_SPACE, soundId_, minRange_, maxRange_, priority_, this) : nullptr;
  // A one-shot sound that did not start has nothing to play.
  if (!controller_ && !loop_) discardSelf();
  TBaseRenderUnit* parent = Parent();
  const std::string ownName = GetTemplate() ? GetTemplate()->Name() : Name();
  // The part made from this object tells copies of one template apart.
  SetName((parent ? parent->Name() : std::string()) + "." + ownName + "_" + ObjToHex(this));
}

// Keeps the direction and squeezes the speed with an arc tangent, so it levels off near 800
// however fast the unit flies: 30 gives about 51, 300 about 400. Zero is handled first, as the
// direction is found by dividing by the speed.
D3DXVECTOR3 FXSoundClass::SoundVelocity(const D3DXVECTOR3& velocity) {
  const float speed = D3DXVec3Length(&velocity);
  if (speed == 0) return D3DXVECTOR3(0, 0, 0);
  return velocity / speed * (std::atan(speed / 300.0f) * 800.0f / 3.14f * 2.0f * 1.0f);
}

void FXSoundClass::UpdateSoundPosition() {
  if (!soundOn()) return;
  const bool discarded = _Is(BRU_DISCARDED);
  if (carrier_) {
    D3DXVECTOR3 position, velocity;
    carrier_->GetPosition(position);
    carrier_->GetVelocity(velocity);
    // A carrier's velocity is passed on as it is; SoundVelocity is applied only to a target
    // unit's.
    if (!discarded && controller_) controller_->SetPosAndVelocity(position, velocity);
    return;
  }
  if (!target_) return;
  IRenderUnitPhysics* bpu = nullptr;
  D3DXVECTOR3 velocity(0, 0, 0);
  // A target without physics counts as standing still.
  if (target_->GetBPU(bpu) && bpu) {
    if (IPhObjInfo* physics = UnitPhysicsInfo(target_)) {
      IPhVector* vector = nullptr;
      physics->GetVelocityVector(vector);
      if (vector) vector->GetValue(velocity);
    }
  }
  velocity = SoundVelocity(velocity);
  if (!discarded && controller_) {
    D3DXVECTOR3 position;
    // The place is the sound unit's own, while the velocity comes from the target.
    TBaseRenderUnit::GetPosition(position);
    controller_->SetPosAndVelocity(position, velocity);
  }
}

void FXSoundClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  // The sound follows the transform pass, as SceneTick moves nothing.
  UpdateSoundPosition();
  FXBaseClass::SmartTransform(parentMatrix);
}

void FXSoundClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  SetRenderStates();
}

void FXSoundClass::SceneTick(float) {
  // No sound work here; the tick is only counted.
  IPerfomanceCounter* counter = nullptr;
  if (gDebugOps) gDebugOps->GetSoundsPC(counter);
  int64_t started = 0;
  if (counter) {
    counter->Start(started);
    counter->Stop(started);
  }
}
