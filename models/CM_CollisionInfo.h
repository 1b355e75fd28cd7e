// The collision result other subsystems read: a component of the unit that
// collided, naming the other unit, the point and the vector of the collision.
#pragma once

#include "platform/PL_D3DXMath.h"
#include "render/RE_Clam.h"

class IDynamicTargetPosition;
class TBaseRenderUnit;

class IBRUCollisionInfo : public virtual IEngineObject {
 public:
  virtual void GetCollisionPoint(D3DVECTOR& out) = 0;
  virtual bool GetOtherBRU(TBaseRenderUnit*& out) = 0;  // false once the other unit is gone
  virtual void GetCollisionVector(D3DVECTOR& out) = 0;
};

class CollisionInformatorClass : public ClamClass, public IBRUCollisionInfo {
 public:
  // Follows the other unit through its own copy of `other`, so it keeps the
  // last known values whoever holds `other`. A missing position is fatal.
  CollisionInformatorClass(IEngineObject* carrier, IDynamicTargetPosition* other);
  void Free() override;

  void SetCollisionPoint(const D3DVECTOR& point) { point_ = point; }
  void SetCollisionVector(const D3DVECTOR& vector) { vector_ = vector; }

  void GetCollisionPoint(D3DVECTOR& out) override { out = point_; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override;
  void GetCollisionVector(D3DVECTOR& out) override { out = vector_; }

 protected:
  void OnCarrierReleased() override;

 private:
  void dropOther();

  IDynamicTargetPosition* other_ = nullptr;  // follows the other unit; the informator holds it
  D3DXVECTOR3 point_;
  D3DXVECTOR3 vector_;
};
