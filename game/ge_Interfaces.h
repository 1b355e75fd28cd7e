// Interfaces through which gameplay classes of different units meet: damage
// amounts, the player's ship regime, the mesh an object wears and the
// entries of a mesh's destruction, damage and collision effect lists.
#pragma once

#include <string>
#include <typeinfo>

#include "core/EngineObject.h"

class TBaseGameObject;
class TBaseGameSceneObject;
class TGameMesh;
class TGameObject;

// The amounts of a damage effect, read and scaled by weapons and regimes.
class IDamageEffect : public virtual IEngineObject {
 public:
  virtual void SetDamagingObject(TEngineObject* object) = 0;
  virtual void SetDamage(float value) = 0;
  virtual void SetSplash(float value) = 0;
  virtual void SetTime(float value) = 0;
  virtual void SetShieldDamage(float value) = 0;
  virtual void SetArmorDamage(float value) = 0;
  virtual void SetSpeedDamage(float value) = 0;
  virtual void SetTemperatureEnemy(float value) = 0;
  virtual void SetTemperatureSelf(float value) = 0;
  virtual TEngineObject* GetDamagingObject() = 0;
  virtual float GetDamage() = 0;
  virtual float GetSplash() = 0;
  virtual float GetTime() = 0;
  virtual float GetShieldDamage() = 0;
  virtual float GetArmorDamage() = 0;
  virtual float GetSpeedDamage() = 0;
  virtual float GetTemperatureEnemy() = 0;
  virtual float GetTemperatureSelf() = 0;
};

// The combat regime of the player's ship: shots and hits pass through it.
class IPlayerShipRegime : public virtual IEngineObject {
 public:
  virtual void OnShot(IDamageEffect* damage) = 0;
  virtual const std::type_info& GetRegimeClass() = 0;
  virtual void OnDamaged(IDamageEffect* damage) = 0;
};

// Objects that wear a mesh description.
class IGameMeshedObject : public virtual IEngineObject {
 public:
  virtual TGameMesh* GetMeshObject() = 0;
};

// An entry of a mesh's "destroyFx" (or "collisionFx"): an effect or a wreck
// that appears some seconds after an object dies or where it collided.
class IDestroyFxEntry : public virtual IEngineObject {
 public:
  virtual float GetTime() = 0;  // seconds after which the entry's effect appears
  // The destruction effect of the dying object, named "dFx_" + handle in "obj".
  virtual void SpawnDestroyFx(TBaseGameSceneObject* object) = 0;
  // The collision effect at the collision trigger, named "collisionFx_" + handle
  // in "obj"; false when the entry is of a kind that cannot be one.
  virtual bool SpawnCollisionFx(TBaseGameSceneObject* trigger) = 0;
};

// An entry of a ship's "damageFx": an effect that runs while the statistic
// it names is at or below its percentage.
class IDamageFxEntry : public virtual IEngineObject {
 public:
  virtual const std::string& GetParam() = 0;  // the statistic's name in "param"
  virtual float GetProcent() = 0;
  virtual bool IsRunning() = 0;
  virtual void Start(TGameObject* ship) = 0;  // "objId" := the ship, then starts
  virtual void Stop(TGameObject* ship) = 0;
};
