// A position that follows a render unit without owning it: where it is, how
// it moves and how it is turned, and the last known values once it is gone.
#pragma once

#include "core/EngineObject.h"
#include "platform/PL_D3DXMath.h"
#include "render/RE_Interfaces.h"

class TBaseRenderUnit;

// Sent to the subscribers of a position when the unit it follows is gone.
constexpr int32_t EM_TARGET_IS_GONE = 6;

class IDynamicTargetPosition : public virtual IEngineObject {
 public:
  // Each answers true only while the unit is alive; the outputs then come
  // from the caches.
  virtual bool GetPosition(D3DVECTOR& out) = 0;
  virtual bool GetTargetBRU(TBaseRenderUnit*& out) = 0;
  virtual bool GetVelocity(D3DVECTOR& out) = 0;  // zero without a physical unit
  virtual bool GetMatrix(D3DMATRIX& out) = 0;
};

// Follows the unit itself (helpers are not followed by this class yet).
class DynamicPositionClass : public TEngineObject, public IDynamicTargetPosition, public ICopyInterface {
 public:
  // Linked both ways with its owner (link) and with the unit; released when
  // the owner goes. An object that is no render unit is followed for its
  // identity alone: its position and matrix stay the defaults.
  DynamicPositionClass(IEngineObject* link, TEngineObject* unit);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

  bool GetPosition(D3DVECTOR& out) override;
  bool GetTargetBRU(TBaseRenderUnit*& out) override;
  bool GetVelocity(D3DVECTOR& out) override;
  bool GetMatrix(D3DMATRIX& out) override;
  // A position linked to the new owner following the same unit, with the same caches.
  void CreateCopy(IEngineObject* newLink, IEngineObject*& copy) override;
  // The followed object; nullptr once it is gone.
  TEngineObject* GetTracked();

 private:
  TEngineObject* tracked();  // drops a unit that a pool has handed out again
  TBaseRenderUnit* trackedUnit();

  IEngineObject* link_ = nullptr;
  TEngineObject* tracked_ = nullptr;
  uint32_t trackedHandle_ = 0;  // the handle of the use that is followed
  D3DXVECTOR3 position_;
  D3DXVECTOR3 velocity_;
  D3DXMATRIX matrix_;
};
