// A shield flash in the program's own start-up on the OpenGL device (under
// the test command's X server), in a child process on a copy of the game
// folder: a fighter of the ships registry takes "fx_shield_hit" from a laser
// of a second one. Against a capture of the ship before the hit, the flash is
// what the later captures add: blue light on the shield around the hit point,
// bright at once, dimmer past half its animation, gone after it. The laser
// itself is hidden; its red would not count as the flash's blue anyway.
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
#include "models/CM_Animation.h"
#include "models/CM_Lamps.h"
#include "models/CM_Shield.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kValuesFile = "shield_values.txt";
const D3DXVECTOR3 kShooterAt(25, -50, 0);  // beside the target, away from its jets
const D3DXVECTOR3 kTargetAt(25, 0, 0);

float progressOf(FXShieldClass* flash) {
  const std::vector<TBaseRenderUnit*>* parts = flash->ChildsBRU();
  auto* part = parts && !parts->empty() ? dynamic_cast<AnimatedObjClass*>(parts->front()) : nullptr;
  return part ? part->GetProgress() : -1.0f;
}

void capture() {
  gEngine->CaptureFrame();
  gCore->Frame();
}

void runShieldFlash(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  CoreSetPaused(true);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(0, -2000, 3000));
  TBaseRenderUnit* shooter = vesk_test::PlaceFighter("shooter", kShooterAt);
  TBaseRenderUnit* target = vesk_test::PlaceFighter("target", kTargetAt);
  if (!shooter || !target) std::_Exit(4);
  // The ship's lamps go dark: the wing tips' blink by the clock, one beside
  // the hit, and lit in one capture and not in another they read as flash
  // light that came or went.
  if (const std::vector<TBaseRenderUnit*>* parts = target->ChildsBRU())
    for (TBaseRenderUnit* part : *parts)
      if (auto* lamp = dynamic_cast<TLampClass*>(part)) {
        lamp->SetStaticMode();
        lamp->SetIntensity(0);
      }
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(5);
  // From the shooter's side, a little ahead of the target and above it.
  camera->SetPosition(kTargetAt + D3DXVECTOR3(10, -26, 12));
  camera->SetTarget(kTargetAt);
  camera->SetUpVector(D3DXVECTOR3(0, 0, 1));
  camera->SetFOV(60.0f);
  for (int frame = 0; frame < 2; ++frame) gCore->Frame();

  // The shield's outline on the screen: its ellipsoid about the ship.
  IGameInterface* game = nullptr;
  target->GetGameInterface(game);
  IEllipsoidShield* shield = nullptr;
  if (game) game->GetShield(shield);
  if (!shield) std::_Exit(6);
  D3DXMATRIX shape;
  shield->GetMatrix(shape);
  int rim = 0;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z) {
        D3DXVECTOR3 direction(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        if (D3DXVec3Length(&direction) == 0) continue;
        D3DXVec3Normalize(&direction, &direction);
        D3DXVECTOR3 onShield;
        D3DXVec3TransformCoord(&onShield, &direction, &shape);
        vesk_test::WriteScreenPlace(out, "rim" + IntToText(rim++), kTargetAt + onShield);
      }
  out << "rims " << rim << "\n";
  capture();  // the ship alone

  auto* laser =
      dynamic_cast<FXLaserClass*>(FXSpawn({"", FXLuaText("fx", "fx_laser_red", "hex"), IntToText(shooter->Handle()),
                                           "gun01", IntToText(target->Handle()), ""}));
  if (!laser) std::_Exit(7);
  laser->SetVisibleTree(false);
  auto* flash = dynamic_cast<FXShieldClass*>(
      FXSpawn({"", FXLuaText("fx", "fx_shield_hit", "hex"), IntToText(target->Handle()), IntToText(laser->Handle())}));
  if (!flash) std::_Exit(8);
  const std::string flashName = flash->Name();
  for (int frame = 0; frame < 2; ++frame) gCore->Frame();
  vesk_test::WriteScreenPlace(out, "hit", flash->HitPoint());
  vesk_test::WriteScreenPlace(out, "far", 2 * kTargetAt - flash->HitPoint());  // the shield's far side
  out << "start_progress " << progressOf(flash) << "\n";
  capture();

  // Past half of the flash's animation.
  CoreSetPaused(false);
  for (int frame = 0; frame < 400 && progressOf(flash) < 0.55f; ++frame) {
    usleep(5000);
    gCore->Frame();
  }
  CoreSetPaused(true);
  gCore->Frame();
  out << "mid_progress " << progressOf(flash) << "\n";
  out << "mid_intensity " << flash->GetIntensity() << "\n";
  capture();

  // Until it has ended.
  CoreSetPaused(false);
  for (int frame = 0; frame < 400 && gEngine->FindByName(flashName); ++frame) {
    usleep(5000);
    gCore->Frame();
  }
  out << "gone " << (gEngine->FindByName(flashName) == nullptr) << "\n";
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  CoreSetPaused(true);
  capture();
  out.close();
  gCore->Shutdown();
}

// What a capture adds over the one before the hit: blue over red.
int addedBlue(const Bmp& shot, const Bmp& before, uint32_t x, uint32_t y) {
  const auto blueness = [](const vesk_test::Rgb& c) { return c.b - c.r; };
  return blueness(shot.Pixel(x, y)) - blueness(before.Pixel(x, y));
}

TEST(ShieldGL, TheFlashLightsTheShieldAroundTheHitAndFades) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk shield flash");
  const std::string& folder = child.path;

  EXPECT_EXIT(runShieldFlash(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"FXShield", "FXGlow", "FXSpawn", "Animated"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 4u) << folder;
  for (const Bmp& shot : shots) ASSERT_EQ(shot.Width(), kWidth);
  const Bmp &before = shots[0], &start = shots[1], &mid = shots[2], &after = shots[3];

  // The shield's box on the screen, a pixel wider for rounding.
  float left = kWidth, right = 0, top = kHeight, bottom = 0;
  for (int k = 0; k < static_cast<int>(values.Value("rims")); ++k) {
    const auto [x, y] = values.Place("rim" + IntToText(k));
    left = std::min(left, x - 1), right = std::max(right, x + 1);
    top = std::min(top, y - 1), bottom = std::max(bottom, y + 1);
  }
  ASSERT_TRUE(left > 0 && right < kWidth && top > 0 && bottom < kHeight) << left << " " << right;
  const auto [hitX, hitY] = values.Place("hit");
  ASSERT_TRUE(hitX > left && hitX < right && hitY > top && hitY < bottom) << hitX << ", " << hitY;

  // Every pixel the flash lights lies on the shield, and they gather round
  // the hit point, not round the ship's centre or beside it.
  int lit = 0, outside = 0;
  double sumX = 0, sumY = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (addedBlue(start, before, x, y) <= 25) continue;
      ++lit;
      sumX += x, sumY += y;
      outside += x < left || x > right || y < top || y > bottom;
    }
  ASSERT_GT(lit, 30) << "no flash; the run is in " << folder;
  EXPECT_EQ(outside, 0) << "of " << lit << " lit pixels";
  const double reach = 0.2 * (right - left);
  EXPECT_NEAR(sumX / lit, hitX, reach);
  EXPECT_NEAR(sumY / lit, hitY, reach);

  // Its brightest blue near the hit: full at once, dimmer past half of the
  // animation as the intensity keys fall, none once it has ended.
  const auto peak = [&](const Bmp& shot, float x, float y) {
    int best = 0;
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx)
        best = std::max(best, addedBlue(shot, before, static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
    return best;
  };
  EXPECT_LT(values.Value("start_progress"), 0.1f);
  EXPECT_GE(values.Value("mid_progress"), 0.55f);
  EXPECT_LT(values.Value("mid_intensity"), 0.7f);
  EXPECT_EQ(values.Value("gone"), 1.0f);
  const int atStart = peak(start, hitX, hitY), atMid = peak(mid, hitX, hitY), atEnd = peak(after, hitX, hitY);
  const auto [farX, farY] = values.Place("far");
  ASSERT_TRUE(farX > 8 && farX < kWidth - 9 && farY > 8 && farY < kHeight - 9) << farX << ", " << farY;
  const int farSide = peak(start, farX, farY);
  EXPECT_GT(atStart, 60);
  EXPECT_LT(atMid, atStart - 20) << "start " << atStart;
  EXPECT_LT(atEnd, 10);
  EXPECT_LT(farSide, 10) << "the shield's far side is lit";
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
