#include "game/ge_Env.h"

#include <exception>

#include "core/Logs.h"
#include "game/ge_GameObject.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

TEnv gEnvInstance;

}  // namespace

TEnv* env = &gEnvInstance;

bool TEnv::GetPlanetSystem(TBaseRenderUnit*& planetSystem) const {
  planetSystem = planetSystem_;
  return planetSystem_ != nullptr;
}

void TEnv::TickPhys(float dt) {
  if (!gGameObjects) return;
  int32_t cursor = 0;
  gGameObjects->IterStart(cursor);
  TBaseGameObject* object = nullptr;
  while (gGameObjects->IterNext(cursor, object)) {
    BaseAIUnitClass* physics = object ? PhysicsOfGameObject(object) : nullptr;
    if (!physics) continue;
    const std::string name = object->Name();
    try {
      physics->Tick(dt);
      if (TBaseRenderUnit* unit = physics->GetOwnerBRU()) unit->ApplyBPUMatrix();
    } catch (const std::exception&) {
      ReportError("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): " + name, "mhl");
    }
  }
}

void TEnv::UpdatePlayerControl() {}
