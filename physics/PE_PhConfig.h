// Physics configuration: the parameter record of a world object built once
// from its mesh entry's "physic_params" and handed to its physical unit.
#pragma once

#include <cstddef>

#include "core/EngineObject.h"
#include "physics/PE_PhysicTypes.h"

class TBaseGameObject;
class TBaseRenderUnit;

class IPhConfigData : public virtual IEngineObject {
 public:
  virtual void GetData(void* dest, size_t size) = 0;  // a size other than the record's is reported
  virtual float GetReserved0() = 0;
  virtual float GetStaticRotate90Time() = 0;
  virtual float GetReserved8() = 0;
  virtual float GetCurMaxVelocity() = 0;
  virtual float GetMaxVelocity() = 0;
  virtual float GetAccelerateTime() = 0;
  virtual int32_t GetKind() = 0;
  virtual float GetCollDist() = 0;
  virtual float GetPathFinderDist() = 0;
  virtual float GetStartMoveCos() = 0;
  virtual float GetMaxPitchAngle() = 0;
  virtual float GetRotateForceMultiply() = 0;
  virtual float GetRotateFading() = 0;
  virtual float GetMaxRotateVelocity() = 0;
  virtual float GetRotateMass() = 0;
  virtual float GetRollForceMultiply() = 0;
  virtual float GetRollFading() = 0;
  virtual float GetMaxRollAngle() = 0;

 protected:
  ~IPhConfigData() = default;
};

class PhConfigObjClass : public TEngineObject, public IPhConfigData {
 public:
  // Init: the record from the mesh entry (a node with the lists
  // "physic_params" and "minmax_ph_param") and the unit's bounding radius.
  PhConfigObjClass(TBaseGameObject* meshEntry, TBaseRenderUnit* renderUnit);
  // The same from a radius, for objects whose unit is not built yet.
  PhConfigObjClass(TBaseGameObject* meshEntry, float radius);

  const TShipPhysicParams& Data() const { return c_Data; }

  void GetData(void* dest, size_t size) override;
  float GetReserved0() override { return c_Data.Reserved0; }
  float GetStaticRotate90Time() override { return c_Data.StaticRotate90Time; }
  float GetReserved8() override { return c_Data.Reserved8; }
  float GetCurMaxVelocity() override { return c_Data.CurMaxVelocity; }
  float GetMaxVelocity() override { return c_Data.MaxVelocity; }
  float GetAccelerateTime() override { return c_Data.AccelerateTime; }
  int32_t GetKind() override { return c_Data.Kind; }
  float GetCollDist() override { return c_Data.CollDist; }
  float GetPathFinderDist() override { return c_Data.PathFinderDist; }
  float GetStartMoveCos() override { return c_Data.StartMoveCos; }
  float GetMaxPitchAngle() override { return c_Data.MaxPitchAngle; }
  float GetRotateForceMultiply() override { return c_Data.RotateForceMultiply; }
  float GetRotateFading() override { return c_Data.RotateFading; }
  float GetMaxRotateVelocity() override { return c_Data.MaxRotateVelocity; }
  float GetRotateMass() override { return c_Data.RotateMass; }
  float GetRollForceMultiply() override { return c_Data.RollForceMultiply; }
  float GetRollFading() override { return c_Data.RollFading; }
  float GetMaxRollAngle() override { return c_Data.MaxRollAngle; }

 private:
  void build(TBaseGameObject* meshEntry, float radius);

  TShipPhysicParams c_Data;
};

// The physics kind of a "ph_Type" word (any case); 0 for an unknown word.
int32_t PhKindFromName(const std::string& name);
// The kind an object without "ph_Type" gets from its bounding radius.
int32_t PhKindFromRadius(float radius);
