#include "tools/cmtool/CMT_Fx.h"

#include <cmath>
#include <string>
#include <vector>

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
  AddEllipsoid(base, {0, 0, 0}, {1, 1, 1}, 16, 32);
  finish(tree, std::move(base), "range_sphere", "textures/FX/range_sphere.dds");
}

namespace {

// A flat ring seen from both sides (two windings), u round it, v from its
// inner edge to its outer one.
void addTwoSidedRing(GeomObjStruct& object, float inner, float outer, int segments) {
  const size_t firstIndex = object.indices.size();
  AddRing(object, inner, outer, segments);
  const size_t lastIndex = object.indices.size();
  for (size_t i = firstIndex; i < lastIndex; i += 3)
    object.indices.insert(object.indices.end(), {object.indices[i], object.indices[i + 2], object.indices[i + 1]});
}

// The gate's tracks: each key a turn about the opening's axis (Y) and a scale.
struct GateKey {
  float seconds, scale;
};

float easeBetween(const std::vector<GateKey>& keys, float seconds) {
  if (seconds <= keys.front().seconds) return keys.front().scale;
  for (size_t i = 1; i < keys.size(); ++i)
    if (seconds <= keys[i].seconds) {
      const float t = (seconds - keys[i - 1].seconds) / (keys[i].seconds - keys[i - 1].seconds);
      const float smooth = t * t * (3 - 2 * t);
      return keys[i - 1].scale + (keys[i].scale - keys[i - 1].scale) * smooth;
    }
  return keys.back().scale;
}

CMAnimationTrackStruct gateTrack(const std::string& name, const std::vector<GateKey>& keys, float degreesPerSecond) {
  constexpr int kFrames = 300;  // 10 s at 30 frames a second
  CMAnimationTrackStruct track;
  track.names = named(name);
  track.firstFrame = 0;
  track.lastFrame = static_cast<float>(kFrames);
  for (int frame = 0; frame <= kFrames; ++frame) {
    const float seconds = static_cast<float>(frame) / 30.0f;
    const float scale = easeBetween(keys, seconds);
    const float angle = seconds * degreesPerSecond * kPi / 180.0f;
    CMAnimationKEY key;
    key.matrix = Identity();
    key.matrix._11 = std::cos(angle) * scale;
    key.matrix._13 = -std::sin(angle) * scale;
    key.matrix._22 = scale;
    key.matrix._31 = std::sin(angle) * scale;
    key.matrix._33 = std::cos(angle) * scale;
    for (float& f : key.scaled) f = 1.0f;
    key.colour = {1, 1, 1, 1};
    track.AnimationKeys.push_back(key);
  }
  return track;
}

}  // namespace

// A jump gate: a glowing rim that grows out of a point, a swirling iris that
// opens inside it, and a flash as the iris opens; all close again at the end.
void MakePortal(CMTreeClass& tree) {
  tree.sceneName = "portal";
  tree.sceneColor = 0xFFFFFFFF;  // unlit light: the gate shines whatever the sun
  GeomObjStruct rim = MakeObject("fx1");
  addTwoSidedRing(rim, 40, 52, 64);
  GeomObjStruct iris = MakeObject("fx2");
  addTwoSidedRing(iris, 0.5f, 44, 64);
  GeomObjStruct flash = MakeObject("fx3");
  addTwoSidedRing(flash, 0.5f, 80, 32);
  // The gate's opening faces -Y, the side its clip plane keeps (minus the
  // placing matrix's y axis): units pass from point01 towards point02.
  for (GeomObjStruct* part : {&rim, &iris, &flash})
    for (CMVertex& vertex : part->vertices) {
      vertex.position = {vertex.position.x, -vertex.position.z, vertex.position.y};
      vertex.normal = {vertex.normal.x, -vertex.normal.z, vertex.normal.y};
    }
  finish(tree, std::move(rim), "portal_rim", "textures/FX/portal_rim.dds");
  finish(tree, std::move(iris), "portal_iris", "textures/FX/portal_iris.dds");
  finish(tree, std::move(flash), "portal_flash", "textures/FX/portal_flash.dds");
  tree.helpers.push_back({named("point01"), {0, 0, 0}, Translation({0, 0, 0}), {}});
  tree.helpers.push_back({named("point02"), {0, -10, 0}, Translation({0, -10, 0}), {}});
  tree.lights.push_back({named("portal_light"), {0, -5, 0}, 0, {0.6f, 0.8f, 1, 1}, {}});
}

// The parts' tracks only: the gate itself keeps the place and turn it was
// spawned with. Over 10 s: the rim grows (0-1.2 s), the iris opens with a
// flash (0.8-3 s) and stays open through the loop (3-7 s), then closes
// (7-9.5 s) and the rim goes (8.8-10 s).
void MakePortalAnimation(CMTreeClass& tree) {
  tree.sceneName = "portal";
  tree.animationRoot = CMAnimationRootStruct{named("portal"), {0, 0}};
  tree.tracks.push_back(gateTrack("fx1", {{0, 0.02f}, {1.2f, 1}, {8.8f, 1}, {10, 0.02f}}, 12));
  tree.tracks.push_back(gateTrack("fx2", {{0.8f, 0.01f}, {3, 1}, {7, 1}, {9.5f, 0.01f}}, 45));
  tree.tracks.push_back(
      gateTrack("fx3", {{1.6f, 0.01f}, {2.6f, 1.3f}, {3.4f, 0.01f}, {8.6f, 0.01f}, {9.2f, 0.8f}, {9.8f, 0.01f}}, 0));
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
