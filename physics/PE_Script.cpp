/*
 * Lets scripts command ships, measure distances, test a gun's aim and change flight parameters,
 * and carries engine and versatility changes from the game objects into the physics. An id is
 * looked up under "obj", its "ph" link is followed, and the target is cast to a BaseAIUnitClass;
 * handle texts lead to render units instead. Services of other modules come through gPhysicsLinks
 * and are tested before each call, since they may not be installed. PE_RegisterScriptFunctions
 * makes the script functions reachable and PE_InstallStatistics the parameter changes, so both
 * have to run first.
 */
#include "physics/PE_Script.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "core/TypeCast.h"
#include "core/ge_global.h"
#include "core/ge_param.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_NPC.h"
#include "physics/PE_Obstacles.h"
#include "physics/PE_PlayerPhysics.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

PhysicsLinks gPhysicsLinks;

namespace {

void logMissingLink(const char* name) {
  // Remembers the names already logged for the rest of the run, so a hook missing on a path called
  // over and over gives one log line instead of a flood.
  static std::vector<std::string> told;
  for (const std::string& entry : told)
    if (entry == name) return;
  told.push_back(name);
  WriteLog(std::string("gPhysicsLinks.") + name + ": not installed, step skipped");
}

void consoleLine(const std::string& line) {
  if (gPhysicsLinks.consoleLine)
    gPhysicsLinks.consoleLine(line);
  else
    logMissingLink("consoleLine");
}

// The target of a link node, free or named. Cast by type: the physics step
// asks this of every object of "obj" every step.
TEngineObject* linkTarget(TBaseGameObject* node) {
  if (auto* free = CastByType<TGameObjectFreeLink>(node)) return free->Target();
  if (auto* named = CastByType<TGameObjectLinkParam>(node)) return named->getValue();
  // A node of another type counts as having no target.
  return nullptr;
}

// An empty id or a missing "obj" list gives null, which the script functions then report as an
// object without physics.
TBaseGameObject* objectOfId(const std::string& id) {
  TBaseGameObject* list = FindObjByPath("obj");
  return list && !id.empty() ? list->FindChild(id) : nullptr;
}

// A render unit behind a handle's text: a live registry id of a render unit;
// anything else is reported as malformed handle text.
TBaseRenderUnit* unitOfHandle(const std::string& text, const std::string& context) {
  TEngineObject* object = EngineObjectFromHandleText(text, context);
  // A lookup that found nothing and an object of another class both end up null here, so they
  // share the one report below.
  auto* unit = dynamic_cast<TBaseRenderUnit*>(object);
  if (!unit) ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
  return unit;
}

D3DXVECTOR3 worldPosition(TBaseRenderUnit* unit) {
  D3DXVECTOR3 p;
  unit->GetPosition(p);
  return p;
}

// Position and radius for ranges: the physical unit's, else the unit's own
// world position with the main sphere's radius (0 without one).
void rangeOf(TBaseRenderUnit* unit, D3DXVECTOR3& position, float& radius) {
  TPhSphere sphere;
  const bool hasSphere = PhMainSphere(unit, sphere);
  radius = hasSphere ? sphere.radius : 0.0f;
  IRenderUnitPhysics* bpu = nullptr;
  // The physical interface handed out by the unit is not itself an IPhObjInfo, so the cast asks
  // the object behind it. If it has none, the unit's own world position is used.
  auto* physics = unit->GetBPU(bpu) ? dynamic_cast<IPhObjInfo*>(bpu) : nullptr;
  if (physics)
    physics->GetPosition(position);
  else
    position = worldPosition(unit);
}

// An empty name means the unit itself. On false the output is not written, so callers must not
// read it.
bool helperPosition(TBaseRenderUnit* unit, const std::string& name, D3DXVECTOR3& out) {
  if (name.empty()) {
    out = worldPosition(unit);
    return true;
  }
  TBaseRenderUnit* helper = nullptr;
  if (!unit->GetHelper(name, helper) || !helper) return false;
  out = worldPosition(helper);
  return true;
}

// --- engine_PhCommand

// How far ahead the point lies that a drifting wreck steers for: it never arrives.
constexpr float kDriftReach = 100000.0f;

// Arguments are read by fixed position: a[1] is the id, a[2] the command, and the operands start
// at a[4]. The vector must reach at least a[7]; both callers pad it with empty strings, so an
// omitted operand reads as empty. An unknown command does nothing and is not reported.
void phCommand(const std::vector<std::string>& a) {
  const std::string& id = a[1];
  if (id.empty()) {
    ReportError("engine_PhCommand: id=\"\"", "mhl");
    return;
  }
  BaseAIUnitClass* physics = PhysicsOfObjectId(id);
  if (!physics) {
    ReportError("PhCommand: bpu=nil, id=" + id, "mhl");
    return;
  }
  TNPCPhysicComponent* npc = nullptr;
  // Needed before the command is even looked at, so a unit without an NPC controller refuses
  // everything, the player's steering below included.
  if (!physics->GetNPCControllerInterface(npc)) {
    ReportError("engine_PhCommand: bpu.GetNPCControllerInterface( ZkAIU) = nil, id=" + id, "mhl");
    return;
  }
  const std::string& command = a[2];
  const std::string context = "engine_PhCommand " + command + ", id=" + id;
  auto number = [&context](const std::string& text) { return zks2f(text, context); };
  if (command == "goToPoint") {
    const float x = number(a[4]), y = number(a[5]), z = number(a[6]);
    TBaseRenderUnit* unit = physics->GetOwnerBRU();
    TBaseGameObject* selfControl = FindObjByPath("player.selfShipControl");
    // While the player flies the ship by hand, the first two numbers are steering intensities, not
    // coordinates, and z is ignored: 0.5, -0.2, 0 becomes SetSteering(0.5, -0.2). The return holds
    // even without a flight model, so the ship is never sent to such a "point".
    if (unit && unit->GetName() == "playership1" && selfControl && selfControl->singleValue() == 1.0f) {
      if (TPlayerCollisionPhysicComponent* flight = physics->PlayerPhysics()) flight->SetSteering(x, y);
      return;
    }
    npc->StepToPoint(D3DXVECTOR3(x, y, z), nullptr);
  } else if (command == "maneur") {
    if (a[4] != "follow") return;
    const float distance = a[6].empty() ? 300.0f : number(a[6]);
    npc->FollowToObject(a[5], distance, false, 0);
  } else if (command == "followToObj") {
    if (a[5].empty()) {
      ReportError("phCommand: \"followToObj\" sa[1]=\"\"", "mhl");
      return;
    }
    TPhSphere sphere;
    physics->GetBoundingSphere(sphere);
    // The distance is widened by the follower's own bounding radius: 50 asked for with a radius of
    // 20 gives 70.
    npc->FollowToObject(a[4], number(a[5]) + sphere.radius, a[7] == "1", FOLLOW_KIND_FORMATION);
  } else if (command == "stop") {
    // Also sets a speed: with an operand the ship goes on at that velocity, and only an empty one
    // means 0.
    npc->SetVelocity(a[4].empty() ? 0.0f : number(a[4]));
  } else if (command == "goToHelperHex") {
    TBaseRenderUnit* helper = unitOfHandle(a[4], "puhelper - goToHelperHex for " + id);
    // The helper's position is read once, now. If the helper moves later, the point does not move
    // with it.
    if (helper) npc->StepToPoint(worldPosition(helper), nullptr);
  } else if (command == "teleport") {
    TBaseRenderUnit* helper = unitOfHandle(a[4], "puhelper - teleport" + id);
    if (!helper) return;
    D3DXMATRIX m;
    // The whole matrix is passed on, so the ship takes the helper's orientation along with its
    // place.
    helper->GetWorldMatrix(m);
    npc->Teleport(m);
  } else if (command == "approachToObj") {
    npc->ApproachToObject(a[4]);
  } else if (command == "startFluctuation") {
    // A wreck drifts on along its heading: the wandering tilts the course to
    // a point far ahead, with the empty AI model's period and angles.
    D3DVECTOR position{}, forward{};
    physics->GetPosition(position);
    physics->GetAxes(&forward, nullptr, nullptr);
    // From (100, 0, 0) heading along (1, 0, 0), the point is (100100, 0, 0).
    npc->StepToPoint(D3DXVECTOR3(position) + D3DXVECTOR3(forward) * kDriftReach, nullptr);
    npc->EnableFluctuationMove(200.0f, 40.0f, 30.0f, 1.2f);
  }
}

int engine_PhCommand(lua_State* state) {
  // Script arguments count from 1, so a[0] stays empty. The extra slots let phCommand read a[7]
  // even when the script passed only two arguments.
  std::vector<std::string> a(11 + ScriptArgCount(state));
  for (int i = 1; i <= ScriptArgCount(state); ++i) a[i] = ScriptArgText(state, i);
  phCommand(a);
  return 0;
}

// --- ranges

int engine_PhRange(lua_State* state) {
  if (ScriptArgCount(state) < 2) {
    consoleLine("Achtung!!! Мало параметров для engine_PhRange()");
    return ScriptPushNumber(state, -1);
  }
  const std::string first = ScriptArgText(state, 1), second = ScriptArgText(state, 2);
  if (first.empty() || second.empty()) {
    ReportError(
        "function engine_PhRange(L: lua_State): Integer; cdecl; id1=\"" + first + "\" or id2=\"" + second + "\"",
        "mhl");
    return ScriptPushNumber(state, -1);
  }
  TBaseRenderUnit* a = unitOfHandle(first, "");
  TBaseRenderUnit* b = unitOfHandle(second, "");
  if (!a || !b) return ScriptPushNumber(state, -1);
  // Only the first unit is refused as a turret or cannon; the second may be one.
  if (a->_Is(BRU_TURRET)) {
    ReportError("bru._Is(BRU_TURRET)", "mhl");
    return ScriptPushNumber(state, -1);
  }
  if (a->_Is(BRU_CANNON)) {
    ReportError("bru._Is(BRU_CANNON)", "mhl");
    return ScriptPushNumber(state, -1);
  }
  D3DXVECTOR3 pa, pb;
  float ra = 0.0f, rb = 0.0f;
  rangeOf(a, pa, ra);
  rangeOf(b, pb, rb);
  // The gap between the two spheres, not between centres: centres 100 apart with radii 30 and 20
  // give 50. Overlapping spheres give a negative number, such as -10 at 40 apart.
  return ScriptPushNumber(state, Vec3Length(pb - pa) - (ra + rb));
}

int engine_PhDotRangeHex(lua_State* state) {
  if (ScriptArgCount(state) != 2) {
    ReportError("engine_PhDotRangeHex: n <> 2", "mhl");
    // Zero is the number of results here, so the script gets no value at all, unlike the -1 of
    // engine_PhRange.
    return 0;
  }
  TBaseRenderUnit* a = unitOfHandle(ScriptArgText(state, 1), "engine_PhDotRangeHex: zks2i 1");
  TBaseRenderUnit* b = unitOfHandle(ScriptArgText(state, 2), "engine_PhDotRangeHex: zks2i 2");
  if (!a || !b) return 0;
  // Centre to centre, with no radii taken off, and rounded to a whole number: 100.4 gives 100 and
  // 100.5 gives 101.
  return ScriptPushNumber(state, std::round(Vec3Length(worldPosition(b) - worldPosition(a))));
}

int engine_PhDotRange(lua_State* state) {
  const std::string pointName = ScriptArgText(state, 1), id = ScriptArgText(state, 2);
  BaseAIUnitClass* physics = PhysicsOfObjectId(id);
  if (!physics || !physics->GetOwnerBRU()) {
    ReportError("engine_PhDotRange: ZkAIU=nil, obj= " + id, "mhl");
    return 0;
  }
  D3DVECTOR point;
  if (!gPhysicsLinks.planetHelper) {
    logMissingLink("planetHelper");
    return ScriptPushNumber(state, -1);
  }
  // The hook fills the point only when it finds the helper, so the point must not be used before
  // this test.
  if (!gPhysicsLinks.planetHelper(pointName, point)) return ScriptPushNumber(state, -1);
  return ScriptPushNumber(state, Vec3Length(worldPosition(physics->GetOwnerBRU()) - D3DXVECTOR3(point)));
}

// --- parameters and aiming

int engine_PhSetObjParam(lua_State* state) {
  if (ScriptArgCount(state) < 3) {
    consoleLine("Achtung!!! Мало параметров для engine_PhSetObjParam()");
    return 0;
  }
  const std::string id = ScriptArgText(state, 1);
  if (id.empty()) {
    ReportError("engine_PhSetObjParam: id=\"\"", "mhl");
    return 0;
  }
  BaseAIUnitClass* physics = PhysicsOfObjectId(id);
  if (!physics) {
    ReportError("engine_PhSetObjParam: ZkAIU=nil, id=" + id, "mhl");
    return 0;
  }
  // Checked before anything is changed, so a value of the wrong type leaves the parameters as they
  // were.
  if (!ScriptArgIsTextOrNumber(state, 3)) {
    ReportError("engine_PhSetObjParam: p2=', id=" + id, "mhl");
    return 0;
  }
  const std::string name = ScriptArgText(state, 2);
  const float value = static_cast<float>(ScriptArgCheckedNumber(state, 3, "engine_PhSetObjParam"));
  // Edits a copy that is written back whole at the end. An unknown name therefore writes the same
  // values back and changes nothing.
  TShipPhysicParams p = physics->Params();
  auto is = [&name](const char* full, const char* alias) {
    return SameTextIgnoreCase(name, full) || (alias && SameTextIgnoreCase(name, alias));
  };
  if (is("ph_MaxVelocity", "p1")) {
    // Both limits are set, so a lower current limit does not survive this call.
    p.CurMaxVelocity = p.MaxVelocity = value;
    ClampPhysicDivisor(p.MaxVelocity, "MaxVelocity");
    ClampPhysicDivisor(p.CurMaxVelocity, "CurMaxVelocity");
  } else if (is("ph_AccelerateTime", "p2")) {
    p.AccelerateTime = value;
    // The speed changes by MaxVelocity / AccelerateTime per second, so this value is a divisor and
    // has to pass the clamp.
    ClampPhysicDivisor(p.AccelerateTime, "AccelerateTime");
  } else if (is("ph_MaxPitchAngle", nullptr)) {
    p.MaxPitchAngle = value / 57.3f;
  } else if (is("ph_StartMoveAngle", nullptr)) {
    // Scripts give degrees, but the cosine is what is stored: 60 becomes about 0.5. A wider angle
    // means a smaller stored number, so comparisons run the other way round.
    p.StartMoveCos = std::cos(value / 57.3f);
  } else if (is("ph_RotateForceMultiply", "p3")) {
    p.RotateForceMultiply = value;
  } else if (is("ph_RotateFading", "p4")) {
    p.RotateFading = value;
  } else if (is("ph_MaxRotateVelocity", "p5")) {
    p.MaxRotateVelocity = value / 57.3f;
    // TRollComponent::Bank divides the turn rate by this value.
    ClampPhysicDivisor(p.MaxRotateVelocity, "MaxRotateVelocity");
  } else if (is("ph_RollForceMultiply", "p6")) {
    p.RollForceMultiply = value;
  } else if (is("ph_RollFading", "p7")) {
    // Bank reads this only in NPC mode; otherwise it damps with a fixed 5.
    p.RollFading = value;
  } else if (is("ph_MaxRollAngle", "p8")) {
    // Degrees to radians: 45 becomes about 0.785. Outside NPC mode Bank uses a third of it, here
    // about 15 degrees.
    p.MaxRollAngle = value / 57.3f;
  }
  physics->Params() = p;
  return 0;
}

int engine_PhGunGetting(lua_State* state) {
  if (ScriptArgCount(state) < 6) {
    consoleLine("Achtung!!! Мало параметров для engine_PhGunGetting()");
    return ScriptPushNumber(state, -1);
  }
  TBaseRenderUnit* gun = unitOfHandle(ScriptArgText(state, 1), "engine_PhGunGetting: gun");
  TBaseRenderUnit* target = unitOfHandle(ScriptArgText(state, 5), "engine_PhGunGetting: target");
  if (!gun || !target) return ScriptPushNumber(state, 0);
  D3DXVECTOR3 a, b, t;
  if (!helperPosition(gun, ScriptArgText(state, 2), a) || !helperPosition(gun, ScriptArgText(state, 3), b) ||
      !helperPosition(target, ScriptArgText(state, 6), t))
    return ScriptPushNumber(state, 0);
  const D3DXVECTOR3 aim = b - a, toTarget = t - a;
  // A zero vector has no direction to compare. This happens, for example, when both gun helper
  // names are empty and the two points coincide.
  if (Vec3Length(aim) == 0.0f || Vec3Length(toTarget) == 0.0f) return ScriptPushNumber(state, 0);
  const float angle = static_cast<float>(ScriptArgCheckedNumber(state, 4, "engine_PhGunGetting"));
  // Cosine falls as the angle grows, so the target is inside the cone when its cosine is the
  // larger. With a limit of 10 degrees (0.985), a target 5 degrees off (0.996) gives 1 and one 20
  // degrees off (0.940) gives 0. The limit is measured from the axis, so the full cone is twice as
  // wide.
  return ScriptPushNumber(state, std::cos(angle / 57.3f) < Vec3CosAngle(aim, toTarget) ? 1 : 0);
}

int engine_GetStringPhParams(lua_State* state) {
  return GuardedScriptWork("engine_GetStringPhParams: fault", [state]() -> int {
    std::string joined;
    for (int i = 1; i <= ScriptArgCount(state); ++i) joined += ScriptArgText(state, i);
    // A hook that is not installed counts as no planet system loaded, and the test order keeps it
    // from being called.
    if (!gPhysicsLinks.planetSystemLoaded || !gPhysicsLinks.planetSystemLoaded()) {
      ReportError("engine_GetStringPhParams: Env.GetPlanetSystem(psys)=false", "mhl");
      return 0;
    }
    const std::string handle = ScriptArgText(state, 1);
    if (handle.empty()) {
      ReportError("engine_GetStringPhParams: str[0]='", "mhl");
      return 0;
    }
    TBaseRenderUnit* unit = unitOfHandle(handle, "engine_GetStringPhParams");
    if (!unit || !gEngine || !gEngine->FindShipBRU(unit)) {
      ReportError("engine_GetStringPhParams: not TEngine.FindShipBRU(bru)", "mhl");
      return 0;
    }
    IRenderUnitPhysics* bpu = nullptr;
    if (!unit->GetBPU(bpu)) {
      ReportError("engine_GetStringPhParams: not bru.GetBPU(bru)", "mhl");
      return 0;
    }
    // The physical state has no text form.
    return ScriptPushText(state, "");
  });
}

// --- statistics

TBaseGameObject* playerShip() {
  if (!gPhysicsLinks.playerShip) {
    static bool told = false;
    if (!told) WriteLog("gPhysicsLinks.playerShip: not installed, no player's ship");
    told = true;
    return nullptr;
  }
  return gPhysicsLinks.playerShip();
}

TBaseGameObject* meshEntryOf(TBaseGameObject* ship) {
  return dynamic_cast<TBaseGameObject*>(linkTarget(ship->FindChild("mesh")));
}

// Null when the ship has no mesh entry or the entry no such child. Callers pass that null on as it
// is.
TBaseGameObject* minmaxOf(TBaseGameObject* ship) {
  TBaseGameObject* mesh = meshEntryOf(ship);
  return mesh ? mesh->FindChild("minmax_ph_param") : nullptr;
}

void engineChanged(TGameObjectParamP_engine* param) {
  // The parameter sits two levels below its ship, so moving it in the tree breaks this lookup.
  TBaseGameObject* ship = param->Parent() ? param->Parent()->Parent() : nullptr;
  if (!ship) return;
  BaseAIUnitClass* physics = PhysicsOfGameObject(ship);
  const float cur = param->Cur()->Value();
  // The ship is known to be non-null here, so a null from playerShip can never match, and every
  // ship then takes the path for other ships.
  if (ship == playerShip()) {
    if (!physics) return;
    const float percent = param->Max()->Value();
    // The limits go in before the speed percentage, so the percentage is set on a unit that
    // already has them.
    physics->ApplyMinMaxVelocity(minmaxOf(ship), percent, percent);
    physics->SetSpeedPercent(cur);
    return;
  }
  // The ship's own "physic_params", else its mesh entry's.
  TBaseGameObject* params = ship->FindChild("physic_params");
  // The mesh entry is asked only when the ship has no "physic_params" at all. An own node that
  // lacks ph_MaxVelocity is not completed from the mesh, and the speed stays unchanged.
  if (!params)
    if (TBaseGameObject* mesh = meshEntryOf(ship)) params = mesh->FindChild("physic_params");
  TBaseGameObject* maxVelocity = params ? params->FindChild("ph_MaxVelocity") : nullptr;
  if (!maxVelocity) return;
  const float v = zks2f(maxVelocity->stringValue(), "");
  // The current value is a percentage: 50 with a maximum of 200 sets 100. The maximum comes from
  // the game object's text, not from Params(), so a change by engine_PhSetObjParam does not count
  // here.
  if (physics) physics->SetSpeed(cur * 0.01f * v);
}

void versatilityChanged(TGameObjectParamP_versatility* param) {
  TBaseGameObject* ship = param->Parent() ? param->Parent()->Parent() : nullptr;
  // Other ships' versatility is ignored; only the player's rotation limits follow it.
  if (!ship || ship != playerShip()) return;
  if (BaseAIUnitClass* physics = PhysicsOfGameObject(ship))
    physics->ApplyMinMaxRotation(minmaxOf(ship), param->Cur()->Value());
}

}  // namespace

// Runs the command without passing the arguments through Lua. False means nothing was done and the
// caller has to go through the script function instead.
bool PhCommandDirect(const std::vector<std::string>& arguments) {
  lua_State* state = gLuaMachine ? gLuaMachine->State() : nullptr;
  if (!state) return false;
  // Tests and scripts put their own function in its place; that one gets the text.
  if (!ScriptGlobalIsHandler(state, "engine_PhCommand", &ProtectedHandler<engine_PhCommand>)) return false;
  std::vector<std::string> a(11 + arguments.size());
  // Copied from index 1 on, to match the layout engine_PhCommand builds: arguments[0] is the id
  // and arguments[1] the command.
  std::copy(arguments.begin(), arguments.end(), a.begin() + 1);
  phCommand(a);
  return true;
}

BaseAIUnitClass* PhysicsOfGameObject(TBaseGameObject* object) {
  return object ? PhysicsOfLink(object->FindChild("ph")) : nullptr;
}

BaseAIUnitClass* PhysicsOfLink(TBaseGameObject* link) {
  return PhysicsOfTarget(linkTarget(link));
}

// The last step of each lookup, by object, link or id. A target of another type gives null, so
// results must be tested.
BaseAIUnitClass* PhysicsOfTarget(TEngineObject* target) {
  return CastByType<BaseAIUnitClass>(target);
}

BaseAIUnitClass* PhysicsOfObjectId(const std::string& id) {
  return PhysicsOfGameObject(objectOfId(id));
}

void PE_RegisterScriptFunctions() {
  // PhCommandDirect looks for the handler under this same global name, so the two must change
  // together.
  RegisterScriptFunction<engine_PhCommand>("engine_PhCommand");
  RegisterScriptFunction<engine_PhRange>("engine_PhRange");
  RegisterScriptFunction<engine_PhDotRange>("engine_PhDotRange");
  RegisterScriptFunction<engine_PhGunGetting>("engine_PhGunGetting");
  RegisterScriptFunction<engine_PhSetObjParam>("engine_PhSetObjParam");
  RegisterScriptFunction<engine_GetStringPhParams>("engine_GetStringPhParams");
  RegisterScriptFunction<engine_PhDotRangeHex>("engine_PhDotRangeHex");
}

// Until this runs, changes to the engine or versatility parameters do not reach the functions
// above.
void PE_InstallStatistics() {
  gTrackedParamLinks.engineChanged = engineChanged;
  gTrackedParamLinks.versatilityChanged = versatilityChanged;
}
