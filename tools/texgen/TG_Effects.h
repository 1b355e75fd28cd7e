// Textures of the effects that are not sprites.
#pragma once

#include "tools/texgen/TG_Textures.h"

namespace texgen {

// An engine jet's ribbon: each segment maps the whole texture, u along the
// trail and v across it, so the glow varies across only and the segments
// join without seams.
DemoTexture PaintJetTrail();

// The jump gate's rim, iris and flash, the nebula's gas and the explosion's
// shock ring and debris.
std::vector<DemoTexture> MakeEffectTextures();

// The commander's face (u, v as the face grid's: features where its shape
// has them), eyes, hair, uniform and the comm screen behind her.
std::vector<DemoTexture> MakeHeadTextures();

}  // namespace texgen
