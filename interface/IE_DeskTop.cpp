/*
 * Runs the root of the interface tree: it takes key and mouse events, passes them to nodes and
 * scripts, and ticks and draws the tree. Create makes the single instance, and Upload binds HUD,
 * cursor and settings once the nodes exist. Events end in the Dispatch calls unless hot key
 * interception or a camera drag holds them back. Update advances nodes, HUD and console; Draw
 * paints nodes and texts and opens its own frame where the core has none. Game-specific work goes
 * through the installed HUD, which may be null.
 */
#include "interface/IE_DeskTop.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "core/ge_ini.h"
#include "interface/IE_Console.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_Input.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "interface/IE_VideoNode.h"
#include "render/RE_Engine.h"
#include "sound/SE_Interface.h"

TDeskTop* gDeskTop = nullptr;

namespace {

constexpr int32_t kDoubleClickMs = 250;
IDeskTopHud* gDeskTopHud = nullptr;

struct TModeName {
  int32_t value;
  const char* name;
};
constexpr TModeName kModeNames[] = {
    {IMGAME, "IMGAME"},         {IMSHELL, "IMSHELL"},     {IMSHELLOVERCINEMA, "IMSHELLOVERCINEMA"},
    {IMBLACK, "IMBLACK"},       {IMLOADING, "IMLOADING"}, {IMCINEMA, "IMCINEMA"},
    {IMCUTSCENE, "IMCUTSCENE"}, {IMSPACE, "IMSPACE"},     {IMHIDEINTERFACE, "IMHIDEINTERFACE"},
};

// Six digits and the terminator fit into the eight bytes: 14:05:09 gives "140509".
std::string timeHhNnSs() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof(text), "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

void IE_SetDeskTopHud(IDeskTopHud* hud) {
  gDeskTopHud = hud;
}

IDeskTopHud* IE_GetDeskTopHud() {
  return gDeskTopHud;
}

// Names must match in case; an unknown one gives 0.
int32_t DeskTopModeByName(const std::string& name) {
  for (const TModeName& mode : kModeNames)
    if (name == mode.name) return mode.value;
  return 0;
}

TDeskTop::TDeskTop() {
  SetName("desktop");
  SetLeft(0);
  SetTop(0);
  SetWidth(kWidth);
  SetHeight(kHeight);
}

void TDeskTop::Create() {
  if (gDeskTop) return;
  gDeskTop = new TDeskTop();
  // The program's desktop draws its texts through the one text layer, made
  // with it; desktops made by themselves draw nodes only.
  if (!gTextLayer) {
    gTextLayer = new TTextLayer(kTextLayerGDI);
    gTextLayer->SetColorAndSize(gSysColorTable ? gSysColorTable->GetColor(2) : 0xFF00FF00u, 11.0f);
  }
}

// The pause state lives in the core and would outlast the desktop, so it is lifted here.
TDeskTop::~TDeskTop() {
  CoreSetPaused(false);
}

void TDeskTop::Release() {
  ReportError("TDeskTop.Release fault: the desktop is never released", "m");
}

// Changes the core's state without telling the HUD; SetPause is the call that notifies it.
void TDeskTop::SetPaused(bool paused) {
  CoreSetPaused(paused);
}

bool TDeskTop::IsPaused() const {
  return CoreIsPaused();
}

// The early return keeps the HUD from being told of a pause that did not change.
void TDeskTop::SetPause(bool paused) {
  if (paused == IsPaused()) return;
  SetPaused(paused);
  if (gDeskTopHud) gDeskTopHud->PauseChanged(paused);
}

// Switching on lets the game run for kStroboMs, after which Tick pauses it. Switching off stops
// that countdown and lifts the pause.
void TDeskTop::SetStrobo(bool on) {
  if (on == strobo_) return;
  strobo_ = on;
  if (on) {
    stroboRunning_ = true;
    stroboTimer_ = kStroboMs;
    SetPause(false);
    ++stroboCounter_;
  } else {
    stroboRunning_ = false;
    SetPause(false);
    stroboCounter_ = 0;
  }
}

// The travel starts again from zero, so each rotation must first pass the drag threshold in
// cursorMoved. Switching off also releases the camera's mouse buttons, one of which a drag sets.
void TDeskTop::SetRotateMode(bool on) {
  if (on == mouseRotate) return;
  mouseRotate = on;
  rotationTravel_ = 0;
  if (!on && gGameCamera) gGameCamera->SetMouseButtons(false, false);
}

// The cursor finds its layer through gDeskTop, so the global must be set and the tree loaded
// before this runs; otherwise its Init reports that there is no cursor.
void TDeskTop::Upload() {
  if (gDeskTopHud)
    gDeskTopHud->InitEngines(*this);
  else
    WriteLog("TDeskTop.Upload: no HUD installed, its engines and nodes are not bound");
  if (gCursor) gCursor->Init();
  if (gDeskTopHud) gDeskTopHud->BindNodes(*this);
  if (gTiTools) {
    gTiTools->maxLag = gIeVars->GetInt("maxlag");
    gTiTools->ReadVersion();
  }
  showFps = gIeVars->GetInt("fps") != 0;
}

void TDeskTop::Update(int32_t ms) {
  // Only the tree's step is capped. The HUD and the console get the full frame time, and the
  // console is ticked during a pause as well.
  TickTree(std::min(ms, kMaxTreeTickMs));
  if (gDeskTopHud && !IsPaused() && (mode == IMGAME || mode == IMHIDEINTERFACE)) gDeskTopHud->Tick(ms);
  if (gConsole) gConsole->Tick(ms);
}

// Both timers stop at zero and rest there. With ticks of 100 ms the double-click window of 250
// goes to 150, 50 and then below zero, where the third tick closes it and drops the flag.
void TDeskTop::Tick(int32_t ms) {
  if (doubleClickTimer_ > 0) {
    doubleClickTimer_ -= ms;
    if (doubleClickTimer_ <= 0) {
      doubleClickTimer_ = 0;
      doubleClick_ = false;
    }
  }
  if (stroboRunning_ && stroboTimer_ > 0) {
    stroboTimer_ -= ms;
    if (stroboTimer_ <= 0) {
      stroboTimer_ = 0;
      SetPause(true);
    }
  }
}

namespace {

struct TModifierKey {
  int32_t code;
  uint8_t flag;
  const char* name;
};

// Each modifier owns one bit, with left and right apart, so keys held together can be cleared one
// by one.
constexpr TModifierKey kModifierKeys[] = {
    {29, 8, "LCTRL"}, {42, 32, "LSHIFT"}, {54, 4, "RSHIFT"}, {56, 16, "LALT"}, {157, 1, "RCTRL"}, {184, 2, "RALT"},
};

// The order the intercepted combination names its modifiers in.
constexpr TModifierKey kCombinationOrder[] = {
    {0, 8, "LCTRL+"}, {0, 1, "RCTRL+"}, {0, 32, "LSHIFT+"}, {0, 4, "RSHIFT+"}, {0, 16, "LALT+"}, {0, 2, "RALT+"},
};

// A derived bit beside the six key bits, set while either shift is held.
constexpr uint8_t kAnyShift = 64;
constexpr int32_t kPrintScreen = 183;

const TModifierKey* modifierKey(int32_t code) {
  for (const TModifierKey& key : kModifierKeys)
    if (key.code == code) return &key;
  return nullptr;
}

void runLua(const std::string& text) {
  if (gLuaMachine) gLuaMachine->RunCommand(text);
}

}  // namespace

// Modifiers are tracked whether or not a hot key is being intercepted. During interception a press
// does not reach the nodes, and the next release delivers the combination to the hook and ends the
// interception.
void TDeskTop::KeyEvent(int32_t keyCode, bool pressed) {
  const TModifierKey* modifier = modifierKey(keyCode);
  if (pressed) {
    if (keyCode == kPrintScreen) {
      if (gEngine) gEngine->CaptureFrame();
    }
    // The key name reaches Lua only as a quoted string.
    runLua("iGame.ParseCheatCode(" + LuaQuote(UpperCase(KeyCodeToName(keyCode, false))) + ")");
    if (modifier) {
      hotKeyModifiers_ |= modifier->flag;
      runLua(std::string("KeyButton = \"") + modifier->name + "\"");
      if (hotKeyModifiers_ & (32 | 4)) hotKeyModifiers_ |= kAnyShift;
    }
    if (!interceptHotKey_) DispatchKey(keyCode, 0);
  } else {
    if (interceptHotKey_) {
      // Built before the released key's own flag is cleared, so a modifier released alone is still
      // named. With left control held, releasing a key named F5 gives "LCTRL+F5".
      std::string combination;
      for (const TModifierKey& key : kCombinationOrder)
        if (hotKeyModifiers_ & key.flag) combination += key.name;
      combination += UpperCase(KeyCodeToName(keyCode, false));
      if (!combination.empty()) {
        // A key without a name leaves the plus of the last modifier at the end: "LCTRL+" becomes
        // "LCTRL".
        if (combination.back() == '+') combination.pop_back();
        RunHook(onInterceptHotKey_ + "(" + LuaQuote(combination) + ")");
        interceptHotKey_ = false;
      }
    } else {
      DispatchKey(keyCode, 1);
    }
    if (modifier) {
      hotKeyModifiers_ &= static_cast<uint8_t>(~modifier->flag);
      runLua("KeyButton = \"space\"");
    }
  }
  // Both shifts held give 32 + 4 + 64 = 100. Releasing the left one leaves 68; only when the right
  // one goes too is 64 cleared here.
  if (!(hotKeyModifiers_ & (32 | 4))) hotKeyModifiers_ &= static_cast<uint8_t>(~kAnyShift);
}

void TDeskTop::MouseButtonEvent(int32_t button, bool pressed) {
  // Noted before the dispatch, so the double-click state is already up to date when the nodes
  // receive this press.
  if (button == 0 && pressed) NoteLeftPress();
  const int32_t x = gCursor ? gCursor->GetX() : 0;
  const int32_t y = gCursor ? gCursor->GetY() : 0;
  DispatchMouseButton(x, y, pressed ? 0 : 1, button);
}

void TDeskTop::MouseMoveEvent(int32_t dx, int32_t dy) {
  // Measured before the move. In the game a distance of 200 gives 1.5 + 100 * 1.5 / 200 = 2.25, so
  // the factor rises evenly between 100 and 300 without a jump at either end. The HUD gets the
  // motion unscaled.
  const int32_t distance = gCursor ? gCursor->DistanceFromCentre() : 0;
  float speed = 1.5f;
  if (mode == IMGAME) {
    if (gDeskTopHud) gDeskTopHud->GameMouseDelta(dx, dy);
    // Away from the centre the cursor speeds up, to twice its speed at 300.
    if (distance >= 300)
      speed = 3.0f;
    else if (distance >= 100)
      speed = 1.5f + static_cast<float>(distance - 100) * 1.5f / 200.0f;
  }
  const float moveX = static_cast<float>(dx) * speed * gScaleX;
  const float moveY = static_cast<float>(dy) * speed * gScaleY;
  if (gCursor) gCursor->Move(moveX, moveY);
  cursorMoved(std::hypot(moveX, moveY));
}

void TDeskTop::PointerPlaceEvent(float x, float y) {
  float travel = 0.0f;
  if (gCursor) {
    // Taken before MoveTo overwrites the old place. The speed factor is not applied, since the
    // pointer gives a place and not a motion.
    travel = std::hypot(x - gCursor->GetRawX(), y - gCursor->GetRawY());
    gCursor->MoveTo(x, y);
  }
  cursorMoved(travel);
}

void TDeskTop::cursorMoved(float travel) {
  if (mode == IMGAME && gCursor) gCursor->SetCursorIndex(1);  // held at the centre while steering
  if (mouseRotate) {
    if (gDeskTopHud) gDeskTopHud->MouseLook();
    // Small motion still reaches the nodes, so a slightly unsteady click is no drag. Moves of 8
    // add up to 8, 16 and 24; the fourth finds more than 20 and turns the camera.
    if (rotationTravel_ <= 20) {
      rotationTravel_ += static_cast<int32_t>(std::lround(travel));
    } else {
      // A drag: the camera turns and the nodes see no motion.
      if (gCursor) gCursor->Hide();
      if (gGameCamera) gGameCamera->SetMouseButtons(false, true);
      return;
    }
  }
  const int32_t x = gCursor ? gCursor->GetX() : 0;
  const int32_t y = gCursor ? gCursor->GetY() : 0;
  DispatchMouseMove(x, y);
}

void TDeskTop::MouseWheelEvent(int32_t delta) {
  DispatchMouseWheel(delta);
  // Bit 16 is the left Alt key. The integer division counts whole steps of 120: a delta of 240
  // gives 2000, one of 60 gives 0. The nodes have received the wheel in either case.
  if ((hotKeyModifiers_ & 16) && gGameCamera) gGameCamera->MouseWheel(static_cast<float>((delta / 120) * 1000));
}

// Own keys are compared in upper case; other keys go to the base class in their original spelling.
// If setting an own key throws, the fault is reported and the result is false, without asking the
// base class.
bool TDeskTop::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  // The desktop's own keys report their faults with a message and go on.
  auto ownKeys = [&] {
    if (key == "INTERCEPTHOTKEY")
      interceptHotKey_ = PropertyBool(value);
    else if (key == "ONINTERCEPTHOTKEY")
      onInterceptHotKey_ = value;
    else if (key == "ONUPDATELOADINGBAR")
      onUpdateLoadingBar_ = value;
    else if (key == "PAUSE")
      SetPause(PropertyBool(value));
    else if (key == "STROBO")
      SetStrobo(PropertyBool(value));
    else if (key == "FPS")
      SetFPSOverlay(PropertyBool(value));
    else if (key == "INVERSION") {
      // Without a device manager the key still counts as handled and does not go on to the base
      // class.
      if (gInputDeviceManager) gInputDeviceManager->Inversion = PropertyBool(value);
    } else
      return false;
    return true;
  };
  try {
    if (ownKeys()) return true;
  } catch (const std::exception&) {
    ReportError("TDeskTop.SetProperty: property - " + name + ", value - " + value, "m");
    return false;
  }
  return TMegaButton::SetProperty(name, value);
}

// JOYSTICK is an own key only for reading and INVERSION only for setting; the opposite direction
// falls to the base class. A failed read of an own key gives false and must stay apart from
// NotOwn, which alone asks the base class.
bool TDeskTop::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TDeskTop", key, value, [&] {
    if (key == "INTERCEPTHOTKEY")
      value = PropertyBoolText(interceptHotKey_);
    else if (key == "ONINTERCEPTHOTKEY")
      value = onInterceptHotKey_;
    else if (key == "ONUPDATELOADINGBAR")
      value = onUpdateLoadingBar_;
    else if (key == "PAUSE")
      value = PropertyBoolText(IsPaused());
    else if (key == "STROBO")
      value = PropertyBoolText(strobo_);
    else if (key == "FPS")
      value = PropertyBoolText(showFps);
    else if (key == "JOYSTICK")
      value = PropertyBoolText(gInputDeviceManager && gInputDeviceManager->Joystick().Found);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TMegaButton::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// The flag is taken from the old timer before the window restarts, so a third press within 250 ms
// of the second counts as double again.
void TDeskTop::NoteLeftPress() {
  doubleClick_ = doubleClickTimer_ > 0;
  doubleClickTimer_ = kDoubleClickMs;
}

void TDeskTop::Draw() {
  if (!scriptsReady || !visible_) return;
  // During the start-up (loading-bar refreshes) and for DrawOnce no frame of
  // the core is open around the interface.
  const bool ownFrame = (starting || drawOnce_) && gEngine;
  if (ownFrame) {
    gEngine->ClearTarget(kStartUpClear);
    gEngine->ClearZBuffer(1.0f);
    gEngine->BeginScene();
  }
  // Only the painting depends on the mode: a frame opened above must still be closed and presented
  // when the interface is hidden.
  if (mode != IMHIDEINTERFACE) {
    // The layer gathers texts while the tree and overlays are painted, so it is emptied first and
    // rendered last, which puts the texts over the nodes.
    if (gTextLayer) gTextLayer->Clear();
    PaintTree();
    if (!starting) drawOverlays();
    if (gTextLayer) gTextLayer->Render();
  }
  if (ownFrame) {
    gEngine->EndScene();
    gEngine->Present();
  }
  drawOnce_ = false;
}

void TDeskTop::DrawOnce() {
  drawOnce_ = true;
  Draw();
  // Draw returns before its own reset when the scripts are not ready or the desktop is invisible.
  // Without this line the flag would stay set and a later Draw would open a frame of its own.
  drawOnce_ = false;
}

void TDeskTop::UpdateLoadingBar() {
  if (mode != IMSHELL && mode != IMLOADING) return;
  // The hook runs first so that the frame drawn right after it shows the bar's new state.
  runLua(onUpdateLoadingBar_);
  DrawOnce();
}

// The steps run in the order 0, 4, 1, 2, 3 and the first one that throws ends the call, so the
// steps after 4 can rely on a found player.
void TDeskTop::Velotex(const std::string& clip, const std::string& text) {
  // Each step in its own guard; n names the step in the report.
  auto step = [&](int32_t n, auto&& work) {
    try {
      work();
      return true;
    } catch (...) {
      ReportError("TDeskTop.Velotex: (" + IntToText(n) + ")" + clip + ", " + text, "mhl");
      return false;
    }
  };
  bool videoOff = false;
  if (!step(0, [&] { videoOff = gIeVars->GetInt("velotex") == 0; })) return;
  if (videoOff) {
    // With videos off the command meant for the clip's end runs at once, so scripts that wait for
    // it go on.
    runLua(text);
    return;
  }
  TVideoNode* player = nullptr;
  std::string callback = text;
  if (!step(4, [&] {
        uint8_t fault = 0;
        player = dynamic_cast<TVideoNode*>(GetChild(fault, "VideoPlayer", true));
        if (!player) throw std::runtime_error("no video player");
        player->finished = false;
        // "LOOP" is passed on as it stands. Other texts get the subtitle stop in front: "f()"
        // becomes "iSubtitles.Stop() f()".
        if (text != "LOOP") callback = "iSubtitles.Stop() " + text;
      }))
    return;
  // Set before the content, because setting the content starts the clip.
  if (!step(1, [&] { player->SetCallback(callback); })) return;
  if (!step(2, [&] {
        // Playing starts the clip from its beginning, also when it was shown.
        if (player->GetContent() == clip) player->SetContent("");
        player->SetContent(clip);
      }))
    return;
  if (!step(3, [&] {
        if (gGameIniTable && gGameIniTable->Text("showSubtitles") == "1")
          runLua("iSubtitles.Start(" + LuaQuote(clip) + ")");
      }))
    return;
  // Video time is not cut to the frame-time limit.
  if (gTiTools) gTiTools->clampOn = false;
}

// Takes back what Velotex switched on. A missing player does not end the call, so the subtitles
// still stop and the frame-time limit still returns.
void TDeskTop::StopVideo() {
  uint8_t fault = 0;
  if (auto* player = dynamic_cast<TVideoNode*>(GetChild(fault, "VideoPlayer", true))) player->SetContent("");
  if (gGameIniTable && gGameIniTable->Text("showSubtitles") == "1") runLua("iSubtitles.Stop()");
  if (gTiTools) gTiTools->clampOn = true;
}

void TDeskTop::drawOverlays() {
  if (!gTextLayer) return;
  // Each byte becomes one character without UTF-8 decoding, so the texts given here are meant to
  // be ASCII.
  auto line = [](uint32_t color, float size, int32_t x, int32_t y, const std::string& text) {
    gTextLayer->SetColorAndSize(color, size);
    gTextLayer->AddLine(x, y, 0.0f, false, std::u16string(text.begin(), text.end()));
  };
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  if (showFps) {
    line(kWhite, 20.0f, 2, 2, "FPS= " + IntToText(gTiTools ? gTiTools->framesPerSecond : 0));
    line(kWhite, 15.0f, 900, 2, "Ver= " + (gTiTools ? gTiTools->GetVersion() : std::string()));
    if (showSoundData_ && gSoundEngine) {
      constexpr uint32_t kSoundColor = 0x8FFFFFFFu;
      constexpr uint8_t kSpaceChannel = 7;
      line(kSoundColor, 15.0f, 2, 30, gSoundEngine->GetSpaceSoundCount());
      std::vector<std::string> lines;
      // The entries are drawn 15 units apart: the third one lies at 50 + 15 * 2 = 80.
      gSoundEngine->Enum(kSpaceChannel, lines);
      for (size_t i = 0; i < lines.size(); ++i)
        line(kSoundColor, 15.0f, 2, 50 + 15 * static_cast<int32_t>(i), lines[i]);
    }
  }
  if (strobo_) line(kWhite, 20.0f, 2, 50, "Sec: " + IntToText(stroboCounter_));
}

// The name index answers first and its entry is returned unchecked, so it must not hold deleted
// nodes. On a miss the tree is searched and a hit is stored for the next call. On a fault the
// caller gets nullptr and a nonzero fault, after the whole tree has been dumped for diagnosis if
// gTiTools exists.
TSimpleNode* TDeskTop::GetChild(uint8_t& fault, const std::string& name, bool report) {
  fault = 0;
  if (gTiTools)
    if (TSimpleNode* indexed = gTiTools->nameIndex.Find(name)) return indexed;
  TSimpleNode* found = ChildByName(fault, name, report);
  if (fault != 0) {
    const std::string text = "TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"... ";
    if (gTiTools) {
      gTiTools->dumpFilter = DF_ALL;
      DumpTree("All_For_Debug");
      gTiTools->Fault(text, 1);
    } else {
      ReportError(text, "m");
    }
    return nullptr;
  }
  if (found && gTiTools) gTiTools->nameIndex.Add(found);
  return found;
}

// filterName only labels the file and its header line; GetChild sets the filter itself in gTiTools
// beforehand. The time counts whole seconds, so a second dump with the same label within one
// second replaces the first. The name is returned even when the file could not be opened.
std::string TDeskTop::DumpTree(const std::string& filterName) {
  const std::string fileName = "DesktopTree_" + filterName + "_" + timeHhNnSs() + ".txt";
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) {
    ReportError("TDeskTop.DumpTree: cannot write " + fileName, "");
    return fileName;
  }
  file << "-- Desktop controls list. WriteFlag = " << filterName << '\n';
  int32_t count = 0;
  SaveTree(file, 0, count);
  file << "-- Controls counter = " << count << '\n';
  return fileName;
}
