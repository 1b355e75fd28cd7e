/*
 * Builds small models in memory, each into the tree the caller passes. The five guns differ only
 * in name, length and half thickness, and share one barrel builder; the rocket and the mine put
 * their boxes and ellipsoid together themselves. Geometry is finished first, then boxed, given one
 * material and moved into the tree. The item scene adds no geometry, only a turning track and two
 * cameras.
 */
#include "tools/cmtool/CMT_Weapons.h"

#include <bit>
#include <numbers>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

namespace {

// The position is stored twice, as a vector and as a translation matrix, and the two must agree.
void addHelper(CMTreeClass& tree, const char* name, D3DVECTOR position) {
  tree.helpers.push_back({{name, "", ""}, position, Translation(position), {}});
}

void addSphere(CMTreeClass& tree, const char* name, D3DVECTOR centre, float radius) {
  BoundingSphereStruct sphere;
  sphere.names = {name, "", ""};
  sphere.localCentre = centre;
  sphere.localRadius = radius;
  sphere.matrix = Translation(centre);
  tree.spheres.push_back(sphere);
}

// One material spans the whole object, so all shapes must be added before this call.
void addObject(CMTreeClass& tree, GeomObjStruct object, const char* material, const char* texture) {
  FitBox(object);
  object.materials.emplace();
  // The material gets its own copy of the indices; the object keeps its list when it moves into
  // the tree.
  std::vector<uint32_t> indices = object.indices;
  object.materials->push_back(MakeMaterial(material, texture, std::move(indices)));
  tree.geomObjects.push_back(std::move(object));
}

// A barrel of that length and half thickness, its muzzle helpers and sphere.
void makeGun(CMTreeClass& tree, const char* name, float length, float halfThickness) {
  tree.sceneName = name;
  GeomObjStruct cannon = MakeObject("cannon");
  AddBox(cannon, {0.0f, -halfThickness, -halfThickness}, {length, halfThickness, halfThickness});
  addObject(tree, std::move(cannon), "metal", "textures/metal.dds");
  addHelper(tree, "weapon", {length, 0.0f, 0.0f});
  addHelper(tree, "weapon_out", {length + 0.5f, 0.0f, 0.0f});
  // The sphere sits at mid-barrel and reaches past both ends by the half thickness: for length 1.2
  // and 0.08, radius 0.68 about x = 0.6. It holds the barrel's corners as long as the half
  // thickness does not exceed the length.
  addSphere(tree, "bs_gun", {length * 0.5f, 0.0f, 0.0f}, length * 0.5f + halfThickness);
}

}  // namespace

void MakeGunLight(CMTreeClass& tree) {
  makeGun(tree, "gun_light", 1.2f, 0.08f);
}

void MakeLaserLight(CMTreeClass& tree) {
  makeGun(tree, "laser_light", 1.6f, 0.1f);
}

void MakeRocketPod(CMTreeClass& tree) {
  makeGun(tree, "rocket_pod", 1.0f, 0.25f);
}

void MakeMineLayer(CMTreeClass& tree) {
  makeGun(tree, "mine_layer", 0.6f, 0.3f);
}

void MakeRepairKit(CMTreeClass& tree) {
  makeGun(tree, "repair_kit", 0.4f, 0.2f);
}

void MakeRocket(CMTreeClass& tree) {
  tree.sceneName = "rocket";
  GeomObjStruct base = MakeObject("base");
  AddBox(base, {-0.8f, -0.12f, -0.12f}, {0.6f, 0.12f, 0.12f});
  AddBox(base, {-0.8f, -0.35f, -0.02f}, {-0.5f, 0.35f, 0.02f});  // fins
  addObject(tree, std::move(base), "metal", "textures/metal.dds");
  addHelper(tree, "nozzle01", {-0.8f, 0.0f, 0.0f});
  // The farthest corners, at the fins' tail edge, lie about 0.87 from the origin, just inside 0.9.
  addSphere(tree, "bs_rocket", {0.0f, 0.0f, 0.0f}, 0.9f);
}

void MakeMine(CMTreeClass& tree) {
  tree.sceneName = "mine";
  tree.sceneColor = 0xFFFFFFFF;  // the ambient light of an interface viewport showing it
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 0.8f}, 6, 8);
  AddBox(base, {-1.1f, -0.08f, -0.08f}, {1.1f, 0.08f, 0.08f});  // spikes
  AddBox(base, {-0.08f, -1.1f, -0.08f}, {0.08f, 1.1f, 0.08f});
  addObject(tree, std::move(base), "mine", "textures/metal.dds");
  addSphere(tree, "bs_mine", {0.0f, 0.0f, 0.0f}, 1.1f);
}

void MakeItemsScene(CMTreeClass& tree) {
  constexpr int kFrames = 180;  // six seconds at 30 frames a second
  tree.sceneName = "items_scene";
  tree.animationRoot = CMAnimationRootStruct{{"items_scene", "", ""}, {0, 0}};
  CMAnimationTrackStruct turn;
  turn.names = {"base", "", ""};
  turn.firstFrame = 0;
  turn.lastFrame = kFrames;
  // The end is inclusive, giving 181 keys: frame 45 is a quarter turn, and frame 180 shows the
  // pose of frame 0 again, so a repeat has no jump.
  for (int frame = 0; frame <= kFrames; ++frame) {
    CMAnimationKEY key;
    key.matrix = RotationZ(2 * std::numbers::pi_v<float> * static_cast<float>(frame) / kFrames);
    for (float& f : key.scaled) f = 1.0f;
    key.colour = {1, 1, 1, 1};
    turn.AnimationKeys.push_back(key);
  }
  tree.tracks.push_back(turn);
  for (int i = 0; i < 2; ++i) {
    CMCameraStruct camera;
    camera.names = {i == 0 ? "cam_eye" : "cam_target", "", ""};
    camera.matrix = Translation(i == 0 ? D3DVECTOR{0.0f, -3.6f, 1.8f} : D3DVECTOR{0.0f, 0.0f, 0.0f});
    // The field holds raw 32-bit words, so the float goes in by its bit pattern; a plain
    // conversion would store the integer 40.
    camera.words104[3] = std::bit_cast<uint32_t>(40.0f);
    tree.CameraList.push_back(camera);
  }
}

}  // namespace cmtool
