// What the game gives the flight physics and takes from it: the scene
// objects' flight links (event sink, glowing engines, speeds, afterburner,
// collision point) and the planet system the physics measures to.
#pragma once

void ge_InstallFlight();
