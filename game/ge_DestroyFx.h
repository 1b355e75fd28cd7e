// Effect objects: small scene objects that spawn one effect template of the
// Lua table fx at a helper of another object's unit and live as long as the
// effect; the entries of mesh and ship lists that start and stop them
// (damage smoke, collision sparks); destruction effects shown after a delay
// and wrecks that drift for a while, then explode and go.
#pragma once

#include <string>

#include "game/ge_Interfaces.h"
#include "game/ge_SceneObject.h"

class TGameMesh;
class TGameMeshLink;
class TGameObjectLink;

class TGameObjectFx : public TBaseGameSceneObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void Delete() override;  // forgets its template, helper and carrier first
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;  // its effect gone: "onDestroyed"
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  // Spawns the template at the carrier's helper and binds the effect.
  virtual void CreateBru();

  TGameObjectStringParam* FxId() const { return fxId_; }
  TGameObjectFreeLink* FxLink() const { return fxLink_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectLink* ObjId() const { return objId_; }
  TGameObjectFreeLink* HexId() const { return hexId_; }

 protected:
  TBaseRenderUnit* spawned_ = nullptr;  // the effect unit bound, while it lives

 private:
  void makeChildren();

  TGameObjectStringParam* fxId_ = nullptr;
  TGameObjectFreeLink* fxLink_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectLink* objId_ = nullptr;
  TGameObjectFreeLink* hexId_ = nullptr;
};

// An entry that starts and stops an effect object at "objId"'s helper.
class TGameObjectFxLink : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void Delete() override;  // stops first
  virtual void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void startFx();
  virtual void stopFx();
  bool Running() const;

  TGameObjectStringParam* Fx() const { return fx_; }
  TGameObjectLink* ObjId() const { return objId_; }
  TGameObjectStringParam* HelperId() const { return helperId_; }
  TGameObjectFreeLink* FxLink() const { return fxLink_; }
  TGameObjectFreeLink* FxPointer() const { return fxPointer_; }

 protected:
  // The template unit, resolved now when the entry's "onCreated" has not run yet.
  TBaseRenderUnit* templateUnit();

 private:
  void makeChildren();

  TGameObjectStringParam* fx_ = nullptr;
  TGameObjectLink* objId_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectFreeLink* fxLink_ = nullptr;
  TGameObjectFreeLink* fxPointer_ = nullptr;
};

// A damage effect of a ship: runs while the watched statistic is at or
// below "procent" percent of its maximum.
class TGameObjectDamageFxLink : public TGameObjectFxLink, public IDamageFxEntry {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  const std::string& GetParam() override;
  float GetProcent() override;
  bool IsRunning() override { return Running(); }
  void Start(TGameObject* ship) override;
  void Stop(TGameObject* ship) override { stopFx(); }

 private:
  void makeChildren();

  TGameObjectSubParam* procent_ = nullptr;
  TGameObjectStringParam* param_ = nullptr;
};

// Shows its effect "time" seconds after it is made.
class TGameObjectDestroyFx : public TGameObjectFx {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onEndTimeFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameObjectSubParam* Time() const { return time_; }
  TGameEvent* OnEndTime() const { return onEndTime_; }

 private:
  void makeChildren();

  TGameObjectSubParam* time_ = nullptr;
  TGameEvent* onEndTime_ = nullptr;
};

// A wreck: placed "time" seconds after the ship died where it was, drifts
// and tumbles for "lifetime" seconds, smoking from "helperId" when its entry
// names an effect "fx" ("fxId" here), fades over its last seconds, then
// shows its own mesh's destruction effects (if any) and goes.
class TAbandonedDestroyFx : public TGameObjectDestroyFx, public IGameMeshedObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEndTimeFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onDeletedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  void Delete() override;     // its smoke goes with it
  void CreateBru() override;  // the wreck's own units where the ship was
  // The wreck's unit is watched as an effect's is: when it goes early (the
  // world cleared, the unit freed), the wreck explodes and goes.
  void SetBRUHex(TBaseRenderUnit* unit) override;
  TGameMesh* GetMeshObject() override;

  TGameMeshLink* MeshLink() const { return mesh_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TGameObjectIntParam* IsDeletedFlag() const { return isDeleted_; }

 private:
  void makeChildren();
  void dressWreck(const D3DMATRIX& placedAt);  // the tumble, the smoke and the fade of a placed wreck
  bool explosionPending() const;               // an effect of its end has yet to take its place from it

  TGameMeshLink* mesh_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TGameEvent* onDeleted_ = nullptr;
  TGameObjectIntParam* isDeleted_ = nullptr;
};

// A mesh's "destroyFx" entry: a destruction effect "time" seconds after death.
class TDestroyFxLink : public TGameObjectFxLink, public IDestroyFxEntry {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void startFx() override;
  float GetTime() override;
  void SpawnDestroyFx(TBaseGameSceneObject* object) override;
  bool SpawnCollisionFx(TBaseGameSceneObject* trigger) override;

 private:
  TGameObjectSubParam* time_ = nullptr;
};

// A mesh's wreck entry: the mesh spawns the wreck from it directly; its
// "fx" and "helperId", when set, name the smoke the wreck trails.
class TDestroyFxAbandonedLink : public TGameObjectFxLink, public IDestroyFxEntry {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override {}
  void startFx() override;
  float GetTime() override;
  void SpawnDestroyFx(TBaseGameSceneObject* object) override;
  bool SpawnCollisionFx(TBaseGameSceneObject* trigger) override { return false; }

 private:
  void makeChildren();

  TGameMeshLink* mesh_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
};

// How a wreck becomes a world object and takes the dead ship's place; the
// world installs it. Until then a wreck has no units (logged once).
struct WreckPlacement {
  // Builds the object's render and physical units.
  void (*addObject)(TBaseGameSceneObject* object) = nullptr;
  // Puts the object's physical unit at that world matrix and ticks it 30 ms.
  void (*placeAt)(TBaseGameSceneObject* object, const D3DMATRIX& world) = nullptr;
};
extern WreckPlacement gWreckPlacement;

void RegisterDestroyFxClasses();
