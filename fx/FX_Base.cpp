/*
 * Gives effects their common parts: a texture, a list of sounds, the unit that set them off and
 * their event conditions. CreateFromLua fills a template's sound list from the "fx" script table,
 * CreateCopy hands texture and list to the copies, and SpawnSounds later looks up the named
 * templates and spawns them on a unit. The position object that follows the initiator is held
 * until Setup, Free or a new initiator releases it, or until it reports its own end through
 * Message. Free functions beside the class check numbers and handles given as text, list animation
 * frames and build quad buffers.
 */
#include "fx/FX_Base.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Templates.h"
#include "models/CM_DynamicPosition.h"
#include "platform/PL_Files.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Sprites.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "sound/SE_Interface.h"

// In this mode templates load without sounds and SpawnOnUnit spawns nothing.
bool FXPoorMode() {
  static TIniSetting poorfx("poorfx");
  return poorfx.TextIs(1);
}

// Text that is no number, a handle that leads to no unit and a unit already marked undefined all
// end in the same report and a null result, which callers must expect.
TBaseRenderUnit* FXUnitFromHandle(const std::string& text, const std::string& context) {
  int32_t handle = 0;
  TBaseRenderUnit* unit = nullptr;
  if (TryTextToInt(text, handle)) unit = HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(handle));
  if (unit && unit->_Is(BRU_UNDEFINED)) unit = nullptr;
  if (!unit) ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
  return unit;
}

// Dropping sounds_ gives up only this object's share; copies that hold the same list keep it.
void FXBaseClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  sounds_.reset();
  targetEffect_ = startEffect_ = initiatorEffect_ = nullptr;
  texture_ = nullptr;
  eventConditions_.reset();
  releaseInitiator();
}

// Created on first use and owned by the effect, so the pointer must not be kept across Setup or
// Free.
EventConditionManagerClass* FXBaseClass::GetEventConditionManager() {
  if (!eventConditions_) eventConditions_ = std::make_unique<EventConditionManagerClass>();
  return eventConditions_.get();
}

// The member is cleared before the release, so a farewell message sent during it finds no
// initiator in Message. A position already released is not released twice.
void FXBaseClass::releaseInitiator() {
  if (!initiator_) return;
  TEngineObject* position = initiator_->GetSelf();
  initiator_ = nullptr;
  if (!position->IsReleased()) position->Release();
}

void FXBaseClass::Free() {
  releaseInitiator();
  eventConditions_.reset();
  texture_ = nullptr;
  TBaseRenderUnit::Free();
}

void FXBaseClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Compared through GetSelf, because two interface pointers to one object may differ. The pointer
  // is only forgotten, not released, since its object is already going.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && initiator_ && sender && sender->GetSelf() == initiator_->GetSelf())
    initiator_ = nullptr;
  TBaseRenderUnit::Message(sender, msg, param);
}

TBaseRenderUnit* FXBaseClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, newParent);
  // The class asked for need not be an effect, hence the cast. The sound list is shared, not
  // duplicated: a template found by one copy serves the others, and a sound added to one is added
  // to all.
  if (auto* effect = dynamic_cast<FXBaseClass*>(copy)) {
    effect->texture_ = texture_;
    effect->sounds_ = sounds_;
  }
  return copy;
}

FXBaseClass* FXBaseClass::CreateFromLua(const std::string& id) {
  SetName(id);
  // A mismatch is reported, but loading goes on if the report returns.
  if (FXLuaText("fx", id, "id") != id) ReportError("FXE int err: fx[\"" + id + "\"].id <> " + id, "mhl");
  if (FXPoorMode()) return this;
  const int32_t count = FXLuaLength("fx", id, "sounds");
  // Sounds marked for the player are used alone when there is one; else every listed sound.
  for (int32_t i = 1; i <= count; ++i) {
    const std::string soundId = FXLuaItem("fx", id, "sounds", i, "id");
    if (soundId.empty()) break;
    if (FXLuaText("fx", soundId, "player") == "1") AddSoundTemplate(soundId);
  }
  // The list is created by the first sound added, so a null list also means that no player sound
  // was found.
  if (!sounds_ || sounds_->empty())
    for (int32_t i = 1; i <= count; ++i) {
      const std::string soundId = FXLuaItem("fx", id, "sounds", i, "id");
      if (soundId.empty()) break;
      AddSoundTemplate(soundId);
    }
  return this;
}

void FXBaseClass::AddSoundTemplate(const std::string& name) {
  if (!sounds_) sounds_ = std::make_shared<std::vector<FXSoundStruct>>();
  sounds_->push_back({name, nullptr});
}

void FXBaseClass::SpawnSounds(TBaseRenderUnit* unit, FXDescrStruct* desc) {
  if (!gSoundEngine || !gSoundEngine->IsEnabled() || !sounds_) return;
  // Taken by reference, so the template found is kept in the shared list for the next spawn.
  for (FXSoundStruct& sound : *sounds_) {
    // A template loaded again under the name is found anew once the kept one is gone.
    if (!sound.fxTemplate || sound.fxTemplate->_Is(BRU_UNDEFINED)) sound.fxTemplate = FindFXTemplate(sound.name);
    if (!desc) {
      ReportError("FXBaseClass.SpawnSounds: _pdesc=nil", "mhl");
      return;
    }
    if (TBaseRenderUnit* copy = unit->SpawnEffect(sound.fxTemplate, desc)) unit->LinkSubscriber(copy);
  }
}

void FXBaseClass::SpawnEffects(TBaseRenderUnit* start, TBaseRenderUnit* initiator, TBaseRenderUnit* target) {
  SpawnStartEffect(start);
  SpawnInitiatorEffect(initiator);
  SpawnTargetEffect(target);
}

TBaseRenderUnit* FXBaseClass::GetInitiatorBRU() {
  TBaseRenderUnit* unit = nullptr;
  if (!initiator_ || !initiator_->GetTargetBRU(unit)) return nullptr;
  return unit;
}

float FXBaseClass::GetLifeFraction(float lifetime, float timeLeft) {
  if (lifetime <= 0) return 0;  // no life to share out
  // The share of life still left, from 1 at the start to 0 at the end: with a lifetime of 4 and 3
  // left it is 1 - 1/4 = 0.75. It is not clamped.
  return 1.0f - (lifetime - timeLeft) / lifetime;
}

// Without a texture manager the previous texture stays in place.
void FXBaseClass::LoadTexture(const std::string& name) {
  if (!gTextureManager) {
    WriteLog("FXBaseClass.LoadTexture: no texture manager, \"" + name + "\" not loaded");
    return;
  }
  IZkTexture* texture = nullptr;
  gTextureManager->LoadTexture(name, D3DFMT_UNKNOWN, texture, false);
  texture_ = texture;
}

void FXBaseClass::SetInitiatorBRU(TBaseRenderUnit* unit) {
  releaseInitiator();
  initiator_ = DynamicPositionClass::Init(this, unit);
}

// Units travel as handles in text form, with 0 for null. Callers must accept a null result.
TBaseRenderUnit* FXBaseClass::SpawnOnUnit(TBaseRenderUnit* fxTemplate, TBaseRenderUnit* unit, int32_t value) {
  if (FXPoorMode()) return nullptr;
  return FXSpawn({"", IntToText(fxTemplate ? fxTemplate->Handle() : 0), IntToText(unit ? unit->Handle() : 0), "",
                  IntToText(value)});
}

float FXPositiveNumber(const std::string& text, const std::string& context) {
  const float value = zks2f(text, context);
  if (value <= 0) ReportError("Exception zks2f: _str=" + text + ": " + context, "mhl");
  return value;
}

namespace {

// The file a texture name stands for: the data folder's "TEXTURES/" and the
// name after any "TEXTURES/" of its own.
std::string textureFile(const std::string& name) {
  // For example, "Data\Textures\fx\smoke0000.tga" becomes "FX/SMOKE0000.TGA" below the data
  // folder's "TEXTURES/"; 9 is the length of the part cut off.
  std::string file = UpperCase(BackslashToSlash(name));
  const size_t cut = file.find("TEXTURES/");
  if (cut != std::string::npos) file = file.substr(cut + 9);
  return gDataPath + "TEXTURES/" + file;
}

// Puts the frame number in place of the first "0000", which the pattern must contain: frame 12 of
// "smoke0000.tga" is "smoke0012.tga".
std::string frameName(const std::string& pattern, int32_t frame) {
  const size_t at = pattern.find("0000");
  std::string digits = std::to_string(frame);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return pattern.substr(0, at) + digits + pattern.substr(at + 4);
}

}  // namespace

std::vector<std::string> FXSequenceNames(const std::string& pattern) {
  std::vector<std::string> names;
  // Without "0000" there is no counter to advance: one frame.
  const bool counted = pattern.find("0000") != std::string::npos;
  std::string name = pattern;
  // Stops at the first gap: with frames 0, 1 and 3 on disk the result is two names, and it is
  // empty when frame 0 is missing. Each name is built from the pattern, as the previous name may
  // no longer contain "0000".
  for (int32_t n = 0; platform::FileExists(textureFile(name));) {
    names.push_back(name);
    if (!counted) break;
    name = frameName(pattern, ++n);
  }
  return names;
}

// Quad q owns vertices 4q to 4q+3, so 3 quads need 12. Texture corners and colour are set here
// once, while all positions start at zero for the user to fill.
TRenderObject* FXMakeQuadsObject(const char* name, uint32_t quads, uint64_t states, uint32_t colour) {
  static constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  TRenderObject* ro = TRenderObject::CreateWithLayout(2, 520, quads, 0, RO_INDEXEDQUADS, states, 0);
  ro->SetName(name);
  ROMaterialClass* subset = ro->GetMaterial(0);
  subset->SetTexturingTechnique(60);
  subset->SetDoubleSided();
  void* data = nullptr;
  if (SUCCEEDED(ro->LockVertices(data, 0, 4 * quads, 0)) && data) {
    auto* vertices = static_cast<TColorTexVertex*>(data);
    for (uint32_t q = 0; q < quads; ++q)
      for (int corner = 0; corner < 4; ++corner)
        vertices[4 * q + corner] = {0, 0, 0, colour, kCornerUV[corner][0], kCornerUV[corner][1]};
    ro->UnlockVertices();
  }
  FillQuadIndices(subset, quads);
  // Nothing is drawn until the user sets how many primitives hold real positions.
  subset->SetPrimitiveCount(0);
  return ro;
}
