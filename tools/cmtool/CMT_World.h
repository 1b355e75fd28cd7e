// The content tool's planet-system and location models: the demo system
// (sky placing object, sun and its flare sphere, planet placing objects,
// location and spawn helpers) and its two locations.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

void MakeDemoSystem(CMTreeClass& tree);      // "systems/demo.cm"
void MakeStationArea(CMTreeClass& tree);     // "locations/station_area.cm": "station", "dock", patrol points
void MakeNebulaLocation(CMTreeClass& tree);  // "locations/nebula.cm": fog spheres of the nebula's two gases

}  // namespace cmtool
