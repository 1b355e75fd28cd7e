#include "game/ge_Env.h"

#include <exception>
#include <vector>

#include "core/Core.h"
#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/TypeCast.h"
#include "core/ge_global.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "game/ge_Rocket.h"
#include "game/ge_SceneObject.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_BroadPhase.h"
#include "physics/PE_NPC.h"
#include "physics/PE_PhConfig.h"
#include "physics/PE_Script.h"
#include "render/RE_Engine.h"
#include "world/WE_PlanetSystem.h"

namespace {

TEnv gEnvInstance;
uint32_t gUnitCounter = 0;  // makes the names of world objects' new units unique

constexpr int32_t kContainerPhysicKind = 64;

}  // namespace

TEnv* env = &gEnvInstance;

TEnv::~TEnv() {
  DestroyPlanetSystem();
}

uint32_t TEnv::NextUnitNumber() {
  return gUnitCounter;
}

bool TEnv::CreatePlanetSystem(const std::string& name) {
  DestroyPlanetSystem();
  planetSystem_ = TBaseRenderUnit::Create<WEPlanetSystemClass>(nullptr);
  planetSystem_->Load(name);
  return true;
}

bool TEnv::GetPlanetSystem(WEPlanetSystemClass*& planetSystem) const {
  planetSystem = planetSystem_;
  return planetSystem_ != nullptr;
}

bool TEnv::GetPlanetSystem(TBaseRenderUnit*& planetSystem) const {
  planetSystem = planetSystem_;
  return planetSystem_ != nullptr;
}

void TEnv::DestroyPlanetSystem() {
  if (!planetSystem_) return;
  WriteLog("DBG DestroyPlanetSystem: " + HandleText(planetSystem_));
  WEPlanetSystemClass* planetSystem = planetSystem_;
  planetSystem_ = nullptr;  // nothing reaches it while it goes
  planetSystem->Free();
}

void TEnv::AddObjectAdv(TBaseGameSceneObject* object) {
  const std::string objectName = object->Name();
  auto* meshed = dynamic_cast<IGameMeshedObject*>(object);
  TGameMesh* mesh = meshed ? meshed->GetMeshObject() : nullptr;
  if (!mesh) {
    ReportError("TEnv.AddObjectAdv: not IGameMeshedObject(obj).GetMeshObject: " + objectName, "mhl");
    return;
  }
  const std::string meshName = mesh->Name();
  TBaseRenderUnit* unit = gEngine ? gEngine->CreateShipBRU(meshName, meshName + std::to_string(gUnitCounter)) : nullptr;
  ++gUnitCounter;
  if (!unit) {
    ReportError("TEnv.AddObjectAdv: not TEngine.CreateShipBRU(" + meshName + "): " + objectName, "mhl");
    return;
  }
  object->SetBRUHex(unit);
  unit->SetVisibleTree(true);
  auto* config = new PhConfigObjClass(mesh, unit);
  auto* physics = new BaseAIUnitClass(unit, config);
  object->Ph()->setValue(physics);
  config->Release();  // the physical unit keeps its own copy of the record
  unit->SetName(objectName);
  if (physics->GetPhysicKind() != kContainerPhysicKind) return;
  INPCController* autopilot = nullptr;
  if (!physics->GetNPCPhysicInterface(autopilot) || !autopilot) {
    ReportError("TEnv.AddObjectAdv : NewObj.ph.GetNPCControllerInterface( NPCControl) = false", "mhl");
    return;
  }
  autopilot->StartContainerDrift();
}

namespace {

// The step's objects, their flight units and the units' parts lie scattered in
// memory, and each tick would wait for them in turn. While one object ticks,
// those after it are fetched in stages, each reading only what the stage
// before fetched a tick earlier: the object four places on, the flight unit
// its link keeps three on, that unit's parts two on and their own parts for
// the next one. Places are read from the list anew, as a tick may change it.
TBaseGameObject* objectAt(int32_t position) {
  const std::vector<TBaseGameObject*>& objects = gGameObjects->Children();
  return position < static_cast<int32_t>(objects.size()) ? objects[position] : nullptr;
}

TBaseGameSceneObject* sceneObjectAt(int32_t position) {
  return CastByType<TBaseGameSceneObject>(objectAt(position));
}

void fetchAhead(int32_t next) {
  if (TBaseGameObject* object = objectAt(next + 3)) FetchLines(object, sizeof(TBaseGameSceneObject));
  // The link keeps the unit's engine object, which begins it.
  if (TBaseGameSceneObject* sceneObject = sceneObjectAt(next + 2))
    if (TEngineObject* target = sceneObject->KeptFlightTarget()) FetchLines(target, sizeof(BaseAIUnitClass));
  if (TBaseGameSceneObject* sceneObject = sceneObjectAt(next + 1))
    if (BaseAIUnitClass* physics = sceneObject->FlightUnit()) physics->FetchTickParts();
  if (TBaseGameSceneObject* sceneObject = sceneObjectAt(next))
    if (BaseAIUnitClass* physics = sceneObject->FlightUnit()) physics->FetchAutopilotParts();
}

}  // namespace

void TEnv::TickPhys(float dt) {
  if (!gGameObjects) return;
  PhBroadPhase().BeginStep();
  int32_t cursor = 0;
  gGameObjects->IterStart(cursor);
  TBaseGameObject* object = nullptr;
  while (gGameObjects->IterNext(cursor, object)) {
    if (!object) continue;
    fetchAhead(cursor);
    auto* sceneObject = CastByType<TBaseGameSceneObject>(object);
    BaseAIUnitClass* physics = sceneObject ? sceneObject->FlightUnit() : PhysicsOfGameObject(object);
    if (!physics) continue;
    auto* mine = gMineRest ? CastByType<TGameObjectMine>(object) : nullptr;
    if (mine && mine->PassesFlightStep(*physics, dt)) continue;
    try {
      physics->Tick(dt);
      if (TBaseRenderUnit* unit = physics->GetOwnerBRU()) unit->ApplyBPUMatrix();
    } catch (const std::exception&) {
      const std::string name = object->Name().empty() ? "_p.id not accesible" : object->Name();
      ReportError("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): " + name, "mhl");
    }
    if (mine) mine->NoteFlightStep(*physics, dt);
  }
}

void TEnv::UpdatePlayerControl() {
  try {
    TGameObject* ship = gGameLinks.PlayerShip ? gGameLinks.PlayerShip() : nullptr;
    if (!ship || !ship->GetBRU() || CoreIsPaused()) return;
    if (!gGameLinks.PlayerSelfShipControl || gGameLinks.PlayerSelfShipControl() != 1) return;
    if (GameLinkInstalled(gGameLinks.ApplyMouseControl, "ApplyMouseControl")) gGameLinks.ApplyMouseControl();
  } catch (const std::exception&) {
    ReportError("OrderToAllSelected_MoveToPoint AV", "mhl");
  }
}
