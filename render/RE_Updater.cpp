/*
 * Drives objects that need regular ticks. UpdaterManagerClass sorts clients by class name into
 * UpdaterClass buckets, and Update runs each bucket either in whole fixed steps or once with the
 * caller's dt. In each step a first walk calls Tick and a second calls AfterTick. Clients may
 * leave during a walk: their slots are blanked, and packing waits until no walk is running.
 */
#include "render/RE_Updater.h"

#include <cmath>
#include <exception>

#include "core/Logs.h"

IUpdaterTicks* gUpdaterManager = new UpdaterManagerClass(nullptr);

void UpdaterClass::Register(IUpdatableInterface* client) {
  // Duplicates are not filtered: a client registered twice is ticked twice per pass, and one
  // Unregister call removes only the first entry in the bucket.
  clientList_.push_back(client);
  LinkSubscriber(client);
}

void UpdaterClass::Unregister(IUpdatableInterface* client) {
  for (size_t i = 0; i < clientList_.size(); ++i) {
    // GetSelf is compared because one object can be reached through interface pointers with
    // different addresses.
    if (clientList_[i] && clientList_[i]->GetSelf() == client->GetSelf()) {
      emptySlot(i);
      UnlinkSubscriber(client);
      return;
    }
  }
}

bool UpdaterClass::IsRegistered(IUpdatableInterface* client) {
  for (IUpdatableInterface* entry : clientList_)
    if (entry && entry->GetSelf() == client->GetSelf()) return true;
  return false;
}

// A client unregistered or freed while a pass walks the list leaves an empty
// slot, so no client after it is skipped and the walk never reads past the
// end; the slot is packed away at the end of the bucket's update.
void UpdaterClass::emptySlot(size_t index) {
  if (passDepth_ > 0) {
    clientList_[index] = nullptr;
    needsPack_ = true;
  } else {
    clientList_.erase(clientList_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void UpdaterClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    bool found = false;
    for (IUpdatableInterface*& entry : clientList_) {
      if (entry && sender && entry->GetSelf() == sender->GetSelf()) {
        // The slot is blanked even outside a pass, so the list keeps its length until countAndPack
        // runs.
        entry = nullptr;
        needsPack_ = true;
        found = true;
        break;
      }
    }
    if (!found) ReportError("clientList.IndexOf(_Sender as IEngineObject)=-1", "mhl");
  }
  TEngineObject::Message(sender, msg, param);
}

void UpdaterClass::Free() {
  // Blank slots do not count as leftovers; the first live client is enough for a single report.
  for (IUpdatableInterface* entry : clientList_) {
    if (entry) {
      ReportError("UpdaterClass.Free: clientList.Count", "mhl");
      break;
    }
  }
  clientList_.clear();
  TEngineObject::Free();
}

void UpdaterClass::tickPass(float dt) {
  ++passDepth_;
  // Clients registered during the pass wait for the next one.
  size_t count = clientList_.size();
  // Walking by index with a fixed count stays valid when a Tick registers a client and the vector
  // reallocates. The list cannot shrink here, since passDepth_ is above zero.
  for (size_t i = 0; i < count; ++i) {
    IUpdatableInterface* client = clientList_[i];
    if (!client) continue;
    // A std::exception from one client is reported and the walk goes on with the next.
    try {
      client->Tick(dt);
    } catch (const std::exception&) {
      TEngineObject* self = client->_GetSelf();
      if (self)
        ReportError("UpdaterClass.Tick: AV: classname: " + self->ClassName(), "mhl");
      else
        ReportError("UpdaterClass.Tick: cname:=TObject(fobj._GetSelf).ClassName", "mhl");
    }
  }
  --passDepth_;
}

void UpdaterClass::afterTickPass() {
  ++passDepth_;
  // The count is taken anew, so a client registered during the tick pass gets AfterTick here
  // before its first Tick.
  size_t count = clientList_.size();
  for (size_t i = 0; i < count; ++i) {
    IUpdatableInterface* client = clientList_[i];
    if (client) client->AfterTick();
  }
  --passDepth_;
}

int32_t UpdaterClass::countAndPack() {
  auto count = static_cast<int32_t>(clientList_.size());
  // The count above still includes blank slots. Packing inside a nested update would shift entries
  // under the outer walk, hence the depth test.
  if (needsPack_ && passDepth_ == 0) {
    std::erase(clientList_, nullptr);
    needsPack_ = false;
  }
  return count;
}

int32_t UpdaterClass::UpdateFixedStep(int32_t* steps, float dt) {
  // dt is rounded to whole milliseconds before the remainder is added; the
  // default rounding mode takes halves to even.
  auto total = static_cast<int64_t>(std::nearbyint(std::nearbyint(dt) + static_cast<double>(remainder_)));
  // With a step of 10, a remainder of 7 and dt 16.6, total is 17 + 7 = 24: two passes run and 4 is
  // carried over. A total below the step ticks nobody.
  remainder_ = static_cast<int32_t>(total % step_);
  int64_t passes = total / step_;
  for (int64_t i = 0; i < passes; ++i) {
    tickPass(static_cast<float>(step_));
    afterTickPass();
  }
  if (steps) *steps = static_cast<int32_t>(passes);
  return countAndPack();
}

int32_t UpdaterClass::UpdateOnce(int32_t* steps, float dt) {
  tickPass(dt);
  afterTickPass();
  if (steps) *steps = 1;
  return countAndPack();
}

UpdaterManagerClass::UpdaterManagerClass(IEngineObject* owner)
    : general_(new UpdaterClass()),
      bullets_(new UpdaterClass()),
      scenes_(new UpdaterClass()),
      morphed_(new UpdaterClass()),
      keyAnimations_(new UpdaterClass()) {
  if (owner) LinkSubscriber(owner);
}

void UpdaterManagerClass::Register(IUpdatableInterface* client) {
  // The exact class decides; subclasses of these go to the general bucket.
  std::string className = client->GetSelf()->ClassName();
  if (className == "FXBulletClass")
    bullets_->Register(client);
  else if (className == "SceneClass")
    scenes_->Register(client);
  else if (className == "TMorphedAnimatedObjClass")
    morphed_->Register(client);
  else if (className == "SimpleKeyAnimationClass")
    keyAnimations_->Register(client);
  else
    general_->Register(client);
}

void UpdaterManagerClass::Unregister(IUpdatableInterface* client) {
  // The class name is not consulted here; a bucket that does not hold the client leaves its list
  // unchanged.
  for (UpdaterClass* bucket : buckets()) bucket->Unregister(client);
}

bool UpdaterManagerClass::IsRegistered(IUpdatableInterface* client) {
  for (UpdaterClass* bucket : buckets())
    if (bucket->IsRegistered(client)) return true;
  return false;
}

int32_t UpdaterManagerClass::Update(int32_t* steps, float dt) {
  // General clients run first and key animations last. The general and morphed buckets tick in
  // fixed steps, the others once with dt as given.
  int32_t count = general_->UpdateFixedStep(steps, dt);
  count += bullets_->UpdateOnce(steps, dt);
  count += morphed_->UpdateFixedStep(steps, dt);
  count += scenes_->UpdateOnce(steps, dt);
  count += keyAnimations_->UpdateOnce(steps, dt);
  return count;
}

void UpdaterManagerClass::Free() {
  // Each bucket reports clients that are still registered, so they should be unregistered before
  // this call.
  for (UpdaterClass* bucket : buckets()) bucket->Free();
  TEngineObject::Free();
}
