// The sky and planet demo models: the sky sphere with its caps and a star
// object, the gas giant with its cloud layer, ring and halo, and the rocky
// planet with its clouds, the bare moon.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

void MakeSkyDemo(CMTreeClass& tree);      // inward "base", polar caps "skytops", a far sprite "STAR_01"
void MakeGiant(CMTreeClass& tree);        // "base", "base_lod_30", "atmosphere", "RING_main", "halo"
void MakeCloudPlanet(CMTreeClass& tree);  // "base" and the cloud layer "clouds"
void MakeMoon(CMTreeClass& tree);         // the demo's moon: a bare grey "base"

}  // namespace cmtool
