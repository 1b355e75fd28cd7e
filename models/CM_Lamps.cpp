/*
 * Drives a light sprite from a phase that advances with time. Tick turns the phase into an
 * intensity by the current mode, SetIntensity turns intensity and lamp colour into the sprite's
 * colour, and RenderInList draws the sprite. The lamp keeps its own colour, size and intensity, so
 * the setters also work before CreateSprite has bound a sprite; they just reach nothing on screen.
 * The sprite belongs to the effects and may vanish at any time, so the code reaches it through
 * sprite(), which checks its handle before use.
 */
#include "models/CM_Lamps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/HandleDrops.h"
#include "core/Logs.h"
#include "models/CM_DynamicPosition.h"
#include "platform/PL_Random.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_TextureManager.h"

namespace {

// The sprite's colour at an intensity: red, green and blue scaled and
// truncated like ScaleColor, but a lamp brighter than 1 saturates each
// channel instead of wrapping it; alpha 255.
D3DCOLOR spriteColour(D3DCOLOR colour, float intensity) {
  // std::clamp lets NaN through, and converting NaN to an integer is undefined, so NaN counts as
  // dark.
  if (std::isnan(intensity)) intensity = 0.0f;
  auto channel = [&](int shift) {
    // A channel of 0x80 (128) at intensity 1.5 gives 192; 0xFF at 2.0 gives 510 and is held at
    // 255, so it can't spill into the next channel.
    const float value = std::clamp(static_cast<float>((colour >> shift) & 0xFF) * intensity, 0.0f, 255.0f);
    return static_cast<uint32_t>(value) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// Setup adds one and Free takes one away, so the count holds only if each lamp passes through both
// once.
int64_t gLiveLamps = 0;

// The sprite template, looked up once for all lamps and again only when the
// effects have reloaded their templates since.
TBaseRenderUnit* gSpriteTemplate = nullptr;
uint32_t gSpriteTemplateHandle = 0;

TBaseRenderUnit* spriteTemplate() {
  // The pointer alone can't show that the template was reloaded; its handle must still lead to the
  // same object. A failed search leaves null here, so the next call searches again.
  if (gSpriteTemplate && TEngineObject::FromHandle(gSpriteTemplateHandle) == gSpriteTemplate) return gSpriteTemplate;
  gSpriteTemplate = TBaseRenderUnit::FindFXTemplate(kLampSpriteTemplate);
  gSpriteTemplateHandle = gSpriteTemplate ? gSpriteTemplate->Handle() : 0;
  return gSpriteTemplate;
}

}  // namespace

int64_t TLampClass::LiveLampCount() {
  return gLiveLamps;
}

void TLampClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  phase_ = 0.0f;
  frequency_ = 1.0f;
  intensity_ = 1.0f;
  colour_ = 0x00FFFFFF;
  size_ = 10.0f;
  baseIntensity_ = 1.0f;
  flickerAmplitude_ = 0.5f;
  lightRange_ = 0.0f;
  _Set(BRU_BLEND | LAMP_SINUS | BRU_LAMP | BRU_VISIBLE);
  SetName("Lamp");
  RegisterTicked();
  ++gLiveLamps;
}

void TLampClass::Free() {
  --gLiveLamps;
  if (followPosition_ && !followPosition_->IsReleased()) followPosition_->Release();
  followPosition_ = nullptr;
  TBaseRenderUnit::Free();
}

void TLampClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // GetSelf is compared rather than the interface pointer, as one object can have different
  // addresses through different bases. The object is already going, so the pointer is dropped
  // without Release.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && followPosition_ && sender &&
      sender->GetSelf() == static_cast<TEngineObject*>(followPosition_))
    followPosition_ = nullptr;
  TBaseRenderUnit::Message(sender, msg, param);
}

bool TLampClass::IsSkippedInPass(int32_t pass) {
  return pass == RENDER_PASS_OPAQUE || TBaseRenderUnit::IsSkippedInPass(pass);
}

TBaseRenderUnit* TLampClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  // The cast fails when cls makes some other kind of unit; that unit is returned with the base
  // copy only.
  if (auto* copy = dynamic_cast<TLampClass*>(copyUnit)) {
    copy->colour_ = colour_;
    copy->size_ = size_;
    copy->baseIntensity_ = baseIntensity_;
    copy->flickerAmplitude_ = flickerAmplitude_;
    copy->lightRange_ = lightRange_;
    // The sprite came along as a child: the copy draws that one.
    if (const std::vector<TBaseRenderUnit*>* children = copy->ChildsBRU())
      for (TBaseRenderUnit* child : *children)
        if (child && child->_Is(LAMP_SPRITE)) {
          copy->bindSprite(child);
          break;
        }
  }
  return copyUnit;
}

// Sets the pointer, its cast and its handle together so they can't disagree; null clears all
// three. Taking the drop count now spares the next sprite() call a look-up.
void TLampClass::bindSprite(TBaseRenderUnit* unit) {
  sprite_ = unit;
  lampSprite_ = dynamic_cast<ILampSprite*>(unit);
  spriteHandle_ = unit ? unit->Handle() : 0;
  spriteCheckedAt_ = EngineHandleDropCount();
}

ILampSprite* TLampClass::sprite() {
  // A sprite freed, or taken back by its pool, answers to no handle from
  // then on; only a dropped handle can end it, so the sprite is looked up
  // again only after some handle was dropped, and forgotten once it is gone.
  if (!sprite_) return nullptr;
  const uint64_t drops = EngineHandleDropCount();
  if (drops != spriteCheckedAt_) {
    if (TEngineObject::FromHandle(spriteHandle_) != sprite_) {
      bindSprite(nullptr);
      return nullptr;
    }
    spriteCheckedAt_ = drops;
  }
  return lampSprite_;
}

void TLampClass::CreateSprite() {
  if (gFXTemplates.empty()) {
    static bool told = false;
    if (!told) WriteLog("TLampClass.CreateSprite: no effect templates loaded yet, lamps draw no sprite");
    told = true;
    return;
  }
  TBaseRenderUnit* fxTemplate = spriteTemplate();
  if (!fxTemplate) return;                       // FindFXTemplate reported it
  bindSprite(SpawnEffect(fxTemplate, nullptr));  // no description: the template's own values stand
  if (!sprite_) return;
  // CreateCopy finds the sprite among the copied children by this flag.
  sprite_->_Set(LAMP_SPRITE);
  // A spawned unit that is no ILampSprite stays bound, but sprite() then returns null, so the
  // setters and RenderInList pass it by.
  if (ILampSprite* lampSprite = sprite())
    lampSprite->SetLifeTime(kLampSpriteLifeTime);
  else
    WriteLog("TLampClass.CreateSprite: " + sprite_->GetDebugName() + " is no lamp sprite");
}

void TLampClass::ClearModes() {
  _Clear(LAMP_SINUS | LAMP_BLINK | LAMP_FLICKER);
}

void TLampClass::SetSinusMode() {
  ClearModes();
  _Set(LAMP_SINUS);
}

void TLampClass::SetBlinkMode() {
  ClearModes();
  _Set(LAMP_BLINK);
}

void TLampClass::SetStaticMode() {
  ClearModes();
  _Set(LAMP_STATIC);
}

void TLampClass::SetFlickerMode(float amplitude) {
  ClearModes();
  _Set(LAMP_FLICKER);
  flickerAmplitude_ = amplitude;
}

// The intensity is kept even without a sprite. This is also where a colour stored by SetColor
// reaches the sprite.
void TLampClass::SetIntensity(float x) {
  intensity_ = x;
  if (ILampSprite* lampSprite = sprite()) lampSprite->SetColor(spriteColour(colour_, x));
}

// ScaleIntensity multiplies this stored base, so repeated scaling doesn't build up.
void TLampClass::SetBaseIntensity(float x) {
  baseIntensity_ = x;
  SetIntensity(x);
}

void TLampClass::SetSize(float x) {
  size_ = x;
  ApplySize(x);
}

void TLampClass::ApplySize(float x) {
  if (ILampSprite* lampSprite = sprite()) lampSprite->SetSize(x);
}

void TLampClass::SetTexture(const std::string& name) {
  // Without a sprite to carry it, the texture isn't loaded at all.
  if (!sprite() || !gTextureManager) return;
  IZkTexture* texture = nullptr;
  gTextureManager->LoadTexture(name, 0, texture, false);
  SetTextureInterface(texture);
}

void TLampClass::SetTextureInterface(IZkTexture* texture) {
  if (ILampSprite* lampSprite = sprite()) lampSprite->SetTexture(texture);
}

void TLampClass::FollowUnit(TBaseRenderUnit* unit) {
  if (followPosition_ && !followPosition_->IsReleased()) followPosition_->Release();
  followPosition_ = DynamicPositionClass::Init(this, unit);
}

void TLampClass::flicker() {
  // With amplitude 0.5, a random value of 0 gives factor 0.5, 0.5 gives 1.0 and 1 would give 1.5.
  // ScaleSize works from size_, so flickers don't accumulate.
  ScaleSize(static_cast<float>(EffectRandom()) * 2.0f * flickerAmplitude_ - flickerAmplitude_ + 1.0f);
}

void TLampClass::Tick(float dt) {
  if (CoreIsPaused()) return;
  TBaseRenderUnit::Tick(dt);
  // dt is in milliseconds: at 1 Hz, 250 ms adds a quarter turn, about 1.57.
  phase_ += frequency_ * dt * kTwoPi * 0.001f;
  // Tested before the wrap below, which would hide that a cycle has ended; the size thus changes
  // once per cycle, not per frame.
  if (phase_ >= kTwoPi && _Is(LAMP_FLICKER)) flicker();
  // A frame longer than a cycle still leaves the phase inside one cycle.
  if (phase_ > kTwoPi)
    phase_ = std::fmod(phase_, kTwoPi);
  else if (phase_ < 0.0f)
    phase_ = std::fmod(phase_, kTwoPi) + kTwoPi;
  // Static mode sends its own intensity again on each tick, which also picks up a new colour. A
  // lamp with only the flicker bit returns early and keeps its last intensity.
  float intensity = 0.0f;
  if (_Is(LAMP_SINUS))
    intensity = (std::sin(phase_) + 1.0f) * 0.5f;
  else if (_Is(LAMP_BLINK))
    intensity = phase_ <= kPi ? 0.0f : 1.0f;
  else if (_Is(LAMP_STATIC))
    intensity = intensity_;
  else
    return;
  SetIntensity(intensity);
}

void TLampClass::RenderInList(int16_t group, int32_t pass) {
  // The sprite() call also clears sprite_ when the sprite is gone, which makes the direct use of
  // sprite_ at the end valid.
  if (IsSkippedInPass(pass) || GetRenderGroup() != group || !sprite() || intensity_ <= kLampMinIntensity) return;
  D3DXVECTOR3 position;
  GetPosition(position);
  if (!CameraFrustumContains(position)) return;
  if (followPosition_) {
    D3DXVECTOR3 followed;
    followPosition_->GetPosition(followed);
    SetWorldPosition(followed);
  }
  sprite_->RenderInList(group, pass);
}
