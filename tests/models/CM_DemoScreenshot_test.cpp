// The program's own start-up, frames and shutdown on the OpenGL device (under
// the test command's X server), in a child process on a copy of the game
// folder: the demo's ship and planet models are put in the scene the way the
// engine does it, a screenshot is requested through the render root, and the
// parent reads the BMP file the engine wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "interface/IE_DeskTop.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Window.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::Describe;
using vesk_test::IsClearColour;
using vesk_test::Rgb;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
const char* const kPositionsFile = "demo_positions.txt";

// A unit showing the render objects of its model, placed by its matrix.
class DemoModelUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<DemoModelUnit>; }
  void RenderSelf() override {
    SetRenderStates();
    D3DMATRIX world;
    GetWorldMatrix(world);
    gD3DDevice->SetTransform(D3DTS_WORLD, &world);
    for (TRenderObject* renderObject : *ROList()) renderObject->Render();
  }
};

TBaseRenderUnit* addModel(const std::string& fileName, const D3DMATRIX& placement) {
  CMTreeClass* tree = gCMTreeManager->GetCMTree(fileName);
  auto* unit = TBaseRenderUnit::Create<DemoModelUnit>(gEngine);
  unit->SetCMTree(tree);
  unit->AddRO(tree->CreateRO("base", 0, 0));
  unit->_Set(BRU_OPAQUE);
  unit->SetLocalMatrix(placement);
  gEngine->AddChild(unit);
  return unit;
}

// The child: the program's start-up in the game folder copy, the scene, a
// few frames, a screenshot frame, then the program's shutdown (which ends
// the process). What the parent cannot see in the picture goes to a file.
void runDemo(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
  // The scene alone: the start menu would cover it.
  gDeskTop->mode = IMHIDEINTERFACE;
  std::ofstream out(kPositionsFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";
  out << "models " << (gRenderUnitMakers.bspheresContainer && gCollisionLinks.physics) << "\n";

  // The game camera at the origin looking along +X (+Z up, +Y to the left).
  static CameraClass* camera = new CameraClass("demo");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
  // A planet system's environment and its sun, shining along the view.
  vesk_test::ClearDemoWorld();
  RE_GetEnvironment = [](TBaseRenderUnit*& unit) {
    unit = gEngine;
    return true;
  };
  gEngine->GetViewports()->GetLightManager()->AddDirectionalLight(1, D3DXVECTOR3(1, 0, 0), {1, 1, 1, 1});

  // The fighter seen from above (its +Z toward the eye, its nose up) on the
  // left, the planet scaled to radius 8 on the right.
  D3DXMATRIX fighterPlacement = IdentityMatrix;
  fighterPlacement._11 = 0;
  fighterPlacement._13 = 1;  // nose (+X) to world +Z
  fighterPlacement._31 = -1;
  fighterPlacement._33 = 0;  // top (+Z) to world -X
  MatrixSetTranslation(fighterPlacement, D3DXVECTOR3(20, 8, 0));
  D3DXMATRIX planetPlacement = IdentityMatrix;
  planetPlacement._11 = planetPlacement._22 = planetPlacement._33 = 8;
  MatrixSetTranslation(planetPlacement, D3DXVECTOR3(45, -16, 0));
  std::map<std::string, TBaseRenderUnit*> units = {
      {"ship", addModel("data/models/ships/fighter.cm", fighterPlacement)},
      {"planet", addModel("data/models/planets/planet.cm", planetPlacement)}};

  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  gEngine->CaptureFrame();
  gCore->Frame();
  for (const auto& [name, unit] : units) vesk_test::WriteScreenPlace(out, name, unit);
  out.close();
  gCore->Shutdown();
}

TEST(DemoScreenshot, ProgramDrawsTheDemoShipAndPlanetAndSavesTheFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk demo shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runDemo(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults positions(folder + "/" + kPositionsFile);
  EXPECT_EQ(positions.Value("models"), 1.0f) << "the start-up installs the model units' makers and links";
  ASSERT_EQ(positions.Value("device"), 1.0f) << "no OpenGL device";
  // The silent sound engine's notice is the only line the error log may hold.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt")) EXPECT_EQ(line, "Sound is disable");

  const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/screenshots");
  ASSERT_EQ(shots.size(), 1u);
  const Bmp& bmp = shots[0];
  EXPECT_EQ(bmp.FileName().rfind("vesk_", 0), 0u) << bmp.FileName();
  ASSERT_EQ(bmp.Data().size(), 54u + kWidth * 3 * kHeight);
  EXPECT_EQ(bmp.Data().substr(0, 2), "BM");
  EXPECT_EQ(bmp.Field(28, 2), 24u);
  EXPECT_EQ(bmp.Field(18, 4), kWidth);
  EXPECT_EQ(bmp.Field(22, 4), kHeight);
  for (auto [x, y] : {std::pair{1u, 1u}, {kWidth - 2, 1u}, {1u, kHeight - 2}, {kWidth - 2, kHeight - 2}})
    EXPECT_TRUE(IsClearColour(bmp.Pixel(x, y))) << x << ", " << y << ": " << Describe(bmp.Pixel(x, y));

  // The models' centres: the ship's blue-grey hull, the planet's orange.
  ASSERT_EQ(positions.Count(), 4u);  // the two flags and the two places
  const auto [shipX, shipY] = positions.Place("ship");
  const auto [planetX, planetY] = positions.Place("planet");
  ASSERT_TRUE(shipX > 0 && shipX < kWidth / 2 && shipY > 0 && shipY < kHeight) << shipX << ", " << shipY;
  ASSERT_TRUE(planetX > kWidth / 2 && planetX < kWidth && planetY > 0 && planetY < kHeight)
      << planetX << ", " << planetY;
  const Rgb ship = bmp.Pixel(static_cast<uint32_t>(shipX), static_cast<uint32_t>(shipY));
  const Rgb planet = bmp.Pixel(static_cast<uint32_t>(planetX), static_cast<uint32_t>(planetY));
  EXPECT_FALSE(IsClearColour(ship)) << Describe(ship);
  EXPECT_GT(ship.r + ship.g + ship.b, 200) << Describe(ship);
  EXPECT_GE(ship.b, ship.r) << Describe(ship);
  EXPECT_FALSE(IsClearColour(planet)) << Describe(planet);
  EXPECT_GT(planet.r, planet.b + 40) << Describe(planet);
  fs::remove_all(folder);
}

}  // namespace
