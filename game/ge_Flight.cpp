/*
 * Fills two link tables with lambdas. Calls through gGameLinks go from the scene objects down to
 * the flight physics; calls through gPhysicsLinks come back up to ask for the planet system. Each
 * lambda looks up its physics or planet system anew when it is called, and where there is none it
 * does nothing or answers false or zero.
 */
#include "game/ge_Flight.h"

#include "game/ge_Env.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_PlayerPhysics.h"
#include "physics/PE_Script.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// The cast gives nullptr for physics of another class as well, so callers need only one check.
BaseAIUnitClass* physicsOfUnit(TBaseRenderUnit* unit) {
  IRenderUnitPhysics* bpu = nullptr;
  return unit && unit->GetBPU(bpu) ? dynamic_cast<BaseAIUnitClass*>(bpu) : nullptr;
}

}  // namespace

void ge_InstallFlight() {
  gGameLinks.SetNPCEventSink = [](TBaseRenderUnit* unit) {
    if (BaseAIUnitClass* physics = physicsOfUnit(unit)) physics->SetNPCEventSink(nullptr);
  };
  gGameLinks.SetEnginesAlwaysGlow = [](TGameObject* object, bool glow) {
    if (BaseAIUnitClass* physics = PhysicsOfGameObject(object)) physics->SetEnginesAlwaysGlow(glow);
  };
  gGameLinks.GetMaxSpeed = [](TGameObject* object) {
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    return physics ? physics->Params().MaxVelocity : 0.0f;
  };
  gGameLinks.StartAfterburner = [](TGameObject* object, float speed, float accelerationTime, float decelerationTime) {
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    TPlayerCollisionPhysicComponent* flight = physics ? physics->PlayerPhysics() : nullptr;
    if (!flight) return false;
    flight->StartForsage(speed, accelerationTime, decelerationTime);
    return true;
  };
  gGameLinks.EndAfterburner = [](TGameObject* object) {
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    if (physics && physics->PlayerPhysics()) physics->PlayerPhysics()->StopForsage();
  };
  gGameLinks.GetCollisionPoint = [](TGameObject* object, D3DVECTOR& point) {
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    return physics && physics->GetCollisionPoint(point);
  };
  gPhysicsLinks.planetSystemLoaded = [] {
    // The pointer's type picks the GetPlanetSystem overload for plain render units; here only its
    // answer counts.
    TBaseRenderUnit* system = nullptr;
    return env && env->GetPlanetSystem(system);
  };
  gPhysicsLinks.planetHelper = [](const std::string& name, D3DVECTOR& position) {
    TBaseRenderUnit* system = nullptr;
    TBaseRenderUnit* helper = nullptr;
    // The order matters: GetPlanetSystem fills `system` before GetHelper is called on it. On
    // false, `position` stays untouched.
    if (!env || !env->GetPlanetSystem(system) || !system->GetHelper(name, helper) || !helper) return false;
    helper->GetPosition(position);
    return true;
  };
}
