// The content tool's model makers: procedural demo models built as CM trees
// and written by the CM writer, and a readable text dump of any CM file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "models/CM_Parser.h"

namespace cmtool {

// Mesh pieces appended to an object (vertices, then a triangle list).
void AddEllipsoid(GeomObjStruct& object, D3DVECTOR centre, D3DVECTOR radii, int rings, int segments,
                  bool inward = false);
void AddBox(GeomObjStruct& object, D3DVECTOR minimum, D3DVECTOR maximum);
void AddCone(GeomObjStruct& object, float length, float radius, int segments);  // apex at the origin, along -X
void AddRing(GeomObjStruct& object, float innerRadius, float outerRadius, int segments);  // in the XY plane
// A cylinder wall about the Z axis from -halfHeight to +halfHeight.
void AddBand(GeomObjStruct& object, float radius, float halfHeight, int segments, bool inward = false);
void AddQuad(GeomObjStruct& object, float halfSize);  // facing +X
// Light along +X from `from` to `to`: `planes` crossed two-sided quads whose
// half-width grows from nearWidth to farWidth; u runs across, v along.
void AddCrossedBeam(GeomObjStruct& object, float from, float to, float nearWidth, float farWidth, int planes);
void FitBox(GeomObjStruct& object);  // box minimum and maximum from the vertices

D3DMATRIX Identity();
D3DMATRIX Translation(D3DVECTOR t);
D3DMATRIX RotationZ(float radians);

GeomObjStruct MakeObject(const std::string& name);  // identity matrix, white colour
CMMaterialStruct MakeMaterial(const std::string& name, const std::string& texture, std::vector<uint32_t> indices);

// The demo models; "+Z" is up and "+X" forward.
void MakeFighter(CMTreeClass& tree);  // "base", "base_lod_30", "canopy", "turret01", "lowpoly", "shield", helpers...
void MakeTurretLight(CMTreeClass& tree);  // "base", the barrel "cannon", helpers "weapon" and "weapon_out"
// A long hull with cargo pods, radius above 100 (hits leave scorches): "base", "lowpoly", three spheres.
void MakeFreighter(CMTreeClass& tree);
void MakePlanet(CMTreeClass& tree);
void MakeSky(CMTreeClass& tree);
void MakeShield(CMTreeClass& tree);
void MakeFlare(CMTreeClass& tree);
void MakeJet(CMTreeClass& tree);
void MakeRing(CMTreeClass& tree);
void MakeRadar(CMTreeClass& tree);                      // "base" mast and "dish"
void MakeRadarAnimation(CMTreeClass& tree);             // ".cma": root and a turning "dish" track
void MakeLargeModel(CMTreeClass& tree, int triangles);  // one object of about that many triangles

// Each geometry object's position := its matrix's translation: the engine
// also reads a geometry object as a helper standing at its position.
void PlaceObjects(CMTreeClass& tree);

// Writes every demo model under `folder`; returns the files written
// (relative to the folder), empty on a write failure.
std::vector<std::string> WriteDemoModels(const std::string& folder);

// Lists the chunks of a well-formed file image with their nesting, then
// the records of its tree.
void DumpChunks(const std::string& image, std::ostream& out);
void DumpTree(const CMTreeClass& tree, std::ostream& out);

}  // namespace cmtool
