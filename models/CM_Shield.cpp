/*
 * Keeps a ship's ellipsoid shield as one matrix and finds where a line meets it. Loading fills the
 * matrix from the model or from the box of the unit's first render object. The intersection test
 * combines it at each call with the unit's current matrix and bounding-sphere centre, so nothing
 * stored here has to follow the ship's motion. The effect template is only referenced, and a
 * subscription to it clears the pointer when the template ends.
 */
#include "models/CM_Shield.h"

#include "core/Geometry.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "models/CM_Parser.h"
#include "models/CM_Records.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_ROManager.h"
#include "render/RE_RenderObject.h"

EllipsoidShieldClass::EllipsoidShieldClass(TBaseRenderUnit* unit)
    : ClamClass(unit), matrix_(IdentityMatrix), unit_(unit) {}

void EllipsoidShieldClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) RE_ClearIfSameObject(sender, effect_);
  ClamClass::Message(sender, msg, param);
}

void EllipsoidShieldClass::Free() {
  setEffect(nullptr);
  ClamClass::Free();
}

// The subscription moves with the pointer: the old template is left before the new one is joined,
// and the IsSubscriber tests keep a link from being made twice. Null just lets go, as Free does.
void EllipsoidShieldClass::setEffect(TBaseRenderUnit* effect) {
  if (effect == effect_) return;
  if (effect_ && effect_->IsSubscriber(this)) effect_->UnlinkSubscriber(this);
  effect_ = effect;
  if (effect_ && !effect_->IsSubscriber(this)) LinkSubscriber(effect_);
}

IEllipsoidShield* EllipsoidShieldClass::CreateCopy(TBaseRenderUnit* unit) {
  auto* copy = new EllipsoidShieldClass(unit);
  copy->matrix_ = matrix_;
  // Goes through setEffect so that the copy subscribes on its own; a bare pointer would not hear
  // of the template's end.
  copy->setEffect(effect_);
  return copy;
}

void EllipsoidShieldClass::LoadFromCMTree(CMTreeClass* tree, const std::string& effectName) {
  GeomObjStruct* shield = nullptr;
  if (tree && tree->GetGeomobject("shield", shield)) {
    matrix_ = shield->matrix;
  } else if (unit_) {
    const D3DXMATRIX& local = unit_->LocalMatrix();
    const D3DXVECTOR3 columnX(local._11, local._21, local._31);
    const D3DXVECTOR3 columnY(local._12, local._22, local._32);
    const D3DXVECTOR3 columnZ(local._13, local._23, local._33);
    const float scaleX = D3DXVec3Length(&columnX);
    const float scaleY = D3DXVec3Length(&columnY);
    const float scaleZ = D3DXVec3Length(&columnZ);
    const std::vector<TRenderObject*>* ros = unit_->ROList();
    if (!ros || ros->empty() || !ros->front()) {
      ReportError("ShipClass.GetEllipseMatrix: ROList.Count<1 [BASE]", "mhl");
      return;
    }
    const TRenderObject* base = ros->front();
    const D3DXVECTOR3 extent = base->boxMax - base->boxMin;
    D3DXMATRIX m = IdentityMatrix;
    m._11 = scaleX * extent.x;
    m._22 = scaleY * extent.y;
    m._33 = scaleZ * extent.z;
    matrix_ = m;
  }
  // An empty name leaves the current effect in place.
  if (!effectName.empty()) setEffect(TBaseRenderUnit::FindFXTemplate(effectName));
}

bool EllipsoidShieldClass::GetShieldEffect(TBaseRenderUnit*& out) {
  out = effect_;
  return out != nullptr;
}

// The line is carried into the space where the shield is the unit sphere, tested there, and the
// hit is carried back. With a semi-axis of 10 on x, no rotation and the centre at (100,0,0), a
// line from (130,0,0) to the centre starts at (3,0,0), enters at (1,0,0) and yields (110,0,0).
bool EllipsoidShieldClass::IntersectSegment(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& hit) {
  if (!unit_) return false;
  BoundingSphereStruct* sphere = nullptr;
  unit_->GetBoundingSphere(sphere);
  const D3DXVECTOR3 centre = sphere ? D3DXVECTOR3(sphere->worldCentre) : D3DXVECTOR3(0, 0, 0);
  D3DXMATRIX rotation = unit_->LocalMatrix();
  // The position is already taken out by subtracting the centre; left in the matrix, it would
  // count twice.
  rotation._41 = rotation._42 = rotation._43 = 0.0f;
  D3DXMATRIX toShield;
  D3DXMatrixMultiply(&toShield, &matrix_, &rotation);
  // A flat ellipsoid has no inverse: it cannot be hit, rather than hit at
  // points made of infinities.
  D3DXMATRIX toSphere;
  if (!D3DXMatrixInverse(&toSphere, nullptr, &toShield)) return false;
  const D3DXVECTOR3 relativeA = D3DXVECTOR3(a) - centre;
  const D3DXVECTOR3 relativeB = D3DXVECTOR3(b) - centre;
  D3DXVECTOR3 sphereA, sphereB;
  Vec3Transform(sphereA, relativeA, toSphere);
  Vec3Transform(sphereB, relativeB, toSphere);
  D3DXVECTOR3 sphereHit(0, 0, 0);
  if (!SegmentSphereIntersect(sphereA, sphereB, D3DXVECTOR3(0, 0, 0), 1.0f, &sphereHit, nullptr, nullptr)) return false;
  D3DXVECTOR3 shieldHit;
  Vec3Transform(shieldHit, sphereHit, toShield);
  hit = shieldHit + centre;
  return true;
}
