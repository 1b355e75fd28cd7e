/*
 * Builds effect templates from Lua entries and spawns copies of them on request. Loading makes the
 * particle templates in a first pass, then offers each entry to the beam loader and after that to
 * a table of types. FXSpawn turns a handle into a template, accepts it if it stands in the shared
 * template list, fills a description struct according to its exact class and lets the engine make
 * the copy. The debug spheres search the same list by name. FX_InstallEffects connects these paths
 * to the scripts and to the hooks of other modules.
 */
#include "fx/FX_Templates.h"

#include <functional>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "fx/FX_BeamTemplates.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Burst.h"
#include "fx/FX_Jet.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "fx/FX_Pools.h"
#include "fx/FX_Smoke.h"
#include "fx/FX_Sound.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "render/RE_Engine.h"
#include "sound/SE_Interface.h"

namespace {

// One row per fx type the effects make: the unit and its own set-up.
struct TemplateType {
  const char* type;
  TBRUClass cls;
  // Null when the class needs no set-up beyond its Lua entry.
  std::function<void(FXBaseClass*)> setUp;
  bool jet;
};

// Two types may share a class and differ in setUp alone: smoke_blend and smoke_alpha both make an
// FXSmokeClass with another particle material. "particle" has no row, since the first pass of
// FXLoadTemplates makes those.
const std::vector<TemplateType>& templateTypes() {
  static const std::vector<TemplateType> types = {
      {"particle_alpha", &NewRenderUnit<FXParticleClass>,
       [](FXBaseClass* unit) { static_cast<FXParticleClass*>(unit)->SetMaterialType(FX_MATERIAL_ALPHA); }, false},
      {"burst", &NewRenderUnit<FXBurstClass>, nullptr, false},
      {"sound", &NewRenderUnit<FXSoundClass>, nullptr, false},
      {"nozzlejet", &NewRenderUnit<FXJetClass>, nullptr, true},
      {"bullet", &NewRenderUnit<FXBulletClass>, nullptr, false},
      {"smoke_blend", &NewRenderUnit<FXSmokeClass>,
       [](FXBaseClass* unit) { static_cast<FXSmokeClass*>(unit)->SetParticleMaterial(FX_MATERIAL_SMOKE_BLEND); },
       false},
      {"smoke_alpha", &NewRenderUnit<FXSmokeClass>,
       [](FXBaseClass* unit) { static_cast<FXSmokeClass*>(unit)->SetParticleMaterial(FX_MATERIAL_ALPHA); }, false},
  };
  return types;
}

// Templates are made without a parent; pooled classes come from their pool.
FXBaseClass* makeTemplate(TBRUClass cls) {
  TBaseRenderUnit* unit = gBRUMan ? gBRUMan->CreateBRU(cls, nullptr) : TBaseRenderUnit::CreateOfClass(cls, nullptr);
  auto* effect = dynamic_cast<FXBaseClass*>(unit);
  // A unit that is no effect cannot become a template, so it is given back here and the caller
  // sees null.
  if (!effect && unit) unit->Release();
  return effect;
}

void registerTemplate(FXBaseClass* unit, const std::string& id, bool jet) {
  unit->CreateFromLua(id);
  // Scripts read the handle from this entry and pass it back as the first argument of
  // engine_FXSpawn. It is written after CreateFromLua, under the name the unit has by then.
  FXLuaSetText("fx", unit->Name(), "hex", IntToText(unit->Handle()));
  gFXTemplates.push_back(unit);
  // A jet template stands in both lists, so isLiveTemplate finds it as well.
  if (jet) gFXJetTemplates.push_back(unit);
}

bool isLiveTemplate(TBaseRenderUnit* unit) {
  // A template marked BRU_UNDEFINED is refused even while its pointer is still in the list.
  if (!unit || unit->_Is(BRU_UNDEFINED)) return false;
  for (TBaseRenderUnit* fxTemplate : gFXTemplates)
    if (fxTemplate == unit) return true;
  return false;
}

// Compares the exact class, unlike dynamic_cast: a template of a derived class does not match its
// base and goes on to the later branches of FXSpawn.
template <typename T>
bool isClass(TBaseRenderUnit* unit) {
  return typeid(*unit) == typeid(T);
}

int engine_ReloadFx(lua_State*) {
  return GuardedScriptWork("engine_ReloadFx: AV", [] {
    FXLoadTemplates();
    return 0;
  });
}

// engine_FXSpawn(template handle, targets...): FXSpawn with the arguments
// after its empty first item; the copy's handle as 8 hexadecimal digits, the
// id engine_ModifyVEffect takes (a sphere keeps its copy's name, so the name
// is not that id), or nothing when none was spawned.
int engine_FXSpawn(lua_State* state) {
  // FXSpawn refuses text in item 0, so the script's arguments start at item 1: engine_FXSpawn(h,
  // u) becomes {"", h, u}.
  std::vector<std::string> items{""};
  for (int i = 1; i <= ScriptArgCount(state); ++i) items.push_back(ScriptArgText(state, i));
  TBaseRenderUnit* spawned = FXSpawn(items);
  return spawned ? ScriptPushText(state, ObjToHex(spawned)) : 0;
}

// Takes the first live template of that name. As a reload appends to the list, an older template
// that is still live wins over a newer one.
TBaseRenderUnit* spawnSphereEffect(TBaseRenderUnit* unit, const std::string& templateName, float size, uint32_t colour,
                                   float opacity) {
  if (!unit) return nullptr;
  for (TBaseRenderUnit* fxTemplate : gFXTemplates)
    if (fxTemplate && fxTemplate->Name() == templateName && !fxTemplate->_Is(BRU_UNDEFINED)) {
      // The struct lives on the stack, so whatever the effect needs from it must be copied before
      // SpawnEffect returns.
      FXDescrStruct desc{};
      desc.SphereBRU = unit;
      desc.SphereRadius = size;
      desc.SphereColor = colour;
      desc.SphereOpacity = opacity;
      return unit->SpawnEffect(fxTemplate, &desc);
    }
  return nullptr;
}

}  // namespace

void FXLoadTemplates() {
  const std::vector<std::string> keys = script_GetGameTable("fx");
  // Particle templates first, so that the others find theirs by name.
  for (const std::string& key : keys) {
    if (FXLuaText("fx", key, "type") != "particle") continue;
    // The entry's type is looked up by its table key, but the template is loaded under the entry's
    // "id" field.
    if (FXBaseClass* unit = makeTemplate(&NewRenderUnit<FXParticleClass>))
      registerTemplate(unit, FXLuaText("fx", key, "id"), false);
  }
  for (const std::string& key : keys) {
    const std::string type = FXLuaText("fx", key, "type");
    // An entry the beam loader accepts is finished; the table below sees just those it declines.
    if (FXLoadBeamTemplate(type, FXLuaText("fx", key, "id"), key)) continue;
    for (const TemplateType& row : templateTypes()) {
      if (type != row.type) continue;
      FXBaseClass* unit = makeTemplate(row.cls);
      if (!unit) break;
      // The set-up comes before registerTemplate, so the material is already chosen when
      // CreateFromLua runs.
      if (row.setUp) row.setUp(unit);
      registerTemplate(unit, FXLuaText("fx", key, "id"), row.jet);
      break;
    }
  }
}

// Items by class: a burst or smoke needs four (empty, template, target unit, helper name), a sound
// three (empty, template, target unit). Too few items are reported and give null, as does a target
// handle that yields no unit.
TBaseRenderUnit* FXSpawn(const std::vector<std::string>& items) {
  const std::string item0 = items.size() > 0 ? items[0] : std::string();
  const std::string item1 = items.size() > 1 ? items[1] : std::string();
  auto tooFew = [&](size_t needed) {
    if (items.size() >= needed) return false;
    ReportError(
        "FXSpawn: [" + item0 + "][" + item1 + "] too few items: " + IntToText(static_cast<int64_t>(items.size())),
        "mhl");
    return true;
  };
  if (tooFew(2)) return nullptr;
  if (!item0.empty()) {
    ReportError("FXSpawn: [" + item0 + "][" + item1 + "] script must give hex", "mhl");
    return nullptr;
  }
  const std::string context = "FXSpawn: template: " + item1 + ", fxtype: " + item0;
  const int32_t handle = zks2i(item1, context);
  TBaseRenderUnit* fxTemplate = HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(handle));
  // The number comes from a script and may name some other unit, hence the check against the
  // template list before its class is looked at.
  if (!isLiveTemplate(fxTemplate)) {
    // A number that names no template is as wrong as text that is no number.
    int32_t parsed = 0;
    if (TryTextToInt(item1, parsed)) ReportError("Exception zks2i: _str=" + item1 + ": " + context, "mhl");
    return nullptr;
  }
  if (!gEngine) return nullptr;
  FXDescrStruct desc{};
  TBaseRenderUnit* spawned = nullptr;
  if (isClass<FXBurstClass>(fxTemplate)) {
    if (tooFew(4)) return nullptr;
    desc.BurstTargetBRU = FXUnitFromHandle(items[2], "fxdesc.BurstTargetBRU");
    desc.BurstTargetHelper = items[3];
    if (!desc.BurstTargetBRU) return nullptr;
    spawned = gEngine->SpawnEffect(fxTemplate, &desc);
    // The copy's name becomes its own handle in hexadecimal digits, the same text engine_FXSpawn
    // returns.
    if (spawned) spawned->SetName(ObjToHex(spawned));
  } else if (isClass<FXSoundClass>(fxTemplate)) {
    // With sound off the request ends quietly, before its items are counted.
    if (!gSoundEngine || !gSoundEngine->IsEnabled()) return nullptr;
    if (tooFew(3)) return nullptr;
    desc.SoundTargetBRU = FXUnitFromHandle(items[2], "fxdesc.SoundTargetBRU");
    if (!desc.SoundTargetBRU) return nullptr;
    spawned = gEngine->SpawnEffect(fxTemplate, &desc);
    if (spawned) spawned->SetName(ObjToHex(spawned));
  } else if (isClass<FXSmokeClass>(fxTemplate)) {
    if (tooFew(4)) return nullptr;
    desc.SmokeTargetBRU = FXUnitFromHandle(items[2], "fxdesc.SmokeTargetBRU");
    desc.SmokeTargetHelper = items[3];
    if (!desc.SmokeTargetBRU) return nullptr;
    spawned = gEngine->SpawnEffect(fxTemplate, &desc);
    if (spawned) spawned->SetName("smoke_" + ObjToHex(spawned));
  } else {
    // Templates of the remaining classes end up here. spawned is handed over to be filled in and
    // stays null if nothing is made.
    FXSpawnBeam(items, fxTemplate, spawned);
  }
  return spawned;
}

void FX_InstallEffects() {
  static bool installed = false;
  // A second call would register the script functions and hooks again, so it returns at once.
  if (installed) return;
  installed = true;
  RegisterScriptFunction<engine_ReloadFx>("engine_ReloadFx");
  RegisterScriptFunction<engine_FXSpawn>("engine_FXSpawn");
  FX_InstallBeamEffects();
  gBSphereEffectSpawner = spawnSphereEffect;
  gCollisionLinks.initiator = [](TBaseRenderUnit* unit) -> TBaseRenderUnit* {
    // A unit that is no effect, or null, has no initiator.
    auto* effect = dynamic_cast<IFXInitiatorBRU*>(unit);
    return effect ? effect->GetInitiatorBRU() : nullptr;
  };
}
