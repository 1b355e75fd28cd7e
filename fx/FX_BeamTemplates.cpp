/*
 * Turns fx entries into templates and FXSpawn's text items into spawned copies. At load,
 * FXLoadBeamTemplate creates a unit for the type, fills it from Lua and puts it in gFXTemplates.
 * At spawn, FXSpawnBeam picks a helper by the template's exact class; the helper resolves handle
 * texts to live units, fills an FXDescrStruct and passes template and description to SpawnEffect
 * on the engine or on the carrying unit. A list that is too short or a handle that does not
 * resolve ends the spawn with nil before anything is created.
 */
#include "fx/FX_BeamTemplates.h"

#include <functional>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "fx/FX_Base.h"
#include "fx/FX_Defect.h"
#include "fx/FX_Glow.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Mesh.h"
#include "fx/FX_Portal.h"
#include "fx/FX_Shield.h"
#include "fx/FX_Sphere.h"
#include "models/CM_Helpers.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_FXTemplates.h"
#include "world/WE_Location.h"

namespace {

struct BeamType {
  const char* type;
  TBRUClass cls;
};

// Glow and defect are loaded through this table but have no branch in FXSpawnBeam, which answers
// false for their templates.
const BeamType kBeamTypes[] = {
    {"laser", &NewRenderUnit<FXLaserClass>},
    {"shield", &NewRenderUnit<FXShieldClass>},
    {"glow", &NewRenderUnit<FXGlowClass>},
    {"defect", &NewRenderUnit<FXDefectClass>},
    {"sphere", &NewRenderUnit<FXSphereClass>},
    {"mesh", &NewRenderUnit<FXMeshClass>},
    {"directed_mesh", &NewRenderUnit<FXDirectedMeshClass>},
};

template <typename T>
bool isClass(TBaseRenderUnit* unit) {
  // Compares the exact dynamic type, so an object of a class derived from T does not match. The
  // unit must not be null: typeid of a dereferenced null pointer throws std::bad_typeid.
  return typeid(*unit) == typeid(T);
}

void registerTemplate(TBaseRenderUnit* unit) {
  // The handle is written under the unit's own name, so the unit must be named before it gets
  // here; SetUp and CreateFromLua come first for that reason.
  FXLuaSetText("fx", unit->Name(), "hex", IntToText(unit->Handle()));
  gFXTemplates.push_back(unit);
}

// Refuses a list shorter than the layout, with the items that name it.
bool tooFew(const std::vector<std::string>& items, size_t needed) {
  // The report reads items[0] and items[1], so even a refused list must hold at least these two.
  if (items.size() >= needed) return false;
  ReportError(
      "FXSpawn: [" + items[0] + "][" + items[1] + "] too few items: " + IntToText(static_cast<int64_t>(items.size())),
      "mhl");
  return true;
}

// The laser's source must be a ship or a turret or cannon of one.
bool laserSourceAccepted(TBaseRenderUnit* source) {
  // A physical unit passes at once; a turret or cannon passes only if its game interface leads to
  // a parent ship.
  if (source->_Is(BRU_PHYSICAL)) return true;
  if (!source->_Is(BRU_TURRET | BRU_CANNON)) {
    ReportError("FXSpawn: unknown attaker obj type", "mhl");
    return false;
  }
  IGameInterface* game = nullptr;
  source->GetGameInterface(game);
  TBaseRenderUnit* ship = nullptr;
  if (!game || !game->GetParentShip(ship) || !ship) {
    ReportError("FXSpawn: not fgo.GetParentShip(TObject(bru))", "mhl");
    return false;
  }
  return true;
}

TBaseRenderUnit* spawnLaser(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate) {
  // A bullet's muzzle effect ends the list at the target, with no helper on it.
  if (tooFew(items, 5)) return nullptr;
  // Value-initialised, so fields that a layout does not fill stay null, zero or empty.
  FXDescrStruct desc{};
  desc.LaserObjFromBRU = FXUnitFromHandle(items[2], "");
  if (!desc.LaserObjFromBRU) return nullptr;
  desc.LaserFromHelper = items[3];
  desc.LaserObjToBRU = FXUnitFromHandle(items[4], "");
  if (!desc.LaserObjToBRU) return nullptr;
  // With exactly five items the helper name stays empty and the beam ends at the target unit
  // itself.
  if (items.size() > 5) desc.LaserToHelper = items[5];
  if (!laserSourceAccepted(desc.LaserObjFromBRU)) return nullptr;
  TBaseRenderUnit* spawned = gEngine->SpawnEffect(fxTemplate, &desc);
  if (spawned) spawned->SetName(ObjToHex(spawned));
  return spawned;
}

TBaseRenderUnit* spawnShield(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate) {
  std::string line = "FXSpawn: ";
  for (const std::string& item : items) line += item + ", ";
  // Logged before the count is checked, so a refused list shows up in the log too.
  WriteLog(line);
  if (tooFew(items, 4)) return nullptr;
  FXDescrStruct desc{};
  desc.ShieldBRU = FXUnitFromHandle(items[2], "template.ClassType=FXShieldClass 0xbad");
  if (!desc.ShieldBRU) return nullptr;
  desc.ShieldBRUSpawner = FXUnitFromHandle(items[3], "");
  if (!desc.ShieldBRUSpawner) return nullptr;
  // The shield is spawned on the unit it covers, whereas lasers, meshes and portals are spawned on
  // the engine.
  TBaseRenderUnit* spawned = desc.ShieldBRU->SpawnEffect(fxTemplate, &desc);
  if (spawned) spawned->SetName(ObjToHex(spawned));
  return spawned;
}

TBaseRenderUnit* spawnSphere(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate) {
  // An exact count, unlike the minimum of the other layouts: two leading items, then unit, radius,
  // colour and opacity.
  if (items.size() != 6) {
    ReportError("FXSpawn: [" + items[0] + "][" + items[1] + "] sphere needs six items, not " +
                    IntToText(static_cast<int64_t>(items.size())),
                "mhl");
    return nullptr;
  }
  FXDescrStruct desc{};
  desc.SphereBRU = FXUnitFromHandle(items[2], "FXSpawn:  sphere: SphereBRU");
  if (!desc.SphereBRU) return nullptr;
  desc.SphereRadius = zks2f(items[3], "FXSpawn:  sphere: SphereRadius");
  // The item carries bare hexadecimal digits; the "$" in front marks them as such for zks2i, so
  // "FF00FF00" is read as "$FF00FF00".
  desc.SphereColor = static_cast<uint32_t>(zks2i("$" + items[4], "FXSpawn:  sphere: SphereColor"));
  desc.SphereOpacity = zks2f(items[5], "FXSpawn:  sphere: SphereOpacity");
  TBaseRenderUnit* sphere = desc.SphereBRU->SpawnEffect(fxTemplate, &desc);
  // The hook is a replaceable std::function, and calling an empty one would throw, so it is tested
  // first. Without a hook the sphere stays on its unit.
  if (!sphere || !gFXSphereOnMarker || !gFXSphereOnMarker(desc.SphereBRU)) return sphere;
  // A marker's sphere hangs from a helper of the root at the marker's place,
  // and both go together.
  D3DXVECTOR3 where;
  desc.SphereBRU->GetPosition(where);
  TBaseRenderUnit* helper = gEngine->AddHelper("dbg_ve", where);
  if (!helper) return sphere;
  helper->AdoptChild(sphere, nullptr);  // a discarded placeholder keeps its old place
  helper->AttachKiller(sphere);
  return sphere;
}

TBaseRenderUnit* spawnMesh(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate, bool directed) {
  // A directed mesh needs a fifth item, the unit it points to; a plain one stops at the helper
  // name.
  if (tooFew(items, directed ? 5 : 4)) return nullptr;
  FXDescrStruct desc{};
  desc.MeshTargetBRU = FXUnitFromHandle(items[2], directed ? "fxdesc.MeshTargetBRU(2)" : "fxdesc.MeshTargetBRU(1)");
  if (!desc.MeshTargetBRU) return nullptr;
  desc.MeshTargetHelper = items[3];
  if (directed) {
    desc.MeshDestBRU = FXUnitFromHandle(items[4], "fxdesc.MeshDestBRU(2)");
    if (!desc.MeshDestBRU) return nullptr;
  }
  TBaseRenderUnit* spawned = gEngine->SpawnEffect(fxTemplate, &desc);
  if (spawned) spawned->SetName(ObjToHex(spawned));
  return spawned;
}

// A gate stands where the unit's helper (or the unit) stands, turned as it
// is; it hangs from the root.
TBaseRenderUnit* spawnPortal(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate) {
  if (tooFew(items, 3)) return nullptr;
  TBaseRenderUnit* at = FXUnitFromHandle(items[2], "FXSpawn:  portal: PortalBRU");
  if (!at) return nullptr;
  // Brings the unit's transform up to date before its world matrix is read below.
  at->SmartTransform(nullptr);
  TBaseRenderUnit* helper = nullptr;
  // A missing, empty or unknown helper name is no error: the portal then takes the unit's own
  // matrix.
  if (items.size() > 3 && !items[3].empty() && at->GetHelper(items[3], helper) && helper) at = helper;
  FXDescrStruct desc{};
  desc.PortalMatrix = at->WorldMatrix();
  // Direct3D matrices keep the translation in the fourth row, so the position is read from _41 to
  // _43.
  desc.PortalPosition = D3DXVECTOR3(desc.PortalMatrix._41, desc.PortalMatrix._42, desc.PortalMatrix._43);
  TBaseRenderUnit* spawned = gEngine->SpawnEffect(fxTemplate, &desc);
  if (spawned) spawned->SetName(ObjToHex(spawned));
  return spawned;
}

}  // namespace

std::function<bool(TBaseRenderUnit*)> gFXSphereOnMarker = [](TBaseRenderUnit* unit) {
  return unit && (typeid(*unit) == typeid(UniHelperClass) || typeid(*unit) == typeid(WELocationClass));
};

bool FXLoadBeamTemplate(const std::string& type, const std::string& id, const std::string& key) {
  if (type == "portal") {
    auto* portal = TBaseRenderUnit::Create<FXPortalClass>(nullptr);
    portal->SetUp(FXLuaText("fx", key, "mesh"), id);
    // The trigger times are percentages of the gate's length; empty ones keep 30 % and 70 %.
    const std::string t1 = FXLuaText("fx", key, "t1"), t2 = FXLuaText("fx", key, "t2");
    // One percent of the total time: with a total of 5000, a t1 of "40" becomes 2000. T1 and T2
    // are already times, so the fallback values are not scaled.
    const float percent = portal->TotalTime() * 0.01f;
    portal->SetTriggerTimes(t1.empty() ? portal->T1() : zks2f(t1, "fx." + id + ".t1") * percent,
                            t2.empty() ? portal->T2() : zks2f(t2, "fx." + id + ".t2") * percent);
    registerTemplate(portal);
    return true;
  }
  for (const BeamType& row : kBeamTypes) {
    if (type != row.type) continue;
    auto* unit = dynamic_cast<FXBaseClass*>(TBaseRenderUnit::CreateOfClass(row.cls, nullptr));
    // True here still means that the type belongs to this table, so the caller does not look for
    // it elsewhere; nothing is registered.
    if (!unit) return true;
    unit->CreateFromLua(id);
    registerTemplate(unit);
    return true;
  }
  return false;
}

bool FXSpawnBeam(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate, TBaseRenderUnit*& spawned) {
  // Cleared first, so a caller never sees an old pointer. True together with nil means that the
  // class was recognised but the spawn was refused or gave no unit.
  spawned = nullptr;
  if (isClass<FXLaserClass>(fxTemplate)) {
    spawned = spawnLaser(items, fxTemplate);
    return true;
  }
  if (isClass<FXShieldClass>(fxTemplate)) {
    spawned = spawnShield(items, fxTemplate);
    return true;
  }
  if (isClass<FXSphereClass>(fxTemplate)) {
    spawned = spawnSphere(items, fxTemplate);
    return true;
  }
  if (isClass<FXPortalClass>(fxTemplate)) {
    spawned = spawnPortal(items, fxTemplate);
    return true;
  }
  if (isClass<FXMeshClass>(fxTemplate) || isClass<FXDirectedMeshClass>(fxTemplate)) {
    spawned = spawnMesh(items, fxTemplate, isClass<FXDirectedMeshClass>(fxTemplate));
    return true;
  }
  return false;
}

void FX_InstallBeamEffects() {
  FX_InstallLaserRow();
  FX_InstallPortalRow();
}
