#include "models/CM_Startup.h"

#include "core/ConfigBin.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_PhysicOps.h"
#include "physics/PE_PhysicTypes.h"

bool gDrawBSpheresOnly = false;

namespace {

// Velocity and kind of the unit's physics unit; false when the unit has none
// or its physics unit shows no state.
bool unitPhysics(TBaseRenderUnit* unit, D3DXVECTOR3& velocity, uint32_t& kind) {
  IPhObjInfo* info = UnitPhysicsInfo(unit);
  if (!info) return false;
  IPhVector* vector = nullptr;
  info->GetVelocityVector(vector);
  D3DVECTOR value{0.0f, 0.0f, 0.0f};
  if (vector) vector->GetValue(value);
  velocity = value;
  kind = static_cast<uint32_t>(info->GetPhysicKind());
  return true;
}

// Where unitPhysics reads: the physical unit and its velocity vector, each
// from the start of its object.
void unitPhysicsPlaces(TBaseRenderUnit* unit, const void*& physics, const void*& velocity) {
  physics = velocity = nullptr;
  IPhObjInfo* info = UnitPhysicsInfo(unit);
  if (!info) return;
  physics = dynamic_cast<const void*>(info);
  IPhVector* vector = nullptr;
  info->GetVelocityVector(vector);
  if (vector) velocity = dynamic_cast<const void*>(vector);
}

}  // namespace

void CM_InitModels() {
  gDrawBSpheresOnly = gConfig.debugView != 0;
  RegisterBSphereMakers();
  RegisterPhysicOpsMaker();
  // A ship's own velocity, its parent ship, an effect's firing unit and the
  // ships registry's list come with the ships, effects and gameplay.
  gCollisionLinks.physics = unitPhysics;
  gCollisionLinks.physicsPlaces = unitPhysicsPlaces;
}
