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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Shield.h"
#include "fx/FX_Templates.h"
#include "interface/IE_DeskTop.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Engine.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
const char* const kValuesFile = "beam_values.txt";
const D3DXVECTOR3 kShooterAt(-25, 0, 0);
const D3DXVECTOR3 kTargetAt(25, 0, 0);

void writeScreen(std::ofstream& out, const std::string& name, const D3DXVECTOR3& at) {
  TBaseRenderUnit* probe = gEngine->AddHelper("probe_" + name, at);
  gEngine->SmartTransform(nullptr);
  D3DVECTOR screen;
  probe->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
  out << name << " " << screen.x << " " << screen.y << "\n";
}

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
  alarm(240);  // a fault's message box would wait for a click
  if (chdir(gameFolder.c_str()) != 0) std::_Exit(3);
  platform::SetProgramFolder(gameFolder);
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  platform::SetHeadless(false);
  platform::InitVideo();
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  vesk_test::KeepOpenGLDriverLoaded();
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  handlers.showMessage = [](const std::string& message) { std::fprintf(stderr, "error box: %s\n", message.c_str()); };
  SetErrorReportHandlers(handlers);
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
  writeScreen(out, "s_middle", middle);
  writeScreen(out, "s_flash", flash->HitPoint());
  writeScreen(out, "s_far_hull", kTargetAt + D3DXVECTOR3(3, 0, 0));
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

bool isClearColour(const Rgb& c) {
  return c.r == 0x0D && c.g == 0x1A && c.b == 0x26;
}

TEST(BeamsGL, ALaserShowsItsColourUntilItsLifetimeEndsAndTheShieldFlashesOnTheShootersSide) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk beam shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runBeams(folder), ::testing::ExitedWithCode(0), "");

  std::map<std::string, std::pair<float, float>> values;
  std::ifstream valuesFile(folder + "/" + kValuesFile);
  for (std::string name; valuesFile >> name;) {
    std::string line;
    std::getline(valuesFile, line);
    std::istringstream(line) >> values[name].first >> values[name].second;
  }
  ASSERT_EQ(values["device"].first, 1.0f) << "no OpenGL device; the run is in " << folder;
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);)
    for (const char* text : {"FXLaser", "FXShield", "FXGlow", "FXSpawn", "Exception zks2"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  EXPECT_LT(values["hit_x"].first, kTargetAt.x - 2);  // on the shield's side towards the shooter
  EXPECT_EQ(values["laser_gone"].first, 1.0f);

  std::vector<fs::path> shots;
  if (fs::exists(folder + "/screenshots"))
    for (const auto& entry : fs::directory_iterator(folder + "/screenshots")) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 2u);
  std::sort(shots.begin(), shots.end());
  std::vector<Bmp> bmps;
  for (const fs::path& shot : shots) {
    std::string data;
    ASSERT_TRUE(platform::ReadWholeFile(shot.string(), data));
    bmps.emplace_back(std::move(data));
    ASSERT_EQ(bmps.back().Width(), kWidth);
  }
  // The brightest pixel of the 5 by 5 square around the place, and the
  // largest blue excess over red there.
  const auto around = [&](const Bmp& bmp, const std::string& name, auto score) {
    const auto [x, y] = values["s_" + name];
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
  EXPECT_FALSE(isClearColour(hull)) << Describe(hull);
  EXPECT_GT(blueness(flash), blueness(hull) + 20) << Describe(flash) << " vs " << Describe(hull);
  const Rgb after = around(bmps[1], "middle", redness);
  EXPECT_TRUE(isClearColour(after)) << Describe(after);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
