// Mesh descriptions: the "mesh" node (gGameMeshTable) holds one description
// per model a game object can wear, built on first look-up by the scripts'
// updateMeshToEngine; a description spawns the destruction effects of the
// objects that wear it.
#pragma once

#include <string>

#include "core/ge_param.h"

class TBaseGameSceneObject;

class TGameMeshTable : public TBaseGameObjectList {
 public:
  // The exact-name search; a miss asks the scripts to build the
  // description once and searches again (nil when still missing).
  TBaseGameObject* FindChild(const std::string& name) override;
};

class TGamePhysicParams : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

class TGameMesh : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // Spawns the destruction effects of the object's mesh ("destroyFx", in
  // order); the longest effect time in seconds, 0 with none or "poorfx".
  // `owner` names the ship in the reports.
  static float spawnDestroyFx(TBaseGameObject* owner, TBaseGameSceneObject* object);

  TGameObjectSubParam* DefectSizeMultiplier() const { return defectSizeMultiplier_; }
  TBaseGameObjectList* DestroyFx() const { return destroyFx_; }
  TBaseGameObjectList* DamageFx() const { return damageFx_; }
  TBaseGameObjectList* CollisionFx() const { return collisionFx_; }
  TGamePhysicParams* PhysicParams() const { return physicParams_; }

 private:
  void makeChildren();

  TGameObjectSubParam* defectSizeMultiplier_ = nullptr;
  TBaseGameObjectList* destroyFx_ = nullptr;
  TBaseGameObjectList* damageFx_ = nullptr;
  TBaseGameObjectList* collisionFx_ = nullptr;
  TGamePhysicParams* physicParams_ = nullptr;
};

// A rotating part made by the ship builder.
class TGameMeshCilinder : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

class TGameMeshNozzle : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

// A lamp of the model.
class TGameMeshFlare : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;

 private:
  void makeChildren();
};

// A link into "mesh": naming a mesh builds its description on first use.
class TGameMeshLink : public TGameObjectLinkParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TGameMesh* GetMesh() const;
};

extern TGameMeshTable* gGameMeshTable;

void RegisterMeshClasses();
