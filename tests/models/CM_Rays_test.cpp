/*
 * Exercises named groups of ray units that a ship's game operations hold: one interface adds
 * groups and rays, another switches a group's rays on or off. The fixture asks for the first
 * interface in its constructor, which brings the groups into being, so its tests can get the
 * controller at once. The last test starts from a fresh ship to show the state before that, and
 * counts live objects to show that nothing outlasts the ship.
 */
#include "models/CM_Rays.h"

#include <gtest/gtest.h>

#include "tests/models/GameOpsFixtures.h"

namespace {

using collide_test::MakeUnit;
using collide_test::UnitPtr;

// A ship whose game operations hold the ray groups, and ray units under it.
class Rays : public gameops_test::GameOpsTest {
 protected:
  Rays() {
    ship_->GetGameInterface(game_);
    game_->GetRaysInit(init_);
  }
  TBaseRenderUnit* Ray(const std::string& name) {
    TBaseRenderUnit* ray = TBaseRenderUnit::Create(ship_.get());
    ray->SetName(name);
    ship_->AddChild(ray);
    // Made visible here, so a ray found hidden later was hidden by its group.
    ray->SetVisible(true);
    return ray;
  }

  UnitPtr ship_ = MakeUnit();
  IGameInterface* game_ = nullptr;
  IGameRaysInit* init_ = nullptr;
};

TEST_F(Rays, GroupsSwitchTheirOwnRaysAndNamesIgnoreCase) {
  IGameRaysController* controller = nullptr;
  ASSERT_NE(init_, nullptr);
  ASSERT_TRUE(game_->GetRaysController(controller));
  IGameRaysInit* again = nullptr;
  game_->GetRaysInit(again);
  EXPECT_EQ(again, init_);  // made once
  init_->AddGroup("Left");
  init_->AddGroup("right");
  TBaseRenderUnit* left1 = Ray("left1");
  TBaseRenderUnit* left2 = Ray("left2");
  TBaseRenderUnit* right = Ray("right");
  init_->AddRay("LEFT", left1);
  init_->AddRay("left", left2);
  init_->AddRay("Right", right);
  // The spelling differs from both the group's "Left" and the names used to add the rays, yet both
  // left rays go dark and the right one stays lit.
  controller->EnableRay("lEfT", false);
  EXPECT_FALSE(left1->_Is(BRU_VISIBLE));
  EXPECT_FALSE(left2->_Is(BRU_VISIBLE));
  EXPECT_TRUE(right->_Is(BRU_VISIBLE));
  controller->EnableRay("Left", true);
  EXPECT_TRUE(left1->_Is(BRU_VISIBLE));
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } const cases[] = {
      {"a group of the same name in other letters", [&] { init_->AddGroup("LEFT"); },
       "RayOpsClass.AddGroup: GetGroup(LEFT,g): group already exists"},
      {"a ray for an unknown group", [&] { init_->AddRay("up", right); }, "RayOpsClass.AddRay: not GetGroup(up)"},
      {"switching an unknown group", [&] { controller->EnableRay("up", true); },
       "RayOpsClass.EnableRay: not GetGroup(up,g)"},
  };
  // The reports quote the name as the caller wrote it, "LEFT", and not the stored "Left".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FatalOf(c.call), c.message);
  }
}

TEST_F(Rays, GroupsForgetRaysThatEnd) {
  IGameRaysController* controller = nullptr;
  game_->GetRaysController(controller);
  init_->AddGroup("beams");
  TBaseRenderUnit* first = Ray("first");
  TBaseRenderUnit* second = Ray("second");
  init_->AddRay("beams", first);
  init_->AddRay("beams", second);
  // Marking alone leaves the units among the ship's children; the clean-up takes them out of that
  // list, and the destroy manager then ends them. The groups are inspected only after all three
  // steps.
  first->MarkDiscarded();
  second->MarkDiscarded();
  ship_->CleanAndRemoveZeroElementsFromChildsBRUList();
  gDestroyManager->Process();
  auto* ops = dynamic_cast<RayOpsClass*>(controller);
  ASSERT_NE(ops, nullptr);
  EXPECT_TRUE(ops->GetGroup("beams")->Rays().empty());
  controller->EnableRay("beams", false);  // nothing left to switch
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(Rays, TheControllerIsAnsweredOnlyOnceTheGroupsExistAndTheyEndWithTheirShip) {
  const size_t before = TEngineObject::LiveObjectCount();
  UnitPtr other = MakeUnit();
  IGameInterface* game = nullptr;
  other->GetGameInterface(game);
  IGameRaysController* controller = nullptr;
  // Asking for the controller does not create the groups; only the request for the init interface
  // below does, so this answer is false and the pointer stays null.
  EXPECT_FALSE(game->GetRaysController(controller));
  EXPECT_EQ(controller, nullptr);
  IGameRaysInit* init = nullptr;
  game->GetRaysInit(init);
  init->AddGroup("a");
  init->AddGroup("b");
  TBaseRenderUnit* ray = TBaseRenderUnit::Create(other.get());
  other->AddChild(ray);
  init->AddRay("a", ray);
  // The ray is still listed in group "a" at this point, so groups and ray have to end together
  // with the ship for the count to return.
  other.reset();
  EXPECT_EQ(TEngineObject::LiveObjectCount(), before);
}

}  // namespace
