// Two of the demo's ships made by the scripts' CreateObj in the program's
// own start-up on the OpenGL device (under the test command's X server), in
// a child process on a copy of the game folder; a placement link stands in
// for the world and builds each ship's unit through the render root's ships
// registry at its "position". One ship is destroyed and its "onDeleted"
// hook deletes it; the frames before and after are captured through the
// render root and the parent reads the BMP files the engine wrote.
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
#include "core/LuaMachine.h"
#include "core/VectorLib.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "interface/IE_DeskTop.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
const char* const kPositionsFile = "ship_positions.txt";

// The OpenGL driver's blocks outlive the shutdown; kept loaded, they keep
// its name for the leak checker's suppression.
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

// The world's placement as this test does it: the unit from the ships
// registry, seen from above (its top toward the eye) at "position" ("x y z").
void placeShip(TGameObject* object) {
  TBaseRenderUnit* unit = gEngine->CreateShipBRU(object->Spacemodel()->Value(), object->Name());
  if (!unit) return;
  D3DXVECTOR3 at(0, 0, 0);
  std::istringstream(object->FindChild("position")->stringValue()) >> at.x >> at.y >> at.z;
  D3DXMATRIX placement = IdentityMatrix;
  placement._11 = 0;
  placement._13 = 1;  // nose (+X) to world +Z
  placement._31 = -1;
  placement._33 = 0;  // top (+Z) to world -X
  MatrixSetTranslation(placement, at);
  unit->SetLocalMatrix(placement);
  object->SetBRUHex(unit);
}

// The screen position of each ship's unit after the frames so far.
void writePositions(std::ofstream& out, const char* stage) {
  for (const char* id : {"left", "right"}) {
    auto* ship = dynamic_cast<TBaseGameSceneObject*>(FindObjByPath(std::string("obj.") + id));
    TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
    if (!unit) {
      out << stage << "_" << id << " -1 -1\n";
      continue;
    }
    D3DVECTOR screen;
    unit->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
    out << stage << "_" << id << " " << screen.x << " " << screen.y << "\n";
  }
}

void captureInto(const std::string& folder) {
  gEngine->CaptureFrame();
  gCore->Frame();
  std::filesystem::rename("screenshots", folder);
}

// The child: the program's start-up in the game folder copy, the two ships,
// frames and captures, then the program's shutdown (which ends the process).
void runShips(const std::string& gameFolder) {
  alarm(120);  // a fault's message box would wait for a click
  if (chdir(gameFolder.c_str()) != 0) std::_Exit(3);
  platform::SetProgramFolder(gameFolder);
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  platform::SetHeadless(false);
  platform::InitVideo();
  gCore = new TCore();
  char program[] = "vesk";
  char* argv[] = {program, nullptr};
  gCore->Start(1, argv);
  keepOpenGLDriverLoaded();
  ErrorReportHandlers handlers = GetErrorReportHandlers();
  handlers.showMessage = [](const std::string& message) { std::fprintf(stderr, "error box: %s\n", message.c_str()); };
  SetErrorReportHandlers(handlers);
  std::ofstream out(kPositionsFile);
  out << "device " << (gD3DDevice != nullptr) << "\n";

  // The camera at the origin looking along +X (+Z up, +Y to the left).
  static CameraClass* camera = new CameraClass("ships");
  camera->SetViewportSize(kWidth, kHeight);
  camera->SetPosition(D3DXVECTOR3(0, 0, 0));
  camera->SetTarget(D3DXVECTOR3(100, 0, 0));
  camera->SetFOV(60.0f);
  gGameCameraCamera = camera;
  vesk_test::InstallSunEnvironment(D3DXVECTOR3(-2000, 300, 500));
  gGameLinks.engine_AddObj = placeShip;
  gDeskTop->mode = IMHIDEINTERFACE;  // the scene alone, as in flight with the interface hidden

  // Without the demo fighter's explosion and wreck, which would stand where the ship was.
  if (auto* fighter = dynamic_cast<TGameMesh*>(FindObjByPath("mesh.fighter"))) fighter->DestroyFx()->DeleteChildren();
  gLuaMachine->RunCommand(
      "mesh.fighter.destroyFx = nil "
      "CreateObj({id = 'left', objdesc = 'enemyfighter1', position = '40 12 0'}) "
      "CreateObj({id = 'right', objdesc = 'enemyfighter2', position = '40 -12 0'}) "
      "engine_SetVar('obj.left.events.onDeleted', \"engine_DelVar('obj.left')\")");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  writePositions(out, "before");
  captureInto("shots_before");

  gLuaMachine->RunCommand("engine_Execute('obj.left.events.onDestroyed')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "left_node " << (FindObjByPath("obj.left") != nullptr) << "\n";
  writePositions(out, "after");
  captureInto("shots_after");
  out.close();
  gCore->Shutdown();
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The one 24-bit BMP file in the folder, as the engine writes it.
class Bmp {
 public:
  explicit Bmp(const std::string& folder) {
    if (!std::filesystem::exists(folder)) return;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      platform::ReadWholeFile(entry.path().string(), data_);
      ++files_;
    }
  }
  bool Valid() const { return files_ == 1 && data_.size() == 54u + kWidth * 3 * kHeight; }
  Rgb Pixel(float x, float y) const {
    const size_t at = 54 + (kHeight - 1 - static_cast<uint32_t>(y)) * kWidth * 3 + static_cast<uint32_t>(x) * 3;
    return {static_cast<uint8_t>(data_[at + 2]), static_cast<uint8_t>(data_[at + 1]), static_cast<uint8_t>(data_[at])};
  }

 private:
  std::string data_;
  int files_ = 0;
};

bool isClearColour(const Rgb& c) {
  return c.r == 0x0D && c.g == 0x1A && c.b == 0x26;
}

std::string describe(const Rgb& c) {
  std::ostringstream text;
  text << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  return text.str();
}

TEST(ShipsInTheGameTree, TwoShipsShowAndTheDestroyedOneGoesAfterItsHook) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk ships shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runShips(folder), ::testing::ExitedWithCode(0), "");

  std::map<std::string, std::pair<float, float>> positions;
  int device = 0;
  int leftNode = -1;
  std::ifstream positionsFile(folder + "/" + kPositionsFile);
  for (std::string name; positionsFile >> name;) {
    if (name == "device")
      positionsFile >> device;
    else if (name == "left_node")
      positionsFile >> leftNode;
    else
      positionsFile >> positions[name].first >> positions[name].second;
  }
  ASSERT_EQ(device, 1) << "no OpenGL device; the run is in " << folder;
  EXPECT_EQ(leftNode, 0) << "the hook did not delete the destroyed ship";
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  // The game tree, its events and their scripts report nothing (other
  // subsystems' notes on the demo data are theirs).
  for (std::string line; std::getline(errorLog, line);)
    for (const char* text : {"Exception", "TGame", "TBaseGame", "GetObj error", "TDamage", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  Bmp before(folder + "/shots_before");
  Bmp after(folder + "/shots_after");
  ASSERT_TRUE(before.Valid());
  ASSERT_TRUE(after.Valid());
  ASSERT_EQ(positions.size(), 4u);
  const auto inside = [&](const std::string& name) {
    const auto [x, y] = positions[name];
    EXPECT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << name << ": " << x << ", " << y;
    return x > 0 && x < kWidth && y > 0 && y < kHeight;
  };
  ASSERT_TRUE(inside("before_left") && inside("before_right") && inside("after_right"));
  // The left ship stands left of the right one, each at its place.
  EXPECT_LT(positions["before_left"].first, positions["before_right"].first);
  const auto [leftX, leftY] = positions["before_left"];
  const auto [rightX, rightY] = positions["before_right"];
  EXPECT_FALSE(isClearColour(before.Pixel(leftX, leftY))) << describe(before.Pixel(leftX, leftY));
  EXPECT_FALSE(isClearColour(before.Pixel(rightX, rightY))) << describe(before.Pixel(rightX, rightY));
  // Gone: its place shows the cleared background, the other ship stays.
  EXPECT_EQ(positions["after_left"].first, -1.0f);
  EXPECT_TRUE(isClearColour(after.Pixel(leftX, leftY))) << describe(after.Pixel(leftX, leftY));
  EXPECT_FALSE(isClearColour(after.Pixel(rightX, rightY))) << describe(after.Pixel(rightX, rightY));
  fs::remove_all(folder);
}

}  // namespace
