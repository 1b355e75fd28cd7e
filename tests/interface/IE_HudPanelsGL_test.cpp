// The flight panels on the OpenGL device (under the test command's X
// server), in a child process on a copy of the game folder: after New Game
// in the flight's mode the HUD shows, and the engine's capture takes the
// frame twice, ten frames apart, and once more with the HUD hidden. The
// parent finds the fighter's three guns' icons in the last three places of
// the gun column and nothing in the first two; it counts only pixels lit in
// both frames, since a shot or a blast crossing behind the panel lights a
// place for a frame or two, and not lit without the HUD, since a star
// behind it lights a place in every frame. Then the
// engine setting's mark stands on the speed gauge at half and two steps up,
// and after a launch the launcher's reload bar is drawn as long as the panel
// made it at two moments of the reload and not at all once reloaded. The
// tactical map shows the arena's minimap (the station's disc at its
// centre) with the player's mark, the new objective's light is on, and the
// first target's ship is drawn in the target panel's view and named by
// player.selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::LuaText;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kResultsFile = "panels_gl_results.txt";
// hud_controls.lua's gun column: icons 20 wide at LEFT 840, places from TOP 420 every 24.
constexpr int kGunLeft = 840;
constexpr int kGunTop = 420;
constexpr int kPlaceStep = 24;
// Its speed gauge: 160 square at (272, 600).
constexpr int kSpeedLeft = 272;
constexpr int kSpeedTop = 600;
constexpr int kGaugeSize = 160;
// hud_radar.lua's tactical map: 192 square at (824, 8).
constexpr int kMapLeft = 824;
constexpr int kMapTop = 8;
constexpr int kMapSize = 192;

void runShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 180);
  vesk_test::StopDemoFight();
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // the shutdown ends the process
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  gLuaMachine->RunCommand("engine_Serv('DESKTOP', 'MODE', 'IMGAME') iHud.Show()");
  for (int frame = 0; frame < 12; ++frame) gCore->Frame();
  out << "guns " << IE_Hud()->Guns()->GunCount() << "\n";
  uint8_t fault = 0;
  // The player's mark on the tactical map (its 8 x 8 picture centred there)
  // and the new objective's light.
  if (auto* mark = dynamic_cast<TRectNode*>(gDeskTop->ChildByName(fault, "MapMark_player", false))) {
    const RECT rect = mark->GetAbsoluteRect();
    out << "mark_at " << rect.left << " " << rect.top << "\n";
  }
  if (auto* light = dynamic_cast<TRectNode*>(gDeskTop->ChildByName(fault, "itNewMission", false)))
    out << "new_mission_light " << light->GetVisible() << "\n";
  out.flush();
  vesk_test::CaptureInto("shot");
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  vesk_test::CaptureInto("shot2");
  // The same sky without the HUD: a star standing behind an empty place
  // lights it in every frame, and only this tells it from an icon.
  gLuaMachine->RunCommand("engine_Desktop('HUD::VISIBLE', '0')");
  vesk_test::CaptureInto("bare");
  gLuaMachine->RunCommand("engine_Desktop('HUD::VISIBLE', '1')");

  // The first target: its ship turns in the target panel's view.
  gLuaMachine->RunCommand("engine_Serv('TARGET', 'NEXTENEMY')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "selected " << (LuaText("player.selected") == LuaText("engine_Serv('TARGET', 'GETID')")) << " "
      << (LuaText("player.selected") != "nil") << "\n";
  if (auto* view = dynamic_cast<TRectNode*>(gDeskTop->ChildByName(fault, "TargetViewport", false))) {
    const RECT rect = view->GetAbsoluteRect();
    out << "view_at " << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom << "\n";
  }
  vesk_test::CaptureInto("target");
  gLuaMachine->RunCommand("engine_Desktop('HUD::VISIBLE', '0')");
  vesk_test::CaptureInto("target_bare");
  gLuaMachine->RunCommand("engine_Desktop('HUD::VISIBLE', '1')");

  // The engine setting two steps up from half: its mark, a band of the
  // speed gauge, climbs the gauge; the gauge's other parts are hidden.
  gLuaMachine->RunCommand(
      "for _, name in ipairs({ 'SpeedGauge_back', 'bar_Speed', 'point_MaxSpeed', 'P_SpeedValue', 'MinSpeed', "
      "'cur_MaxSpeed', 'MaxSpeed' }) do engine_Desktop(name .. '::VISIBLE', '0') end");
  gLuaMachine->RunCommand("engine_Serv('SHIP', 'SPEED', 'SET', '50')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "mark " << gShipController->GetSetSpeed() << "\n";
  vesk_test::CaptureInto("mark_half");
  gLuaMachine->RunCommand("engine_Serv('SHIP', 'SPEED', 'UP') engine_Serv('SHIP', 'SPEED', 'UP')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "mark_up " << gShipController->GetSetSpeed() << "\n";
  vesk_test::CaptureInto("mark_up");

  // A launch: the launcher's reload bar (drawn for reloads over a second)
  // shows and shortens as it reloads, and goes once it has.
  gLuaMachine->RunCommand("engine_Serv('ROCKETS', 'LAUNCH')");
  TMegaButton* bar = nullptr;
  for (int frame = 0; frame < 3 && !bar; ++frame) {
    gCore->Frame();
    for (int place = 0; place < 5 && !bar; ++place) {
      uint8_t fault = 0;
      auto* node =
          dynamic_cast<TMegaButton*>(gDeskTop->ChildByName(fault, "Rocket_Bar_" + std::to_string(place), false));
      if (node && node->GetWidth() > 0) bar = node;
    }
  }
  if (!bar) std::_Exit(4);
  const RECT rect = bar->GetAbsoluteRect();
  out << "bar_at " << rect.left << " " << rect.top << " " << bar->GetImageLeft() << "\n";
  auto reloadUntil = [bar](int width) {
    for (int frame = 0; frame < 2000 && bar->GetWidth() > width; ++frame) gCore->Frame();
  };
  // Captured a frame later: the bar may shorten by a frame's reload.
  reloadUntil(80);
  out << "bar_half " << bar->GetWidth() << "\n";
  vesk_test::CaptureInto("bar_half");
  reloadUntil(25);
  out << "bar_late " << bar->GetWidth() << "\n";
  vesk_test::CaptureInto("bar_late");
  reloadUntil(0);
  vesk_test::CaptureInto("bar_done");
  gCore->Shutdown();
}

bool bright(const Rgb& c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}

// Pixels bright in both frames but not in the frame without the HUD, in a
// place's icon (virtual 20 x 20 at the place's top).
int iconPixels(const Bmp& first, const Bmp& second, const Bmp& bare, int place) {
  const int x0 = kGunLeft * int(kWidth) / 1024;
  const int x1 = (kGunLeft + 20) * int(kWidth) / 1024;
  const int y0 = (kGunTop + place * kPlaceStep) * int(kHeight) / 768;
  const int y1 = (kGunTop + place * kPlaceStep + 20) * int(kHeight) / 768;
  int count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      count += bright(first.Pixel(x, y)) && bright(second.Pixel(x, y)) && !bright(bare.Pixel(x, y));
  return count;
}

// The one capture in a folder of the child's.
Bmp captureIn(const std::string& folder) {
  std::vector<Bmp> shots = vesk_test::ReadCaptures(folder);
  if (shots.size() != 1u) ADD_FAILURE() << folder << " holds " << shots.size() << " captures";
  return shots.empty() ? Bmp("") : shots[0];
}

int screenX(int virtualX) {
  return virtualX * int(kWidth) / 1024;
}
int screenY(int virtualY) {
  return virtualY * int(kHeight) / 768;
}

// The speed gauge's lit pixels (the mark's band, the rest hidden) inside the
// band's rows for an engine setting and outside them.
std::pair<int, int> markPixels(const Bmp& shot, float settingPercent) {
  const int bandTop = kSpeedTop + int((1.0f - settingPercent / 100.0f) * kGaugeSize);
  const int y0 = screenY(bandTop) - 1, y1 = screenY(bandTop + 4) + 1;
  std::pair<int, int> inOut{0, 0};
  for (int y = screenY(kSpeedTop); y < screenY(kSpeedTop + kGaugeSize); ++y)
    for (int x = screenX(kSpeedLeft); x < screenX(kSpeedLeft + kGaugeSize); ++x) {
      const Rgb c = shot.Pixel(x, y);
      if (std::min({c.r, c.g, c.b}) < 120) continue;
      ++(y >= y0 && y <= y1 ? inOut.first : inOut.second);
    }
  return inOut;
}

// Columns of the bar's rows (virtual (left, top), 2 high, `length` long)
// with a light pixel: the bar's drawn length.
int barColumns(const Bmp& shot, int left, int top, int length) {
  int columns = 0;
  for (int x = screenX(left); x <= screenX(left + length); ++x) {
    bool lit = false;
    for (int y = screenY(top); y <= screenY(top + 2); ++y) {
      const Rgb c = shot.Pixel(x, y);
      lit = lit || std::min({c.r, c.g, c.b}) >= 90;
    }
    columns += lit;
  }
  return columns;
}

TEST(HudPanelsGL, TheGunColumnTheSpeedMarkAndTheReloadBarShowWhatThePanelsHold) {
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
  const Bmp bare = captureIn(folder + "/bare");
  for (int place = 0; place < 5; ++place) {
    const int lit = iconPixels(shots[0], later[0], bare, place);
    if (place < 2)  // an icon lights dozens
      EXPECT_LT(lit, 4) << "place " << place << " is empty";
    else
      EXPECT_GT(lit, 8) << "place " << place << " shows a gun";
  }

  // The tactical map shows the arena's minimap: round its centre the
  // station's bright disc, where the HUD's plain grid picture is dark.
  const int mapX = screenX(kMapLeft + kMapSize / 2), mapY = screenY(kMapTop + kMapSize / 2);
  int disc = 0;
  for (int y = mapY - 6; y <= mapY + 6; ++y)
    for (int x = mapX - 6; x <= mapX + 6; ++x) {
      const int r2 = (x - mapX) * (x - mapX) + (y - mapY) * (y - mapY);
      if (r2 < 16 || r2 > 25) continue;  // outside the station's own mark
      const Rgb c = shots[0].Pixel(x, y);
      disc += c.b > 110 && c.g > 90 && !bright(bare.Pixel(x, y));
    }
  EXPECT_GT(disc, 20) << "the station's disc at the minimap's centre";
  // The player's mark: white pixels at its place that the bare frame lacks.
  const int markX = screenX(int(results.Value("mark_at"))), markY = screenY(int(results.Value("mark_at", 1)));
  int mark = 0;
  for (int y = markY - 2; y <= markY + 2; ++y)
    for (int x = markX - 2; x <= markX + 2; ++x) mark += bright(shots[0].Pixel(x, y)) && !bright(bare.Pixel(x, y));
  EXPECT_GT(mark, 6) << "the player's mark on the map";
  EXPECT_EQ(results.Value("new_mission_light"), 1.0f) << "the new objective lights itNewMission";
  EXPECT_EQ(results.Value("selected", 0), 1.0f) << "player.selected names the target";
  EXPECT_EQ(results.Value("selected", 1), 1.0f);
  // The first target's ship drawn in its view: pixels lit there that the
  // frame without the HUD does not light.
  const RECT view{int(results.Value("view_at")), int(results.Value("view_at", 1)), int(results.Value("view_at", 2)),
                  int(results.Value("view_at", 3))};
  const Bmp target = captureIn(folder + "/target");
  const Bmp targetBare = captureIn(folder + "/target_bare");
  int model = 0;
  for (int y = screenY(view.top); y < screenY(view.bottom); ++y)
    for (int x = screenX(view.left); x < screenX(view.right); ++x) {
      const Rgb c = target.Pixel(x, y);
      const Rgb under = targetBare.Pixel(x, y);
      model += std::max({c.r, c.g, c.b}) > 70 && std::max({c.r, c.g, c.b}) > std::max({under.r, under.g, under.b}) + 40;
    }
  EXPECT_GT(model, 40) << "the target's ship in the target panel's view";

  // The engine setting's mark stands where the setting puts it, half and
  // then two tenths higher.
  EXPECT_EQ(results.Value("mark"), 50.0f);
  EXPECT_EQ(results.Value("mark_up"), 70.0f);
  for (const auto& [name, setting] : {std::pair<std::string, float>{"mark_half", 50.0f}, {"mark_up", 70.0f}}) {
    const auto [inBand, outside] = markPixels(captureIn(folder + "/" + name), setting);
    EXPECT_GT(inBand, 8) << name << ": the mark at " << setting << "%";
    EXPECT_LT(outside, 4) << name << ": nothing lit elsewhere on the gauge";
  }
  // The launcher's reload bar is as long on the screen as the panel made it,
  // shorter as it reloads, and gone once it has.
  const int barLeft = int(results.Value("bar_at")), barTop = int(results.Value("bar_at", 1));
  const int barLength = int(results.Value("bar_at", 2));
  const int half = barColumns(captureIn(folder + "/bar_half"), barLeft, barTop, barLength);
  const int late = barColumns(captureIn(folder + "/bar_late"), barLeft, barTop, barLength);
  EXPECT_NEAR(half, screenX(int(results.Value("bar_half"))), 4);
  EXPECT_NEAR(late, screenX(int(results.Value("bar_late"))), 4);
  EXPECT_LT(late, half - 10);
  EXPECT_LT(barColumns(captureIn(folder + "/bar_done"), barLeft, barTop, barLength), 3);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
