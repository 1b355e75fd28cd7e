#include "tools/cmtool/CMT_Fx.h"

#include <cmath>
#include <string>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

namespace {

constexpr float kPi = 3.14159265f;

CMNames named(const std::string& name) {
  return {name, std::string(), std::string()};
}

// A cap of the unit sphere (times radius) about +X out to the angle, facing out.
// v runs from 0.5 at the hit out to 0.95 at the rim, so the texture's light
// lies in its middle rows, away from where a wrapping sampler (and every mip
// level of it) blends the top row with the bottom one: a cap mapped from 0 to
// 1 drew the centre's light again along its rim, a hard ring.
void addCap(GeomObjStruct& object, float radius, float angle, int rings, int segments) {
  const auto first = static_cast<uint32_t>(object.vertices.size());
  for (int ring = 0; ring <= rings; ++ring) {
    const float a = angle * static_cast<float>(ring) / static_cast<float>(rings);
    for (int segment = 0; segment <= segments; ++segment) {
      const float b = 2 * kPi * static_cast<float>(segment) / static_cast<float>(segments);
      const D3DVECTOR normal{std::cos(a), std::sin(a) * std::cos(b), std::sin(a) * std::sin(b)};
      object.vertices.push_back({{normal.x * radius, normal.y * radius, normal.z * radius},
                                 normal,
                                 static_cast<float>(segment) / static_cast<float>(segments),
                                 0.5f + 0.45f * static_cast<float>(ring) / static_cast<float>(rings)});
    }
  }
  const auto row = static_cast<uint32_t>(segments + 1);
  for (uint32_t ring = 0; ring < static_cast<uint32_t>(rings); ++ring)
    for (uint32_t segment = 0; segment < static_cast<uint32_t>(segments); ++segment) {
      const uint32_t a = first + ring * row + segment, b = a + 1, c = a + row, d = c + 1;
      object.indices.insert(object.indices.end(), {a, c, b, b, c, d});
    }
}

void finish(CMTreeClass& tree, GeomObjStruct object, const std::string& material, const std::string& texture) {
  FitBox(object);
  object.materials.emplace();
  object.materials->push_back(MakeMaterial(material, texture, object.indices));
  tree.geomObjects.push_back(std::move(object));
}

D3DMATRIX uniform(float s) {
  D3DMATRIX m = Identity();
  m._11 = m._22 = m._33 = s;
  return m;
}

// A track of `frames` + 1 keys scaling its object from one size to another;
// `across` leaves x alone (a cap about +X spreads over its sphere).
CMAnimationTrackStruct scalingTrack(const std::string& name, int frames, float from, float to, bool across = false) {
  CMAnimationTrackStruct track;
  track.names = named(name);
  track.firstFrame = 0;
  track.lastFrame = static_cast<float>(frames);
  for (int frame = 0; frame <= frames; ++frame) {
    CMAnimationKEY key;
    const float t = static_cast<float>(frame) / static_cast<float>(frames);
    key.matrix = uniform(from + (to - from) * t);
    if (across) key.matrix._11 = 1;
    for (float& f : key.scaled) f = 1.0f;
    key.colour = {1, 1, 1, 1};
    track.AnimationKeys.push_back(key);
  }
  return track;
}

}  // namespace

void MakeShieldHit(CMTreeClass& tree) {
  tree.sceneName = "shield_hit";
  GeomObjStruct wide = MakeObject("fx1");
  addCap(wide, 1.0f, 0.7f, 4, 16);
  finish(tree, std::move(wide), "shield_hit", "textures/FX/shield_hit.dds");
  GeomObjStruct core = MakeObject("fx2");
  addCap(core, 1.02f, 0.35f, 3, 16);
  finish(tree, std::move(core), "shield_core", "textures/FX/shield_core.dds");
}

void MakeShieldHitAnimation(CMTreeClass& tree) {
  tree.sceneName = "shield_hit";
  tree.animationRoot = CMAnimationRootStruct{named("shield_hit"), {0, 0}};
  tree.tracks.push_back(scalingTrack("fx1", 15, 0.4f, 1.0f, true));  // 0.5 s at 30 frames a second
  tree.tracks.push_back(scalingTrack("fx2", 15, 0.2f, 1.0f, true));
}

void MakeFxSphere(CMTreeClass& tree) {
  tree.sceneName = "sphere";
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, {1, 1, 1}, 12, 24);
  finish(tree, std::move(base), "shield", "textures/FX/shield.dds");
}

void MakePortal(CMTreeClass& tree) {
  tree.sceneName = "portal";
  GeomObjStruct ring = MakeObject("fx1");
  AddRing(ring, 40, 50, 48);
  GeomObjStruct iris = MakeObject("fx2");
  AddRing(iris, 0.5f, 40, 48);
  // The gate's opening faces -Y, the side its clip plane keeps (minus the
  // placing matrix's y axis): units pass from point01 towards point02.
  for (GeomObjStruct* part : {&ring, &iris})
    for (CMVertex& vertex : part->vertices) {
      vertex.position = {vertex.position.x, -vertex.position.z, vertex.position.y};
      vertex.normal = {vertex.normal.x, -vertex.normal.z, vertex.normal.y};
    }
  finish(tree, std::move(ring), "ring", "textures/FX/ring.dds");
  finish(tree, std::move(iris), "flare", "textures/FX/flare.dds");
  tree.helpers.push_back({named("point01"), {0, 0, 0}, Translation({0, 0, 0}), {}});
  tree.helpers.push_back({named("point02"), {0, -10, 0}, Translation({0, -10, 0}), {}});
  tree.lights.push_back({named("portal_light"), {0, -5, 0}, 0, {0.6f, 0.8f, 1, 1}, {}});
}

// The parts' tracks only: the gate itself keeps the place and turn it was spawned with.
void MakePortalAnimation(CMTreeClass& tree) {
  tree.sceneName = "portal";
  tree.animationRoot = CMAnimationRootStruct{named("portal"), {0, 0}};
  tree.tracks.push_back(scalingTrack("fx1", 300, 0.2f, 1));  // 10 s
  tree.tracks.push_back(scalingTrack("fx2", 300, 0.01f, 1));
}

void MakeBeacon(CMTreeClass& tree) {
  tree.sceneName = "beacon";
  GeomObjStruct mast = MakeObject("mast");
  AddCone(mast, 6, 1, 12);
  finish(tree, std::move(mast), "metal", "textures/metal.dds");
  GeomObjStruct lamp = MakeObject("lamp");
  AddEllipsoid(lamp, {0, 0, 0}, {0.8f, 0.8f, 0.8f}, 6, 12);
  finish(tree, std::move(lamp), "flare", "textures/FX/flare.dds");
}

}  // namespace cmtool
