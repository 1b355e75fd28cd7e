#include "tools/cmtool/CMT_World.h"

#include <string>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

namespace {

void addHelper(CMTreeClass& tree, const std::string& name, D3DVECTOR at) {
  tree.helpers.push_back({{name, "", ""}, at, Translation(at), {}});
}

void addSphere(CMTreeClass& tree, const std::string& name, D3DVECTOR at, float radius) {
  BoundingSphereStruct sphere;
  sphere.names = {name, "", ""};
  sphere.localCentre = at;
  sphere.worldCentre = at;
  sphere.localRadius = radius;
  sphere.worldRadius = radius;
  sphere.matrix = Translation(at);
  tree.spheres.push_back(sphere);
}

// A small box whose matrix places something else (the sky, a planet).
void addPlacingObject(CMTreeClass& tree, const std::string& name, const D3DMATRIX& matrix) {
  GeomObjStruct object = MakeObject(name);
  AddBox(object, {-1, -1, -1}, {1, 1, 1});
  FitBox(object);
  object.matrix = matrix;
  tree.geomObjects.push_back(std::move(object));
}

// A planet's placing matrix: its radius as scale, its centre as translation.
D3DMATRIX planetPlace(float radius, D3DVECTOR at) {
  D3DMATRIX matrix = Translation(at);
  matrix._11 = matrix._22 = matrix._33 = radius;
  return matrix;
}

}  // namespace

// "+Z" up. The intro's first view looks from the station's -Y side along +Y:
// there the giant stands left of the station and the moon right of it, and
// the sun shines from behind the viewer's right shoulder and above, so both
// show lit faces from the first seconds (the giant a gibbous one whose lit
// limb is on the right, its ring seen from a little above).
void MakeDemoSystem(CMTreeClass& tree) {
  tree.sceneName = "demo";
  // The ambient light of the system: enough that a ship's side away from the
  // sun reads as a dark hull and not as a black cut-out.
  tree.sceneColor = 0xFF3A4252;
  addPlacingObject(tree, "sky:demo_sky", Identity());
  addPlacingObject(tree, "planet_giant", planetPlace(20000, {-23600, 88200, -16000}));
  addPlacingObject(tree, "planet_moon", planetPlace(5000, {21600, 66500, -3500}));
  CMLightStruct sun;
  sun.names = {"SUNLIGHT_01", "", ""};
  sun.position = {277600, -233200, 169200};
  sun.colour = {1.0f, 0.93f, 0.8f, 1.0f};
  tree.lights.push_back(sun);
  addSphere(tree, "SUNLIGHT_01_mesh", sun.position, 12000);
  addHelper(tree, "loc_station", {0, 0, 0});
  addHelper(tree, "dock_port", {0, 0, 470});  // the station's dock: its model's "dock" with the station at the origin
  addHelper(tree, "location:arena", {0, 0, 0});  // the demo chapter's arena round the station
  addHelper(tree, "loc_nebula", {6000, 2500, 500});
  addHelper(tree, "spawn_player", {-1200, 0, 0});
  addHelper(tree, "spawn_01", {2500, -1500, 200});
  addHelper(tree, "spawn_02", {2500, 1500, -200});
  // The jump gate's place, far out; its opening faces -Y, toward the station.
  addHelper(tree, "gate", {400, 3200, 300});
  // Where a ship comes out of the gate: its middle, the ship's nose (its X
  // axis) along the gate's -Y, so it flies out through the iris.
  D3DMATRIX exit = RotationZ(-1.5707964f);
  exit._41 = 400, exit._42 = 3200, exit._43 = 300;
  tree.helpers.push_back({{"gate_exit", "", ""}, {400, 3200, 300}, exit, {}});
}

void MakeStationArea(CMTreeClass& tree) {
  tree.sceneName = "station_area";
  tree.sceneColor = 0xFF000000;
  addHelper(tree, "station", {0, 0, 0});
  addHelper(tree, "dock", {-700, 0, 0});
  addHelper(tree, "patrol_01", {1500, 0, 300});
  addHelper(tree, "patrol_02", {0, 1500, 300});
  addHelper(tree, "patrol_03", {-1500, 0, 300});
  addHelper(tree, "patrol_04", {0, -1500, 300});
  addHelper(tree, "platform_01", {900, -700, 150});  // the backdrop's turret platform
  addSphere(tree, "station_zone", {0, 0, 0}, 2000);
  // The arena of the demo chapter: the player's start, the dock's trigger,
  // the raiders' patrol anchors and the places they come from.
  addHelper(tree, "mission:start", {-1200, 0, 0});  // where the system places the player's ship
  addHelper(tree, "trigger:dock", {0, 0, 470});     // the station's dock, over its collar
  addHelper(tree, "anchor:patrol1", {1500, 0, 300});
  addHelper(tree, "anchor:patrol2", {0, 1500, 300});
  addHelper(tree, "anchor:patrol3", {0, -1500, 300});
  addHelper(tree, "gen:raider1", {600, 150, 200});
  addHelper(tree, "gen:raider2", {700, -150, 250});
  addHelper(tree, "gen:raider3", {800, 0, 350});
  addHelper(tree, "gen:platform1", {900, -700, 150});
}

void MakeNebulaLocation(CMTreeClass& tree) {
  tree.sceneName = "nebula";
  tree.sceneColor = 0xFF000000;
  addHelper(tree, "nebula_centre", {0, 0, 0});
  // The main cloud first (the world script's reach inside it), then lobes
  // round it that break its outline, of both kinds of gas in turn.
  addSphere(tree, "fog:fx_fog_nebula01", {0, 0, 0}, 900);
  addSphere(tree, "fog:fx_fog_nebula_b02", {700, 400, 150}, 600);
  addSphere(tree, "fog:fx_fog_nebula03", {-650, 300, -200}, 650);
  addSphere(tree, "fog:fx_fog_nebula_b04", {200, -600, 350}, 550);
  addSphere(tree, "fog:fx_fog_nebula05", {-300, -400, -450}, 500);
  addSphere(tree, "fog:fx_fog_nebula_b06", {1200, -100, -300}, 450);
  addSphere(tree, "fog:fx_fog_nebula_b07", {-1100, -350, 250}, 400);
}

}  // namespace cmtool
