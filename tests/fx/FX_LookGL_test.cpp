// The demo's set pieces as a player meets them, drawn by the program's own
// start-up on the OpenGL device (under the test command's X server), in a
// child process on a copy of the game folder: the jump gate "fx_portal"
// opens in front of the camera and shows its rim and iris; the range sphere
// "fx_range_sphere" round a lit fighter leaves the fighter seen through it;
// a nebula cloud "fx_fog_nebula" round the camera leaves the fighter ahead
// seen, where a cloud seen from far off shows as gas; a fighter's wreck
// fading out is half seen half way through its fade; a station's guiding ray
// in front of the gate leaves the gate seen through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "fx/FX_Templates.h"
#include "interface/IE_DeskTop.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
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
constexpr float kStepMs = 20.0f;
const char* const kValuesFile = "look_values.txt";
const D3DXVECTOR3 kCameraAt(0, -250, 0);
const D3DXVECTOR3 kGateAt(-90, 0, 0);        // its opening faces -Y, the camera
const D3DXVECTOR3 kFighterAt(45, -150, 0);   // under the range sphere
const D3DXVECTOR3 kWreckAt(-25, -170, -25);  // low left, clear of the gate

std::string hexOf(const std::string& id) {
  return FXLuaText("fx", id, "hex");
}

void advance(float ms) {
  for (float done = 0.0f; done + kStepMs / 2 < ms; done += kStepMs) gCore->Tick(kStepMs);
}

// The child: start-up, the scenes, the captures, the shutdown.
void runLook(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(-2000, -3000, 2000));
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(7);
  camera->SetPosition(kCameraAt);
  camera->SetTarget(D3DXVECTOR3(0, 0, 0));  // looking along +Y
  camera->SetFOV(60.0f);
  TBaseRenderUnit* fighter = vesk_test::PlaceFighter("fighter", kFighterAt);
  if (!fighter) std::_Exit(4);
  for (int frame = 0; frame < 2; ++frame) gCore->Frame();
  // The places: on the gate's rim and inside its iris, the fighter's middle.
  vesk_test::WriteScreenPlace(out, "s_rim", kGateAt + D3DXVECTOR3(0, 0, 46));
  vesk_test::WriteScreenPlace(out, "s_rim_side", kGateAt + D3DXVECTOR3(46, 0, 0));
  vesk_test::WriteScreenPlace(out, "s_iris", kGateAt + D3DXVECTOR3(-22, 0, -10));
  vesk_test::WriteScreenPlace(out, "s_fighter", kFighterAt + D3DXVECTOR3(0.5f, 0, 0.3f));
  vesk_test::CaptureInto("before");

  // A wreck, whole, then fading over eight seconds while the gate opens.
  auto* wreck = dynamic_cast<ShipClass*>(gEngine->CreateShipBRU("fighter_wreck", "wreck"));
  if (!wreck) std::_Exit(9);
  D3DXMATRIX wreckPlace;
  D3DXMatrixTranslation(&wreckPlace, kWreckAt.x, kWreckAt.y, kWreckAt.z);
  wreck->SetLocalMatrix(wreckPlace);
  wreck->SmartTransform(nullptr);
  vesk_test::WriteScreenPlace(out, "s_wreck", kWreckAt);
  gCore->Frame();
  vesk_test::CaptureInto("wreck");
  wreck->FadeOut(0.0f, 8000.0f);

  // A station's guiding ray at a fifth of its size shines up in front of
  // the gate, its faded far end over the iris (its source in view: a gun
  // whose place is out of view is not drawn).
  auto* ray = TBaseRenderUnit::Create<CannonClass>(gEngine);
  gEngine->AddChild(ray);
  ray->LoadFromFile("dock_beam", "", "");
  D3DXMATRIX rayPlace;
  D3DXMatrixIdentity(&rayPlace);
  rayPlace._11 = 0, rayPlace._13 = 0.2f;  // its +X along +Z
  rayPlace._22 = 0.2f;
  rayPlace._31 = -0.2f, rayPlace._33 = 0;
  // 30 nearer the camera than the gate: 220 / 250 of the iris's offsets.
  const D3DXVECTOR3 raySource = D3DXVECTOR3(-112 * 0.88f, -30, -10 * 0.88f + 5 - 80);
  rayPlace._41 = raySource.x, rayPlace._42 = raySource.y, rayPlace._43 = raySource.z;
  ray->SetLocalMatrix(rayPlace);
  ray->SmartTransform(nullptr);
  // Over the iris, beside the ray's bright core: under its faded far end.
  vesk_test::WriteScreenPlace(out, "s_ray", raySource + D3DXVECTOR3(4, 0, 76));

  // The gate, opened for four seconds; the range sphere round the fighter.
  TBaseRenderUnit* gatePlace = gEngine->AddHelper("gate_place", kGateAt);
  if (!FXSpawn({"", hexOf("fx_portal"), IntToText(gatePlace->Handle()), ""})) std::_Exit(5);
  TBaseRenderUnit* spherePlace = gEngine->AddHelper("sphere_place", kFighterAt);
  if (!FXSpawn({"", hexOf("fx_range_sphere"), IntToText(spherePlace->Handle()), "30.0", "FF40A0FF", "0.35"}))
    std::_Exit(6);
  advance(4000);
  gCore->Frame();
  out << "wreck_opacity " << wreck->GetOpacity() << "\n";
  vesk_test::CaptureInto("open");
  ray->MarkDiscarded();

  // Inside a nebula cloud: the camera stands in its middle.
  FXDescrStruct none{};
  TBaseRenderUnit* cloud = gEngine->SpawnEffect(TBaseRenderUnit::FindFXTemplate("fx_fog_nebula"), &none);
  auto* size = dynamic_cast<ISize*>(cloud);
  if (!size) std::_Exit(8);
  cloud->SetPosition(kCameraAt + D3DXVECTOR3(0, 60, 0));
  size->SetSize(900);
  gCore->Frame();
  vesk_test::CaptureInto("inside");
  out.close();
  gCore->Shutdown();
}

TEST(LookGL, TheGateOpensTheSphereAndNebulaLetTheViewThroughAndAWreckFades) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk look shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runLook(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"FX", "Portal", "Exception", "not found"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  const auto capture = [&](const std::string& name) {
    const std::vector<Bmp> bmps = vesk_test::ReadCaptures(folder + "/" + name);
    EXPECT_EQ(bmps.size(), 1u) << name;
    return bmps.empty() ? Bmp("") : bmps.front();
  };
  const Bmp before = capture("before"), whole = capture("wreck"), open = capture("open"), inside = capture("inside");
  // The brightest pixel of the 5 by 5 square around a place.
  const auto brightest = [&](const Bmp& bmp, const std::string& name) {
    const auto [x, y] = values.Place(name);
    EXPECT_TRUE(x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3) << name << ": " << x << ", " << y;
    Rgb best{-1, -1, -1};
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy));
        if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
      }
    return best;
  };
  const auto sum = [](const Rgb& c) { return c.r + c.g + c.b; };
  // The gate draws where it stands: its rim and its iris shine over the
  // dark background.
  for (const char* place : {"s_rim", "s_rim_side", "s_iris"}) {
    const Rgb was = brightest(before, place), now = brightest(open, place);
    EXPECT_GT(sum(now), sum(was) + 90) << place << ": " << Describe(now) << " over " << Describe(was);
    EXPECT_GE(now.b, now.r) << place << ": " << Describe(now);  // blue, or white-hot
  }
  // The ray adds its light: the iris behind its faded end still shines
  // (its dark end's depth hid the iris).
  const auto meanAround = [&](const Bmp& bmp, const std::string& name) {
    const auto [x, y] = values.Place(name);
    int total = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        total += sum(bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
    return total / 25.0f;
  };
  EXPECT_GT(meanAround(open, "s_ray"), meanAround(before, "s_ray") + 150) << "the gate is hidden behind the ray";
  // The range sphere is a faint shell: the lit fighter inside it still shows.
  const Rgb bare = brightest(before, "s_fighter"), shelled = brightest(open, "s_fighter");
  EXPECT_GT(sum(bare), 150) << "the fighter is not lit: " << Describe(bare);
  EXPECT_GT(sum(shelled), sum(bare) * 3 / 4) << Describe(shelled) << " over " << Describe(bare);
  // The wreck fades: half way through, it shows about half over the sky
  // (the mean of a square round its middle, its whole self overlapping in
  // places).
  EXPECT_NEAR(values.Value("wreck_opacity"), 0.5f, 0.05f);
  const auto mean = [&](const Bmp& bmp) {
    const auto [x, y] = values.Place("s_wreck");
    int total = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        total += sum(bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy)));
    return total / 45.0f;
  };
  const float noWreck = mean(before), wreckWhole = mean(whole), wreckHalf = mean(open);
  EXPECT_GT(wreckWhole, noWreck + 15) << "the wreck does not show";
  EXPECT_GT(wreckHalf, noWreck + 0.2f * (wreckWhole - noWreck)) << wreckHalf << " of " << wreckWhole;
  EXPECT_LT(wreckHalf, noWreck + 0.8f * (wreckWhole - noWreck)) << wreckHalf << " of " << wreckWhole;
  // Inside the nebula the view is tinted, not blanked: the fighter still
  // stands out from the sky beside it.
  const Rgb tinted = brightest(inside, "s_fighter");
  const auto [fx, fy] = values.Place("s_fighter");
  const Rgb sky = inside.Pixel(static_cast<uint32_t>(fx), static_cast<uint32_t>(fy) + 40);
  EXPECT_GT(sum(tinted), sum(sky) + 90) << Describe(tinted) << " against " << Describe(sky);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
