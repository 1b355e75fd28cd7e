// engine_Serv: the one script function through which the interface scripts
// drive the HUD, the player's ship, the weapons panel, the cursor, the
// desktop and a few game switches, as engine_Serv(service, command, p2, ...).
#pragma once

#include <string>
#include <vector>

// A service's handler: args[0] the upper-cased service, args[1] the
// upper-cased command, args[2].. p2.. as given (ServArg reads a missing one
// as ""); a handler may upper-case an argument in place, and a fault then
// shows it so. Pushes its results into `results` and returns their number.
using TServHandler = int (*)(std::vector<std::string>& args, std::vector<std::string>& results);

// The services in the order they are matched.
inline constexpr const char* kServServices[] = {
    "PHYSICS", "SHIP",         "RADAR", "HELPER",  "MAP",     "DEBUG",     "TARGET",
    "TIMER",   "MISSIONTIMER", "GAME",  "CAMERA",  "CURSOR",  "SEQUENCER", "MOUSE",
    "DESKTOP", "GUNENGINE",    "GUNS",  "ROCKETS", "USESLOT", "DIRECTIVE", "INTERFACE"};

// Installs the handler of one of kServServices (nullptr uninstalls; a
// service without a handler answers "critical error"); another name is a
// fatal start-up fault.
void IE_SetServHandler(const char* service, TServHandler handler);
TServHandler IE_GetServHandler(const char* service);

// The fault of the running call: "engine_Serv fault - " + message and the
// call's service, command and arguments, reported with "mhl". Never returns
// to the handler: the call ends with no results.
[[noreturn]] void ServFault(const std::string& message);
// The fault labels' texts, for the handlers of every service.
std::string ServBadCommand(const std::vector<std::string>& args);  // "incorrect command (" + command + ")"
// args[i], or "" past the call's arguments.
const std::string& ServArg(const std::vector<std::string>& args, size_t index);
// An integer argument as the engine converts text; not a number: "critical error".
int32_t ServIntArg(const std::vector<std::string>& args, size_t index);
// The same with a default for text that is no number.
int32_t ServIntArgOr(const std::vector<std::string>& args, size_t index, int32_t otherwise);
// ASCII upper case: the service and command, and the arguments a command compares.
std::string ServUpper(const std::string& text);

// The whole call outside Lua, for tests and benchmarks: the results, or a
// fault through ServFault. The Lua function does this on its arguments.
std::vector<std::string> IE_EngineServCall(std::vector<std::string> args);

// GAME QUIT's shutdown; nullptr: the core's (TCore::Shutdown with status 0).
using TServQuit = void (*)();
void IE_SetServQuit(TServQuit quit);

// Registers engine_Serv and the interface's own services; the interface's
// script registration calls it.
void IE_RegisterEngineServ();
