/*
 * Exercises a lock object and the manager that waits for such objects, on one thread and between
 * several. Live-object counts and handles show what freeing the manager released.
 */
#include "core/AsyncObjects.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/PL_System.h"

TEST(AsyncObjects, ManagerWithoutMembersIsIdleAndFreesOnlyItself) {
  ASSERT_NE(gAsyncObjectsMan, nullptr);
  EXPECT_EQ(gAsyncObjectsMan->Name(), "re_async_man");
  // Counted before Init, so an equal count at the end proves the manager freed itself.
  size_t live = TEngineObject::LiveObjectCount();
  AsyncObjectsManClass* manager = AsyncObjectsManClass::Init("test");
  EXPECT_FALSE(manager->IsAnyBusy());
  manager->WaitIdle();
  manager->Free();
  EXPECT_EQ(TEngineObject::LiveObjectCount(), live);
}

TEST(AsyncObjects, WaitIdleBlocksUntilAWorkerUnlocksItsMember) {
  AsyncObjectsManClass* manager = AsyncObjectsManClass::Init("test");
  AsyncLockedObjectClass* member = AsyncLockedObjectClass::Init();
  // The pointer dangles once the manager has freed its member; the handle can still be looked up.
  uint32_t memberHandle = member->Handle();
  manager->Add(member);
  std::atomic<bool> locked{false}, workDone{false};
  std::thread worker([&] {
    member->Lock();
    locked = true;
    platform::Sleep(50);
    // Set before Unlock, so a WaitIdle that returned too early would find it false.
    workDone = true;
    member->Unlock();
  });
  while (!locked) platform::YieldThread();
  EXPECT_TRUE(manager->IsAnyBusy());
  manager->WaitIdle();
  EXPECT_TRUE(workDone);
  worker.join();
  manager->Free();  // frees its member too
  EXPECT_EQ(TEngineObject::FromHandle(memberHandle), nullptr);
}

TEST(AsyncObjects, LockIsExclusiveBetweenThreads) {
  AsyncLockedObjectClass* shared = AsyncLockedObjectClass::Init();
  int counter = 0;  // guarded only by the busy lock
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      shared->Lock();
      ++counter;
      shared->Unlock();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads add 20000 each; a lost increment would leave less.
  EXPECT_EQ(counter, 40000);
  EXPECT_FALSE(shared->IsLocked());
  shared->Free();
}
