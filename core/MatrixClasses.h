// Three small classes over the vector library: a saved matrix, a plane given
// by a unit normal and a distance, and the four side planes of a view pyramid.
#pragma once

#include "core/SaveData.h"
#include "core/VectorLib.h"

// One 4 × 4 matrix, saved and loaded as hex text (64 raw bytes).
class MatrixClass : public TSaveDataClass {
 public:
  MatrixClass();                                  // Init: the identity
  explicit MatrixClass(const D3DMATRIX& matrix);  // InitFromMatrix

  void SetMatrix(const D3DMATRIX& matrix) { matrix_ = matrix; }
  void GetMatrix(D3DMATRIX& out) const { out = matrix_; }
  void GetPosition(D3DVECTOR& out) const;  // row 4
  void SetPosition(const D3DVECTOR& v);
  void NormalizeColumns();
  void GetScale(D3DVECTOR& out) const;                                         // the column lengths
  bool SetBasisForDirection(const D3DVECTOR& direction, const D3DVECTOR& up);  // false when up was replaced
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) const;                // rows 1 to 3, each optional
  void SetAxes(const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z);

 private:
  D3DXMATRIX matrix_;
};

// 3D plane: normal · p + d = 0, the normal of unit length.
class PlaneClass {
 public:
  void SetFromPointNormal(const D3DVECTOR& point, const D3DVECTOR& direction);          // normalises the direction
  bool IsInFront(const D3DVECTOR& p) const { return Vec3Dot(normal_, p) + d_ > 0.0f; }  // not when on the plane
  const D3DXVECTOR3& Normal() const { return normal_; }
  float D() const { return d_; }

 private:
  D3DXVECTOR3 normal_;
  float d_ = 0.0f;
};

// The four side planes of a view pyramid with a 4 : 3 screen; no near or far
// plane, so it contains the whole infinite pyramid in front of the eye.
class FrustumClass {
 public:
  // fov is the vertical field of view in degrees; the horizontal one is 1.3333 times it.
  void Build(const D3DVECTOR& eye, const D3DVECTOR& direction, float fov, const D3DVECTOR& up);
  // In front of all four planes; stops at the first plane the point is not
  // in front of. Inline: it runs for every drawn unit.
  bool ContainsPoint(const D3DVECTOR& p) const {
    return planes_[0].IsInFront(p) && planes_[1].IsInFront(p) && planes_[2].IsInFront(p) && planes_[3].IsInFront(p);
  }
  const PlaneClass& Plane(int index) const { return planes_[index]; }  // 0 ... 3 for planes 1 ... 4

 private:
  PlaneClass planes_[4];
};
