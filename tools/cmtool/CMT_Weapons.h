// The content tool's weapon models: guns hung at a ship's slot objects and
// the models of rockets and mines.
#pragma once

#include "models/CM_Parser.h"

namespace cmtool {

// A gun: the barrel "cannon" (the gun loader's object) along +X with the
// helpers "weapon" at the muzzle and "weapon_out" ahead of it.
void MakeGunLight(CMTreeClass& tree);
void MakeLaserLight(CMTreeClass& tree);
void MakeRocketPod(CMTreeClass& tree);
void MakeMineLayer(CMTreeClass& tree);
void MakeRepairKit(CMTreeClass& tree);  // the fighter's usable item, inside its hull
// Projectiles: "base" with a bounding sphere, flying along +X.
void MakeRocket(CMTreeClass& tree);
void MakeMine(CMTreeClass& tree);
// The scene an item turns in inside an interface viewport ("items_scene"):
// a track turning "base" about Z once in six seconds, and the cameras
// "cam_eye" and "cam_target" framing an item about two units across.
void MakeItemsScene(CMTreeClass& tree);

}  // namespace cmtool
