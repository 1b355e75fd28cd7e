#include "core/TypeCast.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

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

// Many types of one cast, half of them castable, so that its table fills
// and grows while what it kept is asked for again.
template <int N>
struct Numbered : std::conditional_t<N % 2 == 0, Target, Other> {};

template <int... N>
std::vector<Base*> numberedObjects(std::integer_sequence<int, N...>) {
  return {new Numbered<N>()...};
}

TEST(TypeCast, KeepsAnsweringAsDynamicCastWhileItsMemoryGrows) {
  std::vector<Base*> objects = numberedObjects(std::make_integer_sequence<int, 40>());
  // Each type first asked for once its neighbours have filled the table.
  for (size_t seen = 1; seen <= objects.size(); ++seen)
    for (size_t i = 0; i < seen; ++i) {
      EXPECT_EQ(CastByType<Target>(objects[i]), dynamic_cast<Target*>(objects[i])) << i << " of " << seen;
      EXPECT_EQ(CastByType<Marker>(objects[i]), nullptr) << i;
    }
  EXPECT_EQ(CastByType<Target>(static_cast<Base*>(nullptr)), nullptr);
  for (Base* object : objects) delete object;
}

}  // namespace
