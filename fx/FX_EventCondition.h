// Event conditions: a small rule list. Each condition names a source of
// items, a test and an action; processing walks every condition's items and
// runs the action on each item that passes the test. Every effect makes one
// on first request; the bullet and the laser process theirs once an update.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The items a condition walks.
class IEventConditionItems {
 public:
  virtual void First() = 0;            // restarts the walk
  virtual bool Next(void*& item) = 0;  // false when no item is left

 protected:
  ~IEventConditionItems() = default;
};

// A condition record; its owner keeps it alive while it is registered.
struct EventCondition {
  uint8_t ident[16] = {};  // the owner's own identification; never read here
  std::function<bool(void* item, int32_t data)> Test;
  std::function<void(void* item, int32_t data)> Action;
  IEventConditionItems* Items = nullptr;
  int32_t Data = 0;  // passed to test and action
};

// What users of an effect see: registration only.
class IEventConditionRegistry {
 public:
  virtual void AddCondition(EventCondition* condition) = 0;
  virtual void RemoveCondition(EventCondition* condition) = 0;

 protected:
  ~IEventConditionRegistry() = default;
};

class EventConditionManagerClass final : public IEventConditionRegistry {
 public:
  EventConditionManagerClass() = default;
  EventConditionManagerClass(const EventConditionManagerClass&) = delete;
  EventConditionManagerClass& operator=(const EventConditionManagerClass&) = delete;
  ~EventConditionManagerClass() = default;

  void AddCondition(EventCondition* condition) override;     // appends; nil is ignored
  void RemoveCondition(EventCondition* condition) override;  // unknown records are ignored
  // Every condition in registration order. Conditions must not be added or
  // removed from inside a test or an action.
  void Process();
  void ProcessCondition(EventCondition* condition);
  void FreeSelf() { delete this; }  // for an owner holding it by plain pointer
  size_t ConditionCount() const { return Conditions.size(); }

 private:
  std::vector<EventCondition*> Conditions;  // not owned
};
