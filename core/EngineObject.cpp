#include "core/EngineObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <unordered_map>

#include "core/Conversions.h"
#include "core/HandleDrops.h"
#include "core/Logs.h"
#include "platform/PL_System.h"

namespace {

// Handles are ids, not addresses: they fit the 32-bit conversions and "$" +
// 8 hex digits of the scripts, and a stale one finds nothing instead of
// reading freed memory.
// Never destroyed: objects owned by other statics (the sound engine, for one)
// still unregister while the process exits after Shutdown.
std::unordered_map<uint32_t, TEngineObject*>& liveObjects() {
  static auto* objects = new std::unordered_map<uint32_t, TEngineObject*>();
  return *objects;
}
uint32_t gNextHandle = 1;
uint64_t gHandleDrops = 0;

[[noreturn]] void fatalBox(const std::string& text) {
  platform::MessageBox(text, "Error", platform::MessageIcon::Error);
  std::_Exit(1);
}

std::string demangledName(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// Empties the first slot holding that object; false when none does.
bool emptySlotOf(std::vector<IEngineObject*>& subscribers, const TEngineObject* object) {
  for (IEngineObject*& slot : subscribers) {
    if (slot && slot->GetSelf() == object) {
      slot = nullptr;
      return true;
    }
  }
  return false;
}

}  // namespace

TEODestroyManagerClass* gDestroyManager = new TEODestroyManagerClass();

TEngineObject::TEngineObject() {
  RenewHandle();
}

TEngineObject::~TEngineObject() {
  DropHandle();
}

void TEngineObject::DropHandle() {
  if (handle_ != 0) {
    liveObjects().erase(handle_);
    ++gHandleDrops;
  }
  handle_ = 0;
}

void TEngineObject::RenewHandle() {
  DropHandle();
  handle_ = gNextHandle++;
  if (gNextHandle == 0) gNextHandle = 1;
  liveObjects()[handle_] = this;
}

TEngineObject* TEngineObject::FromHandle(uint32_t handle) {
  auto it = liveObjects().find(handle);
  return it == liveObjects().end() ? nullptr : it->second;
}

uint64_t EngineHandleDropCount() {
  return gHandleDrops;
}

size_t TEngineObject::LiveObjectCount() {
  return liveObjects().size();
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
  for (IEngineObject* slot : subscribers_)
    if (slot && subscriber && slot->GetSelf() == subscriber->GetSelf()) return true;
  return false;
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
