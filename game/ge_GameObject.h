// Ships and space objects: scene objects with statistics, events, a mesh
// description, a faction and targeting bookkeeping; the list "obj" that
// holds them; factions with their attitudes; the register of targetable
// objects that splash damage and the AI walk.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "game/ge_Interfaces.h"
#include "game/ge_SceneObject.h"

class TDamageEffect;
class TFraction;
class TGameMesh;
class TGameMeshLink;
class TSmartList;

// The list "obj" (gGameObjects).
class TGameObjects : public TBaseGameObjectList {};

// A link into "obj".
class TGameObjectLink : public TGameObjectLinkParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
};

// A faction: "attitudes" holds its attitude toward each other faction by
// name (below 50 hostile, 50 neutral, above friendly).
class TFraction : public TBaseGameObjectList {
 public:
  // Every faction already in the list and the new one start at 50 toward
  // each other where no attitude is set.
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  TBaseGameObjectList* Attitudes() const { return attitudes_; }

 private:
  TBaseGameObjectList* attitudes_ = nullptr;
};

// A link into "fractions".
class TFractionLink : public TGameObjectLinkParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
};

// The register "targetedObjects" of targetable objects: its entries are the
// objects' "isTargeted" events while they are switched on.
class TGameTargetedObjects : public TBaseGameObjectList {
 public:
  // Each registered object in register order; stops when `visit` answers false.
  void ForEachObject(const std::function<bool(TBaseGameObject* object)>& visit) const;
};

class TGameTargetedObjectLink : public TGameEvent {
 protected:
  void setKind() override;
};

// The equipment slots of a ship as the ship drives them; the slots' class
// answers it.
class IShipSlots : public virtual IEngineObject {
 public:
  virtual void StartShootGroup(const std::string& group, TEngineObject* target) = 0;
  virtual void StartShoot(int32_t group, TEngineObject* target) = 0;
  virtual void StopShoot(int32_t group, TEngineObject* target) = 0;
  virtual void ForEachItem(const std::function<void(TBaseGameObject* item)>& visit) = 0;
};

// Children of a list found by name and kept while the list is unchanged, for
// the few names an owner asks for every frame; further names take turns.
class TKeptNames {
 public:
  TBaseGameObject* Find(TBaseGameObject* list, const std::string& name);  // as list->FindChild(name)

 private:
  struct Entry {
    std::string name;
    TKeptChild kept;
  };
  std::array<Entry, 4> entries_;
  uint8_t next_ = 0;
};

class TGameObject : public TBaseGameSceneObject, public IGameMeshedObject, public IGameObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;  // counts "gameSpaceObjCounter" up
  void CreateCached() override;
  void Delete() override;  // counts it down again
  void SetBRUHex(TBaseRenderUnit* unit) override;
  // Saved objects carry no running damage effects.
  void UpdateToScript(const std::string& luaName) override;
  void SaveToFile(const std::string& file) override;
  TGameMesh* GetMeshObject() override;

  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onCollisionFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onDeletedFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onTemperatureBurstFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onTemperatureNormalFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDamageFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDamagedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onShipBeginShotFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onShipEndShotFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void startForsageFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void endForsageFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onShipDropAntirocketFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void finalBoomFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameObjectParam* Param(const std::string& name) const;  // fatal when "param" lacks it
  float Cur(const std::string& name) const;
  void SetCur(const std::string& name, float value) const;
  TGameObjectParams* Params() const { return param_; }
  TFraction* Fraction() const;
  TGameObjectIntParam* IsDestroyed() const { return isDestroyed_; }
  TGameObjectIntParam* Overheat() const { return overheat_; }
  TGameObjectIntParam* IsForsage() const { return isForsage_; }
  TGameObjectSubParam* Indestructable() const { return indestructable_; }
  TGameObjectStringParam* Spacemodel() const { return spacemodel_; }
  TGameObjectStringParam* NameText() const { return nameText_; }
  TGameMeshLink* Mesh() const { return mesh_; }
  TFractionLink* FractionLink() const { return fraction_; }
  // The ship's "ai" as it is now: setting "ai_model" replaces it.
  TBaseGameObject* Ai() const;
  TBaseGameObjectList* DamageFx() const { return damageFx_; }
  int32_t RunningDamageFx() const { return runningDamageFx_; }
  TGameObjectIntParam* EnginesAlwaysGlow() const { return enginesAlwaysGlow_; }
  TGameEvent* FinalBoom() const { return finalBoom_; }
  TGameTargetedObjectLink* IsTargeted() const { return isTargeted_; }
  TGameEvent* EventNamed(const std::string& name) const;  // under "events"; nil when missing

 private:
  void makeChildren();
  template <typename Event>
  Event* makeEvent(const std::string& name, void (TGameObject::*handler)(TEngineObject*, TEngineObject*));
  void stopDamageFx();
  bool fireAiEvent(const std::string& name, TEngineObject* eventObject, TEngineObject* eventData);
  IShipSlots* slots() const;
  void spawnCollisionFx();

  TGameObjectIntParam* isDestroyed_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectIntParam* overheat_ = nullptr;
  TGameObjectIntParam* isForsage_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectParams* param_ = nullptr;
  TGameObjectSubParam* indestructable_ = nullptr;
  TGameObjectStringParam* nameText_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  TFractionLink* fraction_ = nullptr;
  TBaseGameObject* slots_ = nullptr;
  TBaseGameObjectList* damageFx_ = nullptr;
  int32_t runningDamageFx_ = 0;
  TGameObjectIntParam* enginesAlwaysGlow_ = nullptr;
  TGameEvent* finalBoom_ = nullptr;
  TGameTargetedObjectLink* isTargeted_ = nullptr;
  bool counted_ = false;  // "gameSpaceObjCounter" holds this object
  // The statistics and events the tick and the damage ask for by name.
  mutable TKeptNames keptParams_;
  mutable TKeptNames keptEvents_;
};

// The attitude of the player's ship's faction toward the object, rounded
// (halves to even); 50 when either has no faction or no attitude is set.
int32_t PlayerAttitudeToward(TGameObject* player, TGameObject* object);

// "poorfx" of the settings table is set.
bool PoorFx();
// A gameplay constant of "bal" by name; fatal when missing.
float BalanceValue(const std::string& name);

extern TGameObjects* gGameObjects;
extern TBaseGameObjectList* gFractions;
extern TGameTargetedObjects* gGameTargetedObjects;
