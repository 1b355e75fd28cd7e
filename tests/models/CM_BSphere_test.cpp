#include "models/CM_BSphere.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "core/Conversions.h"
#include "core/ObjManager.h"
#include "models/CM_CollDetect.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Helpers.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Startup.h"
#include "models/CM_Writer.h"
#include "platform/PL_Files.h"
#include "render/RE_Counters.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "tests/models/CollisionFixtures.h"
#include "tests/models/UnitFixtures.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

using collide_test::MakeMesh;
using collide_test::MakeObject;
using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;

constexpr float kPi = 3.14159265f;

// A ship-like model: a box hull from -40 to 40 along x, ±10 across, whose
// triangles are the model's collision mesh, and two bounding spheres at the
// bow and the stern.
CMTreeClass* MakeShipTree(const std::string& fileName = "ship.cm") {
  auto* tree = new CMTreeClass();
  tree->fileName = fileName;
  tree->fileDate = (45 << 25) | (1 << 21) | (1 << 16);
  std::vector<D3DXVECTOR3> corners;
  for (float x : {-40.0f, 40.0f})
    for (float y : {-10.0f, 10.0f})
      for (float z : {-10.0f, 10.0f}) corners.push_back(D3DXVECTOR3(x, y, z));
  // Corner i has x from bit 2, y from bit 1, z from bit 0; faces wound outwards.
  const std::vector<uint32_t> faces = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                       2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  tree->geomObjects.push_back(MakeObject("lowpoly", corners, faces));
  for (const auto& [name, x] : {std::pair{"bow", 25.0f}, std::pair{"stern", -25.0f}}) {
    BoundingSphereStruct sphere;
    sphere.names.name = name;
    sphere.localCentre = D3DXVECTOR3(x, 0, 0);
    sphere.localRadius = 20;
    tree->spheres.push_back(sphere);
  }
  return tree;
}

// Sphere trees of units on the null device, so that the debug view can build
// and draw its render objects.
class BSphereTest : public vesk_test::RenderNullDevice {
 protected:
  void SetUp() override {
    RenderNullDevice::SetUp();
    RE_CreateCounters();
    RegisterBSphereMakers();
    folder_ = vesk_test::MakeTempFolder();
  }

  // A ship unit with its box, its sphere container and the tree's spheres,
  // cut from the model's collision mesh.
  UnitPtr MakeShip(CMTreeClass* tree, BSpheresContainerClass*& container) {
    UnitPtr ship = MakeUnit();
    ship->SetName("ship");
    ship->SetBox(D3DXVECTOR3(-40, -10, -10), D3DXVECTOR3(40, 10, 10));
    ship->CreateBSpheresContainer();
    container = dynamic_cast<BSpheresContainerClass*>(ship->GetBSpheresContainer());
    container->SetSphereName("main_sphere");
    container->SetRadius(std::sqrt(80.0f * 80 + 20 * 20 + 20 * 20) / 2);  // as the ship builder does from its box
    if (lowpoly_) lowpoly_->Free();                                       // only the source of the cut
    lowpoly_ = new MeshGeometryClass(ship.get(), "lowpoly");
    lowpoly_->LoadFromCMTree("lowpoly", tree);
    container->BuildFromTree(tree, lowpoly_, false);
    return ship;
  }

  void TearDown() override {
    if (lowpoly_) lowpoly_->Free();
    gDestroyManager->Process();
    RenderNullDevice::TearDown();
  }

  std::string folder_;
  MeshGeometryClass* lowpoly_ = nullptr;
};

TEST_F(BSphereTest, ContainerIsNamedAfterItsUnitAndSizedByItsBox) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetName(), "ship.BSC_" + ObjToHex(container));
  EXPECT_EQ(dynamic_cast<IBoundingSphere2*>(ship->GetBSpheresContainer()), container);

  container->SetRadius(1);  // the box decides on every transform
  D3DXMATRIX world;
  D3DXMatrixScaling(&world, 3, 2, 1);
  PlaceUnit(ship.get(), world);
  EXPECT_NEAR(container->GetLocalRadius(), std::sqrt(80.0f * 80 + 20 * 20 + 20 * 20) / 2, 1e-3f);
  EXPECT_NEAR(container->GetWorldRadius(), container->GetLocalRadius() * 3, 1e-3f);

  // The spheres of the model, named after their records.
  const std::vector<BSphereClass*> children = collide_test::ChildSpheresOf<BSphereClass>(container);
  ASSERT_EQ(children.size(), 2u);
  std::string name;
  children[1]->GetSphereName(name);
  EXPECT_EQ(name, "stern");
  EXPECT_EQ(children[0]->GetName(), "bs_" + ObjToHex(children[0]));
}

TEST_F(BSphereTest, SpheresAndTheirMeshesFollowTheUnitAndEncloseItsGeometry) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  // Turned a quarter about z, scaled by 2, moved far away.
  D3DXMATRIX world, scale;
  D3DXMatrixRotationZ(&world, kPi / 2);
  D3DXMatrixScaling(&scale, 2, 2, 2);
  world = scale * world;
  MatrixSetTranslation(world, D3DXVECTOR3(1000, -500, 30));
  PlaceUnit(ship.get(), world);
  gRenderFrameCounter->NextFrame();

  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t count;
  lowpoly_->GetWorldArrays(positions, normals, indices, count);
  D3DVECTOR centre;
  container->GetPosition(centre);
  for (int32_t i = 0; i < lowpoly_->GetVertexCount(); ++i) {
    const D3DXVECTOR3 offset = positions[i] - centre;
    EXPECT_LE(D3DXVec3Length(&offset), container->GetWorldRadius() + 1e-3f);
  }
  // Each child's cut mesh, in world space, lies where the hull is: the bow
  // sphere holds the bow half's triangles, which reach past its radius only
  // along the hull.
  for (BSphereClass* child : collide_test::ChildSpheresOf<BSphereClass>(container)) {
    EXPECT_FLOAT_EQ(child->GetWorldRadius(), 40.0f);
    IMeshGeometry* mesh = nullptr;
    ASSERT_TRUE(child->GetMeshGeometry(mesh));
    ASSERT_GT(mesh->GetIndexCount(), 0);
    mesh->GetWorldArrays(positions, normals, indices, count);
    child->GetPosition(centre);
    for (int32_t i = 0; i < mesh->GetVertexCount(); ++i) {
      // Every vertex is a hull corner, placed by the ship's matrix.
      const D3DXVECTOR3 local = (positions[i] - D3DXVECTOR3(1000, -500, 30)) / 2;
      EXPECT_NEAR(std::fabs(local.y), 40.0f, 1e-3f);
      EXPECT_NEAR(std::fabs(local.x), 10.0f, 1e-3f);
    }
  }
  // The cache was written next to the model.
  EXPECT_TRUE(platform::FileExists(folder_ + "/ship.cm2"));
}

// A helper or sphere container whose place and children did not change
// passes over its transform: through moves, stops and changes inside the
// containers, every unit lies to the bit where the full transform puts it.
TEST_F(BSphereTest, StillContainersPlaceEveryUnitAsTheFullTransformDoes) {
  vesk_test::RestoreGlobals<RenderUnitMakers, bool> restore(gRenderUnitMakers, gStillContainerShortcut);
  CM_InstallHelpers();
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  tree->helpers.push_back({{"gun", "", ""}, {30, 2, 0}, Translation(30, 2, 0), std::nullopt});
  tree->universalHelpers.push_back({"dock", {0, 12, 0}, Translation(0, 12, 0), 0});
  // Ship 0 transforms with the shortcut, ship 1 without.
  UnitPtr ships[2];
  for (UnitPtr& ship : ships) {
    BSpheresContainerClass* container = nullptr;
    ship = MakeShip(tree.get(), container);
    static_cast<IHelpersContainer*>(ship.get())->LoadFromCMTree(tree.get());
    static_cast<IUHelpersContainer*>(ship.get())->LoadFromCMTree(tree.get());
    ship->AddBoundingSpheres(tree->spheres);
    ship->_Set2(BRU2_SPHERESFOLLOW);
  }
  const auto firstSphere = [](TBaseRenderUnit* ship) {
    return collide_test::ChildSpheresOf<BSphereClass>(ship->GetBoundingSpheres2()).front();
  };
  D3DXMATRIX turned, scaled;
  D3DXMatrixRotationYawPitchRoll(&turned, 0.3f, -0.7f, 1.1f);
  MatrixSetTranslation(turned, D3DXVECTOR3(-300, 25, 7.5f));
  D3DXMatrixScaling(&scaled, 1.5f, 1.5f, 1.5f);
  scaled *= turned;
  const struct Step {
    const char* what;
    D3DXMATRIX world;
    std::function<void(TBaseRenderUnit*)> change;
    int skips;  // of ship 0's three containers
  } steps[] = {
      {"moved", Translation(100, -40, 3), nullptr, 0},
      {"still", Translation(100, -40, 3), nullptr, 3},
      {"turned", turned, nullptr, 0},
      {"still", turned, nullptr, 3},
      {"a sphere placed anew", turned,
       [&](TBaseRenderUnit* ship) {
         firstSphere(ship)->SetCentre({20, 1, 0});
       },
       2},
      {"a sphere's radius", turned, [&](TBaseRenderUnit* ship) { firstSphere(ship)->SetRadius(9); }, 2},
      // Placed by its container as it is added.
      {"a helper added", turned,
       [](TBaseRenderUnit* ship) {
         ship->AddHelper("nose", {40, 0, 0});
       },
       3},
      {"a helper turned", turned,
       [](TBaseRenderUnit* ship) {
         TBaseRenderUnit* helper = nullptr;
         ASSERT_TRUE(ship->GetUHelper("dock", helper));
         D3DXMATRIX local;
         D3DXMatrixRotationX(&local, 0.5f);
         helper->SetLocalMatrix(local);
       },
       2},
      {"the box grown", turned,
       [](TBaseRenderUnit* ship) {
         ship->SetBox({-50, -10, -10}, {50, 10, 10});
       },
       2},
      {"scaled", scaled, nullptr, 0},
      {"still", scaled, nullptr, 3},
      {"back", Translation(100, -40, 3), nullptr, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::vector<TBaseRenderUnit*> units[2];
    for (int i = 0; i < 2; ++i) {
      if (step.change) step.change(ships[i].get());
      gStillContainerShortcut = i == 0;
      const uint64_t skips = gStillContainerSkips;
      ships[i]->SetLocalMatrix(step.world);
      ships[i]->SmartTransform(nullptr);
      EXPECT_EQ(gStillContainerSkips - skips, i == 0 ? static_cast<uint64_t>(step.skips) : 0u);
      ships[i]->Render();  // the bounds follow the drawn place
      ships[i]->ForEachInTree(
          [&units, i](TBaseRenderUnit* unit, void*) {
            units[i].push_back(unit);
            return true;
          },
          nullptr);
    }
    gRenderFrameCounter->NextFrame();
    ASSERT_EQ(units[0].size(), units[1].size());
    for (size_t u = 0; u < units[0].size(); ++u) {
      TBaseRenderUnit* with = units[0][u];
      TBaseRenderUnit* without = units[1][u];
      SCOPED_TRACE(without->GetName());
      EXPECT_EQ(std::memcmp(&with->WorldMatrix(), &without->WorldMatrix(), sizeof(D3DXMATRIX)), 0);
      D3DVECTOR centres[2];
      float radii[2];
      with->GetBounds(nullptr, &centres[0], &radii[0]);
      without->GetBounds(nullptr, &centres[1], &radii[1]);
      EXPECT_EQ(std::memcmp(&centres[0], &centres[1], sizeof(D3DVECTOR)), 0);
      EXPECT_EQ(std::bit_cast<uint32_t>(radii[0]), std::bit_cast<uint32_t>(radii[1]));
      if (auto* sphere = dynamic_cast<BSphereClass*>(with)) {
        EXPECT_EQ(std::bit_cast<uint32_t>(sphere->GetWorldRadius()),
                  std::bit_cast<uint32_t>(dynamic_cast<BSphereClass*>(without)->GetWorldRadius()));
      }
    }
    const std::vector<BoundingSphereStruct>* spheres[2] = {ships[0]->GetBoundingSpheres(),
                                                           ships[1]->GetBoundingSpheres()};
    ASSERT_TRUE(spheres[0] && spheres[1]);
    for (size_t k = 0; k < spheres[0]->size(); ++k) {
      EXPECT_EQ(std::memcmp(&(*spheres[0])[k].worldCentre, &(*spheres[1])[k].worldCentre, sizeof(D3DVECTOR)), 0);
      EXPECT_EQ(std::bit_cast<uint32_t>((*spheres[0])[k].worldRadius),
                std::bit_cast<uint32_t>((*spheres[1])[k].worldRadius));
    }
  }
}

TEST_F(BSphereTest, NextChildSkipsOtherUnitsAndNestedContainers) {
  UnitPtr root = MakeUnit();
  root->CreateBSpheresContainer();
  auto* container = dynamic_cast<BSpheresContainerClass*>(root->GetBSpheresContainer());
  BSphereClass* first = container->AddSphere(D3DXVECTOR3(1, 0, 0), 1, false);
  container->AddChild(TBaseRenderUnit::Create(container));
  container->AddChild(TBaseRenderUnit::Create<BSpheresContainerClass>(container));
  BSphereClass* second = container->AddSphere(D3DXVECTOR3(2, 0, 0), 1, false);
  EXPECT_EQ(collide_test::ChildSpheresOf<BSphereClass>(container), (std::vector<BSphereClass*>{first, second}));
  D3DVECTOR centre;
  second->GetLocalCentre(centre);
  EXPECT_FLOAT_EQ(centre.x, 2.0f);
}

TEST_F(BSphereTest, MeshHoldingAndDrawingRequests) {
  vesk_test::ErrorCapture capture;
  UnitPtr root = MakeUnit();
  root->CreateBSpheresContainer();
  auto* container = dynamic_cast<BSpheresContainerClass*>(root->GetBSpheresContainer());
  BSphereClass* sphere = container->AddSphere(D3DXVECTOR3(0, 0, 0), 1, false);
  IMeshGeometry* own = nullptr;
  ASSERT_TRUE(sphere->GetMeshGeometry(own));  // an empty one from set-up
  EXPECT_EQ(own->GetVertexCount(), 0);
  EXPECT_THROW(sphere->SetMeshGeometry(own), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "BSphereClass.SetMeshGeometry: fMeshGeometry.GetSelf = _fMesh.GetSelf");
  sphere->ClearMeshGeometry();
  EXPECT_FALSE(sphere->GetMeshGeometry(own));

  ASSERT_FALSE(sphere->ShowsLowpoly());
  container->RenderInList(0, 2);  // silently nothing
  EXPECT_THROW(sphere->RenderInList(0, 2), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "BSphereClass.RenderInList: bShowLowpoly");
}

TEST_F(BSphereTest, CopiesCarryRadiusNameAndTheirOwnMeshes) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  collide_test::ChildSpheresOf<BSphereClass>(container)[1]->ClearMeshGeometry();
  UnitPtr copy(container->CreateCopy(container->ClassType(), nullptr));
  auto* copied = dynamic_cast<BSpheresContainerClass*>(copy.get());
  ASSERT_TRUE(copied);
  std::string name;
  copied->GetSphereName(name);
  EXPECT_EQ(name, "main_sphere");
  const std::vector<BSphereClass*> children = collide_test::ChildSpheresOf<BSphereClass>(copied);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_FLOAT_EQ(children[0]->GetLocalRadius(), 20.0f);
  IMeshGeometry *source = nullptr, *mesh = nullptr;
  ASSERT_TRUE(collide_test::ChildSpheresOf<BSphereClass>(container)[0]->GetMeshGeometry(source));
  ASSERT_TRUE(children[0]->GetMeshGeometry(mesh));
  EXPECT_NE(mesh->GetSelf(), source->GetSelf());
  EXPECT_EQ(mesh->GetIndexCount(), source->GetIndexCount());
  EXPECT_FALSE(children[1]->GetMeshGeometry(mesh));
}

TEST_F(BSphereTest, SweptSphereHitsTheTurnedHullOnItsTriangles) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  D3DXMATRIX world;
  D3DXMatrixRotationZ(&world, kPi / 2);  // the hull now lies along y
  MatrixSetTranslation(world, D3DXVECTOR3(0, 500, 0));
  PlaceUnit(ship.get(), world);
  gRenderFrameCounter->NextFrame();

  // Coming along x towards the bow half (y = 525): the hull's side at x = -10.
  CollDetectorClass* detector = new CollDetectorClass();
  const std::vector<CollisionCandidate> candidates = {{ship.get(), container, 150}};
  const auto describe = [](TEngineObject*, CollisionCandidate&) { return false; };
  CollDataClass* record =
      detector->CheckMotion(D3DXVECTOR3(-200, 525, 0), D3DXVECTOR3(400, 0, 0), candidates, describe);
  ASSERT_TRUE(record);
  EXPECT_NEAR(record->contact.x, -10.0f, 1e-3f);
  EXPECT_NEAR(record->contact.y, 525.0f, 1e-3f);
  EXPECT_NEAR(record->normal.x, 1.0f, 1e-4f);
  record->Free();
  // Passing beside the hull inside the spheres misses the triangles.
  EXPECT_EQ(detector->CheckMotion(D3DXVECTOR3(-200, 525, 15), D3DXVECTOR3(400, 0, 0), candidates, describe), nullptr);
  detector->Free();
}

}  // namespace

namespace {

// Ships of a scene for the unit-level detector: positions, velocities and
// physics kinds through the installed links.
class UnitCollisionTest : public BSphereTest {
 protected:
  struct Body {
    D3DXVECTOR3 velocity;
    uint32_t kind;
  };

  void SetUp() override {
    BSphereTest::SetUp();
    gCollisionLinks.physics = [this](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      auto found = bodies_.find(unit);
      if (found == bodies_.end()) return false;
      velocity = found->second.velocity;
      kind = found->second.kind;
      return true;
    };
    gCollisionLinks.createdShips = [this](std::vector<TBaseRenderUnit*>& out) {
      for (const UnitPtr& ship : ships_) out.push_back(ship.get());
    };
    gCollisionLinks.frameTime = [] { return 50.0f; };  // two frames: 0.1 s
  }
  // The created ships lent in place, as the registry lends them, under a
  // stamp that changes whenever the list does.
  void LendCreatedShips() {
    gCollisionLinks.createdShips = CreatedShipsLink::Lent([this] {
      std::vector<TBaseRenderUnit*> now;
      for (const UnitPtr& ship : ships_) now.push_back(ship.get());
      static uint64_t lastStamp = uint64_t(1) << 62;  // clear of the registries' stamps
      if (now != lent_) {
        lent_ = std::move(now);
        lentStamp_ = ++lastStamp;
      }
      return CreatedShipsLink::List{&lent_, lentStamp_};
    });
  }
  void TearDown() override {
    gCollisionLinks = CollisionLinks();
    BSphereTest::TearDown();
  }

  // A small ship (one sphere of radius 10 around it) at `at`.
  TBaseRenderUnit* AddShip(const D3DXVECTOR3& at, const D3DXVECTOR3& velocity, uint32_t kind = 0) {
    ships_.push_back(MakeUnit(Translation(at.x, at.y, at.z)));
    TBaseRenderUnit* ship = ships_.back().get();
    ship->_Set(BRU_OPAQUE);
    ship->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
    ship->CreateBSpheresContainer();
    PlaceUnit(ship, Translation(at.x, at.y, at.z));
    bodies_[ship] = {velocity, kind};
    return ship;
  }

  std::vector<UnitPtr> ships_;
  std::map<TBaseRenderUnit*, Body> bodies_;
  std::vector<TBaseRenderUnit*> lent_;
  uint64_t lentStamp_ = 0;
};

using DetectorPtr = collide_test::FreePtr<CollDetectorClass>;

TEST_F(UnitCollisionTest, MovingShipsCollideOnTheMotionOfTwoFrames) {
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));  // 100 in two frames
  TBaseRenderUnit* near = AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 1, 0));
  AddShip(D3DXVECTOR3(300, 0, 0), D3DXVECTOR3(0, 1, 0));
  DetectorPtr detector(new CollDetectorClass(mover));
  CollDataClass* record = nullptr;
  ASSERT_TRUE(detector->CheckCollision(record));
  TEngineObject* other = nullptr;
  ASSERT_TRUE(record->GetOther(other));
  EXPECT_EQ(other, near);
  const float radius = dynamic_cast<IBoundingSphere2*>(near->GetBSpheresContainer())->GetWorldRadius();
  EXPECT_NEAR(record->contact.x, 60 - radius, 1e-3f);
  EXPECT_NEAR(record->localContact.x, -radius, 1e-3f);  // in the other ship's frame
  record->Free();
}

// Inside a moving ship's sphere: the least motion enters it at once; a unit
// at a stand meets nothing, whatever hits it kept.
TEST_F(UnitCollisionTest, AUnitAtAStandMeetsNothingWhereACreepingOneHits) {
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1e-4f, 0, 0));  // 1e-5 in two frames
  TBaseRenderUnit* around = AddShip(D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(0, 1, 0));
  TBaseRenderUnit* still = AddShip(D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(0, 0, 0));
  DetectorPtr detector(new CollDetectorClass(mover));
  CollDataClass* record = nullptr;
  ASSERT_TRUE(detector->CheckCollision(record));
  TEngineObject* other = nullptr;
  ASSERT_TRUE(record->GetOther(other));
  EXPECT_EQ(other, around);
  record->Free();
  bodies_[mover].velocity = D3DXVECTOR3(0, 0, 0);
  EXPECT_FALSE(detector->CheckCollision(record));
  detector->CheckCollisionWithObjects(0, D3DXVECTOR3(-1000, 0, 0), 1.0f, {still});
  ASSERT_EQ(detector->PreviousHits().size(), 1u);
  EXPECT_FALSE(detector->CheckCollision(record));
  EXPECT_EQ(detector->PreviousHits().size(), 1u);
}

TEST_F(UnitCollisionTest, CandidatesByMotionKindAndIgnoreList) {
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));
  TBaseRenderUnit* standing = AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 0, 0));
  TBaseRenderUnit* ghost = AddShip(D3DXVECTOR3(40, 0, 0), D3DXVECTOR3(0, 5, 0), kPhysicsKindNoCollision);
  DetectorPtr detector(new CollDetectorClass(mover));
  EXPECT_EQ(detector->FilterTargets({mover, standing, ghost}, 1), std::vector<TBaseRenderUnit*>{standing});
  EXPECT_TRUE(detector->FilterTargets({mover, standing, ghost}, 2).empty());
  EXPECT_EQ(detector->FilterTargets({mover, standing, ghost}, 3), std::vector<TBaseRenderUnit*>{standing});

  // A standing ship is no candidate of the per-frame test ...
  CollDataClass* record = nullptr;
  EXPECT_FALSE(detector->CheckCollision(record));
  // ... but is found through the hits recorded along a longer path,
  detector->CheckCollisionWithObjects(0, D3DXVECTOR3(1000, 0, 0), 1.0f, {standing, ghost});
  ASSERT_EQ(detector->PreviousHits().size(), 1u);
  ASSERT_TRUE(detector->CheckCollision(record));
  record->Free();
  // or as a candidate once the static check is on.
  detector->EnableStaticCheck();
  ASSERT_TRUE(detector->CheckCollision(record));
  record->Free();
  // Units added to the ignore list never collide.
  detector->AddIgnoredUnits(standing);
  EXPECT_FALSE(detector->CheckCollision(record));
}

// The detector fetches its owner's physical unit and velocity where it read
// them last: each test still reads them as they are, through the installed
// links, whatever became of the unit since.
TEST_F(UnitCollisionTest, AMoverIsTestedOnItsPhysicalUnitAsItIsAtEachTest) {
  vesk_test::RestoreGlobals<RenderUnitMakers, bool> restore(gRenderUnitMakers, gDrawBSpheresOnly);
  CM_InitModels();
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
  TBaseRenderUnit* target = AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 0, 0));
  vesk_test::EngineObjectPtr<vesk_test::PhysicalOwner> targetBody(new vesk_test::PhysicalOwner);
  targetBody->velocity->SetValue(D3DXVECTOR3(0, 1, 0));
  target->SetBPU(targetBody.get());
  vesk_test::EngineObjectPtr<vesk_test::PhysicalOwner> first(new vesk_test::PhysicalOwner);
  first->velocity->SetValue(D3DXVECTOR3(1000, 0, 0));  // 100 in two frames: onto the target
  mover->SetBPU(first.get());
  D3DXVECTOR3 ownVelocity(0, 0, 0);
  gCollisionLinks.unitVelocity = [&](TBaseRenderUnit* unit, D3DXVECTOR3& velocity) {
    velocity = ownVelocity;
    return unit == mover;
  };
  DetectorPtr detector(new CollDetectorClass(mover));
  const auto hits = [&] {
    CollDataClass* record = nullptr;
    const bool hit = detector->CheckCollision(record);
    if (record) record->Free();
    return hit;
  };
  EXPECT_TRUE(hits());
  first->velocity->SetValue(D3DXVECTOR3(0, 0, 0));  // resting now, in the same unit
  EXPECT_FALSE(hits());
  first->velocity->SetValue(D3DXVECTOR3(-1000, 0, 0));  // away from the target
  EXPECT_FALSE(hits());

  // Another physical unit, the one read before gone.
  vesk_test::EngineObjectPtr<vesk_test::PhysicalOwner> second(new vesk_test::PhysicalOwner);
  second->velocity->SetValue(D3DXVECTOR3(1000, 0, 0));
  mover->SetBPU(second.get());
  first.reset();
  EXPECT_TRUE(hits());

  // None, or one that shows no state: the unit's own velocity counts then.
  mover->SetBPU(nullptr);
  EXPECT_FALSE(hits());
  ownVelocity = D3DXVECTOR3(1000, 0, 0);
  EXPECT_TRUE(hits());
  collide_test::StatelessPhysics stateless;
  mover->SetBPU(&stateless);
  EXPECT_TRUE(hits());
  ownVelocity = D3DXVECTOR3(0, 0, 0);
  EXPECT_FALSE(hits());
  mover->SetBPU(second.get());
  EXPECT_TRUE(hits());

  mover->SetBPU(nullptr);
  target->SetBPU(nullptr);
}

TEST_F(UnitCollisionTest, StaticObjectCheckNeedsAParentShip) {
  vesk_test::ErrorCapture capture;
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));
  DetectorPtr detector(new CollDetectorClass(mover));
  EXPECT_THROW(detector->CheckCollisionWithStaticObject(mover, D3DXVECTOR3(1, 0, 0), 1, {}), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CheckCollisionWithStaticObject: not fgo.GetParentShip(ship)");
}

// What one motion test answered, as raw bits: the unit hit (its place in the
// scene, -1 for none) and the record.
struct MotionResult {
  int32_t other = -1;
  D3DXVECTOR3 contact{0, 0, 0}, normal{0, 0, 0}, localContact{0, 0, 0};
  float distance = 0;
};

// A swarm crossing round three large hulls (tested on their triangles),
// flown frame by frame with every ship's detector asking for its motion;
// standing ships, one that never collides, detectors that take standing ships
// too or ignore a ship, a ship lost and one added half-way, a ship moved
// between two tests of one frame, and a hull taken off the list between two
// tests of another while it stays where it is (nothing moved, no use ended).
// Every few frames some detectors record the
// standing ships their long path (or a short one) would hit, as a shot does
// when fired: the records come into the results, and are tested first by the
// motion tests after. A standing ship is taken off the list as a shot is aimed
// at it, with no motion test since the last. The shots take the list they are
// given, or with `onCreated` the created ships from their link.
std::vector<MotionResult> FlySwarm(
    std::vector<UnitPtr>& ships, std::map<TBaseRenderUnit*, D3DXVECTOR3>& velocities,
    const std::function<TBaseRenderUnit*(const D3DXVECTOR3&)>& addHull,
    const std::function<TBaseRenderUnit*(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t)>& addShip, bool broadPhase,
    bool onCreated = false) {
  CollisionBroadPhaseSetEnabled(broadPhase);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> place(-700.0f, 700.0f);
  std::uniform_real_distribution<float> speed(-2500.0f, 2500.0f);
  for (const D3DXVECTOR3& at : {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(450, -200, 100), D3DXVECTOR3(-400, 300, -250)})
    addHull(at);
  for (int i = 0; i < 160; ++i) {
    const D3DXVECTOR3 at(place(random), place(random), place(random));
    // Most fly toward the hulls' middle, some across; every eighth stands.
    D3DXVECTOR3 velocity = i % 3 ? -at * 3.0f : D3DXVECTOR3(speed(random), speed(random), speed(random));
    if (i % 8 == 0) velocity = D3DXVECTOR3(0, 0, 0);
    addShip(at, velocity, i == 5 ? kPhysicsKindNoCollision : 0);
  }
  std::vector<DetectorPtr> detectors;
  for (size_t i = 0; i < ships.size(); ++i) {
    detectors.emplace_back(new CollDetectorClass(ships[i].get()));
    if (i % 10 == 4) detectors.back()->EnableStaticCheck();
    if (i % 17 == 6) detectors.back()->AddIgnoredUnits(ships[(i + 1) % ships.size()].get());
  }
  std::vector<MotionResult> results;
  auto indexOf = [&](TEngineObject* unit) {
    for (size_t i = 0; i < ships.size(); ++i)
      if (ships[i].get() == unit) return static_cast<int32_t>(i);
    return -2;
  };
  UnitPtr unlisted, unlistedAimedAt;
  for (int frame = 0; frame < 24; ++frame) {
    if (frame == 8) ships[20].reset();
    if (frame == 12) {
      addShip(D3DXVECTOR3(0, 0, -600), D3DXVECTOR3(0, 0, 4000), 0);
      detectors.emplace_back(new CollDetectorClass(ships.back().get()));
    }
    for (UnitPtr& ship : ships)
      if (ship) {
        D3DXMATRIX world;
        ship->GetWorldMatrix(world);
        const D3DXVECTOR3 step = velocities[ship.get()] * 0.02f;
        world._41 += step.x, world._42 += step.y, world._43 += step.z;
        PlaceUnit(ship.get(), world);
        float radius;
        ship->GetBounds(nullptr, nullptr, &radius);  // the hulls' radius decides on their triangles
      }
    if (frame % 6 == 3) {
      for (size_t i = 2; i < detectors.size(); i += 5) {
        if (!ships[i]) continue;
        // Most aim through a standing ship (the hulls' places come first).
        D3DXVECTOR3 path = velocities[ships[i].get()];
        const size_t aimed = 3 + 8 * ((i / 5 + frame) % 20);
        if (i % 3 && aimed < ships.size() && ships[aimed]) {
          D3DXMATRIX own, theirs;
          ships[i]->GetWorldMatrix(own);
          ships[aimed]->GetWorldMatrix(theirs);
          path = D3DXVECTOR3(theirs._41 - own._41, theirs._42 - own._42 + 3.0f, theirs._43 - own._43);
        }
        if (Vec3Length(path) == 0.0f) path = D3DXVECTOR3(900.0f, -400.0f, 200.0f);
        if (frame == 21 && i == 2 && aimed < ships.size()) unlistedAimedAt = std::move(ships[aimed]);
        const float timeFactor = i % 4 == 1 ? 0.05f : 6.0f;
        if (onCreated) {
          std::vector<TBaseRenderUnit*> room;
          const CreatedShipsLink::List created = gCollisionLinks.createdShips.Read(room);
          detectors[i]->CheckCollisionWithObjects(0, path, timeFactor, *created.ships);
        } else {
          std::vector<TBaseRenderUnit*> created;
          for (const UnitPtr& ship : ships) created.push_back(ship.get());
          detectors[i]->CheckCollisionWithObjects(0, path, timeFactor, created);
        }
        results.push_back({-3 - static_cast<int32_t>(detectors[i]->PreviousHits().size())});
        for (CollDataClass* record : detectors[i]->PreviousHits()) {
          TEngineObject* other = nullptr;
          record->GetOther(other);
          results.push_back({indexOf(other), record->contact, record->normal, record->localContact, record->distance});
        }
      }
    }
    for (size_t i = 0; i < detectors.size(); ++i) {
      if (frame == 16 && i == detectors.size() / 2) {  // a ship set in the others' way
        D3DXMATRIX world;
        ships[4]->GetWorldMatrix(world);
        world._41 = 0.0f, world._42 = 0.0f, world._43 = 150.0f;
        PlaceUnit(ships[4].get(), world);
      }
      if (frame == 18 && i == detectors.size() / 4) unlisted = std::move(ships[0]);
      if (!ships[i]) continue;
      CollDataClass* record = nullptr;
      MotionResult result;
      if (detectors[i]->CheckCollision(record) && record) {
        TEngineObject* other = nullptr;
        record->GetOther(other);
        result = {indexOf(other), record->contact, record->normal, record->localContact, record->distance};
        record->Free();
      }
      results.push_back(result);
    }
  }
  CollisionBroadPhaseSetEnabled(true);
  detectors.clear();
  unlisted.reset();
  unlistedAimedAt.reset();
  ships.clear();
  velocities.clear();
  return results;
}

TEST_F(UnitCollisionTest, ASwarmCollidesBitForBitAsWithTheFullScanOfTheCreatedShips) {
  // Each run cuts its hulls' meshes afresh: the second would read the
  // first's cut from the cache file, whose triangles come in another order.
  std::unique_ptr<CMTreeClass> tree;
  std::map<TBaseRenderUnit*, D3DXVECTOR3> velocities;
  auto addShip = [&](const D3DXVECTOR3& at, const D3DXVECTOR3& velocity, uint32_t kind) {
    TBaseRenderUnit* ship = AddShip(at, velocity, kind);
    ship->SetBox(D3DXVECTOR3(-15, -15, -15), D3DXVECTOR3(15, 15, 15));
    velocities[ship] = velocity;
    return ship;
  };
  auto addHull = [&](const D3DXVECTOR3& at) {
    BSpheresContainerClass* container = nullptr;
    ships_.push_back(MakeShip(tree.get(), container));
    TBaseRenderUnit* hull = ships_.back().get();
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 6, 6, 6);
    world._41 = at.x, world._42 = at.y, world._43 = at.z;
    PlaceUnit(hull, world);
    bodies_[hull] = {D3DXVECTOR3(0, 0, 0.5f), 0};
    velocities[hull] = D3DXVECTOR3(0, 0, 0.5f);
    return hull;
  };
  tree.reset(MakeShipTree(folder_ + "/full.cm"));
  const std::vector<MotionResult> full = FlySwarm(ships_, velocities, addHull, addShip, false);
  bodies_.clear();
  gDestroyManager->Process();
  tree.reset(MakeShipTree(folder_ + "/near.cm"));
  const std::vector<MotionResult> near = FlySwarm(ships_, velocities, addHull, addShip, true);
  bodies_.clear();
  gDestroyManager->Process();
  // The list lent in place: the broad phase knows it unchanged by its stamp,
  // and the shots read it through their link too.
  LendCreatedShips();
  tree.reset(MakeShipTree(folder_ + "/lent.cm"));
  const std::vector<MotionResult> lent = FlySwarm(ships_, velocities, addHull, addShip, true, true);
  ASSERT_EQ(full.size(), near.size());
  ASSERT_EQ(full.size(), lent.size());
  int tests = 0, hits = 0, hullHits = 0, recordings = 0, recorded = 0, recordsLeft = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    ASSERT_EQ(std::memcmp(&full[i], &near[i], sizeof(MotionResult)), 0)
        << "result " << i << ": hit " << full[i].other << " against " << near[i].other;
    ASSERT_EQ(std::memcmp(&full[i], &lent[i], sizeof(MotionResult)), 0)
        << "result " << i << ": hit " << full[i].other << " against " << lent[i].other << " lent in place";
    if (recordsLeft > 0) {
      --recordsLeft;
    } else if (full[i].other <= -3) {
      ++recordings;
      recordsLeft = -3 - full[i].other;
      recorded += recordsLeft;
    } else {
      ++tests;
      hits += full[i].other >= 0;
      hullHits += full[i].other >= 0 && full[i].other < 3;
    }
  }
  // The scene is one of many hits, on the hulls too, and many misses; many
  // paths recorded standing ships.
  EXPECT_GT(hits, 100);
  EXPECT_GT(hullHits, 10);
  EXPECT_GT(tests - hits, 1000);
  EXPECT_GT(recordings, 100);
  EXPECT_GT(recorded, 20);
}

}  // namespace

namespace {

TEST_F(UnitCollisionTest, CollisionInformatorNamesTheOtherUnitUntilItIsGone) {
  vesk_test::ErrorCapture capture;
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));
  AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 1, 0));
  DetectorPtr detector(new CollDetectorClass(mover));
  CollDataClass* record = nullptr;
  ASSERT_TRUE(detector->CheckCollision(record));
  IBRUCollisionInfo* info = record->GetCollisionInfo(mover);
  D3DVECTOR point, vector;
  info->GetCollisionPoint(point);
  info->GetCollisionVector(vector);
  EXPECT_FLOAT_EQ(point.x, record->contact.x);
  EXPECT_FLOAT_EQ(vector.x, record->normal.x);
  TBaseRenderUnit* other = nullptr;
  ASSERT_TRUE(info->GetOtherBRU(other));
  EXPECT_EQ(other, ships_[1].get());
  record->Free();

  ships_[1].reset();  // the other ship is gone: the informator says so and keeps its point
  EXPECT_FALSE(info->GetOtherBRU(other));
  info->GetCollisionPoint(point);
  EXPECT_GT(point.x, 0.0f);
  // The informator is released with its carrier, at the test's end.

  EXPECT_THROW(new CollisionInformatorClass(nullptr, nullptr), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CollisionInformatorClass.Init: bru2 = nil");
  gDestroyManager->Process();
}

TEST_F(UnitCollisionTest, ARecordKeptPastTheEndOfTheUnitItHitStillGivesItsInformation) {
  vesk_test::ErrorCapture capture;
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));
  AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 1, 0));
  DetectorPtr detector(new CollDetectorClass(mover));
  CollDataClass* record = nullptr;
  ASSERT_TRUE(detector->CheckCollision(record));
  const D3DXVECTOR3 contact = record->contact, normal = record->normal;

  ships_[1].reset();  // the ship that was hit ends before anyone asks
  TEngineObject* other = nullptr;
  EXPECT_FALSE(record->GetOther(other));
  IBRUCollisionInfo* info = record->GetCollisionInfo(mover);
  record->Free();
  TBaseRenderUnit* otherUnit = nullptr;
  EXPECT_FALSE(info->GetOtherBRU(otherUnit));
  D3DVECTOR point, vector;
  info->GetCollisionPoint(point);
  info->GetCollisionVector(vector);
  EXPECT_FLOAT_EQ(point.x, contact.x);
  EXPECT_FLOAT_EQ(vector.x, normal.x);
  EXPECT_TRUE(capture.Messages().empty());
  gDestroyManager->Process();
}

// Hands out units of a one-slot pool as the effect pools do.
struct UnitPool : TEngineObject, IManagedObjectInitiator {
  UnitPool() : pool(new ObjManagerClass(1, 1, "test units", this)) {}
  void InitObject(ManagedObjectClass*) override {}
  void Free() override {
    pool->Free();
    TEngineObject::Free();
  }
  ObjManagerClass* pool;
};

TEST_F(UnitCollisionTest, AUnitAPoolGivesOutAgainIsNotIgnoredForItsEarlierUse) {
  TBaseRenderUnit* mover = AddShip(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0));
  TBaseRenderUnit* pooled = AddShip(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(0, 1, 0));
  collide_test::FreePtr<UnitPool> pool(new UnitPool());
  pooled->SetManagedObject(pool->pool->GetObject());
  DetectorPtr detector(new CollDetectorClass(mover));
  detector->AddIgnoredUnits(pooled);  // fired by the mover, say
  CollDataClass* record = nullptr;
  ASSERT_FALSE(detector->CheckCollision(record));
  DynamicPositionClass* position = DynamicPositionClass::Init(nullptr, pooled);

  // The clean-up hands it back to its pool, which gives it out again.
  pooled->DiscardBRU();
  gDestroyManager->Process();
  pooled->Setup(nullptr);
  pooled->_Set(BRU_OPAQUE);
  pooled->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
  pooled->CreateBSpheresContainer();
  PlaceUnit(pooled, Translation(60, 0, 0));

  ASSERT_TRUE(detector->CheckCollision(record));
  TEngineObject* other = nullptr;
  ASSERT_TRUE(record->GetOther(other));
  EXPECT_EQ(other, pooled);
  record->Free();
  // What followed its earlier use sees that use ended.
  TBaseRenderUnit* followed = nullptr;
  EXPECT_FALSE(position->GetTargetBRU(followed));
  position->Free();
}

}  // namespace

namespace {

// Records the render list and the light requests of the debug drawing.
class DebugRootLink : public IRenderRootLink {
 public:
  std::vector<std::string> calls;
  bool HasEnvironment() override { return true; }
  void QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) override {
    calls.push_back(unit->GetName() + " " + std::to_string(kind));
  }
  IEngineObject* GetViewportCamera(int32_t) override { return nullptr; }
  const D3DVIEWPORT9* GetViewportRect(int32_t) override { return nullptr; }
  void AddUnitLights(TBaseRenderUnit*, uint64_t mask) override { calls.push_back("lights " + std::to_string(mask)); }
  void RemoveLights(uint16_t mask) override { calls.push_back("remove " + std::to_string(mask)); }
  bool GetSunAmbient(D3DCOLOR&) override { return false; }
};

// Sphere trees made while the debug view is on.
class BSphereDebugTest : public BSphereTest {
 protected:
  void SetUp() override {
    BSphereTest::SetUp();
    gDrawBSpheresOnly = true;
    SetRenderRootLink(&link_);
    ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);  // debug spheres are drawn in the frame's scene
  }
  void TearDown() override {
    gD3DDevice->EndScene();
    SetRenderRootLink(nullptr);
    gDrawBSpheresOnly = false;
    gBSphereEffectSpawner = nullptr;
    BSphereTest::TearDown();
  }

  static D3DMATERIAL9 DebugMaterial(BSphereClass* sphere) {
    D3DMATERIAL9 material{};
    sphere->GetDebugRO()->GetMaterial(0)->GetD3DMaterial(material);
    return material;
  }
  static std::vector<D3DXVECTOR3> DebugVertices(BSphereClass* sphere) {
    TRenderObject* renderObject = sphere->GetDebugRO();
    std::vector<D3DXVECTOR3> vertices(2 * renderObject->vertexCount);  // position, normal
    void* data = nullptr;
    EXPECT_EQ(S_OK, renderObject->LockVertices(data, 0, renderObject->vertexCount, 0));
    std::memcpy(vertices.data(), data, vertices.size() * sizeof(D3DXVECTOR3));
    renderObject->UnlockVertices();
    return vertices;
  }

  DebugRootLink link_;
};

TEST_F(BSphereDebugTest, TheUnitsMeshShowsWhiteAndEachSpheresMeshInARandomRed) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  ASSERT_TRUE(container->ShowsLowpoly());
  EXPECT_EQ(container->GetDebugRO(), nullptr);  // its spheres hold the triangles
  const std::vector<BSphereClass*> children = collide_test::ChildSpheresOf<BSphereClass>(container);
  for (BSphereClass* child : children) {
    ASSERT_NE(child->GetDebugRO(), nullptr);
    EXPECT_TRUE(child->_Is(BRU_OPAQUE));
    IMeshGeometry* mesh = nullptr;
    ASSERT_TRUE(child->GetMeshGeometry(mesh));
    EXPECT_EQ(child->GetDebugRO()->vertexCount, static_cast<uint32_t>(mesh->GetVertexCount()));
    const D3DMATERIAL9 material = DebugMaterial(child);
    EXPECT_EQ(material.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(material.Specular.r, 128.0f / 255.0f);
  }
  // With the debug view on, the container hands the drawing request to its
  // spheres, which are queued for the opaque pass.
  container->RenderInList(0, RENDER_PASS_OPAQUE);
  EXPECT_EQ(link_.calls, (std::vector<std::string>{children[0]->GetName() + " 1", children[0]->GetName() + " 2",
                                                   children[1]->GetName() + " 1", children[1]->GetName() + " 2"}));

  // A model without spheres: the container holds the whole mesh, in white.
  tree->spheres.clear();
  tree->fileName = folder_ + "/plain.cm";
  UnitPtr plain = MakeShip(tree.get(), container);
  ASSERT_NE(container->GetDebugRO(), nullptr);
  EXPECT_TRUE(container->_Is(BRU_OPAQUE));
  EXPECT_EQ(DebugMaterial(container).Diffuse.b, 1.0f);

  // With the debug view off nothing is built.
  gDrawBSpheresOnly = false;
  tree->fileName = folder_ + "/off.cm";
  UnitPtr off = MakeShip(tree.get(), container);
  EXPECT_EQ(container->GetDebugRO(), nullptr);
  EXPECT_FALSE(container->_Is(BRU_OPAQUE));
}

TEST_F(BSphereDebugTest, DrawingCopiesTheMeshWhereItsUnitStandsUntilItsVertexCountChanges) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  BSphereClass* bow = collide_test::ChildSpheresOf<BSphereClass>(container)[0];
  IMeshGeometry* mesh = nullptr;
  ASSERT_TRUE(bow->GetMeshGeometry(mesh));
  const D3DXMATRIX elsewhere = Translation(7, 7, 7);
  gD3DDevice->SetTransform(D3DTS_WORLD, &elsewhere);

  PlaceUnit(ship.get(), Translation(100, 0, 0));
  gRenderFrameCounter->NextFrame();
  ClearCalls();
  bow->Render();
  D3DXVECTOR3 *positions, *normals;
  uint32_t* indices;
  int32_t indexCount;
  mesh->GetWorldArrays(positions, normals, indices, indexCount);
  const std::vector<D3DXVECTOR3> drawn = DebugVertices(bow);
  for (int32_t i = 0; i < mesh->GetVertexCount(); ++i) {
    EXPECT_EQ(drawn[2 * i], positions[i]) << i;
    EXPECT_EQ(drawn[2 * i + 1], normals[i]) << i;
  }
  EXPECT_NEAR(std::fabs(drawn[0].x - 100), 40.0f, 1e-3f);  // a hull corner, moved with the ship
  D3DMATRIX world;
  gD3DDevice->GetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(0, std::memcmp(&world, &IdentityMatrix, sizeof(world)));  // the vertices are already placed
  EXPECT_EQ(link_.calls, (std::vector<std::string>{"lights 2", "remove 2"}));
  const std::vector<std::string> draws = CallsStartingWith({"DrawIndexedPrimitive"});
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NE(draws[0].find("," + std::to_string(indexCount / 3) + ")"), std::string::npos) << draws[0];

  // The render object keeps its vertices once the mesh has another count.
  std::vector<D3DXVECTOR3> fewer(mesh->GetVertexCount() - 1, D3DXVECTOR3(0, 0, 0));
  mesh->SetVertexData(fewer, fewer, fewer, fewer, static_cast<int32_t>(fewer.size()));
  PlaceUnit(ship.get(), Translation(-300, 0, 0));
  gRenderFrameCounter->NextFrame();
  bow->Render();
  EXPECT_EQ(DebugVertices(bow), drawn);
}

TEST_F(BSphereDebugTest, CopiesBuildTheirOwnDebugRenderObjects) {
  std::unique_ptr<CMTreeClass> tree(MakeShipTree(folder_ + "/ship.cm"));
  BSpheresContainerClass* container = nullptr;
  UnitPtr ship = MakeShip(tree.get(), container);
  UnitPtr copy(container->CreateCopy(container->ClassType(), nullptr));
  const std::vector<BSphereClass*> sources = collide_test::ChildSpheresOf<BSphereClass>(container);
  const std::vector<BSphereClass*> copies =
      collide_test::ChildSpheresOf<BSphereClass>(dynamic_cast<BSphereClass*>(copy.get()));
  ASSERT_EQ(copies.size(), sources.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    ASSERT_NE(copies[i]->GetDebugRO(), nullptr);
    EXPECT_NE(copies[i]->GetDebugRO(), sources[i]->GetDebugRO());
    EXPECT_EQ(DebugMaterial(copies[i]).Diffuse.r, 1.0f);
    EXPECT_TRUE(copies[i]->ShowsLowpoly());
  }
}

TEST_F(BSphereDebugTest, ShowDebugSpawnsTheTestSphereEffectWhereTheEffectsAreInstalled) {
  UnitPtr root = MakeUnit();
  root->CreateBSpheresContainer();
  auto* container = dynamic_cast<BSpheresContainerClass*>(root->GetBSpheresContainer());
  container->AddSphere(D3DXVECTOR3(0, 0, 0), 5, true);  // no effects: nothing spawned
  EXPECT_EQ(container->ChildCount(), 1);

  struct Spawn {
    TBaseRenderUnit* unit;
    std::string name;
    float size;
    uint32_t colour;
    float opacity;
  };
  std::vector<Spawn> spawns;
  gBSphereEffectSpawner = [&spawns](TBaseRenderUnit* unit, const std::string& name, float size, uint32_t colour,
                                    float opacity) -> TBaseRenderUnit* {
    spawns.push_back({unit, name, size, colour, opacity});
    return nullptr;
  };
  BSphereClass* sphere = container->AddSphere(D3DXVECTOR3(1, 0, 0), 5, true);
  container->AddSphere(D3DXVECTOR3(2, 0, 0), 6, false);
  container->SetRadius(7);
  container->ClearMeshGeometry();
  container->BuildFromTree(nullptr, nullptr, true);
  ASSERT_EQ(spawns.size(), 2u);
  const Spawn expected[] = {{sphere, "fx_testsphere", 5, 0xFFFFFF, 1.0f},
                            {container, "fx_testsphere", 7, 0x00FF00, 1.0f}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(spawns[i].unit, expected[i].unit) << i;
    EXPECT_EQ(spawns[i].name, expected[i].name) << i;
    EXPECT_EQ(spawns[i].size, expected[i].size) << i;
    EXPECT_EQ(spawns[i].colour, expected[i].colour) << i;  // white with a collision mesh, green without
    EXPECT_EQ(spawns[i].opacity, expected[i].opacity) << i;
  }
}

}  // namespace
