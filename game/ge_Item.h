// Equipment: items (guns, turrets, wings, launchers, devices) with their own
// model and use events; the slots of ships and items, bound to helpers of
// the owner's model; the item links that hold an item in a slot or a cargo
// list; the cargo list. The global list "items" is the links' table.
#pragma once

#include <functional>
#include <string>

#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"

class TBaseRenderUnit;
class TGameItemLink;
class TGameSlot;

class TGameItem : public TBaseGameSceneObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // Detaches from its link, discards its units, then the scene-object deletion.
  void Delete() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

  virtual void onStartUseFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onEndUseFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onInSlotFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onOutSlotFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onUseFunc(TEngineObject* eventObject, TEngineObject* eventData) {}
  virtual void onLoadItemFunc(TEngineObject* eventObject, TEngineObject* eventData);

  // Sets "parentShip" here and in every item of the sub-slots.
  void SetParentShip(TGameObject* ship);
  // A unit of the render class from the mesh description, loaded by the
  // class's loader; nil after a report.
  TBaseRenderUnit* createBru(const std::string& className, const std::string& meshName);
  void werifyMesh();
  // Moves the item to a new holder (nil: none), firing the slot events.
  void setLinkPointer(TGameItemLink* link);

  TGameItemLink* Holder() const { return holder_; }
  TGameObject* ParentShip() const;
  TBaseRenderUnit* Hex2() const;  // the twin barrel's unit; nil without one
  TGameObjectStringParam* Mesh() const { return mesh_; }
  TGameObjectIntParam* Class() const { return class_; }
  TGameObjectIntParam* WeaponType() const { return weaponType_; }
  TGameObjectIntParam* BulletType() const { return bulletType_; }
  TGameObjectStringParam* Group() const { return group_; }
  TGameObjectIntParam* FunctionalType() const { return functionalType_; }
  TGameObjectIntParam* Status() const { return status_; }
  TGameObjectIntParam* Used() const { return used_; }
  TBaseGameObjectList* Slots() const { return slots_; }
  TGameObjectParam* Reloading() const { return reloading_; }
  TGameObjectParam* Charge() const { return charge_; }
  TGameEvent* Event(const char* name) const;  // under "events"; "onLoadItem" directly
  TGameObjectSubParam* EnergyTake() const { return energyTake_; }
  TGameObjectSubParam* MassParam() const { return mass_; }
  TGameObjectSubParam* Range() const { return range_; }

 private:
  void makeChildren();
  TGameEvent* makeEvent(const std::string& name, TBaseGameObject* parent,
                        void (TGameItem::*handler)(TEngineObject*, TEngineObject*));
  void fireEffects(const char* eventName, TEngineObject* data);
  TGameSlot* holdingSlot() const;

  TGameObjectStringParam* mesh_ = nullptr;
  TGameObjectIntParam* class_ = nullptr;
  TGameObjectIntParam* weaponType_ = nullptr;
  TGameObjectIntParam* bulletType_ = nullptr;
  TGameObjectStringParam* group_ = nullptr;
  TGameObjectIntParam* functionalType_ = nullptr;
  TGameObjectIntParam* status_ = nullptr;
  TGameObjectIntParam* used_ = nullptr;
  TBaseGameObjectList* slots_ = nullptr;
  TGameItemLink* holder_ = nullptr;
  TGameObjectParam* reloading_ = nullptr;
  TGameObjectParam* charge_ = nullptr;
  TGameObjectLink* parentShip_ = nullptr;
  TGameEvent* onLoadItem_ = nullptr;
  TGameObjectSubParam* range_ = nullptr;
  TGameObjectSubParam* energyTake_ = nullptr;
  TGameObjectSubParam* mass_ = nullptr;
};

// The link that holds an item in a slot ("item") or in a cargo list; its
// table is "items".
class TGameItemLink : public TGameObjectDelayedLinkParam {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void Delete() override;                         // the item is detached first
  void setValue(TEngineObject* object) override;  // "onUpdate" (old, new), then the link
  virtual void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onUpdateFunc(TEngineObject* eventObject, TEngineObject* eventData);
  // The plain assignment without events (the item leaving its old holder).
  void Clear() { linkTo(nullptr); }
  TGameItem* Item() const { return dynamic_cast<TGameItem*>(target_); }

 private:
  void makeChildren();

  TGameEvent* onUpdate_ = nullptr;
};

class TGameSlot : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  virtual void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData);
  // Attaches the slot's helper units from the owner's model.
  void RegisterSlot();

  TBaseGameObject* Owner() const;  // the parent of the slot list
  TBaseRenderUnit* HelperUnit() const;
  TBaseRenderUnit* HelperUnit2() const;
  TGameObjectStringParam* Helper() const { return helper_; }
  TGameObjectStringParam* Class() const { return class_; }
  TGameObjectIntParam* ItemType() const { return itemType_; }
  TGameObjectIntParam* WeaponType() const { return weaponType_; }
  TGameItemLink* ItemLink() const { return item_; }
  TGameObjectStringParam* Mesh() const { return mesh_; }

 private:
  void makeChildren();
  bool attach(const std::string& helperName, TGameObjectFreeLink* into);

  TGameObjectStringParam* helper_ = nullptr;
  TGameObjectFreeLink* helperHex_ = nullptr;
  TGameObjectStringParam* class_ = nullptr;
  TGameObjectIntParam* itemType_ = nullptr;
  TGameObjectIntParam* weaponType_ = nullptr;
  TGameItemLink* item_ = nullptr;
  TGameObjectStringParam* mesh_ = nullptr;
};

class TSlots : public TBaseGameObjectList, public IShipSlots {
 public:
  TSlots();
  void StartShoot(int32_t itemClass, TEngineObject* data) override;
  void StartShootGroup(const std::string& group, TEngineObject* data) override;
  void StopShoot(int32_t itemClass, TEngineObject* data) override;
  void ForEachItem(const std::function<void(TBaseGameObject* item)>& visit) override;

 private:
  void startShoot(const std::function<bool(TGameItem* item)>& chosen, TEngineObject* data);
};

class TGameObjectCargo : public TBaseGameObjectList {
 public:
  TGameObjectCargo();
};

// The global item list "items"; nil before the standard lists are made.
TBaseGameObject* ItemsTable();

void RegisterItemClasses();
// Registers every equipment and weapon class (items, guns, projectiles,
// effect objects, regimes); called from the scene objects' start-up.
void ge_InstallItems();
