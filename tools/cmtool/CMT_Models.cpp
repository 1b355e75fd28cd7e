/*
 * Builds the demo models in memory, saves them and prints model data as text. The shape builders
 * append vertices and triangles to an object in its own coordinates; the makers then fit its box,
 * give copies of its indices to materials and move it into a tree. Geometry has to come first,
 * because the box and the material indices are snapshots that later additions do not reach.
 * WriteDemoModels runs a table of makers on fresh trees, derives the pivots from the finished
 * matrices and saves. The dumps go the other way: one walks the raw chunks of a file image, the
 * other lists a tree that is already built.
 */
#include "tools/cmtool/CMT_Models.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>

#include "models/CM_Format.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"
#include "tools/cmtool/CMT_Fx.h"
#include "tools/cmtool/CMT_Heads.h"
#include "tools/cmtool/CMT_Preview.h"
#include "tools/cmtool/CMT_Sky.h"
#include "tools/cmtool/CMT_Station.h"
#include "tools/cmtool/CMT_Weapons.h"
#include "tools/cmtool/CMT_World.h"
#include "tools/cmtool/CMT_Wrecks.h"

namespace cmtool {

namespace {

constexpr float kPi = 3.14159265358979f;

D3DVECTOR add(D3DVECTOR a, D3DVECTOR b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3DVECTOR sub(D3DVECTOR a, D3DVECTOR b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3DVECTOR scale(D3DVECTOR a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
float dot(D3DVECTOR a, D3DVECTOR b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of the operands matters: x cross y gives +z, the right-handed sense that addTriangle
// relies on to tell a face's front from its back.
D3DVECTOR cross(D3DVECTOR a, D3DVECTOR b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of zero length comes back unchanged, which avoids a division by zero. A caller can
// therefore get a normal that is not of unit length, as AddBox does for a box with no extent along
// an axis.
D3DVECTOR normalise(D3DVECTOR a) {
  float length = std::sqrt(dot(a, a));
  return length > 0 ? scale(a, 1.0f / length) : a;
}

// The returned index counts from the start of the whole object, not of the current shape, so
// several shapes can share one vertex list.
uint32_t addVertex(GeomObjStruct& object, D3DVECTOR position, D3DVECTOR normal, float u, float v) {
  object.vertices.push_back({position, normal, u, v});
  return static_cast<uint32_t>(object.vertices.size() - 1);
}

// Appends a triangle wound so that its face looks along its vertex normals
// (counter-clockwise about them in right-handed numbers).
void addTriangle(GeomObjStruct& object, uint32_t a, uint32_t b, uint32_t c) {
  // The pointer stays valid throughout because only the index list grows here, not the vertex
  // list.
  const CMVertex* v = object.vertices.data();
  D3DVECTOR face = cross(sub(v[b].position, v[a].position), sub(v[c].position, v[a].position));
  D3DVECTOR normals = add(add(v[a].normal, v[b].normal), v[c].normal);
  // The corners (0,0,0), (1,0,0), (0,1,0) span a face towards +Z. With normals along +Z they stay
  // in order; with normals along -Z the product is negative and b and c trade places. So the
  // builders need not care about winding, but their normals must be right before they call this. A
  // triangle without area gives zero and keeps its order.
  if (dot(face, normals) < 0) std::swap(b, c);
  object.indices.insert(object.indices.end(), {a, b, c});
}

// Copies the indices from a remembered position up to the end, for a material that covers the
// shapes added last. The position must not exceed the list's size.
std::vector<uint32_t> indexRange(const GeomObjStruct& object, size_t from) {
  return std::vector<uint32_t>(object.indices.begin() + static_cast<std::ptrdiff_t>(from), object.indices.end());
}

// The braces zero all the cells first; _44 must then be set to 1, or translations in the fourth
// row would have no proper homogeneous weight.
D3DMATRIX scaling(float sx, float sy, float sz) {
  D3DMATRIX m{};
  m._44 = 1;
  m._11 = sx;
  m._22 = sy;
  m._33 = sz;
  return m;
}

// The second and third names stay empty, so quoted prints such an entry as a single name.
CMNames names(const std::string& name) {
  return {name, std::string(), std::string()};
}

// One object with one material over all of it.
void addSingleObject(CMTreeClass& tree, GeomObjStruct object, const std::string& material, const std::string& texture) {
  FitBox(object);
  object.materials.emplace();
  object.materials->push_back(MakeMaterial(material, texture, object.indices));
  tree.geomObjects.push_back(std::move(object));
}

}  // namespace

D3DMATRIX Identity() {
  return scaling(1, 1, 1);
}

// The offset sits in the fourth row, the layout for row vectors multiplied from the left.
// PlaceObjects and DumpTree read the pivot back from these same three cells.
D3DMATRIX Translation(D3DVECTOR t) {
  D3DMATRIX m = Identity();
  m._41 = t.x;
  m._42 = t.y;
  m._43 = t.z;
  return m;
}

// With row vectors a positive angle turns +X towards +Y: for a quarter turn c is 0 and s is 1, so
// (1,0,0) becomes (0,1,0).
D3DMATRIX RotationZ(float radians) {
  D3DMATRIX m = Identity();
  float c = std::cos(radians), s = std::sin(radians);
  m._11 = c;
  m._12 = s;
  m._21 = -s;
  m._22 = c;
  return m;
}

// Lays out (rings + 1) rows of (segments + 1) vertices from the +Z pole to the -Z pole. The last
// column repeats the first one's positions so that u can run to a full 1 at the seam instead of
// jumping back to 0. The radii must not be zero, since the normals divide by them, and neither may
// rings or segments.
void AddEllipsoid(GeomObjStruct& object, D3DVECTOR centre, D3DVECTOR radii, int rings, int segments, bool inward) {
  uint32_t first = static_cast<uint32_t>(object.vertices.size());
  for (int r = 0; r <= rings; ++r) {
    float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
    for (int s = 0; s <= segments; ++s) {
      float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      D3DVECTOR unit = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
      D3DVECTOR position = add(centre, {unit.x * radii.x, unit.y * radii.y, unit.z * radii.z});
      // Dividing by the radii once more gives the surface's gradient, which is the true normal of
      // a stretched sphere. The plain unit direction would only be right when the three radii are
      // equal.
      D3DVECTOR normal = normalise({unit.x / radii.x, unit.y / radii.y, unit.z / radii.z});
      // Turning the normal round is enough to turn the surface inside out, since addTriangle winds
      // each triangle to suit its normals.
      if (inward) normal = scale(normal, -1);
      addVertex(object, position, normal, static_cast<float>(s) / static_cast<float>(segments),
                static_cast<float>(r) / static_cast<float>(rings));
    }
  }
  auto at = [&](int r, int s) { return first + static_cast<uint32_t>(r * (segments + 1) + s); };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // In the first row the two upper corners both lie on the pole, so this triangle would have
      // no area; the last row leaves out the other one for the same reason. That makes 2 *
      // segments * (rings - 1) triangles: 14 rings and 24 segments give 624.
      if (r > 0) addTriangle(object, at(r, s), at(r + 1, s), at(r, s + 1));
      if (r < rings - 1) addTriangle(object, at(r, s + 1), at(r + 1, s), at(r + 1, s + 1));
    }
}

// Makes 24 vertices and 12 triangles. The six faces share no corners, because a corner needs a
// different normal and texture position on each face it touches.
void AddBox(GeomObjStruct& object, D3DVECTOR minimum, D3DVECTOR maximum) {
  D3DVECTOR centre = scale(add(minimum, maximum), 0.5f);
  D3DVECTOR half = scale(sub(maximum, minimum), 0.5f);
  // Half extents along each axis serve both as the way to a face and as the edges across it. For x
  // from -1.5 to 1 the centre is -0.25 and the half extent 1.25, so the two faces land at 1 and
  // -1.5.
  const D3DVECTOR axes[3] = {{half.x, 0, 0}, {0, half.y, 0}, {0, 0, half.z}};
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {1.0f, -1.0f}) {
      D3DVECTOR normal = normalise(scale(axes[axis], sign));
      D3DVECTOR faceCentre = add(centre, scale(axes[axis], sign));
      // The next two axes in turn span the face: for the x faces these are y and z, for the y
      // faces z and x.
      D3DVECTOR u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
      uint32_t corner[4];
      const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int i = 0; i < 4; ++i)
        corner[i] = addVertex(object, add(faceCentre, add(scale(u, signs[i][0]), scale(v, signs[i][1]))), normal,
                              (signs[i][0] + 1) / 2, (signs[i][1] + 1) / 2);
      // Cuts the face along the diagonal from corner 0 to corner 2. The faces on the negative side
      // list their corners in the same order and are wound the other way by addTriangle.
      addTriangle(object, corner[0], corner[1], corner[2]);
      addTriangle(object, corner[0], corner[2], corner[3]);
    }
}

// The tip lies at the origin and the open rim at x = -length; there is no disc closing the back.
// Neither length nor segments may be zero.
void AddCone(GeomObjStruct& object, float length, float radius, int segments) {
  uint32_t first = static_cast<uint32_t>(object.vertices.size());
  for (int s = 0; s <= segments; ++s) {
    float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    float u = static_cast<float>(s) / static_cast<float>(segments);
    // This is at right angles to the slope: the step from tip to rim is (-length, radius cos,
    // radius sin), and its product with the normal is -radius + radius = 0. For length 3 and
    // radius 0.6 the x part is 0.2 before normalising.
    D3DVECTOR normal = normalise({radius / length, std::cos(phi), std::sin(phi)});
    // The tip is stored again for each step round the cone, so that every copy carries the normal
    // and u of its own direction.
    addVertex(object, {0, 0, 0}, normal, u, 0);
    addVertex(object, {-length, radius * std::cos(phi), radius * std::sin(phi)}, normal, u, 1);
  }
  for (int s = 0; s < segments; ++s) {
    uint32_t apex = first + static_cast<uint32_t>(2 * s);
    // One triangle per segment is enough. Vertex apex + 2 is the next copy of the tip, so a second
    // triangle, as in AddRing, would have no area.
    addTriangle(object, apex, apex + 1, apex + 3);
  }
}

// Lies flat in the XY plane and faces +Z only. Vertices come in pairs, inner then outer, with u
// going round and v from 0 inside to 1 outside. Triangles are appended as one unbroken run, which
// addTwoSidedRing in the effects code needs in order to mirror them.
void AddRing(GeomObjStruct& object, float innerRadius, float outerRadius, int segments) {
  uint32_t first = static_cast<uint32_t>(object.vertices.size());
  for (int s = 0; s <= segments; ++s) {
    float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    float u = static_cast<float>(s) / static_cast<float>(segments);
    addVertex(object, {innerRadius * std::cos(phi), innerRadius * std::sin(phi), 0}, {0, 0, 1}, u, 0);
    addVertex(object, {outerRadius * std::cos(phi), outerRadius * std::sin(phi), 0}, {0, 0, 1}, u, 1);
  }
  for (int s = 0; s < segments; ++s) {
    uint32_t i = first + static_cast<uint32_t>(2 * s);
    // Pair s and the next pair form a quad. For the first segment the vertices 0, 1, 3 and 0, 3,
    // 2, counted from the start of the ring, fill it without overlap.
    addTriangle(object, i, i + 1, i + 3);
    addTriangle(object, i, i + 3, i + 2);
  }
}

// An open cylinder wall about Z with no lids, reaching halfHeight to either side of z = 0, so its
// full height is twice that. The pairs run bottom then top and are joined as in AddRing.
void AddBand(GeomObjStruct& object, float radius, float halfHeight, int segments, bool inward) {
  uint32_t first = static_cast<uint32_t>(object.vertices.size());
  for (int s = 0; s <= segments; ++s) {
    float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    float u = static_cast<float>(s) / static_cast<float>(segments);
    D3DVECTOR normal = {std::cos(phi), std::sin(phi), 0};
    if (inward) normal = scale(normal, -1);
    addVertex(object, {radius * std::cos(phi), radius * std::sin(phi), -halfHeight}, normal, u, 0);
    addVertex(object, {radius * std::cos(phi), radius * std::sin(phi), halfHeight}, normal, u, 1);
  }
  for (int s = 0; s < segments; ++s) {
    uint32_t i = first + static_cast<uint32_t>(2 * s);
    addTriangle(object, i, i + 1, i + 3);
    addTriangle(object, i, i + 3, i + 2);
  }
}

// Stands in the YZ plane facing +X and is 2 * halfSize wide. Here v is 0 at the upper edge and 1
// at the lower one, so the image's first row comes out on top.
void AddQuad(GeomObjStruct& object, float halfSize) {
  uint32_t a = addVertex(object, {0, -halfSize, -halfSize}, {1, 0, 0}, 0, 1);
  uint32_t b = addVertex(object, {0, halfSize, -halfSize}, {1, 0, 0}, 1, 1);
  uint32_t c = addVertex(object, {0, halfSize, halfSize}, {1, 0, 0}, 1, 0);
  uint32_t d = addVertex(object, {0, -halfSize, halfSize}, {1, 0, 0}, 0, 0);
  addTriangle(object, a, b, c);
  addTriangle(object, a, c, d);
}

// Crosses flat strips along the X axis, tapering from one end to the other. The widths are
// measured from the axis to an edge, so a nearWidth of 1 gives a strip 2 wide. v runs along the
// beam, 0 at from and 1 at to. No strips are made when planes is zero.
void AddCrossedBeam(GeomObjStruct& object, float from, float to, float nearWidth, float farWidth, int planes) {
  for (int plane = 0; plane < planes; ++plane) {
    // Half a turn is shared out, not a whole one, because a strip turned by 180 degrees covers
    // itself again. Two planes stand at 0 and 90 degrees, three at 0, 60 and 120.
    const float angle = kPi * static_cast<float>(plane) / static_cast<float>(planes);
    const D3DVECTOR side = {0, std::cos(angle), std::sin(angle)};
    const D3DVECTOR normal = {0, -std::sin(angle), std::cos(angle)};
    for (float facing : {1.0f, -1.0f}) {  // both faces: the beam is seen from every side
      const D3DVECTOR n = scale(normal, facing);
      // The two faces lie in the same place but need vertices of their own, since their normals
      // are opposite. Each plane thus adds eight vertices and four triangles.
      const uint32_t a = addVertex(object, add({from, 0, 0}, scale(side, -nearWidth)), n, 0, 0);
      const uint32_t b = addVertex(object, add({from, 0, 0}, scale(side, nearWidth)), n, 1, 0);
      const uint32_t c = addVertex(object, add({to, 0, 0}, scale(side, farWidth)), n, 1, 1);
      const uint32_t d = addVertex(object, add({to, 0, 0}, scale(side, -farWidth)), n, 0, 1);
      if (facing > 0) {
        addTriangle(object, a, b, c);
        addTriangle(object, a, c, d);
      } else {
        addTriangle(object, a, c, b);
        addTriangle(object, a, d, c);
      }
    }
  }
}

// Measures the vertices in the object's own coordinates; its matrix is not applied, so scaling or
// moving the object through the matrix does not change the box. An object without vertices keeps
// the vectors it had.
void FitBox(GeomObjStruct& object) {
  if (object.vertices.empty()) return;
  // Starting from a real vertex rather than from zero keeps the origin out of the box when the
  // shape lies away from it.
  D3DVECTOR low = object.vertices[0].position, high = low;
  for (const CMVertex& vertex : object.vertices) {
    const D3DVECTOR& p = vertex.position;
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  object.vectors[1] = low;
  object.vectors[2] = high;
}

// Starts with a neutral placement and opaque white. Box, materials and pivot are left for the
// maker to fill in.
GeomObjStruct MakeObject(const std::string& name) {
  GeomObjStruct object;
  object.names = names(name);
  object.matrix = Identity();
  object.colour = 0xFFFFFFFF;
  return object;
}

// The index list is taken by value and moved on, so an object's list passed in by name is copied
// and remains with the object.
CMMaterialStruct MakeMaterial(const std::string& name, const std::string& texture, std::vector<uint32_t> indices) {
  CMMaterialStruct material;
  material.name = name;
  material.colours[0] = 0xFF808080;  // ambient, diffuse, specular
  material.colours[1] = 0xFFFFFFFF;
  material.colours[2] = 0xFF404040;
  material.diffuseMap = CMMapStruct{"diffuse", texture};
  material.indices = std::move(indices);
  return material;
}

void MakeFighter(CMTreeClass& tree) {
  tree.sceneName = "fighter";
  tree.sceneColor = 0xFF000000;
  const D3DVECTOR hullRadii = {4.0f, 1.2f, 0.8f};
  const D3DVECTOR wingMin = {-1.5f, -4.0f, -0.12f}, wingMax = {1.0f, 4.0f, 0.12f};

  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, hullRadii, 14, 24);
  // Remembers where the hull's indices end, so that one object can carry two materials. The hull's
  // 624 triangles make this 1872; everything added later, the wings and the tail fin, belongs to
  // the second material. Adding hull geometry below this line would give it the wing texture.
  size_t wingsFrom = base.indices.size();
  AddBox(base, wingMin, wingMax);
  AddBox(base, {-3.5f, -0.08f, 0.5f}, {-2.0f, 0.08f, 1.6f});  // tail fin
  FitBox(base);
  base.materials.emplace();
  // The two lists split the object's indices without gap or overlap, and keep referring to the one
  // shared vertex list.
  base.materials->push_back(
      MakeMaterial("hull", "textures/fighter_hull.dds",
                   std::vector<uint32_t>(base.indices.begin(), base.indices.begin() + static_cast<long>(wingsFrom))));
  base.materials->push_back(MakeMaterial("wings", "textures/fighter_wings.dds", indexRange(base, wingsFrom)));
  tree.geomObjects.push_back(std::move(base));

  // A coarser copy of the same outline: 64 hull triangles and 12 for the wing box, against 648 in
  // the full model. It uses the same radii and wing corners, so changing those keeps the versions
  // in step. The hull material covers the wings too.
  GeomObjStruct far = MakeObject("base_lod_30");
  AddEllipsoid(far, {0, 0, 0}, hullRadii, 5, 8);
  AddBox(far, wingMin, wingMax);
  addSingleObject(tree, std::move(far), "hull", "textures/fighter_hull.dds");

  // The canopy is a sub-object of its own; "turret01" marks the turret slot on the back.
  GeomObjStruct canopy = MakeObject("canopy");
  AddEllipsoid(canopy, {1.8f, 0, 0.55f}, {1.0f, 0.45f, 0.35f}, 6, 10);
  addSingleObject(tree, std::move(canopy), "canopy", "textures/canopy.dds");
  // The marker is a tiny box about its own origin, and the matrix carries the slot's place. It
  // gets a box but no material.
  GeomObjStruct turretSlot = MakeObject("turret01");
  AddBox(turretSlot, {-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f});
  FitBox(turretSlot);
  turretSlot.matrix = Translation({-0.5f, 0.0f, 0.75f});
  tree.geomObjects.push_back(std::move(turretSlot));
  // The equipment slots: guns under the wings, the laser under the nose, rockets and mines below, the
  // cockpit's model at the pilot's seat, a usable item inside the hull.
  const std::pair<const char*, D3DVECTOR> equipmentSlots[] = {
      {"gun01", {2.0f, -2.0f, 0.0f}},     {"gun02", {2.0f, 2.0f, 0.0f}},    {"laser01", {2.5f, 0.0f, -0.5f}},
      {"rocket01", {0.0f, -1.0f, -0.6f}}, {"mine01", {-2.5f, 0.0f, -0.6f}}, {"cockpit01", {2.0f, 0.0f, 0.7f}},
      {"item01", {-1.0f, 0.0f, 0.0f}}};
  for (const auto& [name, position] : equipmentSlots) {
    GeomObjStruct slot = MakeObject(name);
    AddBox(slot, {-0.05f, -0.05f, -0.05f}, {0.05f, 0.05f, 0.05f});
    FitBox(slot);
    slot.matrix = Translation(position);
    tree.geomObjects.push_back(std::move(slot));
  }

  // Like the other shapes here that skip addSingleObject, this one carries geometry and a box but
  // no materials, which is why FitBox is called by hand.
  GeomObjStruct lowpoly = MakeObject("lowpoly");
  AddEllipsoid(lowpoly, {0, 0, 0}, hullRadii, 4, 6);
  AddBox(lowpoly, wingMin, wingMax);
  FitBox(lowpoly);
  tree.geomObjects.push_back(std::move(lowpoly));

  GeomObjStruct shield = MakeObject("shield");  // the matrix maps the unit sphere onto the shield
  AddEllipsoid(shield, {0, 0, 0}, {1, 1, 1}, 6, 8);
  shield.matrix = scaling(4.6f, 4.6f, 1.6f);
  // The box comes out as about -1 to 1 on each axis, the unit sphere's own size, and not as the
  // 4.6 by 4.6 by 1.6 that the matrix makes of it.
  FitBox(shield);
  tree.geomObjects.push_back(std::move(shield));

  // "cam_from": where the align view hangs behind the ship.
  const std::pair<const char*, D3DVECTOR> helpers[] = {
      {"nozzle01", {-4.0f, -0.5f, 0.0f}}, {"nozzle02", {-4.0f, 0.5f, 0.0f}}, {"gun01", {2.0f, -2.0f, 0.0f}},
      {"gun02", {2.0f, 2.0f, 0.0f}},      {"cockpit", {2.0f, 0.0f, 0.7f}},   {"cam_from", {-15.0f, 0.0f, 4.0f}}};
  // The position is stored twice, as a vector and as a matrix; both come from one value so that
  // they cannot disagree.
  for (const auto& [name, position] : helpers)
    tree.helpers.push_back({names(name), position, Translation(position), {}});

  const std::tuple<const char*, D3DVECTOR, float> spheres[] = {
      {"bs_hull", {0, 0, 0}, 4.0f}, {"bs_wing_l", {0, -3, 0}, 1.5f}, {"bs_wing_r", {0, 3, 0}, 1.5f}};
  // The hull's sphere reaches the nose and tail at x = 4 and -4, but it is mostly empty at the
  // sides. The two wing spheres cover y from 1.5 to 4.5 on either side, past the wing tips at 4.
  for (const auto& [name, centre, radius] : spheres) {
    BoundingSphereStruct sphere;
    sphere.names = names(name);
    sphere.localCentre = centre;
    sphere.localRadius = radius;
    sphere.matrix = Translation(centre);
    tree.spheres.push_back(sphere);
  }

  tree.lights.push_back({names("lamp_l"), {0, -4, 0}, 0, {1, 0, 0, 1}, {}});
  tree.lights.push_back({names("lamp_r"), {0, 4, 0}, 0, {0, 1, 0, 1}, {}});

  CMCameraStruct camera;
  camera.names = names("cam_cockpit");
  camera.matrix = Translation({2.0f, 0.0f, 0.7f});
  // The word holds the bits of a floating-point number. An ordinary conversion would store the
  // integer 1 instead of 1.2.
  camera.words104[3] = std::bit_cast<uint32_t>(1.2f);
  tree.CameraList.push_back(camera);

  CMShapeStruct gunpoints;
  gunpoints.names = names("gunpoint");
  gunpoints.matrix = Identity();
  // The first point is the tip of the nose, at the hull's x radius; the other two repeat the
  // places of gun01 and gun02 and have to move with them.
  gunpoints.points = {{4, 0, 0}, {2, -2, 0}, {2, 2, 0}};
  tree.shapes.push_back(gunpoints);
}

void MakeFreighter(CMTreeClass& tree) {
  tree.sceneName = "freighter";
  tree.sceneColor = 0xFF000000;
  const D3DVECTOR hullRadii = {140.0f, 28.0f, 22.0f};
  GeomObjStruct base = MakeObject("base");
  AddEllipsoid(base, {0, 0, 0}, hullRadii, 12, 20);
  size_t podsFrom = base.indices.size();
  // The pods are 40 long at a spacing of 50, which leaves gaps of 10. Their inner sides at y = 24
  // lie within the hull's widest half-breadth of 28, so the pods sink into it and do not float
  // beside it amidships.
  for (float x : {-70.0f, -20.0f, 30.0f}) {  // cargo pods on both flanks
    AddBox(base, {x - 20.0f, -42.0f, -16.0f}, {x + 20.0f, -24.0f, 16.0f});
    AddBox(base, {x - 20.0f, 24.0f, -16.0f}, {x + 20.0f, 42.0f, 16.0f});
  }
  FitBox(base);
  base.materials.emplace();
  base.materials->push_back(
      MakeMaterial("hub", "textures/station_hub.dds",
                   std::vector<uint32_t>(base.indices.begin(), base.indices.begin() + static_cast<long>(podsFrom))));
  base.materials->push_back(MakeMaterial("metal", "textures/metal.dds", indexRange(base, podsFrom)));
  tree.geomObjects.push_back(std::move(base));

  GeomObjStruct lowpoly = MakeObject("lowpoly");
  AddEllipsoid(lowpoly, {0, 0, 0}, hullRadii, 6, 10);
  // One box stands in for the six pods: it spans x from -90 to 50 and y from -42 to 42, the outer
  // limits of the detailed ones, and fills the gaps between them.
  AddBox(lowpoly, {-90.0f, -42.0f, -16.0f}, {50.0f, 42.0f, 16.0f});
  FitBox(lowpoly);
  tree.geomObjects.push_back(std::move(lowpoly));

  const std::pair<const char*, D3DVECTOR> helpers[] = {{"nozzle01", {-140.0f, 0.0f, 0.0f}},
                                                       {"cam_from", {-320.0f, 0.0f, 60.0f}}};
  for (const auto& [name, position] : helpers)
    tree.helpers.push_back({names(name), position, Translation(position), {}});
  // Three spheres in a row follow a long hull more closely than one could. Along x they cover 35
  // to 145, -60 to 60 and -145 to -35, so neighbours overlap and both ends at 140 are inside.
  const std::tuple<const char*, D3DVECTOR, float> spheres[] = {
      {"bs_bow", {90.0f, 0, 0}, 55.0f}, {"bs_mid", {0, 0, 0}, 60.0f}, {"bs_stern", {-90.0f, 0, 0}, 55.0f}};
  for (const auto& [name, centre, radius] : spheres) {
    BoundingSphereStruct sphere;
    sphere.names = names(name);
    sphere.localCentre = centre;
    sphere.localRadius = radius;
    sphere.matrix = Translation(centre);
    tree.spheres.push_back(sphere);
  }
}

void MakeTurretLight(CMTreeClass& tree) {
  tree.sceneName = "turret_light";
  GeomObjStruct base = MakeObject("base");
  AddBox(base, {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.3f});
  addSingleObject(tree, std::move(base), "metal", "textures/metal.dds");
  // The barrel pitches about its pivot on top of the base.
  GeomObjStruct cannon = MakeObject("cannon");
  AddBox(cannon, {0.0f, -0.08f, 0.22f}, {1.6f, 0.08f, 0.38f});
  cannon.matrix = Translation({0.0f, 0.0f, 0.3f});
  addSingleObject(tree, std::move(cannon), "metal", "textures/metal.dds");
  // The first point is at the barrel's length, 1.6 along x; the second lies 0.2 further out in the
  // same direction.
  const std::pair<const char*, D3DVECTOR> helpers[] = {{"weapon", {1.6f, 0.0f, 0.3f}},
                                                       {"weapon_out", {1.8f, 0.0f, 0.3f}}};
  for (const auto& [name, position] : helpers)
    tree.helpers.push_back({names(name), position, Translation(position), {}});
  BoundingSphereStruct sphere;
  sphere.names = names("bs_turret");
  sphere.localCentre = {0.5f, 0.0f, 0.2f};
  sphere.localRadius = 1.0f;
  sphere.matrix = Translation(sphere.localCentre);
  tree.spheres.push_back(sphere);
}

void MakePlanet(CMTreeClass& tree) {
  tree.sceneName = "planet";
  GeomObjStruct object = MakeObject("base");
  AddEllipsoid(object, {0, 0, 0}, {1, 1, 1}, 16, 24);
  addSingleObject(tree, std::move(object), "planet", "textures/planet.dds");
}

void MakeSky(CMTreeClass& tree) {
  tree.sceneName = "sky";
  GeomObjStruct object = MakeObject("base");
  // The last argument turns the surface inwards, so the sphere shows its front to a viewer inside
  // it.
  AddEllipsoid(object, {0, 0, 0}, {1000, 1000, 1000}, 8, 16, true);
  addSingleObject(tree, std::move(object), "sky", "textures/sky.dds");
}

void MakeShield(CMTreeClass& tree) {
  tree.sceneName = "shield";
  GeomObjStruct object = MakeObject("shield");
  AddEllipsoid(object, {0, 0, 0}, {1, 1, 1}, 10, 16);
  // The same stretch as the shield object in MakeFighter, over a finer sphere. Change both
  // together if they are to stay the same size.
  object.matrix = scaling(4.6f, 4.6f, 1.6f);
  addSingleObject(tree, std::move(object), "shield", "textures/shield.dds");
}

void MakeFlare(CMTreeClass& tree) {
  tree.sceneName = "flare";
  GeomObjStruct object = MakeObject("base");
  AddQuad(object, 1.0f);
  addSingleObject(tree, std::move(object), "flare", "textures/flare.dds");
}

void MakeJet(CMTreeClass& tree) {
  tree.sceneName = "jet";
  GeomObjStruct object = MakeObject("base");
  AddCone(object, 3.0f, 0.6f, 12);
  addSingleObject(tree, std::move(object), "jet", "textures/jet.dds");
}

void MakeRing(CMTreeClass& tree) {
  tree.sceneName = "ring";
  GeomObjStruct object = MakeObject("base");
  AddRing(object, 0.8f, 1.0f, 32);
  addSingleObject(tree, std::move(object), "ring", "textures/ring.dds");
}

void MakeRadar(CMTreeClass& tree) {
  tree.sceneName = "radar";
  GeomObjStruct mast = MakeObject("base");
  AddBox(mast, {-0.2f, -0.2f, 0.0f}, {0.2f, 0.2f, 3.0f});
  addSingleObject(tree, std::move(mast), "metal", "textures/metal.dds");
  GeomObjStruct dish = MakeObject("dish");
  // The dish is modelled about its own origin and lifted to the mast's top by its matrix, so a
  // turn about Z in its own coordinates spins it in place.
  AddEllipsoid(dish, {0, 0, 0}, {0.2f, 1.2f, 0.8f}, 6, 12);
  dish.matrix = Translation({0, 0, 3});
  dish.vectors[3] = {0, 0, 3};
  addSingleObject(tree, std::move(dish), "metal", "textures/metal.dds");
}

void MakeRadarAnimation(CMTreeClass& tree) {
  tree.sceneName = "radar";
  tree.animationRoot = CMAnimationRootStruct{names("radar"), {0, 0}};
  CMAnimationTrackStruct track;
  // The track names the object it moves, so this must match the name given in MakeRadar.
  track.names = names("dish");
  track.firstFrame = 0;
  track.lastFrame = 30;  // one turn a second
  // Both ends are included, which makes 31 keys, 12 degrees apart. The last key is a full turn and
  // looks like the first, so the motion can repeat without a jump.
  for (int frame = 0; frame <= 30; ++frame) {
    CMAnimationKEY key;
    key.matrix = RotationZ(2 * kPi * static_cast<float>(frame) / 30.0f);
    // RotationZ leaves the offset at zero, so the dish's height is put back into every key. It has
    // to equal the z that MakeRadar uses.
    key.matrix._43 = 3;
    for (float& f : key.scaled) f = 1.0f;
    key.colour = {1, 1, 1, 1};
    track.AnimationKeys.push_back(key);
  }
  tree.tracks.push_back(std::move(track));
}

// Aims at a triangle count without hitting it exactly. With twice as many segments as rings, the
// ellipsoid has 4 * rings * (rings - 1) triangles: a request for 10000 gives 50 rings, 100
// segments and 9800 triangles. The count must not be negative, as its root would not be a number.
// Small requests end at two rings, which is 8 triangles.
void MakeLargeModel(CMTreeClass& tree, int triangles) {
  tree.sceneName = "large";
  int rings = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4.0)));
  GeomObjStruct object = MakeObject("base");
  AddEllipsoid(object, {0, 0, 0}, {10, 6, 4}, rings, 2 * rings);
  addSingleObject(tree, std::move(object), "large", "textures/large.dds");
}

// Copies each matrix's offset into the object's pivot vector, overwriting what a maker put there.
// It has to run after the matrices are final. A tree without objects, such as the radar's
// animation, passes through unchanged.
void PlaceObjects(CMTreeClass& tree) {
  for (GeomObjStruct& object : tree.geomObjects)
    object.vectors[3] = {object.matrix._41, object.matrix._42, object.matrix._43};
}

// Returns the paths relative to the folder, in table order. The first save that fails ends the run
// with an empty list; files written before it stay on disk.
std::vector<std::string> WriteDemoModels(const std::string& folder) {
  using Maker = void (*)(CMTreeClass&);
  // A model is added by one row here. An animation has a row of its own next to its model, with
  // the same base name and the ending ".cma".
  const std::pair<const char*, Maker> models[] = {{"ships/fighter.cm", MakeFighter},
                                                  {"guns/turret_light.cm", MakeTurretLight},
                                                  {"guns/gun_light.cm", MakeGunLight},
                                                  {"guns/laser_light.cm", MakeLaserLight},
                                                  {"guns/rocket_pod.cm", MakeRocketPod},
                                                  {"guns/mine_layer.cm", MakeMineLayer},
                                                  {"guns/repair_kit.cm", MakeRepairKit},
                                                  {"weapons/rocket.cm", MakeRocket},
                                                  {"weapons/mine.cm", MakeMine},
                                                  {"anim/items_scene.cm", MakeItemsScene},
                                                  {"stations/station.cm", MakeStation},
                                                  {"ships/freighter.cm", MakeFreighter},
                                                  {"planets/planet.cm", MakeCloudPlanet},
                                                  {"planets/giant.cm", MakeGiant},
                                                  {"planets/moon.cm", MakeMoon},
                                                  {"sky/sky.cm", MakeSkyDemo},
                                                  {"shields/shield.cm", MakeShield},
                                                  {"fx/flare.cm", MakeFlare},
                                                  {"fx/jet.cm", MakeJet},
                                                  {"fx/ring.cm", MakeRing},
                                                  {"anim/radar.cm", MakeRadar},
                                                  {"anim/radar.cma", MakeRadarAnimation},
                                                  {"heads/commander.cm", MakeCommander},
                                                  {"heads/commander.cma", MakeCommanderAnimation},
                                                  {"systems/demo.cm", MakeDemoSystem},
                                                  {"locations/station_area.cm", MakeStationArea},
                                                  {"locations/nebula.cm", MakeNebulaLocation},
                                                  {"fx/shield_hit.cm", MakeShieldHit},
                                                  {"fx/shield_hit.cma", MakeShieldHitAnimation},
                                                  {"fx/sphere.cm", MakeFxSphere},
                                                  {"fx/portal.cm", MakePortal},
                                                  {"fx/portal.cma", MakePortalAnimation},
                                                  {"fx/beacon.cm", MakeBeacon},
                                                  {"stations/station_ring.cm", MakeStationRing},
                                                  {"guns/dock_beam.cm", MakeDockBeam},
                                                  {"ships/raider.cm", MakeRaider},
                                                  {"ships/raider_wing.cm", MakeRaiderWing},
                                                  {"ships/fighter_wreck.cm", MakeFighterWreck},
                                                  {"ships/raider_wreck.cm", MakeRaiderWreck},
                                                  {"fx/tractor.cm", MakeTractorBeam},
                                                  {"cockpits/cockpit_fighter.cm", MakeFighterCockpit},
                                                  {"ships/platform.cm", MakePlatform},
                                                  {"ships/fighter_schematic.cm", MakeFighterSchematic}};
  std::vector<std::string> written;
  for (const auto& [file, make] : models) {
    std::string path = folder + "/" + file;
    // Cuts the path at its last slash to get the directory. There is always one to find, because
    // the line above joins folder and file with a slash.
    platform::CreateDirectories(path.substr(0, path.rfind('/')));
    // A new tree for each row keeps one model's objects and lights out of the next.
    CMTreeClass tree;
    make(tree);
    PlaceObjects(tree);
    if (!CMSaveTree(tree, path)) return {};
    written.push_back(file);
  }
  return written;
}

namespace {

// The table is built on the first call and shared from then on. A chunk type without an entry can
// still be dumped; it is shown as "unknown" with its number.
const std::map<uint32_t, const char*>& chunkNames() {
  static const std::map<uint32_t, const char*> table = {
      {CHUNK_MATERIAL, "CHUNK_MATERIAL"},
      {CHUNK_MATERIAL_END, "CHUNK_MATERIAL_END"},
      {CHUNK_GEOMOBJ, "CHUNK_GEOMOBJ"},
      {CHUNK_GEOMOBJ_END, "CHUNK_GEOMOBJ_END"},
      {CHUNK_VERTEX_LIST, "CHUNK_VERTEX_LIST"},
      {CHUNK_SCENE, "CHUNK_SCENE"},
      {CHUNK_STRING, "CHUNK_STRING"},
      {CHUNK_INDEX_LIST, "CHUNK_INDEX_LIST"},
      {CHUNK_MATERIAL_LIST, "CHUNK_MATERIAL_LIST"},
      {CHUNK_MATERIAL_LIST_END, "CHUNK_MATERIAL_LIST_END"},
      {CHUNK_HELPER, "CHUNK_HELPER"},
      {CHUNK_HELPER_END, "CHUNK_HELPER_END"},
      {CHUNK_STRING_LIST_BEGIN, "CHUNK_STRING_LIST_BEGIN"},
      {CHUNK_STRING_LIST_END, "CHUNK_STRING_LIST_END"},
      {CHUNK_HELPER_LIST, "CHUNK_HELPER_LIST"},
      {CHUNK_HELPER_LIST_END, "CHUNK_HELPER_LIST_END"},
      {CHUNK_LIGHT_LIST, "CHUNK_LIGHT_LIST"},
      {CHUNK_LIGHT_LIST_END, "CHUNK_LIGHT_LIST_END"},
      {CHUNK_LIGHT, "CHUNK_LIGHT"},
      {CHUNK_LIGHT_END, "CHUNK_LIGHT_END"},
      {CHUNK_FILE_END, "CHUNK_FILE_END"},
      {CHUNK_BSPHERE, "CHUNK_BSPHERE"},
      {CHUNK_CAMERA, "CHUNK_CAMERA"},
      {CHUNK_CAMERA_END, "CHUNK_CAMERA_END"},
      {CHUNK_CAMERA_LIST, "CHUNK_CAMERA_LIST"},
      {CHUNK_CAMERA_LIST_END, "CHUNK_CAMERA_LIST_END"},
      {CHUNK_ANIMATION_ROOT, "CHUNK_ANIMATION_ROOT"},
      {CHUNK_ANIMATION_TRACK, "CHUNK_ANIMATION_TRACK"},
      {CHUNK_ANIMATION_TRACK_END, "CHUNK_ANIMATION_TRACK_END"},
      {CHUNK_SHAPE_LIST, "CHUNK_SHAPE_LIST"},
      {CHUNK_SHAPE_LIST_END, "CHUNK_SHAPE_LIST_END"},
      {CHUNK_SHAPE, "CHUNK_SHAPE"},
      {CHUNK_SHAPE_END, "CHUNK_SHAPE_END"},
      {CHUNK_UV2_LIST, "CHUNK_UV2_LIST"},
      {CHUNK_FILE_END_ALT, "CHUNK_FILE_END_ALT"},
  };
  return table;
}

// Lists the types that have a matching end chunk, and so indent what follows them. It must stay
// paired with closesChildren: a type entered in only one of the two would shift the indentation of
// the rest of the dump. Types without an end chunk in the table, such as CHUNK_BSPHERE, belong in
// neither.
bool opensChildren(uint32_t type) {
  switch (type) {
    case CHUNK_MATERIAL:
    case CHUNK_GEOMOBJ:
    case CHUNK_MATERIAL_LIST:
    case CHUNK_HELPER:
    case CHUNK_STRING_LIST_BEGIN:
    case CHUNK_HELPER_LIST:
    case CHUNK_LIGHT_LIST:
    case CHUNK_LIGHT:
    case CHUNK_CAMERA:
    case CHUNK_CAMERA_LIST:
    case CHUNK_ANIMATION_TRACK:
    case CHUNK_SHAPE_LIST:
    case CHUNK_SHAPE:
      return true;
    default:
      return false;
  }
}

bool closesChildren(uint32_t type) {
  switch (type) {
    case CHUNK_MATERIAL_END:
    case CHUNK_GEOMOBJ_END:
    case CHUNK_MATERIAL_LIST_END:
    case CHUNK_HELPER_END:
    case CHUNK_STRING_LIST_END:
    case CHUNK_HELPER_LIST_END:
    case CHUNK_LIGHT_LIST_END:
    case CHUNK_LIGHT_END:
    case CHUNK_CAMERA_END:
    case CHUNK_CAMERA_LIST_END:
    case CHUNK_ANIMATION_TRACK_END:
    case CHUNK_SHAPE_LIST_END:
    case CHUNK_SHAPE_END:
      return true;
    default:
      return false;
  }
}

std::ostream& operator<<(std::ostream& out, const D3DVECTOR& v) {
  return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// Empty second and third names are left out along with their slash, while the first is printed
// even when empty, as a pair of quotes.
std::string quoted(const CMNames& names) {
  std::string text = "\"" + names.name + "\"";
  if (!names.secondName.empty()) text += " / \"" + names.secondName + "\"";
  if (!names.thirdName.empty()) text += " / \"" + names.thirdName + "\"";
  return text;
}

void dumpTrack(const CMAnimationTrackStruct& track, std::ostream& out, const std::string& indent) {
  out << indent << "track " << quoted(track.names) << " frames " << track.firstFrame << ".." << track.lastFrame << ", "
      << track.AnimationKeys.size() << " keys\n";
}

}  // namespace

// The walk is flat: it steps from header to header by the sizes found there, and nesting is worked
// out from the chunk types alone. Nothing is parsed into a tree, so an image can be listed even
// when its contents do not form a model.
void DumpChunks(const std::string& image, std::ostream& out) {
  size_t pos = 0;
  int depth = 0;
  // Asks for a complete header before reading one, so an empty image or a few bytes left at the
  // end simply finish the loop.
  while (pos + CM_HEADER_SIZE <= image.size()) {
    uint32_t header[5];
    // Copied out instead of read through a cast pointer, because a chunk may begin at an address
    // that is not aligned for 32-bit words.
    std::memcpy(header, image.data() + pos, sizeof(header));
    uint32_t type = header[2];
    // Stepping back before printing puts an end chunk under the one that opened it. The check on
    // depth keeps a stray end chunk from making it negative, which would turn into an enormous
    // indent in the conversion below.
    if (closesChildren(type) && depth > 0) --depth;
    auto name = chunkNames().find(type);
    // Hex and the zero fill stay set on the stream, so they are undone right after the type;
    // otherwise the sizes and the next position would be printed in hex.
    out << std::setw(8) << pos << "  " << std::string(static_cast<size_t>(depth) * 2, ' ')
        << (name != chunkNames().end() ? name->second : "unknown") << " 0x" << std::hex << std::setw(8)
        << std::setfill('0') << type << std::dec << std::setfill(' ') << "  header " << header[0] << " data "
        << header[1];
    if (header[4]) out << " name #" << header[4];
    out << "\n";
    if (opensChildren(type)) ++depth;
    // Tested after printing, so the last chunk still appears in the list. A header size that is
    // too small also stops the walk: with both sizes zero, the position would never advance.
    if (type == CHUNK_FILE_END || type == CHUNK_FILE_END_ALT || header[0] < CM_HEADER_SIZE) break;
    // Widening before the sum keeps two large 32-bit sizes from wrapping where size_t is 64 bits.
    // From position 100, a header of 20 and data of 12 lead to 132; a size reaching past the image
    // ends the loop.
    pos += static_cast<size_t>(header[0]) + header[1];
  }
}

// Prints a line for each entry, grouped by kind, with an object's materials and track indented
// under it. The tree is not changed.
void DumpTree(const CMTreeClass& tree, std::ostream& out) {
  out << "scene \"" << tree.sceneName << "\" colour 0x" << std::hex << tree.sceneColor << std::dec << ", "
      << tree.StringsList.size() << " strings\n";
  for (const GeomObjStruct& object : tree.geomObjects) {
    out << "object " << quoted(object.names) << ": " << object.vertices.size() << " vertices, "
        << object.indices.size() / 3 << " triangles, box " << object.BoxMin() << " - " << object.BoxMax() << ", pivot ("
        << object.matrix._41 << ", " << object.matrix._42 << ", " << object.matrix._43 << ")";
    if (!object.uv2.empty()) out << ", second UV set";
    out << "\n";
    // An object may have no material list at all, like the slot markers and the low-polygon
    // shapes, and then just its own line appears.
    if (object.materials)
      for (const CMMaterialStruct& material : *object.materials) {
        // Three indices make a triangle. For the fighter's main object the materials show 624 and
        // 24, which add up to the 648 on the object's line.
        out << "  material \"" << material.name << "\": " << material.indices.size() / 3 << " triangles";
        if (material.diffuseMap) out << ", diffuse \"" << material.diffuseMap->second << "\"";
        if (material.selfillumMap) out << ", self-illumination \"" << material.selfillumMap->second << "\"";
        if (material.opacityMap) out << ", opacity \"" << material.opacityMap->second << "\"";
        out << "\n";
      }
    if (object.animationRoot) out << "  animation root " << quoted(object.animationRoot->names) << "\n";
    // Tracks can hang on an object or on the tree itself, as the talking head's animation does
    // with its mouth weights. The indent tells them apart: two spaces here, none for the tree's
    // own at the end.
    if (object.track) dumpTrack(*object.track, out, "  ");
  }
  for (const CMHelperStruct& helper : tree.helpers)
    out << "helper " << quoted(helper.names) << " at " << helper.position << "\n";
  for (const CMLightStruct& light : tree.lights)
    out << "light " << quoted(light.names) << " at " << light.position << " colour (" << light.colour.r << ", "
        << light.colour.g << ", " << light.colour.b << ", " << light.colour.a << ")\n";
  for (const BoundingSphereStruct& sphere : tree.spheres)
    out << "sphere " << quoted(sphere.names) << " at " << sphere.localCentre << " radius " << sphere.localRadius
        << "\n";
  for (const CMCameraStruct& camera : tree.CameraList)
    out << "camera " << quoted(camera.names) << " field of view " << camera.FieldOfView() << "\n";
  for (const CMShapeStruct& shape : tree.shapes)
    out << "shape " << quoted(shape.names) << ": " << shape.points.size() << " points\n";
  if (tree.animationRoot) out << "animation root " << quoted(tree.animationRoot->names) << "\n";
  for (const CMAnimationTrackStruct& track : tree.tracks) dumpTrack(track, out, "");
}

}  // namespace cmtool
