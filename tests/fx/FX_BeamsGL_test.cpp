// A laser and a shield flash in the program's own start-up on the OpenGL
// device (under the test command's X server), in a child process on a copy
// of the game folder: two fighters from the ships registry, "fx_laser_red"
// spawned from the first one's "gun01" at the second, and "fx_shield_hit"
// with the laser as its spawner. The parent reads the two captures: the
// beam's colour at its projected middle, the flash on the target's side
// facing the shooter and plain hull on its far side; after the laser's
// lifetime the beam is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Shield.h"
#include "fx/FX_Templates.h"
#include "interface/IE_DeskTop.h"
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

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
const char* const kValuesFile = "beam_values.txt";
const D3DXVECTOR3 kShooterAt(-25, 0, 0);
const D3DXVECTOR3 kTargetAt(25, 0, 0);

TBaseRenderUnit* placeFighter(const std::string& name, const D3DXVECTOR3& at) {
  TBaseRenderUnit* ship = gEngine->CreateShipBRU("fighter", name);
  if (!ship) return nullptr;
  D3DXMATRIX place;
  D3DXMatrixTranslation(&place, at.x, at.y, at.z);
  ship->SetLocalMatrix(place);
  ship->SmartTransform(nullptr);
  return ship;
}

std::string hexOf(const std::string& id) {
  return FXLuaText("fx", id, "hex");
}

// The child: start-up, the two shots, the captures, the shutdown.
void runBeams(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  CoreSetPaused(true);  // the first capture sees the beam at full brightness
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(0, -2000, 3000));

  TBaseRenderUnit* shooter = placeFighter("shooter", kShooterAt);
  TBaseRenderUnit* target = placeFighter("target", kTargetAt);
  if (!shooter || !target) std::_Exit(4);
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(7);
  camera->SetPosition(D3DXVECTOR3(0, -30, 70));
  camera->SetTarget(D3DXVECTOR3(0, 0, 0));
  camera->SetFOV(60.0f);
  // Drawn once, the ships' spheres and shields stand where the ships are.
  for (int frame = 0; frame < 2; ++frame) gCore->Frame();
  auto* laser = dynamic_cast<FXLaserClass*>(
      FXSpawn({"", hexOf("fx_laser_red"), IntToText(shooter->Handle()), "gun01", IntToText(target->Handle()), ""}));
  if (!laser) std::_Exit(5);
  auto* flash = dynamic_cast<FXShieldClass*>(
      FXSpawn({"", hexOf("fx_shield_hit"), IntToText(target->Handle()), IntToText(laser->Handle())}));
  if (!flash) std::_Exit(6);

  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  const D3DXVECTOR3 middle = (laser->SourcePoint() + laser->TargetPoint()) * 0.5f;
  vesk_test::WriteScreenPlace(out, "s_middle", middle);
  vesk_test::WriteScreenPlace(out, "s_flash", flash->HitPoint());
  vesk_test::WriteScreenPlace(out, "s_far_hull", kTargetAt + D3DXVECTOR3(3, 0, 0));
  out << "hit_x " << flash->HitPoint().x << "\n";
  gEngine->CaptureFrame();
  gCore->Frame();

  // A second past the laser's lifetime.
  const std::string laserName = laser->Name();
  CoreSetPaused(false);
  for (int frame = 0; frame < 25; ++frame) {
    usleep(40000);
    gCore->Frame();
  }
  out << "laser_gone " << (gEngine->FindByName(laserName) == nullptr) << "\n";
  gEngine->CaptureFrame();
  gCore->Frame();
  out.close();
  gCore->Shutdown();
}

TEST(BeamsGL, ALaserShowsItsColourUntilItsLifetimeEndsAndTheShieldFlashesOnTheShootersSide) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk beam shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runBeams(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"FXLaser", "FXShield", "FXGlow", "FXSpawn", "Exception zks2"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  EXPECT_LT(values.Value("hit_x"), kTargetAt.x - 2);  // on the shield's side towards the shooter
  EXPECT_EQ(values.Value("laser_gone"), 1.0f);

  const std::vector<Bmp> bmps = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(bmps.size(), 2u);
  for (const Bmp& bmp : bmps) ASSERT_EQ(bmp.Width(), kWidth);
  // The brightest pixel of the 5 by 5 square around the place, and the
  // largest blue excess over red there.
  const auto around = [&](const Bmp& bmp, const std::string& name, auto score) {
    const auto [x, y] = values.Place("s_" + name);
    EXPECT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << name << ": " << x << ", " << y;
    Rgb best;
    int bestScore = -1000;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const float px = std::clamp(x + dx, 0.0f, kWidth - 1.0f), py = std::clamp(y + dy, 0.0f, kHeight - 1.0f);
        const Rgb c = bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
        if (score(c) > bestScore) best = c, bestScore = score(c);
      }
    return best;
  };
  const auto redness = [](const Rgb& c) { return c.r - std::max(c.g, c.b); };
  const auto blueness = [](const Rgb& c) { return c.b - c.r; };
  const Rgb beam = around(bmps[0], "middle", redness);
  EXPECT_GT(beam.r, 100) << Describe(beam);
  EXPECT_GT(redness(beam), 40) << Describe(beam);
  const Rgb flash = around(bmps[0], "flash", blueness);
  const Rgb hull = around(bmps[0], "far_hull", blueness);
  EXPECT_FALSE(IsClearColour(hull)) << Describe(hull);
  EXPECT_GT(blueness(flash), blueness(hull) + 20) << Describe(flash) << " vs " << Describe(hull);
  const Rgb after = around(bmps[1], "middle", redness);
  EXPECT_TRUE(IsClearColour(after)) << Describe(after);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
