// The desktop's frame beyond the tree: the HUD's share of the update by mode
// and pause, the strobo step, the switches as properties, the text overlays,
// the loading-bar refresh, the game mode's cursor speed and the camera
// rotation's drag, and the HUD binding of Upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/VarList.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Input.h"
#include "interface/IE_TextLayer.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/interface/IE_NodeFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"

namespace {

// Writes every call the desktop makes into the HUD.
class TRecordingHud : public IDeskTopHud {
 public:
  void InitEngines(TDeskTop&) override { calls.push_back("init"); }
  void BindNodes(TDeskTop&) override { calls.push_back("bind"); }
  // The argument is part of the entry, so a test can tell the whole frame time from the 100 ms
  // share the tree gets.
  void Tick(int32_t ms) override { calls.push_back("tick " + std::to_string(ms)); }
  void GameMouseDelta(int32_t dx, int32_t dy) override {
    calls.push_back("delta " + std::to_string(dx) + "," + std::to_string(dy));
  }
  void MouseLook() override { calls.push_back("look"); }
  void PauseChanged(bool paused) override { calls.push_back(paused ? "paused" : "running"); }

  // Kept in call order. Tests that compare the whole list clear it first where earlier steps may
  // have added entries.
  std::vector<std::string> calls;
};

// Adds a recording HUD and a cursor to the node fixture. The HUD is installed through a global
// setter, so it has to be taken out again before hud_ is destroyed.
class DeskTopModes : public vesk_test::NodeTest {
 protected:
  DeskTopModes() {
    IE_SetDeskTopHud(&hud_);
    gCursor = &cursor_;
    gScaleX = gScaleY = 1.0f;
    // The pause state belongs to the core, not to the desktop under test, so one left by an
    // earlier test is cleared here.
    CoreSetPaused(false);
    machine_.RunCommand("iCursor = {SetPos = function(x, y) at = x .. ',' .. y end}");
  }
  // This body runs before the members are destroyed, so the desktop code is never left with a
  // pointer to a dead hud_.
  ~DeskTopModes() override { IE_SetDeskTopHud(nullptr); }

  TRecordingHud hud_;
  vesk_test::RestoreGlobals<TICursor*, float, float> restoreCursor_{gCursor, gScaleX, gScaleY};
  TICursor cursor_;
};

TEST_F(DeskTopModes, TheHudRunsWithTheWholeFrameTimeInTheGameModesWhileUnpaused) {
  auto* node = add(desk_, "timer");
  node->SetProperty("ONTICK", "ticks = (ticks or 0) + 1");
  node->SetProperty("TICKTIME", "200");
  struct Case {
    int32_t mode;
    bool paused;
    bool hudTicks;
  };
  const Case cases[] = {
      {IMGAME, false, true},   {IMHIDEINTERFACE, false, true}, {IMGAME, true, false},
      {IMSHELL, false, false}, {IMLOADING, false, false},      {0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    hud_.calls.clear();
    desk_->SetMode(c.mode);
    // The third case expects an empty list although the pause begins here, so SetPaused itself
    // must not notify the HUD. The PAUSE property, tested further down, does.
    desk_->SetPaused(c.paused);
    desk_->Update(250);
    EXPECT_EQ(hud_.calls, c.hudTicks ? std::vector<std::string>{"tick 250"} : std::vector<std::string>{});
  }
  // The tree had 100 ms a frame, six frames: a tick every second one.
  EXPECT_EQ(lua("ticks"), "3");
}

TEST_F(DeskTopModes, StroboRunsTheGameForOneSecondOfTicksThenPauses) {
  EXPECT_TRUE(desk_->SetProperty("STROBO", "1"));
  EXPECT_FALSE(desk_->IsPaused());
  EXPECT_EQ(desk_->GetStroboCounter(), 1);
  // Nine frames make 900 ms. The next frame lasts 250 but counts as 100, which completes the 1000
  // ms and pauses the game.
  for (int i = 0; i < 9; ++i) desk_->Update(100);
  EXPECT_FALSE(desk_->IsPaused());
  desk_->Update(250);  // the tree ticks with 100 of them
  EXPECT_TRUE(desk_->IsPaused());
  EXPECT_EQ(hud_.calls.back(), "paused");
  std::string value;
  EXPECT_TRUE(desk_->GetProperty("PAUSE", value));
  EXPECT_EQ(value, "1");

  // Switching strobo off also lifts the pause it caused and resets the counter.
  desk_->SetProperty("STROBO", "0");
  EXPECT_FALSE(desk_->IsPaused());
  EXPECT_EQ(desk_->GetStroboCounter(), 0);
  desk_->SetProperty("STROBO", "1");
  // A long frame counts as 100 ms here too: 100 + 9 x 100 = 1000. Nothing is carried over from the
  // earlier run.
  desk_->Update(500);
  EXPECT_FALSE(desk_->IsPaused());
  for (int i = 0; i < 9; ++i) desk_->Update(100);
  EXPECT_TRUE(desk_->IsPaused());
}

TEST_F(DeskTopModes, PauseTellsTheHudOnlyWhenItChangesAndTheTreeStillTicks) {
  auto* node = add(desk_, "timer");
  node->SetProperty("ONTICK", "ticks = (ticks or 0) + 1");
  desk_->SetProperty("PAUSE", "1");
  desk_->SetProperty("PAUSE", "1");
  // The lower-case name reaches the same property. The repeated "1" above adds no entry, so the
  // list holds one "paused" and one "running".
  desk_->SetProperty("pause", "0");
  EXPECT_EQ(hud_.calls, (std::vector<std::string>{"paused", "running"}));
  desk_->SetProperty("PAUSE", "1");
  // Without a TICKTIME even a 16 ms frame fires ONTICK, and the pause does not hold it back.
  desk_->Update(16);
  EXPECT_EQ(lua("ticks"), "1");
  desk_->SetProperty("PAUSE", "0");
}

TEST_F(DeskTopModes, OverlaysFollowTheStartUpAndTheSwitches) {
  vesk_test::FakeFontLib fonts;
  auto* output = new vesk_test::SpyTextOut();
  output->library = &fonts;
  vesk_test::RestoreGlobals<TTextLayer*> restore(gTextLayer);
  TTextLayer layer(output);
  gTextLayer = &layer;
  // The overlay shows this figure as it stands, as "FPS= 42".
  tools_.framesPerSecond = 42;
  desk_->scriptsReady = true;
  desk_->SetProperty("FPS", "1");
  desk_->SetProperty("STROBO", "1");
  // Reads the layer's current lines, so each call shows what the latest Draw left there.
  auto texts = [&] {
    std::vector<std::u16string> lines;
    for (const auto& line : layer.Lines()) lines.push_back(line->text);
    return lines;
  };
  desk_->Draw();  // still starting: the tree only
  EXPECT_TRUE(texts().empty());
  desk_->starting = false;
  desk_->Draw();
  // The strobo line shows the counter, 1 right after switching on. The version line is gone as
  // well once both switches are off.
  EXPECT_EQ(texts(), (std::vector<std::u16string>{u"FPS= 42", u"Ver= Unknow", u"Sec: 1"}));
  EXPECT_EQ(layer.Lines()[0]->x, 2);
  EXPECT_EQ(layer.Lines()[1]->x, 900);
  EXPECT_EQ(layer.Lines()[2]->y, 50);
  desk_->SetProperty("FPS", "0");
  desk_->SetProperty("STROBO", "0");
  desk_->Draw();
  EXPECT_TRUE(texts().empty());
}

TEST_F(DeskTopModes, TheLoadingBarIsRefreshedOnlyInTheShellAndLoadingModes) {
  desk_->SetProperty("ONUPDATELOADINGBAR", "bars = (bars or 0) + 1");
  // Six modes are tried and the handler must run for two of them.
  for (int32_t mode : {0, IMGAME, IMSHELL, IMLOADING, IMCINEMA, IMHIDEINTERFACE}) {
    desk_->SetMode(mode);
    desk_->UpdateLoadingBar();
  }
  EXPECT_EQ(lua("bars"), "2");
}

TEST_F(DeskTopModes, ModesByName) {
  EXPECT_EQ(DeskTopModeByName("IMGAME"), IMGAME);
  EXPECT_EQ(DeskTopModeByName("IMHIDEINTERFACE"), IMHIDEINTERFACE);
  EXPECT_EQ(DeskTopModeByName("IMSHELLOVERCINEMA"), IMSHELLOVERCINEMA);
  // Names are case-sensitive, and one that does not match gives 0 instead of an error.
  EXPECT_EQ(DeskTopModeByName("imgame"), 0);
}

TEST_F(DeskTopModes, InTheGameModeTheCursorSpeedsUpAwayFromTheCentreAndTheShipSteers) {
  struct Case {
    int32_t mode;
    int32_t startX;  // on the centre row
    int32_t dx;
    int32_t movedX;
  };
  // The factor is 1.5 up to 100 units from the centre, then grows by 1.5 per 200 units, up to 3.
  // At 200 units 2.25 x 10 = 22.5 is cut to 22; at 350 the slope would give 3.375, but the limit
  // holds it at 3.
  const Case cases[] = {
      {IMSHELL, 911, 10, 15},  // 1.5 outside the game mode, however far out
      {IMGAME, 561, 10, 15},   // 50 from the centre
      {IMGAME, 711, 10, 22},   // 200: 1.5 + 100 x 1.5 / 200 = 2.25
      {IMGAME, 861, 10, 30},   // 350: 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startX);
    hud_.calls.clear();
    cursor_.SetX(c.startX);
    // On the centre row the distance from the centre is purely horizontal, so startX alone decides
    // the factor.
    cursor_.SetY(TICursor::kCentreY);
    desk_->SetMode(c.mode);
    desk_->MouseMoveEvent(c.dx, 0);
    EXPECT_EQ(cursor_.GetDistance(c.startX, TICursor::kCentreY), c.movedX);
    // The HUD receives the raw motion of 10, not the scaled cursor movement.
    EXPECT_EQ(hud_.calls, c.mode == IMGAME ? std::vector<std::string>{"delta 10,0"} : std::vector<std::string>{});
  }
}

TEST_F(DeskTopModes, CameraRotationPassesShortMotionToTheNodesThenTakesTheDrag) {
  auto* node = add(desk_, "area");
  node->hit = true;
  node->SetProperty("ONMOUSEMOVE", "moves = (moves or 0) + 1");
  // Travel is measured in scaled units, 8 x 1.5 = 12 a move. The second move still reaches the
  // node although it brings the total to 24; only from the third on is the limit already passed.
  // The HUD gets its look call for all four.
  desk_->SetRotateMode(true);
  desk_->MouseMoveEvent(8, 0);  // 12 units of travel
  desk_->MouseMoveEvent(8, 0);  // 24
  desk_->MouseMoveEvent(8, 0);  // over 20: a drag
  desk_->MouseMoveEvent(8, 0);
  EXPECT_EQ(lua("moves"), "2");
  EXPECT_EQ(hud_.calls, (std::vector<std::string>{"look", "look", "look", "look"}));
  desk_->SetRotateMode(false);
  desk_->SetRotateMode(true);  // the travel starts again
  desk_->MouseMoveEvent(8, 0);
  EXPECT_EQ(lua("moves"), "3");
  desk_->SetRotateMode(false);
}

TEST_F(DeskTopModes, UploadBindsTheHudAroundTheCursorAndReadsTheIeVariables) {
  const int32_t savedMaxLag = gIeVars->GetInt("maxlag");
  const int32_t savedFps = gIeVars->GetInt("fps");
  // Values unlike the usual ones would show that Upload read them. They are put back before the
  // checks on the desktop, which therefore see what Upload copied.
  gIeVars->Put("maxlag", 250);
  gIeVars->Put("fps", 1);
  auto* layer = add<TMegaButton>(desk_, "CursorLayer");
  auto* arrow = add<TMegaButton>(layer, "arrow");
  auto* cross = add<TMegaButton>(layer, "cross");
  desk_->Upload();
  EXPECT_EQ(cursor_.GetCursorIndex(), 0);
  EXPECT_TRUE(arrow->GetVisible());
  EXPECT_FALSE(cross->GetVisible());
  gIeVars->Put("maxlag", savedMaxLag);
  gIeVars->Put("fps", savedFps);
  EXPECT_EQ(hud_.calls, (std::vector<std::string>{"init", "bind"}));
  EXPECT_EQ(tools_.maxLag, 250);
  EXPECT_TRUE(desk_->GetFPSOverlay());

  // Without a HUD, Upload carries on and leaves a note in the log.
  IE_SetDeskTopHud(nullptr);
  desk_->Upload();
  EXPECT_NE(capture_.ReadLog("log.txt").find("TDeskTop.Upload: no HUD installed"), std::string::npos);
}

TEST_F(DeskTopModes, TheGameModeCentresTheCursorAndADragHidesIt) {
  auto* layer = add<TMegaButton>(desk_, "CursorLayer");
  add<TMegaButton>(layer, "arrow");
  auto* centred = add<TMegaButton>(layer, "centred");
  cursor_.Init();
  desk_->SetMode(IMGAME);
  desk_->MouseMoveEvent(40, 10);
  // By the second move cursor 1 is selected, so the script is told the centre whatever the motion
  // was.
  desk_->MouseMoveEvent(40, 10);  // the first move is told before the centring
  EXPECT_EQ(cursor_.GetCursorIndex(), 1);
  EXPECT_TRUE(centred->GetVisible());
  EXPECT_EQ(cursor_.GetX(), TICursor::kCentreX);
  EXPECT_EQ(lua("at"), "511,383");

  desk_->SetMode(IMSHELL);
  desk_->SetRotateMode(true);
  // Each move travels 15 units, so the total is 30 after two and the third is a drag. That hides
  // the whole layer, not just the selected image.
  for (int i = 0; i < 3; ++i) desk_->MouseMoveEvent(10, 0);
  EXPECT_FALSE(layer->GetVisible());
  desk_->SetRotateMode(false);
}

TEST_F(DeskTopModes, InversionReachesTheInputDevicesAndJoystickTellsAControllerWasFound) {
  TInputDeviceManager devices;
  vesk_test::RestoreGlobals<TInputDeviceManager*> restore(gInputDeviceManager);
  gInputDeviceManager = &devices;
  EXPECT_TRUE(desk_->SetProperty("INVERSION", "1"));
  EXPECT_TRUE(devices.Inversion);
  desk_->SetProperty("INVERSION", "0");
  EXPECT_FALSE(devices.Inversion);
  std::string found;
  EXPECT_TRUE(desk_->GetProperty("JOYSTICK", found));
  EXPECT_EQ(found, "0");
  // JOYSTICK is read from the device at each query, so the change shows without any refresh.
  devices.Joystick().Found = true;
  desk_->GetProperty("JOYSTICK", found);
  EXPECT_EQ(found, "1");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(DeskTopModes, DuringTheStartUpAndForDrawOnceTheDesktopDrawsInAFrameOfItsOwn) {
  vesk_test::NullDevice device;
  device.Install();
  vesk_test::RenderRoot root;
  // Keeps four kinds of device call, cut to their bare names, and drops the rest. The log is
  // emptied on every use, so each check sees only the calls since the previous one.
  auto frameCalls = [&] {
    std::vector<std::string> kept;
    for (const std::string& call : device.Calls())
      for (const char* name : {"Clear(", "BeginScene", "EndScene", "Present"})
        if (call.rfind(name, 0) == 0) kept.push_back(call.substr(0, call.find('(')));
    device.ClearCalls();
    return kept;
  };
  // A frame of the desktop's own clears twice before the scene begins.
  const std::vector<std::string> ownFrame{"Clear", "Clear", "BeginScene", "EndScene", "Present"};
  desk_->Draw();  // drawing not enabled yet
  EXPECT_TRUE(frameCalls().empty());
  desk_->scriptsReady = true;
  desk_->Draw();
  EXPECT_EQ(frameCalls(), ownFrame);
  desk_->starting = false;
  desk_->Draw();  // inside the core's frame
  EXPECT_TRUE(frameCalls().empty());
  // DrawOnce buys a single frame of its own; the plain Draw after it goes back to issuing none of
  // these calls.
  desk_->DrawOnce();
  EXPECT_EQ(frameCalls(), ownFrame);
  desk_->Draw();
  EXPECT_TRUE(frameCalls().empty());
}

TEST_F(DeskTopModes, TheWheelWithLeftAltHeldAlsoZoomsTheGameCamera) {
  vesk_test::RestoreGlobals<TGameCamera*, IViewportCamera*> restore(gGameCamera, gGameCameraCamera);
  TGameCamera camera;
  camera.CreateCamera();
  gGameCamera = &camera;
  auto* area = add(desk_, "area");
  area->hit = true;
  area->SetProperty("ONMOUSEWHEELDOWN", "downs = (downs or 0) + 1");
  // Without Alt the wheel reaches the node only, and the camera's zoom flag stays clear.
  desk_->MouseWheelEvent(-120);
  EXPECT_FALSE(camera.Camera()->TestFlags(CAM_WHEELZOOM));
  desk_->KeyEvent(56, true);  // left Alt
  desk_->MouseWheelEvent(-120);
  // The zoom flag outlasts the release of the key. Both wheel events reached the node, so the zoom
  // comes on top of the normal routing.
  desk_->KeyEvent(56, false);
  EXPECT_TRUE(camera.Camera()->TestFlags(CAM_WHEELZOOM));
  EXPECT_EQ(lua("downs"), "2");
}

TEST_F(DeskTopModes, FirstTimeInitDrawsTheDesktopOnce) {
  add(desk_, "shown");
  // Drawing does nothing until the scripts are ready, so the flag is set before the script call.
  desk_->scriptsReady = true;
  machine_.RunCommand("FirstTimeInit()");
  EXPECT_EQ(record_, std::vector<std::string>{"paint shown"});
}

}  // namespace
