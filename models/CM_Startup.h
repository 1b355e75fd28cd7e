// The model units' share of the program's start-up: the debug-view switch
// of the display settings and the links through which render units and the
// collision detector reach the model units and the physics units.
#pragma once

// Debug view (config.bin): bounding spheres are drawn and ships are not.
extern bool gDrawBSpheresOnly;

// Runs once the display settings are read and before the render root is
// made: sets gDrawBSpheresOnly, lets every render unit make its sphere
// container and lets the collision detector read a unit's velocity and
// physics kind from its physics unit.
void CM_InitModels();
