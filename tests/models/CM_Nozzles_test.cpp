/*
 * Drives a NozzlesController on a unit named "ship" and checks the jets and lamps it makes,
 * scales, hides and gives up. A test writes a mesh entry as a Lua table, has the controller
 * initialised from it, then reads the controller's jet records and lamp list. The jets come from a
 * test service and the lamp sprites from a test template; both note what they were asked, so the
 * expected numbers can be traced back to the entry and to the Update arguments. The service and
 * the template sit in globals, so set-up installs them before the first Init and tear-down takes
 * them out again.
 */
#include "models/CM_Nozzles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/ge_ini.h"
#include "core/ge_param.h"
#include "models/CM_Helpers.h"
#include "models/CM_Lamps.h"
#include "models/CM_LuaAdapter.h"
#include "platform/PL_System.h"
#include "render/RE_FXTemplates.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/models/UnitFixtures.h"
#include "tests/support/GlobalsGuard.h"

namespace {

using collide_test::MakeUnit;
using collide_test::UnitPtr;

// A jet effect as the effects will make it: it carries the nozzle-jet bit
// from its set-up and records what the driver asks of it.
class TestJet : public TBaseRenderUnit, public IFXJet {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TestJet>; }
  void Setup(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Setup(parent);
    // Update passes over a jet without this bit, which the test of the stray jet uses by clearing
    // it.
    _Set(FXJET_NOZZLEJET);
  }
  // A fixed thickness: the lamp of a nozzle with a jet is expected at 4 x 1.5 = 6.
  float GetThickness() override { return 4.0f; }
  void ScaleLifeTime(float factor) override { lifeFactor = factor; }
  void ScaleSpawnTimeDelta(float factor) override { spawnFactor = factor; }

  std::string templateName;
  TBaseRenderUnit* follows = nullptr;
  // Both factors start at 0, a value no test passes to Update, so 0 after an Update means the jet
  // was passed over.
  float lifeFactor = 0.0f;
  float spawnFactor = 0.0f;
};

// Spawns test jets; the template "smoke" makes a plain unit, as a template
// of another effect class would.
class TestJetService : public INozzleJetService {
 public:
  TBaseRenderUnit* SpawnJet(const std::string& fxName, TBaseRenderUnit* parent, TBaseRenderUnit* jetBRU) override {
    if (fxName == "smoke") {
      // This unit is no IFXJet, so the controller's type check has something to reject; it hangs
      // under the parent like a real jet.
      TBaseRenderUnit* unit = TBaseRenderUnit::Create(parent);
      parent->AddChild(unit);
      return unit;
    }
    auto* jet = TBaseRenderUnit::Create<TestJet>(parent);
    parent->AddChild(jet);
    jet->templateName = fxName;
    // Keeps the unit the jet was told to follow, which the tests compare with the ship's helper.
    jet->follows = jetBRU;
    return jet;
  }
};

// The lamp sprite template "fx_simple_lamp": records the size it is given.
class TestSprite : public TBaseRenderUnit, public ILampSprite {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<TestSprite>; }
  void SetLifeTime(float) override {}
  void SetSize(float value) override { size = value; }
  void SetColor(D3DCOLOR value) override { colour = value; }
  void SetTexture(IZkTexture*) override {}
  float size = 0.0f;
  D3DCOLOR colour = 0;
};

// A ship "ship" with the helpers "nozzle01" and "nozzle02", mesh entries
// from the scripts' mesh table, the test jets and the lamp sprite template.
class NozzlesTest : public GameTree {
 protected:
  // The guard is handed both globals before SetUp adds the sprite template to gFXTemplates.
  NozzlesTest() : restore_(gRenderUnitMakers, gFXTemplates) {}

  void SetUp() override {
    GameTree::SetUp();
    platform::SetHeadless(true);
    CM_InstallHelpers();
    CM_InstallLuaAdapter();
    Run(vesk_test::kScriptLengthFunction);
    // The tests assign their entries as fields of mesh, so the table has to exist before the first
    // of them runs.
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/mesh.lua");
    // The service is a member of the fixture and is handed over by address, so TearDown withdraws
    // it before the fixture dies.
    RE_SetNozzleJetService(&jets_);
    // Made without a parent, so no unit tree frees it: TearDown does so by hand, once gFXTemplates
    // no longer lists it.
    spriteTemplate_ = TBaseRenderUnit::Create<TestSprite>(nullptr);
    spriteTemplate_->SetName(kLampSpriteTemplate);
    gFXTemplates.push_back(spriteTemplate_);
    ship_ = MakeUnit();
    ship_->SetName("ship");
    // The two helpers differ only in the sign of y; the entries name them, once with a capital
    // letter.
    ship_->AddHelper("nozzle01", D3DXVECTOR3(-5, 1, 0));
    ship_->AddHelper("nozzle02", D3DXVECTOR3(-5, -1, 0));
  }
  void TearDown() override {
    RE_SetNozzleJetService(nullptr);
    // The controller goes before its ship, because the end of the ship's unit releases it too; the
    // check keeps it from being freed twice.
    if (controller_ && !controller_->IsReleased()) controller_->Free();
    ship_.reset();
    gFXTemplates.clear();
    spriteTemplate_->Free();
    GameTree::TearDown();
  }

  // A controller of the ship initialised from mesh[id].
  NozzlesController* Init(const std::string& id) {
    // Stored before Init runs, so that TearDown still frees the controller when Init ends in a
    // fatal report.
    controller_ = new NozzlesController(ship_.get());
    controller_->Init(FindGameMesh(id), nullptr);
    return controller_;
  }
  // Gives null for a record without a jet and for a unit of another class, so a test that expects
  // a jet may dereference the result but others must not.
  static TestJet* Jet(const std::shared_ptr<TBRUFXStruct>& record) { return dynamic_cast<TestJet*>(record->jet); }
  static TLampClass* Lamp(TBaseRenderUnit* unit) { return dynamic_cast<TLampClass*>(unit); }
  static float SpriteSize(TBaseRenderUnit* lamp) {
    auto* sprite = dynamic_cast<TestSprite*>(Lamp(lamp)->GetSprite());
    // No entry asks for a size of -1, so a lamp without a test sprite cannot pass a size check.
    return sprite ? sprite->size : -1.0f;
  }
  void SetPoorFX(int32_t value) { static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("poorfx"))->setValue(value); }
  // Returns the text of the fatal report, or an empty string when the call ends normally, so
  // comparing with a message also proves that the report came.
  std::string FatalOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }

  // Declared before the other members and therefore destroyed after them.
  vesk_test::RestoreGlobals<RenderUnitMakers, std::vector<TBaseRenderUnit*>> restore_;
  TestJetService jets_;
  TBaseRenderUnit* spriteTemplate_ = nullptr;
  UnitPtr ship_;
  // Stays null, or is set back to null, in tests whose controllers end by other means, so that
  // TearDown leaves those alone.
  NozzlesController* controller_ = nullptr;
};

// Covers three lamp cases: a half-transparent colour that flickers, no colour, and an opaque
// colour with percents 0. The third nozzle writes its helper with a capital N although the ship's
// helper is "nozzle02", so the helper lookup has to ignore case.
constexpr const char* kTwoOnOneHelper =
    "mesh.twin = {path = 'p', name = 'twin', nozzles = {"
    " {helper_name = 'nozzle01', fx_name = 'jet_blue', size = 6, texture = 'flare', color = '80FF4000',"
    "  percents = 20, frequency = 3},"
    " {helper_name = 'nozzle01', fx_name = 'jet_blue', size = 6, texture = 'flare', color = '', percents = 0,"
    "  frequency = 0},"
    " {helper_name = 'Nozzle02', fx_name = 'jet_red', size = 7, texture = 'flare', color = 'FF00FF00',"
    "  percents = 0, frequency = 1}}}";

// A jet's index is the helper name as the entry spells it, followed by the nozzle's position
// counted from 1: the second nozzle on "nozzle01" gives "nozzle012", the third on "Nozzle02" gives
// "Nozzle023". The position keeps two jets on one helper apart.
TEST_F(NozzlesTest, JetsAreKeyedByHelperAndPositionSpawnedAtTheirHelperAndSwitchedInAnyCase) {
  Run(kTwoOnOneHelper);
  NozzlesController* controller = Init("twin");
  const TBRUFXList& jets = controller->GetJets();
  ASSERT_EQ(jets.size(), 3u);
  const struct {
    const char* index;
    const char* helper;
    const char* fx;
  } expected[] = {{"nozzle011", "nozzle01", "jet_blue"},
                  {"nozzle012", "nozzle01", "jet_blue"},
                  {"Nozzle023", "Nozzle02", "jet_red"}};
  for (size_t i = 0; i < jets.size(); ++i) {
    SCOPED_TRACE(expected[i].index);
    EXPECT_EQ(jets[i]->fxIndex, expected[i].index);
    EXPECT_EQ(jets[i]->helperName, expected[i].helper);
    EXPECT_EQ(jets[i]->fxName, expected[i].fx);
    EXPECT_TRUE(jets[i]->active);
    TestJet* jet = Jet(jets[i]);
    ASSERT_NE(jet, nullptr);
    EXPECT_EQ(jet->templateName, expected[i].fx);
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(ship_->GetHelper(expected[i].helper, helper));
    EXPECT_EQ(jet->follows, helper);
    EXPECT_EQ(jet->Parent(), ship_.get());  // the ship's root: it stands alone here
    EXPECT_EQ(jet->Name(), "ship_" + ObjToHex(ship_.get()) + ".fxjet_" + ObjToHex(jet));
    EXPECT_TRUE(jet->_Is(FXJET_EMIT));
    EXPECT_TRUE(ship_->IsSubscriber(jet) && jet->IsSubscriber(ship_.get()));
  }

  // Jets 0 and 1 share a helper, so switching one must leave the other emitting; the upper-case
  // index shows that the match ignores case.
  controller->SetJetActive("NOZZLE012", false);
  EXPECT_FALSE(jets[1]->active);
  EXPECT_FALSE(Jet(jets[1])->_Is(FXJET_EMIT));
  EXPECT_TRUE(Jet(jets[0])->_Is(FXJET_EMIT));
  controller->SetJetActive("nozzle012", true);
  EXPECT_TRUE(Jet(jets[1])->_Is(FXJET_EMIT));

  // A bare helper name lacks the position and matches no index, which is a fatal report and not a
  // silent miss.
  EXPECT_EQ(FatalOf([&] { controller->SetJetActive("nozzle01", true); }),
            "Undefined request (bruFX name=\"ship\", FXIndex=\"nozzle01\")");
}

TEST_F(NozzlesTest, EachNozzleLampTakesItsColourOrStaysWhite) {
  Run(kTwoOnOneHelper);
  NozzlesController* controller = Init("twin");
  const TNozzleLampList& lamps = controller->GetLamps();
  ASSERT_EQ(lamps.size(), 3u);
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(ship_->GetHelper("nozzle01", helper));

  // A coloured lamp: named after the ship, its colour's alpha the base
  // intensity, flickering by the percents at the frequency.
  TLampClass* coloured = Lamp(lamps[0]);
  ASSERT_NE(coloured, nullptr);
  EXPECT_EQ(coloured->Name(), "ship.jetlamp_" + ObjToHex(coloured));
  // The colour is read as hexadecimal with alpha first: 80 is 128, which gives the base intensity
  // 128 / 255, about 0.502.
  EXPECT_EQ(coloured->GetColor(), 0x80FF4000u);
  EXPECT_NEAR(coloured->GetBaseIntensity(), 128.0f / 255.0f, 1e-6f);
  EXPECT_TRUE(coloured->_Is(LAMP_FLICKER));
  EXPECT_FALSE(coloured->_Is(LAMP_SINUS | LAMP_BLINK));
  // The entry's percents become a fraction: 20 gives 0.2.
  EXPECT_NEAR(coloured->GetFlickerAmplitude(), 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(coloured->GetFrequency(), 3.0f);
  EXPECT_FLOAT_EQ(coloured->GetSize(), 6.0f);
  EXPECT_FLOAT_EQ(SpriteSize(coloured), 4.0f * 1.5f);  // the jet's thickness
  EXPECT_EQ(coloured->Parent(), ship_.get());
  EXPECT_NE(coloured->GetFollowPosition(), nullptr);

  // No colour: white, intensity 1, static; the sprite still follows the jet.
  TLampClass* plain = Lamp(lamps[1]);
  EXPECT_EQ(plain->Name(), "lamp for shipjet");
  // The alpha here is 0 and yet the intensity is 1, so the white lamp does not take its intensity
  // from the colour's alpha as the coloured one does.
  EXPECT_EQ(plain->GetColor(), 0x00FFFFFFu);
  EXPECT_FLOAT_EQ(plain->GetIntensity(), 1.0f);
  EXPECT_TRUE(plain->_Is(LAMP_STATIC));
  EXPECT_FALSE(plain->_Is(LAMP_SINUS | LAMP_BLINK | LAMP_FLICKER));
  EXPECT_FLOAT_EQ(SpriteSize(plain), 6.0f);
}

TEST_F(NozzlesTest, ANozzleWithoutEffectHasALampButNoJet) {
  Run("mesh.glow = {path = 'p', name = 'glow', nozzles = {"
      " {helper_name = 'nozzle01', fx_name = '', size = 9, texture = '', color = 'FFFFFFFF', percents = 0,"
      "  frequency = 1},"
      " {helper_name = 'nozzle02', fx_name = 'jet_blue', size = 5, texture = '', color = '', percents = 0,"
      "  frequency = 1}}}");
  NozzlesController* controller = Init("glow");
  ASSERT_EQ(controller->GetJets().size(), 1u);
  EXPECT_EQ(controller->GetJets()[0]->fxIndex, "nozzle022");  // the position counts the lamp-only nozzle
  ASSERT_EQ(controller->GetLamps().size(), 2u);
  // With no jet to give a thickness, the sprite takes the entry's own size, 9.
  EXPECT_FLOAT_EQ(SpriteSize(controller->GetLamps()[0]), 9.0f);
  // "nozzle011" would be the index of the first nozzle, but without an effect there is no record,
  // so it is reported like an unknown index.
  EXPECT_EQ(FatalOf([&] { controller->SetJetActive("nozzle011", true); }),
            "Undefined request (bruFX name=\"ship\", FXIndex=\"nozzle011\")");
}

TEST_F(NozzlesTest, PoorEffectsMakeNoLampsAndStopTheDriver) {
  Run(kTwoOnOneHelper);
  // Has to be set before Init, since that is where the lamps are made or left out; the jets are
  // made and emit either way.
  SetPoorFX(1);
  NozzlesController* controller = Init("twin");
  EXPECT_TRUE(controller->GetLamps().empty());
  ASSERT_EQ(controller->GetJets().size(), 3u);
  for (const auto& record : controller->GetJets()) EXPECT_TRUE(Jet(record)->_Is(FXJET_EMIT));
  // The factors keep their starting 0, as the driver does nothing under poor effects.
  controller->Update(0.5f, 2.0f, 0.25f);
  for (const auto& record : controller->GetJets()) EXPECT_FLOAT_EQ(Jet(record)->spawnFactor, 0.0f);

  // The same controller drives its jets again, so the setting is looked up at each Update and not
  // kept from Init.
  SetPoorFX(0);
  controller->Update(0.5f, 2.0f, 0.25f);
  for (const auto& record : controller->GetJets()) {
    EXPECT_FLOAT_EQ(Jet(record)->spawnFactor, 0.5f);
    EXPECT_FLOAT_EQ(Jet(record)->lifeFactor, 2.0f);
  }
}

TEST_F(NozzlesTest, UpdateScalesJetsAndLampsAndShowJetsHidesThem) {
  Run(kTwoOnOneHelper);
  NozzlesController* controller = Init("twin");
  INozzlesDriver* driver = controller;
  // A jet without the nozzle-jet bit is left alone.
  TestJet* stray = Jet(controller->GetJets()[2]);
  stray->_Clear(FXJET_NOZZLEJET);
  // The arguments scale, in order, the jets' spawn time delta, the jets' life time and the lamps'
  // intensity.
  driver->Update(0.5f, 2.0f, 0.25f);
  EXPECT_FLOAT_EQ(Jet(controller->GetJets()[0])->spawnFactor, 0.5f);
  EXPECT_FLOAT_EQ(Jet(controller->GetJets()[0])->lifeFactor, 2.0f);
  EXPECT_FLOAT_EQ(stray->spawnFactor, 0.0f);
  // A reference to the controller's own list, so the removals further down show in it.
  const TNozzleLampList& lamps = controller->GetLamps();
  // The factor multiplies the lamp's base: 128 / 255 x 0.25 is about 0.125, while the white lamp
  // with base 1 gives 0.25.
  EXPECT_NEAR(Lamp(lamps[0])->GetIntensity(), 128.0f / 255.0f * 0.25f, 1e-6f);
  EXPECT_FLOAT_EQ(Lamp(lamps[1])->GetIntensity(), 0.25f);

  driver->ShowJets(false);
  // The stray jet is among these records, so hiding does not depend on the nozzle-jet bit as
  // Update does.
  for (const auto& record : controller->GetJets()) EXPECT_FALSE(record->jet->_Is(BRU_VISIBLE));
  driver->ShowJets(true);
  for (const auto& record : controller->GetJets()) EXPECT_TRUE(record->jet->_Is(BRU_VISIBLE));

  // A record's jet replaced by a unit that is no jet is left alone, and
  // driven again once it holds a jet.
  const std::shared_ptr<TBRUFXStruct>& record = controller->GetJets()[0];
  TBaseRenderUnit* jet = record->jet;
  UnitPtr plain(MakeUnit());
  // With the bit set, only the unit's class can tell the driver that this is no jet.
  plain->_Set(FXJET_NOZZLEJET);
  record->jet = plain.get();
  driver->Update(0.75f, 3.0f, 0.25f);
  EXPECT_FLOAT_EQ(Jet(controller->GetJets()[1])->spawnFactor, 0.75f);
  record->jet = jet;
  // Still the factor of the first Update, so the jet missed the one made while it was out of its
  // record.
  EXPECT_FLOAT_EQ(Jet(record)->spawnFactor, 0.5f);
  driver->Update(0.75f, 3.0f, 0.25f);
  EXPECT_FLOAT_EQ(Jet(record)->spawnFactor, 0.75f);

  // Lamps taken out of the list, or freed by the scene, leave the rest scaled each by its own base.
  TNozzleLampList middle{lamps[1]};
  // Leaves the half-transparent lamp and the green one, whose alpha FF is base 1. At factor 0.5
  // they must give about 0.251 and 0.5, so a lamp's base has to move with it when the list closes
  // up.
  controller->RemoveLamps(&middle);
  ASSERT_EQ(lamps.size(), 2u);
  driver->Update(0.5f, 2.0f, 0.5f);
  EXPECT_NEAR(Lamp(lamps[0])->GetIntensity(), 128.0f / 255.0f * 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(Lamp(lamps[1])->GetIntensity(), 0.5f);
  // The lamp is marked, the ship's child lists are packed, and Process then carries out the
  // destruction; after these steps the controller's list has to be one shorter.
  lamps[0]->MarkDiscarded();
  ship_->CleanAndPackChildLists();
  gDestroyManager->Process();
  ASSERT_EQ(lamps.size(), 1u);
  driver->Update(0.5f, 2.0f, 0.75f);
  EXPECT_FLOAT_EQ(Lamp(lamps[0])->GetIntensity(), 0.75f);
}

TEST_F(NozzlesTest, FaultsOfTheEntryAreReportedWithTheShipsName) {
  const struct {
    const char* nozzle;
    const char* fatal;
  } cases[] = {
      {"{helper_name = 'nozzle09', fx_name = 'jet_blue', color = ''}",
       "ShipClass.CreateNozzles: ship: GetHelper(nozzle09,fxdesc.JetBRU)"},
      {"{helper_name = 'nozzle01', fx_name = 'smoke', color = ''}",
       "ShipClass.CreateNozzles: fxjet.ClassType<>FXJetClass"},
  };
  int entry = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nozzle);
    // Each case gets its own id, "bad1" then "bad2", so the second lookup cannot find the first
    // entry.
    const std::string id = "bad" + std::to_string(++entry);
    Run("mesh." + id + " = {path = 'p', name = 'bad', nozzles = {" + c.nozzle + "}}");
    // Made here and not through the fixture's Init, because each round frees its own controller,
    // even after a failed Init.
    NozzlesController* controller = new NozzlesController(ship_.get());
    // The fatal that reaches the caller names just the ship; the precise cause was reported before
    // it and is looked for among the captured messages.
    EXPECT_EQ(FatalOf([&] { controller->Init(FindGameMesh(id), nullptr); }), "ShipClass.CreateNozzles: ship");
    EXPECT_NE(std::find(capture_.Messages().begin(), capture_.Messages().end(), c.fatal), capture_.Messages().end());
    controller->Free();
  }
}

TEST_F(NozzlesTest, WithoutJetEffectsTheIndexesStillSwitchAndLampsStillGlow) {
  RE_SetNozzleJetService(nullptr);
  Run(kTwoOnOneHelper);
  NozzlesController* controller = Init("twin");
  ASSERT_EQ(controller->GetJets().size(), 3u);
  // The records are made even without a service, with a null jet, so SetJetActive and Update below
  // must cope with null.
  for (const auto& record : controller->GetJets()) EXPECT_EQ(record->jet, nullptr);
  EXPECT_EQ(controller->GetLamps().size(), 3u);
  controller->SetJetActive("nozzle011", false);
  EXPECT_FALSE(controller->GetJets()[0]->active);
  controller->Update(1, 1, 1);
  EXPECT_NE(capture_.ReadLog("log.txt").find("nozzle jet \"jet_blue\" left out"), std::string::npos);
}

// A wing hands its jets and lamps to its ship while attached and takes them back.
TEST_F(NozzlesTest, JetsAndLampsMoveBetweenControllersAndEndWithTheirOwner) {
  Run(kTwoOnOneHelper);
  NozzlesController* wing = Init("twin");
  // The wing is released when ship_ ends inside this test, so TearDown must not look at the
  // pointer afterwards.
  controller_ = nullptr;
  UnitPtr shipUnit(MakeUnit());
  auto* ship = new NozzlesController(shipUnit.get());
  EXPECT_TRUE(ship->DrivesNothing());  // its unit may rest
  // The lists hold shared records, so both controllers now refer to the same three jets.
  ship->AddJets(&wing->GetJets());
  EXPECT_FALSE(ship->DrivesNothing());
  ship->AddLamps(&wing->GetLamps());
  // A null list adds nothing: the counts below stay at 3.
  ship->AddJets(nullptr);
  EXPECT_EQ(ship->GetJets().size(), 3u);
  EXPECT_EQ(ship->GetLamps().size(), 3u);

  // Copies keep the records and lamps at hand for the checks after the ship's lists are emptied.
  TBRUFXList leaving = wing->GetJets();
  TNozzleLampList lamps = wing->GetLamps();
  ship->RemoveJets(&leaving);
  EXPECT_FALSE(ship->DrivesNothing());  // its lamps
  ship->RemoveLamps(&lamps);
  EXPECT_TRUE(ship->DrivesNothing());
  EXPECT_TRUE(ship->GetJets().empty());
  EXPECT_TRUE(ship->GetLamps().empty());
  for (const auto& record : leaving) EXPECT_TRUE(record->jet->_Is(FXJET_FINISH));  // they run out
  // Lamps have no run-out phase: removal marks them discarded at once.
  for (TBaseRenderUnit* lamp : lamps) EXPECT_TRUE(lamp->_Is(BRU_DISCARDED));
  EXPECT_EQ(wing->GetJets().size(), 3u);  // the wing's own list is its own

  // Units the scene frees leave the lists; the owner's end releases the controller once.
  ship_->DiscardBRU();
  gDestroyManager->Process();
  // A record loses its jet pointer when the jet is destroyed, whereas a destroyed lamp drops out
  // of the lamp list.
  for (const auto& record : wing->GetJets()) EXPECT_EQ(record->jet, nullptr);
  EXPECT_TRUE(wing->GetLamps().empty());
  // The handle is taken while the wing is alive, because the pointer may not be used after its
  // owner ends.
  const uint32_t wingHandle = wing->Handle();
  ship_.reset();  // the wing's owner
  EXPECT_EQ(TEngineObject::FromHandle(wingHandle), nullptr);
  // This controller is freed by hand while shipUnit still exists; shipUnit goes at the end of the
  // scope.
  ship->Free();
}

}  // namespace
