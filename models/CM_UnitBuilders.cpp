// Render unit builders: the render unit's operations that put content from
// models and the mesh table under a unit (lamps, sub-objects, key-frame
// animation, the ship preview). Everything they make is a model unit, so
// their code lives on the models' floor.
#include <cmath>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "models/CM_Animation.h"
#include "models/CM_Lamps.h"
#include "models/CM_LuaAdapter.h"
#include "models/CM_Multirole.h"
#include "models/CM_Parser.h"
#include "models/CM_Ship.h"
#include "render/RE_Components.h"
#include "render/RE_Engine.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_SceneUnit.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Updater.h"

namespace {

constexpr float kLampDefaultSize = 10.0f;
constexpr float kModelLampSpriteSize = 0.01f;
constexpr float kModelLampLightRange = 1.0f;
constexpr uint8_t kSubObjectOption = 2;
constexpr uint16_t kSubObjectSunLights = 2;  // the light mask bit of the suns, as a ship's
constexpr float kPreviewTurnsPerSecond = 0.2f;
constexpr float kPreviewEyeFactor = 0.866f;
constexpr float kPreviewLightFactor = 1.5f;
constexpr D3DCOLOR kPreviewLightColour = 0xFFFFFF;
constexpr DWORD kFillWireframe = 2;
constexpr DWORD kFillSolid = 3;
constexpr uint16_t kRotateAboutZ = 4;
constexpr uint64_t kPreviewCameraFlags = CAM_ZOOM | CAM_IDLESWAY;
constexpr int16_t kPreviewRenderGroup = 2;

bool lowEffects() {
  return gGameIniTable && gGameIniTable->Text("poorfx") == "1";
}

// A text of a flare record; "" without it.
std::string recordText(TBaseGameObject* record, const std::string& key) {
  TBaseGameObject* child = record->FindChild(key);
  return child ? child->stringValue() : std::string();
}

// A number of a flare record; 0 without it.
float recordNumber(TBaseGameObject* record, const std::string& key) {
  const std::string text = recordText(record, key);
  double value = 0.0;
  if (text.empty()) return 0.0f;
  if (!TryTextToFloat(text, value))
    ReportError("TBaseRenderUnit.CreateLampsFromMesh: " + record->GetDebugPath() + "." + key + " = " + text, "mhl");
  return static_cast<float>(value);
}

// The record's texture: the one its "texture_interface" names by handle, or
// the texture loaded now, whose handle the record keeps for the next lamp.
IZkTexture* recordTexture(TBaseGameObject* record, const std::string& textureName) {
  const std::string context = "TBaseRenderUnit.CreateLampsFromMesh: " + record->GetDebugPath() + ".texture_interface";
  const std::string kept = recordText(record, "texture_interface");
  if (!kept.empty()) {
    const int32_t handle = zks2i(kept, context);
    auto* texture = HandleTo<TextureNodeClass>(static_cast<uint32_t>(handle));
    // A handle of a texture no longer loaded reads as bad text.
    if (!texture) ReportError("Exception zks2i: _str=" + kept + ": " + context, "mhl");
    return texture;
  }
  if (!gTextureManager) {
    WriteLog("TBaseRenderUnit.CreateLampsFromMesh: no texture manager for " + textureName);
    return nullptr;
  }
  IZkTexture* texture = nullptr;
  gTextureManager->LoadTexture(textureName, 0, texture, false);
  auto* node = dynamic_cast<TEngineObject*>(texture);
  if (!node) return texture;
  TBaseGameObject* slot = record->FindChild("texture_interface");
  if (!slot) slot = CreateGameObject("TGameObjectStringParam", "texture_interface", record);
  if (slot) slot->stringUpdate(IntToText(static_cast<int32_t>(node->Handle())));
  return texture;
}

// Drops the unit's key animation: unbound, it must not move the unit any more.
void dropKeyAnimation(TBaseRenderUnit* unit) {
  IKeyAnimation* animation = unit->GetKeyAnimation();
  unit->SetKeyAnimation(nullptr);
  if (!animation) return;
  if (auto* updatable = dynamic_cast<IUpdatableInterface*>(animation); updatable && gUpdaterManager)
    gUpdaterManager->Unregister(updatable);
  if (!animation->GetSelf()->IsReleased()) animation->Release();
}

// The track of the tree's object of that name; found is false when no
// object, helper, light, camera or track has the name.
CMAnimationTrackStruct* findTrack(CMTreeClass* tree, const std::string& name, bool& found) {
  found = true;
  GeomObjStruct* object = nullptr;
  if (tree->GetGeomobject(name, object)) return object->track ? &*object->track : nullptr;
  CMHelperStruct* helper = nullptr;
  if (tree->GetHelper(name, helper)) return helper->track ? &*helper->track : nullptr;
  CMLightStruct* light = nullptr;
  if (tree->GetLight(name, light)) return light->track ? &*light->track : nullptr;
  CMCameraStruct* camera = nullptr;
  if (tree->GetCamera(name, camera)) return camera->track ? &*camera->track : nullptr;
  CMAnimationTrackStruct* track = nullptr;
  if (tree->GetAnimationTrack(name, track)) return track;
  found = false;
  return nullptr;
}

}  // namespace

bool TBaseRenderUnit::LoadAnimation(CMTreeClass* tree, const std::string& name) {
  if (!tree) return false;
  bool found = false;
  CMAnimationTrackStruct* track = findTrack(tree, name, found);
  if (found && !track) return false;  // an object without animation keeps what was bound
  bool bound = false;
  if (track) {
    dropKeyAnimation(this);
    auto* animation = SimpleKeyAnimationClass::Create(static_cast<IRenderUnitTransform*>(this), name);
    SetKeyAnimation(animation);
    bound = animation->SetTrack(track);
  }
  if (!bound) dropKeyAnimation(this);
  return bound;
}

TLampClass* TBaseRenderUnit::AddLamp(const std::string& name, const D3DVECTOR& position, float size) {
  auto* lamp = TBaseRenderUnit::Create<TLampClass>(this);
  lamp->CreateSprite();
  lamp->SetName(name);
  lamp->SetPosition(position);
  lamp->ApplySize(size);
  AddChild(lamp);
  if (lowEffects()) lamp->MarkDiscarded();
  return lamp;
}

void TBaseRenderUnit::CreateLampsFromCM(CMTreeClass* animationTree, CMTreeClass* modelTree) {
  if (!modelTree) return;
  for (const CMLightStruct& light : modelTree->lights) {
    TLampClass* lamp = AddLamp(light.names.name, light.position, kLampDefaultSize);
    lamp->ApplySize(kModelLampSpriteSize);
    lamp->SetVisible(true);
    lamp->SetStaticMode();
    lamp->SetColor(CMColourToARGB(&light.colour.r));
    lamp->SetLightRange(kModelLampLightRange);
    lamp->LoadAnimation(animationTree, light.names.name);
  }
}

void TBaseRenderUnit::CreateLampsFromMesh(CMTreeClass* tree, const std::string& meshId) {
  TBaseGameObject* entry = FindGameMesh(meshId);
  TBaseGameObject* flares = entry ? entry->FindChild("flares") : nullptr;
  if (!flares) return;
  int32_t cursor = 0;
  TBaseGameObject* record = nullptr;
  for (flares->IterStart(cursor); flares->IterNext(cursor, record);) {
    const std::string pointName = recordText(record, "max_point_name");
    TLampClass* lamp = AddLamp(pointName, D3DXVECTOR3(0.0f, 0.0f, 0.0f), kLampDefaultSize);
    lamp->SetPhase(recordNumber(record, "phase"));
    lamp->SetFrequency(recordNumber(record, "frequency"));
    lamp->SetLightRange(recordNumber(record, "dynamic"));
    lamp->ApplySize(recordNumber(record, "size"));
    if (tree) {
      D3DCOLORVALUE colour;
      tree->GetLightColor(pointName, colour);
      lamp->SetColor(CMColourToARGB(&colour.r));
      D3DVECTOR position;
      tree->GetLightPosition(pointName, position);
      lamp->SetPosition(position);
    }
    const std::string mode = recordText(record, "animation");
    if (mode == "SINUS") {
      lamp->SetSinusMode();
    } else if (mode == "BLINK") {
      lamp->SetBlinkMode();
    } else if (mode == "STATIC") {
      lamp->SetStaticMode();
    } else {
      ReportError("Unknown lamp mode: " + mode, "mhl");
      return;
    }
    const std::string texture = recordText(record, "texture");
    if (!texture.empty()) lamp->SetTextureInterface(recordTexture(record, texture));
  }
}

void TBaseRenderUnit::LoadSubObjects(TBaseRenderUnit* parent, const std::string& meshId, CMTreeClass* tree) {
  WriteLog("--------------------: " + meshId);
  LuaAdapterClass adapter;
  adapter.SetMesh(meshId);
  int32_t index = 0;
  std::string name;
  adapter.FirstSubObject(index);
  while (adapter.NextSubObject(index, name) && !name.empty()) {
    GeomObjStruct* object = nullptr;
    if (!tree || !tree->GetGeomobject(name, object)) continue;
    MultiroleBRUClass* unit = CreateMultiroleBRU(name, parent, kSubObjectOption, 0, tree);
    if (!unit) continue;
    // Lit as its ship is, by the suns and their ambient besides its own
    // lamps: with the lamps alone a canopy or a radar dish drew black.
    unit->AddLightMaskBits(kSubObjectSunLights);
    unit->_Set2(BRU2_SUNAMBIENT);
    parent->AddChild(unit);
    unit->SetVisible(true);
  }
}

MultiroleBRUClass* TBaseRenderUnit::CreateMultiroleBRU(const std::string& name, TBaseRenderUnit* parent, uint8_t option,
                                                       uint64_t roFlags, CMTreeClass* tree,
                                                       CMTreeClass* animationTree) {
  if (!tree) {
    ReportError("TBaseRenderUnit.CreateMultiroleBRU: no model for " + name + ": " + GetDebugName(), "mhl");
    return nullptr;
  }
  TRenderObject* ro = tree->CreateRO(name, option, roFlags);
  auto* unit = TBaseRenderUnit::Create<MultiroleBRUClass>(parent);
  unit->SetName(name);
  unit->InitFlags();
  CheckBlendStatus(ro, unit);
  unit->AddRO(ro);
  unit->SetLocalMatrix(ro->localMatrix);
  unit->LoadAnimation(animationTree ? animationTree : tree, name);
  return unit;
}

ShipClass* TBaseRenderUnit::CreateShipView(const std::string& shipName, const std::string& configName,
                                           int32_t viewportIndex) {
  _Set2(BRU2_SHIPPREVIEW);
  SetName("vpch_" + shipName);
  TBaseRenderUnit* scene = FindByName("scene");
  if (!scene) {
    scene = TBaseRenderUnit::Create<SceneClass>(this);
    auto* lights = new LightClass(this);
    scene->SetLights(lights);
    lights->LinkSubscriber(scene);  // the scene drops its link when the lights go with this unit
    AddChild(scene);
    scene->SetName("scene");
  }
  auto* ship = TBaseRenderUnit::Create<ShipClass>(scene);
  scene->AddChild(ship);
  auto* config = new ShipConfigClass();
  config->SetHelperSounds(false);
  ship->LoadModel(shipName, shipName, config);
  // Every part of the ship (sub-objects, turrets, wings) takes the scene's
  // lights through its parents: with the flag on the ship alone its parts
  // found only the sun's, which a viewport has not, and drew dark.
  ship->ForEachInTree(
      [](TBaseRenderUnit* unit, void*) {
        unit->_Set2(BRU2_PARENTLIGHTS);
        return true;
      },
      nullptr);
  IRotator* rotator = nullptr;
  ship->GetRotator(rotator);
  if (rotator) {
    rotator->SetAxes(kRotateAboutZ);
    rotator->SetSpeedZ(kPreviewTurnsPerSecond);
  }
  ship->SetViewportIndex(viewportIndex);
  ship->SetPosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  ship->SetLightMask(4);
  if (INozzlesDriver* nozzles = ship->GetNozzlesDriver()) nozzles->ShowJets(false);
  IRenderStatesInterface* states = nullptr;
  ship->GetRenderStates(states);
  states->AddState(D3DRS_FILLMODE, kFillWireframe, "");
  states->AddRestoreState(D3DRS_FILLMODE, kFillSolid, "");

  float radius = 0.0f;
  ship->GetBounds(nullptr, nullptr, &radius);
  IViewportCamera* viewportCamera = gEngine ? gEngine->GetViewports()->GetCamera(viewportIndex) : nullptr;
  if (auto* camera = dynamic_cast<CameraClass*>(viewportCamera)) {
    camera->ClearFlags(kPreviewCameraFlags);
    const float eye = radius * kPreviewEyeFactor;
    camera->SetPositionAndTarget(D3DXVECTOR3(eye, eye, eye), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  }
  if (ILights* lights = scene->GetLights()) {
    const float far = radius * kPreviewLightFactor;
    lights->AddLight(0, D3DXVECTOR3(far, far, far), kPreviewLightColour, kPreviewLightColour, 1.0f, 0.0f);
    lights->AddLight(0, D3DXVECTOR3(0.0f, 0.0f, 0.0f), kPreviewLightColour, kPreviewLightColour, 1.0f, 0.0f);
  }
  scene->SetRenderGroup(kPreviewRenderGroup);
  scene->SetRenderGroupTree(kPreviewRenderGroup);
  return ship;
}
