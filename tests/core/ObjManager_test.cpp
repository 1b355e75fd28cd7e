/*
 * Checks a pool that hands out reusable slots and grows by a fixed step. An owner object fills new
 * slots, hears of takes and returns, and is told when slots are destroyed. Used slots are kept
 * together at the front of the order, which lets a release be a single swap and an iterator walk
 * them without gaps. The pool has to be freed before its owner, since losing the initiator earlier
 * is a fatal fault.
 */
#include "core/ObjManager.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// Puts a numbered marker into every new slot and records takes and returns.
class Owner : public TEngineObject,
              public IManagedObjectInitiator,
              public IManagedObjectDeInitiator,
              public IManagedObjectActioner {
 public:
  int initialised = 0;
  int deinitialised = 0;
  std::vector<std::string> events;
  void InitObject(ManagedObjectClass* slot) override {
    // Numbers the slots in the order they are made. The slot must hold a copy, because this local
    // is gone when markerOf reads the value.
    int marker = initialised++;
    slot->SetData(&marker, sizeof(marker));
  }
  void DeInitObject(ManagedObjectClass* slot) override { ++deinitialised; }
  void OnGetObject(ManagedObjectClass* slot) override { events.push_back("get" + std::to_string(markerOf(slot))); }
  void OnReleaseObject(ManagedObjectClass* slot) override {
    events.push_back("release" + std::to_string(markerOf(slot)));
  }
  static int markerOf(ManagedObjectClass* slot) { return *static_cast<int*>(slot->GetData()); }
};

}  // namespace

TEST(ObjManager, GrowsByItsStepWhenTheLastFreeSlotIsTaken) {
  auto* owner = new Owner;
  auto* pool = new ObjManagerClass(2, 3, "test", owner);
  pool->GetObject();
  // One slot is taken and one is still free, so there is no growth yet.
  EXPECT_EQ(pool->GetCapacity(), 2);
  pool->GetObject();
  // Taking the last free slot adds the step at once: 2 + 3 = 5. The three new slots are
  // initialised then, not when they are first taken.
  EXPECT_EQ(pool->GetCapacity(), 5);
  EXPECT_EQ(pool->GetCount(), 2);
  EXPECT_EQ(owner->initialised, 5);
  pool->Free();
  owner->Free();
}

TEST(ObjManager, ReturnedSlotSwapsWithTheLastUsedAndIsGivenOutNext) {
  auto* owner = new Owner;
  auto* pool = new ObjManagerClass(4, 1, "test", owner, owner, owner);
  ManagedObjectClass* a = pool->GetObject();
  ManagedObjectClass* b = pool->GetObject();
  // Before this a is at position 0 and b at 1. The swap moves b to 0 and a to 1, just past the
  // used slots, which is where the next take looks.
  a->Release();
  EXPECT_EQ(b->Position(), 0);
  EXPECT_EQ(a->Position(), 1);
  EXPECT_EQ(pool->GetObject(), a);
  EXPECT_EQ(owner->events, (std::vector<std::string>{"get0", "get1", "release0", "get0"}));
  // Invariant: every slot's entry points back at it.
  for (int32_t number = 0; number < pool->GetCapacity(); ++number)
    EXPECT_EQ(pool->EntryAt(pool->SlotAt(number)->Position()), number);
  pool->Free();
  // Slots that were never handed out are deinitialised too: 4 made, although only two were taken.
  EXPECT_EQ(owner->deinitialised, 4);
  owner->Free();
}

TEST(ObjManager, IteratorWalksUsedSlotsAndFreesItselfAtTheEnd) {
  auto* owner = new Owner;
  auto* pool = new ObjManagerClass(3, 1, "test", owner);
  std::unique_ptr<ObjManagerIteratorClass> iterator;
  ManagedObjectClass* slot = nullptr;
  pool->GetIterator(iterator);
  // With no used slot the first step already ends the walk and empties the pointer, so a new walk
  // needs GetIterator again.
  EXPECT_FALSE(pool->Next(iterator, slot));
  EXPECT_EQ(iterator, nullptr);

  ManagedObjectClass* first = pool->GetObject();
  pool->GetIterator(iterator);
  ASSERT_TRUE(pool->Next(iterator, slot));
  EXPECT_EQ(slot, first);
  EXPECT_FALSE(pool->Next(iterator, slot));
  pool->Free();
  owner->Free();
}

TEST(ObjManager, FaultsAreReported) {
  vesk_test::ErrorCapture capture;
  auto* owner = new Owner;
  auto* pool = new ObjManagerClass(1, 1, "pool", owner);
  ManagedObjectClass* slot = pool->GetObject();
  // A slot's data must be deleted before it is set anew; the initiator filled this one when the
  // pool was made.
  EXPECT_THROW(slot->SetData(nullptr, 4), vesk_test::ReportedFatal);  // already has the marker
  EXPECT_EQ(capture.LastMessage(), "ManagedObjectClass.SetData: pData<>nil, pool");
  slot->DeleteStructData();
  EXPECT_THROW(slot->DeleteStructData(), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "ManagedObjectClass.DeleteStructData: pData = nil, pool");
  slot->SetData(nullptr, 16);  // a block of the size asked, contents unspecified
  EXPECT_EQ(slot->GetDataSize(), 16u);
  slot->Release();
  EXPECT_THROW(slot->Release(), vesk_test::ReportedFatal);  // a free slot returned again
  // Losing the initiator while the pool lives is fatal.
  EXPECT_THROW(pool->Message(owner, EM_SENDER_IS_NO_LONGER_EXISTS, 0), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(),
            "ObjManagerClass.Message: EM_SENDER_IS_NO_LONGER_EXISTS: _Sender.GetSelf = fInitiator.GetSelf: pool");
  pool->Free();
  owner->Free();
}

TEST(ObjManager, ZeroCapacityOrStepStillHandsOutSlots) {
  auto* owner = new Owner;
  auto* pool = new ObjManagerClass(0, 0, "empty", owner);
  // A step of 0 taken literally would add no slot, so three takes show that the pool still grows
  // by at least one when it has to.
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool->GetObject(), nullptr);
  EXPECT_EQ(pool->GetCount(), 3);
  pool->Free();
  owner->Free();
}
