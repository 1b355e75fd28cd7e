/*
 * Checks how wings and mesh units are loaded from model files and how a wing joins a ship.
 * Attaching passes the jets and lamps of the wing's nozzles controller on to the ship's
 * controller, and detaching takes them out again; both controllers hold the same records, so a
 * change made through one shows in the other. The fixture builds a small ship model on disk, with
 * a hull that has no nozzles and two wings that have the same ones. Reports are either read from
 * the error capture or caught as exceptions and compared as text.
 */
#include "models/CM_Wing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/ClassManager.h"
#include "models/CM_Lamps.h"
#include "models/CM_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "tests/models/ShipWorld.h"
#include "tests/models/UnitFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using ship_test::ShipWorld;
using ship_test::UnitPtr;

// Ships and wings of the test's fighter model: each wing entry has one
// nozzle with a jet at "nozzle01" and a lamp-only nozzle at "nozzle02".
class Wings : public ::testing::Test {
 protected:
  // errors_ is declared before world_, so its logs folder already exists when world_ is
  // constructed with it. Changing the order of the two members would break this.
  Wings() : world_(vesk_test::SourceDir(), errors_.LogsFolder()) {
    platform::SetHeadless(true);
    lampSprite_ = TBaseRenderUnit::Create(nullptr);
    lampSprite_->SetName(kLampSpriteTemplate);
    gFXTemplates.push_back(lampSprite_);
    world_.AddShipMesh("hull");
    // Two nozzles, of which the first alone names an effect: a wing built from this entry has one
    // jet but two lamps. Both wings share the text, so their records differ in identity and not in
    // content.
    const std::string nozzles =
        "nozzles = {"
        " {helper_name = 'nozzle01', fx_name = 'jet_blue', size = 4, texture = '', color = '', percents = 0},"
        " {helper_name = 'nozzle02', fx_name = '', size = 3, texture = '', color = '', percents = 0}}";
    world_.AddShipMesh("wing_left", nozzles);
    world_.AddShipMesh("wing_right", nozzles);
  }
  ~Wings() override {
    lampSprite_->DiscardBRU();
    lampSprite_->Free();
  }

  // Nothing owns the returned wing yet. The caller either wraps it in a UnitPtr or attaches it to
  // a ship.
  static WingClass* MakeWing(const std::string& meshId) {
    auto* wing = TBaseRenderUnit::Create<WingClass>(nullptr);
    wing->LoadFromFile(meshId, meshId + "_unit", "ignored");
    return wing;
  }
  // Gives nullptr when the unit has no controller or one of another type, so callers test the
  // result before using it.
  static NozzlesController* ControllerOf(TBaseRenderUnit* unit) {
    return dynamic_cast<NozzlesController*>(CM_NozzlesControllerOf(unit));
  }
  // Compares the shared pointers, so it finds this very record and not another one with equal
  // fields.
  static bool Holds(const TBRUFXList& list, const std::shared_ptr<TBRUFXStruct>& record) {
    return std::find(list.begin(), list.end(), record) != list.end();
  }
  static bool Holds(const TNozzleLampList& list, TBaseRenderUnit* lamp) {
    return std::find(list.begin(), list.end(), lamp) != list.end();
  }
  // Returns the text of the fatal report the call raised, or "" when it ran to its end.
  static std::string FatalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }

  vesk_test::ErrorCapture errors_;
  ShipWorld world_;
  TBaseRenderUnit* lampSprite_ = nullptr;
};

TEST_F(Wings, AWingIsAShipPartBuiltFromItsOwnEntryAndRegisteredByName) {
  UnitPtr<WingClass> wing(MakeWing("wing_left"));
  EXPECT_EQ(wing->GetMeshId(), "wing_left");
  EXPECT_EQ(wing->Name(), "wing_left_unit");
  // The mask holds the three expected bits, so the comparison fails if one of them is missing but
  // ignores any other flag the wing has.
  EXPECT_EQ(wing->Flags() & (BRU_OPAQUE | BRU_CANNON | BRU_SHIPPART), BRU_OPAQUE | BRU_CANNON | BRU_SHIPPART);
  EXPECT_TRUE(wing->_Is2(BRU2_SPHERESFOLLOW) && wing->_Is2(BRU2_SUNAMBIENT));
  EXPECT_FALSE(wing->ROList()->empty());  // the single "base" object
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(wing->GetHelper("nozzle01", helper));
  IGameInterface* game = nullptr;
  wing->GetGameInterface(game);
  std::string file;
  game->GetFileName(file);
  EXPECT_EQ(file, world_.Folder() + "/ship.cm");
  EXPECT_EQ(wing->GetNozzlesDriver(), nullptr);  // no controller before the first query
  EXPECT_TRUE(gClassManager->IsRegistered("WingClass"));
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(Wings, AttachingHandsTheWingsJetsAndLampsToTheShipAndDetachingTakesThemBack) {
  UnitPtr<ShipClass> ship(world_.Build("hull"));
  NozzlesController* shipNozzles = ControllerOf(ship.get());
  ASSERT_NE(shipNozzles, nullptr);
  // The hull entry has no nozzles, so whatever the ship's controller holds later came from a wing.
  ASSERT_TRUE(shipNozzles->GetJets().empty());
  WingClass* left = MakeWing("wing_left");
  ship->Attach(left);
  NozzlesController* leftNozzles = ControllerOf(left);
  ASSERT_EQ(leftNozzles->GetJets().size(), 1u);
  ASSERT_EQ(leftNozzles->GetLamps().size(), 2u);
  // The index is the helper name "nozzle01" followed by "1".
  EXPECT_EQ(leftNozzles->GetJets()[0]->fxIndex, "nozzle011");
  // The lists hold shared pointers, so equality means that ship and wing refer to the same
  // records.
  EXPECT_EQ(shipNozzles->GetJets(), leftNozzles->GetJets());
  EXPECT_EQ(shipNozzles->GetLamps(), leftNozzles->GetLamps());
  // The ship switches the wing's jet by its index.
  shipNozzles->SetJetActive("NOZZLE011", false);
  EXPECT_FALSE(leftNozzles->GetJets()[0]->active);

  // Both lists are copied before the detach, because the wing's controller is gone afterwards. The
  // copies keep the jet records alive; the lamps are plain pointers and are read before Process
  // runs at the end.
  const TBRUFXList leftJets = leftNozzles->GetJets();
  const TNozzleLampList leftLamps = leftNozzles->GetLamps();
  left->Detach();
  EXPECT_TRUE(shipNozzles->GetJets().empty());
  EXPECT_TRUE(shipNozzles->GetLamps().empty());
  for (TBaseRenderUnit* lamp : leftLamps) EXPECT_TRUE(lamp->_Is(BRU_DISCARDED));
  EXPECT_EQ(left->GetNozzlesDriver(), nullptr);  // its own controller went

  // The second wing has the same nozzle names as the first, so comparing names could not tell old
  // records from new ones. The checks below compare pointers instead.
  WingClass* right = MakeWing("wing_right");
  ship->Attach(right);
  NozzlesController* rightNozzles = ControllerOf(right);
  EXPECT_EQ(shipNozzles->GetJets(), rightNozzles->GetJets());
  EXPECT_EQ(shipNozzles->GetLamps().size(), 2u);
  for (const auto& record : leftJets) EXPECT_FALSE(Holds(shipNozzles->GetJets(), record));
  for (TBaseRenderUnit* lamp : leftLamps) EXPECT_FALSE(Holds(shipNozzles->GetLamps(), lamp));
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();

  // The detached wing goes on its own; the attached one with its ship.
  left->MarkDiscarded();
  // Release is called only if DiscardBRU returned true; Process then works off what waits for
  // destruction.
  if (left->DiscardBRU()) left->Release();
  gDestroyManager->Process();
}

TEST_F(Wings, AWingAnswersItsShipsPhysicalUnit) {
  UnitPtr<ShipClass> ship(world_.Build("hull"));
  // physics is declared after ship and is therefore destroyed first. The ship must drop its
  // pointer to it before the test ends, which the last line does.
  collide_test::StatelessPhysics physics;
  ship->SetBPU(&physics);
  WingClass* wing = MakeWing("wing_left");
  IRenderUnitPhysics* bpu = nullptr;
  EXPECT_FALSE(wing->GetBPU(bpu));  // not mounted
  ship->Attach(wing);
  EXPECT_TRUE(wing->GetBPU(bpu));
  EXPECT_EQ(bpu, &physics);
  ship->SetBPU(nullptr);
}

TEST_F(Wings, AParentShipWithoutNozzlesIsReported) {
  UnitPtr<TBaseRenderUnit> ship(TBaseRenderUnit::Create(nullptr));
  ship->SetName("plain");
  // This flag makes the wing take a plain unit for its ship. The unit has no nozzles controller,
  // so the attach is reported.
  ship->_Set(BRU_PHYSICAL);
  WingClass* wing = MakeWing("wing_left");
  EXPECT_EQ(FatalOf([&] { ship->Attach(wing); }), "WingClass.OnAttach: " + wing->GetDebugName());
  // With the flag cleared the parent is no ship, so the next wing attaches without a report.
  // Setting it again just before the detach brings out the other message.
  ship->_Clear(BRU_PHYSICAL);
  WingClass* other = MakeWing("wing_right");
  ship->Attach(other);
  ship->_Set(BRU_PHYSICAL);
  EXPECT_EQ(FatalOf([&] { other->Detach(); }), "WingClass.OnDetach: " + other->GetDebugName());
  ship->_Clear(BRU_PHYSICAL);  // so that the clean-up finds no ship either
}

TEST_F(Wings, MeshUnitsTakeModelObjectsByName) {
  UnitPtr<MeshClass> mesh(TBaseRenderUnit::Create<MeshClass>(nullptr));
  const std::string file = world_.Folder() + "/laser.cm";
  EXPECT_TRUE(mesh->LoadFromCM(file, "gun", "gun01"));
  EXPECT_EQ(mesh->Name(), "gun");
  EXPECT_EQ(mesh->GetStrID(), "gun01");
  TBaseRenderUnit* helper = nullptr;
  EXPECT_TRUE(mesh->GetHelper("weapon", helper));
  EXPECT_TRUE(mesh->_Is(BRU_OPAQUE));
  EXPECT_TRUE(mesh->_Is2(BRU2_SPHERESFOLLOW));

  // The list has exactly one object after this call, which the checks below take from its front.
  EXPECT_TRUE(mesh->AddROFromCM(file, "CANNON"));
  ASSERT_EQ(mesh->ROList()->size(), 1u);
  TRenderObject* ro = mesh->ROList()->front();
  // An object added this way stands at the mesh's base matrix, so its local matrix must equal it.
  D3DMATRIX rest;
  mesh->GetBaseMatrix(rest);
  EXPECT_EQ(D3DXMATRIX(rest), ro->localMatrix);
  IRenderStatesInterface* states = nullptr;
  ro->GetRenderStates(states);
  auto* manager = dynamic_cast<RenderStateManagerClass*>(states);
  ASSERT_NE(manager, nullptr);
  // D3DRS_SPECULARMATERIALSOURCE (146): the material's before drawing, the second vertex colour after.
  auto valueOf = [](const std::vector<TRSType>* list) {
    // 99 stands for "no such entry". D3DMCS_MATERIAL is 0, so a start value of 0 would let a
    // missing entry pass. If the state is listed twice, the last value counts, as it would on the
    // device.
    DWORD value = 99;
    if (list)
      for (const TRSType& entry : *list)
        if (entry.state == D3DRS_SPECULARMATERIALSOURCE) value = entry.value;
    return value;
  };
  EXPECT_EQ(valueOf(manager->SetList()), static_cast<DWORD>(D3DMCS_MATERIAL));
  EXPECT_EQ(valueOf(manager->RestoreList()), static_cast<DWORD>(D3DMCS_COLOR2));
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();

  // A name the model lacks is reported with file and name, and the list keeps the object it had.
  EXPECT_EQ(FatalOf([&] { mesh->AddROFromCM(file, "barrel"); }),
            "MeshClass.AddROFromCM: ro not found. " + file + ", barrel");
  EXPECT_EQ(mesh->ROList()->size(), 1u);
}

}  // namespace
