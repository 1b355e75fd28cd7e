/*
 * Builds wings and mesh units from model files, draws them, and joins a wing's jets and lamps to
 * its parent ship. LoadFromFile builds the wing and keeps the mesh id by which OnAttach finds the
 * model again. OnAttach fills the wing's own controller and passes its lists to the ship's;
 * OnDetach takes them back before that controller is released. A mesh unit gathers bounds, helpers
 * and render objects from one or more models and holds on to the first.
 */
#include "models/CM_Wing.h"

#include "core/ClassManager.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "models/CM_GameOps.h"
#include "models/CM_LuaAdapter.h"
#include "models/CM_Nozzles.h"
#include "models/CM_Parser.h"
#include "models/CM_Ship.h"
#include "models/CM_TreeManager.h"
#include "render/RE_D3D.h"
#include "render/RE_RenderObject.h"

namespace {

constexpr uint64_t kWingFlags = BRU_OPAQUE | BRU_CANNON | BRU_SHIPPART;
constexpr uint64_t kWingFlags2 = BRU2_SPHERESFOLLOW | BRU2_SUNAMBIENT;
// Parts from their own model: no pivot, specular, default pool.
constexpr uint64_t kMeshROFlags = CMRO_UNPIVOT | CMRO_SPECULAR | CMRO_DEFAULTPOOL;  // 194

std::string entryText(TBaseGameObject* entry, const std::string& key) {
  TBaseGameObject* child = entry ? entry->FindChild(key) : nullptr;
  return child ? child->stringValue() : std::string();
}

void setDeviceWorld(TBaseRenderUnit* unit) {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &unit->WorldMatrix());
}

// The flag is tested before each object, so a Render that hides the unit stops the rest of its
// list.
void drawWhileVisible(TBaseRenderUnit* unit) {
  if (const std::vector<TRenderObject*>* ros = unit->ROList())
    for (TRenderObject* ro : *ros)
      if (ro && unit->_Is(BRU_VISIBLE)) ro->Render();
}

}  // namespace

INozzlesController* CM_NozzlesControllerOf(TBaseRenderUnit* unit) {
  if (auto* ship = dynamic_cast<ShipClass*>(unit)) return ship->GetNozzlesController();
  if (auto* wing = dynamic_cast<WingClass*>(unit)) return wing->GetNozzlesController();
  return nullptr;
}

// --- WingClass

void WingClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(kWingFlags);
  _Set2(kWingFlags2);
  meshId_.clear();
  nozzles_ = nullptr;
  gameOps_ = nullptr;
  GetGameInterface(gameOps_);
}

void WingClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Both pointers are plain and not owned here as smart pointers, so the end notice clears them;
  // later code tests them for null before use.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    RE_ClearIfSameObject(sender, gameOps_);
    RE_ClearIfSameObject(sender, nozzles_);
  }
  TBaseRenderUnit::Message(sender, msg, param);
}

void WingClass::RenderSelf() {
  setDeviceWorld(this);
  SetupLights(2);
  SetRenderStates();
  drawWhileVisible(this);
  ResetLights();
}

INozzlesController* WingClass::GetNozzlesController() {
  if (!nozzles_) nozzles_ = new NozzlesController(this);
  return nozzles_;
}

INozzlesDriver* WingClass::GetNozzlesDriver() {
  return nozzles_;
}

void WingClass::LoadFromFile(const std::string& meshId, const std::string& name, const std::string&) {
  auto* builder = new BRUBuilderClass();
  builder->Create(this, kWingBuildFlags, meshId, name);
  builder->Build();
  builder->Free();
  meshId_ = meshId;
}

void WingClass::OnAttach(TBaseRenderUnit* parent) {
  TBaseRenderUnit::OnAttach(parent);
  if (parent) SmartTransform(&parent->WorldMatrix());
  INozzlesController* own = GetNozzlesController();
  TBaseGameObject* entry = FindGameMesh(meshId_);
  // A path "ships/a" and a name "wing" give "ships/a/wing.cm"; a missing entry or child gives
  // empty text for its part.
  CMTreeClass* tree = gCMTreeManager->GetCMTree(entryText(entry, "path") + "/" + entryText(entry, "name") + ".cm");
  own->Init(entry, tree);
  // The controller reads the entry only; the wing's own build holds the model.
  if (tree) tree->Destroy();
  TBaseRenderUnit* ship = nullptr;
  // Without a ship above it the wing keeps its filled controller to itself, and nothing is
  // reported.
  if (!gameOps_ || !gameOps_->GetParentShip(ship)) return;
  INozzlesController* shipNozzles = CM_NozzlesControllerOf(ship);
  if (!shipNozzles) {
    ReportError("WingClass.OnAttach: " + GetDebugName(), "mhl");
    return;
  }
  // The ship gets the addresses of the lists, so they must be taken back while the wing's
  // controller still exists.
  shipNozzles->AddJets(&own->GetJets());
  shipNozzles->AddLamps(&own->GetLamps());
}

void WingClass::OnDetach() {
  TBaseRenderUnit* ship = nullptr;
  if (gameOps_ && gameOps_->GetParentShip(ship)) {
    INozzlesController* shipNozzles = CM_NozzlesControllerOf(ship);
    if (!shipNozzles) {
      ReportError("WingClass.OnDetach: " + GetDebugName(), "mhl");
      return;
    }
    // The member is tested instead of calling GetNozzlesController, which would make a controller
    // just to empty it. Removal comes before the release below because it needs the controller's
    // lists.
    if (nozzles_) {
      shipNozzles->RemoveJets(&nozzles_->GetJets());
      shipNozzles->RemoveLamps(&nozzles_->GetLamps());
    }
  }
  releaseNozzles();
}

void WingClass::releaseNozzles() {
  if (!nozzles_) return;
  NozzlesController* nozzles = nozzles_;
  // Cleared before the release, so a second call, as when a detached wing is discarded, returns at
  // the test above.
  nozzles_ = nullptr;
  // Once: the wing's own end, maybe in this same frame, releases it too.
  nozzles->ReleaseOnce();
}

bool WingClass::DiscardBRU() {
  OnDetach();
  nozzles_ = nullptr;
  return TBaseRenderUnit::DiscardBRU();
}

bool WingClass::GetBPU(IRenderUnitPhysics*& bpu) const {
  bpu = nullptr;
  if (!gameOps_) {
    ReportError("WingClass.GetBPU: fGameOps=nil", "mhl");
    return false;
  }
  TBaseRenderUnit* ship = nullptr;
  // A wing that is its own parent ship must not be asked, as this method would then call itself
  // without end.
  if (gameOps_->GetParentShip(ship) && ship != this) return ship->GetBPU(bpu);
  return false;
}

// --- MeshClass

void MeshClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_OPAQUE);
  _Set2(BRU2_SPHERESFOLLOW);
  IGameInterface* game = nullptr;
  GetGameInterface(game);
}

void MeshClass::RenderSelf() {
  if (!IsInView()) return;
  SetupLights(2);
  SetRenderStates();
  setDeviceWorld(this);
  drawWhileVisible(this);
  ResetLights();
}

// Takes over the tree: after this call it is held by the unit or destroyed, so callers use it
// before and not after.
void MeshClass::keepTree(CMTreeClass* tree) {
  // The unit holds the first model it is built from until it is discarded;
  // further models have given what they are asked for.
  if (!GetCMTree())
    SetCMTree(tree);
  else
    tree->Destroy();
}

bool MeshClass::LoadFromCM(const std::string& file, const std::string& name, const std::string& strID) {
  CMTreeClass* tree = gCMTreeManager->GetCMTree(file);
  SetName(name);
  SetStrID(strID);
  if (!tree) return true;
  AddBoundingSpheres(tree->spheres);
  LoadHelpers(tree);
  keepTree(tree);
  return true;
}

bool MeshClass::AddROFromCM(const std::string& file, const std::string& objectName) {
  CMTreeClass* tree = gCMTreeManager->GetCMTree(file);
  if (!tree) return false;
  GeomObjStruct* object = nullptr;
  if (!tree->GetGeomobject(objectName, object)) {
    // This path ends before keepTree, so the tree is let go here.
    tree->Destroy();
    ReportError("MeshClass.AddROFromCM: ro not found. " + file + ", " + objectName, "mhl");
    return false;
  }
  TRenderObject* ro = tree->CreateRO(objectName, 0, kMeshROFlags);
  // Each call sets the matrix again, so with several objects the last one added decides it.
  SetMatrix(ro->localMatrix);
  CM_SetSpecularSourceStates(ro);
  AddRO(ro);
  keepTree(tree);
  return true;
}

void CM_RegisterWingClass() {
  gClassManager->RegisterClass<WingClass>("WingClass");
}
