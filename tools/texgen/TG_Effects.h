// Textures of the effects that are not sprites.
#pragma once

#include "tools/texgen/TG_Textures.h"

namespace texgen {

// An engine jet's ribbon: each segment maps the whole texture, u along the
// trail and v across it, so the glow varies across only and the segments
// join without seams.
DemoTexture PaintJetTrail();

}  // namespace texgen
