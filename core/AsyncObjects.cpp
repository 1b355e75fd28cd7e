/*
 * Provides a lock that yields the thread while it waits, and a manager that guards its member list
 * with that same lock. Waiting for idle polls the members and releases the manager's lock between
 * polls, so other threads can still add members meanwhile.
 */
#include "core/AsyncObjects.h"

#include "platform/PL_System.h"

AsyncObjectsManClass* gAsyncObjectsMan = AsyncObjectsManClass::Init("re_async_man");

AsyncLockedObjectClass* AsyncLockedObjectClass::Init() {
  return new AsyncLockedObjectClass();
}

bool AsyncLockedObjectClass::IsLocked() const {
  return busy_.load(std::memory_order_acquire);
}

// Not recursive: a thread that locks the same object twice waits for itself forever.
void AsyncLockedObjectClass::Lock() {
  while (busy_.exchange(true, std::memory_order_acquire)) platform::YieldThread();
}

void AsyncLockedObjectClass::Unlock() {
  busy_.store(false, std::memory_order_release);
}

AsyncObjectsManClass* AsyncObjectsManClass::Init(const std::string& name) {
  AsyncObjectsManClass* manager = new AsyncObjectsManClass();
  manager->name_ = name;
  return manager;
}

void AsyncObjectsManClass::Add(AsyncLockedObjectClass* member) {
  Lock();
  members_.push_back(member);
  Unlock();
}

bool AsyncObjectsManClass::IsAnyBusy() {
  Lock();
  bool busy = false;
  for (AsyncLockedObjectClass* member : members_)
    if (member->IsLocked()) {
      busy = true;
      break;
    }
  Unlock();
  return busy;
}

void AsyncObjectsManClass::WaitIdle() {
  while (IsAnyBusy()) platform::YieldThread();
}

void AsyncObjectsManClass::Free() {
  WaitIdle();
  std::vector<AsyncLockedObjectClass*> members;
  // The list is emptied before the members are freed, so it holds no pointers to freed objects.
  members.swap(members_);
  for (AsyncLockedObjectClass* member : members) member->Free();
  AsyncLockedObjectClass::Free();
}

void FreeAsyncObjectsMan() {
  if (!gAsyncObjectsMan) return;
  AsyncObjectsManClass* manager = gAsyncObjectsMan;
  // Cleared before the free, so a repeated call finds nothing to do.
  gAsyncObjectsMan = nullptr;
  manager->Free();
}
