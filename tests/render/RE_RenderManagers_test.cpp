/*
 * Checks three helpers of the render loop: a ring that hands out its objects in turn, a tick
 * manager with a fixed pool of slots, and the pause flag that rendering takes from the interface.
 */
#include "render/RE_RenderManagers.h"

#include <gtest/gtest.h>

#include "interface/IE_DeskTop.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

TEST(SwapManager, HandsOutInTurnAndTakesANewObjectAtTheCursor) {
  SwapManagerClass ring("ring");
  TEngineObject* objects[4] = {new TEngineObject(), new TEngineObject(), new TEngineObject(), new TEngineObject()};
  for (int i = 0; i < 3; ++i) ring.Add(objects[i]);
  std::vector<TEngineObject*> handedOut;
  for (int i = 0; i < 5; ++i) handedOut.push_back(ring.GetNextObj());
  // Three objects and five calls: after the third the ring starts again at the first.
  EXPECT_EQ(handedOut, (std::vector<TEngineObject*>{objects[0], objects[1], objects[2], objects[0], objects[1]}));
  ring.GetNextObj();  // the cursor now stands at 3
  ring.Add(objects[3]);
  EXPECT_EQ(ring.GetNextObj(), objects[3]);
  // The handle is read now, since the object is gone after FreeObjects().
  const uint32_t firstHandle = objects[0]->Handle();
  ring.FreeObjects();
  EXPECT_EQ(TEngineObject::FromHandle(firstHandle), nullptr);
}

TEST(SwapManager, EmptyRingIsFatal) {
  vesk_test::ErrorCapture errors;
  SwapManagerClass ring("sparks");
  EXPECT_THROW(ring.GetNextObj(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "SwapManagerClass.GetNextObj: list.Count=0: sparks");
}

TEST(BRUTickMan, RegistersNothingAndFreesItsSlotObjects) {
  auto* manager = new BRUTickManClass(5000, "BRUTickMan", 1000);
  EXPECT_EQ(manager->Pool()->GetCapacity(), 5000);
  EXPECT_EQ(manager->Pool()->GetCount(), 0);
  // 77 shows that registering null writes 0 to the handle; that 0 can then be passed to
  // Unregister().
  uint32_t handle = 77;
  manager->Register(nullptr, handle);
  EXPECT_EQ(handle, 0u);
  manager->Unregister(handle);
  EXPECT_EQ(manager->Tick(20.0f), 0.0f);
  manager->Free();  // the leak checker sees every slot's data object freed
}

TEST(RenderPause, FollowsTheInterfacePauseOnceTheInterfaceExists) {
  // Puts the old pointer back when the test ends, so later tests do not see the local desk.
  vesk_test::RestoreGlobals restore(gDeskTop);
  gDeskTop = nullptr;
  EXPECT_FALSE(gRenderPause->IsPaused());
  TDeskTop desk;
  gDeskTop = &desk;
  EXPECT_FALSE(gRenderPause->IsPaused());
  desk.SetPaused(true);
  EXPECT_TRUE(gRenderPause->IsPaused());
}
