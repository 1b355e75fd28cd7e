// Two of the demo's ships made by the scripts' CreateObj in the program's
// own start-up on the OpenGL device (under the test command's X server), in
// a child process on a copy of the game folder; a placement link stands in
// for the world and builds each ship's unit through the render root's ships
// registry at its "position". One ship is destroyed and its "onDeleted"
// hook deletes it; the frames before and after are captured through the
// render root and the parent reads the BMP files the engine wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/VectorLib.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "interface/IE_DeskTop.h"
#include "render/RE_Engine.h"
#include "render/RE_Viewport.h"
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
const char* const kPositionsFile = "ship_positions.txt";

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
    vesk_test::WriteScreenPlace(out, std::string(stage) + "_" + id, ship ? ship->GetBRU() : nullptr);
  }
}

// The child: the program's start-up in the game folder copy, the two ships,
// frames and captures, then the program's shutdown (which ends the process).
void runShips(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240);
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
  vesk_test::CaptureInto("shots_before");

  gLuaMachine->RunCommand("engine_Execute('obj.left.events.onDestroyed')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "left_node " << (FindObjByPath("obj.left") != nullptr) << "\n";
  writePositions(out, "after");
  vesk_test::CaptureInto("shots_after");
  out.close();
  gCore->Shutdown();
}

// The one capture in the folder; an empty picture unless there is just one.
Bmp readCapture(const std::string& folder) {
  std::vector<Bmp> captures = vesk_test::ReadCaptures(folder);
  return captures.size() == 1 ? captures[0] : Bmp("");
}

// Pixel at a place on the screen.
Rgb pixel(const Bmp& bmp, float x, float y) {
  return bmp.Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

TEST(ShipsInTheGameTree, TwoShipsShowAndTheDestroyedOneGoesAfterItsHook) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk ships shot");
  const std::string& folder = child.path;

  EXPECT_EXIT(runShips(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults positions(folder + "/" + kPositionsFile);
  ASSERT_EQ(positions.Value("device"), 1.0f) << "no OpenGL device; the run is in " << folder;
  EXPECT_EQ(positions.Value("left_node"), 0.0f) << "the hook did not delete the destroyed ship";
  // The game tree, its events and their scripts report nothing (other
  // subsystems' notes on the demo data are theirs).
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    for (const char* text : {"Exception", "TGame", "TBaseGame", "GetObj error", "TDamage", "not available yet"})
      EXPECT_EQ(line.find(text), std::string::npos) << line;

  const Bmp before = readCapture(folder + "/shots_before");
  const Bmp after = readCapture(folder + "/shots_after");
  ASSERT_EQ(before.Data().size(), 54u + kWidth * 3 * kHeight);
  ASSERT_EQ(after.Data().size(), 54u + kWidth * 3 * kHeight);
  ASSERT_EQ(positions.Count(), 6u);  // the device, the left ship's node and the four places
  const auto inside = [&](const std::string& name) {
    const auto [x, y] = positions.Place(name);
    EXPECT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << name << ": " << x << ", " << y;
    return x > 0 && x < kWidth && y > 0 && y < kHeight;
  };
  ASSERT_TRUE(inside("before_left") && inside("before_right") && inside("after_right"));
  // The left ship stands left of the right one, each at its place.
  EXPECT_LT(positions.Value("before_left"), positions.Value("before_right"));
  const auto [leftX, leftY] = positions.Place("before_left");
  const auto [rightX, rightY] = positions.Place("before_right");
  EXPECT_FALSE(IsClearColour(pixel(before, leftX, leftY))) << Describe(pixel(before, leftX, leftY));
  EXPECT_FALSE(IsClearColour(pixel(before, rightX, rightY))) << Describe(pixel(before, rightX, rightY));
  // Gone: its place shows the cleared background, the other ship stays.
  EXPECT_EQ(positions.Value("after_left"), -1.0f);
  EXPECT_TRUE(IsClearColour(pixel(after, leftX, leftY))) << Describe(pixel(after, leftX, leftY));
  EXPECT_FALSE(IsClearColour(pixel(after, rightX, rightY))) << Describe(pixel(after, rightX, rightY));
  fs::remove_all(folder);
}

}  // namespace
