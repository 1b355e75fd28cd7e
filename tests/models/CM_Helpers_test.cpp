/*
 * Checks how a unit answers for the named helpers of its model: plain helpers, and universal
 * helpers that also cover bounding spheres and shape points. Each test starts from one small model
 * that the fixture writes to disk and reads back, then loads from the resulting tree into a unit
 * through two separate interfaces. From there the tests look names up, remove helpers, transform
 * the unit or copy it, and compare positions, names and live counts. Lookups that miss are
 * expected to be quiet on a unit without helpers, while removals and world-position queries on a
 * loaded one end in a fatal text that is compared word for word.
 */
#include "models/CM_Helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/VectorLib.h"
#include "tests/models/CMTestFiles.h"
#include "tests/models/UnitFixtures.h"
#include "tests/support/MathsAsserts.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;
using vesk_test::ExpectVectorNear;

// GetPosition answers through its argument; returning the value lets a position stand directly
// inside an expectation.
D3DXVECTOR3 positionOf(TBaseRenderUnit* unit) {
  D3DVECTOR position;
  unit->GetPosition(position);
  return position;
}

// The model of these tests, written with the CM writer and read back: two
// helpers whose names differ only in case, a camera anchor, a bounding
// sphere and a shape S of twelve points, turned and moved away from them.
class HelpersTest : public cm_test::CMTest {
 protected:
  // The model goes through a real file, so the tests see what the reader makes of it and not what
  // was put together in memory.
  void SetUp() override {
    CMTreeClass model;
    model.sceneName = "helpers";
    // "Gun" must stay ahead of "GUN": the lookup and removal tests tell the two apart by position
    // and rely on this order.
    model.helpers.push_back({{"Gun", "", ""}, {1, 2, 3}, Translation(1, 2, 3), std::nullopt});
    model.helpers.push_back({{"GUN", "", ""}, {4, 5, 6}, Translation(4, 5, 6), std::nullopt});
    model.helpers.push_back({{"cam_from", "", ""}, {0, 0, -10}, Translation(0, 0, -10), std::nullopt});
    BoundingSphereStruct sphere;
    sphere.names = {"core", "", ""};
    sphere.localCentre = {0, 1, 0};
    sphere.localRadius = 2.5f;
    sphere.matrix = Translation(0, 1, 0);
    model.spheres.push_back(sphere);
    CMShapeStruct shape;
    shape.names = {"S", "", ""};
    D3DXMATRIX turned;
    D3DXMatrixRotationZ(&turned, 1.0f);
    MatrixSetTranslation(turned, D3DXVECTOR3(100, 0, 0));
    shape.matrix = turned;
    // The points are given in the model's space, not the shape's. The shape's matrix, one radian
    // about Z and 100 along X, is there to show up in a point's position if a loader wrongly
    // applied it.
    for (int i = 0; i < 12; ++i) shape.points.push_back({static_cast<float>(i), 10, 0});
    model.shapes.push_back(shape);
    ASSERT_TRUE(CMSaveTree(model, Path("helpers.cm")));
    tree_.LoadFromFile(Path("helpers.cm"));
    // Three helpers, one sphere and twelve points make 16. A failed assertion here also keeps the
    // test body from running on an incomplete tree.
    ASSERT_EQ(tree_.universalHelpers.size(), 16u);
  }

  // The unit named "ship" with its helpers and universal helpers loaded
  // through the interfaces other subsystems see.
  UnitPtr ShipWithHelpers(const D3DMATRIX& world = IdentityMatrix) {
    // Both interfaces have a LoadFromCMTree, so the casts choose which set is loaded. The name is
    // set as well because the containers' names, quoted in the fatal texts, begin with it.
    UnitPtr ship = MakeUnit(world);
    ship->SetName("ship");
    static_cast<IHelpersContainer*>(ship.get())->LoadFromCMTree(&tree_);
    static_cast<IUHelpersContainer*>(ship.get())->LoadFromCMTree(&tree_);
    return ship;
  }

  // The fatal text the call reports, "" when it reports none.
  std::string FatalOf(const std::function<void()>& call) {
    // A fatal arrives here as an exception, so whatever the call would have done after reporting
    // is skipped. An empty result therefore means that the call ran to its end.
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }

  // Filled by SetUp and handed to the ships by address. As a fixture member it outlives the units
  // that a test body creates.
  CMTreeClass tree_;
};

// "gu" is a prefix of a helper's name and "guns" extends one; both have to miss, so the comparison
// must cover whole names.
TEST_F(HelpersTest, LookupIgnoresCaseTakesTheFirstInFileOrderAndNeverAPrefix) {
  UnitPtr ship = ShipWithHelpers();
  IHelpersContainer* helpers = ship.get();
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"gun", true}, {"GUN", true}, {"gUn", true}, {"CAM_FROM", true}, {"gu", false}, {"guns", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh null pointers for each name, so that a hit from the previous round can't pass for an
    // answer.
    TBaseRenderUnit* helper = nullptr;
    TBaseRenderUnit* uhelper = nullptr;
    EXPECT_EQ(helpers->GetHelper(c.name, helper), c.found);
    EXPECT_EQ(ship->GetUHelper(c.name, uhelper), c.found);
    if (!c.found) {
      EXPECT_EQ(helper, nullptr);
      continue;
    }
    D3DVECTOR position;
    helpers->GetWHelper(c.name, position);
    ExpectVectorNear(position, positionOf(helper), 1e-6f);
    // Even "GUN", which spells the second helper exactly, must give the first one at (1, 2, 3): an
    // exact match in case has no precedence over file order. The helper found keeps the spelling
    // of the file.
    if (SameTextIgnoreCase(c.name, "gun")) {
      ExpectVectorNear(position, D3DXVECTOR3(1, 2, 3), 1e-6f);
      EXPECT_EQ(dynamic_cast<HelperClass*>(helper)->HelperName(), "Gun");
      EXPECT_EQ(uhelper->GetName(), "Gun");
    }
  }
  // The names that miss must not have reported anything either.
  EXPECT_TRUE(capture_.Messages().empty());
}

// Counts live helpers around the ship's whole life, so a helper that stays behind after removal,
// clean-up or the ship's end shows up as a difference.
TEST_F(HelpersTest, ARemovedHelperIsMissedAtOnceAndFreedByTheCleanUp) {
  const int64_t liveBefore = HelperClass::LiveHelperCount();
  {
    UnitPtr ship = ShipWithHelpers();
    // Universal helpers count as live helpers too: 3 plain ones and 16 universal ones.
    EXPECT_EQ(HelperClass::LiveHelperCount(), liveBefore + 3 + 16);
    TBaseRenderUnit* helper = nullptr;
    // The first of the two is gone before any clean-up; the second answers.
    ship->RemoveHelper("gun");
    ASSERT_TRUE(ship->GetHelper("gun", helper));
    ExpectVectorNear(positionOf(helper), D3DXVECTOR3(4, 5, 6), 1e-6f);
    ship->RemoveHelper("gun");
    EXPECT_FALSE(ship->GetHelper("gun", helper));
    EXPECT_EQ(helper, nullptr);

    TBaseRenderUnit* core = nullptr;
    ship->RemoveUHelper("CORE");
    EXPECT_FALSE(ship->GetUHelper("core", core));
    // By reference: only a unit of the container is discarded.
    TBaseRenderUnit* point = nullptr;
    ASSERT_TRUE(ship->GetUHelper("S03", point));
    // The ship is a valid unit but not one of its own universal helpers, so the call must refuse
    // it and leave it undiscarded.
    EXPECT_FALSE(ship->RemoveUHelper(ship.get()));
    EXPECT_FALSE(ship->_Is(BRU_DISCARDED));
    EXPECT_TRUE(ship->RemoveUHelper(point));
    EXPECT_FALSE(ship->GetUHelper("S03", point));

    // The order matters: the removed units leave the child lists first, and then the destroy
    // manager frees them. The live count is meaningful after the last of these steps.
    ship->CleanAndRemoveZeroElementsFromChildsBRUList();
    ship->PackChildLists();
    gDestroyManager->Process();
    // Two of the 3 helpers and two of the 16 universal helpers, "core" and "S03", were removed,
    // which leaves 1 and 14.
    EXPECT_EQ(HelperClass::LiveHelperCount(), liveBefore + 1 + 14);
    EXPECT_EQ(ship->GetHelpersContainer()->ChildCount(), 1);
    EXPECT_FALSE(ship->GetHelper("gun", helper));
    EXPECT_TRUE(ship->GetHelper("cam_from", helper));
  }
  // The ship went out of scope with the block above and must have taken its remaining helpers with
  // it.
  EXPECT_EQ(HelperClass::LiveHelperCount(), liveBefore);
}

// The expected place is worked out from the turn and the move alone. The anchor (0, 0, -10) turned
// by 0.5 about Y is about (-4.79, 0, -8.78), and moved it is (5.21, 20, 21.22). With the scale of
// 2 it would land near (0.41, 20, 12.45), far outside the tolerance.
TEST_F(HelpersTest, HelpersOfAScaledShipFollowItsPlaceAndTurnButNotItsScale) {
  D3DXMATRIX scale, turn;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  D3DXMatrixRotationY(&turn, 0.5f);
  // With row vectors the leftmost matrix acts first: scale, then turn, then move.
  D3DXMATRIX world = scale * turn * Translation(10, 20, 30);
  UnitPtr ship = ShipWithHelpers(world);
  ship->_Set(BRU_PHYSICAL);
  ship->SmartTransform(nullptr);

  D3DXVECTOR3 local(0, 0, -10), expected;
  D3DXVec3TransformCoord(&expected, &local, &turn);
  expected += D3DXVECTOR3(10, 20, 30);
  D3DVECTOR position;
  ship->GetWHelper("cam_from", position);
  ExpectVectorNear(position, expected, 1e-4f);
  ship->GetWUHelper("cam_from", position);
  ExpectVectorNear(position, expected, 1e-4f);

  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(ship->GetHelper("cam_from", helper));
  D3DVECTOR lengths;
  // Column lengths of one mean that the ship's scale has not leaked into the helper's own axes.
  MatrixGetColumnLengths(helper->WorldMatrix(), lengths);
  ExpectVectorNear(lengths, D3DXVECTOR3(1, 1, 1), 1e-5f);
  TBaseRenderUnit* parentShip = nullptr;
  // The helper sits in a container below the ship, so this must find the ship itself and not the
  // container.
  EXPECT_TRUE(dynamic_cast<HelperClass*>(helper)->GetParentShip(parentShip));
  EXPECT_EQ(parentShip, ship.get());
}

TEST_F(HelpersTest, UniversalHelpersNameEveryShapePointAndKeepItsPlace) {
  UnitPtr ship = ShipWithHelpers(Translation(0, 0, 5));
  // Helpers, the sphere, then the shape's points.
  const char* const names[] = {"Gun", "GUN", "cam_from", "core", "S",   "S01", "S02", "S03",
                               "S04", "S05", "S06",      "S07",  "S08", "S09", "S10", "S11"};
  for (int32_t i = 0; i < 16; ++i) {
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(ship->GetUHelperByIndex(i, helper));
    EXPECT_EQ(helper->GetName(), names[i]);
    EXPECT_TRUE(ship->HasUHelper(helper));
  }
  // Starts as a real unit, so the null below proves that a failed lookup clears its output.
  TBaseRenderUnit* past = ship.get();
  EXPECT_FALSE(ship->GetUHelperByIndex(16, past));
  EXPECT_EQ(past, nullptr);

  TBaseRenderUnit* core = nullptr;
  ASSERT_TRUE(ship->GetUHelper("core", core));
  EXPECT_FLOAT_EQ(core->GetRadiusSingle(), 2.5f);
  // A point stays where the model puts it, before and after the next
  // transform, and takes the shape's turn.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    D3DVECTOR position;
    ship->GetWUHelper("S05", position);
    // Point 5 is (5, 10, 0) in the model, and the ship's move adds 5 along Z.
    ExpectVectorNear(position, D3DXVECTOR3(5, 10, 5), 1e-5f);
    ship->SmartTransform(nullptr);
  }
  TBaseRenderUnit* point = nullptr;
  ASSERT_TRUE(ship->GetUHelper("s05", point));
  // The turn is kept in the helper's axes even though it doesn't move the point.
  EXPECT_NEAR(point->WorldMatrix()._11, std::cos(1.0f), 1e-5f);
}

TEST_F(HelpersTest, CopiesCarryNoHelperContainersAndCopiedHelpersKeepTheirNames) {
  UnitPtr ship = ShipWithHelpers();
  TBaseRenderUnit* hull = TBaseRenderUnit::Create(ship.get());
  hull->SetName("hull");
  ship->AddChild(hull);
  // The helper container, the universal helper container and the hull. The copy below must come
  // out with the hull alone.
  ASSERT_EQ(ship->ChildCount(), 3);

  UnitPtr copy(ship->CreateCopy(ship->ClassType(), nullptr));
  ASSERT_EQ(copy->ChildCount(), 1);
  TBaseRenderUnit* child = nullptr;
  ASSERT_TRUE(copy->GetChild(0, child));
  EXPECT_EQ(child->GetName().find("_copy_of_hull_"), 0u);
  TBaseRenderUnit* helper = nullptr;
  EXPECT_FALSE(copy->GetHelper("gun", helper));
  EXPECT_FALSE(copy->GetUHelper("gun", helper));
  EXPECT_EQ(copy->GetHelpersContainer(), nullptr);
  EXPECT_TRUE(ship->GetHelper("gun", helper));

  // Copies the helper found by the lookup just above, which the original ship still owns; the copy
  // belongs to the UnitPtr.
  UnitPtr helperCopy(helper->CreateCopy(helper->ClassType(), nullptr));
  EXPECT_EQ(dynamic_cast<HelperClass*>(helperCopy.get())->HelperName(), "Gun");
}

TEST_F(HelpersTest, MissingHelpersReportTheirTexts) {
  UnitPtr bare = MakeUnit();
  bare->SetName("bare");
  // Non-null on purpose, so that the failed lookup has something to clear.
  TBaseRenderUnit* helper = bare.get();
  EXPECT_FALSE(bare->GetHelper("gun", helper));
  EXPECT_EQ(helper, nullptr);
  // A unit without containers must leave the caller's vector as it was, hence the zero tolerance.
  D3DVECTOR untouched{7, 7, 7};
  bare->GetWHelper("gun", untouched);
  bare->GetWUHelper("gun", untouched);
  ExpectVectorNear(untouched, D3DXVECTOR3(7, 7, 7), 0.0f);
  EXPECT_TRUE(capture_.Messages().empty());

  UnitPtr ship = ShipWithHelpers();
  // Container names end in the object's own address, so the expected texts have to be built at run
  // time.
  const std::string helpers = ship->GetHelpersContainer()->GetName();
  const std::string uhelpers = ship->GetUHelpersContainer()->GetName();
  EXPECT_EQ(helpers, "ship.HC_" + ObjToHex(ship->GetHelpersContainer()));
  EXPECT_EQ(uhelpers, "ship.uhelpers_container_" + ObjToHex(ship->GetUHelpersContainer()));
  D3DVECTOR position;
  // The bare unit has no container and the unit itself reports; the ship has both, so there the
  // container reports. "S12" is one past the last point.
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { bare->RemoveHelper("gun"); }, "TBaseRenderUnit.RemoveHelper: gun have no helpers"},
      {[&] { bare->RemoveUHelper("gun"); }, "TBaseRenderUnit.RemoveUHelper: gun have no helpers"},
      {[&] { ship->GetWHelper("wing", position); },
       "HelpersContainerClass.GetWHelper: helper not found in container: \"" + helpers + "\", helpername: \"wing\""},
      {[&] { ship->RemoveHelper("wing"); }, "HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): wing"},
      {[&] { ship->GetWUHelper("S12", position); },
       "UHelpersContainerClass.GetWUHelper: helper not found in container: \"" + uhelpers + "\", helpername: \"S12\""},
      {[&] { ship->RemoveUHelper("S12"); }, "UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): S12"},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalOf(c.call), c.text);
}

}  // namespace
