/*
 * Builds the game-object tree under "_G" at start-up, frees it at the end, and fills in the node
 * classes that make fixed children or hold links which delete themselves. CreateGlobalObjects
 * comes first: it registers the classes and makes the root that the standard nodes hang from;
 * CreateGameVars then adds the lists and gameplay nodes. Both leave the addresses of nodes the
 * engine needs in global pointers, which own nothing and stay valid until FreeGlobalObjects nulls
 * them.
 */
#include "core/ge_root.h"

#include <algorithm>
#include <vector>

#include "core/ClassManager.h"
#include "core/ge_events.h"
#include "core/ge_ini.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"

TGameConstants* gGameConstants = nullptr;
TGameTaskSequences* gGameTaskSequences = nullptr;
std::function<void()> gGameVarsChanged;

namespace {

// The start-up's nodes under the root: the core and gameplay reach them
// through pointers of their own.
template <typename T>
T* standardNode(T* node) {
  // Held nodes are refused by engine_DelVar and engine_SetParent, so a script cannot delete or
  // move a node that a global pointer still names. A null from the factory passes through
  // unmarked.
  if (node) node->MarkHeld();
  return node;
}

template <typename T>
T* createStandardChild(const std::string& name) {
  return standardNode(CreateChild<T>(name, gGlobalObjects));
}

// A gameplay node of the start-up: its own class once gameplay registered
// it, a plain list until then.
TBaseGameObject* createStandardNode(const std::string& className, const std::string& name) {
  // The choice is made once, at creation: registering the class later does not change a plain list
  // already made under this name.
  if (gClassManager->IsRegistered(className)) return standardNode(CreateGameObject(className, name, gGlobalObjects));
  return createStandardChild<TBaseGameObjectList>(name);
}

void freeSubtree(TBaseGameObject* node) {
  // Children first, by position, so each leaves its slot before the parent
  // goes. The per-frame lists also hold events of other parents: those are
  // freed with their own parents.
  for (size_t i = 0; i < node->Children().size(); ++i) {
    // A slot can be empty, hence the null test. The deleted list is the exception to the parent
    // test: what it holds is freed here whichever parent the node still names.
    TBaseGameObject* child = node->ChildAt(static_cast<int32_t>(i));
    if (child && (child->Parent() == node || node == gDeletedObjects)) freeSubtree(child);
  }
  node->Free();
}

}  // namespace

void TGlobalObjects::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  // An unbound command is fatal when executed, so an empty function is bound to let a script call
  // this one without effect.
  CreateChild<TGameObjectMethodParam>("emptyObjects", this)->setValue([] {});
}

void TGameConstants::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameConstants::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// The row in kNames is also the index for Constant() and Value(), so a name put in the middle
// shifts the rows after it: kAttackersRow, kDamagedRow and readers that go by number must move
// with it.
void TGameConstants::makeChildren() {
  static const char* const kNames[kCount] = {"maxOverheatValue",
                                             "forsageMaxSpeedCoefficient",
                                             "forsageAccselerationTime",
                                             "forsageDecelerationTime",
                                             "forsageQuakeTime",
                                             "forsageQuakeAmplitude",
                                             "forsageQuakeFrequency",
                                             "lastBoomRangeKoeff",
                                             "cockpitMaxLeftAngle",
                                             "cockpitMaxRightAngle",
                                             "cockpitMaxUpAngle",
                                             "cockpitMaxDownAngle",
                                             "cockpitVelocity",
                                             "playerShipMaxAttackers",
                                             "defenceRegimeOverheatCoeff",
                                             "defenceRegimeDamageCoeff",
                                             "defenceRegimeWeaponOverheatCoeff",
                                             "defenceRegimeRegenKoeff",
                                             "defenceRegimeStartOverheat",
                                             "playerShipDamagedProcent",
                                             "collisionDamageCoefficient"};
  constexpr size_t kAttackersRow = 13;
  constexpr size_t kDamagedRow = 19;
  for (size_t row = 0; row < kCount; ++row) {
    if (row == kAttackersRow) {
      // The one whole-number constant, row 13. Value(13) still works because singleValue()
      // converts it, giving 1.0 until something changes it.
      auto* attackers = CreateChild<TGameObjectIntParam>(kNames[row], this);
      attackers->setValue(1);
      constants_[row] = attackers;
      continue;
    }
    auto* constant = CreateChild<TGameObjectSubParam>(kNames[row], this);
    if (row == kDamagedRow) constant->setValue(50.0f);
    constants_[row] = constant;
  }
}

TSmartLink::TSmartLink() {
  SetContainerClass("TSmartList");
}

void TSmartLink::setValue(TEngineObject* object) {
  TGameObjectFreeLink::setValue(object);
  if (!object) Delete();
}

TSmartList::TSmartList() {
  SetChildClass("TSmartLink");
}

// The link takes the object's name. Duplicates are not looked for: adding one object twice makes
// two links, and it then takes two RemoveObject calls to drop both. With a null object the new
// link is set to null and deletes itself at once.
void TSmartList::AddObject(TBaseGameObject* object) {
  CreateChild<TSmartLink>(object ? object->Name() : std::string(), this)->setValue(object);
}

void TSmartList::RemoveObject(TEngineObject* object) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, child)) {
    auto* link = dynamic_cast<TSmartLink*>(child);
    if (link && link->Target() == object) {
      // Setting null deletes the link, which may change the list under the cursor, so the search
      // ends here rather than going on to another match.
      link->setValue(nullptr);
      return;
    }
  }
}

bool TSmartList::IterNextObject(int32_t& cursor, TEngineObject*& object) const {
  TBaseGameObject* child = nullptr;
  // The return value alone tells the end of the list. True with a null object means a link without
  // a target, so a caller's loop must skip it and go on.
  if (!IterNext(cursor, child)) return false;
  auto* link = dynamic_cast<TGameObjectFreeLink*>(child);
  object = link ? link->Target() : nullptr;
  return true;
}

TGameObjectMemoryNode::TGameObjectMemoryNode() {
  SetContainerClass("TGameObjectMemory");
}

void TGameObjectMemoryNode::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameObjectMemoryNode::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// Runs on both creation routes, new and pooled, because Obj() and Range() hand out these pointers
// without a check.
void TGameObjectMemoryNode::makeChildren() {
  obj_ = CreateChild<TGameObjectFreeLink>("obj", this);
  range_ = CreateChild<TGameObjectSubParam>("range", this);
}

void RegisterGameTreeClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterGameObjectClass<TBaseGameObject>("TBaseGameObject");
  RegisterGameObjectClass<TBaseGameObjectList>("TBaseGameObjectList");
  RegisterParamClasses();
  RegisterEventClasses();
  RegisterLinkerClasses();
  RegisterGameObjectClass<tGameIniTable>("tGameIniTable", false);
  RegisterGameObjectClass<TGlobalObjects>("TGlobalObjects", false);
  RegisterGameObjectClass<TGameConstants>("TGameConstants", false);
  RegisterGameObjectClass<TSmartLink>("TSmartLink");
  RegisterGameObjectClass<TSmartList>("TSmartList");
  RegisterGameObjectClass<TGameObjectMemoryNode>("TGameObjectMemoryNode");
  RegisterGameObjectClass<TGameObjectMemory>("TGameObjectMemory");
  RegisterGameObjectClass<TGameTaskSequences>("TGameTaskSequences", false);
}

void CreateGlobalObjects() {
  RegisterGameTreeClasses();
  gGlobalObjects = CreateChild<TGlobalObjects>("_G", nullptr);
  gGameIniTable = createStandardChild<tGameIniTable>("ini");
  createStandardNode("TGameSystem", "gameSystem");
  gGameConstants = createStandardChild<TGameConstants>("bal");
  createStandardNode("TGamePartsList", "parts");
}

// Needs the root from CreateGlobalObjects. The order matters to a gameplay class that reads the
// global lists while it is made: "obj" comes before the per-frame lists are set, "scene" after
// gLinkedObjects but before gTickedObjects.
void CreateGameVars() {
  createStandardNode("TGameObjects", "obj");
  createStandardChild<TBaseGameObjectList>("fractions");
  createStandardChild<TBaseGameObjectList>("items");
  gDeletedObjects = createStandardChild<tDeletedObjects>("deleted");
  gCreatedObjects = createStandardChild<tTickedObjects>("created");
  gCreatedObjects2 = createStandardChild<tTickedObjects>("created2");
  gPackedObjects = createStandardChild<TPackedObjects>("packed");
  gLinkedObjects = createStandardChild<TGameLinkersManager>("linked");
  createStandardNode("TGameScene", "scene");
  gGameTaskSequences = createStandardChild<TGameTaskSequences>("sequences");
  createStandardNode("TGameMeshTable", "mesh");
  createStandardChild<TBaseGameObjectList>("spaceobj");
  createStandardNode("TCameraPlayer", "cameraPlayer");
  gTickedObjects = createStandardChild<tTickedObjects>("ticked");
  createStandardNode("TGameTargetedObjects", "targetedObjects");
  createStandardNode("TPlayerSettings", "playerSettings");
  createStandardNode("TPlayer", "player");
  if (gGameVarsChanged) gGameVarsChanged();
}

void FreeGlobalObjects() {
  if (gDeletedObjects) gDeletedObjects->Tick(0.0f);
  if (gGlobalObjects) {
    // Events of nodes made after the per-frame lists ("scene", "player")
    // leave their slots in those lists as they go: the lists go last.
    const std::vector<TBaseGameObject*> frameLists = {gDeletedObjects, gCreatedObjects, gCreatedObjects2,
                                                      gPackedObjects,  gLinkedObjects,  gTickedObjects};
    for (size_t i = 0; i < gGlobalObjects->Children().size(); ++i) {
      TBaseGameObject* child = gGlobalObjects->ChildAt(static_cast<int32_t>(i));
      if (!child || child->Parent() != gGlobalObjects) continue;
      if (std::find(frameLists.begin(), frameLists.end(), child) != frameLists.end()) continue;
      freeSubtree(child);
      // Empties the slot, so that the closing freeSubtree over the root does not meet the freed
      // child again.
      gGlobalObjects->ClearChildSlot(static_cast<int32_t>(i));
    }
    freeSubtree(gGlobalObjects);
  }
  // The pointers are cleared after the freeing because freeSubtree compares nodes with
  // gDeletedObjects.
  gGlobalObjects = nullptr;
  gGameIniTable = nullptr;
  gGameConstants = nullptr;
  gGameTaskSequences = nullptr;
  gCreatedObjects = nullptr;
  gLinkedObjects = nullptr;
  gCreatedObjects2 = nullptr;
  gTickedObjects = nullptr;
  gPackedObjects = nullptr;
  gDeletedObjects = nullptr;
  // Runs even when there was no tree to free, so the installed function must cope with null
  // globals and repeated calls.
  if (gGameVarsChanged) gGameVarsChanged();
}
