// Ships built over the demo's own mesh entries and models fly on the null
// device: the player's fighter turns under steering and wingmen take their
// slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/LuaQuote.h"
#include "core/ge_global.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_NPC.h"
#include "physics/PE_Obstacles.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PlayerPhysics.h"
#include "render/RE_Counters.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/TestSupport.h"

namespace {

// Fixture for flying ships built from the mesh entries: Ship builds a craft and records it, Tick
// steps the recorded ones together, and PassStation and FollowPastStation each fly a scene with
// avoidance on or off, as their flag says.
class FlightWorld : public ::testing::Test {
 protected:
  FlightWorld() : world_(vesk_test::SourceDir(), errors_.LogsFolder()) {
    platform::SetHeadless(true);
    // The counter is a global that may exist from earlier in the process, so it is made only when
    // null; Tick advances it.
    if (!gRenderFrameCounter) RE_CreateCounters();
    hum_ = TBaseRenderUnit::Create(nullptr);  // the fighter's engine hum
    hum_->SetName("fx_fighter_hum");
    gFXTemplates.push_back(hum_);
    // Copies of the models: the sphere builder keeps its cache file beside the model.
    const std::string models = vesk_test::SourceDir() + "/data/models/";
    std::filesystem::copy_file(models + "ships/fighter.cm", world_.Folder() + "/fighter.cm");
    std::filesystem::copy_file(models + "stations/station.cm", world_.Folder() + "/station.cm");
    const std::string folder = LuaQuote(world_.Folder());
    // One Lua chunk with three assignments sends the entries to the folder of copies. The folder
    // goes through LuaQuote because it becomes part of Lua source.
    world_.Lua().RunCommand("mesh.fighter.path = " + folder + " mesh.fighter_wing.path = " + folder +
                            " mesh.station.path = " + folder);
  }
  ~FlightWorld() override {
    // The ships are marked first, then the engine's child lists are cleaned. The destroy manager
    // runs last, after the hum has been freed too.
    for (ShipClass* ship : ships_) {
      ship->MarkDiscarded();
    }
    if (gEngine) gEngine->CleanChildLists();
    hum_->DiscardBRU();
    hum_->Free();
    gDestroyManager->Process();
  }

  // A ship of the entry under the root with its physical unit, placed.
  BaseAIUnitClass* Ship(const std::string& meshId, const std::string& name, const D3DXVECTOR3& at) {
    ShipClass* ship = world_.Build(meshId);
    ship->SetName(name);
    ship->SetStrID(name);
    gEngine->AddChild(ship);
    ship->SmartTransform(nullptr);
    auto* config = new PhConfigObjClass(FindObjByPath("mesh." + meshId), ship);
    auto* physics = new BaseAIUnitClass(ship, config);
    // The fixture gives up its own hold on the config once the unit has been constructed with it.
    config->Free();
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, at);
    // The place goes to the physics unit first and from there to the render unit; the second
    // SmartTransform follows so that the world matrix is current before the first Tick reads it.
    physics->SetMatrix(m);
    physics->ApplyMatrix();
    ship->SmartTransform(nullptr);
    // Both lists grow together, so one index names the same craft in each, in the order of the
    // Ship calls.
    ships_.push_back(ship);
    physicals_.push_back(physics);
    return physics;
  }
  void Tick(float seconds) {
    // Seconds are rounded up to whole steps of 0.03 s: Tick(0.03f) is one step, Tick(2.0f) is 67.
    for (float t = 0.0f; t < seconds; t += 0.03f) {
      gRenderFrameCounter->NextFrame();  // a frame per step
      for (ShipClass* ship : ships_) {
        // As drawing the last frame left them, the spheres follow the unit.
        ship->GetBounds(nullptr, nullptr, nullptr);
        D3DXMATRIX world;
        ship->GetWorldMatrix(world);
        ship->TransformBoundingSpheres(world);
      }
      // The physics tick counts in milliseconds. Matrices are applied in a later pass, so none is
      // applied here while another unit has still to tick.
      for (BaseAIUnitClass* physics : physicals_) physics->Tick(30.0f);
      for (ShipClass* ship : ships_) {
        ship->ApplyBPUMatrix();
        ship->SmartTransform(nullptr);
      }
    }
  }
  static D3DXVECTOR3 Position(BaseAIUnitClass* physics) {
    D3DXVECTOR3 p;
    physics->GetPosition(p);
    return p;
  }
  // Callers use the result without a null check, so pass only units that have an autopilot, here
  // those of fighter_wing.
  static TNPCPhysicComponent* Autopilot(BaseAIUnitClass* physics) {
    TNPCPhysicComponent* npc = nullptr;
    physics->GetNPCControllerInterface(npc);
    return npc;
  }
  // The nearest a wingman comes to the station's centre flying past it.
  float PassStation(bool avoid) {
    // Both runs of a test share one world, so they are kept apart by 5000 units in z and by
    // different names.
    const float z = avoid ? 0.0f : 5000.0f;
    BaseAIUnitClass* station = Ship("station", avoid ? "station_a" : "station_b", {0, 0, z});
    BaseAIUnitClass* wing = Ship("fighter_wing", avoid ? "pass_a" : "pass_b", {-1500, 30, z});
    TNPCPhysicComponent* npc = Autopilot(wing);
    wing->SetVelocity(D3DXVECTOR3(150, 0, 0));
    // The straight course at y = 30 would pass 30 units from the station's centre, so a larger
    // distance comes from steering.
    npc->StepToPoint(D3DXVECTOR3(1500, 30, z), nullptr);
    if (!avoid) npc->SetState(COLLDISABLE);
    float nearest = 1e9f;
    // The states fall to 0 when the move is done. The limit of 2000 steps is 60 s, against about
    // 20 s for 3000 units at the starting 150.
    for (int i = 0; i < 2000 && npc->States() != 0; ++i) {
      Tick(0.03f);
      nearest = std::min(nearest, Vec3Length(Position(wing) - Position(station)));
    }
    return nearest;
  }

  // The nearest a wingman comes to the station's centre on its way to its
  // slot beside a leader, the station in between (the scene of the flight
  // on the OpenGL device).
  float FollowPastStation(bool avoid) {
    const std::string tag = avoid ? "_a" : "_b";
    const float z = avoid ? 0.0f : 5000.0f;
    BaseAIUnitClass* leader = Ship("fighter_wing", "leader" + tag, {-1000, 0, z});
    BaseAIUnitClass* station = Ship("station", "station" + tag, {-1300, 700, z});
    BaseAIUnitClass* wing = Ship("fighter_wing", "wing" + tag, {-1900, 900, z});
    // The goal is so far off that the leader is still under way after the 1000 steps (30 s, about
    // 3000 units at 100 a second).
    Autopilot(leader)->StepToPoint(D3DXVECTOR3(100000, 0, z), nullptr);
    Autopilot(leader)->SetVelocity(100.0f);
    TPhSphere sphere;
    wing->GetBoundingSphere(sphere);
    // The wing finds its leader by name, hence the tag: without it the second run could follow the
    // first run's leader.
    Autopilot(wing)->FollowToObject("leader" + tag, 200.0f + sphere.radius, true, FOLLOW_KIND_FORMATION);
    if (!avoid) Autopilot(wing)->SetState(COLLDISABLE);
    float nearest = 1e9f;
    for (int i = 0; i < 1000; ++i) {
      Tick(0.03f);
      nearest = std::min(nearest, Vec3Length(Position(wing) - Position(station)));
    }
    // A wing that dropped its order could also stay far from the station, so the follow state has
    // to be still set.
    EXPECT_TRUE(Autopilot(wing)->TestState(DOFOLLOWTOOBJECT));
    return nearest;
  }

  // Declared before world_, whose construction reads the logs folder from it; members are built in
  // this order and destroyed in reverse.
  vesk_test::ErrorCapture errors_;
  ship_test::ShipWorld world_;
  std::vector<ShipClass*> ships_;
  std::vector<BaseAIUnitClass*> physicals_;
  TBaseRenderUnit* hum_ = nullptr;
};

TEST_F(FlightWorld, TheEntriesGiveTheirKindsAndTheFighterTurnsUnderSteering) {
  BaseAIUnitClass* fighter = Ship("fighter", "playership1", {0, 0, 0});
  BaseAIUnitClass* station = Ship("station", "station", {0, 3000, 0});
  EXPECT_EQ(fighter->GetPhysicKind(), PH_KIND_PLAYER);
  EXPECT_EQ(station->GetPhysicKind(), PH_KIND_BIG);
  TPhSphere sphere;
  ASSERT_TRUE(station->GetBoundingSphere(sphere));
  EXPECT_GT(sphere.radius, 300.0f);

  fighter->EnableSelfControl();
  fighter->SetSpeed(150.0f);
  fighter->SetVelocity(D3DXVECTOR3(150, 0, 0));
  fighter->PlayerPhysics()->SetSteering(0.3f, 0.0f);
  Tick(2.0f);
  D3DXVECTOR3 forward;
  fighter->GetMatrix()->GetAxes(&forward, nullptr, nullptr);
  // 0.3 of 90 degrees a second, reached with a quarter second's lag.
  const float yaw = std::atan2(forward.y, forward.x);
  // Worked out: 0.3 × 90 / 57.3 = 0.471 radians a second. A lag of 0.25 s costs a quarter second
  // of turning, so 2 s count as 1.75 and the yaw is about 0.82.
  EXPECT_NEAR(yaw, 0.3f * 90.0f / 57.3f * 1.75f, 0.1f);
  EXPECT_GT(Position(fighter).y, 10.0f);
  EXPECT_TRUE(errors_.Messages().empty());
  // Every material and texture the models name is there.
  EXPECT_EQ(errors_.ReadLog("errlog.txt"), "");
}

TEST_F(FlightWorld, WingmenTakeTheirSlotsBehindTheLeader) {
  BaseAIUnitClass* leader = Ship("fighter_wing", "leader", {0, 0, 0});
  BaseAIUnitClass* left = Ship("fighter_wing", "left", {-400, -150, 0});
  BaseAIUnitClass* right = Ship("fighter_wing", "right", {-400, 150, 0});
  Autopilot(leader)->StepToPoint(D3DXVECTOR3(100000, 0, 0), nullptr);
  Autopilot(leader)->SetVelocity(100.0f);
  for (BaseAIUnitClass* wing : {left, right}) {
    TPhSphere sphere;
    wing->GetBoundingSphere(sphere);
    Autopilot(wing)->FollowToObject("leader", 200.0f + sphere.radius, true, FOLLOW_KIND_FORMATION);
  }
  // Both wings are in the leader's formation as soon as they are ordered, before the first tick.
  ASSERT_EQ(Autopilot(leader)->Formation().size(), 2u);
  Tick(30.0f);
  for (BaseAIUnitClass* wing : {left, right}) {
    D3DXVECTOR3 slot = Position(leader);
    Autopilot(leader)->GetFormationPosition(Autopilot(wing), slot);
    // A wing aims at a point its follow distance behind the slot. The leader flies along +X, so
    // behind means a smaller x.
    const D3DXVECTOR3 aim = slot - D3DXVECTOR3(1, 0, 0) * Autopilot(wing)->FollowDistance();
    EXPECT_LT(Vec3Length(Position(wing) - aim), 150.0f);
    EXPECT_TRUE(Autopilot(wing)->TestState(DOFOLLOWTOOBJECT));
  }
  EXPECT_LT(Position(left).y, Position(leader).y);
  EXPECT_GT(Position(right).y, Position(leader).y);
}

TEST_F(FlightWorld, AWingmanPassesTheStationFartherOutThanWithAvoidanceOff) {
  const float avoided = PassStation(true);
  const float straight = PassStation(false);
  EXPECT_GT(avoided, straight + 20.0f) << avoided << " against " << straight;
}

TEST_F(FlightWorld, AFollowingWingmanPassesTheStationFartherOutThanWithAvoidanceOff) {
  const float avoided = FollowPastStation(true);
  const float straight = FollowPastStation(false);
  TPhSphere wing;
  // Index 2 is the wing of the first, avoiding run: FollowPastStation builds the leader, the
  // station and then the wing.
  physicals_[2]->GetBoundingSphere(wing);
  EXPECT_GT(avoided, straight + 50.0f) << avoided << " against " << straight;
  EXPECT_GT(avoided, 340.0f + wing.radius) << "inside the station's ring: " << avoided;
}

}  // namespace
