// The started game's start menu on the OpenGL device (under the test
// command's X server), in a child process on a copy of the game folder: the
// program's start-up builds and opens the menu from the demo scripts, frames
// run until its panel has faded in, screenshots are taken through the render
// root, and the parent reads the BMP files the engine wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <lua.hpp>
#include <sstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "camera/CE_GameCamera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "interface/IE_ViewportNodes.h"
#include "models/CM_MorphedAnimation.h"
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
constexpr uint32_t kLargeWidth = 640;  // the head's shots: its mouth in more pixels
constexpr uint32_t kLargeHeight = 480;
constexpr int kFadeWaitMs = 900;  // the panel fades in over 400 ms
constexpr int kFlightWaitMs = 600;
constexpr int kCursorX = 150;
constexpr int kCursorY = 560;

void frames(int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    gCore->Frame();
    platform::Sleep(20);
  }
}

// The child of the menu's shots: frames for a while, a screenshot frame,
// frames again while the intro flies on and a second one, then the program's
// shutdown (which ends the process).
void runMenu(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();  // the menu alone, however slow the run
  // Short game steps however slow the frames: on a loaded machine a frame's
  // whole second would carry the intro past its flight before the shots.
  gTiTools->maxLag = 40;
  frames(kFadeWaitMs);
  // The cursor below the panel.
  gCursor->SetX(kCursorX);
  gCursor->SetY(kCursorY);
  vesk_test::CaptureInto("first");
  frames(kFlightWaitMs);
  vesk_test::CaptureInto("later");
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

// The mean of |a - b| over the colour channels of a rectangle's pixels.
double meanDifference(const Bmp& a, const Bmp& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  double sum = 0;
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t x = x0; x <= x1; ++x) {
      const Rgb p = a.Pixel(x, y);
      const Rgb q = b.Pixel(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (3.0 * (x1 - x0 + 1) * (y1 - y0 + 1));
}

// The mean colour of a rectangle's pixels.
Rgb patchMean(const Bmp& bmp, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  Rgb sum;
  int count = 0;
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t x = x0; x <= x1; ++x) {
      const Rgb p = bmp.Pixel(x, y);
      sum.r += p.r;
      sum.g += p.g;
      sum.b += p.b;
      ++count;
    }
  return {sum.r / count, sum.g / count, sum.b / count};
}

// The panel at the left edge (24, 40, 304 wide): the emblem in its middle,
// the five buttons from 180 down in rows of 64.
TEST(MenuScreenshot, StartedGameShowsTheFadedInMenuOverTheIntroFlight) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk menu shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runMenu(folder), ::testing::ExitedWithCode(0), "");

  // No faults: the error log holds the silent sound engine's notice and the
  // notices of script functions whose owners are not built yet.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/first");
  const std::vector<Bmp> later = vesk_test::ReadCaptures(folder + "/later");
  ASSERT_EQ(shots.size(), 1u);
  ASSERT_EQ(later.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Data().size(), 54u + kWidth * 3 * kHeight);
  ASSERT_EQ(bmp.Width(), kWidth);

  // Space shows beside the panel from the first second and moves with the
  // intro's flight, while the panel stands still.
  const double space = meanDifference(bmp, later[0], screenX(380), 0, kWidth - 1, kHeight - 1);
  const double menu = meanDifference(bmp, later[0], screenX(40), screenY(220), screenX(300), screenY(524));
  EXPECT_GT(space, 2.0) << "space beside the menu did not move";
  EXPECT_LT(menu, space / 2) << "the panel changed with space";
  // The panel's fill below the buttons: its blue over space.
  const Rgb panel = bmp.Pixel(screenX(176), screenY(540));
  EXPECT_GT(panel.b, panel.r + 30) << Describe(panel);
  EXPECT_GT(panel.g, 30) << Describe(panel);
  // The outline along the panel's left edge: light blue.
  EXPECT_TRUE(anyPixel(bmp, screenX(24) - 3, screenY(300), screenX(24) + 3, screenY(300), [](const Rgb& c) {
    return c.b > 180 && c.g > 110 && c.r < c.b;
  })) << Describe(bmp.Pixel(screenX(24), screenY(300)));
  // The lowest button's plate left of its label: the blue-grey fill lit by
  // its texture.
  const Rgb plate = bmp.Pixel(screenX(70), screenY(500));
  EXPECT_GT(plate.r, panel.r + 25) << Describe(plate);
  EXPECT_GT(plate.b, 100) << Describe(plate);
  EXPECT_GE(plate.b, plate.r) << Describe(plate);
  // The emblem's ring above the buttons: orange whatever its turn.
  EXPECT_TRUE(anyPixel(bmp, screenX(176), screenY(132 - 60), screenX(176), screenY(132 - 48), [](const Rgb& c) {
    return c.r > 150 && c.r > c.b + 80;
  })) << Describe(bmp.Pixel(screenX(176), screenY(132 - 54)));
  // Text: the fourth button's label ("Load"; Save above it waits for a
  // game) lights near-white pixels in its box, while the panel's margin
  // left of the buttons has none.
  const auto white = [](const Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; };
  EXPECT_TRUE(anyPixel(bmp, screenX(133), screenY(408), screenX(219), screenY(440), white));
  EXPECT_FALSE(anyPixel(bmp, screenX(30), screenY(220), screenX(44), screenY(524), white));
  // The cursor's arrow, pale cyan, with its tip where the cursor was put and
  // not where it started (right of the panel).
  const auto arrow = [](const Rgb& c) { return c.g > 150 && c.b > 170 && c.b > c.r + 35; };
  EXPECT_TRUE(
      anyPixel(bmp, screenX(kCursorX), screenY(kCursorY), screenX(kCursorX + 16), screenY(kCursorY + 20), arrow));
  EXPECT_FALSE(anyPixel(bmp, screenX(511), screenY(383), screenX(527), screenY(403), arrow));
  fs::remove_all(folder);
}

// The credits clip's player library beside the program, as in the game folder.
void addClipPlayer(const std::string& folder) {
  std::filesystem::copy_file(vesk_test::GameDir() + "/libVelotex.so", folder + "/libVelotex.so");
}

// The child of the credits' shots: the page opened by its button's hook, its
// clip, ship preview and item given time to start; a shot, and a second one
// while the clip has played on.
void runCredits(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();  // the menu alone, however slow the run
  frames(kFadeWaitMs);
  gLuaMachine->RunCommand("iRootMenu.Click('MenuButton3')");
  frames(2000);
  vesk_test::CaptureInto("first");
  frames(1500);
  vesk_test::CaptureInto("later");
  gCore->Shutdown();
}

TEST(MenuScreenshot, TheCreditsPagePlaysTheIntroClipOverTheTurningShipPreviewAndItem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk credits shot", addClipPlayer);
  const std::string& folder = child.path;
  EXPECT_EXIT(runCredits(folder), ::testing::ExitedWithCode(0), "");

  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/first");
  const std::vector<Bmp> later = vesk_test::ReadCaptures(folder + "/later");
  ASSERT_EQ(shots.size(), 1u);
  ASSERT_EQ(later.size(), 1u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);

  // The clip's box (the page at 736, 180; the player at 40, 196, 200 x 120)
  // shows the intro's flight: its picture moves between the shots, while
  // the empty page beside it stays, and it is not the page's fill.
  const double clipMoved = meanDifference(bmp, later[0], screenX(786), screenY(386), screenX(966), screenY(486));
  const double pageMoved = meanDifference(bmp, later[0], screenX(744), screenY(380), screenX(770), screenY(620));
  EXPECT_GT(clipMoved, 3.0) << "the clip stands still";
  EXPECT_LT(pageMoved, clipMoved / 3) << "the page changed with the clip";
  const Rgb page = bmp.Pixel(screenX(756), screenY(500));
  EXPECT_TRUE(anyPixel(
      bmp, screenX(786), screenY(386), screenX(966), screenY(486),
      [&](const Rgb& c) { return std::abs(c.r - page.r) + std::abs(c.g - page.g) + std::abs(c.b - page.b) > 90; }))
      << "the clip's box holds only the page's " << Describe(page);
  // The ship preview's box under it: the ship's lit lines over the page.
  const auto bright = [](const Rgb& c) { return c.r + c.g + c.b > 360; };
  EXPECT_TRUE(anyPixel(bmp, screenX(790), screenY(516), screenX(960), screenY(616), bright));
  // The item's box under that (at 80, 456, 120 x 104): the mine's grey metal
  // over the page's dark blue.
  const auto grey = [](const Rgb& c) { return c.r > 70 && c.r + 40 > c.b && c.r + c.g + c.b > 240; };
  EXPECT_TRUE(anyPixel(bmp, screenX(826), screenY(646), screenX(926), screenY(730), grey))
      << Describe(bmp.Pixel(screenX(876), screenY(688)));
  EXPECT_FALSE(anyPixel(bmp, screenX(744), screenY(646), screenX(806), screenY(730), grey));
  // Around the mine the box shows the page it stands on, not a cleared
  // black: its inner corners have the colour of the page left of the box.
  for (const int cornerY : {644, 732}) {
    const Rgb corner = patchMean(bmp, screenX(822), screenY(cornerY) - 1, screenX(822) + 2, screenY(cornerY) + 1);
    const Rgb beside = patchMean(bmp, screenX(790), screenY(cornerY) - 1, screenX(790) + 2, screenY(cornerY) + 1);
    EXPECT_NEAR(corner.r, beside.r, 12) << Describe(corner) << " beside " << Describe(beside);
    EXPECT_NEAR(corner.g, beside.g, 12) << Describe(corner) << " beside " << Describe(beside);
    EXPECT_NEAR(corner.b, beside.b, 12) << Describe(corner) << " beside " << Describe(beside);
  }
  fs::remove_all(folder);
}

// The mean colour of the pixels a capture changed against another of the
// same moment without the object, and how many there are.
struct ChangedPixels {
  double r = 0, g = 0, b = 0;
  int count = 0;
};
ChangedPixels changedPixels(const Bmp& with, const Bmp& without, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  ChangedPixels changed;
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t x = x0; x <= x1; ++x) {
      const Rgb p = with.Pixel(x, y);
      const Rgb q = without.Pixel(x, y);
      if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) < 60) continue;
      changed.r += p.r;
      changed.g += p.g;
      changed.b += p.b;
      ++changed.count;
    }
  if (changed.count > 0) {
    changed.r /= changed.count;
    changed.g /= changed.count;
    changed.b /= changed.count;
  }
  return changed;
}

// The demo fight's ships in the game.
int fightShips() {
  gLuaMachine->RunCommand(
      "testFightShips = 0 if skirmish ~= nil then for _ in pairs(skirmish.ships) do testFightShips = testFightShips + "
      "1 end end");
  lua_State* state = gLuaMachine->State();
  lua_getglobal(state, "testFightShips");
  const int count = static_cast<int>(lua_tonumber(state, -1));
  lua_pop(state, 1);
  return count;
}

// Frames for `ms` of game time, however slow the machine.
void gameFrames(float ms) {
  for (float ran = 0.0f; ran < ms; ran += gCore->GetFrameTime()) {
    gCore->Frame();
    platform::Sleep(10);
  }
}

// The credits page's preview ship: the fighter's schematic.
const char* const kPreviewShip = "fighter_schematic";

// The child of the preview's and space's fighter: the credits page with its
// ship preview while the demo's fight brings its ships in (fighters of the
// preview's model among them), held still and shot with and without the
// preview; then the fight stopped, the page closed, the interface hidden and
// a fighter placed in the demo's space, seen from the preview camera's side,
// shot with and without it.
void runPreviewAndSpace(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();
  gTiTools->maxLag = 40;
  frames(kFadeWaitMs);
  gLuaMachine->RunCommand("iRootMenu.Click('MenuButton3')");
  gameFrames(2000.0f);
  // The fight begins again behind the open page, however slow the start was:
  // frames until its ships are in space, then some more while they fly.
  gLuaMachine->RunCommand("skirmish.Start()");
  for (float ran = 0.0f; ran < 30000.0f && fightShips() == 0; ran += 100.0f) gameFrames(100.0f);
  if (fightShips() == 0) std::_Exit(6);  // no fight to check the preview against
  gameFrames(3000.0f);
  const int32_t index = gViewPortList->FindByName(kPreviewShip);
  TBaseRenderUnit* preview = index >= 0 ? gViewPortList->GetViewPort(index) : nullptr;
  TBaseRenderUnit* ship = preview ? preview->FindByName(kPreviewShip) : nullptr;
  if (!ship || !ship->_Is(BRU_VISIBLE)) std::_Exit(7);  // the fight's ships hid the preview
  CoreSetPaused(true);
  vesk_test::CaptureInto("preview");
  gLuaMachine->RunCommand("engine_Desktop('CreditsShip::VIEWPORTSHIP', '')");
  vesk_test::CaptureInto("page");

  vesk_test::StopDemoFight();
  gLuaMachine->RunCommand("iCredits.Close() engine_Execute('cameraPlayer', 'stop')");
  if (gGameCamera && gGameCamera->Camera()) gGameCamera->ResetFreeLookMode();
  gDeskTop->mode = IMHIDEINTERFACE;
  const D3DXVECTOR3 at(0, 0, 0);
  ship = gEngine->CreateShipBRU(kPreviewShip, "spaceFighter");
  if (ship) ship->SmartTransform(nullptr);
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!ship || !camera) std::_Exit(4);
  float radius = 0;
  ship->GetBounds(nullptr, nullptr, &radius);
  // From the side of the demo system's sun (tools/cmtool/CMT_World.cpp), as
  // the preview's lamp stands on its camera's side.
  D3DXVECTOR3 toSun(277600, -233200, 169200);
  D3DXVec3Normalize(&toSun, &toSun);
  camera->SetPosition(at + toSun * (radius * 2.0f));
  camera->SetTarget(at);
  camera->SetUpVector(D3DXVECTOR3(0, 0, 1));
  frames(200);
  vesk_test::CaptureInto("space");
  ship->SetVisibleTree(false);
  vesk_test::CaptureInto("empty");
  gCore->Shutdown();
}

// The credits preview draws the fighter's schematic with the materials and
// light it has in space: the mean colour of its pixels in the preview's box is the
// mean colour of the same fighter's pixels in space, within a margin. The
// fighters of the fight running behind the page leave the preview in its box
// and on show.
TEST(MenuScreenshot, TheCreditsPreviewsFighterHasTheColourOfTheSameFighterInSpace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kLargeWidth, kLargeHeight, "vesk preview shot", addClipPlayer);
  const std::string& folder = child.path;
  EXPECT_EXIT(runPreviewAndSpace(folder), ::testing::ExitedWithCode(0), "");
  const auto one = [&](const char* name) {
    const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/" + name);
    EXPECT_EQ(shots.size(), 1u) << name;
    return shots.empty() ? Bmp("") : shots[0];
  };
  const Bmp preview = one("preview"), page = one("page"), space = one("space"), empty = one("empty");
  const auto x = [](int virtualX) { return static_cast<uint32_t>(virtualX * static_cast<int>(kLargeWidth) / 1024); };
  const auto y = [](int virtualY) { return static_cast<uint32_t>(virtualY * static_cast<int>(kLargeHeight) / 768); };
  // The preview's box: the page at 736, 180, the node at 40, 326, 200 x 120.
  const ChangedPixels inPreview = changedPixels(preview, page, x(778), y(508), x(974), y(624));
  const ChangedPixels inSpace = changedPixels(space, empty, 0, 0, kLargeWidth - 1, kLargeHeight - 1);
  EXPECT_GT(inPreview.count, 200) << "no fighter in the preview";
  EXPECT_GT(inSpace.count, 2000) << "no fighter in space";
  // The preview draws its hull as lines under a lamp of its own, space as
  // faces in the sun: the share of each channel in the mean colour agrees
  // closely, and its brightness within a factor of two (a preview lit by the
  // sun's lights alone, which it has not, drew near-black).
  const double previewSum = inPreview.r + inPreview.g + inPreview.b;
  const double spaceSum = inSpace.r + inSpace.g + inSpace.b;
  const auto describe = [&] {
    std::ostringstream text;
    text << "preview rgb(" << inPreview.r << ", " << inPreview.g << ", " << inPreview.b << ") of " << inPreview.count
         << " pixels, space rgb(" << inSpace.r << ", " << inSpace.g << ", " << inSpace.b << ") of " << inSpace.count;
    return text.str();
  };
  ASSERT_GT(spaceSum, 0) << describe();
  constexpr double kShareMargin = 0.05;
  EXPECT_NEAR(inPreview.r / previewSum, inSpace.r / spaceSum, kShareMargin) << describe();
  EXPECT_NEAR(inPreview.g / previewSum, inSpace.g / spaceSum, kShareMargin) << describe();
  EXPECT_NEAR(inPreview.b / previewSum, inSpace.b / spaceSum, kShareMargin) << describe();
  EXPECT_GT(previewSum, spaceSum / 2) << describe();
  EXPECT_LT(previewSum, spaceSum * 2) << describe();
  fs::remove_all(folder);
}

// Frames until the head shows a frame of its mouth's track in [low, high],
// then a shot of it with the game paused, so the head keeps that frame.
void captureHeadFrame(TMorphedAnimatedObjClass* head, int32_t low, int32_t high, const std::string& folder) {
  for (int i = 0; i < 200 && (head->GetFrameIndex() < low || head->GetFrameIndex() > high); ++i) gCore->Frame();
  CoreSetPaused(true);
  vesk_test::CaptureInto(folder);
  CoreSetPaused(false);
}

// The child of the commander's shots: her page opened by its button, her line
// typed for a while, then a shot with her mouth shut (the first frames of its
// second-long track) and one with it open (the middle frames).
void runCommander(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();
  frames(kFadeWaitMs);
  gLuaMachine->RunCommand("iRootMenu.Click('MenuButton4')");
  frames(1500);
  const int32_t index = gViewPortList->FindByName("commander");
  if (index < 0) std::_Exit(4);
  auto* head = dynamic_cast<TMorphedAnimatedObjClass*>(gViewPortList->GetViewPort(index)->FindByName("vpSelf_Head"));
  if (!head) std::_Exit(5);
  head->Play(0.999f);  // the next tick wraps to the start
  captureHeadFrame(head, 0, 2, "shut");
  captureHeadFrame(head, 11, 19, "open");
  gCore->Shutdown();
}

// The page at 736, 120 (280 x 560): the head's viewport at 20, 16 (240 x 240),
// her name under it, her line under that.
TEST(MenuScreenshot, TheCommandersPageShowsHerTalkingHeadWithItsMouthMoving) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kLargeWidth, kLargeHeight, "vesk commander shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runCommander(folder), ::testing::ExitedWithCode(0), "");
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;
  const std::vector<Bmp> shut = vesk_test::ReadCaptures(folder + "/shut");
  const std::vector<Bmp> open = vesk_test::ReadCaptures(folder + "/open");
  ASSERT_EQ(shut.size(), 1u);
  ASSERT_EQ(open.size(), 1u);
  const auto x = [](int virtualX) { return static_cast<uint32_t>(virtualX * static_cast<int>(kLargeWidth) / 1024); };
  const auto y = [](int virtualY) { return static_cast<uint32_t>(virtualY * static_cast<int>(kLargeHeight) / 768); };

  // The face fills the middle of the viewport: lit, not the page's fill.
  const Rgb face = shut[0].Pixel(x(876), y(236));
  EXPECT_GT(face.r + face.g + face.b, 150) << Describe(face);
  // The mouth, in the face's lower middle, moves between the shots; the
  // brow above the eyes does not.
  const double mouth = meanDifference(shut[0], open[0], x(846), y(262), x(906), y(330));
  const double brow = meanDifference(shut[0], open[0], x(836), y(206), x(916), y(226));
  EXPECT_GT(mouth, 2.0) << "the mouth did not move";
  EXPECT_LT(brow, mouth / 3) << "more than the mouth moved";
  // Her name under the head, and her line typed under that: text pixels.
  const auto light = [](const Rgb& c) { return c.r > 170 && c.g > 170; };
  EXPECT_TRUE(anyPixel(shut[0], x(760), y(386), x(990), y(424), light));
  EXPECT_TRUE(anyPixel(shut[0], x(760), y(434), x(990), y(470), light));
  fs::remove_all(folder);
}

}  // namespace
