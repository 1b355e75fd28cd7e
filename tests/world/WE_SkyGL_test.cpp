// The demo world's sky in the program's own start-up on the OpenGL device
// (under the test command's X server), in a child process on a copy of the
// game folder: the camera beside the station looks along the horizon at the
// star band, towards the sun, at the gas giant, each for half a second of
// frames, then from behind the giant at the sun it hides. The child writes what the picture cannot give (projections,
// the flare's elements); the parent reads the captured BMP files. The nebula
// reads as coloured gas from kilometres off, and inside it its fog tints the
// sky by the share its density gives, the stars still showing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/CE_Camera.h"
#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"
#include "world/WE_Dust.h"
#include "world/WE_Environment.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Planet.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kValuesFile = "sky_values.txt";
// The demo system's sun and gas giant (tools/cmtool/CMT_World.cpp).
const D3DXVECTOR3 kSun(277600, -233200, 169200);
const D3DXVECTOR3 kGiant(-23600, 88200, -16000);
constexpr float kGiantRadius = 20000.0f;
const D3DXVECTOR3 kMoon(21600, 66500, -3500);
const char* const kMenuValuesFile = "menu_values.txt";
// Beside the station, outside its ring (whose hub and ring would hide the
// sun from its centre); a step that the distant sky and planets do not see.
const D3DXVECTOR3 kNearStation(-700, 590, 100);
const char* const kDustValuesFile = "dust_values.txt";
// The nebula's place in the demo system.
const D3DXVECTOR3 kNebula(6000, 2500, 500);
const char* const kNebulaValuesFile = "nebula_values.txt";
// The sky sphere's distance from the eye: its model's radius of 1000 scaled by 100.
constexpr float kSkyDistance = 100000.0f;

// Frames for at least half a second of the game's time, and enough of them
// for a fade to see its change of direction on a slow machine.
void runFrames() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(550);
  for (int frame = 0; frame < 12 || std::chrono::steady_clock::now() < end; ++frame) {
    gCore->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

LensflareClass* findFlare() {
  for (TBaseRenderUnit* child : *gEngine->ChildsBRU())
    if (auto* flare = dynamic_cast<LensflareClass*>(child); flare && !flare->_Is(BRU_DISCARDED)) return flare;
  return nullptr;
}

void look(CameraClass* camera, const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
  camera->SetPosition(eye);
  camera->SetTarget(target);
  camera->SetUpVector(D3DXVECTOR3(0, 0, 1));
  camera->SetFOV(60.0f);
}

// The child's start-up with the sky alone, however slow the run, and the
// camera in free look for the test to place.
void startWithFreeCamera(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  // The intro flight would move the eye; its stop leaves free look on.
  gLuaMachine->RunCommand("engine_Execute('cameraPlayer', 'stop')");
  gGameCamera->ResetFreeLookMode();
}

void runSky(const std::string& gameFolder) {
  startWithFreeCamera(gameFolder);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  TEnvironmentClass* environment = nullptr;
  out << "environment " << WE_GetEnvironment(environment) << "\n";
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  LensflareClass* flare = findFlare();
  if (!camera || !flare || !environment) std::_Exit(4);

  // Along the horizon, away from the sun and the planets: the star band.
  look(camera, kNearStation, kNearStation + D3DXVECTOR3(-1000, 0, 0));
  runFrames();
  gEngine->CaptureFrame();
  gCore->Frame();

  // From the station towards the sun, which stands up and right of the
  // view's centre.
  D3DXVECTOR3 toSun = kSun, right;
  D3DXVec3Normalize(&toSun, &toSun);
  const D3DXVECTOR3 up(0, 0, 1);
  D3DXVec3Cross(&right, &toSun, &up);
  D3DXVec3Normalize(&right, &right);
  look(camera, kNearStation, kNearStation + (toSun - right * 0.3f - up * 0.15f) * 1000.0f);
  runFrames();
  out << "sun " << flare->ScreenPoint().x << " " << flare->ScreenPoint().y << "\n";
  out << "seen " << flare->SeenThisFrame() << "\n";
  int index = 0;
  for (TBaseRenderUnit* child : *flare->ChildsBRU()) {
    auto* lens = dynamic_cast<LensClass*>(child);
    if (!lens) continue;
    D3DVECTOR at;
    lens->GetPosition(at);
    out << "lens" << index << " " << at.x << " " << at.y << "\n";
    out << "lens" << index << "_spread " << lens->relativePos << " " << lens->relativeDelta << "\n";
    out << "lens" << index << "_size " << lens->size << " " << lens->color.r << "\n";
    ++index;
  }
  gEngine->CaptureFrame();
  gCore->Frame();

  // From the station at the giant: its limb towards the sun and the
  // opposite limb, in points along the arcs.
  look(camera, kNearStation, kGiant);
  runFrames();
  D3DXVECTOR3 view = kGiant - kNearStation;
  D3DXVec3Normalize(&view, &view);
  D3DXVECTOR3 sideways = kSun - kGiant;
  sideways -= view * D3DXVec3Dot(&sideways, &view);
  D3DXVec3Normalize(&sideways, &sideways);
  D3DXVECTOR3 across;
  D3DXVec3Cross(&across, &view, &sideways);
  vesk_test::WriteScreenPlace(out, "giant", kGiant);
  for (int k = 0; k < 7; ++k) {
    const float angle = (k - 3) * 0.15f;
    const D3DXVECTOR3 arc = (sideways * std::cos(angle) + across * std::sin(angle)) * (0.95f * kGiantRadius);
    vesk_test::WriteScreenPlace(out, "lit" + std::to_string(k), kGiant + arc);
    vesk_test::WriteScreenPlace(out, "dark" + std::to_string(k), kGiant - arc);
  }
  gEngine->CaptureFrame();
  gCore->Frame();

  // Behind the giant, looking at the sun it hides.
  D3DXVECTOR3 away = kGiant - kSun;
  D3DXVec3Normalize(&away, &away);
  look(camera, kGiant + away * (4.0f * kGiantRadius), kSun);
  runFrames();
  out << "hidden_seen " << flare->SeenThisFrame() << "\n";
  out << "hidden_alpha " << dynamic_cast<LensClass*>(flare->ChildsBRU()->front())->color.r << "\n";
  out << "hidden_sun " << flare->ScreenPoint().x << " " << flare->ScreenPoint().y << "\n";
  gEngine->CaptureFrame();
  gCore->Frame();
  out.close();
  gCore->Shutdown();
}

// A point of the intro's camera track as the intro's own file gives it;
// -1e9 for what it lacks.
void introPoint(const std::string& track, const std::string& point, D3DXVECTOR3& eye, D3DXVECTOR3& direction) {
  const auto value = [&](const std::string& key) {
    const std::string text =
        script_GetString("engine_GetVar(\"cameraPlayer.tracks." + track + ".points." + point + "." + key + "\")");
    return text.empty() ? -1e9f : std::stof(text);
  };
  eye = D3DXVECTOR3(value("position.x"), value("position.y"), value("position.z"));
  direction = D3DXVECTOR3(value("direction.x"), value("direction.y"), value("direction.z"));
}

// The start-up's view at the intro's first point, as the menu shows over
// it (the intro's own file gives the point), the interface hidden so the
// pixels are the scene's.
void runMenuView(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();
  gDeskTop->mode = IMHIDEINTERFACE;
  std::ofstream out(kMenuValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  D3DXVECTOR3 eye, direction;
  introPoint("intro1", "intro1_p0", eye, direction);
  out << "intro " << eye.x << " " << direction.y << "\n";
  gLuaMachine->RunCommand("engine_Execute('cameraPlayer', 'stop')");
  gGameCamera->ResetFreeLookMode();
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(4);
  look(camera, eye, eye + direction);
  runFrames();
  // The giant's limb towards the sun and the opposite one, as seen from the
  // eye; the moon's centre and a point of the sky beside it.
  D3DXVECTOR3 view = kGiant - eye;
  D3DXVec3Normalize(&view, &view);
  D3DXVECTOR3 sideways = kSun - kGiant;
  sideways -= view * D3DXVec3Dot(&sideways, &view);
  D3DXVec3Normalize(&sideways, &sideways);
  vesk_test::WriteScreenPlace(out, "lit", kGiant + sideways * (0.85f * kGiantRadius));
  vesk_test::WriteScreenPlace(out, "dark", kGiant - sideways * (0.85f * kGiantRadius));
  // The giant's middle, a place just outside its lit limb (in the halo) and
  // one farther out in the sky.
  vesk_test::WriteScreenPlace(out, "giant", kGiant);
  vesk_test::WriteScreenPlace(out, "halo", kGiant + sideways * (1.08f * kGiantRadius));
  vesk_test::WriteScreenPlace(out, "beyond_halo", kGiant + sideways * (1.3f * kGiantRadius));
  vesk_test::WriteScreenPlace(out, "moon", kMoon);
  vesk_test::WriteScreenPlace(out, "beside_moon", kMoon + D3DXVECTOR3(4.0f * 5000.0f, 0, 0));
  gEngine->CaptureFrame();
  gCore->Frame();
  out.close();
  gCore->Shutdown();
}

// Flying at a fighter's speed through the dust, looking across the flight
// (where the streaks are longest): a capture with the dust, then one a step
// on with it hidden; the sky behind is the same, as it moves with the eye.
// A frame still over 100 ms draws no streaks, so a slow run tries again.
void runDust(const std::string& gameFolder) {
  startWithFreeCamera(gameFolder);
  std::ofstream out(kDustValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  TEnvironmentClass* environment = nullptr;
  WE_GetEnvironment(environment);
  auto* dust = environment ? dynamic_cast<DustClass*>(environment->GetDust()) : nullptr;
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera || !dust) std::_Exit(4);
  // Away from the sun and the planets, so only stars and haze lie behind.
  D3DXVECTOR3 eye(0, 0, 0);
  const D3DXVECTOR3 flight(0, 0, 1), across(-1, 0, 0);
  // A fighter's top speed, 200 units a second of the game's time, whatever
  // the frame rate; the game's clock runs slow, so that on a loaded machine
  // too its frames stay under the 100 ms past which no streak is drawn.
  gGameSpeed = 0.25f;
  auto last = std::chrono::steady_clock::now();
  const auto step = [&] {
    const auto now = std::chrono::steady_clock::now();
    eye += flight * (0.2f * gGameSpeed * std::chrono::duration<float, std::milli>(now - last).count());
    last = now;
    look(camera, eye, eye + across * 1000.0f);
    gCore->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  for (int frame = 0; frame < 10; ++frame) step();
  int pair = 0;
  for (; pair < 5; ++pair) {
    dust->SetVisible(true);
    step();
    gEngine->CaptureFrame();
    step();
    const float streak = dust->StreakFactor();
    out << "drawn " << dust->DrawnVertexCount() << "\n";
    dust->SetVisible(false);
    gEngine->CaptureFrame();
    step();
    if (streak > 0.5f) break;
  }
  out << "pair " << pair << "\n";
  out.close();
  gCore->Shutdown();
}

// The view the intro ends on, where the camera rests under the menu: the
// sun stands in it, and its flare shows.
void runIntroEnd(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  vesk_test::StopDemoFight();
  gDeskTop->mode = IMHIDEINTERFACE;
  std::ofstream out(kMenuValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  D3DXVECTOR3 eye, direction;
  introPoint("intro2", "intro2_p20", eye, direction);
  out << "intro " << eye.x << " " << direction.y << "\n";
  gLuaMachine->RunCommand("engine_Execute('cameraPlayer', 'stop')");
  gGameCamera->ResetFreeLookMode();
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  LensflareClass* flare = findFlare();
  if (!camera || !flare) std::_Exit(4);
  look(camera, eye, eye + direction);
  runFrames();
  out << "seen " << flare->SeenThisFrame() << "\n";
  out << "lens0_alpha " << dynamic_cast<LensClass*>(flare->ChildsBRU()->front())->color.r << "\n";
  vesk_test::WriteScreenPlace(out, "sun", kSun);
  vesk_test::WriteScreenPlace(out, "station", D3DXVECTOR3(0, 0, 0));
  gEngine->CaptureFrame();
  gCore->Frame();
  out.close();
  gCore->Shutdown();
}

// The nebula from 2.6 km off, the sun behind the eye; then from inside its
// main cloud, off its middle (a camera at the very middle leaves a cloud's
// fade as it was), where no lobe, planet or sky cap lies ahead (the caps
// add a second fogged layer): without the nebula's sky fog and with it.
void runNebula(const std::string& gameFolder) {
  startWithFreeCamera(gameFolder);
  // The fog follows the view's ship, and the menu has none: the world's
  // watch stays out of the way while the test switches the fog itself.
  gLuaMachine->RunCommand("world.Tick = function() end");
  std::ofstream out(kNebulaValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(4);
  look(camera, kNebula + D3DXVECTOR3(2600, 0, 0), kNebula);
  runFrames();
  vesk_test::WriteScreenPlace(out, "nebula", kNebula);
  vesk_test::CaptureInto("outside");
  const D3DXVECTOR3 eye = kNebula + D3DXVECTOR3(50, 0, 0);
  look(camera, eye, eye + D3DXVECTOR3(0, 985, 174));
  runFrames();
  vesk_test::CaptureInto("clear");
  gLuaMachine->RunCommand("world.SetNebulaFog(true)");
  runFrames();
  vesk_test::CaptureInto("inside");
  const uint32_t fog = std::stoul(script_GetString("world.NEBULA_FOG.fogColor"), nullptr, 16);
  out << "fog " << (fog >> 16 & 0xFF) << " " << (fog >> 8 & 0xFF) << " " << (fog & 0xFF) << "\n";
  out << "density " << script_GetString("world.NEBULA_FOG.fogDensity") << "\n";
  out.close();
  gCore->Shutdown();
}

int brightness(const Rgb& c) {
  return c.r + c.g + c.b;
}

TEST(SkyGL, TheSkyStarsSunFlareAndALitGiant) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk sky shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runSky(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  ASSERT_EQ(values.Value("environment"), 1.0f);
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"Environment", "TStars", "Planet", "Lensflare", "Dust", "TSuns", "sky"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 4u);
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  ASSERT_EQ(bmp.Height(), kHeight);
  const Bmp& sunShot = shots[1];
  const Bmp& giantShot = shots[2];
  const auto at = [&](float x, float y) {
    return sunShot.Pixel(static_cast<uint32_t>(std::clamp(x, 0.0f, kWidth - 1.0f)),
                         static_cast<uint32_t>(std::clamp(y, 0.0f, kHeight - 1.0f)));
  };

  // The sky texture, not the clear colour, behind everything.
  using Point = std::pair<uint32_t, uint32_t>;
  for (const auto& [x, y] : {Point{2, 2}, Point{kWidth - 3, kHeight - 3}, Point{2, kHeight / 2}}) {
    const Rgb c = bmp.Pixel(x, y);
    EXPECT_FALSE(vesk_test::IsClearColour(c)) << x << ", " << y;
  }

  // Stars fill the band along the horizon (+-15 degrees) and leave the top of
  // the view dark: bright pixels in the middle rows outnumber those of the
  // top rows by far.
  const auto brightIn = [&](uint32_t fromRow, uint32_t toRow) {
    int count = 0;
    for (uint32_t y = fromRow; y < toRow; ++y)
      for (uint32_t x = 0; x < kWidth / 3; ++x) count += brightness(bmp.Pixel(x, y)) > 150;
    return count;
  };
  const int band = brightIn(kHeight / 2 - 30, kHeight / 2 + 30), top = brightIn(0, 60);
  EXPECT_GT(band, 20);
  EXPECT_GT(band, 4 * top) << "band " << band << ", top " << top;

  // The flare shows: its first element lies on the sun's projection, the
  // others along the line to the centre as far as their spread puts them.
  EXPECT_EQ(values.Value("seen"), 1.0f);
  const auto [sunX, sunY] = values.Place("sun");
  EXPECT_TRUE(sunX > 0 && sunX < kWidth && sunY > 0 && sunY < kHeight) << sunX << ", " << sunY;
  EXPECT_NEAR(values.Value("lens0"), sunX, 0.5f);
  EXPECT_NEAR(values.Value("lens0", 1), sunY, 0.5f);
  EXPECT_GT(brightness(at(sunX, sunY)), 450) << Describe(at(sunX, sunY));
  // The second element lies on the line from the sun to the viewport's
  // centre, at RelativePos x 2 x the spread (1.5 ... 3, the sun being off the
  // view's centre).
  const auto [lensX, lensY] = values.Place("lens1");
  const float along = (lensX - sunX) / (kWidth / 2.0f - sunX);
  EXPECT_NEAR(lensY, sunY + (kHeight / 2.0f - sunY) * along, 0.5f);
  EXPECT_GE(along, 0.3f * 2.0f * 1.5f - 1e-3f);
  EXPECT_LE(along, 0.3f * 2.0f * 3.0f);
  EXPECT_GT(values.Value("lens1_spread", 1), 1.5f);
  const float hexHalf = values.Value("lens1_size") / 2.0f;
  // Beside it: the darkest of four places a hexagon's width away, since a
  // star may lie under any one of them.
  const Rgb onHex = at(lensX, lensY);
  Rgb besideHex = at(lensX, lensY + 2.0f * hexHalf);
  for (const auto& [dx, dy] : {std::pair{0.0f, -2.0f}, std::pair{2.0f, 0.0f}, std::pair{-2.0f, 0.0f}})
    if (const Rgb other = at(lensX + dx * hexHalf, lensY + dy * hexHalf); brightness(other) < brightness(besideHex))
      besideHex = other;
  EXPECT_GT(brightness(onHex), brightness(besideHex) + 20) << Describe(onHex) << " beside " << Describe(besideHex);

  // The giant is lit from the side of the sun: its limb there is brighter
  // in red (the sun's and the giant's warm colours) than the other.
  const auto onGiantShot = [&](float x, float y) {
    return giantShot.Pixel(static_cast<uint32_t>(std::clamp(x, 0.0f, kWidth - 1.0f)),
                           static_cast<uint32_t>(std::clamp(y, 0.0f, kHeight - 1.0f)));
  };
  int litRed = 0, darkRed = 0;
  for (int k = 0; k < 7; ++k) {
    const auto [lx, ly] = values.Place("lit" + std::to_string(k));
    const auto [dx, dy] = values.Place("dark" + std::to_string(k));
    litRed = std::max(litRed, onGiantShot(lx, ly).r);
    darkRed = std::max(darkRed, onGiantShot(dx, dy).r);
  }
  EXPECT_GT(litRed, darkRed + 40) << "lit " << litRed << ", dark " << darkRed;

  // Behind the giant the flare goes.
  EXPECT_EQ(values.Value("hidden_seen"), 0.0f);
  EXPECT_EQ(values.Value("hidden_alpha"), 0.0f);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

// From the first frames the menu floats over, the giant shows its lit
// limb and the moon its lit face: the sun stands on the viewer's side.
TEST(SkyGL, TheMenusFirstViewShowsTheGiantsLitLimbAndTheMoon) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk menu view shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runMenuView(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kMenuValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  ASSERT_NE(values.Value("intro"), -1e9f) << "no intro point";
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u) << folder;
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  const auto onScreen = [&](const char* name) {
    const auto [x, y] = values.Place(name);
    return x > 1 && x < kWidth - 2 && y > 1 && y < kHeight - 2;
  };
  const auto pixel = [&](const char* name) {
    const auto [x, y] = values.Place(name);
    return bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  };
  for (const char* place : {"lit", "dark", "moon", "beside_moon"})
    ASSERT_TRUE(onScreen(place)) << place << " " << values.Value(place) << ", " << values.Value(place, 1);
  EXPECT_GT(brightness(pixel("lit")), 200) << Describe(pixel("lit"));
  EXPECT_GT(brightness(pixel("lit")), brightness(pixel("dark")) + 100)
      << Describe(pixel("lit")) << " dark " << Describe(pixel("dark"));
  EXPECT_GT(brightness(pixel("moon")), brightness(pixel("beside_moon")) + 100)
      << Describe(pixel("moon")) << " sky " << Describe(pixel("beside_moon"));
  // The halo is a soft glow round the limb: it brightens the sky just outside
  // the lit limb, and draws no thin line over the disc (a ring seen edge-on
  // made one from pole to pole). The giant's bands run across the rows, so a
  // pixel far brighter than both its neighbours 5 pixels along its row marks
  // such a line.
  EXPECT_GT(brightness(pixel("halo")), brightness(pixel("beyond_halo")) + 30)
      << Describe(pixel("halo")) << " beyond " << Describe(pixel("beyond_halo"));
  const auto [centreX, centreY] = values.Place("giant");
  const auto [litX, litY] = values.Place("lit");
  const float inner = 0.7f / 0.85f * std::hypot(litX - centreX, litY - centreY);
  ASSERT_TRUE(centreX - inner > 6 && centreY - inner > 0 && centreY + inner < kHeight) << centreX << ", " << centreY;
  int rowsWithALine = 0, rows = 0;
  for (int y = static_cast<int>(centreY - inner); y < centreY + inner; y += 2, ++rows) {
    const float half = std::sqrt(inner * inner - (y - centreY) * (y - centreY));
    int spike = 0;
    for (int x = static_cast<int>(centreX - half); x < centreX + half; ++x) {
      const auto at = [&](int px) {
        return brightness(bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(y)));
      };
      spike = std::max(spike, at(x) - std::max(at(x - 5), at(x + 5)));
    }
    rowsWithALine += spike > 25;
  }
  EXPECT_LT(rowsWithALine, rows / 4) << "a thin bright line over the giant's disc in " << rowsWithALine << " of "
                                     << rows << " rows";
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

// Dust reads as fine specks and short streaks: it shows, yet it never fills
// more than a small share of the frame, even looking across a fast flight.
TEST(SkyGL, DustInAFastFlightFillsOnlyASmallShareOfTheFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk dust shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runDust(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kDustValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  const int pair = static_cast<int>(values.Value("pair"));
  ASSERT_LT(pair, 5) << "every frame took over 100 ms: no streaks to look at";
  EXPECT_GT(values.Value("drawn"), 100.0f);
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 2u * (pair + 1)) << folder;
  const Bmp& with = shots[2 * pair];
  const Bmp& without = shots[2 * pair + 1];
  ASSERT_EQ(with.Width(), kWidth);
  int dusty = 0, brightest = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int added = brightness(with.Pixel(x, y)) - brightness(without.Pixel(x, y));
      dusty += added > 24;
      brightest = std::max(brightest, added);
    }
  const int frame = static_cast<int>(kWidth * kHeight);
  EXPECT_GT(dusty, 20) << "the dust does not show";
  EXPECT_LT(dusty, frame / 100) << dusty << " of " << frame << " pixels";
  EXPECT_LT(brightest, 400) << "a speck brighter than the dust's own colour";
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

// Where the intro comes to rest, the sun stands on screen above the station
// and its flare shows there.
TEST(SkyGL, TheIntroEndsOnAViewWithTheSunsFlare) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk intro end shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runIntroEnd(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kMenuValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  ASSERT_NE(values.Value("intro"), -1e9f) << "no intro point";
  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u) << folder;
  const Bmp& bmp = shots[0];
  ASSERT_EQ(bmp.Width(), kWidth);
  const auto [sunX, sunY] = values.Place("sun");
  const auto [stationX, stationY] = values.Place("station");
  ASSERT_TRUE(sunX > 1 && sunX < kWidth - 2 && sunY > 1 && sunY < kHeight - 2) << sunX << ", " << sunY;
  EXPECT_TRUE(stationX > 1 && stationX < kWidth - 2 && stationY > sunY && stationY < kHeight - 2)
      << stationX << ", " << stationY;
  EXPECT_EQ(values.Value("seen"), 1.0f);
  EXPECT_GT(values.Value("lens0_alpha"), 0.5f);
  const Rgb sun = bmp.Pixel(static_cast<uint32_t>(sunX), static_cast<uint32_t>(sunY));
  EXPECT_GT(brightness(sun), 450) << Describe(sun);
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

// The nebula reads as coloured gas from 2.6 km: its middle is bluer and
// brighter than the sky beside it. Inside, the sky takes the fog's colour by
// the share Direct3D's exponential fog gives the sky sphere's distance, a
// clear tint, and the stars still show through it.
TEST(SkyGL, TheNebulaShowsAsGasFromOffAndItsFogTintsTheSkyInside) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk nebula shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runNebula(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults values(folder + "/" + kNebulaValuesFile);
  ASSERT_EQ(values.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  const auto capture = [&](const std::string& name) {
    const std::vector<Bmp> bmps = vesk_test::ReadCaptures(folder + "/" + name);
    EXPECT_EQ(bmps.size(), 1u) << name;
    return bmps.empty() ? Bmp("") : bmps.front();
  };
  const Bmp outside = capture("outside"), clear = capture("clear"), inside = capture("inside");
  ASSERT_EQ(inside.Width(), kWidth);
  // The mean of a square, and the median of each channel (stars left out).
  const auto square = [](const Bmp& bmp, int x, int y, int half, bool median) {
    std::vector<int> channels[3];
    for (int dy = -half; dy <= half; ++dy)
      for (int dx = -half; dx <= half; ++dx) {
        const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y + dy));
        channels[0].push_back(c.r), channels[1].push_back(c.g), channels[2].push_back(c.b);
      }
    int result[3];
    for (int i = 0; i < 3; ++i) {
      std::vector<int>& v = channels[i];
      if (median) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        result[i] = v[v.size() / 2];
      } else {
        int total = 0;
        for (int value : v) total += value;
        result[i] = total / static_cast<int>(v.size());
      }
    }
    return Rgb{result[0], result[1], result[2]};
  };
  const auto [nebulaX, nebulaY] = values.Place("nebula");
  ASSERT_TRUE(nebulaX > 40 && nebulaX < kWidth - 40 && nebulaY > 40 && nebulaY < kHeight - 40)
      << nebulaX << ", " << nebulaY;
  const Rgb gas = square(outside, static_cast<int>(nebulaX), static_cast<int>(nebulaY), 20, false);
  const Rgb sky = square(outside, 25, 25, 15, false);  // a corner, clear of the lobes
  EXPECT_GT(gas.b, sky.b + 60) << Describe(gas) << " over " << Describe(sky);
  EXPECT_GT(gas.b, gas.r + 20) << Describe(gas);

  const int middleX = static_cast<int>(kWidth / 2), middleY = static_cast<int>(kHeight / 2);
  const Rgb bare = square(clear, middleX, middleY, 10, true), tinted = square(inside, middleX, middleY, 10, true);
  const float share = std::exp(-kSkyDistance * values.Value("density"));  // the sky's own colour left
  const float fog[3] = {values.Value("fog", 0), values.Value("fog", 1), values.Value("fog", 2)};
  const int was[3] = {bare.r, bare.g, bare.b}, now[3] = {tinted.r, tinted.g, tinted.b};
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(now[i], was[i] * share + fog[i] * (1 - share), 12)
        << "channel " << i << ": " << Describe(tinted) << " from " << Describe(bare);
  EXPECT_GT(tinted.b, bare.b + 40) << "the fog barely tints: " << Describe(tinted) << " from " << Describe(bare);
  const float offFog = std::fabs(tinted.r - fog[0]) + std::fabs(tinted.g - fog[1]) + std::fabs(tinted.b - fog[2]);
  EXPECT_GT(offFog, 30.0f) << "the fog blanks the sky to its own colour: " << Describe(tinted);
  int brightest = 0;
  for (int dy = -60; dy <= 60; ++dy)
    for (int dx = -80; dx <= 80; ++dx)
      brightest =
          std::max(brightest,
                   brightness(inside.Pixel(static_cast<uint32_t>(middleX + dx), static_cast<uint32_t>(middleY + dy))));
  EXPECT_GT(brightest, brightness(tinted) + 90) << "no star shows through the fog";
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
