// Asynchronous objects: engine objects another thread may be working on,
// guarded by a busy lock; the manager lets the main thread wait until none
// of its members is busy.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class AsyncLockedObjectClass : public TEngineObject {
 public:
  // The working constructor. The plain one is not public: creating one
  // without Init is refused at compile time.
  static AsyncLockedObjectClass* Init();
  virtual bool IsLocked() const;
  virtual void Lock();  // waits, yielding, until the flag is ours (one atomic test-and-set)
  virtual void Unlock();

 protected:
  AsyncLockedObjectClass() = default;

 private:
  std::atomic<bool> busy_{false};
};

class AsyncObjectsManClass : public AsyncLockedObjectClass {
 public:
  static AsyncObjectsManClass* Init(const std::string& name);
  const std::string& Name() const { return name_; }
  void Add(AsyncLockedObjectClass* member);  // owned from now on; freed with the manager
  bool IsAnyBusy();                          // scans under the manager's own lock
  void WaitIdle();
  // Waits until idle, frees every member, then itself.
  void Free() override;

 protected:
  AsyncObjectsManClass() = default;

 private:
  std::string name_;
  std::vector<AsyncLockedObjectClass*> members_;
};

// "re_async_man", made by unit initialisation; freed at shutdown.
extern AsyncObjectsManClass* gAsyncObjectsMan;
void FreeAsyncObjectsMan();  // frees gAsyncObjectsMan and clears it
