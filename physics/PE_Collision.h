// The player ship's collisions: an oriented box around the ship, the ships
// whose spheres touch it (at most ten), and the first triangle of their
// collision meshes that touches the box.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/PE_OwnerViews.h"

class TOBBClass {
 public:
  explicit TOBBClass(IOwnerBBInfo* info);  // Init

  void Update();  // the box from the owner's matrix and size
  bool SphereTest(const D3DVECTOR& c, float r) const;
  bool TriangleTest(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c) const;

  const D3DXVECTOR3& Centre() const { return c_Centre; }
  const D3DXVECTOR3& Corner(int i) const { return c_Corners[i]; }
  float Radius() const { return c_Radius; }
  // The half sizes along the box axes.
  const D3DXVECTOR3& Extent() const { return c_Extent; }
  void Axes(D3DXVECTOR3& x, D3DXVECTOR3& y, D3DXVECTOR3& z) const;

  // The twelve edges as corner pairs, in the order the contact search tries them.
  static const int kEdges[12][2];

 private:
  D3DXMATRIX c_Matrix;
  D3DXVECTOR3 c_Centre{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 c_Extent{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 c_Corners[8];
  float c_Radius = 0.0f;
  IOwnerBBInfo* c_Info = nullptr;
};

// One contact: the triangle, its normal (not normalised) and the point.
struct TContactRecord {
  D3DXVECTOR3 a, b, c, normal, point;
};

class TSphereCollision {
 public:
  explicit TSphereCollision(IOwnerBRU* owner);  // Init: the owner must give its box view
  virtual ~TSphereCollision() = default;

  virtual void Step();                          // the box, then the candidates
  void AddCandidate(ICollisionBRU* candidate);  // only while fewer than ten are held
  void EndStep() { c_Candidates.clear(); }
  const std::vector<ICollisionBRU*>& Candidates() const { return c_Candidates; }
  const TOBBClass& Box() const { return *c_OBB; }

  static constexpr size_t kMaxCandidates = 10;

 protected:
  void CollectCandidates();

  std::unique_ptr<TOBBClass> c_OBB;
  std::vector<ICollisionBRU*> c_Candidates;
  IOwnerBRU* c_OwnerBRU = nullptr;
};

class TCollisionComponet : public TSphereCollision {
 public:
  explicit TCollisionComponet(IOwnerBRU* owner) : TSphereCollision(owner) {}

  void Step() override;  // the base step, then the first contact
  bool HasContact() const { return c_ContactCount > 0; }
  void GetNormal(D3DVECTOR& out) const;         // zero without contact
  bool GetCollider(ICollisionBRU*& out) const;  // the candidate whose triangle gave the contact
  bool GetContactPoint(D3DVECTOR& out) const;
  const TContactRecord& Contact() const { return c_Contacts[0]; }

 private:
  void CalcIntersection();

  TContactRecord c_Contacts[1];
  int32_t c_ContactCount = 0;
  ICollisionBRU* c_Collider = nullptr;
};
