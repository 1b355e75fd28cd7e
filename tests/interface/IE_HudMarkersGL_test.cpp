// The HUD in flight on the OpenGL device (under the test command's X
// server), in a child process on a copy of the game folder: New Game puts
// the player's ship before the game camera and shows the HUD, whose markers
// and radar blips the demo chapter's scripts made through
// engine_Serv("HELPER", "ADD", ...) for the raiders and the station. Two
// raiders are set in view and one behind, and the engine's capture takes
// the frame. The parent finds the red frames at the places the raiders
// project to, the edge pointer on the ellipse's right end, turned toward
// the raider behind, and the three blips on the radar's sides the raiders
// lie on, bright ahead and dim behind. The rocket-lock pointer set on a
// raider's marker is drawn centred on it.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "interface/IE_HudMoving.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_Tools.h"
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

// A node of the desktop by name, nullptr when there is none.
TSimpleNode* hudNode(const std::string& name) {
  uint8_t fault = 0;
  return gDeskTop->ChildByName(fault, name, false);
}

void runShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 180);
  vesk_test::StopDemoFight();
  std::ofstream out(kResultsFile);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  THudInstallation* hud = IE_Hud();
  // The scripts add their markers a few script ticks after the location's
  // load, however fast or slow the frames.
  const auto tracked = [&] {
    TMegaButton* enemies = hud->Layer() ? hud->Layer()->EnemyLayer() : nullptr;
    return enemies && enemies->GetChildCount() >= 3;
  };
  for (int frame = 0; frame < 10 || (!tracked() && frame < 300); ++frame) gCore->Frame();
  gDeskTop->SetPause(true);
  out << "bound " << (hud->Layer() != nullptr) << " " << (hud->Map() != nullptr) << " "
      << (hud->IndicatorArray() != nullptr) << " " << (hud->FOVVariator() != nullptr) << " "
      << (hud->Radar() != nullptr) << " " << (hud->CountdownTimer() != nullptr) << " " << (hud->GameTimer() != nullptr)
      << "\n";
  auto* shown = dynamic_cast<TRectNode*>(hudNode("HUD"));
  out << "hud_shown " << (shown && shown->GetVisible()) << "\n";
  if (!hud->Layer() || !hud->Radar() || !raider(3) || !gPlayer->GetShip()) return gCore->Shutdown();
  // The scripts' markers: one a raider in the enemies' layer, the station's in some layer.
  TMegaButton* enemies = hud->Layer()->EnemyLayer();
  int32_t raiderMarkers = 0;
  for (int32_t i = 0; enemies && i < enemies->GetChildCount(); ++i)
    raiderMarkers += enemies->GetChild(i)->GetName().rfind("raider", 0) == 0 ? 1 : 0;
  out << "markers " << raiderMarkers << " " << (hudNode("arena_station") != nullptr) << "\n";
  out << "missions " << (hudNode("mission_kill") != nullptr) << " " << (hudNode("mission_dock") != nullptr) << "\n";
  const D3DXVECTOR3 places[] = {{-250, 300, 1200}, {220, -300, 1000}, {300, 0, -900}};
  for (int frame = 0; frame < 8; ++frame) {
    for (int i = 1; i <= 3; ++i) placeInView(raider(i), places[i - 1]);
    gCore->Frame();
  }
  for (int i = 1; i <= 3; ++i) placeInView(raider(i), places[i - 1]);
  for (int i = 1; i <= 2; ++i) vesk_test::WriteScreenPlace(out, "raider" + std::to_string(i), raider(i)->GetBRU());
  // Each blip's centre on the virtual screen and whether it shows the front look.
  TRadar* radar = hud->Radar();
  for (int i = 1; i <= 3; ++i) {
    auto* blip = dynamic_cast<TRadarNode*>(hudNode("RadarMarker_raider" + std::to_string(i)));
    out << "blip" << i << " " << (blip ? radar->GetLeft() + blip->GetLeft() : -1) << " "
        << (blip ? radar->GetTop() + blip->GetTop() : -1) << " " << (blip && blip->GetVisible()) << " "
        << (blip && blip->IsFront()) << "\n";
  }
  out << "radar " << radar->GetLeft() << " " << radar->GetTop() << " " << radar->GetWidth() << "\n";
  out.flush();
  vesk_test::CaptureInto("shot");
  // The rocket-lock pointer standing on raider 1's marker (it starts there
  // and stays): drawn, then hidden, so the parent finds its image alone.
  TMovingNode* pointer = hud->LockPointer();
  TEnemyShipHelper* marker = nullptr;
  for (int32_t i = 0; enemies && i < enemies->GetChildCount() && !marker; ++i)
    if (auto* each = dynamic_cast<TEnemyShipHelper*>(enemies->GetChild(i)); each && each->TrackedObject() == raider(1))
      marker = each;
  if (pointer && marker) {
    pointer->SetProperty("APPROACHDIST", "0");
    pointer->Track(marker);
    pointer->SetVisible(true);
    pointer->SetTicked(false);  // standing on the marker, a tick would lock and hide it
    const RECT at = marker->GetAbsoluteRect();
    out << "lock_marker " << at.left << " " << at.top << "\n";
    out.flush();
    vesk_test::CaptureInto("lock");
    pointer->SetVisible(false);
    vesk_test::CaptureInto("lock_bare");
  }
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

  // The blips: raider 1 ahead up and left, raider 2 ahead down and right,
  // raider 3 behind on the right, each in its quadrant of the radar.
  const float scaleX = float(kWidth) / 1024.0f;
  const float scaleY = float(kHeight) / 768.0f;
  const float centreX = results.Value("radar", 0) + results.Value("radar", 2) / 2.0f;
  const float centreY = results.Value("radar", 1) + results.Value("radar", 2) / 2.0f;
  struct Blip {
    const char* name;
    int side, up;  // -1, 0 or 1 from the radar's centre
    float front;
  };
  const Blip blips[] = {{"blip1", -1, 1, 1}, {"blip2", 1, -1, 1}, {"blip3", 1, 0, 0}};
  int reds[3] = {};  // lit pixels of each blip
  for (int i = 0; i < 3; ++i) {
    const Blip& b = blips[i];
    SCOPED_TRACE(b.name);
    const float x = results.Value(b.name, 0);
    const float y = results.Value(b.name, 1);
    EXPECT_EQ(results.Value(b.name, 2), 1.0f) << "shown";
    EXPECT_EQ(results.Value(b.name, 3), b.front);
    if (b.side != 0) {
      EXPECT_GT(b.side * (x - centreX), 5.0f);
    }
    if (b.up != 0) {
      EXPECT_GT(b.up * (centreY - y), 2.0f);
    } else {
      EXPECT_NEAR(y, centreY, 3.0f);
    }
    // Drawn there in red, the front look larger than the back one.
    const int px = int(x * scaleX);
    const int py = int(y * scaleY);
    EXPECT_GT(redCount(bmp, px - 4, py - 4, px + 4, py + 4), 0) << "no red blip at " << px << ", " << py;
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        reds[i] += bmp.Pixel(std::clamp(px + dx, 0, int(kWidth) - 1), std::clamp(py + dy, 0, int(kHeight) - 1)).r > 120;
  }
  EXPECT_GT(reds[0], reds[2] + 8) << "ahead large, behind small";
  EXPECT_GT(reds[1], reds[2] + 8) << "ahead large, behind small";

  // The lock pointer's diamond is centred on the marker it stands on: the
  // pixels it changes balance round the marker's place.
  const std::vector<Bmp> lock = vesk_test::ReadCaptures(folder + "/lock");
  const std::vector<Bmp> lockBare = vesk_test::ReadCaptures(folder + "/lock_bare");
  ASSERT_EQ(lock.size(), 1u);
  ASSERT_EQ(lockBare.size(), 1u);
  const int markerX = int(results.Value("lock_marker", 0) * scaleX);
  const int markerY = int(results.Value("lock_marker", 1) * scaleY);
  int lit = 0;
  float sumX = 0.0f, sumY = 0.0f;
  for (int y = std::max(0, markerY - 40); y <= std::min<int>(kHeight - 1, markerY + 40); ++y)
    for (int x = std::max(0, markerX - 40); x <= std::min<int>(kWidth - 1, markerX + 40); ++x)
      if (lock[0].Pixel(x, y).r > lockBare[0].Pixel(x, y).r + 40) {
        ++lit;
        sumX += float(x);
        sumY += float(y);
      }
  ASSERT_GT(lit, 10) << "the lock pointer is drawn";
  EXPECT_NEAR(sumX / float(lit), float(markerX), 3.0f) << "the pointer's centre on the marker";
  EXPECT_NEAR(sumY / float(lit), float(markerY), 3.0f) << "the pointer's centre on the marker";

  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(results.Value("bound", i), 1.0f) << "Upload binds every HUD node: " << i;
  EXPECT_EQ(results.Value("hud_shown"), 1.0f) << "the HUD shows in flight";
  EXPECT_EQ(results.Value("markers", 0), 3.0f) << "a marker for each raider";
  EXPECT_EQ(results.Value("markers", 1), 1.0f) << "a marker for the station";
  EXPECT_EQ(results.Value("missions", 0) + results.Value("missions", 1), 2.0f) << "the chapter's objectives listed";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
