// The flight panels on the OpenGL device (under the test command's X
// server), in a child process on a copy of the game folder: after New Game
// in the flight's mode the HUD shows, and the engine's capture takes the
// frame twice, ten frames apart. The parent finds the fighter's three guns'
// icons in the last three places of the gun column and nothing in the first
// two; it counts only pixels lit in both frames, since a shot or a blast
// crossing behind the panel lights a place for a frame or two.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kResultsFile = "panels_gl_results.txt";
// hud_controls.lua's gun column: icons 20 wide at LEFT 840, places from TOP 420 every 24.
constexpr int kGunLeft = 840;
constexpr int kGunTop = 420;
constexpr int kPlaceStep = 24;

void runShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 180);
  vesk_test::StopDemoFight();
  std::ofstream out(kResultsFile);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  gLuaMachine->RunCommand("engine_Serv('DESKTOP', 'MODE', 'IMGAME') iHud.Show()");
  for (int frame = 0; frame < 12; ++frame) gCore->Frame();
  out << "guns " << IE_Hud()->Guns()->GunCount() << "\n";
  out.flush();
  vesk_test::CaptureInto("shot");
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  vesk_test::CaptureInto("shot2");
  gCore->Shutdown();
}

bool bright(const Rgb& c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}

// Pixels bright in both frames in a place's icon (virtual 20 x 20 at the
// place's top).
int iconPixels(const Bmp& first, const Bmp& second, int place) {
  const int x0 = kGunLeft * int(kWidth) / 1024;
  const int x1 = (kGunLeft + 20) * int(kWidth) / 1024;
  const int y0 = (kGunTop + place * kPlaceStep) * int(kHeight) / 768;
  const int y1 = (kGunTop + place * kPlaceStep + 20) * int(kHeight) / 768;
  int count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) count += bright(first.Pixel(x, y)) && bright(second.Pixel(x, y));
  return count;
}

TEST(HudPanelsGL, TheGunColumnShowsTheFightersThreeGunsInItsLastPlaces) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk hud panels shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runShot(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/shot");
  const std::vector<Bmp> later = vesk_test::ReadCaptures(folder + "/shot2");
  ASSERT_EQ(shots.size(), 1u) << "the run is in " << folder;
  ASSERT_EQ(later.size(), 1u) << "the run is in " << folder;
  ASSERT_EQ(shots[0].Width(), kWidth);
  ASSERT_EQ(later[0].Width(), kWidth);
  ASSERT_EQ(results.Value("guns"), 3.0f);
  for (int place = 0; place < 5; ++place) {
    const int lit = iconPixels(shots[0], later[0], place);
    if (place < 2)  // a star behind the panel may light a pixel or two; an icon lights dozens
      EXPECT_LT(lit, 4) << "place " << place << " is empty";
    else
      EXPECT_GT(lit, 8) << "place " << place << " shows a gun";
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
