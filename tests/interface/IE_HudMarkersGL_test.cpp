// The HUD's markers on the OpenGL device (under the test command's X
// server), in a child process on a copy of the game folder: New Game puts
// the player's ship before the game camera, two raiders are set in view and
// one behind, markers are added through the marker layer as the scripts'
// service will, and the engine's capture takes the frame. The parent finds
// the red frames at the places the raiders project to and the edge pointer
// on the ellipse's right end, turned toward the raider behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMarkers.h"
#include "platform/PL_System.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kResultsFile = "markers_gl_results.txt";

TGameObject* raider(int i) {
  return dynamic_cast<TGameObject*>(gGameObjects->GetObj("raider" + std::to_string(i)));
}

// The raider's unit at q as the game camera shows it (x to the screen's right;
// the camera's projection mirrors its view's x); its local place too, so
// the frame's transform keeps it there.
void placeInView(TGameObject* object, const D3DXVECTOR3& q) {
  D3DXMATRIX inverseView;
  gPlayer->GetShip()->GetBRU()->GetInverseViewMatrix(inverseView);
  const D3DXVECTOR3 inView(-q.x, q.y, q.z);
  D3DXVECTOR3 world;
  D3DXVec3TransformCoord(&world, &inView, &inverseView);
  object->GetBRU()->SetPosition(world);
  object->GetBRU()->SetWorldPosition(world);
}

void runShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 180);
  vesk_test::StopDemoFight();
  std::ofstream out(kResultsFile);
  gLuaMachine->RunCommand("scene.NewGame()");
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  gDeskTop->SetPause(true);
  gLuaMachine->RunCommand("iHud.Show()");
  TAHLayer* layer = IE_Hud()->Layer();
  if (!layer || !raider(3) || !gPlayer->GetShip()) return gCore->Shutdown();
  const D3DXVECTOR3 places[] = {{-250, 60, 1200}, {220, -80, 1000}, {300, 0, -900}};
  for (int i = 1; i <= 3; ++i) layer->AddEnemy(HandleText(raider(i)));
  for (int frame = 0; frame < 8; ++frame) {
    for (int i = 1; i <= 3; ++i) placeInView(raider(i), places[i - 1]);
    gCore->Frame();
  }
  for (int i = 1; i <= 3; ++i) placeInView(raider(i), places[i - 1]);
  for (int i = 1; i <= 2; ++i) vesk_test::WriteScreenPlace(out, "raider" + std::to_string(i), raider(i)->GetBRU());
  out.flush();
  vesk_test::CaptureInto("shot");
  gCore->Shutdown();
}

// Red-dominant pixels, as the enemy frames are drawn (added, red FF4030).
bool red(const Rgb& c) {
  return c.r > 120 && c.r > c.g + 60 && c.r > c.b + 60;
}

int redCount(const Bmp& bmp, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = std::max(0, y0); y <= std::min<int>(kHeight - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min<int>(kWidth - 1, x1); ++x) count += red(bmp.Pixel(x, y));
  return count;
}

TEST(HudMarkersGL, FramesStandOnTheRaidersInViewAndAPointerTurnsToTheOneBehind) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk hud markers shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runShot(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/shot");
  ASSERT_EQ(shots.size(), 1u) << "the run is in " << folder;
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);

  // Each frame's brackets (42 virtual pixels wide, 26 on this screen) round
  // the raider's projected place; nothing red far from every marker.
  for (const char* name : {"raider1", "raider2"}) {
    SCOPED_TRACE(name);
    const auto [x, y] = results.Place(name);
    ASSERT_GT(x, 30.0f);
    ASSERT_LT(x, kWidth - 30.0f);
    EXPECT_GT(redCount(bmp, int(x) - 18, int(y) - 18, int(x) + 18, int(y) + 18), 12);
  }
  // The pointer toward the raider behind and to the right: at the ellipse's
  // right end (711, 383 virtual), its arrowhead (the wide part) to the right.
  const int px = 711 * int(kWidth) / 1024;
  const int py = 383 * int(kHeight) / 768;
  const int left = redCount(bmp, px - 8, py - 8, px - 1, py + 8);
  const int right = redCount(bmp, px + 1, py - 8, px + 8, py + 8);
  EXPECT_GT(left + right, 10) << "the pointer";
  EXPECT_GT(right, left) << "the arrowhead points right";
  EXPECT_EQ(redCount(bmp, 0, 0, 60, 60), 0) << "no marker in the top-left corner";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
