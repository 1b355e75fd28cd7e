/*
 * Holds a matrix that registers itself for saving, and builds planes from a point and a direction,
 * with the arithmetic left to the vector library. Build derives right and up axes from the view,
 * tilts them by half the viewing angles and stores four planes through the eye. ContainsPoint
 * tests against those planes, so Build has to run first.
 */
#include "core/MatrixClasses.h"

MatrixClass::MatrixClass() : MatrixClass(IdentityMatrix) {}

MatrixClass::MatrixClass(const D3DMATRIX& matrix) : matrix_(matrix) {
  AddData(&matrix_, sizeof(D3DMATRIX));  // the only saved field
}

void MatrixClass::GetPosition(D3DVECTOR& out) const {
  MatrixGetTranslation(matrix_, out);
}

void MatrixClass::SetPosition(const D3DVECTOR& v) {
  MatrixSetTranslation(matrix_, v);
}

void MatrixClass::NormalizeColumns() {
  MatrixNormalizeColumns(matrix_);
}

void MatrixClass::GetScale(D3DVECTOR& out) const {
  MatrixGetColumnLengths(matrix_, out);
}

bool MatrixClass::SetBasisForDirection(const D3DVECTOR& direction, const D3DVECTOR& up) {
  return ZkMatrixGetBasisForDirVect(direction, up, matrix_);
}

void MatrixClass::GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) const {
  MatrixGetAxes(matrix_, x, y, z);
}

void MatrixClass::SetAxes(const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z) {
  MatrixSetAxes(matrix_, x, y, z);
}

void PlaneClass::SetFromPointNormal(const D3DVECTOR& point, const D3DVECTOR& direction) {
  Vec3Normalize(direction, normal_);
  // Relies on the normal being unit length by now: point (0, 0, 5) with direction (0, 0, 2) gives
  // normal (0, 0, 1) and d = -5.
  d_ = -Vec3Dot(normal_, point);
}

void FrustumClass::Build(const D3DVECTOR& eye, const D3DVECTOR& direction, float fov, const D3DVECTOR& up) {
  const float half = fov * 0.0174532925f * 0.5f;
  // A fov of 60 gives 30 degrees up and down and about 40 to each side.
  const float horizontalHalf = half * 1.3333f;  // the 4 : 3 screen
  D3DXVECTOR3 view, right, trueUp;
  Vec3Normalize(direction, view);
  // up must not be parallel to direction: the cross product would be zero and right would have no
  // direction.
  Vec3Cross(up, view, right);
  Vec3Normalize(right);
  Vec3Cross(view, right, trueUp);
  // Each side's normal is the right or up vector turned inwards by the half angle.
  struct Side {
    int plane;
    const D3DXVECTOR3& turned;
    const D3DXVECTOR3& about;
    float angle;
    bool negate;
  };
  // The angle signs and negations go together: each normal ends up leaning towards the view
  // direction, so points ahead of the eye are in front.
  const Side sides[] = {{3, right, trueUp, horizontalHalf, true},
                        {2, right, trueUp, -horizontalHalf, false},
                        {0, trueUp, right, -half, true},
                        {1, trueUp, right, half, false}};
  for (const Side& side : sides) {
    D3DXVECTOR3 normal;
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &side.about, side.angle);
    D3DXVec3TransformCoord(&normal, &side.turned, &rotation);
    if (side.negate) normal = -normal;
    planes_[side.plane].SetFromPointNormal(eye, normal);
  }
}
