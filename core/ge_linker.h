// The per-frame lists under "_G" ("created", "linked", "created2", "ticked",
// "packed", "deleted") and the linker that resolves deferred links.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ge_events.h"

class TGameObjectLinkParam;

// The firing order of a ticked list: positions into its child list in the
// order the events were first switched on; -1 marks a dropped entry.
class TTickedOrder {
 public:
  static constexpr int32_t kCapacity = 10001;
  void Add(int32_t position);  // once per position; fatal at the 10001st entry
  void Pack();
  int32_t Last() const { return last_; }
  int32_t Entry(int32_t i) const { return entries_[i]; }
  void Drop(int32_t i) { entries_[i] = -1; }

 private:
  int32_t last_ = -1;
  std::array<int32_t, kCapacity> entries_{};
};

class tTickedObjects : public TBaseGameObjectList {
 public:
  // Also enters the firing order, and takes the event's fetch-ahead as it is then.
  int32_t Add(TBaseGameObject* node) override;
  void Tick(float dt) override;
  float Dt() const { return dt_; }
  const TTickedOrder& Order() const { return order_; }
  // The event at position rests: passed over, not fired, until WakeAt. False
  // when the list does not hold that event there.
  bool RestAt(int32_t position, const TGameEvent* event);
  void WakeAt(int32_t position, const TGameEvent* event);
  // Off, every resting event fires again (the full tick, to compare with).
  void PassOverResting(bool pass) { passResting_ = pass; }

 private:
  // An event's fetch-ahead and rest by list position, kept here so that the
  // firings ahead are not cast and resting events not read; it holds while its
  // node is the one at the position.
  struct Fetch {
    const TBaseGameObject* node = nullptr;
    TGameEvent::TFetchAhead fetch = nullptr;
    const TBaseGameObject* owner = nullptr;
    bool resting = false;
  };
  void fetchAhead(int32_t position, int stage) const;
  bool restingAt(int32_t position) const {
    if (static_cast<size_t>(position) >= fetches_.size()) return false;
    const Fetch& held = fetches_[position];
    return held.resting && ChildAt(position) == held.node;
  }

  TTickedOrder order_;
  std::vector<Fetch> fetches_;
  float dt_ = 0.0f;
  bool passResting_ = true;
};

// Frees the deleted nodes queued in it (pooled ones go back to their pools).
class tDeletedObjects : public TBaseGameObjectList {
 public:
  void Append(TBaseGameObject* node) { AppendToChildList(node); }  // the node keeps no parent
  void Tick(float dt) override;

 private:
  float dt_ = 0.0f;
};

// Compacts the child lists of its members once, then empties itself.
class TPackedObjects : public TBaseGameObjectList {
 public:
  void Tick(float dt) override;
};

// Fires the enlisted "onLink" events, which resolve deferred links.
class TGameLinkersManager : public TBaseGameObjectList {
 public:
  void Tick(float dt) override;
};

// Fired by "linked", then switched off.
class TonLink : public TonTick {
 public:
  void Event() override;

 protected:
  void setKind() override;
};

class TGameLinker : public TBaseGameObjectList {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  virtual void onLinkFunc();
  // Remembers what to resolve and switches "onLink" on.
  void Defer(TBaseGameObject* table, TGameObjectLinkParam* link, const std::string& targetName);
  TonLink* OnLink() const { return onLink_; }
  const std::string& TargetName() const { return targetName_; }

 private:
  TBaseGameObject* linktable_ = nullptr;
  std::string targetName_;
  TGameObjectLinkParam* link_ = nullptr;
  TonLink* onLink_ = nullptr;

  void makeChildren();
};

extern tTickedObjects* gCreatedObjects;
extern TGameLinkersManager* gLinkedObjects;
extern tTickedObjects* gCreatedObjects2;
extern tTickedObjects* gTickedObjects;
extern TPackedObjects* gPackedObjects;
extern tDeletedObjects* gDeletedObjects;

// One of the lists above that hold other parents' nodes by slot and free or
// fire them on their own terms, so nothing may become their child. "packed"
// is not one: nodes join it by moving under it, and it lets go of them once
// their child lists are packed.
bool IsPerFrameList(const TBaseGameObject* node);

void RegisterLinkerClasses();
