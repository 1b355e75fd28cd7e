// The demo fighter in the program's own start-up on the OpenGL device (under
// the test command's X server), in a child process on a copy of the game
// folder: a test environment with a sun, the fighter made by the render
// root's ships registry, its turret attached at "turret01" as the item code
// does it and its nozzles driven at full thrust; a screenshot is requested
// through the render root and the parent reads the BMP file the engine wrote.
// The lamps draw through a stand-in of the effects' lamp sprite: a small
// square of the lamp's colour where the lamp stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "interface/IE_DeskTop.h"
#include "models/CM_GameOps.h"
#include "models/CM_Lamps.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "platform/PL_Window.h"
#include "render/RE_Engine.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_Nozzles.h"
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
constexpr LONG kSpriteHalfSize = 2;
const char* const kPositionsFile = "ship_positions.txt";

// The lamp sprite as the effects' particle will be: here a square of the
// lamp's colour cleared on the target at the sprite's screen position.
class LampSpriteProbe : public TBaseRenderUnit, public ILampSprite {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<LampSpriteProbe>; }
  void Setup(TBaseRenderUnit* parent) override {
    TBaseRenderUnit::Setup(parent);
    _Set(BRU_BLEND);
  }
  void SetLifeTime(float) override {}
  void SetSize(float) override {}
  void SetColor(D3DCOLOR value) override { colour_ = value; }
  void SetTexture(IZkTexture*) override {}
  void RenderSelf() override {
    D3DVECTOR screen;
    ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
    const LONG x = static_cast<LONG>(screen.x), y = static_cast<LONG>(screen.y);
    const D3DRECT square{x - kSpriteHalfSize, y - kSpriteHalfSize, x + kSpriteHalfSize + 1, y + kSpriteHalfSize + 1};
    gD3DDevice->Clear(1, &square, D3DCLEAR_TARGET, colour_ | 0xFF000000, 1.0f, 0);
  }

 private:
  D3DCOLOR colour_ = 0;
};

// The first static lamp of the ship whose name holds the text.
TBaseRenderUnit* findLamp(TBaseRenderUnit* ship, const std::string& text) {
  for (TBaseRenderUnit* child : *ship->ChildsBRU())
    if (auto* lamp = dynamic_cast<TLampClass*>(child);
        lamp && lamp->Name().find(text) != std::string::npos && lamp->_Is(LAMP_STATIC))
      return lamp;
  return nullptr;
}

// The child: the program's start-up in the game folder copy, the scene, a
// few frames, a screenshot frame, then the program's shutdown (which ends
// the process). What the parent cannot see in the picture goes to a file.
void runShip(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  // The start-up's menu covers the scene: the interface draws nothing here.
  gDeskTop->scriptsReady = false;
  std::ofstream out(kPositionsFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";

  // The game camera at the origin looking along +X (+Z up, +Y to the left).
  static CameraClass* camera = new CameraClass("ship");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(-2000, 300, 500));  // a sun behind the eye
  auto* spriteTemplate = TBaseRenderUnit::Create<LampSpriteProbe>(nullptr);
  spriteTemplate->SetName(kLampSpriteTemplate);
  // Found before any sprite template the effects loaded.
  gFXTemplates.insert(gFXTemplates.begin(), spriteTemplate);

  // The fighter seen from above (its +Z toward the eye, its nose up).
  TBaseRenderUnit* fighter = gEngine->CreateShipBRU("fighter", "fighter1");
  D3DXMATRIX placement = IdentityMatrix;
  placement._11 = 0;
  placement._13 = 1;  // nose (+X) to world +Z
  placement._31 = -1;
  placement._33 = 0;  // top (+Z) to world -X
  MatrixSetTranslation(placement, D3DXVECTOR3(20, 0, 0));
  fighter->SetLocalMatrix(placement);
  auto* ship = dynamic_cast<ShipClass*>(fighter);
  TBaseRenderUnit* slot = nullptr;
  ship->GetGameOps()->AttachSlot2(ship->GetGameOps()->GetModel(), "turret01", slot);
  auto* turret = TBaseRenderUnit::Create<TurretClass>(nullptr);
  turret->LoadFromFile("turret_light");
  slot->Attach(turret);
  ship->GetNozzlesDriver()->Update(1.0f, 1.0f, 1.0f);
  // A point on the left wing's top, clear of the turret and the lamps.
  TBaseRenderUnit* wing = fighter->AddHelper("probe_wing", D3DXVECTOR3(0.0f, 2.5f, 0.2f));

  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  gEngine->CaptureFrame();
  gCore->Frame();
  const std::map<std::string, TBaseRenderUnit*> units = {{"wing", wing},
                                                         {"turret", turret},
                                                         {"lamp_l", findLamp(fighter, "lamp_l")},
                                                         {"jetlamp", findLamp(fighter, ".jetlamp_")}};
  for (const auto& [name, unit] : units)
    if (unit) vesk_test::WriteScreenPlace(out, name, unit);
  out.close();
  gCore->Shutdown();
}

// The fighter's top towards the eye, captured with the sun behind the eye
// (its top in the light) and then behind the ship (its top turned away).
void runLitSides(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->scriptsReady = false;
  std::ofstream out(kPositionsFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  static CameraClass* camera = new CameraClass("lit sides");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(-2000, 300, 500));
  TBaseRenderUnit* fighter = gEngine->CreateShipBRU("fighter", "fighter1");
  D3DXMATRIX placement = IdentityMatrix;
  placement._11 = 0;
  placement._13 = 1;  // nose (+X) to world +Z
  placement._31 = -1;
  placement._33 = 0;  // top (+Z) to world -X
  MatrixSetTranslation(placement, D3DXVECTOR3(20, 0, 0));
  fighter->SetLocalMatrix(placement);
  TBaseRenderUnit* wing = fighter->AddHelper("probe_wing", D3DXVECTOR3(0.0f, 2.5f, 0.2f));
  TBaseRenderUnit* canopy = fighter->AddHelper("probe_canopy", D3DXVECTOR3(1.8f, 0.0f, 0.88f));  // its sub-object's top
  for (const D3DXVECTOR3& sun : {D3DXVECTOR3(-2000, 300, 500), D3DXVECTOR3(4000, -300, -500)}) {
    vesk_test::InstallSunEnvironment(sun);
    for (int frame = 0; frame < 3; ++frame) gCore->Frame();
    vesk_test::CaptureInto(sun.x < 0 ? "sunward" : "away");
  }
  vesk_test::WriteScreenPlace(out, "wing", wing);
  vesk_test::WriteScreenPlace(out, "canopy", canopy);
  out.close();
  gCore->Shutdown();
}

// Lit by the sun the ship's side shows its colours; turned away it falls to
// the dim ambient, by a wide margin; its canopy, a sub-object, likewise.
TEST(ShipScreenshot, TheSideTowardsTheSunIsFarBrighterThanTheSideAway) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk lit sides shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runLitSides(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults positions(folder + "/" + kPositionsFile);
  ASSERT_EQ(positions.Value("device"), 1.0f) << "no OpenGL device";
  const std::vector<Bmp> lit = vesk_test::ReadCaptures(folder + "/sunward");
  const std::vector<Bmp> away = vesk_test::ReadCaptures(folder + "/away");
  ASSERT_EQ(lit.size(), 1u);
  ASSERT_EQ(away.size(), 1u);
  const auto [x, y] = positions.Place("wing");
  ASSERT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << x << ", " << y;
  const Rgb sunward = lit[0].Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  const Rgb turned = away[0].Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  EXPECT_GT(sunward.r + sunward.g + sunward.b, turned.r + turned.g + turned.b + 150)
      << Describe(sunward) << " away " << Describe(turned);
  EXPECT_FALSE(IsClearColour(turned)) << "the hull turned away still draws";
  // The canopy, a sub-object, takes the sun as its ship does.
  const auto [cx, cy] = positions.Place("canopy");
  const Rgb canopyLit = lit[0].Pixel(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
  const Rgb canopyAway = away[0].Pixel(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
  EXPECT_GT(canopyLit.r + canopyLit.g + canopyLit.b, canopyAway.r + canopyAway.g + canopyAway.b + 60)
      << Describe(canopyLit) << " away " << Describe(canopyAway);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

TEST(ShipScreenshot, TheFighterShowsItsHullTurretAndLampsWhereTheyProject) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  // No station: its lamps would fix the lamps' sprite template before the probe's.
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk ship shot", [](const std::string& folder) {
    std::ofstream(folder + "/data/Scripts/station.lua", std::ios::app) << "\nfunction station.Start() end\n";
  });
  const std::string& folder = child.path;

  EXPECT_EXIT(runShip(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults positions(folder + "/" + kPositionsFile);
  ASSERT_EQ(positions.Value("device"), 1.0f) << "no OpenGL device";
  // The silent sound engine's notice and the notices of script functions
  // whose subsystems come later are the only lines the error log may hold.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Data().size(), 54u + kWidth * 3 * kHeight);

  EXPECT_TRUE(IsClearColour(bmp.Pixel(1, 1))) << Describe(bmp.Pixel(1, 1));
  ASSERT_EQ(positions.Count(), 5u);  // the device and the four places
  const auto pixelOf = [&](const std::string& name) {
    const auto [x, y] = positions.Place(name);
    EXPECT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << name << ": " << x << ", " << y;
    return bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  };
  // The wing's lit blue-grey; the turret's warmer metal drawn over the
  // hull's back; the left wing tip's red lamp; a nozzle's blue jet lamp.
  const Rgb wingColour = pixelOf("wing");
  EXPECT_GT(wingColour.r + wingColour.g + wingColour.b, 200) << Describe(wingColour);
  EXPECT_GT(wingColour.b, wingColour.r) << Describe(wingColour);
  const Rgb turret = pixelOf("turret");
  EXPECT_GT(turret.r + turret.g + turret.b, 150) << Describe(turret);
  EXPECT_GT(turret.r, turret.b) << Describe(turret);
  const Rgb lamp = pixelOf("lamp_l");
  EXPECT_GT(lamp.r, 200) << Describe(lamp);
  EXPECT_LT(lamp.g + lamp.b, 100) << Describe(lamp);
  const Rgb jetLamp = pixelOf("jetlamp");
  EXPECT_GT(jetLamp.b, 200) << Describe(jetLamp);
  EXPECT_GT(jetLamp.b, jetLamp.r + 50) << Describe(jetLamp);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
