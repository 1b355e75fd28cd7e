/*
 * Gives Lua scripts their access to the player's ship and targets, the game camera, object speeds
 * and the attack score. Objects mostly arrive as handle texts, which are resolved to live scene
 * objects before use, while script-side data is read by evaluating Lua expressions built here. The
 * functions that change the player or the camera do so inside GuardedScriptWork.
 * ge_RegisterShellScriptFunctions makes them all callable.
 */
#include "game/ge_ShellScript.h"

#include <cmath>
#include <stdexcept>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "game/ge_WorldScript.h"
#include "physics/PE_AIUnit.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// The live scene object behind a handle text, else reported like text that
// is no handle: scripts hand over handles they read earlier.
TBaseGameSceneObject* sceneObjectOfHandle(const std::string& text, const std::string& context) {
  auto* object = dynamic_cast<TBaseGameSceneObject*>(EngineObjectFromHandleText(text, context));
  if (!object || object->IsDeleted()) {
    ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
    return nullptr;
  }
  return object;
}

// A selection or cursor target by handle: "0" is none.
TBaseGameObject* targetOfHandle(const std::string& text, const std::string& context, bool& ok) {
  // A nil result has two meanings, and ok tells them apart: true for the handle "0", a wanted
  // "none", and false for a handle that leads to no live object.
  ok = true;
  if (text == "0") return nullptr;
  TBaseGameSceneObject* object = sceneObjectOfHandle(text, context);
  ok = object != nullptr;
  return object;
}

// The expression is evaluated as Lua, so callers must pass names through LuaQuote before they
// build it.
int32_t luaInt(const std::string& expression, const std::string& context) {
  return zks2i(script_GetString(expression), context);
}

}  // namespace

int engine_UpdatePlayerShip(lua_State*) {
  return GuardedScriptWork("engine_UpdatePlayerShip fault", [] {
    if (gWorldConsoleLine) gWorldConsoleLine("PlayerShip updated");
    TBaseGameObject* found = gGameObjects ? gGameObjects->GetObj(script_GetString("player.ship")) : nullptr;
    auto* ship = dynamic_cast<TGameObject*>(found);
    // The throw leaves the work before gPlayer is touched, so a missing ship keeps the former one
    // in place.
    if (!ship) throw std::runtime_error("no ship");
    gPlayer->setShip(ship);
    CameraBehindPlayerShip();
    return 0;
  });
}

int engine_UpdateSelectedShip(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  bool ok = true;
  TBaseGameObject* object = targetOfHandle(handle, "engine_UpdateSelectedShip", ok);
  // A bad handle leaves the current target as it is, while "0" goes on and clears it.
  if (!ok) return 0;
  return GuardedScriptWork("engine_UpdateSelectedShip fault", [&] {
    gPlayer->setFlyTarget(object);
    return 0;
  });
}

int engine_SetCursorObj(lua_State* state) {
  // This function takes a number, which is cut to a whole and turned into text so that it passes
  // through the same lookup; 0 becomes "0", which means none.
  const std::string handle = IntToText(SaturatedTrunc(ScriptArgCheckedNumber(state, 1, "engine_SetCursorObj")));
  bool ok = true;
  TBaseGameObject* object = targetOfHandle(handle, "engine_SetCursorObj", ok);
  if (!ok) return 0;
  return GuardedScriptWork("engine_SetCursorObj fault", [&] {
    gPlayer->setCursorTarget(object);
    return 0;
  });
}

int engine_CameraOnObj(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_CameraOnObj exeption error", [&] {
    // The argument is a name in the script table "obj", not a handle; the handle is read from that
    // entry's "hex".
    const std::string handle = script_GetString("obj[" + LuaQuote(name) + "].hex");
    TBaseRenderUnit* unit = UnitOfHandle(handle, "engine_CameraOnObj");
    if (unit && gGameCamera) gGameCamera->FollowObject(unit);
    return 0;
  });
}

int engine_GetObjSpeed(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  TBaseGameSceneObject* object = sceneObjectOfHandle(handle, "engine_GetObjSpeed");
  // A dead handle returns no value at all, unlike an object without physics, which returns the
  // text "0".
  if (!object) return 0;
  TBaseRenderUnit* unit = object->GetBRU();
  IRenderUnitPhysics* bpu = nullptr;
  auto* physics = unit && unit->GetBPU(bpu) ? dynamic_cast<BaseAIUnitClass*>(bpu) : nullptr;
  // Scenery, triggers and units still being made have no speed to tell.
  if (!physics) return ScriptPushText(state, "0");
  return ScriptPushText(state, IntToText(std::lround(physics->GetSpeed())));
}

// A score above 0 needs a negative "unwilling" and a target that is seen. Loyalty 60 gives -50,
// and reputation 20 makes it -30. With sensibility 80, invisibility 10 and range 5000, seen is 80
// - 10 - 10 = 60, so the score is 60 + 30 - 5 = 85. Loyalty 30 would start from -120 instead.
int engine_AttackActuality(lua_State* state) {
  const std::string attacker = LuaQuote(ScriptArgText(state, 1));
  const std::string target = LuaQuote(ScriptArgText(state, 2));
  const std::string rangeText = ScriptArgText(state, 3);
  const std::string context = "engine_AttackActuality";
  double score = 0.0;
  const int32_t loyalty = luaInt("getAlParam(" + attacker + ",\"loyalty\")", context);
  const int64_t unwilling = static_cast<int64_t>(loyalty < 50 ? loyalty - 150 : -50) +
                            luaInt("getShipFractRep(" + attacker + ",getShipFraction(" + target + "))", context);
  if (unwilling < 0) {
    const std::string alternative = script_GetString("getAlParam(" + attacker + ",\"altObj\")");
    // Only the sensibility is taken from "altObj" when there is one; loyalty and reputation remain
    // the attacker's.
    const std::string watcher = alternative.empty() ? attacker : LuaQuote(alternative);
    const int32_t sensibility = luaInt("getRoundShipParamVar(" + watcher + ",\"sensibility\",\"cur\")", context);
    const float range = zks2f(rangeText, "2354");
    // The brackets around the distance matter: a negative number right after the minus would form
    // "--", which starts a comment in Lua.
    const std::string seenExpression = IntToText(sensibility) + "-getRoundShipParamVar(" + target +
                                       ",\"invisibility\",\"cur\")-(" + FloatToTextDot(range / 500.0) + ")";
    // "seen" may be fractional: it is cut toward zero, as the score counts whole points.
    const int32_t seen = SaturatedTrunc(zks2f(script_GetString(seenExpression), context));
    if (seen > 0) score = static_cast<double>(std::min(seen, 100) - unwilling) - zks2f(rangeText, "4563") / 1000.0;
  }
  return ScriptPushNumber(state, score);
}

void ge_RegisterShellScriptFunctions() {
  RegisterScriptFunction<engine_UpdatePlayerShip>("engine_UpdatePlayerShip");
  RegisterScriptFunction<engine_UpdateSelectedShip>("engine_UpdateSelectedShip");
  RegisterScriptFunction<engine_SetCursorObj>("engine_SetCursorObj");
  RegisterScriptFunction<engine_CameraOnObj>("engine_CameraOnObj");
  RegisterScriptFunction<engine_GetObjSpeed>("engine_GetObjSpeed");
  RegisterScriptFunction<engine_AttackActuality>("engine_AttackActuality");
}
