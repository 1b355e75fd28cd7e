// The sky's and planets' textures: the star density map, the big-star
// sprite, the lens-flare elements, the gas giant, its ring, clouds and the
// sky caps.
#pragma once

#include <vector>

#include "tools/texgen/TG_Textures.h"

namespace texgen {

std::vector<DemoTexture> MakeSkyTextures();

}  // namespace texgen
