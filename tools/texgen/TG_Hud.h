// The HUD's demo textures, white on black for additive drawing (black is
// clear); the markers' own, copied into each marker, which draws them
// alpha-blended, carry their level as alpha too. IMAGECOLOR gives each kind
// its colour.
#pragma once

#include <vector>

#include "tools/texgen/TG_Textures.h"

namespace texgen {

DemoTexture PaintMarkerFrame();        // "Textures/interface/hud_frame.dds": four corner brackets
DemoTexture PaintMarkerActiveFrame();  // "Textures/interface/hud_frame_active.dds": a closed frame with ticks
DemoTexture PaintMarkerPointer();      // "Textures/interface/hud_pointer.dds": an arrow pointing up
DemoTexture PaintLockPointer();        // "Textures/interface/hud_lock.dds": a diamond with a dot
// The flight panels' textures.
DemoTexture PaintGauge();       // "Textures/interface/hud_gauge.bmp": the gauges' arc, a band along x = 5 + 80 (y/h)^2
DemoTexture PaintGunIcon();     // "Textures/interface/hud_gun.bmp": a shell
DemoTexture PaintRocketIcon();  // "Textures/interface/hud_rocket.bmp": a finned rocket
DemoTexture PaintShieldIcon();  // "Textures/interface/hud_icon_shield.bmp": a shield's outline
DemoTexture PaintArmorIcon();   // "Textures/interface/hud_icon_armor.bmp": three plates
DemoTexture PaintHullIcon();    // "Textures/interface/hud_icon_hull.bmp": a fighter seen from above
DemoTexture PaintDeflectionMark();  // "Textures/interface/hud_deflection.bmp": a ring with four ticks
std::vector<DemoTexture> PaintHudMarkerTextures();

}  // namespace texgen
