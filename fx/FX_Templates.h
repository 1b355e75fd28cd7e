// Effect templates and spawning: every entry of the Lua table fx becomes a
// template unit, registered in the template lists and named back to Lua by
// its handle (fx.<id>.hex, decimal); FXSpawn makes a copy from a script-style
// request that names the template and its targets by handle.
#pragma once

#include <string>
#include <vector>

class TBaseRenderUnit;

// (Re)loads every entry of fx; a later call appends to the lists.
void FXLoadTemplates();
// Items: empty, the template's handle, then the targets of the template's
// class. The new unit, or nil for a handle that is no live template of a
// spawnable class (or a refused copy).
TBaseRenderUnit* FXSpawn(const std::vector<std::string>& items);

// The effects' start-up: engine_ReloadFx, the nozzles' jets, the debug
// spheres' spawner and the collision detector's initiator link.
void FX_InstallEffects();
