#include "game/ge_Rocket.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_Mesh.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_GameOps.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Records.h"
#include "models/CM_Ship.h"
#include "tests/game/ItemFixture.h"

namespace {

using item_test::ItemTest;

// Projectiles with a model, launched from a barrel; physics commands are
// recorded by the scripts.
class RocketTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    Run("commands = {} function engine_PhCommand(...) "
        "local parts = {} for i = 1, select('#', ...) do parts[i] = tostring(select(i, ...)) end "
        "table.insert(commands, table.concat(parts, ',')) end");
    shooter = Ship("shooter", "playership1");
  }
  // A projectile of the class launched from a barrel at x, aimed at the target.
  template <typename T>
  T* Launch(const char* className, TEngineObject* target, float x = 0.0f, const char* damage = nullptr) {
    auto* rocket = dynamic_cast<T*>(CreateGameObject(className, "bullet_", gGameObjects));
    rocket->AppendHexToName();
    rocket->Spawner()->setValue(shooter);
    rocket->SetGun(Unit(x, 0.0f, 0.0f, 0.5f));
    rocket->SetTarget(target);
    rocket->SetLifetime(2.0f);
    if (damage) Run("AddDamage('" + rocket->GetPath() + ".effects', '" + damage + "')");
    return rocket;
  }
  TGameObject* Steady(const std::string& id, const std::string& desc, float x) {
    TGameObject* ship = Ship(id, desc, x);
    Tick(10.0f);
    for (const char* name : {"shield", "armor", "durability"}) ship->Param(name)->Speed()->setValue(0.0f);
    return ship;
  }
  std::string Commands() { return Get("table.concat(commands, ' | ')"); }

  TGameObject* shooter = nullptr;
};

TEST_F(RocketTest, ARocketThatNeverHitsExplodesAtItsLifetimeAndLeavesItsTarget) {
  TGameObject* target = Steady("target", "enemyfighter1", 5000.0f);
  TGameObject* near = Steady("near", "enemyfighter1", 100.0f);
  auto* rocket = Launch<TGameObjectRocket>("TGameObjectRocket", target, 0.0f, "rocket");
  const float nearShield = near->Cur("shield");
  const float targetShield = target->Cur("shield");
  rocket->OnCreated()->Event();
  EXPECT_EQ(rocket->SOClass()->Value(), SOCLASS_ROCKET);
  EXPECT_EQ(Commands(), rocket->Name() + ",approachToObj,,target,0,0,1");
  EXPECT_EQ(target->FindChild("targetedRocket")->singleValue(), 1.0f);
  const std::string path = rocket->GetPath();
  int frames = 0;
  while (frames < 30 && rocket->IsDestroyedFlag()->Value() == 0) {
    ASSERT_FLOAT_EQ(near->Cur("shield"), nearShield) << "splash while flying, frame " << frames;
    Tick(100.0f);
    ++frames;
  }
  EXPECT_GE(frames, 19);
  EXPECT_LE(frames, 21);
  EXPECT_EQ(target->FindChild("targetedRocket")->singleValue(), 0.0f);
  for (int frame = 0; frame < 3; ++frame) Tick(10.0f);
  EXPECT_EQ(Node<TGameObjectRocket>(path), nullptr);  // gone a frame after its explosion
  // It exploded where it was: splash 150 reaches the ship 100 away, not the target.
  EXPECT_LT(near->Cur("shield"), nearShield);
  EXPECT_FLOAT_EQ(target->Cur("shield"), targetShield);
}

TEST_F(RocketTest, AHitSpreadsTheRocketsDamageAroundIt) {
  TGameObject* target = Steady("target", "enemyfighter1", 100.0f);
  TGameObject* far = Steady("far", "enemyfighter1", 3000.0f);
  auto* rocket = Launch<TGameObjectRocket>("TGameObjectRocket", target, 80.0f, "rocket");
  rocket->OnCreated()->Event();
  const float shield = target->Cur("shield");
  const float farShield = far->Cur("shield");
  TGameObjectEffect::FireWith(rocket->OnCollision(), target);
  EXPECT_EQ(rocket->IsDestroyedFlag()->Value(), 1);
  Tick(10.0f);
  // damage.rocket: shieldDamage 40, splash 150; the target lies within it.
  EXPECT_LT(target->Cur("shield"), shield);
  EXPECT_FLOAT_EQ(far->Cur("shield"), farShield);
}

// The rocket's unit as the world makes it, a ship unit, which answers its
// collision through the record of its last hit (here a small rock in its way).
class RocketHitTest : public RocketTest {
 protected:
  void SetUp() override {
    RocketTest::SetUp();
    RegisterBSphereMakers();
    CM_InstallGameOps();
    gRocketPlacement = [](TBaseGameSceneObject* rocket) { rocket->SetBRUHex(ShipUnit(0.0f)); };
  }
  static ShipClass* ShipUnit(float x) {
    auto* unit = TBaseRenderUnit::Create<ShipClass>(gEngine);
    gEngine->AddChild(unit);
    unit->SetBox(D3DVECTOR{-5.0f, -5.0f, -5.0f}, D3DVECTOR{5.0f, 5.0f, 5.0f});
    unit->GetBounds(nullptr, nullptr, nullptr);
    unit->AddBoundingSpheres({});
    unit->SetWorldPosition(D3DVECTOR{x, 0.0f, 0.0f});
    unit->SetPosition(D3DVECTOR{x, 0.0f, 0.0f});
    return unit;
  }
  // The rocket's unit flies into a rock 50 ahead and keeps the record of the hit.
  void HitARock(ShipClass* rocketUnit) {
    ShipClass* rock = ShipUnit(50.0f);
    int32_t cursor = 0;
    IBoundingSphere2* sphere = nullptr;
    IBoundingSphere2* spheres = rock->GetBoundingSpheres2();
    spheres->FirstChild(cursor);
    while (spheres->NextChild(cursor, sphere)) sphere->SetMeshGeometry(new MeshGeometryClass(nullptr, "rock"));
    gCollisionLinks.physics = [rocketUnit](TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
      velocity = unit == rocketUnit ? D3DXVECTOR3(1000, 0, 0) : D3DXVECTOR3(0, 1, 0);
      kind = 0;
      return true;
    };
    gCollisionLinks.createdShips = [rock](std::vector<TBaseRenderUnit*>& out) { out = {rock}; };
    gCollisionLinks.frameTime = [] { return 50.0f; };
    IColliseDetect* detector = nullptr;
    rocketUnit->GetGameOps()->GetCollDetector(detector);  // made on first use
    rocketUnit->Tick(16.0f);
  }
  // Copies of the stand-in effect templates under the unit.
  static int Copies(TBaseRenderUnit* under) {
    int n = 0;
    TBaseRenderUnit* child = nullptr;
    for (int32_t i = 0; i < under->ChildCount(); ++i)
      n += under->GetChild(i, child) && dynamic_cast<item_test::StandInEffect*>(child) ? 1 : 0;
    return n;
  }

  vesk_test::RestoreGlobals<RenderUnitMakers, CollisionLinks> restoreMakers_{gRenderUnitMakers, gCollisionLinks};
};

TEST_F(RocketHitTest, AHitShowsTheRocketsExplosionAndTheDefectOnALargeTarget) {
  TGameObject* target = Steady("target", "enemyfighter1", 300.0f);
  TBaseRenderUnit* hull = Unit(300.0f, 0.0f, 0.0f, 150.0f);  // large: it shows the defect
  target->SetBRUHex(hull);
  auto* rocket = Launch<TGameObjectRocket>("TGameObjectRocket", target);
  rocket->SetDefectFxLink(std::stoi(Get("fx['fx_defect'].hex")));
  rocket->OnCreated()->Event();
  auto* unit = dynamic_cast<ShipClass*>(rocket->GetBRU());
  ASSERT_NE(unit, nullptr);
  HitARock(unit);
  ASSERT_NE(unit->GetCollisionInfo(), nullptr) << "no record of the hit";

  EXPECT_EQ(scene_test::FatalOf([&] { TGameObjectEffect::FireWith(rocket->OnCollision(), target); }), "");
  EXPECT_EQ(Copies(hull), 1);     // the defect
  EXPECT_EQ(Copies(gEngine), 1);  // the explosion
}

TEST_F(RocketTest, TheModelFollowsTheTarget) {
  Run("mesh.rocket_a = {path = 'data/models/weapons', name = 'rocket'} mesh.rocket_p = mesh.rocket_a");
  player = Steady("player", "playership1", 500.0f);
  TGameObject* enemy = Steady("enemy", "enemyfighter1", 500.0f);
  struct Case {
    TEngineObject* target;
    const char* spacemodel;
    const char* toPlayer;
    const char* worn;
  } const cases[] = {
      {player, "rocket_a", "rocket_p", "rocket_p"},
      {enemy, "rocket_a", "rocket_p", "rocket_a"},
      {enemy, "", "rocket_p", "general_missile"},
  };
  for (const Case& c : cases) {
    auto* rocket = Launch<TGameObjectRocket>("TGameObjectRocket", c.target);
    rocket->Spacemodel()->setValue(c.spacemodel);
    rocket->Spacemodel2Player()->setValue(c.toPlayer);
    rocket->OnCreated()->Event();
    EXPECT_EQ(rocket->MeshLink()->stringValue(), c.worn);
  }
}

TEST_F(RocketTest, AMineChasesTheFirstHostileShipAndReturnsWhenItEscapes) {
  Steady("friend", "playership1", 100.0f);
  TGameObject* enemy = Steady("enemy", "enemyfighter1", 150.0f);
  auto* mine = Launch<TGameObjectMine>("TGameObjectMine", nullptr, 0.0f);
  mine->ActivateRadius()->setValue(300.0f);
  mine->ActivateTime()->setValue(0.1f);
  mine->SetLifetime(100.0f);
  mine->OnCreated()->Event();
  EXPECT_EQ(mine->SOClass()->Value(), SOCLASS_MINE);
  EXPECT_EQ(mine->FractionLink()->stringValue(), "player");  // the shooter's
  for (int frame = 0; frame < 4; ++frame) Tick(50.0f);
  ASSERT_NE(mine->StandingHelper()->Target(), nullptr);  // armed
  Tick(50.0f);
  EXPECT_EQ(mine->EnemyFound()->Value(), 1);
  EXPECT_EQ(mine->GetTarget(), enemy);
  EXPECT_EQ(enemy->FindChild("targetedMines")->singleValue(), 1.0f);
  EXPECT_NE(Commands().find(mine->Name() + ",approachToObj,,enemy,0,0,1"), std::string::npos) << Commands();
  enemy->GetBRU()->SetWorldPosition(D3DVECTOR{1000.0f, 0.0f, 0.0f});
  Run("commands = {}");
  Tick(50.0f);
  EXPECT_EQ(mine->EnemyFound()->Value(), 0);
  EXPECT_EQ(mine->GetTarget(), nullptr);
  EXPECT_EQ(enemy->FindChild("targetedMines")->singleValue(), 0.0f);
  EXPECT_EQ(Commands().rfind(mine->Name() + ",stop,,0 | " + mine->Name() + ",goToHelperHex,,", 0), 0u) << Commands();
}

// Mines on their posts while ships come, go, move and change units; the
// scene is played once with the mines walking all of "obj" and once with
// their index of the ships' places.
class MineScanScene : public RocketTest {
 public:
  void TestBody() override {}
  // What each mine chases after every tick, one line a tick.
  std::vector<std::string> Play(bool indexed) {
    SetUp();
    gMineScanIndexed = indexed;
    std::vector<std::string> picks;
    {
      std::map<std::string, TGameObject*> ships;
      auto add = [&](const char* id, const char* desc, float x) { ships[id] = Steady(id, desc, x); };
      auto move = [&](const char* id, float x) { ships[id]->GetBRU()->SetWorldPosition(D3DVECTOR{x, 0.0f, 0.0f}); };
      add("friend", "playership1", 40.0f);  // never chased
      add("e1", "enemyfighter1", 5000.0f);
      add("e2", "enemyfighter1", 1100.0f);
      add("e3", "enemyfighter1", 8000.0f);
      add("e5", "enemyfighter1", 9000.0f);
      add("e7", "enemyfighter1", 30000.0f);
      std::vector<TGameObjectMine*> mines;
      auto lay = [&](float x) {
        auto* mine = Launch<TGameObjectMine>("TGameObjectMine", nullptr, x);
        mine->ActivateRadius()->setValue(200.0f);
        mine->ActivateTime()->setValue(0.1f);
        mine->SetLifetime(1000.0f);
        mine->OnCreated()->Event();
        mines.push_back(mine);
      };
      for (float x : {0.0f, 1000.0f, 2000.0f, 3000.0f}) lay(x);
      for (int tick = 0; tick < 66; ++tick) {
        // From tick 32 to 55 a ship closes on the second mine a little each
        // tick, as ships fly: the mines' clearances run out one after another.
        if (tick >= 32 && tick < 56)
          ships["e7"]->GetBRU()->SetWorldPosition(D3DVECTOR{1000.0f, 0.0f, -700.0f + 30.0f * (tick - 32)});
        switch (tick) {
          case 3:
            move("e1", 100.0f);
            break;  // into the first mine's reach, by the friend
          case 6:
            add("e4", "enemyfighter1", 2050.0f);
            break;  // a new ship at the third
          case 9:
            move("e3", 3080.0f), move("e5", 3020.0f);
            break;  // both at the fourth: the first listed wins
          case 12:
            ships["e2"]->Delete();
            break;  // the second mine's target goes
          case 15:
            add("e6", "enemyfighter1", 1050.0f);
            break;  // into the hole it left
          case 18:
            move("e1", -5000.0f);
            break;  // out of reach
          case 21:
            move("e1", -100.0f);
            break;  // back from the other side
          case 24:
            for (const char* id : {"e1", "e3", "e4", "e5", "e6"}) move(id, 20000.0f);
            break;
          case 27:
            ships["e5"]->SetBRUHex(Unit(2950.0f, 0.0f, 0.0f, 10.0f));
            break;  // a new unit
          case 30:
            ships["e4"]->GetBRU()->SetWorldPosition(D3DVECTOR{0.0f, 150.0f, 0.0f});
            break;
          case 56:
            // Three mines wait 300 out of reach of a ship each, while no ship
            // moves; then each gap closes by a change of one mine or ship
            // alone: the mine's reach, the mine's place, the ship's size.
            for (const auto& [id, x] : {std::pair{"e8", 40000.0f}, {"e9", 50000.0f}, {"e10", 60000.0f}}) {
              add(id, "enemyfighter1", x);
              ships[id]->GetBRU()->SetWorldPosition(D3DVECTOR{x, 0.0f, 311.0f});
              lay(x);
            }
            break;
          case 61:
            mines[4]->ActivateRadius()->setValue(350.0f);
            break;
          case 63:
            mines[5]->GetBRU()->SetWorldPosition(D3DVECTOR{50000.0f, 0.0f, 150.0f});
            break;
          case 65:
            ships["e10"]->SetBRUHex(Unit(60000.0f, 0.0f, 311.0f, 160.0f));
            break;
          default:
            break;
        }
        Tick(50.0f);
        std::string line = std::to_string(tick) + ":";
        for (TGameObjectMine* mine : mines) {
          auto* target = dynamic_cast<TBaseGameObject*>(mine->GetTarget());
          line += " " + std::to_string(mine->EnemyFound()->Value()) + (target ? target->Name() : std::string("-"));
        }
        picks.push_back(line);
      }
    }
    gMineScanIndexed = true;
    TearDown();
    return picks;
  }
};

TEST(MineScan, TheIndexPicksTheShipsTheWalkPicksAtTheSameTicks) {
  std::vector<std::string> walked, indexed;
  {
    MineScanScene scene;
    walked = scene.Play(false);
  }
  gMineScanSkips = 0;
  {
    MineScanScene scene;
    indexed = scene.Play(true);
  }
  EXPECT_EQ(indexed, walked);
  EXPECT_GT(gMineScanSkips, 0u);  // the clearances were used
  // The scene chases what it was made to: the first listed of two ships, the
  // ship in the hole, the unit set anew.
  EXPECT_EQ(walked[10], "10: 1e1 1e2 1e4 1e3") << walked[10];
  EXPECT_EQ(walked[16], "16: 1e1 1e6 1e4 1e3") << walked[16];
  EXPECT_EQ(walked[28], "28: 0- 0- 0- 1e5") << walked[28];
  EXPECT_EQ(walked[31], "31: 1e4 0- 0- 1e5") << walked[31];
  EXPECT_EQ(walked[55], "55: 1e4 1e7 0- 1e5") << walked[55];  // the closing ship is caught
  EXPECT_EQ(walked[60], "60: 1e4 1e7 0- 1e5 0- 0- 0-") << walked[60];
  EXPECT_EQ(walked[61], "61: 1e4 1e7 0- 1e5 1e8 0- 0-") << walked[61];
  EXPECT_EQ(walked[63], "63: 1e4 1e7 0- 1e5 1e8 1e9 0-") << walked[63];
  EXPECT_EQ(walked[65], "65: 1e4 1e7 0- 1e5 1e8 1e9 1e10") << walked[65];
}

TEST_F(RocketTest, AContainerStopsAtOnceAndEnablesItsEffectsOnItself) {
  auto* box = Launch<TGameObjectContainer>("TGameObjectContainer", nullptr);
  Run("engine_AddVar('" + box->GetPath() + ".effects', 'magnet', 'TMagnitEffect')");
  auto* magnet = Node<TMagnitEffect>(box->GetPath() + ".effects.magnet");
  box->OnCreated()->Event();
  EXPECT_EQ(box->SOClass()->Value(), SOCLASS_CONTAINER);
  EXPECT_EQ(Commands(), box->Name() + ",stop,,0");
  EXPECT_TRUE(magnet->IsEffectActive());
  EXPECT_EQ(magnet->FindChild("damagingObject")->stringValue(), HandleText(box));
}

}  // namespace
