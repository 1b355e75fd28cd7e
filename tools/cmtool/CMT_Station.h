// The content tool's station, its habitat ring, the docking beam, the
// winged raider and its wing, the tractor beam and the jump gate's far
// marker: the models the station area and the raiders wear.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

// "stations/station.cm": the hub "base" with its docking arm and radar mast,
// the ring's placing object "ring_axis", the sub-object "radar_dish" with its
// turning track, the turret slots "turret01" and "turret02", the beam slots
// "mesh:dock_beam01" and "mesh:dock_beam02" on the docking collar, the
// navigation lights, a closed "lowpoly", four spheres and the helper "dock"
// above the collar.
void MakeStation(CMTreeClass& tree);
// "stations/station_ring.cm": the habitat ring with its spokes as "base",
// about the Z axis, with lights that turn with it.
void MakeStationRing(CMTreeClass& tree);
// "guns/dock_beam.cm": a guiding light beam, the "cannon" along +X.
void MakeDockBeam(CMTreeClass& tree);
// "ships/raider.cm": a fighter's hull without wings, with the wing slots
// "wing_l" and "wing_r" and its gun and engine places.
void MakeRaider(CMTreeClass& tree);
// "ships/raider_wing.cm": one wing along +Y as "base", its engine nozzle
// "wing_nozzle" and tip light "wing_tip".
void MakeRaiderWing(CMTreeClass& tree);
// "fx/tractor.cm": a widening cone of light along +X, sub-object "beam".
void MakeTractorBeam(CMTreeClass& tree);
// The fighter's cockpit, hung at its slot "cockpit01": a dashboard below the
// view, two canopy pillars and a bar above, with the camera helpers
// "cam_pos" (the eye, at the origin) and "cam_dir" (straight ahead).
void MakeFighterCockpit(CMTreeClass& tree);
// "ships/platform.cm": a turret platform, a drum with a deck ("base"), the
// turret slot "turret01" on the deck, a mast lamp, a "lowpoly" and a sphere.
void MakePlatform(CMTreeClass& tree);

}  // namespace cmtool
