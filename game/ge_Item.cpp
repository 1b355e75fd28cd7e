/*
 * Mounts equipment on ships and runs its use. Assigning an item to a link fires the link's
 * "onUpdate", which makes the old item leave through setLinkPointer and the new one enter. In a
 * slot that runs "onInSlot" (model, ship's power and capacity, attachment to the helper) and then
 * "onEnable"; in a cargo list the item is merely held. The item's back pointer to its link and the
 * link's target describe the same bond and must change together. Shooting starts at a slot list,
 * which walks its items and their sub-slots and fires "onStartUse" or "onEndUse", and these switch
 * the item's effects.
 */
#include "game/ge_Item.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_linker.h"
#include "core/ge_root.h"
#include "game/ge_Bullet.h"
#include "game/ge_DestroyFx.h"
#include "game/ge_Effects.h"
#include "game/ge_Env.h"
#include "game/ge_Gun.h"
#include "game/ge_Mesh.h"
#include "game/ge_Regime.h"
#include "game/ge_Rocket.h"
#include "game/ge_WorldScript.h"
#include "models/CM_Turret.h"
#include "models/CM_Wing.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_UnitComponents.h"

namespace {

// A missing event is skipped. The data is set before the event runs because the handler receives
// it as its second argument.
void fire(TGameEvent* event, TEngineObject* data) {
  if (!event) return;
  event->SetEventData(data);
  event->Event();
}

TGameObjectParam* addStatistic(const char* name, TBaseGameObject* parent) {
  return CreateChild<TGameObjectParam>(name, parent);
}

void addTo(TGameObjectSubParam* value, float delta) {
  value->setValue(value->Value() + delta);
}

// The ship that owns a slot list's owner: the owner itself, or the ship of
// the item that carries the slot.
TGameObject* shipOfOwner(TBaseGameObject* owner) {
  if (auto* ship = dynamic_cast<TGameObject*>(owner)) return ship;
  // An item's sub-slot finds its ship through that item, so the result is nil while the carrying
  // item is on no ship. SetParentShip later hands the ship down to the items already in the
  // sub-slots.
  if (auto* item = dynamic_cast<TGameItem*>(owner)) return item->ParentShip();
  return nullptr;
}

// A nil list counts as empty, and children that are not slots are passed over.
template <typename Visit>
void forEachSlot(TBaseGameObject* slots, const Visit& visit) {
  if (!slots) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  slots->IterStart(cursor);
  while (slots->IterNext(cursor, child))
    if (auto* slot = dynamic_cast<TGameSlot*>(child)) visit(slot);
}

// A repair (1) or cooling (2) device in use counts on its ship.
void countDevice(TGameObject* ship, int32_t functionalType, int32_t delta) {
  // Other functional types have no counter and change nothing. Starting a type 2 device adds 1 to
  // "coolingCount" and ending its use adds -1, so the two calls must stay paired.
  const char* counter = functionalType == 1 ? "repairedCount" : functionalType == 2 ? "coolingCount" : nullptr;
  auto* count = ship && counter ? dynamic_cast<TGameObjectIntParam*>(ship->FindChild(counter)) : nullptr;
  if (count) count->setValue(count->Value() + delta);
}

}  // namespace

TBaseGameObject* ItemsTable() {
  // The qualified call runs the base class's own search, bypassing any override of FindChild in
  // the global list's class.
  return gGlobalObjects ? gGlobalObjects->TBaseGameObject::FindChild("items") : nullptr;
}

// --- TGameItem ---

TGameEvent* TGameItem::makeEvent(const std::string& name, TBaseGameObject* parent,
                                 void (TGameItem::*handler)(TEngineObject*, TEngineObject*)) {
  // The handler is called through a member pointer, so a virtual handler overridden in a derived
  // item is still the one that runs. The event object link makes the item itself the handler's
  // first argument.
  auto* event = CreateChild<TGameEvent>(name, parent);
  event->SetEventFunc([this, handler](TEngineObject* object, TEngineObject* data) { (this->*handler)(object, data); });
  event->EventObjLink()->setValue(this);
  return event;
}

// The base class goes first because makeChildren puts events under Events(), which it does not
// create itself. CreateCached keeps the same order.
void TGameItem::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  makeChildren();
}

void TGameItem::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  makeChildren();
}

void TGameItem::makeChildren() {
  // The holder is a plain pointer and not a child, so making the children anew would not reset it.
  holder_ = nullptr;
  for (const char* text : {"name", "description", "master_des"}) CreateChild<TGameObjectStringParam>(text, this);
  mesh_ = CreateChild<TGameObjectStringParam>("mesh", this);
  CreateChild<TGameObjectStringParam>("itemmesh", this);
  class_ = CreateChild<TGameObjectIntParam>("class", this);
  weaponType_ = CreateChild<TGameObjectIntParam>("weaponType", this);
  bulletType_ = CreateChild<TGameObjectIntParam>("bulletType", this);
  group_ = CreateChild<TGameObjectStringParam>("group", this);
  functionalType_ = CreateChild<TGameObjectIntParam>("functionalType", this);
  addStatistic("durability", this);
  addStatistic("quanity", this);
  status_ = CreateChild<TGameObjectIntParam>("status", this);
  used_ = CreateChild<TGameObjectIntParam>("used", this);
  slots_ = CreateChild<TSlots>("slots", this);
  reloading_ = addStatistic("reloading", this);
  reloading_->Speed()->setValue(1.0f);
  charge_ = addStatistic("charge", this);
  parentShip_ = CreateChild<TGameObjectLink>("parentShip", this);
  makeEvent("onInSlot", Events(), &TGameItem::onInSlotFunc);
  makeEvent("onOutSlot", Events(), &TGameItem::onOutSlotFunc);
  makeEvent("onEnable", Events(), &TGameItem::onEnableFunc);
  makeEvent("onDisable", Events(), &TGameItem::onDisableFunc);
  makeEvent("onUse", Events(), &TGameItem::onUseFunc);
  makeEvent("onStartUse", Events(), &TGameItem::onStartUseFunc);
  makeEvent("onEndUse", Events(), &TGameItem::onEndUseFunc);
  onLoadItem_ = makeEvent("onLoadItem", this, &TGameItem::onLoadItemFunc);
  range_ = CreateChild<TGameObjectSubParam>("range", this);
  CreateChild<TGameObjectSubParam>("minRange", this)->setValue(800.0f);
  energyTake_ = CreateChild<TGameObjectSubParam>("energyTake", this);
  mass_ = CreateChild<TGameObjectSubParam>("mass", this);
  for (const char* value : {"energyGive", "capacityGive", "cost"}) CreateChild<TGameObjectSubParam>(value, this);
  CreateChild<TGameObjectIntParam>("isNew", this)->setValue(1);
  CreateChild<TGameObjectIntParam>("isNpcItem", this);
  CreateChild<TGameObjectStringParam>("shortName", this);
  CreateChild<TGameObjectIntParam>("custom", this);
  CreateChild<TGameObjectIntParam>("minRank", this);
  CreateChild<TGameObjectStringParam>("subgroup", this);
  for (const char* free : {"index", "res1", "res2", "res3", "res4", "res5"})
    CreateChild<TGameObjectIntParam>(free, this);
}

TGameEvent* TGameItem::Event(const char* name) const {
  // "onLoadItem" hangs directly under the item, so a search in the event list would not find it.
  // An unknown name gives nil, and callers that use the result unchecked must pass a name created
  // in makeChildren.
  if (std::string(name) == "onLoadItem") return onLoadItem_;
  return dynamic_cast<TGameEvent*>(Events()->FindChild(name));
}

TGameObject* TGameItem::ParentShip() const {
  return parentShip_ ? dynamic_cast<TGameObject*>(parentShip_->getValue()) : nullptr;
}

TBaseRenderUnit* TGameItem::Hex2() const {
  // Looked up by name each time, since the child exists only after onLoadItemFunc has run for an
  // item with weaponType 1.
  auto* link = dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameItem*>(this)->FindChild("hex2"));
  return link ? dynamic_cast<TBaseRenderUnit*>(link->Target()) : nullptr;
}

TGameSlot* TGameItem::holdingSlot() const {
  // Nil both for an item without a holder and for one in a cargo list, whose link has no slot as
  // parent. setLinkPointer relies on this to decide whether slot events are due on leaving.
  return holder_ ? dynamic_cast<TGameSlot*>(holder_->Parent()) : nullptr;
}

void TGameItem::SetParentShip(TGameObject* ship) {
  parentShip_->setValue(ship);
  // Recursion reaches items in slots of items at any depth; a nil ship clears the whole branch in
  // the same way.
  forEachSlot(slots_, [ship](TGameSlot* slot) {
    if (TGameItem* item = slot->ItemLink()->Item()) item->SetParentShip(ship);
  });
}

void TGameItem::werifyMesh() {
  // Only reports; the caller carries on with the empty name.
  if (mesh_->Value().empty())
    ReportError("TGameItem.werifyMesh error: у предмета " + GetDebugPath() + " не прописан меш!", "mhl");
}

TBaseRenderUnit* TGameItem::createBru(const std::string& className, const std::string& meshName) {
  TBaseGameObject* description = gGameMeshTable ? gGameMeshTable->GetObj(meshName) : nullptr;
  if (!description) return nullptr;
  TBaseGameObject* path = description->FindChild("path");
  WriteLog((path ? path->stringValue() : std::string()) + "/" + meshName);
  const TClassRef* ref = gClassManager->FindClass(className);
  if (!ref) return nullptr;
  TEngineObject* made = ref->create();
  auto* unit = dynamic_cast<TBaseRenderUnit*>(made);
  if (!unit) {
    ReportError("TGameItem.createBru: unknown result.IsClassType()", "mhl");
    // The class made an object that is no render unit, so it has no other owner here and is freed
    // before leaving.
    if (made) made->Free();
    return nullptr;
  }
  unit->Init(nullptr);
  // The handle at the end tells units of one mesh apart: mesh "a" as a cannon becomes
  // "a.CannonClass_" plus the handle. The name must be set before loading because the wing loader
  // is given it.
  unit->SetName(meshName + "." + className + "_" + ObjToHex(unit));
  if (auto* cannon = dynamic_cast<CannonClass*>(unit))
    cannon->LoadFromFile(meshName, meshName);
  else if (auto* turret = dynamic_cast<TurretClass*>(unit))
    turret->LoadFromFile(meshName);
  else if (auto* wing = dynamic_cast<WingClass*>(unit))
    wing->LoadFromFile(meshName, unit->GetName(), "");
  else
    ReportError("TGameItem.createBru: unknown result.IsClassType()", "mhl");
  return unit;
}

void TGameItem::onLoadItemFunc(TEngineObject*, TEngineObject*) {
  werifyMesh();
  const std::string& meshName = mesh_->Value();
  // The model type comes from the Lua table "gunmodel", with the quoted mesh name as key: mesh "a"
  // reads gunmodel["a"].type.
  const std::string type = script_GetString("gunmodel[" + LuaQuote(meshName) + "].type");
  // Weapon type 1 has a second barrel, whose cannon is kept in "hex2" apart from the main unit.
  // The link is created on the first load and reused on later ones.
  if (weaponType_->Value() == 1) {
    auto* hex2 = dynamic_cast<TGameObjectFreeLink*>(FindChild("hex2"));
    if (!hex2) hex2 = CreateChild<TGameObjectFreeLink>("hex2", this);
    hex2->setValue(createBru("CannonClass", meshName));
  }
  // Three gun types share the cannon class, while turrets and wings have their own. With another
  // type the item gets no main unit, and the report names the type found.
  const char* className = nullptr;
  if (type == "gun" || type == "ray" || type == "doubleGun")
    className = "CannonClass";
  else if (type == "turret")
    className = "TurretClass";
  else if (type == "wing")
    className = "WingClass";
  if (!className) {
    ReportError("TGameItem.onLoadItemFunc error: unsupported mesh type \"" + type + "\" " + GetDebugPath(), "mhl");
    return;
  }
  if (TBaseRenderUnit* unit = createBru(className, meshName)) SetBRUHex(unit);
}

void TGameItem::onCreatedFunc(TEngineObject*, TEngineObject*) {
  werifyMesh();
}

void TGameItem::setLinkPointer(TGameItemLink* link) {
  // Leaving comes first, while the old holder is still set and the parent ship is still known to
  // the handlers. Disabling precedes removal, the reverse of the order on entry.
  if (holdingSlot()) {
    Event("onDisable")->Event();
    Event("onOutSlot")->Event();
  }
  // Clear drops the old link's target without events; going through setValue would fire "onUpdate"
  // and lead back into this method.
  if (holder_ && holder_ != link) holder_->Clear();
  holder_ = link;
  if (!link) return;
  TBaseGameObject* parent = link->Parent();
  // The parent of the link decides what holding means: a slot mounts and enables the item, a cargo
  // list needs no events, and another parent is reported.
  if (dynamic_cast<TGameSlot*>(parent)) {
    Event("onInSlot")->Event();
    Event("onEnable")->Event();
    return;
  }
  if (dynamic_cast<TGameObjectCargo*>(parent)) return;
  ReportError("TGameItem.setLinkPointer error: " + link->GetDebugPath() + " неизвестный тип предка " +
                  (parent ? parent->ClassName() : std::string("nil")),
              "mhl");
}

void TGameItem::onInSlotFunc(TEngineObject*, TEngineObject*) {
  // The model is loaded on first mounting and kept, so an item moved to another slot does not load
  // it again.
  if (!GetBRU()) onLoadItem_->Event();
  // Reloading ticks only between this call and the Deactivate in onOutSlotFunc.
  reloading_->OnTick()->Activate();
  TGameSlot* slot = holdingSlot();
  TBaseGameObject* owner = slot ? slot->Owner() : nullptr;
  TGameObject* ship = shipOfOwner(owner);
  // An item a load brings back into its ship's slot still names that ship:
  // the saved ship's power and capacity already hold its charge.
  const TGameLinker* pending = parentShip_->Linker();
  // The second half covers a parent link that is still waiting to be resolved and knows the ship
  // only by name.
  const bool charged = ship && (ParentShip() == ship ||
                                (pending && pending->OnLink()->IsActive() && pending->TargetName() == ship->Name()));
  // Must follow the test above, which reads the old parent ship; set earlier, it would make each
  // item look already charged.
  SetParentShip(ship);
  if (ship && !charged) {
    // With energyTake 30 and mass 5, a ship at power 100 and capacity 10 goes to 70 and 15.
    addTo(ship->Param("power")->Cur(), -energyTake_->Value());
    addTo(ship->Param("capacity")->Cur(), mass_->Value());
  }
  // The ship's figures are settled by now; the returns from here on only keep the model from being
  // attached.
  if (!slot || mesh_->Value().empty()) return;
  if (slot->ItemType()->Value() != class_->Value()) {
    ReportError("TGameItem.onInSlotFunc error :_slot.itemType.value(" + slot->ItemType()->stringValue() + ")in " +
                    slot->GetDebugPath() + " <>_item.class.value(" + class_->stringValue() + ") in " + GetDebugPath(),
                "mhl");
    return;
  }
  if (slot->WeaponType()->Value() != weaponType_->Value()) {
    ReportError("TGameItem.onInSlotFunc error :_slot.weaponType.value(" + slot->WeaponType()->stringValue() + ")in " +
                    slot->GetDebugPath() + "  <>_item.weaponType.value(" + weaponType_->stringValue() + ") in " +
                    GetDebugPath(),
                "mhl");
    return;
  }
  // A mesh named by the slot replaces the item's, and the type check below then reads the slot's
  // mesh.
  if (!slot->Mesh()->Value().empty()) mesh_->setValue(slot->Mesh()->Value());
  const std::string& slotClass = slot->Class()->Value();
  // A "doubleGun" slot skips the comparison with the model type; other slots need the two to be
  // equal.
  if (slotClass != "doubleGun") {
    const std::string modelType = script_GetString("gunmodel[" + LuaQuote(mesh_->Value()) + "].type");
    if (slotClass != modelType) {
      ReportError("TGameItem.onInSlotFunc error: " + slot->GetDebugPath() + " slotItemType(" + slotClass +
                      ")<> gunModelType(" + modelType + ") " + GetDebugPath() + " ",
                  "mhl");
      return;
    }
  }
  TBaseRenderUnit* helper = slot->HelperUnit();
  // Each barrel goes to its own helper, and a pair is skipped when either side is missing, as the
  // second is for a single gun.
  if (TBaseRenderUnit* unit = GetBRU(); unit && helper) helper->Attach(unit);
  TBaseRenderUnit* helper2 = slot->HelperUnit2();
  if (TBaseRenderUnit* unit = Hex2(); unit && helper2) helper2->Attach(unit);
}

void TGameItem::onOutSlotFunc(TEngineObject*, TEngineObject*) {
  // Use must end before the parent ship is cleared, because onEndUseFunc takes the device off the
  // counter of that ship.
  Event("onEndUse")->Event();
  SetParentShip(nullptr);
  reloading_->OnTick()->Deactivate();
  // The units are detached but not discarded, so the item keeps its model for the next slot.
  for (TBaseRenderUnit* unit : {GetBRU(), Hex2()})
    if (unit && unit->Parent()) unit->Detach();
}

void TGameItem::fireEffects(const char* eventName, TEngineObject* data) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  Effects()->IterStart(cursor);
  while (Effects()->IterNext(cursor, child)) {
    auto* effect = dynamic_cast<TGameObjectEffect*>(child);
    if (!effect) continue;
    // Any name other than "onEnable" selects the effects' disable event.
    TGameObjectEffect::FireWith(std::string(eventName) == "onEnable" ? effect->OnEnable() : effect->OnDisable(), data);
  }
}

void TGameItem::onStartUseFunc(TEngineObject*, TEngineObject* data) {
  // A repeated start is ignored, so the device is counted once and its effects are not enabled
  // twice.
  if (used_->Value() == 1) return;
  // An item whose current charge is exactly zero does not start, and its effects receive nothing.
  if (charge_->Cur()->Value() == 0.0f) {
    used_->setValue(0);
    return;
  }
  countDevice(ParentShip(), functionalType_->Value(), 1);
  // Marked as used before the effects are enabled, so their handlers already find the item in use.
  used_->setValue(1);
  fireEffects("onEnable", data);
}

void TGameItem::onEndUseFunc(TEngineObject*, TEngineObject* data) {
  // Makes ending harmless for an idle item, which lets onOutSlotFunc and StopShoot fire "onEndUse"
  // without asking first.
  if (used_->Value() == 0) return;
  countDevice(ParentShip(), functionalType_->Value(), -1);
  used_->setValue(0);
  fireEffects("onDisable", data);
}

void TGameItem::onEnableFunc(TEngineObject*, TEngineObject*) {
  // Effects tick only while the item is enabled. Status 1 is also what startShoot requires before
  // it starts an item or looks into its sub-slots.
  Effects()->ResumeTicks();
  status_->setValue(1);
}

void TGameItem::onDisableFunc(TEngineObject*, TEngineObject*) {
  Effects()->PauseTicks();
  status_->setValue(0);
}

void TGameItem::Delete() {
  if (!IsDeleted()) {
    // Leaving the holder comes first: the slot events still need the units, and onOutSlotFunc
    // detaches them from the ship's model before they are discarded. The guard keeps a repeated
    // Delete from doing this twice.
    setLinkPointer(nullptr);
    if (TBaseRenderUnit* unit = GetBRU()) {
      unit->MarkDiscarded();
      Hex()->setValue(nullptr);
    }
    if (TBaseRenderUnit* unit = Hex2()) unit->MarkDiscarded();
  }
  TBaseGameSceneObject::Delete();
}

// --- TGameItemLink ---

void TGameItemLink::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectDelayedLinkParam::Create(name, parent);
  makeChildren();
}

void TGameItemLink::CreateCached() {
  TGameObjectDelayedLinkParam::CreateCached();
  makeChildren();
}

void TGameItemLink::makeChildren() {
  // Item names held by the link are looked up in the global list "items".
  SetTable(ItemsTable());
  auto* events = CreateChild<TGameEventList>("events", this);
  auto* created = CreateChild<TonCreated>("onCreated", events);
  created->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onCreatedFunc(object, data); });
  onUpdate_ = CreateChild<TGameEvent>("onUpdate", events);
  onUpdate_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onUpdateFunc(object, data); });
}

void TGameItemLink::setValue(TEngineObject* object) {
  // The event carries the old item as its object and the new one as its data. It runs before the
  // base assignment, so during "onUpdate" Item() does not yet return a newly assigned item; slot
  // handlers must find their slot through the item's holder.
  onUpdate_->EventObjLink()->setValue(target_);
  onUpdate_->SetEventData(object);
  onUpdate_->Event();
  TGameObjectDelayedLinkParam::setValue(object);
}

void TGameItemLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // A link may already have its target when it is created. Replaying the update with nil as the
  // old item mounts that target as if it had just been assigned.
  onUpdate_->EventObjLink()->setValue(nullptr);
  onUpdate_->SetEventData(target_);
  onUpdate_->Event();
}

void TGameItemLink::onUpdateFunc(TEngineObject* oldObject, TEngineObject* newObject) {
  // A slot gets its helper only when an item needs it, so registration is tried here. If the owner
  // still offers no helper, the update ends and the item is not mounted; links in a cargo list
  // skip this step.
  if (auto* slot = dynamic_cast<TGameSlot*>(Parent()); slot && !slot->HelperUnit()) {
    slot->RegisterSlot();
    if (!slot->HelperUnit()) return;
  }
  if (auto* old = dynamic_cast<TGameItem*>(oldObject); old && old != newObject) old->setLinkPointer(nullptr);
  // The holder test keeps an item that already sits here from being taken out and mounted again.
  if (auto* item = dynamic_cast<TGameItem*>(newObject); item && item->Holder() != this) item->setLinkPointer(this);
}

void TGameItemLink::Delete() {
  if (!IsDeleted())
    if (TGameItem* item = Item()) item->setLinkPointer(nullptr);
  TGameObjectDelayedLinkParam::Delete();
}

// --- TGameSlot ---

void TGameSlot::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameSlot::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameSlot::makeChildren() {
  auto* events = CreateChild<TGameEventList>("events", this);
  auto* created = CreateChild<TonCreated>("onCreated", events);
  created->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onCreatedFunc(object, data); });
  auto* destroyed = CreateChild<TonDestroyed>("onDestroyed", events);
  destroyed->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onDestroyedFunc(object, data); });
  helper_ = CreateChild<TGameObjectStringParam>("helper", this);
  helperHex_ = CreateChild<TGameObjectFreeLink>("helperHex", this);
  // The slot's side of the match in TGameItem::onInSlotFunc: "class" is compared with the model
  // type from Lua, "itemType" with the item's class and "weaponType" with its weapon type.
  class_ = CreateChild<TGameObjectStringParam>("class", this);
  CreateChild<TGameObjectStringParam>("state", this);
  itemType_ = CreateChild<TGameObjectIntParam>("itemType", this);
  weaponType_ = CreateChild<TGameObjectIntParam>("weaponType", this);
  item_ = CreateChild<TGameItemLink>("item", this);
  mesh_ = CreateChild<TGameObjectStringParam>("mesh", this);
}

TBaseGameObject* TGameSlot::Owner() const {
  return Parent() ? Parent()->Parent() : nullptr;
}

TBaseRenderUnit* TGameSlot::HelperUnit() const {
  return dynamic_cast<TBaseRenderUnit*>(helperHex_->Target());
}

TBaseRenderUnit* TGameSlot::HelperUnit2() const {
  // Exists only after RegisterSlot has handled a slot that has a "helper2" child.
  auto* link = dynamic_cast<TGameObjectFreeLink*>(const_cast<TGameSlot*>(this)->FindChild("helperHex2"));
  return link ? dynamic_cast<TBaseRenderUnit*>(link->Target()) : nullptr;
}

bool TGameSlot::attach(const std::string& helperName, TGameObjectFreeLink* into) {
  TBaseGameObject* owner = Owner();
  TBaseRenderUnit* ownerUnit = GetBRUOf(owner);
  IGameInterface* game = nullptr;
  if (ownerUnit) ownerUnit->GetGameInterface(game);
  std::string file;
  TBaseRenderUnit* slotUnit = nullptr;
  bool attached = false;
  // An owner without a unit, a unit without the game interface and a model without the helper all
  // end in the same report, and the target link then keeps its former value.
  if (game) {
    game->GetFileName(file);
    attached = game->AttachSlot(file, helperName, slotUnit) && slotUnit;
  }
  if (!attached) {
    ReportError("TGameSlotOnCreated.defEventFunc error: невозможно зарегистрировать слот " + GetDebugPath() +
                    "(хелпер \"" + helperName + "\") на обьекте " + (owner ? owner->GetDebugPath() : std::string()) +
                    " ,возможно на меше нет соответствующего хелпера",
                "mhl");
    return false;
  }
  into->setValue(slotUnit);
  return true;
}

void TGameSlot::RegisterSlot() {
  TBaseGameObject* owner = Owner();
  // An item that carries slots can load its model on demand. Another owner without a model ends
  // the call quietly, and onUpdateFunc tries again at the next assignment.
  if (!GetBRUOf(owner)) {
    auto* item = dynamic_cast<TGameItem*>(owner);
    if (!item) return;
    item->Event("onLoadItem")->Event();
    if (!item->GetBRU()) return;
  }
  // The first helper is required. The second is optional: attach reports its failure, but the slot
  // stays usable with the first.
  if (!attach(helper_->Value(), helperHex_)) return;
  if (TBaseGameObject* helper2 = FindChild("helper2")) {
    auto* hex2 = dynamic_cast<TGameObjectFreeLink*>(FindChild("helperHex2"));
    if (!hex2) hex2 = CreateChild<TGameObjectFreeLink>("helperHex2", this);
    attach(helper2->stringValue(), hex2);
  }
}

void TGameSlot::onCreatedFunc(TEngineObject*, TEngineObject*) {
  if (HelperUnit()) RegisterSlot();
}

void TGameSlot::onDestroyedFunc(TEngineObject*, TEngineObject*) {
  ReportError("TGameSlot.onDestroyedFunc error: функция не прописана", "mhl");
}

// --- TSlots ---

TSlots::TSlots() {
  // Names the class of the list's entries, which RegisterItemClasses registers under the same
  // string.
  SetChildClass("TGameSlot");
}

void TSlots::startShoot(const std::function<bool(TGameItem* item)>& chosen, TEngineObject* data) {
  forEachSlot(this, [&](TGameSlot* slot) {
    TGameItem* item = slot->ItemLink()->Item();
    // An empty slot or a disabled item ends the branch, including whatever sits in the item's own
    // slots.
    if (!item || item->Status()->Value() != 1) return;
    if (chosen(item)) fire(item->Event("onStartUse"), data);
    // Sub-slots are searched even if the carrier was not chosen: StartShoot(1) passes over a class
    // 2 item but still starts a class 1 item mounted on it.
    if (auto* sub = dynamic_cast<TSlots*>(item->Slots())) sub->startShoot(chosen, data);
  });
}

void TSlots::StartShoot(int32_t itemClass, TEngineObject* data) {
  startShoot([itemClass](TGameItem* item) { return item->Class()->Value() == itemClass; }, data);
}

void TSlots::StartShootGroup(const std::string& group, TEngineObject* data) {
  // Groups apply to class 1 items only; items of other classes are not started even if their group
  // matches.
  startShoot([&group](TGameItem* item) { return item->Class()->Value() == 1 && item->Group()->Value() == group; },
             data);
}

void TSlots::StopShoot(int32_t itemClass, TEngineObject* data) {
  forEachSlot(this, [&](TGameSlot* slot) {
    TGameItem* item = slot->ItemLink()->Item();
    if (!item) return;
    // Unlike starting, stopping ignores the status and the group, so items started through
    // StartShootGroup(group) end with StopShoot(1), as do those disabled meanwhile.
    if (item->Class()->Value() == itemClass) fire(item->Event("onEndUse"), data);
    if (auto* sub = dynamic_cast<TSlots*>(item->Slots())) sub->StopShoot(itemClass, data);
  });
}

void TSlots::ForEachItem(const std::function<void(TBaseGameObject* item)>& visit) {
  // Visits the items of this list alone, without descending into their sub-slots.
  forEachSlot(this, [&](TGameSlot* slot) {
    if (TGameItem* item = slot->ItemLink()->Item()) visit(item);
  });
}

// --- TGameObjectCargo ---

TGameObjectCargo::TGameObjectCargo() {
  // Cargo entries are bare links without a slot around them, which is how setLinkPointer tells
  // storage from mounting.
  SetChildClass("TGameItemLink");
}

void RegisterItemClasses() {
  RegisterGameObjectClass<TGameItem>("TGameItem");
  RegisterGameObjectClass<TGameItemLink>("TGameItemLink");
  RegisterGameObjectClass<TGameSlot>("TGameSlot");
  RegisterGameObjectClass<TSlots>("TSlots");
  RegisterGameObjectClass<TGameObjectCargo>("TGameObjectCargo");
}

void ge_InstallItems() {
  gRocketPlacement = engine_AddRocketAdv;
  gWreckPlacement.addObject = [](TBaseGameSceneObject* object) { env->AddObjectAdv(object); };
  gWreckPlacement.placeAt = [](TBaseGameSceneObject* object, const D3DMATRIX& world) {
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    // An object without a physics unit stays where it is, since the matrix is set on that unit.
    if (!physics) return;
    physics->SetMatrix(world);
    physics->Tick(30.0f);
  };
  RegisterItemClasses();
  RegisterGunClasses();
  RegisterBulletClasses();
  RegisterDestroyFxClasses();
  RegisterRegimeClasses();
  RegisterRocketClasses();
}
