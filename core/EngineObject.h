// Engine objects: subscriber messages, deferred destruction at the end of the
// frame, and the 32-bit handle through which scripts and data name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

class TEngineObject;

// Message codes of IEngineObject::Message.
constexpr int32_t EM_SENDER_IS_NO_LONGER_EXISTS = 1;
constexpr int32_t EM_SENDER_IS_DELETED = 3;

// How other engines hold and compare engine objects; holding one never keeps
// the object alive. Engine interfaces derive from it virtually
// (`class IFoo : public virtual IEngineObject`), so a class can be a
// TEngineObject and implement several of them with one set of these methods.
class IEngineObject {
 public:
  virtual void Message(IEngineObject* sender, int32_t msg, int32_t param) = 0;
  virtual void AddSubscriber(IEngineObject* subscriber) = 0;
  virtual void RemoveSubscriber(IEngineObject* subscriber) = 0;
  virtual void NotifyAllSubscribers(int32_t msg, int32_t param) = 0;
  virtual TEngineObject* GetSelf() = 0;
  virtual void LinkSubscriber(IEngineObject* other) = 0;
  virtual void UnlinkSubscriber(IEngineObject* other) = 0;
  virtual bool IsSubscriber(IEngineObject* subscriber) = 0;
  virtual void Release() = 0;

 protected:
  ~IEngineObject() = default;
};

class TEngineObject : public virtual IEngineObject {
 public:
  TEngineObject();
  TEngineObject(const TEngineObject&) = delete;
  TEngineObject& operator=(const TEngineObject&) = delete;
  // Engine objects come from free lists kept per size: a battle makes and
  // frees thousands of them a frame. The sanitizer build takes them from the
  // heap, so its checks see each object's end as a free.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);
  static void* operator new(size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
  static void operator delete(void* block, size_t size, std::align_val_t alignment) {
    ::operator delete(block, size, alignment);
  }
  // A block of at least `size` bytes, aligned to 16; blocks of up to 1 KB are
  // reused by later blocks of their size class and never go back to the
  // system. FreeObjectBlock takes the size the block was asked with.
  static void* AllocateObjectBlock(size_t size);
  static void FreeObjectBlock(void* block, size_t size);

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void AddSubscriber(IEngineObject* subscriber) override;
  void RemoveSubscriber(IEngineObject* subscriber) override;  // empties the first occurrence's slot
  void NotifyAllSubscribers(int32_t msg, int32_t param) override;
  TEngineObject* GetSelf() override { return this; }
  void LinkSubscriber(IEngineObject* other) override;  // mutual subscription
  void UnlinkSubscriber(IEngineObject* other) override;
  bool IsSubscriber(IEngineObject* subscriber) override;
  void Release() override;  // queues the object; it is freed at the end of the frame
  // The actual destruction: tells subscribers, then deletes the object. Only
  // the destroy manager and owners that free at once call it.
  virtual void Free();

  bool IsReleased() const { return released_; }
  // The handle: the object's id, never reused while the process runs.
  uint32_t Handle() const { return handle_; }
  // An object that waits idle in a pool drops its handle (0 from then on)
  // and takes a new one when it is given out again, so a handle kept from
  // an earlier use finds nothing.
  void DropHandle();
  void RenewHandle();
  std::string ClassName() const;  // demangled C++ class name
  size_t SubscriberSlots() const { return subscribers_.size(); }

  // The live object behind a handle, or nullptr for 0, unknown or freed ones.
  static TEngineObject* FromHandle(uint32_t handle);
  static size_t LiveObjectCount();

 protected:
  virtual ~TEngineObject();

 private:
  void beginUseList();
  void endUseList();

  bool listDirty_ = false;
  int32_t listUsers_ = 0;
  std::vector<IEngineObject*> subscribers_;
  bool released_ = false;
  uint32_t handle_ = 0;
};

// The live object of class T behind a handle, or nullptr when the handle is
// unknown, stale or names an object of another class.
template <typename T>
T* HandleTo(uint32_t handle) {
  return dynamic_cast<T*>(TEngineObject::FromHandle(handle));
}

// On message 1: drops `held` when it is the sender. Returns whether it did.
bool ClearIfSameObject(IEngineObject* sender, IEngineObject*& held);

// Frees the objects released during a frame, at its end.
class TEODestroyManagerClass {
 public:
  void Add(TEngineObject* object);
  void Process();   // frees in release order, including objects released meanwhile
  void FreeList();  // the last use at shutdown
  size_t Pending() const { return queue_.size(); }

 private:
  std::vector<TEngineObject*> queue_;
  size_t processed_ = 0;  // objects of the queue already freed in this pass
};

extern TEODestroyManagerClass* gDestroyManager;
