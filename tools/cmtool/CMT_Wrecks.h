// The content tool's wrecks: what a destroyed fighter and raider leave.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

// "ships/fighter_wreck.cm": the fighter's hull dented, one wing torn off at
// the root and the other bent, the fin a stump, all in the charred "wreck"
// material; no canopy and no lights. Slots, helpers and spheres as the
// fighter's.
void MakeFighterWreck(CMTreeClass& tree);
// "ships/raider_wreck.cm": the raider's hull dented, its wing roots torn, in
// the "wreck" material.
void MakeRaiderWreck(CMTreeClass& tree);

}  // namespace cmtool
