// The credits page's ship preview: the fighter's outline as a schematic,
// few lines in one colour, for a view drawn as a wire frame.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

void MakeFighterSchematic(CMTreeClass& tree);  // "base": hull, wings and fin in the material "schematic"

}  // namespace cmtool
