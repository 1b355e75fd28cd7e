/*
 * Keeps a beam's two ends as tracked positions, fades its colour at each tick and turns the ends
 * into a screen-facing quad at each draw. Setup gives the defaults, CreateFromLua overwrites them
 * for a template, and CreateCopy hands them to a new unit, which SetFromDescStruct ties to a
 * source and a target before it casts the hit ray. Setup must come first, because it creates the
 * burst list that the later steps dereference. Copies share that list with their template, and the
 * quad is common to all lasers, so each draw has to write its own texture, corners and colour into
 * it.
 */
#include "fx/FX_Laser.h"

#include <cmath>
#include <exception>
#include <typeinfo>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ge_events.h"
#include "fx/FX_Burst.h"
#include "fx/FX_Lua.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_Cursor.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Helpers.h"
#include "models/CM_Ship.h"
#include "models/CM_Turret.h"
#include "models/CM_VEffectRows.h"
#include "models/CM_Wing.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"

namespace {

// The depth test stays on while depth writes are off: nearer solid surfaces hide the beam, but the
// beam hides nothing that is drawn after it.
constexpr uint64_t kBeamStates = RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON | RS_CULL_NONE;
constexpr uint64_t kBeamRestoreStates = RS_CULL_CW;
// One pair per vertex of the two triangles, in the corner order 0, 1, 2, 2, 3, 0 that RenderSelf
// uses. The first coordinate runs across the beam's width, the second from the source (0) to the
// target (1).
constexpr float kVertexUV[6][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}};
constexpr const char* kFirstLaserTexture = "Fx/laser.bmp";

TRenderObject* gLaserQuad = nullptr;  // shared by every laser

// Compares the exact dynamic type, so a class derived from T does not match. The null test has to
// come first, because typeid on a dereferenced null pointer throws.
template <typename T>
bool isClass(TBaseRenderUnit* unit) {
  return unit && typeid(*unit) == typeid(T);
}

// The first direct child of a turret that is exactly a MeshClass: the part a beam leaves from.
TBaseRenderUnit* turretMesh(TBaseRenderUnit* turret) {
  TBaseRenderUnit* mesh = nullptr;
  TBaseRenderUnit::FindChildOfClass(turret, mesh, typeid(MeshClass));
  return mesh;
}

// The caller's pointer is cleared before Release runs, so a message that comes back during the
// release no longer finds the position held. A position already marked released is only forgotten.
void releasePosition(IDynamicTargetPosition*& held) {
  if (!held) return;
  TEngineObject* position = held->GetSelf();
  held = nullptr;
  if (!position->IsReleased()) position->Release();
}

// Runs a step of the set-up; a fault in it is reported with the step's text.
template <typename Step>
void guardedStep(const char* faultText, Step step) {
  // Only these two exception types end here; any other one leaves SetFromDescStruct. A return
  // inside a step ends that step alone, and the steps after it still run.
  try {
    step();
  } catch (const std::bad_alloc&) {
    ReportError(faultText, "mhl");
  } catch (const std::bad_cast&) {
    ReportError(faultText, "mhl");
  }
}

// engine_ModifyVEffect on a laser: bursts at its start or end point.
class LaserVEffectRow : public IVEffectRow {
 public:
  bool Serves(TBaseRenderUnit* effect) const override { return isClass<FXLaserClass>(effect); }
  // Needs at least two entries in args, the action being args[1]. AddEndPointFX and AddTargetFX
  // mean the same end, and an unknown action is ignored without a report. The cast to FXLaserClass
  // relies on Serves having accepted the effect.
  void Modify(TBaseRenderUnit* effect, const std::vector<std::string>& args) override {
    TBaseRenderUnit* fxTemplate = FXUnitFromHandle(args.size() > 2 ? args[2] : "", "engine_ModifyVEffect: bru2:=zks2i");
    const std::string& action = args[1];
    const bool atStart = SameTextIgnoreCase(action, "AddStartPointFX");
    if (!atStart && !SameTextIgnoreCase(action, "AddEndPointFX") && !SameTextIgnoreCase(action, "AddTargetFX")) return;
    if (!fxTemplate) return;
    if (!isClass<FXBurstClass>(fxTemplate)) {
      ReportError("engine_ModifyVEffect: str[3]<>\"burst\"", "mhl");
      return;
    }
    static_cast<FXLaserClass*>(effect)->SpawnPointEffect(fxTemplate, atStart);
  }
};

}  // namespace

void FX_InstallLaserRow() {
  // Static because the address is handed over for registration: the row has to outlive this call.
  static LaserVEffectRow row;
  CM_AddVEffectRow(&row);
}

// Reads the end points anew first, so the burst starts where the end is now and not where it was
// at the last draw. The position object goes along as the initiator; it is null when that end has
// no unit. Gives null without an engine.
TBaseRenderUnit* FXLaserClass::SpawnPointEffect(TBaseRenderUnit* burstTemplate, bool atStart) {
  if (!gEngine) return nullptr;
  readPoints();
  FXDescrStruct desc{};
  desc.BurstPosition = atStart ? sourcePoint_ : targetPoint_;
  desc.BurstInitiator = atStart ? sourcePos_ : targetPos_;
  TBaseRenderUnit* spawned = gEngine->SpawnEffect(burstTemplate, &desc);
  if (spawned) spawned->SetName(CM_VEffectId(spawned));
  return spawned;
}

TRenderObject* FXLaserClass::SharedQuad() {
  return gLaserQuad;
}

// With the pointer null, RenderSelf draws nothing until the next Setup with a device builds a new
// quad, which then counts as the first one again.
void FXLaserClass::FreeSharedQuad() {
  if (gLaserQuad) gLaserQuad->Free();
  gLaserQuad = nullptr;
}

void FXLaserClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  lifetime_ = timeLeft_ = 100;
  thickness_ = 10;
  baseColour_ = colour_ = 0x80FFFFFF;
  _Set(BRU_BLEND | BRU_LASER | BRU_EFFECT);
  // Without a device no quad is made, and a later laser's Setup tries again.
  if (!gLaserQuad && gD3DDevice) {
    gLaserQuad = TRenderObject::CreateWithLayout(2, 520, 1, RO_ONEQUAD, 0, kBeamStates, kBeamRestoreStates);
    gLaserQuad->SetName("laser");
    ROMaterialClass* subset = gLaserQuad->GetMaterial(0);
    subset->SetTexturingTechnique(60);
    subset->SetDoubleSided();
    void* data = nullptr;
    if (SUCCEEDED(gLaserQuad->LockVertices(data, 0, 6, 0)) && data) {
      auto* vertices = static_cast<TColorTex2Vertex*>(data);
      // The texture coordinates are written only here. RenderSelf changes just position and
      // diffuse colour, so it depends on the rest of each vertex staying in the buffer.
      for (int i = 0; i < 6; ++i)
        vertices[i] = {0, 0, 0, 0xFFFFFFFF, kVertexUV[i][0], kVertexUV[i][1], kVertexUV[i][0], kVertexUV[i][1]};
      gLaserQuad->UnlockVertices();
    }
    // Kept as it always was: the first laser of a run takes the beam texture,
    // later ones without a texture of their own draw with the default one.
    LoadTexture(kFirstLaserTexture);
    subset->SetTexture(0, texture_);
  }
  // A fresh list for each unit, so filling one template's bursts cannot touch another's;
  // CreateCopy later replaces it by the template's list.
  bursts_ = std::make_shared<std::vector<BurstData>>();
  releasePositions();
  sourcePoint_ = targetPoint_ = D3DXVECTOR3(0, 0, 0);
}

void FXLaserClass::releasePositions() {
  releasePosition(targetPos_);
  releasePosition(sourcePos_);
}

void FXLaserClass::Free() {
  releasePositions();
  FXBaseClass::Free();
}

void FXLaserClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The followed unit is gone but the position object still exists, so it has to be released here.
  // The end point keeps its last value, and the beam goes on being drawn to or from that place.
  if (msg == EM_TARGET_IS_GONE && sender)
    for (IDynamicTargetPosition** held : {&sourcePos_, &targetPos_})
      if (*held && sender->GetSelf() == (*held)->GetSelf()) releasePosition(*held);
  // Here the position object itself is going away, so the pointer is only dropped; releasing it
  // would touch an object at the end of its life.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender)
    for (IDynamicTargetPosition** held : {&sourcePos_, &targetPos_})
      if (*held && sender->GetSelf() == (*held)->GetSelf()) *held = nullptr;
  FXBaseClass::Message(sender, msg, param);
}

// A key that is missing or empty leaves the value from Setup in place.
FXLaserClass* FXLaserClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string lifetime = FXLuaText("fx", id, "lifetime");
  if (!lifetime.empty()) lifetime_ = timeLeft_ = zks2f(lifetime, "fx." + id + ".lifetime");
  const std::string colour = FXLuaText("fx", id, "color");
  if (!colour.empty()) baseColour_ = colour_ = static_cast<D3DCOLOR>(zks2i("$" + colour, "fx." + id + ".color"));
  const std::string texture = FXLuaText("fx", id, "texture");
  if (!texture.empty()) LoadTexture(texture);
  const std::string thickness = FXLuaText("fx", id, "thickness");
  if (!thickness.empty()) thickness_ = zks2f(thickness, "fx." + id + ".thickness");
  const int32_t count = FXLuaLength("fx", id, "bursts");
  for (int32_t n = 1; n <= count; ++n) {
    const std::string burst = FXLuaItem("fx", id, "bursts", n, "id");
    // The first entry without an id ends the list, even if more entries follow it.
    if (burst.empty()) break;
    // The template pointer starts as null and is looked up by name in CreateCopy, so the burst
    // need not be defined yet when the laser is read.
    bursts_->push_back({burst, nullptr,
                        zks2f(FXLuaItem("fx", id, "bursts", n, "size"),
                              "script_GetVar(fx." + id + ".bursts[" + IntToText(n) + "].size)")});
  }
  return this;
}

TBaseRenderUnit* FXLaserClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXLaserClass*>(copyUnit);
  if (!copy) return copyUnit;
  // The result is stored in the shared list, so one lookup serves the later copies too. It is
  // repeated only while the template is missing or flagged BRU_UNDEFINED.
  for (BurstData& burst : *bursts_)
    if (!burst.fxTemplate || burst.fxTemplate->_Is(BRU_UNDEFINED)) burst.fxTemplate = FindFXTemplate(burst.name);
  copy->SetName(Name());
  // A copy starts with its full lifetime and the unfaded colour, however far this unit has run
  // down.
  copy->lifetime_ = copy->timeLeft_ = lifetime_;
  copy->baseColour_ = copy->colour_ = baseColour_;
  copy->thickness_ = thickness_;
  copy->bursts_ = bursts_;
  return copy;
}

// The steps build on each other: source, target, sounds carried by the source, then the ray. A bad
// source is reported but still lets the target be bound, whereas a null target ends the set-up
// before sounds and ray.
void FXLaserClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) return;
  TBaseRenderUnit* from = desc->LaserObjFromBRU;
  guardedStep("FXLaserClass.SetFromDescStruct: AV 1", [&] {
    if (!from) return;
    IGameInterface* game = nullptr;
    from->GetGameInterface(game);
    TBaseRenderUnit* ship = nullptr;
    // The parent ship becomes the initiator even when a turret or cannon fires.
    if (game && game->GetParentShip(ship) && ship) SetInitiatorBRU(ship);
    TBaseRenderUnit* source = nullptr;
    if (isClass<ShipClass>(from) || isClass<CannonClass>(from))
      source = from;
    else if (isClass<TurretClass>(from))
      source = turretMesh(from);  // none: the beam has no source
    else {
      ReportError("FXLaserClass.SetFromDescStruct FROM, not ship not turret - bad", "mhl");
      return;
    }
    if (source) sourcePos_ = DynamicPositionClass::Init(this, source, desc->LaserFromHelper);
  });
  TBaseRenderUnit* to = desc->LaserObjToBRU;
  if (!to) {
    ReportError("FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params", "mhl");
    return;
  }
  guardedStep("FXLaserClass.SetFromDescStruct AV: LaserObjToBRU", [&] {
    TBaseRenderUnit* target = nullptr;
    if (isClass<ShipClass>(to) || isClass<CannonClass>(to) || isClass<CursorClass>(to) || isClass<HelperClass>(to))
      target = to;
    else if (isClass<TurretClass>(to))
      target = turretMesh(to);
    else {
      ReportError("FXLaserClass.SetFromDescStruct TO, not ship not turret - bad", "mhl");
      return;
    }
    if (target) targetPos_ = DynamicPositionClass::Init(this, target);
  });
  if (sourcePos_)
    guardedStep("FXLaserClass.SetFromDescStruct AV: SpawnSounds ", [&] {
      FXDescrStruct soundDesc{};
      soundDesc.SoundCarrier = sourcePos_;
      if (gEngine) SpawnSounds(gEngine, &soundDesc);
    });
  // The points must be read before hitTest, which takes its ray from them and would otherwise use
  // the zeros set by Setup.
  guardedStep("FXLaserClass.SetFromDescStruct AV: UpdateTarget", [&] {
    readPoints();
    // A beam without a source (a turret without its barrel) has nothing to cast from.
    if (sourcePos_) hitTest();
  });
}

// An end without a position object keeps its last point, which is what holds the beam in place
// after a unit is gone.
void FXLaserClass::readPoints() {
  if (sourcePos_) sourcePos_->GetPosition(sourcePoint_);
  if (targetPos_) targetPos_->GetPosition(targetPoint_);
}

// Goes through the ships near the ray, keeps the closest contact, then spawns the bursts there and
// raises the collision event. Without a detector or a hit it ends quietly, with neither bursts nor
// event.
void FXLaserClass::hitTest() {
  TBaseRenderUnit* sourceUnit = nullptr;
  if (!sourcePos_ || !sourcePos_->GetTargetBRU(sourceUnit) || !sourceUnit) {
    ReportError("FXLaserClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))", "mhl");
    return;
  }
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  IColliseDetect* detector = nullptr;
  if (game) game->GetCollDetector(detector);
  if (!detector) return;
  // The ray reaches far past the target: the first surface along it is hit.
  const D3DXVECTOR3 motion = (targetPoint_ - sourcePoint_) * 100.0f;
  const D3DXVECTOR3 end = sourcePoint_ + motion;
  // Only ships near the ray can be hit; the others were a physics look-up and
  // a missed sphere each, for every shot.
  std::vector<TBaseRenderUnit*> ships;
  CreatedShipsNearSegment(sourcePoint_, end, ships);
  TBaseRenderUnit* hitUnit = nullptr;
  D3DXVECTOR3 hitPoint(0, 0, 0);
  float nearest = 0;
  for (TBaseRenderUnit* unit : detector->FilterTargets(ships, 3)) {
    IBoundingSphere2* spheres = unit->GetBoundingSpheres2();
    if (!spheres) continue;
    IBoundingSphere2* sphere = nullptr;
    D3DVECTOR normal, contact;
    if (!CollDetectorClass::IsRayIntersectObject(spheres, sourcePoint_, end, sphere, normal, contact)) continue;
    IMeshGeometry* mesh = nullptr;
    // The sphere test comes first as the cheap filter. Units with mesh geometry and a radius of at
    // least kTriangleTestRadius must pass the triangle test too; for the rest the sphere contact
    // counts as the hit.
    if (sphere->GetMeshGeometry(mesh) && unit->GetRadiusSingle() >= kTriangleTestRadius &&
        !CollDetectorClass::IsRayIntersectTriangles(sphere, sourcePoint_, motion, 0.0f, 1.0f, normal, contact))
      continue;
    const D3DXVECTOR3 offset = D3DXVECTOR3(contact) - sourcePoint_;
    const float distance = D3DXVec3Length(&offset);
    // The first hit is taken whatever its distance, so the starting value 0 of nearest is never
    // compared. On equal distances the earlier unit stays.
    if (!hitUnit || distance < nearest) hitUnit = unit, hitPoint = contact, nearest = distance;
  }
  if (!hitUnit) return;
  if (eventConditions_) eventConditions_->Process();
  // The contact in the hit unit's frame, so the bursts ride it.
  D3DXMATRIX frame = hitUnit->WorldMatrix();
  MatrixNormalizeColumns(frame);
  D3DXMATRIX inverse;
  D3DXVECTOR3 local = hitPoint;
  if (D3DXMatrixInverse(&inverse, nullptr, &frame)) D3DXVec3TransformCoord(&local, &hitPoint, &inverse);
  if (!FXPoorMode())
    for (const BurstData& burst : *bursts_) {
      // Each burst gets its own helper at the same local point. The size is rounded to a whole
      // number, halves to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
      TBaseRenderUnit* helper = hitUnit->AddHelper("coll", local);
      TBaseRenderUnit* spawned =
          SpawnOnUnit(burst.fxTemplate, helper, static_cast<int32_t>(std::nearbyint(burst.size)));
      if (helper && spawned) helper->AttachKiller(spawned);
    }
  IGameCollisionEvent* own = nullptr;
  IGameCollisionEvent* theirs = nullptr;
  GetCollisionEvent(own);
  hitUnit->GetCollisionEvent(theirs);
  // The laser's event carries the hit unit's event object, so it is raised only when both sides
  // have an event.
  if (own && theirs) {
    own->SetEventData(theirs->GetEventObj());
    own->Event();
  }
}

// Also null when the position exists but cannot name its unit.
TBaseRenderUnit* FXLaserClass::GetFromBRU() {
  TBaseRenderUnit* unit = nullptr;
  if (!sourcePos_ || !sourcePos_->GetTargetBRU(unit)) return nullptr;
  return unit;
}

void FXLaserClass::SceneTick(float dt) {
  if (!CoreIsPaused()) {
    // The lifetime counts in thousands of dt: a dt of 250 takes off 0.25. At exactly 0 the beam is
    // still shown; below 0 it is discarded. While paused, time and colour stand still.
    timeLeft_ -= dt / 1000.0f;
    if (timeLeft_ >= 0) {
      // Starts from baseColour_ each time, so the fading does not pile up from tick to tick. For
      // 0x80FFFFFF the alpha part is 128 / 255, about 0.5, times the life fraction.
      colour_ = ScaleColor(baseColour_,
                           static_cast<float>(baseColour_ >> 24) / 255.0f * GetLifeFraction(lifetime_, timeLeft_));
    } else {
      MarkDiscarded();
      baseColour_ = 0;
      colour_ = 0xFF000000;  // black: nothing in additive blending
    }
  }
  FXBaseClass::SceneTick(dt);
}

bool FXLaserClass::BeamCorners(const D3DXMATRIX& view, D3DXVECTOR3 corners[4]) {
  readPoints();
  const D3DXMATRIX toView = WorldMatrix() * view;
  D3DXVECTOR3 q, p;
  D3DXVec3TransformCoord(&q, &sourcePoint_, &toView);
  D3DXVec3TransformCoord(&p, &targetPoint_, &toView);
  const float length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
  if (length == 0) return false;  // end-on: no direction on screen
  // The offset is the screen direction turned by a right angle, half a thickness long. For q = (0,
  // 0, 5), p = (10, 0, 5) and thickness 10, o is (0, -5, 0) and the corners are (0, -5, 5), (0, 5,
  // 5), (10, 5, 5) and (10, -5, 5).
  const float dx = (p.x - q.x) / length, dy = (p.y - q.y) / length, h = thickness_ / 2;
  const D3DXVECTOR3 o(dy * h, -dx * h, 0);
  corners[0] = q + o;
  corners[1] = q - o;
  corners[2] = p - o;
  corners[3] = p + o;
  return true;
}

void FXLaserClass::RenderSelf() {
  if (!gD3DDevice || !gLaserQuad) return;
  D3DXMATRIX view, world;
  gD3DDevice->GetTransform(D3DTS_VIEW, &view);
  gD3DDevice->GetTransform(D3DTS_WORLD, &world);
  // The corners are already in view space, so world and view must both be identity or they would
  // be transformed twice.
  gD3DDevice->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  gD3DDevice->SetTransform(D3DTS_VIEW, &IdentityMatrix);
  // The quad still holds the texture of whichever laser drew last, so it is set for each draw.
  gLaserQuad->GetMaterial(0)->SetTexture(0, texture_);
  SetRenderStates();
  D3DXVECTOR3 c[4];
  if (BeamCorners(view, c)) {
    void* data = nullptr;
    if (SUCCEEDED(gLaserQuad->LockVertices(data, 0, 6, 0)) && data) {
      auto* vertices = static_cast<TColorTex2Vertex*>(data);
      const D3DXVECTOR3* order[6] = {&c[0], &c[1], &c[2], &c[2], &c[3], &c[0]};
      for (int i = 0; i < 6; ++i) {
        vertices[i].x = order[i]->x, vertices[i].y = order[i]->y, vertices[i].z = order[i]->z;
        vertices[i].diffuse = colour_;
      }
      gLaserQuad->UnlockVertices();
    }
    if (_Is(BRU_VISIBLE)) gLaserQuad->Render();
  }
  // Reached for an end-on beam as well, so the saved transforms come back on either path.
  gD3DDevice->SetTransform(D3DTS_WORLD, &world);
  gD3DDevice->SetTransform(D3DTS_VIEW, &view);
}
