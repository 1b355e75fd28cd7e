// The game camera in the program's own start-up on the OpenGL device (under
// the test command's X server), in a child process on a copy of the game
// folder: the scripts fly the intro's track and a cut-scene shot over the
// demo's fighter. Game time goes through the core's tick in fixed steps
// while the frames (with no game time of their own) draw and capture, so
// the camera stands where the steps put it, however long a frame takes.
// The parent reads the captured BMP files and the numbers the child wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_objManager.h"
#include "core/ge_param.h"
#include "game/ge_GameObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ViewportNodes.h"
#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::IsClearColour;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr float kStepMs = 50.0f;
const char* const kValuesFile = "camera_values.txt";

// The child's start-up: the program's own, the interface hidden, the demo
// world gone and a sun above; frames carry no game time.
void startProgram(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  gDeskTop->mode = IMHIDEINTERFACE;
  gDeskTop->scriptsReady = false;
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(0, 0, 5000));
  gGameSpeed = 0.0f;
}

// Game time in the core's fixed steps.
void advance(float ms) {
  for (float done = 0.0f; done + kStepMs / 2 < ms; done += kStepMs) gCore->Tick(kStepMs);
}

// A frame draws the camera's view; the numbers come from it; the next frame
// is captured into its own folder.
void shoot(std::ofstream& out, const std::string& shot, TBaseRenderUnit* fighter) {
  gCore->Frame();
  vesk_test::WriteScreenPlace(out, shot + "_fighter", fighter);
  D3DXVECTOR3 position, direction;
  gGameCamera->GetPosition(position);
  gGameCamera->GetDirection(direction);
  Vec3Normalize(direction, direction);
  out << shot << "_camera " << position.x << " " << position.y << " " << position.z << "\n";
  out << shot << "_direction " << direction.x << " " << direction.y << " " << direction.z << "\n";
  vesk_test::CaptureInto(shot);
}

// The intro's two tracks: at 2 s the camera stands on the first track's
// second point, at 10 s on the second track's second point (each point's
// "moveTime" is 2 s); both look at the origin.
void runIntro(const std::string& gameFolder) {
  startProgram(gameFolder);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  TBaseRenderUnit* fighter = vesk_test::PlaceFighter("fighter1", D3DXVECTOR3(60, 0, 0));
  if (!fighter) std::_Exit(4);
  gLuaMachine->RunCommand("camera.PlayIntro()");
  advance(2000);
  shoot(out, "early", fighter);
  advance(8000);
  shoot(out, "late", fighter);
  out.close();
  gCore->Shutdown();
}

// A shot of 1.5 s on an object "hero" away from the camera's sight; halfway
// the shot is captured; after its end the scripts' counters are read.
void runCutScene(const std::string& gameFolder) {
  startProgram(gameFolder);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  const D3DXVECTOR3 at(300, 200, -50);
  TBaseRenderUnit* fighter = vesk_test::PlaceFighter("hero1", at);
  if (!fighter) std::_Exit(4);
  auto* object = CreateChild<TBaseGameObjectList>("hero", gGameObjects);
  auto* hex = CreateChild<TGameObjectFreeLink>("hex", object);
  hex->setValue(fighter);
  gGameCamera->SetPosition(D3DXVECTOR3(-400, 0, 0));
  gGameCamera->SetDirection(D3DXVECTOR3(-1, 0, 0));  // looking away from it
  gCore->Frame();
  gLuaMachine->RunCommand("doneRuns = 0 camera.CutScene('hero', 1.5, function() doneRuns = doneRuns + 1 end)");
  advance(750);
  out << "middle_callbacks " << script_GetString("camera.shotsDone or 0") << "\n";
  shoot(out, "middle", fighter);
  D3DXVECTOR3 position;
  gGameCamera->GetPosition(position);
  out << "middle_distance " << Vec3Length(position - at) << " " << fighter->GetRadiusSingle() << "\n";
  advance(1500);
  out << "end_callbacks " << script_GetString("camera.shotsDone or 0") << "\n";
  out << "end_done " << script_GetString("doneRuns") << "\n";
  hex->setValue(nullptr);
  out.close();
  gCore->Shutdown();
}

// The render root's frame steps, with one viewport unit drawn after the
// scene as the interface's viewport node draws it when it paints.
class ViewportDrawingRender : public ICoreRender {
 public:
  ViewportDrawingRender(ICoreRender* inner, int32_t viewport, const RECT& rect)
      : inner_(inner), viewport_(viewport), rect_(rect) {}
  void Initialize(HWND window) override { inner_->Initialize(window); }
  void BeginScene() override { inner_->BeginScene(); }
  void RenderFrame() override {
    inner_->RenderFrame();
    gViewPortList->DrawViewPort(viewport_, rect_);
  }
  void ApplyRootViewport() override { inner_->ApplyRootViewport(); }
  void EndScene() override { inner_->EndScene(); }
  void Present() override { inner_->Present(); }
  void NextFrame() override { inner_->NextFrame(); }
  void SortRootChildren() override { inner_->SortRootChildren(); }
  void SmartTransform(TBaseRenderUnit* unit) override { inner_->SmartTransform(unit); }
  void UpdateUpdaters(float dt) override { inner_->UpdateUpdaters(dt); }
  void TickTree(float dt) override { inner_->TickTree(dt); }
  void StopCapture() override { inner_->StopCapture(); }
  void ReleaseDevices() override { inner_->ReleaseDevices(); }
  bool DeviceReady() override { return inner_->DeviceReady(); }

 private:
  ICoreRender* inner_;
  int32_t viewport_;
  RECT rect_;
};

// "commander" in a head viewport unit of the interface's list, drawn each
// frame in its rectangle after a second of its animation.
void runHead(const std::string& gameFolder) {
  startProgram(gameFolder);
  std::ofstream out(kValuesFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  const RECT rect{200, 150, 600, 550};  // interface units
  const int32_t index = gViewPortList->SetViewPort("commander", rect, true, 0, VK_HEAD, true);
  if (index < 0) std::_Exit(4);
  ICoreRender* inner = gCoreRender;
  static ViewportDrawingRender drawing(inner, index, rect);
  gCoreRender = &drawing;
  advance(1000);
  gCore->Frame();
  TBaseRenderUnit* unit = gViewPortList->GetViewPort(index);
  D3DVIEWPORT9 viewport{};
  gEngine->GetViewports()->GetViewportRect(unit->GetViewportIndex(), viewport);
  out << "viewport " << viewport.X << " " << viewport.Y << " " << viewport.Width << " " << viewport.Height << "\n";
  auto* camera = dynamic_cast<CameraClass*>(gEngine->GetViewports()->GetCamera(unit->GetViewportIndex()));
  if (camera) {
    D3DXVECTOR3 position, direction;
    camera->GetPosition(position);
    camera->GetDirection(direction);
    Vec3Normalize(direction, direction);
    out << "head_camera " << position.x << " " << position.y << " " << position.z << "\n";
    out << "head_direction " << direction.x << " " << direction.y << " " << direction.z << "\n";
    out << "head_fov " << camera->GetFOV() << "\n";
  }
  vesk_test::CaptureInto("head");
  gCoreRender = inner;
  out.close();
  gCore->Shutdown();
}

// Runs the child on a new game folder; its numbers by name.
vesk_test::ChildResults runChild(void (*child)(const std::string&), std::string& folder) {
  {
    const vesk_test::ChildGameFolder childFolder(kWidth, kHeight, "vesk camera shot");
    folder = childFolder.path;
    EXPECT_EXIT(child(folder), ::testing::ExitedWithCode(0), "");
  }
  vesk_test::ChildResults values(folder + "/" + kValuesFile);
  // The camera's and its scripts' faults would be in the error log.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"Camera", "camera", "Exception", " AV", "CutScene", "Spline", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;
  return values;
}

Bmp readShot(const std::string& folder) {
  std::vector<Bmp> shots = vesk_test::ReadCaptures(folder);
  EXPECT_EQ(shots.size(), 1u) << folder;
  Bmp bmp = shots.empty() ? Bmp("") : shots[0];
  EXPECT_EQ(bmp.Width(), kWidth);
  EXPECT_EQ(bmp.Height(), kHeight);
  return bmp;
}

// The pixels drawn over the background in the 5 by 5 square around a
// place (its very centre may fall between a hull's parts).
int drawnAround(const Bmp& bmp, float x, float y) {
  int drawn = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const float px = std::clamp(x + dx, 0.0f, kWidth - 1.0f), py = std::clamp(y + dy, 0.0f, kHeight - 1.0f);
      drawn += !IsClearColour(bmp.Pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py)));
    }
  return drawn;
}

bool onScreen(float x, float y) {
  return x > 2 && x < kWidth - 3 && y > 2 && y < kHeight - 3;
}

TEST(CameraGL, TheIntroFliesItsTrackAndTheCapturesShowTheFighterWhereItsCameraProjectsIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string folder;
  const vesk_test::ChildResults values = runChild(runIntro, folder);
  ASSERT_EQ(values["device"], std::vector<float>{1.0f}) << "no OpenGL device; the run is in " << folder;

  // The track's points: place, and the look at the origin.
  struct Expected {
    const char* shot;
    D3DXVECTOR3 position;
  };
  for (const Expected& e : {Expected{"early", {282.8f, -282.8f, 120.0f}}, Expected{"late", {0.0f, 250.0f, 80.0f}}}) {
    SCOPED_TRACE(e.shot);
    const std::vector<float>& camera = values[std::string(e.shot) + "_camera"];
    const std::vector<float>& direction = values[std::string(e.shot) + "_direction"];
    ASSERT_EQ(camera.size(), 3u);
    ASSERT_EQ(direction.size(), 3u);
    EXPECT_NEAR(camera[0], e.position.x, 0.5f);
    EXPECT_NEAR(camera[1], e.position.y, 0.5f);
    EXPECT_NEAR(camera[2], e.position.z, 0.5f);
    const float length = Vec3Length(e.position);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(direction[i], -(&e.position.x)[i] / length, 0.01f) << i;
  }

  // Each capture shows the fighter where its camera projects it, and the
  // background where the other capture's camera put it.
  const std::vector<float>& early = values["early_fighter"];
  const std::vector<float>& late = values["late_fighter"];
  ASSERT_EQ(early.size(), 2u);
  ASSERT_EQ(late.size(), 2u);
  EXPECT_TRUE(onScreen(early[0], early[1])) << early[0] << ", " << early[1];
  EXPECT_TRUE(onScreen(late[0], late[1])) << late[0] << ", " << late[1];
  EXPECT_GT(std::hypot(early[0] - late[0], early[1] - late[1]), 30.0f);
  const Bmp earlyShot = readShot(folder + "/early");
  const Bmp lateShot = readShot(folder + "/late");
  EXPECT_GE(drawnAround(earlyShot, early[0], early[1]), 5);
  EXPECT_EQ(drawnAround(earlyShot, late[0], late[1]), 0);
  EXPECT_GE(drawnAround(lateShot, late[0], late[1]), 5);
  EXPECT_EQ(drawnAround(lateShot, early[0], early[1]), 0);
  EXPECT_TRUE(IsClearColour(earlyShot.Pixel(1, 1))) << Describe(earlyShot.Pixel(1, 1));
  EXPECT_TRUE(IsClearColour(lateShot.Pixel(1, 1))) << Describe(lateShot.Pixel(1, 1));
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

TEST(CameraGL, ACutSceneCentresTheFighterAndCallsTheScriptsBackOnceAtItsEnd) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string folder;
  const vesk_test::ChildResults values = runChild(runCutScene, folder);
  ASSERT_EQ(values["device"], std::vector<float>{1.0f}) << "no OpenGL device; the run is in " << folder;

  // Halfway: no call yet, the fighter in the middle of the picture, the
  // camera halfway along the straight line between the shot's near offsets
  // (4 radii along (-1, 0.6, 0.4), 3 along (0.6, 1, 0.3)).
  EXPECT_EQ(values["middle_callbacks"], std::vector<float>{0.0f});
  const std::vector<float>& centre = values["middle_fighter"];
  ASSERT_EQ(centre.size(), 2u);
  EXPECT_NEAR(centre[0], kWidth / 2.0f, 2.0f);
  EXPECT_NEAR(centre[1], kHeight / 2.0f, 2.0f);
  const std::vector<float>& distance = values["middle_distance"];
  ASSERT_EQ(distance.size(), 2u);
  D3DXVECTOR3 from(-1.0f, 0.6f, 0.4f), to(0.6f, 1.0f, 0.3f);
  from = from * (4.0f / Vec3Length(from));
  to = to * (3.0f / Vec3Length(to));
  EXPECT_NEAR(distance[0], Vec3Length((from + to) * 0.5f) * distance[1], 0.05f * distance[1]);
  const Bmp shot = readShot(folder + "/middle");
  EXPECT_GE(drawnAround(shot, kWidth / 2.0f, kHeight / 2.0f), 20);
  EXPECT_TRUE(IsClearColour(shot.Pixel(1, 1))) << Describe(shot.Pixel(1, 1));

  // After the end: "camera.callback()" ran once and so did the shot's
  // function.
  EXPECT_EQ(values["end_callbacks"], std::vector<float>{1.0f});
  EXPECT_EQ(values["end_done"], std::vector<float>{1.0f});
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

TEST(CameraGL, AHeadInAViewportUnitShowsItsFaceThroughTheModelsCamera) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string folder;
  const vesk_test::ChildResults values = runChild(runHead, folder);
  ASSERT_EQ(values["device"], std::vector<float>{1.0f}) << "no OpenGL device; the run is in " << folder;

  // The viewport's camera is the model's first camera, 6 units before the
  // face looking at it with its 40 degrees (the viewport's own has 75).
  const std::vector<float>& camera = values["head_camera"];
  const std::vector<float>& direction = values["head_direction"];
  ASSERT_EQ(camera.size(), 3u);
  ASSERT_EQ(direction.size(), 3u);
  EXPECT_NEAR(camera[0], 0.0f, 0.01f);
  EXPECT_NEAR(camera[1], -6.0f, 0.01f);
  EXPECT_NEAR(camera[2], 0.0f, 0.01f);
  EXPECT_NEAR(direction[1], 1.0f, 0.001f);
  EXPECT_EQ(values["head_fov"], std::vector<float>{40.0f});

  // The rectangle (interface units scaled to the 640 x 480 screen).
  const std::vector<float>& viewport = values["viewport"];
  ASSERT_EQ(viewport, (std::vector<float>{125, 94, 250, 250}));
  const Bmp shot = readShot(folder + "/head");
  const float cx = viewport[0] + viewport[2] / 2, cy = viewport[1] + viewport[3] / 2;
  const auto at = [&](float dx, float dy) {
    return shot.Pixel(static_cast<uint32_t>(cx + dx), static_cast<uint32_t>(cy + dy));
  };
  // The face (1.6 units wide at 6: the middle third of the rectangle) is
  // lit skin, but for its eyes, brows, lips and the hair at its edges.
  const auto face = [](const Rgb& c) { return c.r > c.b + 20 && c.r > 90; };
  int faceSamples = 0, samples = 0;
  for (int dy = -40; dy <= 40; dy += 4)
    for (int dx = -40; dx <= 40; dx += 4) {
      faceSamples += face(at(dx, dy));
      ++samples;
    }
  EXPECT_GT(faceSamples, samples * 6 / 10) << faceSamples << " of " << samples;
  // Around it the blue comm screen behind her and her navy collar fill the
  // rest of the rectangle; outside it the screen keeps its clear colour.
  for (auto [dx, dy] : {std::pair{-100, 0}, std::pair{100, 0}, std::pair{0, -100}, std::pair{0, 100}}) {
    const Rgb c = at(dx, dy);
    EXPECT_TRUE(c.r + c.g + c.b > 60 && c.b > c.r + 15) << dx << ", " << dy << ": " << Describe(c);
  }
  for (auto [dx, dy] : {std::pair{-135, 0}, std::pair{135, 0}, std::pair{0, -135}, std::pair{0, 135}})
    EXPECT_TRUE(IsClearColour(at(dx, dy))) << dx << ", " << dy << ": " << Describe(at(dx, dy));
  if (!::testing::Test::HasFailure()) fs::remove_all(folder);  // a failed run's folder stays for a look
}

}  // namespace
