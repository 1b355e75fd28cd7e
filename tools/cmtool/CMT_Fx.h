// The hit and beam effects' demo models: shield-hit caps, the range sphere,
// the jump gate and the beacon.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

void MakeShieldHit(CMTreeClass& tree);           // caps "fx1" and "fx2" of a unit sphere around +X
void MakeShieldHitAnimation(CMTreeClass& tree);  // ".cma": 0.5 s of growth and fade of both caps
void MakeFxSphere(CMTreeClass& tree);            // a unit sphere "base"
void MakePortal(CMTreeClass& tree);              // helpers "point01", "point02", ring "fx1", iris "fx2", a light
void MakePortalAnimation(CMTreeClass& tree);     // ".cma": 10 s of "base", "fx1" and "fx2"
void MakeBeacon(CMTreeClass& tree);              // sub-objects "mast" and "lamp"

}  // namespace cmtool
