// Ellipsoid shield of a ship: a matrix mapping the unit sphere onto the
// shield in the ship's frame, the effect template that shows it, and the
// point where a shot's path first touches it.
#pragma once

#include <string>

#include "platform/PL_D3DXMath.h"
#include "render/RE_Clam.h"

class CMTreeClass;
class TBaseRenderUnit;

class IEllipsoidShield : public virtual IEngineObject {
 public:
  // A new shield on that unit with this one's matrix and effect template.
  virtual IEllipsoidShield* CreateCopy(TBaseRenderUnit* unit) = 0;
  // The matrix from the model's "shield" object (any case), else from the
  // unit's scale and its first render object's box (the full extents become
  // the semi-axes); the effect template of that name when one is given.
  virtual void LoadFromCMTree(CMTreeClass* tree, const std::string& effectName) = 0;
  virtual bool GetShieldEffect(TBaseRenderUnit*& out) = 0;  // false and nil when none
  // The entry point of the line A → B into the shield, in world space; it
  // may lie beyond the segment's ends. The point means nothing on false.
  virtual bool IntersectSegment(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& hit) = 0;
  virtual void GetMatrix(D3DMATRIX& out) = 0;
};

class EllipsoidShieldClass : public ClamClass, public IEllipsoidShield {
 public:
  explicit EllipsoidShieldClass(TBaseRenderUnit* unit);  // identity matrix, no effect
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

  IEllipsoidShield* CreateCopy(TBaseRenderUnit* unit) override;
  void LoadFromCMTree(CMTreeClass* tree, const std::string& effectName) override;
  bool GetShieldEffect(TBaseRenderUnit*& out) override;
  bool IntersectSegment(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& hit) override;
  void GetMatrix(D3DMATRIX& out) override { out = matrix_; }

  void SetMatrix(const D3DMATRIX& m) { matrix_ = m; }

 protected:
  void OnCarrierReleased() override { unit_ = nullptr; }

 private:
  void setEffect(TBaseRenderUnit* effect);

  D3DXMATRIX matrix_;
  // A template of the global list: not held, but the effects free their
  // templates when they load them again, so its end is heard.
  TBaseRenderUnit* effect_ = nullptr;
  TBaseRenderUnit* unit_;
};
