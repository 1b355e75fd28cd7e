/*
 * Hands out reusable slots in constant time by keeping slot numbers in freeIndex_: the first
 * count_ entries are in use, the rest are free. A slot's position_ is its entry in that array and
 * has to follow each swap. Taking moves the boundary up by one and returning swaps the slot with
 * the last used one. The pool grows as soon as it is full, so the entry at count_ is a free slot
 * whenever GetObject starts.
 */
#include "core/ObjManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/Logs.h"

ManagedObjectClass::~ManagedObjectClass() {
  // After SetDataObject this frees just the cell with the pointer; the object itself is left to
  // its owner or the deinitiator.
  std::free(data_);
}

void ManagedObjectClass::Release() {
  pool_->ReleaseObject(position_);
}

void ManagedObjectClass::SetData(const void* source, uint32_t size) {
  if (data_) {
    ReportError("ManagedObjectClass.SetData: pData<>nil, " + pool_->GetName(), "mhl");
    return;
  }
  dataSize_ = size;
  // At least one byte is allocated, because a non-null data_ is what marks the slot as filled,
  // even for size 0.
  data_ = std::malloc(std::max<uint32_t>(size, 1));
  if (source) std::memcpy(data_, source, size);
}

void ManagedObjectClass::SetDataObject(void* object) {
  if (data_) {
    ReportError("ManagedObjectClass.SetData: pData<>nil, " + pool_->GetName(), "mhl");
    return;
  }
  dataSize_ = sizeof(void*);
  data_ = std::malloc(sizeof(void*));
  std::memcpy(data_, &object, sizeof(void*));
}

void ManagedObjectClass::DeleteStructData() {
  if (!data_) {
    ReportError("ManagedObjectClass.DeleteStructData: pData = nil, " + pool_->GetName(), "mhl");
    return;
  }
  // Clearing the pointer as well lets SetData or SetDataObject fill the slot again; both refuse
  // while data_ is set.
  std::free(data_);
  data_ = nullptr;
  dataSize_ = 0;
}

ObjManagerClass::ObjManagerClass(int32_t capacity, int32_t growthStep, const std::string& name,
                                 IManagedObjectInitiator* initiator, IManagedObjectDeInitiator* deinitiator,
                                 IManagedObjectActioner* actioner)
    : capacity_(std::max(capacity, 0)),
      name_(name),
      // A step below 1 would leave a full pool without the free slot that
      // GetObject hands out next.
      growthStep_(std::max(growthStep, 1)),
      initiator_(initiator),
      deinitiator_(deinitiator),
      actioner_(actioner) {
  // One object may fill several of these roles, so the other two are linked only if they are not
  // subscribers yet. The initiator is required: setUpSlot calls it unchecked.
  LinkSubscriber(initiator_);
  if (deinitiator_ && !IsSubscriber(deinitiator_)) LinkSubscriber(deinitiator_);
  if (actioner_ && !IsSubscriber(actioner_)) LinkSubscriber(actioner_);
  slots_.resize(capacity_);
  freeIndex_.resize(capacity_);
  for (int32_t number = 0; number < capacity_; ++number) setUpSlot(number);
  // Taking always needs a free slot behind the used ones.
  if (capacity_ == 0) arraysRealloc();
}

void ObjManagerClass::setUpSlot(int32_t slotNumber) {
  slots_[slotNumber] = std::make_unique<ManagedObjectClass>(this);
  // Set before InitObject, so the initiator sees a slot that already knows its position. A new
  // slot's number and entry are equal; swaps separate them later.
  slots_[slotNumber]->position_ = slotNumber;
  freeIndex_[slotNumber] = slotNumber;
  initiator_->InitObject(slots_[slotNumber].get());
}

void ObjManagerClass::arraysRealloc() {
  int32_t oldCapacity = capacity_;
  capacity_ += growthStep_;
  // The slots are held by pointer, so those already handed out stay where they are when the array
  // moves.
  slots_.resize(capacity_);
  freeIndex_.resize(capacity_);
  for (int32_t number = oldCapacity; number < capacity_; ++number) setUpSlot(number);
}

ManagedObjectClass* ObjManagerClass::GetObject() {
  ManagedObjectClass* slot = slots_[freeIndex_[count_]].get();
  // count_ has not moved yet, so an actioner that took another object here would be given this
  // same slot.
  if (actioner_) actioner_->OnGetObject(slot);
  ++count_;
  // With capacity 2 and step 2, the second take brings count_ to 2 and the pool grows to 4 at
  // once.
  if (count_ >= capacity_) arraysRealloc();
  return slot;
}

void ObjManagerClass::ReleaseObject(int32_t position) {
  if (position < 0 || position >= count_) {
    // Returning a free slot would corrupt the bookkeeping of every other.
    ReportError("ObjManagerClass.ReleaseObject: slot is not in use: " + name_, "mhl");
    return;
  }
  --count_;
  ManagedObjectClass* returned = slots_[freeIndex_[position]].get();
  // The slot still has its old position here, but count_ is already lowered, so the actioner must
  // not take or return slots.
  if (actioner_) actioner_->OnReleaseObject(returned);
  ManagedObjectClass* last = slots_[freeIndex_[count_]].get();
  // Releasing position 0 of entries 0, 1, 2 gives 2, 1, 0 with count_ 2: slot 2 moves to position
  // 0 and slot 0 to position 2. For the last used slot the swap changes nothing.
  std::swap(freeIndex_[position], freeIndex_[count_]);
  returned->position_ = count_;
  last->position_ = position;
}

void ObjManagerClass::GetIterator(std::unique_ptr<ObjManagerIteratorClass>& iterator) const {
  iterator = std::make_unique<ObjManagerIteratorClass>();
}

bool ObjManagerClass::Next(std::unique_ptr<ObjManagerIteratorClass>& iterator, ManagedObjectClass*& slot) const {
  if (!iterator) return false;
  if (iterator->cursor < count_) {
    slot = slots_[freeIndex_[iterator->cursor]].get();
    ++iterator->cursor;
    return true;
  }
  // The finished walk drops its iterator, so a further call answers false until GetIterator makes
  // a new one.
  iterator.reset();
  return false;
}

void ObjManagerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    if (initiator_ && sender->GetSelf() == initiator_->GetSelf()) {
      ReportError(
          "ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf = fInitiator.GetSelf: " + name_,
          "mhl");
    }
    // The optional helpers are simply forgotten, so that no later take, return or teardown calls
    // an object that is gone.
    if (deinitiator_ && sender->GetSelf() == deinitiator_->GetSelf()) deinitiator_ = nullptr;
    if (actioner_ && sender->GetSelf() == actioner_->GetSelf()) actioner_ = nullptr;
  }
  TEngineObject::Message(sender, msg, param);
}

void ObjManagerClass::Free() {
  name_ = "_deleted_" + name_;
  for (auto& slot : slots_) {
    // Each slot is torn down while it still exists and the deinitiator is still known; the
    // clearing below has to come after this loop.
    if (deinitiator_) deinitiator_->DeInitObject(slot.get());
    slot.reset();
  }
  deinitiator_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  slots_.clear();
  freeIndex_.clear();
  // The initiator hears message 1 from us; it must not report us back.
  initiator_ = nullptr;
  TEngineObject::Free();
}
