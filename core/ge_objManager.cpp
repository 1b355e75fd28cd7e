/*
 * Keeps ready-made game objects in pools found by class name, so that code needing a short-lived
 * object takes an existing one instead of building it. A request by class name searches the table
 * in goman and makes a pool the first time the class is asked for. The pool calls InitObject to
 * fill a slot with an object that has no handle, and getObject later takes a slot, ties the object
 * to it and gives it a handle. Ending a manager destroys the objects first and the pool after
 * them.
 */
#include "core/ge_objManager.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "platform/PL_Window.h"

TObjManagersManager* goman = nullptr;

namespace {

struct PresetPool {
  const char* className;
  int32_t capacity;
};

const PresetPool kPresetPools[] = {
    {"TGameObjectBullet", 100},
    {"TGameObjectRocket", 50},
    {"TGameObjectFx", 150},
    {"TGameObjectDestroyFx", 150},
    {"TDamageEffect", 150},
    {"TTaskteleportToHelper", 100},
    {"TTaskstartShotToDefAiObj", 100},
    {"TTaskoneStepAttackToDefAiObj", 100},
    {"TTaskoneStepFollowToDefAiObj", 100},
    {"TTaskuseSequence", 150},
    {"TTaskoneShotToDefAiObj", 100},
    {"TTaskrelinkDefaultAiObject", 100},
    {"TTaskstartShooting", 100},
    {"TTaskaiEvent", 100},
    {"TTaskoneStepToDefAiObj", 100},
    {"TTaskwait", 100},
    {"TTaskstop", 100},
    {"TTaskendShooting", 100},
    {"TTaskstepToPoint", 100},
    {"TTaskstepToGameObj", 100},
    {"TTasksendMessage", 100},
    {"TTasksetAiParam", 500},
};

}  // namespace

TDynamicObjManager::TDynamicObjManager(const std::string& className, int32_t capacity, int32_t growthStep,
                                       const std::string& name)
    : className_(className) {
  // Made in the constructor body, when className_ is already set, because InitObject reads it
  // whenever the pool asks for an object.
  pool_ = new ObjManagerClass(capacity, growthStep, name, this);
}

void TDynamicObjManager::InitObject(ManagedObjectClass* slot) {
  TBaseGameObject* object = NewGameObjectOfClass(className_);
  if (!object) return;
  CreateCachedNode(object);
  // An idle object has no handle: nothing outside may name it.
  object->DropHandle();
  slot->SetDataObject(object);
}

TBaseGameObject* TDynamicObjManager::getObject() {
  if (pool_->GetCount() > pool_->GetCapacity())
    ReportError("TDynamicObjManager.getObject error: Превышено допустимое количество обьектов (" +
                    IntToText(pool_->GetCapacity()) + ") в менеджере " + pool_->GetName(),
                "mhl");
  ManagedObjectClass* slot = pool_->GetObject();
  auto* object = static_cast<TBaseGameObject*>(slot->GetDataObject());
  // The object remembers its slot so that its deletion can give it back; the new handle makes up
  // for the one dropped in InitObject.
  object->SetPoolSlot(slot);
  object->RenewHandle();
  return object;
}

void TDynamicObjManager::Free() {
  if (pool_) {
    // The objects go while the slots can still be read. A slot for which InitObject could make no
    // object holds null and is passed over.
    for (int32_t i = 0; i < pool_->GetCapacity(); ++i)
      if (auto* object = static_cast<TBaseGameObject*>(pool_->SlotAt(i)->GetDataObject())) object->Destroy();
    UnlinkSubscriber(pool_);
    pool_->Free();
    pool_ = nullptr;
  }
  TEngineObject::Free();
}

TObjManagersManager::TObjManagersManager() {
  managers_.reserve(kTableSize);
}

TObjManagersManager::~TObjManagersManager() {
  for (TDynamicObjManager* manager : managers_) manager->Free();
}

int32_t TObjManagersManager::IndexOfClass(const std::string& className) const {
  for (size_t i = 0; i < managers_.size(); ++i)
    if (managers_[i]->PooledClass() == className) return static_cast<int32_t>(i);
  return -1;
}

TDynamicObjManager* TObjManagersManager::FindOrCreateManager(const std::string& className, int32_t capacity,
                                                             int32_t growthStep) {
  // Capacity and growth step count only for the first request: once "TTaskwait" has its preset
  // pool of 100, GetManager, which asks for 1 and 1, gets that same pool.
  int32_t index = IndexOfClass(className);
  if (index >= 0) return managers_[index];
  // The table grows with every new pooled class, so no count of classes can
  // overflow it.
  managers_.push_back(CreateManager(className, capacity, growthStep));
  return managers_.back();
}

TDynamicObjManager* TObjManagersManager::CreateManager(const std::string& className, int32_t capacity,
                                                       int32_t growthStep) {
  // Does not enter the manager in the table; FindOrCreateManager does that. The pool of
  // "TTaskwait" is named "TTaskwait_m".
  return new TDynamicObjManager(className, capacity, growthStep, className + "_m");
}

TDynamicObjManager* TObjManagersManager::GetManager(const std::string& className) {
  return FindOrCreateManager(className, kDefaultCapacity, kDefaultGrowthStep);
}

TBaseGameObject* TObjManagersManager::GetObject(const std::string& className) {
  return GetManager(className)->getObject();
}

// Can run again after more classes are registered, as pools already made are found and kept. The
// presets pass no growth step and so take kGrowthStep.
void TObjManagersManager::createStandartManagers() {
  // A termination request stops the start-up here; the rest grow as used.
  for (const PresetPool& preset : kPresetPools)
    if (gClassManager->IsRegistered(preset.className) && !platform::TerminationPending())
      FindOrCreateManager(preset.className, preset.capacity);
}
