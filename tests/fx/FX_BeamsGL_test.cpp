// A laser and a shield flash in the program's own start-up on the OpenGL
// device (under the test command's X server), in a child process on a copy
// of the game folder: two fighters from the ships registry, "fx_laser_red"
// spawned from the first one's "gun01" at the second, and "fx_shield_hit"
// with the laser as its spawner. The parent reads the captures: the beam's
// colour at three points along its projected line, the flash on the
// target's side facing the shooter and plain hull on its far side; after the
// laser's lifetime the beam is gone; then "fx_defect_hull" on the target's
// wing darkens the hull where it lies, and the glow "fx_glow_shield" close
// before the camera lights its centre while its quad's corners stay the
// background.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "fx/FX_Config.h"
#include "fx/FX_Defect.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Shield.h"
#include "fx/FX_Templates.h"
#include "interface/IE_DeskTop.h"
#include "models/CM_CollisionInfo.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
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

const D3DXVECTOR3 kScorchAt = kTargetAt + D3DXVECTOR3(-0.2f, -2.5f, 0.13f);  // on the right wing's top
constexpr float kAlongBeam[] = {0.25f, 0.5f, 0.75f};
const D3DXVECTOR3 kCameraAt(0, -30, 70);
// The glow: 15 units before the camera on its axis; the screen's right and up there.
const D3DXVECTOR3 kGlowAt = kCameraAt + D3DXVECTOR3(0, 30, -70) * (15.0f / std::sqrt(30.0f * 30 + 70 * 70));
const D3DXVECTOR3 kRight(1, 0, 0);
const D3DXVECTOR3 kUp = D3DXVECTOR3(0, 70, 30) * (1.0f / std::sqrt(70.0f * 70 + 30 * 30));

std::string hexOf(const std::string& id) {
  return FXLuaText("fx", id, "hex");
}

// A hit on a unit's surface: the contact and the surface's normal there.
class SurfaceHit : public TEngineObject, public IBRUCollisionInfo {
 public:
  SurfaceHit(TBaseRenderUnit* unit, const D3DXVECTOR3& point, const D3DXVECTOR3& normal)
      : unit_(unit), point_(point), normal_(normal) {}
  void GetCollisionPoint(D3DVECTOR& out) override { out = point_; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override {
    out = unit_;
    return true;
  }
  void GetCollisionVector(D3DVECTOR& out) override { out = normal_; }

 private:
  TBaseRenderUnit* unit_;
  D3DXVECTOR3 point_, normal_;
};

// The child: start-up, the two shots, the captures, the shutdown.
void runBeams(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  CoreSetPaused(true);  // the first capture sees the beam at full brightness
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(0, -2000, 3000));

  TBaseRenderUnit* shooter = vesk_test::PlaceFighter("shooter", kShooterAt);
  TBaseRenderUnit* target = vesk_test::PlaceFighter("target", kTargetAt);
  if (!shooter || !target) std::_Exit(4);
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(7);
  camera->SetPosition(kCameraAt);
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
  for (float along : kAlongBeam)
    vesk_test::WriteScreenPlace(out, "s_beam_" + std::to_string(static_cast<int>(along * 100)),
                                laser->SourcePoint() + (laser->TargetPoint() - laser->SourcePoint()) * along);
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
  vesk_test::WriteScreenPlace(out, "s_scorch", kScorchAt);
  gEngine->CaptureFrame();
  gCore->Frame();

  // A scorch on the wing, darkened in over its spawn time.
  auto* hit = new SurfaceHit(target, kScorchAt, D3DXVECTOR3(0, 0, 1));
  FXConfigDefectClass* config = gFXConfigurator.GetDefectConfig();
  config->SetData(target, hit, 3.0f);
  auto* scorch = dynamic_cast<FXDefectClass*>(TBaseRenderUnit::FindFXTemplate("fx_defect_hull")->SpawnEffect2(config));
  hit->Release();  // the mark took its place and normal
  if (!scorch) std::_Exit(8);
  // The glow on a helper in empty space, and just inside its quad's corners
  // (the sprite reaches its size from the centre).
  FXDescrStruct glowPlace{};
  glowPlace.GlowTargetBRU = gEngine->AddHelper("glow_place", kGlowAt);
  if (!gEngine->SpawnEffect(TBaseRenderUnit::FindFXTemplate("fx_glow_shield"), &glowPlace)) std::_Exit(9);
  vesk_test::WriteScreenPlace(out, "s_glow", kGlowAt);
  constexpr float kCornerReach = 1.5f * 0.9f;  // the glow's size
  int corner = 0;
  for (float right : {-1.0f, 1.0f})
    for (float up : {-1.0f, 1.0f})
      vesk_test::WriteScreenPlace(out, "s_glow_corner" + std::to_string(corner++),
                                  kGlowAt + (kRight * right + kUp * up) * kCornerReach);
  for (int frame = 0; frame < 15; ++frame) {
    usleep(40000);
    gCore->Frame();
  }
  out << "scorch_alpha " << scorch->CurrentColor().a << "\n";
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
  ASSERT_EQ(bmps.size(), 3u);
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
  for (float along : kAlongBeam) {
    const std::string place = "beam_" + std::to_string(static_cast<int>(along * 100));
    const Rgb beam = around(bmps[0], place, redness);
    EXPECT_GT(beam.r, 100) << place << " " << Describe(beam);
    EXPECT_GT(redness(beam), 40) << place << " " << Describe(beam);
    const Rgb after = around(bmps[1], place, redness);
    EXPECT_LT(redness(after), 20) << place << " " << Describe(after);
  }
  const Rgb flash = around(bmps[0], "flash", blueness);
  const Rgb hull = around(bmps[0], "far_hull", blueness);
  EXPECT_FALSE(IsClearColour(hull)) << Describe(hull);
  EXPECT_GT(blueness(flash), blueness(hull) + 20) << Describe(flash) << " vs " << Describe(hull);
  // The scorch: the wing's lit hull before it, much darker under it.
  EXPECT_GT(values.Value("scorch_alpha"), 0.9f);
  const auto mean = [&](const Bmp& bmp) {
    const auto [x, y] = values.Place("s_scorch");
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy));
        sum += c.r + c.g + c.b;
      }
    return sum / 9;
  };
  EXPECT_GT(mean(bmps[1]), 90) << "the wing is not lit where the scorch goes";
  EXPECT_LT(mean(bmps[2]), mean(bmps[1]) * 2 / 3) << "no scorch on the wing";
  // The glow: bright at its centre; at its quad's corners the background,
  // as the clear colour there before it.
  const auto [glowX, glowY] = values.Place("s_glow");
  const Rgb glow = bmps[2].Pixel(static_cast<uint32_t>(glowX), static_cast<uint32_t>(glowY));
  EXPECT_GT(glow.b, 150) << Describe(glow);
  for (int corner = 0; corner < 4; ++corner) {
    const std::string place = "s_glow_corner" + std::to_string(corner);
    const auto [x, y] = values.Place(place);
    const Rgb before = bmps[1].Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const Rgb after = bmps[2].Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    EXPECT_LE(std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b), 12)
        << place << ": " << Describe(after) << " over " << Describe(before);
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
