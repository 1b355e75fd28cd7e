// The task classes' parameters, copies and actions.
#include <string>

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_root.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_Scene.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "game/ge_WorldScript.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_NPC.h"
#include "physics/PE_Script.h"

namespace {

// The autopilot of the ship's physical unit; nil (with a log line) when the
// ship has none, as a ship not yet placed in the world.
TNPCPhysicComponent* autopilotOf(TGameObject* ship, const char* who) {
  if (!ship) return nullptr;
  BaseAIUnitClass* physics = PhysicsOfGameObject(ship);
  TNPCPhysicComponent* autopilot = nullptr;
  if (!physics || !physics->GetNPCControllerInterface(autopilot) || !autopilot) {
    WriteLog(std::string(who) + ": " + ship->Name() + " has no autopilot");
    return nullptr;
  }
  return autopilot;
}

// A target without a render unit gives no order and no log line; the autopilot is looked up only
// once there is something to fly to.
void stepTo(TGameObject* ship, TEngineObject* target, const char* who) {
  TBaseRenderUnit* unit = GetBRUOf(target);
  if (!unit) return;
  if (TNPCPhysicComponent* autopilot = autopilotOf(ship, who)) autopilot->StepToObject(unit, nullptr);
}

// The target is stored in "rocketTarget" before the event fires, so its handlers already find it
// there. A ship without that link still fires the event, and one without the event still keeps the
// target.
void startShooting(TGameObject* ship, TEngineObject* target) {
  if (!ship) return;
  if (auto* rocketTarget = dynamic_cast<TGameObjectFreeLink*>(ship->FindChild("rocketTarget")))
    rocketTarget->setValue(target);
  TGameEvent* event = ship->EventNamed("onShipBeginShot");
  if (!event) return;
  event->EventObjLink()->setValue(ship);
  event->SetEventData(target);
  event->Event();
}

}  // namespace

// --- TTaskstepToGameObj ---

void TTaskstepToGameObj::Start() {
  // The wait is started before the action here and in the other Start() methods: if the action
  // then gives up early, the tick still ends the task and the queue moves on.
  TTaskwait::Start();
  if (ObjId()->Target()) stepTo(requireShip("TTaskstepToGameObj"), ObjId()->Target(), "TTaskstepToGameObj");
}

// --- TTaskstepToPoint ---

void TTaskstepToPoint::Start() {
  TTaskwait::Start();
  TNPCPhysicComponent* autopilot = autopilotOf(requireShip("TTaskstepToPoint"), "TTaskstepToPoint");
  if (autopilot) autopilot->StepToPoint(D3DVECTOR{X()->Value(), Y()->Value(), Z()->Value()}, nullptr, nullptr);
}

// --- shooting ---

void TTaskstartShooting::Start() {
  TTaskwait::Start();
  if (ObjId()->Target()) startShooting(requireShip("TTaskstartShooting"), ObjId()->Target());
}

void TTaskendShooting::Start() {
  TTaskwait::Start();
  TGameObject* ship = requireShip("TTaskendShooting");
  if (TGameEvent* event = ship ? ship->EventNamed("onShipEndShot") : nullptr) event->Event();
}

void TTaskstartShotToDefAiObj::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskstartShotToDefAiObj");
  // defCurObjLink has already resolved and checked the ship, so SelfShip() is not null here.
  if (defCurObj && defCurObj->Target()) startShooting(SelfShip(), defCurObj->Target());
}

void TTaskoneShotToDefAiObj::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskoneShotToDefAiObj");
  TGameObjTaskManager* manager = Manager();
  // Checked before any task is taken from a pool, so a missing target takes none.
  if (!defCurObj || !defCurObj->Target() || !manager) return;
  TGameObjTask* end = NewPooledTask("TTaskendShooting", "es_", manager);
  auto* start = dynamic_cast<TTaskstartShooting*>(NewPooledTask("TTaskstartShooting", "ss_", manager));
  if (!end || !start) return;
  end->SelfObj()->setValue(SelfObj()->Target());
  start->SelfObj()->setValue(SelfObj()->Target());
  // The target is fixed now: if "defCurObj" changes before the shot starts, the shot still goes to
  // this one.
  start->ObjId()->setValue(defCurObj->Target());
  // Each goes right after this task: the start runs next, the end after it.
  end->PushFirst();
  // Pushed last to run first: a queue T, X becomes T, es_, X and then T, ss_, es_, X. The start's
  // own 0.3 s wait separates the two events.
  start->PushFirst();
}

// --- the autopilot ---

void TTaskstop::Start() {
  TTaskwait::Start();
  if (TNPCPhysicComponent* autopilot = autopilotOf(requireShip("TTaskstop"), "TTaskstop")) autopilot->Stop();
}

void TTaskoneStepToDefAiObj::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskoneStepToDefAiObj");
  if (defCurObj && defCurObj->Target()) stepTo(SelfShip(), defCurObj->Target(), "TTaskoneStepToDefAiObj");
}

void TTaskoneStepAttackToDefAiObj::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskoneStepAttackToDefAiObj");
  if (defCurObj && defCurObj->Target()) stepTo(SelfShip(), defCurObj->Target(), "TTaskoneStepAttackToDefAiObj");
}

void TTaskoneStepFollowToDefAiObj::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskoneStepFollowToDefAiObj");
  if (!defCurObj || !defCurObj->Target()) return;
  TBaseRenderUnit* unit = GetBRUOf(defCurObj->Target());
  TNPCPhysicComponent* autopilot = unit ? autopilotOf(SelfShip(), "TTaskoneStepFollowToDefAiObj") : nullptr;
  if (autopilot) autopilot->DoFollowToObject(unit, true, 2.0f, 0, nullptr);
}

// --- the AI ---

void TTaskaiEvent::Start() {
  TTaskwait::Start();
  TBaseGameObject* ai = requireAi("TTaskaiEvent");
  if (!ai) return;
  if (auto* event = ChildOfKind<TGameEvent>(ai, EventId()->Value())) event->Event();
}

void TTaskrelinkDefaultAiObject::Start() {
  TTaskwait::Start();
  TGameObjectFreeLink* defCurObj = defCurObjLink("TTaskrelinkDefaultAiObject");
  if (!defCurObj) return;
  // The link is looked up beside "defCurObj", in the AI model. A found link with no target empties
  // "defCurObj", after which the tasks that fly or shoot at it do nothing but wait.
  if (auto* link = ChildOfKind<TGameObjectFreeLink>(defCurObj->Parent(), AiObjString()->Value()))
    defCurObj->setValue(link->Target());
}

void TTasksendMessage::Start() {
  TTaskwait::Start();
  TGameObject* ship = requireShip("TTasksendMessage");
  // Casts to the interface, not to a list as requireAi does, so an "ai" that does not implement it
  // is reported as missing.
  if (auto* model = ship ? ChildOfKind<IGameAiModel>(ship, "ai") : nullptr) model->sendMessage(MessageId()->Value());
}

void TTasksetAiParam::Start() {
  TTaskwait::Start();
  TBaseGameObject* ai = requireAi("TTasksetAiParam");
  if (!ai) return;
  // The cast is to the parameters' base type and the value goes in as text, so the task need not
  // know which kind of parameter it sets.
  if (auto* param = ChildOfKind<TGameObjectBaseParam>(ai, ParamId()->Value())) param->stringUpdate(Value()->Value());
}

// --- sequences ---

void TTaskuseSequence::Start() {
  TTaskwait::Start();
  const std::string& sequenceId = SequenceId()->Value();
  if (!gGameTaskSequences) {
    ReportError("TTaskuseSequence.Start error: no \"sequences\" for " + sequenceId, "mhl");
    return;
  }
  TBaseGameObject* node = gGameTaskSequences->GetObj(sequenceId);
  if (!node) return;
  auto* sequence = dynamic_cast<TGameObjTaskManager*>(node);
  if (!sequence) {
    ReportMissingChild(gGameTaskSequences, sequenceId);
    return;
  }
  TGameObjTaskManager* manager = Manager();
  if (!manager) return;
  // Backwards, each copy right after this task: they run next, in the
  // sequence's own order. Templates made by scripts have no pool of their
  // own: copies come from their class's pool.
  for (TGameObjTask* templ = sequence->Tail(); templ; templ = templ->Prev()) {
    const std::string className = templ->ClassName();
    TGameObjTask* copy = TakePooledTask(className);
    if (!copy) {
      ReportError("seq_" + Name() + "_" + className + "_" + templ->Name() + "_" + sequenceId + "_", "mhl");
      // Copies made before this one, from the end of the sequence, stay queued and still run.
      return;
    }
    // The set-up comes before CopyTo because it resets the parameters and would wipe the copied
    // values. It also makes the manager the parent, which PushFirst needs.
    copy->InitCached("seq_", manager);
    copy->AppendHexToName();
    templ->CopyTo(copy);
    // CopyTo leaves the ship out, and the template's is not used: the copy works for this task's
    // ship.
    copy->SelfObj()->setValue(SelfObj()->Target());
    // With templates A, B and a queue U, X, the first pass gives U, B, X and the second U, A, B,
    // X.
    copy->PushFirst();
  }
}

// --- teleport ---

void TTaskteleportToHelper::Start() {
  TTaskwait::Start();
  TGameObject* ship = requireShip("TTaskteleportToHelper");
  if (!ship || !gPlayer || !gGameScene) return;
  // Each step narrows the search: the player's current subsystem, the location in it, the
  // location's render unit, then the helper inside that. The first one missing ends the action.
  auto* subsystem = ChildOfKind<TGameSubsystem>(gGameScene, gPlayer->Subsystem()->Value());
  if (!subsystem) return;
  auto* location = ChildOfKind<TGameLocation>(subsystem->Locations(), LocationId()->Value());
  if (!location) return;
  TBaseRenderUnit* root = UnitOfHandle(location->Hex()->Value(), "TTaskteleportToHelper: " + location->GetDebugPath());
  if (!root) return;
  TBaseRenderUnit* helper = nullptr;
  if (!root->GetUHelper(HelperId()->Value(), helper) || !helper) {
    // The ship stays where it is.
    WriteErrLog("TTaskteleportToHelper: no helper " + HelperId()->Value() + " in location " + LocationId()->Value() +
                " for " + ship->Name());
    return;
  }
  // The names are quoted as Lua strings, as a bare quote mark in one would end the argument early.
  // The helper travels as the text of its handle.
  gLuaMachine->RunCommand("engine_PhCommand(" + LuaQuote(ship->Name()) + ",\"teleport\",\"\"," +
                          LuaQuote(HandleText(helper)) + ")");
}

// --- parameters ---

namespace {
using Kind = TTaskParam::Kind;
// The spans returned by Params() point into these arrays, so they need static lifetime. Names and
// kinds must match the getters in the class, which find a child by name and cast it unchecked. An
// entry without a number starts at 0.
const TTaskParam kObjId[] = {{Kind::kLink, "objId"}};
// Listing "time" makes the wait part of what is reset and copied: the pooled set-up writes 0.3 and
// then this 0.2 over it, and a template with 1.5 hands 1.5 to its copy.
const TTaskParam kPoint[] = {
    {Kind::kSingle, "x"}, {Kind::kSingle, "y"}, {Kind::kSingle, "z"}, {Kind::kSingle, "time", 0.2f}};
const TTaskParam kEventId[] = {{Kind::kText, "eventId"}};
const TTaskParam kAiObjString[] = {{Kind::kText, "aiObjString"}};
const TTaskParam kSequenceId[] = {{Kind::kText, "sequenceId"}};
const TTaskParam kMessage[] = {{Kind::kText, "messageId"}, {Kind::kLink, "objId"}};
const TTaskParam kAiParam[] = {{Kind::kText, "paramId"}, {Kind::kText, "value"}};
const TTaskParam kHelper[] = {{Kind::kText, "helperId"}, {Kind::kText, "locationId"}};
}  // namespace

std::span<const TTaskParam> TTaskstepToGameObj::Params() const {
  return kObjId;
}
std::span<const TTaskParam> TTaskstepToPoint::Params() const {
  return kPoint;
}
std::span<const TTaskParam> TTaskstartShooting::Params() const {
  return kObjId;
}
std::span<const TTaskParam> TTaskaiEvent::Params() const {
  return kEventId;
}
std::span<const TTaskParam> TTaskrelinkDefaultAiObject::Params() const {
  return kAiObjString;
}
std::span<const TTaskParam> TTaskuseSequence::Params() const {
  return kSequenceId;
}
std::span<const TTaskParam> TTasksendMessage::Params() const {
  return kMessage;
}
std::span<const TTaskParam> TTasksetAiParam::Params() const {
  return kAiParam;
}
std::span<const TTaskParam> TTaskteleportToHelper::Params() const {
  return kHelper;
}

// --- registration ---

void RegisterTaskClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Tasks are taken by these names, and TakePooledTask gives null for one that is not registered,
  // so "TTaskuseSequence" and the shooting names passed to NewPooledTask must stay the same here.
  RegisterGameObjectClass<TGameObjTaskManager>("TGameObjTaskManager");
  // This plain task has an empty Start() and no tick, so once it runs it holds the queue until it
  // is stopped or removed.
  RegisterGameObjectClass<TGameObjTask>("TGameObjTask");
  RegisterGameObjectClass<TTaskwait>("TTaskwait");
  RegisterGameObjectClass<TTaskstepToGameObj>("TTaskstepToGameObj");
  RegisterGameObjectClass<TTaskstepToPoint>("TTaskstepToPoint");
  RegisterGameObjectClass<TTaskstartShooting>("TTaskstartShooting");
  RegisterGameObjectClass<TTaskendShooting>("TTaskendShooting");
  RegisterGameObjectClass<TTaskstop>("TTaskstop");
  RegisterGameObjectClass<TTaskoneStepToDefAiObj>("TTaskoneStepToDefAiObj");
  RegisterGameObjectClass<TTaskoneStepAttackToDefAiObj>("TTaskoneStepAttackToDefAiObj");
  RegisterGameObjectClass<TTaskoneStepFollowToDefAiObj>("TTaskoneStepFollowToDefAiObj");
  RegisterGameObjectClass<TTaskaiEvent>("TTaskaiEvent");
  RegisterGameObjectClass<TTaskrelinkDefaultAiObject>("TTaskrelinkDefaultAiObject");
  RegisterGameObjectClass<TTaskoneShotToDefAiObj>("TTaskoneShotToDefAiObj");
  RegisterGameObjectClass<TTaskuseSequence>("TTaskuseSequence");
  RegisterGameObjectClass<TTasksendMessage>("TTasksendMessage");
  RegisterGameObjectClass<TTaskstartShotToDefAiObj>("TTaskstartShotToDefAiObj");
  RegisterGameObjectClass<TTasksetAiParam>("TTasksetAiParam");
  RegisterGameObjectClass<TTaskteleportToHelper>("TTaskteleportToHelper");
}
