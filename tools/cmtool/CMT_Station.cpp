#include "tools/cmtool/CMT_Station.h"

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

namespace {

constexpr float kPi = 3.14159265358979f;

CMNames named(const std::string& name) {
  return {name, std::string(), std::string()};
}

void finish(CMTreeClass& tree, GeomObjStruct object, const std::string& material, const std::string& texture) {
  FitBox(object);
  object.materials.emplace();
  object.materials->push_back(MakeMaterial(material, texture, object.indices));
  tree.geomObjects.push_back(std::move(object));
}

// An object of several materials: each part gives a material, its texture
// and the index count the object had when the part began.
void finishParts(CMTreeClass& tree, GeomObjStruct object,
                 const std::vector<std::tuple<std::string, std::string, size_t>>& parts) {
  FitBox(object);
  object.materials.emplace();
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& [material, texture, from] = parts[i];
    const size_t to = i + 1 < parts.size() ? std::get<2>(parts[i + 1]) : object.indices.size();
    object.materials->push_back(
        MakeMaterial(material, texture,
                     std::vector<uint32_t>(object.indices.begin() + static_cast<std::ptrdiff_t>(from),
                                           object.indices.begin() + static_cast<std::ptrdiff_t>(to))));
  }
  tree.geomObjects.push_back(std::move(object));
}

// A small marker object whose matrix places something (a slot, a ring).
void addPlacingObject(CMTreeClass& tree, const std::string& name, const D3DMATRIX& matrix, float size) {
  GeomObjStruct object = MakeObject(name);
  AddBox(object, {-size, -size, -size}, {size, size, size});
  FitBox(object);
  object.matrix = matrix;
  tree.geomObjects.push_back(std::move(object));
}

// A frame whose +X axis points along `forward` and +Z along `up` (row vectors), at `at`, scaled.
D3DMATRIX frame(D3DVECTOR forward, D3DVECTOR up, D3DVECTOR at, float size = 1.0f) {
  const D3DVECTOR side = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                          up.x * forward.y - up.y * forward.x};
  D3DMATRIX m = Identity();
  const D3DVECTOR rows[3] = {forward, side, up};
  float* cells[3][3] = {{&m._11, &m._12, &m._13}, {&m._21, &m._22, &m._23}, {&m._31, &m._32, &m._33}};
  for (int r = 0; r < 3; ++r) {
    *cells[r][0] = rows[r].x * size;
    *cells[r][1] = rows[r].y * size;
    *cells[r][2] = rows[r].z * size;
  }
  m._41 = at.x;
  m._42 = at.y;
  m._43 = at.z;
  return m;
}

// A flat annulus at height z facing up or down.
void addAnnulus(GeomObjStruct& object, float inner, float outer, float z, bool down, int segments) {
  const size_t firstVertex = object.vertices.size(), firstIndex = object.indices.size();
  AddRing(object, inner, outer, segments);
  for (size_t i = firstVertex; i < object.vertices.size(); ++i) {
    object.vertices[i].position.z = z;
    if (down) object.vertices[i].normal.z = -1;
  }
  if (down)
    for (size_t i = firstIndex; i + 2 < object.indices.size(); i += 3)
      std::swap(object.indices[i + 1], object.indices[i + 2]);
}

void addSphere(CMTreeClass& tree, const std::string& name, D3DVECTOR centre, float radius) {
  BoundingSphereStruct sphere;
  sphere.names = named(name);
  sphere.localCentre = centre;
  sphere.localRadius = radius;
  sphere.matrix = Translation(centre);
  tree.spheres.push_back(sphere);
}

void addLight(CMTreeClass& tree, const std::string& name, D3DVECTOR at, D3DCOLORVALUE colour) {
  tree.lights.push_back({named(name), at, 0, colour, {}});
}

constexpr float kHubRadius = 160.0f;
constexpr float kCollarTop = 425.0f;
constexpr float kDishHeight = -330.0f;

}  // namespace

void MakeStation(CMTreeClass& tree) {
  tree.sceneName = "station";
  tree.sceneColor = 0xFF000000;
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, {kHubRadius, kHubRadius, kHubRadius}, 12, 20);
  const size_t armsFrom = base.indices.size();
  AddBox(base, {-14, -14, 140}, {14, 14, 400});                // the docking arm
  AddBox(base, {-45, -45, 400}, {45, 45, kCollarTop});         // its collar
  AddBox(base, {-10, -10, kDishHeight + 10}, {10, 10, -140});  // the radar mast
  AddBox(base, {-170, -8, -8}, {170, 8, 8});                   // the ring's bearing
  AddBox(base, {-8, -170, -8}, {8, 170, 8});
  finishParts(tree, std::move(base),
              {{"hub", "textures/station_hub.dds", 0}, {"metal", "textures/metal.dds", armsFrom}});

  // The ring spins about the hub's axis: its placing object stands at the centre.
  addPlacingObject(tree, "ring_axis", Identity(), 1.0f);

  // The radar dish turns on top of its mast below the hub.
  GeomObjStruct dish = MakeObject("radar_dish");
  AddEllipsoid(dish, {0, 0, 0}, {8, 60, 40}, 6, 16);
  AddBox(dish, {0, -4, -4}, {40, 4, 4});  // the feed
  dish.matrix = Translation({0, 0, kDishHeight});
  // Its track rides with the object: a ship's sub-objects play the tracks of their own model.
  CMAnimationTrackStruct track;
  track.names = named("radar_dish");
  track.firstFrame = 0;
  track.lastFrame = 120;  // one turn in four seconds
  for (int frame = 0; frame <= 120; ++frame) {
    CMAnimationKEY key;
    key.matrix = RotationZ(2 * kPi * static_cast<float>(frame) / 120.0f);
    key.matrix._43 = kDishHeight;
    for (float& f : key.scaled) f = 1.0f;
    key.colour = {1, 1, 1, 1};
    track.AnimationKeys.push_back(key);
  }
  dish.track = std::move(track);
  finish(tree, std::move(dish), "metal", "textures/metal.dds");

  // Two light turrets stand on the hub's shoulders, twelve times the gun's
  // own size, their up along the hub's surface.
  const float shoulder = kHubRadius * 0.7071f;
  addPlacingObject(tree, "turret01", frame({0, 1, 0}, {0.7071f, 0, 0.7071f}, {shoulder, 0, shoulder}, 12.0f), 0.05f);
  addPlacingObject(tree, "turret02", frame({0, -1, 0}, {-0.7071f, 0, 0.7071f}, {-shoulder, 0, shoulder}, 12.0f), 0.05f);
  // Guiding beams shine up from two corners of the docking collar.
  addPlacingObject(tree, "mesh:dock_beam01", frame({0, 0, 1}, {-1, 0, 0}, {40, 40, kCollarTop}), 0.05f);
  addPlacingObject(tree, "mesh:dock_beam02", frame({0, 0, 1}, {-1, 0, 0}, {-40, -40, kCollarTop}), 0.05f);

  // Closed: the hub and a flat disc around the ring.
  GeomObjStruct lowpoly = MakeObject("lowpoly");
  AddEllipsoid(lowpoly, {0, 0, 0}, {kHubRadius, kHubRadius, kHubRadius}, 6, 10);
  AddEllipsoid(lowpoly, {0, 0, 0}, {345.0f, 345.0f, 20.0f}, 4, 16);
  FitBox(lowpoly);
  tree.geomObjects.push_back(std::move(lowpoly));

  // The hub and three sections of the ring.
  addSphere(tree, "bs_hub", {0, 0, 0}, 170.0f);
  addSphere(tree, "bs_ring_1", {295.0f, 0, 0}, 150.0f);
  addSphere(tree, "bs_ring_2", {-147.5f, 255.5f, 0}, 150.0f);
  addSphere(tree, "bs_ring_3", {-147.5f, -255.5f, 0}, 150.0f);

  // Navigation lights: red and green on the collar, white under the dish.
  addLight(tree, "nav_red", {-45, 45, kCollarTop + 5}, {1, 0.15f, 0.1f, 1});
  addLight(tree, "nav_green", {45, -45, kCollarTop + 5}, {0.2f, 1, 0.3f, 1});
  addLight(tree, "nav_white", {0, 0, kDishHeight - 45}, {1, 1, 1, 1});

  // Ships dock above the collar, facing up out of it.
  tree.helpers.push_back(
      {named("dock"), {0, 0, kCollarTop + 45}, frame({0, 0, 1}, {-1, 0, 0}, {0, 0, kCollarTop + 45}), {}});
}

void MakeStationRing(CMTreeClass& tree) {
  tree.sceneName = "station_ring";
  tree.sceneColor = 0xFF000000;
  GeomObjStruct base = MakeObject("base");
  AddBand(base, 340.0f, 30.0f, 48);
  AddBand(base, 250.0f, 30.0f, 48, true);
  addAnnulus(base, 250.0f, 340.0f, 30.0f, false, 48);
  addAnnulus(base, 250.0f, 340.0f, -30.0f, true, 48);
  const size_t spokesFrom = base.indices.size();
  // Three spokes from the bearing out to the ring; their asymmetry shows the turn.
  for (int i = 0; i < 3; ++i) {
    const float angle = 2 * kPi * static_cast<float>(i) / 3.0f;
    GeomObjStruct spoke = MakeObject("spoke");
    AddBox(spoke, {170, -10, -10}, {255, 10, 10});
    const D3DMATRIX turn = RotationZ(angle);
    for (CMVertex& vertex : spoke.vertices) {
      const D3DVECTOR p = vertex.position, n = vertex.normal;
      vertex.position = {p.x * turn._11 + p.y * turn._21, p.x * turn._12 + p.y * turn._22, p.z};
      vertex.normal = {n.x * turn._11 + n.y * turn._21, n.x * turn._12 + n.y * turn._22, n.z};
    }
    const auto offset = static_cast<uint32_t>(base.vertices.size());
    base.vertices.insert(base.vertices.end(), spoke.vertices.begin(), spoke.vertices.end());
    for (uint32_t index : spoke.indices) base.indices.push_back(index + offset);
  }
  finishParts(tree, std::move(base),
              {{"station_ring", "textures/station_hub.dds", 0}, {"metal", "textures/metal.dds", spokesFrom}});
  // Window lights along the ring's outer wall turn with it.
  for (int i = 0; i < 6; ++i) {
    const float angle = 2 * kPi * static_cast<float>(i) / 6.0f;
    addLight(tree, "ring_lamp_0" + std::to_string(i + 1), {345 * std::cos(angle), 345 * std::sin(angle), 0},
             i == 0 ? D3DCOLORVALUE{1, 0.2f, 0.1f, 1} : D3DCOLORVALUE{1, 0.9f, 0.6f, 1});
  }
}

void MakeDockBeam(CMTreeClass& tree) {
  tree.sceneName = "dock_beam";
  // Crossed soft-edged planes: a cone drew a hard silhouette at every angle.
  GeomObjStruct cannon = MakeObject("cannon");
  AddCrossedBeam(cannon, 0.0f, 400.0f, 4.0f, 36.0f, 3);
  finish(tree, std::move(cannon), "beam", "textures/FX/beam.dds");
  tree.helpers.push_back({named("weapon"), {0, 0, 0}, Identity(), {}});
}

void MakeRaider(CMTreeClass& tree) {
  // The fighter's slots, helpers, spheres and cameras, with a hull of its own.
  MakeFighter(tree);
  tree.sceneName = "raider";
  std::erase_if(tree.geomObjects, [](const GeomObjStruct& object) {
    return object.names.name == "base" || object.names.name == "base_lod_30";
  });
  const D3DVECTOR hullRadii = {4.2f, 1.0f, 0.9f};
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, hullRadii, 14, 24);
  AddBox(base, {-3.8f, -0.08f, 0.5f}, {-2.0f, 0.08f, 1.9f});  // tail fin
  AddBox(base, {-1.0f, -1.3f, -0.2f}, {1.0f, 1.3f, 0.2f});    // the wing roots
  finish(tree, std::move(base), "hull", "textures/fighter_hull.dds");
  GeomObjStruct far = MakeObject("base_lod_30");
  AddEllipsoid(far, {0, 0, 0}, hullRadii, 5, 8);
  finish(tree, std::move(far), "hull", "textures/fighter_hull.dds");
  // The wings hang at the roots; the left one is the right one turned over.
  addPlacingObject(tree, "wing_r", Translation({0, 1.2f, 0}), 0.05f);
  D3DMATRIX left = Identity();
  left._22 = -1;
  left._33 = -1;
  left._42 = -1.2f;
  addPlacingObject(tree, "wing_l", left, 0.05f);
}

void MakeRaiderWing(CMTreeClass& tree) {
  tree.sceneName = "raider_wing";
  GeomObjStruct base = MakeObject("base");
  AddBox(base, {-1.8f, 0.0f, -0.1f}, {0.8f, 3.8f, 0.1f});
  AddBox(base, {-2.4f, 3.4f, -0.35f}, {0.4f, 4.0f, 0.35f});  // the engine pod at the tip
  finish(tree, std::move(base), "wings", "textures/fighter_wings.dds");
  tree.helpers.push_back({named("wing_nozzle"), {-2.4f, 3.7f, 0}, Translation({-2.4f, 3.7f, 0}), {}});
  addLight(tree, "wing_tip", {0.4f, 4.05f, 0}, {1, 0.3f, 0.2f, 1});
  addSphere(tree, "bs_wing", {-0.5f, 2.0f, 0}, 2.4f);
}

// Up the station's +Z, out of the collar: the dock helper it is spawned on
// stands unturned, so along the helper's +X it lay sideways across the dock.
// From the collar's top, 45 below the dock, widening past the reach a
// docking ship stops in.
void MakeTractorBeam(CMTreeClass& tree) {
  tree.sceneName = "tractor";
  GeomObjStruct beam = MakeObject("beam");
  AddCrossedBeam(beam, -45.0f, 35.0f, 10.0f, 16.0f, 4);
  for (CMVertex& vertex : beam.vertices) {  // +X turned onto +Z
    const D3DVECTOR p = vertex.position, n = vertex.normal;
    vertex.position = {-p.z, p.y, p.x};
    vertex.normal = {-n.z, n.y, n.x};
  }
  finish(tree, std::move(beam), "tractor", "textures/FX/tractor.dds");
}

void MakePlatform(CMTreeClass& tree) {
  tree.sceneName = "platform";
  tree.sceneColor = 0xFF000000;
  // A squat drum with a deck on top; the light turret stands on the deck at
  // four times its own size, the sensor mast beside it.
  GeomObjStruct base = MakeObject("base");
  AddBand(base, 14.0f, 3.0f, 16);
  addAnnulus(base, 0.0f, 14.0f, 3.0f, false, 16);
  addAnnulus(base, 0.0f, 14.0f, -3.0f, true, 16);
  const size_t fittingsFrom = base.indices.size();
  AddBox(base, {-4.0f, -4.0f, -9.0f}, {4.0f, 4.0f, -3.0f});  // the keel block below
  AddBox(base, {-9.0f, 5.0f, 3.0f}, {-7.0f, 7.0f, 12.0f});   // the sensor mast
  finishParts(tree, std::move(base),
              {{"hub", "textures/station_hub.dds", 0}, {"metal", "textures/metal.dds", fittingsFrom}});
  GeomObjStruct lowpoly = MakeObject("lowpoly");
  AddBand(lowpoly, 14.0f, 3.0f, 8);
  FitBox(lowpoly);
  tree.geomObjects.push_back(std::move(lowpoly));
  addPlacingObject(tree, "turret01", frame({1, 0, 0}, {0, 0, 1}, {0, 0, 3.0f}, 4.0f), 0.05f);
  addLight(tree, "mast_lamp", {-8.0f, 6.0f, 12.5f}, {1, 0.2f, 0.1f, 1});
  addSphere(tree, "bs_platform", {0, 0, 0}, 15.0f);
  tree.helpers.push_back({named("cam_from"), {-60.0f, 0, 25.0f}, Translation({-60.0f, 0, 25.0f}), {}});
}

void MakeFighterCockpit(CMTreeClass& tree) {
  tree.sceneName = "cockpit_fighter";
  // Beyond the camera's near plane (3 units) from the eye.
  GeomObjStruct base = MakeObject("base");
  AddBox(base, {3.5f, -6.0f, -6.0f}, {8.0f, 6.0f, -0.9f});  // the dashboard under the view
  AddBox(base, {4.0f, 2.6f, -6.0f}, {4.6f, 3.6f, 3.0f});    // the canopy's left pillar
  AddBox(base, {4.0f, -3.6f, -6.0f}, {4.6f, -2.6f, 3.0f});  // and its right one
  AddBox(base, {4.0f, -3.6f, 2.1f}, {4.6f, 3.6f, 3.0f});    // the bar above
  finish(tree, std::move(base), "wings", "textures/fighter_wings.dds");
  tree.helpers.push_back({named("cam_pos"), {0, 0, 0}, Translation({0, 0, 0}), {}});
  tree.helpers.push_back({named("cam_dir"), {20.0f, 0, 0}, Translation({20.0f, 0, 0}), {}});
  addSphere(tree, "bs_cockpit", {5.0f, 0, -1.0f}, 8.0f);
}

}  // namespace cmtool
