/*
 * Checks two pieces of object bookkeeping: a registry that finds render objects by name, and a
 * helper that clears an interface pointer when it refers to a given object.
 */
#include "render/RE_ROManager.h"

#include <gtest/gtest.h>

namespace {

// The registry never looks behind its pointers, so stand-ins serve.
TRenderObject* standIn(int& slot) {
  return reinterpret_cast<TRenderObject*>(&slot);
}

TEST(ROManagerTest, FindsTheFirstEntryOfANameIgnoringCase) {
  int first = 0, second = 0;
  ROManagerClass registry;
  TRenderObject* found = standIn(first);
  // The pointer is set beforehand to show that a failed search clears it.
  EXPECT_FALSE(registry.FindRO("hull", found));
  EXPECT_EQ(nullptr, found);

  registry.AddRO("Hull", standIn(first));
  registry.AddRO("HULL", standIn(second));
  EXPECT_EQ(2u, registry.Count());
  EXPECT_TRUE(registry.FindRO("hull", found));
  EXPECT_EQ(standIn(first), found);
}

// An IThing pointer and the object's TEngineObject pointer can hold different addresses, so the
// helper is tried across two base types.
class IThing : public virtual IEngineObject {};
class TThing : public TEngineObject, public IThing {};

TEST(ROManagerTest, ClearIfSameObjectDropsOnlyALinkToThatObject) {
  auto* thing = new TThing;
  auto* other = new TThing;
  IThing* none = nullptr;
  EXPECT_FALSE(RE_ClearIfSameObject(thing, none));

  IThing* link = thing;
  EXPECT_FALSE(RE_ClearIfSameObject(other, link));
  EXPECT_EQ(thing, link);
  EXPECT_TRUE(RE_ClearIfSameObject(thing, link));
  EXPECT_EQ(nullptr, link);
  // Clearing the link does not free the object.
  thing->Free();
  other->Free();
}

}  // namespace
