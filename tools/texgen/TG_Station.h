// The station's own textures.
#pragma once

#include "tools/texgen/TG_Textures.h"

namespace texgen {

// The hub: grey panels in rings around it, lit windows along their seams.
DemoTexture PaintStationHub();

}  // namespace texgen
