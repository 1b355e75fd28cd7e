// The engine's general pool: a growable array of slots of which the first
// "count" are in use, with constant-time take and return. What a slot holds
// is decided by the owner's initiator; an optional deinitiator tears slots
// down and an optional actioner hears every take and return.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class ManagedObjectClass;
class ObjManagerClass;

class IManagedObjectInitiator : public virtual IEngineObject {
 public:
  virtual void InitObject(ManagedObjectClass* slot) = 0;
};

class IManagedObjectDeInitiator : public virtual IEngineObject {
 public:
  virtual void DeInitObject(ManagedObjectClass* slot) = 0;
};

class IManagedObjectActioner : public virtual IEngineObject {
 public:
  virtual void OnGetObject(ManagedObjectClass* slot) = 0;
  virtual void OnReleaseObject(ManagedObjectClass* slot) = 0;
};

// One slot: an object reference or a block of bytes, kept across uses.
class ManagedObjectClass {
 public:
  explicit ManagedObjectClass(ObjManagerClass* pool) : pool_(pool) {}
  ~ManagedObjectClass();
  ManagedObjectClass(const ManagedObjectClass&) = delete;
  ManagedObjectClass& operator=(const ManagedObjectClass&) = delete;

  void Release();                                   // returns the slot to its pool
  void SetData(const void* source, uint32_t size);  // contents unspecified for a nil source
  void SetDataObject(void* object);
  void* GetData() const { return data_; }
  void* GetDataObject() const { return data_ ? *static_cast<void**>(data_) : nullptr; }
  uint32_t GetDataSize() const { return dataSize_; }
  void DeleteStructData();
  int32_t Position() const { return position_; }
  ObjManagerClass* Pool() const { return pool_; }

 private:
  friend class ObjManagerClass;
  int32_t position_ = -1;  // the slot's entry in the pool's index array
  void* data_ = nullptr;
  uint32_t dataSize_ = 0;
  ObjManagerClass* pool_;
};

// A cursor over the slots in use, in entry order.
struct ObjManagerIteratorClass {
  int32_t cursor = 0;
};

class ObjManagerClass : public TEngineObject {
 public:
  ObjManagerClass(int32_t capacity, int32_t growthStep, const std::string& name, IManagedObjectInitiator* initiator,
                  IManagedObjectDeInitiator* deinitiator = nullptr, IManagedObjectActioner* actioner = nullptr);

  ManagedObjectClass* GetObject();  // never fails: the pool grows before it runs full
  void ReleaseObject(int32_t position);
  int32_t GetCount() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }
  const std::string& GetName() const { return name_; }
  ManagedObjectClass* SlotAt(int32_t slotNumber) const { return slots_[slotNumber].get(); }
  int32_t EntryAt(int32_t position) const { return freeIndex_[position]; }

  // The caller must not take or return slots during a walk.
  void GetIterator(std::unique_ptr<ObjManagerIteratorClass>& iterator) const;
  bool Next(std::unique_ptr<ObjManagerIteratorClass>& iterator, ManagedObjectClass*& slot) const;

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

 private:
  void arraysRealloc();
  void setUpSlot(int32_t slotNumber);

  std::vector<std::unique_ptr<ManagedObjectClass>> slots_;  // ManagementObjsArray
  std::vector<int32_t> freeIndex_;                          // CurrentFreeIndexArray
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  std::string name_;
  int32_t growthStep_;
  IManagedObjectInitiator* initiator_;
  IManagedObjectDeInitiator* deinitiator_;
  IManagedObjectActioner* actioner_;
};
