/*
 * Turns a Lua description into a template and the template into copies that each hold a lamp. A
 * copy may then be tied to a unit, which gives its position, and to a colour source, which gives
 * its brightness. Both are polled just before drawing, not in the tick. The ties end through
 * messages from the other side or when the glow is freed.
 */
#include "fx/FX_Glow.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "fx/FX_Lua.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Lamps.h"
#include "render/RE_D3D.h"
#include "render/RE_ROManager.h"

namespace {

// Raised in Setup and lowered in Free, so it is right only while each Setup is matched by one
// Free.
int32_t gLiveGlows = 0;

}  // namespace

int32_t FXGlowClass::LiveCount() {
  return gLiveGlows;
}

void FXGlowClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_EFFECT | BRU_BLEND);
  lamp_ = nullptr;
  colour_ = 0xFFFFFFFF;
  carrier_ = nullptr;
  colourSource_ = nullptr;
  ++gLiveGlows;
}

void FXGlowClass::dropLinks() {
  if (carrier_) {
    TEngineObject* position = carrier_->GetSelf();
    // Cleared before the release, so a message that comes back to Message meanwhile finds no
    // carrier to release a second time.
    carrier_ = nullptr;
    if (!position->IsReleased()) position->Release();
  }
  if (colourSource_) {
    // The subscription is undone in both directions, so neither side keeps a pointer to the other.
    colourSource_->RemoveSubscriber(this);
    RemoveSubscriber(colourSource_);
    colourSource_ = nullptr;
  }
}

void FXGlowClass::Free() {
  dropLinks();
  --gLiveGlows;
  FXBaseClass::Free();
}

void FXGlowClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_TARGET_IS_GONE) MarkDiscarded();  // the followed unit is gone
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_TARGET_IS_GONE) {
    RE_ClearIfSameObject(sender, colourSource_);  // the last intensity given stays
    if (carrier_ && sender && sender->GetSelf() == carrier_->GetSelf()) {
      TEngineObject* position = carrier_->GetSelf();
      carrier_ = nullptr;
      // A position that reports its own end is only forgotten; one that reports its target's end
      // still exists and has to be released here.
      if (msg == EM_TARGET_IS_GONE && !position->IsReleased()) position->Release();
    }
  }
  FXBaseClass::Message(sender, msg, param);
}

FXGlowClass* FXGlowClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string size = FXLuaText("fx", id, "size");
  const std::string colour = FXLuaText("fx", id, "color");
  lampTexture_ = FXLuaText("fx", id, "texture");
  lampSize_ = zks2f(size, "FXGlowClass.CreateFromLua: size: " + size + " for " + Name());
  colour_ =
      static_cast<D3DCOLOR>(zks2i("$" + colour, "FXGlowClass.CreateFromLua: color: " + colour + " for " + Name()));
  if (!lampTexture_.empty()) LoadTexture(lampTexture_);
  return this;
}

void FXGlowClass::makeLamp() {
  // Only copies carry the lamp: a template's lamp would take a sprite (and
  // fix the lamps' sprite template) at load time, and never draws.
  lamp_ = AddLamp("glowlamp", D3DXVECTOR3(0, 0, 0), 10);
  if (!lamp_) return;
  lamp_->ApplySize(lampSize_);
  lamp_->SetColor(colour_);
  lamp_->SetStaticMode();
  if (!lampTexture_.empty()) lamp_->SetTexture(lampTexture_);
}

TBaseRenderUnit* FXGlowClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXGlowClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->colour_ = colour_;
  copy->lampSize_ = lampSize_;
  copy->lampTexture_ = lampTexture_;
  TBaseRenderUnit* lamp = nullptr;
  // A lamp already among the copy's children is taken over, which avoids a second one. Otherwise
  // makeLamp reads the fields assigned above, so they must be filled first.
  if (FindChildOfClass(copy, lamp, typeid(TLampClass)))
    copy->lamp_ = static_cast<TLampClass*>(lamp);
  else
    copy->makeLamp();
  return copy;
}

void FXGlowClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (FXPoorMode() || !desc) return;  // stays where it was spawned, at constant intensity
  // A source without IColorInterface gives null here, and follow() then leaves the lamp's
  // intensity alone.
  colourSource_ = dynamic_cast<IColorInterface*>(desc->GlowColorSource);
  if (colourSource_) LinkSubscriber(colourSource_);
  carrier_ = DynamicPositionClass::Init(this, desc->GlowTargetBRU);
}

void FXGlowClass::RenderInList(int16_t group, int32_t pass) {
  follow();  // before the lamp hands its sprite over
  FXBaseClass::RenderInList(group, pass);
}

void FXGlowClass::SetRenderStates() {
  follow();
  FXBaseClass::SetRenderStates();
}

void FXGlowClass::follow() {
  if (carrier_) {
    D3DXVECTOR3 where;
    carrier_->GetPosition(where);
    SetPosition(where);
  }
  if (lamp_) {
    // Read after SetPosition, so the lamp is placed by the position fetched in this same call.
    D3DXMATRIX local = LocalMatrix();
    lamp_->SmartTransform(&local);
    if (colourSource_) lamp_->SetIntensity(colourSource_->GetIntensity());
  }
}

void FXGlowClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
}
