// New Game on the OpenGL device through the program's own start-up: after
// the demo chapter loads, the player's ship is drawn ahead of the game
// camera, in the middle of the screen's width and below its centre, lit by
// the planet system's sun and a fifth of the screen wide, as the align view
// follows it, with the nebula's coloured gas ahead on the left;
// "cockpitOn" then puts the camera inside the cockpit model, whose frame
// and dashboard fill the view's edges and bottom; the game then ends in the
// cockpit view, which ends with the ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "render/RE_D3D.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kPlacesFile = "newgame_places.txt";

void runNewGameShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  std::ofstream out(kPlacesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  // Fixed game steps: the ship, the raiders and the sun's glare stand where
  // they stand on a quiet machine, however slow the frames are.
  gCore->SetFixedFrameTime(33.0f);
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  // The location's load event, the align view's first steps and the menu's
  // fade take some frames, however slow the machine.
  for (int frame = 0; frame < 40; ++frame) gCore->Frame();
  gDeskTop->mode = IMHIDEINTERFACE;  // the scene alone
  TGameObject* ship = gPlayer->GetShip();
  vesk_test::WriteScreenPlace(out, "ship", ship ? ship->GetBRU() : nullptr);
  vesk_test::WriteScreenPlace(out, "nebula", D3DXVECTOR3(6000, 2500, 500));  // the system's "loc_nebula"
  vesk_test::CaptureInto("newgame_shot");
  gLuaMachine->RunCommand("engine_Execute('player', 'cockpitOn')");
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  out << "cockpit " << gPlayer->IsCockpitMode()->Value() << "\n";
  vesk_test::CaptureInto("cockpit_shot");
  // The game ends with the view still in the cockpit: the ship goes, and
  // the camera stops riding it.
  gLuaMachine->RunCommand("scene.EndGame()");
  for (int frame = 0; frame < 5; ++frame) gCore->Frame();
  out << "ended " << (gPlayer->GetShip() == nullptr) << "\n";
  out.close();
  gCore->Shutdown();
}

// Lit pixels of the hull in the square around the place; stars are single
// points and the sky is dark.
int litAround(const Bmp& bmp, float x, float y, int half) {
  int lit = 0;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + static_cast<float>(dx)),
                              static_cast<uint32_t>(y + static_cast<float>(dy)));
      if (c.r + c.g + c.b > 150) ++lit;
    }
  return lit;
}

// The ship's width on screen: the run of columns through its place that
// hold drawn pixels near its row, over gaps of a few columns (single stars
// stand apart from it).
int shipColumns(const Bmp& bmp, float x, float y) {
  auto lit = [&](int column) {
    if (column < 0 || column >= static_cast<int>(kWidth)) return false;
    for (int row = static_cast<int>(y) - 12; row <= static_cast<int>(y) + 12; ++row) {
      if (row < 0 || row >= static_cast<int>(kHeight)) continue;
      const Rgb c = bmp.Pixel(static_cast<uint32_t>(column), static_cast<uint32_t>(row));
      if (c.r + c.g + c.b > 100) return true;  // the shaded wings; the sky is near 50
    }
    return false;
  };
  auto edge = [&](int step) {
    int last = static_cast<int>(x);
    for (int column = last; std::abs(column - last) <= 4; column += step)
      if (lit(column)) last = column;
    return last;
  };
  return edge(1) - edge(-1) + 1;
}

TEST(NewGameGL, ThePlayersShipIsDrawnAheadOfTheCameraAndTheCockpitFillsTheView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk new game shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runNewGameShot(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults places(folder + "/" + kPlacesFile);
  ASSERT_EQ(places.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/newgame_shot");
  ASSERT_EQ(shots.size(), 1u);
  const auto [x, y] = places.Place("ship");
  // Centred across, below the middle: the view hangs behind and above it.
  EXPECT_NEAR(x, kWidth / 2.0f, kWidth * 0.1f) << "the run is in " << folder;
  EXPECT_GT(y, kHeight * 0.5f);
  EXPECT_LT(y, kHeight * 0.9f);
  EXPECT_GE(litAround(shots[0], x, y, 12), 12)
      << "no lit hull at " << x << ", " << y << ": "
      << vesk_test::Describe(shots[0].Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  // Clearly seen: the fighter spans about a fifth of the screen's width.
  const int width = shipColumns(shots[0], x, y);
  EXPECT_GT(width, static_cast<int>(kWidth) / 8)
      << "the ship is " << width << " columns wide; the run is in " << folder;
  EXPECT_LT(width, static_cast<int>(kWidth) / 3)
      << "the ship is " << width << " columns wide; the run is in " << folder;

  // The game's system has the nebula too, and the start's view shows it as
  // blue gas, bluer than a corner's sky.
  const auto mean = [&](float atX, float atY) {
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -15; dy <= 15; ++dy)
      for (int dx = -15; dx <= 15; ++dx, ++n) {
        const Rgb c = shots[0].Pixel(static_cast<uint32_t>(atX + static_cast<float>(dx)),
                                     static_cast<uint32_t>(atY + static_cast<float>(dy)));
        r += c.r, g += c.g, b += c.b;
      }
    return Rgb{r / n, g / n, b / n};
  };
  const auto [nebulaX, nebulaY] = places.Place("nebula");
  ASSERT_TRUE(nebulaX > 16 && nebulaX < kWidth - 16 && nebulaY > 16 && nebulaY < kHeight - 16)
      << nebulaX << ", " << nebulaY;
  const Rgb gas = mean(nebulaX, nebulaY), sky = mean(20, 20);
  EXPECT_GT(gas.b, sky.b + 50) << vesk_test::Describe(gas) << " over " << vesk_test::Describe(sky);
  EXPECT_GT(gas.b, gas.r + 20) << vesk_test::Describe(gas);

  // In the cockpit the ship's hull is gone from its place, and the
  // dashboard's top, lit by the sun, lies across the view where the follow
  // view showed the dark sky below the star band.
  EXPECT_EQ(places.Value("cockpit"), 1.0f);
  EXPECT_EQ(places.Value("ended"), 1.0f) << "a game ended in the cockpit view";
  const std::vector<Bmp> cockpit = vesk_test::ReadCaptures(folder + "/cockpit_shot");
  ASSERT_EQ(cockpit.size(), 1u);
  EXPECT_LT(litAround(cockpit[0], x, y, 12), 12);
  int changed = 0;
  int counted = 0;
  for (uint32_t row = kHeight * 58 / 100; row < kHeight * 63 / 100; ++row)
    for (uint32_t column = 0; column < kWidth; column += 2, ++counted) {
      const Rgb before = shots[0].Pixel(column, row);
      const Rgb after = cockpit[0].Pixel(column, row);
      if (std::abs(before.r - after.r) + std::abs(before.g - after.g) + std::abs(before.b - after.b) > 30) ++changed;
    }
  EXPECT_GT(changed, counted / 2) << changed << " of " << counted << " pixels of the dashboard's band changed";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
