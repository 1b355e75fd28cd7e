#include "core/ge_objManager.h"

#include <gtest/gtest.h>

#include "core/ge_param.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

// A pooled class that keeps its fixed child across uses.
class TPooledShot : public TBaseGameObjectList {
 public:
  void CreateCached() override { CreateChild<TGameObjectIntParam>("hits", this); }
  static int made;
  TPooledShot() { ++made; }
};
int TPooledShot::made = 0;

}  // namespace

TEST_F(GameTree, PoolsGrowAtTheLastFreeSlotAndReuseTheLastReturned) {
  RegisterGameObjectClass<TPooledShot>("TPooledShot");
  TPooledShot::made = 0;
  TDynamicObjManager* pool = goman->FindOrCreateManager("TPooledShot", 100);
  EXPECT_EQ(goman->FindOrCreateManager("TPooledShot", 5), pool);
  EXPECT_EQ(TPooledShot::made, 100);
  EXPECT_EQ(pool->Pool()->GetName(), "TPooledShot_m");
  std::vector<TBaseGameObject*> taken;
  for (int i = 0; i < 99; ++i) taken.push_back(goman->GetObject("TPooledShot"));
  EXPECT_EQ(TPooledShot::made, 100);
  taken.push_back(goman->GetObject("TPooledShot"));  // the last free slot: 500 more at once
  EXPECT_EQ(TPooledShot::made, 600);
  EXPECT_EQ(pool->Pool()->GetCapacity(), 600);

  auto* items = gGlobalObjects->FindChild("items");
  TBaseGameObject* shot = taken[42];
  shot->InitCached("shot", items);
  EXPECT_FALSE(shot->IsDeleted());
  EXPECT_NE(shot->FindChild("hits"), nullptr);
  uint32_t handle = shot->Handle();
  Listener listener;
  shot->AddSubscriber(&listener);
  shot->Delete();
  Tick(1);
  EXPECT_EQ(listener.messages, (std::vector<int32_t>{EM_SENDER_IS_DELETED, EM_SENDER_IS_NO_LONGER_EXISTS}));
  EXPECT_EQ(TEngineObject::FromHandle(handle), nullptr);  // idle in the pool: no handle
  EXPECT_EQ(shot->PoolSlot(), nullptr);

  TBaseGameObject* again = goman->GetObject("TPooledShot");
  EXPECT_EQ(again, shot);
  EXPECT_NE(again->Handle(), handle);
  EXPECT_EQ(TEngineObject::FromHandle(again->Handle()), again);
}

TEST_F(GameTree, PoolsOfUnlistedClassesAndPresetsOfRegisteredOnes) {
  goman->createStandartManagers();  // no gameplay class registered here
  EXPECT_EQ(goman->Count(), 0);
  RegisterGameObjectClass<TPooledShot>("TTaskwait");
  goman->createStandartManagers();
  ASSERT_EQ(goman->Count(), 1);
  EXPECT_EQ(goman->Manager(0)->Pool()->GetCapacity(), 100);
  EXPECT_EQ(goman->IndexOfClass("TTaskwait"), 0);
  EXPECT_EQ(goman->IndexOfClass("TTaskstop"), -1);
}
