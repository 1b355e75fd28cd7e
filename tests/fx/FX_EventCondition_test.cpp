/*
 * Feeds the condition manager from item sources that count, and checks which items reach an action
 * and which sources are walked. CountingItems packs the numbers 1..count into pointers, and
 * EvenItems builds a condition over such a source that reports to a log and a counter in the test
 * body. Conditions are added by address and hold their source by pointer and the log and counter
 * by reference, so each of these is declared ahead of the manager and outlives its use.
 */
#include "fx/FX_EventCondition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Items 1..count as integers in a pointer, counting restarts.
class CountingItems : public IEventConditionItems {
 public:
  explicit CountingItems(intptr_t count) : count_(count) {}
  void First() override {
    next_ = 1;
    ++restarts;
  }
  bool Next(void*& item) override {
    // With a count of 4 the calls give 1, 2, 3, 4 and then false until First is called again; with
    // 0 the first call already fails.
    if (next_ > count_) return false;
    item = reinterpret_cast<void*>(next_++);
    return true;
  }
  int restarts = 0;

 private:
  intptr_t count_;
  intptr_t next_ = 1;
};

intptr_t ItemNumber(void* item) {
  return reinterpret_cast<intptr_t>(item);
}

// A condition named `tag` that passes the even items and logs "<tag><item>/<data>" for each action.
EventCondition EvenItems(CountingItems& items, const std::string& tag, int32_t data, std::vector<std::string>& log,
                         int& tests) {
  EventCondition condition;
  condition.Items = &items;
  condition.Data = data;
  condition.Test = [&tests](void* item, int32_t) {
    ++tests;
    return ItemNumber(item) % 2 == 0;
  };
  condition.Action = [&log, tag](void* item, int32_t passed) {
    log.push_back(tag + std::to_string(ItemNumber(item)) + "/" + std::to_string(passed));
  };
  return condition;
}

TEST(EventConditionManager, ProcessRunsTheActionOnPassingItemsConditionByConditionInOrder) {
  std::vector<std::string> log;
  int tests = 0;
  CountingItems fourItems(4), oneItem(1), noItems(0);
  EventCondition first = EvenItems(fourItems, "a", 7, log, tests);
  EventCondition allFail = EvenItems(oneItem, "b", 8, log, tests);
  EventCondition empty = EvenItems(noItems, "c", 9, log, tests);
  EventConditionManagerClass manager;
  manager.Process();  // empty: nothing to walk
  manager.AddCondition(&empty);
  manager.AddCondition(&allFail);
  manager.AddCondition(&first);
  manager.Process();
  EXPECT_EQ(log, (std::vector<std::string>{"a2/7", "a4/7"}));
  EXPECT_EQ(tests, 5);  // four items, one item, none
  EXPECT_EQ(noItems.restarts, 1);

  // A second pass restarts every source.
  manager.Process();
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(fourItems.restarts, 2);
}

TEST(EventConditionManager, ARemovedConditionIsNoLongerWalked) {
  std::vector<std::string> log;
  int tests = 0;
  CountingItems items(2), otherItems(2);
  EventCondition kept = EvenItems(items, "k", 0, log, tests);
  EventCondition removed = EvenItems(otherItems, "r", 0, log, tests);
  EventConditionManagerClass manager;
  manager.AddCondition(&removed);
  manager.AddCondition(&kept);
  manager.RemoveCondition(&removed);
  EventCondition neverAdded;
  manager.RemoveCondition(&neverAdded);
  manager.Process();
  EXPECT_EQ(log, std::vector<std::string>{"k2/0"});
  // No restart means the removed source was not even asked; its item 2 would have passed the test
  // and logged "r2/0".
  EXPECT_EQ(otherItems.restarts, 0);
}

}  // namespace
