/*
 * Turns an fx table entry into a template whose copies each flash at one hit. CreateFromLua reads
 * the entry and Build makes the animated parts; CreateCopy hands a copy the same key table.
 * SetFromDescStruct works out the shot's line from whatever fired it, has CalcMatrixFromCrossLine
 * turn and stretch the effect, then spawns the glow and the sounds at a helper on the shield.
 * After that SceneTick moves the brightness into intensity_, which GetIntensity offers to the
 * glow, and discards the effect once no part is playing.
 */
#include "fx/FX_Shield.h"

#include <cmath>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "fx/FX_Bullet.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "models/CM_Animation.h"
#include "models/CM_Parser.h"
#include "models/CM_Shield.h"
#include "models/CM_Ship.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Turret.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

namespace {

constexpr uint64_t kSunLights = 2;
constexpr int32_t kMaxKeys = 100;

// Exact class match: a derived class fails it, and so does null. The static_casts in
// SetFromDescStruct rely on this.
template <typename T>
bool isClass(TBaseRenderUnit* unit) {
  return unit && typeid(*unit) == typeid(T);
}

}  // namespace

void FXShieldClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  SetName("FX Shield");
  _Set(BRU_BLEND | BRU_EFFECT);
  hitPoint_ = D3DXVECTOR3(0, 0, 0);
  keys_.reset();
  glowName_.clear();
  glowTemplate_ = nullptr;
  intensity_ = 0;
}

FXShieldClass* FXShieldClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  Build(FXLuaText("fx", id, "mesh"), id, id);
  glowName_ = FXLuaText("fx", id, "gloweffect");
  keys_ = std::make_shared<IntensityKeys>();
  for (int32_t n = 1; n <= kMaxKeys; ++n) {
    const std::string percents = FXLuaItem("fx", id, "intensity_keys", n, "percents");
    // The first entry without percents ends the list, so keys after a gap are not read. An empty
    // table is allowed: SceneTick then leaves the brightness alone.
    if (percents.empty()) break;
    const std::string intensity = FXLuaItem("fx", id, "intensity_keys", n, "intensity");
    keys_->emplace_back(zks2f(percents, "LoadShieldsTable: percents: " + Name()),
                        zks2f(intensity, "LoadShieldsTable: intensity: " + Name()));
  }
  return this;
}

// Without a tree manager or a model the name is set and nothing more: there are no parts, so
// SceneTick finds none playing.
void FXShieldClass::Build(const std::string& meshKey, const std::string& name, const std::string& id) {
  SetName(name);
  const std::string file = FXLuaText("mesh", meshKey, "path") + "/" + FXLuaText("mesh", meshKey, "name") + ".cm";
  CMTreeClass* tree = gCMTreeManager ? gCMTreeManager->GetCMTree(file) : nullptr;
  if (!tree) return;
  SetCMTree(tree);
  LoadHelpers(tree);
  // Non-empty text turns looping on, whatever it says.
  const bool loop = !FXLuaText("fx", id, "loopanimation").empty();
  // Parts are numbered without gaps: with fx1, fx2 and fx4 in the model, two parts are made.
  for (int32_t i = 1;; ++i) {
    GeomObjStruct* object = nullptr;
    if (!tree->GetGeomobject("fx" + IntToText(i), object) || !object) break;
    auto* part = TBaseRenderUnit::Create<AnimatedObjClass>(this);
    part->SetAnimFlags(loop ? ANIM_LOOP : ANIM_DISCARD);
    part->_Set(BRU_BLEND);
    part->_Clear(BRU_OPAQUE);
    part->Load(meshKey, object->names.name, 0);
    if (TRenderObject* ro = part->GetFirstRO()) {
      IRenderStatesInterface* states = nullptr;
      ro->GetRenderStates(states);
      if (states) {
        // Diffuse and specular come from the material while a part draws, not from the vertex
        // colours. Each state is paired with the value to put back, so a state added here needs
        // its restore value too.
        states->AddState(D3DRS_COLORVERTEX, TRUE, "");
        states->AddRestoreState(D3DRS_COLORVERTEX, FALSE, "");
        states->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, "");
        states->AddRestoreState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "");
        states->AddState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL, "");
        states->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "");
      }
    }
    // SceneTick takes a part that isn't playing for a finished one, so playback has to be started
    // here.
    part->Play(0);
    part->SetVisible(true);
    AddChild(part);
  }
}

// The key table is shared, not cloned: changing it through one copy changes it for the template
// and its other copies. A glow not yet looked up is copied as null and found later by ResolveMesh.
TBaseRenderUnit* FXShieldClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXShieldClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->keys_ = keys_;
  copy->glowName_ = glowName_;
  copy->glowTemplate_ = glowTemplate_;
  return copy;
}

// Looks the glow up by name at the first hit rather than at loading, and stores it in the template
// as well, so later copies start with it. A name that isn't found is tried again at the next hit.
void FXShieldClass::ResolveMesh() {
  if (glowTemplate_ || glowName_.empty()) return;
  glowTemplate_ = FindFXTemplate(glowName_);
  if (auto* source = dynamic_cast<FXShieldClass*>(GetTemplate())) source->glowTemplate_ = glowTemplate_;
}

void FXShieldClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  ResolveMesh();
  TBaseRenderUnit* ship = desc->ShieldBRU;
  if (!isClass<ShipClass>(ship)) {
    ReportError("FXShieldClass.SetFromDescStruct: not pdesc.ShieldBRU.IsClassType(TShipClass): " +
                    (ship ? ship->Name() : std::string()),
                "mhl");
    return;
  }
  IGameInterface* game = nullptr;
  ship->GetGameInterface(game);
  if (!game || !game->IntervalElapsed()) {  // hits closer together show once
    MarkDiscarded();
    SetVisibleTree(false);
    return;
  }
  TBaseRenderUnit* spawner = desc->ShieldBRUSpawner;
  D3DXVECTOR3 from(0, 0, 0), to(0, 0, 0);
  if (auto* laser = isClass<FXLaserClass>(spawner) ? static_cast<FXLaserClass*>(spawner) : nullptr) {
    from = laser->SourcePoint(), to = laser->TargetPoint();
  } else if (isClass<CannonClass>(spawner)) {
    // A cannon gives no line itself; the engine is asked for the laser that was fired from it.
    TBaseRenderUnit* found = nullptr;
    auto* cannonLaser =
        gEngine && gEngine->GetLaserByFromBRU(spawner, found) ? dynamic_cast<FXLaserClass*>(found) : nullptr;
    if (!cannonLaser) {
      ReportError("FXShieldClass.SetFromDescStruct: not TEngine.GetLaserByFromBRU(pdesc.ShieldBRUSpawner,laser)" +
                      spawner->Name(),
                  "mhl");
      return;
    }
    from = cannonLaser->SourcePoint(), to = cannonLaser->TargetPoint();
  } else if (auto* bullet = isClass<FXBulletClass>(spawner) ? static_cast<FXBulletClass*>(spawner) : nullptr) {
    // With position (10, 0, 0), velocity (100, 0, 0) and step 0.05 the segment runs from (5, 0, 0)
    // to (10, 0, 0).
    const KineticParticleClass& flight = bullet->Kinetic();
    to = flight.position;
    from = flight.position - flight.velocity * flight.step;  // along its last step
  } else {
    ReportError("FXShieldClass.SetFromDescStruct: Undefined type of ShieldBRUSpawner: " +
                    (spawner ? spawner->Name() : std::string()),
                "mhl");
    return;
  }
  CalcMatrixFromCrossLine(ship, from, to);
  // The parts point along +x at the hit: the glow sits there, on the shield.
  TBaseRenderUnit* helper = AddHelper("glow_helper", D3DXVECTOR3(1, 0, 0));
  if (glowTemplate_ && gEngine && helper) {
    FXDescrStruct glowDesc{};
    glowDesc.GlowTargetBRU = helper;
    // The glow gets the shield itself as its colour source. GetIntensity is the one method of that
    // interface that yields a value here; the rest report an error.
    glowDesc.GlowColorSource = static_cast<IColorInterface*>(this);
    if (TBaseRenderUnit* glow = gEngine->SpawnEffect(glowTemplate_, &glowDesc)) {
      IEllipsoidShield* shield = nullptr;
      game->GetShield(shield);
      D3DXMATRIX shape = IdentityMatrix;
      if (shield) shield->GetMatrix(shape);
      // The rows of the shape matrix are the ellipsoid's half axes. The glow is scaled evenly by
      // the length of the vector they form, so it isn't distorted: half axes 3, 4 and 12 give 13.
      D3DXVECTOR3 axes(D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&shape._11)),
                       D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&shape._21)),
                       D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&shape._31)));
      D3DXMATRIX scale;
      const float size = D3DXVec3Length(&axes);
      D3DXMatrixScaling(&scale, size, size, size);
      glow->SetLocalMatrix(scale);
    }
  }
  if (helper) {
    // The caller's description is const, so a copy is changed to make the sound play at the hit.
    FXDescrStruct soundDesc = *desc;
    soundDesc.SoundTargetBRU = helper;
    SpawnSounds(this, &soundDesc);
  }
}

// Takes the crossing into the ship's space with the inverse of the ship's local matrix, then into
// the space where the shield is a unit sphere with the inverse of its shape; there the point
// itself is the direction to face. If the unit is not exactly a ShipClass, or has no shield, the
// matrix and hitPoint_ stay as they were.
void FXShieldClass::CalcMatrixFromCrossLine(TBaseRenderUnit* ship, const D3DVECTOR& from, const D3DVECTOR& to) {
  if (!ship) {
    ReportError("FXShieldClass.CalcMatrixFromCrossLine: _bruCrossed=nil", "mhl");
    return;
  }
  if (!isClass<ShipClass>(ship)) {
    ReportError("FXShieldClass.CalcMatrixFromCrossLine: not _bruCrossed.IsClassType(ShipClass): " +
                    std::string(typeid(*ship).name()),
                "mhl");
    return;
  }
  IGameInterface* game = nullptr;
  ship->GetGameInterface(game);
  IEllipsoidShield* shield = nullptr;
  if (game) game->GetShield(shield);
  if (!shield) return;
  D3DVECTOR crossing{};
  const bool crossed = shield->IntersectSegment(from, to, crossing);
  D3DXMATRIX inverse, shape;
  // A shot whose line does not cross the shield (it struck a wing outside
  // it, or its last step began inside) flashes where the shield faces the
  // point it reached: without a crossing the flash faced the world's origin.
  D3DXVECTOR3 direction = crossed ? D3DXVECTOR3(crossing) : D3DXVECTOR3(to);
  // The inverse is null for a matrix that can't be inverted; that step is then skipped.
  if (D3DXMatrixInverse(&inverse, nullptr, &ship->LocalMatrix()))
    D3DXVec3TransformCoord(&direction, &direction, &inverse);
  shield->GetMatrix(shape);
  if (D3DXMatrixInverse(&inverse, nullptr, &shape)) D3DXVec3TransformCoord(&direction, &direction, &inverse);
  // A point at the shield's centre has no direction to build a basis from, so +z stands in.
  if (D3DXVec3Length(&direction) < 1e-7f) direction = D3DXVECTOR3(0, 0, 1);
  if (crossed) {
    hitPoint_ = crossing;
  } else {
    D3DXVECTOR3 onShield;
    // The unit direction is a point on the sphere, and the shape carries it onto the ellipsoid:
    // (0, 0, -0.5) becomes (0, 0, -1), then (0, 0, -20) in ship space for a half axis of 20 along
    // z.
    D3DXVec3Normalize(&onShield, &direction);
    D3DXVec3TransformCoord(&onShield, &onShield, &shape);
    D3DXVec3TransformCoord(&hitPoint_, &onShield, &ship->LocalMatrix());
  }
  D3DMATRIX basis = IdentityMatrix;
  ZkMatrixGetBasisForDirVect(direction, D3DXVECTOR3(0, 0, 1), basis);
  // Row vectors: the left matrix acts first, so the parts are turned as a sphere and then
  // stretched. The other order would swing the ellipsoid's long axis away from the ship's.
  SetLocalMatrix(D3DXMATRIX(basis) * D3DXMATRIX(shape));
}

// Interpolates between the first pair of neighbouring keys that encloses the progress. With keys
// (0, 1), (50, 3), (100, 0) a progress of 0.25 gives 1 + 0.25 * 2 / 0.5 = 2. Keys must ascend, as
// a descending pair encloses nothing.
bool FXShieldClass::KeyIntensity(const IntensityKeys& keys, float progress, float& intensity) {
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const float a = keys[i].first / 100, b = keys[i + 1].first / 100;
    if (a > progress || progress > b) continue;
    // Two keys at one position: the first one's brightness, no division.
    intensity =
        b > a ? keys[i].second + (progress - a) * (keys[i + 1].second - keys[i].second) / (b - a) : keys[i].second;
    return true;
  }
  return false;
}

void FXShieldClass::SceneTick(float dt) {
  if (!_Is(BRU_DISCARDED)) {
    // Marked as finished first; the first part still playing takes the mark back and sets the
    // brightness for this tick.
    MarkDiscarded();
    if (const std::vector<TBaseRenderUnit*>* children = ChildsBRU())
      for (TBaseRenderUnit* child : *children) {
        auto* part = dynamic_cast<AnimatedObjClass*>(child);
        if (!part || part->_Is(BRU_DISCARDED) || !part->HasAnimFlags(ANIM_PLAYING)) continue;
        _Clear(BRU_DISCARDED);
        if (keys_ && !keys_->empty() && KeyIntensity(*keys_, part->GetProgress(), intensity_))
          part->SetIntensity(intensity_);
        break;
      }
  }
  FXBaseClass::SceneTick(dt);
}

void FXShieldClass::RenderSelf() {
  if (!gD3DDevice) return;
  gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  if (!IsInView()) return;
  SetupLights(kSunLights);
  SetRenderStates();
  if (_Is(BRU_VISIBLE) && ROList())
    for (TRenderObject* ro : *ROList())
      if (ro) ro->Render();
  ResetLights();
}

D3DCOLORVALUE FXShieldClass::GetColor() {
  ReportError("FXShieldClass.GetColor", "mhl");
  return {};
}

D3DCOLOR FXShieldClass::GetColorDWORD() {
  ReportError("FXShieldClass.GetColorDWORD", "mhl");
  return 0;
}

void FXShieldClass::SetColor(const D3DCOLORVALUE&) {
  ReportError("FXShieldClass.SetColor", "mhl");
}

// The brightness comes from the key table, so a value from outside is reported and dropped.
void FXShieldClass::SetIntensity(float) {
  ReportError("FXShieldClass.SetIntensity", "mhl");
}
