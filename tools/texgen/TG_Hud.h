// The HUD markers' demo textures, white on black for additive drawing (black
// is clear): IMAGECOLOR gives each kind its colour.
#pragma once

#include <vector>

#include "tools/texgen/TG_Textures.h"

namespace texgen {

DemoTexture PaintMarkerFrame();        // "Textures/interface/hud_frame.bmp": four corner brackets
DemoTexture PaintMarkerActiveFrame();  // "Textures/interface/hud_frame_active.bmp": a closed frame with ticks
DemoTexture PaintMarkerPointer();      // "Textures/interface/hud_pointer.bmp": an arrow pointing up
DemoTexture PaintLockPointer();        // "Textures/interface/hud_lock.bmp": a diamond with a dot
std::vector<DemoTexture> PaintHudMarkerTextures();

}  // namespace texgen
