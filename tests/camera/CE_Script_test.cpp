/*
 * Runs camera commands as Lua text through a script machine and checks what they did to a game
 * camera, what they handed back to the script, or what they reported. The fixture points the
 * engine's globals at a machine and a camera of its own, so a command issued by a script acts on
 * the camera the test then inspects directly. Error reports are captured, and a fatal one arrives
 * as a C++ exception, which the fixture turns into a string the tests compare. Lines the camera
 * echoes to the console are gathered in a vector.
 */
#include "camera/CE_Script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/ConfigBin.h"
#include "core/LuaMachine.h"
#include "render/RE_Viewport.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

class CameraScript : public ::testing::Test {
 protected:
  // The old globals are saved in the initializer list, before the body below overwrites them.
  // gGameCameraCamera is saved as well, although the fixture never assigns it itself.
  CameraScript() : restore_(gLuaMachine, gGameCamera, gGameCameraCamera, gConfig, gCameraConsoleLine) {
    SetDefaultConfig(gConfig);
    machine_.Open();
    gLuaMachine = &machine_;
    gameCamera_ = std::make_unique<TGameCamera>();
    gameCamera_->CreateCamera();
    gGameCamera = gameCamera_.get();
    // The lambda holds this, so it must not outlive the fixture; restore_ puts the previous
    // function back during destruction.
    gCameraConsoleLine = [this](const std::string& line) { console_.push_back(line); };
  }
  // The global is cleared before the camera dies, so nothing can reach a half-destroyed camera
  // through it. The script machine is still alive at this point, because members are destroyed
  // after this body.
  ~CameraScript() override {
    gGameCamera = nullptr;
    gameCamera_.reset();
  }
  // Runs a Lua statement; the first report when it ended the program.
  std::string Run(const std::string& command) {
    // Reports pile up in capture_ over the whole test, so the count taken here marks where those
    // of this command begin.
    const size_t before = capture_.Messages().size();
    try {
      machine_.RunCommand(command);
    } catch (const ReportedFatal&) {
      // "halt" stands for a fatal end that left no message, so it can't be mistaken for the empty
      // string of a quiet success.
      return capture_.Messages().size() > before ? capture_.Messages()[before] : "halt";
    }
    // A report that did not end the program is returned too; an empty string means nothing was
    // reported.
    return capture_.Messages().size() > before ? capture_.Messages()[before] : "";
  }
  CameraClass* Camera() { return gameCamera_->Camera(); }
  D3DXVECTOR3 Position() {
    D3DXVECTOR3 v;
    Camera()->GetPosition(v);
    return v;
  }

  // Members are destroyed in reverse order: the machine goes before restore_ puts the globals
  // back, and capture_ goes last, so it still catches reports made during the teardown.
  ErrorCapture capture_;
  vesk_test::RestoreGlobals<TLuaMachine*, TGameCamera*, IViewportCamera*, TConfigRecord,
                            std::function<void(const std::string&)>>
      restore_;
  TLuaMachine machine_;
  std::unique_ptr<TGameCamera> gameCamera_;
  std::vector<std::string> console_;
};

TEST_F(CameraScript, GetPosReturnsWholeUnitsAsTextWithHalvesToEven) {
  Camera()->SetPosition(D3DXVECTOR3(1499.6f, -2.4f, 0.0f));
  // x, y and z become Lua globals, which is why the later expressions can still read them.
  Run("x, y, z = engine_CameraGetPos()");
  EXPECT_EQ(script_GetString("x .. ' ' .. y .. ' ' .. z"), "1500 -2 0");
  EXPECT_EQ(script_GetString("type(x)"), "string");
  // The halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while -0.5 gives 0, printed
  // without a minus sign.
  Camera()->SetPosition(D3DXVECTOR3(2.5f, 3.5f, -0.5f));
  Run("x, y, z = engine_CameraGetOri()");  // the same handler
  EXPECT_EQ(script_GetString("x .. ' ' .. y .. ' ' .. z"), "2 4 0");
}

TEST_F(CameraScript, SetPosAndSetOriPlaceTheCameraFromTextWithAPoint) {
  EXPECT_EQ(Run("engine_CameraSetPos('10.5', '-3', '7')"), "");
  ExpectVectorNear(Position(), D3DXVECTOR3(10.5f, -3, 7));
  EXPECT_EQ(Run("engine_CameraSetOri(1, 2, 3)"), "");
  ExpectVectorNear(Position(), D3DXVECTOR3(1, 2, 3));
  // A comma is no decimal point here: the command is reported under its name and the camera stays
  // at 1, 2, 3 from the call before.
  EXPECT_NE(Run("engine_CameraSetPos('1,5', '0', '0')").find("engine_CameraSetPos"), std::string::npos);
  ExpectVectorNear(Position(), D3DXVECTOR3(1, 2, 3));
}

TEST_F(CameraScript, CommandsReachTheGameCamera) {
  EXPECT_EQ(Run("engine_CameraSetFOV('60')"), "");
  EXPECT_FLOAT_EQ(Camera()->GetFOV(), 60.0f);
  EXPECT_EQ(Run("engine_CameraSetFreeLookMode()"), "");
  EXPECT_TRUE(Camera()->TestFlags(CAM_FREELOOK));
  EXPECT_EQ(Run("engine_CameraSetFreeLookModeVelocity('100', '', '-5')"), "");
  // Velocity counts per 1000 of tick time: 100 over a tick of 1000 moves the camera 100 units.
  Camera()->Tick(1000.0f);
  // Looking along +Y at the start: 100 ahead, the empty text 0 sideways, -5 along the third axis (+Z).
  ExpectVectorNear(Position(), D3DXVECTOR3(0, 100, -5), 1e-2f);
  EXPECT_EQ(Run("engine_CameraResetFreeLookMode()"), "");
  EXPECT_FALSE(Camera()->TestFlags(CAM_FREELOOK));
  EXPECT_EQ(Run("engine_SetCameraZoom('2')"), "");
  // The zoomed angle does not follow the field of view set above: with 60 set, a zoom of 2 gives
  // 35 and not 30.
  EXPECT_FLOAT_EQ(Camera()->OpticalZoomFOV(), 35.0f);
}

TEST_F(CameraScript, WrongArgumentCountsAreReportedWithTheirOwnTexts) {
  // The texts are compared exactly, including where they differ from the command's name: the zoom
  // command reports itself as ZOOM, and engine_CameraSetOri reports as engine_CameraSetPos. The
  // last case has the right count, but its empty text counts as 0, which is refused as a field of
  // view.
  const struct {
    const char* call;
    const char* report;
  } cases[] = {
      {"engine_SetCameraCommand(1, 2)", "engine_SetCameraCommand: NumElements<>12"},
      {"engine_SetCameraLUAOperateMode()", "engine_SetCameraLUAOperateMode: NumElements<>1"},
      {"engine_SetCameraAlign(1, 2, 3)", "engine_SetCameraAlign: NumElements<>4"},
      {"engine_SetCameraZoom()", "engine_SetCameraZOOM: NumElements<>1"},
      {"engine_CameraSetFreeLookMode(1)", "engine_CameraSetFreeLookMode: NumElements<>0"},
      {"engine_CameraResetFreeLookMode(1)", "engine_CameraResetFreeLookMode: NumElements<>0"},
      {"engine_CameraSetFreeLookModeVelocity(1)", "engine_CameraSetFreeLookModeVelocity: NumElements<>3"},
      {"engine_CameraSetFreeLookModeRotVelocity()", "engine_CameraSetFreeLookModeRotVelocity: NumElements<>1"},
      {"engine_CameraSetPos(1, 2)", "engine_CameraSetPos: NumElements<>3"},
      {"engine_CameraSetOri(1)", "engine_CameraSetPos: NumElements<>3"},
      {"engine_CameraSetFOV()", "engine_CameraSetFOV: NumElements<>1"},
      {"engine_CameraSetFOV('')", "engine_CameraSetFOV: _fov = 0"},
  };
  // EXPECT rather than ASSERT, so one wrong text does not hide the cases after it; the call is
  // printed to tell them apart.
  for (const auto& c : cases) EXPECT_EQ(Run(c.call), c.report) << c.call;
}

TEST_F(CameraScript, RetiredCameraCommandsEndTheGameAndParamsAreEchoed) {
  const struct {
    const char* call;
    const char* report;
  } cases[] = {
      {"engine_SetCameraParams('a', 2)", "TGameCamera.SetCameraParams: не поддерживается"},
      {"engine_SetCameraCommand(1,2,3,4,5,6,7,8,9,10,11,12)", "TGameCamera.SetCameraCommand : не поддерживается"},
      {"engine_SetCameraLUAOperateMode('x')", "TGameCamera.SetCameraLUAOperateMode : не поддерживается"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.call), c.report) << c.call;
  // One line for three commands: the parameters are echoed before the fatal report, each followed
  // by a comma and a space, and the other two commands echo nothing.
  ASSERT_EQ(console_.size(), 1u);
  EXPECT_EQ(console_[0], "Camera command: a, 2, ");
  EXPECT_EQ(Run("engine_SetCameraLUAOperateMode('')"), "") << "an empty mode does nothing";
}

// The largest single is about 3.4e38, so 1e39 does not fit. The zeros passed beside it are valid,
// yet the position must still be 1, 2, 3 afterwards: one bad number keeps the whole command from
// taking effect.
TEST_F(CameraScript, NumbersBeyondASingleAreReportedAndLeaveTheCameraAsItWas) {
  Camera()->SetPosition(D3DXVECTOR3(1, 2, 3));
  Camera()->SetFOV(70.0f);
  const struct {
    const char* call;
    const char* report;
  } cases[] = {
      {"engine_CameraSetPos('1e39', '0', '0')", "Exception zks2f: _str=1e39: engine_CameraSetPos"},
      {"engine_CameraSetOri('0', '-1e39', '0')", "Exception zks2f: _str=-1e39: engine_CameraSetPos"},
      {"engine_CameraSetFOV('1e39')", "Exception zks2f: _str=1e39: engine_CameraSetFOV"},
      {"engine_CameraSetFreeLookModeVelocity('0', '1e39', '0')",
       "Exception zks2f: _str=1e39: engine_CameraSetFreeLookModeVelocity"},
      {"engine_CameraSetFreeLookModeRotVelocity('1e39')",
       "Exception zks2f: _str=1e39: engine_CameraSetFreeLookModeRotVelocity"},
      {"engine_SetCameraZoom('1e39')", "Exception zks2f: _str=1e39: engine_SetCameraZoom"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.call), c.report) << c.call;
  ExpectVectorNear(Position(), D3DXVECTOR3(1, 2, 3));
  EXPECT_FLOAT_EQ(Camera()->GetFOV(), 70.0f);
}

// 2e9 still fits a signed 32-bit integer (up to 2147483647) and a single holds it exactly, so it
// comes back digit for digit. 1e38 can be stored as a position, so setting it succeeds and the
// report comes when it is read back.
TEST_F(CameraScript, GetPosReportsAPositionBeyondWholeUnits) {
  Run("engine_CameraSetPos('2e9', '-2e9', '0')");
  Run("x, y, z = engine_CameraGetPos()");
  EXPECT_EQ(script_GetString("x .. ' ' .. y .. ' ' .. z"), "2000000000 -2000000000 0");
  // The numbers of the script: single, but no whole number a script can hold.
  EXPECT_EQ(Run("engine_CameraSetPos('1e38', '-1e38', '1e20')"), "");
  EXPECT_EQ(Run("x = engine_CameraGetPos()"), "engine_CameraGetPos error: AV");
}

TEST_F(CameraScript, AlignTakesItsNumbersWithAPoint) {
  // Neither the empty second argument nor the 'x' in fourth place is reported.
  EXPECT_EQ(Run("engine_SetCameraAlign('1.5', '', '2', 'x')"), "");
  EXPECT_TRUE(Camera()->TestFlags(CAM_ALIGN));
  EXPECT_NE(Run("engine_SetCameraAlign('1,5', '', '', '')").find("TGameCamera.SetCameraAlign"), std::string::npos);
}

}  // namespace
