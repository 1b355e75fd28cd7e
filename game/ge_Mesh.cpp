/*
 * Builds the child nodes of mesh descriptions and their sub-records, and plays a description's
 * destruction effects. The description and record types add their children in makeChildren, run
 * after the base class in both Create and CreateCached, so either way of making a node ends with
 * the same set of children. Some children are kept as member pointers for the getters, while the
 * rest are reachable by name alone. Mesh links search the table held in gGameMeshTable, and
 * spawnDestroyFx starts from a scene object, finds its mesh and walks that mesh's "destroyFx"
 * list.
 */
#include "game/ge_Mesh.h"

#include <algorithm>

#include "core/Logs.h"
#include "game/ge_GameObject.h"
#include "game/ge_Interfaces.h"
#include "models/CM_LuaAdapter.h"

TGameMeshTable* gGameMeshTable = nullptr;

TBaseGameObject* TGameMeshTable::FindChild(const std::string& name) {
  return MeshTableLookup(this, name);
}

// --- TGamePhysicParams ---

void TGamePhysicParams::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGamePhysicParams::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGamePhysicParams::makeChildren() {
  // No pointers to these twelve numbers are kept, so code that needs one has to find it by this
  // exact name; the two text settings below work the same way.
  for (const char* name : {"ph_StaticRotate90Time", "ph_StartMoveAngle", "ph_MaxPitchAngle", "ph_MaxVelocity",
                           "ph_AccelerateTime", "ph_RotateDistance", "ph_RotateForceMultiply", "ph_RotateFading",
                           "ph_MaxRotateVelocity", "ph_RollForceMultiply", "ph_RollFading", "ph_MaxRollAngle"})
    CreateChild<TGameObjectSubParam>(name, this);
  CreateChild<TGameObjectStringParam>("ph_Type", this);
  CreateChild<TGameObjectStringParam>("ph_UseInFindWay", this);
}

// --- TGameMesh ---

void TGameMesh::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMesh::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMesh::makeChildren() {
  // Kept in a member for its getter, and started at 1, which leaves whatever it multiplies
  // unchanged.
  defectSizeMultiplier_ = CreateChild<TGameObjectSubParam>("defectSizeMultiplier", this);
  defectSizeMultiplier_->setValue(1.0f);
  CreateChild<TGameObjectIntParam>("BSPhereSubdivide", this)->setValue(2);
  CreateChild<TGameObjectFreeLink>("BSContainer", this);
  CreateChild<TGameObjectFreeLink>("BRULODList", this);
  CreateChild<TGameObjectIntParam>("dont_use_mesh", this);
  CreateChild<TGameObjectStringParam>("name", this);
  // The child class is given as text, so it has to match the name used in RegisterMeshClasses,
  // including the spelling "Cilinder". The same holds for the nozzle and flare lists below.
  CreateChild<TBaseGameObjectList>("cylinders", this)->SetChildClass("TGameMeshCilinder");
  CreateChild<TGameObjectStringParam>("shield", this);
  CreateChild<TGameObjectStringParam>("icon", this);
  CreateChild<TGameObjectStringParam>("path", this);
  CreateChild<TBaseGameObjectList>("nozzles", this)->SetChildClass("TGameMeshNozzle");
  CreateChild<TBaseGameObjectList>("flares", this)->SetChildClass("TGameMeshFlare");
  // Unlike the lists above, the effect lists name no child class here, which is why spawnDestroyFx
  // tests the interface of each entry. The pointers are set only in makeChildren, so they stay
  // null until Create or CreateCached has run.
  destroyFx_ = CreateChild<TBaseGameObjectList>("destroyFx", this);
  damageFx_ = CreateChild<TBaseGameObjectList>("damageFx", this);
  collisionFx_ = CreateChild<TBaseGameObjectList>("collisionFx", this);
  CreateChild<TBaseGameObjectList>("slots", this);
  physicParams_ = CreateChild<TGamePhysicParams>("physic_params", this);
  CreateChild<TBaseGameObjectList>("helpersound", this);
  CreateChild<TGameObjectStringParam>("mapMarker", this);
  CreateChild<TGameObjectStringParam>("defect", this);
  CreateChild<TBaseGameObjectList>("rays", this);
  CreateChild<TGameMinMaxPhysicParams>("minmax_ph_param", this);
}

// Static, because the mesh comes from the object being destroyed and not from a mesh the caller
// holds. A null object, or one that wears no mesh, gives 0. The result is the longest time, not
// the sum: effects of 1.5, 4 and 2.5 seconds return 4.
float TGameMesh::spawnDestroyFx(TBaseGameObject* owner, TBaseGameSceneObject* object) {
  auto* meshed = dynamic_cast<IGameMeshedObject*>(object);
  TGameMesh* mesh = meshed ? meshed->GetMeshObject() : nullptr;
  float longest = 0.0f;
  // With poor effects on, nothing is spawned and the time is 0 too, so a caller that waits for the
  // effects doesn't wait for ones that never play.
  if (!mesh || PoorFx()) return longest;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  mesh->destroyFx_->IterStart(cursor);
  while (mesh->destroyFx_->IterNext(cursor, child)) {
    auto* entry = dynamic_cast<IDestroyFxEntry*>(child);
    // An entry of the wrong class is reported and skipped, and the remaining effects still play.
    if (!entry) {
      ReportError("TGameMesh.spawnDestroyFx error: в таблице \"destroyFx\" корабля " +
                      (owner ? owner->GetDebugPath() : std::string()) + " найден обьект класса " + child->ClassName() +
                      " , это ОШИБКА .Этот класс не может обрабатываться как ФХ!!! ",
                  "mhl");
      continue;
    }
    longest = std::max(longest, entry->GetTime());
    entry->SpawnDestroyFx(object);
  }
  return longest;
}

// --- entry records ---

void TGameMeshCilinder::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMeshCilinder::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMeshCilinder::makeChildren() {
  CreateChild<TGameObjectStringParam>("mesh", this);
  CreateChild<TGameObjectStringParam>("name", this);
  CreateChild<TGameObjectSubParam>("frequency", this);
  CreateChild<TGameObjectStringParam>("type", this);
  CreateChild<TGameObjectStringParam>("onship_object", this);
}

void TGameMeshNozzle::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMeshNozzle::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMeshNozzle::makeChildren() {
  CreateChild<TGameObjectStringParam>("helper_name", this);
  CreateChild<TGameObjectStringParam>("fx_name", this);
  CreateChild<TGameObjectSubParam>("size", this);
  CreateChild<TGameObjectStringParam>("texture", this);
  CreateChild<TGameObjectStringParam>("color", this);
  CreateChild<TGameObjectSubParam>("percents", this);
  CreateChild<TGameObjectSubParam>("frequency", this);
}

void TGameMeshFlare::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameMeshFlare::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameMeshFlare::makeChildren() {
  // The loop a name stands in decides its type: the first four hold text, the next four hold
  // numbers.
  for (const char* name : {"max_point_name", "texture", "texture_interface", "animation"})
    CreateChild<TGameObjectStringParam>(name, this);
  for (const char* name : {"phase", "dynamic", "frequency", "size"}) CreateChild<TGameObjectSubParam>(name, this);
}

// --- TGameMeshLink ---

void TGameMeshLink::Create(const std::string& name, TBaseGameObject* parent) {
  // The link receives the table pointer as it is at this moment. The global starts as nullptr, so
  // a link made before it is assigned is given a null table, and assigning the global later
  // doesn't change what was passed here.
  TGameObjectLinkParam::Create(name, parent);
  SetTable(gGameMeshTable);
}

void TGameMeshLink::CreateCached() {
  TGameObjectLinkParam::CreateCached();
  SetTable(gGameMeshTable);
}

// Gives null when the link has no target or when the target is not a TGameMesh.
TGameMesh* TGameMeshLink::GetMesh() const {
  return dynamic_cast<TGameMesh*>(target_);
}

// Ties class names to types, so it has to run before anything creates these nodes by name, such as
// the lists set up with SetChildClass.
void RegisterMeshClasses() {
  RegisterGameObjectClass<TGameMeshTable>("TGameMeshTable");
  RegisterGameObjectClass<TGameMesh>("TGameMesh");
  RegisterGameObjectClass<TGameMeshCilinder>("TGameMeshCilinder");
  RegisterGameObjectClass<TGameMeshNozzle>("TGameMeshNozzle");
  RegisterGameObjectClass<TGameMeshFlare>("TGameMeshFlare");
  RegisterGameObjectClass<TGamePhysicParams>("TGamePhysicParams", false);
  RegisterGameObjectClass<TGameMeshLink>("TGameMeshLink", false);
}
