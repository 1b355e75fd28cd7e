// Effects in the program's own start-up on the OpenGL device (under the test
// command's X server), in a child process on a copy of the game folder: the
// demo's "fx_explosion" spawned through FXSpawn on a plain unit of the render
// root, captured while it burns, then gone with its helper. The parent reads
// the captured BMP file and the numbers the child wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "fx/FX_Burst.h"
#include "fx/FX_Templates.h"
#include "game/ge_GameObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "models/CM_Ship.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_PlayerPhysics.h"
#include "platform/PL_System.h"
#include "render/RE_Engine.h"
#include "render/RE_Nozzles.h"
#include "render/RE_Viewport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::IsClearColour;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
const char* const kValuesFile = "fx_values.txt";
// The explosion's place, 60 ahead of the camera.
const D3DXVECTOR3 kBlast(60.0f, 0.0f, 0.0f);

void startProgram(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;  // the scene alone, as in flight with the interface hidden
  gDeskTop->scriptsReady = false;
}

// The camera at the origin looking along +X (+Z up).
void lookAlongX() {
  static CameraClass* camera = new CameraClass("effects");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
}

// 1 while the handle names a live unit.
int alive(uint32_t handle) {
  auto* unit = HandleTo<TBaseRenderUnit>(handle);
  return unit && !unit->_Is(BRU_DISCARDED) && !unit->_Is(BRU_UNDEFINED) ? 1 : 0;
}

// Frames for about the given wall time (the frame measures real time).
void framesFor(unsigned milliseconds) {
  for (unsigned waited = 0; waited < milliseconds; waited += 100) {
    gCore->Frame();
    platform::Sleep(100);
  }
}

void runExplosion(const std::string& gameFolder) {
  startProgram(gameFolder);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(-2000, 300, 500));
  lookAlongX();

  // A plain unit of the root carries the spot the explosion goes off at.
  TBaseRenderUnit* anchor = TBaseRenderUnit::Create(gEngine);
  gEngine->AddChild(anchor);
  anchor->SetPosition(kBlast);
  gEngine->SmartTransform(nullptr);
  gCore->Frame();
  vesk_test::WriteScreenPlace(out, "blast", kBlast);

  const std::string hex = script_GetString("fx.fx_explosion.hex");
  auto* burst = dynamic_cast<FXBurstClass*>(FXSpawn({"", hex, IntToText(anchor->Handle()), ""}));
  out << "spawned " << (burst != nullptr) << "\n";
  if (!burst) std::_Exit(4);
  TBaseRenderUnit* helper = burst->OwnHelper();
  const uint32_t burstHandle = burst->Handle(), helperHandle = helper ? helper->Handle() : 0;
  out << "helper " << (helper ? helper->Name().rfind("!attached_", 0) == 0 : 0) << "\n";
  // The first frame of the fire: its particles a frame old.
  gEngine->CaptureFrame();
  gCore->Frame();

  framesFor(2500);  // the longest particle lives 1.4 s
  out << "burst_after " << alive(burstHandle) << "\n";
  out << "helper_after " << alive(helperHandle) << "\n";
  out.close();
  gCore->Shutdown();
}

// The fighter from the ships registry flies along +X at constant speed under
// its physical unit, the camera 40 above it looking down (nose up on the
// screen); the nozzle driver runs at full thrust. The unit is in no game
// object's "ph" link, so the frames leave its steps to the test.
constexpr float kJetSpeed = 150.0f;
constexpr float kStepMs = 50.0f;

void runJets(const std::string& gameFolder) {
  startProgram(gameFolder);
  // The trail ages by the frame's time: a slow frame is a step's time, as
  // far as the ship flies in it.
  gTiTools->maxLag = static_cast<int32_t>(kStepMs);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(0, 0, 5000));  // above, with the eye
  static CameraClass* camera = new CameraClass("jets");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;

  auto* fighter = dynamic_cast<ShipClass*>(gEngine->CreateShipBRU("fighter", "jetfighter"));
  if (!fighter || !fighter->GetNozzlesDriver()) std::_Exit(4);
  auto* config = new PhConfigObjClass(FindObjByPath("mesh.fighter"), fighter);
  auto* physics = new BaseAIUnitClass(fighter, config);
  config->Free();
  physics->SetMatrix(IdentityMatrix);
  physics->ApplyMatrix();
  physics->EnableSelfControl();
  physics->SetSpeed(kJetSpeed);
  physics->SetVelocity(D3DXVECTOR3(kJetSpeed, 0, 0));
  const auto look = [&] {
    D3DVECTOR at;
    fighter->GetPosition(at);
    camera->SetPosition(D3DXVECTOR3(at.x - 4.0f, at.y, at.z + 40.0f));
    camera->SetTarget(D3DXVECTOR3(at.x - 4.0f, at.y, at.z));
    camera->SetUpVector(D3DXVECTOR3(1, 0, 0));
  };
  for (int frame = 0; frame < 20; ++frame) {
    fighter->GetNozzlesDriver()->Update(1.0f, 1.0f, 1.0f);
    physics->Tick(kStepMs);
    fighter->ApplyBPUMatrix();
    gEngine->SmartTransform(nullptr);
    look();
    // The last step's frame is captured: a further frame without a step
    // would age the trail with the ship standing.
    if (frame == 19) gEngine->CaptureFrame();
    gCore->Frame();
    platform::Sleep(static_cast<unsigned>(kStepMs));
  }
  for (const char* nozzle : {"nozzle01", "nozzle02"}) {
    D3DVECTOR at;
    fighter->GetWHelper(nozzle, at);
    vesk_test::WriteScreenPlace(out, nozzle, at);
    vesk_test::WriteScreenPlace(out, std::string("behind_") + nozzle, D3DXVECTOR3(at.x - 0.7f, at.y, at.z));
    vesk_test::WriteScreenPlace(out, std::string("far_behind_") + nozzle, D3DXVECTOR3(at.x - 12.0f, at.y, at.z));
  }
  out.close();
  gCore->Shutdown();
}

// The game folder's world starts no planet system: effects over the empty
// test environment.
void emptyWorld(const std::string& folder) {
  std::ofstream(folder + "/data/Scripts/world.lua", std::ios::app) << "\nfunction world.Start() end\n";
}

TEST(EffectsGL, AnExplosionBurnsAroundItsSpotAndGoesWithItsHelper) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk explosion shot", emptyWorld);
  const std::string& folder = child.path;

  EXPECT_EXIT(runExplosion(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  EXPECT_EQ(values.Value("spawned"), 1.0f);
  EXPECT_EQ(values.Value("helper"), 1.0f);
  EXPECT_EQ(values.Value("burst_after"), 0.0f);
  EXPECT_EQ(values.Value("helper_after"), 0.0f);
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"FX", "fx", "Exception", " AV", "TEXTURE NOT FOUND", "MATERIAL NOT FOUND"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u) << folder;
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  ASSERT_EQ(bmp.Height(), kHeight);
  const auto [x, y] = values.Place("blast");
  ASSERT_TRUE(x > 20 && x < kWidth - 20 && y > 20 && y < kHeight - 20) << x << ", " << y;
  // Fire in the square around the spot, warm or, where the additive
  // fireballs overlap, white-hot; the background beyond it. Where they
  // overlap depends on the burst's random directions.
  int fire = 0;
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx) {
      const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy));
      fire += c.r > 100 && (c.r > c.b + 40 || c.b > 220);
    }
  EXPECT_GE(fire, 30) << Describe(bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  for (const auto& [px, py] : {std::pair{4.0f, 4.0f}, std::pair{kWidth - 5.0f, kHeight - 5.0f}, std::pair{x - 55.0f, y},
                               std::pair{x + 55.0f, y}, std::pair{x, y - 50.0f}})
    EXPECT_TRUE(IsClearColour(bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py))))
        << px << ", " << py << ": " << Describe(bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py)));
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

TEST(EffectsGL, AFlyingFightersJetsShowBehindEachNozzleUnderTheirLamps) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk jets shot", emptyWorld);
  const std::string& folder = child.path;

  EXPECT_EXIT(runJets(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u) << folder;
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  // The jets' blue (the template's A0D0FF over the trail's blue fringe) at
  // each nozzle's lamp and half way along its 1.5 units of trail, though
  // each 50 ms frame outlasts the trail's 0.01 s; none of it beside the
  // ship, nor 12 behind the nozzle.
  const auto blue = [](const Rgb& c) { return c.b > 80 && c.b > c.r + 40; };
  for (const char* nozzle : {"nozzle01", "nozzle02"})
    for (const std::string& place : {std::string(nozzle), std::string("behind_") + nozzle}) {
      const auto [x, y] = values.Place(place);
      ASSERT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << place << ": " << x << ", " << y;
      int lit = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -2; dx <= 2; ++dx)  // the ribbons are a few pixels wide
          lit += blue(bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
      EXPECT_GE(lit, 3) << place << ": " << Describe(bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
    }
  for (const float px : {10.0f, kWidth - 11.0f}) {
    const Rgb side = bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(values.Value("behind_nozzle01", 1)));
    EXPECT_TRUE(IsClearColour(side)) << px << ": " << Describe(side);
  }
  for (const char* place : {"far_behind_nozzle01", "far_behind_nozzle02"}) {
    const auto [x, y] = values.Place(place);
    ASSERT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << place << ": " << x << ", " << y;
    int lit = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        lit += blue(bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
    EXPECT_EQ(lit, 0) << place << ": " << Describe(bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
