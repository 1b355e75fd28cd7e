// The beam and hit effects' share of the template loader and of FXSpawn:
// their fx types (laser, shield, glow, sphere, defect, mesh, directed_mesh,
// portal) and the spawn layouts of their classes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TBaseRenderUnit;

// Makes and registers the template of an fx entry of one of these types
// (fx.<id>.hex written back); false for a type that is not theirs.
bool FXLoadBeamTemplate(const std::string& type, const std::string& id, const std::string& key);
// The spawn of a template of one of these classes from FXSpawn's items;
// false when the template's class is not theirs. `spawned` is the new unit
// or nil.
bool FXSpawnBeam(const std::vector<std::string>& items, TBaseRenderUnit* fxTemplate, TBaseRenderUnit*& spawned);

// Whether a sphere spawned on the unit hangs from a "dbg_ve" helper of the
// root instead: universal helpers and locations.
extern std::function<bool(TBaseRenderUnit*)> gFXSphereOnMarker;

// The beam effects' start-up: the laser's and the portal's rows of
// engine_ModifyVEffect.
void FX_InstallBeamEffects();
