// engine_Serv: the dispatcher's fault text, the handler seam, and each
// service's commands as calls and their results or exact fault texts.
#include "interface/IE_EngineServ.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ShipController.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::ReportedFatal;

using Args = std::vector<std::string>;

// A handler installed for a test: echoes its arguments, upper-cases p2 and
// faults when p2 is "BAD".
Args gSeen;
int echoHandler(Args& args, Args& results) {
  gSeen = args;
  if (args.size() > 2) args[2] = ServUpper(args[2]);
  if (ServArg(args, 2) == "BAD") ServFault("incorrect parameter (" + args[2] + ")");
  if (ServArg(args, 2) == "THROW") throw std::runtime_error("unexpected");
  results = {ServArg(args, 1), ServArg(args, 5)};
  return 2;
}

// Runs the rest of its arguments as a Lua command, which calls engine_Serv again.
int reenteringHandler(Args& args, Args& results) {
  gLuaMachine->RunCommand(ServArg(args, 2));
  results.push_back(ServArg(args, 3));
  return 1;
}

// A service's handler replaced for the test, the previous one back after.
class ScopedHandler {
 public:
  ScopedHandler(const char* service, TServHandler handler) : service_(service), saved_(IE_GetServHandler(service)) {
    IE_SetServHandler(service, handler);
  }
  ~ScopedHandler() { IE_SetServHandler(service_, saved_); }

 private:
  const char* service_;
  TServHandler saved_;
};

class EngineServ : public vesk_test::NodeTest {
 protected:
  // The call's fault text, or "" when it did not fault.
  std::string faultOf(const Args& args) {
    const size_t before = capture_.Messages().size();
    try {
      IE_EngineServCall(args);
    } catch (const ReportedFatal&) {
    }
    return capture_.Messages().size() > before ? capture_.LastMessage() : std::string();
  }
};

TEST_F(EngineServ, TheFaultTextNamesServiceCommandCountAndEveryParameter) {
  ScopedHandler echo("SHIP", echoHandler);
  struct Case {
    Args call;
    std::string fault;
  };
  const Case cases[] = {
      {{"ship", "speed", "bad", "1", "2"},
       "engine_Serv fault - incorrect parameter (BAD); Service: SHIP, Command: SPEED, ParamCount= 5; Params: "
       "\"BAD\";\"1\";\"2\";"},
      {{"nothing"}, "engine_Serv fault - incorrect service; Service: NOTHING, Command: , ParamCount= 1"},
      {{}, "engine_Serv fault - incorrect service; Service: , Command: , ParamCount= 0"},
      // A native fault in a handler is the call's "critical error".
      {{"Ship", "x", "throw"},
       "engine_Serv fault - critical error; Service: SHIP, Command: X, ParamCount= 3; Params: \"THROW\";"},
      // Upper-casing is ASCII: other bytes stay as they are.
      {{"sh\xc3\xafp"}, "engine_Serv fault - incorrect service; Service: SH\xc3\xafP, Command: , ParamCount= 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(faultOf(c.call), c.fault) << c.fault;
  // Far more arguments than a fixed table would hold: all of them listed.
  Args many = {"SHIP", "SET", "bad"};
  for (int i = 0; i < 150; ++i) many.push_back(std::to_string(i));
  const std::string fault = faultOf(many);
  EXPECT_NE(fault.find("ParamCount= 153; Params: \"BAD\";\"0\";"), std::string::npos);
  EXPECT_TRUE(fault.ends_with("\"148\";\"149\";")) << fault;
}

TEST_F(EngineServ, AnInstalledHandlerGetsUpperCasedServiceAndCommandAndKeepsParameterCase) {
  ScopedHandler echo("GUNS", echoHandler);
  EXPECT_EQ(IE_EngineServCall({"guns", "shooton", "a", "Keep"}), (Args{"SHOOTON", ""}));
  EXPECT_EQ(gSeen, (Args{"GUNS", "SHOOTON", "a", "Keep"}));
  // A missing argument reads as "", never as an earlier call's.
  EXPECT_EQ(IE_EngineServCall({"GUNS", "X", "a", "b", "c", "five"}), (Args{"X", "five"}));
  EXPECT_EQ(IE_EngineServCall({"GUNS", "Y"}), (Args{"Y", ""}));
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(EngineServ, AServiceWithoutHandlerIsACriticalErrorAndAnUnknownNameCannotBeInstalled) {
  ScopedHandler none("USESLOT", nullptr);
  EXPECT_EQ(faultOf({"useslot", "use"}),
            "engine_Serv fault - critical error; Service: USESLOT, Command: USE, ParamCount= 2");
  EXPECT_THROW(IE_SetServHandler("WEAPONS", echoHandler), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "IE_SetServHandler: no engine_Serv service is named WEAPONS");
}

TEST_F(EngineServ, LuaCallsPushTheResultsAndMayReenter) {
  ScopedHandler echo("GUNS", echoHandler);
  ScopedHandler reenter("ROCKETS", reenteringHandler);
  machine_.RunCommand("r1, r2 = engine_Serv('guns', 'select', 1, {}, nil, 'p5')");
  EXPECT_EQ(lua("r1 .. '|' .. r2"), "SELECT|p5");
  EXPECT_EQ(gSeen, (Args{"GUNS", "SELECT", "1", "", "", "p5"}));  // a table or nil arrives as ""
  machine_.RunCommand("r = engine_Serv('ROCKETS', 'x', \"inner = engine_Serv('DIRECTIVE', 'ISEXIST')\", 'outer')");
  EXPECT_EQ(lua("inner .. r"), "0outer");
  EXPECT_TRUE(capture_.Messages().empty());
}

// Every fault label of the services' own handlers, by a call that reaches it
// with no game running: the message and the count of the call's arguments.
TEST_F(EngineServ, EachServiceFaultsWithItsLabelsExactText) {
  vesk_test::RestoreGlobals<TShipController*, TGameCamera*> noGame{gShipController, gGameCamera};
  gShipController = nullptr;
  gGameCamera = nullptr;
  struct Case {
    Args call;
    std::string message;
  };
  const std::string critical = "critical error";
  const Case cases[] = {
      {{"physics", "ship", "fly"}, "incorrect method (FLY)"},
      {{"PHYSICS", "COCKPITCAMERA", "spin"}, "incorrect method (SPIN)"},
      {{"PHYSICS", "warp"}, "incorrect command (WARP)"},
      {{"SHIP", "FORCING", "maybe"}, "incorrect parameter"},
      {{"SHIP", "MODE", "sleep"}, "incorrect param (SLEEP)"},
      {{"SHIP", "dock"}, "incorrect command (DOCK)"},
      {{"RADAR", "DEL"}, "incorrect command (DEL)"},
      {{"HELPER", "ADD", "planet", "5"}, "incorrect helper type (PLANET)"},
      {{"HELPER", "DEL"}, "incorrect command (DEL)"},
      {{"MAP", "MOVE"}, "incorrect command (MOVE)"},
      {{"MAP", "SET", "map", "1", "2", "3", "0"}, critical},  // a scale of 1 / 0
      {{"MAP", "SET", "map", "a", "2", "3", "4"}, critical},
      {{"DEBUG", "CRASH"}, "incorrect command (CRASH)"},
      {{"TARGET", "NEXT"}, "incorrect command (NEXT)"},
      {{"TARGET", "MATCHTIME", "soon"}, critical},
      {{"TIMER", "RESET"}, "incorrect command (RESET)"},
      {{"MISSIONTIMER", "SET", "x"}, critical},
      {{"GAME", "PAUSE"}, "incorrect command (PAUSE)"},
      {{"CAMERA", "ROTATE", "maybe"}, "incorrect subcommand (MAYBE)"},
      {{"CAMERA", "ZOOM"}, "incorrect command (ZOOM)"},
      {{"CURSOR", "MOVE"}, "incorrect command (MOVE)"},
      {{"SEQUENCER", "PLAY"}, "incorrect command (PLAY)"},
      {{"MOUSE", "WHEEL"}, "incorrect command (WHEEL)"},
      {{"MOUSE", "SETSENSPARAM", "high"}, critical},
      {{"DESKTOP", "SETCOLOR", "x", "FF000000"}, "incorrect color index (x)"},
      {{"DESKTOP", "PRINTTREE", "some"}, "incorrect WriteTree Flag (SOME)"},
      {{"DESKTOP", "MODE", "imfly"}, "incorrect interface mode (IMFLY)"},
      {{"DESKTOP", "ZOOM"}, "incorrect command (ZOOM)"},
      {{"DIRECTIVE", "ADD"}, "incorrect command (ADD)"},
      {{"INTERFACE", "RESET"}, "incorrect command (RESET)"},
      // What a command needs and the game has not: no ship, controller,
      // player or camera.
      {{"SHIP", "SPEED", "up"}, critical},
      {{"SHIP", "FORCING", "on"}, critical},
      {{"PHYSICS", "SHIP", "turnleft"}, critical},
      {{"PHYSICS", "COCKPITCAMERA", "rotateleft"}, critical},
      {{"DEBUG", "DECARMOR"}, critical},
      {{"TARGET", "GETID"}, critical},
      {{"MOUSE", "SETTIMEPARAM", "100"}, critical},
  };
  for (const Case& c : cases) {
    const std::string fault = faultOf(c.call);
    const std::string start = "engine_Serv fault - " + c.message + "; Service: " + ServUpper(c.call[0]) +
                              ", Command: " + ServUpper(c.call[1]) + ", ParamCount= " + std::to_string(c.call.size());
    EXPECT_TRUE(fault.starts_with(start)) << fault << "\n  expected: " << start;
  }
}

// A call naming only the service reaches the handler with no command: it is
// refused as one, without reading past the call's arguments.
TEST_F(EngineServ, EveryServiceRefusesACallWithoutCommand) {
  const char* services[] = {"PHYSICS",   "SHIP",    "RADAR",     "HELPER",    "MAP",         "DEBUG",
                            "TARGET",    "TIMER",   "GAME",      "CAMERA",    "CURSOR",      "MOUSE",
                            "SEQUENCER", "DESKTOP", "DIRECTIVE", "INTERFACE", "MISSIONTIMER"};
  for (const char* service : services) {
    const std::string fault = faultOf({service});
    const std::string start = std::string("engine_Serv fault - incorrect command (); Service: ") + service;
    EXPECT_TRUE(fault.starts_with(start)) << fault;
  }
}

// What the commands change in the desktop, the tools, the controller and
// the game switches, and the results they give.
TEST_F(EngineServ, CommandsSetTheDesktopToolsControllerAndGameSwitches) {
  vesk_test::RestoreGlobals<TShipController*, float> restore{gShipController, gGameSpeed};
  TShipController controller;
  gShipController = &controller;

  EXPECT_EQ(IE_EngineServCall({"directive", "isexist", "anything"}), Args{"0"});
  EXPECT_EQ(IE_EngineServCall({"DESKTOP", "MODE", "imGame"}), Args{});
  EXPECT_EQ(desk_->mode, IMGAME);
  IE_EngineServCall({"DESKTOP", "MODE", "IMHIDEINTERFACE"});
  EXPECT_EQ(desk_->mode, IMHIDEINTERFACE);
  IE_EngineServCall({"CAMERA", "MODDINGROTATE", "on"});
  EXPECT_TRUE(desk_->mouseRotate);
  IE_EngineServCall({"CAMERA", "ROTATE", "OFF"});
  EXPECT_FALSE(desk_->mouseRotate);
  IE_EngineServCall({"GAME", "TIMEWARPOFF"});
  EXPECT_FALSE(tools_.clampOn);
  IE_EngineServCall({"GAME", "TIMEWARPON"});
  EXPECT_TRUE(tools_.clampOn);

  // The game speed steps by 4 and never falls below 1 from the usual steps.
  struct Step {
    float from;
    const char* command;
    float to;
  };
  const Step steps[] = {{1.0f, "SPEEDUP", 5.0f}, {5.0f, "SPEEDDOWN", 1.0f}, {4.5f, "SPEEDDOWN", 4.5f}};
  for (const Step& step : steps) {
    gGameSpeed = step.from;
    IE_EngineServCall({"GAME", step.command});
    EXPECT_EQ(gGameSpeed, step.to) << step.command << " from " << step.from;
  }

  IE_EngineServCall({"MOUSE", "SETSENSPARAM", "4"});
  IE_EngineServCall({"MOUSE", "SETTIMEPARAM", "0"});
  IE_EngineServCall({"TARGET", "MATCHTIME", "2500"});
  EXPECT_EQ(controller.Sensitivity(), 4.0f);
  EXPECT_EQ(controller.AveragingTime(), 1);  // below 1 is 1
  EXPECT_EQ(controller.HoldTime(), 2500);
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

int gQuits = 0;
void countQuit() {
  ++gQuits;
}

TEST_F(EngineServ, GameQuitEndsThroughTheInstalledShutdown) {
  IE_SetServQuit(countQuit);
  gQuits = 0;
  IE_EngineServCall({"game", "quit"});
  IE_SetServQuit(nullptr);
  EXPECT_EQ(gQuits, 1);
  EXPECT_TRUE(capture_.Messages().empty());
}

}  // namespace
