/*
 * Builds ships and their rings from mesh-table entries and models, then draws, fades and collides
 * them. LoadModel hands the unit to a one-shot builder, which runs the steps chosen by its flags
 * and fills the level-of-detail list that RenderSelf later selects from. Tick advances the fade,
 * asks the game operations' detector for a collision and only then runs the base tick. The game
 * operations are looked up once in Setup and kept by pointer, so DiscardBRU has to drop that
 * pointer and the detector that came from it. Rings share the builder's level-of-detail code but
 * have their own list and stop with the render pause.
 */
#include "models/CM_Ship.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/TypeCast.h"
#include "core/ge_events.h"
#include "core/ge_global.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_GameOps.h"
#include "models/CM_LuaAdapter.h"
#include "models/CM_MeshGeometry.h"
#include "models/CM_Multirole.h"
#include "models/CM_Nozzles.h"
#include "models/CM_Rays.h"
#include "models/CM_Shield.h"
#include "models/CM_Startup.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Turret.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "sound/SE_Interface.h"

namespace {

int64_t gLiveShips = 0;

// A missing entry and a missing key both read as "", so callers can treat optional keys such as
// "shield" or "defect" as not set without testing for null.
std::string entryText(TBaseGameObject* entry, const std::string& key) {
  TBaseGameObject* child = entry ? entry->FindChild(key) : nullptr;
  return child ? child->stringValue() : std::string();
}

// The live children of a mesh-entry list, in list order; none without the list.
// The key "" lists the node's own children.
std::vector<TBaseGameObject*> entryList(TBaseGameObject* entry, const std::string& key) {
  std::vector<TBaseGameObject*> items;
  TBaseGameObject* list = !entry || key.empty() ? entry : entry->FindChild(key);
  if (!list) return items;
  int32_t cursor;
  list->IterStart(cursor);
  // The children are gathered before any is used, so callers hold no cursor on the list while they
  // build.
  for (TBaseGameObject* item = nullptr; list->IterNext(cursor, item);) items.push_back(item);
  return items;
}

// The value that picks a level of detail: the unit's radius over its camera distance.
float lodValue(float radius, float distance) {
  // The added 1 keeps the division defined at distance 0. A radius of 50 gives 50 at distance 99
  // and 5 at distance 999, so the value falls as the unit recedes.
  return radius / (distance + 1.0f) * 100.0f;
}

void setDeviceWorld(TBaseRenderUnit* unit) {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &unit->WorldMatrix());
}

// A ship answers from the pointer kept in Setup; other units are asked for their game interface.
// The result is null when that interface is not a GameOpsClass, so callers test it.
GameOpsClass* gameOpsOf(TBaseRenderUnit* unit) {
  if (auto* ship = dynamic_cast<ShipClass*>(unit)) return ship->GetGameOps();
  IGameInterface* game = nullptr;
  unit->GetGameInterface(game);
  return dynamic_cast<GameOpsClass*>(game);
}

}  // namespace

void CM_SetSpecularSourceStates(TRenderObject* renderObject) {
  IRenderStatesInterface* states = nullptr;
  renderObject->GetRenderStates(states);
  if (!states) return;
  // The specular colour comes from the material during this object's draw. The restore state puts
  // back D3DMCS_COLOR2, the Direct3D default, so that objects drawn later read it from the vertex
  // again.
  states->AddState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
  states->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
}

// --- ShipClass

int64_t ShipClass::LiveShipCount() {
  return gLiveShips;
}

ShipClass::~ShipClass() = default;

void ShipClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  ++gLiveShips;
  _Set(BRU_OPAQUE | BRU_PHYSICAL);
  _Set2(BRU2_SPHERESFOLLOW | BRU2_SUNAMBIENT);
  SetSortOrder(1.0f);
  shipLightMask_ = 2;
  opacity_ = 1.0f;
  fadeDelayMs_ = fadeMs_ = fadeClockMs_ = 0.0f;
  // The interface is kept as its concrete class, which spares gameOpsOf and collDetector a query
  // on each call. The detector cache starts empty because it belongs to these operations.
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  gameOps_ = dynamic_cast<GameOpsClass*>(game);
  detectorOps_ = nullptr;
  detector_ = nullptr;
  CreateBSpheresContainer();
  RegisterTicked();
}

void ShipClass::Free() {
  --gLiveShips;
  if (collision_) collision_->Release();
  collision_ = nullptr;
  if (lod_) lod_->Free();
  lod_ = nullptr;
  TBaseRenderUnit::Free();
}

void ShipClass::RenderSelf() {
  float distance = 0.0f;
  // Leaves before the lights are set up, so that each SetupLights below is matched by the
  // ResetLights at the end.
  if (gDrawBSpheresOnly || !isInView(distance)) return;
  setDeviceWorld(this);
  SetupLights(shipLightMask_);
  SetRenderStates();
  TRenderObject* chosen = GetLODList()->SelectedRO(lodValue(GetRadiusSingle(), distance));
  // Counts the ship as rendered once it is in view, even if no variant is chosen or BRU_VISIBLE is
  // clear.
  if (gEngine) gEngine->IncRenderedCount();
  if (chosen && _Is(BRU_VISIBLE)) {
    if (opacity_ < 1.0f) {
      // The render object and its materials are the model's, shared by
      // every ship of it: the alpha holds for this draw only.
      std::vector<float> alphas(chosen->GetMaterialCount());
      // With opacity 0.5 a material alpha of 0.8 is drawn as 0.4 and then gets 0.8 back. The old
      // value is saved rather than divided out again, because at opacity 0 it could not be
      // recovered.
      for (uint32_t i = 0; i < alphas.size(); ++i) {
        D3DMATERIAL9* material = chosen->GetMaterial(i)->GetD3DMaterialPtr();
        alphas[i] = material->Diffuse.a;
        material->Diffuse.a *= opacity_;
      }
      chosen->Render();
      for (uint32_t i = 0; i < alphas.size(); ++i) chosen->GetMaterial(i)->GetD3DMaterialPtr()->Diffuse.a = alphas[i];
    } else {
      chosen->Render();
    }
  }
  ResetLights();
}

void ShipClass::FadeOut(float delayMs, float durationMs) {
  fadeDelayMs_ = std::max(0.0f, delayMs);
  // At least 1, because tickFade divides by it and takes 0 to mean that no fade is running. A
  // second call starts over from full opacity.
  fadeMs_ = std::max(1.0f, durationMs);
  fadeClockMs_ = 0.0f;
  opacity_ = 1.0f;
}

void ShipClass::tickFade(float dt) {
  if (fadeMs_ <= 0.0f || CoreIsPaused()) return;
  fadeClockMs_ += dt;
  // With a delay of 500 and a duration of 1000, a clock of 200 gives 1.3, clamped to 1; 1000 gives
  // 0.5; from 1500 on the result stays 0. The clamp is what makes the delay work, since the raw
  // value is above 1 until the delay has passed.
  opacity_ = std::clamp(1.0f - (fadeClockMs_ - fadeDelayMs_) / fadeMs_, 0.0f, 1.0f);
}

void ShipClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  TBaseRenderUnit::SmartTransform(parentMatrix);
  GetBounds(nullptr, nullptr, nullptr);
}

TBaseRenderUnit* ShipClass::LoadModel(const std::string& meshId, const std::string& name, ShipConfigClass* config) {
  struct FreeBuilder {
    void operator()(BRUBuilderClass* builder) const { builder->Free(); }
  };
  // The builder is an engine object and ends through Free, not delete. The deleter makes that
  // happen on each way out of this function, an exception from Build included.
  const std::unique_ptr<BRUBuilderClass, FreeBuilder> builder(new BRUBuilderClass());
  builder->Create(this, kShipBuildFlags, meshId, name);
  builder->SetConfig(config);
  builder->Build();
  return this;
}

bool ShipClass::DiscardBRU() {
  // These pointers go before the base class discards the unit, so none is left pointing at
  // something that ends with it. With gameOps_ null, collDetector answers null and later ticks
  // look for no collision.
  nozzles_ = nullptr;
  gameOps_ = nullptr;
  detectorOps_ = nullptr;
  detector_ = nullptr;
  try {
    return TBaseRenderUnit::DiscardBRU();
  } catch (const std::exception&) {
    ReportError("ShipClass.DiscardBRU AV: \"" + Name() + "\"[" + ObjToHex(this) + "] try call inherited DiscardBRU",
                "mhl");
  }
  return true;
}

TBaseRenderUnit* ShipClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  ReportError("ShipClass.CreateCopy: NOT SUPPORTED", "mhl");
  return TBaseRenderUnit::CreateCopy(cls, newParent);
}

void ShipClass::AddBoundingSpheres(const std::vector<BoundingSphereStruct>& cmSpheres) {
  TBaseRenderUnit::AddBoundingSpheres(cmSpheres);
  std::vector<BoundingSphereStruct>* spheres = GetBoundingSpheres();
  if (spheres && !spheres->empty()) return;
  BoundingSphereStruct* main = nullptr;
  GetBoundingSphere(main);
  if (main) AddBoundingSphere(main->localCentre, main->localRadius, 0.0f);
}

IColliseDetect* ShipClass::collDetector() {
  // The kept detector counts only for the operations it came from. A null result is not final:
  // while there is no detector each call asks again, so one made later is still found.
  if (detector_ && detectorOps_ == gameOps_) return detector_;
  detectorOps_ = gameOps_;
  detector_ = nullptr;
  if (gameOps_ && gameOps_->HasCollDetector()) gameOps_->GetCollDetector(detector_);
  return detector_;
}

void ShipClass::Tick(float dt) {
  tickFade(dt);
  // During a pause the detector is not even looked up, but the base tick below still runs.
  IColliseDetect* detector = CoreIsPaused() ? nullptr : collDetector();
  if (detector) {
    CollDataClass* record = nullptr;
    if (detector->CheckCollision(record) && record) {
      // The ship holds one record at a time: the previous one is released here and the last one in
      // Free. The new record is stored before the event is sent, so GetCollisionInfo already
      // answers for this collision while the event is handled.
      if (collision_) collision_->Release();
      collision_ = record;
      SetPosition(record->contact);
      SetWorldPosition(record->contact);
      TEngineObject* other = nullptr;
      auto* otherUnit = record->GetOther(other) ? dynamic_cast<TBaseRenderUnit*>(other) : nullptr;
      IGameCollisionEvent* own = nullptr;
      IGameCollisionEvent* theirs = nullptr;
      GetCollisionEvent(own);
      if (otherUnit) otherUnit->GetCollisionEvent(theirs);
      // Needs an event object on both sides. The ship's own event receives the other unit's object
      // and fires; the other unit's event is not fired from here.
      if (own && theirs) {
        own->SetEventData(theirs->GetEventObj());
        own->Event();
      }
    }
  }
  TBaseRenderUnit::Tick(dt);
}

TBRULOD* ShipClass::GetLODList() {
  if (!lod_) lod_ = new TBRULOD();
  return lod_;
}

void ShipClass::SetLOD(TBRULOD* lod) {
  // Installing the list already in place must not free it, hence the comparison. The ship owns the
  // new list and frees it in Free; after a null, GetLODList makes a fresh one on demand.
  if (lod_ && lod_ != lod) lod_->Free();
  lod_ = lod;
}

INozzlesController* ShipClass::GetNozzlesController() {
  if (!nozzles_) nozzles_ = new NozzlesController(this);
  return nozzles_;
}

INozzlesDriver* ShipClass::GetNozzlesDriver() {
  return nozzles_;
}

IBRUCollisionInfo* ShipClass::GetCollisionInfo() {
  return collision_ ? collision_->GetCollisionInfo(this) : nullptr;
}

bool ShipClass::GetVelocity(D3DVECTOR& out) {
  // Zeroed first, so that the caller gets a defined value on each path. A physical unit that gives
  // no velocity vector still counts as an answer: true, with zero.
  out = D3DVECTOR{0.0f, 0.0f, 0.0f};
  IRenderUnitPhysics* bpu = nullptr;
  auto* info = GetBPU(bpu) ? dynamic_cast<IPhObjInfo*>(bpu) : nullptr;
  if (!info) return false;
  IPhVector* velocity = nullptr;
  info->GetVelocityVector(velocity);
  if (velocity) velocity->GetValue(out);
  return true;
}

// --- TCylinder

void TCylinder::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("Cylinder");
  _Set(BRU_OPAQUE | BRU_CYLINDER);
  _Set2(BRU2_SUNAMBIENT);
  // RenderSelf and SetRingCM use the list without a null test, so it is made here and not on
  // demand as in ShipClass. A list left from an earlier Setup is freed first.
  if (lod_) lod_->Free();
  lod_ = new TBRULOD();
}

void TCylinder::Free() {
  if (lod_) lod_->Free();
  lod_ = nullptr;
  TBaseRenderUnit::Free();
}

void TCylinder::RenderSelf() {
  setDeviceWorld(this);
  SetupLights(2);
  SetRenderStates();
  if (TRenderObject* chosen = lod_->SelectedRO(lodValue(GetRadiusSingle(), GetDistanceToCamera()))) chosen->Render();
  ResetLights();
}

void TCylinder::Tick(float dt) {
  if (!IsPaused()) TBaseRenderUnit::Tick(dt);
}

bool TCylinder::IsPaused() {
  // Without a pause object the ring counts as running.
  return gRenderPause && gRenderPause->IsPaused();
}

// --- BRUBuilderClass

void BRUBuilderClass::Create(TBaseRenderUnit* unit, uint32_t flags, const std::string& meshId,
                             const std::string& name) {
  unit_ = unit;
  flags_ = flags;
  meshId_ = meshId;
  name_ = name;
}

void BRUBuilderClass::environment(const std::string& context, D3DCOLORVALUE& shipColour, TBaseRenderUnit*& unit) {
  const TEnvironmentSet* set = nullptr;
  if (!RE_GetEnvironmentSet(set) || !set) ReportError(context + ": RE_GetEnvironmentSet(pEnvSet)", "mhl");
  // Without an environment set the colour falls back to all zeros, so callers have a defined value
  // to write into materials.
  shipColour = set ? set->ModelEmissive : D3DCOLORVALUE{};
  if (!RE_GetEnvironment(unit)) ReportError(context + ": RE_GetEnvironment(envir)", "mhl");
}

// Every variant of the list draws with the environment's ship colour as its
// emissive colour and is one of the unit's render objects.
void BRUBuilderClass::addLODs(TBaseRenderUnit* unit, ILODList* lods, const D3DCOLORVALUE& shipColour) {
  TRenderObject* renderObject = nullptr;
  // GetRO ends the loop by answering false past the last variant, so the length of the list is not
  // needed.
  for (int32_t i = 0; lods->GetRO(i, renderObject); ++i) {
    // Just the first material takes the colour, and an object without materials is passed over.
    if (ROMaterialClass* first = renderObject->GetMaterial(0)) first->GetD3DMaterialPtr()->Emissive = shipColour;
    unit->AddRO(renderObject);
    CM_SetSpecularSourceStates(renderObject);
  }
}

// The order of the steps matters: helpers exist before the helper sounds that hang on them, the
// collision mesh is loaded before the sphere container that is built with it, and the bounds are
// worked out after the cylinders are attached. Several failures return early and leave the later
// steps undone, so a unit can come out partly built.
void BRUBuilderClass::Build() {
  D3DCOLORVALUE shipColour{};
  TBaseRenderUnit* environmentUnit = nullptr;
  environment("BRUBuilderClass.Build", shipColour, environmentUnit);
  int64_t physKb = 0, pageFileKb = 0;
  if (MemLogOn()) GetMemoryState(physKb, pageFileKb);  // read for its log lines alone
  unit_->SetName(name_);

  TBaseGameObject* table = gGlobalObjects ? gGlobalObjects->FindChild("mesh") : nullptr;
  TBaseGameObject* entry = MeshTableLookup(table, meshId_);
  if (!entry) {
    if (table)
      table->GetObj(meshId_);
    else
      ReportError("BRUBuilderClass.Build: no mesh table for " + meshId_, "mhl");
    return;
  }
  // A path of "ships" and a name of "scout" ask for "ships/scout.cm".
  CMTreeClass* tree = gCMTreeManager->GetCMTree(entryText(entry, "path") + "/" + entryText(entry, "name") + ".cm");

  GameOpsClass* gameOps = gameOpsOf(unit_);
  if (gameOps) gameOps->SetModel(tree);

  // Both steps add "base" to the unit's render objects, so they exclude each other.
  // kShipBuildFlags (0xFFF) has the LOD bit 0x8 but not 0x1000; kWingBuildFlags (0x1463) has
  // 0x1000 but not 0x8.
  if (isFlagSet(BRUB_CREATE_BASE) && isFlagSet(BRUB_CREATE_LODS)) {
    ReportError("IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): " + name_, "mhl");
    return;
  }
  if (isFlagSet(BRUB_CREATE_LODS)) {
    if (auto* ship = dynamic_cast<ShipClass*>(unit_)) {
      ILODList* lods = ship->GetLODList();
      std::vector<LodStruct> list = tree->CreateLODList("base", CMRO_SPECULAR | CMRO_DEFAULTPOOL);
      lods->AddLODs(&list);
      addLODs(unit_, lods, shipColour);
      TRenderObject* nearest = nullptr;
      // The first variant alone decides the blend status of the whole unit.
      if (lods->GetRO(0, nearest)) TBaseRenderUnit::CheckBlendStatus(nearest, unit_);
      LogMemoryStep(physKb, pageFileKb, "CreateShipMesh_" + name_, nullptr);
    }
  }
  if (isFlagSet(BRUB_CREATE_BASE)) {
    TRenderObject* base = tree->CreateRO("base", 0, CMRO_SPECULAR | CMRO_DEFAULTPOOL);
    CM_SetSpecularSourceStates(base);
    unit_->AddRO(base);
  }
  if (isFlagSet(BRUB_CREATE_HELPERS)) unit_->LoadHelpers(tree);
  if (isFlagSet(BRUB_CREATE_NOZZLES))
    if (auto* ship = dynamic_cast<ShipClass*>(unit_)) ship->GetNozzlesController()->Init(entry, tree);
  // Without a configuration the sounds are made; only one that switches them off prevents it.
  if (isFlagSet(BRUB_CREATE_HELPERSOUNDS) && (!config_ || config_->GetHelperSounds())) createHelperSounds(entry, tree);
  if (isFlagSet(BRUB_CREATE_SHIELD)) {
    IGameInterface* game = nullptr;
    unit_->GetGameInterface(game);
    IEllipsoidShield* shield = nullptr;
    if (game) game->GetShield(shield);
    // The entry's "shield" text names the effect template. When it is missing, the call sets up
    // the matrix alone.
    if (shield) shield->LoadFromCMTree(tree, entryText(entry, "shield"));
  }
  if (isFlagSet(BRUB_CREATE_FOG)) RE_LoadUnitFog(unit_, RE_GetSkyLuaMeshName(environmentUnit), "LocalSkyFog");

  // Stays null when the low-poly step is off; createSphereContainer tests for that before asking
  // for the mesh.
  IPhysicOps* physicOps = nullptr;
  if (isFlagSet(BRUB_CREATE_LOWPOLY)) {
    physicOps = unit_->GetPhysicOps();
    if (!physicOps) {
      ReportError("QueryInterface(IID_IPhysicOps, fPhOps)<>S_OK", "mhl");
      return;
    }
    IMeshGeometry* mesh = nullptr;
    physicOps->GetMeshGeometry(mesh);
    if (mesh) mesh->LoadFromCMTree("lowpoly", tree);
  }
  if (isFlagSet(BRUB_CREATE_SPHERES)) {
    unit_->AddBoundingSpheres(tree->spheres);
    unit_->GetBoundingSpheres();
  }
  if (isFlagSet(BRUB_CREATE_BSCONTAINER)) createSphereContainer(entry, tree, physicOps);
  createRays(entry, tree);
  if (isFlagSet(BRUB_CREATE_MESHLAMPS)) unit_->CreateLampsFromMesh(tree, meshId_);
  if (isFlagSet(BRUB_CREATE_CMLAMPS)) unit_->CreateLampsFromCM(nullptr, tree);

  const std::string defect = entryText(entry, "defect");
  // An entry without a "defect" text leaves the linked unit as it was.
  if (!defect.empty()) {
    TBaseRenderUnit* defectTemplate = TBaseRenderUnit::FindFXTemplate(defect);
    if (gameOps) gameOps->SetLinkedUnit(defectTemplate);
  }
  createCylinders(entry, tree);
  unit_->GetBounds(nullptr, nullptr, nullptr);
  if (isFlagSet(BRUB_CREATE_SUBOBJECTS)) unit_->LoadSubObjects(unit_, meshId_, tree);
  LogMemoryStep(physKb, pageFileKb, "LoadShip_" + name_, nullptr);
  config_.reset();
}

void BRUBuilderClass::createHelperSounds(TBaseGameObject* entry, CMTreeClass* tree) {
  if (!gSoundEngine || !gSoundEngine->IsEnabled()) return;
  // The ship is each sound's target, so the sound follows it and ends with it
  // (a description without one left every hum standing where it began).
  FXDescrStruct description{};
  description.SoundTargetBRU = unit_;
  for (TBaseGameObject* item : entryList(entry, "helpersound")) {
    const std::string name = item->stringValue();
    TBaseRenderUnit* receiver = unit_;
    CMHelperStruct* helper = nullptr;
    TBaseRenderUnit* helperUnit = nullptr;
    // The model is asked first, and the unit only if the model knows the name. If either has no
    // such helper, the sound is spawned on the ship itself.
    if (tree->GetHelper(name, helper) && unit_->GetHelper(name, helperUnit) && helperUnit) receiver = helperUnit;
    receiver->SpawnEffect(TBaseRenderUnit::FindFXTemplate(name), &description);
  }
}

void BRUBuilderClass::createSphereContainer(TBaseGameObject* entry, CMTreeClass* tree, IPhysicOps* physicOps) {
  // The entry keeps the first ship's container as a template, by handle: one
  // gone with the root's children counts as none.
  TBaseGameObject* link = entry->FindChild("BSContainer");
  const std::string handleText = link ? link->stringValue() : std::string();
  TBaseRenderUnit* stored = nullptr;
  if (!handleText.empty())
    stored = HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(zks2i(handleText, "BRUBuilderClass.Build: BSContainer")));
  // A container that still answers to its handle but is marked discarded or undefined is no use as
  // a template; the code below then builds a new one and overwrites the handle.
  if (stored && stored->_Is(BRU_DISCARDED | BRU_UNDEFINED)) stored = nullptr;
  if (stored) {
    // Later ships of the same entry take a copy and skip the build from the model.
    unit_->SetBSpheresContainer(stored->CreateCopy(stored->ClassType(), unit_));
    return;
  }

  TBaseRenderUnit* container = unit_->GetBSpheresContainer();
  auto* build = dynamic_cast<IBSphereBuild*>(container);
  if (!build) {
    ReportError("GetBSphereOps = nil, " + name_, "mhl");
    return;
  }
  build->SetSphereName("main_sphere");
  GeomObjStruct* base = nullptr;
  if (tree->GetGeomobject("base", base)) {
    const D3DXVECTOR3 diagonal = D3DXVECTOR3(base->BoxMax()) - D3DXVECTOR3(base->BoxMin());
    // Half the box diagonal is the radius of the sphere through the box's corners: sides of 2, 3
    // and 6 give a diagonal of 7 and a radius of 3.5.
    build->SetRadius(D3DXVec3Length(&diagonal) / 2);
  }
  IMeshGeometry* mesh = nullptr;
  if (physicOps) physicOps->GetMeshGeometry(mesh);
  build->BuildFromTree(tree, mesh, gLuaAdapter && gLuaAdapter->GetShowBSpheres());
  // The template is a separate copy given to the engine. The ship's own container would be a poor
  // template, as it belongs to this one ship.
  TBaseRenderUnit* copy = container->CreateCopy(container->ClassType(), gEngine);
  if (gEngine) gEngine->AddChild(copy);
  // A link left from a stale handle is reused, so the entry keeps a single "BSContainer" child.
  if (!link) link = CreateChild<TGameObjectStringParam>("BSContainer", entry);
  link->stringUpdate(IntToText(copy->Handle()));
}

std::string BRUBuilderClass::RayGunId(const std::string& rayText) {
  constexpr size_t kPrefix = 5;
  if (rayText.size() <= kPrefix || LowerCase(rayText.substr(0, kPrefix)) != "mesh:") return {};
  // Digits are cut from the end but never into the prefix: "Mesh:gun12" gives "gun" and "mesh:42"
  // gives "". The cast to unsigned char is needed because isdigit is undefined for negative
  // values.
  size_t end = rayText.size();
  while (end > kPrefix && std::isdigit(static_cast<unsigned char>(rayText[end - 1]))) --end;
  return rayText.substr(kPrefix, end - kPrefix);
}

void BRUBuilderClass::createRays(TBaseGameObject* entry, CMTreeClass* tree) {
  IGameInterface* game = nullptr;
  IGameRaysInit* rays = nullptr;
  for (TBaseGameObject* group : entryList(entry, "rays")) {
    // The interface is fetched at the first group, so a unit whose entry has no rays need not
    // offer one and raises no error.
    if (!rays) {
      unit_->GetGameInterface(game);
      if (game) game->GetRaysInit(rays);
      if (!rays) {
        ReportError("ShipClass.CreateRays: QueryInterface(IID_IGameRaysInit,fGI)<>S_OK", "mhl");
        return;
      }
    }
    rays->AddGroup(group->Name());
    for (TBaseGameObject* item : entryList(group, "")) {
      const std::string rayText = item->stringValue();
      const std::string gunId = RayGunId(rayText);
      // One bad ray text ends the whole step. Groups and rays added before it stay, later ones are
      // not made; a slot that cannot be attached has the same effect.
      if (gunId.empty()) {
        ReportError("ShipClass.CreateRays: invalid ray mesh name: " + rayText, "mhl");
        return;
      }
      TBaseRenderUnit* slot = nullptr;
      if (!game->AttachSlot2(tree, rayText, slot) || !slot) return;
      auto* cannon = TBaseRenderUnit::Create<CannonClass>(nullptr);
      cannon->SetName(rayText + "." + "CannonClass" + "_" + ObjToHex(cannon));
      // The gun id selects what is loaded and the full text selects the slot, so "mesh:gun1" and
      // "mesh:gun2" are two cannons of the same gun "gun", each on its own slot.
      cannon->LoadFromFile(gunId, "", rayText);
      // The beam's parts are seen through the local fog as they are.
      if (const std::vector<TBaseRenderUnit*>* parts = cannon->ChildsBRU())
        for (TBaseRenderUnit* part : *parts)
          if (part && typeid(*part) == typeid(MultiroleBRUClass))
            static_cast<MultiroleBRUClass*>(part)->SetFogEnabled(false);
      slot->Attach(cannon);
      rays->AddRay(group->Name(), cannon);
    }
  }
}

void BRUBuilderClass::createCylinders(TBaseGameObject* entry, CMTreeClass* tree) {
  for (TBaseGameObject* cylinder : entryList(entry, "cylinders")) {
    const std::string meshId = entryText(cylinder, "mesh");
    TCylinder* ring = SetRingCM(meshId);
    ring->SetName(meshId);
    const std::string type = entryText(cylinder, "type");
    // atof turns missing or non-numeric text into 0, so such a ring gets a rotator with speed 0.
    const float frequency = static_cast<float>(std::atof(entryText(cylinder, "frequency").c_str()));
    IRotator* rotator = nullptr;
    // A rotator is requested only for a type that is exactly one axis letter in either case; with
    // any other text the ring gets no spin here.
    if (type == "x" || type == "X" || type == "y" || type == "Y" || type == "z" || type == "Z")
      ring->GetRotator(rotator);
    if (rotator) {
      const char axis = static_cast<char>(std::tolower(static_cast<unsigned char>(type[0])));
      if (axis == 'x') {
        // Each axis has its own value, 1 for x, 2 for y and 4 for z, and the speed has to be set
        // on the same axis.
        rotator->SetAxes(1);
        rotator->SetSpeedX(frequency);
      } else if (axis == 'y') {
        rotator->SetAxes(2);
        rotator->SetSpeedY(frequency);
      } else {
        rotator->SetAxes(4);
        rotator->SetSpeedZ(frequency);
      }
    }
    D3DMATRIX placement;
    tree->GetGeomobjectMatrix(entryText(cylinder, "onship_object"), placement);
    ring->SetMatrix(placement);
    unit_->AddChild(ring);
  }
}

TCylinder* BRUBuilderClass::SetRingCM(const std::string& meshId) {
  D3DCOLORVALUE shipColour{};
  TBaseRenderUnit* environmentUnit = nullptr;
  environment("ShipClass.SetRingCM", shipColour, environmentUnit);
  auto* ring = TBaseRenderUnit::Create<TCylinder>(unit_);
  // Forms a Lua index into the mesh table, to which ".path" and ".name" are added below. Quoting
  // keeps special characters of the id inside the string instead of letting them break the
  // expression.
  const std::string entry = "mesh[" + LuaQuote(meshId) + "]";
  CMTreeClass* tree =
      gCMTreeManager->GetCMTree(script_GetString(entry + ".path") + "/" + script_GetString(entry + ".name"));
  ring->CreateLampsFromMesh(tree, meshId);
  ring->CreateLampsFromCM(nullptr, tree);
  std::vector<LodStruct> list = tree->CreateLODList("base", CMRO_SPECULAR | CMRO_DEFAULTPOOL);
  ring->GetLODList()->AddLODs(&list);
  addLODs(ring, ring->GetLODList(), shipColour);
  TRenderObject* nearest = nullptr;
  if (ring->GetLODList()->GetRO(0, nearest)) {
    // The ring takes over the first variant's matrix before its bounds are worked out; without
    // variants it keeps the matrix it was created with.
    ring->SetLocalMatrix(nearest->localMatrix);
    ring->AddRO(nearest);
  }
  ring->SetName(meshId);
  ring->GetBounds(nullptr, nullptr, nullptr);
  ring->_Set(BRU_SHIPPART);
  ring->LoadHelpers(tree);
  return ring;
}

void CM_InstallShips() {
  // The collision code reaches ships through this link and needs no knowledge of ShipClass. For a
  // unit without the velocity interface the answer is false and the caller's vector stays
  // untouched; a ship without a physical unit also answers false, but the vector is set to zero.
  gCollisionLinks.unitVelocity = [](TBaseRenderUnit* unit, D3DXVECTOR3& velocity) {
    auto* ship = CastByType<IBRUVelocity>(unit);  // every shot's collision test, every frame
    if (!ship) return false;
    D3DVECTOR value;
    const bool answered = ship->GetVelocity(value);
    velocity = value;
    return answered;
  };
}
