/*
 * Checks which units the updater ticks and when. A new scene is registered in one of the updater's
 * buckets; transforming it marks the frame, and the update after the next counter step passes the
 * frame time on to its children. The order transform, NextFrame, Update therefore matters in the
 * test.
 */
#include "render/RE_SceneUnit.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/RE_Counters.h"
#include "tests/support/TestSupport.h"

namespace {

// Records each tick's time, so a test can tell both how often and with what value it was ticked.
class TickedUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TickedUnit>; }
  void Tick(float dt) override { ticks.push_back(dt); }
  std::vector<float> ticks;
};

class DerivedScene : public SceneClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<DerivedScene>; }
};

UpdaterManagerClass* manager() {
  // The global is reached through an interface, while the buckets belong to the concrete class.
  return dynamic_cast<UpdaterManagerClass*>(gUpdaterManager);
}

}  // namespace

TEST(SceneUnit, IsTickedByTheUpdaterOnlyAfterAFrameThatTransformedIt) {
  RE_CreateCounters();
  auto* scene = TBaseRenderUnit::Create<SceneClass>(nullptr);
  auto* child = TBaseRenderUnit::Create<TickedUnit>(scene);
  scene->AddChild(child);
  EXPECT_TRUE(scene->_Is(BRU_ROOT));
  EXPECT_EQ(child->GetRoot(), scene);
  EXPECT_TRUE(manager()->Scenes()->IsRegistered(scene));

  // Drawn in this frame: ticked once in the next, with the frame time.
  scene->SmartTransform(nullptr);
  gRenderFrameCounter->NextFrame();
  gUpdaterManager->Update(nullptr, 16.5f);
  EXPECT_EQ(child->ticks, std::vector<float>{16.5f});
  // Not drawn since: not ticked.
  gRenderFrameCounter->NextFrame();
  gUpdaterManager->Update(nullptr, 16.5f);
  EXPECT_EQ(child->ticks.size(), 1u);

  EXPECT_FALSE(scene->DiscardBRU());
  // The updater learns of the end through its subscription.
  scene->Free();
  child->Free();
  // Both units are already freed, so this update must get by without them before the count is
  // read.
  gUpdaterManager->Update(nullptr, 1.0f);
  EXPECT_EQ(manager()->Scenes()->EntryCount(), 0u);
}

TEST(SceneUnit, CopyIsFatalAndSubclassesGoToTheGeneralBucket) {
  vesk_test::ErrorCapture errors;
  auto* scene = TBaseRenderUnit::Create<SceneClass>(nullptr);
  EXPECT_THROW(scene->CreateCopy(scene->ClassType(), nullptr), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "SceneClass.CreateCopy: not supported");
  // It is a SceneClass by inheritance but reports its own ClassType, and it lands in the other
  // bucket.
  auto* derived = TBaseRenderUnit::Create<DerivedScene>(nullptr);
  EXPECT_TRUE(manager()->General()->IsRegistered(derived));
  EXPECT_FALSE(manager()->Scenes()->IsRegistered(derived));
  scene->Free();
  derived->Free();
  gUpdaterManager->Update(nullptr, 0.0f);
}
