#include "core/TypeCast.h"

#include <gtest/gtest.h>

namespace {

// Shaped as the engine's nodes: a unique base, interfaces over a virtual
// root, and classes that put the target at different places.
struct Root {
  virtual ~Root() = default;
  int rootValue = 0;
};
struct Base : virtual Root {
  int baseValue = 1;
};
struct Marker : virtual Root {
  int markerValue = 2;
};
struct Target : Base {
  int targetValue = 3;
};
struct WideTarget : Marker, Target {
  int wideValue = 4;
};
struct Other : Base {
  int otherValue = 5;
};

TEST(TypeCast, AnswersAsDynamicCastForEveryTypeTheFirstTimeAndFromItsMemory) {
  Base plain;
  Target target;
  WideTarget wide;
  Other other;
  Target secondTarget;
  WideTarget secondWide;
  Base* objects[] = {&plain, &target, &wide, &other, &secondTarget, &secondWide, nullptr};
  for (int round = 0; round < 2; ++round)
    for (Base* object : objects) {
      EXPECT_EQ(CastByType<Target>(object), dynamic_cast<Target*>(object)) << "round " << round;
      // A cross cast through the virtual root lands on the same place.
      EXPECT_EQ(CastByType<Marker>(object), dynamic_cast<Marker*>(object)) << "round " << round;
    }
  EXPECT_EQ(CastByType<Target>(static_cast<Base*>(&secondWide))->targetValue, 3);
  EXPECT_EQ(CastByType<Marker>(static_cast<Base*>(&secondWide))->markerValue, 2);
}

}  // namespace
