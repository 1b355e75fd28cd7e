/*
 * Emits a set number of particles at once and then keeps the burst at a moving position, its
 * carrier, until no particle is left. A template is filled from the Lua tables and copied, and a
 * set-up call then picks the carrier and runs start(), which places the burst, emits and starts
 * the sounds. From there SceneTick moves the burst after its carrier and discards it once its
 * child list holds nothing. The carrier is either made for this burst or borrowed from the
 * spawner, and ownCarrier_ decides whether dropCarrier releases it or only unlinks from it.
 */
#include "fx/FX_Burst.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/Conversions.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "models/CM_DynamicPosition.h"
#include "platform/PL_Random.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"

namespace {

// Maps a draw of 0 to low and a draw of 1 to high: for 2 and 6, a draw of 0.25 gives 2 + 0.25 * 4
// = 3.
float randomBetween(float low, float high) {
  return low + static_cast<float>(EffectRandom()) * (high - low);
}

}  // namespace

void FXBurstClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  // A draw between 0 and 1 gives an order between 1.01 and 2, so bursts at the same place rarely
  // share one.
  SetSortOrder(1.01f + static_cast<float>(EffectRandom()) * 0.99f);
  _Set(BRU_BLEND);
  carrier_ = nullptr;
  ownCarrier_ = false;
  notAttached_ = false;
  emitted_ = false;
  ownHelper_ = nullptr;
  ownHelperHandle_ = 0;
}

// The field is cleared before the position is released or unlinked, so a message sent back during
// that call finds no carrier to match. A second call does nothing.
void FXBurstClass::dropCarrier() {
  if (!carrier_) return;
  TEngineObject* position = carrier_->GetSelf();
  carrier_ = nullptr;
  // A position made for this burst goes with it (it drops its link itself);
  // a spawner's one is only let go.
  if (!ownCarrier_)
    UnlinkSubscriber(position);
  else if (!position->IsReleased())
    position->Release();
}

void FXBurstClass::Free() {
  // The carrier goes while this unit is still whole. An exception here is reported and swallowed,
  // so the base Free still runs.
  try {
    dropCarrier();
  } catch (const std::exception&) {
    ReportError("FXBurstClass.Free AV", "mhl");
  }
  FXBaseClass::Free();
}

// A carrier that ends first is forgotten here, before the base sees the message. After that
// follow() returns early and the burst finishes where it last stood.
void FXBurstClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && carrier_ && sender && sender->GetSelf() == carrier_->GetSelf())
    carrier_ = nullptr;
  FXBaseClass::Message(sender, msg, param);
}

FXBurstClass* FXBurstClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string context = "FXBurstClass.CreateFromLua: " + id + ": ";
  // Binds the id and the error context, so a bad number is reported with the entry and key it came
  // from.
  auto number = [&](const char* key) { return zks2f(FXLuaText("fx", id, key), context + key); };
  const std::string count = FXLuaText("fx", id, "numParticles");
  int32_t particles = 0;
  if (!TryTextToInt(count, particles)) ReportError("'" + count + "' is not a valid integer value", "mhl");
  // A burst makes its particles at once, each a unit of its own: millions froze the game.
  if (particles > kMaxParticles) {
    ReportError(context + "numParticles: " + count + " particles are more than a burst makes (" +
                    IntToText(kMaxParticles) + "); it makes " + IntToText(kMaxParticles),
                "");
    // The cap only cuts from above: 25000 becomes 10000. Zero or a negative count passes through,
    // and emit() then makes no particle.
    particles = kMaxParticles;
  }
  particleCount_ = particles;
  vmax_ = number("vmax");
  vmin_ = number("vmin");
  maxSize_ = number("MaxSize");
  minSize_ = number("MinSize");
  maxLifeTime_ = number("MaxLifeTime");
  minLifeTime_ = number("MinLifeTime");
  particleId_ = FXLuaText("fx", id, "particleID");
  // The colour is written in the table as bare hexadecimal digits, and the leading $ makes the
  // conversion read them so.
  colour_ = static_cast<D3DCOLOR>(zks2i("$" + FXLuaText("fx", id, "color"), context + "color"));
  const std::string second = FXLuaText("fx", id, "color2");
  // Without a second colour both are equal, so the particles get the same colour twice.
  colour2_ = second.empty() ? colour_ : static_cast<D3DCOLOR>(zks2i("$" + second, context + "color2"));
  friction_ = number("friction");
  notAttached_ = FXLuaText("fx", id, "notattached") == "1";
  return this;
}

TBaseRenderUnit* FXBurstClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXBurstClass*>(copyUnit);
  if (!copy) return copyUnit;
  // The particle template is looked up when a copy is made, not when the entry is read, so the two
  // entries may load in either order. The result is kept for later copies and looked up again once
  // the kept one is marked undefined.
  if (!particleTemplate_ || particleTemplate_->_Is(BRU_UNDEFINED)) particleTemplate_ = FindFXTemplate(particleId_);
  copy->particleCount_ = particleCount_;
  copy->vmin_ = vmin_, copy->vmax_ = vmax_;
  copy->maxLifeTime_ = maxLifeTime_, copy->minLifeTime_ = minLifeTime_;
  copy->maxSize_ = maxSize_, copy->minSize_ = minSize_;
  copy->friction_ = friction_;
  copy->particleId_ = particleId_;
  copy->particleTemplate_ = particleTemplate_;
  copy->colour_ = colour_, copy->colour2_ = colour2_;
  copy->notAttached_ = notAttached_;
  return copy;
}

// The handle is resolved and compared before the pointer is given out, so a helper that was
// destroyed together with its parent yields nil and the old pointer is not followed.
TBaseRenderUnit* FXBurstClass::OwnHelper() const {
  if (!ownHelper_ || TEngineObject::FromHandle(ownHelperHandle_) != ownHelper_) return nullptr;
  return ownHelper_;
}

void FXBurstClass::SetOwnHelper(TBaseRenderUnit* helper) {
  ownHelper_ = helper;
  ownHelperHandle_ = helper ? helper->Handle() : 0;
}

// Attached bursts prefer the target unit over the initiator's position. In the low-effects mode
// nothing is set up, so the burst has no children and its first tick discards it.
void FXBurstClass::SetFromDescStruct(const FXDescrStruct* given) {
  if (!given || FXPoorMode()) return;
  // Worked on as a copy, because start() writes the position and the sound carrier into it and the
  // caller's structure is const.
  FXDescrStruct desc = *given;
  if (!notAttached_) {
    if (desc.BurstTargetBRU) {
      carrier_ = DynamicPositionClass::Init(this, desc.BurstTargetBRU, desc.BurstTargetHelper);
      ownCarrier_ = true;
      follow();
    } else {
      if (!desc.BurstInitiator) {
        ReportError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 1", "mhl");
        return;
      }
      // Only the answer counts: a position that no longer has a unit cannot carry a burst.
      TBaseRenderUnit* unit = nullptr;
      if (!desc.BurstInitiator->GetTargetBRU(unit)) {
        ReportError("FXBurstClass.SetFromDescStruct: not FInitiator.GetObject(bru)", "mhl");
        return;
      }
      carrier_ = desc.BurstInitiator;
      ownCarrier_ = false;
      // A borrowed carrier belongs to the spawner, so the burst subscribes to hear of its end.
      // dropCarrier undoes this link.
      LinkSubscriber(carrier_);
    }
  } else {
    // The world point is read once, from the named helper, the unit's origin or the initiator, so
    // later movement of that unit does not shift the burst.
    D3DXVECTOR3 where(0, 0, 0);
    if (desc.BurstTargetBRU) {
      D3DXMATRIX world = desc.BurstTargetBRU->WorldMatrix();
      if (!desc.BurstTargetHelper.empty())
        desc.BurstTargetBRU->GetWHelper(desc.BurstTargetHelper, where);
      else
        where = D3DXVECTOR3(world._41, world._42, world._43);
    } else if (desc.BurstInitiator) {
      desc.BurstInitiator->GetPosition(where);
    } else {
      ReportError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 2", "mhl");
      return;
    }
    TBaseRenderUnit* root = gEngine ? static_cast<TBaseRenderUnit*>(gEngine) : GetRoot();
    TBaseRenderUnit* helper = root ? root->AddHelper("!attached", where) : nullptr;
    // Remembered so that SceneTick can discard the helper with the burst; nothing else here
    // removes it.
    SetOwnHelper(helper);
    carrier_ = DynamicPositionClass::Init(this, helper);
    ownCarrier_ = true;
  }
  start(desc);
}

void FXBurstClass::SetFromDescStruct(IFXConfigBase* config) {
  if (!config || FXPoorMode()) return;
  auto* initiator = dynamic_cast<IFXInitiator*>(config);
  carrier_ = initiator ? initiator->GetInitiatorPosition() : nullptr;
  // The configuration makes the position for its owner, which is this burst, so the burst must
  // release it.
  ownCarrier_ = true;
  if (!carrier_) {
    ReportError("FXBurstClass.SetFromDescStruct: _fConfig.QueryInterface(IID_IFXInitiator, FInitiator)", "mhl");
    return;
  }
  follow();
  FXDescrStruct desc{};
  start(desc);
}

// The burst is moved to its carrier before emit(), so the particles are made with it already in
// place. The sounds come last and get the same carrier to follow.
void FXBurstClass::start(FXDescrStruct& desc) {
  D3DXVECTOR3 position(0, 0, 0);
  if (carrier_) carrier_->GetPosition(position);
  desc.BurstPosition = position;
  follow();
  emit();
  emitted_ = true;
  desc.SoundCarrier = carrier_;
  if (gEngine) SpawnSounds(gEngine, &desc);
}

void FXBurstClass::emit() {
  if (particleCount_ > 0 && !particleTemplate_) {
    ReportError("FXBurstClass.AddParticle: ParticleTemplate=nil", "mhl");
    return;
  }
  for (int32_t i = 0; i < particleCount_; ++i) {
    auto* particle = dynamic_cast<FXParticleClass*>(SpawnEffect(particleTemplate_, nullptr));
    // A template of another class still spawns its unit, but that unit gets none of the settings
    // below.
    if (!particle) continue;
    D3DXVECTOR3 direction;
    RandomUnitVector(direction, EffectRandom);
    // The direction has length one, so the random factor alone is the speed: with limits 10 and
    // 30, a draw of 0.5 gives 20.
    particle->SetVelocity(direction * randomBetween(vmin_, vmax_));
    particle->SetPosition(D3DXVECTOR3(0, 0, 0));
    particle->SetColors(colour_, colour2_);
    particle->SetLifeTime(randomBetween(minLifeTime_, maxLifeTime_));
    particle->SetSize(randomBetween(minSize_, maxSize_));
    particle->SetFriction(friction_);
  }
}

void FXBurstClass::follow() {
  if (!carrier_) return;
  D3DXVECTOR3 position;
  carrier_->GetPosition(position);
  TBaseRenderUnit* parent = Parent();
  // Directly under the root the carrier's world position can be set as it is.
  if (!parent || parent == gEngine || parent->_Is(BRU_ROOT)) {
    SetWorldPosition(position);
  } else {
    TBaseRenderUnit::SetPosition(position);
    SmartTransform(&parent->WorldMatrix());
  }
}

void FXBurstClass::SceneTick(float dt) {
  int64_t started = 0;
  // Stays nil when there are no debug operations, and both the start and the stop of the timing
  // are then skipped.
  IPerfomanceCounter* counter = nullptr;
  if (gDebugOps) gDebugOps->GetBurstPC(counter);
  if (counter) counter->Start(started);
  // Ends in the tick after its last particle went; one that emitted nothing
  // (no particles, or the low-effects mode) goes at its first tick. The
  // frame's clean-up empties the slots of particles gone.
  const std::vector<TBaseRenderUnit*>* children = ChildsBRU();
  // The list may keep empty slots for particles already gone, so its size alone does not show
  // whether any is left.
  const bool anyChild = children && std::any_of(children->begin(), children->end(),
                                                [](TBaseRenderUnit* child) { return child != nullptr; });
  if (!anyChild) {
    MarkDiscarded();
    if (TBaseRenderUnit* helper = OwnHelper()) helper->MarkDiscarded();
    SetOwnHelper(nullptr);
  }
  follow();
  if (counter) counter->Stop(started);
}

void FXBurstClass::RenderSelf() {
  // The carrier may have moved since the last tick, so the place is taken again just before
  // drawing.
  follow();
  SetRenderStates();
}
