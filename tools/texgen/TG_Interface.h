// The interface's own demo textures: the cursor images, drawn on black for
// additive drawing (black is clear).
#pragma once

#include "tools/texgen/TG_Textures.h"

namespace texgen {

DemoTexture PaintCursorArrow();  // "Textures/interface/cursor_arrow.bmp", the tip at the top-left corner
DemoTexture PaintCursorCross();  // "Textures/interface/cursor_cross.bmp", centred

}  // namespace texgen
