#include "tools/cmtool/CMT_Wrecks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "tools/cmtool/CMT_Models.h"
#include "tools/cmtool/CMT_Station.h"

namespace cmtool {

namespace {

const char* const kWreckMaterial = "wreck";
const char* const kWreckTexture = "textures/wreck.dds";

// A fixed number in 0..1 for a place: the copies of a vertex on a seam move
// alike, so the dents leave no cracks.
float hashAt(const D3DVECTOR& p, uint32_t salt) {
  const auto cell = [](float x) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 50.0f))); };
  uint32_t h = cell(p.x) * 374761393u + cell(p.y) * 668265263u + cell(p.z) * 2246822519u + salt * 3266489917u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// Dents the vertices from `from` on: each pushed towards the centre by up
// to `depth` of its distance, its normal tilted, so the hull's sheen breaks
// up as a crumpled plate's does.
void crumple(GeomObjStruct& object, size_t from, float depth) {
  for (size_t i = from; i < object.vertices.size(); ++i) {
    CMVertex& vertex = object.vertices[i];
    const D3DVECTOR p = vertex.position;
    const float in = 1.0f - depth * hashAt(p, 1);
    vertex.position = {p.x * in, p.y * in, p.z * in};
    D3DVECTOR n = vertex.normal;
    n.x += (hashAt(p, 2) - 0.5f) * 0.6f;
    n.y += (hashAt(p, 3) - 0.5f) * 0.6f;
    n.z += (hashAt(p, 4) - 0.5f) * 0.6f;
    const float length = std::max(1e-4f, std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    vertex.normal = {n.x / length, n.y / length, n.z / length};
  }
}

// Tears the far end of a part: the vertices past `edge` along Y (away from
// the hull, either side) are pulled back unevenly.
void tear(GeomObjStruct& object, size_t from, float edge, float reach) {
  for (size_t i = from; i < object.vertices.size(); ++i) {
    D3DVECTOR& p = object.vertices[i].position;
    if (std::abs(p.y) < edge) continue;
    const float back = reach * hashAt(p, 5);
    p.y += p.y > 0 ? -back : back;
    p.x += (hashAt(p, 6) - 0.5f) * reach;
  }
}

void addCharred(CMTreeClass& tree, GeomObjStruct object) {
  FitBox(object);
  object.materials.emplace();
  object.materials->push_back(MakeMaterial(kWreckMaterial, kWreckTexture, object.indices));
  tree.geomObjects.push_back(std::move(object));
}

// Drops the ship's own hull, its level of detail and canopy, and its lights:
// a dead hull shows no lamp.
void stripShip(CMTreeClass& tree) {
  std::erase_if(tree.geomObjects, [](const GeomObjStruct& object) {
    const std::string& name = object.names.name;
    return name == "base" || name == "base_lod_30" || name == "canopy";
  });
  tree.lights.clear();
}

}  // namespace

void MakeFighterWreck(CMTreeClass& tree) {
  MakeFighter(tree);
  tree.sceneName = "fighter_wreck";
  stripShip(tree);
  const D3DVECTOR hullRadii = {4.0f, 1.2f, 0.8f};
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, hullRadii, 14, 24);
  crumple(base, 0, 0.16f);
  size_t from = base.vertices.size();
  AddBox(base, {-1.5f, -3.6f, -0.12f}, {1.0f, -0.2f, 0.12f});  // the left wing, bent back at its tip
  for (size_t i = from; i < base.vertices.size(); ++i) {
    D3DVECTOR& p = base.vertices[i].position;
    if (p.y < -2.0f) p.z -= 0.35f * (-2.0f - p.y);
  }
  from = base.vertices.size();
  AddBox(base, {-1.3f, 0.2f, -0.12f}, {0.7f, 1.9f, 0.12f});  // the stub of the right one
  tear(base, from, 1.8f, 0.7f);
  AddBox(base, {-3.5f, -0.08f, 0.5f}, {-2.7f, 0.08f, 1.05f});  // the fin's stump
  addCharred(tree, std::move(base));

  GeomObjStruct far = MakeObject("base_lod_30");
  AddEllipsoid(far, {0, 0, 0}, hullRadii, 5, 8);
  crumple(far, 0, 0.16f);
  AddBox(far, {-1.5f, -3.6f, -0.12f}, {1.0f, 1.9f, 0.12f});
  addCharred(tree, std::move(far));
}

void MakeRaiderWreck(CMTreeClass& tree) {
  MakeRaider(tree);
  tree.sceneName = "raider_wreck";
  stripShip(tree);
  const D3DVECTOR hullRadii = {4.2f, 1.0f, 0.9f};
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, hullRadii, 14, 24);
  crumple(base, 0, 0.18f);
  const size_t rootsFrom = base.vertices.size();
  AddBox(base, {-1.0f, -1.3f, -0.2f}, {1.0f, 1.3f, 0.2f});  // the wing roots, their wings gone
  tear(base, rootsFrom, 1.2f, 0.5f);
  AddBox(base, {-3.8f, -0.08f, 0.5f}, {-2.6f, 0.08f, 1.2f});  // the fin's stump
  addCharred(tree, std::move(base));

  GeomObjStruct far = MakeObject("base_lod_30");
  AddEllipsoid(far, {0, 0, 0}, hullRadii, 5, 8);
  crumple(far, 0, 0.18f);
  addCharred(tree, std::move(far));
}

}  // namespace cmtool
