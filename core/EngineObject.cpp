#include "core/EngineObject.h"

#if defined(__SANITIZE_ADDRESS__)
#define VESK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ASAN 1
#endif
#endif

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "core/Conversions.h"
#include "core/HandleDrops.h"
#include "core/Logs.h"
#include "platform/PL_System.h"

#ifdef VESK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

uint32_t gNextHandle = 1;

// Handles are ids, not addresses: they fit the 32-bit conversions and "$" +
// 8 hex digits of the scripts, and a stale one finds nothing instead of
// reading freed memory. They are issued in order, so the live objects sit in
// pages of consecutive handles, found by the handle's high bits; a page whose
// handles have all been issued and dropped goes (the last one is kept for the
// next), so the table follows the live objects, not every handle ever issued.
class HandleTable {
 public:
  TEngineObject* Find(uint32_t handle) const {
    size_t index = handle >> kPageBits;
    if (index >= pages_.size() || !pages_[index]) return nullptr;
    return pages_[index]->slots[handle & kSlotMask];
  }

  void Insert(uint32_t handle, TEngineObject* object) {
    size_t index = handle >> kPageBits;
    if (index >= pages_.size()) pages_.resize(index + 1);
    if (!pages_[index]) pages_[index] = spare_ ? std::move(spare_) : std::make_unique<Page>();
    Page& page = *pages_[index];
    TEngineObject*& slot = page.slots[handle & kSlotMask];
    if (!slot) {
      ++page.live;
      ++live_;
    }
    slot = object;
  }

  void Erase(uint32_t handle) {
    size_t index = handle >> kPageBits;
    if (index >= pages_.size() || !pages_[index]) return;
    Page& page = *pages_[index];
    TEngineObject*& slot = page.slots[handle & kSlotMask];
    if (!slot) return;
    slot = nullptr;
    --live_;
    if (--page.live == 0 && (gNextHandle >> kPageBits) != index) spare_ = std::move(pages_[index]);
  }

  size_t Live() const { return live_; }
  size_t Pages() const {
    return static_cast<size_t>(std::count_if(pages_.begin(), pages_.end(), [](const auto& page) { return !!page; }));
  }

 private:
  static constexpr uint32_t kPageBits = 10;
  static constexpr uint32_t kSlotMask = (1u << kPageBits) - 1;
  struct Page {
    std::array<TEngineObject*, 1u << kPageBits> slots{};
    uint32_t live = 0;
  };
  std::vector<std::unique_ptr<Page>> pages_;
  std::unique_ptr<Page> spare_;  // an emptied page, cleared by its drops, for the next page needed
  size_t live_ = 0;
};

// Never destroyed: objects owned by other statics (the sound engine, for one)
// still unregister while the process exits after Shutdown.
HandleTable& liveObjects() {
  static auto* objects = new HandleTable();
  return *objects;
}
uint64_t gHandleDrops = 0;

// Size classes of 16 bytes up to 1 KB, each a list of freed blocks linked
// through their first bytes, filled from slabs carved in turn. Per thread, so
// a block freed by another thread than the one that made it needs no lock.
constexpr size_t kBlockGranule = 16;
constexpr size_t kLargestPooledBlock = 1024;
constexpr size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct BlockPool {
  FreeBlock* freeBlocks[kLargestPooledBlock / kBlockGranule + 1] = {};
  char* slabNext = nullptr;
  char* slabEnd = nullptr;
};

thread_local BlockPool tBlockPool;

size_t sizeClassOf(size_t size) {
  return (std::max<size_t>(size, 1) + kBlockGranule - 1) / kBlockGranule;
}

[[noreturn]] void fatalBox(const std::string& text) {
  platform::MessageBox(text, "Error", platform::MessageIcon::Error);
  std::_Exit(1);
}

std::string demangledName(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// Empties the first slot holding that object; false when none does. Engine
// interfaces derive from IEngineObject virtually, so an object has one
// IEngineObject whatever interface it was subscribed as: the slots compare as
// pointers, where asking each slot for its object read every subscriber's
// memory on every free and removal.
bool emptySlotOf(std::vector<IEngineObject*>& subscribers, const TEngineObject* object) {
  const IEngineObject* wanted = object;
  for (IEngineObject*& slot : subscribers) {
    if (slot && slot == wanted) {
      slot = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

void* TEngineObject::operator new(size_t size) {
#ifdef VESK_ASAN
  return ::operator new(size);
#else
  return AllocateObjectBlock(size);
#endif
}

void TEngineObject::operator delete(void* block, size_t size) {
#ifdef VESK_ASAN
  ::operator delete(block, size);
#else
  FreeObjectBlock(block, size);
#endif
}

void* TEngineObject::AllocateObjectBlock(size_t size) {
  if (size > kLargestPooledBlock) return ::operator new(size);
  BlockPool& pool = tBlockPool;
  const size_t sizeClass = sizeClassOf(size);
  if (FreeBlock* block = pool.freeBlocks[sizeClass]) {
#ifdef VESK_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, sizeClass * kBlockGranule);
#endif
    pool.freeBlocks[sizeClass] = block->next;
    return block;
  }
  const size_t bytes = sizeClass * kBlockGranule;
  if (static_cast<size_t>(pool.slabEnd - pool.slabNext) < bytes) {
    // The rest of the old slab is too small for this class; it stays unused.
    pool.slabNext = static_cast<char*>(::operator new (kSlabBytes, std::align_val_t{kBlockGranule}));
    pool.slabEnd = pool.slabNext + kSlabBytes;
  }
  void* block = pool.slabNext;
  pool.slabNext += bytes;
  return block;
}

void TEngineObject::FreeObjectBlock(void* block, size_t size) {
  if (!block) return;
  if (size > kLargestPooledBlock) {
    ::operator delete(block);
    return;
  }
  BlockPool& pool = tBlockPool;
  const size_t sizeClass = sizeClassOf(size);
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = pool.freeBlocks[sizeClass];
  pool.freeBlocks[sizeClass] = freed;
#ifdef VESK_ASAN
  ASAN_POISON_MEMORY_REGION(block, sizeClass * kBlockGranule);
#endif
}

TEODestroyManagerClass* gDestroyManager = new TEODestroyManagerClass();

TEngineObject::TEngineObject() {
  RenewHandle();
}

TEngineObject::~TEngineObject() {
  DropHandle();
}

void TEngineObject::DropHandle() {
  if (handle_ != 0) {
    liveObjects().Erase(handle_);
    ++gHandleDrops;
  }
  handle_ = 0;
}

void TEngineObject::RenewHandle() {
  DropHandle();
  handle_ = gNextHandle++;
  if (gNextHandle == 0) gNextHandle = 1;
  liveObjects().Insert(handle_, this);
}

TEngineObject* TEngineObject::FromHandle(uint32_t handle) {
  return liveObjects().Find(handle);
}

uint64_t EngineHandleDropCount() {
  return gHandleDrops;
}

size_t EngineHandlePages() {
  return liveObjects().Pages();
}

size_t TEngineObject::LiveObjectCount() {
  return liveObjects().Live();
}

std::string TEngineObject::ClassName() const {
  return demangledName(typeid(*this).name());
}

void TEngineObject::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg != EM_SENDER_IS_NO_LONGER_EXISTS || !sender) return;
  // A one-way subscriber does not hold the sender; removing what is not
  // there would be a fatal index error for an ordinary free. One scan finds
  // and empties the slot: every free tells each of its subscribers.
  if (!emptySlotOf(subscribers_, sender->GetSelf())) return;
  listDirty_ = true;
  if (listUsers_ == 0) endUseList();  // compacts at once outside a walk
}

void TEngineObject::AddSubscriber(IEngineObject* subscriber) {
  if (!subscriber) fatalBox("TEngineObject.AddSubscriber: _Subscriber=nil: INVALID SUBSCRIBER");
  subscribers_.push_back(subscriber);
}

void TEngineObject::RemoveSubscriber(IEngineObject* subscriber) {
  if (!subscriber) fatalBox("TEngineObject.RemoveSubscriber: _Subscriber=nil");
  if (!emptySlotOf(subscribers_, subscriber->GetSelf()))
    throw std::out_of_range("TEngineObject.RemoveSubscriber: list index out of bounds (-1)");
  listDirty_ = true;
  if (listUsers_ == 0) endUseList();  // compacts at once outside a walk
}

bool TEngineObject::IsSubscriber(IEngineObject* subscriber) {
  // Asks nothing of the subscriber, which may have ended.
  return subscriber && std::find(subscribers_.begin(), subscribers_.end(), subscriber) != subscribers_.end();
}

void TEngineObject::LinkSubscriber(IEngineObject* other) {
  AddSubscriber(other);
  other->AddSubscriber(this);
}

void TEngineObject::UnlinkSubscriber(IEngineObject* other) {
  RemoveSubscriber(other);
  other->RemoveSubscriber(this);
}

void TEngineObject::beginUseList() {
  ++listUsers_;
}

void TEngineObject::endUseList() {
  if (listUsers_ > 0)
    --listUsers_;
  else if (listUsers_ < 0)
    platform::MessageBox("TEngineObject.EndUseList: ListUsersCount<0", "Error", platform::MessageIcon::Error);
  if (listUsers_ == 0 && listDirty_) {
    listDirty_ = false;
    std::erase(subscribers_, nullptr);
  }
}

void TEngineObject::NotifyAllSubscribers(int32_t msg, int32_t param) {
  try {
    beginUseList();
    // Subscribers added during the walk are not told in it; removed ones
    // leave nil slots that are skipped.
    size_t count = subscribers_.size();
    for (size_t i = 0; i < count && i < subscribers_.size(); ++i) {
      IEngineObject* subscriber = subscribers_[i];
      if (!subscriber) continue;
      try {
        subscriber->Message(this, msg, param);
      } catch (const std::exception&) {
        ReportError("TEngineObject.NotifyAllSubscribers AV: (feo as IEngineObject).Message: self.classname: " +
                        ClassName() + ", feo.classname: " + subscriber->GetSelf()->ClassName(),
                    "mhl");
      }
    }
    endUseList();
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && listUsers_ == 0) subscribers_.clear();
  } catch (const std::exception&) {
    ReportError("TEngineObject.NotifyAllSubscribers AV: self.classname: " + ClassName(), "mhl");
  }
}

void TEngineObject::Release() {
  if (released_) {
    ReportError("TEngineObject.Release: already in list:" + ObjToHex(this) + "_" + ClassName(), "mhl");
    return;
  }
  released_ = true;
  gDestroyManager->Add(this);
}

void TEngineObject::Free() {
  // Take the class before anything is torn down; its name is spelt out only
  // for a fault, as every shot, effect and event of a battle ends here.
  const char* mangled = typeid(*this).name();
  try {
    NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  } catch (const std::exception&) {
    ReportError("TEngineObject.Free: NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS) AV: \"" +
                    demangledName(mangled) + "\"",
                "mhl");
  }
  subscribers_.clear();
  try {
    delete this;
  } catch (const std::exception&) {
    ReportError("TEngineObject.Free: inherited AV: \"" + demangledName(mangled) + "\"", "mhl");
  }
}

bool ClearIfSameObject(IEngineObject* sender, IEngineObject*& held) {
  if (held && sender && held->GetSelf() == sender->GetSelf()) {
    held = nullptr;
    return true;
  }
  return false;
}

void TEODestroyManagerClass::Add(TEngineObject* object) {
  queue_.push_back(object);
}

void TEODestroyManagerClass::Process() {
  // Re-reads the length each time: objects released by a Free in this pass
  // are freed in it too. `processed_` survives a shutdown that a fault report
  // starts inside a Free, so nothing is freed twice.
  while (processed_ < queue_.size()) {
    TEngineObject* object = queue_[processed_++];
    try {
      object->Free();
    } catch (const std::exception&) {
      ReportError("TEODestroyManagerClass.Process: AV", "mhl");
    }
  }
  queue_.clear();
  processed_ = 0;
}

void TEODestroyManagerClass::FreeList() {
  queue_.clear();
}
