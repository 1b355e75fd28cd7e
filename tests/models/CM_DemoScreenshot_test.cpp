// The program's own start-up, frames and shutdown on the OpenGL device (under
// the test command's X server), in a child process on a copy of the game
// folder: the demo's ship and planet models are put in the scene the way the
// engine does it, a screenshot is requested through the render root, and the
// parent reads the BMP file the engine wrote.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "interface/IE_DeskTop.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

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

// The shutdown unloads the OpenGL driver, which leaves blocks behind; kept
// loaded, they keep its name for the leak checker's suppression.
void keepOpenGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("_dri.so") != std::string::npos || name.find("libgallium") != std::string::npos)
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

// The child: the program's start-up in the game folder copy, the scene, a
// few frames, a screenshot frame, then the program's shutdown (which ends
// the process). What the parent cannot see in the picture goes to a file.
void runDemo(const std::string& gameFolder) {
  // A fault's message box would wait for a click under the X server.
  alarm(120);
  if (chdir(gameFolder.c_str()) != 0) std::_Exit(3);
  platform::SetProgramFolder(gameFolder);
  // One llvmpipe thread: its workers would outlive the run and trip the leak checker.
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // As the program starts: a display unless the video system finds none.
  platform::SetHeadless(false);
  platform::InitVideo();
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  // The scene alone: the start menu would cover it.
  gDeskTop->mode = IMHIDEINTERFACE;
  keepOpenGLDriverLoaded();
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  handlers.showMessage = [](const std::string& message) { std::fprintf(stderr, "error box: %s\n", message.c_str()); };
  SetErrorReportHandlers(handlers);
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
  for (const auto& [name, unit] : units) {
    D3DVECTOR screen;
    unit->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
    out << name << " " << screen.x << " " << screen.y << "\n";
  }
  out.close();
  gCore->Shutdown();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A 24-bit BMP file as the engine writes it: rows bottom-up, blue first.
class Bmp {
 public:
  explicit Bmp(std::string data) : data_(std::move(data)) {}
  uint32_t Field(size_t at, int bytes) const {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data_[at + i]);
    return value;
  }
  // Pixel (x, y) counted from the top left.
  Rgb Pixel(uint32_t x, uint32_t y) const {
    const size_t rowBytes = (Field(18, 4) * 3 + 3) / 4 * 4;
    const size_t at = 54 + (Field(22, 4) - 1 - y) * rowBytes + x * 3;
    return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]), static_cast<uint8_t>(data_[at])};
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

bool isClearColour(const Rgb& c) {
  return c.r == 0x0D && c.g == 0x1A && c.b == 0x26;
}

std::string describe(const Rgb& c) {
  std::ostringstream text;
  text << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  return text.str();
}

TEST(DemoScreenshot, ProgramDrawsTheDemoShipAndPlanetAndSavesTheFrame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk demo shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runDemo(folder), ::testing::ExitedWithCode(0), "");

  std::map<std::string, std::pair<float, float>> positions;
  std::map<std::string, int> flags;
  std::ifstream positionsFile(folder + "/" + kPositionsFile);
  for (std::string name; positionsFile >> name;) {
    if (name == "device" || name == "models") {
      positionsFile >> flags[name];
    } else {
      positionsFile >> positions[name].first >> positions[name].second;
    }
  }
  EXPECT_EQ(flags["models"], 1) << "the start-up installs the model units' makers and links";
  ASSERT_EQ(flags["device"], 1) << "no OpenGL device";
  // The silent sound engine's notice is the only line the error log may hold.
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);) EXPECT_EQ(line, "Sound is disable\r");

  std::vector<fs::path> shots;
  if (fs::exists(folder + "/screenshots"))
    for (const auto& entry : fs::directory_iterator(folder + "/screenshots")) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].filename().string().rfind("vesk_", 0), 0u) << shots[0];
  std::string data;
  ASSERT_TRUE(platform::ReadWholeFile(shots[0].string(), data));
  Bmp bmp(std::move(data));
  ASSERT_EQ(bmp.Data().size(), 54u + kWidth * 3 * kHeight);
  EXPECT_EQ(bmp.Data().substr(0, 2), "BM");
  EXPECT_EQ(bmp.Field(28, 2), 24u);
  EXPECT_EQ(bmp.Field(18, 4), kWidth);
  EXPECT_EQ(bmp.Field(22, 4), kHeight);
  for (auto [x, y] : {std::pair{1u, 1u}, {kWidth - 2, 1u}, {1u, kHeight - 2}, {kWidth - 2, kHeight - 2}})
    EXPECT_TRUE(isClearColour(bmp.Pixel(x, y))) << x << ", " << y << ": " << describe(bmp.Pixel(x, y));

  // The models' centres: the ship's blue-grey hull, the planet's orange.
  ASSERT_EQ(positions.size(), 2u);
  const auto [shipX, shipY] = positions["ship"];
  const auto [planetX, planetY] = positions["planet"];
  ASSERT_TRUE(shipX > 0 && shipX < kWidth / 2 && shipY > 0 && shipY < kHeight) << shipX << ", " << shipY;
  ASSERT_TRUE(planetX > kWidth / 2 && planetX < kWidth && planetY > 0 && planetY < kHeight)
      << planetX << ", " << planetY;
  const Rgb ship = bmp.Pixel(static_cast<uint32_t>(shipX), static_cast<uint32_t>(shipY));
  const Rgb planet = bmp.Pixel(static_cast<uint32_t>(planetX), static_cast<uint32_t>(planetY));
  EXPECT_FALSE(isClearColour(ship)) << describe(ship);
  EXPECT_GT(ship.r + ship.g + ship.b, 200) << describe(ship);
  EXPECT_GE(ship.b, ship.r) << describe(ship);
  EXPECT_FALSE(isClearColour(planet)) << describe(planet);
  EXPECT_GT(planet.r, planet.b + 40) << describe(planet);
  fs::remove_all(folder);
}

}  // namespace
