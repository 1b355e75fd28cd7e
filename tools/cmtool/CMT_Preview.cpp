#include "tools/cmtool/CMT_Preview.h"

#include <utility>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

// The fighter's proportions on a coarse grid: its textured model drawn as
// a wire frame was a dense mesh of shaded lines that read as a fault.
void MakeFighterSchematic(CMTreeClass& tree) {
  tree.sceneName = "fighter_schematic";
  tree.sceneColor = 0xFF000000;
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, {4.0f, 1.2f, 0.8f}, 6, 12);
  AddBox(base, {-1.5f, -4.0f, -0.12f}, {1.0f, 4.0f, 0.12f});
  AddBox(base, {-3.5f, -0.08f, 0.5f}, {-2.0f, 0.08f, 1.6f});  // tail fin
  FitBox(base);
  base.materials.emplace();
  base.materials->push_back(MakeMaterial("schematic", "textures/schematic.dds", base.indices));
  tree.geomObjects.push_back(std::move(base));
}

}  // namespace cmtool
