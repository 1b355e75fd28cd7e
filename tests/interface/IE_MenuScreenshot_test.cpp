// The started game's start menu on the OpenGL device (under the test
// command's X server), in a child process on a copy of the game folder: the
// program's start-up builds and opens the menu from the demo scripts, frames
// run until its panel has faded in, a screenshot is taken through the render
// root, and the parent reads the BMP file the engine wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "interface/IE_Cursor.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr int kFadeWaitMs = 900;  // the panel fades in over 400 ms
constexpr int kCursorX = 150;
constexpr int kCursorY = 600;

void frames(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    gCore->Frame();
    platform::Sleep(20);
  }
}

// The child of the menu's shot: frames for a while, a screenshot frame, then
// the program's shutdown (which ends the process).
void runMenu(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 120);
  vesk_test::StopDemoFight();  // the menu alone, however slow the run
  frames(kFadeWaitMs);
  // The cursor to the backdrop left of the panel.
  gCursor->SetX(kCursorX);
  gCursor->SetY(kCursorY);
  gEngine->CaptureFrame();
  gCore->Frame();
  gCore->Shutdown();
}

// Virtual-screen coordinates (1024 x 768) to the screenshot's pixels.
uint32_t screenX(int virtualX) {
  return static_cast<uint32_t>(virtualX * static_cast<int>(kWidth) / 1024);
}
uint32_t screenY(int virtualY) {
  return static_cast<uint32_t>(virtualY * static_cast<int>(kHeight) / 768);
}

// The first pixel of a short run that satisfies the test, or false.
bool anyPixel(const Bmp& bmp, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
              const std::function<bool(const Rgb&)>& test) {
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t x = x0; x <= x1; ++x)
      if (test(bmp.Pixel(x, y))) return true;
  return false;
}

TEST(MenuScreenshot, StartedGameShowsTheFadedInMenuWhereTheScriptsPutIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk menu shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runMenu(folder), ::testing::ExitedWithCode(0), "");

  // No faults: the error log holds the silent sound engine's notice and the
  // notices of script functions whose owners are not built yet.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Data().size(), 54u + kWidth * 3 * kHeight);
  ASSERT_EQ(bmp.Width(), kWidth);

  // The backdrop, left of the panel: the deep blue of the space texture.
  const Rgb back = bmp.Pixel(screenX(150), screenY(420));
  EXPECT_GT(back.b, back.r + 20) << Describe(back);
  EXPECT_GT(back.b, back.g + 20) << Describe(back);
  EXPECT_LT(back.r + back.g + back.b, 200) << Describe(back);
  // The panel's fill beside the buttons, greener than the backdrop: it has
  // faded in.
  const Rgb panel = bmp.Pixel(screenX(340), screenY(520));
  EXPECT_GT(panel.g, back.g + 15) << Describe(panel) << " over " << Describe(back);
  EXPECT_GT(panel.b, panel.r + 30) << Describe(panel);
  // The outline along the panel's left edge: light blue.
  EXPECT_TRUE(anyPixel(bmp, screenX(312) - 3, screenY(420), screenX(312) + 3, screenY(420), [](const Rgb& c) {
    return c.b > 180 && c.g > 110 && c.r < c.b;
  })) << Describe(bmp.Pixel(screenX(312), screenY(420)));
  // The lowest button's plate left of its label: the blue-grey fill lit by
  // its texture.
  const Rgb plate = bmp.Pixel(screenX(400), screenY(576));
  EXPECT_GT(plate.r, panel.r + 25) << Describe(plate);
  EXPECT_GT(plate.b, 100) << Describe(plate);
  EXPECT_GE(plate.b, plate.r) << Describe(plate);
  // The emblem's ring above the buttons: orange whatever its turn.
  EXPECT_TRUE(anyPixel(bmp, screenX(512), screenY(272 - 60), screenX(512), screenY(272 - 48), [](const Rgb& c) {
    return c.r > 150 && c.r > c.b + 80;
  })) << Describe(bmp.Pixel(screenX(512), screenY(272 - 54)));
  // Text: the third button's label ("Credits") lights near-white pixels in
  // its box, while the panel's empty margin left of the buttons has none.
  const auto white = [](const Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; };
  EXPECT_TRUE(anyPixel(bmp, screenX(470), screenY(496), screenX(556), screenY(528), white));
  EXPECT_FALSE(anyPixel(bmp, screenX(320), screenY(360), screenX(376), screenY(620), white));
  // The cursor's arrow, pale cyan, with its tip where the cursor was put and
  // not where it started (over the first button).
  const auto arrow = [](const Rgb& c) { return c.g > 150 && c.b > 170 && c.b > c.r + 35; };
  EXPECT_TRUE(
      anyPixel(bmp, screenX(kCursorX), screenY(kCursorY), screenX(kCursorX + 16), screenY(kCursorY + 20), arrow));
  EXPECT_FALSE(anyPixel(bmp, screenX(kCursorX - 40), screenY(kCursorY - 40), screenX(kCursorX - 4),
                        screenY(kCursorY - 4), arrow));
  EXPECT_FALSE(anyPixel(bmp, screenX(511), screenY(383), screenX(527), screenY(403), arrow));
  fs::remove_all(folder);
}

// The child of the credits' shot: the page opened by its button's hook, its
// clip and ship preview given time to start.
void runCredits(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 120);
  vesk_test::StopDemoFight();  // the menu alone, however slow the run
  frames(kFadeWaitMs);
  gLuaMachine->RunCommand("iRootMenu.Click('MenuButton3')");
  frames(2000);
  gEngine->CaptureFrame();
  gCore->Frame();
  gCore->Shutdown();
}

TEST(MenuScreenshot, TheCreditsPagePlaysTheIntroClipOverTheTurningShipPreview) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  // The clip's player library beside the program, as in the game folder.
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk credits shot", [](const std::string& folder) {
    std::filesystem::copy_file(vesk_test::GameDir() + "/libVelotex.so", folder + "/libVelotex.so");
  });
  const std::string& folder = child.path;
  EXPECT_EXIT(runCredits(folder), ::testing::ExitedWithCode(0), "");

  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);

  // The clip's box (the page at 736, 180; the player at 40, 196, 200 x 120):
  // strongly coloured pixels of the clip's picture inside the node's frame,
  // none in the empty page beside it.
  const auto coloured = [](const Rgb& c) {
    const int high = std::max({c.r, c.g, c.b});
    const int low = std::min({c.r, c.g, c.b});
    return high > 150 && high - low > 100;
  };
  EXPECT_TRUE(anyPixel(bmp, screenX(786), screenY(386), screenX(966), screenY(486), coloured));
  EXPECT_FALSE(anyPixel(bmp, screenX(740), screenY(380), screenX(770), screenY(620), coloured));
  // The ship preview's box under it: the ship's lit lines over the page.
  const auto bright = [](const Rgb& c) { return c.r + c.g + c.b > 360; };
  EXPECT_TRUE(anyPixel(bmp, screenX(790), screenY(516), screenX(960), screenY(616), bright));
  fs::remove_all(folder);
}

}  // namespace
