/*
 * Lets Lua scripts drive the game camera. Most functions follow one path: check the argument
 * count, convert the texts to numbers, fetch the game camera and forward the call. A wrong count
 * is reported and a missing camera is logged, and the command then has no effect on the camera.
 * Each function returns how many results it pushed for the script, which is zero except for
 * engine_CameraGetPos. Scripts can call them by name once CE_RegisterScriptFunctions has run.
 */
#include "camera/CE_Script.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"

std::function<void(const std::string& line)> gCameraConsoleLine;

namespace {

std::vector<std::string> argumentsOf(lua_State* state) {
  std::vector<std::string> texts;
  // Script arguments count from 1 and the vector from 0, so argument 1 ends up at index 0.
  for (int i = 1; i <= ScriptArgCount(state); ++i) texts.push_back(ScriptArgText(state, i));
  return texts;
}

// False (with the report) when the count is not the one wanted.
bool countIs(lua_State* state, int wanted, const char* report) {
  if (ScriptArgCount(state) == wanted) return true;
  ReportError(report, "mhl");
  return false;
}

// The game camera's camera; nil (with a log line) before start-up made it.
TGameCamera* gameCamera(const char* who) {
  // Both the object and its camera are tested, because the object is created first and its methods
  // use the camera without a check. Callers must test the result for nil.
  if (gGameCamera && gGameCamera->Camera()) return gGameCamera;
  WriteLog(std::string(who) + ": no game camera, step skipped");
  return nullptr;
}

// A number with "."; the strict conversion's report names the function.
float numberOf(const std::string& text, const char* who) {
  return zks2f(text, who);
}

float numberOrZero(const std::string& text, const char* who) {
  // An empty text means zero here and skips the conversion; numberOf passes it to the conversion
  // like any other text.
  return text.empty() ? 0.0f : numberOf(text, who);
}

void consoleLine(const std::string& line) {
  // Calling an empty std::function throws, so the hook is tested before use.
  if (gCameraConsoleLine) {
    gCameraConsoleLine(line);
    return;
  }
  static bool told = false;
  if (!told) WriteLog("gCameraConsoleLine: not installed, step skipped");
  told = true;
}

int engine_SetCameraParams(lua_State* state) {
  std::string line = "Camera command: ";
  // Any number of arguments is accepted, and each is followed by a comma, the last one too: "a"
  // and "b" give "Camera command: a, b, ". The line is written before the camera is looked up, so
  // it appears even when there is none.
  for (const std::string& text : argumentsOf(state)) line += text + ", ";
  if (gLogProvider) gLogProvider->GetLog()->Add(line);
  consoleLine(line);
  if (TGameCamera* camera = gameCamera("engine_SetCameraParams")) camera->SetCameraParams();
  return 0;
}

int engine_SetCameraCommand(lua_State* state) {
  // The twelve arguments are only counted; their values are not passed on.
  if (!countIs(state, 12, "engine_SetCameraCommand: NumElements<>12")) return 0;
  if (TGameCamera* camera = gameCamera("engine_SetCameraCommand")) camera->SetCameraCommand();
  return 0;
}

int engine_SetCameraLUAOperateMode(lua_State* state) {
  if (!countIs(state, 1, "engine_SetCameraLUAOperateMode: NumElements<>1")) return 0;
  // An empty argument ends the call quietly, before the camera is looked up.
  if (ScriptArgText(state, 1).empty()) return 0;
  if (TGameCamera* camera = gameCamera("engine_SetCameraLUAOperateMode")) camera->SetCameraLUAOperateMode();
  return 0;
}

int engine_SetCameraAlign(lua_State* state) {
  if (!countIs(state, 4, "engine_SetCameraAlign: NumElements<>4")) return 0;
  // The texts go on unconverted, so that SetCameraAlign can tell an empty one from zero.
  if (TGameCamera* camera = gameCamera("engine_SetCameraAlign")) camera->SetCameraAlign(argumentsOf(state));
  return 0;
}

int engine_SetCameraZoom(lua_State* state) {
  if (!countIs(state, 1, "engine_SetCameraZOOM: NumElements<>1")) return 0;
  // The number is converted before the camera is fetched, so a bad text is reported even when no
  // camera exists.
  const float factor = numberOrZero(ScriptArgText(state, 1), "engine_SetCameraZoom");
  if (TGameCamera* camera = gameCamera("engine_SetCameraZoom")) camera->SetOpticalZoom(factor);
  return 0;
}

int engine_CameraSetFreeLookMode(lua_State* state) {
  if (!countIs(state, 0, "engine_CameraSetFreeLookMode: NumElements<>0")) return 0;
  if (TGameCamera* camera = gameCamera("engine_CameraSetFreeLookMode")) camera->SetFreeLookMode();
  return 0;
}

int engine_CameraResetFreeLookMode(lua_State* state) {
  if (!countIs(state, 0, "engine_CameraResetFreeLookMode: NumElements<>0")) return 0;
  if (TGameCamera* camera = gameCamera("engine_CameraResetFreeLookMode")) camera->ResetFreeLookMode();
  return 0;
}

int engine_CameraSetFreeLookModeVelocity(lua_State* state) {
  const char* who = "engine_CameraSetFreeLookModeVelocity";
  if (!countIs(state, 3, "engine_CameraSetFreeLookModeVelocity: NumElements<>3")) return 0;
  const D3DXVECTOR3 velocity(numberOrZero(ScriptArgText(state, 1), who), numberOrZero(ScriptArgText(state, 2), who),
                             numberOrZero(ScriptArgText(state, 3), who));
  if (TGameCamera* camera = gameCamera(who)) camera->SetFreeLookModeVelocity(velocity);
  return 0;
}

int engine_CameraSetFreeLookModeRotVelocity(lua_State* state) {
  const char* who = "engine_CameraSetFreeLookModeRotVelocity";
  if (!countIs(state, 1, "engine_CameraSetFreeLookModeRotVelocity: NumElements<>1")) return 0;
  const float degrees = numberOrZero(ScriptArgText(state, 1), who);
  // Scripts give degrees per second and the camera takes radians: 90 becomes about 1.571.
  if (TGameCamera* camera = gameCamera(who)) camera->SetFreeLookModeRotVelocity(DegToRad(degrees));
  return 0;
}

// Also engine_CameraSetOri: both set the position.
int engine_CameraSetPos(lua_State* state) {
  const char* who = "engine_CameraSetPos";
  if (!countIs(state, 3, "engine_CameraSetPos: NumElements<>3")) return 0;
  // Uses numberOf, so an empty coordinate is not quietly taken as zero, unlike in the velocity
  // function.
  const D3DXVECTOR3 position(numberOf(ScriptArgText(state, 1), who), numberOf(ScriptArgText(state, 2), who),
                             numberOf(ScriptArgText(state, 3), who));
  if (TGameCamera* camera = gameCamera(who)) camera->SetPosition(position);
  return 0;
}

// Also engine_CameraGetOri: both return the position, in whole units.
int engine_CameraGetPos(lua_State* state) {
  return GuardedScriptWork("engine_CameraGetPos error: AV", [&] {
    TGameCamera* camera = gameCamera("engine_CameraGetPos");
    // Stays at the origin when there is no camera, so the script still receives three numbers.
    D3DXVECTOR3 position(0, 0, 0);
    if (camera) camera->GetPosition(position);
    int32_t whole[3] = {};
    const float coordinates[3] = {position.x, position.y, position.z};
    // All three coordinates are converted before the first push, so a failure throws with no
    // partial result on the script's stack. In the default rounding mode halves go to the even
    // number: 2.5 gives 2, 3.5 gives 4, and -1.7 gives -2.
    for (int i = 0; i < 3; ++i)
      if (!TryFloatToInt32(std::nearbyint(coordinates[i]), whole[i]))
        throw std::range_error("engine_CameraGetPos: no whole number");
    for (int32_t coordinate : whole) ScriptPushText(state, IntToText(coordinate));
    return 3;
  });
}

int engine_CameraSetFOV(lua_State* state) {
  if (!countIs(state, 1, "engine_CameraSetFOV: NumElements<>1")) return 0;
  const std::string text = ScriptArgText(state, 1);
  // An empty text is refused here rather than read as zero, and the current field of view stays.
  if (text.empty()) {
    ReportError("engine_CameraSetFOV: _fov = 0", "mhl");
    return 0;
  }
  const float degrees = numberOf(text, "engine_CameraSetFOV");
  // Only the camera call runs inside the guard; the text has already been converted outside it.
  return GuardedScriptWork("engine_CameraSetFOV: AV", [&] {
    if (TGameCamera* camera = gameCamera("engine_CameraSetFOV")) camera->SetFOV(degrees);
    return 0;
  });
}

}  // namespace

void CE_RegisterScriptFunctions() {
  // The quoted name is what scripts call, so changing it breaks them, while the C++ function can
  // be renamed freely.
  RegisterScriptFunction<engine_SetCameraParams>("engine_SetCameraParams");
  RegisterScriptFunction<engine_SetCameraCommand>("engine_SetCameraCommand");
  RegisterScriptFunction<engine_SetCameraLUAOperateMode>("engine_SetCameraLUAOperateMode");
  RegisterScriptFunction<engine_SetCameraAlign>("engine_SetCameraAlign");
  RegisterScriptFunction<engine_SetCameraZoom>("engine_SetCameraZoom");
  RegisterScriptFunction<engine_CameraSetFreeLookMode>("engine_CameraSetFreeLookMode");
  RegisterScriptFunction<engine_CameraResetFreeLookMode>("engine_CameraResetFreeLookMode");
  RegisterScriptFunction<engine_CameraSetFreeLookModeVelocity>("engine_CameraSetFreeLookModeVelocity");
  RegisterScriptFunction<engine_CameraSetFreeLookModeRotVelocity>("engine_CameraSetFreeLookModeRotVelocity");
  RegisterScriptFunction<engine_CameraSetPos>("engine_CameraSetPos");
  RegisterScriptFunction<engine_CameraGetPos>("engine_CameraGetPos");
  RegisterScriptFunction<engine_CameraSetFOV>("engine_CameraSetFOV");
}
