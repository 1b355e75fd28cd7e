// A position that follows a render unit, or one named helper of it, without
// owning it: where it is, how it moves and how it is turned, and the last
// known values once it is gone.
#pragma once

#include <string>

#include "core/EngineObject.h"
#include "core/VectorLib.h"
#include "platform/PL_D3DXMath.h"
#include "render/RE_Interfaces.h"

class TBaseRenderUnit;
class IPhObjInfo;
class IPhVector;

// Sent to the subscribers of a position when the unit it follows is gone.
constexpr int32_t EM_TARGET_IS_GONE = 6;

class IDynamicTargetPosition : public virtual IEngineObject {
 public:
  // Each answers true only while the unit is alive, the physics queries only
  // while it also has a physical unit; the outputs then come from the caches
  // or the defaults.
  virtual bool GetPosition(D3DVECTOR& out) = 0;
  virtual bool GetTargetBRU(TBaseRenderUnit*& out) = 0;
  virtual bool GetVelocity(D3DVECTOR& out) = 0;       // zero without a physical unit
  virtual bool GetPhysicObject(IPhVector*& out) = 0;  // its velocity vector; nil without one
  virtual bool GetMatrix(D3DMATRIX& out) = 0;
  virtual bool GetDirection(D3DVECTOR& out) = 0;  // its forward axis; (0, 0, 1) without one
};

// The physics state the unit's physical unit shows; nil without one.
IPhObjInfo* UnitPhysicsInfo(TBaseRenderUnit* unit);

// What both kinds of position share: the followed object, the caches and
// the queries. An object that is no render unit is followed for its identity
// alone: its position and matrix stay the defaults.
class TrackedPositionClass : public TEngineObject, public IDynamicTargetPosition {
 public:
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

  bool GetPosition(D3DVECTOR& out) override;
  bool GetTargetBRU(TBaseRenderUnit*& out) override;
  bool GetVelocity(D3DVECTOR& out) override;
  bool GetPhysicObject(IPhVector*& out) override;
  bool GetMatrix(D3DMATRIX& out) override;
  bool GetDirection(D3DVECTOR& out) override;
  // The followed object; nullptr once it is gone.
  TEngineObject* GetTracked();

 protected:
  TrackedPositionClass() = default;
  void setLink(IEngineObject* link);  // linked both ways
  void track(TEngineObject* object);  // linked both ways; the caches are filled
  void copyCaches(const TrackedPositionClass& from);
  virtual void onLinkGone() {}  // the owner is gone; the link is cleared already
  // Whether the object is alive under its current handle (an idle pooled
  // unit answers to none).
  static bool isLive(TEngineObject* object);
  // The unit's helper of that name, nullptr when it has none (an object
  // that is no render unit has none).
  static TEngineObject* findHelper(TEngineObject* unit, const std::string& helperName);

 private:
  TEngineObject* tracked();  // drops a unit that a pool has handed out again
  TBaseRenderUnit* trackedUnit();
  IPhObjInfo* trackedPhysics();
  void unlink(IEngineObject*& held);

  IEngineObject* link_ = nullptr;
  TEngineObject* tracked_ = nullptr;
  uint32_t trackedHandle_ = 0;  // the handle of the use that is followed
  D3DXVECTOR3 position_;
  D3DXVECTOR3 velocity_;
  D3DXMATRIX matrix_ = IdentityMatrix;
};

// Bound to an owner (the link): released when the owner goes; copyable.
class DynamicPositionClass : public TrackedPositionClass, public ICopyInterface {
 public:
  // A position linked to the owner following the unit, or its helper of
  // that name (empty: the unit itself); nullptr when a stage reported a
  // fault. A nil unit with an empty name follows nothing.
  static DynamicPositionClass* Init(IEngineObject* link, TEngineObject* unit, const std::string& helperName = "");
  // An empty position linked to an owner.
  static DynamicPositionClass* Create(IEngineObject* link);

  // A position linked to the new owner following the same unit or helper,
  // with the same caches.
  void CreateCopy(IEngineObject* newLink, IEngineObject*& copy) override;
  const std::string& GetHelperName() const { return helperName_; }

 protected:
  void onLinkGone() override;  // released at the end of the frame

 private:
  DynamicPositionClass() = default;

  std::string helperName_;
};

// Bound to a physics target object, which frees it through the
// DynamicTargetBRUClass that made it.
class DynamicTargetPositionClass : public TrackedPositionClass {
 public:
  // Linked with the target object, following the unit or its helper of
  // that name; false when a fault was reported.
  bool Init(IEngineObject* targetObject, TEngineObject* unit, const std::string& helperName);
};

// The binding of a physics target object to the position it follows.
class DynamicTargetBRUClass : public TEngineObject {
 public:
  explicit DynamicTargetBRUClass(IEngineObject* targetObject);  // linked both ways
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // frees its position too

  // The position made on the first call (later calls get it whatever their
  // arguments); false when none could be made.
  bool GetTargetPosition(IDynamicTargetPosition*& out, IEngineObject* targetObject, TEngineObject* unit,
                         const std::string& helperName);
  DynamicTargetPositionClass* GetPositionObject() const { return position_; }

 private:
  IEngineObject* targetObject_ = nullptr;
  DynamicTargetPositionClass* position_ = nullptr;
};
