// The beam and hit effects' demo textures: two laser beams, a scorch mark
// and a glow.
#pragma once

#include <vector>

#include "tools/texgen/TG_Textures.h"

namespace texgen {

std::vector<DemoTexture> MakeBeamTextures();

}  // namespace texgen
