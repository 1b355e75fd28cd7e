#include "tools/cmtool/CMT_Sky.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "platform/PL_D3DXMath.h"
#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void finish(CMTreeClass& tree, GeomObjStruct object, const std::string& material, const std::string& texture) {
  FitBox(object);
  object.materials.emplace();
  object.materials->push_back(MakeMaterial(material, texture, object.indices));
  tree.geomObjects.push_back(std::move(object));
}

// A triangle wound so that it faces along its vertex normals.
void addFacing(GeomObjStruct& object, uint32_t a, uint32_t b, uint32_t c) {
  const CMVertex* v = object.vertices.data();
  const D3DXVECTOR3 pa(v[a].position), pb(v[b].position), pc(v[c].position);
  D3DXVECTOR3 face, ab = pb - pa, ac = pc - pa;
  D3DXVec3Cross(&face, &ab, &ac);
  const D3DXVECTOR3 normals = D3DXVECTOR3(v[a].normal) + D3DXVECTOR3(v[b].normal) + D3DXVECTOR3(v[c].normal);
  if (D3DXVec3Dot(&face, &normals) < 0) std::swap(b, c);
  object.indices.insert(object.indices.end(), {a, b, c});
}

// A flat ring seen from both sides: one face up the axis, one down.
void addTwoSidedRing(GeomObjStruct& object, float innerRadius, float outerRadius, int segments, int axis) {
  for (float side : {1.0f, -1.0f}) {
    const uint32_t first = static_cast<uint32_t>(object.vertices.size());
    for (int s = 0; s <= segments; ++s) {
      const float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const float u = static_cast<float>(s) / static_cast<float>(segments);
      for (float radius : {innerRadius, outerRadius}) {
        const float a = radius * std::cos(phi), b = radius * std::sin(phi);
        D3DVECTOR position = axis == 0 ? D3DVECTOR{0, a, b} : D3DVECTOR{a, b, 0};
        D3DVECTOR normal = axis == 0 ? D3DVECTOR{side, 0, 0} : D3DVECTOR{0, 0, side};
        object.vertices.push_back({position, normal, u, radius == innerRadius ? 0.0f : 1.0f});
      }
    }
    for (int s = 0; s < segments; ++s) {
      const uint32_t i = first + static_cast<uint32_t>(2 * s);
      addFacing(object, i, i + 1, i + 3);
      addFacing(object, i, i + 3, i + 2);
    }
  }
}

// A cap of an inward sphere around the +Z or -Z pole, `angle` radians wide.
void addPolarCap(GeomObjStruct& object, float radius, float angle, float pole, int segments) {
  const uint32_t apex = static_cast<uint32_t>(object.vertices.size());
  object.vertices.push_back({{0, 0, radius * pole}, {0, 0, -pole}, 0.5f, 0.5f});
  for (int s = 0; s <= segments; ++s) {
    const float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    const D3DVECTOR unit{std::sin(angle) * std::cos(phi), std::sin(angle) * std::sin(phi), std::cos(angle) * pole};
    object.vertices.push_back({{unit.x * radius, unit.y * radius, unit.z * radius},
                               {-unit.x, -unit.y, -unit.z},
                               0.5f + 0.5f * std::cos(phi),
                               0.5f + 0.5f * std::sin(phi)});
  }
  for (int s = 0; s < segments; ++s) {
    const uint32_t a = apex + 1 + static_cast<uint32_t>(s);
    addFacing(object, apex, a, a + 1);
  }
}

}  // namespace

void MakeSkyDemo(CMTreeClass& tree) {
  tree.sceneName = "sky";
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, {1000, 1000, 1000}, 8, 16, true);
  finish(tree, std::move(base), "sky", "textures/sky.dds");
  GeomObjStruct tops = MakeObject("skytops");
  addPolarCap(tops, 990, 0.35f, 1.0f, 16);
  addPolarCap(tops, 990, 0.35f, -1.0f, 16);
  finish(tree, std::move(tops), "skytops", "textures/skytops.dds");
  // A bright distant star: a sprite facing the centre from +Y.
  GeomObjStruct star = MakeObject("STAR_01");
  const float d = 950, h = 30;
  const D3DVECTOR toCentre{0, -1, 0};
  star.vertices.push_back({{-h, d, -h}, toCentre, 0, 1});
  star.vertices.push_back({{h, d, -h}, toCentre, 1, 1});
  star.vertices.push_back({{h, d, h}, toCentre, 1, 0});
  star.vertices.push_back({{-h, d, h}, toCentre, 0, 0});
  addFacing(star, 0, 1, 2);
  addFacing(star, 0, 2, 3);
  finish(tree, std::move(star), "skystar", "textures/fx/flare.dds");
}

void MakeGiant(CMTreeClass& tree) {
  tree.sceneName = "giant";
  GeomObjStruct base = MakeObject("base");
  // Segments enough that the limb of a giant filling half the view stays round.
  AddEllipsoid(base, {0, 0, 0}, {1, 1, 1}, 48, 96);
  finish(tree, std::move(base), "giant", "textures/giant.dds");
  GeomObjStruct far = MakeObject("base_lod_30");
  AddEllipsoid(far, {0, 0, 0}, {1, 1, 1}, 24, 48);
  finish(tree, std::move(far), "giant", "textures/giant.dds");
  GeomObjStruct clouds = MakeObject("atmosphere");
  AddEllipsoid(clouds, {0, 0, 0}, {1.03f, 1.03f, 1.03f}, 48, 96);
  finish(tree, std::move(clouds), "clouds", "textures/clouds.dds");
  GeomObjStruct ring = MakeObject("RING_main");
  addTwoSidedRing(ring, 1.5f, 2.3f, 128, 2);
  finish(tree, std::move(ring), "giant_ring", "textures/giant_ring.dds");
  // The glow around the outline: bands across the view axis (-Z faces the
  // eye, as the planet turns it) that sample the flare texture from its
  // bright centre at the limb out to its dark rim, so the glow fades outwards.
  GeomObjStruct halo = MakeObject("halo");
  struct Band {
    float inner, outer, innerV, outerV;
  };
  for (const Band& band : {Band{1.0f, 1.1f, 0.5f, 0.6f}, Band{1.1f, 1.3f, 0.6f, 1.0f}}) {
    const size_t first = halo.vertices.size();
    addTwoSidedRing(halo, band.inner, band.outer, 96, 2);
    for (size_t i = first; i < halo.vertices.size(); ++i) {
      CMVertex& vertex = halo.vertices[i];
      vertex.v = vertex.v == 0.0f ? band.innerV : band.outerV;
      vertex.u = 0.5f;
    }
  }
  finish(tree, std::move(halo), "halo", "textures/fx/flare.dds");
}

// Bare rock: a cloud layer's streaks made it read as a small gas giant.
void MakeMoon(CMTreeClass& tree) {
  tree.sceneName = "moon";
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, {1, 1, 1}, 32, 64);
  finish(tree, std::move(base), "moon", "textures/moon.dds");
}

void MakeCloudPlanet(CMTreeClass& tree) {
  MakePlanet(tree);
  GeomObjStruct clouds = MakeObject("clouds");
  AddEllipsoid(clouds, {0, 0, 0}, {1.02f, 1.02f, 1.02f}, 16, 24);
  finish(tree, std::move(clouds), "clouds", "textures/clouds.dds");
}

}  // namespace cmtool
