#include "interface/IE_DeskTop.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "interface/IE_Console.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_Input.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "render/RE_Engine.h"

TDeskTop* gDeskTop = nullptr;

namespace {

constexpr int32_t kDoubleClickMs = 250;

std::string timeHhNnSs() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof(text), "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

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

TDeskTop::~TDeskTop() {
  CoreSetPaused(false);
}

void TDeskTop::Release() {
  ReportError("TDeskTop.Release fault: the desktop is never released", "m");
}

void TDeskTop::SetPaused(bool paused) {
  CoreSetPaused(paused);
}

bool TDeskTop::IsPaused() const {
  return CoreIsPaused();
}

void TDeskTop::Upload() {
  if (gTiTools) {
    gTiTools->ReadVersion();
    gTiTools->maxLag = gIeVars->GetInt("maxlag");
  }
  showFps = gIeVars->GetInt("fps") != 0;
}

void TDeskTop::Update(int32_t ms) {
  if (gConsole) gConsole->Tick(ms);
  TickTree(std::min(ms, kMaxTreeTickMs));
}

void TDeskTop::Tick(int32_t ms) {
  if (doubleClickTimer_ > 0) {
    doubleClickTimer_ -= ms;
    if (doubleClickTimer_ <= 0) {
      doubleClickTimer_ = 0;
      doubleClick_ = false;
    }
  }
}

namespace {

struct TModifierKey {
  int32_t code;
  uint8_t flag;
  const char* name;
};

constexpr TModifierKey kModifierKeys[] = {
    {29, 8, "LCTRL"}, {42, 32, "LSHIFT"}, {54, 4, "RSHIFT"}, {56, 16, "LALT"}, {157, 1, "RCTRL"}, {184, 2, "RALT"},
};

// The order the intercepted combination names its modifiers in.
constexpr TModifierKey kCombinationOrder[] = {
    {0, 8, "LCTRL+"}, {0, 1, "RCTRL+"}, {0, 32, "LSHIFT+"}, {0, 4, "RSHIFT+"}, {0, 16, "LALT+"}, {0, 2, "RALT+"},
};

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
      std::string combination;
      for (const TModifierKey& key : kCombinationOrder)
        if (hotKeyModifiers_ & key.flag) combination += key.name;
      combination += UpperCase(KeyCodeToName(keyCode, false));
      if (!combination.empty()) {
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
  if (!(hotKeyModifiers_ & (32 | 4))) hotKeyModifiers_ &= static_cast<uint8_t>(~kAnyShift);
}

void TDeskTop::MouseButtonEvent(int32_t button, bool pressed) {
  if (button == 0 && pressed) NoteLeftPress();
  const int32_t x = gCursor ? gCursor->GetX() : 0;
  const int32_t y = gCursor ? gCursor->GetY() : 0;
  DispatchMouseButton(x, y, pressed ? 0 : 1, button);
}

void TDeskTop::MouseMoveEvent(int32_t dx, int32_t dy) {
  // The game mode's distance-dependent speed and the ship controller's share
  // come with the HUD.
  constexpr float kSpeed = 1.5f;
  if (gCursor) gCursor->Move(static_cast<float>(dx) * kSpeed * gScaleX, static_cast<float>(dy) * kSpeed * gScaleY);
  const int32_t x = gCursor ? gCursor->GetX() : 0;
  const int32_t y = gCursor ? gCursor->GetY() : 0;
  DispatchMouseMove(x, y);
}

void TDeskTop::MouseWheelEvent(int32_t delta) {
  DispatchMouseWheel(delta);
}

bool TDeskTop::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TDeskTop", key, value, [&] {
    if (key == "INTERCEPTHOTKEY")
      interceptHotKey_ = PropertyBool(value);
    else if (key == "ONINTERCEPTHOTKEY")
      onInterceptHotKey_ = value;
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TMegaButton::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TDeskTop::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TDeskTop", key, value, [&] {
    if (key == "INTERCEPTHOTKEY")
      value = PropertyBoolText(interceptHotKey_);
    else if (key == "ONINTERCEPTHOTKEY")
      value = onInterceptHotKey_;
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TMegaButton::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TDeskTop::NoteLeftPress() {
  doubleClick_ = doubleClickTimer_ > 0;
  doubleClickTimer_ = kDoubleClickMs;
}

void TDeskTop::Draw() {
  if (!scriptsReady || !visible_) return;
  if (mode == IMHIDEINTERFACE) return;
  if (gTextLayer) gTextLayer->Clear();
  PaintTree();
  if (gTextLayer) gTextLayer->Render();
}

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
