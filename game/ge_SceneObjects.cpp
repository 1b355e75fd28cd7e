#include "game/ge_SceneObjects.h"

#include "core/ge_root.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "game/ge_Pattern.h"
#include "game/ge_RangeEffect.h"
#include "game/ge_Trigger.h"

namespace {

template <typename T>
T* standardNode(const char* name) {
  return gGlobalObjects ? dynamic_cast<T*>(gGlobalObjects->TBaseGameObject::FindChild(name)) : nullptr;
}

void bindGameVars() {
  gGameObjects = standardNode<TGameObjects>("obj");
  gFractions = standardNode<TBaseGameObjectList>("fractions");
  gGameMeshTable = standardNode<TGameMeshTable>("mesh");
  gGameTargetedObjects = standardNode<TGameTargetedObjects>("targetedObjects");
  gSpaceObj = standardNode<TBaseGameObjectList>("spaceobj");
}

}  // namespace

void ge_InstallSceneObjects() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterGameObjectClass<TBaseGameSceneObject>("TBaseGameSceneObject");
  RegisterGameObjectClass<TGameObjects>("TGameObjects");
  RegisterGameObjectClass<TGameObject>("TGameObject");
  RegisterGameObjectClass<TGameObjectLink>("TGameObjectLink", false);
  RegisterGameObjectClass<TFraction>("TFraction");
  RegisterGameObjectClass<TFractionLink>("TFractionLink", false);
  RegisterGameObjectClass<TGameTargetedObjects>("TGameTargetedObjects");
  RegisterGameObjectClass<TGameTargetedObjectLink>("TGameTargetedObjectLink", false);
  RegisterMeshClasses();
  RegisterTriggerClasses();
  RegisterEffectClasses();
  RegisterDamageClasses();
  RegisterRangeEffectClasses();
  RegisterPatternClasses();
  InstallSceneObjectSeams();
  gGameVarsChanged = bindGameVars;
}
