/*
 * Fires laser beams between placed units and checks what they read from their template, which ends
 * they accept, how they fade, what they draw and what they hit. FXLaserTest places a shooter at
 * the origin and an aim at x = 100, and spawns copies of a loaded template through a descriptor
 * that names both ends. FXLaserHitTest adds a ship between them and answers the collision code's
 * questions through gCollisionLinks. A hit shows as a burst among the engine's children, carried
 * by a helper inside the struck ship. Templates have to be loaded before Spawn, which looks its
 * template up by id.
 */
#include "fx/FX_Laser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ge_events.h"
#include "fx/FX_BeamTemplates.h"
#include "fx/FX_Burst.h"
#include "models/CM_Cursor.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Helpers.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "models/CM_VEffectRows.h"
#include "models/CM_Wing.h"
#include "render/RE_RenderObject.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;

// A collision handler that counts its firings and keeps the data it was given.
class CountingEvent : public TEngineObject, public IGameCollisionEvent {
 public:
  void Event() override { ++fired; }
  void SetEventData(TEngineObject* object) override { data = object; }
  // The handler is its own event object, so the pointer one handler receives as data can be
  // compared directly with another handler.
  TEngineObject* GetEventObj() override { return this; }
  int fired = 0;
  TEngineObject* data = nullptr;
};

class FXLaserTest : public FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    AddFx("spark", "{type = 'particle', id = 'spark'}");
    AddFx("sparks",
          "{type = 'burst', id = 'sparks', particleID = 'spark', numParticles = '1', vmin = '0', "
          "vmax = '0', MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
          "color = 'FFFFFFFF', friction = '0'}");
    AddFx("red",
          "{type = 'laser', id = 'red', lifetime = '2', color = 'FF804020', thickness = '6', "
          "bursts = {{id = 'sparks', size = '2.4'}}}");
    shooter = Place(TBaseRenderUnit::Create<ShipClass>(gEngine), D3DXVECTOR3(0, 0, 0));
    shooter->_Set(BRU_PHYSICAL);
    aim = Place(TBaseRenderUnit::Create<HelperClass>(gEngine), D3DXVECTOR3(100, 0, 0));
  }
  void TearDown() override {
    // The quad belongs to the class and not to one laser, so no single beam's end frees it; the
    // fixture does, ahead of the base clean-up.
    FXLaserClass::FreeSharedQuad();
    FXTest::TearDown();
  }
  TBaseRenderUnit* Place(TBaseRenderUnit* unit, const D3DXVECTOR3& at) {
    gEngine->AddChild(unit);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, at.x, at.y, at.z);
    unit->SetLocalMatrix(place);
    // A new local matrix is followed by SmartTransform wherever these tests move a unit, before a
    // beam is fired from or at it.
    unit->SmartTransform(nullptr);
    return unit;
  }
  FXLaserClass* Spawn(TBaseRenderUnit* from, TBaseRenderUnit* to, const std::string& id = "red") {
    FXDescrStruct desc{};
    desc.LaserObjFromBRU = from;
    desc.LaserObjToBRU = to;
    return dynamic_cast<FXLaserClass*>(gEngine->SpawnEffect(Hex(id), &desc));
  }
  TBaseRenderUnit* shooter = nullptr;
  TBaseRenderUnit* aim = nullptr;
};

TEST_F(FXLaserTest, TheLoaderReadsTheEntryAndFXSpawnMakesACopyFromTheShooterToItsTarget) {
  FXLoadTemplates();
  auto* red = dynamic_cast<FXLaserClass*>(Hex("red"));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->GetBaseColor(), 0xFF804020u);
  EXPECT_FLOAT_EQ(red->Lifetime(), 2.0f);
  EXPECT_FLOAT_EQ(red->Thickness(), 6.0f);
  ASSERT_EQ(red->Bursts()->size(), 1u);
  EXPECT_FLOAT_EQ((*red->Bursts())[0].size, 2.4f);
  EXPECT_TRUE(red->_Is(BRU_LASER));

  // The list holds the template at index 1, the source at 2 and the target at 4; the last item is
  // the place of the target's helper, left empty here.
  TBaseRenderUnit* spawned = FXSpawn({"", HandleText(red), HandleText(shooter), "", HandleText(aim), ""});
  auto* laser = dynamic_cast<FXLaserClass*>(spawned);
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->Parent(), gEngine);
  EXPECT_EQ(laser->Name(), ObjToHex(laser));
  EXPECT_EQ(laser->GetFromBRU(), shooter);
  EXPECT_NEAR(laser->TargetPoint().x, 100.0f, 1e-4f);
  TBaseRenderUnit* found = nullptr;
  ASSERT_TRUE(gEngine->GetLaserByFromBRU(shooter, found));  // the shield finds a cannon's beam this way
  EXPECT_EQ(found, laser);
}

// A bullet's muzzle effect names no target helper: the list ends at the target.
TEST_F(FXLaserTest, FXSpawnTakesTheMuzzleFormWithoutTheTargetsHelper) {
  FXLoadTemplates();
  auto* laser =
      dynamic_cast<FXLaserClass*>(FXSpawn({"", HandleText(Hex("red")), HandleText(shooter), "", HandleText(aim)}));
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->GetFromBRU(), shooter);
  EXPECT_NEAR(laser->TargetPoint().x, 100.0f, 1e-4f);
  EXPECT_TRUE(errors_.Messages().empty());
}

TEST_F(FXLaserTest, FXSpawnRefusesSourcesThatAreNoShipNorAShipsGun) {
  FXLoadTemplates();
  TBaseRenderUnit* plain = Place(TBaseRenderUnit::Create(gEngine), D3DXVECTOR3(0, 0, 0));
  TBaseRenderUnit* looseGun = Place(TBaseRenderUnit::Create(gEngine), D3DXVECTOR3(0, 0, 0));
  // The flag gets it past the check of the source's kind, so the refusal comes from the later
  // search for a parent ship.
  looseGun->_Set(BRU_CANNON);  // a gun on no ship
  struct Case {
    TBaseRenderUnit* source;
    const char* message;
  } const cases[] = {
      {plain, "FXSpawn: unknown attaker obj type"},
      {looseGun, "FXSpawn: not fgo.GetParentShip(TObject(bru))"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(FXSpawn({"", HandleText(Hex("red")), HandleText(c.source), "", HandleText(aim), ""}),
                 vesk_test::ReportedFatal);
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
  EXPECT_THROW(FXSpawn({"", HandleText(Hex("red")), HandleText(shooter), ""}), vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage().rfind("FXSpawn: [][", 0), 0u);  // too few items
}

// Each colour channel is scaled by alpha / 255 and by the share of life left, and the result's own
// alpha stays FF. For 80FFFFFF that is 255 * 128 / 255 = 128 (80) at birth and 64 (40) after one
// of its two seconds.
TEST_F(FXLaserTest, TheBeamFadesLinearlyByItsAlphaAndIsDiscardedAtTheEnd) {
  struct Case {
    const char* colour;
    D3DCOLOR atBirth, atHalf;
  } const cases[] = {
      {"FF804020", 0xFF804020, 0xFF402010},
      {"00FFFFFF", 0xFF000000, 0xFF000000},  // alpha 0: black, nothing in additive blending
      {"80FFFFFF", 0xFF808080, 0xFF404040},
  };
  for (const Case& c : cases) {
    AddFx("fading", std::string("{type = 'laser', id = 'fading', lifetime = '2', color = '") + c.colour + "'}");
    // Every case defines the same id again, so the loaded templates are dropped before the new
    // entry is read.
    FreeTemplates();
    FXLoadTemplates();
    FXLaserClass* laser = Spawn(shooter, aim, "fading");
    // A tick of 0 ms sets the colour without using up any life.
    fx_test::TickUnit(laser, 0);
    EXPECT_EQ(laser->GetColor(), c.atBirth) << c.colour;
    fx_test::TickUnit(laser, 1000);
    EXPECT_EQ(laser->GetColor(), c.atHalf) << c.colour;
    // This makes 1999 ms of the 2000, the last moment at which the beam must still be there; the
    // next 2 ms carry it past the end.
    fx_test::TickUnit(laser, 999);
    EXPECT_FALSE(laser->_Is(BRU_DISCARDED));
    fx_test::TickUnit(laser, 2);
    EXPECT_TRUE(laser->_Is(BRU_DISCARDED)) << c.colour;
    EXPECT_EQ(laser->GetBaseColor(), 0u);
  }
}

TEST_F(FXLaserTest, ALifetimeOfNothingEndsAtTheFirstTickWithoutDividing) {
  AddFx("flash", "{type = 'laser', id = 'flash', lifetime = '0', color = 'FFFFFFFF'}");
  FXLoadTemplates();
  FXLaserClass* laser = Spawn(shooter, aim, "flash");
  // The share of life left would be a division by zero here, so the end has to be decided before
  // the colour is worked out.
  fx_test::TickUnit(laser, 16);
  EXPECT_TRUE(laser->_Is(BRU_DISCARDED));
}

TEST_F(FXLaserTest, TheBeamIsARibbonAcrossTheViewAndNothingSeenEndOn) {
  FXLoadTemplates();
  FXLaserClass* laser = Spawn(shooter, aim);
  D3DXVECTOR3 c[4];
  ASSERT_TRUE(laser->BeamCorners(IdentityMatrix, c));
  // From (0, 0, 0) to (100, 0, 0), 6 wide: offsets along -y and +y.
  EXPECT_NEAR(c[0].y, -3.0f, 1e-4f);
  // The corners go round the ribbon's outline: two at the source, then two at the target, starting
  // and ending on the -y side. Half the thickness of 6 lies on each side of the axis.
  EXPECT_NEAR(c[1].y, 3.0f, 1e-4f);
  EXPECT_NEAR(c[2].x, 100.0f, 1e-4f);
  EXPECT_NEAR(c[3].y, -3.0f, 1e-4f);
  D3DXMATRIX alongBeam = IdentityMatrix;  // a view looking down the x axis
  // A row vector (1, 0, 0) times this matrix gives (0, 0, 1), so the beam runs straight into the
  // view's depth and leaves no direction across the screen to widen it in.
  alongBeam._11 = 0, alongBeam._13 = 1, alongBeam._31 = -1, alongBeam._33 = 0;
  EXPECT_FALSE(laser->BeamCorners(alongBeam, c));
}

TEST_F(FXLaserTest, SourcesAndTargetsByClass) {
  FXLoadTemplates();
  auto* bareTurret = TBaseRenderUnit::Create<TurretClass>(gEngine);
  gEngine->AddChild(bareTurret);
  auto* turret = TBaseRenderUnit::Create<TurretClass>(gEngine);
  gEngine->AddChild(turret);
  auto* barrel = TBaseRenderUnit::Create<MeshClass>(turret);
  turret->AddChild(barrel);
  auto* cursor = TBaseRenderUnit::Create<CursorClass>(gEngine);
  gEngine->AddChild(cursor);
  TBaseRenderUnit* plain = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(plain);

  // A turret beams from its barrel, or from nowhere without one; aiming aids are targets.
  EXPECT_EQ(Spawn(turret, aim)->GetFromBRU(), barrel);
  FXLaserClass* sourceless = Spawn(bareTurret, cursor);
  EXPECT_FALSE(sourceless->HasSource());
  EXPECT_EQ(sourceless->GetFromBRU(), nullptr);

  // Each pair breaks one rule: the first has a good target and a bad source, the other two a good
  // source with a bad or absent target.
  struct Case {
    TBaseRenderUnit* from;
    TBaseRenderUnit* to;
    const char* message;
  } const refused[] = {
      {plain, aim, "FXLaserClass.SetFromDescStruct FROM, not ship not turret - bad"},
      {shooter, plain, "FXLaserClass.SetFromDescStruct TO, not ship not turret - bad"},
      {shooter, nullptr, "FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params"},
  };
  for (const Case& c : refused) {
    EXPECT_THROW(Spawn(c.from, c.to), vesk_test::ReportedFatal);
    EXPECT_EQ(errors_.LastMessage(), c.message);
  }
}

TEST_F(FXLaserTest, ScriptsPutBurstsAtTheBeamsEndsThroughItsRow) {
  FXLoadTemplates();
  FX_InstallBeamEffects();
  FXLaserClass* laser = Spawn(shooter, aim);
  IVEffectRow* row = CM_FindVEffectRow(laser);
  ASSERT_NE(row, nullptr);
  const size_t before = gEngine->ChildsBRU()->size();
  struct Case {
    const char* action;
    float x;
  } const cases[] = {{"addstartpointfx", 0}, {"AddEndPointFX", 100}, {"AddTargetFX", 100}};
  for (const Case& c : cases) {
    row->Modify(laser, {CM_VEffectId(laser), c.action, HandleText(Hex("sparks"))});
    // A new burst is appended to the engine's children, so the last child is the one this action
    // made.
    auto* burst = dynamic_cast<FXBurstClass*>(gEngine->ChildsBRU()->back());
    ASSERT_NE(burst, nullptr) << c.action;
    EXPECT_EQ(burst->Name(), CM_VEffectId(burst));
    D3DXVECTOR3 at;
    burst->Carrier()->GetPosition(at);
    EXPECT_NEAR(at.x, c.x, 1e-3f) << c.action;
  }
  row->Modify(laser, {CM_VEffectId(laser), "Other", HandleText(Hex("sparks"))});
  // The three bursts of the loop are the whole growth, so the unknown action added no child and
  // raised no error.
  EXPECT_EQ(gEngine->ChildsBRU()->size(), before + 3);  // other actions do nothing
  // The handle is valid but names a laser template, and these actions accept bursts only.
  EXPECT_THROW(row->Modify(laser, {CM_VEffectId(laser), "AddTargetFX", HandleText(Hex("red"))}),
               vesk_test::ReportedFatal);
  EXPECT_EQ(errors_.LastMessage(), "engine_ModifyVEffect: str[3]<>\"burst\"");
}

// A still ship of one sphere at x = 50, between the shooter and its aim.
class FXLaserHitTest : public FXLaserTest {
 protected:
  void SetUp() override {
    FXLaserTest::SetUp();
    target = Place(TBaseRenderUnit::Create(gEngine), D3DXVECTOR3(50, 0, 0));
    target->_Set(BRU_OPAQUE);
    // The box reaches 5 each way, so the sphere around it has a radius of sqrt(3 * 25) = 8.66. A
    // beam along the x axis enters it at 50 - 8.66 = 41.34.
    target->SetBox(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(5, 5, 5));
    target->CreateBSpheresContainer();
    target->SmartTransform(nullptr);
    gCollisionLinks.physics = [this](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      // False for every other unit, the shooter and the aim included, so the target is the one
      // body with an answer here.
      if (unit != target) return false;
      velocity = D3DXVECTOR3(0, 0, 0);
      kind = 0;
      return true;
    };
    gCollisionLinks.createdShips = [this](std::vector<TBaseRenderUnit*>& out) { out.push_back(target); };
  }
  // Keeps the order of the engine's children, so the newest burst comes last; callers compare
  // sizes before and after a shot to see whether it hit.
  std::vector<FXBurstClass*> Bursts() {
    std::vector<FXBurstClass*> bursts;
    for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
      if (auto* burst = dynamic_cast<FXBurstClass*>(child)) bursts.push_back(burst);
    return bursts;
  }
  TBaseRenderUnit* target = nullptr;
};

TEST_F(FXLaserHitTest, AHitPutsEachBurstOnACollHelperAtTheContactAndFiresTheEvent) {
  FXLoadTemplates();
  auto* own = new CountingEvent();
  auto* theirs = new CountingEvent();
  target->SetCollisionEvent(theirs);
  // The spawn's steps by hand, so the copy has its handler before its one hit test.
  auto* laser = dynamic_cast<FXLaserClass*>(Hex("red")->CreateCopy(Hex("red")->ClassType(), gEngine));
  ASSERT_NE(laser, nullptr);
  laser->SetCollisionEvent(own);
  FXDescrStruct desc{};
  desc.LaserObjFromBRU = shooter;
  desc.LaserObjToBRU = aim;
  laser->SetFromDescStruct(&desc);
  gEngine->AddChild(laser);
  EXPECT_EQ(own->fired, 1);
  // The laser's handler is given the struck unit's handler as its data, not the unit itself.
  EXPECT_EQ(own->data, theirs);
  ASSERT_EQ(Bursts().size(), 1u);
  FXBurstClass* sparks = Bursts()[0];
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(sparks->Carrier()->GetTargetBRU(helper));
  EXPECT_EQ(helper->Name().rfind("coll", 0), 0u);
  EXPECT_TRUE(target->ContainsUnit(helper));
  // The contact is stored relative to the ship: world x = 41.34 less the ship's 50 gives -8.66.
  EXPECT_NEAR(helper->LocalMatrix()._41, -std::sqrt(75.0f), 1e-3f);  // its sphere's near side, in its frame
  sparks->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(helper->_Is(BRU_DISCARDED));  // the helper goes with its burst
  // Both units outlive this block, so the handlers are detached before their references are
  // released and neither unit keeps a pointer to a freed one.
  laser->SetCollisionEvent(nullptr);
  target->SetCollisionEvent(nullptr);
  own->Release();
  theirs->Release();
}

// One item, then none.
class OneItem : public IEventConditionItems {
 public:
  void First() override { given = false; }
  bool Next(void*& item) override {
    if (given) return false;
    item = this;
    given = true;
    return true;
  }
  bool given = false;
};

// The condition's test always passes and its source gives one item, so the action count equals the
// number of times the laser processed its conditions.
TEST_F(FXLaserHitTest, AHitProcessesTheLasersEventConditionsOnceAndAMissDoesNot) {
  FXLoadTemplates();
  for (bool aimedAtShip : {true, false}) {
    OneItem items;
    int actions = 0;
    EventCondition condition;
    condition.Items = &items;
    condition.Test = [](void*, int32_t) { return true; };
    condition.Action = [&actions](void*, int32_t) { ++actions; };
    auto* laser = dynamic_cast<FXLaserClass*>(Hex("red")->CreateCopy(Hex("red")->ClassType(), gEngine));
    laser->GetEventConditionManager()->AddCondition(&condition);
    D3DXMATRIX place;
    // Aimed at (100, 0, 0) the beam crosses the ship at x = 50; aimed at (0, 100, 0) it runs up
    // the y axis and passes 50 units from the ship's centre, far outside its radius of 8.66.
    D3DXMatrixTranslation(&place, aimedAtShip ? 100.0f : 0.0f, aimedAtShip ? 0.0f : 100.0f, 0);
    aim->SetLocalMatrix(place);
    aim->SmartTransform(nullptr);
    FXDescrStruct desc{};
    desc.LaserObjFromBRU = shooter;
    desc.LaserObjToBRU = aim;
    laser->SetFromDescStruct(&desc);
    gEngine->AddChild(laser);
    EXPECT_EQ(actions, aimedAtShip ? 1 : 0);
    // The laser lives on in the engine, while the condition is a local of this round and must
    // leave the manager before it goes out of scope.
    laser->GetEventConditionManager()->RemoveCondition(&condition);
  }
}

TEST_F(FXLaserHitTest, ABeamPastTheShipHitsNothing) {
  FXLoadTemplates();
  D3DXMATRIX above;
  D3DXMatrixTranslation(&above, 0, 100, 0);
  aim->SetLocalMatrix(above);
  aim->SmartTransform(nullptr);
  Spawn(shooter, aim);
  EXPECT_TRUE(Bursts().empty());
}

// A crowd of still ships of one sphere each, fired through by beams from
// moving shooters: each beam hits the ship the full scan of the created ships
// finds, at the same contact, with the broad phase as without it, while ships
// move into the beams' way and join the list between two shots.
TEST_F(FXLaserHitTest, BeamsHitTheShipsOfTheFullScanThroughTheBroadPhase) {
  FXLoadTemplates();
  std::vector<TBaseRenderUnit*> ships;
  gCollisionLinks.physics = [&ships](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
    // The captured list is searched at each call, so a ship added between shots is answered for
    // without setting the link again.
    if (std::find(ships.begin(), ships.end(), unit) == ships.end()) return false;
    velocity = D3DXVECTOR3(0, 0, 0);
    kind = 0;
    return true;
  };
  // Replaces the fixture's link, so its single target is not among the ships these beams are
  // tested against.
  gCollisionLinks.createdShips = [&ships](std::vector<TBaseRenderUnit*>& out) { out = ships; };
  auto addShip = [&](const D3DXVECTOR3& at, float halfSize) {
    TBaseRenderUnit* ship = Place(TBaseRenderUnit::Create(gEngine), at);
    ship->_Set(BRU_OPAQUE);
    ship->SetBox(D3DXVECTOR3(-halfSize, -halfSize, -halfSize), D3DXVECTOR3(halfSize, halfSize, halfSize));
    ship->CreateBSpheresContainer();
    ship->SmartTransform(nullptr);
    ships.push_back(ship);
  };
  // The ship hit (-1 for none) and the bits of the contact in its frame.
  auto fire = [&](bool broadPhase) {
    CollisionBroadPhaseSetEnabled(broadPhase);
    // No clean-up runs between shots, so earlier bursts are still counted and only growth marks a
    // hit.
    const size_t before = Bursts().size();
    Spawn(shooter, aim);
    // Switched back on at once, so neither the next shot nor a later test inherits the full scan.
    CollisionBroadPhaseSetEnabled(true);
    std::vector<int64_t> result{-1};
    TBaseRenderUnit* helper = nullptr;
    // A miss returns just {-1}, while a hit has four entries, so the two can never compare equal.
    if (Bursts().size() == before || !Bursts().back()->Carrier()->GetTargetBRU(helper) || !helper) return result;
    for (size_t i = 0; i < ships.size(); ++i)
      if (ships[i]->ContainsUnit(helper)) result[0] = static_cast<int64_t>(i);
    const D3DXMATRIX& local = helper->LocalMatrix();
    // Comparing bits allows no tolerance: both ways must reach the same contact by the same
    // arithmetic, not merely a close one.
    for (float coordinate : {local._41, local._42, local._43}) result.push_back(std::bit_cast<uint32_t>(coordinate));
    return result;
  };
  auto moveTo = [](TBaseRenderUnit* unit, const D3DXVECTOR3& at) {
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, at.x, at.y, at.z);
    unit->SetLocalMatrix(place);
    unit->SmartTransform(nullptr);
  };
  // A fixed seed repeats the same crowd and shots on each run, so a failing shot number can be run
  // again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-300.0f, 300.0f);
  std::uniform_real_distribution<float> size(4.0f, 15.0f);
  for (int i = 0; i < 40; ++i) addShip(D3DXVECTOR3(place(random), place(random), place(random)), size(random));
  int hits = 0;
  for (int shot = 0; shot < 60; ++shot) {
    const D3DXVECTOR3 from(place(random), place(random), place(random));
    // The offset is at most 300 * 0.02 = 6 along x. The smallest ship has a half size of 4 and so
    // a sphere of radius 4 * sqrt(3) = 6.9, which keeps the aimed point inside the chosen ship's
    // sphere.
    const D3DXMATRIX& aimed = ships[random() % ships.size()]->WorldMatrix();
    // Most aim near a ship; every fifth shot goes anywhere.
    D3DXVECTOR3 to(aimed._41 + place(random) * 0.02f, aimed._42, aimed._43);
    if (shot % 5 == 0) to = D3DXVECTOR3(place(random), place(random), place(random));
    moveTo(shooter, from);
    moveTo(aim, to);
    // Shots 20 and 40 are multiples of 5 and so go anywhere; the ship put halfway or a quarter
    // along the beam gives them something to hit. A broad phase still holding the old places or
    // the old list would differ from the full scan here.
    if (shot == 20) moveTo(ships[3], from + (to - from) * 0.5f);  // moved into the beam's way
    if (shot == 40) addShip(from + (to - from) * 0.25f, 6.0f);    // a new ship on the beam
    const std::vector<int64_t> nearOnly = fire(true);
    // Both shots meet the same scene, as nothing moves between them, so a difference can only come
    // from the switch.
    EXPECT_EQ(nearOnly, fire(false)) << "shot " << shot;
    hits += nearOnly[0] >= 0;
  }
  // If every beam missed, all the comparisons would hold without testing a contact; more than 20
  // hits in 60 shots rule that out.
  EXPECT_GT(hits, 20);
}

}  // namespace
