/*
 * Registers the classes of the game's scene objects and hooks this layer into the core.
 * ge_InstallSceneObjects runs the registrations, installs the seams and then sets bindGameVars as
 * the callback that refreshes the global pointers to the tree's standard nodes. Camera quakes are
 * offered to other code through gGameLinks.
 */
#include "game/ge_SceneObjects.h"

#include "camera/CE_Camera.h"
#include "core/Logs.h"
#include "core/ge_root.h"
#include "game/ge_AIModel.h"
#include "game/ge_Damage.h"
#include "game/ge_Effects.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Mesh.h"
#include "game/ge_Pattern.h"
#include "game/ge_Player.h"
#include "game/ge_RangeEffect.h"
#include "game/ge_Tasks.h"
#include "game/ge_Trigger.h"
#include "render/RE_Viewport.h"

namespace {

// The qualified call runs TBaseGameObject's own FindChild even if the root's class overrides it.
// No tree, no such node or a node of another type all give nil.
template <typename T>
T* standardNode(const char* name) {
  return gGlobalObjects ? dynamic_cast<T*>(gGlobalObjects->TBaseGameObject::FindChild(name)) : nullptr;
}

// Each global is assigned anew on each run, so one whose node is gone turns nil instead of keeping
// the old pointer.
void bindGameVars() {
  gGameObjects = standardNode<TGameObjects>("obj");
  gFractions = standardNode<TBaseGameObjectList>("fractions");
  gGameMeshTable = standardNode<TGameMeshTable>("mesh");
  gGameTargetedObjects = standardNode<TGameTargetedObjects>("targetedObjects");
  gSpaceObj = standardNode<TBaseGameObjectList>("spaceobj");
  BindPlayerGameVars();
}

// The game camera's quake; a log line while no camera shows the game.
void startQuake(bool fading, float time, float amplitude, float frequency) {
  auto* camera = dynamic_cast<CameraClass*>(gGameCameraCamera);
  if (!camera) {
    WriteLog("StartQuake: no game camera");
    return;
  }
  camera->StartQuake(fading, time, amplitude, frequency);
}

}  // namespace

void ge_InstallSceneObjects() {
  // The flag makes a second call return before it registers the classes again.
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
  RegisterTaskClasses();
  ge_InstallItems();
  ge_InstallPlayer();
  ge_InstallAI();
  InstallSceneObjectSeams();
  gGameVarsChanged = bindGameVars;
  gGameLinks.StartQuake = startQuake;
}
