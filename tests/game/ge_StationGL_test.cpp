// The demo's station on the OpenGL device (under the test command's X
// server), in the program's own start-up in a child process: the camera
// looks at the station from above the ring's +X side, two frames three
// seconds apart are captured, and the habitat ring's red lamp stands at a
// different angle in each. The parent reads the captured BMP files where the
// lamp projects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "camera/CE_Camera.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "models/CM_Ship.h"
#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
const char* const kPlacesFile = "station_places.txt";

TBaseRenderUnit* ringOf(TBaseRenderUnit* station) {
  if (!station || !station->ChildsBRU()) return nullptr;
  for (TBaseRenderUnit* child : *station->ChildsBRU())
    if (child && typeid(*child) == typeid(TCylinder)) return child;
  return nullptr;
}

// Frames with the camera above and beside the ring's +X side, looking at the
// hub. The lamp stands just off the ring's outer wall at its mid-height: seen
// from above the hub the wall's upper rim hides all but a pixel or two of its
// edge, while from this side it shows whole for its first 45 degrees of turn.
void framesFor(float gameMs, CameraClass* camera, const D3DXVECTOR3& centre) {
  for (float ran = 0.0f; ran < gameMs; ran += gCore->GetFrameTime()) {
    camera->SetPosition(centre + D3DXVECTOR3(1100, 0, 700));
    camera->SetTarget(centre);
    camera->SetFOV(60.0f);
    gCore->Frame();
  }
}

// Where the ring's red lamp stands (the first of its window lamps, on the
// outer wall at its X axis), and the ring's turn in degrees. Called right
// after the captured frame: the ring's world matrix is still the one that
// frame drew (its rotator has moved on since, and the place's transform of
// the tree reads the new turn, so the matrix is read first).
void writeLamp(std::ostream& out, const std::string& name, TBaseRenderUnit* ring) {
  const D3DXMATRIX drawn = ring->WorldMatrix();
  D3DXVECTOR3 lamp;
  const D3DXVECTOR3 local(345.0f, 0.0f, 0.0f);
  D3DXVec3TransformCoord(&lamp, &local, &drawn);
  out << name << "_turn " << std::atan2(drawn._12, drawn._11) * 57.2958f << "\n";
  vesk_test::WriteScreenPlace(out, name, lamp);
}

void runStationShot(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;  // the scene alone
  std::ofstream out(kPlacesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  // The station alone: the shuttle's flight to the dock crosses this view
  // (its lamps and the tractor beam are red and bright), so the station's
  // script is idle and the shuttle is taken away once it is placed.
  gLuaMachine->RunCommand("skirmish.Stop() skirmish.Start = function() end station.Tick = function() end");
  // A slow frame is a short game step, so on a loaded machine the ring turns
  // no further than the frames' game time asks: the lamp stays on the near
  // side of the ring in both captures.
  gTiTools->maxLag = 50;
  TBaseRenderUnit* station = nullptr;
  for (int frame = 0; frame < 400 && !ringOf(station); ++frame) {
    gCore->Frame();
    auto* object = dynamic_cast<TBaseGameSceneObject*>(gGameObjects->FindChild("station"));
    station = object ? object->GetBRU() : nullptr;
  }
  TBaseRenderUnit* ring = ringOf(station);
  if (!ring) std::_Exit(4);
  gLuaMachine->RunCommand("if engine_IsVar('obj.shuttle') == 1 then engine_DelVar('obj.shuttle') end");
  for (int frame = 0; frame < 5; ++frame) gCore->Frame();
  if (gGameObjects->FindChild("shuttle")) std::_Exit(6);
  gLuaMachine->RunCommand("engine_Execute('cameraPlayer', 'stop')");
  if (gGameCamera && gGameCamera->Camera()) gGameCamera->ResetFreeLookMode();
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) std::_Exit(5);
  const D3DXVECTOR3 centre(station->WorldMatrix()._41, station->WorldMatrix()._42, station->WorldMatrix()._43);
  framesFor(200.0f, camera, centre);
  vesk_test::CaptureInto("first_shot");
  writeLamp(out, "first", ring);
  framesFor(3000.0f, camera, centre);
  vesk_test::CaptureInto("second_shot");
  writeLamp(out, "second", ring);
  out.close();
  gCore->Shutdown();
}

// Whether the 7 by 7 square around the place holds the lamp's red.
bool redAround(const Bmp& bmp, float x, float y) {
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const Rgb c = bmp.Pixel(static_cast<uint32_t>(x + static_cast<float>(dx)),
                              static_cast<uint32_t>(y + static_cast<float>(dy)));
      if (c.r > 120 && c.r > c.g + 60 && c.r > c.b + 60) return true;
    }
  return false;
}

TEST(StationGL, TheRingStandsAtTwoAnglesInTwoFrames) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk station shot");
  const std::string& folder = child.path;
  EXPECT_EXIT(runStationShot(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults places(folder + "/" + kPlacesFile);
  ASSERT_EQ(places.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  const float turned = std::fabs(places.Value("second_turn") - places.Value("first_turn"));
  EXPECT_GT(turned, 10.0f) << "the ring did not turn between the frames";
  const std::vector<Bmp> first = vesk_test::ReadCaptures(folder + "/first_shot");
  const std::vector<Bmp> second = vesk_test::ReadCaptures(folder + "/second_shot");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const auto [x1, y1] = places.Place("first");
  const auto [x2, y2] = places.Place("second");
  ASSERT_TRUE(x1 > 2 && x1 < kWidth - 3 && y1 > 2 && y1 < kHeight - 3) << x1 << ", " << y1;
  ASSERT_TRUE(x2 > 2 && x2 < kWidth - 3 && y2 > 2 && y2 < kHeight - 3) << x2 << ", " << y2;
  EXPECT_GT(std::hypot(x2 - x1, y2 - y1), 15.0f) << "the lamp projects to the same place";
  // Each frame shows the red lamp where the ring had turned it, and not
  // where the other frame had it.
  EXPECT_TRUE(redAround(first[0], x1, y1))
      << Describe(first[0].Pixel(static_cast<uint32_t>(x1), static_cast<uint32_t>(y1)));
  EXPECT_TRUE(redAround(second[0], x2, y2))
      << Describe(second[0].Pixel(static_cast<uint32_t>(x2), static_cast<uint32_t>(y2)));
  EXPECT_FALSE(redAround(second[0], x1, y1));
  EXPECT_FALSE(redAround(first[0], x2, y2));
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
