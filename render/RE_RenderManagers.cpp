/*
 * Rotates through spare objects, and gives managers a slot pool that calls back into its manager.
 * Setup passes the manager itself for all three callback roles, so the manager must outlive its
 * pool, and Free therefore ends the pool before the base object.
 */
#include "render/RE_RenderManagers.h"

#include <exception>

#include "core/Core.h"
#include "core/Logs.h"

BRUTickManClass* gBRUTickMan = nullptr;
RenderPauseClass* gRenderPause = new RenderPauseClass();

void SwapManagerClass::Add(TEngineObject* renderObject) {
  objects_.push_back(renderObject);
}

TEngineObject* SwapManagerClass::GetNextObj() {
  // The cursor may rest one past the end between calls, so it is wrapped before use. Three objects
  // come out as 0, 1, 2, 0, and one added after the last was handed out comes next.
  if (cursor_ >= objects_.size()) cursor_ = 0;
  if (objects_.empty()) {
    ReportError("SwapManagerClass.GetNextObj: list.Count=0: " + name_, "mhl");
    return nullptr;
  }
  return objects_[cursor_++];
}

void SwapManagerClass::FreeObjects() {
  for (TEngineObject* object : objects_) {
    // The name is taken before Free, since the object cannot be asked for it afterwards.
    std::string className = object ? object->ClassName() : std::string("nil");
    try {
      object->Free();
    } catch (const std::exception&) {
      ReportError("SwapManagerClass.FreeObjects: TEngineObject( obj ).Free", "m");
      ReportError("SwapManagerClass.FreeObjects: obj.ClassName: " + className, "m");
    }
  }
  objects_.clear();
  cursor_ = 0;
}

void AbstractObjManagerClass::Setup(int32_t capacity, const std::string& name, int32_t growthStep) {
  pool_ = new ObjManagerClass(capacity, growthStep, name, this, this, this);
}

void AbstractObjManagerClass::Free() {
  if (pool_) {
    ObjManagerClass* pool = pool_;
    // Cleared first, so that a nested Free finds no pool to free again.
    pool_ = nullptr;
    pool->Free();
  }
  TEngineObject::Free();
}

BRUTickManClass::BRUTickManClass(int32_t capacity, const std::string& name, int32_t growthStep) {
  // Setup runs in this constructor's body because virtual calls made from here already reach this
  // class's InitObject.
  Setup(capacity, name, growthStep);
  Process();
}

void BRUTickManClass::InitObject(ManagedObjectClass* slot) {
  slot->SetDataObject(new BRUTickedObjClass());
}

void BRUTickManClass::DeInitObject(ManagedObjectClass* slot) {
  delete static_cast<BRUTickedObjClass*>(slot->GetDataObject());
  slot->DeleteStructData();
}

void BRUTickManClass::Process() {
  std::unique_ptr<ObjManagerIteratorClass> iterator;
  Pool()->GetIterator(iterator);
  ManagedObjectClass* slot = nullptr;
  while (Pool()->Next(iterator, slot)) {
    try {
      [[maybe_unused]] auto* ticked = static_cast<BRUTickedObjClass*>(slot->GetDataObject());
    } catch (const std::exception&) {
      ReportError("BRUTickManClass.Process AV", "mhl");
    }
  }
}

void RE_CreateBRUTickMan() {
  if (!gBRUTickMan) gBRUTickMan = new BRUTickManClass(5000, "BRUTickMan", 1000);
}

bool RenderPauseClass::IsPaused() {
  return CoreIsPaused();
}
