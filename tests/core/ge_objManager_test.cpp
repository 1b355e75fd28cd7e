#include "core/ge_objManager.h"

#include <gtest/gtest.h>

#include "core/ClassManager.h"
#include "core/ge_events.h"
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
  // The start-up registers every preset's class: the test takes one away
  // for its run and gives it back after, as a later test expects it.
  const TClassRef* const presetClass = gClassManager->FindClass("TTaskwait");
  const std::function<TEngineObject*()> restore = presetClass ? presetClass->create : nullptr;
  gClassManager->UnregisterClass("TTaskwait");
  struct Restore {
    const std::function<TEngineObject*()>& create;
    ~Restore() {
      gClassManager->UnregisterClass("TTaskwait");
      if (create) gClassManager->RegisterClass("TTaskwait", create);
    }
  } giveBack{restore};
  goman->createStandartManagers();  // the presets of the classes registered now
  int32_t registered = goman->Count();
  EXPECT_EQ(goman->IndexOfClass("TTaskwait"), -1);
  RegisterGameObjectClass<TPooledShot>("TTaskwait");
  goman->createStandartManagers();
  ASSERT_EQ(goman->Count(), registered + 1);
  EXPECT_EQ(goman->IndexOfClass("TTaskwait"), registered);
  EXPECT_EQ(goman->Manager(registered)->Pool()->GetCapacity(), 100);
  EXPECT_GE(goman->IndexOfClass("TTaskstop"), 0);  // registered by the start-up: pooled

  // A class without a preset grows its pool as it is used, where the first
  // use made 30000 objects at once.
  RegisterGameObjectClass<TPooledShot>("TUnlistedShot");
  TPooledShot::made = 0;
  std::vector<TBaseGameObject*> taken;
  for (int i = 0; i < 3; ++i) {
    taken.push_back(goman->GetObject("TUnlistedShot"));
    EXPECT_EQ(TPooledShot::made, i + 2);
  }
  EXPECT_EQ(goman->GetManager("TUnlistedShot")->Pool()->GetName(), "TUnlistedShot_m");
  for (TBaseGameObject* shot : taken) shot->InitCached("shot", gGlobalObjects->FindChild("items"));
  for (TBaseGameObject* shot : taken) shot->Delete();
  Tick(1);
  goman->GetObject("TUnlistedShot");
  EXPECT_EQ(TPooledShot::made, 4);
}

namespace {

// Names and classes of the subtree below a node, in child order.
std::string shapeOf(TBaseGameObject* node) {
  std::string shape;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  while (node->IterNext(cursor, child)) shape += child->Name() + ":" + child->ClassName() + "{" + shapeOf(child) + "}";
  return shape;
}

}  // namespace

TEST_F(GameTree, PooledObjectsComeBackWholeAtEveryTake) {
  const char* const classes[] = {
      "TGameEvent",           "TonTick",
      "TonCreated",           "TonLoad",
      "tOnCollision",         "TonLink",
      "TGameObjectParam",     "TGameObjectIncDecParam",
      "TGameObjectParams",    "TGameObjectVectorParam",
      "TGameMinMaxParam",     "TGameMinMaxPhysicParams",
      "TGameObjectLinkParam", "TGameObjectDelayedLinkParam",
      "TGameLinker",          "TGameObjectMemoryNode",
      "TGameConstants",       "tGameIniTable",
  };
  auto* items = gGlobalObjects->FindChild("items");
  for (const char* className : classes) {
    goman->FindOrCreateManager(className, 4);
    TBaseGameObject* made = CreateGameObject(className, "made", items);
    std::string shape = shapeOf(made);
    EXPECT_NE(shape, "") << className;
    made->Delete();
    for (int take = 0; take < 2; ++take) {  // fresh from the pool, then after a use
      TBaseGameObject* pooled = goman->GetObject(className);
      pooled->InitCached("pooled", items);
      EXPECT_EQ(shapeOf(pooled), shape) << className << " take " << take;
      pooled->Delete();
      Tick(1);
    }
  }
}

TEST_F(GameTree, PooledEventsKeepTheirKind) {
  auto* items = gGlobalObjects->FindChild("items");
  goman->FindOrCreateManager("TonTick", 4);
  goman->FindOrCreateManager("TonCreated", 4);
  auto* tick = dynamic_cast<TGameEvent*>(goman->GetObject("TonTick"));
  ASSERT_NE(tick, nullptr);
  tick->InitCached("tick", items);
  int fired = 0;
  tick->SetEventFunc([&fired](TEngineObject*, TEngineObject*) { ++fired; });
  tick->Activate();
  Tick(1);
  EXPECT_EQ(fired, 1);
  tick->Deactivate();

  // Made live, a pooled "created" event fires once, as a new one does.
  auto* created = dynamic_cast<TGameEvent*>(goman->GetObject("TonCreated"));
  created->InitCached("created", items);
  created->SetEventFunc([&fired](TEngineObject*, TEngineObject*) { fired += 10; });
  Tick(1);
  Tick(1);
  EXPECT_EQ(fired, 11);
  EXPECT_TRUE(capture_.Messages().empty());
}
