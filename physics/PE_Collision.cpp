/*
 * Gives the player ship at most one contact per step, narrowing the search in stages. The box is
 * first rebuilt from the owner's matrix and size, and every later test reads that state, so the
 * update has to come first. The owner's units are then cut down to a few candidates by sphere
 * tests against the box, and the derived step walks the candidates' world meshes until one
 * triangle touches. That triangle, its normal, a point and its owner stay readable until the next
 * search.
 */
#include "physics/PE_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Conversions.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_UnitComponents.h"

const int TOBBClass::kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {7, 3}, {1, 5}, {6, 2}};

TOBBClass::TOBBClass(IOwnerBBInfo* info) : c_Matrix(IdentityMatrix), c_Info(info) {}

void TOBBClass::Axes(D3DXVECTOR3& x, D3DXVECTOR3& y, D3DXVECTOR3& z) const {
  MatrixGetAxes(c_Matrix, &x, &y, &z);
}

void TOBBClass::Update() {
  D3DXVECTOR3 size;
  c_Info->GetMatrixAndBox(c_Matrix, size);
  // The centre must be read before the next line clears the translation; after that the matrix
  // serves only for the box axes.
  MatrixGetTranslation(c_Matrix, c_Centre);
  MatrixClearTranslation(c_Matrix);
  // The box's size is the difference of its corners; the tests use half sizes.
  c_Extent = size * 0.5f;
  // Half the box's diagonal, so a sphere of this radius about the centre encloses the box: half
  // sizes 3, 4 and 12 give 13. Both tests use it for a cheap early rejection.
  c_Radius = Vec3Length(c_Extent);
  D3DXVECTOR3 x, y, z;
  Axes(x, y, z);
  // The order of the signs is tied to kEdges: corners 0 to 3 lie on the +y side and 4 to 7 below
  // them on the −y side, so that each listed pair differs in exactly one sign. Reordering one
  // table without the other would turn edges into diagonals.
  static const float signs[8][3] = {{1, 1, 1},  {-1, 1, 1},  {-1, 1, -1},  {1, 1, -1},
                                    {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}};
  for (int i = 0; i < 8; ++i)
    c_Corners[i] =
        c_Centre + x * (signs[i][0] * c_Extent.x) + y * (signs[i][1] * c_Extent.y) + z * (signs[i][2] * c_Extent.z);
}

bool TOBBClass::SphereTest(const D3DVECTOR& c, float r) const {
  const D3DXVECTOR3 offset = D3DXVECTOR3(c) - c_Centre;
  // Written as a negated comparison so that a NaN distance or radius is rejected too.
  if (!(Vec3Length(offset) < r + c_Radius)) return false;
  D3DXVECTOR3 axes[3];
  Axes(axes[0], axes[1], axes[2]);
  const float extents[3] = {c_Extent.x, c_Extent.y, c_Extent.z};
  // Sums the squared distance from the sphere's centre to the box; an axis on which the centre
  // lies within the half size adds nothing. With half sizes 1, 2, 3 and an offset of 4, 6, 0 along
  // the axes the excesses are 3 and 4, the sum is 25, and a radius of 5 just touches.
  float outside = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float o = std::fabs(Vec3Dot(offset, axes[i]));
    if (o > extents[i]) outside += (o - extents[i]) * (o - extents[i]);
  }
  return r * r >= outside;
}

bool TOBBClass::TriangleTest(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c) const {
  const D3DXVECTOR3 va(a), vb(b), vc(c);
  const D3DXVECTOR3 middle = (va + vb + vc) * 0.33333334f;
  // The farthest vertex from the middle gives a sphere around the triangle, which is compared with
  // the box's sphere before the costlier axis tests.
  const float reach = std::max({Vec3Length(va - middle), Vec3Length(vb - middle), Vec3Length(vc - middle)});
  if (Vec3Length(middle - c_Centre) > reach + c_Radius) return false;

  D3DXVECTOR3 boxAxes[3];
  Axes(boxAxes[0], boxAxes[1], boxAxes[2]);
  const float extents[3] = {c_Extent.x, c_Extent.y, c_Extent.z};
  const D3DXVECTOR3 edges[3] = {vb - va, vc - vb, va - vc};
  // Separating axis test: box and triangle are apart exactly when their projections on one of
  // these 13 axes are, namely the three box axes, the triangle's normal and the nine cross
  // products of a box axis with a triangle edge.
  std::vector<D3DXVECTOR3> tests(boxAxes, boxAxes + 3);
  D3DXVECTOR3 normal;
  Vec3Cross(edges[0], edges[1], normal);
  tests.push_back(normal);
  for (const D3DXVECTOR3& axis : boxAxes)
    for (const D3DXVECTOR3& edge : edges) {
      D3DXVECTOR3 cross;
      Vec3Cross(axis, edge, cross);
      tests.push_back(cross);
    }
  for (const D3DXVECTOR3& axis : tests) {
    if (Vec3Length(axis) <= 1e-9f) continue;  // a parallel pair gives no axis
    const float centre = Vec3Dot(c_Centre, axis);
    // The box projects to its centre plus or minus this reach. The axes need no normalising, since
    // box and triangle projections scale alike. For half sizes 1, 2, 3 and the axis (1, 1, 0) in
    // the box's own frame the reach is 1 + 2 = 3.
    float boxReach = 0.0f;
    for (int i = 0; i < 3; ++i) boxReach += extents[i] * std::fabs(Vec3Dot(boxAxes[i], axis));
    const float pa = Vec3Dot(va, axis), pb = Vec3Dot(vb, axis), pc = Vec3Dot(vc, axis);
    const float low = std::min({pa, pb, pc}), high = std::max({pa, pb, pc});
    // Strict comparisons, so intervals that merely touch count as overlapping. One gap is enough
    // to end the test.
    if (low > centre + boxReach || high < centre - boxReach) return false;
  }
  return true;
}

TSphereCollision::TSphereCollision(IOwnerBRU* owner) : c_OwnerBRU(owner) {
  IOwnerBBInfo* info = nullptr;
  if (owner) owner->GetOwnerBBInfo(info);
  if (!info) ReportError("TSphereCollision.Init : c_OwnerBRU.GetBBInterface( OwnerBBInfo) <> S_OK", "mhl");
  c_OBB = std::make_unique<TOBBClass>(info);
}

void TSphereCollision::Step() {
  c_OBB->Update();
  CollectCandidates();
}

void TSphereCollision::AddCandidate(ICollisionBRU* candidate) {
  // Once the list is full a further candidate is dropped without a report.
  if (c_Candidates.size() < kMaxCandidates) c_Candidates.push_back(candidate);
}

void TSphereCollision::CollectCandidates() {
  c_Candidates.clear();
  std::vector<TBaseRenderUnit*> units;
  c_OwnerBRU->GetBRUList(&units);
  TBaseRenderUnit* self = c_OwnerBRU->GetOwner();
  std::vector<TPhSphere> extras;
  for (TBaseRenderUnit* unit : units) {
    // Units are taken in the order the owner lists them, so in a crowd the earlier ones win the
    // places, not the nearer ones.
    if (c_Candidates.size() >= kMaxCandidates) break;
    if (!unit || unit == self) continue;
    IPhysicOps* ops = unit->GetPhysicOps();
    if (!ops) {
      ReportError("TSphereCollision.CalcIntersection: bru.QueryInterface(IID_IPhysicOps, fPhOps)<>S_OK", "mhl");
      continue;
    }
    ICollisionBRU* collision = nullptr;
    ops->GetCollisionBRU(collision);
    D3DXVECTOR3 centre;
    float radius = 0.0f;
    // The single sphere is the cheap filter; the extra spheres are fetched only for a unit that
    // passes it.
    if (!collision || !collision->GetSphere(centre, radius) || !c_OBB->SphereTest(centre, radius)) continue;
    IPhUnitSpheres* spheres = nullptr;
    ops->GetUnitSpheres(spheres);
    // A unit that gives no extra spheres is passed over, even though its single sphere touches the
    // box.
    if (!spheres || !spheres->GetExtraSpheres(extras)) continue;
    for (const TPhSphere& extra : extras)
      if (c_OBB->SphereTest(extra.centre, extra.radius)) {
        AddCandidate(collision);
        // One touching sphere suffices, and stopping here keeps the unit from being added twice.
        break;
      }
  }
}

void TCollisionComponet::Step() {
  TSphereCollision::Step();
  CalcIntersection();
}

void TCollisionComponet::CalcIntersection() {
  // Cleared before the search, so that a step without a touch leaves no contact from the one
  // before.
  c_ContactCount = 0;
  c_Collider = nullptr;
  for (ICollisionBRU* candidate : c_Candidates) {
    D3DXVECTOR3* positions = nullptr;
    uint32_t* indices = nullptr;
    int32_t indexCount = 0;
    candidate->GetWorldMesh(positions, indices, indexCount);
    const int32_t vertexCount = candidate->GetWorldVertexCount();
    for (int32_t i = 0; i + 2 < indexCount; i += 3) {
      // The position of the first index in this triple that lies outside the vertices, or −1 when
      // all three are usable. If the triple starts at 6 and its second index is out of range, this
      // is 7, and the report names that position.
      const int32_t bad = indices[i] >= static_cast<uint32_t>(vertexCount)       ? i
                          : indices[i + 1] >= static_cast<uint32_t>(vertexCount) ? i + 1
                          : indices[i + 2] >= static_cast<uint32_t>(vertexCount) ? i + 2
                                                                                 : -1;
      if (!positions || bad >= 0) {
        ReportError("TCollisionComponet.CalcIntersection: AV while read create triangle: pv: " +
                        Int64ToHex8(reinterpret_cast<intptr_t>(positions)) +
                        ", pi: " + Int64ToHex8(reinterpret_cast<intptr_t>(indices)) + ", ic: " + IntToText(indexCount) +
                        ", cur: " + IntToText(std::max(bad, i)),
                    "mhl");
        // Gives up this candidate's mesh only; the search goes on with the next candidate.
        break;
      }
      const D3DXVECTOR3& a = positions[indices[i]];
      const D3DXVECTOR3& b = positions[indices[i + 1]];
      const D3DXVECTOR3& c = positions[indices[i + 2]];
      if (!c_OBB->TriangleTest(a, b, c)) continue;
      TContactRecord& contact = c_Contacts[0];
      contact.a = a, contact.b = b, contact.c = c;
      // Its length is twice the triangle's area and its side follows the winding, so a user who
      // needs a unit vector must normalise it.
      Vec3Cross(b - a, c - a, contact.normal);
      // With no box edge crossing the triangle (it lies inside the box or
      // pierces a face only) the contact is the triangle's centre.
      contact.point = (a + b + c) * 0.33333334f;
      // The first edge in table order that hits the triangle supplies the point; other crossings
      // are not compared.
      for (const auto& edge : TOBBClass::kEdges) {
        D3DVECTOR hit;
        if (SegmentTriangleIntersect(c_OBB->Corner(edge[0]), c_OBB->Corner(edge[1]), a, b, c, hit)) {
          contact.point = hit;
          break;
        }
      }
      c_ContactCount = 1;
      c_Collider = candidate;
      return;  // the first touching triangle gives the one contact
    }
  }
}

void TCollisionComponet::GetNormal(D3DVECTOR& out) const {
  out = HasContact() ? c_Contacts[0].normal : D3DXVECTOR3(0, 0, 0);
}

bool TCollisionComponet::GetCollider(ICollisionBRU*& out) const {
  out = HasContact() ? c_Collider : nullptr;
  return out != nullptr;
}

bool TCollisionComponet::GetContactPoint(D3DVECTOR& out) const {
  // Without a contact the caller's vector is left as it was.
  if (!HasContact()) return false;
  out = c_Contacts[0].point;
  return true;
}
