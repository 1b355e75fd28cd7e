/*
 * Draws planets and their atmosphere layers in a space divided by scaleDivisor_, with view and
 * lights of its own. Build takes the placement from the environment's tree and the meshes from
 * Lua, then adds a child PlanetClass for each layer that names a geometry object. A built unit
 * owns one AtmosphereClass, which holds its level-of-detail list and its spin. Tick advances the
 * spin, SmartTransform refreshes the bounds and a halo's facing matrix, and RenderSelf tests the
 * view, adds sun lights and draws one level. SmartTransform must run before RenderSelf, or a halo
 * is drawn with a stale matrix.
 */
#include "world/WE_Planet.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "core/ge_global.h"
#include "core/ge_root.h"
#include "models/CM_TreeManager.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_LOD.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Environment.h"
#include "world/WE_Suns.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Both planes are in scaled units: with a divisor of 1000 the far plane lies 40,000,000 world
// units away.
constexpr float kPlanetNearPlane = 2.0f;
constexpr float kPlanetFarPlane = 40000.0f;
// Screen positions and sizes are given on this fixed 1024 x 768 grid, whatever the real resolution
// is.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;
constexpr uint64_t kBodyLODFlags = 128;
constexpr uint64_t kHaloLODFlags = 768;

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Empty text is 0; anything else must be a number.
float optionalNumber(const std::string& expression, const std::string& context) {
  const std::string text = script_GetString(expression);
  return text.empty() ? 0.0f : zks2f(text, context);
}

// Walks from the global objects through "obj" to the object and its child. A missing link gives
// empty text, so callers cannot tell an absent child from an empty one.
std::string gameObjectText(const std::string& objectName, const std::string& childName) {
  TBaseGameObject* objects = gGlobalObjects ? gGlobalObjects->FindChild("obj") : nullptr;
  TBaseGameObject* object = objects ? objects->FindChild(objectName) : nullptr;
  TBaseGameObject* child = object ? object->FindChild(childName) : nullptr;
  return child ? child->stringValue() : std::string();
}

// Every vertex of a model object's render object: its position and, when the
// layout has one, its normal.
template <typename Visit>
void forEachVertex(TRenderObject* ro, Visit visit) {
  IVertexBuffer* chunk = nullptr;
  ro->GetVertexBuffer(chunk);
  if (!chunk || ro->vertexCount == 0) return;
  const uint32_t fvf = chunk->GetFVF();
  const uint32_t stride = FVFVertexSize(fvf);
  // Three packed floats must start each vertex, because the casts below read 12 bytes there; other
  // position formats are left untouched.
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || stride < 12) return;
  void* data = nullptr;
  if (FAILED(ro->LockVertices(data, 0, ro->vertexCount, 0)) || !data) return;
  auto* bytes = static_cast<uint8_t*>(data);
  for (uint32_t i = 0; i < ro->vertexCount; ++i) {
    auto* position = reinterpret_cast<D3DXVECTOR3*>(bytes + i * stride);
    // In a fixed-function layout with a plain XYZ position the normal follows directly, at byte
    // 12.
    auto* normal = (fvf & D3DFVF_NORMAL) ? reinterpret_cast<D3DXVECTOR3*>(bytes + i * stride + 12) : nullptr;
    visit(*position, normal);
  }
  ro->UnlockVertices();
}

IRenderStatesInterface* statesOf(TRenderObject* ro) {
  IRenderStatesInterface* states = nullptr;
  ro->GetRenderStates(states);
  return states;
}

// The depth test stays on for bodies and layers alike; only lighting and depth writes differ
// between them.
void setDrawStates(IRenderStatesInterface* states, bool lighting, bool depthWrites) {
  states->AddState(D3DRS_ZENABLE, TRUE, "");
  states->AddState(D3DRS_LIGHTING, lighting ? TRUE : FALSE, "");
  states->AddState(D3DRS_ZWRITEENABLE, depthWrites ? TRUE : FALSE, "");
  states->AddState(D3DRS_CLIPPING, TRUE, "");
}

void setEmissive(TRenderObject* ro, const D3DCOLORVALUE& emissive) {
  if (ROMaterialClass* subset = ro->GetMaterial(0)) subset->GetD3DMaterialPtr()->Emissive = emissive;
}

}  // namespace

// --- AtmosphereClass

AtmosphereClass::AtmosphereClass(PlanetClass* owner, const std::string& luaPrefix, const D3DMATRIX& matrix,
                                 const D3DCOLORVALUE& emissive, int32_t layerKind, const std::string& objectName,
                                 CMTreeClass* tree)
    : kind(layerKind), rotation(IdentityMatrix), orientation(IdentityMatrix), planet(owner) {
  lod = new TBRULOD();
  std::vector<LodStruct> levels = tree->CreateLODList(objectName, kind == kHalo ? kHaloLODFlags : kBodyLODFlags);
  lod->AddLODs(&levels);  // takes the records: the levels are walked in the list's order
  // The match ignores case and position, so "Ring_a" counts. A ring is drawn unlit.
  const bool ring = upperCase(objectName).find("RING_") != std::string::npos;
  for (const LodStruct& level : lod->LodList()) {
    TRenderObject* ro = level.renderObject;
    if (!ro) continue;
    IRenderStatesInterface* states = statesOf(ro);
    states->RemoveUnnamedStates();
    setEmissive(ro, emissive);
    if (kind == kBody) {
      planet->AddRO(ro);
      // The specular source is the material while the body draws, then goes back to COLOR2, the
      // Direct3D default.
      states->AddState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
      states->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
      setDrawStates(states, true, true);
      // A body keeps the normals it was loaded with; the code below is for layers and halos only.
      continue;
    }
    // Layers write no depth, so they cannot hide what is drawn after them.
    setDrawStates(states, !ring, false);
    planet->AddRO(ro);
    // Layers are lit as the sphere around the body's centre.
    forEachVertex(ro, [](D3DXVECTOR3& position, D3DXVECTOR3* normal) {
      // The loaded normal is overwritten: a vertex at (0, 3, 4) gets (0, 0.6, 0.8).
      if (normal) D3DXVec3Normalize(normal, &position);
    });
    if (kind == kHalo) {
      states->AddState(D3DRS_CULLMODE, D3DCULL_NONE, "");
      states->AddRestoreState(D3DRS_CULLMODE, D3DCULL_CCW, "");
      // bendHalo writes bent positions into the same vertex buffer, so the loaded ones are copied
      // here first. Each bend starts from this copy, and bends do not add up from frame to frame.
      HaloVertices halo{ro, {}};
      forEachVertex(ro, [&halo](D3DXVECTOR3& position, D3DXVECTOR3*) {
        halo.source.push_back(position);
        WriteEngineLog(VectorToSemicolonText(position));
      });
      halos_.push_back(std::move(halo));
    }
  }
  const std::string name = planet->GetName();
  phase = optionalNumber(luaPrefix + ".phase", "atm.SetPhase" + name);
  rps = optionalNumber(luaPrefix + ".rps", "atm.SetRPS" + name);
  // The flag goes on the owning unit, where SmartTransform and RenderSelf read it to use the
  // facing matrix.
  if (kind == kHalo) planet->_Set(BRU_HALO);
  // A step of 0 adds nothing, but it wraps the phase read from Lua and builds the rotation matrix,
  // so the unit can be drawn before its first Tick.
  Rotate(0);
}

AtmosphereClass::~AtmosphereClass() {
  if (lod) lod->Release();
}

void AtmosphereClass::Rotate(float dt) {
  // With rps 1 and dt 250 the phase grows by a quarter turn, about 1.571.
  phase += rps * dt * kTwoPi * 0.001f;
  // Any step, however large, lands within one turn.
  phase = std::fmod(phase, kTwoPi);
  // fmod keeps the sign of its input, so a phase of -0.5 is moved up to about 5.783.
  if (phase < 0) phase += kTwoPi;
  // An infinite phase becomes NaN in fmod and passes the test above. Without this reset it would
  // stay NaN, since each step adds to the old value.
  if (!std::isfinite(phase)) phase = 0;
  const D3DXVECTOR3 zAxis(0, 0, 1);
  D3DXVECTOR3 axis;
  // The spin axis is Z carried through orientation, which starts as identity; only direction
  // matters, as a normal transform ignores translation.
  D3DXVec3TransformNormal(&axis, &zAxis, &orientation);
  D3DXMatrixRotationAxis(&rotation, &axis, phase);
}

TRenderObject* AtmosphereClass::SelectRO(float distance, const D3DVECTOR& eye, const D3DVECTOR& centre) {
  TRenderObject* ro = nullptr;
  int32_t count = 0;
  if (kind != kHalo) {
    lod->SelectRO(count, ro, distance);
    return ro;
  }
  lod->SelectRO(count, ro, 100.0f);
  if (!ro) return ro;
  D3DVECTOR scale;
  MatrixGetColumnLengths(planet->WorldMatrix(), scale);
  const D3DXVECTOR3 between = D3DXVECTOR3(eye) - D3DXVECTOR3(centre);
  bendHalo(ro, scale.x, D3DXVec3Length(&between));
  return ro;
}

// Turns the level's vertices towards the eye by one shared angle, acos(scale / distance). Scale 1
// at distance 2 gives 60 degrees; a distance at or below the scale is clamped to a ratio of 1 and
// gives no turn.
void AtmosphereClass::bendHalo(TRenderObject* ro, float scale, float distance) {
  auto halo = std::find_if(halos_.begin(), halos_.end(), [ro](const HaloVertices& h) { return h.ro == ro; });
  // A level without a stored copy is left as it is.
  if (halo == halos_.end()) return;
  // At distance 0 the halo does not bend; a vertex on the bending axis stays.
  // The eye lies along -Z of the halo's facing matrix.
  const float angle = distance > 0 ? std::acos(std::clamp(scale / distance, -1.0f, 1.0f)) : 0.0f;
  const D3DXVECTOR3 towards(0, 0, -1);
  size_t i = 0;
  forEachVertex(ro, [&](D3DXVECTOR3& position, D3DXVECTOR3* normal) {
    // The counter pairs vertices with their copies because both passes walk the buffer in the same
    // order; the test stops reads past the end of the copy.
    if (i >= halo->source.size()) return;
    const D3DXVECTOR3& source = halo->source[i++];
    D3DXVECTOR3 axis;
    // This axis is square to both the vertex and the eye line. For a vertex (1, 0, 0) it is (0, 1,
    // 0), and a turn of 60 degrees moves the vertex to (0.5, 0, -0.866).
    D3DXVec3Cross(&axis, &source, &towards);
    if (D3DXVec3Length(&axis) > 1e-6f && angle != 0.0f) {
      D3DXMATRIX turn;
      D3DXMatrixRotationAxis(&turn, &axis, angle);
      D3DXVec3TransformCoord(&position, &source, &turn);
    } else {
      // Writing the source back also flattens a vertex that an earlier frame had bent.
      position = source;
    }
    if (normal) D3DXVec3Normalize(normal, &position);
  });
}

// --- PlanetClass

void PlanetClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_PLANET);
  _Set2(BRU2_SUNAMBIENT | BRU2_SPHERESFOLLOW);
  planetCM_ = nullptr;
  scaleDivisor_ = 1000.0f;
  // The old sphere is dropped and the getter called for its side effect, so a unit that is set up
  // again gets a sphere made from its present matrix and name.
  sphere_.reset();
  BoundingSphereStruct* sphere = nullptr;
  GetBoundingSphere(sphere);
  atmosphere_.reset();
}

void PlanetClass::Free() {
  atmosphere_.reset();
  sphere_.reset();
  TBaseRenderUnit::Free();
}

// Creates the sphere on first use and then hands out the same one. The unit keeps ownership, and
// callers such as Build write their values through the pointer.
void PlanetClass::GetBoundingSphere(BoundingSphereStruct*& sphere) {
  if (!sphere_) {
    sphere_ = std::make_unique<BoundingSphereStruct>();
    D3DMATRIX base;
    GetBaseMatrix(base);
    // The first radius is just the matrix's _11 element; GetBounds replaces it once there is a
    // render object to measure.
    sphere_->localRadius = sphere_->worldRadius = base._11;
    sphere_->names.name = sphere_->names.secondName = GetName();
    sphere_->localCentre = sphere_->worldCentre = {base._41, base._42, base._43};
  }
  sphere = sphere_.get();
}

void PlanetClass::TransformBoundingSphere(BoundingSphereStruct& sphere, const D3DMATRIX& matrix) {
  // The unit's own sphere is recognised by address; other spheres are moved by the base class.
  if (&sphere != sphere_.get()) {
    TBaseRenderUnit::TransformBoundingSphere(sphere, matrix);
    return;
  }
  sphere.worldCentre = sphere.localCentre;
  sphere.worldRadius = sphere.localRadius;
}

// Measures the planet and also rewrites the unit's bounding sphere, so callers use it for that
// effect as well as for the radius.
void PlanetClass::GetBounds(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius) {
  TBaseRenderUnit::GetBounds(localCentre, worldCentre, radius);
  const std::vector<TRenderObject*>* ros = ROList();
  // With nothing to measure, the base class's results stand.
  if (!ros || ros->empty() || !ros->back()) return;
  const TRenderObject* last = ros->back();
  SetBox(last->boxMin, last->boxMax);
  D3DXMATRIX local = LocalMatrix();
  // Just one parent is taken into account, which is enough for a layer under its planet.
  if (Parent()) local = local * Parent()->LocalMatrix();
  D3DVECTOR scale;
  MatrixGetColumnLengths(local, scale);
  // A box 2 wide at scale 100 gives 2 * 100 * 0.25 * 1.732, about 86.6. The caller gets that
  // value, while the sphere stores 1.5 times as much, about 129.9.
  const float planetRadius = (last->boxMax.x - last->boxMin.x) * scale.x * 0.25f * std::sqrt(3.0f);
  if (radius) *radius = planetRadius;
  BoundingSphereStruct* sphere = nullptr;
  GetBoundingSphere(sphere);
  sphere->localRadius = sphere->worldRadius = 1.5f * planetRadius;
  D3DVECTOR position;
  GetPosition(position);
  sphere->localCentre = sphere->worldCentre = position;
}

// A failed lookup is reported and ends the build with atmosphere_ still null. Tick and RenderSelf
// check for that, so the unit stays in the tree but draws nothing of its own.
bool PlanetClass::Build(CMTreeClass* envCM, const std::string& luaName, IEnvironment* environment) {
  // The given environment's settings are preferred; the current environment's are used when it is
  // null or of another class.
  TEnvironmentSet* set = nullptr;
  if (auto* unit = dynamic_cast<TEnvironmentClass*>(environment))
    set = &unit->Set();
  else
    WE_GetEnvironmentSet(set);
  if (!set) {
    ReportError("PlanetClass.Build: RE_GetEnvironmentSet(pEnvSet)", "mhl");
    return true;
  }
  _Set(BRU_OPAQUE);
  maxName_ = gameObjectText(luaName, "max_name");
  GeomObjStruct* placing = nullptr;
  if (!envCM->GetGeomobject(maxName_, placing)) {
    ReportError("PlanetClass.Build: not _cmtree.GetGeomobject(_objName,pgeomobj), " + maxName_, "mhl");
    return true;
  }
  // The name is set before the atmosphere and the layers are made, because both build their own
  // texts from it.
  SetName("Planet_" + ObjToHex(this));
  SetMatrix(placing->matrix);
  SetSortOrder(0.2f);
  luaName_ = luaName;
  const std::string sm = gameObjectText(luaName, "spacemodel");
  if (environment) RE_LoadUnitFog(this, environment->GetSkyLuaMeshName(), "GlobalFog");
  // The lookup runs in steps: the game object names a space model, the model names a mesh entry,
  // and that entry gives the path and name of the ".cm" file. LuaQuote turns each key into a Lua
  // string.
  const std::string model = "spacemodel[" + LuaQuote(sm) + "]";
  const std::string mesh = "mesh[" + LuaQuote(script_GetString(model + ".mesh")) + "]";
  planetCM_ =
      gCMTreeManager->GetCMTree(script_GetString(mesh + ".path") + "/" + script_GetString(mesh + ".name") + ".cm");
  const std::string base = script_GetString(model + ".base_geomobject");
  if (base.empty()) {
    ReportError("PlanetClass.Build: no base object for: " + script_GetString(model + ".mesh"), "mhl");
    return true;
  }
  // The constructor adds the body's render objects to this unit, so it must come before GetBounds,
  // which measures the last of them.
  atmosphere_ = std::make_unique<AtmosphereClass>(this, model, placing->matrix, set->ModelEmissive,
                                                  AtmosphereClass::kBody, base, planetCM_);
  float radius = 0;
  GetBounds(nullptr, nullptr, &radius);
  BoundingSphereStruct* sphere = nullptr;
  GetBoundingSphere(sphere);
  // These values replace what GetBounds has just written, and hold until it is called again.
  sphere->localCentre = sphere->worldCentre = {placing->matrix._41, placing->matrix._42, placing->matrix._43};
  sphere->localRadius = sphere->worldRadius = static_cast<float>(GetRadius());
  const std::string layers = script_GetString("length(" + model + ".atmosphere)");
  const int32_t count = layers.empty() ? 0 : zks2i(layers, "err0x7823473");
  // Lua lists count from 1. MakeLayer gives null for an entry without a geometry object, and the
  // loop passes over it.
  for (int32_t i = 1; i <= count; ++i)
    if (PlanetClass* layer = MakeLayer(sm, i, placing->matrix)) AddChild(layer);
  return true;
}

PlanetClass* PlanetClass::MakeLayer(const std::string& sm, int32_t i, const D3DMATRIX& placing) {
  const std::string prefix = "spacemodel[" + LuaQuote(sm) + "].atmosphere[" + std::to_string(i) + "]";
  const std::string object = script_GetString(prefix + ".geomobject");
  if (object.empty()) return nullptr;
  // A layer is itself a PlanetClass with its own AtmosphereClass, so it spins, sorts and draws
  // apart from the body.
  auto* layer = TBaseRenderUnit::Create<PlanetClass>(this);
  layer->_Set(BRU_BLEND);
  layer->_Set2(BRU2_LAYER);
  layer->SetName(GetName() + "__" + ObjToHex(layer));
  // The layer adds no placement of its own and sits exactly where its parent is.
  layer->SetMatrix(IdentityMatrix);
  layer->planetCM_ = planetCM_;
  layer->maxName_ = maxName_;
  layer->luaName_ = luaName_;
  // Any non-empty text makes a halo, even "0".
  const int32_t kind = script_GetString(prefix + ".oreol").empty() ? AtmosphereClass::kLayer : AtmosphereClass::kHalo;
  TEnvironmentSet* set = nullptr;
  const D3DCOLORVALUE emissive = WE_GetEnvironmentSet(set) ? set->ModelEmissive : D3DCOLORVALUE{};
  // The layer is passed as the owner, so render objects and the halo flag land on it and not on
  // the planet.
  layer->atmosphere_ = std::make_unique<AtmosphereClass>(layer, prefix, placing, emissive, kind, object, planetCM_);
  return layer;
}

void PlanetClass::Tick(float dt) {
  // Time that passes while paused is dropped, so the spin goes on without a jump.
  if (gRenderPause && gRenderPause->IsPaused()) return;
  if (atmosphere_) atmosphere_->Rotate(dt);
}

void PlanetClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  // The base class goes first, because faceTheEye reads the world matrix.
  TBaseRenderUnit::SmartTransform(parentMatrix);
  if (_Is(BRU_HALO)) faceTheEye();
  // The radius is not used; the call keeps the bounding sphere at the unit's present position and
  // size.
  float radius = 0;
  GetBounds(nullptr, nullptr, &radius);
}

// The halo stands across the line from the eye to the planet's centre, as
// the limb's circle does, its -Z towards the eye; it keeps its scale and
// position. (The camera's own orientation turned its ring edge-on.)
void PlanetClass::faceTheEye() {
  D3DXMATRIX turn;
  GetCameraRelativePosition(turn);
  D3DVECTOR scale;
  MatrixGetColumnLengths(WorldMatrix(), scale);
  // Each row is multiplied by its own axis's scale, so the scaling acts before the turn.
  for (int column = 0; column < 3; ++column) {
    turn.m[0][column] *= scale.x;
    turn.m[1][column] *= scale.y;
    turn.m[2][column] *= scale.z;
  }
  D3DVECTOR position;
  GetPosition(position);
  MatrixSetTranslation(turn, position);
  haloFacing_ = turn;
}

// Without a camera that gives a position, the eye is the scaled origin.
D3DXVECTOR3 PlanetClass::scaledEye() {
  D3DVECTOR eye{};
  if (auto* camera = dynamic_cast<ICameraPosition*>(GetCamera())) camera->GetPosition(eye);
  return D3DXVECTOR3(eye) / scaleDivisor_;
}

// Projects the planet's sphere onto the virtual screen and stores the result for GetScreenPosition
// and GetScreenScale. The scale is the half width in virtual pixels, -1 when out of view, or 9999
// when the eye is inside the tested sphere.
bool PlanetClass::IsInView() {
  BoundingSphereStruct* sphere = nullptr;
  GetBoundingSphere(sphere);
  auto* camera = dynamic_cast<CameraClass*>(GetCamera());
  if (!sphere || !camera) return true;
  // The sphere is tested at twice its radius, which leaves a margin around the planet.
  const float r = 2.0f * sphere->worldRadius / scaleDivisor_;
  const D3DXVECTOR3 eye = scaledEye();
  D3DVECTOR position;
  GetPosition(position);
  const D3DXVECTOR3 centre = D3DXVECTOR3(position) / scaleDivisor_;
  D3DVECTOR direction;
  camera->GetDirection(direction);
  D3DMATRIX view, projection, orientation;
  camera->CalcViewProjMatrices(view, projection, direction, &eye, orientation);
  const D3DXMATRIX viewProjection = D3DXMATRIX(view) * D3DXMATRIX(projection);
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &centre, &viewProjection);
  const float w = clip.w != 0.0f ? clip.w : 1e-6f;
  // Clip space runs from -1 to 1 with Y upwards: a point at (0.5, 0.5) lands at (768, 192).
  screenPoint_ = {(clip.x / w + 1.0f) * kVirtualWidth * 0.5f, (1.0f - clip.y / w) * kVirtualHeight * 0.5f, 0.0f};
  screenScale_ = clip.w < 0 ? -1.0f : 1.0f;
  const D3DXVECTOR3 between = eye - centre;
  // This comes before the test for a centre behind the camera, since a planet around the eye can
  // be seen even then.
  if (D3DXVec3Length(&between) < r) {
    screenScale_ = 9999.0f;
    return true;
  }
  if (clip.w < 0) return false;
  // A radius of 10 at w 100 with a projection factor of 1 gives 0.1 * 512, or 51.2 pixels.
  const float halfWidth = std::fabs(r * projection._11 / w) * kVirtualWidth * 0.5f;
  const float halfHeight = std::fabs(r * projection._22 / w) * kVirtualHeight * 0.5f;
  screenScale_ = halfWidth;
  const bool overlaps = screenPoint_.x + halfWidth > 0 && screenPoint_.x - halfWidth < kVirtualWidth &&
                        screenPoint_.y + halfHeight > 0 && screenPoint_.y - halfHeight < kVirtualHeight;
  if (!overlaps) screenScale_ = -1.0f;
  return overlaps;
}

// Bit 2 of the mask adds the suns and bit 4 the lamps among the children. RenderSelf passes 2, so
// lamps need another caller. Positions are divided like the drawing matrix, to put the lights in
// the same space.
void PlanetClass::SetupLights(uint64_t mask) {
  if (_Is2(BRU2_PARENTLIGHTS) && Parent()) Parent()->SetupLights(mask);
  if (!gEngine) return;
  TLightManager* lights = gEngine->GetViewports()->GetLightManager();
  TEnvironmentSet* set = nullptr;
  if ((mask & 2) && WE_GetEnvironmentSet(set))
    for (TBaseRenderUnit* unit : set->Suns) {
      auto* sun = dynamic_cast<TSunsClass*>(unit);
      if (!sun) continue;
      D3DVECTOR position;
      sun->GetPosition(position);
      const D3DXVECTOR3 scaled = D3DXVECTOR3(position) / scaleDivisor_;
      // Unattenuated: a falloff of 1 / distance over the scaled distances
      // of a planet system would leave every planet unlit.
      if (D3DLIGHT9* light = lights->AddPointLight(kUnitLightsGroup, scaled, sun->LightColor(), 1.0f, 0.0f))
        light->Specular = sun->GetColor();
    }
  if ((mask & 4) && ChildsBRU())
    for (TBaseRenderUnit* child : *ChildsBRU()) {
      auto* lamp = dynamic_cast<ILampLight*>(child);
      // A zero range is skipped because the falloff below divides by it; a range of 50 gives 0.02.
      if (!child || !child->_Is(BRU_LAMP) || !lamp || lamp->GetLightRange() == 0.0f) continue;
      D3DXCOLOR colour(lamp->GetColor());
      const float intensity = lamp->GetIntensity();
      colour.r *= intensity;
      colour.g *= intensity;
      colour.b *= intensity;
      D3DVECTOR position;
      child->GetPosition(position);
      lights->AddPointLight(kUnitLightsGroup, D3DXVECTOR3(position) / scaleDivisor_, colour, 0.0f,
                            1.0f / lamp->GetLightRange());
    }
}

void PlanetClass::RenderSelf() {
  if (!gD3DDevice) return;
  D3DMATRIX savedView;
  // The view is replaced for the scaled space, so it is saved here and put back on both ways out.
  gD3DDevice->GetTransform(D3DTS_VIEW, &savedView);
  SetRenderStates();
  D3DXMATRIX drawing = _Is(BRU_HALO) ? haloFacing_ : _Is(BRU_BILLBOARD) ? RenderMatrix() : WorldMatrix();
  // Dividing all but the corner element shrinks size and position together: scale 5000 becomes 5
  // and position 200000 becomes 200. The corner must keep its value, or the division would cancel
  // out.
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      if (row != 3 || column != 3) drawing.m[row][column] /= scaleDivisor_;
  auto* camera = dynamic_cast<CameraClass*>(GetCamera());
  if (!camera || !IsInView()) {
    gD3DDevice->SetTransform(D3DTS_VIEW, &savedView);
    return;
  }
  const D3DXVECTOR3 eye = scaledEye();
  camera->SetDeviceTransforms(false, &eye, nullptr, kPlanetNearPlane, kPlanetFarPlane);
  SetupLights(2);
  if (atmosphere_) {
    D3DVECTOR position;
    GetPosition(position);
    const D3DXVECTOR3 centre = D3DXVECTOR3(position) / scaleDivisor_;
    D3DMATRIX projection;
    camera->GetProjectionMatrix(projection);
    // The value is a projected size times 100 rather than a length, and SelectRO picks the level
    // by it.
    const float distance =
        CalcProjectedScale(centre, eye, projection._22, static_cast<float>(GetRadius()) / scaleDivisor_) * 100.0f;
    // The spin stands on the left, so it acts in the body's own space before the placing.
    const D3DXMATRIX placed = atmosphere_->rotation * drawing;
    gD3DDevice->SetTransform(D3DTS_WORLD, &placed);
    if (TRenderObject* ro = atmosphere_->SelectRO(distance, eye, centre)) ro->Render();
  }
  ResetLights();
  gD3DDevice->SetTransform(D3DTS_VIEW, &savedView);
}
