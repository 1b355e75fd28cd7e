// Flight in the program's own start-up on the OpenGL device (under the test
// command's X server), in a child process on a copy of the game folder: a
// test environment with a sun, ships made by the render root's ships
// registry with their physical units in the game objects' "ph" links, the
// game's physics step driving them. A leader and two "fighter_wing" ships
// told by engine_PhCommand "followToObj" (speed matching) to take their
// slots fly past a station; then the player's fighter turns under steering.
// The camera looks down on the end of the flight; the parent reads
// the captured BMP file and checks the colours where the ships project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "interface/IE_DeskTop.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_NPC.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PlayerPhysics.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::IsClearColour;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr float kStep = 30.0f;  // ms, the game's physics step
const char* const kPositionsFile = "flight_positions.txt";
// The player's fighter: speed, steering and how long it turns.
constexpr float kFighterSpeed = 150.0f;
constexpr float kSteering = 0.3f;
constexpr int kTurnSteps = 67;  // about 2 s
// It starts behind and to the right of the leader, where its turn ends
// near the formation.
const D3DXVECTOR3 kFighterFromLeader(-300.0f, -380.0f, 0.0f);

// Where the turn puts the fighter: a yaw rate of the steering's share of
// 90 degrees a second, reached with a quarter second's lag, at its speed.
D3DXVECTOR3 expectedFighterPlace(const D3DXVECTOR3& start, float& yaw) {
  const float rate = kSteering * 90.0f / 57.3f;
  D3DXVECTOR3 p = start;
  yaw = 0.0f;
  for (int i = 0; i < kTurnSteps; ++i) {
    const float t = (i + 1) * kStep / 1000.0f;
    yaw = rate * (t - 0.25f * (1.0f - std::exp(-t / 0.25f)));
    p += D3DXVECTOR3(std::cos(yaw), std::sin(yaw), 0.0f) * (kFighterSpeed * kStep / 1000.0f);
  }
  return p;
}

struct Flyer {
  TBaseRenderUnit* unit = nullptr;
  BaseAIUnitClass* physics = nullptr;
  TGameObjectFreeLink* link = nullptr;
};
std::vector<Flyer> gFlyers;

// A ship of the entry from the ships registry, its physical unit placed and
// held by the game object of its name.
BaseAIUnitClass* addShip(const std::string& meshId, const std::string& name, const D3DXVECTOR3& at) {
  TBaseRenderUnit* unit = gEngine->CreateShipBRU(meshId, name);
  if (!unit) return nullptr;
  unit->SetStrID(name);  // scripts and followers name ships by it
  auto* config = new PhConfigObjClass(FindObjByPath("mesh." + meshId), unit);
  auto* physics = new BaseAIUnitClass(unit, config);
  config->Free();
  D3DXMATRIX m = IdentityMatrix;
  MatrixSetTranslation(m, at);
  physics->SetMatrix(m);
  physics->ApplyMatrix();
  unit->SmartTransform(nullptr);
  auto* object = CreateChild<TBaseGameObjectList>(name, gGameObjects);
  auto* link = CreateChild<TGameObjectFreeLink>("ph", object);
  link->setValue(physics);
  gFlyers.push_back({unit, physics, link});
  return physics;
}

D3DXVECTOR3 positionOf(BaseAIUnitClass* physics);
// The nearest the right wingman comes to the station's centre.
BaseAIUnitClass* gPasser = nullptr;
BaseAIUnitClass* gObstacle = nullptr;
float gNearest = 1e9f;

// The game's physics step, the bounding spheres following the units as
// drawing each frame would leave them.
void fly(int steps) {
  for (int i = 0; i < steps; ++i) {
    gRenderFrameCounter->NextFrame();
    for (const Flyer& flyer : gFlyers) {
      flyer.unit->GetBounds(nullptr, nullptr, nullptr);
      D3DXMATRIX world;
      flyer.unit->GetWorldMatrix(world);
      flyer.unit->TransformBoundingSpheres(world);
    }
    env->TickPhys(kStep);
    for (const Flyer& flyer : gFlyers) flyer.unit->SmartTransform(nullptr);
    if (gPasser && gObstacle) gNearest = std::min(gNearest, Vec3Length(positionOf(gPasser) - positionOf(gObstacle)));
  }
}

D3DXVECTOR3 positionOf(BaseAIUnitClass* physics) {
  D3DXVECTOR3 p;
  physics->GetPosition(p);
  return p;
}

// The child: start-up, the flight, a few frames, the capture, the shutdown
// (which ends the process). Numbers the picture cannot give go to a file.
void runFlight(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;  // the scene alone, as in flight with the interface hidden
  gDeskTop->scriptsReady = false;
  // The frames draw; the flight runs in fixed steps of its own.
  CoreSetPaused(true);
  std::ofstream out(kPositionsFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";

  vesk_test::InstallSunEnvironment(D3DXVECTOR3(1900, -250, 5000));  // above, with the eye

  // The formation: the leader flies along +X; the wingmen start behind and
  // aside, the station between the right one and its slot.
  BaseAIUnitClass* leader = addShip("fighter_wing", "leader", {-1000, 0, 0});
  BaseAIUnitClass* left = addShip("fighter_wing", "wing_l", {-1600, -200, 0});
  BaseAIUnitClass* right = addShip("fighter_wing", "wing_r", {-1900, 900, 0});
  BaseAIUnitClass* station = addShip("station", "station", {-1300, 700, 0});
  if (!leader || !left || !right || !station) std::_Exit(4);
  gPasser = right;
  gObstacle = station;
  gLuaMachine->RunCommand(
      "engine_PhCommand('leader', 'goToPoint', '', '100000', '0', '0') "
      "engine_PhCommand('leader', 'stop', '', '100') "
      "engine_PhCommand('wing_l', 'followToObj', '', 'leader', '200', '', '1') "
      "engine_PhCommand('wing_r', 'followToObj', '', 'leader', '200', '', '1')");
  fly(1000);  // 30 s
  // The player's fighter turns under the steering while the others fly on.
  const D3DXVECTOR3 start = positionOf(leader) + kFighterFromLeader;
  BaseAIUnitClass* fighter = addShip("fighter", "playership1", start);
  if (!fighter) std::_Exit(5);
  fighter->EnableSelfControl();
  fighter->SetSpeed(kFighterSpeed);
  fighter->SetVelocity(D3DXVECTOR3(kFighterSpeed, 0, 0));
  fighter->PlayerPhysics()->SetSteering(kSteering, 0.0f);
  fly(kTurnSteps);

  TNPCPhysicComponent* autopilot = nullptr;
  leader->GetNPCControllerInterface(autopilot);
  out << "formation " << autopilot->Formation().size() << "\n";
  TPhSphere wingSphere;
  right->GetBoundingSphere(wingSphere);
  out << "wing_r_clearance " << gNearest - wingSphere.radius << "\n";
  for (auto [name, wing] : {std::pair{"wing_l", left}, std::pair{"wing_r", right}}) {
    TNPCPhysicComponent* npc = nullptr;
    wing->GetNPCControllerInterface(npc);
    D3DXVECTOR3 slot = positionOf(leader);
    autopilot->GetFormationPosition(npc, slot);
    D3DXVECTOR3 forward;
    leader->GetAxes(&forward, nullptr, nullptr);
    const D3DXVECTOR3 aim = slot - forward * npc->FollowDistance();
    out << name << "_off " << Vec3Length(positionOf(wing) - aim) << "\n";
    out << name << "_side " << (positionOf(wing).y - positionOf(leader).y) << "\n";
  }
  float yaw = 0.0f;
  const D3DXVECTOR3 expected = expectedFighterPlace(start, yaw);
  D3DXVECTOR3 forward;
  fighter->GetMatrix()->GetAxes(&forward, nullptr, nullptr);
  out << "fighter_yaw " << std::atan2(forward.y, forward.x) - yaw << "\n";
  out << "fighter_off " << Vec3Length(positionOf(fighter) - expected) << "\n";

  // The main viewport's camera, from above and behind on the end of the
  // flight.
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(6);
  const D3DXVECTOR3 middle = (positionOf(leader) + expected) * 0.5f;
  camera->SetPosition(middle + D3DXVECTOR3(-150, 0, 450));
  camera->SetTarget(middle);
  camera->SetFOV(60.0f);
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  // Projected with the camera the frames set up.
  for (auto [name, at] :
       {std::pair{"wing_l", positionOf(left)}, std::pair{"wing_r", positionOf(right)}, std::pair{"fighter", expected},
        std::pair{"leader", positionOf(leader)}, std::pair{"empty_ahead", positionOf(leader) + D3DXVECTOR3(150, 0, 0)},
        std::pair{"empty_between", (positionOf(left) + expected) * 0.5f}})
    vesk_test::WriteScreenPlace(out, std::string("s_") + name, at);
  gEngine->CaptureFrame();
  gCore->Frame();
  out.close();
  for (Flyer& flyer : gFlyers) flyer.link->setValue(nullptr);
  gCore->Shutdown();
}

TEST(FlightGL, TheFighterTurnsAndTheWingmenHoldTheirSlotsPastAStation) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  // No planet system: the flight over the empty test environment.
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk flight shot", [](const std::string& folder) {
    std::ofstream(folder + "/data/Scripts/world.lua", std::ios::app) << "\nfunction world.Start() end\n";
  });
  const std::string& folder = child.path;

  EXPECT_EXIT(runFlight(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kPositionsFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  // The physical units, their commands and the physics step report nothing
  // (other subsystems' notes on the demo data are theirs).
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text :
         {"Exception", " AV", "PhCommand", "TNPC", "TEnv", "BaseAIUnit", "PhConfig", "Physic", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  EXPECT_EQ(values.Value("formation"), 2.0f);
  // The turn: the heading and the place the steering gives.
  EXPECT_NEAR(values.Value("fighter_yaw"), 0.0f, 0.1f);
  EXPECT_LT(values.Value("fighter_off"), 25.0f);
  // The wingmen at their slots, one on each side of the leader, the right
  // one having flown by the station.
  EXPECT_LT(values.Value("wing_l_off"), 75.0f);
  EXPECT_LT(values.Value("wing_r_off"), 75.0f);
  EXPECT_LT(values.Value("wing_l_side"), -50.0f);
  EXPECT_GT(values.Value("wing_r_side"), 50.0f);
  // The right one steered around the station: outside its ring (340 from its centre).
  EXPECT_GT(values.Value("wing_r_clearance"), 340.0f);

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  ASSERT_EQ(bmp.Height(), kHeight);
  // The pixels drawn over the background in the 5 by 5 square around the
  // place (its very centre may fall between a hull's parts).
  const auto drawnAround = [&](const std::string& name) {
    const auto [x, y] = values.Place("s_" + name);
    EXPECT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << name << ": " << x << ", " << y;
    int drawn = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const float px = std::clamp(x + dx, 0.0f, kWidth - 1.0f), py = std::clamp(y + dy, 0.0f, kHeight - 1.0f);
        drawn += !IsClearColour(bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py)));
      }
    return drawn;
  };
  for (const char* name : {"fighter", "leader", "wing_l", "wing_r"}) EXPECT_GE(drawnAround(name), 5) << name;
  for (const char* name : {"empty_ahead", "empty_between"}) EXPECT_EQ(drawnAround(name), 0) << name;
  EXPECT_TRUE(IsClearColour(bmp.Pixel(1, 1))) << Describe(bmp.Pixel(1, 1));
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
