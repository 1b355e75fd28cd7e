// The HUD's radar and readout textures: the radar's back and blips, the
// minimap, the 28 indicator lights, the radar's noise frames, the bar fill
// and the list entries' body and foot.
#pragma once

#include <vector>

#include "tools/texgen/TG_Textures.h"

namespace texgen {

std::vector<DemoTexture> MakeHudRadarTextures();

}  // namespace texgen
