#include "core/EngineObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/HandleDrops.h"
#include "tests/support/TestSupport.h"

namespace {

class Recorder : public TEngineObject {
 public:
  std::vector<std::pair<TEngineObject*, int32_t>> received;
  bool unsubscribeOnMessage = false;
  TEngineObject* sender = nullptr;
  void Message(IEngineObject* from, int32_t msg, int32_t param) override {
    received.emplace_back(from->GetSelf(), msg);
    if (unsubscribeOnMessage && sender) sender->RemoveSubscriber(this);
    TEngineObject::Message(from, msg, param);
  }
};

class Plain : public TEngineObject {};

// Releases another object from inside its own Free.
class Chain : public TEngineObject {
 public:
  TEngineObject* next = nullptr;
  void Free() override {
    if (next) next->Release();
    TEngineObject::Free();
  }
};

}  // namespace

TEST(EngineObject, DuplicateSubscriptionsAreToldTwiceAndRemovedOneAtATime) {
  auto* sender = new Plain;
  auto* receiver = new Recorder;
  sender->AddSubscriber(receiver);
  sender->AddSubscriber(receiver);
  sender->NotifyAllSubscribers(7, 0);
  EXPECT_EQ(receiver->received.size(), 2u);
  sender->RemoveSubscriber(receiver);
  EXPECT_TRUE(sender->IsSubscriber(receiver));
  sender->Free();
  receiver->Free();
}

TEST(EngineObject, SubscriberLeavingDuringWalkDoesNotDisturbIt) {
  auto* sender = new Plain;
  auto* first = new Recorder;
  auto* second = new Recorder;
  first->sender = sender;
  first->unsubscribeOnMessage = true;
  sender->AddSubscriber(first);
  sender->AddSubscriber(second);
  sender->NotifyAllSubscribers(7, 0);
  EXPECT_EQ(first->received.size(), 1u);
  EXPECT_EQ(second->received.size(), 1u);
  EXPECT_EQ(sender->SubscriberSlots(), 1u);  // compacted after the walk
  sender->Free();
  first->Free();
  second->Free();
}

TEST(EngineObject, FreeTellsLinkedPartnersOnceAndLeavesTheirListsClean) {
  auto* dying = new Plain;
  auto* partner = new Recorder;
  dying->LinkSubscriber(partner);
  dying->Free();
  ASSERT_EQ(partner->received.size(), 1u);
  EXPECT_EQ(partner->received[0].second, EM_SENDER_IS_NO_LONGER_EXISTS);
  EXPECT_EQ(partner->SubscriberSlots(), 0u);
  partner->Free();
}

TEST(EngineObject, HandlesFindLiveObjectsOfTheWantedClassOnly) {
  auto* recorder = new Recorder;
  uint32_t handle = recorder->Handle();
  EXPECT_EQ(HandleTo<Recorder>(handle), recorder);
  EXPECT_EQ(HandleTo<Plain>(handle), nullptr);  // wrong class
  EXPECT_EQ(HandleTo<TEngineObject>(0), nullptr);
  recorder->Release();
  EXPECT_EQ(HandleTo<Recorder>(handle), recorder);  // usable until the frame ends
  gDestroyManager->Process();
  EXPECT_EQ(HandleTo<Recorder>(handle), nullptr);  // stale
}

// Thousands of objects made, freed and taken from and back to a pool in random
// turns: every handle ever issued answers its live object or nothing, none is
// issued twice, and once they are all freed their pages of the table are gone.
TEST(EngineObject, HandlesAnswerLiveObjectsOnlyThroughChurn) {
  size_t pagesBefore = EngineHandlePages();
  std::mt19937 random(37);
  std::map<uint32_t, TEngineObject*> live;  // the plain answer
  std::vector<uint32_t> issued;
  std::vector<Plain*> objects;
  size_t mostPages = 0;
  for (int step = 0; step < 20000; ++step) {
    int action = static_cast<int>(random() % 10);
    if (objects.empty() || action < 5) {
      auto* object = new Plain;
      objects.push_back(object);
      live[object->Handle()] = object;
      issued.push_back(object->Handle());
    } else {
      size_t index = random() % objects.size();
      Plain* object = objects[index];
      live.erase(object->Handle());
      if (action < 8) {
        objects[index] = objects.back();
        objects.pop_back();
        object->Free();
      } else if (object->Handle() != 0) {
        object->DropHandle();  // idle in its pool
      } else {
        object->RenewHandle();  // given out again
        live[object->Handle()] = object;
        issued.push_back(object->Handle());
      }
    }
    mostPages = std::max(mostPages, EngineHandlePages());
  }
  std::vector<uint32_t> distinct = issued;
  std::sort(distinct.begin(), distinct.end());
  EXPECT_EQ(std::adjacent_find(distinct.begin(), distinct.end()), distinct.end());
  for (uint32_t handle : issued) {
    auto found = live.find(handle);
    ASSERT_EQ(TEngineObject::FromHandle(handle), found == live.end() ? nullptr : found->second) << handle;
  }
  EXPECT_GT(mostPages, pagesBefore + 2);
  for (Plain* object : objects) object->Free();
  for (uint32_t handle : issued) ASSERT_EQ(TEngineObject::FromHandle(handle), nullptr) << handle;
  EXPECT_LE(EngineHandlePages(), pagesBefore + 1);  // the page that issues the next handles stays
}

// Blocks of every size class and past the largest: each is aligned, none
// overlaps another while held, and once freed a pooled block serves the next
// block of its class while larger ones go back to the heap.
TEST(EngineObject, ObjectBlocksAreDistinctWhileHeldAndReusedByTheirSizeClass) {
  const size_t sizes[] = {1, 16, 17, 48, 200, 208, 232, 304, 1000, 1024, 1025, 4096};
  std::vector<std::pair<unsigned char*, size_t>> held;
  for (int round = 0; round < 3; ++round)
    for (size_t size : sizes) {
      auto* block = static_cast<unsigned char*>(TEngineObject::AllocateObjectBlock(size));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
      std::fill(block, block + size, static_cast<unsigned char>(held.size()));
      held.emplace_back(block, size);
    }
  for (size_t i = 0; i < held.size(); ++i) {
    auto [block, size] = held[i];
    ASSERT_EQ(std::count(block, block + size, static_cast<unsigned char>(i)), static_cast<ptrdiff_t>(size)) << i;
  }
  for (auto [block, size] : held) TEngineObject::FreeObjectBlock(block, size);
  // The last freed of a class comes first: sizes 200 and 208 share one class.
  EXPECT_EQ(TEngineObject::AllocateObjectBlock(200), held[held.size() - 12 + 5].first);
  EXPECT_EQ(TEngineObject::AllocateObjectBlock(193), held[held.size() - 12 + 4].first);
  for (size_t size : {17u, 32u}) {
    void* block = TEngineObject::AllocateObjectBlock(size);
    bool reused = std::any_of(held.begin(), held.end(), [&](const auto& entry) { return entry.first == block; });
    EXPECT_TRUE(reused) << size;
    TEngineObject::FreeObjectBlock(block, size);
  }
  TEngineObject::FreeObjectBlock(held[held.size() - 12 + 5].first, 200);
  TEngineObject::FreeObjectBlock(held[held.size() - 12 + 4].first, 193);
}

TEST(EngineObject, ObjectReleasedInsideAFreeIsFreedInTheSamePass) {
  auto* first = new Chain;
  auto* second = new Plain;
  first->next = second;
  uint32_t secondHandle = second->Handle();
  first->Release();
  gDestroyManager->Process();
  EXPECT_EQ(TEngineObject::FromHandle(secondHandle), nullptr);
  EXPECT_EQ(gDestroyManager->Pending(), 0u);
}

TEST(EngineObject, SecondReleaseIsReportedAsAlreadyInList) {
  vesk_test::ErrorCapture capture;
  auto* object = new Plain;
  object->Release();
  EXPECT_THROW(object->Release(), vesk_test::ReportedFatal);
  EXPECT_NE(capture.LastMessage().find("TEngineObject.Release: already in list:"), std::string::npos);
  gDestroyManager->Process();
}

namespace {
class IPinger : public virtual IEngineObject {
 public:
  virtual int Ping() = 0;
};
class Pinger : public TEngineObject, public IPinger {
 public:
  int Ping() override { return 42; }
};
}  // namespace

TEST(EngineObject, InterfacesShareTheObjectsEngineMethods) {
  auto* pinger = new Pinger;
  IPinger* asInterface = pinger;
  auto* holder = new Recorder;
  asInterface->AddSubscriber(holder);  // the one subscriber list of the object
  EXPECT_TRUE(pinger->IsSubscriber(holder));
  EXPECT_EQ(asInterface->GetSelf(), pinger);
  EXPECT_EQ(asInterface->Ping(), 42);
  // Subscribed as one interface, it is found, removed and forgotten at its
  // end as the object or as another interface.
  holder->AddSubscriber(asInterface);
  holder->AddSubscriber(pinger);
  EXPECT_TRUE(holder->IsSubscriber(pinger));
  holder->RemoveSubscriber(static_cast<TEngineObject*>(pinger));
  EXPECT_TRUE(holder->IsSubscriber(asInterface));
  EXPECT_EQ(holder->SubscriberSlots(), 1u);
  holder->Message(asInterface, EM_SENDER_IS_NO_LONGER_EXISTS, 0);
  EXPECT_FALSE(holder->IsSubscriber(pinger));
  EXPECT_EQ(holder->SubscriberSlots(), 0u);
  holder->AddSubscriber(asInterface);  // and pinger still holds holder from above
  pinger->Free();
  EXPECT_EQ(holder->SubscriberSlots(), 0u);
  holder->Free();
}
