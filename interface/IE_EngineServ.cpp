#include "interface/IE_EngineServ.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/ge_param.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_HudRadar.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "physics/PE_AIUnit.h"

namespace {

constexpr size_t kServiceCount = std::size(kServServices);

TServHandler gHandlers[kServiceCount] = {};
TServQuit gQuit = nullptr;

// The calls running now, innermost last: a command may run Lua that calls
// engine_Serv again, and each fault names its own call.
std::vector<const std::vector<std::string>*> gRunningCalls;

// Thrown once the fault is reported, for a report that returns (a test's);
// the dispatcher ends the call with no results.
struct TServFaulted {};
// Set while a fault is reported: what its report throws (a test's halt) is
// no handler's exception and passes on.
bool gReportingFault = false;

const std::string kEmpty;

std::string faultText(const std::vector<std::string>& args, const std::string& message) {
  std::string text = "engine_Serv fault - " + message + "; Service: " + ServArg(args, 0) +
                     ", Command: " + ServArg(args, 1) + ", ParamCount= " + IntToText(static_cast<int64_t>(args.size()));
  if (args.size() > 2) {
    text += "; Params: ";
    for (size_t i = 2; i < args.size(); ++i) text += "\"" + args[i] + "\";";
  }
  return text;
}

int serviceIndex(const std::string& service) {
  for (size_t i = 0; i < kServiceCount; ++i)
    if (service == kServServices[i]) return static_cast<int>(i);
  return -1;
}

// A thing a command needs that is not there: the call's "critical error".
template <typename T>
T* need(T* thing) {
  if (!thing) throw std::runtime_error("engine_Serv: missing object");
  return thing;
}

THudInstallation& hud() {
  return *IE_Hud();
}

TShipController& controller() {
  return *need(gShipController);
}

BaseAIUnitClass* playerUnit() {
  TGameObject* ship = RequirePlayerShip();
  return need(dynamic_cast<BaseAIUnitClass*>(ship->Ph()->Target()));
}

void upperArg(std::vector<std::string>& args, size_t index) {
  if (index < args.size()) args[index] = ServUpper(args[index]);
}

std::string badMethod(const std::vector<std::string>& args) {
  return "incorrect method (" + ServArg(args, 2) + ")";
}

// The strafe operations both PHYSICS commands know; false for another method.
bool strafe(const std::string& method) {
  if (method == "STRAFERIGHT")
    playerUnit()->StrafeRight();
  else if (method == "STRAFELEFT")
    playerUnit()->StrafeLeft();
  else if (method == "STRAFESTOP")
    playerUnit()->StrafeStop();
  else
    return false;
  return true;
}

int servPhysics(std::vector<std::string>& args, std::vector<std::string>&) {
  upperArg(args, 2);
  const std::string& command = ServArg(args, 1);
  const std::string& method = ServArg(args, 2);
  if (command == "SHIP") {
    if (strafe(method)) return 0;
    BaseAIUnitClass* unit = nullptr;
    if (method == "ROTATELEFT" || method == "ROTATERIGHT" || method == "TURNRIGHT" || method == "TURNLEFT" ||
        method == "STOPROTATE")
      unit = playerUnit();
    if (method == "ROTATELEFT")
      unit->RollLeft();
    else if (method == "ROTATERIGHT")
      unit->RollRight();
    else if (method == "TURNRIGHT")
      unit->TurnRight();
    else if (method == "TURNLEFT")
      unit->TurnLeft();
    else if (method == "STOPROTATE")
      unit->StopRoll();
    else
      ServFault(badMethod(args));
    return 0;
  }
  if (command == "COCKPITCAMERA") {
    if (strafe(method)) return 0;
    if (method == "ROTATELEFT")
      need(gGameCamera)->CockpitRotateLeft(1.0f);
    else if (method == "ROTATERIGHT")
      need(gGameCamera)->CockpitRotateRight(1.0f);
    else if (method == "ROTATEUP")
      need(gGameCamera)->CockpitRotateUp(1.0f);
    else if (method == "ROTATEDOWN")
      need(gGameCamera)->CockpitRotateDown(1.0f);
    else if (method == "ROTATERESET")
      need(gGameCamera)->CockpitRotateReset();
    else
      ServFault(badMethod(args));
    return 0;
  }
  ServFault(ServBadCommand(args));
}

void fireShipEvent(const char* name) {
  need(RequirePlayerShip()->EventNamed(name))->Event();
}

int servShip(std::vector<std::string>& args, std::vector<std::string>&) {
  upperArg(args, 2);
  const std::string& command = ServArg(args, 1);
  const std::string& p2 = ServArg(args, 2);
  if (command == "SPEED") {
    if (p2 == "UP")
      controller().SpeedUp();
    else if (p2 == "DOWN")
      controller().SpeedDown();
    else if (p2 == "MIN")
      controller().SpeedMin();
    else if (p2 == "MAX")
      controller().SpeedMax();
    else if (p2 == "NORM")
      controller().SpeedNorm();
    else if (p2 == "SET")
      controller().SetSpeed(ServIntArg(args, 3));
    else
      ServFault("incorrect parameter (" + p2 + ")");
    return 0;
  }
  if (command == "FORCING") {
    if (p2 == "ON")
      fireShipEvent("startForsage");
    else if (p2 == "OFF")
      fireShipEvent("endForsage");
    else
      ServFault("incorrect parameter");
    return 0;
  }
  if (command == "MODE") {
    const char* regime = nullptr;
    if (p2 == "TURN") {
      controller().CycleRegime();
      return 0;
    }
    if (p2 == "ATTACK")
      regime = "TPlayerShipAttackRegime";
    else if (p2 == "DEFEND")
      regime = "TPlayerShipDefenceRegime";
    else if (p2 == "NORMAL")
      regime = "TPlayerShipBaseRegime";
    else
      ServFault("incorrect param (" + p2 + ")");
    RequirePlayerShip();
    need(gPlayer)->setPShipRegime(regime);
    return 0;
  }
  ServFault(ServBadCommand(args));
}

int servRadar(std::vector<std::string>& args, std::vector<std::string>&) {
  if (ServArg(args, 1) != "ADD") ServFault(ServBadCommand(args));
  need(hud().Radar())->AddMarker(ServArg(args, 2), ServArg(args, 3), "TRadarNode");
  return 0;
}

int servHelper(std::vector<std::string>& args, std::vector<std::string>&) {
  if (ServArg(args, 1) != "ADD") ServFault(ServBadCommand(args));
  upperArg(args, 2);
  const std::string& kind = ServArg(args, 2);
  const std::string& handle = ServArg(args, 3);
  using TAdd = TAHSelector* (TAHLayer::*)(const std::string&);
  struct TKindEntry {
    const char* name;
    TAdd add;
    int radar;  // 0 none, 1 marker, 2 waypoint, 3 ship waypoint
    const char* pattern;
  };
  static constexpr TKindEntry kKinds[] = {
      {"ENEMY", &TAHLayer::AddEnemy, 1, "RadarLabel_enemy"},
      {"ENEMYROCKET", &TAHLayer::AddEnemyRocket, 0, ""},
      {"FRIEND", &TAHLayer::AddFriend, 1, "RadarLabel_friend"},
      {"NEUTRAL", &TAHLayer::AddNeutral, 0, ""},
      {"WAYPOINT", &TAHLayer::AddWaypoint, 2, "RadarLabel_Waypoint"},
      {"WAYPOINTONSHIP", &TAHLayer::AddShipWaypoint, 3, "RadarLabel_ShipWaypoint"},
      {"FRIENDMINE", &TAHLayer::AddFriendMine, 0, ""},
  };
  for (const TKindEntry& entry : kKinds) {
    if (kind != entry.name) continue;
    (need(hud().Layer())->*entry.add)(handle);
    if (entry.radar == 1)
      need(hud().Radar())->AddMarker(entry.pattern, handle, "TRadarNode");
    else if (entry.radar == 2)
      need(hud().Radar())->AddWaypointMarker(entry.pattern, handle, "TRadarNode");
    else if (entry.radar == 3)
      need(hud().Radar())->AddShipWaypointMarker(entry.pattern, handle, "TRadarNode");
    return 0;
  }
  ServFault("incorrect helper type (" + kind + ")");
}

int servMap(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "ADD") {
    const std::string& object = ServArg(args, 4);
    const int32_t x = object.empty() ? ServIntArgOr(args, 5, 0) : 0;
    const int32_t y = object.empty() ? ServIntArgOr(args, 6, 0) : 0;
    need(hud().Map())->AddMarker(ServArg(args, 2), ServArg(args, 3), object, x, y);
  } else if (command == "DEL") {
    need(hud().Map())->DeleteChild(ServArg(args, 2));
  } else if (command == "SET") {
    const int32_t dx = ServIntArg(args, 3);
    const int32_t dy = ServIntArg(args, 4);
    const int32_t angle = ServIntArg(args, 5);
    const int32_t divisor = ServIntArg(args, 6);
    if (divisor == 0) ServFault("critical error");  // a scale of 1 / 0
    need(hud().Map())
        ->SetMinimap(ServArg(args, 2), dx, dy, static_cast<float>(angle), 1.0f / static_cast<float>(divisor));
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

// Stops the value's regeneration and takes a tenth of its maximum.
void decreaseParam(const char* name) {
  TGameObjectParam* param = RequirePlayerShip()->Param(name);
  param->Speed()->setValue(0.0f);
  param->Cur()->setValue(param->Cur()->Value() - param->Max()->Value() / 10.0f);
}

int servDebug(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SHOW") {
  } else if (command == "SHOWSOUNDDATA" || command == "HIDESOUNDDATA") {
    need(gDeskTop)->SetSoundOverlay(command == "SHOWSOUNDDATA");
  } else if (command == "REFRESHTITS") {
    need(gTiTools)->CountTextureMemory();
  } else if (command == "DECARMOR") {
    decreaseParam("armor");
  } else if (command == "DECSHIELD") {
    decreaseParam("shield");
  } else if (command == "DECDURABILITY") {
    decreaseParam("durability");
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

int servTarget(std::vector<std::string>& args, std::vector<std::string>& results) {
  const std::string& command = ServArg(args, 1);
  if (command == "MATCHSPEED") {
    controller().ToggleMatchSpeed();
  } else if (command == "MATCHTIME") {
    controller().SetMatchTime(ServIntArg(args, 2));
  } else if (command == "GETID") {
    auto* selected =
        dynamic_cast<TBaseGameObject*>(need(gPlayer)->Selected() ? gPlayer->Selected()->getValue() : nullptr);
    results.push_back(selected ? selected->Name() : std::string());
    return 1;
  } else {
    // The layer's selections; an unknown command is its fault before the
    // layer is needed.
    using TSelect = void (*)(TAHLayer&, const std::vector<std::string>&);
    struct TSelection {
      const char* command;
      TSelect select;
    };
    static constexpr TSelection kSelections[] = {
        {"NEXTENEMY", [](TAHLayer& layer, const std::vector<std::string>&) { layer.NextEnemy(true); }},
        {"NEXTFRIEND", [](TAHLayer& layer, const std::vector<std::string>&) { layer.NextFriend(); }},
        {"NEARENEMY", [](TAHLayer& layer, const std::vector<std::string>&) { layer.NearEnemy(); }},
        {"ATTACKINGENEMY", [](TAHLayer& layer, const std::vector<std::string>&) { layer.AttackingEnemy(); }},
        {"NEARESTENEMY", [](TAHLayer& layer, const std::vector<std::string>&) { layer.NearestEnemy(); }},
        {"CENTRALENEMY", [](TAHLayer& layer, const std::vector<std::string>&) { layer.CentralEnemy(); }},
        {"CENTRALOBJECT", [](TAHLayer& layer, const std::vector<std::string>&) { layer.CentralObject(); }},
        {"SETID", [](TAHLayer& layer, const std::vector<std::string>& call) { layer.Select(ServArg(call, 2)); }},
        {"OMEGA", [](TAHLayer& layer, const std::vector<std::string>&) { layer.SelectOmega(); }},
    };
    const auto found = std::find_if(std::begin(kSelections), std::end(kSelections),
                                    [&](const TSelection& entry) { return command == entry.command; });
    if (found == std::end(kSelections)) ServFault(ServBadCommand(args));
    found->select(*need(hud().Layer()), args);
  }
  return 0;
}

int timerService(TGameTimer* timer, std::vector<std::string>& args, std::vector<std::string>& results) {
  const std::string& command = ServArg(args, 1);
  if (command == "SET") {
    const int32_t seconds = ServIntArg(args, 2);
    need(timer)->SetTime(seconds);
  } else if (command == "STOP") {
    need(timer)->StopTimer();
  } else if (command == "GET") {
    results.push_back(IntToText(need(timer)->GetTime()));
    return 1;
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

int servTimer(std::vector<std::string>& args, std::vector<std::string>& results) {
  return timerService(hud().CountdownTimer(), args, results);
}

int servMissionTimer(std::vector<std::string>& args, std::vector<std::string>& results) {
  return timerService(hud().GameTimer(), args, results);
}

int servGame(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "QUIT") {
    if (gQuit)
      gQuit();
    else
      need(gCore)->Shutdown(0);
  } else if (command == "SPEEDUP") {
    gGameSpeed += 4.0f;
  } else if (command == "SPEEDDOWN") {
    if (gGameSpeed - 1.0f >= 4.0f) gGameSpeed -= 4.0f;
  } else if (command == "TIMEWARPON" || command == "TIMEWARPOFF") {
    need(gTiTools)->clampOn = command == "TIMEWARPON";
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

int servCamera(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command != "ROTATE" && command != "MODDINGROTATE") ServFault(ServBadCommand(args));
  upperArg(args, 2);
  const std::string& p2 = ServArg(args, 2);
  if (p2 != "ON" && p2 != "OFF") ServFault("incorrect subcommand (" + p2 + ")");
  need(gDeskTop)->SetRotateMode(p2 == "ON");
  return 0;
}

int servCursor(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "INIT") {
    need(gCursor)->Init();
    need(gCursorSequencer)->Init();
  } else if (command == "SHOW") {
    need(gCursor)->Show();
  } else if (command == "HIDE") {
    need(gCursor)->Hide();
  } else if (command == "CHANGE") {
    need(gCursor)->Change(ServArg(args, 2));
  } else if (command == "SETPOS") {
    need(gCursor)->SetX(ServIntArgOr(args, 2, 0));
    gCursor->SetY(ServIntArgOr(args, 3, 0));
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

int servSequencer(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SHOW")
    need(gCursorSequencer)->Show();
  else if (command == "HIDE")
    need(gCursorSequencer)->Hide();
  else
    ServFault(ServBadCommand(args));
  return 0;
}

int servMouse(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SETSENSPARAM")
    controller().SetSensitivity(static_cast<float>(ServIntArg(args, 2)));
  else if (command == "SETTIMEPARAM")
    controller().SetAveragingTime(ServIntArg(args, 2));
  else
    ServFault(ServBadCommand(args));
  return 0;
}

int servDesktop(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SETCOLOR") {
    int32_t index = 0;
    if (!TryTextToInt(ServArg(args, 2), index)) ServFault("incorrect color index (" + ServArg(args, 2) + ")");
    need(gSysColorTable)->SetColorValue(index, ServArg(args, 3));
  } else if (command == "VELOTEX") {
    need(gDeskTop)->Velotex(ServArg(args, 2), ServArg(args, 3));
  } else if (command == "STOPVIDEO") {
    need(gDeskTop)->StopVideo();
  } else if (command == "PRINTTREE") {
    upperArg(args, 2);
    static constexpr const char* kFilters[] = {"ALL",       "MOUSEWELL", "KEYBUTTON", "MOUSEBUTTON",
                                               "MOUSEMOVE", "PAINT",     "TICK"};
    const std::string& filter = ServArg(args, 2);
    const auto found =
        std::find_if(std::begin(kFilters), std::end(kFilters), [&](const char* name) { return filter == name; });
    if (found == std::end(kFilters)) ServFault("incorrect WriteTree Flag (" + filter + ")");
    need(gTiTools)->dumpFilter = static_cast<uint8_t>(found - std::begin(kFilters));
    need(gDeskTop)->DumpTree(filter);
  } else if (command == "MODE") {
    upperArg(args, 2);
    const int32_t mode = DeskTopModeByName(ServArg(args, 2));
    if (mode == 0) ServFault("incorrect interface mode (" + ServArg(args, 2) + ")");
    need(gDeskTop)->SetMode(mode);
  } else {
    ServFault(ServBadCommand(args));
  }
  return 0;
}

// DIRECTIVE: "ISEXIST" answers "0" whatever it is asked.
int servDirective(std::vector<std::string>& args, std::vector<std::string>& results) {
  if (ServArg(args, 1) != "ISEXIST") ServFault(ServBadCommand(args));
  results.push_back("0");
  return 1;
}

int servInterface(std::vector<std::string>& args, std::vector<std::string>&) {
  if (ServArg(args, 1) != "RESETINDICATORS") ServFault(ServBadCommand(args));
  need(hud().IndicatorArray())->ResetAll();
  return 0;
}

int engine_Serv(lua_State* state) {
  std::vector<std::string> args;
  const int count = ScriptArgCount(state);
  args.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) args.push_back(ScriptArgIsTextOrNumber(state, i) ? ScriptArgText(state, i) : "");
  const std::vector<std::string> results = IE_EngineServCall(std::move(args));
  for (const std::string& result : results) ScriptPushText(state, result);
  return static_cast<int>(results.size());
}

}  // namespace

std::string ServUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

const std::string& ServArg(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? args[index] : kEmpty;
}

int32_t ServIntArg(const std::vector<std::string>& args, size_t index) {
  int32_t value = 0;
  if (!TryTextToInt(ServArg(args, index), value)) ServFault("critical error");
  return value;
}

int32_t ServIntArgOr(const std::vector<std::string>& args, size_t index, int32_t otherwise) {
  int32_t value = 0;
  return TryTextToInt(ServArg(args, index), value) ? value : otherwise;
}

std::string ServBadCommand(const std::vector<std::string>& args) {
  return "incorrect command (" + ServArg(args, 1) + ")";
}

void ServFault(const std::string& message) {
  static const std::vector<std::string> noCall;
  const std::vector<std::string>& args = gRunningCalls.empty() ? noCall : *gRunningCalls.back();
  gReportingFault = true;
  ReportError(faultText(args, message), "mhl");
  gReportingFault = false;
  throw TServFaulted{};
}

void IE_SetServHandler(const char* service, TServHandler handler) {
  const int index = serviceIndex(service ? service : "");
  if (index < 0) {
    ReportError(std::string("IE_SetServHandler: no engine_Serv service is named ") + (service ? service : ""), "mhl");
    return;
  }
  gHandlers[index] = handler;
}

TServHandler IE_GetServHandler(const char* service) {
  const int index = serviceIndex(service ? service : "");
  return index < 0 ? nullptr : gHandlers[index];
}

void IE_SetServQuit(TServQuit quit) {
  gQuit = quit;
}

std::vector<std::string> IE_EngineServCall(std::vector<std::string> args) {
  if (args.size() > 0) args[0] = ServUpper(args[0]);
  if (args.size() > 1) args[1] = ServUpper(args[1]);
  std::vector<std::string> results;
  if (gRunningCalls.empty()) gReportingFault = false;
  gRunningCalls.push_back(&args);
  struct PopCall {
    ~PopCall() { gRunningCalls.pop_back(); }
  } popCall;
  try {
    const int index = serviceIndex(ServArg(args, 0));
    if (index < 0) ServFault("incorrect service");
    TServHandler handler = gHandlers[index];
    if (!handler) ServFault("critical error");
    const int count = handler(args, results);
    results.resize(static_cast<size_t>(count < 0 ? 0 : count));
  } catch (const TServFaulted&) {
    results.clear();
  } catch (...) {
    if (gReportingFault) throw;
    try {
      ServFault("critical error");
    } catch (const TServFaulted&) {
    }
    results.clear();
  }
  return results;
}

void IE_RegisterEngineServ() {
  // The weapons services install their own handlers with the weapons panel.
  IE_SetServHandler("PHYSICS", servPhysics);
  IE_SetServHandler("SHIP", servShip);
  IE_SetServHandler("RADAR", servRadar);
  IE_SetServHandler("HELPER", servHelper);
  IE_SetServHandler("MAP", servMap);
  IE_SetServHandler("DEBUG", servDebug);
  IE_SetServHandler("TARGET", servTarget);
  IE_SetServHandler("TIMER", servTimer);
  IE_SetServHandler("MISSIONTIMER", servMissionTimer);
  IE_SetServHandler("GAME", servGame);
  IE_SetServHandler("CAMERA", servCamera);
  IE_SetServHandler("CURSOR", servCursor);
  IE_SetServHandler("SEQUENCER", servSequencer);
  IE_SetServHandler("MOUSE", servMouse);
  IE_SetServHandler("DESKTOP", servDesktop);
  IE_SetServHandler("DIRECTIVE", servDirective);
  IE_SetServHandler("INTERFACE", servInterface);
  RegisterScriptFunction<engine_Serv>("engine_Serv");
}
